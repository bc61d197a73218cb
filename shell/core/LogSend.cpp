#include "LogSend.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "Clock.h"
#include "FileUtils.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "Network.h"
#include "Paths.h"
#include "PromptHost.h"
#include "StreamPrimitives.h"
#include "ZipArchive.h"
#include "services/AppCounters.h"
#include "services/AppSettings.h"

extern char** environ;

namespace travo {

namespace {

class CancellingLogSendWindows final : public ILogSendWindows {
 public:
  bool AskNameComment(LogFeedback&) override { return false; }
  bool RunFtpTransfer(const FtpTransferSettings&) override { return false; }
};

CancellingLogSendWindows g_cancelling;
ILogSendWindows* g_windows = nullptr;
std::function<std::tm()> g_localTime;

std::tm LocalNow() {
  if (g_localTime) return g_localTime();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An address the mail program takes as an address and nothing else.
bool IsSafeRecipient(const std::string& address) {
  if (address.empty() || address.front() == '-') return false;
  for (unsigned char c : address)
    if (c <= ' ' || c == 0x7F) return false;
  return true;
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The child's end, shared with the thread that reaps it, which outlives
// the wait when the mail program keeps running.
struct ChildWait {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int status = 0;
};

// Zips `files` into `zipPath` under their file names; a file that cannot
// be added is logged with its warning and stops the zip (nothing is left).
bool ZipFiles(CGlobalProtocol& log, const std::string& zipPath,
              const std::vector<std::pair<std::string, const char*>>& files) {
  ZipArchive zip;
  const char* failure = files.empty() ? "Could not ZIP logfile" : files.front().second;
  bool ok = false;
  try {
    zip.Open(zipPath, ZipArchive::zipCreate);
    ok = true;
    for (const auto& [path, warning] : files) {
      failure = warning;
      if (!zip.AddNewFile(path, -1, 65535)) {
        ok = false;
        break;
      }
    }
    if (ok) zip.Close();
  } catch (const CException&) {
    ok = false;
  }
  if (!ok) {
    try {
      zip.Close(true);
    } catch (const CException&) {
    }
    RemoveQuietly(zipPath);
    log.LogWarning(failure, __FILE__, __LINE__);
  }
  return ok;
}

// The three lines of the info file, each "%s\n".
bool WriteInfoFile(const std::string& path, const LogFeedback& feedback) {
  return WriteTextFile(path, StrFormat("%s\n%s\n%s\n", feedback.name.c_str(), feedback.email.c_str(),
                                       feedback.comment.c_str())) == 1;
}

}  // namespace

ILogSendWindows& LogSendWindows() { return g_windows ? *g_windows : g_cancelling; }
void SetLogSendWindows(ILogSendWindows* windows) { g_windows = windows; }
void SetLogSendLocalTime(std::function<std::tm()> source) { g_localTime = std::move(source); }

std::string LogUploadName(const std::tm& when) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &when);
  return StrFormat("%s.zip", stamp);
}

std::string FindMailProgram() {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    std::string candidate = colon > start ? folders.substr(start, colon - start) : std::string(".");
    candidate.append("/").append(kMailProgram);
    if (IsExecutableFile(candidate)) return candidate;
    start = colon + 1;
  }
  return {};
}

// ---- SendMapiMail

SendMapiMail::SendMapiMail() : m_program(FindMailProgram()) {
  if (m_program.empty()) {
    AppCounters().AppMessageBox(kNoMailSystemText, MB_OK | MB_ICONEXCLAMATION);
    m_error = 1;
  }
}

int SendMapiMail::TakeError() {
  const int error = m_error;
  m_error = 0;
  return error;
}

bool SendMapiMail::AddRecipients(const std::string& text) {
  std::vector<std::string> parts;
  SplitString(text, parts, ";");
  for (const std::string& part : parts) {
    if (!IsSafeRecipient(part)) {
      m_error = 3;
      return false;
    }
  }
  m_recipients.insert(m_recipients.end(), parts.begin(), parts.end());
  return true;
}

bool SendMapiMail::AddAttachment(const std::string& path, const std::optional<std::string>&) {
  if (!FileExists(path)) {
    m_error = 5;
    return false;
  }
  m_attachments.push_back(path);
  return true;
}

bool SendMapiMail::Send(unsigned) {
  std::vector<std::string> args = {m_program, "--subject", m_subject, "--body", m_body};
  for (const std::string& attachment : m_attachments) {
    args.push_back("--attach");
    args.push_back(attachment);
  }
  args.insert(args.end(), m_recipients.begin(), m_recipients.end());
  m_recipients.clear();
  m_attachments.clear();

  bool taken = false;
  if (!m_program.empty()) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, m_program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
      // The program runs modally for the user: nothing else of the
      // application moves meanwhile.
      ScopedMessageBoxCount modal;
      auto wait = std::make_shared<ChildWait>();
      std::thread reaper;
      try {
        reaper = std::thread([wait, pid] {
          int status = 0;
          while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
          }
          std::lock_guard lock(wait->mutex);
          wait->done = true;
          wait->status = status;
          wait->ended.notify_all();
        });
      } catch (const std::system_error&) {
        // The program runs, but nothing can watch it: it holds the message
        // as when it is still running, and stays a zombie until we exit.
      }
      if (reaper.joinable()) {
        std::unique_lock lock(wait->mutex);
        const bool ended = Clock().WaitFor(lock, wait->ended, kMailProgramWaitMs, [&wait] { return wait->done; });
        lock.unlock();
        if (ended) {
          reaper.join();
          taken = WIFEXITED(wait->status) && WEXITSTATUS(wait->status) == 0;
        } else {
          // Still running: it has started the mail client, which now holds
          // the message. The reaper collects it whenever it ends.
          reaper.detach();
          taken = true;
        }
      } else {
        taken = true;
      }
    }
  }
  if (!taken) AppCounters().AppMessageBox(kMailSendFailedText, MB_OK | MB_ICONEXCLAMATION);
  return taken;
}

}  // namespace travo

// ---- The log's two ways out

namespace {

// The log's path: the open log's, else where it would be.
std::string SendingLogPath(const CGlobalProtocol& log) {
  std::string path = log.GetPath();
  return path.empty() ? travo::UserStateFolder() + "travo.log" : path;
}

// A copy of the log at `destination`. The open log is copied under its
// lock and stays open; a closed one is copied as it lies.
bool TakeLogCopy(CGlobalProtocol& log, const std::string& logPath, const std::string& destination) {
  if (log.CopyLogFile(destination)) return true;
  std::error_code ec;
  return std::filesystem::copy_file(logPath, destination, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace

void CGlobalProtocol::MailLogFile() {
  using namespace travo;
  const std::string logPath = SendingLogPath(*this);
  const std::string copyPath = logPath + ".txt";
  const std::string zipPath = logPath + ".zip";
  bool zipped = TakeLogCopy(*this, logPath, copyPath);
  if (zipped)
    zipped = ZipFiles(*this, zipPath, {{copyPath, "Could not ZIP logfile"}});
  else
    LogWarning("Could not ZIP logfile", __FILE__, __LINE__);
  RemoveQuietly(copyPath);
  if (!zipped) {
    AppCounters().AppMessageBox("Could not ZIP logfile", MB_OK | MB_ICONSTOP);
    return;
  }
  bool sent = false;
  {
    SendMapiMail mail;
    if (mail.TakeError() == 0) {
      const std::string support = AppSettings().GetSettingString(kLogSendSettingsSection, kSupportMailKey, "");
      if (mail.AddRecipients(support) && mail.AddAttachment(zipPath)) {
        mail.SetSubject("Trevanor Protocol");
        mail.SetBody("Enter your comments here");
        sent = mail.Send(MAPI_DIALOG);
      } else {
        AppCounters().AppMessageBox(kMailSendFailedText, MB_OK | MB_ICONEXCLAMATION);
      }
    }
  }
  // The mail program may read the attachment only when the user sends the
  // mail, so a zip it has taken stays (the next mail replaces it).
  if (!sent) RemoveQuietly(zipPath);
}

void CGlobalProtocol::UploadLogFile() {
  using namespace travo;
  IAppSettings& settings = AppSettings();
  FtpTransferSettings ftp;
  ftp.host = settings.GetSettingString(kLogSendSettingsSection, kLogUploadHostKey, "");
  if (ftp.host.empty()) {
    AppCounters().AppMessageBox("Failed to upload file", MB_OK | MB_ICONSTOP);
    return;
  }
  LogFeedback feedback;
  if (!LogSendWindows().AskNameComment(feedback)) return;

  const std::string logPath = SendingLogPath(*this);
  const std::string copyPath = logPath + ".txt";
  const std::string infoPath = logPath + "_info.txt";
  const std::string zipPath = logPath + ".zip";
  bool ready = WriteInfoFile(infoPath, feedback);
  if (!ready) LogWarning("Could not ZIP infofile", __FILE__, __LINE__);
  if (ready) {
    ready = TakeLogCopy(*this, logPath, copyPath);
    if (!ready) LogWarning("Could not ZIP logfile", __FILE__, __LINE__);
  }
  if (ready)
    ready = ZipFiles(*this, zipPath, {{copyPath, "Could not ZIP logfile"}, {infoPath, "Could not ZIP infofile"}});

  bool uploaded = false;
  if (ready) {
    ftp.remoteFile = LogUploadName(LocalNow());
    ftp.localFile = zipPath;
    ftp.download = false;
    ftp.binary = true;
    const int port = settings.GetSettingInt(kLogSendSettingsSection, kLogUploadPortKey, 21);
    ftp.port = port > 0 && port <= 65535 ? port : 21;
    ftp.user = settings.GetSettingString(kLogSendSettingsSection, kLogUploadUserKey, kDefaultLogUploadUser);
    ftp.password = settings.GetSettingString(kLogSendSettingsSection, kLogUploadPasswordKey, kDefaultLogUploadPassword);
    uploaded = LogSendWindows().RunFtpTransfer(ftp);
  }
  if (uploaded)
    AppCounters().AppMessageBox("File has been uploaded", MB_OK | MB_ICONINFORMATION);
  else
    AppCounters().AppMessageBox("Failed to upload file", MB_OK | MB_ICONSTOP);
  RemoveQuietly(zipPath);
  RemoveQuietly(infoPath);
  RemoveQuietly(copyPath);
}
