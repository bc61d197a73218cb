/*
 * Keeps two process-wide values for the test probe, the hold flag for frame events and the count
 * of periodic passes, and implements the frame that records its calls. Most recorder methods
 * format their arguments and hand the text to one locked append; the bar queries and the bar setup
 * touch only the bar flags and leave no record.
 */
#include "AppFrame.h"

#include <atomic>

#include "Format.h"

namespace travo {

namespace {
std::atomic<bool> g_frameEventsHeld{false};
std::atomic<uint64_t> g_periodicPasses{0};
}  // namespace

void HoldFrameDeviceEvents(bool hold) { g_frameEventsHeld = hold; }
bool FrameDeviceEventsHeld() { return g_frameEventsHeld; }
void CountPeriodicPass() { ++g_periodicPasses; }
uint64_t PeriodicPasses() { return g_periodicPasses; }

// Takes the mutex itself, so a caller must not hold it already: std::mutex cannot be locked twice
// by one thread.
void RecordingAppFrame::Add(std::string call) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(std::move(call));
}

void RecordingAppFrame::SetStatusText(const std::string& text, bool prominent) {
  Add(StrFormat("StatusText %s %d", text.c_str(), prominent ? 1 : 0));
}
void RecordingAppFrame::SetStatusProgress(double percent) { Add(StrFormat("Progress %g", percent)); }
void RecordingAppFrame::ProcessPaintMessages() { Add("Paint"); }
// An index outside 0 to 2 reads as no bar, and SetBarExists ignores it likewise.
bool RecordingAppFrame::HasApplicationBar(int index) {
  std::lock_guard lock(m_mutex);
  return index >= 0 && index < 3 && m_bars[index];
}
void RecordingAppFrame::ShowApplicationBar(int index, bool shown) {
  Add(StrFormat("ShowBar %d %d", index, shown ? 1 : 0));
}
void RecordingAppFrame::OnBarDeviceEvent(int index, uint32_t event, std::intptr_t) {
  Add(StrFormat("BarEvent %d %u", index, event));
}
void RecordingAppFrame::OnFrameDeviceEvent(uint32_t event, std::intptr_t) { Add(StrFormat("FrameEvent %u", event)); }
void RecordingAppFrame::UpdateAllViews(CObject*, uint32_t event, std::intptr_t) { Add(StrFormat("Views %u", event)); }
void RecordingAppFrame::PostCommand(unsigned id) { Add(StrFormat("PostCommand %u", id)); }

void RecordingAppFrame::SetBarExists(int index, bool exists) {
  std::lock_guard lock(m_mutex);
  if (index >= 0 && index < 3) m_bars[index] = exists;
}
std::vector<std::string> RecordingAppFrame::Calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}
void RecordingAppFrame::ClearCalls() {
  std::lock_guard lock(m_mutex);
  m_calls.clear();
}

}  // namespace travo
