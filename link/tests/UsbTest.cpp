// The USB transport against simulated EZ-USB controllers: chunking, name
// resolution, keep-alive, failed transfers, boot loading, and the driver
// library's USB enumeration and descriptors on top of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Clock.h"
#include "LinkTestSupport.h"
#include "SimEzUsb.h"
#include "Tamsel.h"
#include "TestSupport.h"
#include "usb/UsbLayer.h"

using namespace travo;
using namespace travo::test;
using travo::sim::SimEzUsb;
using travo::sim::SimUsbDevice;

namespace {

class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override { usb::SetUsbLayer(&ezusb); }
  void TearDown() override {
    for (int channel = 0; channel < link::Channels().Count(); ++channel)
      if (link::Channels().Get(channel)->transportLibrary == "Tamsel.dll") VelkAPI_Close(channel);
    for (const char* name : opened) API_CloseDriver(name);
    EXPECT_EQ(usb::OpenDeviceCount(), 0);
    EXPECT_FALSE(usb::KeepAliveRunning());
    usb::SetUsbLayer(nullptr);
  }
  // Opens a name through the transport; it is closed at the end.
  bool Open(const char* name) {
    opened.push_back(name);
    return API_OpenDriver(name, 0) == 1;
  }
  int CountOf(const SimUsbDevice& device, uint8_t code) {
    std::lock_guard lock(ezusb.Mutex());
    return static_cast<int>(std::count(device.generalPurpose.begin(), device.generalPurpose.end(), code));
  }

  SimEzUsb ezusb;
  std::vector<const char*> opened;
};

TEST_F(UsbTest, TheModeQueryTouchesNoDevice) {
  SimUsbDevice& device = ezusb.Attach(0);
  EXPECT_EQ(API_PutGetBurst(nullptr, 0, nullptr, 0, nullptr, 0), 2);
  EXPECT_EQ(API_PutGetBurstVelkPacket(nullptr, 0, nullptr, 0, nullptr, 0), 2);
  EXPECT_EQ(device.opens, 0);
  EXPECT_EQ(API_EmptyRxBuffer("ezusb-0", 0), 64);
}

TEST_F(UsbTest, TransmitDataGoesOutInChunksOfSixtyTwo) {
  SimUsbDevice& device = ezusb.Attach(0);
  ASSERT_TRUE(Open("ezusb-0"));
  struct Case {
    int bytes;
    std::vector<uint8_t> counts;
  };
  for (const Case& c : {Case{62, {62}}, Case{63, {0x80 | 62, 1}}, Case{130, {0x80 | 62, 0x80 | 62, 6}}}) {
    SCOPED_TRACE(c.bytes);
    device.writes.clear();
    std::vector<uint8_t> data = Pattern(c.bytes);
    EXPECT_EQ(API_PutTx("ezusb-0", 0, data.data(), c.bytes), c.bytes);
    ASSERT_EQ(device.writes.size(), c.counts.size());
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      const auto& chunk = device.writes[i];
      EXPECT_EQ(chunk[0], 0x43);
      EXPECT_EQ(chunk[1], c.counts[i]);
      EXPECT_EQ(chunk.size(), 2u + (c.counts[i] & 0x7F));
      joined.insert(joined.end(), chunk.begin() + 2, chunk.end());
    }
    EXPECT_EQ(joined, data);
  }
  uint8_t big[1025] = {};
  EXPECT_EQ(API_PutGetBurst("ezusb-0", 0, big, 1025, big, 1025), -1);
}

TEST_F(UsbTest, DatagramsRunOverTheControllerInWholePackets) {
  SimUsbDevice& device = ezusb.Attach(3);
  device.instrument->SetSegmentSize(500);
  int channel = VelkAPI_SetDescriptor(-1, "Polarimeter", "Tamsel.dll", "ezusb-3", 0, 5000);
  ASSERT_GE(channel, 0);
  std::vector<uint8_t> data = Pattern(3000);
  DatagramResult r = Exchange(channel, data);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.data, data);
  EXPECT_EQ(device.instrument->Received().size(), 4u + 6u);  // four fragments, six segment requests
  EXPECT_EQ(usb::OpenDeviceCount(), 1);
  VelkAPI_CloseRefCount(channel);
  EXPECT_EQ(usb::OpenDeviceCount(), 0);
}

TEST_F(UsbTest, NamesResolveToTheirDevice) {
  ezusb.Attach(1, 0x1003, "OTHER1");
  ezusb.Attach(2, 0x1003, "ABC123");
  ezusb.Attach(3, 0x1008, "XYZ789");
  ezusb.Attach(5, 0x1003, "ABC123");
  struct Case {
    const char* name;
    int device;  // -1: does not open
  };
  const Case cases[] = {
      {"1008_#0003", 3},    {"1003_#0003", -1},  {"1008_#0004", -1},   {"USB::ABC123", 2},
      {"usb::OTHER1", 1},   {"1003_*ABC123", 2}, {"1008_*ABC123", -1}, {"1008_*XYZ789", 3},
      {"1003_abcd", 1},     {"ezusb-5", 5},      {"my-ezusb", 1},      {"ezusb-4", -1},
      {"/dev/nothing", -1}, {"1008_*", 3},       {"1003_*", 1},        {"USB::", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> before;
    for (int i = 0; i < 16; ++i) before.push_back(ezusb.Device(i) ? ezusb.Device(i)->opens : 0);
    ASSERT_EQ(Open(c.name), c.device >= 0);
    if (c.device < 0) continue;
    int vendor = 0, product = 0;
    EXPECT_EQ(USBAPI_GetDevDescriptorIDs(c.name, &vendor, &product), 18);
    EXPECT_EQ(vendor, 0x04B4);
    EXPECT_EQ(product, ezusb.Device(c.device)->product);
    // The device that stays open is the named one (the search may have looked at others).
    EXPECT_EQ(ezusb.Device(c.device)->opens, before[c.device] + 1);
    API_CloseDriver(c.name);
  }
  // Only the index form's device was looked at.
  int opensOf1 = ezusb.Device(1)->opens;
  ASSERT_TRUE(Open("1008_#0003"));
  EXPECT_EQ(ezusb.Device(1)->opens, opensOf1);
}

// A name with "ezusb" in it takes the first device file that opens, so an
// instrument behind a device that is enumerated first but held elsewhere (or
// behind a gap) is still found; "ezusb-N" never falls back to another device.
TEST_F(UsbTest, AnEzusbNameTakesTheFirstDeviceThatOpens) {
  ezusb.Attach(0).refuseOpen = true;
  ezusb.Attach(2, 0x1003);
  ezusb.Attach(3, 0x1008);
  const struct {
    const char* name;
    int device;  // -1: does not open
  } cases[] = {{"my-ezusb", 2}, {"ezusb", 2}, {"ezusb-0", -1}, {"ezusb-1", -1}, {"ezusb-3", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(c.name), c.device >= 0);
    if (c.device < 0) continue;
    int vendor = 0, product = 0;
    EXPECT_EQ(USBAPI_GetDevDescriptorIDs(c.name, &vendor, &product), 18);
    EXPECT_EQ(product, ezusb.Device(c.device)->product);
    API_CloseDriver(c.name);
  }
  EXPECT_EQ(ezusb.Device(0)->opens, 0);
}

TEST_F(UsbTest, KeepAliveRunsWhileADeviceIsOpen) {
  FakeClock clock;
  ScopedClock clockScope(clock);
  SimUsbDevice& first = ezusb.Attach(0);
  SimUsbDevice& second = ezusb.Attach(1);
  EXPECT_FALSE(usb::KeepAliveRunning());
  ASSERT_TRUE(Open("ezusb-0"));
  ASSERT_TRUE(Open("ezusb-1"));
  EXPECT_TRUE(usb::KeepAliveRunning());
  for (int tick = 1; tick <= 2; ++tick) {
    ASSERT_TRUE(Eventually([&] { return clock.WaiterCount() > 0; }));
    clock.Advance(1000);
    ASSERT_TRUE(Eventually([&] { return CountOf(first, 0x42) == tick && CountOf(second, 0x42) == tick; }));
  }
  API_CloseDriver("ezusb-0");
  EXPECT_TRUE(usb::KeepAliveRunning());
  EXPECT_EQ(CountOf(first, 0x40), 1);
  API_CloseDriver("ezusb-1");
  EXPECT_FALSE(usb::KeepAliveRunning());
  EXPECT_EQ(CountOf(second, 0x40), 1);
  clock.Advance(5000);
  EXPECT_EQ(CountOf(second, 0x42), 2);
  ASSERT_TRUE(Open("ezusb-0"));
  EXPECT_TRUE(usb::KeepAliveRunning());
  API_CloseDriver("ezusb-0");  // the thread must not outlive the fake clock
  EXPECT_FALSE(usb::KeepAliveRunning());
}

TEST_F(UsbTest, AFailedTransferMarksTheDeviceUntilItIsReconnected) {
  SimUsbDevice& device = ezusb.Attach(0);
  ASSERT_TRUE(Open("ezusb-0"));
  EXPECT_EQ(API_LastInterfaceError("ezusb-0"), 0);
  auto writesSoFar = [&] {
    std::lock_guard lock(ezusb.Mutex());
    return device.writes.size();
  };
  {
    std::lock_guard lock(ezusb.Mutex());
    device.failWritesAfter = 0;
  }
  uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(API_PutTx("ezusb-0", 0, data, 4), -1);
  EXPECT_EQ(API_LastInterfaceError("ezusb-0"), 63);
  {
    std::lock_guard lock(ezusb.Mutex());
    device.failWritesAfter = -1;
  }
  size_t writes = writesSoFar();
  EXPECT_EQ(API_PutTx("ezusb-0", 0, data, 4), -1);  // nothing is tried while marked
  EXPECT_EQ(USBAPI_PipePut("ezusb-0", 1, data, 4), 0);
  EXPECT_EQ(writesSoFar(), writes);
  EXPECT_EQ(API_LastInterfaceError("ezusb-0"), 63);
  EXPECT_EQ(API_Reconnect("ezusb-0", 0), 1);
  EXPECT_EQ(API_LastInterfaceError("ezusb-0"), 0);
  EXPECT_EQ(API_PutTx("ezusb-0", 0, data, 4), 4);
  EXPECT_EQ(API_LastInterfaceError("not-open"), 0);
}

TEST_F(UsbTest, APacketLongerThanAPacketOrTheBufferIsRefused) {
  SimUsbDevice& device = ezusb.Attach(0);
  ASSERT_TRUE(Open("ezusb-0"));
  struct Case {
    int lengthField;
    int capacity;
  };
  for (const Case& c : {Case{961, 960}, Case{0xFFFF, 960}, Case{200, 100}}) {
    SCOPED_TRACE(c.lengthField);
    {
      std::lock_guard lock(ezusb.Mutex());
      device.readQueue.clear();
      uint8_t chunk[64] = {0x80 | 63, 0x8A, '4', static_cast<uint8_t>(c.lengthField),
                           static_cast<uint8_t>(c.lengthField >> 8)};
      for (int i = 0; i < 40; ++i) device.readQueue.insert(device.readQueue.end(), chunk, chunk + 64);
    }
    std::vector<uint8_t> rx(c.capacity);
    EXPECT_EQ(API_PutGetBurstVelkPacket("ezusb-0", 0, nullptr, 0, rx.data(), c.capacity), -1);
    std::lock_guard lock(ezusb.Mutex());
    EXPECT_EQ(device.readQueue.size(), 39u * 64u);  // nothing read beyond the first chunk
  }
}

TEST_F(UsbTest, ServiceCalls) {
  SimUsbDevice& device = ezusb.Attach(0);
  uint8_t tx[62], rx[62] = {};
  for (int i = 0; i < 62; ++i) tx[i] = static_cast<uint8_t>(i * 3);
  EXPECT_EQ(USBAPI_LoopBack("ezusb-0", 0, tx, rx, 62), 64);
  EXPECT_EQ(std::memcmp(tx, rx, 62), 0);
  EXPECT_EQ(USBAPI_LoopBack("ezusb-0", 0, tx, rx, 63), -1);
  EXPECT_EQ(USBAPI_Benchmark("ezusb-0", 0, 77, 3), 77);
  EXPECT_EQ(USBAPI_GetCtrlStatus("ezusb-0", 0), 1);
  EXPECT_EQ(USBAPI_BulkWriteTest("ezusb-0", 0, tx, 10), 12);
  EXPECT_EQ(USBAPI_DebugVelkSendBytes("ezusb-0", 0, tx, 5), 7);
  EXPECT_EQ(device.debugBytes, std::vector<uint8_t>(tx, tx + 5));
  int second = -1;
  EXPECT_EQ(USBAPI_CheckFirmwareClass("ezusb-0", 0, &second), 0x10);
  EXPECT_EQ(second, 1);
  uint8_t reply[2];
  EXPECT_EQ(USBAPI_SendGenericCommand("ezusb-0", 0, 0x44, nullptr, 0, reply, 2), 2);
  EXPECT_EQ(USBAPI_SendGenericCommand("ezusb-0", 0, 0x44, tx, 63, reply, 2), -1);
  EXPECT_EQ(USBAPI_SendGenericCommand("ezusb-0", 0, 0x44, nullptr, 0, reply, 3), -1);  // two bytes came
  EXPECT_EQ(USBAPI_SendGeneralPurposeCommand("ezusb-0", 0x11), 0);
  EXPECT_EQ(CountOf(device, 0x11), 1);
  int status = 0;
  EXPECT_EQ(API_HandleBriselTrigger("ezusb-0", 0, 1, &status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(API_HandleBriselTrigger("ezusb-0", 0, 0, &status), 0);
  EXPECT_EQ(API_HandleBriselTrigger("ezusb-0", 0, 7, &status), 61);
  EXPECT_EQ(USBAPI_CheckAvail("ezusb-0"), 1);
  EXPECT_EQ(USBAPI_CheckAvail("ezusb-9"), 0);
  opened.push_back("ezusb-0");
}

TEST_F(UsbTest, BootImagesLoadOnlyIntoTheBootLoader) {
  SimUsbDevice& device = ezusb.Attach(0);
  opened.push_back("ezusb-0");
  std::vector<uint8_t> image = Pattern(200);
  EXPECT_EQ(USBAPI_BootstrapFromUSB("ezusb-0", image.data(), 200, 0), 0xA01);
  device.firmwareClass = 0x71;
  device.firmwareSecond = 3;
  EXPECT_EQ(USBAPI_BootstrapFromUSB("ezusb-0", image.data(), 200, 2), 0xA02);
  device.refuseBootBlocks = true;
  EXPECT_EQ(USBAPI_BootstrapFromUSB("ezusb-0", image.data(), 200, 3), 0xA03);
  device.refuseBootBlocks = false;
  EXPECT_EQ(USBAPI_BootstrapFromUSB("ezusb-0", image.data(), 200, 0), 0);
  EXPECT_EQ(device.bootImage, image);
}

// --- The driver library's USB functions over the transport.

TEST_F(UsbTest, EnumerationListsTheInstrumentsThatAnswer) {
  ezusb.Attach(0, 0x1008, "ABC123", "KX-1");
  SimUsbDevice& silent = ezusb.Attach(4, 0x1003, "QQQ", "KX-2");
  silent.instrument->SetHandler(0, 0, 0, [](const sim::SimRequest&) { return sim::SimReply::Error(65); });
  int count = -1;
  char serials[VELK_LIST_CAPACITY], models[VELK_LIST_CAPACITY];
  EXPECT_EQ(VelkAPI_EnumerateUSBDevicesList(&count, serials, models), 0);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(serials, "ABC123;");
  EXPECT_STREQ(models, "KX-1;");

  ezusb.Attach(7, 0x1003, "SN7", "KX-7");
  silent.instrument->SetIdentity("MDL=KX-2;");
  silent.instrument->SetHandler(0, 0, 0, [&](const sim::SimRequest&) { return sim::SimReply::Text("MDL=KX-2;"); });
  std::vector<std::string> serialList{"stale"}, modelList;
  EXPECT_EQ(VelkAPI_EnumerateUSBDevices(serialList, modelList), 0);
  EXPECT_EQ(serialList, (std::vector<std::string>{"ABC123", "XXXXXX", "SN7"}));
  EXPECT_EQ(modelList, (std::vector<std::string>{"KX-1", "KX-2", "KX-7"}));
  EXPECT_EQ(usb::OpenDeviceCount(), 0);
}

TEST_F(UsbTest, EnumerationListsStayWithinTheirCapacity) {
  for (int i = 0; i < 16; ++i) ezusb.Attach(i, 0x1008, std::string(300, static_cast<char>('A' + i)), "M");
  int count = -1;
  std::vector<char> serials(VELK_LIST_CAPACITY + 64, '#'), models(VELK_LIST_CAPACITY + 64, '#');
  EXPECT_EQ(VelkAPI_EnumerateUSBDevicesList(&count, serials.data(), models.data()), 0);
  // 13 entries of 301 characters fit into 4096 bytes with the terminator; the
  // rest are left out of both lists and the count.
  EXPECT_EQ(count, 13);
  EXPECT_EQ(std::strlen(serials.data()), 13u * 301u);
  std::string expectedModels;
  for (int i = 0; i < 13; ++i) expectedModels += "M;";
  EXPECT_EQ(std::string(models.data()), expectedModels);
  EXPECT_EQ(serials[VELK_LIST_CAPACITY], '#');
}

TEST_F(UsbTest, OpeningByDescriptorTriesBothProductsAndCountsRepeatedOpens) {
  ezusb.Attach(2, 0x1003, "ABC123");
  int channel = VelkAPI_OpenDescriptor("USB::ABC123");
  ASSERT_GE(channel, 0);
  char name[VELK_TEXT_CAPACITY], device[VELK_TEXT_CAPACITY];
  ASSERT_EQ(VelkAPI_GetDeviceConfig(channel, name, nullptr, device, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "USB::ABC123");
  EXPECT_STREQ(device, "1003_*ABC123");
  // The 1008 form was bound first and failed to open.
  int first = VelkAPI_SetDescriptor(-1, "USB::ABC123", "Tamsel.dll", "1008_*ABC123", 0, 2000);
  EXPECT_LT(first, channel);
  EXPECT_FALSE(link::Channels().Get(first)->IsOpen());

  EXPECT_EQ(VelkAPI_OpenDescriptor("USB::ABC123"), channel);
  EXPECT_EQ(link::Channels().Get(channel)->OpenCount(), 2);
  EXPECT_EQ(VelkAPI_OpenDescriptor("USB::NOSUCH"), -1);
  EXPECT_EQ(VelkAPI_OpenDescriptor("COM77"), -1);  // no serial transport here
  EXPECT_EQ(VelkAPI_OpenDescriptor(nullptr), -1);
}

TEST(LibusbLayer, NamesThatAreNoAttachedDeviceDoNotOpen) {
  ScopedEnv vendors("TRAVO_USB_VENDOR_IDS", "FFFF");
  usb::IUsbLayer& layer = usb::UsbLayer();
  EXPECT_EQ(layer.Open("ezusb-15"), -1);
  EXPECT_EQ(layer.Open("1008_#0000"), -1);
  EXPECT_EQ(layer.BulkRead(12345, 0, nullptr, 0), -1);
  uint8_t descriptor[18];
  EXPECT_FALSE(layer.GetDeviceDescriptor(12345, descriptor));
}

}  // namespace
