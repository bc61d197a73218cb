// The stabilizer settings page of the DSP polarization controllers without a
// window: how the controller's group-2 variables map onto the page's
// controls (refresh), how the controls go back (apply), the speed, range and
// step rules, the commands and the 50 ms level tick.
//
// The page (CPolConProperties1) copies its widgets into StabilizerControls
// before each operation and shows them again afterwards; everything it asks
// of the controller goes through IStabilizerController, so tests drive the
// whole page with a recording fake. Messages go through the application's
// message box and the prompt host. GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "StokesVector.h"

namespace travo::stabilizer {

// The configuration word 2.15.0.
inline constexpr int kBitStartOnPowerUp = 0x0001;
inline constexpr int kBitFeedbackEntry1 = 0x0002;
inline constexpr int kBitMaximize = 0x0004;
inline constexpr int kBitFlashRequest = 0x0008;
inline constexpr int kBitRunning = 0x0020;
inline constexpr int kBitFeedbackDOP = 0x4000;
inline constexpr int kBitOverride = 0x8000;

// The list entries.
enum Speed : int { kHigh = 0, kMedium = 1, kSlow = 2, kSlowest = 3 };
inline constexpr const char* kSpeedNames[4] = {"High", "Medium", "Slow", "Slowest"};
inline constexpr const char* kRangeNames[4] = {"10V", "5V", "2.5V", "1.25V"};
inline constexpr const char* kOperationNames[2] = {"Minimize", "Maximize"};
inline constexpr const char* kStartupNames[2] = {"Do Nothing", "Start Stabilizer"};

// Feedback-signal values.
inline constexpr int kFeedbackSOP = 0;
inline constexpr int kFeedbackLevel = 1;  // power or analog input
inline constexpr int kFeedbackDOP = 2;

inline constexpr int kLevelMax = 4095;
inline constexpr int kTimerMs = 50;

inline constexpr const char* kCaptionDOP = "0.0                        DOP                        1.0";
inline constexpr const char* kCaptionAnalog = "0   Current Analog Input Level   4095";
inline constexpr const char* kCaptionFeedback = "0     Current Feedback Level     4095";
inline constexpr const char* kFlashQuestion = "Please do not interrupt the writing process!";
inline constexpr const char* kFlashError = "Error writing to flash memory";
inline constexpr const char* kFlashDone = "Configuration written to flash memory.";
inline constexpr const char* kReadError = "Error reading the stabilizer settings";
inline constexpr const char* kStopLogging = "Stop logging ?";
inline constexpr const char* kLogFilter = "Log Files (*.log)|*.log|All Files (*.*)|*.*||";

// A number field: its display format and limits.
struct FieldFormat {
  const char* format;
  double min;
  double max;
};
enum Field : int {
  kBootWavelength,
  kControlStep,
  kGradientStep,
  kCoarseThreshold,
  kOffThreshold,
  kMinStep,
  kFieldCount
};
inline constexpr FieldFormat kFields[kFieldCount] = {{"%.2f", 0.0, 1700.0}, {"%.5f", 0.0, 5.0}, {"%.5f", 0.0, 5.0},
                                                     {"%.0f", 0.0, 4096.0}, {"%.5f", 0.0, 1.0}, {"%.0f", 0.0, 4096.0}};
// The value within the field's limits; a value that is not finite gives the
// lower limit.
double ClampField(Field field, double value);

// 2.6.0 as the speed entry: <= 1 High, <= 4 Medium, <= 7 Slow, else Slowest.
int SpeedFromValue(float value);
// The speed value (2.6.0) and the derived control step (2.2.0) of an entry:
// the step is 0.5 on a controller with SOP feedback unless the DOP feedback
// is chosen, else 1.0, and a tenth of that for "Slowest".
void SpeedToValues(int speed, bool sopFeedback, bool dopFeedback, float& value, float& controlStep);
// 2.13.0 as the range entry (0..3; below 1 "10V", 3 and above "1.25V").
int RangeFromValue(int value);
// The bar position of a level, within 0..4095 (not finite: 0).
int LevelBarPosition(double level);
// The bar position of a DOP: the DOP clamped to 0..1 (not finite: 0) x 4095.
int DopBarPosition(double dop);

// What the page asks of the controller device and its driver.
class IStabilizerController {
 public:
  virtual ~IStabilizerController() = default;
  // ---- The driver (HasDriver false: the device has no DSP driver).
  virtual bool HasDriver() = 0;
  virtual bool IsConnected() = 0;
  virtual int Connect() = 0;
  // The driver's wavelength operation (3.1.0 and the stabilizer request).
  virtual int SetWavelength(int value) = 0;
  virtual int GetConfigWord(int& word) = 0;
  // One acquisition of the polarimeter module: the level of `input`.
  virtual int MeasureWithPolarimeter(int& level, int input) = 0;
  virtual int GetInt(int group, int id, int& value) = 0;
  virtual int GetFloat(int group, int id, float& value) = 0;
  virtual int SetInt(int group, int id, int value) = 0;
  virtual int SetFloat(int group, int id, float value) = 0;
  // ---- The device.
  virtual void GetFeedbackSources(int& current, std::vector<std::string>& names) = 0;
  virtual bool HasAnalogInput() = 0;
  virtual bool HasSOPFeedback() = 0;
  virtual int RunStabilizer(bool run) = 0;
  // Asks the controller afresh.
  virtual bool IsStabilizerRunning() = 0;
  // Measures; while the log is open the device appends the DOP line.
  virtual int GetCurrentStokes(CStokesVector& stokes) = 0;
  virtual bool IsFileLogging() = 0;
  virtual std::string GetLogFilePath() = 0;
  // Keeps the path and opens the log for text writing; 0 or an error.
  virtual int OpenLogFile(const std::string& path) = 0;
  virtual void CloseLogFile() = 0;
};

// The page's controls as the user sees them.
struct StabilizerControls {
  // Selections (-1: none).
  std::vector<std::string> feedbackNames;  // entry i has the value i
  int feedback = -1;
  int operation = -1;
  int startup = -1;
  int speed = -1;
  int range = -1;
  bool override = false;
  // The number fields, as typed (clamped when read).
  double fields[kFieldCount] = {};
  // Enabled states and shown texts.
  bool settingsEnabled = true;  // the combos, boot wavelength, Write To Flash
  bool loopFieldsEnabled = true;
  bool levelEnabled = true;
  bool startEnabled = true;
  bool stopEnabled = true;
  bool logEnabled = false;
  bool loggingShown = false;  // "(Running)"
  std::string levelCaption;
  int levelBar = 0;
  double levelValue = 0.0;
};

class StabilizerPageModel {
 public:
  // `controller` null: the page shows its controls and does nothing.
  explicit StabilizerPageModel(IStabilizerController* controller);

  StabilizerControls& Controls() { return m_controls; }
  const StabilizerControls& Controls() const { return m_controls; }
  bool IsRunning() const { return m_running; }
  // Called with true when a change must enable the sheet's Apply, with
  // false when Write To Flash clears the mark.
  void SetModifiedHandler(std::function<void(bool)> handler) { m_setModified = std::move(handler); }

  // Connects, applies the wavelength, fills the lists, takes the override
  // bit and refreshes.
  void Initialise();
  // Controller to controls.
  void Refresh();
  // Controls to controller; nothing without a driver or while the
  // stabilizer runs (0 then). A failed read of the configuration word
  // writes nothing and shows the driver's error. The first failure, or 0.
  int Apply();

  // ---- Commands.
  void OnRangeChanged();
  void OnFeedbackChosen();
  void OnStart();
  void OnStop();
  void OnOverrideClicked();
  void OnWriteToFlash();
  void OnLogToFile();
  // The 50 ms level tick; true when it saw the running state change and
  // refreshed the whole page.
  bool OnTimer();

 private:
  bool HasDriver() const;
  void MarkModified(bool modified);
  double Field(Field field) const;

  IStabilizerController* m_controller;
  StabilizerControls m_controls;
  bool m_running = false;
  std::function<void(bool)> m_setModified;
  // The last Apply failed on a read and showed its error.
  bool m_readErrorShown = false;
};

}  // namespace travo::stabilizer
