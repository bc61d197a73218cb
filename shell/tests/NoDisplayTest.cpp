// A program started where no window can be shown says so in one line, with
// how to run it, and ends with a plain failure: no abort, no crash report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DisplayCheck.h"
#include "OwnXServer.h"
#include "Paths.h"
#include "PropertyList.h"
#include "TestSupport.h"
#include "TravoClient.h"

namespace {

// The program started as a child with its output in `output`; `environment`
// sets the child's environment before the program runs.
pid_t StartProgram(const std::string& output, const std::function<void()>& environment) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    environment();
    ::execl(TRAVO_PROGRAM, TRAVO_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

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

// Without a display, with DISPLAY naming one that is gone (the Xvfb of an
// ended xvfb-run), and where Qt itself finds no platform that starts, the
// program says so and ends with status 1.
TEST(MissingDisplay, TheProgramEndsWithOneLineAndAPlainFailure) {
  ASSERT_FALSE(travo::XDisplayOpens(":999")) << "an X server serves :999 here";
  const struct {
    const char* what;
    const char* display;   // null: unset
    const char* wayland;   // null: unset
    const char* platform;  // null: unset
    const char* named;     // what the line names
  } cases[] = {
      {"no display", nullptr, nullptr, nullptr, "DISPLAY and WAYLAND_DISPLAY are not set"},
      {"a display that is gone", ":999", nullptr, nullptr, "the display :999 cannot be opened"},
      // Two platforms listed: the check leaves the choice to Qt, which finds
      // neither.
      {"Qt reaches no display", nullptr, "travo-no-such-wayland", "xcb;wayland",
       "Qt could not reach the Wayland display travo-no-such-wayland"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    travo::test::TempDir folder;
    const std::string output = folder.File("output.txt");
    const pid_t pid = StartProgram(output, [&c] {
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
      if (c.display) ::setenv("DISPLAY", c.display, 1);
      if (c.wayland) ::setenv("WAYLAND_DISPLAY", c.wayland, 1);
      if (c.platform) ::setenv("QT_QPA_PLATFORM", c.platform, 1);
    });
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

// A plain X server of its own (Xvfb without -noreset, as xvfb-run and a
// desktop's Xvfb start it): it resets whenever its last client leaves.
class ResettingServer : public travo::test::OwnXServer {
 public:
  // `audit`: a file for the server's record of its clients coming and going
  // (-audit), none when empty.
  explicit ResettingServer(const std::string& audit = std::string())
      : OwnXServer(audit.empty() ? std::vector<std::string>{"-screen", "0", "640x480x24"}
                                 : std::vector<std::string>{"-screen", "0", "640x480x24", "-audit", "4"},
                   audit) {}
};

// The check as the start makes it, then a client's own connection at once,
// as Qt's follows the check: the check's connection is still there, so the
// server does not reset under the newcomer. Each round ends with both gone,
// the server resetting, and the next check meets that reset: it waits it
// out instead of calling the display gone.
TEST(MissingDisplay, TheCheckLeavesAServerThatResetsReadyForTheNextClient) {
  ResettingServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    travo::XDisplayConnection checked = travo::XDisplayConnection::Open(server.Display());
    ASSERT_TRUE(checked.IsOpen());
    xcb_connection_t* next = xcb_connect(server.Display().c_str(), nullptr);
    const int error = xcb_connection_has_error(next);
    checked.Close();
    xcb_disconnect(next);
    ASSERT_EQ(error, 0);
  }
}

// Whether the server's record (-audit) shows the process `pid` with no
// connection left at some moment after its first: as the only client, the
// moment the server resets under it.
bool ClientsAllLeft(const std::string& audit, pid_t pid, std::string& record) {
  record = travo::test::ReadText(audit);
  const std::string own = "pid=" + std::to_string(pid) + " ";
  std::map<std::string, bool> owners;  // a client's number: whether it is `pid`'s
  int open = 0;
  bool came = false;
  for (size_t start = 0; start < record.size();) {
    size_t end = record.find('\n', start);
    if (end == std::string::npos) end = record.size();
    const std::string line = record.substr(start, end - start);
    start = end + 1;
    const size_t at = line.find(" client ");
    if (at == std::string::npos) continue;
    const std::string client = line.substr(at + 8, line.find(' ', at + 8) - (at + 8));
    if (line.find(" connected from ") != std::string::npos) {
      owners[client] = line.find(own) != std::string::npos;
      if (owners[client]) {
        ++open;
        came = true;
      }
    } else if (line.find(" disconnected") != std::string::npos && owners[client]) {
      owners[client] = false;
      if (--open == 0 && came) return true;
    }
  }
  return false;
}

// The program started again and again as the only client of such a server
// (each end resets it): every start comes up, and a stop signal ends it
// with status 0; never Qt's abort and its dump. Until the program is up the
// server never loses its last client: the check hands over to Qt's own
// connection without a reset between them, which Qt would meet now and
// then.
TEST(MissingDisplay, TheProgramStartsEveryTimeAsTheOnlyClientOfAServerThatResets) {
  travo::test::TempDir serverFolder;
  const std::string audit = serverFolder.File("audit.txt");
  ResettingServer server(audit);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  travo::test::PrivateSettingsFolder settings;
  const std::string log = travo::UserStateFolder() + "travo.log";
  auto starts = [&log] {
    std::error_code error;
    if (!std::filesystem::exists(log, error)) return size_t{0};
    const std::string text = travo::test::ReadText(log);
    size_t count = 0;
    for (size_t at = text.find("Travo START"); at != std::string::npos; at = text.find("Travo START", at + 1)) ++count;
    return count;
  };
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    travo::test::TempDir folder;
    const std::string output = folder.File("output.txt");
    const size_t before = starts();
    const pid_t pid = StartProgram(output, [&server] {
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("DISPLAY", server.Display().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    });
    ASSERT_GT(pid, 0);
    // Up, or ended: the start banner in the log, or the process gone.
    int status = 0;
    bool ended = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (starts() == before && std::chrono::steady_clock::now() < limit) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string record;
    EXPECT_FALSE(ClientsAllLeft(audit, pid, record)) << "the server reset during the start\n" << record;
    EXPECT_NE(record.find("pid=" + std::to_string(pid) + " "), std::string::npos) << record;
    if (!ended) {
      ::kill(pid, SIGTERM);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    const std::string text = travo::test::ReadText(output);
    EXPECT_FALSE(ended) << "the program ended by itself\n" << text;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text.find("Unhandled"), std::string::npos) << text;
    EXPECT_EQ(text.find("could not connect to display"), std::string::npos) << text;
  }
}

}  // namespace

namespace {

// A TCP port on the loopback that nothing listens on now.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The mapped top-level windows of the X server `display` titled `title`.
int MappedWindowsTitled(const std::string& display, const std::string& title) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  int count = 0;
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    const int children = tree ? xcb_query_tree_children_length(tree) : 0;
    const xcb_window_t* windows = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; i < children; ++i) {
      xcb_get_window_attributes_reply_t* attributes =
          xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, windows[i]), nullptr);
      const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      if (!mapped) continue;
      xcb_get_property_reply_t* name = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, windows[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
          nullptr);
      if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                              static_cast<size_t>(xcb_get_property_value_length(name))) == title)
        ++count;
      std::free(name);
    }
    std::free(tree);
  }
  xcb_disconnect(connection);
  return count;
}

}  // namespace

// On a screen, a start with something to tell (a cut settings file) shows
// its box over the main window without holding anything: the command
// server answers at once while the box is up, and a stop signal ends the
// program in time with the settings saved. Before, the box came before the
// main window and, until someone clicked it, the server answered nothing
// and a stop waited for the time limit and saved nothing.
TEST(OnAScreen, AStartNoticeHoldsNeitherTheServerNorAStop) {
  ResettingServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  travo::test::PrivateSettingsFolder settings;
  travo::test::TempDir folder;
  const std::string data = travo::GetCommonAppDataFolder() + "Trevanor/";
  std::filesystem::create_directories(data);
  const std::string file = data + "travo_settings.cfg";
  {
    CPropertyList list;
    auto section = [&list](const std::string& name) -> CPropertyList& {
      return *list.SetChildList(name, std::make_unique<CPropertyList>())->GetChildList();
    };
    section("DontAskAgain").SetInt("FirstStartScanFlag", 1);
    CPropertyList& options = section("Options");
    options.SetInt("AutoCheckForUpdates", 0);
    options.SetInt("ModeRemoteActivated", 1);
    options.SetInt("ShowSplashOnStartup", 0);
    section("Instruments").SetInt("nInstruments", 2);
    section("Instruments\\Instruments0").SetString("ClassName", "CDeviceNoSuchClass");
    section("Instruments\\Instruments1").SetString("ClassName", "CDeviceNoSuchClass");
    ASSERT_EQ(list.SaveBinary(file), 0);
  }
  {
    // The server's screen is 640 pixels wide: no embedded mode (its wheel
    // keyboard would ask about its missing driver first).
    CPropertyList persistent;
    persistent.SetHiddenString("Switches", "Noembedded");
    ASSERT_EQ(persistent.SaveBinary(data + "travo_settings_persistent.cfg"), 0);
  }
  const std::string whole = travo::test::ReadText(file);
  travo::test::WriteText(file, whole.substr(0, whole.find("Instruments\\Instruments1") + 10));
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  travo::test::ScopedEnv serverPort("TRAVO_SERVER_PORT", std::to_string(port));

  const std::string output = folder.File("output.txt");
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = StartProgram(output, [&server] {
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  });
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  auto answers = [&] {
    if (::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    char reply[64] = {};
    return ended || Travo_SendCommand("127.0.0.1:2000:Global", "Echo up", reply, sizeof reply, nullptr) == 0;
  };
  while (!answers() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(ended) << travo::test::ReadText(output);
  // The box is up, over the main window, and the server answers.
  bool shown = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !shown && std::chrono::steady_clock::now() < end;)
    if (!(shown = MappedWindowsTitled(server.Display(), "Travo: start-up notices") == 1))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(shown) << "no box\n" << travo::test::ReadText(output);
  EXPECT_EQ(MappedWindowsTitled(server.Display(), "Trevanor"), 1) << "no main window";
  char reply[64] = {};
  EXPECT_EQ(Travo_SendCommand("127.0.0.1:2000:Global", "Echo while the box shows", reply, sizeof reply, nullptr), 0);
  Travo_Disconnect();

  ::kill(pid, SIGTERM);
  const auto stopped = std::chrono::steady_clock::now();
  bool done = false;
  while (!(done = ::waitpid(pid, &status, WNOHANG) == pid) &&
         std::chrono::steady_clock::now() - stopped < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!done) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  const std::string text = travo::test::ReadText(output);
  ASSERT_TRUE(done) << text;
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10)) << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  // Saved over the cut file, with what could be read; the cut one beside.
  CPropertyList saved;
  EXPECT_EQ(saved.LoadBinary(file), 0);
  EXPECT_NE(saved.GetStringEx("Version", ""), "") << text;
  EXPECT_TRUE(std::filesystem::exists(file + ".damaged"));
  EXPECT_NE(
      travo::test::ReadText(travo::UserStateFolder() + "travo.log").find("The settings file " + file + " is damaged"),
      std::string::npos);
}
