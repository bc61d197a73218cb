// A program started where no window can be shown says so in one line, with
// how to run it, and ends with a plain failure: no abort, no crash report.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DisplayCheck.h"
#include "TestSupport.h"

namespace {

TEST(MissingDisplay, OnlyAPlatformThatNeedsAnAbsentDisplayStopsTheStart) {
  const struct {
    const char* what;
    std::map<std::string, std::string> environment;
    std::vector<std::string> arguments;
    bool stops;
  } cases[] = {
      {"nothing set", {}, {}, true},
      {"X display", {{"DISPLAY", ":80"}}, {}, false},
      {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
      {"xcb chosen without a display", {{"QT_QPA_PLATFORM", "xcb"}}, {}, true},
      {"wayland chosen without a display", {{"QT_QPA_PLATFORM", "wayland"}}, {}, true},
      {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
      {"minimal", {{"QT_QPA_PLATFORM", "minimal"}}, {}, false},
      {"offscreen on the command line", {}, {"-platform", "offscreen"}, false},
      {"xcb on the command line", {{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"travo"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const std::string message = travo::MissingDisplayMessage(arguments, [&](const char* name) {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? std::string() : found->second;
    });
    EXPECT_EQ(!message.empty(), c.stops) << message;
    if (c.stops) {
      EXPECT_EQ(message.find('\n'), std::string::npos);
      EXPECT_NE(message.find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
      EXPECT_NE(message.find("DISPLAY"), std::string::npos);
      // The advice works where display :99 is taken too.
      EXPECT_NE(message.find("xvfb-run -a scripts/run"), std::string::npos);
    }
  }
}

TEST(MissingDisplay, TheProgramEndsWithOneLineAndAPlainFailure) {
  travo::test::TempDir folder;
  const std::string output = folder.File("output.txt");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
    ::execl(TRAVO_PROGRAM, TRAVO_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string text = travo::test::ReadText(output);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << text;
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_NE(text.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << text;
  EXPECT_NE(text.find("xvfb-run -a scripts/run"), std::string::npos) << text;
  EXPECT_EQ(text.find("Unhandled"), std::string::npos) << text;
}

}  // namespace
