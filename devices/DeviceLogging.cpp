// CDeviceGeneric: data logging. Stub bodies; the logging code replaces them.
#include "DeviceGeneric.h"

void travo::LoggingWindowDeleter::operator()(ILoggingWindow*) const {}

int CDeviceGeneric::StartLogging(int) { return kNotSupported; }
int CDeviceGeneric::StopLogging() { return -1; }
int CDeviceGeneric::TakeLogSample(CMeasurementGeneric*) { return -1; }
int CDeviceGeneric::GetTimeToNextLog() { return 0x7FFFFFFF; }
void CDeviceGeneric::PeriodicUpdate() {}
