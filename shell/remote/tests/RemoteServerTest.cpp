// The port-20248 protocol: the request reader over scripted segments (so
// the segmentation is exact), and the server over loopback sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "RemoteDispatcher.h"
#include "RemoteServer.h"
#include "RemoteTestSupport.h"
#include "Waiting.h"

namespace travo::test {
namespace {

using namespace std::string_literals;
using namespace travo::remote;

// Hands out exactly the scripted segments (a read larger than what is left
// of a segment gets the rest of it, a smaller read a part) and records what
// the server writes. Reads past the script end the connection.
class ScriptedStream : public IRemoteStream {
 public:
  explicit ScriptedStream(std::deque<std::string> segments) : m_segments(std::move(segments)) {}
  size_t Read(void* buffer, size_t max, bool inMessage) override {
    reads.push_back({max, inMessage});
    if (m_segments.empty()) return 0;
    std::string& front = m_segments.front();
    const size_t n = std::min(max, front.size());
    std::memcpy(buffer, front.data(), n);
    front.erase(0, n);
    if (front.empty()) m_segments.pop_front();
    return n;
  }
  bool Write(const void* data, size_t length) override {
    written.emplace_back(static_cast<const char*>(data), length);
    return true;
  }
  std::string All() const {
    std::string all;
    for (const std::string& w : written) all += w;
    return all;
  }
  struct ReadCall {
    size_t max;
    bool inMessage;
  };
  std::vector<ReadCall> reads;
  std::vector<std::string> written;

 private:
  std::deque<std::string> m_segments;
};

// Answers like a device: status 0 and `replySize` bytes; records commands.
struct FakeRun {
  explicit FakeRun(size_t size = 0, int statusValue = 0) : replySize(size), status(statusValue) {}
  size_t replySize;
  int status;
  std::vector<std::string> commands;
  RunRemoteCommand Function() {
    return [this](std::string command) -> std::optional<RemoteReply> {
      commands.push_back(command);
      std::string bytes;
      for (size_t i = 0; i < replySize; ++i) bytes += static_cast<char>('a' + i % 26);
      return RemoteReply{status, bytes};
    };
  }
};

std::string Bytes(size_t n, char c = 'x') { return std::string(n, c); }

TEST(RemoteRequestTest, ParseLengthLineReadsLikeScanfAndRefusesBadLengths) {
  struct Case {
    const char* line;
    std::optional<size_t> length;
  };
  const Case cases[] = {
      {"0", 0},
      {"17", 17},
      {" +42", 42},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-0", 0},
      {"-5", std::nullopt},
      {"99999999999", std::nullopt},
      {"16777216", 16777216},
      {"16777217", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLengthLine(c.line), c.length) << c.line;
}

// The 2000-byte command with a 1500-byte reply, step by step.
TEST(RemoteRequestTest, LongCommandAndReplyMoveInAcknowledgedChunks) {
  const std::string command = Bytes(2000, 'c');
  ScriptedStream stream({"2000\n", command.substr(0, 1024), command.substr(1024), "CONF", "CONF"});
  FakeRun run(1500);
  ASSERT_TRUE(ServeRemoteRequest(stream, run.Function()));
  ASSERT_EQ(run.commands, std::vector<std::string>{command});
  std::string reply;
  for (size_t i = 0; i < 1500; ++i) reply += static_cast<char>('a' + i % 26);
  const std::vector<std::string> expected = {"CONF", "CONF", "0,1500\n", reply.substr(0, 1024), reply.substr(1024)};
  EXPECT_EQ(stream.written, expected);
}

TEST(RemoteRequestTest, ChunkingAtTheEdges) {
  struct Case {
    const char* name;
    std::deque<std::string> segments;
    size_t replySize;
    std::string expected;
  };
  const std::string k1024 = Bytes(1024);
  std::string r1025;
  for (size_t i = 0; i < 1025; ++i) r1025 += static_cast<char>('a' + i % 26);
  const Case cases[] = {
      {"length line and command in one segment", {"5\nabcde", "CONF"}, 3, "CONF0,3\nabc"},
      {"bytes beyond the length are dropped", {"3\nabcdef", "CONF"}, 0, "CONF0,0\n"},
      {"1024-byte command: no second CONF", {"1024\n", k1024, "CONF"}, 0, "CONF0,0\n"},
      {"empty command", {"0\n", "CONF"}, 0, "CONF0,0\n"},
      {"1024-byte reply: one chunk", {"1\nx", "CONF"}, 1024, "CONF0,1024\n" + r1025.substr(0, 1024)},
      {"1025-byte reply: 1024 + 1", {"1\nx", "CONF", "CONF"}, 1025, "CONF0,1025\n" + r1025},
      {"split length line",
       {"2", "0", "00\n", Bytes(1019), Bytes(1000)},
       0,
       "CONF"
       "CONF"
       "0,0\n"},
      {"acknowledgement split", {"1\nx", "CO", "NF", "C", "ONF"}, 1025, "CONF0,1025\n" + r1025},
  };
  for (const Case& c : cases) {
    ScriptedStream stream(c.segments);
    FakeRun run(c.replySize);
    EXPECT_TRUE(ServeRemoteRequest(stream, run.Function())) << c.name;
    EXPECT_EQ(stream.All(), c.expected) << c.name;
    EXPECT_EQ(run.commands.size(), 1u) << c.name;
  }
}

// A reply longer than any client takes (a client drops the connection at
// its head) answers 17 without bytes, and the connection goes on.
TEST(RemoteRequestTest, AReplyLongerThanAPeerTakesAnswers17) {
  struct Case {
    size_t replySize;
    std::string head;
  };
  for (const Case& c : {Case{kMaxMessageLength, "0," + std::to_string(kMaxMessageLength) + "\n"},
                        Case{kMaxMessageLength + 1, "17,0\n"}}) {
    SCOPED_TRACE(c.replySize);
    std::deque<std::string> segments = {"1\nx", "CONF"};
    for (size_t sent = kChunkSize; sent < c.replySize && c.head[0] == '0'; sent += kChunkSize)
      segments.push_back("CONF");
    ScriptedStream stream(segments);
    FakeRun run(c.replySize);
    EXPECT_TRUE(ServeRemoteRequest(stream, run.Function()));
    ASSERT_GE(stream.written.size(), 2u);
    EXPECT_EQ(stream.written[1], c.head);
  }
}

TEST(RemoteRequestTest, SplitLengthLineGivesTheWholeCommand) {
  ScriptedStream stream({"1", "2\nhello", " world!", "CONF"});
  FakeRun run;
  ASSERT_TRUE(ServeRemoteRequest(stream, run.Function()));
  EXPECT_EQ(run.commands, std::vector<std::string>{"hello world!"});
  EXPECT_EQ(stream.All(), "CONF0,0\n") << "one CONF for the line, none for the segment that completes";
}

TEST(RemoteRequestTest, StatusIsSignedDecimal) {
  ScriptedStream stream({"1\nx", "CONF"});
  FakeRun run(0, -7);
  ASSERT_TRUE(ServeRemoteRequest(stream, run.Function()));
  EXPECT_EQ(stream.All(), "CONF-7,0\n");
}

TEST(RemoteRequestTest, PingEchoesTheNextFourBytes) {
  struct Case {
    std::deque<std::string> segments;
    std::string expected;
  };
  const Case cases[] = {
      {{"PING", "abcdefgh"}, "CONFPINGabcd"},
      {{"PI", "NG", "ab", "cd"}, "CONFPINGabcd"},
      {{"PINGextra", "wxyz"}, "CONFPINGwxyz"},
  };
  for (const Case& c : cases) {
    ScriptedStream stream(c.segments);
    FakeRun run;
    EXPECT_TRUE(ServeRemoteRequest(stream, run.Function()));
    EXPECT_EQ(stream.All(), c.expected);
    EXPECT_TRUE(run.commands.empty());
  }
}

// Bad heads close at once: nothing is sent and nothing runs.
TEST(RemoteRequestTest, BadHeadsCloseBeforeAnythingRuns) {
  const std::deque<std::string> cases[] = {
      {Bytes(1024, '7')},                  // no line feed in 1024 bytes
      {Bytes(600, '1'), Bytes(424, '2')},  // ... however they come
      {"-5\n"},
      {"99999999999\n"},
      {"16777217\n"},
  };
  for (const auto& segments : cases) {
    ScriptedStream stream(segments);
    FakeRun run;
    EXPECT_FALSE(ServeRemoteRequest(stream, run.Function())) << segments.front().substr(0, 20);
    EXPECT_EQ(stream.All(), "");
    EXPECT_TRUE(run.commands.empty());
  }
}

TEST(RemoteRequestTest, BrokenOrEndedExchangesEndTheConnection) {
  {
    // The connection ends inside the command: it is dropped, not run.
    ScriptedStream stream({"10\nabc"});
    FakeRun run;
    EXPECT_FALSE(ServeRemoteRequest(stream, run.Function()));
    EXPECT_TRUE(run.commands.empty());
    EXPECT_EQ(stream.All(), "CONF");
  }
  {
    // No acknowledgement of the status line.
    ScriptedStream stream({"1\nx"});
    FakeRun run(10);
    EXPECT_FALSE(ServeRemoteRequest(stream, run.Function()));
    EXPECT_EQ(stream.All(), "CONF0,10\n");
  }
  {
    // The wait for the GUI thread ended (stop or hang-up).
    ScriptedStream stream({"1\nx"});
    EXPECT_FALSE(ServeRemoteRequest(stream, [](std::string) { return std::optional<RemoteReply>(); }));
    EXPECT_EQ(stream.All(), "CONF");
  }
  {
    ScriptedStream stream({});
    FakeRun run;
    EXPECT_FALSE(ServeRemoteRequest(stream, run.Function()));
  }
}

// Only the wait for a new request is unbounded; every read inside a
// request or acknowledgement is bounded by the time-out.
TEST(RemoteRequestTest, OnlyTheWaitForARequestIsUnbounded) {
  ScriptedStream stream({"1", "0\nabc", "defghij", "CONF", "CONF"});
  FakeRun run(1025);
  ASSERT_TRUE(ServeRemoteRequest(stream, run.Function()));
  ASSERT_GE(stream.reads.size(), 2u);
  EXPECT_FALSE(stream.reads[0].inMessage);
  for (size_t i = 1; i < stream.reads.size(); ++i) EXPECT_TRUE(stream.reads[i].inMessage) << i;
}

// ---- the server over loopback ----

class RemoteServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<CRemoteServer> StartServer(int timeoutMs = 10000) {
    auto server = std::make_unique<CRemoteServer>(dispatcher, 0, timeoutMs);
    EXPECT_EQ(server->Start(), 0) << server->LastError();
    return server;
  }

  TestRegistry registry;
  ScriptedDevice& t = registry.Add("Polarimeter1");
  ScriptedDevice global{"Global"};
  CRemoteDispatcher dispatcher{registry.Registry(), &global};
  GuiThread gui{dispatcher};
};

TEST_F(RemoteServerTest, SecondClientIsBusyAndTheFirstGoesOn) {
  auto server = StartServer();
  TestClient first(server->BoundPort());
  ASSERT_EQ(first.Read(16), "#Server Ready.\r\n");
  TestClient second(server->BoundPort());
  EXPECT_EQ(second.ReadToEnd(), "#Busy.\r\n");
  EXPECT_EQ(RoundTrip(first, "Polarimeter|Name"), "0,12\nPolarimeter1");
  EXPECT_EQ(RoundTrip(first, "Global|Name"), "0,6\nGlobal");
}

// A client silent inside a command is dropped after the time-out, and the
// next client is served.
TEST_F(RemoteServerTest, SilentClientIsDroppedAndTheNextServed) {
  auto server = StartServer(200);
  TestClient silent(server->BoundPort());
  ASSERT_EQ(silent.Read(16), "#Server Ready.\r\n");
  ASSERT_TRUE(silent.Send("10\nabc"));
  EXPECT_EQ(silent.Read(4), "CONF");
  EXPECT_TRUE(silent.WaitClosed());
  EXPECT_TRUE(t.Calls().empty());

  TestClient next(server->BoundPort());
  ASSERT_EQ(next.Read(16), "#Server Ready.\r\n");
  EXPECT_EQ(RoundTrip(next, "Polarimeter1|Say hi"), "0,2\nhi");
}

// A client that hangs up while its command waits for the GUI thread frees
// the server at once; the command itself still runs.
TEST_F(RemoteServerTest, HangUpEndsTheWaitForTheGuiThread) {
  auto server = StartServer();
  gui.Pause(true);
  {
    TestClient client(server->BoundPort());
    ASSERT_EQ(client.Read(16), "#Server Ready.\r\n");
    ASSERT_TRUE(client.Send("19\nPolarimeter1|Say hi"));
    ASSERT_EQ(client.Read(4), "CONF");
    ASSERT_TRUE(Eventually([&] { return dispatcher.GetRemoteCommandCount() == 1; }));
  }
  // Served again while the GUI thread still has not run the command.
  std::string greeting;
  ASSERT_TRUE(Eventually([&] {
    TestClient next(server->BoundPort());
    greeting = next.Read(16);
    return greeting == "#Server Ready.\r\n";
  }));
  EXPECT_EQ(dispatcher.GetRemoteCommandCount(), 1u);
  gui.Pause(false);
  EXPECT_TRUE(Eventually([&] { return t.Calls().size() == 1; }));
}

// A client that hangs up and at once connects again is served, not refused
// as busy: its new connection may arrive before the session has seen the
// hang-up. Norrit's open closes its connection and connects again right
// away; scripts that send one command per connection do the same.
TEST_F(RemoteServerTest, AClientThatHangsUpAndComesBackAtOnceIsServed) {
  auto server = StartServer();
  for (int i = 0; i < 300; ++i) {
    TestClient client(server->BoundPort());
    ASSERT_EQ(client.Read(16), "#Server Ready.\r\n") << "connection " << i;
    ASSERT_EQ(RoundTrip(client, "Polarimeter1|Say hi"), "0,2\nhi");
  }
}

// A burst of clients while one is served: every one of them hears
// "#Busy." and is closed at once, none is left in the backlog without an
// answer, and the served client goes on. The clients connect from threads of
// their own, all at once.
TEST_F(RemoteServerTest, EveryClientOfABurstIsAnsweredWhileOneIsServed) {
  auto server = StartServer();
  TestClient served(server->BoundPort());
  ASSERT_EQ(served.Read(16), "#Server Ready.\r\n");
  constexpr int kClients = 100;
  std::vector<std::string> answers(kClients);
  std::vector<std::thread> clients;
  std::atomic<int> ready{0};
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      ++ready;
      while (ready < kClients) std::this_thread::yield();
      TestClient client(server->BoundPort());
      // Served one after another with a grace each, the last ones would wait
      // far longer than this.
      answers[i] = client.ReadToEnd(std::chrono::seconds(10));
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(answers[i], "#Busy.\r\n") << "client " << i;
  EXPECT_EQ(RoundTrip(served, "Polarimeter1|Say hi"), "0,2\nhi");
}

// Stop wakes a session that waits for the GUI thread, and a listener, and
// joins both within a short bound.
TEST_F(RemoteServerTest, StopWakesAndJoinsListenerAndSession) {
  auto server = StartServer();
  gui.Pause(true);
  TestClient client(server->BoundPort());
  ASSERT_EQ(client.Read(16), "#Server Ready.\r\n");
  ASSERT_TRUE(client.Send("19\nPolarimeter1|Say hi"));
  ASSERT_EQ(client.Read(4), "CONF");
  ASSERT_TRUE(Eventually([&] { return dispatcher.GetRemoteCommandCount() == 1; }));

  const auto start = std::chrono::steady_clock::now();
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(server->IsRunning());
  EXPECT_TRUE(client.WaitClosed());
  gui.Pause(false);

  // A stopped server starts again.
  ASSERT_EQ(server->Start(), 0);
  TestClient again(server->BoundPort());
  EXPECT_EQ(again.Read(16), "#Server Ready.\r\n");
}

TEST_F(RemoteServerTest, TakenPortIsReported) {
  auto server = StartServer();
  CRemoteServer other(dispatcher, server->BoundPort());
  EXPECT_EQ(other.Start(), 17);
  EXPECT_NE(other.LastError().find("bind"), std::string::npos) << other.LastError();
}

}  // namespace
}  // namespace travo::test
