#include <termios.h>

#include <cerrno>
#include <vector>

#include "ComPortBaseClass.h"
#include "PtyInstrument.h"

namespace travo::test {
namespace {

class ComPort : public PtyInstrument {
 protected:
  int OpenPort(uint32_t timeoutMs = 100, int handshake = CComPortBaseClass::kNoHandshake) {
    return m_port.Open(kPort, 9600, 8, CComPortBaseClass::kNoParity, CComPortBaseClass::kOneStopBit, handshake,
                       timeoutMs);
  }
  CComPortBaseClass m_port;
};

TEST_F(ComPort, WantedCountBelowOneReadsTheBufferLessOne) {
  ASSERT_EQ(OpenPort(), 0);
  Send("0123456789");
  char buffer[8];
  int received = -1;
  EXPECT_EQ(m_port.Read(buffer, sizeof buffer, received, -1), 0);
  EXPECT_EQ(std::string(buffer, received), "0123456");
  EXPECT_EQ(m_port.Read(buffer, sizeof buffer, received, 100), 0);
  EXPECT_EQ(std::string(buffer, received), "789");
}

TEST_F(ComPort, ReadUntilFullWaitsTheTimeoutOnlyForMissingBytes) {
  ASSERT_EQ(OpenPort(100), 0);
  m_port.SetReadUntilFull(true);
  Send("abcde");
  uint32_t start = m_clock.GetTickCount();
  EXPECT_EQ(m_port.ReadString(3), "abc");
  EXPECT_LT(m_clock.GetTickCount() - start, 100u);
  start = m_clock.GetTickCount();
  EXPECT_EQ(m_port.ReadString(), "de");
  EXPECT_GT(m_clock.GetTickCount() - start, 100u);
  EXPECT_LT(m_clock.GetTickCount() - start, 110u);
}

TEST_F(ComPort, ReadUntilReturnsWithTheTerminatorAsSoonAsItComes) {
  ASSERT_EQ(OpenPort(100), 0);
  Send("abc>def");
  uint32_t start = m_clock.GetTickCount();
  EXPECT_EQ(m_port.ReadStringUntil('>'), "abc>");
  EXPECT_LT(m_clock.GetTickCount() - start, 100u);
  // Without the terminator the quiet line ends the read.
  start = m_clock.GetTickCount();
  EXPECT_EQ(m_port.ReadStringUntil('>'), "def");
  EXPECT_GT(m_clock.GetTickCount() - start, 100u);
  EXPECT_LT(m_clock.GetTickCount() - start, 110u);
}

TEST_F(ComPort, ChattyLineKeepsReadUntilGoing) {
  ASSERT_EQ(OpenPort(100), 0);
  // One byte every 80 ms until 400 ms.
  SleepHookClock chatty(m_clock, [this](uint32_t now) {
    if (now <= 400 && now % 80 == 0) Send("x");
  });
  ScopedClock scope(chatty);
  uint32_t start = m_clock.GetTickCount();
  EXPECT_EQ(m_port.ReadStringUntil('>'), "xxxxx");
  EXPECT_GT(m_clock.GetTickCount() - start, 500u);
  EXPECT_LT(m_clock.GetTickCount() - start, 510u);
}

TEST_F(ComPort, FailedWriteKeepsReadsEmptyUntilOpen) {
  ASSERT_EQ(OpenPort(20, CComPortBaseClass::kSoftwareHandshake), 0);
  // XOFF stops the port's output, so the write runs out of time; the text
  // after it waits to be read.
  Send(
      "\x13"
      "data>");
  EXPECT_EQ(m_port.WriteString("cmd"), 4);
  EXPECT_EQ(m_port.GetSystemError(), static_cast<uint32_t>(ETIMEDOUT));
  EXPECT_EQ(m_port.ReadStringUntil('>'), "");
  EXPECT_EQ(m_port.ReadString(), "");
  char buffer[16];
  int received = -1;
  EXPECT_EQ(m_port.Read(buffer, sizeof buffer, received, 5), 4);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(m_port.WriteString("cmd"), 4);
  ASSERT_EQ(OpenPort(20, CComPortBaseClass::kSoftwareHandshake), 0);
  EXPECT_EQ(m_port.ReadStringUntil('>'), "data>");
}

struct LineCase {
  const char* name;
  uint32_t baud;
  uint8_t dataBits;
  uint8_t parity;
  uint8_t stopBits;
  int handshake;
  speed_t speed;
  tcflag_t parityFlags;
};

class ComPortSettings : public ComPort, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ComPortSettings, SlaveShowsTheProgrammedLine) {
  const LineCase& c = GetParam();
  ASSERT_EQ(m_port.Open(kPort, c.baud, c.dataBits, c.parity, c.stopBits, c.handshake, 100), 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(m_slave, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), c.speed);
  EXPECT_EQ(cfgetispeed(&tio), c.speed);
  // A pseudo-terminal forces 8 data bits and clears PARENB; the rest of
  // the parity stays visible.
  EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parityFlags);
  EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stopBits == 2);
  EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.handshake == 1);
  EXPECT_EQ((tio.c_iflag & IXON) != 0, c.handshake == 2);
  EXPECT_EQ((tio.c_iflag & IXOFF) != 0, c.handshake == 2);
  if (c.handshake == 2) {
    EXPECT_EQ(tio.c_cc[VSTART], 17);
    EXPECT_EQ(tio.c_cc[VSTOP], 19);
  }
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  // DTR follows its field (off); RTS too unless the hardware handshake has it.
  auto changes = m_lines.Changes();
  ASSERT_EQ(changes.size(), c.handshake == 1 ? 1u : 2u);
  EXPECT_EQ(changes[0].line, ModemLine::kDtr);
  EXPECT_FALSE(changes[0].on);
  if (c.handshake != 1) {
    EXPECT_EQ(changes[1].line, ModemLine::kRts);
    EXPECT_TRUE(changes[1].on);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, ComPortSettings,
                         ::testing::Values(LineCase{"Plain", 9600, 8, 0, 0, 0, B9600, 0},
                                           LineCase{"OddTwoStops", 1200, 7, 1, 2, 0, B1200, PARODD},
                                           LineCase{"EvenHardware", 19200, 8, 2, 0, 1, B19200, 0},
                                           LineCase{"MarkSoftware", 115200, 8, 3, 0, 2, B115200, PARODD | CMSPAR},
                                           LineCase{"Space", 57600, 7, 4, 0, 0, B57600, CMSPAR}),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(ComPort, OneAndAHalfStopBitsCannotBeApplied) {
  EXPECT_EQ(m_port.Open(kPort, 9600, 8, 0, CComPortBaseClass::kOne5StopBits, 0, 100), 3);
  EXPECT_EQ(m_port.GetSystemError(), static_cast<uint32_t>(EINVAL));
}

TEST_F(ComPort, HeldPortIsMissingAndCannotBeOpened) {
  EXPECT_TRUE(CComPortBaseClass::PortExists(kPort));
  ASSERT_EQ(OpenPort(), 0);
  EXPECT_FALSE(CComPortBaseClass::PortExists(kPort));
  CComPortBaseClass other;
  EXPECT_EQ(other.Open(kPort, 9600, 8, 0, 0, 0, 100), 1);
  EXPECT_EQ(other.GetSystemError(), static_cast<uint32_t>(EBUSY));
  EXPECT_FALSE(other.IsOpen());
  m_port.Close();
  EXPECT_TRUE(CComPortBaseClass::PortExists(kPort));
  EXPECT_FALSE(CComPortBaseClass::PortExists(kPort + 1));
}

TEST_F(ComPort, ModemLineFailureGivesErrorThreeWithoutSystemError) {
  ASSERT_EQ(OpenPort(), 0);
  EXPECT_EQ(m_port.SetDTR(5), 0);
  m_lines.FailWith(EIO);
  EXPECT_EQ(m_port.SetRTS(0), 3);
  EXPECT_EQ(m_port.GetSystemError(), 0u);
  // The error is sticky for reads and writes until a line call clears it.
  Send("a>");
  EXPECT_EQ(m_port.ReadStringUntil('>'), "");
  m_lines.FailWith(0);
  EXPECT_EQ(m_port.SetRTS(0), 0);
  EXPECT_EQ(m_port.ReadStringUntil('>'), "a>");
  auto changes = m_lines.Changes();
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[changes.size() - 2].line, ModemLine::kDtr);
  EXPECT_TRUE(changes[changes.size() - 2].on);
  EXPECT_EQ(changes.back().line, ModemLine::kRts);
  EXPECT_FALSE(changes.back().on);
  m_port.Close();
  EXPECT_EQ(m_port.SetDTR(1), 2);
}

}  // namespace
}  // namespace travo::test
