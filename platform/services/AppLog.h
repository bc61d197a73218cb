// The application log as the lower layers write to it.
//
// The application object forwards these lines to its log; without it they go
// nowhere. Tests install a RecordingAppLog (ScopedAppLog).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

namespace travo {

class IAppLog {
 public:
  virtual ~IAppLog() = default;

  // One line per call.
  virtual void LogWarning(const std::string& text, const std::string& sourceFile, int line) = 0;
  virtual void LogInfo(const std::string& text, const std::string& sourceFile, int line) = 0;
  virtual void LogInfoCustomer(const std::string& text, const std::string& sourceFile, int line) = 0;
  virtual void LogGeneric(const std::string& text) = 0;
  virtual void LogStatusMessage(const std::string& text) = 0;
  // A line under the caller's own category word (for example "PDF").
  virtual void LogCategory(const std::string& category, const std::string& text, const std::string& sourceFile,
                           int line) = 0;
  // An APPLICATION line.
  virtual void LogApplication(const std::string& text, const std::string& sourceFile, int line) = 0;
  // A SCRIPTING line (a step of a command-list script), written only while
  // that category is switched on; the text is complete, a line end at its
  // end is dropped by the log.
  virtual void LogScripting(const std::string& text) = 0;
  // A line that marks the place in the code where an operation gave up.
  virtual void LogSourceCodeMark(const std::string& sourceFile, int line) = 0;
  // Cuts the log file when it has grown too large (a measurement start asks
  // for it); nothing without a log file.
  virtual void TrimLogFile() {}
};

IAppLog& AppLog();
// Installs the log; null restores the quiet default. The caller keeps the
// object alive while it is installed.
void SetAppLog(IAppLog* log);
using ScopedAppLog = ScopedService<IAppLog, AppLog, SetAppLog>;

// Without an application object every line goes nowhere.
class QuietAppLog : public IAppLog {
 public:
  void LogWarning(const std::string&, const std::string&, int) override {}
  void LogInfo(const std::string&, const std::string&, int) override {}
  void LogInfoCustomer(const std::string&, const std::string&, int) override {}
  void LogGeneric(const std::string&) override {}
  void LogStatusMessage(const std::string&) override {}
  void LogCategory(const std::string&, const std::string&, const std::string&, int) override {}
  void LogApplication(const std::string&, const std::string&, int) override {}
  void LogScripting(const std::string&) override {}
  void LogSourceCodeMark(const std::string&, int) override {}
};

// For tests: keeps every line. Safe to use from several threads.
class RecordingAppLog : public IAppLog {
 public:
  enum class LogKind {
    Warning,
    Info,
    InfoCustomer,
    Generic,
    StatusMessage,
    Category,
    Application,
    Scripting,
    SourceMark
  };
  struct LogLine {
    LogKind kind;
    std::string category;  // LogCategory only
    std::string text;
    std::string sourceFile;
    int line = 0;
  };

  void LogWarning(const std::string& text, const std::string& sourceFile, int line) override;
  void LogInfo(const std::string& text, const std::string& sourceFile, int line) override;
  void LogInfoCustomer(const std::string& text, const std::string& sourceFile, int line) override;
  void LogGeneric(const std::string& text) override;
  void LogStatusMessage(const std::string& text) override;
  void LogCategory(const std::string& category, const std::string& text, const std::string& sourceFile,
                   int line) override;
  void LogApplication(const std::string& text, const std::string& sourceFile, int line) override;
  // Recorded whether or not the category would be switched on.
  void LogScripting(const std::string& text) override;
  void LogSourceCodeMark(const std::string& sourceFile, int line) override;

  std::vector<LogLine> LogLines() const;

 private:
  void Add(LogKind kind, const std::string& category, const std::string& text, const std::string& sourceFile, int line);

  mutable std::mutex m_mutex;
  std::vector<LogLine> m_log;
};

}  // namespace travo
