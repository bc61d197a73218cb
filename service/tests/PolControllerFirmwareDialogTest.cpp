// The controller firmware dialog on a simulated USB controller through the
// real driver and USB transport: update, compare, download and the limits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Clock.h"
#include "PolControllerCypress.h"
#include "PolControllerFirmwareDialog.h"
#include "PromptHost.h"
#include "SimEzUsb.h"
#include "Tamsel.h"
#include "TestSupport.h"
#include "services/AppCounters.h"
#include "services/AppSettings.h"
#include "usb/UsbLayer.h"

namespace travo::test {
namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  return bytes;
}

class PolControllerFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    usb::SetUsbLayer(&ezusb);
    device = &ezusb.Attach(0, 0x1007);
    device->firmwareClass = 0x71;
    ASSERT_EQ(driver.Connect(), 0);
    dialog = std::make_unique<CPolControllerFirmwareDialog>(driver);
  }
  void TearDown() override {
    dialog.reset();
    driver.Disconnect();
    API_CloseDriver("1007_0000");
    usb::SetUsbLayer(nullptr);
  }
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = temp.File(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  std::vector<uint8_t> Memory(size_t from, size_t n) {
    std::lock_guard lock(ezusb.Mutex());
    return {device->memory.begin() + from, device->memory.begin() + from + n};
  }
  int MemoryWrites() {
    std::lock_guard lock(ezusb.Mutex());
    int writes = 0;
    for (const auto& command : device->controllerCommands) writes += command[0] == 0x70;
    return writes;
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& box : counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  TempDir temp;
  FakeClock clock;
  ScopedClock scopedClock{clock};
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  sim::SimEzUsb ezusb;
  sim::SimUsbDevice* device = nullptr;
  CDriverPolControllerCypress driver{0};
  std::unique_ptr<CPolControllerFirmwareDialog> dialog;
};

TEST_F(PolControllerFirmware, UpdateThenCompare) {
  EXPECT_EQ(dialog->windowTitle(), "KX-11 Firmware Update");
  EXPECT_EQ(dialog->PercentLabel()->text(), "0%");
  const auto image = Pattern(100);
  dialog->PathEdit()->setText(QString::fromStdString(File("fw.b6", image)));
  dialog->findChildren<QLineEdit*>()[1]->setText("10");
  dialog->OnUpdate();
  EXPECT_EQ(Memory(0x10, 100), image);
  EXPECT_EQ(MemoryWrites(), 2);
  EXPECT_EQ(dialog->PercentLabel()->text(), "100%");
  EXPECT_EQ(dialog->StatusEdit()->text(), "");
  dialog->OnCompare();
  {
    std::lock_guard lock(ezusb.Mutex());
    device->memory[0x73] ^= 1;
  }
  dialog->OnCompare();
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"Update was successful!", "EEPROM matches buffer!", kEepromCompareFailed}));
  EXPECT_EQ(dialog->StatusEdit()->text(), "Comparing");
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
}

TEST_F(PolControllerFirmware, DownloadDefaultsIntoTheChosenFile) {
  {
    std::lock_guard lock(ezusb.Mutex());
    for (size_t i = 0; i < device->memory.size(); ++i) device->memory[i] = static_cast<uint8_t>(i * 3);
  }
  const std::string target = temp.File("dump.bin");
  prompts.PushFilePaths({target});
  dialog->OnDownload();
  std::ifstream file(target, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, Memory(0x7000, 0x1000));
  EXPECT_EQ(dialog->PathEdit()->text().toStdString(), target);
  EXPECT_TRUE(Boxes().empty());

  prompts.PushFileCancel();
  dialog->OnDownload();  // nothing happens
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PolControllerFirmware, RefusesWhatDoesNotFit) {
  const struct {
    size_t size;
    const char* destination;
    const char* message;
  } cases[] = {
      {65537, "0000", kEepromTooLarge}, {0x20, "FFF0", kEepromOutOfRange}, {1, "zz", "Invalid destination address."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    dialog->PathEdit()->setText(QString::fromStdString(File("big.b6", Pattern(c.size))));
    dialog->findChildren<QLineEdit*>()[1]->setText(c.destination);
    dialog->OnUpdate();
    EXPECT_EQ(Boxes().back(), c.message);
  }
  dialog->findChildren<QLineEdit*>()[4]->setText("10001");  // download length above 64 KiB
  prompts.PushFilePaths({temp.File("never.bin")});
  dialog->OnDownload();
  EXPECT_EQ(Boxes().back(), kEepromTooLarge);
  EXPECT_FALSE(std::ifstream(temp.File("never.bin")).good());
  EXPECT_EQ(MemoryWrites(), 0);
}

TEST_F(PolControllerFirmware, RefusedWriteStopsTheUpdate) {
  device->refuseMemoryWrites = true;
  dialog->PathEdit()->setText(QString::fromStdString(File("fw.b6", Pattern(61))));
  dialog->OnUpdate();
  EXPECT_EQ(Boxes(), std::vector<std::string>{kEepromWriteFailed});
  EXPECT_EQ(dialog->StatusEdit()->text(), "Writing");
  EXPECT_EQ(dialog->PercentLabel()->text(), "0%");
}

}  // namespace
}  // namespace travo::test
