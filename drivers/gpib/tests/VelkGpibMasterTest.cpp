// The GPIB master link against the simulated master port of a USB instrument.
#include <string>
#include <vector>

#include "MasterTestSupport.h"

namespace travo::test {
namespace {

constexpr int kMasterOff = static_cast<int>(0x80000103u);
constexpr int kNoListener = static_cast<int>(0x80000104u);
constexpr int kReadFailed = static_cast<int>(0xBFFF003Eu);

using GpibMasterLink = GpibMasterTest;

TEST_F(GpibMasterLink, OpenUnlocksAndSwitchesTheMasterOn) {
  ASSERT_EQ(m_master.Open(kSerial), 0);
  EXPECT_TRUE(Port().MasterOn());
  EXPECT_EQ(m_master.GetDescriptor(), kSerial);
  auto keys = m_model->WritesOf(0, 16, 0);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[0].Int(), 27615);
  EXPECT_EQ(RequestsOf(0, 21).size(), 1u);
}

TEST_F(GpibMasterLink, NoInstrumentOrNoMasterGivesNotAvailable) {
  EXPECT_EQ(m_master.Open("XYZ999"), 63);
  // The master switch refuses: the link is let go again.
  m_model->FailRead(0, 19, 0, 65);
  EXPECT_EQ(m_master.Open(kSerial), 63);
  EXPECT_EQ(m_master.GetLink(), -1);
  EXPECT_FALSE(m_master.IsOpen());
  EXPECT_EQ(m_device->opens, m_device->closes);
}

TEST_F(GpibMasterLink, SecondOpenCountsUpAndOneCloseKeepsTheLink) {
  ASSERT_EQ(m_master.Open(kSerial), 0);
  const int link = m_master.GetLink();
  ASSERT_EQ(m_master.Open(kSerial), 0);
  EXPECT_EQ(m_master.GetOpenCount(), 2);
  EXPECT_EQ(m_master.Close(0), 0);
  EXPECT_TRUE(m_master.IsOpen());
  EXPECT_EQ(m_master.GetLink(), link);
  EXPECT_TRUE(Port().MasterOn());
  m_master.Close(0);
  EXPECT_EQ(m_master.GetLink(), -1);
  EXPECT_EQ(m_master.GetDescriptor(), "");
  EXPECT_EQ(m_device->opens, m_device->closes);
}

TEST_F(GpibMasterLink, OpenWhileTheMasterIsOffJoinsTheHeldLinkAndSwitchesItOn) {
  ASSERT_EQ(m_master.Open(kSerial), 0);
  const int opens = m_device->opens;
  m_model->SetVariable(0, 19, 0, 0);  // the instrument lost its master state
  ASSERT_EQ(m_master.Open(kSerial), 0);
  EXPECT_EQ(m_master.GetOpenCount(), 2);
  EXPECT_TRUE(Port().MasterOn());
  EXPECT_EQ(m_device->opens, opens);
  // Two users, two closes, and the channel is let go entirely.
  m_master.Close(0);
  EXPECT_TRUE(m_master.IsOpen());
  m_master.Close(0);
  EXPECT_FALSE(m_master.IsOpen());
  EXPECT_EQ(m_device->opens, m_device->closes);
}

TEST_F(GpibMasterLink, LastCloseSwitchesTheMasterOffUnlessKept) {
  struct Case {
    const char* keep;  // "KeepGPIBMaster", nullptr: not set
    bool switchedOff;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"0", true}, Case{"1", false}}) {
    SCOPED_TRACE(c.keep ? c.keep : "unset");
    if (c.keep) m_settings.WriteSettingString("", "KeepGPIBMaster", c.keep);
    ASSERT_EQ(m_master.Open(kSerial), 0);
    m_device->instrument->ClearReceived();
    m_master.Close(0);
    EXPECT_EQ(RequestsOf(0, 20).size(), c.switchedOff ? 1u : 0u);
    EXPECT_EQ(Port().MasterOn(), !c.switchedOff);
    EXPECT_EQ(m_master.GetLink(), -1);
  }
}

TEST_F(GpibMasterLink, ForcedCloseOfASharedLinkClosesAtOnce) {
  ASSERT_EQ(m_master.Open(kSerial), 0);
  ASSERT_EQ(m_master.Open(kSerial), 0);
  m_device->instrument->ClearReceived();
  EXPECT_EQ(m_master.Close(1), 0);
  EXPECT_FALSE(m_master.IsOpen());
  EXPECT_EQ(m_master.GetLink(), -1);
  EXPECT_EQ(m_device->opens, m_device->closes);
}

TEST_F(GpibMasterLink, WriteSendsAddressTextAndZero) {
  sim::SimScpi& scpi = AddInstrument(7);
  ASSERT_EQ(m_master.Open(kSerial), 0);
  ASSERT_EQ(m_master.Write(7, "*IDN?"), 0);
  auto writes = RequestsOf(8, 22);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x07, 0x2A, 0x49, 0x44, 0x4E, 0x3F, 0x00}));
  EXPECT_EQ(scpi.ReceivedTexts(), std::vector<std::string>{"*IDN?"});
  EXPECT_EQ(m_master.Write(5, "*IDN?"), kNoListener);
}

TEST_F(GpibMasterLink, RefusedWriteSwitchesTheMasterOnAgain) {
  AddInstrument(7);
  ASSERT_EQ(m_master.Open(kSerial), 0);
  m_model->SetVariable(0, 19, 0, 0);
  EXPECT_EQ(m_master.Write(7, "*RST"), kMasterOff);
  EXPECT_TRUE(Port().MasterOn());
  EXPECT_EQ(m_master.Write(7, "*RST"), 0);
}

TEST_F(GpibMasterLink, StatusReplyLengths) {
  struct Case {
    size_t bytes;
    int result;
    int active;
  };
  ASSERT_EQ(m_master.Open(kSerial), 0);
  for (const Case& c : {Case{20, 0, 1}, Case{12, 0, 1}, Case{11, 10, 0}, Case{0, 10, 0}}) {
    SCOPED_TRACE(c.bytes);
    Port().SetStatusReplyLength(c.bytes);
    int active = -1;
    EXPECT_EQ(m_master.IsMasterActive(active), c.result);
    EXPECT_EQ(active, c.active);
  }
}

TEST_F(GpibMasterLink, ReadJoinsAMessageOverSeveralParts) {
  sim::SimScpi& scpi = AddInstrument(7);
  const std::string longAnswer(2000, 'x');
  scpi.SetAnswer("DATA?", longAnswer);
  ASSERT_EQ(m_master.Open(kSerial), 0);
  ASSERT_EQ(m_master.Write(7, "DATA?"), 0);
  std::string text;
  EXPECT_EQ(m_master.Read(7, text), 0);
  EXPECT_EQ(text, longAnswer + "\n");
  auto reads = RequestsOf(13, 23);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].data, (std::vector<uint8_t>{7, 0, 0, 0, 0x84, 0x03, 0, 0}));  // address 7, at most 900
}

TEST_F(GpibMasterLink, ReadThatNeverCompletesEndsAtTheTimeOut) {
  sim::SimScpi& scpi = AddInstrument(7);
  scpi.WithholdAnswer("WAIT?");
  ASSERT_EQ(m_master.Open(kSerial), 0);
  ASSERT_EQ(m_master.Write(7, "WAIT?"), 0);
  const uint64_t start = m_clock.GetTickCount64();
  std::string text;
  EXPECT_EQ(m_master.Read(7, text), kReadFailed);
  EXPECT_GE(m_clock.GetTickCount64() - start, 16000u);
  EXPECT_LT(m_clock.GetTickCount64() - start, 16100u);
}

TEST_F(GpibMasterLink, ReadOfATextAboveOneMebibyteFails) {
  sim::SimScpi& scpi = AddInstrument(7);
  scpi.SetAnswer("HUGE?", std::string((1u << 20) + 900, 'y'));
  ASSERT_EQ(m_master.Open(kSerial), 0);
  ASSERT_EQ(m_master.Write(7, "HUGE?"), 0);
  std::string text;
  EXPECT_EQ(m_master.Read(7, text), kReadFailed);
}

TEST_F(GpibMasterLink, SerialPoll) {
  sim::SimScpi& scpi = AddInstrument(7);
  scpi.SetStatusBits(0x04);
  scpi.SetAnswer("X?", "1");
  ASSERT_EQ(m_master.Open(kSerial), 0);
  ASSERT_EQ(m_master.Write(7, "X?"), 0);
  uint16_t status = 0;
  EXPECT_EQ(m_master.ReadStatusByte(7, status), 0);
  EXPECT_EQ(status, 0x14);
  EXPECT_EQ(m_master.ReadStatusByte(5, status), kNoListener);
  Port().SetPollReplyLength(7);
  EXPECT_EQ(m_master.ReadStatusByte(7, status), 10);
}

}  // namespace
}  // namespace travo::test
