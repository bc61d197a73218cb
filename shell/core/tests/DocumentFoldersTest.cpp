#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DocumentFolders.h"
#include "GlobalProtocol.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "services/AppProfile.h"
#include "services/AppSettings.h"

using travo::test::ReadText;
using travo::test::ScopedEnv;
using travo::test::TempDir;
using travo::test::WriteText;
namespace fs = std::filesystem;

namespace {

std::tm Day(int year, int month, int day, int hour = 14, int minute = 22, int second = 33) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

class RecordingOpener : public travo::IFileOpener {
 public:
  bool OpenFile(const std::string& file, const std::string& folder) override {
    opened.push_back(file + " in " + folder);
    return succeeds;
  }
  std::vector<std::string> opened;
  bool succeeds = true;
};

// A home of its own (documents, desktop, runtime, state and temporary
// folders inside the test's folder), the application services recorded, and
// a clock that stands on 5 March 2024.
class DocumentFoldersTest : public ::testing::Test {
 protected:
  DocumentFoldersTest()
      : m_home("HOME", m_dir.File("home")),
        m_config("XDG_CONFIG_HOME", m_dir.File("home/.config")),
        m_runtime("XDG_RUNTIME_DIR", m_dir.File("run")),
        m_state("XDG_STATE_HOME", m_dir.File("state")),
        m_tmp("TMPDIR", m_dir.File("tmp")),
        m_settingsScope(m_settings),
        m_profileScope(m_profile),
        m_hostScope(m_host) {
    for (const char* folder : {"home/Docs", "home/.config", "run", "state", "tmp"})
      fs::create_directories(m_dir.Path() / folder);
    WriteText(m_dir.File("home/.config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    m_docs = m_dir.File("docs") + "/";
    fs::create_directories(m_docs);
    m_folders = MakeFolders();
  }

  std::unique_ptr<travo::DocumentFolders> MakeFolders() {
    auto folders = std::make_unique<travo::DocumentFolders>();
    folders->DocPath() = m_docs;
    folders->HistoryPath() = m_dir.File("history") + "/";
    folders->SetLocalTimeSource([this] { return m_now; });
    return folders;
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& r : m_host.Requests()) texts.push_back(r.text);
    return texts;
  }

  TempDir m_dir;
  ScopedEnv m_home, m_config, m_runtime, m_state, m_tmp;
  travo::RecordingAppSettings m_settings;
  travo::RecordingAppProfile m_profile;
  travo::ScriptedPromptHost m_host;
  travo::ScopedAppSettings m_settingsScope;
  travo::ScopedAppProfile m_profileScope;
  travo::ScopedPromptHost m_hostScope;
  std::tm m_now = Day(2024, 3, 5);
  std::string m_docs;
  std::unique_ptr<travo::DocumentFolders> m_folders;
};

TEST_F(DocumentFoldersTest, QuickSavesCountPerDayAcrossRestarts) {
  EXPECT_EQ(m_folders->GetQuickSaveName(), m_docs + "20240305_000000.tvb");
  // A restart: a new object over the same profile.
  m_folders = MakeFolders();
  EXPECT_EQ(m_folders->GetQuickSaveName(), m_docs + "20240305_000001.tvb");
  EXPECT_EQ(m_profile.GetProfileString("Options", "QuickSaveDay", ""), "20240305");
  EXPECT_EQ(m_profile.GetProfileInt("Options", "QuickSaveCount", -5), 1);

  m_now = Day(2024, 3, 6);
  EXPECT_EQ(m_folders->GetQuickSaveName(), m_docs + "20240306_000000.tvb");
  // The history keeps counters of its own.
  EXPECT_EQ(m_folders->GetHistorySaveName(), m_dir.File("history") + "/20240306_142233_000000.tvb");
  EXPECT_EQ(m_folders->GetHistorySaveName(), m_dir.File("history") + "/20240306_142233_000001.tvb");
  EXPECT_EQ(m_profile.GetProfileInt("Options", "HistorySaveCount", -5), 1);
  EXPECT_EQ(m_profile.GetProfileInt("Options", "QuickSaveCount", -5), 0);
}

TEST_F(DocumentFoldersTest, TakenNamesAreSkippedAndTheCounterFollows) {
  WriteText(m_docs + "20240305_000000.tvb", "");
  fs::create_directory(m_docs + "20240305_000001.tvb");
  EXPECT_EQ(m_folders->GetQuickSaveName(), m_docs + "20240305_000002.tvb");
  EXPECT_EQ(m_profile.GetProfileInt("Options", "QuickSaveCount", -5), 2);
  EXPECT_EQ(m_folders->GetQuickSaveName(), m_docs + "20240305_000003.tvb");

  // A name without a counter is taken for good: empty after all the tries.
  m_settings.WriteSettingString("Options", "QuickSaveTemplate", "fixed.tvb");
  WriteText(m_docs + "fixed.tvb", "");
  EXPECT_EQ(m_folders->GetQuickSaveName(), "");
}

TEST_F(DocumentFoldersTest, TemplatesFillTheirPlaceholders) {
  struct Case {
    const char* nameTemplate;
    const char* title;  // null: not set
    const char* operatorName;
    const char* expected;
  } cases[] = {
      {"%D_%C", nullptr, nullptr, "20240305_000000.tvb"}, {"a.txt", nullptr, nullptr, "a.txt"},
      {"%T-%O", nullptr, nullptr, "142233-Default.tvb"},  {"%S_%C", "run %D", nullptr, "run D_000000.tvb"},
      {"%S_%O", "100%", "Ann%C", "100_AnnC.tvb"},         {"%S.dat", "fibre 1/2", nullptr, "fibre 1_2.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameTemplate);
    travo::RecordingAppSettings settings;
    travo::RecordingAppProfile profile;
    travo::ScopedAppSettings settingsScope(settings);
    travo::ScopedAppProfile profileScope(profile);
    settings.WriteSettingString("Options", "QuickSaveTemplate", c.nameTemplate);
    if (c.title) settings.WriteSettingString("", "SnpTitle", c.title);
    if (c.operatorName) settings.WriteSettingString("", "SnpOperator", c.operatorName);
    EXPECT_EQ(m_folders->GetQuickSaveName(), m_docs + c.expected);
  }
}

// A profile on a disk that takes long: a save (WriteProfileString) waits
// until the test lets it go, or gives up after a while and says so; a value
// stored for a later save is kept at once, its save left to another thread.
class SlowDiskProfile : public travo::RecordingAppProfile {
 public:
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override {
    {
      std::unique_lock lock(m_mutex);
      if (!m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; })) ++m_waited;
    }
    return RecordingAppProfile::WriteProfileString(section, key, value);
  }
  bool WriteProfileStringLater(const std::string& section, const std::string& key, const std::string& value) override {
    return RecordingAppProfile::WriteProfileString(section, key, value);
  }
  // The saves that waited for the disk.
  int Waited() {
    std::lock_guard lock(m_mutex);
    return m_waited;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_open = false;
  int m_waited = 0;
};

// Names are taken on the GUI thread while a run goes: taking one never waits
// for the profile's save, and the counter is there for the next name.
TEST_F(DocumentFoldersTest, TakingANameDoesNotWaitForTheProfilesDisk) {
  SlowDiskProfile profile;
  travo::ScopedAppProfile scope(profile);
  EXPECT_EQ(m_folders->GetHistorySaveName(), m_dir.File("history") + "/20240305_142233_000000.tvb");
  EXPECT_EQ(m_folders->GetHistorySaveName(), m_dir.File("history") + "/20240305_142233_000001.tvb");
  WriteText(m_docs + "20240305_000000.tvb", "");
  EXPECT_EQ(m_folders->GetQuickSaveName(), m_docs + "20240305_000001.tvb");
  EXPECT_EQ(profile.Waited(), 0) << "a name waited for the profile's save";
  EXPECT_EQ(profile.GetProfileString("Options", "HistorySaveDay", ""), "20240305");
  EXPECT_EQ(profile.GetProfileInt("Options", "HistorySaveCount", -1), 1);
  EXPECT_EQ(profile.GetProfileInt("Options", "QuickSaveCount", -1), 1);
}

// Threads taking names at once (a worker's history copy, the GUI thread's
// quick save) never get the same one.
TEST_F(DocumentFoldersTest, ThreadsTakingNamesAtOnceGetDifferentOnes) {
  constexpr int kThreads = 4, kNames = 25;
  std::vector<std::vector<std::string>> names(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kNames; ++i) names[t].push_back(m_folders->GetHistorySaveName());
    });
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : names) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kNames));
  EXPECT_EQ(all.count(""), 0u);
  EXPECT_EQ(m_profile.GetProfileInt("Options", "HistorySaveCount", -1), kThreads * kNames - 1);
}

TEST_F(DocumentFoldersTest, NumberedNamesStopAtAThousandMatches) {
  EXPECT_EQ(m_folders->MakeNumberedFileName("log", false, "txt"), m_docs + "log_000000.txt");
  EXPECT_EQ(m_folders->MakeNumberedFileName("log", true, ""), m_docs + "log_000000/");
  for (int n = 0; n < 1000; ++n) WriteText(m_docs + "log_" + std::to_string(1000000 + n).substr(1) + ".txt", "");
  EXPECT_EQ(m_folders->MakeNumberedFileName("log", false, "txt"), m_docs + "log_001000.txt");
  // Files do not count against folders, nor folders against files; a file
  // of a folder's name takes that name.
  EXPECT_EQ(m_folders->MakeNumberedFileName("log", true, ""), m_docs + "log_000000/");
  WriteText(m_docs + "log_000000", "");
  EXPECT_EQ(m_folders->MakeNumberedFileName("log", true, ""), m_docs + "log_000001/");

  WriteText(m_docs + "LOG_extra.csv", "");  // the 1001st match
  EXPECT_EQ(m_folders->MakeNumberedFileName("log", false, "txt"), "");
  EXPECT_EQ(m_folders->MakeNumberedFileName("other", false, "txt"), m_docs + "other_000000.txt");
}

TEST_F(DocumentFoldersTest, AFolderSettingWithoutSlashStillSeparatesTheName) {
  m_folders->DocPath() = m_dir.File("docs");
  EXPECT_EQ(m_folders->GetQuickSaveName(), m_docs + "20240305_000000.tvb");
  EXPECT_EQ(m_folders->MakeNumberedFileName("log", false, "txt"), m_docs + "log_000000.txt");
  EXPECT_EQ(m_folders->DocPath(), m_dir.File("docs"));
}

TEST_F(DocumentFoldersTest, FoldersAreCreatedUnderTheDocumentsFolder) {
  travo::DocumentFolders folders;
  EXPECT_EQ(folders.CreateDocumentFolders(), 0);
  EXPECT_EQ(folders.DocPath(), m_dir.File("home/Docs") + "/My Trevanor Files/");
  EXPECT_EQ(folders.HistoryPath(), m_dir.File("home/Docs") + "/My Trevanor History/");
  EXPECT_TRUE(fs::is_directory(folders.DocPath()));
  EXPECT_TRUE(fs::is_directory(folders.HistoryPath()));
  // No Windows folder-icon file, and the folders stay writable.
  EXPECT_TRUE(fs::is_empty(folders.DocPath()));
  EXPECT_EQ(::access(folders.HistoryPath().c_str(), W_OK), 0);
  EXPECT_TRUE(Messages().empty());

  // A second start finds them.
  EXPECT_EQ(folders.CreateDocumentFolders(), 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DocumentFoldersTest, AFolderThatCannotBeMadeIsReportedAndKept) {
  WriteText(m_dir.File("blocker"), "");
  travo::DocumentFolders folders;
  folders.DocPath() = m_dir.File("blocker") + "/files/";
  folders.CreateDocumentFolders();
  // The folder and the cause, in one box.
  EXPECT_EQ(Messages(), std::vector<std::string>{"Could not create document directory " + m_dir.File("blocker") +
                                                 "/files/: Not a directory."});
  EXPECT_EQ(folders.DocPath(), m_dir.File("blocker") + "/files/");
  EXPECT_TRUE(fs::is_directory(folders.HistoryPath()));

  // Given to the caller instead, to tell with the others; a setting that
  // names no folder (a zero byte in it, as a damaged profile leaves it)
  // falls back to the default, with a word.
  travo::DocumentFolders unusable;
  unusable.DocPath() = std::string("\0/data/docs/", 12);
  unusable.HistoryPath() = m_dir.File("blocker") + "/history/";
  std::vector<std::string> problems;
  const size_t shown = Messages().size();
  unusable.CreateDocumentFolders(&problems);
  EXPECT_EQ(Messages().size(), shown);
  EXPECT_EQ(unusable.DocPath(), m_dir.File("home/Docs") + "/My Trevanor Files/");
  EXPECT_TRUE(fs::is_directory(unusable.DocPath()));
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "The document directory setting \"?/data/docs/\" is no usable folder (it holds a zero "
                "byte): " +
                    m_dir.File("home/Docs") + "/My Trevanor Files/ is used instead.",
                "Could not create history directory " + m_dir.File("blocker") + "/history/: Not a directory."}));

  // Without a home there is no default to fall back on.
  ScopedEnv noHome("HOME", std::nullopt);
  ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
  travo::DocumentFolders homeless;
  homeless.CreateDocumentFolders();
  EXPECT_EQ(homeless.DocPath(), "");
}

TEST_F(DocumentFoldersTest, CleanUpTouchesOnlyOurOwnRuntimeFiles) {
  const std::string run = m_dir.File("run") + "/travo/";
  const std::string tmp = m_dir.File("tmp") + "/";
  fs::create_directories(run);
  WriteText(run + "travo.log.txt", "old copy");
  fs::create_directories(run + "ckz.tmp1");
  WriteText(run + "ckz.tmp1/a", "");
  WriteText(run + "ckz.tmp1/b", "");
  fs::create_directories(run + "CKZ.TMP2.x");
  fs::create_directories(run + "ckz.tmp3/inner");  // holds a folder: stays
  WriteText(run + "ckz.tmpfile", "not a folder");
  fs::create_directories(run + "keep");
  fs::create_directories(m_dir.File("elsewhere"));
  WriteText(m_dir.File("elsewhere/precious"), "");
  fs::create_directory_symlink(m_dir.File("elsewhere"), run + "ckz.tmplink");
  // The shared temporary folder is not ours to clean.
  fs::create_directories(tmp + "ckz.tmp9");
  WriteText(tmp + "ckz.tmp9/x", "");
  WriteText(tmp + "travo.log.txt", "");

  EXPECT_EQ(m_folders->CleanUpFiles(), 0);
  EXPECT_FALSE(fs::exists(run + "travo.log.txt"));
  EXPECT_FALSE(fs::exists(run + "ckz.tmp1"));
  EXPECT_FALSE(fs::exists(run + "CKZ.TMP2.x"));
  EXPECT_TRUE(fs::exists(run + "ckz.tmp3/inner"));
  EXPECT_TRUE(fs::exists(run + "ckz.tmpfile"));
  EXPECT_TRUE(fs::exists(run + "keep"));
  EXPECT_TRUE(fs::is_symlink(run + "ckz.tmplink"));
  EXPECT_TRUE(fs::exists(m_dir.File("elsewhere/precious")));
  EXPECT_TRUE(fs::exists(tmp + "ckz.tmp9/x"));
  EXPECT_TRUE(fs::exists(tmp + "travo.log.txt"));
}

TEST_F(DocumentFoldersTest, ShowLogFileOpensACopyInTheRuntimeFolder) {
  RecordingOpener opener;
  m_folders->SetFileOpener(&opener);
  // No log open: nothing to copy, nothing opened.
  EXPECT_EQ(m_folders->OnShowLogFile(), 1);
  EXPECT_TRUE(opener.opened.empty());

  g_GlobalProtocol.Open();
  g_GlobalProtocol.LogGeneric("a line to show");
  const std::string run = m_dir.File("run") + "/travo/";
  EXPECT_EQ(m_folders->OnShowLogFile(), 0);
  EXPECT_EQ(opener.opened, std::vector<std::string>{run + "travo.log.txt in " + run});
  EXPECT_NE(ReadText(run + "travo.log.txt").find("a line to show"), std::string::npos);

  opener.succeeds = false;
  EXPECT_EQ(m_folders->OnShowLogFile(), 2);
  // The log goes on after the copies.
  g_GlobalProtocol.LogGeneric("still logging");
  EXPECT_NE(ReadText(g_GlobalProtocol.GetPath()).find("still logging"), std::string::npos);
  g_GlobalProtocol.Close();
}

TEST_F(DocumentFoldersTest, CopyLogFileToDesktopSaysWhatHappened) {
  g_GlobalProtocol.Open();
  // No desktop folder yet: it is made.
  ASSERT_FALSE(fs::exists(m_dir.File("home/Desktop")));
  EXPECT_EQ(m_folders->OnCopyLogFileToDesktop(), 0);
  EXPECT_TRUE(fs::exists(m_dir.File("home/Desktop/travo.log")));
  // A desktop that cannot be a folder (a file of that name) takes no copy.
  fs::remove_all(m_dir.File("home/Desktop"));
  travo::test::WriteText(m_dir.File("home/Desktop"), "not a folder");
  EXPECT_EQ(m_folders->OnCopyLogFileToDesktop(), 1);
  g_GlobalProtocol.Close();
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"The logfile has been copied to your desktop.", "Could not copy logfile"}));
}

}  // namespace
