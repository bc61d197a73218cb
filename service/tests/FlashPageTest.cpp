// The flash file-system page offscreen on the simulated instrument: what the
// two sides show, the buttons through to the instrument's volume and the
// scratch folder, the "Yes, All!" box, Enter in the path edit, the kept
// folder and the hooks for the desktop opener and the module-string dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Crc16.h"
#include "FormattedEdits.h"
#include "MessageBoxes.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "VelkDriverPropertiesDialogPage3.h"
#include "VelkModelDriver.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;
using Page3 = CVelkDriverPropertiesDialogPage3;

std::vector<std::string> Texts(const QComboBox* combo) {
  std::vector<std::string> texts;
  for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i).toStdString());
  return texts;
}

std::vector<std::string> Texts(const QTreeWidget* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(list->topLevelItem(i)->text(0).toStdString());
  return texts;
}

void Select(QTreeWidget* list, const std::vector<std::string>& names) {
  list->clearSelection();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    for (const std::string& name : names)
      if (list->topLevelItem(i)->text(0).toStdString() == name) list->topLevelItem(i)->setSelected(true);
}

// Answers each "Choose Action" box with the next of `answers` once it is up
// (progress windows pump events before the box opens, so it is looked for
// on every turn of the event loop while the object lives).
class ActionBoxAnswers {
 public:
  explicit ActionBoxAnswers(std::vector<int> answers) : m_answers(std::move(answers)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* box = dynamic_cast<CMessageboxDialog*>(QApplication::activeModalWidget());
      if (!box || m_answers.empty() || !box->isVisible()) return;
      const int answer = m_answers.front();
      m_answers.erase(m_answers.begin());
      ++m_asked;
      box->done(answer);
    });
    m_timer.start(0);
  }
  int Asked() const { return m_asked; }

 private:
  std::vector<int> m_answers;
  int m_asked = 0;
  QTimer m_timer;
};

TEST(FlashPage, IsMadeByClassName) {
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CVelkDriverPropertiesDialogPage3"));
  auto* page = dynamic_cast<Page3*>(object.get());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Caption(), QStringLiteral("DSP FSbrowser"));
}

class FlashPageTest : public VelkModelDriverTest {
 protected:
  void SetUp() override {
    VelkModelDriverTest::SetUp();
    files = &model->Files();
    files->PutFile("DSPFLASH", "ModuleString.txt", std::string("MDL=KX-3;"));
    files->PutFile("DSPFLASH", "cal.bin", std::vector<uint8_t>{1, 2, 3, 0, 5});
    files->PutFile("FIRMWARE", "fw.dsp", std::string("image"));
    PutPc("local.txt", "local");
    profile.WriteProfileString(Page3::kProfileSection, Page3::kProfileKey, folder.Path().string());
  }
  void TearDown() override {
    Page3::SetFileOpener({});
    Page3::SetModuleStringEditor({});
    VelkModelDriverTest::TearDown();
  }
  Page3& OpenPage() {
    page = std::make_unique<Page3>();
    page->SetDriver(driver);
    page->OnSetActive();
    return *page;
  }
  void PutPc(const std::string& name, const std::string& content) {
    std::ofstream(folder.File(name), std::ios::binary) << content;
  }
  std::string PcText(const std::string& name) {
    std::ifstream in(folder.File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const PromptRecord& record : host.Requests())
      if (record.kind == PromptKind::MessageBox) texts.push_back(record.text);
    return texts;
  }

  TempDir folder;
  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  ScriptedPromptHost host;
  ScopedPromptHost scopedHost{host};
  sim::SimVelkFiles* files = nullptr;
  std::unique_ptr<Page3> page;
};

TEST_F(FlashPageTest, ShowsBothSides) {
  Page3& p = OpenPage();
  EXPECT_TRUE(driver->IsConnected());
  EXPECT_TRUE(p.CompareEnable()->isChecked());
  EXPECT_EQ(p.PathEdit()->text().toStdString(), folder.Path().string());
  EXPECT_EQ(Texts(p.PcList()), std::vector<std::string>{"local.txt"});
  EXPECT_EQ(Texts(p.VolumeBox()), (std::vector<std::string>{"DSPFLASH", "FIRMWARE", "FIRMWARE2"}));
  EXPECT_EQ(Texts(p.InstrumentList()), (std::vector<std::string>{"ModuleString.txt", "cal.bin"}));
  EXPECT_EQ(p.NumberField(Page3::kIdVolumeSize)->text(), QStringLiteral("1048576"));
  p.VolumeBox()->setCurrentIndex(1);
  EXPECT_EQ(Texts(p.InstrumentList()), std::vector<std::string>{"fw.dsp"});

  Select(p.InstrumentList(), {"fw.dsp"});
  emit p.InstrumentList()->itemClicked(p.InstrumentList()->topLevelItem(0), 0);
  EXPECT_EQ(p.NumberField(Page3::kIdFileSize)->text(), QStringLiteral("5"));
  p.Button(Page3::kIdChecksum)->click();
  const std::string image = "image";
  char expected[8];
  std::snprintf(expected, sizeof expected, "%04X",
                UpdateCRC16(0, reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  EXPECT_EQ(p.CrcEdit()->text().toStdString(), expected);
}

TEST_F(FlashPageTest, EmptyProfileStartsInTheHomeFolder) {
  profile.WriteProfileString(Page3::kProfileSection, Page3::kProfileKey, "");
  Page3& p = OpenPage();
  EXPECT_EQ(p.PcFolder(), QDir::homePath().toStdString());
  // OK keeps the folder shown.
  p.PathEdit()->setText(QString::fromStdString(folder.Path().string()));
  p.TakePathEdit();
  p.OnOK();
  EXPECT_EQ(profile.GetProfileString(Page3::kProfileSection, Page3::kProfileKey, "?"), folder.Path().string());
}

TEST_F(FlashPageTest, DownloadAndUploadReachTheOtherSide) {
  Page3& p = OpenPage();
  PutPc("cal.bin", "old");
  Select(p.InstrumentList(), {"ModuleString.txt", "cal.bin"});
  ActionBoxAnswers cancel({IDCANCEL});
  p.Button(Page3::kIdDownload)->click();
  EXPECT_EQ(cancel.Asked(), 1);
  EXPECT_EQ(PcText("ModuleString.txt"), "MDL=KX-3;");
  // The existing file was asked about and the user cancelled.
  EXPECT_EQ(PcText("cal.bin"), "old");
  Select(p.InstrumentList(), {"cal.bin"});
  ActionBoxAnswers yesAll({CMessageboxDialog::kYesAll});
  p.Button(Page3::kIdDownload)->click();
  EXPECT_EQ(yesAll.Asked(), 1);
  EXPECT_EQ(PcText("cal.bin"), std::string("\x01\x02\x03\x00\x05", 5));
  std::vector<std::string> shown = Texts(p.PcList());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"ModuleString.txt", "cal.bin", "local.txt"}));

  // Up again, then compared because "Enable Filecompare" is ticked.
  Select(p.PcList(), {"local.txt"});
  p.InstrumentList()->clearSelection();
  p.Button(Page3::kIdUpload)->click();
  EXPECT_EQ(files->File("DSPFLASH", "local.txt"), (std::vector<uint8_t>{'l', 'o', 'c', 'a', 'l'}));
  EXPECT_EQ(MessageTexts().back(), FlashTransfer::kFilesIdentical);
  EXPECT_EQ(Texts(p.InstrumentList()), (std::vector<std::string>{"ModuleString.txt", "cal.bin", "local.txt"}));
}

TEST_F(FlashPageTest, RejectedUploadShowsTheDriverError) {
  Page3& p = OpenPage();
  files->SetWriteStatus("local.txt", 17);
  Select(p.PcList(), {"local.txt"});
  p.Button(Page3::kIdUpload)->click();
  ASSERT_FALSE(MessageTexts().empty());
  EXPECT_EQ(MessageTexts().back().rfind(FlashTransfer::kUploadFailedTitle, 0), 0u) << MessageTexts().back();
}

TEST_F(FlashPageTest, ANameTooLongEndsTheRunButTheFilesBeforeItAreComparedAndShown) {
  Page3& p = OpenPage();
  const std::string longName = std::string(28, 'n') + ".txt";  // 32 characters
  PutPc(longName, "long");
  PutPc("a.txt", "first");
  p.ReadPcFolder();
  // On the instrument, but not yet in the page's list: shown once the
  // volume is read again.
  files->PutFile("DSPFLASH", "placed.bin", std::string("x"));
  const std::vector<std::string> order = Texts(p.PcList());  // the folder's order
  const bool aBeforeLong =
      std::find(order.begin(), order.end(), "a.txt") < std::find(order.begin(), order.end(), longName);
  Select(p.PcList(), {"a.txt", longName});
  p.InstrumentList()->clearSelection();
  p.Button(Page3::kIdUpload)->click();

  // The files before the long name are written, the long one and the rest not.
  EXPECT_EQ(files->File("DSPFLASH", "a.txt").has_value(), aBeforeLong) << ::testing::PrintToString(order);
  EXPECT_FALSE(files->File("DSPFLASH", longName).has_value());
  const std::vector<std::string> texts = MessageTexts();
  const auto warning = std::find(texts.begin(), texts.end(), FlashTransfer::kNameTooLong);
  ASSERT_NE(warning, texts.end());
  // The compare followed (it finds the long file missing on the instrument),
  // then the volume was read again.
  EXPECT_NE(std::find(warning + 1, texts.end(), "file \"" + longName + "\" not found on flash!"), texts.end());
  const std::vector<std::string> shown = Texts(p.InstrumentList());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "placed.bin"), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "a.txt") != shown.end(), aBeforeLong);
}

TEST_F(FlashPageTest, DeleteFormatAndReboot) {
  Page3& p = OpenPage();
  Select(p.InstrumentList(), {"ModuleString.txt", "cal.bin"});
  ActionBoxAnswers yesAll({CMessageboxDialog::kYesAll});
  p.Button(Page3::kIdDelete)->click();
  EXPECT_EQ(yesAll.Asked(), 1);
  EXPECT_TRUE(files->Files("DSPFLASH").empty());
  EXPECT_EQ(p.InstrumentList()->topLevelItemCount(), 0);

  p.VolumeBox()->setCurrentIndex(1);
  host.PushMessageBoxResult(IDNO);
  p.Button(Page3::kIdFormat)->click();
  EXPECT_EQ(files->Files("FIRMWARE").size(), 1u);
  host.PushMessageBoxResult(IDYES);
  p.Button(Page3::kIdFormat)->click();
  EXPECT_TRUE(files->Files("FIRMWARE").empty());
  EXPECT_EQ(MessageTexts().back(), "FlashFSFormat\rOK.");

  p.Button(Page3::kIdReboot)->click();
  EXPECT_EQ(files->Class1Command2Count(), 1);
}

TEST_F(FlashPageTest, EnterInThePathEditReloadsAndKeepsTheDialog) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  page = std::make_unique<Page3>();
  page->SetDriver(driver);
  layout->addWidget(page.get());
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setDefault(true);
  layout->addWidget(ok);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  dialog.show();
  page->OnSetActive();
  TempDir other;
  std::ofstream(other.File("other.bin")) << "x";
  page->PathEdit()->setFocus();
  page->PathEdit()->setText(QString::fromStdString(other.Path().string()));
  QTest::keyClick(page->PathEdit(), Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(page->PcFolder(), other.Path().string());
  EXPECT_EQ(Texts(page->PcList()), std::vector<std::string>{"other.bin"});
  layout->removeWidget(page.get());
  page->setParent(nullptr);
}

TEST_F(FlashPageTest, HooksGetTheFileAndTheDriver) {
  Page3& p = OpenPage();
  std::string opened;
  Page3::SetFileOpener([&](const std::string& file, const std::string&) {
    opened = file;
    return 42;
  });
  Select(p.PcList(), {"local.txt"});
  p.Button(Page3::kIdEdit)->click();
  EXPECT_EQ(opened, folder.File("local.txt"));

  CVelkDriverGeneric* given = nullptr;
  Page3::SetModuleStringEditor([&](QWidget*, CVelkDriverGeneric* d) { given = d; });
  p.Button(Page3::kIdModuleString)->click();
  EXPECT_EQ(given, driver);
}

}  // namespace
}  // namespace travo::test
