// The channel table, its configuration file, binding and closing transports,
// and the exports around them.
#include <gtest/gtest.h>

#include <cstring>

#include "LinkTestSupport.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "VelkIni.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"

using namespace travo;
using namespace travo::test;
using travo::link::VelkChannelTable;
using travo::link::VelkIni;

namespace {

// --- The configuration file.

TEST(VelkIni, ReadsKeysAsTheFieldFilesExpect) {
  VelkIni ini;
  ini.SetText(
      "Timeout=1\r\n"
      "  [ deviceconfig0 ]  \r\n"
      "DeviceName = Left Polarimeter \r\n"
      "   Timeout = 2000   \r\n"
      "Pipe\r\n"
      "[Other]\r\n"
      "DLLName=Elsewhere.dll\r\n"
      "[DeviceConfig1]\r\n"
      "TimeoutX=7\r\n"
      "Pipe=\r\n"
      "DriverName=COM3 ; baud\r\n"
      "[DeviceConfig1]\r\n"
      "DLLName=Second.dll\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* text;
    int number;
  };
  const Case cases[] = {
      {"DeviceConfig0", "DeviceName", "Left Polarimeter", 0},
      {"DeviceConfig0", "Timeout", "2000", 2000},
      {"DeviceConfig0", "Pipe", "default", 42},           // a key line without '=' is not found
      {"DeviceConfig0", "DLLName", "default", 42},        // [Other] ends the section
      {"DeviceConfig1", "Timeout", "7", 7},               // a longer key that begins with the key
      {"DeviceConfig1", "Pipe", "", 42},                  // empty: the default number
      {"DeviceConfig1", "DriverName", "COM3 ; baud", 0},  // no leading number
      {"DeviceConfig1", "DLLName", "default", 42},        // only the first section of a name
      {"Missing", "Timeout", "default", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.GetString(c.section, c.key, "default"), c.text);
    EXPECT_EQ(ini.GetInt(c.section, c.key, 42), c.number);
  }
}

TEST(VelkIni, CutsLongLinesAndSaturatesNumbers) {
  VelkIni ini;
  ini.SetText("[S]\n" + std::string(246, ' ') + "Key=1234567\nBig=99999999999\nNeg=-12abc\n");
  EXPECT_EQ(ini.GetInt("S", "Key", -1), 1234);  // the line is read as 254 characters and the rest
  EXPECT_EQ(ini.GetInt("S", "Big", 0), 2147483647);
  EXPECT_EQ(ini.GetInt("S", "Neg", 0), -12);
}

TEST(VelkChannelTable, IsFilledFromTheConfigurationFile) {
  TempDir dir;
  RecordingAppLog app;
  ScopedAppLog appScope(app);
  {
    VelkChannelTable table;
    table.Configure(dir.File("VelkDriverDll.ini"));  // missing: one default channel
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Get(0)->DeviceName(), "Polarimeter");
    EXPECT_EQ(table.Get(0)->transportLibrary, "Tamsel.dll");
    EXPECT_EQ(table.Get(0)->transportDevice, "ezusb-0");
    EXPECT_EQ(table.Get(0)->pipe, 0);
    EXPECT_EQ(table.Get(0)->Timeout(), 5000);
  }
  WriteText(dir.File("VelkDriverDll.ini"),
            "[DeviceConfig]\nnDevices=2\n[DeviceConfig1]\nDeviceName=Remote\nDLLName=Norrit.dll\n"
            "DriverName=TCP::lab7\nPipe=3\nTimeout = 2000\n");
  {
    VelkChannelTable table;
    table.Configure(dir.File("VelkDriverDll.ini"));
    ASSERT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Get(0)->DeviceName(), "Polarimeter");
    EXPECT_EQ(table.Get(1)->DeviceName(), "Remote");
    EXPECT_EQ(table.Get(1)->transportLibrary, "Norrit.dll");
    EXPECT_EQ(table.Get(1)->transportDevice, "TCP::lab7");
    EXPECT_EQ(table.Get(1)->pipe, 3);
    EXPECT_EQ(table.Get(1)->Timeout(), 2000);
    EXPECT_EQ(table.Get(2), nullptr);
    EXPECT_EQ(table.Get(-1), nullptr);
  }
  EXPECT_TRUE(app.LogLines().empty());
}

TEST(VelkChannelTable, MoreThanEightyConfiguredChannelsAreRefusedNotWrittenPastTheTable) {
  TempDir dir;
  RecordingAppLog app;
  ScopedAppLog appScope(app);
  WriteText(dir.File("VelkDriverDll.ini"), "[DeviceConfig]\nnDevices=500\n");
  VelkChannelTable table;
  table.Configure(dir.File("VelkDriverDll.ini"));
  EXPECT_EQ(table.Count(), 80);
  ASSERT_EQ(app.LogLines().size(), 1u);
  EXPECT_NE(app.LogLines()[0].text.find("500"), std::string::npos);
  EXPECT_EQ(table.FindOrAdd(-1, "More", "X.dll", "x", 0, 100), -1);
}

TEST(VelkChannelTable, FindsOrAddsChannelsByLibraryDeviceAndPipe) {
  VelkChannelTable table;
  EXPECT_EQ(table.FindOrAdd(-1, "A", "Sim.dll", "dev", 0, 100), 0);
  EXPECT_EQ(table.FindOrAdd(-1, "B", "Sim.dll", "dev", 1, 100), 1);  // another pipe
  EXPECT_EQ(table.FindOrAdd(-1, "C", "Sim.dll", "dev", 0, 300), 0);  // found: renamed, new timeout
  EXPECT_EQ(table.Get(0)->DeviceName(), "C");
  EXPECT_EQ(table.Get(0)->Timeout(), 300);
  EXPECT_EQ(table.FindOrAdd(0, "D", "Sim.dll", "dev", 0, 100), 2);  // a channel number always adds
  EXPECT_EQ(table.FindOrAdd(-1, "E", "", "1008_#0000", 0, 100), 3);
  EXPECT_EQ(table.Get(3)->transportLibrary, "Tamsel.dll");
  for (int i = table.Count(); i < 80; ++i) EXPECT_EQ(table.FindOrAdd(-1, "F", "Sim.dll", std::to_string(i), 0, 1), i);
  EXPECT_EQ(table.FindOrAdd(-1, "G", "Sim.dll", "new", 0, 1), -1);
  EXPECT_EQ(table.FindOrAdd(-1, "H", "Sim.dll", "dev", 1, 1), 1);  // finding still works when full
}

TEST(VelkChannelTable, ChoosesTheTransportFromTheDescriptor) {
  struct Case {
    const char* device;
    const char* library;
  };
  for (const Case& c :
       {Case{"USB::ABC123", "Tamsel.dll"}, Case{"GPIB0::30::INSTR", "Gantle.dll"}, Case{"TCP::10.0.0.1", "Norrit.dll"},
        Case{"COM3", "Rookel.dll"}, Case{"1008_#0000", "Tamsel.dll"}, Case{"usb::abc", ""}, Case{"ezusb-0", ""}}) {
    EXPECT_EQ(travo::link::ChooseTransportLibrary(c.device), c.library) << c.device;
  }
}

TEST(VelkDriverDll, WithoutAConfigurationFileTheTableHoldsOneDefaultChannel) {
  char name[VELK_TEXT_CAPACITY], library[VELK_TEXT_CAPACITY], device[VELK_TEXT_CAPACITY];
  int pipe = -1, timeout = -1;
  ASSERT_EQ(VelkAPI_GetDeviceConfig(0, name, library, device, &pipe, &timeout), 0);
  EXPECT_STREQ(name, "Polarimeter");
  EXPECT_STREQ(library, "Tamsel.dll");
  EXPECT_STREQ(device, "ezusb-0");
  EXPECT_EQ(pipe, 0);
  EXPECT_EQ(timeout, 5000);
}

// --- Binding and closing.

TEST_F(SimChannelTest, TransportsThatCannotBeBoundGiveTheirError) {
  EXPECT_EQ(VelkAPI_Open(Bind("a", "NoSuchTransport.dll")), 14);
  EXPECT_EQ(VelkAPI_Open(Bind("b", "VelkSimNoEmpty.dll")), 15);
  Link("c").openResult = 0;
  int absent = Bind("c");
  EXPECT_EQ(VelkAPI_Open(absent), 70);
  EXPECT_EQ(Link("c").closes, 1);  // closed again
  EXPECT_EQ(VelkAPI_SendDatagramGet(absent), nullptr);
  Link("d").setTimeoutResult = 5;
  EXPECT_EQ(VelkAPI_Open(Bind("d")), 5);
  EXPECT_EQ(Link("d").closes, 1);
  // A transport without an open call opens without one.
  int plain = Bind("e", "VelkSimNoOpen.dll");
  EXPECT_EQ(VelkAPI_Open(plain), 0);
  EXPECT_EQ(Link("e").timeout, 5000);
  EXPECT_EQ(Exchange(plain, {3}).data, (std::vector<uint8_t>{3}));
}

TEST_F(SimChannelTest, CountedClosesUnloadOnlyAtTheLastWhileAFullCloseUnloadsAtOnce) {
  int channel = Bind("dev");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(VelkAPI_Open(channel), 0);
  EXPECT_EQ(Link("dev").opens, 1);
  VelkAPI_CloseRefCount(channel);
  VelkAPI_CloseRefCount(channel);
  EXPECT_EQ(Link("dev").closes, 0);
  EXPECT_TRUE(link::Channels().Get(channel)->IsOpen());
  VelkAPI_CloseRefCount(channel);
  EXPECT_EQ(Link("dev").closes, 1);
  EXPECT_FALSE(link::Channels().Get(channel)->IsOpen());
  VelkAPI_CloseRefCount(channel);  // closing a closed channel does nothing
  EXPECT_EQ(Link("dev").closes, 1);

  ASSERT_EQ(VelkAPI_Open(channel), 0);
  ASSERT_EQ(VelkAPI_Open(channel), 0);
  VelkAPI_Close(channel);
  EXPECT_EQ(Link("dev").closes, 2);
  EXPECT_FALSE(link::Channels().Get(channel)->IsOpen());
}

TEST_F(SimChannelTest, ChannelsOfOneTransportShareOneLock) {
  int first = Bind("one"), second = Bind("two"), other = Bind("three", "VelkSimRelay.dll");
  for (int channel : {first, second, other}) ASSERT_EQ(VelkAPI_Open(channel), 0);
  EXPECT_EQ(link::Channels().Get(first)->SemaphoreName(), "VelkVelkSim.dll");
  EXPECT_EQ(link::Channels().Get(second)->SemaphoreName(), "VelkVelkSim.dll");
  EXPECT_EQ(link::Channels().Get(other)->SemaphoreName(), "VelkVelkSimRelay.dll");
}

TEST_F(SimChannelTest, TimeoutsReachAnOpenTransport) {
  int channel = Bind("dev");
  EXPECT_EQ(VelkAPI_SetTimeout(channel, 1234), 0);
  EXPECT_EQ(Link("dev").timeout, -1);  // closed: only stored
  ASSERT_EQ(VelkAPI_Open(channel), 0);
  EXPECT_EQ(Link("dev").timeout, 1234);
  Link("dev").setTimeoutResult = 9;
  EXPECT_EQ(VelkAPI_SetTimeout(channel, 777), 9);
  int timeout = 0;
  EXPECT_EQ(VelkAPI_GetTimeout(channel, &timeout), 0);
  EXPECT_EQ(timeout, 777);
}

// --- Exports around a reply.

TEST_F(SimChannelTest, BadChannelNumbersAreRefused) {
  const int count = link::Channels().Count();
  for (int channel : {-1, -1000, count, count + 5}) {
    SCOPED_TRACE(channel);
    char text[VELK_TEXT_CAPACITY];
    int value = 0, length = 0;
    uint8_t header[8], buffer[4] = {7, 7, 7, 7};
    EXPECT_EQ(VelkAPI_Open(channel), 10);
    EXPECT_EQ(VelkAPI_GetDeviceName(channel, text), 10);
    EXPECT_EQ(VelkAPI_GetTimeout(channel, &value), 10);
    EXPECT_EQ(VelkAPI_SendDatagram(channel, nullptr, 0, 0, 0, 0, 0, header, &length), 10);
    EXPECT_EQ(VelkAPI_SendDatagramGet(channel), nullptr);
    EXPECT_EQ(VelkAPI_SendDatagramGetSize(channel), 0);
    VelkAPI_SendDatagramGetCopyMem(channel, buffer, 4);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(VelkAPI_SendDatagramRelease(channel, 4), 10);
    EXPECT_EQ(VelkAPI_GetParameter(channel, "ReconnectFailed"), 10);
    EXPECT_EQ(VelkAPI_HandleBriselTrigger(channel, 1, &value), 10);
  }
}

TEST_F(SimChannelTest, CopyMemCopiesNoMoreThanTheKeptReply) {
  int channel = Bind("dev");
  int length = -1;
  uint8_t header[8];
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(VelkAPI_SendDatagram(channel, data, 5, 0, 2, 0, 0, header, &length), 0);
  ASSERT_EQ(length, 5);
  std::vector<uint8_t> copy(100, 0xEE);
  VelkAPI_SendDatagramGetCopyMem(channel, copy.data(), 100);
  EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.begin() + 5), std::vector<uint8_t>(data, data + 5));
  EXPECT_EQ(copy[5], 0xEE);
  VelkAPI_SendDatagramRelease(channel, length);
  copy.assign(100, 0xEE);
  VelkAPI_SendDatagramGetCopyMem(channel, copy.data(), 100);  // released: nothing kept
  EXPECT_EQ(copy[0], 0xEE);
}

TEST_F(SimChannelTest, AReleaseWithoutAHeldReplyIsIgnored) {
  int holder = Bind("one"), other = Bind("two");
  ASSERT_EQ(VelkAPI_Open(other), 0);
  int length = -1;
  uint8_t header[8];
  const uint8_t data[3] = {1, 2, 3};
  ASSERT_EQ(VelkAPI_SendDatagram(holder, data, 3, 0, 2, 0, 0, header, &length), 0);
  EXPECT_FALSE(SimTransportLockFree());
  EXPECT_EQ(VelkAPI_SendDatagramRelease(other, 3), 0);  // holds nothing: ignored
  EXPECT_FALSE(SimTransportLockFree());
  EXPECT_EQ(VelkAPI_SendDatagramRelease(holder, length), 0);
  EXPECT_TRUE(SimTransportLockFree());
  EXPECT_EQ(VelkAPI_SendDatagramRelease(holder, length), 0);  // twice: ignored
  EXPECT_TRUE(SimTransportLockFree());
}

TEST_F(SimChannelTest, SendAndResponseReportsAShortWriteAsAFailure) {
  sim::SimTransport::Instance().SetMode(sim::SimIoMode::Byte);
  int channel = Bind("dev");
  const uint8_t command[5] = {'*', 'I', 'D', 'N', '?'};
  uint8_t reply[16];
  unsigned short length = 99;
  EXPECT_EQ(VelkAPI_SendAndResponse(channel, command, 5, reply, &length, 16), 0);
  EXPECT_EQ(length, 0);
  Link("dev").shortWrite = 3;
  EXPECT_EQ(VelkAPI_SendAndResponse(channel, command, 5, reply, &length, 16), 3);
  Link("dev").shortWrite = 0;
  EXPECT_EQ(VelkAPI_SendAndResponse(channel, command, 5, reply, &length, 16), 61);
  EXPECT_EQ(VelkUtility_Calibrate(channel), 0);
  EXPECT_TRUE(SimTransportLockFree());
}

TEST_F(SimChannelTest, TriggerCallsReachTheTransportUnderTheLock) {
  int channel = Bind("dev");
  int status = 0;
  EXPECT_EQ(VelkAPI_HandleBriselTrigger(channel, 1, &status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(VelkAPI_HandleBriselTrigger(channel, 0, nullptr), 0);
  EXPECT_EQ(VelkAPI_HandleBriselTrigger(Bind("x", "VelkSimNoEmpty.dll"), 1, &status), 15);
}

// --- Error texts.

TEST(VelkErrors, TextsFollowTheMode) {
  struct Case {
    int code;
    int mode;
    const char* text;
  };
  const Case cases[] = {
      {65, 0, "Timeout"},
      {65, 1, "Error code: 0x41 Timeout"},
      {65, 2, "Error code: 0x41 Timeout"},
      {65, -1, "Timeout"},
      {0, 0, ""},
      {0, 1, ""},
      {0, 2, "Error code: 0x0 "},
      {3, 0, "Error code: 0x3 "},
      {3, 1, "Error code: 0x3 "},
      {3, 2, "Error code: 0x3 "},
      {1541, 0, ""},
      {1541, 2, ""},
      {static_cast<int>(0x80000104u), 1, "Error code: 0x80000104 No listeners on GPIB bus"},
      {1568, 0, "Transmitter Changed"},
      // An application that misses its power meter says so in words.
      {106, 1, "Error code: 0x6A Power Meter Not Present"},
      {-1, 0, "Error code: 0xFFFFFFFF "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " mode " << c.mode);
    char text[VELK_TEXT_CAPACITY];
    std::memset(text, 'x', sizeof text);
    VelkAPI_ErrorConvertString(c.code, text, c.mode);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(VelkErrorConvertString(c.code, c.mode), c.text);
  }
  char text[VELK_TEXT_CAPACITY];
  VelkAPI_ErrorConvertString(104, text, 1);
  EXPECT_LT(std::strlen(text), static_cast<size_t>(VELK_TEXT_CAPACITY));
  EXPECT_NE(std::string(text).find("number of data points."), std::string::npos);
}

TEST(VelkErrors, MessageBoxTextsAndStyle) {
  struct Case {
    const char* title;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"Connect", 70, "Connect\rError code: 0x46 Instrument Not Present"},
      {"Connect", 0, "Connect\rOK."},
      {nullptr, 65, "An error occurred!\rError code: 0x41 Timeout"},
      {nullptr, 0, "Operation successful.\rErrorcode:"},
  };
  RecordingAppCounters app;
  ScopedAppCounters appScope(app);
  ScriptedPromptHost host;
  ScopedPromptHost hostScope(host);
  for (const Case& c : cases) {
    host.PushMessageBoxResult(IDOK);
    EXPECT_EQ(VelkErrorMessageBox(c.title, c.code), IDOK);
  }
  auto requests = host.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i].text, cases[i].text);
    EXPECT_EQ(requests[i].flags, MB_OK | MB_ICONWARNING);
  }
  EXPECT_EQ(app.GetMessageBoxCount(), 0);
}

}  // namespace
