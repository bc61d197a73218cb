// CTravoRemoteClient against the scripted server peer: framing of requests
// and replies byte for byte, the codes of a busy or missing server, the
// misbehaving heads a server or a broken link can produce, and stopping a
// worker that waits on a silent server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RefusingPort.h"
#include "RemoteWire.h"
#include "SimRemotePeer.h"
#include "TravoRemoteClient.h"

namespace {

using travo::sim::SimRemotePeer;
using travo::test::RefusingPort;
using namespace std::chrono_literals;

SimRemotePeer::Handler Replying(std::string bytes, int status = 0) {
  return [bytes, status](const std::string&) { return SimRemotePeer::Reply{status, bytes}; };
}

TEST(RemoteClient, ConnectReportsABusyOrMissingServer) {
  SimRemotePeer peer;
  peer.SetMode(SimRemotePeer::Mode::Busy);
  CTravoRemoteClient client;
  EXPECT_EQ(client.Connect("127.0.0.1", peer.Port()), 110);
  EXPECT_FALSE(client.IsConnected());

  RefusingPort refusing;
  EXPECT_EQ(client.Connect("127.0.0.1", refusing.port), 109);
  EXPECT_FALSE(client.IsConnected());

  // Not connected: nothing can be queued, nothing to disconnect.
  EXPECT_EQ(client.SendCommand("T", "C"), 17);
  EXPECT_TRUE(client.IsReady());
  EXPECT_EQ(client.Disconnect(), 17);

  // A second Connect ends the first connection.
  peer.SetMode(SimRemotePeer::Mode::Serve);
  ASSERT_EQ(client.Connect("localhost", peer.Port()), 0);
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(client.Connect("127.0.0.1", peer.Port()), 17);
  EXPECT_FALSE(client.IsConnected());
}

struct ChunkCase {
  const char* name;
  std::size_t requestSize;  // "T|" and the command
  std::size_t replySize;
  std::vector<std::size_t> segments;  // the length line's first
  int replyAcks;
};

class RemoteClientChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(RemoteClientChunks, MovesInAcknowledgedChunksOf1024) {
  const ChunkCase& c = GetParam();
  std::string reply(c.replySize, '\0');
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<char>('a' + i % 26);
  SimRemotePeer peer(Replying(reply, -7));
  CTravoRemoteClient client;
  ASSERT_EQ(client.Connect("127.0.0.1", peer.Port()), 0);
  const std::string command(c.requestSize - 2, 'c');
  ASSERT_EQ(client.SendCommand("T", command), 0);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(client.WaitForReply(bytes), -7);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), reply);
  EXPECT_TRUE(client.IsReady());
  ASSERT_EQ(peer.Commands().size(), 1u);
  EXPECT_EQ(peer.Commands().front(), "T|" + command);
  EXPECT_EQ(peer.SegmentSizes().front(), c.segments);
  ASSERT_TRUE(peer.WaitForReplies(1, 10s));
  EXPECT_EQ(peer.LastReplyAcks(), c.replyAcks);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RemoteClientChunks,
                         ::testing::Values(ChunkCase{"Empty", 2, 0, {2, 2}, 1},  // "0,0\n": one acknowledgement
                                           ChunkCase{"Exactly1024", 1024, 1024, {5, 1024}, 1},
                                           ChunkCase{"Just1025", 1025, 1025, {5, 1024, 1}, 2},
                                           ChunkCase{"Long", 2000, 1500, {5, 1024, 976}, 2},
                                           ChunkCase{"ThreeChunks", 3000, 2049, {5, 1024, 1024, 952}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteClient, BinaryCommandCarriesAZeroByteAndItsPayload) {
  SimRemotePeer peer(Replying(std::string("\x00\x01\xff", 3)));
  CTravoRemoteClient client;
  ASSERT_EQ(client.Connect("127.0.0.1", peer.Port()), 0);
  ASSERT_EQ(client.SendCommandBin("T", "C", {0x01, 0x02, 0x03}), 0);
  std::string reply;
  EXPECT_EQ(client.GetReplyBin(reply), 0);
  EXPECT_EQ(reply, std::string("\x00\x01\xff", 3));
  EXPECT_EQ(peer.Commands().front(), std::string("T|C\0\x01\x02\x03", 7));
  EXPECT_EQ(peer.SegmentSizes().front(), (std::vector<std::size_t>{2, 7}));  // "7\n", then the 7 bytes

  // The next request on the same connection replaces request and reply.
  peer.SetHandler(Replying("second"));
  ASSERT_EQ(client.SendCommand("T", "D"), 0);
  EXPECT_EQ(client.WaitForReply(reply), 0);
  EXPECT_EQ(reply, "second");
  EXPECT_EQ(peer.ConnectionCount(), 1);
}

// What a server sends decides the codes: its greeting those of Connect, its
// reply head the status of a request. Acknowledgements are counted, not
// read; numbers in the head that do not parse read as 0.
struct WireCase {
  const char* name;
  std::vector<std::string> pieces;  // the reply head, one send each; none: the real one
  int status;
  std::string reply;
  std::string greeting = std::string(travo::remote::kGreeting);
  std::string ack = "CONF";  // after the request's segments
  int connect = 0;
  int timeoutMs = travo::remote::kDefaultTimeoutMs;
};

class RemoteClientCodes : public ::testing::TestWithParam<WireCase> {};

TEST_P(RemoteClientCodes, GreetingAcknowledgementAndHeadGiveTheCodes) {
  const WireCase& c = GetParam();
  // Scripted heads bring their reply bytes with them.
  SimRemotePeer peer(c.pieces.empty() ? Replying("reply") : SimRemotePeer::Handler{});
  peer.SetReplyHead(c.pieces);
  peer.SetGreeting(c.greeting);
  peer.SetAcknowledgement(c.ack);
  CTravoRemoteClient client(true, c.timeoutMs);
  ASSERT_EQ(client.Connect("127.0.0.1", peer.Port()), c.connect);
  if (c.connect != 0) {
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(peer.Commands().empty());
    return;
  }
  // A request longer than one chunk reads an acknowledgement between chunks
  // as well.
  ASSERT_EQ(client.SendCommand("T", std::string(1500, 'c')), 0);
  std::string reply;
  EXPECT_EQ(client.WaitForReply(reply), c.status);
  EXPECT_EQ(reply, c.reply);
}

INSTANTIATE_TEST_SUITE_P(
    Server, RemoteClientCodes,
    ::testing::Values(
        WireCase{"Split", {"0,", "5", "\nab", "cde"}, 0, "abcde"}, WireCase{"NegativeStatus", {"-7,2\nok"}, -7, "ok"},
        // Bytes behind the announced length are not copied.
        WireCase{"BeyondTheLength", {"3,3\nABCDEFG"}, 3, "ABC"},
        WireCase{"NoLineFeed", {std::string(1100, '7')}, 109, ""}, WireCase{"NegativeLength", {"0,-5\n"}, 109, ""},
        WireCase{"HugeLength", {"0,99999999999\n"}, 109, ""}, WireCase{"NoComma", {"12\n"}, 109, ""},
        WireCase{"StatusNotANumber", {"OK,2\nab"}, 0, "ab"}, WireCase{"NeitherIsANumber", {"OK,none\n"}, 0, ""},
        WireCase{"CarriageReturn", {"4,2\r\nok"}, 4, "ok"},
        WireCase{"OtherAcknowledgements", {}, 0, "reply", std::string(travo::remote::kGreeting), "ACK!"},
        WireCase{"GreetingWithoutLineFeed", {}, 0, "reply", "#Server Ready."},
        // A busy server that keeps the socket open is seen at once.
        WireCase{"BusyWithoutLineFeed", {}, 0, "", "#Busy.", "CONF", 110},
        WireCase{"NoGreeting", {}, 0, "", "", "CONF", 109, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteClient, ReplyCutShortKeepsWhatCameAndTheHeadsStatus) {
  SimRemotePeer peer(Replying("abcdefghijklmnopqrst", 5));
  peer.SetMode(SimRemotePeer::Mode::CutReply);
  CTravoRemoteClient client;
  ASSERT_EQ(client.Connect("127.0.0.1", peer.Port()), 0);
  ASSERT_EQ(client.SendCommand("T", "C"), 0);
  std::vector<uint8_t> reply;
  EXPECT_EQ(client.WaitForReply(reply), 5);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "abcdefghij");
  // The stream ended: nothing more goes through it.
  ASSERT_EQ(client.SendCommand("T", "D"), 0);
  EXPECT_EQ(client.WaitForReply(reply), 109);
}

// A peer that holds its answers to the commands named until the test lets
// them go, as a server whose program is busy does.
class HoldingHandler {
 public:
  SimRemotePeer::Reply operator()(const std::string& command) {
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return m_open || command.find("slow") == std::string::npos; });
    return {0, "answer to " + command};
  }
  void Release() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_released.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_open = false;
};

TEST(RemoteClient, ALateAnswerIsDroppedAndTheLinkGoesOn) {
  HoldingHandler holding;
  SimRemotePeer peer([&](const std::string& command) { return holding(command); });
  // Whatever happens, the peer's thread is let go before the peer joins it.
  struct ReleaseAtEnd {
    HoldingHandler& handler;
    ~ReleaseAtEnd() { handler.Release(); }
  } releaseAtEnd{holding};
  // Long enough for the peer's thread to take its turn on a loaded machine:
  // each step of the late answer's exchange must come within it.
  CTravoRemoteClient client(true, 1500);
  ASSERT_EQ(client.Connect("127.0.0.1", peer.Port()), 0);
  ASSERT_EQ(client.SendCommand("T", "slow"), 0);
  std::string reply;
  EXPECT_EQ(client.WaitForReply(reply), 109);
  EXPECT_EQ(reply, "");

  // Still no answer to the first: the next request is not sent, and its
  // answer cannot be mixed up with the late one.
  ASSERT_EQ(client.SendCommand("T", "second"), 0);
  EXPECT_EQ(client.WaitForReply(reply), 109);
  // The first has come (however late the peer's thread took it in), the
  // second not.
  ASSERT_TRUE(peer.WaitForCommands(1, std::chrono::seconds(30)));
  EXPECT_EQ(peer.Commands(), std::vector<std::string>{"T|slow"});

  // The late answer comes; the next request reads it away and gets its own.
  holding.Release();
  ASSERT_EQ(client.SendCommand("T", "third"), 0);
  EXPECT_EQ(client.WaitForReply(reply), 0);
  EXPECT_EQ(reply, "answer to T|third");
  ASSERT_EQ(client.SendCommand("T", "fourth"), 0);
  EXPECT_EQ(client.WaitForReply(reply), 0);
  EXPECT_EQ(reply, "answer to T|fourth");
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"T|slow", "T|third", "T|fourth"}));
  EXPECT_EQ(peer.ConnectionCount(), 1);
}

TEST(RemoteClient, DisconnectEndsAWaitOnASilentServer) {
  SimRemotePeer peer;
  peer.SetMode(SimRemotePeer::Mode::Silent);
  CTravoRemoteClient client;  // 30 s time-out: only Disconnect ends this wait
  ASSERT_EQ(client.Connect("127.0.0.1", peer.Port()), 0);
  ASSERT_EQ(client.SendCommand("T", "C"), 0);
  ASSERT_TRUE(peer.WaitForCommands(1, 10s));
  EXPECT_FALSE(client.IsReady());
  EXPECT_FALSE(client.WaitUntilReady(20));

  std::atomic<int> status{-1};
  std::thread waiter([&] {
    std::string reply;
    status = client.WaitForReply(reply);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Disconnect(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  waiter.join();
  EXPECT_EQ(status, 109);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(client.IsReady());
  EXPECT_TRUE(client.WaitUntilReady(0));
}

TEST(RemoteClient, DestructorDisconnects) {
  SimRemotePeer peer;
  peer.SetMode(SimRemotePeer::Mode::Silent);
  {
    CTravoRemoteClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", peer.Port()), 0);
    ASSERT_EQ(client.SendCommand("T", "C"), 0);
    ASSERT_TRUE(peer.WaitForCommands(1, 10s));
  }
  // The peer sees the hang-up and serves the next client.
  peer.SetMode(SimRemotePeer::Mode::Serve);
  CTravoRemoteClient next;
  ASSERT_EQ(next.Connect("127.0.0.1", peer.Port()), 0);
}

TEST(RemoteClient, HexTextBothWays) {
  std::string text;
  const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x7C};
  BytesToHexText(bytes, 2, text);
  EXPECT_EQ(text, "0AFF");
  BytesToHexText(bytes, 4, text);
  EXPECT_EQ(text, "0AFF007C");
  BytesToHexText(bytes, 0, text);
  EXPECT_EQ(text, "");

  const struct {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0aF", {0x0A, 0x00}},  // an odd last digit leaves its byte 0
      {"", {}},
      {"abCDeF", {0xAB, 0xCD, 0xEF}},
      {"G1zz", {0x01, 0x00}},  // other characters count as 0
      {"7", {0x00}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out{0x55};
    HexTextToBytes(c.text, out);
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(RemoteClient, ReplyHeadParser) {
  using travo::remote::HeadState;
  const struct {
    std::string bytes;
    HeadState state;
    int status;
    std::size_t length;
  } cases[] = {
      {"", HeadState::Incomplete, 0, 0},
      {"0,1", HeadState::Incomplete, 0, 0},
      {std::string(1023, '1'), HeadState::Incomplete, 0, 0},
      {std::string(1024, '1'), HeadState::Malformed, 0, 0},
      {"0,0\n", HeadState::Complete, 0, 0},
      {"-2147483648,16777216\nxyz", HeadState::Complete, -2147483648, 16777216},
      {"0,16777217\n", HeadState::Malformed, 0, 0},
      {"0,-1\n", HeadState::Malformed, 0, 0},
      {"0,99999999999999999999999\n", HeadState::Malformed, 0, 0},
      {"12\n", HeadState::Malformed, 0, 0},
      // Numbers are read as far as they go; none at all reads as 0.
      {"2147483648,0\n", HeadState::Complete, 2147483647, 0},
      {"-99999999999999999999,0\n", HeadState::Complete, -2147483648, 0},
      {"0,+5\n", HeadState::Complete, 0, 5},
      {",5\n", HeadState::Complete, 0, 5},
      {"0,\n", HeadState::Complete, 0, 0},
      {"0,5\r\n", HeadState::Complete, 0, 5},
      {" 7 ,12abc\n", HeadState::Complete, 7, 12},
      {"OK,x\n", HeadState::Complete, 0, 0},
  };
  for (const auto& c : cases) {
    travo::remote::ReplyHead head;
    EXPECT_EQ(travo::remote::ParseReplyHead(c.bytes, head), c.state) << c.bytes.substr(0, 30);
    if (c.state == HeadState::Complete) {
      EXPECT_EQ(head.status, c.status);
      EXPECT_EQ(head.length, c.length);
      EXPECT_EQ(head.headSize, c.bytes.find('\n') + 1);
    }
  }
}

}  // namespace
