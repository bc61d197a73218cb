// The program itself: build/bin/travo started offscreen in this test's
// private folders, ended by SIGTERM as a desktop session ends it; a second
// start meanwhile is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Paths.h"
#include "TestSupport.h"
#include "TrevanorApp.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A child process running the program, its standard error in a file.
class Program {
 public:
  explicit Program(const std::string& errorFile, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> strings = {TRAVO_PROGRAM};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, STDERR_FILENO);
        ::dup2(fd, STDOUT_FILENO);
      }
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::execv(TRAVO_PROGRAM, argv.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  void Signal(int signal) { ::kill(m_pid, signal); }
  // The exit code, or nothing when it has not ended within `limit`.
  std::optional<int> Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = Clock::now() + limit;
    while (!m_status) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
  }

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
};

bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ReadOrEmpty(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error) ? travo::test::ReadText(path) : std::string();
}

size_t CountOf(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) ++count;
  return count;
}

class ProgramRunTest : public ::testing::Test {
 protected:
  // Starts the program and waits for its log's start banner.
  std::unique_ptr<Program> Start(const std::string& errorFile) {
    const size_t before = CountOf(ReadOrEmpty(log), "Travo START");
    auto program = std::make_unique<Program>(errorFile);
    EXPECT_TRUE(Eventually([&] { return CountOf(ReadOrEmpty(log), "Travo START") > before; }))
        << ReadOrEmpty(errorFile);
    return program;
  }

  travo::test::TempDir temp;
  // The settings of an earlier run in this process would be found here.
  travo::test::PrivateSettingsFolder settingsFolder;
  const std::string log = travo::UserStateFolder() + "travo.log";
  const std::string data = travo::GetCommonAppDataFolder() + "Trevanor/";
  const std::string settings = data + CTrevanorApp::kSettingsFile;
  const std::string persistent = data + CTrevanorApp::kPersistentFile;
};

TEST_F(ProgramRunTest, SigtermEndsTheRunWithTheSettingsSaved) {
  std::unique_ptr<Program> first = Start(temp.File("first.txt"));
  EXPECT_FALSE(fs::exists(settings));
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), std::optional<int>(0)) << ReadOrEmpty(temp.File("first.txt"));
  EXPECT_TRUE(fs::exists(settings));
  EXPECT_TRUE(fs::exists(persistent));
  EXPECT_NE(ReadOrEmpty(log).find("Travo STOP"), std::string::npos);
}

// A second start is refused with the message whether or not it names files:
// it touches no settings, and the running instance opens nothing for it.
TEST_F(ProgramRunTest, SecondStartIsRefusedAndTouchesNoSettings) {
  // A first run leaves settings files behind.
  {
    std::unique_ptr<Program> earlier = Start(temp.File("earlier.txt"));
    earlier->Signal(SIGTERM);
    ASSERT_EQ(earlier->Wait(), std::optional<int>(0));
  }
  const std::vector<uint8_t> settingsBefore = travo::test::ReadBytes(settings);
  const std::vector<uint8_t> persistentBefore = travo::test::ReadBytes(persistent);
  const auto settingsTime = fs::last_write_time(settings);
  const std::string file = temp.File("named.tvb");
  fs::copy_file(TRAVO_STORED_DOCUMENT, file);

  std::unique_ptr<Program> first = Start(temp.File("first.txt"));
  const std::vector<std::string> starts[] = {{}, {file}};
  for (const std::vector<std::string>& arguments : starts) {
    SCOPED_TRACE(arguments.empty() ? "no file" : "a file");
    Program second(temp.File("second.txt"), arguments);
    const std::optional<int> refused = second.Wait();
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(*refused, 0);
    EXPECT_NE(ReadOrEmpty(temp.File("second.txt")).find("Another instance of the Trevanor is running."),
              std::string::npos)
        << ReadOrEmpty(temp.File("second.txt"));
    EXPECT_EQ(travo::test::ReadBytes(settings), settingsBefore);
    EXPECT_EQ(travo::test::ReadBytes(persistent), persistentBefore);
    EXPECT_EQ(fs::last_write_time(settings), settingsTime);
  }
  EXPECT_EQ(ReadOrEmpty(log).find("File opened: " + file), std::string::npos) << ReadOrEmpty(log);

  first->Signal(SIGINT);
  EXPECT_EQ(first->Wait(), std::optional<int>(0)) << ReadOrEmpty(temp.File("first.txt"));
}

}  // namespace
