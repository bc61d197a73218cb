// A program started where no window can be shown says so in one line, with
// how to run it, and ends with a plain failure: no abort, no crash report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "DisplayCheck.h"
#include "TestSupport.h"

namespace {

TEST(MissingDisplay, OnlyAPlatformThatNeedsAnAbsentDisplayStopsTheStart) {
  // ":80" is a display that opens, ":999" one that is gone.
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
      {"X display gone", {{"DISPLAY", ":999"}}, {}, true},
      {"X display gone, xcb chosen", {{"DISPLAY", ":999"}, {"QT_QPA_PLATFORM", "xcb"}}, {}, true},
      {"X display gone, xcb with an option", {{"DISPLAY", ":999"}, {"QT_QPA_PLATFORM", "xcb:nograb"}}, {}, true},
      {"X display gone, offscreen", {{"DISPLAY", ":999"}, {"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
      {"X display gone, offscreen on the command line", {{"DISPLAY", ":999"}}, {"-platform", "offscreen"}, false},
      {"X display gone beside a Wayland display", {{"DISPLAY", ":999"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
      {"X display gone, a fallback listed", {{"DISPLAY", ":999"}, {"QT_QPA_PLATFORM", "xcb;offscreen"}}, {}, false},
      {"-display names the gone one", {{"DISPLAY", ":80"}}, {"-display", ":999"}, true},
      {"-display names one that opens", {{"DISPLAY", ":999"}}, {"-display", ":80"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"travo"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::vector<std::string> opened;
    const std::string message = travo::MissingDisplayMessage(
        arguments,
        [&](const char* name) {
          const auto found = c.environment.find(name);
          return found == c.environment.end() ? std::string() : found->second;
        },
        [&](const std::string& display) {
          opened.push_back(display);
          return display == ":80";
        });
    EXPECT_EQ(!message.empty(), c.stops) << message;
    if (c.stops) {
      EXPECT_EQ(message.find('\n'), std::string::npos);
      EXPECT_NE(message.find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
      // The advice works where display :99 is taken too.
      EXPECT_NE(message.find("xvfb-run -a scripts/run"), std::string::npos);
      // It names what is missing: the variables, or the display that is gone.
      EXPECT_TRUE(message.find("DISPLAY") != std::string::npos || message.find(":999") != std::string::npos) << message;
    }
  }
}

// The real connection: a display number no X server serves does not open.
TEST(MissingDisplay, AConnectionToAGoneDisplayFails) {
  EXPECT_FALSE(travo::XDisplayOpens(":999"));
  EXPECT_FALSE(travo::XDisplayOpens("no-such-display-name"));
}

// Without a display, and with DISPLAY naming one that is gone (the Xvfb
// of an ended xvfb-run), the program says so and ends with status 1.
TEST(MissingDisplay, TheProgramEndsWithOneLineAndAPlainFailure) {
  ASSERT_FALSE(travo::XDisplayOpens(":999")) << "an X server serves :999 here";
  const struct {
    const char* what;
    const char* display;  // null: DISPLAY unset
    const char* named;    // what the line names
  } cases[] = {
      {"no display", nullptr, "DISPLAY and WAYLAND_DISPLAY are not set"},
      {"a display that is gone", ":999", "the display :999 cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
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
      if (c.display) ::setenv("DISPLAY", c.display, 1);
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
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    EXPECT_NE(text.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << text;
    EXPECT_NE(text.find("xvfb-run -a scripts/run"), std::string::npos) << text;
    EXPECT_EQ(text.find("Unhandled"), std::string::npos) << text;
    // Nothing of Qt's: no advice to reinstall or to call the vendor.
    EXPECT_EQ(text.find("qt.qpa"), std::string::npos) << text;
  }
}

}  // namespace
