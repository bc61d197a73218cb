#include "PolControllerSettingsLogic.h"

#include <algorithm>
#include <cmath>

#include "DevicePolControllerGeneric.h"
#include "Format.h"
#include "Paths.h"
#include "PolControllerGeneric.h"
#include "PromptHost.h"
#include "SequenceFiles.h"
#include "SettingDeclarations.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"
#include "services/AppSettings.h"

namespace travo {

// ---- Timing bars.

const std::vector<ControllerListItem>& ControllerTimeBaseItems() {
  static const std::vector<ControllerListItem> items = {
      {"Timer", kTimeBaseTimer}, {"Polarimeter Clock", kTimeBasePolarimeter}, {"External", kTimeBaseExternal}};
  return items;
}

const std::vector<ControllerListItem>& ControllerSyncItems() {
  static const std::vector<ControllerListItem> items = {{"Auto Repeat", 0},     {"Auto Oneshot", 1},
                                                        {"External Repeat", 2}, {"External Oneshot", 3},
                                                        {"Polmet Repeat", 4},   {"Polmet Oneshot", 5}};
  return items;
}

std::string ControllerTimingCaption(const std::string& id) { return StrFormat("Contr. #%s", id.c_str()); }
std::string ControllerSliderCaption(const std::string& id) { return StrFormat("Controller #%s", id.c_str()); }

bool ControllerHasStabilizer(CDevicePolControllerGeneric& device) {
  // The controller slots that name the SOP and the DOP stabilizer.
  return device.HasSOPReadout() || device.HasSOPReadoutOption();
}

void StopRunningStabilizer(CDevicePolControllerGeneric& device) {
  if (ControllerHasStabilizer(device) && device.GetStabilize(1)) device.SetStabilize(0);
}

void EnsureControllerSettingsRead(CDevicePolControllerGeneric& device) {
  CDriverPolControllerGeneric* driver = device.GetPolControllerDriver();
  if (!driver) return;
  if (CVelkDriverGeneric* velk = device.GetVelkDriver()) {
    if (!velk->IsSettingsRead()) driver->ReadSettings();
  } else if (!driver->IsControllerSettingsRead()) {
    driver->ReadSettings();
  }
}

ControllerTimingEnables TimingEnables(int timeBase, int sync) {
  ControllerTimingEnables enables;
  switch (timeBase) {
    case kTimeBaseTimer:
    case kTimeBasePolarimeter:
      enables.rate = timeBase == kTimeBaseTimer;
      // A hold-off only means something after a trigger: external or
      // polarimeter start.
      enables.holdOff = sync > 1;
      break;
    case kTimeBaseExternal:
      enables.rate = false;
      enables.holdOff = false;
      break;
    default:
      break;
  }
  return enables;
}

std::optional<bool> SequenceLengthEnabled(int mode, bool scrambleBar) {
  switch (mode) {
    case 0:
    case 7:
      return false;
    case 10:
      return true;
    case kControllerModeSequence:
      return scrambleBar;
    default:
      return std::nullopt;
  }
}

int HoldOffMicroseconds(double milliseconds) { return CDevicePolControllerGeneric::HoldOffMicroseconds(milliseconds); }

ControllerTimingDisplay ControllerTimingView::Update(CDevicePolControllerGeneric& device) {
  ControllerTimingDisplay display;
  CDriverPolControllerGeneric* driver = device.GetPolControllerDriver();
  if (!driver) return display;
  EnsureControllerSettingsRead(device);

  // A value the controller does not give leaves its field as it is.
  float rate = 0.0f;
  if (driver->GetRepetitionRate(&rate) == 0) display.rateKHz = rate;
  int length = 0;
  if (driver->GetSeqLength(&length) == 0) display.seqLength = length;
  int prescaler = 0;
  if (driver->GetPrescaler(&prescaler) == 0) display.prescaler = prescaler;
  int holdOff = 0;
  if (driver->GetHoldOff(&holdOff) == 0) display.holdOffMs = holdOff / 1000.0;

  int sync = -1;
  int timeBase = -1;
  const bool haveSync = driver->GetSynchronization(&sync) == 0;
  const bool haveTimeBase = driver->GetTimeBase(&timeBase) == 0;
  if (haveTimeBase && haveSync) display.enables = TimingEnables(timeBase, sync);
  if (haveTimeBase && timeBase != m_lastTimeBase) {
    m_lastTimeBase = timeBase;
    display.selectTimeBase = timeBase;
  }
  if (haveSync && sync != m_lastSync) {
    m_lastSync = sync;
    display.selectSync = sync;
  }

  int mode = -1;
  const int modeStatus = m_scrambleBar ? driver->QueryScramblingMode(&mode) : driver->GetScramblingMode(&mode);
  if (modeStatus == 0 && mode != m_lastMode) {
    m_lastMode = mode;
    display.seqLengthEnabled = SequenceLengthEnabled(mode, m_scrambleBar);
  }

  if (!m_scrambleBar && ControllerHasStabilizer(device)) display.stabilizeChecked = device.GetStabilize(1) != 0;
  return display;
}

std::string ControllerSequenceExamplesFolder() { return ProgramFolder() + "Examples/Sequences/"; }

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool LoadControllerSequence(CDriverPolControllerGeneric& driver, const std::function<void(int rows)>& showRows) {
  IAppSettings& settings = AppSettings();
  FileDialogRequest request;
  request.open = true;
  request.filter = "Sequence Files (*.asc;*.txt;*.csv)|*.asc;*.txt;*.csv|All Files (*.*)|*.*||";
  request.folder = settings.GetSettingString("DefaultPaths", kSequencePathKey, "");
  if (request.folder.empty()) request.folder = ControllerSequenceExamplesFolder();
  bool chosen;
  {
    ScopedMessageBoxCount modal;
    chosen = PromptHost().FileDialog(request);
  }
  if (!chosen || request.paths.empty()) return false;
  const std::string& path = request.paths.front();
  settings.WriteSettingString("DefaultPaths", kSequencePathKey, FolderOf(path));

  const int channels = driver.GetChannelCount();
  std::vector<float> cells;
  int rows = 0;
  int columns = -1;
  const int status = ReadChannelSequenceFile(path, channels, cells, rows, &columns);
  if (status != 0) {
    if (columns >= 0 && columns != channels) {
      AppCounters().AppMessageBox(StrFormat("The file has %d columns instead of %d columns.", columns, channels),
                                  MB_OK | MB_ICONEXCLAMATION);
    } else {
      VelkErrorMessageBox(kSequenceLoadTitle, status);
    }
    return false;
  }
  const int written = driver.WriteChannelBlock(cells.data(), channels, rows);
  if (showRows) showRows(rows);
  // Shows a plain confirmation for a successful upload.
  VelkErrorMessageBox(kSequenceLoadTitle, written);
  return true;
}

// ---- Slider bar.

bool UsableMaxRetardation(float max) { return std::isfinite(max) && max > 0.0f; }

std::optional<int> SliderPositionForValue(float value, float max) {
  if (!UsableMaxRetardation(max) || !std::isfinite(value)) return std::nullopt;
  double f = static_cast<double>(value) / static_cast<double>(max) + 0.5;
  // One turn past the top wraps to the bottom (the element's value is a
  // phase); the top itself stays at the top.
  if (f > 1.0) f -= 1.0;
  const double position = std::trunc(f * kSliderMax);
  return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(kSliderMax)));
}

float SliderValueForPosition(int position, float max) {
  return static_cast<float>(static_cast<double>(max) * (position / static_cast<double>(kSliderMax) - 0.5));
}

float RecalledValueForPosition(int position, float max) {
  return static_cast<float>(static_cast<double>(max) * position / static_cast<double>(kSliderMax));
}

std::string SliderPositionKey(int element) { return StrFormat("WPL%d", element); }
std::string SliderMemoryKey(int slot, int element) { return StrFormat("WPLStore%02d%d", slot, element); }

int ReadElementValues(CDriverPolControllerGeneric& driver, std::array<float, kSliderElements>& values) {
  // A controller that reads all its channels at once writes as many values
  // as it has channels.
  const int channels = std::max(driver.GetChannelCount(), 0);
  std::vector<float> all(static_cast<size_t>(std::max(channels, 16)), std::nanf(""));
  int status = driver.ReadChannelValues(all.data());
  const bool written = std::any_of(all.begin(), all.end(), [](float v) { return !std::isnan(v); });
  values.fill(0.0f);
  if (written) {
    for (int i = 0; i < kSliderElements; ++i)
      if (!std::isnan(all[static_cast<size_t>(i)])) values[static_cast<size_t>(i)] = all[static_cast<size_t>(i)];
    return status;
  }
  // The other way: up to a count of values.
  return driver.GetChannelValues(values.data(), kSliderElements);
}

void SliderRamp::SetPosition(int element, int position) {
  m_applied.at(static_cast<size_t>(element)) = position;
  m_target.at(static_cast<size_t>(element)) = position;
}

void SliderRamp::SetTarget(int element, int position) { m_target.at(static_cast<size_t>(element)) = position; }

void SliderRamp::SetApplied(int element, int position) { m_applied.at(static_cast<size_t>(element)) = position; }

bool SliderRamp::Start() {
  if (m_running) return false;
  m_running = true;
  return true;
}

SliderRamp::StepResult SliderRamp::Step(const std::function<void(int element, int position)>& apply) {
  if (AppCounters().GetMessageBoxCount() > 0 || !m_running) return StepResult::Ignored;
  bool moved = false;
  for (int e = 0; e < kSliderElements; ++e) {
    int& applied = m_applied[static_cast<size_t>(e)];
    const int target = m_target[static_cast<size_t>(e)];
    if (applied == target) continue;
    applied = applied < target ? std::min(applied + kRampStep, target) : std::max(applied - kRampStep, target);
    moved = true;
    if (apply) apply(e, applied);
  }
  if (moved) return StepResult::Moved;
  m_running = false;
  return StepResult::Stopped;
}

}  // namespace travo
