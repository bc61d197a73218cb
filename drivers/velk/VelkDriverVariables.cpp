// Common variables, system flags, triggers, temperature control and the
// acquisition requests of the Velk driver.
#include "VelkDriverGeneric.h"

#include "MeasurementTable.h"

namespace {
// Not built yet.
constexpr int kNotBuilt = -1;
}  // namespace

int CVelkDriverGeneric::CommonVariableGet(int, int, int, int32_t& value) {
  value = -1;
  return kNotBuilt;
}
int CVelkDriverGeneric::CommonVariableGetInt(int, int, int, int& value) {
  value = -1;
  return kNotBuilt;
}
int CVelkDriverGeneric::CommonVariableGetShort(int, int, int, short& value) {
  value = -1;
  return kNotBuilt;
}
int CVelkDriverGeneric::CommonVariableGetFloat(int, int, int, float& value) {
  value = -1;
  return kNotBuilt;
}
int CVelkDriverGeneric::CommonVariableGetString(int, int, int, std::string&) { return kNotBuilt; }
int CVelkDriverGeneric::CommonVariableSet(int, int, int, int, uint32_t) { return kNotBuilt; }
int CVelkDriverGeneric::CommonVariableSetInt(int, int, int, int) { return kNotBuilt; }
int CVelkDriverGeneric::CommonVariableSetFloat(int, int, int, float) { return kNotBuilt; }
int CVelkDriverGeneric::CommonVariableSetString(int, int, int, const std::string&) { return kNotBuilt; }
int CVelkDriverGeneric::CommonVariableGetInfo(int, int, int&, int&, std::string&) { return kNotBuilt; }
int CVelkDriverGeneric::WriteConfigToFlash(int, int) { return kNotBuilt; }
int CVelkDriverGeneric::QuerySystemBlock18() { return kNotBuilt; }
int CVelkDriverGeneric::QuerySystemBlock19(int32_t&) { return kNotBuilt; }
int CVelkDriverGeneric::QuerySystemBlock27() { return kNotBuilt; }
int CVelkDriverGeneric::SetSystemFlagField(uint32_t, uint32_t) { return kNotBuilt; }
int CVelkDriverGeneric::SetSystemFlagA(int) { return kNotBuilt; }
int CVelkDriverGeneric::SetSystemFlagB(int) { return kNotBuilt; }
int CVelkDriverGeneric::SetPolarimeterOutputTrigger(int) { return kNotBuilt; }
int CVelkDriverGeneric::SetPolControllerTriggerSync(int) { return kNotBuilt; }
int CVelkDriverGeneric::SetOpticalSwitch(int, int) { return kNotBuilt; }
int CVelkDriverGeneric::GetSystemValue18(int&) { return kNotBuilt; }
int CVelkDriverGeneric::GetSystemFlagC(int&) { return kNotBuilt; }
int CVelkDriverGeneric::SetAnalogOutputLevels(const float[4]) { return kNotBuilt; }
int CVelkDriverGeneric::SetTemperatureControl(int, int) { return kNotBuilt; }
int CVelkDriverGeneric::DetectTemperatureElements(int, int&) { return kNotBuilt; }
int CVelkDriverGeneric::SetAcquisitionState(int) { return kNotBuilt; }
int CVelkDriverGeneric::ReadAcquisitionBlock(int, CMeasurementTable&) { return kNotBuilt; }
int CVelkDriverGeneric::SetAnalogOutputBlock(const uint8_t[40]) { return kNotBuilt; }
