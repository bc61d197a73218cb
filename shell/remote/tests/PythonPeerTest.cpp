// Peers written in Python against the servers of this process: the
// port-20248 protocol by raw socket, and the telnet console through the
// Debian telnet client under pexpect.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "RemoteDispatcher.h"
#include "RemoteServer.h"
#include "RemoteTestSupport.h"
#include "Telnet.h"
#include "Waiting.h"

extern char** environ;

namespace travo::test {
namespace {

// Runs a Python peer script to its end (bounded); its exit code, -1 when it
// had to be stopped.
int RunPeer(const std::string& script, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {"python3", std::string(TRAVO_REMOTE_PEERS) + "/" + script};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  const bool ended = Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(120));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PythonPeerTest : public ::testing::Test {
 protected:
  TestRegistry registry;
  ScriptedDevice& p1 = registry.Add("Polarimeter1");
  ScriptedDevice& p2 = registry.Add("Polarimeter2");
  // "Hold <n>": the GUI thread waits until n commands are queued, so the
  // peer can have commands of two servers pending at once.
  ScriptedDevice& gate = registry.Add("Gate", [this](const std::string& command, const std::string&, std::string&) {
    gui.Hold(std::stoul(command.substr(5)));
    return 0;
  });
  ScriptedDevice& t = registry.Add("t");
  ScriptedDevice global{"Global"};
  CRemoteDispatcher dispatcher{registry.Registry(), &global};
  GuiThread gui{dispatcher};

  void SetUp() override {
    // The call that ran "Hold" may still be taking queued commands when the
    // held ones arrive: the hold then applies before the first one runs.
    for (ScriptedDevice* device : {&p1, &p2}) device->SetBeforeEach([this] { gui.HoldBeforeCommand(); });
  }
};

TEST_F(PythonPeerTest, TcpProtocolAndTargets) {
  CRemoteServer tcp(dispatcher, 0, 10000);
  CRemoteServer shortTimeout(dispatcher, 0, 200);
  CTelnet::Config config;
  config.port = 0;
  CTelnet telnet(dispatcher, config);
  telnet.RegisterDefaultCommands();
  ASSERT_EQ(tcp.Start(), 0);
  ASSERT_EQ(shortTimeout.Start(), 0);
  ASSERT_TRUE(telnet.Start());
  EXPECT_EQ(RunPeer("tcp_peer.py", {std::to_string(tcp.BoundPort()), std::to_string(shortTimeout.BoundPort()),
                                    std::to_string(telnet.BoundPort())}),
            0);
  // Ten bytes after the NUL reached the device as ten bytes.
  bool sawBinary = false;
  for (const auto& call : t.Calls()) sawBinary |= call.command == "Data" && call.data.size() == 10;
  EXPECT_TRUE(sawBinary);
}

TEST_F(PythonPeerTest, TelnetConsole) {
  CTelnet::Config config;
  config.port = 0;
  CTelnet telnet(dispatcher, config);
  telnet.RegisterDefaultCommands();
  ASSERT_TRUE(telnet.Start());
  EXPECT_EQ(RunPeer("telnet_peer.py", {std::to_string(telnet.BoundPort())}), 0);
}

}  // namespace
}  // namespace travo::test
