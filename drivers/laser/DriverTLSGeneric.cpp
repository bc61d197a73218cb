/*
 * Operates a tunable laser by running named scripts: a method puts its arguments into
 * m_Properties, runs a script and reads the answers back from the same properties. Activate checks
 * the identity, then loads capabilities, limits and the range tables per sweep speed. A sweep is
 * armed with ActivateSweep, started with TriggerSweep and polled with GetSweepState, which also
 * collects the wavelength log. The m_Log members hold the grid that is stamped on decoded logs, so
 * they must describe the sweep a log came from. In emulation, member state and the clock stand in
 * for the instrument's sweep, limits and readings.
 */
#include "DriverTLSGeneric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Clock.h"
#include "GPIBCommandList.h"
#include "LaserText.h"
#include "services/AppLog.h"

using namespace travo::laser;

IMPLEMENT_DYNCREATE(CDriverTLSGeneric, CDriverGPIBInstrument)

std::atomic<uint32_t> CDriverTLSGeneric::s_RefreshCounter{0};

// The order must stay ascending: front() and back() serve as the slowest and fastest speed, and
// EntryForSpeed takes the first entry that is fast enough.
const std::vector<double>& CDriverTLSGeneric::EmulatedSweepSpeeds() {
  static const std::vector<double> speeds = {0.1, 0.5, 1, 2, 5, 10, 20, 40, 50, 80, 100};
  return speeds;
}

CDriverTLSGeneric::CDriverTLSGeneric() = default;
CDriverTLSGeneric::~CDriverTLSGeneric() = default;

// --- Connection and activation

int CDriverTLSGeneric::Connect() {
  if (EmulationMode()) return EmulatedConnect();
  return CDriverGPIBInstrument::Connect();
}

int CDriverTLSGeneric::Disconnect() {
  // Stopping the sweep and running OnDeActivate must come before the base class disconnects. A
  // temporary connection skips both steps.
  if (IsConnected() && !m_bTempConnection) {
    if (m_bSweepActive) ActivateSweep(0, 0);
    RunScript("OnDeActivate");
  }
  return CDriverGPIBInstrument::Disconnect();
}

int CDriverTLSGeneric::Activate() {
  // The emulated connect has set the capabilities and limits already.
  if (!GetCommandList() || EmulationMode()) return 0;
  // Only a result of exactly 1 is a match; anything else ends activation before a capability
  // script has run.
  if (MatchIDN(m_Properties.GetStringEx("IDN")) != 1) return kResultMismatch;
  RunScript("OnDevCaps");
  Uninitialize();
  std::string subIdn;
  // Without slots subIdn stays empty, and that later keeps SetModelCode from being called.
  if (UseSlots()) {
    subIdn = QuerySubIDN(m_Properties.GetInt("Slot", 0));
    if (MatchSubIDN(subIdn) != 1) return kResultMismatch;
  }
  Uninitialize();
  if (GetVersionCheck() == 1) RunScript("OnCheckVersion");

  m_SweepSpeeds.ParseList(m_Properties.GetStringEx("SweepSpeeds"), ";");
  // BuildSweepRangeTables appends to the tables. Entries left from an earlier activation would
  // make them longer than the speed list, and EntryForSpeed would then ignore them.
  m_SweepMinWavelengths.RemoveAll();
  m_SweepMaxWavelengths.RemoveAll();
  BuildSweepRangeTables(m_SweepMinWavelengths, m_SweepMaxWavelengths);
  GetLogCaps(m_CanLLog, m_CanTLog);
  GetWavelengthMinMax(m_MinWavelength, m_MaxWavelength);
  GetPowerMinMax(m_MinPower, m_MaxPower);

  // The verdict on activation is this property, not the script's return value. It is zeroed first
  // so that an old result cannot be read, and a script that leaves it alone counts as success.
  m_Properties.SetInt("Result", 0);
  RunScript("OnActivate");
  int result = m_Properties.GetInt("Result", 0);
  if (result == 0 && !subIdn.empty()) SetModelCode(subIdn);
  m_bSettingsValid = 0;
  if (result == 0) RefreshSettings(0);
  return result;
}

// --- Capabilities

bool CDriverTLSGeneric::CanSweep() { return m_SweepSpeeds.GetSize() > 0; }
int CDriverTLSGeneric::CanLambdaLog() { return m_CanLLog; }
int CDriverTLSGeneric::CanTriggerLog() { return m_CanTLog; }
int CDriverTLSGeneric::CanLogWavelengths() { return CanLambdaLog() != 0 || CanTriggerLog() != 0 ? 1 : 0; }

bool CDriverTLSGeneric::WaitForOPC(int& result) {
  result = RunScript("OnWaitforOPC");
  return result == 0;
}

// With abortable set, pending commands make this return kResultBusy and leave the last readings as
// they are. Activate and SetState pass 0 and so refresh regardless.
int CDriverTLSGeneric::RefreshSettings(int abortable) {
  if (abortable && HasPendingCommands()) return kResultBusy;
  // The sweep is asked about only when the output state could be read; otherwise the last known
  // m_SweepRunning decides below.
  if (GetState(m_OutputState) == 0) IsSweepRunning(m_SweepRunning);
  // During a sweep neither wavelength nor power is queried, and both members read zero until a
  // refresh after the sweep.
  if (m_SweepRunning) {
    m_CurrentWavelength = 0.0;
    m_CurrentPower = 0.0;
  } else {
    GetWavelength(m_CurrentWavelength);
    GetPower(m_CurrentPower, 0);
  }
  m_bSettingsValid = 1;
  // The counter is static and atomic, so refreshes of different laser objects add up in one
  // number.
  ++s_RefreshCounter;
  return kResultOk;
}

int CDriverTLSGeneric::GetLogCaps(int& canLLog, int& canTLog) {
  canLLog = 0;
  if (EmulationMode()) {
    canLLog = 1;
    canTLog = 0;
    return kResultOk;
  }
  if (!GetCommandList()) return kResultOk;
  int result = RunScript("OnDevCaps");
  canLLog = m_Properties.GetInt("CanLLog", 0);
  canTLog = m_Properties.GetInt("CanTLog", 0);
  // A side result of this call: ConvertLambdaLog later passes the parameter on to the tick
  // conversion.
  m_LogFilterParam = m_Properties.GetDouble("LogFilterParam", 0.0);
  return result;
}

bool CDriverTLSGeneric::HasSteppedTrigOut() {
  if (!GetCommandList()) return false;
  // The script runs again on each call, so the answer is current but costs a script run.
  RunScript("OnDevCaps");
  return m_Properties.GetInt("SteppedTrigOut", 0) != 0;
}

bool CDriverTLSGeneric::IsTriggerSlopeHigh() {
  // High is the default here, both without a command list and when the script sets no property.
  // The neighbouring queries default to false.
  if (!GetCommandList()) return true;
  RunScript("OnDevCaps");
  return m_Properties.GetInt("TriggerSlopeHigh", 1) == 1;
}

bool CDriverTLSGeneric::UseTriggerRecorder() {
  if (!GetCommandList()) return false;
  RunScript("OnDevCaps");
  return m_Properties.GetInt("UseTriggerRecorder", 0) != 0;
}

int CDriverTLSGeneric::ReservedOperation() { return kResultOk; }

int CDriverTLSGeneric::VerifyWavelengthSettings() {
  int result = RunScript("OnVerifyWavelengthSettings");
  if (result != 0) return result;
  // GetErrorResult fills this in through the reference; the error it reports becomes the return
  // value once the script itself has succeeded.
  int value = 0;
  GetErrorResult(value, 1);
  return value;
}

// --- Sweeps

int CDriverTLSGeneric::ActivateSweep(int activate, int markDirty) {
  if (EmulationMode()) return EmulatedActivateSweep(activate);
  // The mark goes in before the script and is read back after it: m_ActiveSweep becomes valid only
  // if State_Dirty is 0 by then. With markDirty 0, a mark left by a failed TriggerSweep still
  // stands.
  if (markDirty) m_Properties.SetInt("State_Dirty", 1);
  m_Properties.SetInt("SweepActivate", activate);
  m_Properties.SetDouble("SweepStart", m_RequestedSweep.SweepStart);
  m_Properties.SetDouble("SweepStop", m_RequestedSweep.SweepStop);
  m_Properties.SetDouble("SweepSpeed", m_RequestedSweep.SweepSpeed);
  m_Properties.SetInt("UseLLog", m_RequestedSweep.UseLLog);
  m_Properties.SetInt("Output", m_RequestedSweep.Output);
  m_Properties.SetInt("OutputState", m_RequestedSweep.OutputState);
  m_Properties.SetDouble("PowerdBm", m_RequestedSweep.PowerdBm);
  SetLogGrid(m_ActiveSweep.SweepStart, m_ActiveSweep.SweepStop, m_ActiveSweep.SweepSpeed);

  int result = RunScript("OnSweepActivate");
  if (result == 0) {
    // The request becomes the active sweep only after the script succeeded. The log grid is then
    // taken from that copy, so later edits to m_RequestedSweep do not change how a log is
    // labelled.
    CopyTLSSweepState(m_ActiveSweep, m_RequestedSweep);
    m_ActiveSweep.Valid = m_Properties.GetInt("State_Dirty", 0) == 0 ? 1 : 0;
    // The script decides whether the sweep is armed, not the activate argument. TriggerSweep and
    // GetSweepState refuse to work while this is 0.
    m_bSweepActive = m_Properties.GetInt("State_SweepActive", 0);
    m_LogStep = m_Properties.GetDouble("State_SweepStep", 0.01);
    SetLogGrid(m_ActiveSweep.SweepStart, m_ActiveSweep.SweepStop, m_ActiveSweep.SweepSpeed);
  } else {
    m_ActiveSweep.Valid = 0;
    m_bSweepActive = 0;
  }
  return result;
}

int CDriverTLSGeneric::DeactivateSweep() {
  if (EmulationMode()) {
    EmulatedDisarm();
    return kResultOk;
  }
  int result = RunScript("OnSweepDeActivate");
  if (result == 0) {
    m_bSweepActive = m_Properties.GetInt("State_SweepActive", 0);
  } else {
    // A failed script also counts as disarmed, so a new ActivateSweep is needed before the next
    // trigger.
    m_ActiveSweep.Valid = 0;
    m_bSweepActive = 0;
  }
  return result;
}

int CDriverTLSGeneric::TriggerSweep() {
  if (!m_bSweepActive) return kResultFailed;
  if (EmulationMode()) return EmulatedTriggerSweep();
  int result = RunScript("OnSweepTrigger");
  // The script's success only means that it ran through; GetErrorResult replaces result with the
  // error it finds.
  if (result == 0) GetErrorResult(result, 1);
  if (result != 0) {
    // The mark outlives this call, so the next ActivateSweep sees it unless something clears it
    // first.
    m_Properties.SetInt("State_Dirty", 1);
    m_ActiveSweep.Valid = 0;
  }
  return result;
}

int CDriverTLSGeneric::GetSweepState(int getLogIfReady, int& busy, int& sweepFlag, int& logLoaded) {
  busy = logLoaded = 0;
  if (!m_bSweepActive) return kResultFailed;
  if (EmulationMode()) return EmulatedSweepState(getLogIfReady, busy, sweepFlag, logLoaded);
  // Without this, a block left by an earlier poll could be decoded again as the log of this sweep.
  ClearProperty("LLog");
  m_Properties.SetInt("GetLambdaLogIfReady", getLogIfReady);
  int result = RunScript("OnSweepState");
  if (result != 0) return result;
  sweepFlag = m_Properties.GetInt("State_SweepFlag", 0);
  busy = m_Properties.GetInt("State_Busy", 0);
  logLoaded = m_Properties.GetInt("LLogLoaded", 0);
  std::vector<uint8_t> block;
  if (logLoaded && m_Properties.GetBytes("LLog", block) && !block.empty()) {
    // GetLambdaLogData changes its target even when it rejects the block. Decoding into a separate
    // log keeps an earlier good m_LambdaLog intact, while the error is still returned.
    CLambdaLog fresh;
    result = GetLambdaLogData(std::string(block.begin(), block.end()), fresh);
    if (result == 0) {
      m_LambdaLog = fresh;
    } else if (!m_LambdaLog.HasData()) {
      result = kResultBadLog;
      travo::AppLog().LogWarning("LLog Error", __FILE__, __LINE__);
    }
  }
  return result;
}

int CDriverTLSGeneric::EndSweep() {
  // Puts a triggered emulated sweep back to armed, so it can be triggered again without another
  // ActivateSweep. Outside emulation nothing is done.
  if (EmulationMode() && m_EmulatedSweep == 2) {
    m_EmulatedSweep = m_bSweepActive ? 1 : 0;
    m_SweepRunning = 0;
  }
  return kResultOk;
}

int CDriverTLSGeneric::IsSweepRunning(int& running) {
  if (EmulationMode()) {
    running = m_SweepRunning = EmulatedSweepBusy() ? 1 : 0;
    return kResultOk;
  }
  // The caller gets the last known value if the script fails.
  running = m_SweepRunning;
  int result = RunScript("OnSweepGet");
  // GetState and SetState use the same "State" property for the output, so it must be read before
  // another of these scripts runs.
  if (result == 0) running = m_SweepRunning = m_Properties.GetInt("State", 0);
  return result;
}

// Fills the caller's log and leaves m_LambdaLog alone. An empty or absent block still returns
// success with an empty log, so callers must check for data.
int CDriverTLSGeneric::GetLambdaLog(CLambdaLog& log) {
  log.Reset();
  int result = RunScript("OnLambdaLogGet");
  if (result != 0) return result;
  std::vector<uint8_t> block;
  if (m_Properties.GetBytes("LLog", block) && !block.empty())
    return GetLambdaLogData(std::string(block.begin(), block.end()), log);
  return result;
}

int CDriverTLSGeneric::GetLambdaLogData(const std::string& rawBlock, CLambdaLog& log) {
  std::optional<std::vector<double>> values = ParseDoubleBlock(rawBlock);
  if (!values) return kResultBadLog;
  if (log.SetSize(static_cast<int>(values->size())) != 0) return kResultFailed;
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values->empty()) std::memcpy(log.GetWavelengths(), values->data(), values->size() * sizeof(double));
  log.m_dStart = m_LogStart;
  log.m_dStop = m_LogStop;
  log.m_dSpeed = m_LogSpeed;
  log.m_dStep = m_LogStep;
  if (!log.HasData()) {
    travo::AppLog().LogWarning("LLog.GetRawData() returned NULL", __FILE__, __LINE__);
    return kResultBadLog;
  }
  double first = log.GetWavelengths()[0];
  // Only the first value is tested. For example 1.55e-6 passes and 1550 does not, so a block given
  // in nanometres is rejected.
  if (first > 2e-6) {
    travo::AppLog().LogWarning(ScpiFormat("Invalid LLOG-Data : %g", first), __FILE__, __LINE__);
    return kResultBadLog;
  }
  return kResultOk;
}

int CDriverTLSGeneric::ConvertLambdaLog(const std::vector<uint8_t>& ticks, CLambdaLog& log, double clock) {
  // The ticks are converted with the current grid, so this must run before another sweep or
  // SetStepped changes the m_Log members.
  return ConvertTicksToLambdaLog(ticks.data(), ticks.size(), clock, m_LogFilterParam,
                                 {m_LogStart, m_LogStop, m_LogSpeed, m_LogStep}, log);
}

// --- Formatted transfers

int CDriverTLSGeneric::SendFormatted(const std::string& format, double value) {
  // Failure is -1 here but 1 in QueryFormatted, so callers should compare with zero rather than
  // test the sign.
  return Send(ScpiFormat(format.c_str(), value)) >= 0 ? 0 : -1;
}

// On failure and in emulation value is left untouched, so the caller must give it a sensible start
// value.
int CDriverTLSGeneric::QueryFormatted(const std::string& command, double& value) {
  std::string answer;
  if (Query(command, answer) < 0) return 1;
  // In emulation nothing is sent and nothing answers.
  if (EmulationMode()) return 0;
  std::optional<double> number = ParseScpiNumber(answer);
  if (!number) {
    // An answer that is no number may be the rest of an earlier one.
    travo::AppLog().LogInfo("Not a number: " + command + " -> " + answer, __FILE__, __LINE__);
    DrainInput();
    return 1;
  }
  value = *number;
  return 0;
}

// --- Wavelength, power, state

int CDriverTLSGeneric::SetSweepSpeed(double speed) {
  m_Properties.SetDouble("SweepSpeed", speed);
  return RunScript("OnSweepSpeedSet");
}

int CDriverTLSGeneric::GetSweepSpeed(double& speed) {
  speed = 0.0;
  int result = RunScript("OnSweepSpeedGet");
  speed = m_Properties.GetDouble("SweepSpeed", 0.0);
  return result;
}

int CDriverTLSGeneric::SetWavelength(double nm) {
  // The check must precede the assignment, because in emulation m_CurrentWavelength is the laser's
  // wavelength and GetWavelength returns it directly.
  if (EmulationMode() && EmulatedRefusesWavelength(nm) != 0) return kResultFailed;
  m_CurrentWavelength = nm;
  m_Properties.SetDouble("Wavelength", nm);
  return RunScript("OnWavelengthSet");
}

int CDriverTLSGeneric::GetWavelength(double& nm) {
  if (EmulationMode()) {
    nm = m_CurrentWavelength;
    return kResultOk;
  }
  nm = 0.0;
  int result = RunScript("OnWavelengthGet");
  nm = m_Properties.GetDouble("Wavelength", 0.0);
  return result;
}

int CDriverTLSGeneric::GetState(int& on) {
  // This last known state is the answer in emulation and also when the script fails.
  on = m_OutputState;
  if (EmulationMode()) return kResultOk;
  int result = RunScript("OnStateGet");
  if (result == 0) on = m_OutputState = m_Properties.GetInt("State", 0);
  return result;
}

int CDriverTLSGeneric::SetState(int on) {
  // Must be worked out before m_OutputState is overwritten. Only a change from off to on refreshes
  // the settings; setting on again does not.
  bool switchedOn = on && !m_OutputState;
  m_OutputState = on;
  m_Properties.SetInt("State", on);
  int result = RunScript("OnStateSet");
  if (result == 0 && switchedOn) RefreshSettings(0);
  return result;
}

int CDriverTLSGeneric::GetPower(double& value, int inDbm) {
  if (EmulationMode()) return EmulatedGetPower(value, inDbm);
  // Zero watts has no finite dBm value, so -100 stands for no power. It is also what the caller
  // keeps when a query below fails.
  value = inDbm ? -100.0 : 0.0;
  int state = 0;
  if (GetState(state) < 0) return kResultFailed;
  int result = RunScript("OnPowerGet");
  if (result != 0) return result;
  double watts = m_Properties.GetDouble("Power", 0.0);
  if (!inDbm) {
    value = watts;
  } else {
    // For example 0.001 W gives 0 dBm and 0.01 W gives 10 dBm.
    value = watts == 0.0 ? -100.0 : 10.0 * std::log10(watts / 0.001);
  }
  return kResultOk;
}

int CDriverTLSGeneric::SetPower(double value, int inDbm, int switchOn) {
  if (EmulationMode()) {
    if (EmulatedRefusesPower(value, inDbm) != 0) return kResultFailed;
    // Needs the value in the caller's unit, since it converts dBm itself; the conversion below
    // must therefore stay after it.
    EmulatedSetPower(value, inDbm);
  }
  // From here on value is in watts: 10 dBm becomes 10 * 0.001 = 0.01 W.
  if (inDbm) value = std::pow(10.0, value / 10.0) * 0.001;
  m_CurrentPower = value;
  m_Properties.SetDouble("Power", value);
  int result = RunScript("OnPowerSet");
  if (switchOn && SetState(1) < 0) return kResultFailed;
  return result;
}

int CDriverTLSGeneric::GetPowerMinMax(double& min, double& max) {
  min = max = 0.0;
  if (EmulationMode()) {
    EmulatedPowerLimits(min, max);
    return kResultOk;
  }
  int result = RunScript("OnPowerGetMinMax");
  min = m_Properties.GetDouble("MinPower", 0.0);
  max = m_Properties.GetDouble("MaxPower", 0.0);
  return result;
}

int CDriverTLSGeneric::GetSweepMaxPower(double& power, double start, double stop) {
  // The emulated maximum is the same for each range, so start and stop are not used.
  if (EmulationMode()) {
    power = EmulatedSweepMaxPower();
    return kResultOk;
  }
  power = 0.0;
  m_Properties.SetDouble("WavelengthStart", start);
  m_Properties.SetDouble("WavelengthStop", stop);
  int result = RunScript("OnSweepGetPMax");
  power = m_Properties.GetDouble("Power", 0.0);
  return result;
}

int CDriverTLSGeneric::GetWavelengthMinMax(double& min, double& max) {
  if (EmulationMode()) {
    EmulatedWavelengthLimits(min, max);
    return kResultOk;
  }
  min = max = 0.0;
  int result = RunScript("OnWavelengthGetMinMax");
  min = m_Properties.GetDouble("MinWavelength", 0.0);
  max = m_Properties.GetDouble("MaxWavelength", 0.0);
  return result;
}

int CDriverTLSGeneric::GetSweepMinMax(double& min, double& max, double& minSpeed, double& maxSpeed) {
  if (EmulationMode()) {
    EmulatedSweepLimits(min, max, minSpeed, maxSpeed);
    return kResultOk;
  }
  min = max = minSpeed = maxSpeed = 0.0;
  int result = RunScript("OnWavelengthGetSweepMinMax");
  min = m_Properties.GetDouble("MinWavelength", 0.0);
  max = m_Properties.GetDouble("MaxWavelength", 0.0);
  minSpeed = m_Properties.GetDouble("MinSpeed", 0.0);
  maxSpeed = m_Properties.GetDouble("MaxSpeed", 0.0);
  return result;
}

int CDriverTLSGeneric::BuildSweepRangeTables(CFloatArray& minimums, CFloatArray& maximums) {
  // Walking a copy keeps index and length steady even if the member list changes while the scripts
  // run.
  const CFloatArray speeds = m_SweepSpeeds;
  int result = 0;
  for (int i = 0; i < speeds.GetSize(); ++i) {
    SetSweepSpeed(speeds.GetAt(i));
    result = RunScript("OnWavelengthGetSweepMinMax");
    // A speed whose script fails adds no entry. The tables then no longer match the list in
    // length, and SweepLimit falls back to the general limits instead of reading a shifted entry.
    if (result == 0) {
      minimums.Add(static_cast<float>(m_Properties.GetDouble("MinWavelength", 0.0)));
      maximums.Add(static_cast<float>(m_Properties.GetDouble("MaxWavelength", 0.0)));
    }
  }
  if (speeds.GetSize() > 0) RunScript("OnWaitforOPC");
  return result;
}

namespace {

// The table entry of the first listed speed not below `speed`; nothing when
// the table does not match the list or no speed is that fast.
std::optional<double> EntryForSpeed(const CFloatArray& speeds, const CFloatArray& table, float speed) {
  if (speeds.GetSize() == 0 || speeds.GetSize() != table.GetSize()) return std::nullopt;
  for (int i = 0; i < speeds.GetSize(); ++i) {
    // With speeds 1, 2 and 5, a request for 3 takes the entry of 5, and a request for 6 finds
    // none.
    if (speeds.GetAt(i) >= speed) return table.GetAt(i);
  }
  return std::nullopt;
}

}  // namespace

double CDriverTLSGeneric::SweepLimit(float speed, bool maximum) {
  // A negative speed asks for the limits at the laser's present setting, a positive one uses the
  // tables, and zero or a speed without an entry gets the general limits.
  if (speed < 0) {
    double min, max, minSpeed, maxSpeed;
    GetSweepMinMax(min, max, minSpeed, maxSpeed);
    return maximum ? max : min;
  }
  if (speed > 0) {
    if (auto entry = EntryForSpeed(m_SweepSpeeds, maximum ? m_SweepMaxWavelengths : m_SweepMinWavelengths, speed))
      return *entry;
  }
  return maximum ? m_MaxWavelength : m_MinWavelength;
}

double CDriverTLSGeneric::GetSweepMinWavelength(float speed) { return SweepLimit(speed, false); }
double CDriverTLSGeneric::GetSweepMaxWavelength(float speed) { return SweepLimit(speed, true); }

// --- Stepped mode

int CDriverTLSGeneric::SetStepped(double start, double stop, double step) {
  m_Properties.SetDouble("WavelengthStart", start);
  m_Properties.SetDouble("WavelengthStop", stop);
  m_Properties.SetDouble("WavelengthStep", step);
  // Stepped mode shares the log grid with sweeps. TriggerStep compares against m_LogStop, so
  // arming a sweep in between would move the end of the steps.
  m_LogStart = start;
  m_LogStop = stop;
  m_StepSize = step;
  m_LogSpeed = 0.0;
  m_CurrentWavelength = start;
  return RunScript("OnSteppedSet");
}

int CDriverTLSGeneric::TriggerStep() {
  // The member keeps the unrounded sum: rounding it each time would lose steps
  // that are not whole picometres. Rounding only decides whether the stop is passed.
  m_CurrentWavelength += m_StepSize;
  // With start 1550, stop 1551 and step 0.5, the first two calls go to 1550.5 and 1551. The third
  // reaches 1551.5 and returns kResultLastStep without running the script, but the member has
  // already moved past the stop.
  if (RoundToPicometre(m_LogStop) < RoundToPicometre(m_CurrentWavelength)) return kResultLastStep;
  m_Properties.SetDouble("Wavelength", m_CurrentWavelength);
  return RunScript("OnSteppedTrigger");
}

// --- Helpers

void CDriverTLSGeneric::SetLogGrid(double start, double stop, double speed) {
  m_LogStart = start;
  m_LogStop = stop;
  m_LogSpeed = speed;
}

void CDriverTLSGeneric::ClearProperty(const std::string& name) { m_Properties.SetBytesFromString(name, {}); }

// --- The emulated laser

int CDriverTLSGeneric::EmulatedGetPower(double& value, int inDbm) const {
  // With the output off the reading is no power, while m_EmulatedPowerW keeps the set value for
  // when it is switched on.
  if (!m_OutputState) {
    value = inDbm ? -100.0 : 0.0;
  } else {
    value = inDbm ? 10.0 * std::log10(m_EmulatedPowerW / 0.001) : m_EmulatedPowerW;
  }
  return kResultOk;
}

void CDriverTLSGeneric::EmulatedSetPower(double value, int inDbm) {
  const double watts = inDbm ? std::pow(10.0, value / 10.0) * 0.001 : value;
  // SetPower refused a power beyond the limits; a limit itself, sent back
  // from dBm, reads back as that limit.
  double min = 0.0, max = 0.0;
  EmulatedPowerLimits(min, max);
  // The limits come from properties and may be in reverse order; std::clamp is undefined when the
  // lower bound exceeds the upper.
  if (max < min) std::swap(min, max);
  // std::clamp would let NaN through, so a NaN leaves the previous power in place.
  if (!std::isnan(watts)) m_EmulatedPowerW = std::clamp(watts, min, max);
}

namespace {

// Whether `value` lies within `min` to `max`, allowing for the rounding of
// a limit shown in other units (a power limit shown in dBm and sent back).
bool WithinLimits(double value, double min, double max) {
  if (max < min) std::swap(min, max);
  // The slack scales with the larger limit: for a maximum of 0.01 it is 1e-11. NaN fails both
  // comparisons below and is refused.
  const double slack = std::max(std::fabs(min), std::fabs(max)) * 1e-9;
  return value >= min - slack && value <= max + slack;
}

}  // namespace

int CDriverTLSGeneric::EmulatedRefusesWavelength(double nm) const {
  double min = 0.0, max = 0.0;
  EmulatedWavelengthLimits(min, max);
  return WithinLimits(nm, min, max) ? kResultOk : kResultFailed;
}

int CDriverTLSGeneric::EmulatedRefusesPower(double value, int inDbm) {
  const double watts = inDbm ? std::pow(10.0, value / 10.0) * 0.001 : value;
  double min = 0.0, max = 0.0;
  EmulatedPowerLimits(min, max);
  return WithinLimits(watts, min, max) ? kResultOk : kResultFailed;
}

int CDriverTLSGeneric::EmulatedConnect() {
  // The descriptor the laser is listed with comes from its settings.
  if (!IsInitialized()) Initialize();
  m_SweepSpeeds.RemoveAll();
  m_SweepMinWavelengths.RemoveAll();
  m_SweepMaxWavelengths.RemoveAll();
  // Each speed gets one entry in both tables, which keeps the three arrays equal in length as
  // EntryForSpeed requires.
  for (double speed : EmulatedSweepSpeeds()) {
    m_SweepSpeeds.Add(static_cast<float>(speed));
    m_SweepMinWavelengths.Add(static_cast<float>(kEmulatedMinWavelength));
    m_SweepMaxWavelengths.Add(static_cast<float>(kEmulatedMaxWavelength));
  }
  m_MinWavelength = kEmulatedMinWavelength;
  m_MaxWavelength = kEmulatedMaxWavelength;
  m_MinSweepSpeed = EmulatedSweepSpeeds().front();
  m_MaxSweepSpeed = EmulatedSweepSpeeds().back();
  EmulatedPowerLimits(m_MinPower, m_MaxPower);
  m_CanLLog = 1;
  m_CanTLog = 0;
  m_EmulatedSweep = 0;
  // A laser that was never tuned stands at the default sweep start.
  if (m_CurrentWavelength <= 0.0) m_CurrentWavelength = m_RequestedSweep.SweepStart;
  // The base class Connect is bypassed in emulation, so the connected flag has to be set here.
  m_bConnected = 1;
  return kResultOk;
}

void CDriverTLSGeneric::EmulatedPowerLimits(double& min, double& max) {
  min = m_Properties.GetDouble("MinPower", kEmulatedMinPower);
  max = m_Properties.GetDouble("MaxPower", kEmulatedMaxPower);
}

void CDriverTLSGeneric::EmulatedWavelengthLimits(double& min, double& max) const {
  // The limits the emulated connect set (a model may narrow them).
  const bool set = m_MaxWavelength > m_MinWavelength && m_MinWavelength > 0.0;
  // Limits that are unset, equal or reversed fall back to the built-in pair.
  min = set ? m_MinWavelength : kEmulatedMinWavelength;
  max = set ? m_MaxWavelength : kEmulatedMaxWavelength;
}

void CDriverTLSGeneric::EmulatedSweepLimits(double& min, double& max, double& minSpeed, double& maxSpeed) const {
  EmulatedWavelengthLimits(min, max);
  minSpeed = EmulatedSweepSpeeds().front();
  maxSpeed = EmulatedSweepSpeeds().back();
}

double CDriverTLSGeneric::EmulatedSweepMaxPower() {
  double min = 0.0, max = 0.0;
  EmulatedPowerLimits(min, max);
  // Taking the larger of the two also gives the right answer when the properties hold the limits
  // in reverse order.
  return std::max(min, max);
}

int CDriverTLSGeneric::EmulatedActivateSweep(int activate) {
  CopyTLSSweepState(m_ActiveSweep, m_RequestedSweep);
  m_ActiveSweep.Valid = 1;
  m_ActiveSweep.SetupDone = 1;
  m_LogStep = LambdaLogStep(m_ActiveSweep.SweepStart, m_ActiveSweep.SweepStop, m_ActiveSweep.SweepSpeed);
  SetLogGrid(m_ActiveSweep.SweepStart, m_ActiveSweep.SweepStop, m_ActiveSweep.SweepSpeed);
  m_bSweepActive = activate ? 1 : 0;
  // The states are 0 idle, 1 armed and 2 triggered. State 2 remains after the sweep time has run
  // out, until EndSweep, a disarm or a new activation.
  m_EmulatedSweep = activate ? 1 : 0;
  m_SweepRunning = 0;
  return kResultOk;
}

void CDriverTLSGeneric::EmulatedDisarm() {
  m_bSweepActive = 0;
  m_EmulatedSweep = 0;
  m_SweepRunning = 0;
}

int CDriverTLSGeneric::EmulatedTriggerSweep() {
  if (!m_bSweepActive) return kResultFailed;
  EmulatedStartSweep();
  return kResultOk;
}

void CDriverTLSGeneric::EmulatedStartSweep() {
  m_EmulatedSweep = 2;
  // No timer runs: progress is worked out from this start time whenever somebody asks.
  m_EmulatedStartMs = travo::Clock().GetTickCount64();
  // EmulatedSweepState builds a log only while this one is empty, so the previous sweep's log has
  // to go first.
  m_LambdaLog.Reset();
  m_SweepRunning = 1;
}

bool CDriverTLSGeneric::EmulatedSweepBusy() {
  if (m_EmulatedSweep != 2) return false;
  // From 1500 to 1600 at speed 50 the sweep is busy for 100 / 50 * 1000 = 2000 ms. A speed of zero
  // gives no duration, so the sweep is done at once.
  double durationMs = m_LogSpeed > 0.0 ? (m_LogStop - m_LogStart) / m_LogSpeed * 1000.0 : 0.0;
  return static_cast<double>(travo::Clock().GetTickCount64() - m_EmulatedStartMs) < durationMs;
}

int CDriverTLSGeneric::EmulatedSweepState(int getLogIfReady, int& busy, int& sweepFlag, int& logLoaded) {
  busy = logLoaded = 0;
  if (!m_bSweepActive) return kResultFailed;
  busy = EmulatedSweepBusy() ? 1 : 0;
  // The flag counts as the instrument's does: 1 armed, 2 running, 3 done.
  sweepFlag = m_EmulatedSweep == 2 ? (busy ? 2 : 3) : m_EmulatedSweep;
  // The end of the sweep is noticed only by polling, here or in IsSweepRunning; until then
  // m_SweepRunning stays 1.
  if (m_EmulatedSweep == 2 && !busy) {
    m_SweepRunning = 0;
    // The log is built once per trigger. logLoaded is 1 only in the poll that builds it; later
    // polls report 0 although m_LambdaLog still holds the data.
    if (getLogIfReady && m_ActiveSweep.UseLLog == 1 && !m_LambdaLog.HasData()) {
      int result = BuildEvenLambdaLog({m_LogStart, m_LogStop, m_LogSpeed, m_LogStep}, m_LambdaLog);
      if (result != 0) return result;
      logLoaded = 1;
    }
  }
  return kResultOk;
}
