// The remote-control road end to end, through real processes: the test-only
// server program (RemoteTestServer.cpp: the application object, "Global",
// the TCP command server, a simulated USB instrument) runs as a child of this
// test, which reaches it as the program's remote users do:
// - Norrit: a "VelkDriverDll.ini" channel "TCP::127.0.0.1::USB::ABC123" and
//   the VelkAPI_* calls, relayed by the server's Global to its own driver
//   library and USB transport;
// - TravoClient: Travo_SendCommand, including replies of several chunks and
//   a server that restarts under a kept connection;
// - PyTravo under python3, in a second child process.
// The children get this process's private HOME, XDG and temporary folders.
// Every wait is bounded (kWait of real time) and waits on a pipe, never on
// a fixed sleep; every child is reaped, also when an assertion fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "RemoteProtocol.h"
#include "TestSupport.h"
#include "TravoClient.h"
#include "VelkChannel.h"
#include "VelkDriverDll.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Generous: a sanitizer build on a busy machine is slow to start a process.
constexpr auto kWait = 20s;
// What the server's application shows as its status.
constexpr const char* kStatusText = "Remote test server ready";
// The simulated instrument's identity text.
constexpr const char* kIdentity = "HWCLS=Polarimeter;MDL=KX-1;SNHW=ABC123;FWREV=1.00;API=2;";

// A child process whose stdout (and, when asked, stderr) comes back through
// a pipe and whose stdin is a pipe this side holds (or /dev/null). The
// destructor kills and reaps a child that is still there.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      Reap();
    }
    CloseInput();
    CloseFd(m_out);
  }

  // Starts argv[0] with this process's environment, `extra` ("NAME=value")
  // in front of it so it wins.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extra, bool withInput,
             bool captureErrors) {
    travo::test::ChildCommand command(argv, extra);

    // Close-on-exec ends: the child keeps only what is duplicated onto 0-2.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((withInput && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput)
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (captureErrors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, command.Program(), &actions, nullptr, command.Argv(), command.Envp());
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(in[0]);
    CloseFd(out[1]);
    if (spawned != 0) {
      CloseFd(in[1]);
      CloseFd(out[0]);
      return false;
    }
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    m_buffer.clear();
    return true;
  }

  // The next line of the child's output (without its line feed); false at
  // the end of the output or when none came within kWait.
  bool ReadLine(std::string& line) {
    const auto deadline = SteadyClock::now() + kWait;
    for (;;) {
      const std::size_t end = m_buffer.find('\n');
      if (end != std::string::npos) {
        line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return true;
      }
      if (!ReadMore(deadline)) return false;
    }
  }

  // Closes the child's stdin: the end of its input.
  void CloseInput() { CloseFd(m_in); }

  void Signal(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
  }

  // Reads the output to its end and reaps the child: its exit code, 128 +
  // the signal that ended it, or -1 when the output did not end within
  // kWait (the child is killed then).
  int Wait(std::string* output = nullptr) {
    const auto deadline = SteadyClock::now() + kWait;
    bool ended = true;
    while (ReadMore(deadline)) {
    }
    if (SteadyClock::now() >= deadline) {
      ended = false;
      ::kill(m_pid, SIGKILL);
    }
    if (output) *output = m_buffer;
    const int status = Reap();
    CloseFd(m_out);
    if (!ended) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }

 private:
  static void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Appends what the child wrote; false at the end or at the deadline.
  bool ReadMore(SteadyClock::time_point deadline) {
    if (m_out < 0) return false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return false;
      pollfd fd{m_out, POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[4096];
      const ssize_t got = ::read(m_out, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      m_buffer.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
  }

  int Reap() {
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return status;
  }

  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::string m_buffer;
};

// The server program as a child: "PORT <n>" when it listens.
class ServerProcess {
 public:
  // Starts it on `port` (0: a free port); false with `failure` telling why.
  bool Start(int port, std::string& failure) {
    m_child.emplace();
    if (!m_child->Start({TRAVO_REMOTE_TEST_SERVER, std::to_string(port)}, {}, true, false)) {
      failure = "the server program did not start";
      m_child.reset();
      return false;
    }
    std::string line;
    if (m_child->ReadLine(line) && line.rfind("PORT ", 0) == 0) {
      m_port = std::stoi(line.substr(5));
      return true;
    }
    failure = line.empty() ? std::string("no answer from the server") : line;
    m_child->Wait();
    m_child.reset();
    return false;
  }
  bool Running() const { return m_child.has_value(); }
  int Port() const { return m_port; }
  // Ends the server by the end of its input, or by `signal`: its exit code.
  int Stop(int signal = 0) {
    if (!m_child) return -1;
    if (signal != 0)
      m_child->Signal(signal);
    else
      m_child->CloseInput();
    const int code = m_child->Wait();
    m_child.reset();
    return code;
  }

 private:
  std::optional<Child> m_child;
  int m_port = 0;
};

class RemoteEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure;
    ASSERT_TRUE(server.Start(0, failure)) << failure;
    PointClientsAtTheServer();
  }
  void TearDown() override {
    Travo_Disconnect();
    for (int channel = 0; channel < travo::link::Channels().Count(); ++channel) VelkAPI_Close(channel);
    // The end of its input shuts the server down cleanly.
    if (server.Running()) {
      EXPECT_EQ(server.Stop(), 0);
    }
  }
  void PointClientsAtTheServer() {
    port.reset();
    port.emplace(travo::remote::kPortVariable, std::to_string(server.Port()));
  }

  ServerProcess server;
  std::optional<travo::test::ScopedEnv> port;
};

struct Datagram {
  int result = -999;
  int length = -999;
  std::vector<uint8_t> data;
};

// One datagram on a channel; the reply data are copied and released.
Datagram Exchange(int channel, const std::vector<uint8_t>& request, int typeCode, int command, int module) {
  Datagram d;
  unsigned char header[8] = {};
  d.result = VelkAPI_SendDatagram(channel, request.data(), static_cast<int>(request.size()), typeCode, command, module,
                                  0, header, &d.length);
  if (d.result == 0 && d.length > 0) {
    const unsigned char* reply = VelkAPI_SendDatagramGet(channel);
    if (reply != nullptr) d.data.assign(reply, reply + d.length);
    VelkAPI_SendDatagramRelease(channel, d.length);
  }
  return d;
}

// A configured Norrit channel reaches the instrument behind the server's
// Global: datagrams of several packets and chunks come back byte for byte,
// the identity reads through and the instrument's error code reaches the
// caller, after which the channel still works.
TEST_F(RemoteEndToEnd, NorritChannelReachesTheInstrumentBehindTheServer) {
  travo::test::TempDir dir;
  travo::test::WriteText(dir.File("VelkDriverDll.ini"),
                         "[DeviceConfig]\nnDevices=1\n[DeviceConfig0]\nDeviceName=Remote\nDLLName=Norrit.dll\n"
                         "DriverName=TCP::127.0.0.1::USB::ABC123\nPipe=0\nTimeout=20000\n");
  travo::link::Channels().Configure(dir.File("VelkDriverDll.ini"));
  ASSERT_EQ(travo::link::Channels().Count(), 1);
  ASSERT_EQ(VelkAPI_Open(0), 0);

  // Every byte value, more than one USB packet and more than one chunk of
  // hexadecimal text each way.
  std::vector<uint8_t> bytes(1500);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{0x00, 0x0A, 0xFF}, bytes}) {
    const Datagram echo = Exchange(0, data, 0, 2, 0);
    EXPECT_EQ(echo.result, 0);
    ASSERT_EQ(echo.length, static_cast<int>(data.size()));
    EXPECT_EQ(echo.data, data);
  }

  const Datagram identity = Exchange(0, {}, 0, 0, 0);
  EXPECT_EQ(identity.result, 0);
  EXPECT_EQ(std::string(identity.data.begin(), identity.data.end()), kIdentity);

  EXPECT_EQ(Exchange(0, {0x01}, 0, 9, 3).result, 0x1234);
  const Datagram after = Exchange(0, {0x5A}, 0, 2, 0);
  EXPECT_EQ(after.result, 0);
  EXPECT_EQ(after.data, std::vector<uint8_t>{0x5A});
}

// TravoClient: the status of the application, an unknown target, a reply of
// several chunks, and a restart of the server under the kept connection.
TEST_F(RemoteEndToEnd, TravoClientReachesGlobalAcrossARestart) {
  std::vector<char> reply(1 << 16);
  int length = -1;
  auto send = [&](const char* target, const char* command) {
    std::fill(reply.begin(), reply.end(), '\x7f');
    length = -1;
    return Travo_SendCommand(target, command, reply.data(), static_cast<int>(reply.size()), &length);
  };

  ASSERT_EQ(send("Global", "Get StatusMessage"), 0);
  EXPECT_EQ(std::string(reply.data()), kStatusText);
  EXPECT_EQ(length, static_cast<int>(std::string(kStatusText).size()));

  EXPECT_EQ(send("NoSuchDevice", "Get Name"), 100);
  EXPECT_EQ(std::string(reply.data()), "");

  std::string expected;
  for (int i = 0; i < 300; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%d,%.3f,%.3f\n", i, i * 0.1, std::sin(i * 0.001));
    expected += line;
  }
  ASSERT_GT(expected.size(), 4u * travo::remote::kChunkSize);
  ASSERT_EQ(send("Global", "TestData 300"), 0);
  EXPECT_EQ(length, static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(reply.data()), expected);

  // SIGTERM ends the server cleanly; a new one comes up on the same port
  // when the port can be bound again at once, else on another.
  const int oldPort = server.Port();
  ASSERT_EQ(server.Stop(SIGTERM), 0);
  std::string failure;
  if (!server.Start(oldPort, failure)) {
    ASSERT_TRUE(server.Start(0, failure)) << failure;
    PointClientsAtTheServer();
  }
  ASSERT_EQ(send("Global", "Get StatusMessage"), 0);
  EXPECT_EQ(std::string(reply.data()), kStatusText);
}

#ifdef TRAVO_PYTHON
// PyTravo under python3, a process of its own, against the server.
TEST_F(RemoteEndToEnd, PyTravoGetsTheStatusFromTheServer) {
  if (travo::test::kThreadSanitizer)
    GTEST_SKIP() << "python cannot load an extension built with the thread sanitizer (static TLS)";
  Child python;
  ASSERT_TRUE(python.Start({TRAVO_PYTHON, "-c",
                            "import PyTravo\n"
                            "print(PyTravo.SendCommand('Global', 'Get StatusMessage'), PyTravo.LastError())"},
                           {std::string("PYTHONPATH=") + TRAVO_BIN_DIR,
                            std::string(travo::remote::kPortVariable) + "=" + std::to_string(server.Port())},
                           false, true));
  std::string output;
  EXPECT_EQ(python.Wait(&output), 0) << output;
  EXPECT_EQ(output, std::string(kStatusText) + " 0\n");
}
#else
TEST_F(RemoteEndToEnd, PyTravoGetsTheStatusFromTheServer) {
  GTEST_SKIP() << "no PyTravo in this build: python3 cannot load it when it is built with the address sanitizer";
}
#endif

}  // namespace
