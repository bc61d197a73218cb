// DownloadFile against real peers: a Python http.server and a pyftpdlib FTP
// folder in a child process (web_fixture.py). Progress timing runs on a fake
// clock that the progress window moves, so no test waits on real time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Clock.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "Waiting.h"
#include "WebDownload.h"
#include "services/AppLog.h"

namespace {

std::string FixtureData() {
  std::string data;
  for (int i = 0; i < 12; ++i)
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  return data;  // 3072 bytes, as the fixture serves it
}

// The fixture script as a child: its ports from its first two lines; it
// ends when its standard input is closed.
class WebPeer {
 public:
  explicit WebPeer(const std::string& ftpFolder = "")
      : m_peer(Argv(ftpFolder), 2), m_httpPort(m_peer.NumberAfter("HTTP ")), m_ftpPort(m_peer.NumberAfter("FTP ")) {}
  WebPeer(const WebPeer&) = delete;
  WebPeer& operator=(const WebPeer&) = delete;

  std::string Http(const std::string& path, const std::string& credentials = "") const {
    return "http://" + credentials + "127.0.0.1:" + std::to_string(m_httpPort) + path;
  }
  std::string Ftp(const std::string& path) const {
    return "ftp://travo:ftp%20secret@127.0.0.1:" + std::to_string(m_ftpPort) + path;
  }
  bool Running() const { return m_httpPort > 0; }

 private:
  static std::vector<std::string> Argv(const std::string& ftpFolder) {
    std::vector<std::string> argv = {TRAVO_PYTHON3, TRAVO_WEB_FIXTURE};
    if (!ftpFolder.empty()) argv.push_back(ftpFolder);
    return argv;
  }
  travo::test::PeerProcess m_peer;
  int m_httpPort = 0;
  int m_ftpPort = 0;
};

// A port on which nothing listens (bound, then given up).
int ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

// A progress window whose every Cancel poll moves the fake clock on by a
// fixed step, as if each read took that long.
class ClockedProgress : public travo::IProgressWindow {
 public:
  ClockedProgress(travo::FakeClock& clock, unsigned stepMs, std::vector<std::string>& texts, std::vector<int>& percents)
      : m_clock(clock), m_step(stepMs), m_texts(texts), m_percents(percents) {}
  void SetText(const std::string& text) override { m_texts.push_back(text); }
  void SetPercent(int percent) override { m_percents.push_back(percent); }
  void PumpMessages() override {}
  bool IsCancelled() override {
    m_clock.Advance(m_step);
    return false;
  }
  void Close() override {}

 private:
  travo::FakeClock& m_clock;
  unsigned m_step;
  std::vector<std::string>& m_texts;
  std::vector<int>& m_percents;
};

class ClockedHost : public travo::DefaultPromptHost {
 public:
  ClockedHost(travo::FakeClock& clock, unsigned stepMs) : m_clock(clock), m_step(stepMs) {}
  std::unique_ptr<travo::IProgressWindow> OpenProgress(const std::string& text) override {
    texts.push_back(text);
    return std::make_unique<ClockedProgress>(m_clock, m_step, texts, percents);
  }
  std::vector<std::string> texts;
  std::vector<int> percents;

 private:
  travo::FakeClock& m_clock;
  unsigned m_step;
};

class WebDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.Running()) << "the web fixture did not start"; }
  WebPeer peer;
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
};

TEST_F(WebDownloadTest, AnEmptyAnswerIsYesAndLeavesTheDataAsItWas) {
  std::string data = "kept";
  EXPECT_EQ(DownloadFile(peer.Http("/empty"), data, 1, 5000), "YES");
  EXPECT_EQ(data, "kept");
}

TEST_F(WebDownloadTest, TheBytesAreAppendedUnchanged) {
  struct Case {
    const char* path;
    int queryLength;
  };
  for (const Case& c : {Case{"/data", 1}, Case{"/data", 0}, Case{"/unsized", 1}, Case{"/redirect", 0}}) {
    std::string data = "head:";
    EXPECT_EQ(DownloadFile(peer.Http(c.path), data, c.queryLength, 5000), "YES") << c.path;
    EXPECT_EQ(data, "head:" + FixtureData()) << c.path << " flag " << c.queryLength;
  }
}

TEST_F(WebDownloadTest, TheRequestAsksPastEveryCache) {
  std::string data;
  ASSERT_EQ(DownloadFile(peer.Http("/nocache"), data, 0, 5000), "YES");
  EXPECT_EQ(data, "no-cache");
}

TEST_F(WebDownloadTest, ASlowBodyShowsItsProgressOncePerSecond) {
  travo::FakeClock clock;
  travo::ScopedClock scopedClock(clock);
  // Six reads of 512 bytes, each taking 600 ms: the text changes before the
  // third read (1200 ms passed) and before the fifth.
  ClockedHost host(clock, 600);
  travo::ScopedPromptHost scoped(host);
  std::string data;
  ASSERT_EQ(DownloadFile(peer.Http("/data"), data, 1, 5000), "YES");
  ASSERT_EQ(host.texts.size(), 3u);
  EXPECT_EQ(host.texts[1], "Downloaded 1k of 3k (1.02kByte/s)");
  EXPECT_EQ(host.texts[2], "Downloaded 2k of 3k (1.02kByte/s)");
  EXPECT_EQ(host.percents, (std::vector<int>{33, 66}));

  // Without the length: the short text and no percentage.
  host.texts.clear();
  host.percents.clear();
  data.clear();
  ASSERT_EQ(DownloadFile(peer.Http("/data"), data, 0, 5000), "YES");
  ASSERT_EQ(host.texts.size(), 3u);
  EXPECT_EQ(host.texts[1], "Downloaded 1k(1.02kByte/s)");
  EXPECT_EQ(host.percents, (std::vector<int>{0, 0}));
}

TEST_F(WebDownloadTest, AFastBodyNeverChangesTheText) {
  travo::FakeClock clock;
  travo::ScopedClock scopedClock(clock);
  ClockedHost host(clock, 100);  // 6 reads, 600 ms in all
  travo::ScopedPromptHost scoped(host);
  std::string data;
  ASSERT_EQ(DownloadFile(peer.Http("/data"), data, 1, 5000), "YES");
  EXPECT_EQ(host.texts.size(), 1u);  // only the text it opened with
  EXPECT_TRUE(host.percents.empty());
}

TEST_F(WebDownloadTest, CancelKeepsTheBytesSoFar) {
  prompts.PushProgressCancelAfter(2);  // the third read is the last
  std::string data = "x";
  EXPECT_EQ(DownloadFile(peer.Http("/data"), data, 1, 5000), "User Interruption");
  EXPECT_EQ(data, "x" + FixtureData().substr(0, 3 * 512));
}

TEST_F(WebDownloadTest, ErrorsAreClassifiedWithTheLengthFlag) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  struct Case {
    std::string address;
    int queryLength;
    std::string status;
  };
  const Case cases[] = {
      {peer.Http("/secret"), 1, "wrong password"},
      {peer.Http("/secret", "customer:wrong@"), 1, "wrong password"},
      {peer.Http("/missing"), 1, "file not found"},
      {peer.Http("/missing"), 0, "HTTP status 404"},
      {closed, 1, "Download Failed"},
      {closed, 0, "Couldn't connect to server"},
      // Only web and FTP addresses are fetched.
      {"file:///etc/hostname", 0, "Unsupported protocol"},
  };
  for (const Case& c : cases) {
    std::string data = "kept";
    EXPECT_EQ(DownloadFile(c.address, data, c.queryLength, 5000), c.status) << c.address;
    EXPECT_EQ(data, "kept") << "an error answer is no data: " << c.address;
  }
}

TEST_F(WebDownloadTest, CredentialsInTheAddressLogInAndNeverReachTheLog) {
  travo::RecordingAppLog log;
  travo::ScopedAppLog scopedLog(log);
  std::string data;
  EXPECT_EQ(DownloadFile(peer.Http("/secret", "customer:" + travo::PercentEncode("pass:word@1") + "@"), data, 1, 5000),
            "YES");
  EXPECT_EQ(data, "granted");
  DownloadFile(peer.Http("/missing", "customer:pass%3Aword%401@"), data, 1, 5000);
  ASSERT_FALSE(log.LogLines().empty());
  for (const auto& line : log.LogLines()) {
    EXPECT_EQ(line.text.find("pass"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("customer"), std::string::npos) << line.text;
  }
}

TEST(WebDownloadFtp, AFolderListingAndAFile) {
  travo::test::TempDir folder;
  travo::test::WriteText(folder.File("TravoVersion.txt"), "<;3.4;host/Setup.sh\r\n");
  WebPeer peer(folder.Path().string());
  ASSERT_TRUE(peer.Running());
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts(prompts);
  std::string listing;
  ASSERT_EQ(DownloadFile(peer.Ftp("/"), listing, 0, 5000), "YES");
  EXPECT_NE(listing.find("TravoVersion.txt"), std::string::npos) << listing;
  std::string file;
  ASSERT_EQ(DownloadFile(peer.Ftp("/TravoVersion.txt"), file, 1, 5000), "YES");
  EXPECT_EQ(file, "<;3.4;host/Setup.sh\r\n");
  std::string missing = "kept";
  EXPECT_EQ(DownloadFile(peer.Ftp("/none.txt"), missing, 0, 5000).empty(), false);
  EXPECT_EQ(missing, "kept");
}

// A server that takes the connection and never answers would hold a plain
// download until the stall time-out (a minute); the transfer bound ends it.
TEST(WebDownloadBound, ASilentServerEndsAtTheTransferBound) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts(prompts);
  std::string data;
  const auto start = std::chrono::steady_clock::now();
  const std::string status =
      DownloadFileWithin("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x", data, 0, 600, 300);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(status, "YES");
  EXPECT_TRUE(data.empty());
  ::close(listener);
}

TEST(WebAddress, CredentialsAreCutFromTheAuthorityOnly) {
  struct Case {
    const char* address;
    const char* shown;
  };
  const Case cases[] = {
      {"http://user:pw@host/path", "http://host/path"}, {"http://user:p%40w@host:81/a@b", "http://host:81/a@b"},
      {"ftp://host/folder/", "ftp://host/folder/"},     {"user:pw@host/path", "host/path"},
      {"http://host/a?x=u@v", "http://host/a?x=u@v"},
  };
  for (const Case& c : cases) EXPECT_EQ(travo::AddressWithoutCredentials(c.address), c.shown) << c.address;
  EXPECT_EQ(travo::PercentEncode("a b:c@d/e~"), "a%20b%3Ac%40d%2Fe~");
}

}  // namespace
