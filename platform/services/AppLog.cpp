#include "services/AppLog.h"

namespace travo {

namespace {
QuietAppLog g_quiet;
ServiceSlot<IAppLog> g_slot{&g_quiet};
}  // namespace

IAppLog& AppLog() { return g_slot.Get(); }
void SetAppLog(IAppLog* log) { g_slot.Set(log); }

void RecordingAppLog::Add(LogKind kind, const std::string& category, const std::string& text,
                          const std::string& sourceFile, int line) {
  std::lock_guard lock(m_mutex);
  m_log.push_back({kind, category, text, sourceFile, line});
}

void RecordingAppLog::LogWarning(const std::string& text, const std::string& sourceFile, int line) {
  Add(LogKind::Warning, {}, text, sourceFile, line);
}
void RecordingAppLog::LogInfo(const std::string& text, const std::string& sourceFile, int line) {
  Add(LogKind::Info, {}, text, sourceFile, line);
}
void RecordingAppLog::LogInfoCustomer(const std::string& text, const std::string& sourceFile, int line) {
  Add(LogKind::InfoCustomer, {}, text, sourceFile, line);
}
void RecordingAppLog::LogGeneric(const std::string& text) { Add(LogKind::Generic, {}, text, {}, 0); }
void RecordingAppLog::LogStatusMessage(const std::string& text) { Add(LogKind::StatusMessage, {}, text, {}, 0); }
void RecordingAppLog::LogCategory(const std::string& category, const std::string& text, const std::string& sourceFile,
                                  int line) {
  Add(LogKind::Category, category, text, sourceFile, line);
}
void RecordingAppLog::LogApplication(const std::string& text, const std::string& sourceFile, int line) {
  Add(LogKind::Application, {}, text, sourceFile, line);
}
void RecordingAppLog::LogScripting(const std::string& text) { Add(LogKind::Scripting, {}, text, {}, 0); }
void RecordingAppLog::LogSourceCodeMark(const std::string& sourceFile, int line) {
  Add(LogKind::SourceMark, {}, {}, sourceFile, line);
}

std::vector<RecordingAppLog::LogLine> RecordingAppLog::LogLines() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}

}  // namespace travo
