// The buttons' work of page 4 and of the "Init Brisel" page: demo data into
// the simulated instrument, the EEPROM transfers on a simulated EZ-USB unit,
// and the RAM, DSP and EEPROM sequences over a recording loader link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BriselLogic.h"
#include "BriselOperations.h"
#include "SimEzusbLink.h"
#include "StreamPrimitives.h"
#include "Tamsel.h"
#include "VelkModelDriver.h"

namespace travo::test {
namespace {

using namespace travo::brisel;

class BriselTest : public VelkModelDriverTest {
 protected:
  // The controller's name is closed before the simulated units go, so the
  // transport's keep-alive stops with them.
  void TearDown() override {
    API_CloseDriver("1008_0000");
    EXPECT_EQ(usb::OpenDeviceCount(), 0);
    VelkModelDriverTest::TearDown();
  }
  // Every message shown, in order (application boxes and the prompt host's).
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const PromptRecord& record : m_prompts.Requests())
      if (record.kind == PromptKind::MessageBox) texts.push_back(record.text);
    return texts;
  }
  bool Shown(const std::string& text) {
    const std::vector<std::string> texts = Messages();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(m_temp.File(name), std::ios::binary) << bytes;
    return m_temp.File(name);
  }
  // A controller of an instrument at unit 0 whose firmware class is 0x72.
  sim::SimUsbDevice& Controller() {
    usb::SetUsbLayer(&m_usb);
    sim::SimUsbDevice& device = m_usb.Attach(0, 0x1008, "C1", "KX-9");
    device.firmwareClass = kUsbControllerFirmwareClass;
    // The identity check opens the unit afresh, as the pages do before the blocks.
    std::string name;
    EXPECT_EQ(CheckUsbController(0, name), 0);
    return device;
  }
  static int Count(const sim::SimUsbDevice& device, uint8_t command) {
    return static_cast<int>(
        std::count_if(device.writes.begin(), device.writes.end(),
                      [command](const std::vector<uint8_t>& w) { return !w.empty() && w[0] == command; }));
  }
};

// ---- Demo data --------------------------------------------------------------------

TEST_F(BriselTest, DemoFileGoesToTheDspFlashAsSixteenBytesALine) {
  Connect();
  std::string text;
  for (int i = 0; i < 100; ++i) text += std::to_string(i) + " 0.5 -1 2e3\r\n";
  EXPECT_EQ(UploadDemoFile(*driver, WriteFile("demo.asc", text)), 0);
  const auto sent = model->Files().File(kDemoVolume, kDemoFile);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->size(), 1600U);
  float last[4];
  std::memcpy(last, sent->data() + 99 * 16, 16);
  EXPECT_EQ(last[0], 99.0F);
  EXPECT_EQ(last[3], 2000.0F);
  EXPECT_TRUE(Shown(kSendingSuccessful));
}

TEST_F(BriselTest, DemoFileRefusalsSendNothing) {
  Connect();
  struct Row {
    const char* content;  // null: no file
    int result;
    const char* message;
  };
  for (const Row& row : {Row{nullptr, 1, kCouldNotLoadFile}, Row{"1 2 3\n", 2, kUnknownFileFormat},
                         Row{"1 2 3 4 \n", 2, kUnknownFileFormat}, Row{"1 2 3 4\n5 6\n", 2, kUnknownFileFormat}}) {
    const std::string path = row.content ? WriteFile("bad.asc", row.content) : m_temp.File("missing.asc");
    EXPECT_EQ(UploadDemoFile(*driver, path), row.result) << path;
    EXPECT_TRUE(Shown(row.message)) << row.message;
    EXPECT_FALSE(model->Files().File(kDemoVolume, kDemoFile).has_value());
  }
}

// ---- Page 4's EEPROM transfers ---------------------------------------------------------

TEST_F(BriselTest, ImageUploadAsksWithHexTextsThenWritesAndVerifies) {
  sim::SimUsbDevice& device = Controller();
  std::string name;
  ASSERT_EQ(CheckUsbController(0, name), 0);
  UsbEepromBlocks blocks(name);
  std::vector<uint8_t> image(0x8000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);

  m_prompts.PushMessageBoxResult(IDNO);
  EXPECT_EQ(UploadEepromImage(blocks, image, "0000"), 1);
  EXPECT_EQ(Messages().back(), "do you really want to write 0x8000 bytes at address 0x0 ?");
  EXPECT_EQ(Count(device, 0x70), 0);

  m_prompts.PushMessageBoxResult(IDYES);
  EXPECT_EQ(UploadEepromImage(blocks, image, "0000"), 0);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), device.eeprom.begin()));
  EXPECT_EQ(Messages().back(), kUploadSuccessful);
}

TEST_F(BriselTest, ImageUploadRefusesWhatWouldWrapTheAddressSpace) {
  sim::SimUsbDevice& device = Controller();
  UsbEepromBlocks blocks("1008_0000");
  EXPECT_EQ(UploadEepromImage(blocks, std::vector<uint8_t>(0x10001), "0000"), 1);
  EXPECT_EQ(UploadEepromImage(blocks, std::vector<uint8_t>(0x100), "FF80"), 1);
  EXPECT_EQ(UploadEepromImage(blocks, std::vector<uint8_t>(0x100), "xyz"), 1);
  EXPECT_EQ(Count(device, 0x70), 0);
  for (const std::string& text : Messages()) EXPECT_EQ(text.find("do you really"), std::string::npos);
}

TEST_F(BriselTest, DownloadReadsSixtyByteBlocksIntoTheFile) {
  sim::SimUsbDevice& device = Controller();
  for (size_t i = 0; i < device.eeprom.size(); ++i) device.eeprom[i] = static_cast<uint8_t>(i ^ (i >> 8));
  UsbEepromBlocks blocks("1008_0000");
  struct Row {
    const char* source;
    const char* length;
    int reads;
  };
  for (const Row& row : {Row{"0000", "8000", 547}, Row{"7000", "1000", 69}}) {
    const int before = Count(device, 0x71);
    const std::string path = m_temp.File(std::string("dump") + row.source + ".bin");
    ASSERT_EQ(DownloadEeprom(blocks, row.source, row.length, path), 0);
    EXPECT_EQ(Count(device, 0x71) - before, row.reads) << row.source;
    std::vector<uint8_t> file;
    ASSERT_EQ(::ReadFileToBytes(file, path), 0);
    uint32_t start = 0;
    uint32_t length = 0;
    ParseHexField(row.source, start);
    ParseHexField(row.length, length);
    EXPECT_EQ(file, std::vector<uint8_t>(device.eeprom.begin() + start, device.eeprom.begin() + start + length));
  }
  EXPECT_EQ(Messages().back(), kDownloadSuccessful);
}

TEST_F(BriselTest, DownloadFailsOnAFailedReadOrARangePastTheEnd) {
  sim::SimUsbDevice& device = Controller();
  UsbEepromBlocks blocks("1008_0000");
  device.eepromReadsLeft = 3;
  EXPECT_EQ(DownloadEeprom(blocks, "0000", "8000", m_temp.File("a.bin")), 2);
  EXPECT_FALSE(std::filesystem::exists(m_temp.File("a.bin")));
  EXPECT_FALSE(Shown(kDownloadSuccessful));
  device.eepromReadsLeft = -1;
  EXPECT_EQ(DownloadEeprom(blocks, "8000", "8001", m_temp.File("b.bin")), 1);
  EXPECT_EQ(DownloadEeprom(blocks, "0000", "10001", m_temp.File("b.bin")), 1);
  EXPECT_FALSE(std::filesystem::exists(m_temp.File("b.bin")));
}

TEST_F(BriselTest, ConnectionTestNeedsNonZeroBytesReadTwiceAlike) {
  sim::SimUsbDevice& device = Controller();
  UsbEepromBlocks blocks("1008_0000");
  EXPECT_EQ(TestEepromConnection(blocks), 1);  // an all-zero EEPROM
  EXPECT_EQ(Messages().back(), kConnectionFailed);
  device.eeprom[59] = 1;
  EXPECT_EQ(TestEepromConnection(blocks), 0);
  EXPECT_EQ(Messages().back(), kConnectionSuccessful);
  device.eepromReadsLeft = 1;  // the second read goes unanswered
  EXPECT_EQ(TestEepromConnection(blocks), 1);
}

// ---- Init Brisel ---------------------------------------------------------------------

class FakeHardware : public IBriselHardware {
 public:
  int EnsureModule() override { return moduleOk ? 0 : -1; }
  CVelkDriverGeneric* ModuleDriver() override { return module; }
  int EnsureController() override { return controllerOk ? 0 : -1; }
  int BootstrapController(const std::string& file) override {
    bootstraps.push_back(file);
    return 0;
  }
  IEepromBlocks* ControllerBlocks() override { return blocks; }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }

  std::vector<std::string> statuses;
  bool moduleOk = true;
  bool controllerOk = true;
  CVelkDriverGeneric* module = nullptr;
  IEepromBlocks* blocks = nullptr;
  std::vector<std::string> bootstraps;
};

class BriselSessionTest : public BriselTest {
 protected:
  void SetUp() override {
    BriselTest::SetUp();
    usb::SetUsbLayer(&m_usb);
    m_usb.Attach(0, 0x2131, "L0", "loader");
  }
  std::vector<sim::SimVendorRequest>& Requests() { return m_usb.Device(0)->vendorRequests; }
  // Hex of one data record.
  static std::string Record(uint16_t address, int count) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X00", count, address);
    std::string line = head;
    for (int i = 0; i < count; ++i) line += "AB";
    return line + "00\n";
  }
  FakeHardware hardware;
  SimEzusbLink link{m_usb};
  BriselSession session{hardware, link};
};

TEST_F(BriselSessionTest, BootstrapHoldsDownloadsAndReleases) {
  session.paths.bootstrap =
      WriteFile("boot.hex", Record(0, 16) + Record(0x10, 16) + Record(0x100, 4) + ":00000001FF\n");
  session.paths.usbMonitor = "monitor.b6";
  const uint32_t start = m_clock.GetTickCount();
  session.RamSequence();
  const auto& requests = Requests();
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[0].request, 0xA0);
  EXPECT_EQ(requests[0].value, 0x7F92);
  EXPECT_EQ(requests[0].data, std::vector<uint8_t>{1});
  EXPECT_EQ(requests[1].value, 0x0000);
  EXPECT_EQ(requests[1].data.size(), 32U);
  EXPECT_EQ(requests[2].value, 0x0100);
  EXPECT_EQ(requests[2].data.size(), 4U);
  EXPECT_EQ(requests[3].value, 0x7F92);
  EXPECT_EQ(requests[3].data, std::vector<uint8_t>{0});
  EXPECT_EQ(m_clock.GetTickCount() - start, kControllerRestartMs);
  EXPECT_EQ(hardware.bootstraps, std::vector<std::string>{"monitor.b6"});
  EXPECT_EQ(link.opens, link.closes);
}

TEST_F(BriselSessionTest, TheStatusFieldFollowsEachRequest) {
  const std::string req = "REQ success", done = "upload finished. success.";
  struct Case {
    std::string hex;
    std::vector<std::string> statuses;
  };
  const Case cases[] = {
      {Record(0, 8) + Record(0x100, 8) + ":00000001FF\n", {req, done, done, req}},
      {":00000001FF\n", {}},                                              // nothing in the file: nothing sent
      {Record(0, 8) + Record(0x2000, 8) + ":00000001FF\n", {req, done}},  // stopped with the CPU held
  };
  for (const Case& c : cases) {
    hardware.statuses.clear();
    session.paths.bootstrap = WriteFile("boot.hex", c.hex);
    session.UploadBootstrap();
    EXPECT_EQ(hardware.statuses, c.statuses) << c.hex;
  }
}

TEST_F(BriselSessionTest, SegmentFrom2000StopsWithTheCpuHeld) {
  session.paths.bootstrap =
      WriteFile("boot.hex", Record(0, 8) + Record(0x2000, 8) + Record(0x100, 8) + ":00000001FF\n");
  EXPECT_EQ(session.UploadBootstrap(), -1);
  ASSERT_EQ(Requests().size(), 2U);  // hold, the segment at 0
  EXPECT_EQ(Requests()[0].data, std::vector<uint8_t>{1});
  EXPECT_TRUE(Shown(kAbove2000));
}

TEST_F(BriselSessionTest, MissingFileOnlyWaitsAndABrokenFileSendsNothing) {
  const uint32_t start = m_clock.GetTickCount();
  session.paths.bootstrap = m_temp.File("none.hex");
  EXPECT_EQ(session.UploadBootstrap(), 0);
  EXPECT_EQ(m_clock.GetTickCount() - start, kControllerRestartMs);
  EXPECT_TRUE(Messages().empty());
  // Without end record: the segments read so far are not sent.
  session.paths.bootstrap = WriteFile("cut.hex", Record(0, 8));
  EXPECT_EQ(session.UploadBootstrap(), -1);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(BriselSessionTest, DspFilesPresentAndNoWritesNothingButIsReady) {
  Connect();
  hardware.module = driver;
  session.paths.quenby = WriteFile("Quenby.b6", "quenby");
  session.paths.booter = WriteFile("Booter.b6", "booter");
  session.paths.appFile = WriteFile("app.upd", "application");
  for (const char* volume : {"FIRMWARE", "FIRMWARE2"})
    for (const char* file : {"Quenby.b6", "Booter.b6"}) model->Files().PutFile(volume, file, std::string("old"));
  m_prompts.PushMessageBoxResult(IDOK);  // "please make sure ..."
  m_prompts.PushMessageBoxResult(IDNO);  // overwrite?
  EXPECT_EQ(session.DspSequence(), 0);
  EXPECT_TRUE(Shown(kOverwriteQuestion));
  EXPECT_EQ(Messages().back(), kDspReady);
  EXPECT_EQ(*model->Files().File("FIRMWARE", "Quenby.b6"), std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_FALSE(model->Files().File("FIRMWARE", "app.upd").has_value());
}

TEST_F(BriselSessionTest, DspFilesAreWrittenByteExactAndAnUnreadableOneStops) {
  Connect();
  hardware.module = driver;
  const std::string binary("\x00\x01\r\n\x1a\xff", 6);
  session.paths.quenby = WriteFile("Quenby.b6", binary);
  session.paths.booter = WriteFile("Booter.b6", "booter");
  EXPECT_EQ(session.DspSequence(), 0);
  for (const char* volume : {"FIRMWARE", "FIRMWARE2"}) {
    EXPECT_EQ(*model->Files().File(volume, "Quenby.b6"), std::vector<uint8_t>(binary.begin(), binary.end()));
    EXPECT_TRUE(model->Files().File(volume, "Booter.b6").has_value());
  }
  model->Files().RemoveFile("FIRMWARE", "Booter.b6");
  session.paths.booter = m_temp.File("gone.b6");
  EXPECT_EQ(session.DspSequence(), -1);
  EXPECT_EQ(Messages().back(), kDspNotUpdated);
  EXPECT_FALSE(model->Files().File("FIRMWARE", "gone.b6").has_value());
}

TEST_F(BriselSessionTest, EepromImageCarriesTheTypedSerial) {
  sim::SimUsbDevice& controller = m_usb.Attach(1, 0x1008, "C1", "KX-9");
  controller.firmwareClass = kUsbControllerFirmwareClass;
  std::string name;
  ASSERT_EQ(CheckUsbController(0, name), 0);
  UsbEepromBlocks blocks(name);
  hardware.blocks = &blocks;
  std::string image(0x7400, '\xEE');
  session.paths.image = WriteFile("image.bin", image);
  session.paths.serial = "AB123";
  EXPECT_EQ(session.EepromSequence(), 0);
  EXPECT_EQ(Messages().back(), kUpdateSuccessful);
  EXPECT_EQ(controller.eeprom[kSerialLengthOffset], 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&controller.eeprom[kSerialTextOffset]), 6),
            std::string("AB123\0", 6));
  EXPECT_EQ(controller.eeprom[0x73FF], 0xEE);

  struct Row {
    std::string bytes;
    std::string serial;
  };
  for (const Row& row : {Row{std::string(0x10001, '\0'), "A"}, Row{std::string(kImageLayoutEnd - 1, '\0'), "A"},
                         Row{image, std::string(20, 'S')}}) {
    controller.eeprom.assign(controller.eeprom.size(), 0);
    session.paths.image = WriteFile("bad.bin", row.bytes);
    session.paths.serial = row.serial;
    EXPECT_EQ(session.EepromSequence(), -1);
    EXPECT_EQ(controller.eeprom[kSerialLengthOffset], 0);
  }
}

}  // namespace
}  // namespace travo::test
