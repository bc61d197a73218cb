// The packet and datagram protocol through the simulated transport, in each
// of its three I/O modes.
#include <gtest/gtest.h>

#include <cstring>

#include "Clock.h"
#include "LinkTestSupport.h"

using namespace travo;
using namespace travo::test;
using travo::sim::SimIoMode;
using travo::sim::SimPacket;
using travo::sim::SimReply;
using travo::sim::SimRequest;

namespace {

const char* ModeName(SimIoMode mode) {
  return mode == SimIoMode::Byte ? "Byte" : mode == SimIoMode::Burst ? "Burst" : "Packet";
}

}  // namespace

namespace travo::sim {
void PrintTo(SimIoMode mode, std::ostream* out) { *out << ModeName(mode); }
}  // namespace travo::sim

namespace {

std::vector<uint8_t> LE32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A reply packet as raw bytes, with its length field as given.
std::vector<uint8_t> RawPacket(char type, const std::vector<uint8_t>& payload, bool final = true,
                               int lengthField = -1) {
  SimPacket packet{type, 0, final, payload};
  std::vector<uint8_t> bytes = packet.Bytes();
  if (lengthField >= 0) {
    bytes[2] = static_cast<uint8_t>(lengthField);
    bytes[3] = static_cast<uint8_t>(lengthField >> 8);
  }
  return bytes;
}

std::vector<uint8_t> DatagramHeader(uint32_t total) {
  std::vector<uint8_t> header = LE32(total);
  header.insert(header.end(), {0, 0, 2, 0});
  return header;
}

class ProtocolTest : public SimChannelTest, public ::testing::WithParamInterface<SimIoMode> {
 protected:
  void SetUp() override {
    SimChannelTest::SetUp();
    sim::SimTransport::Instance().SetMode(GetParam());
    channel = Bind("dev");
  }
  std::vector<SimPacket> Sent() { return Instrument("dev").Received(); }
  std::vector<SimPacket> SentFragments() {
    std::vector<SimPacket> fragments;
    for (const SimPacket& p : Sent())
      if (p.type == '4') fragments.push_back(p);
    return fragments;
  }

  int channel = -1;
};

TEST_P(ProtocolTest, AnEmptyDatagramIsOneSixteenBytePacketAndTheReplyIsKept) {
  DatagramResult r = Exchange(channel, {}, 0, 0, 0);
  ASSERT_EQ(r.result, 0);
  std::vector<SimPacket> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, '4');
  EXPECT_EQ(sent[0].address, 0u);
  EXPECT_TRUE(sent[0].final);
  EXPECT_EQ(sent[0].Bytes().size(), 16u);
  EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{8, 0, 0, 0, 0, 0, 0, 0}));

  std::string identity(r.data.begin(), r.data.end());
  EXPECT_EQ(identity, Instrument("dev").Identity());
  EXPECT_EQ(r.header[0], identity.size() + 8);
  // Each mode used its own transport call.
  const sim::SimLink& link = Link("dev");
  EXPECT_EQ(link.putTxCalls > 0, GetParam() == SimIoMode::Byte);
  EXPECT_EQ(link.burstCalls > 0, GetParam() == SimIoMode::Burst);
  EXPECT_EQ(link.packetCalls > 0, GetParam() == SimIoMode::Packet);
}

TEST_P(ProtocolTest, DatagramsAreCutInto952ByteFragments) {
  struct Case {
    size_t dataBytes;
    std::vector<size_t> fragmentPayloads;
  };
  for (const Case& c : {Case{944, {952}}, Case{945, {952, 1}}, Case{3000, {952, 952, 952, 152}}}) {
    SCOPED_TRACE(c.dataBytes);
    Instrument("dev").ClearReceived();
    std::vector<uint8_t> data = Pattern(c.dataBytes);
    DatagramResult r = Exchange(channel, data);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.data, data);
    std::vector<SimPacket> sent = SentFragments();
    ASSERT_EQ(sent.size(), c.fragmentPayloads.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].address, i);
      EXPECT_EQ(sent[i].payload.size(), c.fragmentPayloads[i]);
      EXPECT_EQ(sent[i].final, i + 1 == sent.size());
    }
  }
}

TEST_P(ProtocolTest, ARepeatRequestResendsTheSameFragment) {
  Instrument("dev").RequestResend(2, 2);
  std::vector<uint8_t> data = Pattern(3000);
  DatagramResult r = Exchange(channel, data);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.data, data);
  std::vector<uint32_t> addresses;
  for (const SimPacket& p : SentFragments()) addresses.push_back(p.address);
  EXPECT_EQ(addresses, (std::vector<uint32_t>{0, 1, 2, 2, 2, 3}));
}

TEST_P(ProtocolTest, AnErrorReplyGivesTheInstrumentsCodeAndFreesTheLock) {
  Instrument("dev").SetHandler(6, 1, 3, [](const SimRequest&) { return SimReply::Error(72); });
  DatagramResult r = Exchange(channel, {1, 2, 3}, 6, 1, 3);
  EXPECT_EQ(r.result, 72);
  EXPECT_EQ(r.length, -1);
  EXPECT_EQ(VelkAPI_SendDatagramGetSize(channel), -1);
  EXPECT_TRUE(SimTransportLockFree());
}

TEST_P(ProtocolTest, SegmentedRepliesAreReassembled) {
  struct Case {
    int segmentSize;
    bool streamed;
    size_t replyBytes;
  };
  for (const Case& c : {Case{100, false, 5000}, Case{952, false, 65536}, Case{100, true, 5000}, Case{952, true, 3000},
                        Case{952, false, 944}}) {
    SCOPED_TRACE(testing::Message() << c.segmentSize << (c.streamed ? " streamed " : " requested ") << c.replyBytes);
    sim::SimInstrument& instrument = Instrument("dev");
    instrument.ClearReceived();
    instrument.SetSegmentSize(c.segmentSize);
    instrument.SetStreamedReplies(c.streamed);
    std::vector<uint8_t> reply = Pattern(c.replyBytes, 9);
    instrument.SetHandler(4, 9, 1, [reply](const SimRequest&) { return SimReply::Data(reply); });
    DatagramResult r = Exchange(channel, {7}, 4, 9, 1);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.length, static_cast<int>(c.replyBytes));
    EXPECT_TRUE(r.data == reply);

    // Requested segments are asked for with '6' packets that carry the
    // request's header; streamed ones arrive without anything being sent.
    std::vector<SimPacket> sent = Sent();
    const size_t segments = (c.replyBytes + 8 + c.segmentSize - 1) / c.segmentSize;
    ASSERT_EQ(sent.size(), c.streamed ? 1u : segments);
    for (size_t i = 1; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].type, '6');
      EXPECT_EQ(sent[i].address, i - 1);
      EXPECT_TRUE(sent[i].final);
      EXPECT_EQ(sent[i].payload, (std::vector<uint8_t>{9, 0, 0, 0, 4, 0, 9, 1}));
    }
  }
}

TEST_P(ProtocolTest, MalformedRepliesGiveTheirErrorAndNoReply) {
  struct Case {
    const char* what;
    std::vector<uint8_t> raw;
    int result;
  };
  std::vector<uint8_t> tooShortTotal = DatagramHeader(4);
  std::vector<uint8_t> firstSegmentTooBig = DatagramHeader(10);
  firstSegmentTooBig.insert(firstSegmentTooBig.end(), {1, 2, 3, 4, 5});
  std::vector<uint8_t> endsEarly = DatagramHeader(20);
  endsEarly.insert(endsEarly.end(), {1, 2, 3});
  std::vector<uint8_t> oversized(953, 0);
  const Case cases[] = {
      {"packet length 961", RawPacket('4', oversized, true, 961), 1},
      {"packet length 7", RawPacket('4', {}, true, 7), 1},
      {"unknown reply type", RawPacket('X', DatagramHeader(8)), 1},
      {"total length below the header", RawPacket('4', tooShortTotal), 10},
      {"first segment larger than announced", RawPacket('4', firstSegmentTooBig), 10},
      {"final segment before the announced end", RawPacket('4', endsEarly), 10},
      {"error reply without its code", RawPacket('7', {72, 0}), 10},
      {"error reply with code 0", RawPacket('7', {0, 0, 0, 0}), 10},
      {"acknowledgement of the final fragment", RawPacket('5', {}), 10},
      {"accepted type without data", RawPacket('8', {}), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Link("dev").rawReplies.push_back(c.raw);
    DatagramResult r = Exchange(channel, {});
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(VelkAPI_SendDatagramGetSize(channel), -1);
    EXPECT_TRUE(SimTransportLockFree());
    // The channel works again at once.
    EXPECT_EQ(Exchange(channel, {5, 6}).data, (std::vector<uint8_t>{5, 6}));
  }
}

TEST_P(ProtocolTest, AnEmptyReplyIsSuccessWithLengthZero) {
  Instrument("dev").SetHandler(1, 1, 1, [](const SimRequest&) {
    SimReply reply;
    reply.noDatagram = true;
    return reply;
  });
  DatagramResult r = Exchange(channel, {}, 1, 1, 1);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.length, 0);
  EXPECT_TRUE(SimTransportLockFree());
}

TEST_P(ProtocolTest, TheTransportCanAbortAnExchangeBeforeItStarts) {
  Link("dev").emptyRxResult = 64;
  EXPECT_EQ(Exchange(channel, {1}).result, 0);
  Link("dev").emptyRxResult = 99;
  EXPECT_EQ(Exchange(channel, {1}).result, 99);
  EXPECT_TRUE(SimTransportLockFree());
}

TEST_P(ProtocolTest, OnePacketExchangeThroughTheExport) {
  unsigned short type = 0, length = 0;
  int address = -1, final = -1;
  unsigned char payload[VELK_MAX_PAYLOAD];
  const unsigned char header[8] = {8, 0, 0, 0, 0, 0, 2, 0};
  ASSERT_EQ(VelkAPI_SendPacket(channel, 0x348A, 0, 1, header, 8, &type, &address, &final, payload, &length, 0), 0);
  EXPECT_EQ(type, 0x348A);
  EXPECT_EQ(final, 1);
  EXPECT_EQ(length, 8);
  unsigned char big[VELK_MAX_PAYLOAD + 1] = {};
  EXPECT_EQ(VelkAPI_SendPacket(channel, 0x348A, 0, 1, big, sizeof big, &type, &address, &final, payload, &length, 0),
            13);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProtocolTest, ::testing::Values(SimIoMode::Byte, SimIoMode::Burst, SimIoMode::Packet),
                         [](const auto& info) { return ModeName(info.param); });

// --- Byte mode: finding the packet in a stream.

class ByteModeTest : public SimChannelTest {
 protected:
  void SetUp() override {
    SimChannelTest::SetUp();
    sim::SimTransport::Instance().SetMode(SimIoMode::Byte);
    channel = Bind("dev");
  }
  int Resyncs() {
    int resync = -1, second = -1, third = -1;
    VelkAPI_GetErrorCounters(&resync, &second, &third);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 0);
    return resync;
  }
  int channel = -1;
};

TEST_F(ByteModeTest, OneStrayByteIsSkippedAndCountedAsAResynchronisation) {
  int before = Resyncs();
  Link("dev").stray = {0x55};
  DatagramResult r = Exchange(channel, {1, 2, 3});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Resyncs(), before + 1);
}

TEST_F(ByteModeTest, TwoStrayBytesFailAndAtMostTenMoreAreDropped) {
  Link("dev").stray = {0x55, 0x66};
  EXPECT_EQ(Exchange(channel, {1, 2, 3}).result, 1);
  // The 19-byte reply behind the stray bytes lost its first ten.
  EXPECT_EQ(Link("dev").rxBytes.size(), 19u - 10u);
}

TEST_F(ByteModeTest, AReplyWhoseSyncByteWasLostIsAccepted) {
  std::vector<uint8_t> reply = RawPacket('4', DatagramHeader(10));
  reply.insert(reply.end(), {0xAB, 0xCD});
  reply[2] += 2;
  reply.erase(reply.begin());
  Link("dev").rawReplies.push_back(reply);
  DatagramResult r = Exchange(channel, {});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.data, (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST_F(ByteModeTest, SilenceIsATimeoutAndAShortWriteATransmitError) {
  Link("dev").rawReplies.push_back({});
  EXPECT_EQ(Exchange(channel, {}).result, 65);
  Link("dev").shortWrite = 3;
  EXPECT_EQ(Exchange(channel, {}).result, 61);
  EXPECT_TRUE(SimTransportLockFree());
}

// --- Whole datagrams through a relaying transport.

TEST_F(SimChannelTest, ARelayingTransportCarriesWholeDatagramsAndHoldsTheLockForTheReply) {
  int channel = Bind("relay", "VelkSimRelay.dll");
  std::vector<uint8_t> data = Pattern(5000);
  int length = -1;
  uint8_t header[8];
  ASSERT_EQ(VelkAPI_SendDatagram(channel, data.data(), 5000, 0, 2, 0, 0, header, &length), 0);
  ASSERT_EQ(length, 5000);
  EXPECT_FALSE(SimTransportLockFree("VelkSimRelay.dll"));
  EXPECT_EQ(VelkAPI_SendDatagramGetSize(channel), 5000);
  EXPECT_EQ(std::vector<uint8_t>(VelkAPI_SendDatagramGet(channel), VelkAPI_SendDatagramGet(channel) + 5000), data);
  VelkAPI_SendDatagramRelease(channel, length);
  EXPECT_TRUE(SimTransportLockFree("VelkSimRelay.dll"));
  EXPECT_TRUE(Instrument("relay").Received().empty());  // no packets
  EXPECT_EQ(Instrument("relay").Requests().size(), 1u);
}

TEST_F(SimChannelTest, AFailedRelayFetchIsAFailureWithNothingKept) {
  int channel = Bind("relay", "VelkSimRelay.dll");
  ASSERT_EQ(Exchange(channel, {1, 2, 3}).result, 0);
  Link("relay").relayGetResult = 17;
  int length = -1;
  uint8_t header[8];
  const uint8_t data[4] = {9, 9, 9, 9};
  EXPECT_EQ(VelkAPI_SendDatagram(channel, data, 4, 0, 2, 0, 0, header, &length), 17);
  EXPECT_EQ(length, -1);
  EXPECT_TRUE(SimTransportLockFree("VelkSimRelay.dll"));
  uint8_t copy[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  VelkAPI_SendDatagramGetCopyMem(channel, copy, 4);
  EXPECT_EQ(copy[0], 0xEE);  // the earlier reply is not handed out as this one's
}

// --- Reconnecting a failed interface.

class ReconnectTest : public SimChannelTest {
 protected:
  FakeClock clock;
  ScopedClock clockScope{clock};
};

TEST_F(ReconnectTest, AFailedInterfaceIsReconnectedBeforeTheExchange) {
  int channel = Bind("dev");
  ASSERT_EQ(VelkAPI_Open(channel), 0);
  Link("dev").interfaceError = 63;
  DatagramResult r = Exchange(channel, {4, 5});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.data, (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(Link("dev").reconnects, 1);
  EXPECT_EQ(clock.GetTickCount64(), 1000u);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "ReconnectSuccessCount"), 1);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "ReconnectFailed"), 0);
}

TEST_F(ReconnectTest, ThirtyFailedReconnectsMarkTheChannelUntilItIsOpenedAfresh) {
  int channel = Bind("dev");
  ASSERT_EQ(VelkAPI_Open(channel), 0);
  Link("dev").interfaceError = 63;
  Link("dev").reconnectSucceeds = false;
  EXPECT_EQ(Exchange(channel, {1}).result, 70);
  EXPECT_EQ(Link("dev").reconnects, 30);
  EXPECT_EQ(clock.GetTickCount64(), 30000u);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "ReconnectFailed"), 1);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "ReconnectFailedCount"), 1);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "reconnectfailed"), -1);

  // While marked, an exchange on the failed interface ends at once.
  EXPECT_EQ(Exchange(channel, {1}).result, 63);
  EXPECT_EQ(Link("dev").reconnects, 30);
  EXPECT_EQ(Link("dev").exchanges, 0);

  VelkAPI_Close(channel);
  Link("dev").interfaceError = 0;
  ASSERT_EQ(VelkAPI_Open(channel), 0);
  EXPECT_EQ(VelkAPI_GetParameter(channel, "ReconnectFailed"), 0);
  EXPECT_EQ(Exchange(channel, {1}).result, 0);
}

}  // namespace
