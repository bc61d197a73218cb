#include "StabilizerPageLogic.h"

#include <algorithm>
#include <cmath>

#include "Format.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"

namespace travo::stabilizer {

namespace {

constexpr int kGroup = 2;

}  // namespace

double ClampField(Field field, double value) {
  const FieldFormat& f = kFields[field];
  if (!std::isfinite(value)) return f.min;
  return std::clamp(value, f.min, f.max);
}

int SpeedFromValue(float value) {
  if (value <= 1.0f) return kHigh;
  if (value <= 4.0f) return kMedium;
  if (value <= 7.0f) return kSlow;
  return kSlowest;
}

void SpeedToValues(int speed, bool sopFeedback, bool dopFeedback, float& value, float& controlStep) {
  double step = 1.0;
  if (sopFeedback) step = dopFeedback ? 1.0 : 0.5;
  static constexpr float kValues[4] = {1.0f, 4.0f, 7.0f, 25.0f};
  const int index = std::clamp(speed, 0, 3);
  if (index == kSlowest) step /= 10.0;
  value = kValues[index];
  controlStep = static_cast<float>(step);
}

int RangeFromValue(int value) {
  if (value < 1) return 0;
  if (value < 2) return 1;
  if (value < 3) return 2;
  return 3;
}

int LevelBarPosition(double level) {
  if (!std::isfinite(level)) return 0;
  return static_cast<int>(std::lround(std::clamp(level, 0.0, static_cast<double>(kLevelMax))));
}

int DopBarPosition(double dop) {
  if (!std::isfinite(dop)) return 0;
  return static_cast<int>(std::lround(std::clamp(dop, 0.0, 1.0) * kLevelMax));
}

StabilizerPageModel::StabilizerPageModel(IStabilizerController* controller) : m_controller(controller) {}

bool StabilizerPageModel::HasDriver() const { return m_controller && m_controller->HasDriver(); }

void StabilizerPageModel::MarkModified(bool modified) {
  if (m_setModified) m_setModified(modified);
}

double StabilizerPageModel::Field(stabilizer::Field field) const { return ClampField(field, m_controls.fields[field]); }

void StabilizerPageModel::Initialise() {
  if (!HasDriver()) return;
  if (!m_controller->IsConnected()) m_controller->Connect();
  m_controller->SetWavelength(0);
  int current = 0;
  m_controls.feedbackNames.clear();
  m_controller->GetFeedbackSources(current, m_controls.feedbackNames);
  int word = 0;
  if (m_controller->GetConfigWord(word) == 0) m_controls.override = (word & kBitOverride) != 0;
  Refresh();
}

void StabilizerPageModel::Refresh() {
  if (!HasDriver()) return;
  IStabilizerController& c = *m_controller;
  StabilizerControls& s = m_controls;
  m_running = c.IsStabilizerRunning();
  s.settingsEnabled = !m_running;

  // The entry nearest the device's current feedback signal.
  int current = 0;
  std::vector<std::string> names;
  c.GetFeedbackSources(current, names);
  const int count = static_cast<int>(s.feedbackNames.size());
  s.feedback = count > 0 ? std::clamp(current, 0, count - 1) : -1;

  int word = 0;
  if (c.GetConfigWord(word) == 0) {
    s.operation = (word & kBitMaximize) ? 1 : 0;
    s.startup = (word & kBitStartOnPowerUp) ? 1 : 0;
  }
  float speed = 0.0f;
  if (c.GetFloat(kGroup, 6, speed) == 0) s.speed = SpeedFromValue(speed);
  int range = 0;
  if (c.GetInt(kGroup, 13, range) == 0) {
    s.range = RangeFromValue(range);
    if (c.HasAnalogInput() && !m_running) c.SetInt(3, 17, range);
  }
  float boot = 0.0f;
  if (c.GetFloat(kGroup, 17, boot) == 0) s.fields[kBootWavelength] = boot;

  s.levelEnabled = c.HasAnalogInput() && !m_running;
  s.startEnabled = !m_running;
  s.stopEnabled = m_running;
  s.loggingShown = c.IsFileLogging();

  static constexpr struct {
    stabilizer::Field field;
    int id;
  } kFloatFields[] = {{kControlStep, 2}, {kGradientStep, 1}, {kCoarseThreshold, 7}, {kOffThreshold, 14}};
  for (const auto& f : kFloatFields) {
    float value = 0.0f;
    if (c.GetFloat(kGroup, f.id, value) == 0) s.fields[f.field] = value;
  }
  int minStep = 0;
  if (c.GetInt(kGroup, 18, minStep) == 0) s.fields[kMinStep] = minStep;
  s.loopFieldsEnabled = s.override && !m_running;

  if (s.feedback == kFeedbackDOP) {
    s.levelCaption = kCaptionDOP;
    s.logEnabled = true;
  } else {
    s.logEnabled = false;
    s.levelCaption = m_running ? kCaptionFeedback : kCaptionAnalog;
  }
}

int StabilizerPageModel::Apply() {
  m_readErrorShown = false;
  if (!HasDriver() || m_running) return 0;
  IStabilizerController& c = *m_controller;
  const StabilizerControls& s = m_controls;

  // The word keeps the bits this page does not own, so nothing is written
  // when it cannot be read.
  int word = 0;
  const int read = c.GetInt(kGroup, 15, word);
  if (read != 0) {
    m_readErrorShown = true;
    VelkErrorMessageBox(kReadError, read);
    return read;
  }
  word &= ~(kBitFeedbackEntry1 | kBitFeedbackDOP | kBitMaximize | kBitStartOnPowerUp | kBitOverride);
  if (s.feedback == kFeedbackLevel) word |= kBitFeedbackEntry1;
  if (s.feedback == kFeedbackDOP) word |= kBitFeedbackDOP;
  if (s.operation == 1) word |= kBitMaximize;
  if (s.startup == 1) word |= kBitStartOnPowerUp;
  if (s.override) word |= kBitOverride;
  int first = 0;
  auto note = [&first](int status) {
    if (first == 0) first = status;
  };
  note(c.SetInt(kGroup, 15, word));

  // A list without a selection (its read failed) leaves its variables alone.
  if (s.speed >= 0) {
    float speed = 0.0f;
    float step = 0.0f;
    SpeedToValues(s.speed, c.HasSOPFeedback(), (word & kBitFeedbackDOP) != 0, speed, step);
    note(c.SetFloat(kGroup, 6, speed));
    note(c.SetFloat(kGroup, 2, step));
  }
  if (s.range >= 0) {
    const int range = std::min(s.range, 3);
    if (c.HasAnalogInput()) note(c.SetInt(3, 17, range));
    note(c.SetInt(kGroup, 13, range));
  }
  note(c.SetFloat(kGroup, 17, static_cast<float>(Field(kBootWavelength))));

  // With the override the user's control step replaces the derived one.
  if (s.override) {
    note(c.SetFloat(kGroup, 2, static_cast<float>(Field(kControlStep))));
    note(c.SetFloat(kGroup, 1, static_cast<float>(Field(kGradientStep))));
    note(c.SetFloat(kGroup, 7, static_cast<float>(Field(kCoarseThreshold))));
    note(c.SetFloat(kGroup, 14, static_cast<float>(Field(kOffThreshold))));
    note(c.SetInt(kGroup, 18, static_cast<int>(std::lround(Field(kMinStep)))));
  }
  return first;
}

void StabilizerPageModel::OnRangeChanged() {
  Apply();
  MarkModified(true);
}

void StabilizerPageModel::OnFeedbackChosen() {
  Apply();
  Refresh();
}

void StabilizerPageModel::OnStart() {
  if (!HasDriver()) return;
  Apply();
  m_controller->RunStabilizer(true);
  Refresh();
}

void StabilizerPageModel::OnStop() {
  if (!HasDriver()) return;
  m_controller->RunStabilizer(false);
  Refresh();
}

void StabilizerPageModel::OnOverrideClicked() {
  MarkModified(true);
  Refresh();
}

void StabilizerPageModel::OnWriteToFlash() {
  const int applied = Apply();
  MarkModified(false);
  if (!HasDriver()) return;
  // Settings that could not be applied are not flashed: that would store
  // what the user did not set.
  if (applied != 0) {
    if (!m_readErrorShown) VelkErrorMessageBox(kFlashError, applied);
    return;
  }
  if (AppCounters().AppMessageBox(kFlashQuestion, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
  int word = 0;
  int status = m_controller->GetInt(kGroup, 15, word);
  if (status == 0) status = m_controller->SetInt(kGroup, 15, word | kBitFlashRequest);
  if (status != 0) {
    VelkErrorMessageBox(kFlashError, status);
    return;
  }
  AppCounters().AppMessageBox(kFlashDone, MB_OK | MB_ICONINFORMATION);
}

void StabilizerPageModel::OnLogToFile() {
  if (!m_controller) return;
  IStabilizerController& c = *m_controller;
  if (c.IsFileLogging()) {
    if (AppCounters().AppMessageBox(kStopLogging, MB_YESNO | MB_ICONQUESTION) == IDYES) c.CloseLogFile();
  } else {
    FileDialogRequest request;
    request.open = false;
    request.filter = kLogFilter;
    request.defaultExtension = "log";
    request.defaultName = c.GetLogFilePath();
    bool chosen;
    {
      ScopedMessageBoxCount modal;
      chosen = PromptHost().FileDialog(request) && !request.paths.empty();
    }
    if (chosen) {
      const std::string path = WithDefaultExtension(request.paths.front(), "log");
      if (c.OpenLogFile(path) != 0)
        AppCounters().AppMessageBox(StrFormat("Cannot open the log file %s.", path.c_str()),
                                    MB_OK | MB_ICONEXCLAMATION);
    }
  }
  Refresh();
}

bool StabilizerPageModel::OnTimer() {
  if (!HasDriver()) return false;
  IStabilizerController& c = *m_controller;
  StabilizerControls& s = m_controls;
  if (s.feedback == kFeedbackLevel) {
    const bool wasRunning = m_running;
    if (c.IsStabilizerRunning() != wasRunning) {
      Refresh();
      return true;
    }
    if (!wasRunning) {
      int level = 0;
      if (c.MeasureWithPolarimeter(level, 2) == 0) {
        s.levelBar = LevelBarPosition(level);
        s.levelValue = level;
      }
    } else {
      float level = 0.0f;
      if (c.GetFloat(kGroup, 10, level) == 0) {
        const double rounded = std::isfinite(level) ? std::round(static_cast<double>(level)) : 0.0;
        s.levelBar = LevelBarPosition(rounded);
        s.levelValue = rounded;
      }
    }
  } else if (s.feedback == kFeedbackDOP) {
    if (m_running && !c.IsStabilizerRunning()) {
      Refresh();
      return true;
    }
    float unused = 0.0f;
    if (c.GetFloat(kGroup, 10, unused) != 0) return false;
    CStokesVector stokes;
    if (c.GetCurrentStokes(stokes) != 0) return false;
    const double dop = stokes.GetDOP();
    s.levelBar = DopBarPosition(dop);
    s.levelValue = dop;
  }
  return false;
}

}  // namespace travo::stabilizer
