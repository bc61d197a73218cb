// Calibration data of the polarimeter driver: the user calibration, the
// noise floor from the instrument's power calibration per gain, and the
// instrument's own gain vector and matrix.
#include "NumMatrix.h"
#include "VelkDriverPolarimeter.h"

void CVelkDriverPolarimeter::LoadUserCalibration(const char*) {}

void CVelkDriverPolarimeter::SetUserCalibration(const CCalibrationSet&, int) {}

void CVelkDriverPolarimeter::ApplyCalibration(float*, int) {}

int CVelkDriverPolarimeter::LoadGainCalibration() { return 0; }

double CVelkDriverPolarimeter::GetGainCalibrationValue(int) const { return -1.0; }

int CVelkDriverPolarimeter::ReadGainVector(int, float[4]) { return 0; }

int CVelkDriverPolarimeter::ReadCalibrationMatrix(int, CNumMatrix&) { return 0; }

int CVelkDriverPolarimeter::CheckCalibration(int, float[4], double*) { return kBufferEmpty; }
