// The driver property sheet offscreen: the page it opens on, which pages it
// holds, the remembered page across sheets, what OK, Apply and Cancel reach,
// and the sheet the installed service dialogs run for a device.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Clock.h"
#include "PolConProperties1.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "ServiceInstrumentDialogs.h"
#include "SheetTestSupport.h"
#include "VelkDriverFirmwareDialog.h"
#include "VelkDriverPages.h"
#include "VelkDriverPropertiesDialogPage1.h"
#include "VelkPropertySheet.h"
#include "buttons/XButtonXP.h"
#include "services/AppCounters.h"
#include "services/AppSettings.h"
#include "sheets/DialogPropertyPages.h"
#include "toolbars/ToolTipListCtrl.h"

namespace travo::test {
namespace {

using Sheet = CVelkPropertySheet;

std::string ClassOf(const CPropertyPage* page) {
  const auto* object = dynamic_cast<const CObject*>(page);
  return object ? object->GetRuntimeClass()->m_lpszClassName : std::string();
}

class VelkPropertySheetTest : public ::testing::Test {
 protected:
  // Makes test pages for the names in `available` and notes every request.
  Sheet::PageFactory Factory(std::vector<std::string> available) {
    return [this, available](const std::string& name) -> CVelkPropertyPage* {
      requested.push_back(name);
      for (const std::string& page : available)
        if (page == name) return pages[name] = new NamedTestPage(name);
      return nullptr;
    };
  }
  std::unique_ptr<Sheet> MakeSheet(bool option, std::vector<std::string> available) {
    pages.clear();
    requested.clear();
    return std::make_unique<Sheet>("KX-9 Properties", option, &driver, nullptr, 0, Factory(std::move(available)));
  }
  std::string Remembered() { return settings.GetSettingString("PropertiesDialog", "Sheet", "<none>"); }

  FakeClock clock;
  ScopedClock scopedClock{clock};
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  CountingVelkDriver driver;
  std::map<std::string, NamedTestPage*> pages;
  std::vector<std::string> requested;
};

const std::vector<std::string> kAllPages = {Sheet::kPage2, Sheet::kPage3, Sheet::kPage4, Sheet::kPage5};

// Something is drawn: not null and not wholly transparent.
bool Drawn(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(argb.pixel(x, y)) > 0) return true;
  return false;
}

TEST(ServicePictures, EveryPictureIsThereAndShown) {
  const QList<QPixmap> tree = Sheet::LoadTreeImages();
  CVelkDriverFirmwareDialog firmware;
  CVelkDriverPropertiesDialogPage8 analog;
  CPolConProperties1 stabilizer;
  struct Case {
    const char* resource;
    std::function<QPixmap()> shown;
  };
  const Case cases[] = {
      {":/icons/439", [&] { return tree.at(0); }},  // Interface
      {":/icons/440", [&] { return tree.at(2); }},  // file-system browser
      {":/icons/442", [&] { return tree.at(3); }},  // USB controller
      {":/icons/438", [&] { return tree.at(6); }},  // analog output
      {":/icons/441", [&] { return tree.at(8); }},
      {":/icons/410", [&] { return firmware.Button(CVelkDriverFirmwareDialog::kIdUpdate)->Icon().pixmap(16, 16); }},
      {":/bitmaps/408", [&] { return analog.Picture()->pixmap(); }},
      {":/bitmaps/170", [&] { return stabilizer.Button(CPolConProperties1::kIdStart)->icon().pixmap(16, 16); }},
      {":/bitmaps/169", [&] { return stabilizer.Button(CPolConProperties1::kIdStop)->icon().pixmap(16, 16); }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Drawn(QImage(QString::fromLatin1(c.resource)))) << c.resource;
    EXPECT_TRUE(Drawn(c.shown().toImage())) << c.resource << " as shown";
  }
  EXPECT_EQ(tree.size(), 9);
}

TEST_F(VelkPropertySheetTest, OpensOnTheRememberedPageOrElseOnTheFirst) {
  driver.SetModelCode("KX-9");
  struct Case {
    const char* remembered;
    bool option;
    std::string opensOn;
  } cases[] = {
      {"", false, Sheet::kPage1},
      {"CUnknownPage", false, Sheet::kPage1},
      {"cvelkdriverpropertiesdialogpage3", false, Sheet::kPage1},
      // Remembered from a sheet that had page 4; this one has not.
      {"CVelkDriverPropertiesDialogPage4", false, Sheet::kPage1},
      {"CVelkDriverPropertiesDialogPage4", true, Sheet::kPage4},
      {"CVelkDriverPropertiesDialogPage3", false, Sheet::kPage3},
      {"CVelkDriverPropertiesDialogPage5", true, Sheet::kPage5},
      {"CVelkDriverPropertiesDialogPage1", true, Sheet::kPage1},
  };
  for (const Case& c : cases) {
    settings.WriteSettingString("PropertiesDialog", "Sheet", c.remembered);
    auto sheet = MakeSheet(c.option, kAllPages);
    EXPECT_EQ(sheet->GetRememberedPage(), c.remembered);
    ASSERT_TRUE(sheet->Create()) << c.remembered;
    EXPECT_EQ(ClassOf(sheet->GetActivePage()), c.opensOn) << c.remembered << " option " << c.option;
    // Showing a page records it.
    EXPECT_EQ(Remembered(), c.opensOn) << c.remembered;
    sheet->reject();
  }
}

TEST_F(VelkPropertySheetTest, DemoDataPageOnlyWithTheOptionAndModelKx9) {
  struct Case {
    bool option;
    const char* model;
    std::vector<std::string> classes;
  } cases[] = {
      {true, "KX-9", {Sheet::kPage1, Sheet::kPage2, Sheet::kPage3, Sheet::kPage4, Sheet::kPage5}},
      {false, "KX-9", {Sheet::kPage1, Sheet::kPage2, Sheet::kPage3, Sheet::kPage5}},
      {true, "KX-10", {Sheet::kPage1, Sheet::kPage2, Sheet::kPage3, Sheet::kPage5}},
      {true, "kx-9", {Sheet::kPage1, Sheet::kPage2, Sheet::kPage3, Sheet::kPage5}},
  };
  const std::map<std::string, int> images = {
      {Sheet::kPage1, 0}, {Sheet::kPage2, 1}, {Sheet::kPage3, 2}, {Sheet::kPage4, 3}, {Sheet::kPage5, 4}};
  for (const Case& c : cases) {
    driver.SetModelCode(c.model);
    auto sheet = MakeSheet(c.option, kAllPages);
    std::vector<std::string> classes;
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      CPropertyPage* page = sheet->GetPage(i);
      classes.push_back(ClassOf(page));
      EXPECT_EQ(sheet->GetPageImage(page), images.at(classes.back())) << classes.back();
      auto* velk = dynamic_cast<CVelkPropertyPage*>(page);
      ASSERT_NE(velk, nullptr);
      EXPECT_EQ(velk->GetDriver(), &driver);
    }
    EXPECT_EQ(classes, c.classes) << c.model << " option " << c.option;
  }
}

TEST_F(VelkPropertySheetTest, RunsWithoutThePagesTheBuildLacks) {
  settings.WriteSettingString("PropertiesDialog", "Sheet", Sheet::kPage3);
  driver.SetModelCode("KX-9");
  auto sheet = MakeSheet(true, {Sheet::kPage5});
  EXPECT_EQ(requested, (std::vector<std::string>{Sheet::kPage2, Sheet::kPage3, Sheet::kPage4, Sheet::kPage5}));
  ASSERT_EQ(sheet->GetPageCount(), 2);
  ASSERT_TRUE(sheet->Create());
  EXPECT_EQ(ClassOf(sheet->GetActivePage()), Sheet::kPage1);
  EXPECT_EQ(sheet->GetActivePage()->Caption(), "Interface");
  // The tree lists the pages without lines at its root.
  QTreeWidget* tree = sheet->GetPageTreeControl();
  ASSERT_NE(tree, nullptr);
  EXPECT_FALSE(tree->rootIsDecorated());
  EXPECT_EQ(tree->topLevelItemCount(), 2);
  sheet->reject();
}

TEST_F(VelkPropertySheetTest, APageThatDoesNotRecordItselfLeavesTheRememberedPage) {
  {
    auto sheet = MakeSheet(false, kAllPages);
    auto* analog = new NamedTestPage("CVelkDriverPropertiesDialogPage8", false);
    sheet->AddPage(analog);
    ASSERT_TRUE(sheet->Create());
    ASSERT_TRUE(sheet->SetActivePage(pages[Sheet::kPage2]));
    EXPECT_EQ(Remembered(), Sheet::kPage2);
    ASSERT_TRUE(sheet->SetActivePage(analog));
    EXPECT_EQ(Remembered(), Sheet::kPage2);
    sheet->PressButton(Sheet::kIdOk);
  }
  auto next = MakeSheet(false, kAllPages);
  next->AddPage(new NamedTestPage("CVelkDriverPropertiesDialogPage8", false));
  ASSERT_TRUE(next->Create());
  EXPECT_EQ(ClassOf(next->GetActivePage()), Sheet::kPage2);
  next->reject();
}

TEST_F(VelkPropertySheetTest, OkAndApplyReachEveryShownPageCancelNone) {
  driver.SetDescriptor("COM1");
  for (int button : {Sheet::kIdApply, Sheet::kIdOk, Sheet::kIdCancel}) {
    settings.WriteSettingString("PropertiesDialog", "Sheet", "");
    auto sheet = MakeSheet(false, kAllPages);
    ASSERT_TRUE(sheet->Create());
    auto* interface = dynamic_cast<CVelkDriverPropertiesDialogPage1*>(sheet->GetPage(0));
    ASSERT_NE(interface, nullptr);
    interface->DescriptorEdit()->setText("COM7");
    ASSERT_TRUE(sheet->SetActivePage(pages[Sheet::kPage2]));  // shown, never modified
    ASSERT_FALSE(pages[Sheet::kPage2]->IsModified());
    if (button == Sheet::kIdApply)
      sheet->Button(button)->click();
    else
      sheet->PressButton(button);
    const bool applied = button != Sheet::kIdCancel;
    EXPECT_EQ(pages[Sheet::kPage2]->oks, applied ? 1 : 0) << button;
    EXPECT_EQ(pages[Sheet::kPage2]->cancels, applied ? 0 : 1) << button;
    EXPECT_EQ(pages[Sheet::kPage3]->oks + pages[Sheet::kPage3]->cancels, 0) << "never shown, button " << button;
    EXPECT_EQ(driver.GetDescriptor(), applied ? "COM7" : "COM1") << button;
    driver.SetDescriptor("COM1");
    sheet->reject();
  }
}

TEST_F(VelkPropertySheetTest, PagesAreMadeByRegisteredClassNameOnly) {
  std::unique_ptr<CVelkPropertyPage> page1(Sheet::CreatePageByName(Sheet::kPage1));
  ASSERT_NE(page1, nullptr);
  EXPECT_EQ(ClassOf(page1.get()), Sheet::kPage1);
  // Registered but not a page, not creatable, unknown.
  for (const char* name : {"CVelkDriverGeneric", "CVelkPropertyPage", "CNoSuchPage", ""})
    EXPECT_EQ(Sheet::CreatePageByName(name), nullptr) << name;
}

TEST_F(VelkPropertySheetTest, InstalledDialogsRunTheSheetWithTheDevicePages) {
  driver.SetModelCode("KX-1");
  ServiceInstrumentDialogs dialogs;
  std::vector<std::string> shown;
  std::map<std::string, int> images;
  QString title;
  for (int result : {1, 2}) {
    OnNextModal<Sheet>([&](Sheet* sheet) {
      ASSERT_NE(sheet, nullptr);
      title = sheet->windowTitle();
      shown.clear();
      for (int i = 0; i < sheet->GetPageCount(); ++i) {
        shown.push_back(ClassOf(sheet->GetPage(i)));
        images[shown.back()] = sheet->GetPageImage(sheet->GetPage(i));
      }
      sheet->PressButton(result);
    });
    EXPECT_EQ(dialogs.ShowDriverPropertySheet("KX-1 Properties", driver, {7, 8}), result);
  }
  EXPECT_EQ(title, "KX-1 Properties");
  // The pages the build holds, in order: the sheet's own, then the device's.
  std::vector<std::string> expected = {Sheet::kPage1};
  for (const char* name : {Sheet::kPage2, Sheet::kPage3, Sheet::kPage5, Sheet::kPage7, Sheet::kPage8})
    if (std::unique_ptr<CVelkPropertyPage>(Sheet::CreatePageByName(name))) expected.push_back(name);
  EXPECT_EQ(shown, expected);
  for (auto [name, image] : {std::pair{Sheet::kPage7, 5}, std::pair{Sheet::kPage8, 6}}) {
    if (images.count(name)) {
      EXPECT_EQ(images[name], image) << name;
    }
  }

  // A driver of another kind gets no sheet.
  CDriverGeneric other;
  bool opened = false;
  OnNextModal<QDialog>([&](QDialog* dialog) {
    opened = dialog != nullptr;
    if (dialog) dialog->reject();
  });
  EXPECT_EQ(dialogs.ShowDriverPropertySheet("Other", other, {7}), IDCANCEL);
  QCoreApplication::processEvents();
  EXPECT_FALSE(opened);
}

// The command-file devices' "Properties": one property-list page over the
// list itself, OK and Cancel as the sheet's result.
TEST_F(VelkPropertySheetTest, InstalledDialogsShowAPropertyListInASheetOfOnePage) {
  ServiceInstrumentDialogs dialogs;
  CPropertyList list;
  list.SetString("VisaDescriptor", "GPIB0::20::INSTR");
  list.SetInt("Slot", 1);
  for (int result : {1, 2}) {
    SCOPED_TRACE(result);
    QString title;
    int pages = 0;
    CPropertyList* shown = nullptr;
    int rows = -1;
    OnNextModal<CPropertySheet>([&](CPropertySheet* sheet) {
      ASSERT_NE(sheet, nullptr);
      title = sheet->windowTitle();
      pages = sheet->GetPageCount();
      if (auto* page = dynamic_cast<CDialogPropertyPage*>(sheet->GetPage(0))) {
        shown = page->GetPropertyList();
        rows = page->ListCtrl()->topLevelItemCount();
      }
      sheet->PressButton(result);
    });
    EXPECT_EQ(dialogs.ShowPropertyListSheet("Properties", list), result);
    EXPECT_EQ(title, "Properties");
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(shown, &list);
    EXPECT_EQ(rows, 2);
  }
}

}  // namespace
}  // namespace travo::test
