// The shipped program under test: build/bin/travo started as a child,
// offscreen, with folders of its own (home, XDG folders, common data) and
// the settings a user's saved settings hold, its command server on a port of
// its own; and a client of that server over libTravoClient.
//
// Use: fill a SettingsFile (sections and keys as the program stores them),
// hand it to RunningProgram, which writes it where the program reads it,
// starts the program and waits until its server answers; then send commands
// with RunningProgram::Send. The destructor ends the program (SIGTERM, then
// SIGKILL) and keeps its standard output and error in its folder for the
// test's failure messages (Output()). A program that does not end with
// status 0 after the SIGTERM (a crash at shutdown, a sanitizer's report, a
// hang) fails the test, with its standard error and the end of its log in
// the failure message; Stop() ends it earlier and gives the status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PropertyList.h"
#include "TravoClient.h"

namespace travo::e2e {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Waits until `done` holds, polling every 20 ms; false after `limit`.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = SteadyClock::now() + limit;
  while (!done()) {
    if (SteadyClock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The folder `name` below the test process's temporary folder, emptied: a
// test that starts its program there finds nothing an earlier test of the
// process (or an earlier run of a repeated test) left, such as a history
// file or a saved result it would take for its own.
// How often `part` stands in `text` (a box told in a program's output, a
// line of its log).
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

inline fs::path FreshFolder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path folder = fs::path(tmp ? tmp : "/tmp") / name;
  fs::remove_all(folder);
  return folder;
}

// A TCP port on the loopback that nothing listens on now (the kernel's
// choice for a socket bound to port 0, released again).
inline int FreeLoopbackPort() {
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

// The program's settings file as its settings store keeps it: a property
// list whose sections ("Options", "Instruments\Instruments0", ...) are child
// lists, integers kept as numbers, doubles as "%lg" text.
class SettingsFile {
 public:
  CPropertyList& Section(const std::string& name) {
    if (CPropertyElement* element = m_List.Find(name); element && element->GetChildList())
      return *element->GetChildList();
    return *m_List.SetChildList(name, std::make_unique<CPropertyList>())->GetChildList();
  }
  SettingsFile& Int(const std::string& section, const std::string& key, int value) {
    Section(section).SetInt(key, value);
    return *this;
  }
  SettingsFile& Text(const std::string& section, const std::string& key, const std::string& value) {
    Section(section).SetString(key, value);
    return *this;
  }
  // One device of the instrument list, in the order the program creates
  // them: its class, its target name's number and the keys of its own.
  SettingsFile& Device(const std::string& className, const std::string& targetNumber) {
    const std::string section = "Instruments\\Instruments" + std::to_string(m_Devices++);
    Text(section, "ClassName", className);
    Text(section, "DeviceIDString", targetNumber);
    Int(section, "ActivateOnStartup", 0);
    Int("Instruments", "nInstruments", m_Devices);
    return *this;
  }
  // The section of the device added last.
  std::string LastDevice() const { return "Instruments\\Instruments" + std::to_string(m_Devices - 1); }
  int Save(const std::string& path) { return m_List.SaveBinary(path); }

 private:
  CPropertyList m_List;
  int m_Devices = 0;
};

// The answer of one command: the server's status and the reply bytes.
struct Answer {
  int status = -1;
  std::string reply;
};

class RunningProgram {
 public:
  // How the program is reached. By default its command server listens on a
  // free port and the program is up once that server answers. A program
  // given the port of another one finds that port taken and runs without a
  // server of its own, as a second Travo on one machine does; its remote
  // client reaches the other one there, and `answers` (given the program's
  // folder) tells when it is up.
  struct Reach {
    int port = 0;
    std::function<bool(const fs::path& root)> answers;
    // An X display (":NN") the program shows its windows on, as on a
    // user's desktop: its message boxes then wait for a click. Empty: the
    // offscreen platform, where every box is answered at once.
    std::string display;
  };

  // Starts `program` in a folder of its own under `root` with `settings`.
  // Check Started() before use; Output() says why it did not.
  // `arguments` follow the program's name on its command line.
  RunningProgram(const std::string& program, const fs::path& root, SettingsFile& settings,
                 const std::vector<std::string>& arguments = {})
      : RunningProgram(program, root, settings, arguments, Reach{}) {}

  RunningProgram(const std::string& program, const fs::path& root, SettingsFile& settings,
                 const std::vector<std::string>& arguments, const Reach& reach)
      : m_Root(root) {
    for (const char* folder : {"home", "config", "state", "data", "cache", "run", "tmp", "common", "common/Trevanor"})
      fs::create_directories(m_Root / folder);
    fs::permissions(m_Root / "run", fs::perms::owner_all, fs::perm_options::replace);
    // No first-start wizard, no update check: a user who has used the
    // program before. The command server is on: the start is known by its
    // answer, and every test drives the program through it.
    settings.Int("DontAskAgain", "FirstStartScanFlag", 1)
        .Int("Options", "AutoCheckForUpdates", 0)
        .Int("Options", "ModeRemoteActivated", 1);
    if (settings.Save((m_Root / "common/Trevanor/travo_settings.cfg").string()) != 0) return;
    m_Display = reach.display;
    // A free port is free only until someone binds it: a program of another
    // test started at the same moment may take it first, and this one then
    // runs without a server while its Echo is answered by the other one.
    // Only a server of this program's own counts; else it goes again on
    // another port.
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
      m_Port = reach.port > 0 ? reach.port : FreeLoopbackPort();
      if (m_Port <= 0) return;
      ::setenv("TRAVO_SERVER_PORT", std::to_string(m_Port).c_str(), 1);
      m_Pid = StartChild(program, arguments, "output.txt");
      if (m_Pid < 0) return;
      // The server answers once the start-up has run through.
      m_Started =
          Eventually(
              [this, &reach] {
                if (Ended()) return true;
                if (reach.answers) return reach.answers(m_Root);
                UseOwnPort();
                char reply[64] = {};
                return Travo_SendCommand("127.0.0.1:2000:Global", "Echo ready", reply, sizeof reply, nullptr) == 0;
              },
              std::chrono::seconds(60)) &&
          !Ended();
      if (!m_Started || reach.port > 0 || reach.answers || !PortTakenByAnother(m_Pid, m_Port)) return;
      // The last one is left running, not started: its test stops there
      // with the output, and the destructor ends it. Stopped here, its
      // reaped process id would be waited for, and signalled, again.
      if (attempt == kAttempts) {
        m_Started = false;
        return;
      }
      Stop();
      m_Stopped = false;
      m_Started = false;
      m_Status = -1;
    }
  }

  // Whether the listening TCP socket of `port` is held by a process other
  // than `pid` and those below it. No listener at all is no theft: a
  // program that stops itself while it starts (a test's stop signal) has
  // closed its server by now, and is not started again. Nor is a listener
  // that goes while its holders are looked for: the program may close its
  // own between the look at the sockets and the look at its files.
  static bool PortTakenByAnother(pid_t pid, int port) {
    const std::set<std::string> sockets = ListeningSockets(port);
    if (sockets.empty()) return false;
    // The program may run as a child of what was started (a shell that
    // mounts its folders first): its descendants count as it.
    for (const pid_t process : ProcessTree(pid)) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        if (!linkError && sockets.count(target.string())) return false;
      }
    }
    for (const std::string& socket : ListeningSockets(port))
      if (sockets.count(socket)) return true;
    return false;
  }

  // The listening TCP sockets of `port` ("socket:[inode]", as a process's
  // files name them).
  static std::set<std::string> ListeningSockets(int port) {
    std::set<std::string> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream in(table);
      std::string line;
      std::getline(in, line);  // the heading
      while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const size_t colon = local.rfind(':');
        if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) sockets.insert("socket:[" + inode + "]");
      }
    }
    return sockets;
  }

  // `root` and every process below it, from the parents /proc tells.
  static std::vector<pid_t> ProcessTree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(entry.path() / "stat");
      std::string stat;
      std::getline(in, stat);
      // "pid (name) state ppid ...": the name may hold blanks and brackets.
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      std::string state;
      long parent = 0;
      if (rest >> state >> parent)
        parents.emplace_back(static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(parent));
    }
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i)
      for (const auto& [process, parent] : parents)
        if (parent == tree[i]) tree.push_back(process);
    return tree;
  }

  ~RunningProgram() {
    if (m_Pid <= 0 || m_Stopped) return;
    const int status = Stop();
    if (status != 0)
      ADD_FAILURE() << "travo ended with status " << status
                    << (status == kKilled ? " (killed: no end within 20 s of SIGTERM)" : "") << "\n"
                    << Output();
  }

  // Ends the program as a desktop session does (SIGTERM, or `signal`;
  // SIGKILL when it has not ended 20 s later) and gives its exit status:
  // 128 + the signal when a signal ended it, kKilled when it had to be
  // killed. Once only; -1 when it never started.
  static constexpr int kKilled = 128 + SIGKILL;
  int Stop(int signal = SIGTERM) {
    if (m_Pid <= 0 || m_Stopped) return m_Status;
    m_Stopped = true;
    Travo_Disconnect();
    if (!Ended()) {
      ::kill(m_Pid, signal);
      if (!Eventually([this] { return Ended(); }, std::chrono::seconds(20))) {
        ::kill(m_Pid, SIGKILL);
        ::waitpid(m_Pid, nullptr, 0);
        m_Status = kKilled;
      }
    }
    return m_Status;
  }

  // Waits up to `limit` for the program to end by itself (as File > Exit
  // ends it) and gives its exit status as Stop does; -1 while it still runs.
  int AwaitEnd(std::chrono::milliseconds limit) {
    if (m_Pid <= 0 || m_Stopped) return m_Status;
    if (!Eventually([this] { return Ended(); }, limit)) return -1;
    m_Stopped = true;
    return m_Status;
  }

  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool Started() const { return m_Started; }
  // The port of its command server (or of the other program's it uses).
  int Port() const { return m_Port; }
  const fs::path& Root() const { return m_Root; }
  // The program's process id (-1 when it never started).
  pid_t Pid() const { return m_Pid; }
  // The program's own folders: its history lands below "home" or "data".
  fs::path Folder(const std::string& name) const { return m_Root / name; }

  // One command to a device ("Set Samples,7500"); the reply may hold
  // binary bytes. `timeoutMs` bounds the connection and each wait.
  Answer Send(const std::string& target, const std::string& command, int timeoutMs = 60000) const {
    const std::string address = "127.0.0.1:" + std::to_string(timeoutMs) + ":" + target;
    UseOwnPort();
    Answer answer;
    int length = 0;
    std::vector<char> buffer(1 << 16);
    // A reply that did not fit is asked for again with room to spare. The
    // next reply may be longer still (a plot that goes on filling), so the
    // request is repeated until one fits whole; a cut reply is never given.
    for (int tries = 0; tries < 8; ++tries) {
      length = 0;
      answer.status =
          Travo_SendCommand(address.c_str(), command.c_str(), buffer.data(), static_cast<int>(buffer.size()), &length);
      if (length < static_cast<int>(buffer.size())) {
        answer.reply.assign(buffer.data(), static_cast<size_t>(std::max(0, length)));
        return answer;
      }
      buffer.resize(static_cast<size_t>(length) * 2);
    }
    ADD_FAILURE() << command << ": the reply kept growing past " << length << " bytes";
    answer.status = -1;
    return answer;
  }
  // A property's text ("Get Name"), empty on failure.
  std::string Get(const std::string& target, const std::string& name) const {
    const Answer answer = Send(target, "Get " + name);
    return answer.status == 0 ? answer.reply : std::string();
  }

  // A second start of `program` with `files` on its command line while this
  // one runs; what it writes goes to "second-start.txt". Its exit status,
  // kKilled when it did not end within 60 s.
  int SecondStart(const std::string& program, const std::vector<std::string>& files) {
    const pid_t second = StartChild(program, files, "second-start.txt");
    if (second < 0) return -1;
    int status = 0;
    const bool ended =
        Eventually([&] { return ::waitpid(second, &status, WNOHANG) == second; }, std::chrono::seconds(60));
    if (!ended) {
      ::kill(second, SIGKILL);
      ::waitpid(second, nullptr, 0);
      return kKilled;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // What the program wrote to its standard output and error so far, and
  // the end of its log, for failure messages.
  static constexpr size_t kLogTail = 20000;
  std::string Output() const {
    std::string text = ReadFile(m_Root / "output.txt");
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_Root / "state", error))
      if (entry.path().filename() == "travo.log") {
        const std::string log = ReadFile(entry.path());
        text += "\n--- travo.log (end) ---\n" + (log.size() > kLogTail ? log.substr(log.size() - kLogTail) : log);
      }
    return text;
  }

  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // The clients of this process follow TRAVO_SERVER_PORT: with several
  // programs running, each request goes to the port of the one addressed.
  void UseOwnPort() const { ::setenv("TRAVO_SERVER_PORT", std::to_string(m_Port).c_str(), 1); }

  // The program in this test's folders, offscreen, its output into
  // `outputFile` in the root. The environment also turns on the program's
  // test probe (shell/documents/TestProbe.h): the remote target
  // "TestProbe" answers what the windows show ("Views", a sphere's texts
  // "SphereText"), drives the Axis Properties sheet ("AxisDialog") and
  // answers the next file dialog ("AnswerFileDialog"). Only these tests set it; a user's program has no
  // such target.
  pid_t StartChild(const std::string& program, const std::vector<std::string>& arguments, const char* outputFile) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int fd = ::open((m_Root / outputFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    const std::pair<const char*, const char*> variables[] = {
        {"HOME", "home"},          {"XDG_CONFIG_HOME", "config"},  {"XDG_STATE_HOME", "state"},
        {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},    {"XDG_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},         {"TRAVO_COMMON_DATA", "common"}};
    for (const auto& [name, folder] : variables) ::setenv(name, (m_Root / folder).c_str(), 1);
    if (m_Display.empty()) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::setenv("DISPLAY", m_Display.c_str(), 1);
      ::unsetenv("WAYLAND_DISPLAY");
    }
    ::setenv("TRAVO_TEST_PROBE", "1", 1);
    // As a terminal starts it, whatever the test's own start ignored.
    ::signal(SIGHUP, SIG_DFL);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }

  bool Ended() {
    if (m_Status >= 0) return true;
    int status = 0;
    if (::waitpid(m_Pid, &status, WNOHANG) != m_Pid) return false;
    m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  fs::path m_Root;
  std::string m_Display;
  int m_Port = -1;
  pid_t m_Pid = -1;
  int m_Status = -1;
  bool m_Started = false;
  bool m_Stopped = false;
};

}  // namespace travo::e2e
