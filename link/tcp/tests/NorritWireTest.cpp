// The texts Norrit reads and writes: names, hexadecimal data, reply heads and
// relay replies.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "NorritWire.h"
#include "RemoteProtocol.h"
#include "TestSupport.h"

namespace {

using namespace travo::norrit;

TEST(NorritWire, SplitsTheTransportDeviceName) {
  struct Case {
    const char* name;
    bool ok;
    const char* host;
    const char* descriptor;
  };
  const Case cases[] = {
      {"TCP::192.168.1.20", true, "192.168.1.20", "GPIB0::30::INSTR"},
      {"TCP::lab7::USB::ABC123", true, "lab7", "USB::ABC123"},
      {"TCP::", true, "", "GPIB0::30::INSTR"},
      {"tcp::lab7", false, "", ""},
      {"TCP:lab7", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host;
    std::string descriptor;
    ASSERT_EQ(SplitName(c.name, host, descriptor), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(descriptor, c.descriptor);
  }
}

TEST(NorritWire, ThePortVariableOverridesTheProductPort) {
  const std::pair<const char*, unsigned short> cases[] = {{nullptr, 20248}, {"31000", 31000}, {"0", 20248},
                                                          {"65536", 20248}, {"12x", 20248},   {"", 20248}};
  for (const auto& [value, port] : cases) {
    travo::test::ScopedEnv env(travo::remote::kPortVariable, value ? std::optional<std::string>(value) : std::nullopt);
    EXPECT_EQ(travo::remote::ServerPort(), port) << (value ? value : "unset");
  }
}

TEST(NorritWire, HexKeepsTheWireRules) {
  const std::vector<uint8_t> bytes = {0x00, 0xAB, 0x10};
  EXPECT_EQ(HexEncode(bytes.data(), bytes.size()), "00AB10");
  EXPECT_EQ(HexEncode(nullptr, 0), "");
  std::vector<uint8_t> out;
  EXPECT_TRUE(HexDecode("0a1B", out));
  EXPECT_EQ(out, (std::vector<uint8_t>{0x0A, 0x1B}));
  EXPECT_TRUE(HexDecode("0A1", out)) << "an odd last digit is dropped";
  EXPECT_EQ(out, (std::vector<uint8_t>{0x0A}));
  EXPECT_TRUE(HexDecode("", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(HexDecode("0A 1B", out));
  EXPECT_FALSE(HexDecode("0x", out));
  EXPECT_TRUE(out.empty());
}

TEST(NorritWire, ParsesTheReplyHead) {
  struct Case {
    std::string bytes;
    HeadState state;
    int status;
    std::size_t length;
    std::size_t headSize;
  };
  const Case cases[] = {
      {"0,16\n", HeadState::Complete, 0, 16, 5},
      {"-7,1500\nabc", HeadState::Complete, -7, 1500, 8},
      {"0,16777216\n", HeadState::Complete, 0, 16777216, 11},
      {"0,16777217\n", HeadState::Bad, 0, 0, 0},
      {"0,1", HeadState::NeedMore, 0, 0, 0},
      {"", HeadState::NeedMore, 0, 0, 0},
      {"016\n", HeadState::Bad, 0, 0, 0},
      {"0,\n", HeadState::Bad, 0, 0, 0},
      {",5\n", HeadState::Bad, 0, 0, 0},
      {"0,-1\n", HeadState::Bad, 0, 0, 0},
      {"0,+1\n", HeadState::Bad, 0, 0, 0},
      {"0,1,2\n", HeadState::Bad, 0, 0, 0},
      {"99999999999,1\n", HeadState::Bad, 0, 0, 0},
      {"#Busy.", HeadState::Bad, 0, 0, 0},
      {std::string(1023, '1') + "\n", HeadState::Bad, 0, 0, 0},  // no ','
      {"0," + std::string(1021, '0') + "\n", HeadState::Complete, 0, 0, 1024},
      {"0," + std::string(1022, '0') + "\n", HeadState::Bad, 0, 0, 0},  // line feed beyond 1024 bytes
      {"0," + std::string(1022, '0'), HeadState::Bad, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    ReplyHead head;
    ASSERT_EQ(ParseReplyHead(c.bytes, head), c.state);
    if (c.state != HeadState::Complete) continue;
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.length, c.length);
    EXPECT_EQ(head.headSize, c.headSize);
  }
}

// The wait for an answer outlasts the remote's own request, which runs with
// the same time-out, so the remote's time-out code reaches the caller.
TEST(NorritWire, TheReplyWaitOutlastsTheRemotesTimeOut) {
  const struct {
    int timeoutMs;
    int waitMs;
  } cases[] = {
      {100, 1150},        {10000, 16000}, {0, ReplyWaitMs(kDefaultTimeoutMs)}, {-5, ReplyWaitMs(kDefaultTimeoutMs)},
      {INT_MAX, INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyWaitMs(c.timeoutMs), c.waitMs) << c.timeoutMs;
  EXPECT_GT(ReplyWaitMs(0), kDefaultTimeoutMs);
}

TEST(NorritWire, ParsesRelayReplies) {
  DatagramReply reply;
  ASSERT_TRUE(ParseDatagramReply("0,16,3000000010000D00", reply));
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.length, 16);
  EXPECT_EQ(reply.header, (std::vector<uint8_t>{0x30, 0, 0, 0, 0x10, 0, 0x0D, 0}));
  ASSERT_TRUE(ParseDatagramReply("72,-1,", reply));
  EXPECT_EQ(reply.result, 72);
  EXPECT_EQ(reply.length, -1);
  EXPECT_TRUE(reply.header.empty());
  ASSERT_TRUE(ParseDatagramReply("0,0,00112233445566778899", reply));
  EXPECT_EQ(reply.header.size(), 8u) << "at most the 8 header bytes";
  for (const char* bad : {"", "0", "0,16", "a,16,30", "0,b,30", "0,16,3G"}) {
    EXPECT_FALSE(ParseDatagramReply(bad, reply)) << bad;
  }

  EXPECT_EQ(LeadingNumber("5"), 5);
  EXPECT_EQ(LeadingNumber(" -12abc"), -12);
  EXPECT_EQ(LeadingNumber("abc"), 0);
  EXPECT_EQ(LeadingNumber(""), 0);
  EXPECT_EQ(LeadingNumber("99999999999"), 2147483647);
  EXPECT_EQ(LeadingNumber("-99999999999"), -2147483647 - 1);
}

}  // namespace
