// The polarimeter driver object: construction with its reader thread, the
// connect set-up, settings, state dump and the common guard of its requests.
#include "VelkDriverPolarimeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Clock.h"
#include "Format.h"

IMPLEMENT_DYNCREATE(CVelkDriverPolarimeter, CVelkDriverGeneric)

namespace {

constexpr int kDefaultLimits[3] = {1200001, 230000, 900000};
constexpr uint32_t kFlag40 = 0x40;
constexpr uint32_t kAnalogBit1 = 0x80000;
constexpr uint32_t kAnalogBit2 = 0x100000;

// The transmitter read-outs an emulated instrument answers itself.
constexpr int kReadoutGroup = 1;
constexpr int kReadoutTemperature = 21;
constexpr int kReadoutPower = 23;
constexpr int kReadoutStatus = 28;
constexpr float kEmulatedTemperature = 25.0f;
constexpr float kEmulatedPowerDbm = 0.0f;
// The acquisition variables that program the emulated acquisition.
constexpr int kAcquisitionGroup = 3;
constexpr int kAcquisitionWavelength = 1;
constexpr int kAcquisitionSweepRate = 2;
constexpr int kAcquisitionSamples = 16;
// The gain of channel 0, as the instrument reports it.
constexpr int kAcquisitionGain = 17;
constexpr int kEmulatedSamplesMax = 2000000;

}  // namespace

CVelkDriverPolarimeter::CVelkDriverPolarimeter() : CVelkDriverPolarimeter(0) {}

CVelkDriverPolarimeter::CVelkDriverPolarimeter(int emulation) : CVelkDriverGeneric(emulation, 0) {
  std::memcpy(m_SampleLimit, kDefaultLimits, sizeof m_SampleLimit);
  SetDefaultModel("KX-10");
  AddAcceptedModel("KX-1", "00.000");
  AddAcceptedModel("KX-3", "04.018");
  AddAcceptedModel("KX-8", "04.018");
  AddAcceptedModel("KX-10", "00.000");
  AddAcceptedModel("KX-9", "00.000");
  AddAcceptedModel("KX-13", "00.000");
  m_ReaderThread.Start([this](travo::WorkerThread& self) { ReaderLoop(self); });
}

// The reader ends before any member it uses goes: it sees the quit event
// between datagrams, so the join below never waits for longer than one
// exchange and the pass it is in.
CVelkDriverPolarimeter::~CVelkDriverPolarimeter() {
  m_QuitEvent.Set();
  m_StopEvent.Set();
  WaitForIdle();
  m_StartEvent.Set();
  m_ReaderThread.Stop();
  if (m_SampleDump) std::fclose(m_SampleDump);
}

// --- Emulated read-outs ---------------------------------------------------------

int CVelkDriverPolarimeter::CommonVariableGetFloat(int module, int variable, int index, float& value) {
  if (IsEmulation() && IsConnected() && module == kReadoutGroup) {
    if (variable == kReadoutTemperature) {
      value = kEmulatedTemperature;
      return 0;
    }
    if (variable == kReadoutPower) {
      value = kEmulatedPowerDbm;
      return 0;
    }
  }
  double stored = 0.0;
  if (EmulatedVariableGet(module, variable, index, stored)) {
    value = static_cast<float>(stored);
    return 0;
  }
  return CVelkDriverGeneric::CommonVariableGetFloat(module, variable, index, value);
}

int CVelkDriverPolarimeter::CommonVariableGetInt(int module, int variable, int index, int& value) {
  if (IsEmulation() && IsConnected() && module == kReadoutGroup && variable == kReadoutStatus) {
    value = 0;
    return 0;
  }
  double stored = 0.0;
  if (EmulatedVariableGet(module, variable, index, stored)) {
    value = static_cast<int>(stored);
    return 0;
  }
  return CVelkDriverGeneric::CommonVariableGetInt(module, variable, index, value);
}

int CVelkDriverPolarimeter::CommonVariableSetFloat(int module, int variable, int index, float value) {
  if (EmulatedVariableSet(module, variable, index, value, true)) return 0;
  return CVelkDriverGeneric::CommonVariableSetFloat(module, variable, index, value);
}

int CVelkDriverPolarimeter::CommonVariableSetInt(int module, int variable, int index, int value) {
  if (EmulatedVariableSet(module, variable, index, value, false)) return 0;
  return CVelkDriverGeneric::CommonVariableSetInt(module, variable, index, value);
}

bool CVelkDriverPolarimeter::EmulatedVariableSet(int module, int variable, int index, double value, bool isFloat) {
  if (!IsEmulation() || !IsConnected()) return false;
  {
    std::lock_guard lock(m_Lock);
    m_EmulatedVariables[{module, variable, index}] = {value, isFloat};
  }
  if (module == kAcquisitionGroup && index == 0 && std::isfinite(value)) {
    if (variable == kAcquisitionSamples) m_Samples = std::clamp(static_cast<int>(value), 3, kEmulatedSamplesMax);
    if (variable == kAcquisitionWavelength) m_Wavelength = std::clamp(static_cast<float>(value), 300.0f, 1700.0f);
    if (variable == kAcquisitionSweepRate) m_SweepRate = std::clamp(static_cast<float>(value), 0.0f, 200.0f);
    if (variable == kAcquisitionGain) SetChannelGain(0, std::clamp(static_cast<int>(value), 0, kEmulatedGainMax));
  }
  return true;
}

bool CVelkDriverPolarimeter::EmulatedVariableGet(int module, int variable, int index, double& value) {
  if (!IsEmulation() || !IsConnected()) return false;
  std::lock_guard lock(m_Lock);
  const auto found = m_EmulatedVariables.find({module, variable, index});
  value = found != m_EmulatedVariables.end() ? found->second.value : 0.0;
  return true;
}

// --- Guard and waits -----------------------------------------------------------

int CVelkDriverPolarimeter::CheckReady() {
  if (!IsConnected()) return kNotConnected;
  if (m_Readiness >= 10) return kNotReady;
  return -1;
}

bool CVelkDriverPolarimeter::WaitForIdle() { return m_IdleEvent.Wait(IdleWaitMs()); }

bool CVelkDriverPolarimeter::WaitWhileArmed() {
  const uint32_t start = travo::Clock().GetTickCount();
  while (m_State.load() == kStateArmed) {
    if (travo::Clock().GetTickCount() - start >= IdleWaitMs()) return false;
    travo::Clock().Sleep(1);
  }
  return true;
}

int CVelkDriverPolarimeter::StopReader() {
  if (m_State.load() != kStateIdle) m_StopEvent.Set();
  // Also after a pass that ended before the stop: its result, not yet taken,
  // is the stopped acquisition's. Handed out later, the next acquisition
  // would take the old block for its first (a new run's first rows read at
  // the run before's wavelength).
  if (!WaitForIdle()) return kWaitFailed;
  m_LastResult = -2;
  return 0;
}

int CVelkDriverPolarimeter::PolRequest(int command, int module, const std::vector<uint8_t>& payload,
                                       const std::function<void(const Reply&)>& readReply, int fixedPart) {
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) return 0;
  r = OpenLink();
  if (r != 0) return r;
  std::lock_guard lock(m_Lock);
  return Request(6, command, module, payload, readReply, fixedPart);
}

// --- Overrides -----------------------------------------------------------------

int CVelkDriverPolarimeter::Connect() {
  int r = CVelkDriverGeneric::Connect();
  m_Readiness = 0;
  const int timeout = GetTimeout();
  m_IdleWaitMs = static_cast<uint32_t>(timeout > 0 ? timeout : m_Timeout) + 1000u;
  if (IsEmulation()) return r;
  if (r == 0 && GetSlot() == 1) {
    StopAcquisition();
    CommonVariableGetInt(3, 19, 0, m_GainSteps);
    m_Oversampling = 1;
    CommonVariableSetInt(3, 6, 0, 1);
    SetMeasurementMode(m_MeasurementMode);
    for (int i = 0; i < 3; ++i) {
      int value = 0;
      m_SampleLimit[i] = CommonVariableGetInt(3, 51, i, value) == 0 ? value : kDefaultLimits[i];
    }
    LoadGainCalibration();
    int flags = 0;
    m_SystemFlag40 = (CommonVariableGetInt(0, 5, 0, flags) == 0 && (static_cast<uint32_t>(flags) & kFlag40)) ? 1 : 0;
    if (HasOpticalSwitch()) SetOpticalSwitch(0, 1);
    SetAnalogOutMode(m_AnalogOutMode);
    ReadSettings();
    r = 0;
  }
  if (r != 0) Disconnect();
  return r;
}

// The reader is waited for within kDisconnectWaits bounds: it looks at the
// stop between datagrams only, and closing the link under an exchange in
// flight would unload the transport beneath it. So when it has not come back
// by then, the link stays open and the result is kWaitFailed: the driver is
// still connected, its caller keeps it in use, and a later disconnect, once
// the reader is back, finishes.
int CVelkDriverPolarimeter::Disconnect() {
  if (IsConnected()) {
    bool idle = m_State.load() == kStateIdle && WaitForIdle();
    if (!idle) {
      m_StopEvent.Set();
      // The reader leaves a datagram in flight only when it ends; the link
      // stays open under it past the bound (closing it would unload the
      // channel under that exchange), and a later disconnect finishes.
      for (int wait = 0; wait < kDisconnectWaits && !idle; ++wait) idle = WaitForIdle();
      if (!idle) return kWaitFailed;
    }
    // A result nobody took belongs to this connection, not to the next one.
    m_LastResult = -2;
    m_EmulationArmed = 0;
  }
  if (m_SampleDump) {
    std::fclose(m_SampleDump);
    m_SampleDump = nullptr;
  }
  return CVelkDriverGeneric::Disconnect();
}

namespace {
constexpr const char* kPERAnalyzerModel = "KX-2";
}  // namespace

std::string CVelkDriverPolarimeter::GetDisplayName() {
  // The emulation answers as a KX-3 (the polarimeter with its own
  // controller), and the applications and scripts tell the kinds apart by
  // that exact name; a PER analyzer's driver is named by its own model in
  // the same form, so the two emulated instruments are never listed alike.
  if (IsEmulation())
    return (GetModelCode() == kPERAnalyzerModel ? GetModelCode() : std::string("KX-3")) + "(Emulation)";
  return CVelkDriverGeneric::GetDisplayName();
}

// An acquisition armed for an external trigger stays armed until the
// trigger comes: the settings are not read meanwhile, and the caller learns
// so from 17 with the settings as they were.
int CVelkDriverPolarimeter::ReadSettings() {
  if (!WaitWhileArmed()) return kWaitFailed;
  int r = CVelkDriverGeneric::ReadSettings();
  if (IsEmulation()) return 0;
  m_bSettingsRead = 0;
  if (r == 0) {
    r = CommonVariableGetInt(3, 0, 0, m_ChannelCount);
    r = CommonVariableGetFloat(3, 7, 0, m_SamplingRate);
    r = CommonVariableGetInt(3, 3, 0, m_TriggerSource);
    r = CommonVariableGetFloat(3, 1, 0, m_Wavelength);
    r = CommonVariableGetFloat(3, 2, 0, m_SweepRate);
    r = CommonVariableGetInt(3, 6, 0, m_Oversampling);
    if (m_PlatformTrigger) m_TriggerSource = 2;
    for (int channel = 0; channel < m_ChannelCount && channel < 4; ++channel) {
      int gain = -1;
      r = GetGain(channel, &gain);
      SetChannelGain(channel, gain);
    }
  }
  if (m_MeasurementMode == 2) {
    m_bSettingsRead = 1;
  } else {
    int samples = 0, post = 0, pre = 0;
    const int a = CommonVariableGetInt(3, 16, 0, samples);
    const int b = CommonVariableGetInt(3, 37, 0, post);
    r = CommonVariableGetInt(3, 36, 0, pre);
    if (a == 0) m_Samples = samples;
    if (b == 0) m_PostTriggerSamples = post;
    if (r == 0) m_PreTriggerSamples = pre;
    if (a == 0 && b == 0 && r == 0) m_bSettingsRead = 1;
  }
  return r;
}

int CVelkDriverPolarimeter::SendQuery(std::string& text) {
  if (!WaitWhileArmed()) return kWaitFailed;
  return CVelkDriverGeneric::SendQuery(text);
}

int CVelkDriverPolarimeter::DumpState(std::vector<std::string>& lines) {
  if (!IsConnected()) return 0;
  auto readInt = [&](int g, int i, int x) {
    int v = 0;
    CommonVariableGetInt(g, i, x, v);
    return v;
  };
  auto readFloat = [&](int g, int i, int x) {
    float v = 0;
    CommonVariableGetFloat(g, i, x, v);
    return static_cast<double>(v);
  };
  short despike = 0;
  lines.push_back(travo::StrFormat("Oversampling      : %d\r\n", readInt(3, 6, 0)));
  CommonVariableGetShort(0, 1, 0, despike);
  lines.push_back(travo::StrFormat("DeSpikeFlag       : %d\r\n", despike));
  lines.push_back(travo::StrFormat("WavelengthStart   : %.3f nm\r\n", readFloat(3, 1, 0)));
  lines.push_back(travo::StrFormat("SweepRate         : %.3f nm/s\r\n", readFloat(3, 2, 0)));
  lines.push_back(travo::StrFormat("TriggerSource     : %d\r\n", readInt(3, 3, 0)));
  lines.push_back(travo::StrFormat("SamplingRate      : %.5f kHz\r\n", readFloat(3, 7, 0)));
  lines.push_back(travo::StrFormat("AutoGainFlag      : %d\r\n", readInt(3, 14, 0)));
  lines.push_back(travo::StrFormat("Samples           : %d\r\n", readInt(3, 16, 0)));
  lines.push_back(travo::StrFormat("Gain              : %d\r\n", readInt(3, 17, 0)));
  lines.push_back(travo::StrFormat("UseLLog           : %d\r\n", readInt(3, 43, 0)));
  lines.push_back(travo::StrFormat("StitchGains       : %d\r\n", readInt(3, 44, 0)));
  lines.push_back(travo::StrFormat("StitchInterleave  : %d\r\n", readInt(3, 45, 0)));
  lines.push_back(travo::StrFormat("StitchUsedGains   : 0x%X\r\n", static_cast<unsigned>(readInt(3, 46, 0))));
  lines.push_back(travo::StrFormat("LastGainMaxPower  : %.5f mW\r\n", readFloat(3, 47, 0)));
  lines.push_back(travo::StrFormat("ClockSkew         : %.7e\r\n", readFloat(3, 52, 0)));
  const unsigned phase = static_cast<unsigned>(readInt(3, 58, 0));
  lines.push_back(travo::StrFormat("OVSPhaseShift     : %d Valid=%d Force=%d Lock=%d\r\n", phase & 0xFF,
                                   (phase & 0x100) ? 1 : 0, (phase & 0x200) ? 1 : 0, (phase & 0x400) ? 1 : 0));
  lines.push_back(travo::StrFormat("LastMeasCode      : 0x%X\r\n", static_cast<unsigned>(readInt(3, 57, 0))));
  return 0;
}

// --- Core ----------------------------------------------------------------------

bool CVelkDriverPolarimeter::IsModelKX9() const {
  const std::string& model = GetModelCode();
  return model == "KX-9" || model == "KX-13";
}

int CVelkDriverPolarimeter::GetChannelGain(int channel) const {
  if (channel < 0 || channel > 3) return -1;
  return m_ChannelGain[channel];
}

int CVelkDriverPolarimeter::SetChannelGain(int channel, int gain) {
  if (channel < 0 || channel > 3) return -1;
  m_ChannelGain[channel] = gain;
  return gain;
}

int CVelkDriverPolarimeter::SetAnalogOutMode(int mode) {
  m_AnalogOutMode = mode;
  int flags = 0;
  int r = CommonVariableGetInt(0, 5, 0, flags);
  if (r != 0) return r;
  uint32_t word = static_cast<uint32_t>(flags) & ~(kAnalogBit1 | kAnalogBit2);
  if (mode & 1) word |= kAnalogBit1;
  if (mode & 2) word |= kAnalogBit2;
  return CommonVariableSetInt(0, 5, 0, static_cast<int>(word));
}

void CVelkDriverPolarimeter::SetSampleDump(std::FILE* file) {
  std::lock_guard lock(m_Lock);
  if (m_SampleDump && m_SampleDump != file) std::fclose(m_SampleDump);
  m_SampleDump = file;
}

std::unique_ptr<CMeasurementGeneric> CVelkDriverPolarimeter::CopyCurrentMeasurement() {
  auto copy = std::make_unique<CMeasurementSOP>();
  std::lock_guard lock(m_Lock);
  copy->CopyFrom(m_Result, 0);
  return copy;
}
