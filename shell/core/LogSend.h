// Sending the application log to the maker's support: by mail
// (CGlobalProtocol::MailLogFile, the desktop's mail program through
// "xdg-email") and by FTP upload (CGlobalProtocol::UploadLogFile, with the
// name/comment dialog and the transfer window).
//
// The log stays open throughout: a copy taken under its lock is zipped. The
// windows come from above through ILogSendWindows; without them the dialogs
// answer as a user who cancels. Endpoints and the upload account are
// settings ("Options"); the password is never logged.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FtpTransfer.h"

namespace travo {

// Settings of section "Options".
inline constexpr const char* kLogSendSettingsSection = "Options";
inline constexpr const char* kLogUploadHostKey = "LogUploadHost";  // empty: no upload
inline constexpr const char* kLogUploadPortKey = "LogUploadPort";  // 21
inline constexpr const char* kLogUploadUserKey = "LogUploadUser";
inline constexpr const char* kLogUploadPasswordKey = "LogUploadPassword";
inline constexpr const char* kSupportMailKey = "SupportMailAddress";  // empty: the user fills it in
inline constexpr const char* kDefaultLogUploadUser = "logfiles";
inline constexpr const char* kDefaultLogUploadPassword = "47203958";

// The framework's standard mail texts.
inline constexpr const char* kNoMailSystemText = "Unable to load mail system support.";
inline constexpr const char* kInvalidMailSystemText = "Mail system DLL is invalid.";
inline constexpr const char* kMailSendFailedText = "Send Mail failed to send message.";

// The mail program and how long Send waits for it to take the message; a
// program still running then (a mail client started by it, say) has taken
// it and is left alone.
inline constexpr const char* kMailProgram = "xdg-email";
inline constexpr unsigned kMailProgramWaitMs = 10000;

// Flags of Send.
inline constexpr unsigned MAPI_LOGON_UI = 0x1;
inline constexpr unsigned MAPI_DIALOG = 0x8;

// A mail handed to the desktop's mail program, which shows it for the user
// to complete and send.
class SendMapiMail {
 public:
  // Looks the mail program up on PATH; when it is missing the standard
  // no-mail-system message is shown and the error state becomes 1.
  SendMapiMail();
  ~SendMapiMail() = default;
  SendMapiMail(const SendMapiMail&) = delete;
  SendMapiMail& operator=(const SendMapiMail&) = delete;

  // 0 none, 1 no mail program, 2 mail program unusable, 3 a recipient
  // refused, 5 an attachment refused; cleared by the call.
  int TakeError();
  // Each non-empty part between ";" becomes a "to" recipient. An address
  // that the mail program could take for an option (leading "-", blanks,
  // control characters) is refused: error state 3, false.
  bool AddRecipients(const std::string& text);
  void SetSubject(const std::string& text) { m_subject = text; }
  // A file that is not there is refused: error state 5, false. The mail
  // program names attachments by their file names.
  bool AddAttachment(const std::string& path, const std::optional<std::string>& displayName = std::nullopt);
  void SetBody(const std::string& text) { m_body = text; }
  // Runs "xdg-email --subject S --body B --attach F ... recipients" and
  // waits for it (kMailProgramWaitMs at most). True when it took the mail
  // (exit 0, or still running at the bound); otherwise the standard
  // failed-send message and false. Recipients and attachments are used up.
  bool Send(unsigned flags);

 private:
  std::string m_program;
  int m_error = 0;
  std::string m_subject;
  std::string m_body;
  std::vector<std::string> m_recipients;
  std::vector<std::string> m_attachments;
};

// The path of the mail program on PATH; empty when none is executable.
std::string FindMailProgram();

// What the user fills in before an upload.
struct LogFeedback {
  std::string name;
  std::string email;
  std::string comment;
};

// The windows of the log upload, installed by the shell's windows.
class ILogSendWindows {
 public:
  virtual ~ILogSendWindows() = default;
  // The name/comment dialog (profile section "Feedback"): true on OK, with
  // a non-empty name and e-mail address.
  virtual bool AskNameComment(LogFeedback& feedback) = 0;
  // The transfer window, modal: true when the whole file was moved.
  virtual bool RunFtpTransfer(const FtpTransferSettings& settings) = 0;
};

ILogSendWindows& LogSendWindows();
// Installs the windows; null restores the default (both dialogs cancelled).
// The caller keeps the object alive while it is installed.
void SetLogSendWindows(ILogSendWindows* windows);

// The local time that names the uploaded file; null restores the clock of
// the machine. For tests.
void SetLogSendLocalTime(std::function<std::tm()> source);

// "%Y%m%d_%H%M%S.zip".
std::string LogUploadName(const std::tm& when);

}  // namespace travo
