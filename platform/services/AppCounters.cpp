#include "services/AppCounters.h"

#include "PromptHost.h"

namespace travo {

namespace {
QuietAppCounters g_quiet;
ServiceSlot<IAppCounters> g_slot{&g_quiet};
}  // namespace

IAppCounters& AppCounters() { return g_slot.Get(); }
void SetAppCounters(IAppCounters* counters) { g_slot.Set(counters); }

int QuietAppCounters::AppMessageBox(const std::string& text, unsigned flags) {
  ScopedMessageBoxCount count(*this);
  return PromptHost().MessageBox(text, std::string(), flags);
}

int RecordingAppCounters::AppMessageBox(const std::string& text, unsigned flags) {
  // Not under the mutex: the box may take a while and the prompt host may
  // call back into these counters.
  int result = QuietAppCounters::AppMessageBox(text, flags);
  std::lock_guard lock(m_mutex);
  m_boxes.push_back({text, flags, result});
  return result;
}

std::vector<RecordingAppCounters::MessageBoxCall> RecordingAppCounters::MessageBoxes() const {
  std::lock_guard lock(m_mutex);
  return m_boxes;
}

}  // namespace travo
