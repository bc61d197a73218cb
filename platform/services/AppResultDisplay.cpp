#include "services/AppResultDisplay.h"

#include <algorithm>
#include <utility>

namespace travo {

namespace {
QuietAppResultDisplay g_quiet;
ServiceSlot<IAppResultDisplay> g_slot{&g_quiet};
}  // namespace

IAppResultDisplay& AppResultDisplay() { return g_slot.Get(); }
void SetAppResultDisplay(IAppResultDisplay* display) { g_slot.Set(display); }

bool RecordingAppResultDisplay::IsPropertyDisplayed(int id) {
  std::lock_guard lock(m_mutex);
  return std::find(m_displayed.begin(), m_displayed.end(), id) != m_displayed.end();
}

bool RecordingAppResultDisplay::GetEvaluationMessageBoxes() {
  std::lock_guard lock(m_mutex);
  return m_evaluationBoxes;
}

void RecordingAppResultDisplay::SetDisplayedProperties(std::vector<int> ids) {
  std::lock_guard lock(m_mutex);
  m_displayed = std::move(ids);
}

void RecordingAppResultDisplay::SetEvaluationMessageBoxes(bool allowed) {
  std::lock_guard lock(m_mutex);
  m_evaluationBoxes = allowed;
}

}  // namespace travo
