// What the polarization-controller timing bars (sequence settings and
// scrambling) and the slider bar decide without pixels: the list entries and
// limits, the enable rules, the hold-off the controller counts, the
// sequence-file upload, the slider mapping, the stored
// slider keys and the ramp that moves the elements toward their sliders.
//
// Everything works on the controller device (CDevicePolControllerGeneric)
// and its driver (CDriverPolControllerGeneric) directly; nothing goes through
// named properties. GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CDevicePolControllerGeneric;
class CDriverPolControllerGeneric;

namespace travo {

// ---- Timing bars.

// One entry of the time-base or synchronization list: its text and the code
// the controller takes.
struct ControllerListItem {
  const char* text;
  int code;
};
// "Timer" 0, "Polarimeter Clock" 1, "External" 2.
const std::vector<ControllerListItem>& ControllerTimeBaseItems();
// "Auto Repeat" 0 ... "Polmet Oneshot" 5.
const std::vector<ControllerListItem>& ControllerSyncItems();

// The edits' limits are declared with the settings (SettingDeclarations.h).
inline constexpr double kControllerRateStepKHz = 0.001;
inline constexpr double kControllerHoldOffStepMs = 0.01;
// The operating mode the timing bars leave the controller in (play the
// loaded sequence) and the one the slider bar sets (elements by hand).
inline constexpr int kControllerModeSequence = 32;
inline constexpr int kControllerModeManual = 0;
// Time bases.
inline constexpr int kTimeBaseTimer = 0;
inline constexpr int kTimeBasePolarimeter = 1;
inline constexpr int kTimeBaseExternal = 2;
// The bars' captions: "Contr. #%s" (timing bars), "Controller #%s" (sliders).
std::string ControllerTimingCaption(const std::string& id);
std::string ControllerSliderCaption(const std::string& id);

// A controller with an SOP or DOP stabilizer.
bool ControllerHasStabilizer(CDevicePolControllerGeneric& device);
// A bar that is shown switches a running stabilizer off first.
void StopRunningStabilizer(CDevicePolControllerGeneric& device);
// Makes sure the controller's settings were read from the instrument before
// they are shown: the Velk driver's settings-read flag when the device has
// one, else the controller driver's own state.
void EnsureControllerSettingsRead(CDevicePolControllerGeneric& device);

// Which edits a time base and synchronization allow: the rate edit only
// with the timer, the hold-off edit only with a triggered start (sync > 1)
// and never with the external time base. Unset: left as it is (an unknown
// time base).
struct ControllerTimingEnables {
  std::optional<bool> rate;
  std::optional<bool> holdOff;
};
ControllerTimingEnables TimingEnables(int timeBase, int sync);
// The sequence-length edit for an operating mode: 10 (random scrambling)
// enabled; 0 and 7 disabled; 32 enabled only in the scrambling bar; any
// other mode leaves it as it is.
std::optional<bool> SequenceLengthEnabled(int mode, bool scrambleBar);

// The hold-off the controller takes (integer microseconds) for an edit value
// in milliseconds: truncated toward zero in double precision and kept within
// what the controller holds (the declared "HoldOff"), so a huge or invalid
// value never overflows (not a number gives 0).
int HoldOffMicroseconds(double milliseconds);

// What a timing bar shows after the controller announced new settings
// (hint 4). Unset fields leave their control as it is.
struct ControllerTimingDisplay {
  std::optional<double> rateKHz;
  std::optional<int> seqLength;
  std::optional<int> prescaler;
  std::optional<double> holdOffMs;
  ControllerTimingEnables enables;
  // List entries to select (the code), set only when the value changed
  // since it was last shown.
  std::optional<int> selectTimeBase;
  std::optional<int> selectSync;
  std::optional<bool> seqLengthEnabled;
  // Settings bar with a stabilizer: the Stabilize check.
  std::optional<bool> stabilizeChecked;
};

// The last time base, synchronization and operating mode a bar showed (-1:
// none yet), so that lists and the sequence-length state change only when
// the controller's value does.
class ControllerTimingView {
 public:
  explicit ControllerTimingView(bool scrambleBar) : m_scrambleBar(scrambleBar) {}
  // Reads the controller (its settings read first when needed) and tells
  // what to show.
  ControllerTimingDisplay Update(CDevicePolControllerGeneric& device);
  int LastTimeBase() const { return m_lastTimeBase; }
  int LastMode() const { return m_lastMode; }
  int LastSync() const { return m_lastSync; }

 private:
  bool m_scrambleBar;
  int m_lastTimeBase = -1;
  int m_lastMode = -1;
  int m_lastSync = -1;
};

// The sequence-file upload of the settings bar: a file dialog ("*.asc;
// *.txt;*.csv", starting in the folder kept under "SeqPath", else the
// examples of controller sequences beside the program), a table of one
// value per channel, uploaded with WriteChannelBlock. A cancelled dialog
// shows nothing; a file that does not load shows its status; a file whose
// column count is not the channel count shows "The file has %d columns
// instead of %d columns." and sends nothing. After an upload `showRows`
// gets the row count, then the write status is shown. True when a sequence
// was written (the caller then sends the timing).
bool LoadControllerSequence(CDriverPolControllerGeneric& driver, const std::function<void(int rows)>& showRows);
inline constexpr const char* kSequenceLoadTitle = "Polarization Controller Sequence Load";
inline constexpr const char* kSequencePathKey = "SeqPath";
// The folder the dialog starts in when none was kept.
std::string ControllerSequenceExamplesFolder();

// ---- Slider bar.

inline constexpr int kSliderElements = 5;
inline constexpr int kSliderMemorySlots = 5;
inline constexpr int kSliderMax = 32767;
inline constexpr int kRampStep = 512;
inline constexpr int kRampIntervalMs = 10;
inline constexpr const char* kControllerSettingsSection = "PolController";

// A full scale the sliders can map: finite and above 0.
bool UsableMaxRetardation(float max);
// The slider position that shows an element value: value / max + 0.5,
// less 1.0 once when above 1.0, times 32767 truncated toward zero, kept
// within 0 .. 32767. Unset when the value or the full scale cannot be
// mapped.
std::optional<int> SliderPositionForValue(float value, float max);
// The element value a slider position stands for: max x (p / 32767 - 0.5).
float SliderValueForPosition(int position, float max);
// What a memory recall sends: max x p / 32767 (no half-range offset).
float RecalledValueForPosition(int position, float max);
// "WPL%d" (element) and "WPLStore%02d%d" (slot, element).
std::string SliderPositionKey(int element);
std::string SliderMemoryKey(int slot, int element);
// Reads the present element values into `values` (zero-filled first). A
// controller reads them either all at once or up to a count; both ways are
// tried in that order. The read's status.
int ReadElementValues(CDriverPolControllerGeneric& driver, std::array<float, kSliderElements>& values);

// The ramp that moves each element toward its slider, 512 positions per
// step. It pauses while an application message box is open.
class SliderRamp {
 public:
  enum class StepResult { Ignored, Moved, Stopped };

  // Applied and target position of an element both become `position`.
  void SetPosition(int element, int position);
  void SetTarget(int element, int position);
  void SetApplied(int element, int position);
  int Applied(int element) const { return m_applied.at(static_cast<size_t>(element)); }
  int Target(int element) const { return m_target.at(static_cast<size_t>(element)); }
  bool Running() const { return m_running; }
  // True when the ramp was not running (the caller starts its timer).
  bool Start();
  void Stop() { m_running = false; }
  // One timer step: ignored while a message box is open or the ramp is not
  // running; else every element not at its target moves up to 512 toward it
  // and is sent through `apply(element, position)`. A step that finds every
  // element at its target stops the ramp (the caller stops its timer).
  StepResult Step(const std::function<void(int element, int position)>& apply);

 private:
  std::array<int, kSliderElements> m_applied{};
  std::array<int, kSliderElements> m_target{};
  bool m_running = false;
};

}  // namespace travo
