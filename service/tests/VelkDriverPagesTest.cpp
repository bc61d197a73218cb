// The variables, identity, calibration and analog-output pages of the driver
// sheet offscreen, on the simulated instrument: what the lists and edits
// show, what Get, Set, Flash Config, Clear and Apply do to the instrument,
// the driver and the disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Calibration.h"
#include "FormattedEdits.h"
#include "PolarimeterTestSupport.h"
#include "ProgressDialogs.h"
#include "TroubleshootDialog.h"
#include "VelkDriverDll.h"
#include "VelkDriverPages.h"
#include "VelkModelDriver.h"
#include "VelkPagesTestSupport.h"
#include "VelkPropertySheet.h"
#include "services/AppDevices.h"
#include "services/AppSettings.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;
using Page2 = CVelkDriverPropertiesDialogPage2;

std::vector<std::string> ComboTexts(const QComboBox* combo) {
  std::vector<std::string> texts;
  for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i).toStdString());
  return texts;
}

std::vector<std::string> RowTexts(const QTreeWidget* list, int row) {
  std::vector<std::string> texts;
  QTreeWidgetItem* item = list->topLevelItem(row);
  for (int column = 0; item && column < list->columnCount(); ++column)
    texts.push_back(item->text(column).toStdString());
  return texts;
}

TEST(DriverPages, AreMadeByClassName) {
  for (const char* name : {"CVelkDriverPropertiesDialogPage2", "CVelkDriverPropertiesDialogPage5",
                           "CVelkDriverPropertiesDialogPage7", "CVelkDriverPropertiesDialogPage8"}) {
    std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(name));
    auto* page = dynamic_cast<CVelkPropertyPage*>(object.get());
    ASSERT_NE(page, nullptr) << name;
    EXPECT_STREQ(page->GetRuntimeClass()->m_lpszClassName, name);
  }
}

// ---- Variables ---------------------------------------------------------------------

class VariablesPageTest : public VelkModelDriverTest {
 protected:
  void SetUp() override {
    VelkModelDriverTest::SetUp();
    catalogue = std::make_unique<VariableCatalogue>(*instrument);
    catalogue->Describe(2, 0, kVarInt32, 0x30000, "Count");
    catalogue->Describe(2, 1, kVarInt16, 0x10000, "Short");
    catalogue->Describe(2, 2, kVarUInt32, 0x00110000, "Unsigned");
    catalogue->Describe(2, 3, kVarFloat32, 0x30000, "Gain");
    catalogue->Describe(2, 4, kVarString, 0x20000, "Label");
    catalogue->Describe(2, 5, kVarArrayInt16, 0x30000, "Table");
    catalogue->Describe(2, 6, kVarUInt8, 0x30000, "Byte");
    catalogue->Describe(2, 7, kVarInt32, 0x10000, "Broken");
    catalogue->Answer(2, 8, kVariableInfoSkipped);
    catalogue->Answer(2, 9, 5);
    catalogue->Describe(3, 0, kVarInt32, 0x10000, "Polarimeter0");
    catalogue->Describe(1, 0, kVarInt32, 0x10000, "Pmd0");
    catalogue->Describe(1, 1, kVarInt32, 0x10000, "Pmd1");
    model->SetVariable(2, 0, 0, 5);
    model->SetVariable(2, 1, 0, 0xFFFF);
    model->SetVariable(2, 2, 0, -1);
    model->SetVariableFloat(2, 3, 0, 0.1f);
    model->SetVariableText(2, 4, 0, "abc");
    model->SetVariable(2, 5, 0, 1);
    model->SetVariable(2, 5, 3, 0xFFFD);
    model->SetVariable(2, 6, 0, 7);
    model->FailRead(2, 7, 0, 100);
    // The stabilizer tree is the one shown.
    settings.WriteSettingInt(Page2::kTreeSection, Page2::kTreeKey, 2);
  }
  // The page on the driver, shown once; `model` names the instrument.
  Page2& OpenPage(const std::string& modelCode = "KX-3") {
    model->SetIdentityKey("MDL", modelCode);
    if (!driver->IsConnected()) Connect();
    page = std::make_unique<Page2>();
    page->SetDriver(driver);
    page->OnSetActive();
    return *page;
  }
  void Select(int row) {
    page->VariableList()->clearSelection();
    page->VariableList()->topLevelItem(row)->setSelected(true);
  }

  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  std::unique_ptr<VariableCatalogue> catalogue;
  std::unique_ptr<Page2> page;
};

TEST_F(VariablesPageTest, ListsTheTreeWithTypesAccessAndValues) {
  Page2& p = OpenPage();
  EXPECT_EQ(ComboTexts(p.TreeCombo()), (std::vector<std::string>{"0: Common", "1: PMDMeasurement", "2: Stabilizer",
                                                                 "3: Polarimeter", "4: PolController"}));
  EXPECT_EQ(p.TreeCombo()->currentIndex(), 2);
  ASSERT_EQ(p.VariableList()->topLevelItemCount(), 9);
  using Row = std::vector<std::string>;
  const Row rows[] = {
      {"Count", "0", "INT32", "RW", "5"},
      {"Short", "1", "INT16", "R", "-1"},
      {"Unsigned", "2", "UINT32", "HR", "-1"},
      {"Gain", "3", "FLOAT32", "RW", "0.1"},
      {"Label", "4", "STRING", "W", "abc"},
      {"Table", "5", "ARRAYINT16", "RW", "1"},
      {"Byte", "6", "UINT8", "RW", "7"},
      {"Broken", "7", "INT32", "R", ""},
      {"", "8", "Binary", "", "0"},
  };
  for (int row = 0; row < 9; ++row) EXPECT_EQ(RowTexts(p.VariableList(), row), rows[row]) << row;
  EXPECT_EQ(p.ValueEdit()->text(), QStringLiteral("0"));
  EXPECT_EQ(settings.GetSettingInt(Page2::kTreeSection, Page2::kTreeKey, -1), 2);

  // Shown, the columns share the list's width 2 : 0.5 : 1.5 : 1 : 2.
  p.resize(720, 400);
  p.show();
  const int unit = p.VariableList()->viewport()->width() / 7;
  ASSERT_GT(unit, 20);
  EXPECT_EQ(p.VariableList()->columnWidth(0), 2 * unit);
  EXPECT_EQ(p.VariableList()->columnWidth(2), static_cast<int>(1.5 * unit));
  EXPECT_EQ(p.VariableList()->columnWidth(4), 2 * unit);
}

TEST_F(VariablesPageTest, TreeChoiceIsRememberedAndReloads) {
  settings.WriteSettingInt(Page2::kTreeSection, Page2::kTreeKey, 3);
  Page2& p = OpenPage("KX-10");
  ASSERT_EQ(p.TreeCombo()->count(), 6);
  EXPECT_EQ(p.TreeCombo()->itemText(5), QStringLiteral("5: Oxbel"));
  EXPECT_EQ(p.TreeCombo()->currentIndex(), 3);
  EXPECT_EQ(RowTexts(p.VariableList(), 0)[0], "Polarimeter0");
  EXPECT_EQ(p.VariableList()->topLevelItemCount(), 1);

  p.TreeCombo()->setCurrentIndex(1);
  EXPECT_EQ(p.VariableList()->topLevelItemCount(), 2);
  EXPECT_EQ(RowTexts(p.VariableList(), 1)[0], "Pmd1");
  EXPECT_EQ(settings.GetSettingInt(Page2::kTreeSection, Page2::kTreeKey, -1), 1);

  // A remembered position the box does not have selects nothing: tree 0,
  // which describes nothing here.
  settings.WriteSettingInt(Page2::kTreeSection, Page2::kTreeKey, 9);
  Page2& other = OpenPage("KX-3");
  EXPECT_EQ(other.TreeCombo()->currentIndex(), -1);
  EXPECT_EQ(other.VariableList()->topLevelItemCount(), 0);
  EXPECT_EQ(settings.GetSettingInt(Page2::kTreeSection, Page2::kTreeKey, -1), 0);
}

TEST_F(VariablesPageTest, GetReadsTheSelectedElement) {
  Page2& p = OpenPage();
  // Nothing selected: nothing read.
  p.ValueEdit()->setText(QStringLiteral("kept"));
  p.Button(Page2::kIdGet)->click();
  EXPECT_EQ(p.ValueEdit()->text(), QStringLiteral("kept"));

  // An array takes the index as typed.
  p.IndexEdit()->SetInt(3);
  Select(5);
  p.Button(Page2::kIdGet)->click();
  EXPECT_FALSE(p.IndexEdit()->isReadOnly());
  EXPECT_EQ(p.IndexEdit()->GetInt(), 3);
  EXPECT_EQ(p.ValueEdit()->text(), QStringLiteral("-3"));
  // Up steps to element 4 (never written: 0), down twice below 0 stays at 0.
  p.OnIndexSpin(-1);
  EXPECT_EQ(p.IndexEdit()->GetInt(), 4);
  EXPECT_EQ(p.ValueEdit()->text(), QStringLiteral("0"));
  p.IndexEdit()->SetInt(0);
  p.OnIndexSpin(1);
  EXPECT_EQ(p.IndexEdit()->GetInt(), 0);
  EXPECT_EQ(p.ValueEdit()->text(), QStringLiteral("1"));

  // Any other type reads element 0 and locks the index there.
  p.IndexEdit()->SetInt(3);
  Select(0);
  p.Button(Page2::kIdGet)->click();
  EXPECT_TRUE(p.IndexEdit()->isReadOnly());
  EXPECT_EQ(p.IndexEdit()->GetInt(), 0);
  EXPECT_EQ(p.ValueEdit()->text(), QStringLiteral("5"));

  // A failed read shows nothing.
  Select(7);
  p.Button(Page2::kIdGet)->click();
  EXPECT_EQ(p.ValueEdit()->text(), QString());
}

TEST_F(VariablesPageTest, SetWritesOnlyValuesThatParseForTheType) {
  Page2& p = OpenPage();
  model->ClearWrites();
  struct Case {
    int row;
    const char* text;
    int writes;
  };
  // Nothing selected, a type that is not written, and texts that do not
  // parse write nothing.
  p.ValueEdit()->setText(QStringLiteral("1"));
  p.Button(Page2::kIdSet)->click();
  for (const Case& c : {Case{6, "9", 0}, Case{0, "abc", 0}, Case{0, "7x", 0}, Case{3, "", 0}}) {
    Select(c.row);
    p.ValueEdit()->setText(QString::fromUtf8(c.text));
    p.Button(Page2::kIdSet)->click();
    EXPECT_TRUE(model->Writes().empty()) << c.row << " " << c.text;
  }

  Select(3);
  p.ValueEdit()->setText(QStringLiteral("2.5"));
  p.Button(Page2::kIdSet)->click();
  Select(1);
  p.ValueEdit()->setText(QStringLiteral("-2"));
  p.Button(Page2::kIdSet)->click();
  // An array element at the index; a scalar always at 0.
  p.IndexEdit()->setReadOnly(false);
  p.IndexEdit()->SetInt(2);
  Select(5);
  p.ValueEdit()->setText(QStringLiteral("12"));
  p.Button(Page2::kIdSet)->click();
  Select(0);
  p.ValueEdit()->setText(QStringLiteral("-8"));
  p.Button(Page2::kIdSet)->click();

  const auto writes = model->Writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].Where(), (sim::SimVelkModel::Address{2, 3, 0}));
  EXPECT_EQ(writes[0].type, 15);
  EXPECT_EQ(writes[0].Float(), 2.5f);
  EXPECT_EQ(writes[1].type, 5);
  EXPECT_EQ(writes[1].Int(), -2);
  EXPECT_EQ(writes[2].Where(), (sim::SimVelkModel::Address{2, 5, 2}));
  EXPECT_EQ(writes[2].type, 5);
  EXPECT_EQ(writes[3].Where(), (sim::SimVelkModel::Address{2, 0, 0}));
  EXPECT_EQ(writes[3].type, 6);
  EXPECT_EQ(writes[3].Int(), -8);
  // The list shows the values afresh, with the written row selected.
  EXPECT_EQ(RowTexts(p.VariableList(), 3)[4], "2.5");
  EXPECT_EQ(RowTexts(p.VariableList(), 0)[4], "-8");
  EXPECT_TRUE(p.VariableList()->topLevelItem(0)->isSelected());
  EXPECT_EQ(p.VariableList()->selectedItems().size(), 1);
}

TEST_F(VariablesPageTest, FlashConfigShowsProgressAndReportsAFailure) {
  Page2& p = OpenPage();
  bool progressShown = false;
  catalogue->SetFlashHook([&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* progress = dynamic_cast<CProgress*>(window);
      if (!progress || !progress->isVisible()) continue;
      for (QGroupBox* box : progress->findChildren<QGroupBox*>())
        progressShown = progressShown || box->title() == QString::fromUtf8(Page2::kFlashProgressText);
    }
  });
  p.Button(Page2::kIdFlashConfig)->click();
  EXPECT_EQ(catalogue->FlashRequests(), 1);
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(m_prompts.Requests().empty());
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_FALSE(dynamic_cast<CProgress*>(window) && window->isVisible());

  catalogue->SetFlashResult(100);
  p.Button(Page2::kIdFlashConfig)->click();
  const auto requests = m_prompts.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, PromptKind::MessageBox);
  EXPECT_EQ(requests[0].text, std::string(Page2::kFlashFailedTitle) + "\r" + VelkErrorConvertString(100, 1));
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

// ---- Instrument identity ---------------------------------------------------------------

class IdentityPageTest : public VelkModelDriverTest {};

TEST_F(IdentityPageTest, ShowsTheIdentityLineByLine) {
  model->SetIdentityKey("HWCLS", "PX");
  model->SetIdentityKey("SWREV", "1.234");
  model->SetIdentityKey("SNC", "12345678");
  model->SetVariableText(0, 9, 0, "KX-3");
  model->SetSelfTestResult(0);
  CVelkDriverPropertiesDialogPage5 page;
  page.SetDriver(driver);
  page.OnSetActive();  // opens the closed link itself
  EXPECT_TRUE(driver->IsConnected());
  const std::string& text = page.Text();
  for (const char* line : {"Model Code  \t: KX-3\r\n", "ADC S/N\t: 04021234\r\n", "Mainboard S/N\t: 04025678\r\n",
                           "Firmware Code\t: PX\r\n", "Firmware Revision\t: 1.234\r\n",
                           "Firmware Timestamp\t: 1.1.1900\r\n", "Selftest Result\t: OK.\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(page.InfoEdit()->toPlainText(), shown);
  EXPECT_TRUE(page.InfoEdit()->isReadOnly());
  EXPECT_GT(page.InfoEdit()->tabStopDistance(), 0.0);
}

// ---- Calibration and analog output ------------------------------------------------------

class CalibrationPageTest : public ::testing::Test {
 protected:
  void SetUp() override { devices.SetCommonDataFolder(Folder()); }
  std::string Folder() const { return dir.Path().string() + "/"; }
  std::string Save(const std::string& folder, const std::string& name, const std::string& description) {
    CCalibrationSet set;
    set.m_Date = "2024/05/06 07:08:09";
    set.m_Description = description;
    const std::string path = folder + name;
    EXPECT_EQ(set.SaveToFile(path), 0);
    return path;
  }
  std::unique_ptr<CVelkDriverPropertiesDialogPage7> Open() {
    auto page = std::make_unique<CVelkDriverPropertiesDialogPage7>();
    page->SetDriver(&driver);
    page->OnSetActive();
    return page;
  }
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
  }

  TempDir dir;
  TempDir elsewhere;
  RecordingAppDevices devices;
  ScopedAppDevices scopedDevices{devices};
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  CVelkDriverPolarimeter driver{1};
};

TEST_F(CalibrationPageTest, WithoutFilesOnlyNone) {
  auto page = Open();
  EXPECT_EQ(ComboTexts(page->FileCombo()), (std::vector<std::string>{"<< None >>"}));
  EXPECT_EQ(page->FileCombo()->currentIndex(), 0);
  // Clear on "<< None >>" deletes nothing, "..." does nothing.
  Save(Folder(), "UserCal00001.pcal", "A");
  page->Button(CVelkDriverPropertiesDialogPage7::kIdClear)->click();
  page->Button(CVelkDriverPropertiesDialogPage7::kIdBrowse)->click();
  EXPECT_EQ(FileCount(), 1u);
  EXPECT_EQ(page->FileCombo()->count(), 1);
  // The page records itself as the sheet's remembered page.
  EXPECT_EQ(settings.GetSettingString("PropertiesDialog", "Sheet", ""), "CVelkDriverPropertiesDialogPage7");
}

TEST_F(CalibrationPageTest, AFileFromElsewhereIsTheSelectedLastItem) {
  Save(Folder(), "UserCal00001.pcal", "A");
  Save(Folder(), "UserCal00002.pcal", "B");
  const std::string outside = Save(elsewhere.Path().string() + "/", "mine.pcal", "Outside");
  driver.LoadUserCalibration(outside.c_str());
  ASSERT_TRUE(driver.IsUserCalActive());
  auto page = Open();
  EXPECT_EQ(ComboTexts(page->FileCombo()),
            (std::vector<std::string>{"<< None >>", "2024/05/06 07:08:09 A", "2024/05/06 07:08:09 B",
                                      "2024/05/06 07:08:09 Outside"}));
  EXPECT_EQ(page->FileCombo()->currentIndex(), 3);
  EXPECT_FALSE(page->IsModified());

  // Nothing changes in the driver until the sheet applies.
  page->FileCombo()->setCurrentIndex(1);
  EXPECT_TRUE(page->IsModified());
  EXPECT_EQ(driver.GetUserCalFile(), outside);
  page->OnApply();
  EXPECT_EQ(driver.GetUserCalFile(), Folder() + "UserCal00001.pcal");
  page->FileCombo()->setCurrentIndex(0);
  page->OnOK();
  EXPECT_FALSE(driver.IsUserCalActive());
}

TEST_F(CalibrationPageTest, ClearOnTheLastOfThreeLoadsTheNewLast) {
  Save(Folder(), "UserCal00001.pcal", "A");
  Save(Folder(), "UserCal00002.pcal", "B");
  const std::string last = Save(Folder(), "UserCal00003.pcal", "C");
  driver.LoadUserCalibration(last.c_str());
  auto page = Open();
  ASSERT_EQ(page->FileCombo()->currentIndex(), 3);
  page->Button(CVelkDriverPropertiesDialogPage7::kIdClear)->click();
  EXPECT_FALSE(fs::exists(last));
  EXPECT_EQ(FileCount(), 2u);
  EXPECT_EQ(ComboTexts(page->FileCombo()),
            (std::vector<std::string>{"<< None >>", "2024/05/06 07:08:09 A", "2024/05/06 07:08:09 B"}));
  EXPECT_EQ(page->FileCombo()->currentIndex(), 2);
  EXPECT_EQ(driver.GetUserCalFile(), Folder() + "UserCal00002.pcal");

  // Clear in the middle keeps the position.
  page->FileCombo()->setCurrentIndex(1);
  page->Button(CVelkDriverPropertiesDialogPage7::kIdClear)->click();
  EXPECT_EQ(page->FileCombo()->currentIndex(), 1);
  EXPECT_EQ(driver.GetUserCalFile(), Folder() + "UserCal00002.pcal");
}

class AnalogOutputPageTest : public PolarimeterTest {
 protected:
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
};

TEST_F(AnalogOutputPageTest, ModeShowsPortsAtOnceAndReachesTheInstrumentOnApply) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  ASSERT_EQ(driver.GetAnalogOutMode(), 0);
  auto* page = new CVelkDriverPropertiesDialogPage8;
  page->SetDriver(&driver);
  CPropertySheet sheet(QStringLiteral("KX-3 Properties"));
  sheet.AddPage(page);
  sheet.Create();
  EXPECT_EQ(ComboTexts(page->ModeCombo()), (std::vector<std::string>{"Off", "Power s1 s2 s3", "DOP s1 s2 s3"}));
  EXPECT_EQ(page->ModeCombo()->currentIndex(), 0);
  for (int port = 1; port <= 4; ++port) EXPECT_EQ(page->PortEdit(port)->text(), QStringLiteral("n/a"));
  // Never the remembered page.
  EXPECT_EQ(settings.GetSettingString("PropertiesDialog", "Sheet", "unset"), "unset");

  page->ModeCombo()->setCurrentIndex(2);
  const char* const ports[] = {"DOP", "s1", "s2", "s3"};
  for (int port = 1; port <= 4; ++port) EXPECT_EQ(page->PortEdit(port)->text().toStdString(), ports[port - 1]);
  EXPECT_TRUE(sheet.Button(CPropertySheet::kIdApply)->isEnabled());
  EXPECT_TRUE(Model().WritesOf(0, 5, 0).empty());

  sheet.PressButton(CPropertySheet::kIdApply);
  const auto writes = Model().WritesOf(0, 5, 0);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(writes[0].Int()) & 0x00180000u, 0x00100000u);
  EXPECT_EQ(driver.GetAnalogOutMode(), 2);
  sheet.PressButton(CPropertySheet::kIdCancel);
}

TEST_F(AnalogOutputPageTest, TestButtonOpensThePortDialogOnTheDriver) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  CVelkDriverPropertiesDialogPage8 page;
  page.SetDriver(&driver);
  page.OnSetActive();
  CVelkDriverGeneric* seen = nullptr;
  bool opened = false;
  // Closes the dialog from inside its modal run, once it is up.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* dialog = dynamic_cast<CTroubleshootDialogAnalog*>(window);
      if (!dialog || !dialog->isVisible()) continue;
      opened = true;
      seen = dialog->m_pDriver;
      closer.stop();
      dialog->reject();
    }
  });
  closer.start(0);
  page.TestButton()->click();
  closer.stop();
  EXPECT_TRUE(opened);
  EXPECT_EQ(seen, &driver);
}

// The real sheet with the polarimeter's pages: the calibration page is the
// page a sheet opens on next, the analog page never is, and Apply reaches
// the page a choice was made on.
TEST_F(AnalogOutputPageTest, SheetRemembersCalibrationButNeverAnalogOutput) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  RecordingAppDevices devices;
  ScopedAppDevices scopedDevices(devices);
  devices.SetCommonDataFolder(m_temp.Path().string() + "/");
  auto open = [&] {
    auto sheet = std::make_unique<CVelkPropertySheet>(QStringLiteral("KX-10 Properties"), true, &driver);
    sheet->AddPageByName(CVelkPropertySheet::kPage7, 5);
    sheet->AddPageByName(CVelkPropertySheet::kPage8, 6);
    sheet->Create();
    return sheet;
  };
  auto find = [](CPropertySheet& sheet, const char* name) -> CPropertyPage* {
    for (int i = 0; i < sheet.GetPageCount(); ++i)
      if (std::string(dynamic_cast<CObject*>(sheet.GetPage(i))->GetRuntimeClass()->m_lpszClassName) == name)
        return sheet.GetPage(i);
    return nullptr;
  };
  {
    auto sheet = open();
    ASSERT_TRUE(sheet->SetActivePage(find(*sheet, CVelkPropertySheet::kPage7)));
    auto* analog = dynamic_cast<CVelkDriverPropertiesDialogPage8*>(find(*sheet, CVelkPropertySheet::kPage8));
    ASSERT_NE(analog, nullptr);
    ASSERT_TRUE(sheet->SetActivePage(analog));
    analog->ModeCombo()->setCurrentIndex(1);
    sheet->PressButton(CPropertySheet::kIdOk);
  }
  EXPECT_EQ(driver.GetAnalogOutMode(), 1);
  ASSERT_EQ(Model().WritesOf(0, 5, 0).size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(Model().WritesOf(0, 5, 0)[0].Int()) & 0x00180000u, 0x00080000u);
  auto next = open();
  EXPECT_EQ(next->GetActivePage(), find(*next, CVelkPropertySheet::kPage7));
  next->PressButton(CPropertySheet::kIdCancel);
}

}  // namespace
}  // namespace travo::test
