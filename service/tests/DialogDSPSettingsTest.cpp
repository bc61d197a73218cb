// "DSP Settings" offscreen: what opens from the profile, Load and Save
// through scripted file dialogs, browse, and what OK and Cancel store.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <string>

#include "DialogDSPSettings.h"
#include "PromptHost.h"
#include "QtText.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"
#include "testing/TestSupport.h"

namespace travo::test {
namespace {

using namespace travo::dspsettings;

class DialogDSPSettingsTest : public ::testing::Test {
 protected:
  std::string Field(CDialogDSPSettings& d, int slot) { return FromQString(d.Edit(slot)->text()); }
  std::string Stored(int slot) { return profile.GetProfileString(kSection, Slots()[size_t(slot)].key, "<none>"); }
  void Store(const Paths& paths) {
    for (int slot = 0; slot < kSlotCount; ++slot)
      profile.WriteProfileString(kSection, Slots()[size_t(slot)].key, paths[size_t(slot)]);
  }
  void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  TempDir dir;
};

TEST_F(DialogDSPSettingsTest, NothingStoredOpensEmptyAndUnchecked) {
  CDialogDSPSettings d;
  d.show();
  EXPECT_EQ(d.windowTitle(), "DSP Settings");
  for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_EQ(Field(d, slot), "") << slot;
  EXPECT_FALSE(d.CreateLogBox()->isChecked());
  static_cast<QPushButton*>(d.Control(IDOK))->click();
  for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_EQ(Stored(slot), "") << slot;
  EXPECT_EQ(profile.GetProfileInt(kSection, kCreateLogKey, -1), 0);
}

TEST_F(DialogDSPSettingsTest, LoadSetsTheReadSlotsAndCancelKeepsTheProfile) {
  const Paths stored{"b0", "c1", "d2", "m3", "k4", "l5"};
  Store(stored);
  profile.WriteProfileInt(kSection, kCreateLogKey, 1);
  WriteFile(dir.File("three.ini"), "x0\r\nx1\r\nx2\r\n");
  {
    CDialogDSPSettings d;
    d.show();
    EXPECT_TRUE(d.CreateLogBox()->isChecked());
    EXPECT_EQ(Field(d, kLogSlot), "l5");
    EXPECT_EQ(d.Edit(kLogSlot)->cursorPosition(), 2);
    prompts.PushFilePaths({dir.File("three.ini")});
    static_cast<QPushButton*>(d.Control(CDialogDSPSettings::kIdLoad))->click();
    EXPECT_EQ(d.Paths(), (Paths{"x0", "x1", "x2", "", "k4", "l5"}));
    EXPECT_EQ(Field(d, 2), "x2");
    EXPECT_EQ(Field(d, 3), "");
    static_cast<QPushButton*>(d.Control(IDCANCEL))->click();
  }
  for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_EQ(Stored(slot), stored[size_t(slot)]);

  // The same load confirmed with OK stores it.
  CDialogDSPSettings d;
  d.show();
  prompts.PushFilePaths({dir.File("three.ini")});
  d.OnLoadSettings();
  d.accept();
  EXPECT_EQ(Stored(kDiagSlot), "x2");
  EXPECT_EQ(Stored(kMainSlot), "");
  EXPECT_EQ(Stored(kConfigSlot), "k4");
  EXPECT_EQ(profile.GetProfileInt(kSection, kCreateLogKey, -1), 1);
}

TEST_F(DialogDSPSettingsTest, SaveWritesSlotOrderAndLoadRestoresEveryField) {
  const Paths stored{"/a/bios.hex", "/a/cpld.svf", "/a/diag.hex", "/a/main.hex", "/a/config.txt", "/a/boot.log"};
  Store(stored);
  CDialogDSPSettings first;
  first.show();
  first.Edit(kMainSlot)->setText("/typed/main.hex");
  first.OnFieldEdited(kMainSlot);
  prompts.PushFilePaths({dir.File("set.ini")});
  first.OnSaveSettings();
  const std::string written = [&] {
    std::ifstream in(dir.File("set.ini"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  EXPECT_EQ(written,
            "/a/bios.hex\r\n/a/cpld.svf\r\n/a/diag.hex\r\n/typed/main.hex\r\n/a/config.txt\r\n/a/boot.log\r\n");
  ASSERT_EQ(prompts.Requests().back().kind, PromptKind::FileDialog);
  EXPECT_FALSE(prompts.Requests().back().file.open);
  EXPECT_EQ(prompts.Requests().back().file.filter, "INI-Files|*.ini||");

  Store(Paths{});
  CDialogDSPSettings second;
  second.show();
  prompts.PushFilePaths({dir.File("set.ini")});
  second.OnLoadSettings();
  EXPECT_EQ(second.Paths(),
            (Paths{"/a/bios.hex", "/a/cpld.svf", "/a/diag.hex", "/typed/main.hex", "/a/config.txt", "/a/boot.log"}));
  for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_EQ(Field(second, slot), second.Paths()[size_t(slot)]);
  EXPECT_TRUE(counters.MessageBoxes().empty());
}

TEST_F(DialogDSPSettingsTest, SaveThatCannotCreateItsFileSaysSo) {
  CDialogDSPSettings d;
  d.show();
  const std::string path = dir.File("missing/folder/set.ini");
  prompts.PushFilePaths({path});
  d.OnSaveSettings();
  ASSERT_EQ(counters.MessageBoxes().size(), 1u);
  EXPECT_NE(counters.MessageBoxes()[0].text.find(path), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DialogDSPSettingsTest, BrowseTakesThePathAndCreatesOnlyANewLogFile) {
  CDialogDSPSettings d;
  d.show();
  prompts.PushFilePaths({dir.File("new.log")});
  static_cast<QPushButton*>(d.Control(Slots()[kLogSlot].browseId))->click();
  EXPECT_TRUE(std::filesystem::exists(dir.File("new.log")));
  EXPECT_EQ(Field(d, kLogSlot), dir.File("new.log"));
  const FileDialogRequest asked = prompts.Requests().back().file;
  EXPECT_TRUE(asked.open);
  EXPECT_FALSE(asked.mustExist);
  EXPECT_EQ(asked.defaultName, "*.txt");

  WriteFile(dir.File("old.log"), "kept\n");
  prompts.PushFilePaths({dir.File("old.log")});
  d.OnBrowse(kLogSlot);
  EXPECT_EQ(std::filesystem::file_size(dir.File("old.log")), 5u);

  prompts.PushFilePaths({dir.File("new.svf")});
  d.OnBrowse(kCpldSlot);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.svf")));
  EXPECT_EQ(d.Paths()[kCpldSlot], dir.File("new.svf"));
  EXPECT_EQ(prompts.Requests().back().file.folder, "");

  prompts.PushFileCancel();
  d.OnBrowse(kCpldSlot);
  EXPECT_EQ(d.Paths()[kCpldSlot], dir.File("new.svf"));

  // The log stays even when the dialog is cancelled.
  d.reject();
  EXPECT_TRUE(std::filesystem::exists(dir.File("new.log")));
  EXPECT_EQ(Stored(kLogSlot), "<none>");
}

TEST_F(DialogDSPSettingsTest, TheCheckBoxSetsTheFlagThatOkStores) {
  CDialogDSPSettings d;
  d.show();
  static_cast<QCheckBox*>(d.Control(CDialogDSPSettings::kIdCreateLog))->click();
  EXPECT_TRUE(d.CreateLog());
  d.accept();
  EXPECT_EQ(profile.GetProfileInt(kSection, kCreateLogKey, -1), 1);
}

}  // namespace
}  // namespace travo::test
