#include "LogSendCommands.h"

#include "CommandTable.h"
#include "DialogNameComment.h"
#include "FTPTransferDlg.h"
#include "GlobalProtocol.h"
#include "MainFrame.h"
#include "ShellApp.h"
#include "services/AppCounters.h"

namespace travo {

bool QtLogSendWindows::AskNameComment(LogFeedback& feedback) {
  CDialogNameComment dialog(m_parent ? m_parent() : nullptr);
  ScopedMessageBoxCount modal;
  if (dialog.exec() != QDialog::Accepted) return false;
  feedback = {dialog.m_strName, dialog.m_strEmail, dialog.m_strComment};
  return true;
}

bool QtLogSendWindows::RunFtpTransfer(const FtpTransferSettings& settings) {
  CFTPTransferDlg dialog(m_parent ? m_parent() : nullptr);
  dialog.m_settings = settings;
  return dialog.exec() == QDialog::Accepted;
}

LogSendCommands::LogSendCommands(ShellApp& shell) : m_windows([&shell]() -> QWidget* { return shell.GetMainFrame(); }) {
  SetLogSendWindows(&m_windows);
  CommandTable& commands = shell.Commands();
  commands.Register(travo::cmd::kMailLogFile, [] { g_GlobalProtocol.MailLogFile(); });
  commands.Register(travo::cmd::kSendLogFile, [] { g_GlobalProtocol.UploadLogFile(); });
  if (commands.GetText(travo::cmd::kSendLogFile).empty())
    commands.SetText(travo::cmd::kSendLogFile, "Send Log File to Kestrelon");
}

LogSendCommands::~LogSendCommands() {
  if (&LogSendWindows() == &m_windows) SetLogSendWindows(nullptr);
}

}  // namespace travo
