// The telnet server: its line editor, the command words, and whole
// sessions over loopback as a character-mode client sees them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Clock.h"
#include "RemoteDispatcher.h"
#include "RemoteServer.h"
#include "RemoteTestSupport.h"
#include "Telnet.h"
#include "VelkDriverDll.h"
#include "Waiting.h"
#include "services/AppSettings.h"

namespace travo::test {
namespace {

using namespace std::string_literals;
using travo::remote::TelnetLineReader;

struct Fed {
  std::string echo;
  std::vector<std::string> lines;
};

Fed Feed(const std::string& bytes, bool masked = false) {
  TelnetLineReader reader;
  Fed fed;
  for (char c : bytes)
    if (reader.Feed(static_cast<uint8_t>(c), masked, fed.echo)) fed.lines.push_back(reader.TakeLine());
  return fed;
}

TEST(TelnetLineReaderTest, EditsAndEchoesLikeATerminal) {
  struct Case {
    const char* name;
    std::string bytes;
    bool masked;
    std::string echo;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"plain line", "help\r", false, "help\r\n", {"help"}},
      {"masked", "pw1\r", true, "***\r\n", {"pw1"}},
      {"backspace on empty line", "\b\bx\r", false, "x\r\n", {"x"}},
      {"backspace after ab", "ab\b\r", false, "ab\b \b\r\n", {"a"}},
      {"backspace masked", "ab\b\r", true, "**\b \b\r\n", {"a"}},
      {"LF, NUL, tab, DEL, 8-bit dropped",
       "a\n\0\t\x7f\xe9"
       "b\r\n"s,
       false,
       "ab\r\n",
       {"ab"}},
      {"pasted lines", "one\r\ntwo\r\n", false, "one\r\ntwo\r\n", {"one", "two"}},
      {"empty line", "\r", false, "\r\n", {""}},
      {"option negotiation skipped", "\xff\xfb\x01\xff\xfd\x03hi\xff\xfe\x22\r"s, false, "hi\r\n", {"hi"}},
      {"subnegotiation skipped", "\xff\xfa\x18\x00xterm\xff\xf0ok\r"s, false, "ok\r\n", {"ok"}},
      {"IAC IAC inside subnegotiation",
       "\xff\xfa\x18\xff\xff"
       "ab\xff\xf0"
       "c\r"s,
       false,
       "c\r\n",
       {"c"}},
      {"two-byte commands skipped", "\xff\xf1x\xff\xffy\r"s, false, "xy\r\n", {"xy"}},
  };
  for (const Case& c : cases) {
    const Fed fed = Feed(c.bytes, c.masked);
    EXPECT_EQ(fed.echo, c.echo) << c.name;
    EXPECT_EQ(fed.lines, c.lines) << c.name;
  }
}

TEST(TelnetLineReaderTest, OverlongLinesAreCut) {
  const Fed fed = Feed(std::string(TelnetLineReader::kMaxLineLength + 10, 'a') + "\r");
  ASSERT_EQ(fed.lines.size(), 1u);
  EXPECT_EQ(fed.lines[0].size(), TelnetLineReader::kMaxLineLength);
  EXPECT_EQ(fed.echo.size(), TelnetLineReader::kMaxLineLength + 2);
}

class TelnetTest : public ::testing::Test {
 protected:
  CTelnet::Config TestConfig() {
    CTelnet::Config config;
    config.port = 0;
    return config;
  }
  std::unique_ptr<CTelnet> StartTelnet(CTelnet::Config config) {
    auto telnet = std::make_unique<CTelnet>(dispatcher, std::move(config));
    telnet->RegisterDefaultCommands();
    EXPECT_TRUE(telnet->Start()) << telnet->LastError();
    return telnet;
  }
  // Connects and logs in; the first prompt has been read.
  std::unique_ptr<TestClient> LogIn(CTelnet& telnet) {
    auto client = std::make_unique<TestClient>(telnet.BoundPort());
    client->Send("customer\rquartz271\r");
    EXPECT_EQ(client->ReadUntil("CompTest*>"),
              "Welcome at Trevanor Telnet Server\r\nEnter userid:customer\r\nEnter password: *********\r\n"
              "CompTest*>");
    return client;
  }

  TestRegistry registry;
  ScriptedDevice& comp = registry.Add("CompTest1");
  ScriptedDevice& x = registry.Add("X");
  ScriptedDevice global{"Global"};
  CRemoteDispatcher dispatcher{registry.Registry(), &global};
  GuiThread gui{dispatcher};
};

TEST_F(TelnetTest, DispatchLineFindsTheFirstMatchingWord) {
  CTelnet telnet(dispatcher, TestConfig());
  telnet.RegisterDefaultCommands();
  struct Case {
    const char* line;
    std::string reply;  // of the handler found
    std::string arguments;
  };
  const Case cases[] = {
      {"help", "\r\nCommands:\r\n\r\n", ""}, {"HeLp me", "\r\nCommands:\r\n\r\n", " me"},
      {"cd  Polar ", "OK.\r\n", "  Polar "}, {"target", "OK.\r\n", ""},
      {"quit now", "Bye Bye.\r\n", " now"},
  };
  for (const Case& c : cases) {
    std::string arguments;
    const CTelnet::Handler* handler = telnet.DispatchLine(c.line, arguments);
    ASSERT_NE(handler, nullptr) << c.line;
    EXPECT_EQ((*handler)(arguments).substr(0, c.reply.size()), c.reply) << c.line;
    EXPECT_EQ(arguments, c.arguments) << c.line;
  }
  EXPECT_EQ(telnet.GetPrompt(), ">") << "the last target line had no name";

  CTelnet bare(dispatcher, TestConfig());
  std::string arguments;
  EXPECT_EQ(bare.DispatchLine("help", arguments), nullptr);
}

TEST_F(TelnetTest, CommandsRegisterOnlyBeforeStart) {
  auto telnet = StartTelnet(TestConfig());
  EXPECT_FALSE(telnet->RegisterCommand([](const std::string&) { return ""; }, "late"));
  EXPECT_EQ(telnet->LastError(), "Cannot register callback function when Telnet server is running");
}

TEST_F(TelnetTest, ConfigComesFromTheSettings) {
  RecordingAppSettings settings;
  ScopedAppSettings scoped(settings);
  CTelnet::Config defaults = CTelnet::ConfigFromSettings();
  EXPECT_EQ(defaults.port, 23);
  EXPECT_EQ(defaults.userName, "customer");
  EXPECT_EQ(defaults.password, "quartz271");
  settings.WriteSettingInt("Options", "TelnetPort", 2323);
  settings.WriteSettingString("Options", "TelnetUser", "lab");
  settings.WriteSettingString("Options", "TelnetPassword", "secret");
  CTelnet::Config config = CTelnet::ConfigFromSettings();
  EXPECT_EQ(config.port, 2323);
  EXPECT_EQ(config.userName, "lab");
  EXPECT_EQ(config.password, "secret");
}

// The whole exchange as a character-mode client sees it, one character per
// packet where a person types.
TEST_F(TelnetTest, SessionExchange) {
  auto telnet = StartTelnet(TestConfig());
  TestClient client(telnet->BoundPort());
  EXPECT_EQ(client.ReadUntil("userid:"), "Welcome at Trevanor Telnet Server\r\nEnter userid:");
  for (char c : "customer\r"s) client.Send(std::string(1, c));
  EXPECT_EQ(client.ReadUntil("password: "), "customer\r\nEnter password: ");
  for (char c : "quartz271\r"s) client.Send(std::string(1, c));
  EXPECT_EQ(client.ReadUntil(">"), "*********\r\nCompTest*>");

  client.Send("help\r");
  EXPECT_EQ(client.ReadUntil("CompTest*>"),
            "help\r\n\r\nCommands:\r\n\r\n"
            "target {targetname}  Sets the current target name.\r\n"
            "cd {targetname}      Sets the current target name.\r\n"
            "\r\nCompTest*>");
  client.Send("Say hello\r");
  EXPECT_EQ(client.ReadUntil("CompTest*>"), "Say hello\r\nhello\r\nOK.\r\nCompTest*>");
  client.Send("target X \r");
  EXPECT_EQ(client.ReadUntil("X>"), "target X \r\nOK.\r\nX>");
  client.Send("Say there\r");
  EXPECT_EQ(client.ReadUntil("X>"), "Say there\r\nthere\r\nOK.\r\nX>");
  ASSERT_FALSE(x.Calls().empty());
  EXPECT_EQ(x.Calls().back().command, "Say there");
  client.Send("Nonsense\r");
  EXPECT_EQ(client.ReadUntil("X>"), "Nonsense\r\nType help for help\r\nX>");
  client.Send("Status 52\r");
  EXPECT_EQ(client.ReadUntil("X>"), "Status 52\r\n\r\n" + VelkErrorConvertString(52, 1) + "\r\nX>");
  client.Send("ab\b\b\bc\r");
  EXPECT_EQ(client.ReadUntil("X>"), "ab\b \b\b \bc\r\nType help for help\r\nX>");
  client.Send("target\r");
  EXPECT_EQ(client.ReadUntil("\r\n>"), "target\r\nOK.\r\n>");
  client.Send("quit now\r");
  EXPECT_EQ(client.ReadUntil("\r\n>"), "quit now\r\nBye Bye.\r\n>");
  client.Send("QUIT\r");
  EXPECT_EQ(client.ReadToEnd(), "QUIT\r\nBye Bye.\r\n");

  // The target stays for the next session.
  TestClient next(telnet->BoundPort());
  next.Send("customer\rquartz271\r");
  EXPECT_EQ(next.ReadUntil("*\r\n>"),
            "Welcome at Trevanor Telnet Server\r\nEnter userid:customer\r\nEnter password: *********\r\n>");
}

// Lines pasted in one packet, telnet negotiation in between, are all run.
TEST_F(TelnetTest, PastedLinesAndNegotiationAreHandled) {
  auto telnet = StartTelnet(TestConfig());
  TestClient client(telnet->BoundPort());
  client.Send(
      "\xff\xfd\x03\xff\xfb\x18"
      "customer\r\n\xff\xfa\x18\x00vt100\xff\xf0quartz271\r\0Say a\r\nSay b\r\n"s);
  EXPECT_EQ(client.ReadUntil("b\r\nOK.\r\nCompTest*>"),
            "Welcome at Trevanor Telnet Server\r\nEnter userid:customer\r\nEnter password: *********\r\n"
            "CompTest*>Say a\r\na\r\nOK.\r\nCompTest*>Say b\r\nb\r\nOK.\r\nCompTest*>");
}

// A wrong login closes the connection 5 s later on the program's clock.
TEST_F(TelnetTest, WrongPasswordClosesAfterTheDelay) {
  FakeClock clock;
  ScopedClock scopedClock(clock);
  auto telnet = StartTelnet(TestConfig());
  TestClient client(telnet->BoundPort());
  client.Send("customer\rwrong\r");
  EXPECT_EQ(client.ReadUntil("*****\r\n"),
            "Welcome at Trevanor Telnet Server\r\nEnter userid:customer\r\nEnter password: *****\r\n");
  ASSERT_TRUE(Eventually([&] { return clock.WaiterCount() == 1; }));
  clock.Advance(4999);
  EXPECT_FALSE(client.WaitClosed(std::chrono::milliseconds(50)));
  clock.Advance(1);
  EXPECT_TRUE(client.WaitClosed());

  // A wrong user name alone is refused the same way; both prompts came.
  TestClient other(telnet->BoundPort());
  other.Send("somebody\rquartz271\r");
  EXPECT_EQ(other.ReadUntil("*********\r\n"),
            "Welcome at Trevanor Telnet Server\r\nEnter userid:somebody\r\nEnter password: *********\r\n");
  ASSERT_TRUE(Eventually([&] { return clock.WaiterCount() == 1; }));
  clock.Advance(5000);
  EXPECT_TRUE(other.WaitClosed());
}

// Stop reaches the worker wherever it waits: in the login delay, in a read,
// in the wait for the GUI thread.
TEST_F(TelnetTest, StopEndsEveryWait) {
  FakeClock clock;
  ScopedClock scopedClock(clock);
  auto start = [] { return std::chrono::steady_clock::now(); };
  {
    auto telnet = StartTelnet(TestConfig());
    TestClient client(telnet->BoundPort());
    client.Send("customer\rwrong\r");
    ASSERT_TRUE(Eventually([&] { return clock.WaiterCount() == 1; }));
    const auto t0 = start();
    telnet->Stop();
    EXPECT_LT(start() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(client.WaitClosed());
  }
  {
    auto telnet = StartTelnet(TestConfig());
    auto client = LogIn(*telnet);
    const auto t0 = start();
    telnet->Stop();
    EXPECT_LT(start() - t0, std::chrono::seconds(2));
    EXPECT_FALSE(telnet->IsRunning());
    EXPECT_TRUE(client->WaitClosed());
  }
  {
    auto telnet = StartTelnet(TestConfig());
    auto client = LogIn(*telnet);
    gui.Pause(true);
    client->Send("Say late\r");
    ASSERT_TRUE(Eventually([&] { return dispatcher.GetRemoteCommandCount() == 1; }));
    const auto t0 = start();
    telnet->Stop();
    EXPECT_LT(start() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(client->WaitClosed());
    gui.Pause(false);
  }
}

// Commands of the TCP server and the telnet server pending at the same
// time each get their own reply.
TEST_F(TelnetTest, TcpAndTelnetCommandsGetTheirOwnReplies) {
  auto telnet = StartTelnet(TestConfig());
  CRemoteServer tcp(dispatcher, 0);
  ASSERT_EQ(tcp.Start(), 0);
  auto console = LogIn(*telnet);
  TestClient client(tcp.BoundPort());
  ASSERT_EQ(client.Read(16), "#Server Ready.\r\n");

  gui.Pause(true);
  console->Send("Say from telnet\r");
  ASSERT_TRUE(Eventually([&] { return dispatcher.GetRemoteCommandCount() == 1; }));
  client.Send("14\nX|Say from tcp");
  ASSERT_EQ(client.Read(4), "CONF");
  ASSERT_TRUE(Eventually([&] { return dispatcher.GetRemoteCommandCount() == 2; }));
  gui.Pause(false);

  client.Send("CONF");  // the status line's acknowledgement may go ahead
  EXPECT_EQ(client.Read(12), "0,8\nfrom tcp");
  EXPECT_EQ(console->ReadUntil("CompTest*>"), "Say from telnet\r\nfrom telnet\r\nOK.\r\nCompTest*>");
  EXPECT_EQ(comp.Calls().back().command, "Say from telnet");
}

}  // namespace
}  // namespace travo::test
