// The stabilizer page offscreen: what its controls show and do against a
// recording controller, and the controller sheet the installed service
// dialogs run for an emulated DSP controller device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "DevicePolControllerDSP.h"
#include "FakeStabilizerController.h"
#include "FormattedEdits.h"
#include "PolConProperties1.h"
#include "PromptHost.h"
#include "ServiceInstrumentDialogs.h"
#include "SheetTestSupport.h"
#include "VelkPropertySheet.h"
#include "services/AppSettings.h"

namespace travo::test {
namespace {

using namespace stabilizer;
using Page = CPolConProperties1;

class StabilizerPageWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.vars = {{{2, 15}, 0}, {{2, 6}, 4.5}, {{2, 13}, 7}, {{2, 17}, 1550.0}, {{2, 2}, 0.5}};
    page.SetController(&fake);
    page.InitPage();
  }

  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  FakeStabilizerController fake;
  Page page;
};

TEST_F(StabilizerPageWidgetTest, ShowsTheControllersSettings) {
  EXPECT_EQ(page.Combo(Page::kIdSpeed)->currentText(), "Slow");
  EXPECT_EQ(page.Combo(Page::kIdRange)->currentText(), "1.25V");
  EXPECT_EQ(page.Combo(Page::kIdFeedback)->count(), 3);
  EXPECT_EQ(page.Combo(Page::kIdOperation)->currentText(), "Minimize");
  EXPECT_EQ(page.Edit(kBootWavelength)->text(), "1550.00");
  EXPECT_EQ(page.Edit(kControlStep)->text(), "0.50000");
  EXPECT_FALSE(page.Edit(kControlStep)->isEnabled());
  EXPECT_TRUE(page.LevelTimer()->isActive());
  EXPECT_EQ(page.LevelTimer()->interval(), 50);
  EXPECT_EQ(page.LevelBar()->maximum(), 4095);
  EXPECT_TRUE(page.Button(Page::kIdStart)->isEnabled());
  EXPECT_FALSE(page.Button(Page::kIdStop)->isEnabled());
}

TEST_F(StabilizerPageWidgetTest, TypedBootWavelengthIsClampedWhenApplied) {
  page.Edit(kBootWavelength)->Type("2000");
  page.Combo(Page::kIdSpeed)->setCurrentIndex(kSlowest);
  page.OnOK();
  EXPECT_EQ(fake.WritesTo(2, 17), std::vector<double>{1700.0});
  EXPECT_EQ(page.Edit(kBootWavelength)->text(), "1700.00");
  EXPECT_EQ(fake.WritesTo(2, 6), std::vector<double>{25.0});
}

TEST_F(StabilizerPageWidgetTest, FeedbackSignalSwitchesCaptionAndLogButton) {
  QComboBox* feedback = page.Combo(Page::kIdFeedback);
  feedback->setCurrentIndex(2);
  emit feedback->activated(2);
  EXPECT_NE(fake.Word() & kBitFeedbackDOP, 0);
  EXPECT_EQ(page.LevelCaption()->text().toStdString(), kCaptionDOP);
  EXPECT_TRUE(page.Button(Page::kIdLog)->isEnabled());
  feedback->setCurrentIndex(1);
  emit feedback->activated(1);
  EXPECT_EQ(fake.Word() & kBitFeedbackDOP, 0);
  EXPECT_EQ(page.LevelCaption()->text().toStdString(), kCaptionAnalog);
  EXPECT_FALSE(page.Button(Page::kIdLog)->isEnabled());

  // The tick shows the analog level; a stabilizer started elsewhere
  // refreshes the whole page.
  fake.level = 3000;
  page.OnTimer();
  EXPECT_EQ(page.LevelBar()->value(), 3000);
  EXPECT_EQ(page.LevelValue()->text(), "3000.000");
  fake.vars[{2, 15}] = fake.Word() | kBitRunning;
  page.OnTimer();
  EXPECT_FALSE(page.Button(Page::kIdStart)->isEnabled());
  EXPECT_TRUE(page.Button(Page::kIdStop)->isEnabled());
  EXPECT_FALSE(page.Combo(Page::kIdSpeed)->isEnabled());
  EXPECT_EQ(page.LevelCaption()->text().toStdString(), kCaptionFeedback);
}

TEST_F(StabilizerPageWidgetTest, OverrideEnablesLoopFieldsAndMarksModified) {
  EXPECT_FALSE(page.IsModified());
  page.OverrideBox()->click();
  EXPECT_TRUE(page.IsModified());
  EXPECT_TRUE(page.Edit(kControlStep)->isEnabled());
  page.Edit(kControlStep)->Type("0.2");
  page.Combo(Page::kIdSpeed)->setCurrentIndex(kSlowest);
  page.OnOK();
  EXPECT_FLOAT_EQ(static_cast<float>(fake.Var(2, 2)), 0.2f);
  EXPECT_NE(fake.Word() & kBitOverride, 0);
}

TEST_F(StabilizerPageWidgetTest, LogButtonShowsTheRunningMark) {
  fake.SetSource(2);
  page.Model().Refresh();
  prompts.PushFilePaths({"run.log"});
  page.Button(Page::kIdLog)->setEnabled(true);
  page.Button(Page::kIdLog)->click();
  EXPECT_TRUE(fake.logging);
  EXPECT_FALSE(page.LoggingLabel()->isHidden());
}

// ---- The sheet of the installed dialogs.

TEST(PolControllerSheetTest, OpensOnTheStabilizerPageBoundToTheDevice) {
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  AppSettings().WriteSettingInt("Options", "EmulationMode", 1);
  AppSettings().WriteSettingString(CVelkPropertyPage::kSheetSection, CVelkPropertyPage::kSheetKey, "");
  CDevicePolControllerDSP device;
  CDriverPolControllerDSP* driver = device.GetDSPDriver();
  ASSERT_NE(driver, nullptr);
  ServiceInstrumentDialogs dialogs;
  for (bool start : {false, true}) {
    std::string active;
    std::string caption;
    int image = -1;
    bool running = false;
    OnNextModal<CVelkPropertySheet>([&](CVelkPropertySheet* sheet) {
      ASSERT_NE(sheet, nullptr);
      caption = sheet->windowTitle().toStdString();
      for (int i = 0; i < sheet->GetPageCount(); ++i)
        if (auto* page = dynamic_cast<Page*>(sheet->GetPage(i))) image = sheet->GetPageImage(page);
      if (auto* page = dynamic_cast<Page*>(sheet->GetActivePage())) {
        active = "CPolConProperties1";
        running = page->LevelTimer()->isActive();
      }
      sheet->PressButton(CPropertySheet::kIdCancel);
    });
    EXPECT_EQ(dialogs.ShowPolControllerPropertySheet("Polarization Controller Properties", *device.GetDriver(), device,
                                                     true, start),
              IDCANCEL);
    EXPECT_EQ(caption, "Polarization Controller Properties");
    EXPECT_EQ(image, 7);
    EXPECT_EQ(active == "CPolConProperties1", start);
    EXPECT_EQ(running, start);
  }
  // The page shown last is remembered.
  EXPECT_EQ(AppSettings().GetSettingString(CVelkPropertyPage::kSheetSection, CVelkPropertyPage::kSheetKey, ""),
            "CPolConProperties1");
}

}  // namespace
}  // namespace travo::test
