// The "Interface" page offscreen: the baud-rate rule, what OK hands to the
// driver, and "Change GPIB Address" against an emulated driver that counts
// its link calls and against the simulated instrument.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <utility>
#include <vector>

#include "GpibDialogs.h"
#include "SheetTestSupport.h"
#include "VelkDriverPropertiesDialogPage1.h"
#include "VelkModelDriver.h"
#include "services/AppSettings.h"

namespace travo::test {
namespace {

using Page = CVelkDriverPropertiesDialogPage1;

std::vector<std::string> Texts(const RecordingAppCounters& counters) {
  std::vector<std::string> texts;
  for (const auto& box : counters.MessageBoxes()) texts.push_back(box.text);
  return texts;
}

// Answers the address dialog with `text` (OK) or cancels it (empty text);
// notes the preset address and whether the dialog opened.
struct AddressAnswer {
  explicit AddressAnswer(std::string answer) : text(std::move(answer)) {}
  void Arm() {
    opened = false;
    OnNextModal<CGPIBChangeDialog>([this](CGPIBChangeDialog* dialog) {
      opened = dialog != nullptr;
      if (!dialog) return;
      preset = dialog->AddressEdit()->text().toStdString();
      if (text.empty()) {
        dialog->reject();
        return;
      }
      dialog->AddressEdit()->setText(QString::fromStdString(text));
      dialog->OkButton()->click();
    });
  }
  std::string text;
  bool opened = false;
  std::string preset;
};

class InterfacePageTest : public ::testing::Test {
 protected:
  // A page on the driver, shown once (which reads the driver).
  void Open(Page& page, const std::string& descriptor, int rate) {
    driver.SetDescriptor(descriptor);
    driver.SetBaudRate(rate);
    page.SetDriver(&driver);
    ASSERT_TRUE(page.OnSetActive());
  }

  FakeClock clock;
  ScopedClock scopedClock{clock};
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  CountingVelkDriver driver;
};

TEST_F(InterfacePageTest, BaudRateOnlyForComDescriptors) {
  Page page;
  Open(page, "GPIB0::30::INSTR", 115200);
  EXPECT_FALSE(page.BaudRateCombo()->isEnabled());
  EXPECT_TRUE(page.IsModified());
  EXPECT_EQ(settings.GetSettingString("PropertiesDialog", "Sheet", ""), "CVelkDriverPropertiesDialogPage1");
  struct Case {
    const char* descriptor;
    bool enabled;
  } cases[] = {{"COM3", true}, {"com3", false}, {"GPIB0::5::INSTR", false}, {"COMX", true}, {"CO", false}, {"", false}};
  for (const Case& c : cases) {
    page.DescriptorEdit()->setText(c.descriptor);
    EXPECT_EQ(page.BaudRateCombo()->isEnabled(), c.enabled) << c.descriptor;
    EXPECT_EQ(page.GetDescriptorText(), c.descriptor);
  }
}

TEST_F(InterfacePageTest, OkHandsOnlyChangesToTheDriver) {
  struct Case {
    int driverRate;
    const char* shown;
    const char* newDescriptor;  // null: left as it is
    const char* typedRate;      // null: left as it is
    int rateAfter;
    bool linkClosed;
  } cases[] = {
      {9600, "9600", nullptr, nullptr, 9600, false},
      {57600, "57600", nullptr, nullptr, 57600, false},
      {115200, "115200", nullptr, nullptr, 115200, false},
      // A rate the list lacks shows as 115200, which OK then writes.
      {38400, "115200", nullptr, nullptr, 115200, true},
      {9600, "9600", "COM4", nullptr, 9600, true},
      {9600, "9600", nullptr, "19200", 19200, true},
      // A typed rate that no item holds chooses nothing: the rate stays.
      {9600, "9600", nullptr, "38400", 9600, false},
  };
  for (const Case& c : cases) {
    Page page;
    Open(page, "COM3", c.driverRate);
    ASSERT_EQ(driver.Connect(), 0);
    driver.disconnects = 0;
    EXPECT_EQ(page.BaudRateCombo()->currentText(), c.shown) << c.driverRate;
    if (c.newDescriptor) page.DescriptorEdit()->setText(c.newDescriptor);
    if (c.typedRate) page.BaudRateCombo()->setEditText(c.typedRate);
    page.OnOK();
    EXPECT_EQ(driver.GetBaudRate(), c.rateAfter) << c.driverRate;
    EXPECT_EQ(driver.GetDescriptor(), c.newDescriptor ? c.newDescriptor : "COM3");
    EXPECT_EQ(driver.disconnects, c.linkClosed ? 1 : 0) << c.driverRate << " " << (c.typedRate ? c.typedRate : "");
    EXPECT_EQ(driver.IsConnected() == 0, c.linkClosed);
    driver.Disconnect();
  }
}

TEST_F(InterfacePageTest, DescriptorsWithoutAnAddressGetTheMessageOnly) {
  for (const char* descriptor : {"GPIB0::0::INSTR", "USB::04400123", "GPIB0::30", "gpib0::30::INSTR", "GPIB0::x::I"}) {
    Page page;
    Open(page, descriptor, 115200);
    AddressAnswer answer("12");
    answer.Arm();
    page.ChangeGpibButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.opened) << descriptor;
    EXPECT_EQ(Texts(counters).back(), Page::kNoAddressMessage) << descriptor;
    EXPECT_EQ(counters.MessageBoxes().back().flags, MB_OK);
    EXPECT_EQ(driver.connects, 0);
  }
}

TEST_F(InterfacePageTest, ChangeAddressOverALinkItOpens) {
  struct Case {
    int connectResult;
    bool connectOpensLink;
    const char* answer;  // empty: the user cancels the address dialog
    std::vector<std::string> messages;
    const char* shownAfter;
    int disconnects;
  } cases[] = {
      {0, true, "", {}, "GPIB0::30::INSTR", 0},
      {70, true, "12", {Page::kNoLinkMessage}, "GPIB0::30::INSTR", 0},
      // The link did not open: the write fails, the link is closed again.
      {0, false, "12", {Page::kSetFailedMessage}, "GPIB0::30::INSTR", 1},
      // Closed after the write and once more as it was closed before.
      {0, true, "12", {Page::kSetDoneMessage}, "GPIB0::12::INSTR", 2},
  };
  for (const Case& c : cases) {
    RecordingAppCounters boxes;
    ScopedAppCounters scopedBoxes{boxes};
    CountingVelkDriver closed;
    closed.connectResult = c.connectResult;
    closed.connectOpensLink = c.connectOpensLink;
    closed.SetDescriptor("USB::04400123");
    closed.SetBaudRate(38400);
    Page page;
    page.SetDriver(&closed);
    ASSERT_TRUE(page.OnSetActive());
    page.DescriptorEdit()->setText("GPIB0::30::INSTR");
    AddressAnswer answer(c.answer);
    answer.Arm();
    page.ChangeGpibButton()->click();
    EXPECT_TRUE(answer.opened);
    EXPECT_EQ(answer.preset, "30");
    EXPECT_EQ(Texts(boxes), c.messages) << c.answer << " " << c.connectResult;
    EXPECT_EQ(page.DescriptorEdit()->text().toStdString(), c.shownAfter);
    EXPECT_EQ(closed.disconnects, c.disconnects) << c.answer << " " << c.connectResult;
    EXPECT_EQ(closed.IsConnected(), 0);
    if (*c.answer) {
      // The link was made with the page's descriptor and the shown rate,
      // which the driver keeps; the new address reaches it only with OK.
      EXPECT_EQ(closed.connects, 1);
      EXPECT_EQ(closed.connectDescriptor, "GPIB0::30::INSTR");
      EXPECT_EQ(closed.connectRate, 115200);
      EXPECT_EQ(closed.GetDescriptor(), "GPIB0::30::INSTR");
    } else {
      EXPECT_EQ(closed.connects, 0);
      EXPECT_EQ(closed.GetDescriptor(), "USB::04400123");
    }
  }
}

class InterfacePageSimTest : public VelkModelDriverTest {
 protected:
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
};

TEST_F(InterfacePageSimTest, NewAddressIsWrittenToTheInstrumentAndShown) {
  Connect();
  const std::string descriptor = driver->GetDescriptor();
  Page page;
  page.SetDriver(driver);
  ASSERT_TRUE(page.OnSetActive());
  page.DescriptorEdit()->setText("GPIB0::30::INSTR");
  AddressAnswer answer("12");
  answer.Arm();
  page.ChangeGpibButton()->click();
  ASSERT_TRUE(answer.opened);
  const auto writes = model->WritesOf(0, 0, 0);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].type, 6);
  EXPECT_EQ(writes[0].Int(), 12);
  ASSERT_EQ(m_counters.MessageBoxes().size(), 1u);
  EXPECT_EQ(m_counters.MessageBoxes()[0].text, Page::kSetDoneMessage);
  EXPECT_EQ(m_counters.MessageBoxes()[0].flags, MB_ICONINFORMATION);
  EXPECT_EQ(page.DescriptorEdit()->text(), "GPIB0::12::INSTR");
  // The link that was open is closed (the instrument restarts); the driver
  // keeps its descriptor until OK.
  EXPECT_EQ(driver->IsConnected(), 0);
  EXPECT_EQ(driver->GetDescriptor(), descriptor);
  page.OnOK();
  EXPECT_EQ(driver->GetDescriptor(), "GPIB0::12::INSTR");
}

}  // namespace
}  // namespace travo::test
