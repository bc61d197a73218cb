#include "DriverTLSZazarav816XX.h"

#include <cmath>
#include <mutex>

#include "Clock.h"
#include "Format.h"
#include "LaserText.h"
#include "PromptHost.h"
#include "StringUtil.h"
#include "Visa.h"
#include "services/AppLog.h"

using namespace travo::laser;

IMPLEMENT_DYNCREATE(CDriverTLSZazarav816XX, CDriverTLSGeneric)
IMPLEMENT_DYNCREATE(CDriverTLSZazarav8168, CDriverTLSZazarav816XX)
IMPLEMENT_DYNCREATE(CDriverTLSZazaravTxEmulator, CDriverTLSZazarav816XX)

namespace {

constexpr const char* kIcon = "Zazarav.ico";
constexpr const char* kModuleDescription =
    "Driver for Zazarav 816XX/819XX tunable laser sources.\r\n\r\n"
    "This is a legacy driver. Use this driver only to solve problems with the standard driver.";
constexpr const char* kOutputPaths[] = {"HIGH", "LOWS", "BHR", "BLR"};

int Rounded(double value) { return static_cast<int>(value + 0.5); }

}  // namespace

CDriverTLSZazarav816XX::CDriverTLSZazarav816XX() {
  m_Properties.SetString("LongName", "Zazarav 816XX/819XX Driver (Legacy)");
  m_Properties.SetString("ShortName", "816XX/819XX");
  m_Properties.SetString("Icon", kIcon);
  m_Properties.SetString("Description", kModuleDescription);
}

CDriverTLSZazarav816XX::~CDriverTLSZazarav816XX() = default;

// --- Identification and slots

int CDriverTLSZazarav816XX::MatchIDN(const std::string&) { return 0; }
int CDriverTLSZazarav816XX::GetSlotCount() { return m_SlotCount; }
int CDriverTLSZazarav816XX::UseSlots() { return 1; }
int CDriverTLSZazarav816XX::MatchSubIDN(const std::string& text) { return DetectTLSType(text); }

std::string CDriverTLSZazarav816XX::QuerySubIDN(int slot) {
  bool connectedHere = false;
  if (!IsConnected()) {
    m_bTempConnection = 1;
    connectedHere = CDriverGPIBInstrument::Connect() == 0;
    if (!connectedHere) {
      m_bTempConnection = 0;
      return {};
    }
  }
  std::string answer;
  WriteAndRead(travo::StrFormat(":SLOT%d:IDN?", slot), answer, 1);
  if (connectedHere) {
    CDriverGPIBInstrument::Disconnect();
    m_bTempConnection = 0;
  }
  return answer;
}

double CDriverTLSZazarav816XX::GetModuleFirmwareVersion(const std::string& identification) {
  return ParseFirmwareVersion(identification);
}

double CDriverTLSZazarav816XX::GetMainframeFirmwareVersion(const std::string& identification) {
  return ParseFirmwareVersion(identification);
}

int CDriverTLSZazarav816XX::DetectTLSType(const std::string& identification) {
  std::optional<std::string> model = DetectLaserModel(identification);
  if (!model) {
    m_Model.clear();
    m_bIs819xx = 0;
  }
  m_Properties.SetString("TLSType", model.value_or(""));
  return model ? 1 : 0;
}

void CDriverTLSZazarav816XX::FirmwareWarning(const char* what, double version, double minimum) {
  std::string text = travo::StrFormat(
      "Warning: The firmware of your Zazarav %s is out of date (V%.2f). Known bugs exist for versions < %.2f. "
      "Please update the firmware using the standard Zazarav update tools (press HELP for details). Press OK to "
      "continue anyway.",
      what, version, minimum);
  travo::PromptHost().NeverAgainMessageBox("", text, travo::MB_OK | travo::MB_ICONWARNING, kFirmwareHelpId);
}

int CDriverTLSZazarav816XX::DetectModule(std::string& typeText) {
  if (!m_bAutoDetect) {
    typeText = "Zazarav," + m_Properties.GetStringEx("TLSType");
    return kResultOk;
  }
  for (int slot = 0; slot <= 2; ++slot) {
    m_Properties.SetInt("Slot", slot);
    std::string answer;
    if (WriteAndRead(travo::StrFormat(":SLOT%d:IDN?", slot), answer, 1) == 0 && DetectTLSType(answer)) {
      typeText = answer;
      return kResultOk;
    }
  }
  travo::PromptHost().NeverAgainMessageBox(
      "",
      "Detection of Zazarav Tunable Laser Source (TLS) Failed. You can configure the TLS manually in the "
      "\"properties\" menu of this instrument.",
      travo::MB_OK | travo::MB_ICONERROR, kDetectionHelpId);
  SetModelCode("Unsupported Instrument");
  return kResultUnsupported;
}

// --- Connection

int CDriverTLSZazarav816XX::Connect() {
  if (EmulationMode()) return EmulatedConnect();
  int result = CDriverGPIBInstrument::Connect();
  if (result == 0) {
    double mainframe = GetMainframeFirmwareVersion(m_Properties.GetStringEx("IDN"));
    if (mainframe > 0 && mainframe < kMinMainframeFirmware - 0.005)
      FirmwareWarning("mainframe", mainframe, kMinMainframeFirmware);
    std::string typeText;
    result = DetectModule(typeText);
    if (result == 0) {
      m_Source = travo::StrFormat("%d", m_Properties.GetInt("Slot", 0));
      m_Model = typeText;
      SetModelCode(m_Model);
      m_bIs819xx = m_Properties.GetStringEx("TLSType").rfind("819", 0) == 0 ? 1 : 0;
      if (!m_bIs819xx) {
        SetAutoWavelengthCorrection(0);
        SetAutoAttenuation(1);
        double module = GetModuleFirmwareVersion(m_Model);
        if (module > 0 && module < kMinModuleFirmware - 0.005)
          FirmwareWarning("laser source", module, kMinModuleFirmware);
      }
      result = SendOr17(":TRIG{source}:CONF DEF");
    }
    if (result == 0) {
      // The modules log the wavelengths of their sweeps (":WAV:SWE:LLOG"),
      // which the continuous-sweep applications require of a laser.
      m_CanLLog = 1;
      m_CanTLog = 0;
      m_SweepSpeeds.RemoveAll();
      for (float speed : {0.5f, 5.0f, 10.0f, 20.0f, 40.0f}) m_SweepSpeeds.Add(speed);
      if (m_bIs819xx) m_SweepSpeeds.Add(50.0f);
      double min = 0.0, max = 0.0;
      // Limits that cannot be read would leave the last instrument's in
      // force: the connect fails instead.
      result = GetWavelengthMinMax(m_MinWavelength, m_MaxWavelength);
      if (result == 0) result = GetSweepMinMax(min, max, m_MinSweepSpeed, m_MaxSweepSpeed);
      if (result == 0) {
        m_SweepMinWavelengths.RemoveAll();
        m_SweepMaxWavelengths.RemoveAll();
        for (int i = 0; i < m_SweepSpeeds.GetSize(); ++i) {
          m_SweepMinWavelengths.Add(static_cast<float>(min));
          m_SweepMaxWavelengths.Add(static_cast<float>(max));
        }
        RefreshSettings(0);
      }
    }
  }
  if (result != 0) Disconnect();
  return result;
}

int CDriverTLSZazarav816XX::Disconnect() {
  if (IsConnected() && !m_bTempConnection) {
    if (m_bSweepActive) ActivateSweep(0, 0);
    Send(":TRIG{source}:INP IGN");
  }
  return CDriverGPIBInstrument::Disconnect();
}

// --- Transfers

std::string CDriverTLSZazarav816XX::WithSource(const std::string& command) const {
  std::string text = command;
  static const std::string kMarker = "{source}";
  for (size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at + m_Source.size()))
    text.replace(at, kMarker.size(), m_Source);
  return text;
}

int CDriverTLSZazarav816XX::Send(const std::string& command) {
  if (!IsConnected()) return -1;
  if (EmulationMode()) return 0;
  return QueueCommand(WithSource(command), kQueueWrite) < 0 ? -1 : 0;
}

int CDriverTLSZazarav816XX::Query(const std::string& command, std::string& reply) {
  if (!IsConnected()) return -1;
  if (EmulationMode()) return 0;
  return WriteAndRead(WithSource(command), reply, 1);
}

int CDriverTLSZazarav816XX::WriteAndRead(const std::string& text, std::string& answer, int strip) {
  // Writes queued before this query go out first; the settling waits queued
  // among them do not hold it (callers that need the settled state wait for
  // the whole queue themselves).
  WaitForQueuedWrites();
  std::lock_guard<std::recursive_mutex> lock(m_TransferLock);
  if (QueueCommand(text, 0) < 0) return -1;
  return ReadWithTimeout(answer, strip) < 0 ? -1 : 0;
}

int CDriverTLSZazarav816XX::SendOr17(const std::string& command) {
  return Send(command) < 0 ? kResultFailed : kResultOk;
}

int CDriverTLSZazarav816XX::SendFormattedOr17(const std::string& format, double value) {
  return SendFormatted(format, value) != 0 ? kResultFailed : kResultOk;
}

int CDriverTLSZazarav816XX::QueryRounded(const std::string& command, int& value) {
  double number = 0.0;
  if (QueryFormatted(command, number) != 0) return kResultFailed;
  value = Rounded(number);
  return kResultOk;
}

// --- Wavelength, power, state

int CDriverTLSZazarav816XX::SetWavelength(double nm) {
  if (EmulationMode() && EmulatedRefusesWavelength(nm) != 0) return kResultFailed;
  m_CurrentWavelength = nm;
  if (SendFormattedOr17(m_SetWavelength, nm) != 0) return kResultFailed;
  return QueueCommand("1500", kQueueWait) < 0 ? kResultFailed : kResultOk;
}

int CDriverTLSZazarav816XX::GetWavelength(double& nm) {
  if (EmulationMode()) return CDriverTLSGeneric::GetWavelength(nm);
  double metres = 0.0;
  if (QueryFormatted(m_WavelengthQuery, metres) != 0) return kResultFailed;
  nm = metres / 1e-9;
  return kResultOk;
}

int CDriverTLSZazarav816XX::GetState(int& on) {
  if (EmulationMode()) return CDriverTLSGeneric::GetState(on);
  int state = 0;
  if (QueryRounded(m_OutputStateQuery, state) != 0) return kResultFailed;
  on = m_OutputState = state;
  return kResultOk;
}

int CDriverTLSZazarav816XX::SetState(int on) {
  m_OutputState = on;
  // The power read while the output was off (0 W) is stale once it changes:
  // the device's next tick reads the settings again, so the bar shows the
  // power the laser now gives.
  m_bSettingsValid = 0;
  return Send(on ? m_OutputOn : m_OutputOff);
}

int CDriverTLSZazarav816XX::GetPower(double& value, int inDbm) {
  if (EmulationMode()) return EmulatedGetPower(value, inDbm);
  int state = 0;
  if (GetState(state) != 0) return kResultFailed;
  if (!state) {
    value = inDbm ? -100.0 : 0.0;
    return kResultOk;
  }
  if (SendOr17(inDbm ? m_PowerUnitDbm : m_PowerUnitW) != 0) return kResultFailed;
  return QueryFormatted(m_PowerQuery, value) != 0 ? kResultFailed : kResultOk;
}

int CDriverTLSZazarav816XX::SetPower(double value, int inDbm, int switchOn) {
  if (EmulationMode()) {
    if (EmulatedRefusesPower(value, inDbm) != 0) return kResultFailed;
    EmulatedSetPower(value, inDbm);
  }
  int result = inDbm ? SendFormattedOr17(m_SetPowerDbm, value) : SendFormattedOr17(m_SetPowerMw, value / 0.001);
  // The power set is the laser's until its settings are read again, as the
  // wavelength set is.
  if (result == 0) m_CurrentPower = inDbm ? std::pow(10.0, value / 10.0) * 0.001 : value;
  if (result == 0 && switchOn && SetState(1) < 0) result = kResultFailed;
  return result;
}

int CDriverTLSZazarav816XX::GetPowerMinMax(double& min, double& max) {
  if (EmulationMode()) {
    EmulatedPowerLimits(min, max);
    return kResultOk;
  }
  if (SendOr17(m_PowerUnitW) != 0) return kResultFailed;
  if (QueryFormatted(":SOUR{source}:CHAN:POW? MIN", min) != 0) return 1;
  if (QueryFormatted(":SOUR{source}:CHAN:POW? MAX", max) != 0) return 1;
  return kResultOk;
}

int CDriverTLSZazarav816XX::GetSweepMaxPower(double& power, double start, double stop) {
  if (EmulationMode()) return CDriverTLSGeneric::GetSweepMaxPower(power, start, stop);
  if (SendOr17(m_PowerUnitW) != 0) return kResultFailed;
  std::string command = ScpiFormat(":SOUR{source}:CHAN:WAV:SWE:PMAX? %eNM,%eNM", start, stop);
  return QueryFormatted(command, power) != 0 ? 1 : kResultOk;
}

int CDriverTLSZazarav816XX::IsSweepRunning(int& running) {
  if (EmulationMode()) return CDriverTLSGeneric::IsSweepRunning(running);
  int state = 0;
  if (QueryRounded(":SOUR{source}:WAV:SWE:STATE?", state) != 0) return kResultFailed;
  running = m_SweepRunning = state;
  return kResultOk;
}

int CDriverTLSZazarav816XX::GetWavelengthMinMax(double& min, double& max) {
  if (EmulationMode()) return CDriverTLSGeneric::GetWavelengthMinMax(min, max);
  double value = 0.0;
  if (QueryFormatted(":SOUR{source}:CHAN:WAV:FIXED? MIN", value) != 0) return 1;
  min = value / 1e-9;
  if (QueryFormatted(":SOUR{source}:CHAN:WAV:FIXED? MAX", value) != 0) return 1;
  max = value / 1e-9;
  return kResultOk;
}

int CDriverTLSZazarav816XX::GetSweepMinMax(double& min, double& max, double& minSpeed, double& maxSpeed) {
  if (EmulationMode()) return CDriverTLSGeneric::GetSweepMinMax(min, max, minSpeed, maxSpeed);
  const char* commands[] = {":SOUR{source}:CHAN:WAV:SWE:START? MIN", ":SOUR{source}:CHAN:WAV:SWE:START? MAX",
                            ":SOUR{source}:CHAN:WAV:SWE:SPEED? MIN", ":SOUR{source}:CHAN:WAV:SWE:SPEED? MAX"};
  double* outputs[] = {&min, &max, &minSpeed, &maxSpeed};
  for (int i = 0; i < 4; ++i) {
    double value = 0.0;
    if (QueryFormatted(commands[i], value) != 0) return 1;
    *outputs[i] = value / 1e-9;
  }
  return kResultOk;
}

// --- Stepped mode

int CDriverTLSZazarav816XX::SetStepped(double start, double stop, double step) {
  if (SendFormattedOr17(m_SweepStart, start) != 0 || SendFormattedOr17(m_SweepStop, stop) != 0 ||
      SendFormattedOr17(m_SweepStep, step) != 0 || SendOr17(m_SteppedMode) != 0 || SendOr17(m_MinDwell) != 0 ||
      SendFormattedOr17(m_Cycles, 1) != 0 || SendOr17(m_TriggerInNext) != 0)
    return kResultFailed;
  m_LogStart = start;
  m_LogStop = stop;
  m_StepSize = step;
  m_LogSpeed = 0.0;
  SetWavelength(start);
  return kResultOk;
}

int CDriverTLSZazarav816XX::TriggerStep() {
  m_CurrentWavelength += m_StepSize;
  // Compared at 0.001 nm: ten steps of 0.1 nm reach the stop, not beyond it.
  if (RoundToPicometre(m_CurrentWavelength) > RoundToPicometre(m_LogStop)) return kResultLastStep;
  if (SendOr17(":SOUR{source}:WAV:SWE:STEP:NEXT") != 0) return kResultFailed;
  return QueueCommand("300", kQueueWait) < 0 ? kResultFailed : kResultOk;
}

// --- Sweeps

int CDriverTLSZazarav816XX::InvalidateSweep(int result) {
  m_ActiveSweep.Valid = 0;
  return result;
}

int CDriverTLSZazarav816XX::ActivateSweep(int activate, int forceAll) {
  if (EmulationMode()) return EmulatedActivateSweep(activate);
  CDriverTLSSweepSettings& active = m_ActiveSweep;
  const CDriverTLSSweepSettings& requested = m_RequestedSweep;
  if (forceAll) active.Valid = 0;
  if (m_bSweepActive) {
    if (activate && active.Valid && active.SameSweep(requested)) return kResultOk;
    if (SendOr17(":SOUR{source}:WAV:SWE 0") != 0) return InvalidateSweep(kResultFailed);
    m_bSweepActive = 0;
  }
  if (!active.Valid || !active.SetupDone) {
    for (const char* command : {":OUTPUT{source}:CHANNEL:STATE OFF", ":SOUR{source}:AM:STAT 0",
                                ":SOUR{source}:POW:ATT:AUTO 1", ":SOUR{source}:WAV:SWE:MODE CONT",
                                ":TRIG{source}:OUTP STF", ":TRIG{source}:INP SWS", ":SOUR{source}:WAV:SWE:CYCL 0"}) {
      if (SendOr17(command) != 0) return InvalidateSweep(kResultFailed);
    }
    active.SetupDone = 1;
  }
  const bool all = !active.Valid;
  if (all || requested.Output != active.Output) {
    int path = requested.Output >= 0 && requested.Output <= 3 ? requested.Output : 0;
    if (SendOr17(travo::StrFormat(":OUTPUT{source}:PATH %s", kOutputPaths[path])) != 0)
      return InvalidateSweep(kResultFailed);
    active.Output = requested.Output;
  }
  if (all || requested.PowerdBm != active.PowerdBm) {
    if (SendFormattedOr17(":SOUR{source}:POW:IMM %lfDBM", requested.PowerdBm) != 0)
      return InvalidateSweep(kResultFailed);
    active.PowerdBm = requested.PowerdBm;
  }
  if (all || requested.SweepStart != active.SweepStart) {
    if (SendFormattedOr17(":SOUR{source}:WAV:SWE:STAR %lfNM", requested.SweepStart) != 0 ||
        SendFormattedOr17(":SOUR{source}:WAV %lfNM", requested.SweepStart) != 0)
      return InvalidateSweep(kResultFailed);
    active.SweepStart = requested.SweepStart;
  }
  if (all || requested.SweepStop != active.SweepStop) {
    if (SendFormattedOr17(":SOUR{source}:WAV:SWE:STOP %lfNM", requested.SweepStop) != 0)
      return InvalidateSweep(kResultFailed);
    active.SweepStop = requested.SweepStop;
  }
  if (all || requested.SweepSpeed != active.SweepSpeed) {
    if (SendFormattedOr17(":SOUR{source}:WAV:SWE:SPE %fNM/S", requested.SweepSpeed) != 0)
      return InvalidateSweep(kResultFailed);
    active.SweepSpeed = requested.SweepSpeed;
  }
  if (all || requested.UseLLog != active.UseLLog || requested.UseLLog == 1) {
    active.UseLLog = requested.UseLLog;
    double step = LambdaLogStep(active.SweepStart, active.SweepStop, active.SweepSpeed);
    m_LogStep = step;
    if (SendFormattedOr17(":SOUR{source}:WAV:SWE:STEP %lfNM", step) != 0 ||
        SendFormattedOr17(":SOUR{source}:WAV:SWE:LLOG %.0f", active.UseLLog) != 0)
      return InvalidateSweep(kResultFailed);
  }
  if (all || requested.OutputState != active.OutputState) {
    active.OutputState = requested.OutputState;
    if (SendOr17(active.OutputState ? ":OUTPUT{source}:CHANNEL:STATE ON" : ":OUTPUT{source}:CHANNEL:STATE OFF") != 0)
      return InvalidateSweep(kResultFailed);
  }
  SetLogGrid(active.SweepStart, active.SweepStop, active.SweepSpeed);
  if (activate) {
    if (SendOr17(":SOUR{source}:WAV:SWE 1") != 0) return InvalidateSweep(kResultFailed);
    m_bSweepActive = 1;
  }
  active.Valid = 1;
  return kResultOk;
}

int CDriverTLSZazarav816XX::DeactivateSweep() {
  if (EmulationMode()) {
    EmulatedDisarm();
    return kResultOk;
  }
  if (m_bSweepActive) {
    if (SendOr17(":SOUR{source}:WAV:SWE 0") != 0) return InvalidateSweep(kResultFailed);
    m_bSweepActive = 0;
  }
  return kResultOk;
}

int CDriverTLSZazarav816XX::EndSweep() {
  if (EmulationMode()) return CDriverTLSGeneric::EndSweep();
  // The sweep stays armed: the next run triggers it again.
  if (m_bSweepActive && SendOr17(":SOUR{source}:WAV:SWE:STATE STOP") != 0) return kResultFailed;
  m_SweepRunning = 0;
  return kResultOk;
}

int CDriverTLSZazarav816XX::TriggerSweep() {
  if (!m_bSweepActive) return kResultFailed;
  if (EmulationMode()) {
    m_SweepFlag = 1;
    return EmulatedTriggerSweep();
  }
  // The flag wait is bounded by polls and by the program clock: each poll
  // also waits for the bus delays, so 500 polls alone could take minutes.
  const uint64_t begin = travo::Clock().GetTickCount64();
  m_SweepFlag = 0;
  for (int poll = 0; poll < kFlagPolls && m_SweepFlag == 0; ++poll) {
    int busy = 0, flag = 0, loaded = 0;
    if (GetSweepState(0, busy, flag, loaded) != 0) {
      travo::AppLog().LogSourceCodeMark(__FILE__, __LINE__);
      return InvalidateSweep(kResultFailed);
    }
    m_SweepFlag = flag;
    if (m_SweepFlag != 0) break;
    travo::Clock().Sleep(10);
    if (travo::Clock().GetTickCount64() - begin >= kFlagWaitMs) break;
  }
  if (m_SweepFlag == 0) {
    travo::AppLog().LogSourceCodeMark(__FILE__, __LINE__);
    return InvalidateSweep(kResultFailed);
  }
  if (SendOr17(m_SoftTrigger) != 0) {
    travo::AppLog().LogSourceCodeMark(__FILE__, __LINE__);
    return InvalidateSweep(kResultFailed);
  }
  m_LambdaLog.Reset();
  return kResultOk;
}

int CDriverTLSZazarav816XX::GetSweepState(int getLog, int& busy, int& sweepFlag, int& loaded) {
  busy = loaded = 0;
  if (!m_bSweepActive) return kResultFailed;
  if (EmulationMode()) return EmulatedSweepState(getLog, busy, sweepFlag, loaded);
  if (QueryRounded(":SOUR{source}:WAV:SWE:FLAG?", sweepFlag) != 0) return InvalidateSweep(kResultFailed);
  busy = sweepFlag < m_SweepFlag + 2 ? 1 : 0;
  if (getLog && m_ActiveSweep.UseLLog == 1 && !busy && !m_LambdaLog.HasData()) {
    int result = GetLambdaLog(m_LambdaLog);
    if (result != 0) return InvalidateSweep(result);
    loaded = 1;
  }
  return kResultOk;
}

int CDriverTLSZazarav816XX::GetLambdaLog(CLambdaLog& log) {
  if (!IsConnected()) return -1;
  if (EmulationMode()) return BuildEvenLambdaLog({m_LogStart, m_LogStop, m_LogSpeed, m_LogStep}, log);
  std::string answer;
  if (WriteAndRead(WithSource("SOUR{source}:CHAN:READ:DATA? LLOG"), answer, 0) != 0 || answer.size() < 2)
    return kResultFailed;
  const int result = GetLambdaLogData(answer, log);
  // Without a definite length the answer may have ended inside its data.
  if (result != kResultOk && !ParseDoubleBlock(answer)) DrainInput();
  return result;
}

int CDriverTLSZazarav816XX::SetupContinuousSweep(double start, double stop, double speed, int cycles) {
  if (SendOr17(":TRIG{source}:INP IGN") != 0 || SendOr17(m_TriggerOutSweepStart) != 0 ||
      SendFormattedOr17(m_SweepStart, start) != 0 || SendFormattedOr17(m_SweepStop, stop) != 0 ||
      SendFormattedOr17(m_SweepSpeed, speed) != 0 || SendOr17(m_ContinuousMode) != 0 ||
      SendFormattedOr17(m_Cycles, cycles) != 0)
    return kResultFailed;
  SetLogGrid(start, stop, speed);
  return kResultOk;
}

int CDriverTLSZazarav816XX::StartSweep() {
  if (EmulationMode()) {
    EmulatedStartSweep();
  } else {
    std::string reply;
    if (Query("SOUR{source}:CHAN:WAV:SWE:CHEC?", reply) != 0) return kResultFailed;
    if (!travo::EqualNoCase(travo::TrimBlanks(reply), "0,OK")) return kResultSweepRefused;
  }
  QueueCommand("300", kQueueWait);
  QueueCommand("1", kQueueFlags);
  int result = SendOr17(m_StartSweep);
  if (result == 0 && m_LogSpeed > 0) {
    double waitMs = (m_LogStop - m_LogStart) / m_LogSpeed * 1000.0 + m_SweepEndMargin;
    QueueCommand(ScpiFormat("%.0lf", waitMs), kQueueWait);
    result = QueueCommand("0", kQueueFlags) < 0 ? kResultFailed : kResultOk;
  } else if (result == 0) {
    result = SendOr17("SOUR{source}:CHAN:WAV:SWE:STAT PAUSE");
    if (result == 0) {
      QueueCommand("2000", kQueueWait);
      result = QueueCommand("0", kQueueFlags) < 0 ? kResultFailed : kResultOk;
    }
  }
  m_SweepRunning = 1;
  return result;
}

int CDriverTLSZazarav816XX::StopSweep() {
  if (HasPendingCommands()) {
    FlushCommands();
    WaitForAccess();
  }
  int result = SendOr17(m_StopSweep);
  if (result == 0) result = QueueCommand("5000", kQueueWait) < 0 ? kResultFailed : kResultOk;
  m_bSettingsValid = 0;
  return result;
}

int CDriverTLSZazarav816XX::ConfigureLambdaLogging(double step) {
  if (step == 0) return SendOr17(":SOUR{source}:WAV:SWE:LLOG 0");
  if (SendFormattedOr17(m_Cycles, 1) != 0 || SendFormattedOr17(":SOUR{source}:WAV:SWE:STEP %lfNM", step) != 0 ||
      SendOr17(":TRIG{source}:OUTP STF") != 0 || SendOr17(":SOUR{source}:AM:STAT OFF") != 0 ||
      SendOr17(m_ContinuousMode) != 0 || SendOr17(":SOUR{source}:WAV:SWE:LLOG 1") != 0)
    return kResultFailed;
  m_LogStep = step;
  return kResultOk;
}

// --- Module settings

int CDriverTLSZazarav816XX::SetAutoWavelengthCorrection(int on) {
  return SendFormattedOr17(":SOUR{source}:CHAN:WAV:CORR:AUT %.0f", on);
}

int CDriverTLSZazarav816XX::SetAutoAttenuation(int on) {
  return SendFormattedOr17(":SOUR{source}:POW:ATT:AUTO %.0f", on);
}

int CDriverTLSZazarav816XX::SetAmplitudeModulation(int mode) {
  if (mode == 0) return SendOr17(":SOUR{source}:CHANNEL:AM:STAT OFF");
  if (mode != 1) return kResultOk;
  if (SendOr17(":SOUR{source}:CHANNEL:AM:SOUR BACK") != 0 || SendOr17(":SOUR{source}:CHANNEL:AM:STAT ON") != 0)
    return kResultFailed;
  if (EmulationMode()) return kResultOk;
  WaitForQueuedWrites();
  return QueueCommand("spec:pass1:run? 'laser:ploop_dutycycledisable'", 0) < 0 ? kResultFailed : kResultOk;
}

int CDriverTLSZazarav816XX::GetAmplitudeModulation(int& mode) {
  double state = 0.0, source = 0.0;
  if (QueryFormatted(":SOUR{source}:CHANNEL:AM:STAT?", state) != 0 ||
      QueryFormatted(":SOUR{source}:CHANNEL:AM:SOUR?", source) != 0)
    return kResultFailed;
  if (state == 0)
    mode = 0;
  else
    mode = static_cast<int>(source) == 6 ? 1 : -1;
  return kResultOk;
}

int CDriverTLSZazarav816XX::GetHardwareInfo(int index, double& value) {
  static const char* const kModuleCommands[] = {
      "spec:pass%d:run? 'laser:tec_getlawatempvals'",  "spec:pass%d:run? 'laser:tec_getlawahousingtemp'",
      "spec:pass%d:run? 'laser:tec_getbaseplatetemp'", "spec:pass%d:run? 'dbg:getboard1temp'",
      "spec:pass%d:run? 'dbg:getboard2temp'",          "spec:pass%d:run? 'dbg:getboard3temp'"};
  if (index < 0 || index >= kTemperatureCount) return kResultFailed;
  std::string reply;
  std::optional<double> parsed;
  if (index < 2) {
    if (Query("spec:private:hwinfo?", reply) != 0) return kResultFailed;
    parsed = ParseHwInfoValue(reply, index == 0 ? "Front Board Temp" : "Rear Board Temp");
  } else {
    std::string command = travo::StrFormat(kModuleCommands[index - 2], m_Properties.GetInt("Slot", 0));
    if (Query(command, reply) != 0) return kResultFailed;
    parsed = ParseQuotedTemperature(reply, index == 2);
  }
  if (!parsed) return kResultFailed;
  value = *parsed;
  return kResultOk;
}

void CDriverTLSZazarav816XX::ReadTemperatures() {
  for (int i = 0; i < m_TemperatureCount; ++i) {
    if (GetHardwareInfo(i, m_Temperatures[i]) != 0) break;
  }
}

int CDriverTLSZazarav816XX::GetQuestionableStatus(int& status) {
  int condition = 0;
  if (QueryRounded(":STAT{source}:QUES:COND?", condition) != 0) return kResultFailed;
  status = ((condition & 0x40) ? 2 : 0) + ((condition & 0x400) ? 1 : 0);
  return kResultOk;
}

int CDriverTLSZazarav816XX::ZeroWavelength(int mode) {
  if (mode == 1) return SendOr17(":SOUR{source}:WAV:CORR:ZERO");
  if (mode == 2) return SendOr17(":SOUR{source}:WAV:CORR:ARA");
  return kResultOk;
}

int CDriverTLSZazarav816XX::WaitForOPCQuery(int& done) {
  done = 0;
  if (EmulationMode()) {
    done = 1;
    return kResultOk;
  }
  WaitForAccess();
  std::lock_guard<std::recursive_mutex> lock(m_TransferLock);
  travo::IVisa& visa = travo::Visa();
  const auto session = static_cast<travo::ViSession>(m_hInstrument);
  uint32_t saved = 0;
  if (visa.GetAttribute(session, travo::kViAttrTimeout, saved) < 0) return kResultVisaFailed;
  if (visa.SetAttribute(session, travo::kViAttrTimeout, kOpcTimeout) < 0) return kResultVisaFailed;
  std::string answer;
  if (QueueCommand("*OPC?", 0) >= 0 && ReadWithTimeout(answer, 0) >= 0 && answer.rfind('1', 0) == 0) done = 1;
  if (visa.SetAttribute(session, travo::kViAttrTimeout, saved) < 0) return kResultVisaFailed;
  return kResultOk;
}

// --- CDriverTLSZazarav8168

CDriverTLSZazarav8168::CDriverTLSZazarav8168() {
  m_WavelengthQuery = ":SOUR:WAVE:CW?";
  m_OutputStateQuery = ":OUTP:STATE?";
  m_OutputOn = ":OUTP:STATE ON";
  m_OutputOff = ":OUTP:STATE OFF";
  m_SetWavelength = ":SOUR:WAVE:CW %e";
  m_PowerUnitDbm = ":SOUR:POW:UNIT DBM";
  m_PowerUnitW = ":SOUR:POW:UNIT W";
  m_PowerQuery = ":SOUR:POW:LEV:IMM:AMP?";
  m_SetPowerMw = ":SOUR:POW:LEV:IMM:AMP %e";
  m_SetPowerDbm = ":SOUR:POW:LEV:IMM:AMP %e";
  m_Properties.SetString("LongName", "HP 8168F Driver (Legacy)");
  m_Properties.SetString("ShortName", "8168F");
  m_Properties.SetString("Icon", kIcon);
  m_Properties.SetString("Description",
                         "Driver for HP8168 tunable laser sources.\r\n\r\n"
                         "This is a legacy driver. Use this driver only to solve problems with the standard driver.");
}

int CDriverTLSZazarav8168::Connect() {
  m_bIs819xx = 0;
  m_SweepSpeeds.RemoveAll();
  m_MinWavelength = 1300.0;
  m_MaxWavelength = 1700.0;
  m_MinSweepSpeed = 0.1;
  m_MaxSweepSpeed = 100.0;
  int result = 0;
  if (EmulationMode()) {
    if (!IsInitialized()) Initialize();
    EmulatedPowerLimits(m_MinPower, m_MaxPower);
    // A laser that was never tuned stands at the default sweep start.
    if (m_CurrentWavelength <= 0.0) m_CurrentWavelength = m_RequestedSweep.SweepStart;
    m_bConnected = 1;
  } else {
    result = CDriverGPIBInstrument::Connect();
  }
  if (result != 0) return result;
  m_Model = "HP8168F";
  SetModelCode(m_Model);
  m_SweepSpeeds.RemoveAll();
  result = RefreshSettings(0);
  if (result != 0) Disconnect();
  return result;
}

int CDriverTLSZazarav8168::SetWavelength(double nm) {
  if (EmulationMode() && EmulatedRefusesWavelength(nm) != 0) return kResultFailed;
  m_CurrentWavelength = nm;
  if (SendFormattedOr17(m_SetWavelength, nm * 1e-9) != 0) return kResultFailed;
  return QueueCommand("1500", kQueueWait) < 0 ? kResultFailed : kResultOk;
}

int CDriverTLSZazarav8168::SetPower(double value, int inDbm, int switchOn) {
  if (EmulationMode()) {
    if (EmulatedRefusesPower(value, inDbm) != 0) return kResultFailed;
    EmulatedSetPower(value, inDbm);
  }
  // One command carries both units: without the unit the instrument would
  // read a value in W as dBm after a dBm read.
  int result = SendOr17(inDbm ? m_PowerUnitDbm : m_PowerUnitW);
  if (result == 0) result = SendFormattedOr17(inDbm ? m_SetPowerDbm : m_SetPowerMw, value);
  if (result == 0) m_CurrentPower = inDbm ? std::pow(10.0, value / 10.0) * 0.001 : value;
  if (result == 0 && switchOn && SetState(1) < 0) result = kResultFailed;
  return result;
}

int CDriverTLSZazarav8168::GetPowerMinMax(double& min, double& max) {
  if (EmulationMode()) {
    EmulatedPowerLimits(min, max);
    return kResultOk;
  }
  if (SendOr17(m_PowerUnitW) != 0) return kResultFailed;
  if (QueryFormatted(":SOUR:POW:LEV:IMM:AMP? MIN", min) != 0) return kResultFailed;
  if (QueryFormatted(":SOUR:POW:LEV:IMM:AMP? MAX", max) != 0) return kResultFailed;
  return kResultOk;
}

int CDriverTLSZazarav8168::SetStepped(double start, double stop, double step) {
  m_LogStart = start;
  m_LogStop = stop;
  m_StepSize = step;
  m_LogSpeed = 0.0;
  return SetWavelength(start);
}

int CDriverTLSZazarav8168::TriggerStep() {
  m_CurrentWavelength += m_StepSize;
  if (RoundToPicometre(m_CurrentWavelength) > RoundToPicometre(m_LogStop)) return kResultLastStep;
  int result = SetWavelength(m_CurrentWavelength);
  if (result != 0) return result;
  return QueueCommand("1000", kQueueWait) < 0 ? kResultFailed : kResultOk;
}

int CDriverTLSZazarav8168::TriggerSweep() { return kResultOk; }

int CDriverTLSZazarav8168::IsSweepRunning(int&) { return kResultOk; }

// --- CDriverTLSZazaravTxEmulator

CDriverTLSZazaravTxEmulator::CDriverTLSZazaravTxEmulator() {
  m_Properties.SetString("LongName", "Zazarav Tx Emulator");
  m_Properties.SetString("ShortName", "Tx Emulator");
}
