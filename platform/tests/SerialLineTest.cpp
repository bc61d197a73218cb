#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "SerialLine.h"
#include "services/AppProfile.h"

namespace travo {
namespace {

class PtyLine : public ::testing::Test {
 protected:
  PtyLine() {
    char name[256] = {};
    EXPECT_EQ(openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
    m_path = name;
  }
  ~PtyLine() override {
    ::close(m_master);
    ::close(m_slave);
  }
  int m_master = -1;
  int m_slave = -1;
  std::string m_path;
};

TEST(SerialPortPath, ProfileEntryOrTheNumberedDevice) {
  RecordingAppProfile profile;
  ScopedAppProfile scope(profile);
  EXPECT_EQ(SerialPortPath(1), "/dev/ttyS0");
  EXPECT_EQ(SerialPortPath(12), "/dev/ttyS11");
  profile.WriteProfileString("SerialPorts", "COM3", "/dev/ttyUSB0");
  EXPECT_EQ(SerialPortPath(3), "/dev/ttyUSB0");
  EXPECT_EQ(SerialPortPath(4), "/dev/ttyS3");
}

TEST_F(PtyLine, OpenIsExclusiveUntilClosed) {
  SerialLine first;
  ASSERT_EQ(first.Open(m_path), 0);
  EXPECT_FALSE(SerialLine::Exists(m_path));
  SerialLine second;
  EXPECT_NE(second.Open(m_path), 0);
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_TRUE(SerialLine::Exists(m_path));
  EXPECT_EQ(second.Open(m_path), 0);
}

TEST_F(PtyLine, MissingDeviceGivesItsError) {
  SerialLine line;
  EXPECT_EQ(line.Open(m_path + "-missing"), ENOENT);
  EXPECT_FALSE(SerialLine::Exists(m_path + "-missing"));
}

TEST_F(PtyLine, SettingsTheLineCannotTakeAreRefused) {
  SerialLine line;
  ASSERT_EQ(line.Open(m_path), 0);
  SerialSettings oneAndAHalf;
  oneAndAHalf.stopBits = 1;
  EXPECT_EQ(line.Apply(oneAndAHalf), EINVAL);
  SerialSettings oddRate;
  oddRate.baudRate = 12345;
  EXPECT_EQ(line.Apply(oddRate), EINVAL);
  EXPECT_EQ(line.Apply(SerialSettings{}), 0);
}

TEST_F(PtyLine, ClassicRatesWithoutATermiosConstantAreTaken) {
  constexpr speed_t kFreeRate = 0010000;  // the kernel's free-rate speed code
  SerialLine line;
  ASSERT_EQ(line.Open(m_path), 0);
  for (uint32_t rate : {14400u, 28800u, 56000u, 128000u, 256000u}) {
    SerialSettings settings;
    settings.baudRate = rate;
    EXPECT_EQ(line.Apply(settings), 0) << rate;
    termios tio{};
    ASSERT_EQ(tcgetattr(line.Descriptor(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), kFreeRate) << rate;
  }
  SerialSettings standard;
  standard.baudRate = 57600;
  EXPECT_EQ(line.Apply(standard), 0);
}

TEST(SerialTermios, SettingsBecomeRawTermiosFlags) {
  struct Case {
    SerialSettings settings;
    tcflag_t cflags;  // of CSIZE, CSTOPB, PARENB, PARODD, CMSPAR, CRTSCTS
    tcflag_t iflags;  // of IXON, IXOFF
    speed_t speed;
  };
  const tcflag_t cmask = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;
  const Case cases[] = {
      {{9600, 8, 0, 0, 0}, CS8, 0, B9600},
      {{1200, 7, 0, 2, 0}, CS7 | CSTOPB, 0, B1200},
      {{19200, 8, 1, 0, 1}, CS8 | PARENB | PARODD | CRTSCTS, 0, B19200},
      {{115200, 8, 2, 0, 2}, CS8 | PARENB, IXON | IXOFF, B115200},
      {{57600, 7, 3, 0, 0}, CS7 | PARENB | PARODD | CMSPAR, 0, B57600},
      {{4800, 8, 4, 2, 0}, CS8 | PARENB | CMSPAR | CSTOPB, 0, B4800},
  };
  for (const Case& c : cases) {
    termios tio{};
    tio.c_lflag = ICANON | ECHO;
    tio.c_iflag = IXANY | ICRNL;
    tio.c_cc[VMIN] = 1;
    ASSERT_EQ(SerialLine::ProgramTermios(c.settings, tio), 0);
    EXPECT_EQ(tio.c_cflag & cmask, c.cflags) << c.settings.baudRate;
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL), c.iflags) << c.settings.baudRate;
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    if (c.settings.handshake == 2) {
      EXPECT_EQ(tio.c_cc[VSTART], 17);
      EXPECT_EQ(tio.c_cc[VSTOP], 19);
    }
  }
}

TEST_F(PtyLine, ReadsWhatArrivedAndWritesToThePeer) {
  SerialLine line;
  ASSERT_EQ(line.Open(m_path), 0);
  ASSERT_EQ(line.Apply(SerialSettings{}), 0);
  char buffer[16] = {};
  EXPECT_EQ(line.Read(buffer, sizeof buffer, 1), 0);
  ASSERT_EQ(::write(m_master, "ab\r\n", 4), 4);
  long n = line.Read(buffer, sizeof buffer, 1000);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "ab\r\n");  // raw: no line-end translation
  ASSERT_EQ(line.Write("xy", 2, 100), 0);
  char peer[4] = {};
  EXPECT_EQ(::read(m_master, peer, sizeof peer), 2);
  EXPECT_EQ(std::string(peer, 2), "xy");
}

TEST_F(PtyLine, ModemLinesGoThroughTheInstalledHook) {
  RecordingModemLines lines;
  ScopedModemLines scope(lines);
  SerialLine line;
  EXPECT_EQ(line.SetModemLine(ModemLine::kDtr, true), EBADF);
  ASSERT_EQ(line.Open(m_path), 0);
  EXPECT_EQ(line.SetModemLine(ModemLine::kDtr, true), 0);
  EXPECT_EQ(line.SetModemLine(ModemLine::kRts, false), 0);
  lines.FailWith(EIO);
  EXPECT_EQ(line.SetModemLine(ModemLine::kRts, true), EIO);
  auto changes = lines.Changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].line, ModemLine::kDtr);
  EXPECT_TRUE(changes[0].on);
  EXPECT_EQ(changes[1].line, ModemLine::kRts);
  EXPECT_FALSE(changes[1].on);
}

TEST_F(PtyLine, SystemModemLinesOfATerminalWithoutThemAreNoError) {
  SystemModemLines lines;
  EXPECT_EQ(lines.SetLine(m_slave, ModemLine::kDtr, true), 0);
  EXPECT_EQ(lines.SetLine(m_slave, ModemLine::kRts, false), 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_EQ(lines.SetLine(pipeEnds[0], ModemLine::kDtr, true), ENOTTY);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace travo
