// Service operations of the polarimeter driver: the raw sample memory and
// its conversion with the instrument's calibration header, a system value
// for the debug display and the dark operation.
#include "VelkDriverPolarimeter.h"

float CVelkDriverPolarimeter::CalDataHeader::Temperature() const { return 0; }
float CVelkDriverPolarimeter::CalDataHeader::CentreWavelength() const { return 0; }
float CVelkDriverPolarimeter::CalDataHeader::Span() const { return 0; }
int32_t CVelkDriverPolarimeter::CalDataHeader::EntryCount() const { return 0; }

int CVelkDriverPolarimeter::LoadDebugMemory() { return 0; }

int CVelkDriverPolarimeter::ReadCalDataHeader(CalDataHeader&, std::vector<CalDataEntry>&) { return 0; }

void CVelkDriverPolarimeter::ConvertDebugMemory(double, double) {}

int CVelkDriverPolarimeter::GetCalEntry(float, CalDataEntry&) const { return kOutsideCalibration; }

void CVelkDriverPolarimeter::ConvertRawSample(uint16_t[4], const CalDataEntry&, CStokesVector&) const {}

int CVelkDriverPolarimeter::ReadSystemValue14(float*) { return 0; }

int CVelkDriverPolarimeter::RunDarkOperation() { return 0; }
