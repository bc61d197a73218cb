// The diagnostics of the troubleshooting dialog, without widgets: the link
// test (echoed random packets and the data rates), the trigger loopback and
// the frame of the analog-output panel, on one device of the maker's family
// (a device with a Velk driver).
//
// Every diagnostic raises the application's open message-box count for its
// whole run, so the periodic tick leaves the instrument alone; the device is
// chosen from a list (through the prompt host), activated when it is not
// active and deactivated again at the end when the diagnostic activated it.
// Boxes, the device list and the progress window (whose Cancel the loops
// test) go through travo::PromptHost(); the log lines through
// travo::AppLog().LogGeneric; the device list through travo::AppDevices().
//
// A failure is shown with VelkErrorMessageBox, logged as
// "Device (<serial>,<firmware>,<display name>): Communication test failed:
// <text>, ErrorCode=0x<status> (<status text>)" (or "Trigger loopback
// failed: ..."), and then the user is offered to copy the log to the
// desktop.
//
// Cancel in the short- or long-packet phase, at the cable prompt or during
// the pulses ends the diagnostic as "User interruption" (87); only the
// receive-rate phase runs until Cancel by design and then passes. Rates count
// the bytes really received, and a stopwatch that shows no time gives a rate
// of 0 instead of a division by zero.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDeviceGeneric;
class CVelkDriverGeneric;

namespace travo {

class IProgressWindow;

// What the diagnostics need of the windows around them.
struct TroubleshootHost {
  // The application's Copy Log File to Desktop command, offered after a
  // failure; empty: the offer's Yes does nothing.
  std::function<void()> copyLogFileToDesktop;
  // Runs the analog-output panel modally on the driver; empty: nothing.
  std::function<void(CVelkDriverGeneric& driver)> runAnalogPanel;
  // The device selection dialog over the devices with a Velk driver, the
  // device named `current` preselected when it is listed; IDOK with the
  // chosen target name in `chosen`. Empty: a list through the prompt host.
  std::function<int(const std::string& current, std::string& chosen)> chooseDevice;
};

class TroubleshootDiagnostics {
 public:
  // Statuses of the failures that are not the instrument's own.
  static constexpr int kCompareError = 17;
  static constexpr int kUserInterruption = 87;
  static constexpr int kLoopbackFailed = 98;
  // What a diagnostic that did not run returns (nothing chosen, no driver).
  static constexpr int kNotRun = -1;

  // The link test's shape.
  static constexpr int kShortPackets = 1000;
  static constexpr int kShortLength = 4;
  static constexpr int kLongPackets = 20;
  static constexpr int kLongLength = 2000;
  static constexpr int kRxCapacity = 100000;
  // Pulses of the trigger loopback.
  static constexpr int kPulses = 20;

  explicit TroubleshootDiagnostics(TroubleshootHost host = {});

  // Lets the user choose one of the devices of the application's list that
  // have a Velk driver (the device selection's rows, by long name; the current
  // device preselected when it is offered, else the first); the choice is
  // resolved by its target name. Null when cancelled or when the resolved
  // device has no Velk driver.
  CDeviceGeneric* ChooseDevice();

  // The dialog's three diagnostics: count raised, device chosen, run. 0 when
  // passed, kNotRun when nothing was chosen, else the failure's status.
  int OnCommunicationTest();
  int OnTriggerLoopback();
  int OnAnalogOutputs();

  // The same on a device already chosen (activation included). kNotRun
  // without a Velk driver.
  int RunCommunicationTest(CDeviceGeneric& device);
  int RunTriggerLoopback(CDeviceGeneric& device);
  int RunAnalogOutputs(CDeviceGeneric& device);

  // The analog panel: a slider position 0..100 as the output level -1..1.
  static float AnalogLevel(int position);
  // Sends the four levels of the slider positions to the driver in slider
  // order; 0 and nothing sent without a driver, else the write's status.
  static int SendAnalogOutputs(CVelkDriverGeneric* driver, const int positions[4]);

  // kB/s of `bytes` in `seconds`; 0 when no time (or no sane time) passed.
  static double RateKBs(double bytes, double seconds);

  // The log's name of a driver: "Device (<serial>,<firmware>,<display name>)".
  static std::string DeviceTag(CVelkDriverGeneric& driver);

 private:
  enum class Kind { kLinkTest, kLoopback };
  struct Outcome {
    int status = 0;
    std::string text;
  };

  int Finish(Kind kind, CVelkDriverGeneric& driver, const Outcome& outcome);
  static Outcome EchoPhase(CVelkDriverGeneric& driver, IProgressWindow& progress, const char* caption, int passes,
                           int length, uint64_t& bytes);
  static Outcome RxRatePhase(CVelkDriverGeneric& driver, IProgressWindow& progress);
  static Outcome Pulses(CVelkDriverGeneric& driver, IProgressWindow& progress);

  TroubleshootHost m_host;
};

}  // namespace travo
