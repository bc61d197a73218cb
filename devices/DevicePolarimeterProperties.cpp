// CDevicePolarimeter: named properties and commands, data logging with the
// Trace stream, and the coupling to the active laser source.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "FileUtils.h"
#include "Format.h"
#include "PromptHost.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"

namespace {

constexpr const char* kSource = "DevicePolarimeter";
// The most samples an acquisition takes when the driver knows no limit.
constexpr int kMaxSamples = 2000000;
// Also the lower bound of the clamp in ConfigureSweepFromTLS, so a sweep too short or running
// backwards still asks for 3 samples.
constexpr int kMinSamples = 3;

// The TLS sweep-running value seen by the last sweep configuration of any
// polarimeter.
int g_lastTLSSweepRunning = -1;

// One table serves both directions, so a name that "Get TriggerSource" returns is accepted by "Set
// TriggerSource". Codes missing here, such as 1 or 5, read as "None".
const struct {
  const char* name;
  int code;
} kTriggerSources[] = {
    {"None", 0}, {"TTLHigh", 2}, {"TTLLow", 3}, {"SOPChange", 4}, {"TTLHigh(Pre)", 7}, {"TTLLow(Pre)", 8},
};

// The caller passes its own __LINE__, so the log entry points at the place that logged and not at
// this helper.
void LogPolarimeter(const std::string& text, int line) {
  travo::AppLog().LogCategory("POLARIMETER", text, kSource, line);
}

}  // namespace

std::string CDevicePolarimeter::TriggerSourceName(int code) {
  for (const auto& entry : kTriggerSources)
    if (entry.code == code) return entry.name;
  return "None";
}

// The -1 is outside the codes of the table; SetProperty relies on this to refuse a word before
// anything reaches the driver.
int CDevicePolarimeter::TriggerSourceCode(const std::string& name) {
  for (const auto& entry : kTriggerSources)
    if (travo::EqualNoCase(name, entry.name)) return entry.code;
  return -1;
}

// The answer decides which sample count is in force: the post-trigger count for these three
// sources, the plain sample count for the others. GetProperty, SetProperty and SwitchTriggerSource
// all depend on it.
bool CDevicePolarimeter::IsPreTriggerSource(int code) {
  return code == kTriggerSOPChange || code == kTriggerTTLHighPre || code == kTriggerTTLLowPre;
}

// With -1 stored, the next ConfigureSweepFromTLS that finds a sweep running programs it instead of
// taking it for one already handled.
void CDevicePolarimeter::ResetLastSeenTLSSweepRunning() { g_lastTLSSweepRunning = -1; }

// Does nothing without a connected driver, so callers then get whatever values the driver object
// holds. Settings that are already valid are not read again, which keeps repeated property reads
// cheap.
void CDevicePolarimeter::EnsureSettingsRead() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (driver && driver->IsConnected() && !driver->IsSettingsRead()) driver->ReadSettings();
}

// The mode is set to itself on purpose: SetMode stops the acquisition and programs the measurement
// mode again. It also clears a pending software trigger.
void CDevicePolarimeter::SetTraceSensitivity(double value) {
  m_dTraceSensitivity = std::clamp(value, travo::setting::kTraceSensitivityLow, travo::setting::kTraceSensitivityHigh);
  SetMode(m_nMode);
}

// Pairs a reader with a writer for each of four settings. The readers share one wrapper that takes
// care of a missing driver and of stale settings; the writers are the Write methods below, which
// report when the instrument took another value.
void CDevicePolarimeter::AddInstrumentSettings() {
  namespace declared = travo::setting;
  // What the instrument holds, its settings read first where they are not
  // valid; nothing without its driver.
  auto held = [this](auto read) {
    // The reader is captured by copy because this lambda outlives the call of `held` that made it.
    // Without a driver it returns false and leaves `value` untouched.
    return [this, read](double& value) {
      CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
      if (!driver) return false;
      EnsureSettingsRead();
      value = read(*driver);
      return true;
    };
  };
  const SettingFormat whole = travo::setting::WholeText;
  AddSetting(
      declared::kPolarimeterWavelength,
      held([](CVelkDriverPolarimeter& driver) { return static_cast<double>(driver.GetWavelength()); }),
      [this](double nm) { return WriteWavelengthOrSweepRate(true, nm); }, kRemoteGetSet, travo::setting::Fixed3);
  AddSetting(
      declared::kSweepRate,
      held([](CVelkDriverPolarimeter& driver) { return static_cast<double>(driver.GetSweepRate()); }),
      [this](double rate) { return WriteWavelengthOrSweepRate(false, rate); }, kRemoteGetSet, travo::setting::Fixed3);
  // Any number other than 0 switches the automatic gain on.
  AddSetting(
      declared::kAutoGain,
      held([](CVelkDriverPolarimeter& driver) { return static_cast<double>(driver.GetAutoGain()); }),
      [this](double on) { return WriteAutoGain(on != 0.0 ? 1 : 0); }, kRemoteGetSet, whole);
  // Channel 0 stands for the gain, in reading here as in WriteGain. The cast drops a fraction, so
  // 2.9 asks for step 2.
  AddSetting(
      declared::kGain,
      held([](CVelkDriverPolarimeter& driver) { return static_cast<double>(driver.GetChannelGain(0)); }),
      [this](double gain) { return WriteGain(static_cast<int>(gain)); }, kRemoteGetSet, whole);
}

// The driver takes wavelength and sweep rate in one call, so the one not asked for is sent back as
// it is held. That is why the settings must be valid first: a stale partner value would be written
// to the instrument along with the new one.
int CDevicePolarimeter::WriteWavelengthOrSweepRate(bool wavelength, double asked) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kUnknown;
  EnsureSettingsRead();
  const auto value = static_cast<float>(asked);
  const int status = wavelength ? driver->SetWavelengthAndSweepRate(value, driver->GetSweepRate())
                                : driver->SetWavelengthAndSweepRate(driver->GetWavelength(), value);
  // Read back before the status is looked at, so the driver's copy is refreshed after a refused
  // write too.
  driver->ReadSettings();
  if (status != 0) return status;
  // The instrument keeps a value within its limits: what it took instead of
  // the value asked for is reported.
  const double taken = wavelength ? driver->GetWavelength() : driver->GetSweepRate();
  // The tolerance is relative above 1 and fixed at 0.0001 below it, so rounding to float is not
  // reported as a change. Asked for 1550, a difference up to 0.155 passes; asked for 1800 with
  // 1700 taken, the difference of 100 exceeds 0.18 and is reported.
  if (std::fabs(taken - asked) > 1e-4 * std::max(1.0, std::fabs(asked))) {
    if (wavelength)
      ReportValueChanged("Wavelength", travo::StrFormat("%.3f nm", taken),
                         "the polarimeter is calibrated from 300 to 1700 nm.");
    else
      ReportValueChanged("SweepRate", travo::StrFormat("%.3f nm/s", taken),
                         "the polarimeter follows sweeps of 0 to 200 nm/s.");
  }
  return status;
}

int CDevicePolarimeter::WriteAutoGain(int on) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kUnknown;
  driver->SetAutoGain(on);
  // Switching on also sets channel 0 to gain 0; switching off leaves the gain as it is.
  if (on) driver->SetGain(0, 0);
  driver->StopAcquisition();
  driver->ReadSettings();
  return kOk;
}

int CDevicePolarimeter::WriteGain(int asked) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kUnknown;
  // Only the value sent is clamped; the comparison below uses the value asked for. With a highest
  // step of 5, asking for 9 sends 5, reads back 5 and reports it, so a clamped request does not
  // pass silently.
  const int gain = std::clamp(asked, 0, driver->GetMaxGain());
  // An instrument that is not there (or not ready) takes no gain: its
  // answer goes back, and the automatic gain stays as it was.
  if (const int status = driver->SetGain(0, gain); status != 0) return status;
  driver->SetAutoGain(0);
  driver->ReadSettings();
  // What the instrument took, as "Get Gain" reads it.
  if (const int taken = driver->GetChannelGain(0); taken != asked)
    ReportValueChanged("Gain", travo::StrFormat("%d", taken), "the polarimeter has no such gain step.");
  return kOk;
}

// The order matters: the old source is read before the new one is set, then the sample count that
// belongs to the new kind of source is written, then the mode is applied again. The result is that
// of SetTriggerSource alone.
int CDevicePolarimeter::SwitchTriggerSource(int source) {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kUnknown;
  const int old = driver->GetTriggerSource();
  const int status = driver->SetTriggerSource(source);
  const bool oldPre = IsPreTriggerSource(old);
  const bool newPre = IsPreTriggerSource(source);
  // Only a change between the two kinds of source rewrites a count. SOPChange to None takes this
  // branch, None to SOPChange the other; SOPChange to TTLHigh(Pre), or None to TTLHigh, takes
  // neither.
  if (oldPre && !newPre) {
    driver->StopAcquisition();
    driver->ReadSettings();
    driver->SetSamples(driver->GetSamples());
  } else if (newPre && !oldPre) {
    driver->SetPostTriggerSamples(driver->GetPostTriggerSamples());
  }
  // SetMode stops the acquisition and programs the measurement mode, so the new source and count
  // are in place before the mode is set. A pending software trigger is lost here.
  SetMode(m_nMode);
  driver->ReadSettings();
  return status;
}

// ---- Commands.

int CDevicePolarimeter::RunModeCommand(int mode) {
  // The log has to end before the mode changes, because the mode decides in StartLogging whether a
  // log streams or goes the base class's way.
  if (IsLogging()) {
    travo::AppCounters().AppMessageBox("Info: Logging stopped.", travo::MB_OK | travo::MB_ICONINFORMATION);
    StopLogging();
  }
  SetMode(mode);
  return kOk;
}

const travo::CommandWordTable<CDevicePolarimeter>& CDevicePolarimeter::Commands() {
  using Device = CDevicePolarimeter;
  using Args = travo::CommandArgs;
  // Built once, at the first call. The lambdas are written inside a member function and so may use
  // the protected members of the device they are given.
  static const travo::CommandWordTable<Device> table = {
      {"Stop", [](Device& device, const Args&, std::string&) -> int { return device.RunModeCommand(0); }},
      {"Continuous", [](Device& device, const Args&, std::string&) -> int { return device.RunModeCommand(1); }},
      {"Oneshot", [](Device& device, const Args&, std::string&) -> int { return device.RunModeCommand(2); }},
      {"Trace", [](Device& device, const Args&, std::string&) -> int { return device.RunModeCommand(3); }},
      {"Trigger",
       [](Device& device, const Args&, std::string&) -> int {
         // Only raises the flag; the acquisition is started by whoever polls GetSoftTrigger. A
         // later SetMode clears it, so the mode must be chosen before the trigger is given.
         device.m_bSoftTrigger = 1;
         return kOk;
       }},
      {"StartLogging",
       [](Device& device, const Args&, std::string&) -> int {
         // A running log is ended first, since a Trace log would otherwise be refused as already
         // going. The command thus starts a new log each time.
         if (device.IsLogging()) device.StopLogging();
         device.m_Settings.SetInt("DataLogMultipleDocs", 1);
         device.StartLogging(1);
         return kOk;
       }},
      {"StopLogging",
       [](Device& device, const Args&, std::string&) -> int {
         device.StopLogging();
         return kOk;
       }},
      {"StartEventTrigger",
       [](Device& device, const Args&, std::string&) -> int {
         // SOPChange uses a pre-trigger, so coming from a plain source the switch also writes the
         // post-trigger count.
         device.SwitchTriggerSource(kTriggerSOPChange);
         device.SetMode(device.m_nMode);
         return kOk;
       }},
      {"StopEventTrigger",
       [](Device& device, const Args&, std::string&) -> int {
         // The way back from SOPChange: the switch stops the acquisition and writes the plain
         // sample count again.
         device.SwitchTriggerSource(kTriggerNone);
         device.SetMode(device.m_nMode);
         return kOk;
       }},
  };
  return table;
}

// ---- Properties.

int CDevicePolarimeter::GetProperty(const std::string& name, std::string& reply) {
  // The base class is asked first and its answer stands unless it is kUnknown. A name the base
  // already handles therefore never reaches the comparisons below.
  const int base = CDeviceGeneric::GetProperty(name, reply);
  if (base != kUnknown) return base;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  if (is("Mode")) {
    reply = ModeName(m_nMode);
    return kOk;
  }
  if (is("LoggingInterval")) {
    // Six decimals: an interval of 0.5 is answered as "0.500000".
    reply = travo::StrFormat("%lf", m_Settings.GetDouble("DataLogInterval", 0.0));
    return kOk;
  }
  if (is("LoggingMax")) {
    reply = travo::StrFormat("%d", m_Settings.GetInt("DataLogMax", 0));
    return kOk;
  }
  if (is("LoggingFilenameBody")) {
    reply = m_Settings.GetStringEx("DataLogFilenameBody", "Log");
    return kOk;
  }
  if (is("IsLogging")) {
    reply = travo::StrFormat("%d", IsLogging() ? 1 : 0);
    return kOk;
  }
  if (is("Laser")) {
    reply = travo::StrFormat("%d", GetLaser());
    return kOk;
  }
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  // The properties above come from the settings store or the device's own state and work without a
  // driver; those below need one.
  if (!driver) return base;
  // Which count is answered for the two sample properties depends on the trigger source, so the
  // source must be valid as well as the counts.
  if (is("SamplingRate") || is("TriggerSource") || is("PreTrigSamples") || is("PostTrigSamples")) EnsureSettingsRead();
  const int source = driver->GetTriggerSource();
  if (is("SamplingRate")) {
    reply = travo::StrFormat("%.3lf", static_cast<double>(driver->GetSamplingRate()));
  } else if (is("TriggerSource")) {
    reply = TriggerSourceName(source);
  } else if (is("PreTrigSamples")) {
    // A source without pre-trigger has no samples before the trigger, so the answer is "0" even if
    // the driver still holds a count from an earlier source.
    reply = IsPreTriggerSource(source) ? travo::StrFormat("%d", driver->GetPreTriggerSamples()) : "0";
  } else if (is("PostTrigSamples")) {
    // Mirrors the choice in SetProperty: with TTLHigh(Pre) this is the post-trigger count, with
    // TTLHigh the whole sample count.
    reply = travo::StrFormat("%d", IsPreTriggerSource(source) ? driver->GetPostTriggerSamples() : driver->GetSamples());
  } else if (is("TrigSenseAngle")) {
    reply = travo::StrFormat("%.3f", driver->GetTrigSenseAngle());
  } else if (is("TrigSenseTime")) {
    // Properties carry this time as 1000 times the driver's value: 0.005 in the driver reads
    // "5.000". SetProperty multiplies by 0.001 to match.
    reply = travo::StrFormat("%.3f", driver->GetTrigSenseTime() * 1000.0);
  } else {
    return base;
  }
  return kOk;
}

int CDevicePolarimeter::SetProperty(const std::string& name, const std::string& value,
                                    const std::vector<std::string>& args) {
  const int base = CDeviceGeneric::SetProperty(name, value, args);
  if (base != kUnknown) return base;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  // Every property here but the two texts takes a number: a value that is
  // none is refused, not read as 0 and sent to the instrument.
  double number = 0.0;
  // An unknown name with a text value also ends here, with the same kUnknown it would get at the
  // end. A new property that takes text must be added to this condition.
  if (!is("LoggingFilenameBody") && !is("TriggerSource") && !ParseNumber(value, number)) return kUnknown;
  if (is("LoggingInterval")) {
    m_Settings.SetDouble("DataLogInterval", StringToDouble(value));
    return kOk;
  }
  if (is("LoggingMax")) {
    const int asked = StringToInt(value);
    // The stored limit is never negative: -5 is stored as 0, which means no limit, and the change
    // is reported.
    m_Settings.SetInt("DataLogMax", std::max(asked, 0));
    if (asked < 0) ReportValueChanged("LoggingMax", "0", "a log cannot hold fewer than 0 samples; 0 is no limit.");
    return kOk;
  }
  if (is("LoggingFilenameBody")) {
    m_Settings.SetString("DataLogFilenameBody", value);
    return kOk;
  }
  if (is("Laser")) {
    // An instrument without a switchable source answers 64: no "0" for a
    // source that did not change.
    return SetLaser(StringToInt(value) != 0 ? 1 : 0);
  }
  // Goes through the general driver and so stands before the check for the polarimeter driver.
  if (is("DigitalOutput")) {
    CVelkDriverGeneric* velk = GetVelkDriver();
    return velk ? velk->SetSystemFlagB(StringToInt(value) != 0 ? 1 : 0) : kUnknown;
  }
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return base;
  if (is("Switch")) return driver->SetOpticalSwitch(StringToInt(value), 1);
  // The instrument keeps a value within its limits: what it took instead of
  // the value asked for is reported.
  auto reportTaken = [&name, number](double taken, const char* format, const char* reason) {
    // Same tolerance as in WriteWavelengthOrSweepRate: asked for 2000 with 1000 taken, the
    // difference of 1000 exceeds 0.2 and is reported.
    if (std::fabs(taken - number) > 1e-4 * std::max(1.0, std::fabs(number)))
      ReportValueChanged(name, travo::StrFormat(format, taken), reason);
  };
  if (is("SamplingRate")) {
    float actual = 0.0f;
    const int status = driver->SetSamplingRate(static_cast<float>(number), &actual);
    // The rate actually taken is compared only after success; after a failure the driver's status
    // is the whole answer.
    if (status == 0) reportTaken(actual, "%.3f kHz", "the polarimeter samples at 0.05 to 1000 kHz.");
    return status;
  }
  if (is("TriggerSource")) {
    // Only a name of the list: another word, or a code, is refused and the
    // source kept.
    const int source = TriggerSourceCode(value);
    return source < 0 ? kUnknown : SwitchTriggerSource(source);
  }
  if (is("PreTrigSamples")) {
    const int status = driver->SetPreTriggerSamples(StringToInt(value));
    driver->ReadSettings();
    return status;
  }
  if (is("PostTrigSamples")) {
    // Read unconditionally, not only when invalid, because the source held now decides which of
    // the two counts is written.
    driver->ReadSettings();
    const int n = StringToInt(value);
    const int status =
        IsPreTriggerSource(driver->GetTriggerSource()) ? driver->SetPostTriggerSamples(n) : driver->SetSamples(n);
    driver->ReadSettings();
    return status;
  }
  // The driver takes angle and time together, so the one not named is passed back unchanged. The
  // acquisition is then stopped and the mode applied again.
  if (is("TrigSenseAngle") || is("TrigSenseTime")) {
    const double number = StringToDouble(value);
    if (is("TrigSenseAngle"))
      driver->SetTrigSense(number, driver->GetTrigSenseTime());
    else
      driver->SetTrigSense(driver->GetTrigSenseAngle(), number * 0.001);
    driver->StopAcquisition();
    SetMode(m_nMode);
    driver->ReadSettings();
    return kOk;
  }
  return base;
}

// ---- Data logging.

int CDevicePolarimeter::StartLogging(int skipWizard) {
  if (m_nMode != kModeTrace) {
    const int status = CDeviceGeneric::StartLogging(skipWizard);
    // Cleared after a log of the base class's kind, so that StopLogging does not take the
    // streaming way because of an earlier Trace log.
    m_Settings.SetInt("IsStreaming", 0);
    return status;
  }
  if (!CanLog()) return kNotSupported;
  if (IsLogging()) return kUnknown;
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kNotSupported;
  travo::IAppCounters& counters = travo::AppCounters();
  // Each way from here runs down to LowerBusyCount; a return added in between would leave the busy
  // count raised.
  counters.RaiseBusyCount();
  const std::string body = m_Settings.GetStringEx("DataLogFilenameBody", "Log");
  const std::string path = travo::AppDevices().MakeNumberedFileName(body, "asc", false);
  // Releases any earlier stream from the driver before a new file is opened.
  driver->SetSampleDump(nullptr);
  // An empty path counts as a file that cannot be opened. Mode "w" empties a file that already has
  // this name.
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
  int status = kOk;
  if (!file) {
    counters.AppMessageBox(travo::StrFormat("Could not open %s for writing.", path.c_str()),
                           travo::MB_OK | travo::MB_ICONEXCLAMATION);
    status = kCannotOpenFile;
  } else {
    // From here on the driver's reader writes the samples into the file.
    driver->SetSampleDump(file);
    m_StreamFilePath = path;
    counters.AppMessageBox(
        travo::StrFormat("Info: Data will be streamed into\r\n%s", ::GetFileNameOfPath(path).c_str()),
        travo::MB_OK | travo::MB_ICONINFORMATION);
    // This flag makes StopLogging choose StopStreaming, so it must be set whenever the driver
    // holds a stream.
    m_Settings.SetInt("IsStreaming", 1);
    m_Settings.SetInt("IsLogging", 1);
  }
  counters.LowerBusyCount();
  return status;
}

int CDevicePolarimeter::StopStreaming() {
  // IsStreaming stays set after a stop, so a second StopLogging comes here again and is answered
  // with kUnknown.
  if (!IsLogging()) return kUnknown;
  m_Settings.SetInt("IsLogging", 0);
  m_pDialogLogging.reset();
  // The driver closes the file under its lock, so its reader never writes
  // into a closed stream.
  if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) driver->SetSampleDump(nullptr);
  travo::AppLog().LogInfoCustomer(travo::StrFormat("%s saved.", ::GetFileNameOfPath(m_StreamFilePath).c_str()), kSource,
                                  __LINE__);
  travo::AppDeviceEvents().SetDeviceStateChanged();
  return kOk;
}

int CDevicePolarimeter::StopLogging() {
  // Goes by how the log was started, not by the present mode, so a stream is closed properly even
  // if the mode has changed since.
  if (m_Settings.GetInt("IsStreaming", 0) == 0) return CDeviceGeneric::StopLogging();
  return StopStreaming();
}

// ---- Laser coupling.

int CDevicePolarimeter::ConfigureSweepFromTLS() {
  CDeviceTLS* tls = CDeviceTLS::GetActiveTLS();
  if (!tls) return kNoActiveTLS;
  CDriverTLSGeneric* laser = tls->GetTLSDriver();
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!laser || !driver) return kNoActiveTLS;
  // One refresh is tried. If the laser's settings are still not valid, the call ends with kOk and
  // leaves the polarimeter and the last seen sweep state as they were.
  if (!laser->AreSettingsValid()) laser->RefreshSettings(0);
  if (!laser->AreSettingsValid()) return kOk;
  driver->SetUseLambdaLog(tls->GetUseLambdaLog());
  const int running = tls->IsSweepRunning() ? 1 : 0;
  // The old value must be taken before it is overwritten: the comparison below finds the moment a
  // sweep starts.
  const int lastSeen = g_lastTLSSweepRunning;
  g_lastTLSSweepRunning = running;
  // Stepping is handled as a fixed wavelength with sweep rate 0; trigger source, sample count and
  // synchronisation stay as they are.
  if (tls->GetStepping()) {
    double nm = 0.0;
    laser->GetWavelength(nm);
    driver->SetWavelengthAndSweepRate(static_cast<float>(nm), 0.0f);
  } else if (running) {
    // Further events during the same sweep end here, so a running acquisition is not stopped and
    // programmed again each time.
    if (running == lastSeen) return kOk;
    const CDriverTLSSweepSettings& sweep = laser->ActiveSweep();
    const double start = sweep.SweepStart + tls->GetWavelengthOffset();
    const double stop = sweep.SweepStop;
    const double rate = sweep.SweepSpeed;
    // Without a positive rate there is no sweep to follow.
    if (!(rate > 0.0)) return kOk;
    driver->SetWavelengthAndSweepRate(static_cast<float>(start), static_cast<float>(rate));
    driver->SetTriggerSource(kTriggerTTLHigh);
    const int limit = driver->GetMaxSamples() > 0 ? driver->GetMaxSamples() : kMaxSamples;
    // Duration in seconds times the sampling rate in kHz times 1000. From 1500 to 1600 nm at 100
    // nm/s the sweep lasts 1 s, and 10 kHz gives 10000 samples.
    const double samples = (stop - start) / rate * driver->GetSamplingRate() * 1000.0;
    // Clamped as a double, because converting a double beyond the range of int is undefined. The
    // inner maximum keeps the upper bound from falling below 3, which std::clamp requires.
    driver->SetSamples(static_cast<int>(
        std::clamp(samples, static_cast<double>(kMinSamples), static_cast<double>(std::max(limit, kMinSamples)))));
    driver->SetSynchronisation(static_cast<float>(rate));
    driver->StopAcquisition();
  } else {
    // No sweep: the polarimeter goes to the laser's present wavelength, untriggered and
    // unsynchronised. Of the three cases only this one broadcasts an update.
    double nm = 0.0;
    laser->GetWavelength(nm);
    driver->SetWavelengthAndSweepRate(static_cast<float>(nm), 0.0f);
    driver->SetTriggerSource(kTriggerNone);
    driver->SetSynchronisation(0.0f);
    driver->StopAcquisition();
    travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
  }
  return kOk;
}

int CDevicePolarimeter::TransferLambdaLog(int argument) {
  LogPolarimeter("Requesting LLog from TLS", __LINE__);
  CDeviceTLS* tls = CDeviceTLS::GetActiveTLS();
  if (!tls) return kNoActiveTLS;
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kNotSupported;
  // Cleared before the laser is asked for a log, so the previous sweep's wavelengths do not remain
  // when there is no new log to send.
  driver->ClearLambdaLog();
  if (tls->GetUseLambdaLog() && tls->IsLambdaLogLoaded()) {
    LogPolarimeter("Transferring LLog to polarimeter device", __LINE__);
    driver->SendLambdaLog(tls->GetLambdaLog(), argument);
    // Sent only after a transfer. The cast to CObject* comes first because the class has several
    // bases: the integer must hold the address of the CObject part for a receiver to turn it back.
    travo::AppDeviceEvents().BroadcastDeviceEvent(this, travo::kDeviceEventNewMeasurement,
                                                  reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  }
  return kOk;
}

void CDevicePolarimeter::OnDeviceEvent(CObject*, uint32_t mask, std::intptr_t) {
  // The mask is compared as a whole, so a value combining several events matches neither branch
  // and only reaches the bars.
  if (mask == CDeviceTLS::kEventSweepSettings) {
    // Only the sweep settings obey the follow flag; an evaluated wavelength log is transferred
    // whenever the device is active.
    if (IsActive() && m_bFollowTLS) ConfigureSweepFromTLS();
  } else if (mask == CDeviceTLS::kEventLogEvaluated) {
    if (IsActive()) TransferLambdaLog(1);
  }
  // The bars show what changed ("settings changed" is 4).
  NotifyBars(0, static_cast<int>(mask), 0);
}
