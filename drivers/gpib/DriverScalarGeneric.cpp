#include "DriverScalarGeneric.h"

#include "CommandScript.h"
#include "EmulatedBench.h"

IMPLEMENT_DYNCREATE(CDriverScalarGeneric, CDriverGPIBInstrument)

CDriverScalarGeneric::CDriverScalarGeneric() = default;
CDriverScalarGeneric::~CDriverScalarGeneric() = default;

int CDriverScalarGeneric::Connect() {
  if (EmulationMode()) {
    m_bConnected = 1;
    return 0;
  }
  return CDriverGPIBInstrument::Connect();
}

int CDriverScalarGeneric::Disconnect() { return CDriverGPIBInstrument::Disconnect(); }

int CDriverScalarGeneric::RefreshSettings(int checkBusy) {
  if (checkBusy && HasPendingCommands()) return kBusy;
  GetAutoRange(m_AutoRange);
  GetWavelength(m_Wavelength);
  GetUnit(m_Unit);
  GetRange(m_Range);
  GetAveraging(m_Averaging);
  m_bSettingsValid = 1;
  ++m_RefreshCount;
  return 0;
}

int CDriverScalarGeneric::GetDoubleBy(const char* script, const char* property, double& value) {
  value = 0.0;
  const int result = RunScript(script);
  if (result == 0) value = m_Properties.GetDouble(property, 0.0);
  return result;
}

int CDriverScalarGeneric::SetDoubleBy(const char* script, const char* property, double value) {
  travo::SetKeepingFlags(m_Properties, property, [&](CPropertyList& list) { list.SetDouble(property, value); });
  m_bSettingsValid = 0;
  return RunScript(script);
}

int CDriverScalarGeneric::GetPower(double& value) {
  // No meter answers in emulation: the emulated one reads the light of the
  // emulated bench.
  if (EmulationMode()) {
    value = travo::emulated::MeterPowerDbm();
    return 0;
  }
  return GetDoubleBy("OnPowerGet", "Value", value);
}

int CDriverScalarGeneric::GetUnit(int& unit) {
  unit = 0;
  const int result = RunScript("OnUnitGet");
  if (result == 0) unit = m_Properties.GetInt("Unit", 0);
  return result;
}

int CDriverScalarGeneric::SetUnit(int unit) {
  m_Unit = unit;
  travo::SetKeepingFlags(m_Properties, "Unit", [&](CPropertyList& list) { list.SetInt("Unit", unit); });
  return RunScript("OnUnitSet");
}

int CDriverScalarGeneric::GetWavelength(double& nm) {
  nm = m_Wavelength;
  return 0;
}

int CDriverScalarGeneric::SetWavelength(double nm) {
  m_Wavelength = nm;
  return SetDoubleBy("OnWavelengthSet", "Wavelength", nm);
}

int CDriverScalarGeneric::GetAutoRange(int& on) {
  on = 1;
  const int result = RunScript("OnAutoRangeGet");
  if (result == 0) on = m_Properties.GetInt("AutoRange", 1);
  return result;
}

int CDriverScalarGeneric::SetAutoRange(int on) {
  m_AutoRange = on;
  travo::SetKeepingFlags(m_Properties, "AutoRange", [&](CPropertyList& list) { list.SetInt("AutoRange", on); });
  return RunScript("OnAutoRangeSet");
}

int CDriverScalarGeneric::GetRange(double& range) { return GetDoubleBy("OnRangeGet", "Range", range); }

int CDriverScalarGeneric::SetRange(double range) {
  m_Range = range;
  return SetDoubleBy("OnRangeSet", "Range", range);
}

int CDriverScalarGeneric::GetAveraging(double& seconds) { return GetDoubleBy("OnAveragingGet", "Averaging", seconds); }

int CDriverScalarGeneric::SetAveraging(double seconds) {
  m_Averaging = seconds;
  return SetDoubleBy("OnAveragingSet", "Averaging", seconds);
}
