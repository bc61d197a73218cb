#include <cmath>
#include <filesystem>
#include <memory>

#include "Object.h"
#include "PtyInstrument.h"
#include "SerialAnswers.h"
#include "SerialDrivers.h"
#include "TestSupport.h"
#include "Waiting.h"

namespace travo::test {
namespace {

template <class T>
std::unique_ptr<T> CreateByName(const char* name) {
  const CRuntimeClass* cls = CRuntimeClass::FromName(name);
  EXPECT_NE(cls, nullptr) << name;
  if (!cls) return nullptr;
  std::unique_ptr<CObject> object(cls->CreateObject());
  T* driver = DynamicDowncast<T>(object.get());
  EXPECT_NE(driver, nullptr) << name;
  if (driver) object.release();
  return std::unique_ptr<T>(driver);
}

// --- Splicer

class Splicer : public PtyInstrument {
 protected:
  Splicer() : m_driver(CreateByName<CDriverFujikuraSplicer>("CDriverFujikuraSplicer")) {
    m_driver->GetProperties().SetInt("COMPortNo", kPort);
    m_driver->Initialize();
  }
  // Lets the poll thread run its rounds until a line is queued.
  std::string NextLine() {
    std::string line;
    Eventually([&] {
      m_clock.Advance(50);
      line = m_driver->PopLine();
      return !line.empty();
    });
    return line;
  }
  std::unique_ptr<CDriverFujikuraSplicer> m_driver;
  bool m_answered = false;
};

TEST_F(Splicer, QueuesCompleteLinesOnly) {
  ASSERT_EQ(m_driver->Connect(), 0);
  EXPECT_TRUE(m_driver->IsConnectedFlag());
  EXPECT_TRUE(m_driver->IsPolling());
  EXPECT_EQ(m_driver->PopLine(), "");
  SendRaw("A\r\nB");
  EXPECT_EQ(NextLine(), "A");
  for (int i = 0; i < 5; ++i) m_clock.Advance(50);
  EXPECT_EQ(m_driver->PopLine(), "");
  SendRaw("\r\n");
  EXPECT_EQ(NextLine(), "B");
}

TEST_F(Splicer, AnswerDuringSendCommandReachesTheQueue) {
  ASSERT_EQ(m_driver->Connect(), 0);
  // The splicer answers while the command waits its 100 ms.
  SleepHookClock clock(m_clock, [this](uint32_t) {
    if (!m_answered) {
      m_answered = true;
      SendRaw("OK\r\n");
    }
  });
  {
    ScopedClock scope(clock);
    EXPECT_EQ(m_driver->SendCommand("SW\r"), 0);
  }
  EXPECT_TRUE(m_answered);
  EXPECT_EQ(NextLine(), "OK");
  EXPECT_EQ(Received(), "SW\r");
}

TEST_F(Splicer, DisconnectStopsThePollThreadWithinTheBound) {
  ASSERT_EQ(m_driver->Connect(), 0);
  uint32_t start = m_clock.GetTickCount();
  EXPECT_EQ(m_driver->Disconnect(), 0);
  EXPECT_FALSE(m_driver->IsPolling());
  EXPECT_FALSE(m_driver->IsConnectedFlag());
  EXPECT_LT(m_clock.GetTickCount() - start, 2000u);
  // Connecting again starts a new one and empties the queue.
  Send("old\r\n");
  ASSERT_EQ(m_driver->Connect(), 0);
  EXPECT_TRUE(m_driver->IsPolling());
  EXPECT_EQ(m_driver->PopLine(), "");
}

TEST_F(Splicer, PortThatCannotBeOpenedGives60) {
  m_profile.WriteProfileString("SerialPorts", "COM8", m_path + "-missing");
  for (int port : {0, 8}) {
    m_driver->GetProperties().SetInt("COMPortNo", port);
    m_driver->Uninitialize();
    m_driver->Initialize();
    EXPECT_EQ(m_driver->Connect(), 60) << port;
    EXPECT_FALSE(m_driver->IsConnectedFlag());
    EXPECT_FALSE(m_driver->IsPolling());
  }
}

TEST(SplicerLines, SplitAtEachLineEnd) {
  std::string pending = "one\r\n\r\ntwo\rthree\r\nfour\r";
  std::vector<std::string> lines;
  TakeCompleteLines(pending, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two\rthree"}));
  EXPECT_EQ(pending, "four\r");
  pending += "\n";
  TakeCompleteLines(pending, lines);
  EXPECT_EQ(lines.back(), "four");
  EXPECT_EQ(pending, "");
}

// --- Filter

std::string FilterAnswers(std::string& open, const std::string& identity, int reportOffset) {
  std::string reply;
  for (size_t end; (end = open.find("\r\n")) != std::string::npos; open.erase(0, end + 2)) {
    std::string command = open.substr(0, end);
    reply += command + "\r\n";  // the filter echoes
    if (command == "IDN?")
      reply += identity + "\r\n>";
    else if (command.rfind("CHN=", 0) == 0)
      reply += std::to_string(std::stoi(command.substr(4)) + reportOffset) + "\r\n>";
  }
  return reply;
}

class Filter : public PtyInstrument {
 protected:
  Filter() : m_driver(CreateByName<CDriverIOLONFilter>("CDriverIOLONFilter")) {
    m_driver->GetProperties().SetInt("COMPortNo", kPort);
    m_driver->Initialize();
  }
  std::unique_ptr<CDriverIOLONFilter> m_driver;
};

TEST_F(Filter, ConnectsWhenItIdentifiesAndTakesChannel14) {
  AnswerWith([](std::string& open) { return FilterAnswers(open, "Iolon Tunable Filter V2.1", 0); });
  ASSERT_EQ(m_driver->Connect(), 0);
  EXPECT_TRUE(m_driver->IsConnectedFlag());
  EXPECT_TRUE(m_driver->GetFilter().IsConnected());
  EXPECT_EQ(m_driver->GetFilter().SetChannel(100), 100);
  EXPECT_EQ(m_driver->SetWavelength(1566.969), 100);
  EXPECT_EQ(m_driver->SetWavelength(1527.456), 1);
  StopAnswering();
  EXPECT_EQ(Received(), "IDN?\r\nCHN=14\r\nCHN=100\r\nCHN=100\r\nCHN=1\r\n");
}

TEST_F(Filter, OtherInstrumentsAreNotPresent) {
  struct Case {
    const char* identity;
    int offset;
  };
  for (Case c : {Case{"Some Other Filter", 0}, Case{"Iolon Tunable Filter", 1}}) {
    AnswerWith([c](std::string& open) { return FilterAnswers(open, c.identity, c.offset); });
    EXPECT_EQ(m_driver->Connect(), 70) << c.identity << c.offset;
    EXPECT_FALSE(m_driver->IsConnectedFlag());
    EXPECT_FALSE(m_driver->GetFilter().IsOpen());
    StopAnswering();
  }
}

TEST(FilterChannels, WavelengthsMapToClampedChannels) {
  CIOLONFilter filter;
  EXPECT_EQ(filter.ChannelOfWavelength(1527.456), 1);
  EXPECT_EQ(filter.ChannelOfWavelength(1566.969), 100);
  EXPECT_EQ(filter.ChannelOfWavelength(1527.456 + 0.19), 1);
  EXPECT_EQ(filter.ChannelOfWavelength(1527.456 + 0.21), 2);
  EXPECT_EQ(filter.ChannelOfWavelength(1400.0), 1);
  EXPECT_EQ(filter.ChannelOfWavelength(1700.0), 100);
  EXPECT_EQ(filter.ChannelOfWavelength(1e300), 100);
  EXPECT_EQ(filter.ChannelOfWavelength(-1e300), 1);
  EXPECT_DOUBLE_EQ(filter.WavelengthOfChannel(1), 1527.456);
  EXPECT_DOUBLE_EQ(filter.WavelengthOfChannel(0), filter.WavelengthOfChannel(1));
  EXPECT_NEAR(filter.WavelengthOfChannel(100), 1566.969, 1e-9);
  EXPECT_DOUBLE_EQ(filter.WavelengthOfChannel(101), filter.WavelengthOfChannel(100));
  EXPECT_NEAR(filter.GetChannelSpacing(), 0.399121, 1e-6);
  EXPECT_EQ(filter.SetChannel(5), -1);  // port closed
}

TEST(FilterChannels, AnotherGridReplacesTheDefaultOneUnlessItIsUnusable) {
  CIOLONFilter filter;
  filter.SetChannelGrid(1528.0, 0.8, 1, 40);
  EXPECT_EQ(filter.ChannelOfWavelength(1530.3), 4);
  EXPECT_DOUBLE_EQ(filter.WavelengthOfChannel(4), 1530.4);
  EXPECT_EQ(filter.ChannelOfWavelength(1600.0), 40);
  EXPECT_DOUBLE_EQ(filter.GetChannelSpacing(), 0.8);
  for (double spacing : {0.0, -0.8, std::nan("")}) {
    filter.SetChannelGrid(1500.0, spacing, 1, 40);
    EXPECT_DOUBLE_EQ(filter.GetChannelSpacing(), 0.8) << spacing;
  }
  filter.SetChannelGrid(1500.0, 0.5, 10, 9);
  EXPECT_DOUBLE_EQ(filter.WavelengthOfChannel(1), 1528.0);
}

TEST(FilterChannels, ReportedChannelIsTheWholeNumberAfterTheEcho) {
  const std::string echo = "CHN=100\r\n";
  EXPECT_EQ(ParseFilterChannel(echo + "100\r\n>", echo.size()), 100);
  EXPECT_EQ(ParseFilterChannel(echo + "7\r\n>", echo.size()), 7);
  EXPECT_EQ(ParseFilterChannel(echo + "1234>", echo.size()), 123);
  EXPECT_EQ(ParseFilterChannel(echo + "ERR>", echo.size()), -1);
  EXPECT_EQ(ParseFilterChannel(echo, echo.size()), -1);
  EXPECT_EQ(ParseFilterChannel("CHN", echo.size()), -1);
}

// --- Multimeter

class Multimeter : public PtyInstrument {
 protected:
  void AnswerD(std::string answer) {
    AnswerWith([answer](std::string& open) {
      std::string reply;
      for (size_t at; (at = open.find('D')) != std::string::npos; open.erase(0, at + 1)) reply += answer;
      return reply;
    });
  }
  CDMM3850 m_meter;
};

TEST_F(Multimeter, ReadingsFromTheAnswer) {
  struct Case {
    const char* answer;
    double value;
  };
  m_settings.WriteSettingInt("DMM3850", "ComPortNo", kPort);
  m_meter.LoadComPort();
  AnswerD("DC   123.4 mV\r");
  ASSERT_EQ(m_meter.Connect(), 0);
  EXPECT_TRUE(m_meter.IsConnected());
  StopAnswering();
  for (Case c : {Case{"DC   123.4 mV\r", 12.34}, Case{"AC   123.4 mV\r", 123.4}, Case{"DC  -21.50 V \r", -21.5},
                 Case{"DC 1234567", -256.0}, Case{"DC   abc   mV\r", -256.0}, Case{"", -256.0}}) {
    AnswerD(c.answer);
    EXPECT_DOUBLE_EQ(m_meter.ReadValue(), c.value) << c.answer;
    StopAnswering();
  }
  // 1200 baud and two stop bits (the pseudo-terminal shows no data-bit
  // count); DTR raised and RTS dropped.
  termios tio{};
  ASSERT_EQ(tcgetattr(m_slave, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), speed_t(B1200));
  EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
  auto changes = m_lines.Changes();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_TRUE(changes[2].line == ModemLine::kDtr && changes[2].on);
  EXPECT_TRUE(changes[3].line == ModemLine::kRts && !changes[3].on);
}

TEST_F(Multimeter, ShortAnswerMeansNoInstrumentAndClosesThePort) {
  m_settings.WriteSettingInt("DMM3850", "ComPortNo", kPort);
  m_meter.LoadComPort();
  AnswerD("DC 12.3\r");
  EXPECT_EQ(m_meter.Connect(), 70);
  EXPECT_FALSE(m_meter.IsOpen());
  EXPECT_FALSE(m_meter.IsConnected());
  EXPECT_DOUBLE_EQ(m_meter.ReadValue(), -256.0);
}

TEST_F(Multimeter, PortComesFromTheSettings) {
  m_meter.LoadComPort();
  EXPECT_EQ(m_meter.m_PortNumber, -1);
  EXPECT_EQ(m_meter.Connect(), 5);
  m_meter.m_PortNumber = 4;
  m_meter.SaveComPort();
  EXPECT_EQ(m_settings.GetSettingInt("DMM3850", "ComPortNo", 0), 4);
  // A port that cannot be opened passes the port's error on.
  m_profile.WriteProfileString("SerialPorts", "COM4", m_path + "-missing");
  EXPECT_EQ(m_meter.Connect(), 1);
}

// --- Command-file drivers

class CommandFileDriver : public ::testing::Test {
 protected:
  CommandFileDriver() : m_home("TRAVO_HOME", m_folder.Path().string()) {
    std::filesystem::create_directories(m_folder.Path() / "Devices");
  }
  void WriteCommandFile(const std::string& text) { WriteText(m_folder.File("Devices/Serial.xml"), text); }

  TempDir m_folder;
  ScopedEnv m_home;
  CDriverCOMInstrument m_driver;
};

TEST_F(CommandFileDriver, DisplayNameIsModelAndPort) {
  m_driver.GetProperties().SetInt("COMPortNo", 3);
  m_driver.GetProperties().SetString("ShortName", "Short");
  EXPECT_EQ(m_driver.GetDisplayName(), "Short (COM3)");
  m_driver.GetProperties().SetString("ModelCode", "X");
  EXPECT_EQ(m_driver.GetDisplayName(), "X (COM3)");
  EXPECT_EQ(m_driver.GetProperties().GetInt("COMPortNo"), 3);
}

TEST_F(CommandFileDriver, ConnectReloadsTheCommandList) {
  m_driver.SetCommandFileName("Serial.xml");
  WriteCommandFile("<GPIBInstrument><Model>A</Model></GPIBInstrument>");
  ASSERT_EQ(m_driver.Connect(), 0);
  EXPECT_TRUE(m_driver.IsConnectedFlag());
  EXPECT_EQ(m_driver.GetProperties().GetStringEx("Model"), "A");
  WriteCommandFile("<GPIBInstrument><Model>B</Model></GPIBInstrument>");
  ASSERT_EQ(m_driver.Connect(), 0);
  EXPECT_EQ(m_driver.GetProperties().GetStringEx("Model"), "B");
  EXPECT_TRUE(m_driver.IsConnectedFlag());
}

TEST_F(CommandFileDriver, BadCommandFileGives102) {
  m_driver.SetCommandFileName("Serial.xml");
  WriteCommandFile("<GPIBInstrument><Model>A</Mod");
  EXPECT_EQ(m_driver.Connect(), 102);
  EXPECT_FALSE(m_driver.IsConnectedFlag());
  m_driver.SetCommandFileName("Missing.xml");
  EXPECT_EQ(m_driver.Connect(), 102);
}

TEST_F(CommandFileDriver, LockIsGrantedOnce) {
  EXPECT_EQ(m_driver.Lock(), 1);
  EXPECT_EQ(m_driver.Lock(), 0);
  EXPECT_EQ(m_driver.IsLocked(), 1);
  m_driver.Unlock();
  EXPECT_EQ(m_driver.IsLocked(), 0);
  int value = 5;
  EXPECT_EQ(m_driver.CheckConnection(&value), 1);
  EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace travo::test
