#include "services/AppStatus.h"

namespace travo {

namespace {
QuietAppStatus g_quiet;
ServiceSlot<IAppStatus> g_slot{&g_quiet};
}  // namespace

IAppStatus& AppStatus() { return g_slot.Get(); }
void SetAppStatus(IAppStatus* status) { g_slot.Set(status); }

void RecordingAppStatus::SetStatusMessage(const std::string& text, int flag, int) {
  std::lock_guard lock(m_mutex);
  m_status.push_back({text, flag});
}

void RecordingAppStatus::SetStatusProgress(double percent) {
  std::lock_guard lock(m_mutex);
  m_progress.push_back(percent);
}

void RecordingAppStatus::ProcessPaintMessages() {
  std::lock_guard lock(m_mutex);
  ++m_paints;
}

bool RecordingAppStatus::IsEscapePressed() {
  std::lock_guard lock(m_mutex);
  return m_escape;
}

void RecordingAppStatus::ClearEscapePressed() {
  std::lock_guard lock(m_mutex);
  m_escape = false;
}

void RecordingAppStatus::PlayAppSound(int kind) {
  std::lock_guard lock(m_mutex);
  m_sounds.push_back(kind);
}

void RecordingAppStatus::SetEscapePressed(bool pressed) {
  std::lock_guard lock(m_mutex);
  m_escape = pressed;
}

std::vector<RecordingAppStatus::StatusText> RecordingAppStatus::StatusTexts() const {
  std::lock_guard lock(m_mutex);
  return m_status;
}
std::vector<double> RecordingAppStatus::StatusProgress() const {
  std::lock_guard lock(m_mutex);
  return m_progress;
}
std::vector<int> RecordingAppStatus::Sounds() const {
  std::lock_guard lock(m_mutex);
  return m_sounds;
}
int RecordingAppStatus::PaintCount() const {
  std::lock_guard lock(m_mutex);
  return m_paints;
}

}  // namespace travo
