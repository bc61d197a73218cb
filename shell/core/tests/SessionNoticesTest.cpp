// The session's notices: one channel to standard error and the log (held
// until the log is open), the start's notices in one box, the notes of the
// session before, and the exit's losses said once.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "GlobalProtocol.h"
#include "Paths.h"
#include "PropertyList.h"
#include "SessionNotices.h"
#include "TestSupport.h"

namespace apptest {
namespace {

using SessionNoticesTest = AppTest;

std::string Folder() { return travo::GetCommonAppDataFolder() + "Trevanor/"; }

size_t CountOf(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// The start reads its settings before it opens the log: what it says of
// them reached standard error only, never the log.
TEST_F(SessionNoticesTest, WhatIsSaidBeforeTheLogIsOpenReachesItOnceAndInOrder) {
  // Words of this run only: the log of the process outlives a repeat.
  static int run = 0;
  const std::string mark = " #" + std::to_string(++run) + " " + std::to_string(::getpid());
  const std::string words[] = {"first word" + mark, "second word" + mark, "third word" + mark};
  travo::SessionNotices& notices = app->Notices();
  g_GlobalProtocol.Close();
  ::testing::internal::CaptureStderr();
  notices.Say(words[0]);
  notices.AddStartNotice(words[1]);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "Travo: " + words[0] + "\nTravo: " + words[1] + "\n");

  g_GlobalProtocol.Open();
  const std::string path = g_GlobalProtocol.GetPath();
  notices.LogOpened();
  ::testing::internal::CaptureStderr();
  notices.Say(words[2]);
  notices.LogOpened();
  ::testing::internal::GetCapturedStderr();
  g_GlobalProtocol.Close();

  const std::string log = travo::test::ReadText(path);
  size_t last = 0;
  for (const std::string& word : words) {
    const size_t at = log.find(word);
    ASSERT_NE(at, std::string::npos) << word << "\n" << log;
    EXPECT_GE(at, last) << word;
    last = at;
    EXPECT_EQ(CountOf(log, word), 1u) << word;
  }
}

// A damaged settings file, the notes of a session ended by a stop that lost
// its settings, and an unwritable folder: one box and one status text for
// all of them, told once, after which nothing waits.
TEST_F(SessionNoticesTest, EveryNoticeOfTheStartGoesIntoOneBox) {
  std::filesystem::create_directories(Folder());
  travo::test::WriteText(Folder() + CTrevanorApp::kSettingsFile, "cut");
  travo::test::WriteText(Folder() + travo::SessionNotices::kSettingsLostNote, "Settings not saved in /x: full");
  travo::test::WriteText(Folder() + travo::SessionNotices::kRecoveredNote, "Unsaved changes of A kept in /y\n");
  ::testing::internal::CaptureStderr();
  app->LoadSettings();
  app->TellFolderProblems({"Could not create document directory /z/: Read-only file system."});
  const std::string said = ::testing::internal::GetCapturedStderr();

  const size_t asked = prompts.Requests().size();
  const std::string told = app->Notices().TellStartNotices();
  dispatcher.RunPending();
  ASSERT_EQ(prompts.Requests().size(), asked + 1);
  EXPECT_EQ(prompts.Requests().back().text, told);
  EXPECT_EQ(app->GetLastStatus(), told);
  for (const std::string& part :
       {"The settings file " + Folder() + "travo_settings.cfg is damaged: ",
        std::string("The last session was ended by a stop signal. Its unsaved work was kept:\nUnsaved changes of A "
                    "kept in /y"),
        std::string("The settings of the last session were not saved:\nSettings not saved in /x: full"),
        std::string("Travo cannot write in these folders, so what it keeps there will be lost:\nCould not create "
                    "document directory /z/: Read-only file system.")}) {
    EXPECT_EQ(CountOf(told, part), 1u) << part << "\n" << told;
    // On standard error every line of it says whose it is.
    std::string lines = "Travo: " + part;
    for (size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 1))
      lines.insert(at + 1, "Travo: ");
    EXPECT_EQ(CountOf(said, lines), 1u) << lines << "\n" << said;
  }
  // The notes were taken: told once.
  EXPECT_FALSE(std::filesystem::exists(Folder() + travo::SessionNotices::kSettingsLostNote));
  EXPECT_FALSE(std::filesystem::exists(Folder() + travo::SessionNotices::kRecoveredNote));
  EXPECT_EQ(app->Notices().TellStartNotices(), "");
  dispatcher.RunPending();
  EXPECT_EQ(prompts.Requests().size(), asked + 1);

  // The window library's box takes it instead of the prompt host.
  std::vector<std::string> boxes;
  app->Notices().SetBox([&boxes](const std::string& text) { boxes.push_back(text); });
  app->Notices().AddStartNotice("one");
  app->Notices().AddStartNotice("two");
  EXPECT_EQ(app->Notices().TellStartNotices(), "one\n\ntwo");
  dispatcher.RunPending();
  EXPECT_EQ(boxes, std::vector<std::string>{"one\n\ntwo"});
  EXPECT_EQ(prompts.Requests().size(), asked + 1);
  EXPECT_EQ(app->GetLastStatus(), "one\n\ntwo");
}

// The note of settings lost says which settings this start began with: the
// ones saved before it, what could be read of them when that file is
// damaged (told beside it), or, on a first start, the defaults.
TEST_F(SessionNoticesTest, TheLostSettingsNoteSaysWhatThisStartBeganWith) {
  enum class Saved { kNone, kWhole, kDamaged };
  const struct {
    const char* name;
    Saved saved;
    const char* ending;
  } cases[] = {
      {"settings saved before", Saved::kWhole, "\nThis session started with the settings saved before it."},
      {"first start", Saved::kNone, "\nNo settings were saved before it: this session started with the defaults."},
      {"damaged settings", Saved::kDamaged,
       "\nThe settings saved before it are damaged: this session started with what could be read of them and the "
       "defaults for the rest."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    const std::string settingsPath = Folder() + CTrevanorApp::kSettingsFile;
    if (c.saved != Saved::kNone) {
      CPropertyList saved;
      saved.SetString("Mark", "saved");
      saved.SetString("Other", "cut away");
      ASSERT_EQ(saved.SaveBinary(settingsPath), 0);
    }
    if (c.saved == Saved::kDamaged)
      std::filesystem::resize_file(settingsPath, std::filesystem::file_size(settingsPath) - 4);
    travo::test::WriteText(Folder() + travo::SessionNotices::kSettingsLostNote,
                           "Settings not saved: the stop ended the program before they were saved");
    app.reset();
    app = std::make_unique<CTrevanorApp>();
    app->InstallServices();
    ::testing::internal::CaptureStderr();
    app->LoadSettings();
    ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> notices = app->Notices().PendingStartNotices();
    // A damaged file is told first, saying what of it is used.
    ASSERT_EQ(notices.size(), c.saved == Saved::kDamaged ? 2u : 1u);
    if (c.saved == Saved::kDamaged) {
      EXPECT_NE(notices[0].find("What could be read of it (1 entries) is used"), std::string::npos) << notices[0];
    }
    EXPECT_EQ(notices.back(),
              std::string("The settings of the last session were not saved:\nSettings not saved: the stop ended the "
                          "program before they were saved") +
                  c.ending);
  }
}

// A stop's save and the exit's save that meet the same loss (a read-only
// home) say it once; the note for the next start holds it; a later save
// that holds takes the note away.
TEST_F(SessionNoticesTest, ExitLossesAreSaidOnceAndNotedUntilASaveHolds) {
  std::filesystem::create_directories(Folder());
  travo::SessionNotices& notices = app->Notices();
  const std::vector<std::string> losses = {"Settings not saved in /a: read-only", "Settings not saved in /b: full"};
  ::testing::internal::CaptureStderr();
  notices.KeepSettingsLosses(losses);
  notices.KeepSettingsLosses(losses);
  notices.KeepSettingsLosses({losses[0], "Report settings not saved in /c: gone"});
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "Travo: Settings not saved in /a: read-only\nTravo: Settings not saved in /b: full\n"
            "Travo: Report settings not saved in /c: gone\n");
  EXPECT_TRUE(notices.SettingsLost());
  EXPECT_EQ(travo::test::ReadText(notices.SettingsLostNotePath()),
            "Settings not saved in /a: read-only\nReport settings not saved in /c: gone");
  notices.ForgetSettingsLosses();
  EXPECT_FALSE(notices.SettingsLost());
  EXPECT_FALSE(std::filesystem::exists(notices.SettingsLostNotePath()));
}

// Every line on standard error says whose it is, also the lines of a
// notice that quotes the losses of the last session; and a note for the next
// start that cannot be written is said once, though the stop's save and the
// exit's both meet it.
TEST_F(SessionNoticesTest, EveryLineSaidStartsWithTheProgramsNameAndAnUnwritableNoteIsSaidOnce) {
  std::filesystem::create_directories(Folder());
  travo::SessionNotices& notices = app->Notices();
  ::testing::internal::CaptureStderr();
  notices.Say("The settings of the last session were not saved:\nSettings not saved in /a: read-only\nThis session");
  notices.Say("ends with a line end\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Travo: The settings of the last session were not saved:\nTravo: Settings not saved in /a: read-only\n"
            "Travo: This session\nTravo: ends with a line end\n");

  // A folder where the note goes: no file can take its place.
  std::filesystem::create_directories(notices.SettingsLostNotePath());
  ::testing::internal::CaptureStderr();
  notices.KeepSettingsLosses({"Settings not saved in /a: read-only"});
  notices.KeepSettingsLosses({"Settings not saved in /a: read-only"});
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(said, "Travo: the next start cannot be told either ("), 1u) << said;
  EXPECT_EQ(CountOf(said, "Travo: Settings not saved in /a: read-only\n"), 1u) << said;
  std::filesystem::remove_all(notices.SettingsLostNotePath());
}

// The stop's report switches from inside the save, the moment the settings
// files are on disk: what it is told then is true of the files.
TEST_F(SessionNoticesTest, TheSaveTellsWhenItsFilesAreOnDisk) {
  std::filesystem::remove_all(Folder());
  std::filesystem::create_directories(Folder());
  app->SetInitialised();
  app->WriteSettingString("Options", "Mark", "this session");
  std::vector<bool> told;
  ASSERT_TRUE(app->SaveSettingsAtStop([&](bool saved) {
    told.push_back(saved);
    CPropertyList onDisk;
    ASSERT_EQ(onDisk.LoadBinary(Folder() + CTrevanorApp::kSettingsFile), 0);
    EXPECT_NE(onDisk.GetCount(), 0);
  }));
  EXPECT_EQ(told, std::vector<bool>{true});

  // A settings file that cannot be replaced: told as not saved.
  std::filesystem::remove(Folder() + CTrevanorApp::kSettingsFile);
  std::filesystem::create_directories(Folder() + CTrevanorApp::kSettingsFile);
  told.clear();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(app->SaveSettingsAtStop([&](bool saved) { told.push_back(saved); }));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, std::vector<bool>{false});
  std::filesystem::remove_all(Folder() + CTrevanorApp::kSettingsFile);
}

}  // namespace
}  // namespace apptest
