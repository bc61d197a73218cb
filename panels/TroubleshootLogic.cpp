#include "TroubleshootLogic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "DeviceGeneric.h"
#include "DeviceSelectLogic.h"
#include "Format.h"
#include "PromptHost.h"
#include "Rand.h"
#include "TicToc.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"

namespace travo {

namespace {

constexpr const char* kCouldNotActivate = "Could not activate instrument";
constexpr const char* kErrorOccurred = "An error occurred";
constexpr const char* kCompareErrorText = "Compare error";
constexpr const char* kUserInterruptionText = "User interruption";
constexpr const char* kLoopbackFailedText = "Loopback test failed";

// Activates the device when it is not active, and deactivates it at the end
// when it did.
class ActivationScope {
 public:
  explicit ActivationScope(CDeviceGeneric& device) : m_device(device) {
    if (!m_device.IsActive()) {
      m_activated = true;
      m_status = m_device.Activate();
    }
  }
  ~ActivationScope() {
    if (m_activated) m_device.Deactivate();
  }
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;
  int Status() const { return m_status; }

 private:
  CDeviceGeneric& m_device;
  bool m_activated = false;
  int m_status = 0;
};

int ShowBox(const std::string& text, unsigned flags) { return AppCounters().AppMessageBox(text, flags); }

}  // namespace

TroubleshootDiagnostics::TroubleshootDiagnostics(TroubleshootHost host) : m_host(std::move(host)) {}

CDeviceGeneric* TroubleshootDiagnostics::ChooseDevice() {
  if (m_host.chooseDevice) {
    auto* current = DynamicDowncast<CDeviceGeneric>(AppDevices().GetCurrentDevice());
    std::string name;
    if (m_host.chooseDevice(current ? current->GetTargetName() : std::string(), name) != IDOK || name.empty())
      return nullptr;
    auto* device = DynamicDowncast<CDeviceGeneric>(AppDevices().FindDeviceByTarget(name, nullptr));
    return device && device->GetVelkDriver() ? device : nullptr;
  }
  // The device selection's rows, only devices with a Velk driver.
  const DeviceSelectList list = BuildDeviceSelectList(CollectDeviceSelectCandidates(), "", false, true);
  ListChoiceRequest request;
  request.prompt = "Select Device";
  request.singleSelection = true;
  request.items = list.items;
  if (auto* current = DynamicDowncast<CDeviceGeneric>(AppDevices().GetCurrentDevice())) {
    const auto at = std::find(list.names.begin(), list.names.end(), current->GetTargetName());
    if (at != list.names.end()) request.selection = static_cast<int>(at - list.names.begin());
  }
  if (request.selection < 0 && !list.items.empty()) request.selection = 0;
  int result;
  {
    ScopedMessageBoxCount modal;
    result = PromptHost().ChooseFromList(request);
  }
  if (result != IDOK) return nullptr;
  const std::string name = ChosenDeviceName(list, request.selection);
  if (name.empty()) return nullptr;
  auto* device = DynamicDowncast<CDeviceGeneric>(AppDevices().FindDeviceByTarget(name, nullptr));
  return device && device->GetVelkDriver() ? device : nullptr;
}

int TroubleshootDiagnostics::OnCommunicationTest() {
  ScopedMessageBoxCount modal;
  CDeviceGeneric* device = ChooseDevice();
  return device ? RunCommunicationTest(*device) : kNotRun;
}

int TroubleshootDiagnostics::OnTriggerLoopback() {
  ScopedMessageBoxCount modal;
  CDeviceGeneric* device = ChooseDevice();
  return device ? RunTriggerLoopback(*device) : kNotRun;
}

int TroubleshootDiagnostics::OnAnalogOutputs() {
  ScopedMessageBoxCount modal;
  CDeviceGeneric* device = ChooseDevice();
  return device ? RunAnalogOutputs(*device) : kNotRun;
}

double TroubleshootDiagnostics::RateKBs(double bytes, double seconds) {
  if (!(seconds > 0.0) || !std::isfinite(seconds) || !std::isfinite(bytes)) return 0.0;
  return bytes / seconds / 1000.0;
}

std::string TroubleshootDiagnostics::DeviceTag(CVelkDriverGeneric& driver) {
  return StrFormat("Device (%s,%s,%s)", driver.GetSerialNumber().c_str(), driver.GetFirmwareRevision().c_str(),
                   driver.GetDisplayName().c_str());
}

TroubleshootDiagnostics::Outcome TroubleshootDiagnostics::EchoPhase(CVelkDriverGeneric& driver,
                                                                    IProgressWindow& progress, const char* caption,
                                                                    int passes, int length, uint64_t& bytes) {
  progress.SetText(caption);
  std::vector<uint8_t> sent(static_cast<size_t>(length));
  std::vector<uint8_t> received(static_cast<size_t>(length));
  for (int pass = 0; pass < passes; ++pass) {
    progress.SetPercent(pass * 100 / passes);
    for (uint8_t& byte : sent) byte = static_cast<uint8_t>(Rand() % 256);
    std::fill(received.begin(), received.end(), 0);
    int receivedLength = 0;
    const int status = driver.Echo(sent.data(), length, received.data(), length, receivedLength);
    if (status != 0) return {status, kErrorOccurred};
    // A short reply leaves stale bytes in the buffer: its length must match
    // before its bytes say anything.
    if (receivedLength != length || std::memcmp(sent.data(), received.data(), sent.size()) != 0)
      return {kCompareError, kCompareErrorText};
    bytes += static_cast<uint64_t>(length);
    if (progress.IsCancelled()) return {kUserInterruption, kUserInterruptionText};
  }
  return {};
}

TroubleshootDiagnostics::Outcome TroubleshootDiagnostics::RxRatePhase(CVelkDriverGeneric& driver,
                                                                      IProgressWindow& progress) {
  progress.SetText("Testing Rx Data Rate...");
  std::vector<uint8_t> buffer(static_cast<size_t>(kRxCapacity));
  CTicToc overall;
  uint64_t total = 0;
  int passes = 0;
  do {
    CTicToc pass;
    progress.SetPercent((passes % 10) * 10);
    int receivedLength = 0;
    const int status = driver.Echo(nullptr, 0, buffer.data(), kRxCapacity, receivedLength);
    if (status != 0) return {status, kErrorOccurred};
    // Only what landed in the buffer was received.
    const int got = std::clamp(receivedLength, 0, kRxCapacity);
    total += static_cast<uint64_t>(got);
    ++passes;
    progress.SetText(StrFormat("Testing Rx Data Rate (%.3f kB/s)", RateKBs(got, pass.Toc())));
  } while (!progress.IsCancelled());
  ShowBox(StrFormat("Rx Data Rate: %.3f kB/s", RateKBs(static_cast<double>(total), overall.Toc())),
          MB_OK | MB_ICONINFORMATION);
  return {};
}

int TroubleshootDiagnostics::RunCommunicationTest(CDeviceGeneric& device) {
  CVelkDriverGeneric* driver = device.GetVelkDriver();
  if (!driver) return kNotRun;
  Outcome outcome;
  {
    ActivationScope activation(device);
    if (activation.Status() != 0) {
      outcome = {activation.Status(), kCouldNotActivate};
    } else {
      ScopedProgressWindow progress("Sending short packets...");
      uint64_t shortBytes = 0;
      outcome = EchoPhase(*driver, *progress, "Sending short packets...", kShortPackets, kShortLength, shortBytes);
      if (outcome.status == 0) {
        CTicToc watch;
        uint64_t longBytes = 0;
        outcome = EchoPhase(*driver, *progress, "Sending long packets...", kLongPackets, kLongLength, longBytes);
        const double seconds = watch.Toc();
        if (outcome.status == 0) {
          ShowBox(
              StrFormat("Communication test successful. (%.3f kB/s)", RateKBs(static_cast<double>(longBytes), seconds)),
              MB_OK | MB_ICONINFORMATION);
          ShowBox("The next test continuously displays the receive data rate. Click CANCEL to stop the test.",
                  MB_OK | MB_ICONINFORMATION);
          outcome = RxRatePhase(*driver, *progress);
        }
      }
      progress.Close();
    }
    if (outcome.status != 0) return Finish(Kind::kLinkTest, *driver, outcome);
  }
  AppLog().LogGeneric(DeviceTag(*driver) + ": Communication test passed");
  return 0;
}

TroubleshootDiagnostics::Outcome TroubleshootDiagnostics::Pulses(CVelkDriverGeneric& driver,
                                                                 IProgressWindow& progress) {
  int status = driver.SetSystemFlagA(0);
  if (status != 0) return {status, kErrorOccurred};
  progress.SetText("Testing Trigger Loopback...");
  for (int pulse = 0; pulse < kPulses; ++pulse) {
    progress.SetPercent(pulse * 100 / kPulses);
    status = driver.SetSystemFlagB(1);
    if (status != 0) return {status, kErrorOccurred};
    status = driver.SetSystemFlagB(0);
    if (status != 0) return {status, kErrorOccurred};
    // A loop cut short generated fewer pulses than the count is held
    // against: that is the user's interruption, not a broken loopback.
    if (pulse + 1 < kPulses && progress.IsCancelled()) return {kUserInterruption, kUserInterruptionText};
  }
  int detected = 0;
  status = driver.GetSystemValue18(detected);
  if (status != 0) return {status, kErrorOccurred};
  AppLog().LogGeneric(StrFormat("Trigger loopback result: %d pulses generated, %d pulses detected", kPulses, detected));
  if (detected != kPulses) return {kLoopbackFailed, kLoopbackFailedText};
  return {};
}

int TroubleshootDiagnostics::RunTriggerLoopback(CDeviceGeneric& device) {
  CVelkDriverGeneric* driver = device.GetVelkDriver();
  if (!driver) return kNotRun;
  Outcome outcome;
  {
    ActivationScope activation(device);
    if (activation.Status() != 0) {
      outcome = {activation.Status(), kCouldNotActivate};
    } else if (ShowBox("Please connect the BNC connector \"Trig Out\" to the BNC connector \"Trig In\". Press OK "
                       "when ready.",
                       MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
      outcome = {kUserInterruption, kUserInterruptionText};
    } else {
      ScopedProgressWindow progress("Testing Trigger Loopback...");
      outcome = Pulses(*driver, *progress);
      progress.Close();
      if (outcome.status == 0) ShowBox("Trigger loopback successful.", MB_OK | MB_ICONINFORMATION);
    }
    if (outcome.status != 0) return Finish(Kind::kLoopback, *driver, outcome);
  }
  AppLog().LogGeneric(DeviceTag(*driver) + ": Loopback test passed");
  return 0;
}

int TroubleshootDiagnostics::RunAnalogOutputs(CDeviceGeneric& device) {
  CVelkDriverGeneric* driver = device.GetVelkDriver();
  if (!driver) return kNotRun;
  ActivationScope activation(device);
  if (activation.Status() != 0) {
    VelkErrorMessageBox(kCouldNotActivate, activation.Status());
    return activation.Status();
  }
  if (m_host.runAnalogPanel) m_host.runAnalogPanel(*driver);
  return 0;
}

int TroubleshootDiagnostics::Finish(Kind kind, CVelkDriverGeneric& driver, const Outcome& outcome) {
  VelkErrorMessageBox(outcome.text.c_str(), outcome.status);
  AppLog().LogGeneric(StrFormat("%s: %s failed: %s, ErrorCode=0x%X (%s)", DeviceTag(driver).c_str(),
                                kind == Kind::kLinkTest ? "Communication test" : "Trigger loopback",
                                outcome.text.c_str(), static_cast<unsigned>(outcome.status),
                                VelkErrorConvertString(outcome.status, 0).c_str()));
  if (ShowBox("Copy logfile to desktop ?", MB_YESNO | MB_ICONQUESTION) == IDYES && m_host.copyLogFileToDesktop)
    m_host.copyLogFileToDesktop();
  return outcome.status;
}

float TroubleshootDiagnostics::AnalogLevel(int position) {
  const float level = static_cast<float>(position) / 100.0f * 2.0f - 1.0f;
  return std::clamp(level, -1.0f, 1.0f);
}

int TroubleshootDiagnostics::SendAnalogOutputs(CVelkDriverGeneric* driver, const int positions[4]) {
  if (!driver) return 0;
  float levels[4];
  for (int i = 0; i < 4; ++i) levels[i] = AnalogLevel(positions[i]);
  return driver->SetAnalogOutputLevels(levels);
}

}  // namespace travo
