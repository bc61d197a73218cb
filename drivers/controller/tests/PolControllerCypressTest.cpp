// The USB waveplate controller driver against simulated EZ-USB units of its
// product family, through the real USB transport.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

#include "Clock.h"
#include "PolControllerCypress.h"
#include "PromptHost.h"
#include "SimEzUsb.h"
#include "Tamsel.h"
#include "TestSupport.h"
#include "services/AppCounters.h"
#include "services/AppSettings.h"
#include "usb/UsbLayer.h"

using namespace travo;
using travo::sim::SimUsbDevice;

namespace {

using Driver = CDriverPolControllerCypress;

// The fixture puts a simulated EZ-USB bus under the real USB transport, and fake clock, settings
// and message boxes under the driver. A test attaches units at bus indexes, connects through
// Connected() and compares the bytes that Commands() returns. Members are destroyed in reverse
// order, so the driver goes first, while the bus and the scoped services it may still use exist.
class PolControllerCypressTest : public ::testing::Test {
 protected:
  void SetUp() override { usb::SetUsbLayer(&ezusb); }
  // The units are closed by name, one name per product of the family, while the simulated layer is
  // still installed. The count must then be 0: the transport's list of open devices outlives the
  // fixture, and a leftover would reach into the next test.
  void TearDown() override {
    for (const char* name : {"1004_0000", "1005_0000", "1006_0000", "1007_0000"}) API_CloseDriver(name);
    EXPECT_EQ(usb::OpenDeviceCount(), 0);
    usb::SetUsbLayer(nullptr);
  }
  // A driver connected to a single unit of `product` at ezusb-0.
  Driver& Connected(uint16_t product) {
    SimUsbDevice& device = ezusb.Attach(0, product);
    device.firmwareClass = 0x71;
    EXPECT_EQ(driver.Connect(), 0);
    return driver;
  }
  // Returns a copy, made while the bus mutex is still held, so a test can compare it or clear the
  // device's own list afterwards. Needs a unit at index 0.
  std::vector<std::vector<uint8_t>> Commands() {
    SimUsbDevice* device = ezusb.Device(0);
    std::lock_guard lock(ezusb.Mutex());
    return device->controllerCommands;
  }

  test::TempDir temp;
  FakeClock clock;
  ScopedClock scopedClock{clock};
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  sim::SimEzUsb ezusb;
  Driver driver{0};
};

// Each case takes away the product that won the case before. The units sit on the bus in the
// opposite order to the preference, so taking the first index would fail here. 0x1008 lies outside
// the family and must not count.
TEST_F(PolControllerCypressTest, ConnectTakesTheFirstProductOfTheFamilyThatAnswers) {
  struct Case {
    std::vector<uint16_t> attached;
    int state;
    std::string name;
    std::string display;  // empty: the driver's own name
  } cases[] = {
      {{0x1007, 0x1006, 0x1005, 0x1004}, Driver::kTransmitter, "1004_0000", "PID=1004 Zazarav TxBoard"},
      {{0x1007, 0x1006, 0x1005}, Driver::kBootstrap, "1005_0000", "PID=1005 Bootstrap Firmware"},
      {{0x1007, 0x1006}, Driver::kMonitor, "1006_0000", "PID=1006 Monitor Firmware"},
      {{0x1007, 0x1008}, Driver::kController, "1007_0000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.attached.size(); ++i) ezusb.Attach(static_cast<int>(i), c.attached[i]);
    Driver d(0);
    EXPECT_EQ(0, d.Connect());
    EXPECT_EQ(1, d.IsConnected());
    EXPECT_EQ(c.state, d.GetState());
    EXPECT_EQ(c.name, d.GetUsbDeviceName());
    // The controller has no fixed display name without a model code: the number in brackets is
    // matched as any run of digits.
    if (c.display.empty()) {
      EXPECT_TRUE(std::regex_match(d.GetDisplayName(), std::regex(R"(\[\d+\] KX-11)"))) << d.GetDisplayName();
    } else {
      EXPECT_EQ(c.display, d.GetDisplayName());
    }
    // Closed before the units are pulled, so the next case's fresh driver finds no device still
    // open. Four detaches cover the longest case; the shorter ones leave the upper indexes empty.
    API_CloseDriver(c.name.c_str());
    for (int i = 0; i < 4; ++i) ezusb.Detach(i);
  }
  // None of the four: absent, and what was found before stays.
  Driver& d = Connected(0x1007);
  ezusb.Detach(0);
  ezusb.Attach(0, 0x1008);
  EXPECT_EQ(Driver::kAbsent, d.Connect());
  EXPECT_EQ(0, d.IsConnected());
  EXPECT_EQ(Driver::kController, d.GetState());
}

TEST_F(PolControllerCypressTest, ModelCodeNamesTheControllerConnectedOrNot) {
  driver.SetModelCode("KX-11 Lab");
  EXPECT_EQ("KX-11 Lab", driver.GetDisplayName());
  Connected(0x1007);
  EXPECT_EQ("KX-11 Lab", driver.GetDisplayName());
  // The same driver object connects again, now to a monitor unit. The model code is still set, but
  // it names the controller product and gives way to the monitor's own name.
  ezusb.Detach(0);
  Connected(0x1006);
  EXPECT_EQ("PID=1006 Monitor Firmware", driver.GetDisplayName());
}

TEST_F(PolControllerCypressTest, EmulationWarnsAndSendsNothing) {
  // The constructor argument 1 selects emulation. A real controller product is attached all the
  // same, so that the zero opens checked below show the driver left it alone.
  Driver d(1);
  ezusb.Attach(0, 0x1007);
  EXPECT_EQ(0, d.Connect());
  EXPECT_EQ(Driver::kEmulation, d.GetState());
  EXPECT_EQ("Pol.Controller Emulation", d.GetDisplayName());
  d.SetModelCode("KX-11 Lab");
  EXPECT_EQ("Pol.Controller Emulation", d.GetDisplayName());
  ASSERT_EQ(1u, counters.MessageBoxes().size());
  EXPECT_EQ(
      "Entering emulation mode. If you want to connect to real hardware, disable emulation mode in Tools/Options.",
      counters.MessageBoxes()[0].text);
  EXPECT_EQ(Driver::kNotSupported, d.SetScramblingMode(12));
  EXPECT_EQ(Driver::kNotSupported, d.SetChannelValue(0, 10.0f));
  EXPECT_EQ(0, ezusb.Device(0)->opens);
  // The random scan needs sequence uploads this controller does not have.
  EXPECT_EQ(Driver::kNotSupported, d.UploadRandomSequence(4));
}

TEST_F(PolControllerCypressTest, ScramblingModesAndTheStoredElementSettings) {
  // The third element has no stored value and is restored as 0. 65535 gives 359, which is 0x0167
  // and goes out as 0x67, 1; 32768 gives 179.5, cut to 179. The 0x67 at the head of each command
  // is the command byte and matches that low byte by chance.
  settings.WriteSettingInt("PolController", "WPL0", 65535);
  settings.WriteSettingInt("PolController", "WPL1", 32768);
  using Bytes = std::vector<std::vector<uint8_t>>;
  // Element values restored: 359 x v / 65535, truncated, little-endian.
  const Bytes restored = {{0x67, 0, 0x67, 1}, {0x67, 1, 179, 0}, {0x67, 2, 0, 0}};
  // On the controller, modes 10 and 12 both send 12, but the stored elements follow for 12 and not
  // for 10. The transmitter gets 0 for either mode, and the monitor and bootstrap products refuse
  // without sending.
  struct Case {
    uint16_t product;
    int mode;
    int status;
    Bytes sent;
  } cases[] = {
      {0x1007, 10, 0, {{0x72, 12}}},
      {0x1007, 12, 0, {{0x72, 12}, restored[0], restored[1], restored[2]}},
      {0x1007, 11, 0, {{0x72, 11}, restored[0], restored[1], restored[2]}},
      {0x1007, 3, 0, {{0x72, 3}}},
      {0x1004, 12, 0, {{0x72, 0}}},
      {0x1004, 10, 0, {{0x72, 0}}},
      {0x1006, 12, Driver::kNotSupported, {}},
      {0x1005, 0, Driver::kNotSupported, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.product << " mode " << std::dec << c.mode);
    Driver& d = Connected(c.product);
    EXPECT_EQ(c.status, d.SetScramblingMode(c.mode));
    EXPECT_EQ(c.sent, Commands());
    // The next case compares the whole command list, so it has to start on a newly attached unit
    // and not on one that has already received commands.
    API_CloseDriver(d.GetUsbDeviceName().c_str());
    ezusb.Detach(0);
  }
}

// The first argument chooses the target, 1 for the unit's memory and 0 for the controller itself;
// the second chooses the bank. In memory, bank 0 starts at 0x7000 and bank 1 at 0x7800, with four
// bytes per degree.
TEST_F(PolControllerCypressTest, LookupTablesGoToTheControllerOrItsMemory) {
  Driver& d = Connected(0x1007);
  SimUsbDevice& device = *ezusb.Device(0);
  // Zero inputs: every entry is trunc(45 / 90 x 4095) = 2047 twice.
  ASSERT_EQ(0, d.WriteLookupTable(1, 1, 0, 0, 0, 0));
  auto sent = Commands();
  ASSERT_EQ(360u, sent.size());
  for (int i = 0; i < 360; ++i) {
    const int address = 0x7800 + 4 * i;
    ASSERT_EQ((std::vector<uint8_t>{0x70, uint8_t(address), uint8_t(address >> 8), 0xFF, 0x07, 0xFF, 0x07}), sent[i])
        << i;
  }
  // The last entry lies at 0x7800 + 4 x 359 = 0x7D9C. The bytes just past the table and just
  // before it must stay untouched.
  EXPECT_EQ(0xFF, device.memory[0x7D9C]);
  EXPECT_EQ(0, device.memory[0x7DA0]);
  EXPECT_EQ(0, device.memory[0x77FF]);

  // Straight to the controller: entry address 4 x degree, the bank, both
  // drive values; an offset of 10 moves them apart.
  device.controllerCommands.clear();
  ASSERT_EQ(0, d.WriteLookupTable(0, 0, 10, 0, 0, 0));
  sent = Commands();
  ASSERT_EQ(360u, sent.size());
  // Entry 359 has the address 1436 = 0x059C, low byte first. The offset of 10 is split evenly
  // about 45: 50 / 90 x 4095 = 2275 (0x08E3) and 40 / 90 x 4095 = 1820 (0x071C).
  EXPECT_EQ((std::vector<uint8_t>{0x68, 0x9C, 0x05, 0, 0xE3, 0x08, 0x1C, 0x07}), sent[359]);  // 2275, 1820
  device.controllerCommands.clear();
  ASSERT_EQ(0, d.WriteLookupTable(1, 0, 0, 0, 0, 0));
  EXPECT_EQ(0x70, Commands()[0][0]);
  EXPECT_EQ(0x00, Commands()[0][1]);
  EXPECT_EQ(0x70, Commands()[0][2]);

  // Connected() hands out the fixture's one driver, so d is now the driver of the monitor unit,
  // although it was obtained for the controller.
  ezusb.Detach(0);
  Connected(0x1006);
  EXPECT_EQ(Driver::kNotSupported, d.WriteLookupTable(1, 1, 0, 0, 0, 0));
  EXPECT_TRUE(Commands().empty());
}

TEST_F(PolControllerCypressTest, ElementValuesPrescalerAndMemory) {
  Driver& d = Connected(0x1007);
  SimUsbDevice& device = *ezusb.Device(0);
  // The element value is truncated, not rounded: 300.9 arrives as 300.
  EXPECT_EQ(0, d.SetChannelValue(1, 300.9f));
  EXPECT_EQ(300, device.elementValues[1]);
  EXPECT_EQ(0, d.SetPrescaler(0x1234));
  // The prescaler goes high byte first, unlike the element values and the table entries, which go
  // low byte first.
  EXPECT_EQ((std::vector<uint8_t>{0x75, 0x12, 0x34}), Commands().back());
  EXPECT_EQ(0x1234, device.prescaler);
  // The count goes out as 16 bits: one beyond them would arrive as its low
  // 16 bits (70000 as 4464), so it is refused and nothing is sent.
  const size_t sent = Commands().size();
  for (int beyond : {0x10000, 70000, -1}) EXPECT_EQ(Driver::kNotSupported, d.SetPrescaler(beyond)) << beyond;
  EXPECT_EQ(sent, Commands().size());
  EXPECT_EQ(0x1234, device.prescaler);

  // The reply holds three values; a larger count writes no further.
  device.elementValues[0] = 7;
  device.elementValues[2] = 359;
  // The -1 entries are markers: those still there after the call show where the driver stopped
  // writing. The 300 in the middle is the value set at the start of this test.
  float values[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(0, d.GetChannelValues(values, 5));
  EXPECT_EQ((std::vector<float>{7, 300, 359, -1, -1}), std::vector<float>(values, values + 5));

  const unsigned char bytes[3] = {1, 2, 3};
  // The two memory calls report in opposite senses: WriteMemory answers 1 for success and 0 for a
  // refusal, while ReadMemory answers 0 for success.
  EXPECT_EQ(1, d.WriteMemory(0x100, bytes, 3));
  unsigned char back[3] = {};
  EXPECT_EQ(0, d.ReadMemory(0x100, back, 3));
  EXPECT_EQ(0, std::memcmp(bytes, back, 3));
  device.refuseMemoryWrites = true;
  EXPECT_EQ(0, d.WriteMemory(0x100, bytes, 3));
}

TEST_F(PolControllerCypressTest, AFailedUsbCommandGives61) {
  Driver& d = Connected(0x1007);
  float values[3] = {};
  unsigned char buffer[4] = {};
  const std::function<int()> calls[] = {
      [&] { return d.SetScramblingMode(12); },
      [&] { return d.SetChannelValue(0, 1.0f); },
      [&] { return d.SetPrescaler(3); },
      [&] { return d.GetChannelValues(values, 3); },
      [&] { return d.WriteLookupTable(0, 0, 0, 0, 0, 0); },
      [&] { return d.WriteLookupTable(1, 0, 0, 0, 0, 0); },
      [&] { return d.ReadMemory(0, buffer, 4); },
  };
  for (const auto& call : calls) {
    // Zero lets no write through, so each call fails at its first transfer. The message on a
    // mismatch is the call's index in the table.
    ezusb.Device(0)->failWritesAfter = 0;
    EXPECT_EQ(Driver::kUsbFailed, call()) << &call - calls;
    // A failed transfer marks the device until it is opened again.
    ezusb.Device(0)->failWritesAfter = -1;
    // This has to answer 1 before the next call runs; otherwise that call would fail because of
    // the mark left by this one and show nothing about itself.
    ASSERT_EQ(1, USBAPI_CheckAvail("1007_0000"));
  }
}

TEST_F(PolControllerCypressTest, BootstrapLoadsTheImageWaitsAndReconnects) {
  const std::string path = temp.File("fw.bin");
  std::vector<char> image(1000);
  // Since 7 is odd, the pattern runs through 256 different bytes before it repeats (i = 37 gives
  // 259, kept as 3), so a lost or swapped neighbour changes the image.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  // The stream is a temporary and closes at the end of the statement, so the file is complete on
  // disk before the driver reads it.
  std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));

  Driver& d = Connected(0x1005);
  SimUsbDevice& device = *ezusb.Device(0);
  device.productAfterBoot = 0x1007;
  const uint64_t before = clock.GetTickCount64();
  EXPECT_EQ(0, d.BootstrapFirmware(path));
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), device.bootImage);
  // The re-enumeration wait, and the transport's short pauses of its own.
  EXPECT_GE(clock.GetTickCount64() - before, 6000u);
  EXPECT_LT(clock.GetTickCount64() - before, 6100u);
  // Back under the controller's own product id.
  EXPECT_EQ(Driver::kController, d.GetState());
  EXPECT_EQ(1, d.IsConnected());
  // The unit is a controller by now, and the loader command is refused for that product.
  EXPECT_EQ(Driver::kNotSupported, d.BootstrapFirmware(path));
}

TEST_F(PolControllerCypressTest, BootstrapRefusals) {
  Driver& d = Connected(0x1005);
  SimUsbDevice& device = *ezusb.Device(0);
  // One byte over what the loader holds: refused before anything is sent.
  const std::string big = temp.File("big.bin");
  // The stream writes exactly one byte more than kMaxImageBytes, the smallest size that must be
  // refused.
  std::ofstream(big, std::ios::binary) << std::string(Driver::kMaxImageBytes + 1, 'x');
  const size_t writes = device.writes.size();
  EXPECT_EQ(Driver::kOutOfRange, d.BootstrapFirmware(big));
  EXPECT_EQ(writes, device.writes.size());
  EXPECT_EQ(Driver::kCannotOpen, d.BootstrapFirmware(temp.File("missing.bin")));

  // The unit went away: a box, result 1, no wait.
  const std::string small = temp.File("small.bin");
  std::ofstream(small, std::ios::binary) << "abc";
  API_CloseDriver("1005_0000");
  ezusb.Detach(0);
  const uint64_t before = clock.GetTickCount64();
  EXPECT_EQ(1, d.BootstrapFirmware(small));
  // One box in all: the oversized and the missing image were refused by result code, without a
  // box.
  ASSERT_EQ(1u, counters.MessageBoxes().size());
  EXPECT_EQ("Could not find hardware with USB-Bootstrap firmware installed!", counters.MessageBoxes()[0].text);
  // The clock is fake and moves when something waits on it, so equal times mean that the wait for
  // re-enumeration was never entered.
  EXPECT_EQ(before, clock.GetTickCount64());
}

TEST_F(PolControllerCypressTest, InterfaceFacts) {
  EXPECT_EQ(3, driver.GetChannelCount());
  EXPECT_EQ(359.0f, driver.GetMaxRetardation());
  EXPECT_EQ("Default-ID", driver.GetIdentification());
  EXPECT_FALSE(driver.IsControllerSettingsRead());
  // Works without a connection. The identification changes from "Default-ID" to "Default" with
  // this call, so a caller must read the settings before relying on it.
  EXPECT_EQ(0, driver.ReadSettings());
  EXPECT_EQ("Default", driver.GetIdentification());
  EXPECT_TRUE(driver.IsControllerSettingsRead());
  // The lock does not nest: a second Lock() answers 0 even from the same caller, and one Unlock()
  // frees it.
  EXPECT_EQ(1, driver.Lock());
  EXPECT_EQ(0, driver.Lock());
  driver.Unlock();
  EXPECT_EQ(0, driver.IsLocked());
  // The random scan needs sequence uploads this controller does not have.
  Connected(0x1007);
  EXPECT_EQ(Driver::kNotSupported, driver.UploadRandomSequence(4));
  EXPECT_TRUE(Commands().empty());
  // Reached through the driver base only by a checked cast.
  CDriverGeneric* base = &driver;
  EXPECT_NE(nullptr, dynamic_cast<CDriverPolControllerGeneric*>(base));
  // The runtime class creates the object on the heap by its name, and the caller owns it. The cast
  // checks that a driver made this way still offers the controller interface.
  std::unique_ptr<CObject> created(CRuntimeClass::FromName("CDriverPolControllerCypress")->CreateObject());
  EXPECT_NE(nullptr, dynamic_cast<CDriverPolControllerGeneric*>(created.get()));
}

}  // namespace
