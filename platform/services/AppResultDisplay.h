// Which results the application shows, and whether an evaluation may ask the
// user with message boxes.
//
// Without an application object no result is on show and evaluations may
// show their boxes (the prompt host answers them without blocking). Tests
// install a RecordingAppResultDisplay (ScopedAppResultDisplay).
#pragma once

#include <mutex>
#include <vector>

#include "services/ScopedService.h"

namespace travo {

class IAppResultDisplay {
 public:
  virtual ~IAppResultDisplay() = default;

  // True when the result of that id is in the list of displayed results.
  virtual bool IsPropertyDisplayed(int id) = 0;
  // True when any of the PDf result ids (8 to 11) is displayed.
  bool IsPDfResultDisplayed() {
    for (int id = 8; id <= 11; ++id)
      if (IsPropertyDisplayed(id)) return true;
    return false;
  }
  // The application switch that lets an evaluation show message boxes; when
  // it is off the evaluation only logs and returns its status.
  virtual bool GetEvaluationMessageBoxes() = 0;
};

IAppResultDisplay& AppResultDisplay();
// Installs the result display; null restores the quiet default. The caller
// keeps the object alive while it is installed.
void SetAppResultDisplay(IAppResultDisplay* display);
using ScopedAppResultDisplay = ScopedService<IAppResultDisplay, AppResultDisplay, SetAppResultDisplay>;

class QuietAppResultDisplay : public IAppResultDisplay {
 public:
  bool IsPropertyDisplayed(int) override { return false; }
  // Boxes go to the prompt host, which answers without blocking.
  bool GetEvaluationMessageBoxes() override { return true; }
};

// For tests: the answers are set by the test. Safe to use from several
// threads.
class RecordingAppResultDisplay : public IAppResultDisplay {
 public:
  bool IsPropertyDisplayed(int id) override;
  bool GetEvaluationMessageBoxes() override;

  // The ids of the displayed results (none by default).
  void SetDisplayedProperties(std::vector<int> ids);
  // Whether evaluations may show message boxes (true by default).
  void SetEvaluationMessageBoxes(bool allowed);

 private:
  mutable std::mutex m_mutex;
  std::vector<int> m_displayed;
  bool m_evaluationBoxes = true;
};

}  // namespace travo
