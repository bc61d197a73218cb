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

namespace {

// Reads by `get` into `member` only what the meter answered.
template <class Value, class Getter>
void KeepAnswered(Value& member, Getter get) {
  Value read{};
  if (get(read) == 0) member = read;
}

}  // namespace

int CDriverScalarGeneric::RefreshSettings(int checkBusy) {
  if (checkBusy && HasPendingCommands()) return kBusy;
  KeepAnswered(m_AutoRange, [this](int& on) { return GetAutoRange(on); });
  KeepAnswered(m_Wavelength, [this](double& nm) { return GetWavelength(nm); });
  KeepAnswered(m_Unit, [this](int& unit) { return GetUnit(unit); });
  KeepAnswered(m_Range, [this](double& range) { return GetRange(range); });
  KeepAnswered(m_Averaging, [this](double& milliseconds) { return GetAveraging(milliseconds); });
  m_bSettingsValid = 1;
  ++m_RefreshCount;
  return 0;
}

int CDriverScalarGeneric::Query(const std::string& text, std::string& answer) {
  const int result = CDriverGPIBInstrument::Query(text, answer);
  if (result != 0 || answer.empty()) ++m_UnansweredQueries;
  return result;
}

int CDriverScalarGeneric::RunAnsweredScript(const char* script) {
  const int unanswered = m_UnansweredQueries;
  const int result = RunScript(script);
  if (result == 0 && m_UnansweredQueries != unanswered) return kNoAnswer;
  return result;
}

int CDriverScalarGeneric::GetDoubleBy(const char* script, const char* property, double& value) {
  value = 0.0;
  const int result = RunAnsweredScript(script);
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
  const int result = RunAnsweredScript("OnUnitGet");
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
  if (EmulationMode() && !(nm >= kMinWavelength && nm <= kMaxWavelength)) return kRefused;
  m_Wavelength = nm;
  return SetDoubleBy("OnWavelengthSet", "Wavelength", nm);
}

int CDriverScalarGeneric::GetAutoRange(int& on) {
  on = 1;
  const int result = RunAnsweredScript("OnAutoRangeGet");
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

int CDriverScalarGeneric::GetAveraging(double& milliseconds) {
  return GetDoubleBy("OnAveragingGet", "Averaging", milliseconds);
}

int CDriverScalarGeneric::SetAveraging(double milliseconds) {
  if (EmulationMode() && !(milliseconds >= kMinAveragingMs && milliseconds <= kMaxAveragingMs)) return kRefused;
  m_Averaging = milliseconds;
  return SetDoubleBy("OnAveragingSet", "Averaging", milliseconds);
}
