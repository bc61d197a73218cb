// The Velk driver object, its link channel and its requests: in emulation,
// on the simulated transport and on simulated USB instruments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "MeasurementTable.h"
#include "VelkTestSupport.h"
#include "services/AppSettings.h"

using namespace travo;
using namespace travo::test;

namespace {

// The transport device a channel was bound to, and its pipe value.
struct Binding {
  std::string device;
  int pipe = -1;
};
Binding BindingOf(int channel) {
  char device[VELK_TEXT_CAPACITY] = {};
  int pipe = -1;
  VelkAPI_GetDeviceConfig(channel, nullptr, nullptr, device, &pipe, nullptr);
  return {device, pipe};
}

// The number of an emulated self-test report "Test <n>\r\n", or -1.
int SelfTestNumber(const std::string& text) {
  int number = -1;
  if (std::sscanf(text.c_str(), "Test %d", &number) != 1) return -1;
  return text == "Test " + std::to_string(number) + "\r\n" ? number : -1;
}

// Two emulated self-tests; exits 0 when they read "Test 0" and "Test 1".
[[noreturn]] void ExitOnTheFirstTwoSelfTests() {
  CVelkDriverGeneric driver(1, 0);
  std::string first, second;
  const bool counted = driver.Connect() == 0 && driver.SelfTest(first) == 0 && driver.SelfTest(second) == 0 &&
                       first == "Test 0\r\n" && second == "Test 1\r\n";
  std::fprintf(stderr, "reports: [%s] [%s]\n", first.c_str(), second.c_str());
  std::_Exit(counted ? 0 : 1);
}

// In a fresh process (the test program started again for this one test), so
// no earlier test has counted a self-test yet.
TEST(VelkDriverEmulationDeathTest, TheFirstSelfTestsOfAProcessCountFromZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitOnTheFirstTwoSelfTests(), ::testing::ExitedWithCode(0), "");
}

TEST(VelkDriverEmulation, ConnectsWithoutTrafficAndCountsSelfTests) {
  sim::SimTransport::Instance().Reset();
  const int channels = link::Channels().Count();
  CVelkDriverGeneric driver(1, 0);
  EXPECT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.IsConnected(), 1);
  EXPECT_FALSE(driver.IsLinkOpen());
  EXPECT_EQ(link::Channels().Count(), channels);
  // Named for the emulation alone, whatever model it stands for.
  driver.SetModelCode("KX-8");
  EXPECT_EQ(driver.GetDisplayName(), "Emulation");
  // The count belongs to the process: earlier tests may have moved it on,
  // so here it only has to count up by one (from 0 is checked below in a
  // process of its own).
  std::string first, second, identity;
  EXPECT_EQ(driver.SelfTest(first), 0);
  EXPECT_EQ(driver.SelfTest(second), 0);
  const int number = SelfTestNumber(first);
  EXPECT_GE(number, 0) << first;
  EXPECT_EQ(second, "Test " + std::to_string(number + 1) + "\r\n");
  EXPECT_EQ(driver.SendQuery(identity), 0);
  EXPECT_EQ(identity, "Emulation");
  // A second emulated driver takes the next channel number.
  CVelkDriverGeneric other(1, 0);
  EXPECT_EQ(other.Connect(), 0);
  EXPECT_EQ(other.GetChannel(), driver.GetChannel() + 1);
}

TEST(VelkDriverObject, CreatedByNameItFollowsTheEmulationSetting) {
  RecordingAppSettings settings;
  ScopedAppSettings use(settings);
  for (int mode : {0, 1}) {
    settings.WriteSettingInt("Options", "EmulationMode", mode);
    std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CVelkDriverGeneric"));
    auto* driver = DynamicDowncast<CVelkDriverGeneric>(object.get());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->IsEmulation(), mode == 1);
    EXPECT_TRUE(driver->IsKindOf(RUNTIME_CLASS(CDriverGeneric)));
  }
}

TEST(VelkDriverObject, StartsUnboundWithItsDefaults) {
  CVelkDriverGeneric a;
  CVelkDriverGeneric b(0, 7);
  EXPECT_EQ(a.GetChannel(), -1);
  EXPECT_FALSE(a.IsLinkOpen());
  EXPECT_EQ(a.IsConnected(), 0);
  EXPECT_EQ(a.GetDescriptor(), "GPIB0::30::INSTR");
  EXPECT_EQ(a.GetBaudRate(), 115200);
  EXPECT_EQ(a.GetIdentification(), "Default-ID");
  EXPECT_EQ(a.GetOpticalSwitchState(), -1);
  EXPECT_EQ(b.GetOwnerValue(), 7);
  EXPECT_EQ(a.GetIconName(), "Kestrelon.ico");
  // Model codes count up over the process.
  int na = std::stoi(a.GetModelCode().substr(3));
  int nb = std::stoi(b.GetModelCode().substr(3));
  EXPECT_EQ(a.GetModelCode().substr(0, 3), "Dev");
  EXPECT_EQ(a.GetModelCode().size(), 7u);
  EXPECT_EQ(nb, na + 1);
  EXPECT_EQ(b.GetDisplayName(), b.GetModelCode() + " (GPIB0::30::INSTR)");
  EXPECT_EQ(a.Lock(), 1);
  EXPECT_EQ(a.Lock(), 0);
  EXPECT_EQ(a.IsLocked(), 1);
  a.Unlock();
  EXPECT_EQ(a.IsLocked(), 0);
}

TEST(VelkDriverObject, RequestsAndReadsNeedAConnection) {
  CVelkDriverGeneric driver;
  std::string text;
  EXPECT_EQ(driver.SendQuery(text), 52);
  EXPECT_EQ(text, "Error!");
  EXPECT_EQ(driver.ReadSettings(), 52);
  EXPECT_EQ(driver.GetLastInterfaceError(), 52);
  int length = 0;
  EXPECT_EQ(driver.Echo(nullptr, 0, nullptr, 0, length), 52);
}

using VelkBindingTest = VelkTest;

TEST_F(VelkBindingTest, DescriptorsBindTheirTransportDeviceAndPipe) {
  struct Case {
    const char* descriptor;
    const char* device;
    int pipe;
  };
  for (const Case& c : {Case{"USB::1234", "1008_*1234", 0}, Case{"USB::", "1008_*", 0}, Case{"COM3", "COM3", 115200},
                        Case{"TCP::host:1", "TCP::host:1", 0}}) {
    SCOPED_TRACE(c.descriptor);
    CVelkDriverGeneric driver;
    driver.SetDescriptor(c.descriptor);
    EXPECT_EQ(driver.ResetSettings(), 0);
    ASSERT_GE(driver.GetChannel(), 0);
    Binding binding = BindingOf(driver.GetChannel());
    EXPECT_EQ(binding.device, c.device);
    EXPECT_EQ(binding.pipe, c.pipe);
  }
}

TEST_F(VelkBindingTest, AUsbSearchTriesBothProductsAndFailsWithoutInstrument) {
  UsbInstrument(0, 0x1008, "9999");
  TestVelkDriver& driver = UsbDriver("USB::1234");
  EXPECT_EQ(driver.Connect(), 70);
  EXPECT_EQ(driver.GetChannel(), -1);
  EXPECT_EQ(driver.IsConnected(), 0);
  std::vector<std::string> devices;
  for (int channel = 0; channel < link::Channels().Count(); ++channel) devices.push_back(BindingOf(channel).device);
  EXPECT_NE(std::find(devices.begin(), devices.end(), "1008_*1234"), devices.end());
  EXPECT_NE(std::find(devices.begin(), devices.end(), "1003_*1234"), devices.end());
}

TEST_F(VelkBindingTest, NoChangesWhileConnected) {
  TestVelkDriver& driver = ConnectedSimDriver();
  int channel = driver.GetChannel();
  EXPECT_EQ(driver.SetLinkHandle(channel + 1), 17);
  EXPECT_EQ(driver.ResetSettings(), 17);
  EXPECT_EQ(driver.GetChannel(), channel);
}

TEST_F(VelkBindingTest, TimeoutsAreSetOnlyToPositiveValues) {
  TestVelkDriver& driver = SimDriver();
  EXPECT_EQ(driver.GetTimeout(), 5000);
  EXPECT_EQ(driver.SetTimeout(0), -1);
  EXPECT_EQ(driver.GetTimeout(), 5000);
  EXPECT_EQ(driver.SetTimeout(7000), 5000);
  EXPECT_EQ(driver.GetTimeout(), 7000);
  CVelkDriverGeneric unbound;
  EXPECT_EQ(unbound.GetTimeout(), -1);
  EXPECT_EQ(unbound.SetTimeout(100), -1);
}

// An emulated driver's channel number is a count of its own; the library's
// channel of the same number is someone else's.
TEST_F(VelkBindingTest, AnEmulatedDriverLeavesTheLibrarysTimeoutsAlone) {
  TestVelkDriver& real = SimDriver();
  ASSERT_EQ(real.SetTimeout(3000), 5000);
  TestVelkDriver emulated(1, 0);
  ASSERT_EQ(emulated.Connect(), 0);
  ASSERT_EQ(emulated.SetLinkHandle(-1), 17);
  // Whatever number it took, no library channel changes.
  std::vector<int> before;
  for (int channel = 0; channel < link::Channels().Count(); ++channel)
    before.push_back(link::Channels().Get(channel)->Timeout());
  EXPECT_EQ(emulated.SetTimeout(100), 10000);
  EXPECT_EQ(emulated.GetTimeout(), 10000);
  for (int channel = 0; channel < link::Channels().Count(); ++channel)
    EXPECT_EQ(link::Channels().Get(channel)->Timeout(), before[static_cast<size_t>(channel)]);
}

TEST_F(VelkBindingTest, InterfaceErrorAndSettingsNeedAConnection) {
  TestVelkDriver& driver = SimDriver();
  EXPECT_EQ(driver.GetLastInterfaceError(), 52);
  EXPECT_EQ(driver.ReadSettings(), 52);
  ASSERT_EQ(driver.Connect(), 0);
  Link("velk").interfaceError = 63;
  EXPECT_EQ(driver.GetLastInterfaceError(), 63);
  // Held statistics answer the stored value without asking the library.
  driver.SetStatisticsHold(true);
  Link("velk").interfaceError = 0;
  EXPECT_EQ(driver.GetLastInterfaceError(), 63);
  EXPECT_FALSE(driver.IsSettingsRead());
  EXPECT_EQ(driver.ReadSettings(), 0);
  EXPECT_TRUE(driver.IsSettingsRead());
  EXPECT_EQ(driver.GetIdentification(), Model().IdentityText());
  TestVelkDriver emulated(1, 0);
  ASSERT_EQ(emulated.Connect(), 0);
  EXPECT_EQ(emulated.GetLastInterfaceError(), 0);
  EXPECT_EQ(emulated.ReadSettings(), 0);
  EXPECT_TRUE(emulated.IsSettingsRead());
}

TEST_F(VelkBindingTest, DisconnectWithoutConnectionCallsNothing) {
  TestVelkDriver& driver = SimDriver();
  ASSERT_EQ(driver.OpenLink(), 0);
  const int opens = Link("velk").opens;
  EXPECT_EQ(driver.Disconnect(), 0);
  EXPECT_TRUE(driver.IsLinkOpen());
  EXPECT_EQ(Link("velk").closes, 0);
  EXPECT_EQ(Link("velk").opens, opens);
}

// A driver deleted with its link open gives its open back to the library,
// which closes the transport when it was the last user.
TEST_F(VelkBindingTest, DeletingADriverClosesTheLinkItHolds) {
  TestVelkDriver& driver = SimDriver();
  int channel = driver.GetChannel();
  ASSERT_EQ(driver.OpenLink(), 0);
  ASSERT_EQ(link::Channels().Get(channel)->OpenCount(), 1);
  m_driver.reset();
  EXPECT_EQ(link::Channels().Get(channel)->OpenCount(), 0);
  EXPECT_EQ(Link("velk").closes, 1);
}

TEST_F(VelkBindingTest, ResourceNameOfABareUsbDescriptorNamesTheSerial) {
  TestVelkDriver& driver = UsbDriver("USB::");
  driver.SetSerialNumber("A12");
  EXPECT_EQ(driver.GetResourceName(), "USB::A12");
  EXPECT_EQ(driver.HasResourceName("USB::A12"), 1);
  driver.SetDescriptor("USB::B7");
  EXPECT_EQ(driver.GetResourceName(), "USB::B7");
  EXPECT_EQ(driver.HasResourceName("USB::A12"), 0);
}

// --- Requests ---------------------------------------------------------------

using VelkRequestTest = VelkTest;

TEST_F(VelkRequestTest, IdentitySelfTestAndEchoGoOutAsTheirRequests) {
  TestVelkDriver& driver = ConnectedSimDriver();
  std::string identity, report;
  EXPECT_EQ(driver.SendQuery(identity), 0);
  EXPECT_EQ(identity, Model().IdentityText());
  EXPECT_EQ(driver.SelfTest(report), 0);
  EXPECT_EQ(report.rfind("Selftest", 0), 0u);
  const uint8_t data[3] = {1, 2, 3};
  uint8_t buffer[2] = {};
  int length = 0;
  EXPECT_EQ(driver.Echo(data, 3, buffer, 2, length), 0);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 2);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  struct Expected {
    int typeCode, command, module;
    std::vector<uint8_t> data;
  };
  const Expected expected[] = {{0, 0, 0, {}}, {0, 7, 0, {}}, {0, 2, 0, {1, 2, 3}}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].typeCode, expected[i].typeCode);
    EXPECT_EQ(requests[i].command, expected[i].command);
    EXPECT_EQ(requests[i].module, expected[i].module);
    EXPECT_EQ(requests[i].data, expected[i].data);
  }
}

// Little-endian payload pieces.
std::vector<uint8_t> Ints(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return bytes;
}
std::vector<uint8_t> Texts(std::initializer_list<const char*> texts) {
  std::vector<uint8_t> bytes;
  for (const char* t : texts) bytes.insert(bytes.end(), t, t + std::strlen(t) + 1);
  return bytes;
}
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every request of the driver as the instrument gets it.
TEST_F(VelkRequestTest, EveryRequestGoesOutWithItsAddressAndPayload) {
  TestVelkDriver& driver = ConnectedSimDriver();
  std::string text;
  int i = 0, a = 0, b = 0, c = 0, d = 0;
  int32_t i32 = 0;
  uint16_t u16 = 0;
  uint8_t buffer[8] = {};
  std::vector<std::string> names;
  const uint8_t two[2] = {9, 8};
  const uint8_t block[40] = {1};
  const float levels[4] = {1.0f, -1.0f, 0.5f, 0.0f};
  CMeasurementTable table;
  struct Row {
    const char* name;
    std::function<void()> call;
    int typeCode, command, module;
    std::vector<uint8_t> payload;
  };
  const Row rows[] = {
      {"SendQuery", [&] { driver.SendQuery(text); }, 0, 0, 0, {}},
      {"Echo", [&] { driver.Echo(two, 2, buffer, 8, i); }, 0, 2, 0, {9, 8}},
      {"SelfTest", [&] { driver.SelfTest(text); }, 0, 7, 0, {}},
      {"WriteConfigToFlash", [&] { driver.WriteConfigToFlash(1, 2); }, 0, 9, 13, Ints({1, 2})},
      {"SetInt", [&] { driver.CommonVariableSetInt(1, 2, 3, 0x11223344); }, 0, 15, 13, Ints({1, 2, 3, 6, 0x11223344})},
      {"SetFloat", [&] { driver.CommonVariableSetFloat(1, 2, 3, 1.5f); }, 0, 15, 13,
       Join(Ints({1, 2, 3, 15}), {0x00, 0x00, 0xC0, 0x3F})},
      {"SetString", [&] { driver.CommonVariableSetString(1, 2, 3, "abc"); }, 0, 15, 13,
       Join(Ints({1, 2, 3, 7}), Texts({"abc"}))},
      {"GetInt", [&] { driver.CommonVariableGetInt(1, 2, 3, i); }, 0, 16, 13, Ints({1, 2, 3})},
      {"GetString", [&] { driver.CommonVariableGetString(1, 2, 3, text); }, 0, 16, 13, Ints({1, 2, 3})},
      {"GetInfo", [&] { driver.CommonVariableGetInfo(1, 2, a, b, text); }, 0, 17, 13, Ints({1, 2})},
      {"SystemBlock18", [&] { driver.QuerySystemBlock18(); }, 0, 18, 0, {}},
      {"SystemBlock19", [&] { driver.QuerySystemBlock19(i32); }, 0, 19, 0, {}},
      {"SendFileChecksum", [&] { driver.SendFileChecksum("V", "F", two, 2, 0x1234); }, 0, 19, 0,
       Join({0x34, 0x12}, Texts({"V", "F"}))},
      {"SystemBlock27", [&] { driver.QuerySystemBlock27(); }, 0, 27, 0, {}},
      {"FlashReadBlock", [&] { driver.FlashReadBlock(0, 0x100, 4, buffer); }, 1, 0, 10, Ints({0, 0x100, 4})},
      {"FlashWriteBlock", [&] { driver.FlashWriteBlock(0, 0x100, two, 2, i32); }, 1, 1, 0,
       Join(Ints({0, 0x100, 2}), {9, 8})},
      {"SendClass1Command2", [&] { driver.SendClass1Command2(); }, 1, 2, 3, Ints({0x180000})},
      {"ListVolumes", [&] { driver.ListVolumes(names); }, 1, 3, 0, {}},
      {"ListVolumeFiles", [&] { driver.ListVolumeFiles("V", names); }, 1, 4, 7, Texts({"V"})},
      {"WriteInstrumentFile", [&] { driver.WriteInstrumentFile("V", "F", two, 2, i); }, 1, 5, 0,
       Join(Texts({"V", "F"}), {9, 8})},
      {"ReadInstrumentFile", [&] { driver.ReadInstrumentFile("V", "F", text); }, 1, 6, 0, Texts({"V", "F"})},
      {"DeleteInstrumentFile", [&] { driver.DeleteInstrumentFile("V", "F"); }, 1, 7, 0, Texts({"V", "F"})},
      {"GetVolumeInfo", [&] { driver.GetVolumeInfo("V", a, b, c, d); }, 1, 8, 7, Texts({"V"})},
      {"GetInstrumentFileInfo", [&] { driver.GetInstrumentFileInfo("V", "F", a, b); }, 1, 9, 0, Texts({"V", "F"})},
      {"GetInstrumentFileChecksum", [&] { driver.GetInstrumentFileChecksum("V", "F", u16); }, 1, 10, 0,
       Texts({"V", "F"})},
      {"FormatVolume", [&] { driver.FormatVolume("V"); }, 1, 11, 7, Texts({"V"})},
      {"FlashWriteBlockChecked", [&] { driver.FlashWriteBlockChecked(0, 0x100, two, 2, u16); }, 1, 12, 0,
       Join(Ints({0, 0x100, 2}), {9, 8})},
      {"FlashCommit", [&] { driver.FlashCommit(); }, 1, 13, 0, {}},
      {"SetAnalogOutputBlock", [&] { driver.SetAnalogOutputBlock(block); }, 4, 1, 13,
       std::vector<uint8_t>(block, block + 40)},
      {"SetAnalogOutputLevels", [&] { driver.SetAnalogOutputLevels(levels); }, 6, 43, 16,
       Join(Ints({0x3F800000, 0xBF800000}), Ints({0x3F000000, 0}))},
      {"SetAcquisitionState", [&] { driver.SetAcquisitionState(5); }, 6, 44, 13, Ints({5})},
      {"ReadAcquisitionBlock", [&] { driver.ReadAcquisitionBlock(0, table); }, 6, 45, 13,
       Ints({0xFFFFFFFF, 0x7FFFFFFF})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Instrument().ClearReceived();
    row.call();
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].typeCode, row.typeCode);
    EXPECT_EQ(requests[0].command, row.command);
    EXPECT_EQ(requests[0].module, row.module);
    EXPECT_FALSE(requests[0].flag);
    EXPECT_EQ(requests[0].data, row.payload);
    EXPECT_TRUE(SimTransportLockFree()) << "every kept reply is released";
  }
  // Reads take their value from the reply.
  Model().SetVariable(0, 40, 0, 0x12345678);
  short low = 0;
  EXPECT_EQ(driver.CommonVariableGetShort(0, 40, 0, low), 0);
  EXPECT_EQ(low, 0x5678);
}

TEST_F(VelkRequestTest, EchoOfAnotherLengthFailsButAnEmptyEchoNever) {
  TestVelkDriver& driver = ConnectedSimDriver();
  Instrument().SetHandler(0, 2, 0, [](const sim::SimRequest&) { return sim::SimReply::Data({9, 9}); });
  const uint8_t data[3] = {1, 2, 3};
  uint8_t buffer[4] = {};
  int length = -5;
  EXPECT_EQ(driver.Echo(data, 3, buffer, 4, length), 17);
  EXPECT_EQ(length, -5);
  EXPECT_EQ(driver.Echo(nullptr, 0, buffer, 4, length), 0);
  EXPECT_EQ(length, 2);
  EXPECT_TRUE(SimTransportLockFree());
}

TEST_F(VelkRequestTest, AFailedSendKeepsThePresetTextAndPassesTheCode) {
  TestVelkDriver& driver = ConnectedSimDriver();
  Instrument().SetHandler(0, 0, 0, [](const sim::SimRequest&) { return sim::SimReply::Error(0x1234); });
  std::string identity;
  EXPECT_EQ(driver.SendQuery(identity), 0x1234);
  EXPECT_EQ(identity, "Error!");
}

// A reply shorter than the part a request reads is never read past: the
// request gives 10 and the reply is released.
TEST_F(VelkRequestTest, AShortReplyGivesTenAndIsReleased) {
  TestVelkDriver& driver = ConnectedSimDriver();
  Instrument().SetHandler(1, 8, 7, [](const sim::SimRequest&) { return sim::SimReply::Data({1}); });
  for (int fixedPart : {2, 4, 8, 16}) {
    SCOPED_TRACE(fixedPart);
    bool read = false;
    int r = driver.Request(
        1, 8, 7, {}, [&](const TestVelkDriver::Reply&) { read = true; }, fixedPart);
    EXPECT_EQ(r, 10);
    EXPECT_FALSE(read);
    EXPECT_TRUE(SimTransportLockFree());
  }
  // An empty reply is as short.
  Instrument().SetHandler(1, 8, 7, [](const sim::SimRequest&) {
    sim::SimReply reply;
    reply.noDatagram = true;
    return reply;
  });
  EXPECT_EQ(driver.Request(
                1, 8, 7, {}, [](const TestVelkDriver::Reply&) {}, 4),
            10);
  // Long enough: read.
  Instrument().SetHandler(1, 8, 7, [](const sim::SimRequest&) { return sim::SimReply::Data({1, 2, 3, 4}); });
  int length = 0;
  EXPECT_EQ(driver.Request(
                1, 8, 7, {}, [&](const TestVelkDriver::Reply& reply) { length = reply.length; }, 4),
            0);
  EXPECT_EQ(length, 4);
  EXPECT_TRUE(SimTransportLockFree());
}

TEST(VelkErrorText, LabelsFollowTheirOrder) {
  CVelkDriverGeneric driver;
  struct Case {
    uint32_t status;
    const char* text;
  };
  for (const Case& c : {Case{0, "OK."}, Case{0x41, "ADC Offset Error:USB Error:"}, Case{0x20, "Generic Error:"},
                        Case{0x10001, "ADC Offset Error:ADC Offset Warning:"},
                        Case{0x1E, "ADC Asymmetry Error:ADC Error:GPIB Error:PolController Error:"}}) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(driver.GetErrorText(c.status), c.text);
  }
}

TEST_F(VelkRequestTest, ReconnectStatisticsAreLoggedWhenTheyChange) {
  TestVelkDriver& driver = ConnectedSimDriver();
  link::VelkChannel* channel = link::Channels().Get(driver.GetChannel());
  auto usbLines = [&] {
    std::vector<std::string> lines;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Category && line.category == "USBDriver") lines.push_back(line.text);
    return lines;
  };
  std::string text;
  ASSERT_EQ(driver.SendQuery(text), 0);
  ASSERT_EQ(driver.SendQuery(text), 0);
  EXPECT_TRUE(usbLines().empty());
  channel->reconnectFailed = true;
  channel->reconnectFailedCount = 3;
  ASSERT_EQ(driver.SendQuery(text), 0);
  ASSERT_EQ(driver.SendQuery(text), 0);
  EXPECT_EQ(usbLines(), std::vector<std::string>{"USB reconnect failed 3 times"});
  channel->reconnectFailed = false;
  ASSERT_EQ(driver.SendQuery(text), 0);
  EXPECT_EQ(usbLines().size(), 1u);
  channel->reconnectSuccessCount = 2;
  ASSERT_EQ(driver.SendQuery(text), 0);
  ASSERT_EQ(driver.SendQuery(text), 0);
  EXPECT_EQ(usbLines().back(), "USB reconnect succeeded 2 times");
  EXPECT_EQ(usbLines().size(), 2u);
}

}  // namespace
