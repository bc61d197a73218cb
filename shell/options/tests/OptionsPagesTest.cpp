// The options pages in a sheet, offscreen: what each page shows, what OK and
// Apply write, and the checks on input.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "AppDesktop.h"
#include "FormattedEdits.h"
#include "options/OptionsPages.h"
#include "tests/ShellTestSupport.h"
#include "toolbars/ToolTipListCtrl.h"

namespace shelltest {
namespace {

using travo::options::OptionsContext;

class FakeMultimeter : public travo::options::IMultimeter {
 public:
  void SetPort(int p) override { calls.push_back("port " + std::to_string(p)); }
  int Connect() override {
    calls.push_back("connect");
    return 0;
  }
  void SavePort() override { calls.push_back("save"); }
  double ReadValue() override { return 23.456; }
  std::vector<std::string> calls;
};

class FakeGpibLink : public travo::IGpibMasterLink {
 public:
  int Open(const std::string& serial) override {
    opened.push_back(serial);
    open = true;
    return 0;
  }
  int Close(int) override {
    open = false;
    return 0;
  }
  bool IsOpen() override { return open; }
  std::vector<std::string> opened;
  bool open = false;
};

class OptionsPagesTest : public ShellTest {
 protected:
  OptionsPagesTest() {
    context.multimeter = &meter;
    context.enumerateUsbSerials = [this] { return usbSerials; };
    context.ipAddressText = [this] { return address; };
    context.chooseFolder = [this](std::string& folder, const std::string& filter, QWidget*) {
      chooserStart = folder;
      chooserFilter = filter;
      if (chosenFolder.empty()) return false;
      folder = chosenFolder;
      return true;
    };
    app->SetGpibMasterLink(&gpib);
  }
  ~OptionsPagesTest() override { app->SetGpibMasterLink(nullptr); }

  // The page alone in a shown sheet, so it has become active once.
  template <typename Page>
  Page& Show() {
    sheet = std::make_unique<CPropertySheet>(QStringLiteral("Options"));
    auto* page = new Page(context);
    sheet->AddPage(page);
    sheet->Create();
    return *page;
  }
  template <typename Widget>
  Widget* Control(int id) {
    Widget* widget = sheet->findChild<Widget*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }
  void LeaveEdit(QWidget* edit) {
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
  }
  static QStringList Rows(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(0);
    return rows;
  }
  static void Select(QTreeWidget* list, const QString& text) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == text) {
        list->setCurrentItem(list->topLevelItem(i));
        list->topLevelItem(i)->setSelected(true);
      }
  }
  std::string SettingsFile() { return app->GetCommonDataFolder() + CTrevanorApp::kSettingsFile; }

  FakeMultimeter meter;
  FakeGpibLink gpib;
  std::vector<std::string> usbSerials;
  std::string address = "192.168.1.20";
  std::string chosenFolder;
  std::string chooserStart;
  std::string chooserFilter;
  OptionsContext context{*app};
  std::unique_ptr<CPropertySheet> sheet;
};

TEST_F(OptionsPagesTest, ShownPageBecomesTheStartPageOfTheNextSheet) {
  Show<COptionsDialogPage5>();
  EXPECT_EQ(app->GetSettingString("OptionsDialog", "Sheet", ""), "COptionsDialogPage5");
}

TEST_F(OptionsPagesTest, GeneralCopiesTheBoxesAndModeChangesAskForARestart) {
  app->m_bPlaySounds = 0;
  app->m_bKioskMode = 1;
  COptionsDialogPage1& page = Show<COptionsDialogPage1>();
  EXPECT_TRUE(page.IsModified());
  EXPECT_FALSE(Control<QCheckBox>(1055)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(1046)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(1047)->isChecked());

  // Emulation mode clicked on and off again: the value is as before, but
  // the restart request stands.
  Control<QCheckBox>(1048)->click();
  Control<QCheckBox>(1048)->click();
  EXPECT_EQ(app->m_bRestartRequested, 1);
  EXPECT_EQ(app->m_bEmulationMode, 0);

  Control<QCheckBox>(1055)->click();
  Control<QCheckBox>(1056)->click();
  Control<QCheckBox>(1057)->click();
  EXPECT_EQ(app->m_bPlaySounds, 0) << "nothing is copied before OK";
  sheet->PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(app->m_bPlaySounds, 1);
  EXPECT_EQ(app->m_bAutoSelectDevice, 1);
  EXPECT_EQ(app->m_bModeViewer, 1);
  EXPECT_EQ(app->m_bKioskMode, 1);
  EXPECT_EQ(app->m_bShowSplash, 1);
}

TEST_F(OptionsPagesTest, GeneralStoresItsOptionsOnApplyButNotTheRestartOnes) {
  // Every box starts ticked, in memory and stored; the stored options are
  // what applications read while running.
  const struct {
    int id;
    int CTrevanorApp::*member;
    const char* key;
    int storedAfterApply;  // the restart-applied ones stay as stored
  } boxes[] = {{1047, &CTrevanorApp::m_bShowSplash, "ShowSplashOnStartup", 0},
               {1051, &CTrevanorApp::m_bPreventStandby, "PreventStandby", 0},
               {1052, &CTrevanorApp::m_bShowHelp, "ShowHelp", 0},
               {1053, &CTrevanorApp::m_bMinimizeOnStartup, "MinimizeOnStartup", 0},
               {1054, &CTrevanorApp::m_bAutoCheckForUpdates, "AutoCheckForUpdates", 0},
               {1055, &CTrevanorApp::m_bPlaySounds, "PlaySounds", 0},
               {1050, &CTrevanorApp::m_bUseRavineSweep, "UseRavineSweep", 0},
               {1048, &CTrevanorApp::m_bEmulationMode, "EmulationMode", 1},
               {1057, &CTrevanorApp::m_bModeViewer, "ModeViewer", 1}};
  for (const auto& box : boxes) {
    app.get()->*box.member = 1;
    app->WriteSettingInt("Options", box.key, 1);
  }
  Show<COptionsDialogPage1>();
  for (const auto& box : boxes) Control<QCheckBox>(box.id)->click();
  sheet->PressButton(CPropertySheet::kIdApply);
  for (const auto& box : boxes) {
    EXPECT_EQ(app.get()->*box.member, 0) << box.key;
    EXPECT_EQ(app->GetSettingInt("Options", box.key, -1), box.storedAfterApply) << box.key;
  }
}

TEST_F(OptionsPagesTest, GeneralForgetsTheSkippedDialogs) {
  app->WriteSettingInt("DontAskAgain", "SomeQuestionFlag", 1);
  Show<COptionsDialogPage1>();
  Control<QPushButton>(1116)->click();
  EXPECT_EQ(app->GetSettingInt("DontAskAgain", "SomeQuestionFlag", -1), 0);
}

TEST_F(OptionsPagesTest, PathSettingsTakeFoldersWithASeparatorAndACleanCount) {
  const std::string base = QDir::tempPath().toStdString();
  app->m_Folders.DocPath() = base + "/docs/";
  app->m_Folders.HistoryPath() = base + "/history";
  app->m_Folders.HistorySpace() = "100";
  COptionsDialogPage10& page = Show<COptionsDialogPage10>();
  EXPECT_TRUE(page.IsModified());
  auto* count = Control<CEditFormat>(40021);
  EXPECT_EQ(count->text(), QStringLiteral("100"));

  const struct {
    const char* typed;
    const char* shown;
  } counts[] = {{"-5", "0"}, {"12.9", "12"}, {"x", "0"}};
  for (const auto& c : counts) {
    page.SetModified(false);
    count->Type(c.typed);
    LeaveEdit(count);
    EXPECT_EQ(count->text(), QString::fromUtf8(c.shown)) << c.typed;
    EXPECT_TRUE(page.IsModified());
  }

  // "..." starts at the path shown and puts the chosen folder there;
  // cancelling the chooser leaves the path.
  chosenFolder = base + "/chosen";
  Control<QPushButton>(1299)->click();
  EXPECT_EQ(chooserStart, base + "/docs/");
  EXPECT_EQ(chooserFilter, COptionsDialogPage10::kFolderFilter);
  EXPECT_EQ(Control<CFilenameEdit>(1298)->GetFilename(), base + "/chosen");
  chosenFolder.clear();
  Control<QPushButton>(1301)->click();
  EXPECT_EQ(Control<CFilenameEdit>(1300)->GetFilename(), base + "/history");

  sheet->PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(app->m_Folders.DocPath(), base + "/chosen/");
  EXPECT_EQ(app->m_Folders.HistoryPath(), base + "/history/");
  EXPECT_EQ(app->m_Folders.HistorySpace(), "0");
  // The folders are made at once.
  EXPECT_TRUE(std::filesystem::is_directory(base + "/chosen"));
  EXPECT_TRUE(std::filesystem::is_directory(base + "/history"));
}

TEST_F(OptionsPagesTest, CalibrationReadsTheMeterAndStoresItsPort) {
  app->WriteSettingInt("DMM3850", "ComPortNo", 4);
  COptionsDialogPage3& page = Show<COptionsDialogPage3>();
  auto* port = Control<CEditFormat>(1147);
  EXPECT_EQ(port->text(), QStringLiteral("4"));
  Control<QPushButton>(1115)->click();
  EXPECT_EQ(Control<CEditFormat>(1148)->text(), QStringLiteral("23.46"));

  EXPECT_FALSE(page.IsModified());
  port->Type("7");
  LeaveEdit(port);
  EXPECT_TRUE(page.IsModified());
  sheet->PressButton(CPropertySheet::kIdApply);
  EXPECT_EQ(meter.calls, (std::vector<std::string>{"port 7", "connect", "save"}));
}

TEST_F(OptionsPagesTest, AnalysisListsMoveRowsBetweenChosenAndAvailable) {
  app->SetDisplayPropertiesList({1, 0});
  COptionsDialogPage11& page = Show<COptionsDialogPage11>();
  auto* chosen = Control<CToolTipListCtrl>(1007);
  auto* available = Control<CToolTipListCtrl>(1008);
  const std::vector<std::string>& names = app->GetEvaluationNames();
  auto name = [&](int row) { return QString::fromStdString(names[static_cast<size_t>(row)]); };
  EXPECT_EQ(Rows(chosen), (QStringList{name(1), name(0)}));
  EXPECT_EQ(available->topLevelItemCount(), 14);
  EXPECT_EQ(available->headerItem()->text(0), QStringLiteral("Property"));

  // "<--" appends the row; the row now at the same place of the available
  // list is selected.
  Select(available, name(5));
  Control<QPushButton>(1381)->click();
  EXPECT_EQ(page.List(), (std::vector<int>{1, 0, 5}));
  EXPECT_EQ(Rows(chosen), (QStringList{name(1), name(0), name(5)}));
  ASSERT_NE(available->currentItem(), nullptr);
  EXPECT_EQ(available->currentItem()->text(0), name(6));
  // A double click on an available row is "<--" too.
  emit available->itemDoubleClicked(available->currentItem(), 0);
  EXPECT_EQ(page.List(), (std::vector<int>{1, 0, 5, 6}));

  // "-->" on the last row: the new last row is selected.
  Select(chosen, name(6));
  Control<QPushButton>(1116)->click();
  EXPECT_EQ(page.List(), (std::vector<int>{1, 0, 5}));
  ASSERT_NE(chosen->currentItem(), nullptr);
  EXPECT_EQ(chosen->currentItem()->text(0), name(5));

  Control<QPushButton>(1118)->click();
  EXPECT_EQ(page.List().size(), 16u);
  EXPECT_EQ(available->topLevelItemCount(), 0);
  Control<QPushButton>(1119)->click();
  EXPECT_TRUE(page.List().empty());
  EXPECT_EQ(available->topLevelItemCount(), 16);
  Control<QPushButton>(1117)->click();
  EXPECT_EQ(page.List(), CTrevanorApp::DefaultDisplayPropertiesList());
  EXPECT_TRUE(page.IsModified());

  EXPECT_EQ(app->GetDisplayPropertiesList(), (std::vector<int>{1, 0})) << "nothing before Apply";
  sheet->PressButton(CPropertySheet::kIdApply);
  EXPECT_EQ(app->GetDisplayPropertiesList(), CTrevanorApp::DefaultDisplayPropertiesList());
}

TEST_F(OptionsPagesTest, AnalysisRowHeldTwiceIsListedOnceAndRemovedAtOnce) {
  app->SetDisplayPropertiesList({3, 2, 3});
  COptionsDialogPage11& page = Show<COptionsDialogPage11>();
  auto* chosen = Control<CToolTipListCtrl>(1007);
  const QString three = QString::fromStdString(app->GetEvaluationNames()[3]);
  EXPECT_EQ(Rows(chosen).size(), 2);
  Select(chosen, three);
  emit chosen->itemDoubleClicked(chosen->currentItem(), 0);
  EXPECT_EQ(page.List(), std::vector<int>{2});
  // The only row left is selected; removing it leaves no selection.
  ASSERT_NE(chosen->currentItem(), nullptr);
  Control<QPushButton>(1116)->click();
  EXPECT_TRUE(page.List().empty());
  EXPECT_EQ(chosen->currentItem(), nullptr);
}

TEST_F(OptionsPagesTest, MatlabCommandsAreTakenOnApply) {
  COptionsDialogPage4& page = Show<COptionsDialogPage4>();
  EXPECT_EQ(Control<QLineEdit>(1149)->text(), QStringLiteral("OnExportSOP;"));
  EXPECT_FALSE(page.IsModified());
  Control<QLineEdit>(1150)->setText(QStringLiteral("disp(1);"));
  EXPECT_TRUE(page.IsModified());
  sheet->PressButton(CPropertySheet::kIdApply);
  EXPECT_EQ(app->m_strMatlabExportPMD, "disp(1);");
  EXPECT_EQ(app->m_strMatlabExportSOP, "OnExportSOP;");
}

TEST_F(OptionsPagesTest, RemoteGpibPreselectsTheStoredInstrumentAndSetsTheInterface) {
  usbSerials = {"M00111", "M00222"};
  app->WriteSettingString("Options", "USBGPIBInterfaceSN", "m00222");
  app->LoadSettings();
  COptionsDialogPage5& page = Show<COptionsDialogPage5>();
  auto* list = Control<QComboBox>(1227);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(0), QStringLiteral("PC internal (VISA)"));
  EXPECT_EQ(list->itemText(1), QStringLiteral("Instrument M00111"));
  EXPECT_EQ(list->currentIndex(), 2);

  list->setCurrentIndex(1);
  EXPECT_TRUE(page.IsModified());
  sheet->PressButton(CPropertySheet::kIdApply);
  EXPECT_EQ(gpib.opened, std::vector<std::string>{"M00111"});
  EXPECT_EQ(app->GetGPIBMasterDescriptor(), "M00111");

  // Back to the computer's own interface: the master is no longer kept.
  app->WriteSettingInt("", "KeepGPIBMaster", 1);
  list->setCurrentIndex(0);
  sheet->PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(app->GetGPIBMasterDescriptor(), "");
  EXPECT_EQ(app->GetSettingInt("", "KeepGPIBMaster", -1), 0);
}

TEST_F(OptionsPagesTest, SnapshotInfoIsSavedAtOnce) {
  std::filesystem::remove(SettingsFile());
  COptionsDialogPage6& page = Show<COptionsDialogPage6>();
  EXPECT_EQ(Control<QLineEdit>(1151)->text(), QStringLiteral("Default"));
  Control<QLineEdit>(1149)->setText(QStringLiteral("Fibre 7"));
  LeaveEdit(Control<QLineEdit>(1149));
  EXPECT_TRUE(page.IsModified());
  sheet->PressButton(CPropertySheet::kIdApply);
  EXPECT_EQ(app->GetSettingString("", "SnpTitle", ""), "Fibre 7");
  EXPECT_EQ(app->GetSettingString("", "SnpOperator", ""), "Default");
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
}

TEST_F(OptionsPagesTest, QuickSaveTemplateAlwaysKeepsTheCounter) {
  COptionsDialogPage7& page = Show<COptionsDialogPage7>();
  auto* edit = Control<QLineEdit>(1300);
  EXPECT_EQ(edit->text(), QStringLiteral("%D_%C"));
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {{"%D", "%D_%C"}, {"%C_%T", "%C_%T"}};
  for (const auto& c : cases) {
    std::filesystem::remove(SettingsFile());
    edit->setText(QString::fromUtf8(c.typed));
    EXPECT_TRUE(page.IsModified());
    sheet->PressButton(CPropertySheet::kIdApply);
    EXPECT_EQ(app->GetSettingString("Options", "QuickSaveTemplate", ""), c.stored) << c.typed;
    EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
  }
  Control<QPushButton>(1115)->click();
  EXPECT_EQ(edit->text(), QStringLiteral("%D_%C"));
  EXPECT_TRUE(page.IsModified());
}

TEST_F(OptionsPagesTest, RemoteServerShowsTheAddressAndAChangeAsksForARestart) {
  const struct {
    std::string address;
    const char* shown;
  } addresses[] = {{"10.0.0.5", "10.0.0.5"}, {"", "0.0.0.0"}};
  for (const auto& a : addresses) {
    address = a.address;
    Show<COptionsDialogPage9>();
    EXPECT_EQ(Control<QLabel>(1375)->text(), QString::fromUtf8(a.shown));
  }

  // OK with the box as it was: no restart.
  sheet->PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(app->m_bRestartRequested, 0);

  Show<COptionsDialogPage9>();
  auto* enable = Control<QCheckBox>(1145);
  EXPECT_FALSE(enable->isChecked());
  enable->click();
  sheet->PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(app->m_bModeRemoteActivated, 1);
  EXPECT_EQ(app->m_bRestartRequested, 1);
}

TEST_F(OptionsPagesTest, APageNeverShownIsNotApplied) {
  sheet = std::make_unique<CPropertySheet>(QStringLiteral("Options"));
  sheet->AddPage(new COptionsDialogPage4(context));
  auto* page7 = new COptionsDialogPage7(context);
  sheet->AddPage(page7);
  sheet->Create();
  app->m_strMatlabExportSOP = "changed elsewhere;";
  page7->OnOK();
  EXPECT_EQ(app->GetSettingString("Options", "QuickSaveTemplate", "unset"), "unset");
  sheet->PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(app->m_strMatlabExportSOP, "OnExportSOP;") << "the shown page wrote what it showed";
}

}  // namespace
}  // namespace shelltest
