// The commands that send the log to support: 309 mails it, 32876 ("Send
// Log File to Kestrelon") uploads it; and the windows they use
// (CDialogNameComment, CFTPTransferDlg), installed as the log's
// travo::ILogSendWindows for the life of the object. main.cpp makes one.
// GUI thread only.
#pragma once

#include <functional>

#include "CommandIds.h"
#include "LogSend.h"

class QWidget;

namespace travo {

class CommandTable;
class ShellApp;

// The log's dialogs as real windows over `parent`'s window (may give null).
class QtLogSendWindows : public ILogSendWindows {
 public:
  explicit QtLogSendWindows(std::function<QWidget*()> parent) : m_parent(std::move(parent)) {}
  bool AskNameComment(LogFeedback& feedback) override;
  bool RunFtpTransfer(const FtpTransferSettings& settings) override;

 private:
  std::function<QWidget*()> m_parent;
};

class LogSendCommands {
 public:
  explicit LogSendCommands(ShellApp& shell);
  ~LogSendCommands();
  LogSendCommands(const LogSendCommands&) = delete;
  LogSendCommands& operator=(const LogSendCommands&) = delete;

 private:
  QtLogSendWindows m_windows;
};

}  // namespace travo
