// Norrit against a scripted server peer on 127.0.0.1 whose handler answers
// as the remote "Global" device does: binding, relaying, framing, and what
// happens when the server is busy, silent, cuts a reply or breaks the head.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "NorritWire.h"
#include "RemoteProtocol.h"
#include "SimRemotePeer.h"
#include "TestSupport.h"
#include "TransportApi.h"
#include "VelkChannel.h"
#include "services/AppLog.h"

namespace {

using travo::sim::SimRemotePeer;
using Reply = SimRemotePeer::Reply;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kName = "TCP::127.0.0.1";
constexpr const char* kUsbName = "TCP::127.0.0.1::USB::ABC123";

// The remote "Global" device: answers by the command's first word.
class FakeGlobal {
 public:
  FakeGlobal() {
    Answer("Get", {0, "Travo 1.0"});
    Answer("VelkAPI_SetDescriptor", {0, "5"});
    Answer("VelkAPI_Open", {0, "0"});
    Answer("VelkAPI_SetTimeout", {0, "0"});
    Answer("VelkAPI_SendDatagram", {0, "0,16,3000000010000D00"});
    Answer("VelkAPI_SendDatagramGet", {0, ""});
  }
  void Answer(const std::string& verb, Reply reply) {
    std::lock_guard lock(m_mutex);
    m_answers[verb] = std::move(reply);
  }
  Reply operator()(const std::string& command) {
    const std::string target = "Global|";
    if (command.compare(0, target.size(), target) != 0) return {100, ""};
    const std::string verb = command.substr(target.size(), command.find(' ') - target.size());
    std::lock_guard lock(m_mutex);
    auto it = m_answers.find(verb);
    return it != m_answers.end() ? it->second : Reply{100, ""};
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, Reply> m_answers;
};

class NorritTest : public ::testing::Test {
 protected:
  NorritTest() : m_peer([this](const std::string& command) { return m_global(command); }) {}
  void TearDown() override {
    API_CloseDriver(kName);
    API_CloseDriver(kUsbName);
  }

  // The commands the peer received from `from` on.
  std::vector<std::string> CommandsFrom(std::size_t from) const {
    const auto all = m_peer.Commands();
    return from < all.size() ? std::vector<std::string>(all.begin() + static_cast<long>(from), all.end())
                             : std::vector<std::string>{};
  }

  struct Datagram {
    int result = -999;
    int length = -999;
    uint8_t header[8] = {};
  };
  Datagram Send(const char* name, const std::vector<uint8_t>& data) {
    Datagram d;
    d.result = API_SendDatagram(name, data.data(), static_cast<int>(data.size()), 1, 2, 3, 0, d.header, &d.length);
    return d;
  }

  FakeGlobal m_global;
  SimRemotePeer m_peer;
  travo::test::ScopedEnv m_port{travo::remote::kPortVariable, std::to_string(m_peer.Port())};
  travo::RecordingAppLog m_log;
  travo::ScopedAppLog m_logScope{m_log};
};

TEST_F(NorritTest, BindsTheRemoteChannelOfTheNameAndRelaysDatagrams) {
  struct Case {
    const char* name;
    const char* descriptor;
  };
  for (const Case& c : {Case{kName, "GPIB0::30::INSTR"}, Case{kUsbName, "USB::ABC123"}}) {
    SCOPED_TRACE(c.name);
    const std::size_t before = m_peer.Commands().size();
    const int connections = m_peer.ConnectionCount();
    // The open only tests the link: its connection is gone afterwards.
    EXPECT_EQ(API_OpenDriver(c.name, 0), 1);
    const std::vector<std::string> binding = {"Global|Get Version",
                                              std::string("Global|VelkAPI_SetDescriptor ") + c.descriptor + ",10000",
                                              "Global|VelkAPI_Open 5"};
    EXPECT_EQ(CommandsFrom(before), binding);

    const Datagram d = Send(c.name, {0x00, 0xAB, 0x10});
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.length, 16);
    const uint8_t header[8] = {0x30, 0, 0, 0, 0x10, 0, 0x0D, 0};
    EXPECT_EQ(std::memcmp(d.header, header, 8), 0);
    EXPECT_EQ(m_peer.ConnectionCount(), connections + 2) << "connected again after the open";
    std::vector<std::string> expected = binding;
    expected.insert(expected.end(), binding.begin(), binding.end());
    expected.push_back("Global|VelkAPI_SendDatagram 5,1,2,3,0,00AB10");
    EXPECT_EQ(CommandsFrom(before), expected);

    // The reply data as hexadecimal text; an odd last digit is dropped.
    m_global.Answer("VelkAPI_SendDatagramGet", {0, "0a1BF"});
    unsigned char* data = nullptr;
    int length = -1;
    ASSERT_EQ(API_SendDatagramGet(c.name, &data, &length), 0);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(data[0], 0x0A);
    EXPECT_EQ(data[1], 0x1B);
    EXPECT_EQ(m_peer.Commands().back(), "Global|VelkAPI_SendDatagramGet 5");
    EXPECT_EQ(m_peer.ConnectionCount(), connections + 2) << "one connection for the name";
    // The peer, like the server, serves one client at a time.
    EXPECT_EQ(API_CloseDriver(c.name), 0);
  }
}

TEST_F(NorritTest, EntryPointsBesideTheRelay) {
  EXPECT_EQ(API_PutGetBurst(nullptr, 0, nullptr, 0, nullptr, 0), 0) << "byte mode";
  EXPECT_EQ(API_PutGetBurst(kName, 0, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(API_SendDatagramGetSize(kName), -1);
  EXPECT_EQ(m_peer.ConnectionCount(), 0);

  // Names that are not "TCP::" ones (exact case).
  EXPECT_EQ(API_OpenDriver("tcp::127.0.0.1", 0), 0);
  EXPECT_EQ(Send("USB::ABC123", {}).result, 70);
  EXPECT_EQ(Send(nullptr, {}).result, 70);
  EXPECT_EQ(m_peer.ConnectionCount(), 0);

  int timeout = 0;
  EXPECT_EQ(API_GetTimeOut(kName, 0, &timeout), 0);
  EXPECT_EQ(timeout, 10000);
  EXPECT_EQ(API_SetTimeOut(kName, 0, 2500), 0);
  EXPECT_EQ(m_peer.Commands().back(), "Global|VelkAPI_SetTimeout 5,2500");
  EXPECT_EQ(API_GetTimeOut(kName, 0, &timeout), 0);
  EXPECT_EQ(timeout, 2500);
  m_global.Answer("VelkAPI_SetTimeout", {0, "13"});
  EXPECT_EQ(API_SetTimeOut(kName, 0, 2600), 13) << "the remote library's result";

  unsigned char buffer[4];
  EXPECT_EQ(API_EmptyRxBuffer(kName, 0), 0);
  EXPECT_EQ(API_GetRxCount(kName, 0), 0);
  EXPECT_EQ(API_GetRxBuffer(kName, 0, buffer, 4), -1);
  EXPECT_EQ(API_GetRxBufferN(kName, 0, buffer, 4, 10), -1);
  EXPECT_EQ(API_PutTx(kName, 0, buffer, 4), 0);
  EXPECT_EQ(m_peer.ConnectionCount(), 1);
  EXPECT_EQ(API_CloseDriver(kName), 0);
  EXPECT_EQ(API_CloseDriver(kName), 0);

  // A remote open that fails is the open's failure.
  m_global.Answer("VelkAPI_Open", {0, "70"});
  EXPECT_EQ(API_OpenDriver(kName, 0), 0);
  EXPECT_EQ(API_CloseDriver(kName), 0);
  m_global.Answer("VelkAPI_Open", {100, ""});
  EXPECT_EQ(Send(kUsbName, {}).result, 100);
}

TEST_F(NorritTest, ABusyOrMissingServerFailsTheConnection) {
  m_peer.SetMode(SimRemotePeer::Mode::Busy);
  EXPECT_EQ(API_OpenDriver(kName, 0), 0);
  EXPECT_EQ(Send(kName, {1}).result, 110);
  EXPECT_TRUE(m_peer.Commands().empty());

  // A port that is bound but not listening refuses the connection.
  const int bound = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &size), 0);
  {
    travo::test::ScopedEnv port(travo::remote::kPortVariable, std::to_string(ntohs(address.sin_port)));
    EXPECT_EQ(API_OpenDriver(kName, 0), 0);
    EXPECT_EQ(Send(kName, {1}).result, 109);
  }
  ::close(bound);
}

// The greeting is one receive: whatever it brings is the greeting, "Busy" in
// it refuses, and no line feed is waited for (the server keeps the socket
// open and waits for a command). The bound below is far under the 10 s
// time-out, which a wait for a line feed would run into.
TEST_F(NorritTest, TheGreetingIsOneReceiveAndBusyInItRefuses) {
  const struct {
    const char* greeting;
    int result;
  } cases[] = {
      {"#Server Ready.\r\n", 0}, {"#Server Ready.", 0}, {"Hello", 0}, {"#Busy.", 110}, {"#Busy.\r\n", 110},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.greeting);
    m_peer.SetGreeting(c.greeting);
    const std::size_t before = m_peer.Commands().size();
    auto pending = std::async(std::launch::async, [this] { return Send(kName, {1}).result; });
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(pending.get(), c.result);
    // Refused: nothing was sent; accepted: the binding and the datagram.
    EXPECT_EQ(CommandsFrom(before).size(), c.result == 0 ? 4u : 0u);
    API_CloseDriver(kName);
  }
}

// A server that says nothing at all is given up at the connection's
// time-out.
TEST_F(NorritTest, ASilentGreetingEndsWithTheTimeOut) {
  // The time-out set is kept for the connection made after one was dropped.
  ASSERT_EQ(API_SetTimeOut(kName, 0, 200), 0);
  m_peer.SetMode(SimRemotePeer::Mode::Silent);
  EXPECT_EQ(Send(kName, {1}).result, 109);
  m_peer.SetMode(SimRemotePeer::Mode::Serve);
  m_peer.SetGreeting("");
  const int connections = m_peer.ConnectionCount();
  EXPECT_EQ(Send(kName, {1}).result, 109);
  EXPECT_TRUE(m_peer.WaitForConnections(connections + 1, 5s));

  m_peer.SetGreeting(std::string(travo::remote::kGreeting));
  EXPECT_EQ(Send(kName, {1}).result, 0);
}

TEST_F(NorritTest, LongCommandsAndRepliesGoInChunksWithAcknowledgements) {
  const std::string prefix = "Global|VelkAPI_SendDatagram 5,1,2,3,0,";
  ASSERT_EQ((2500 - prefix.size()) % 2, 0u);
  const std::vector<uint8_t> data((2500 - prefix.size()) / 2, 0x5C);
  EXPECT_EQ(Send(kName, data).result, 0);
  EXPECT_EQ(m_peer.Commands().back().size(), 2500u);
  EXPECT_EQ(m_peer.SegmentSizes().back(), (std::vector<std::size_t>{5, 1024, 1024, 452}));

  // 1500 reply bytes are 3000 characters: chunks of 1024, 1024 and 952, an
  // acknowledgement after the head and after each chunk but the last.
  std::vector<uint8_t> bytes(1500);
  for (int i = 0; i < 1500; ++i) bytes[i] = uint8_t(i * 7);
  m_global.Answer("VelkAPI_SendDatagramGet", {0, travo::norrit::HexEncode(bytes.data(), bytes.size())});
  unsigned char* reply = nullptr;
  int length = 0;
  ASSERT_EQ(API_SendDatagramGet(kName, &reply, &length), 0);
  ASSERT_EQ(length, 1500);
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + length), bytes);
  // The peer notes its acknowledgements after the last chunk has gone out,
  // which may be after the caller has it.
  ASSERT_TRUE(m_peer.WaitForReplies(static_cast<int>(m_peer.Commands().size()), 10s));
  EXPECT_EQ(m_peer.LastReplyAcks(), 3);
}

TEST_F(NorritTest, RemoteStatusesAndMalformedRelayReplies) {
  struct Case {
    const char* verb;
    Reply reply;
    int result;
  };
  const Case cases[] = {
      {"VelkAPI_SendDatagram", {0, "72,0,3000000010000D00"}, 72},  // the remote library's result
      {"VelkAPI_SendDatagram", {100, ""}, 100},                    // the server's status
      {"VelkAPI_SendDatagram", {0, "0,16"}, 10},                   // two fields
      {"VelkAPI_SendDatagram", {0, "0,16,30GG"}, 10},
      {"VelkAPI_SendDatagram", {0, "x,16,30"}, 10},
      {"VelkAPI_SendDatagramGet", {0, "0A1G"}, 10},
      {"VelkAPI_SendDatagramGet", {57, ""}, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.bytes);
    m_global.Answer(c.verb, c.reply);
    int result = 0;
    if (std::string(c.verb) == "VelkAPI_SendDatagram") {
      result = Send(kName, {1, 2}).result;
    } else {
      unsigned char* data = nullptr;
      int length = -1;
      result = API_SendDatagramGet(kName, &data, &length);
      EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(result, c.result);
  }
  EXPECT_EQ(m_peer.ConnectionCount(), 1) << "answers in step keep the connection";
}

// After any of these the stream is out of step: the call gives 109, the
// connection is dropped, and the next call connects afresh. Only silence
// waits for the time-out; a broken head is given up at once, long before the
// 10 s of the other cases.
TEST_F(NorritTest, BrokenRepliesGive109AndTheNextCallReconnects) {
  struct Case {
    const char* what;
    SimRemotePeer::Mode mode;
    Reply reply;
    int timeoutMs;
  };
  const Reply good{0, "0,16,3000000010000D00"};
  const Case cases[] = {
      {"silent", SimRemotePeer::Mode::Silent, good, 300},
      {"cut reply", SimRemotePeer::Mode::CutReply, good, 10000},
      {"no comma", SimRemotePeer::Mode::Serve, {0, "016\n", true}, 10000},
      {"negative length", SimRemotePeer::Mode::Serve, {0, "0,-1\n", true}, 10000},
      {"not a number", SimRemotePeer::Mode::Serve, {0, "OK,2\n", true}, 10000},
      {"no line feed in 1024 bytes", SimRemotePeer::Mode::Serve, {0, "0," + std::string(1100, '1'), true}, 10000},
      {"more than 16 MiB", SimRemotePeer::Mode::Serve, {0, "0,16777217\n", true}, 10000},
      {"more than announced", SimRemotePeer::Mode::Serve, {0, "0,2\n0,16,30", true}, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(API_SetTimeOut(kName, 0, c.timeoutMs), 0);
    const int connections = m_peer.ConnectionCount();
    m_peer.SetMode(c.mode);
    m_global.Answer("VelkAPI_SendDatagram", c.reply);
    const auto start = SteadyClock::now();
    EXPECT_EQ(Send(kName, {1}).result, 109);
    const auto took = SteadyClock::now() - start;
    if (c.timeoutMs < 1000) {
      EXPECT_GE(took, 290ms) << "waited for the time-out";
    }
    EXPECT_LT(took, 5s);

    m_peer.SetMode(SimRemotePeer::Mode::Serve);
    m_global.Answer("VelkAPI_SendDatagram", good);
    const std::size_t before = m_peer.Commands().size();
    const Datagram d = Send(kName, {1});
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.length, 16);
    EXPECT_EQ(m_peer.ConnectionCount(), connections + 1);
    // Connected again with the time-out that was set.
    const auto again = CommandsFrom(before);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[1], "Global|VelkAPI_SetDescriptor GPIB0::30::INSTR," + std::to_string(c.timeoutMs));
  }
  EXPECT_FALSE(m_log.LogLines().empty()) << "each drop is logged";
}

// The caller's time-out bounds the wait even without a time-out from the
// server side: a head that never completes is given up after it.
TEST_F(NorritTest, AnUnfinishedHeadEndsWithTheTimeOut) {
  ASSERT_EQ(API_SetTimeOut(kName, 0, 200), 0);
  m_global.Answer("VelkAPI_SendDatagram", {0, "0,1", true});
  const auto start = SteadyClock::now();
  EXPECT_EQ(Send(kName, {1}).result, 109);
  EXPECT_GE(SteadyClock::now() - start, 190ms);
}

// A worker busy with a silent server stops as soon as its connection is
// closed, without waiting for the 10 s time-out.
TEST_F(NorritTest, ClosingStopsABusyWorkerPromptly) {
  ASSERT_EQ(API_SetTimeOut(kName, 0, 10000), 0);
  m_peer.SetMode(SimRemotePeer::Mode::Silent);
  const std::size_t before = m_peer.Commands().size();
  const auto start = SteadyClock::now();
  auto pending = std::async(std::launch::async, [this] { return Send(kName, {1}).result; });
  ASSERT_TRUE(m_peer.WaitForCommands(before + 1, 5s));
  EXPECT_EQ(API_CloseDriver(kName), 0);
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.get(), 109);
  EXPECT_LT(SteadyClock::now() - start, 5s);
}

// The driver library binds "Norrit.dll" for a configured "TCP::" channel and
// relays through it: the remote descriptor, the channel's time-out and the
// reply data reach the caller.
TEST_F(NorritTest, AChannelConfiguredForTcpReachesThePeer) {
  travo::test::TempDir dir;
  travo::test::WriteText(dir.File("VelkDriverDll.ini"),
                         "[DeviceConfig]\nnDevices=1\n[DeviceConfig0]\nDeviceName=Remote\nDLLName=Norrit.dll\n"
                         "DriverName=TCP::127.0.0.1::USB::ABC123\nPipe=0\nTimeout=3000\n");
  travo::link::VelkChannelTable table;
  table.Configure(dir.File("VelkDriverDll.ini"));
  travo::link::VelkChannel* channel = table.Get(0);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Open(), 0);
  m_global.Answer("VelkAPI_SendDatagram", {0, "0,4,0C00000006020100"});
  m_global.Answer("VelkAPI_SendDatagramGet", {0, "DEADBEEF"});
  const uint8_t request[] = {7, 8};
  uint8_t header[8] = {};
  int length = 0;
  ASSERT_EQ(channel->SendDatagram(request, 2, 6, 2, 1, 0, header, &length), 0);
  ASSERT_EQ(length, 4);
  ASSERT_NE(channel->ReplyData(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(channel->ReplyData(), channel->ReplyData() + 4),
            (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(header[0], 0x0C);
  channel->ReleaseReply();
  const auto commands = m_peer.Commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[1], "Global|VelkAPI_SetDescriptor USB::ABC123,10000");
  EXPECT_NE(std::find(commands.begin(), commands.end(), "Global|VelkAPI_SetTimeout 5,3000"), commands.end());
  EXPECT_EQ(commands.back(), "Global|VelkAPI_SendDatagramGet 5");
  EXPECT_EQ(commands[commands.size() - 2], "Global|VelkAPI_SendDatagram 5,6,2,1,0,0708");
  channel->Close();
}

}  // namespace
