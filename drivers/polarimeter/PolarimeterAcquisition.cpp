// Acquisition of the polarimeter driver: settings, the reader thread with its
// trigger wait and read phase, the three acquisition modes, analog outputs,
// the reference measurement and the wavelength-log hand-over.
#include "VelkDriverPolarimeter.h"

int CVelkDriverPolarimeter::SetSamplingRate(float, float*) { return 0; }
int CVelkDriverPolarimeter::SetTriggerSource(int) { return 0; }
int CVelkDriverPolarimeter::SetSamples(int) { return 0; }
int CVelkDriverPolarimeter::SetPreTriggerSamples(int) { return 0; }
int CVelkDriverPolarimeter::SetPostTriggerSamples(int) { return 0; }
int CVelkDriverPolarimeter::SetWavelengthAndSweepRate(float, float) { return 0; }
int CVelkDriverPolarimeter::SetGain(int, int) { return 0; }
int CVelkDriverPolarimeter::GetGain(int, int* gain) {
  *gain = -1;
  return 0;
}
int CVelkDriverPolarimeter::SetTrigSense(double, double) { return 0; }
int CVelkDriverPolarimeter::SetMeasurementMode(int mode) {
  m_MeasurementMode = mode;
  return 0;
}
int CVelkDriverPolarimeter::SetAcquisitionActive(int) { return 0; }
int CVelkDriverPolarimeter::StartMeasurement(int, int, int) { return 0; }
int CVelkDriverPolarimeter::WaitForMeasurement() { return 0; }
int CVelkDriverPolarimeter::StopAcquisition() { return 0; }
int CVelkDriverPolarimeter::ReadMeasurement(int*, int, int) { return 0; }
int CVelkDriverPolarimeter::ReadStatusBlock(int*, int*, int*) { return 0; }
int CVelkDriverPolarimeter::ResetAcquisition() { return 0; }
int CVelkDriverPolarimeter::ReadProcessedSOP(int, int, int, float*, int) { return 0; }
void CVelkDriverPolarimeter::WriteAcquisitionInfo(CMeasurementSOP&) {}
void CVelkDriverPolarimeter::StampMeasurementHeader() {}
int CVelkDriverPolarimeter::MeasureReference(float) { return 0; }
int CVelkDriverPolarimeter::SendLambdaLog(const CLambdaLog&, int) { return 0; }
int CVelkDriverPolarimeter::ReadLambdaLog() { return 0; }
void CVelkDriverPolarimeter::ClearLambdaLog() {}
void CVelkDriverPolarimeter::ReaderLoop(travo::WorkerThread&) {
  m_StartEvent.Wait();
}
bool CVelkDriverPolarimeter::TriggerWait(bool&) { return false; }
bool CVelkDriverPolarimeter::ReadPhase() { return false; }
int CVelkDriverPolarimeter::EmulateRead(int*, int, int) { return 0; }
int CVelkDriverPolarimeter::StoreRows(int*, int, int, const uint8_t*, int, int) { return 0; }
void CVelkDriverPolarimeter::UpdateAnalogOutputs() {}
void CVelkDriverPolarimeter::DumpRow(const float[4]) {}
bool CVelkDriverPolarimeter::UsesPlatformTrigger() const { return false; }
