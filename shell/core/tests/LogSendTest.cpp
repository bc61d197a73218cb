// Sending the log: the transfer texts, the FTP transfer against a pyftpdlib
// server on loopback, the mail through a stub "xdg-email" on a private PATH,
// and the upload with its zip checked by Python's zipfile.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Clock.h"
#include "FtpTransfer.h"
#include "GlobalProtocol.h"
#include "LogFtpPeer.h"
#include "LogSend.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "services/AppEnvironment.h"
#include "services/AppSettings.h"

namespace {
// Set while a test needs every new thread refused, as when the process has
// run out of threads.
std::atomic<bool> g_refuseThreads{false};
}  // namespace

// Takes the place of the C library's for this test program; passes on to it
// unless threads are refused.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  if (g_refuseThreads) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attr, start, arg);
}

namespace {

namespace fs = std::filesystem;
using travo::test::ReadText;
using travo::test::WriteText;

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return data;
}

// ---- Texts

TEST(TransferTexts, SizesRatesAndTimesLeft) {
  const struct {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 Bytes"},   {512, "512 Bytes"},     {1023, "1023 Bytes"}, {1024, "1.0 KB"},
               {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.00 MB"}, {5767168, "5.50 MB"}};
  for (const auto& row : sizes) EXPECT_EQ(travo::FormatTransferSize(row.bytes), row.text) << row.bytes;

  const struct {
    double kbPerSecond;
    const char* text;
  } rates[] = {{0.0, "0 Bytes/Sec"}, {0.5, "512 Bytes/Sec"}, {0.999, "1023 Bytes/Sec"}, {1.0, "1.00 KB/Sec"},
               {9.5, "9.50 KB/Sec"}, {10.0, "10 KB/Sec"},    {123.4, "123 KB/Sec"}};
  for (const auto& row : rates) EXPECT_EQ(travo::FormatTransferRate(row.kbPerSecond), row.text) << row.kbPerSecond;

  const struct {
    uint64_t seconds;
    const char* text;
  } times[] = {{0, "0 sec"},        {59, "59 sec"},          {60, "1 min"},
               {61, "1 min 1 sec"}, {3599, "59 min 59 sec"}, {3600, "60 min"}};
  for (const auto& row : times) EXPECT_EQ(travo::FormatTimeLeft(row.seconds), row.text) << row.seconds;

  // 2 s for the first quarter: 6 s for the rest; nothing done yet or all
  // done leaves nothing to estimate.
  EXPECT_EQ(travo::EstimateSecondsLeft(2000, 250, 1000), 6u);
  EXPECT_EQ(travo::EstimateSecondsLeft(2000, 0, 1000), 0u);
  EXPECT_EQ(travo::EstimateSecondsLeft(2000, 1000, 1000), 0u);
}

// Records what a transfer shows; answers the replace question as told and
// can pull the cancel flag once data moves.
class RecordingView : public travo::IFtpTransferView {
 public:
  void SetStatus(const std::string& text) override { Add(statuses, text); }
  void SetProgressRange(uint32_t kilobytes) override { range = kilobytes; }
  void SetProgress(uint32_t kilobytes, const std::string& title) override {
    Add(titles, title);
    lastKb = kilobytes;
    if (cancelOnProgress) cancelOnProgress->store(true);
  }
  void SetRate(const std::string& text) override { Add(rates, text); }
  void SetTimeLeft(const std::string& text) override { Add(timesLeft, text); }
  bool AskReplaceRemote(const std::string& remote) override {
    Add(questions, remote);
    return replace;
  }
  std::vector<std::string> Get(const std::vector<std::string>& list) {
    std::lock_guard lock(mutex);
    return list;
  }

  std::mutex mutex;
  std::vector<std::string> statuses, titles, rates, timesLeft, questions;
  uint32_t range = 0;
  uint32_t lastKb = 0;
  bool replace = true;
  std::atomic<bool>* cancelOnProgress = nullptr;

 private:
  void Add(std::vector<std::string>& list, const std::string& text) {
    std::lock_guard lock(mutex);
    list.push_back(text);
  }
};

TEST(TransferTexts, MeterPacesTitleRateAndTimeLeft) {
  RecordingView view;
  travo::FtpProgressMeter meter(view, "log.zip", 4096, 10'000);
  meter.Update(1024, 10'100);  // 25 %, inside the first second: no rate yet
  meter.Update(1030, 10'200);  // still 25 %: no new title
  meter.Update(2048, 11'000);  // 50 %, a second on: rate and time left
  meter.Update(3072, 11'500);  // 75 %, half a second later: no rate
  EXPECT_EQ(view.titles, (std::vector<std::string>{"25% of log.zip Completed", "50% of log.zip Completed",
                                                   "75% of log.zip Completed"}));
  EXPECT_EQ(view.lastKb, 3u);
  EXPECT_EQ(view.rates, std::vector<std::string>{"2.05 KB/Sec"});
  EXPECT_EQ(view.timesLeft, std::vector<std::string>{"1 sec (2.0 KB of 4.0 KB copied)"});

  RecordingView small;
  travo::FtpProgressMeter meter512(small, "a.zip", 512, 0);
  meter512.Update(512, 1000);
  EXPECT_EQ(small.timesLeft, std::vector<std::string>{"0 sec (512 Bytes of 512 Bytes copied)"});
  EXPECT_EQ(small.rates, std::vector<std::string>{"524 Bytes/Sec"});
}

// ---- Transfers against the FTP peer

class FtpTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Served()); }
  std::string Served() const { return m_dir.File("served"); }
  travo::FtpTransferSettings Settings(const std::string& local, const std::string& remote, bool download,
                                      const logtest::FtpPeer& peer) const {
    travo::FtpTransferSettings s;
    s.host = "127.0.0.1";
    s.port = peer.Port();
    s.user = logtest::kUser;
    s.password = logtest::kPassword;
    s.localFile = local;
    s.remoteFile = remote;
    s.download = download;
    return s;
  }
  travo::FtpTransferResult Run(const travo::FtpTransferSettings& s, RecordingView& view) {
    travo::FtpLocalFile local;
    local.file = std::fopen(s.localFile.c_str(), s.download ? "wb" : "rb");
    EXPECT_NE(local.file, nullptr);
    travo::FtpTransferResult result = travo::RunFtpTransfer(s, local, view, m_cancel);
    EXPECT_EQ(local.file, nullptr) << "the local file stays open";
    return result;
  }

  travo::test::TempDir m_dir;
  std::atomic<bool> m_cancel{false};
};

TEST_F(FtpTransferTest, UploadAndDownloadMoveTheWholeFileWithTheirStatusLines) {
  logtest::FtpPeer peer(Served());
  ASSERT_TRUE(peer.Running());
  const std::string data = Pattern(5000);
  WriteText(m_dir.File("up.bin"), data);

  RecordingView up;
  auto result = Run(Settings(m_dir.File("up.bin"), "up.bin", false, peer), up);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadText(Served() + "/up.bin"), data);
  EXPECT_EQ(up.statuses, (std::vector<std::string>{"Resolving name: 127.0.0.1", "Resolved name to 127.0.0.1",
                                                   "Connecting to 127.0.0.1", "Connected to 127.0.0.1",
                                                   "Getting file information", "Uploading the file"}));
  EXPECT_EQ(up.range, 5u);  // (5000 + 512) / 1024
  EXPECT_TRUE(up.questions.empty());
  ASSERT_FALSE(up.titles.empty());
  EXPECT_EQ(up.titles.back(), "100% of up.bin Completed");

  RecordingView down;
  result = Run(Settings(m_dir.File("down.bin"), "up.bin", true, peer), down);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadText(m_dir.File("down.bin")), data);
  EXPECT_EQ(down.statuses.back(), "Retrieving the file");
  EXPECT_EQ(down.range, 5u);
}

TEST_F(FtpTransferTest, AnExistingRemoteFileIsReplacedOnlyWhenTheUserSaysSo) {
  logtest::FtpPeer peer(Served());
  ASSERT_TRUE(peer.Running());
  WriteText(Served() + "/log.zip", "old");
  WriteText(m_dir.File("log.zip"), "new contents");

  RecordingView refuse;
  refuse.replace = false;
  auto result = Run(Settings(m_dir.File("log.zip"), "log.zip", false, peer), refuse);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(refuse.questions, std::vector<std::string>{"log.zip"});
  EXPECT_EQ(ReadText(Served() + "/log.zip"), "old");
  EXPECT_TRUE(fs::exists(m_dir.File("log.zip"))) << "an upload never removes its local file";

  RecordingView accept;
  result = Run(Settings(m_dir.File("log.zip"), "log.zip", false, peer), accept);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadText(Served() + "/log.zip"), "new contents");
}

// A loopback port whose listener takes connections (the kernel completes
// them) but never says a word.
class SilentServer {
 public:
  SilentServer() {
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_socket, 4);
    socklen_t length = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(m_socket); }
  int Port() const { return m_port; }

 private:
  int m_socket = -1;
  int m_port = 0;
};

TEST_F(FtpTransferTest, FailuresNameTheirStepAndLeaveNoPartialDownload) {
  logtest::FtpPeer peer(Served());
  ASSERT_TRUE(peer.Running());
  SilentServer silent;
  // The connect time-out covers the greeting and the log-in too, so rows
  // that talk to the peer keep the default: a peer slowed down by a loaded
  // machine must not turn their failure into a connect failure. Only the
  // silent server needs a short one, and only it shows the bound.
  const unsigned kDefaultConnect = travo::FtpTransferSettings{}.connectTimeoutMs;
  const struct {
    const char* name;
    std::string remote;
    std::string password;
    int port;  // 0: the peer's
    unsigned connectTimeoutMs;
    const char* prefix;
  } rows[] = {
      {"missing remote file", "nothing.bin", logtest::kPassword, 0, kDefaultConnect,
       "An error occurred while attempting to open the specified remote file, Error:"},
      {"wrong password", "x.bin", "wrong", 0, kDefaultConnect, "An error occurred connecting to the server, Error:"},
      {"nobody listening", "x.bin", logtest::kPassword, 1, kDefaultConnect,
       "An error occurred connecting to the server, Error:"},
      {"server never greets", "x.bin", logtest::kPassword, silent.Port(), 300,
       "An error occurred connecting to the server, Error:"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = Settings(m_dir.File("down.bin"), row.remote, true, peer);
    s.password = row.password;
    s.connectTimeoutMs = row.connectTimeoutMs;
    if (row.port) s.port = row.port;
    RecordingView view;
    const auto start = std::chrono::steady_clock::now();
    auto result = Run(s, view);
    if (row.connectTimeoutMs < kDefaultConnect) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "bounded by the connect time-out";
    }
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.error.rfind(row.prefix, 0), 0u) << result.error;
    EXPECT_EQ(result.error.find(logtest::kPassword), std::string::npos);
    EXPECT_FALSE(fs::exists(m_dir.File("down.bin")));
  }
}

TEST_F(FtpTransferTest, CancelStopsAThrottledDownloadAndRemovesThePartialFile) {
  WriteText(Served() + "/big.bin", Pattern(400'000));
  logtest::FtpPeer peer(Served(), 20'000);  // 20 s for the whole file
  ASSERT_TRUE(peer.Running());
  RecordingView view;
  view.cancelOnProgress = &m_cancel;
  const auto start = std::chrono::steady_clock::now();
  auto result = Run(Settings(m_dir.File("big.bin"), "big.bin", true, peer), view);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.error.empty()) << result.error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(m_dir.File("big.bin")));
}

// ---- Mail and upload of the log

// Answers the name dialog from a script and runs the transfer without a
// window, answering "yes" to a replace question.
class ScriptedWindows : public travo::ILogSendWindows {
 public:
  bool AskNameComment(travo::LogFeedback& feedback) override {
    ++asked;
    if (!answer) return false;
    feedback = *answer;
    return true;
  }
  bool RunFtpTransfer(const travo::FtpTransferSettings& settings) override {
    transfers.push_back(settings);
    // What the log folder holds while the transfer runs.
    during.clear();
    for (const auto& entry : fs::directory_iterator(fs::path(settings.localFile).parent_path()))
      during.push_back(entry.path().filename().string());
    std::sort(during.begin(), during.end());
    zipListing = logtest::ListZip(settings.localFile);
    travo::FtpLocalFile local;
    local.file = std::fopen(settings.localFile.c_str(), "rb");
    RecordingView view;
    std::atomic<bool> cancel{false};
    return travo::RunFtpTransfer(settings, local, view, cancel).ok;
  }

  int asked = 0;
  std::optional<travo::LogFeedback> answer;
  std::vector<travo::FtpTransferSettings> transfers;
  std::vector<std::string> during;
  std::string zipListing;
};

class LogSendTest : public ::testing::Test {
 protected:
  LogSendTest()
      : m_state("XDG_STATE_HOME", m_dir.File("state")),
        m_path("PATH", m_dir.File("bin")),
        m_hostScope(m_host),
        m_settingsScope(m_settings) {
    fs::create_directories(m_dir.File("bin"));
    fs::create_directories(m_dir.File("served"));
    travo::SetLogSendWindows(&m_windows);
    travo::SetLogSendLocalTime([] {
      std::tm when{};
      when.tm_year = 2024 - 1900;
      when.tm_mon = 2;
      when.tm_mday = 5;
      when.tm_hour = 14;
      when.tm_min = 7;
      when.tm_sec = 9;
      return when;
    });
    m_log.Open();
    m_log.LogGeneric("line before sending");
  }
  ~LogSendTest() override {
    travo::SetLogSendWindows(nullptr);
    travo::SetLogSendLocalTime(nullptr);
  }

  std::string LogFolder() const { return m_dir.File("state") + "/travo"; }
  std::vector<std::string> LogFolderFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(LogFolder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& record : m_host.Requests())
      if (record.kind == travo::PromptKind::MessageBox) texts.push_back(record.text);
    return texts;
  }
  // A mail program that records its arguments, one a line, keeps a copy of
  // the attachment and ends with `exitCode`.
  void WriteMailStub(int exitCode) {
    const std::string bin = m_dir.File("bin");
    const std::string path = bin + "/xdg-email";
    WriteText(path, "#!/bin/sh\nPATH=/usr/bin:/bin\nprev=\n: > '" + bin + "/args'\n" +
                        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + bin + "/args'\n" +
                        "  if [ \"$prev\" = --attach ]; then cp \"$a\" '" + bin +
                        "/attached.zip'; fi; prev=$a; done\n" + "exit " + std::to_string(exitCode) + "\n");
    ::chmod(path.c_str(), 0755);
  }
  void UploadTo(const logtest::FtpPeer& peer) {
    m_settings.WriteSettingString("Options", travo::kLogUploadHostKey, "127.0.0.1");
    m_settings.WriteSettingInt("Options", travo::kLogUploadPortKey, peer.Port());
  }

  travo::test::TempDir m_dir;
  travo::test::ScopedEnv m_state;
  travo::test::ScopedEnv m_path;
  travo::ScriptedPromptHost m_host;
  travo::ScopedPromptHost m_hostScope;
  travo::RecordingAppSettings m_settings;
  travo::ScopedAppSettings m_settingsScope;
  ScriptedWindows m_windows;
  CGlobalProtocol m_log;
};

TEST_F(LogSendTest, MailWithoutAMailProgramShowsTheStandardTextAndLeavesNoZip) {
  m_log.MailLogFile();
  EXPECT_EQ(Messages(), std::vector<std::string>{travo::kNoMailSystemText});
  EXPECT_EQ(LogFolderFiles(), std::vector<std::string>{"travo.log"});
  EXPECT_TRUE(m_log.IsOpen());
}

TEST_F(LogSendTest, MailHandsSubjectBodyRecipientAndTheZippedLogToTheMailProgram) {
  WriteMailStub(0);
  m_settings.WriteSettingString("Options", travo::kSupportMailKey, "support@example.com;;second@example.com");
  m_log.MailLogFile();
  EXPECT_TRUE(Messages().empty());
  const std::string zip = LogFolder() + "/travo.log.zip";
  EXPECT_EQ(ReadText(m_dir.File("bin/args")),
            "--subject\nTrevanor Protocol\n--body\nEnter your comments here\n"
            "--attach\n" +
                zip + "\nsupport@example.com\nsecond@example.com\n");
  const std::string listing = logtest::ListZip(m_dir.File("bin/attached.zip"));
  EXPECT_EQ(listing.substr(0, listing.find("--\n")), "travo.log.txt\n");
  EXPECT_NE(listing.find("line before sending"), std::string::npos);
  // The log stayed open throughout and goes on.
  ASSERT_TRUE(m_log.IsOpen());
  m_log.LogGeneric("line after sending");
  EXPECT_NE(ReadText(LogFolder() + "/travo.log").find("line after sending"), std::string::npos);
  EXPECT_FALSE(fs::exists(LogFolder() + "/travo.log.txt"));
}

TEST_F(LogSendTest, AMailRefusedByTheMailProgramIsAFailure) {
  WriteMailStub(3);
  m_log.MailLogFile();
  EXPECT_EQ(Messages(), std::vector<std::string>{travo::kMailSendFailedText});
  EXPECT_EQ(LogFolderFiles(), std::vector<std::string>{"travo.log"});
}

TEST_F(LogSendTest, AMailProgramThatNoThreadCanWaitForStillHasTheMail) {
  WriteMailStub(0);
  travo::SendMapiMail mail;
  ASSERT_TRUE(mail.AddRecipients("a@example.com"));
  g_refuseThreads = true;
  bool sent = false;
  EXPECT_NO_THROW(sent = mail.Send(travo::MAPI_DIALOG));
  g_refuseThreads = false;
  EXPECT_TRUE(sent);
  EXPECT_TRUE(Messages().empty());
  // Nobody waits for it, so its arguments arrive when they do.
  const auto start = std::chrono::steady_clock::now();
  while (ReadText(m_dir.File("bin/args")).find("a@example.com") == std::string::npos &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::yield();
  EXPECT_EQ(ReadText(m_dir.File("bin/args")), "--subject\n\n--body\n\na@example.com\n");
}

TEST_F(LogSendTest, MailRefusesAddressesTheMailProgramWouldTakeForOptionsAndMissingAttachments) {
  WriteMailStub(0);
  travo::SendMapiMail mail;
  EXPECT_EQ(mail.TakeError(), 0);
  EXPECT_TRUE(mail.AddRecipients("a@example.com"));
  for (const char* bad : {"--attach=/etc/passwd", "a@example.com;-x", "two words@example.com"}) {
    EXPECT_FALSE(mail.AddRecipients(bad)) << bad;
    EXPECT_EQ(mail.TakeError(), 3);
    EXPECT_EQ(mail.TakeError(), 0) << "taking clears the state";
  }
  EXPECT_FALSE(mail.AddAttachment(m_dir.File("none.zip")));
  EXPECT_EQ(mail.TakeError(), 5);
  EXPECT_TRUE(mail.Send(travo::MAPI_DIALOG));
  EXPECT_EQ(ReadText(m_dir.File("bin/args")), "--subject\n\n--body\n\na@example.com\n");
}

TEST_F(LogSendTest, UploadStoresTheTimeNamedZipOfLogCopyAndInfoFileAndCleansUp) {
  logtest::FtpPeer peer(m_dir.File("served"));
  ASSERT_TRUE(peer.Running());
  UploadTo(peer);
  m_windows.answer = travo::LogFeedback{"Ann Example", "ann@example.com", "It stopped"};
  m_log.UploadLogFile();

  ASSERT_EQ(m_windows.transfers.size(), 1u);
  const auto& s = m_windows.transfers[0];
  EXPECT_EQ(s.remoteFile, "20240305_140709.zip");
  EXPECT_EQ(s.localFile, LogFolder() + "/travo.log.zip");
  EXPECT_FALSE(s.download);
  EXPECT_TRUE(s.binary);
  EXPECT_EQ(s.user, "logfiles");
  EXPECT_EQ(s.password, "47203958");
  EXPECT_EQ(m_windows.during,
            (std::vector<std::string>{"travo.log", "travo.log.txt", "travo.log.zip", "travo.log_info.txt"}));
  EXPECT_EQ(Messages(), std::vector<std::string>{"File has been uploaded"});

  const std::string stored = m_dir.File("served/20240305_140709.zip");
  ASSERT_TRUE(fs::exists(stored));
  const std::string listing = logtest::ListZip(stored);
  EXPECT_EQ(listing.substr(0, listing.find("--\n")), "travo.log.txt\ntravo.log_info.txt\n");
  EXPECT_NE(listing.find("line before sending"), std::string::npos);
  EXPECT_NE(listing.find("\nAnn Example\nann@example.com\nIt stopped\n"), std::string::npos) << listing;
  EXPECT_EQ(LogFolderFiles(), std::vector<std::string>{"travo.log"});
  EXPECT_TRUE(m_log.IsOpen());
  // No trace of the account in the log.
  EXPECT_EQ(ReadText(LogFolder() + "/travo.log").find("47203958"), std::string::npos);
}

TEST_F(LogSendTest, UploadStopsEarlyWithoutHostOrAfterCancel) {
  m_log.UploadLogFile();  // no host set
  EXPECT_EQ(m_windows.asked, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to upload file"});

  m_settings.WriteSettingString("Options", travo::kLogUploadHostKey, "127.0.0.1");
  m_log.UploadLogFile();  // the name dialog cancelled: no message, nothing made
  EXPECT_EQ(m_windows.asked, 1);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(m_windows.transfers.empty());
  EXPECT_EQ(LogFolderFiles(), std::vector<std::string>{"travo.log"});
}

TEST_F(LogSendTest, AZipOrTransferFailureReportsFailedUploadAndCleansUp) {
  logtest::FtpPeer peer(m_dir.File("served"));
  ASSERT_TRUE(peer.Running());
  UploadTo(peer);
  m_windows.answer = travo::LogFeedback{"Ann", "ann@example.com", ""};

  // A folder where the zip should go: the zip cannot be made.
  fs::create_directories(LogFolder() + "/travo.log.zip/inside");
  m_log.UploadLogFile();
  EXPECT_TRUE(m_windows.transfers.empty());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to upload file"});
  EXPECT_NE(ReadText(LogFolder() + "/travo.log").find("Could not ZIP logfile"), std::string::npos);
  fs::remove_all(LogFolder() + "/travo.log.zip");
  EXPECT_EQ(LogFolderFiles(), std::vector<std::string>{"travo.log"});

  // The server refuses the account.
  m_settings.WriteSettingString("Options", travo::kLogUploadPasswordKey, "wrong");
  m_log.UploadLogFile();
  EXPECT_EQ(m_windows.transfers.size(), 1u);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Failed to upload file", "Failed to upload file"}));
  EXPECT_EQ(LogFolderFiles(), std::vector<std::string>{"travo.log"});
  EXPECT_TRUE(fs::is_empty(m_dir.File("served")));
}

}  // namespace
