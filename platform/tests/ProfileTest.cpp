#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FullDisk.h"
#include "Paths.h"
#include "Profile.h"
#include "TestSupport.h"
#include "services/AppCounters.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"
#include "services/LostWrites.h"

using namespace travo;
using travo::test::ReadText;
using travo::test::TempDir;
using travo::test::WriteText;

namespace {

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

}  // namespace

TEST(Profile, AnyValueRoundTripsThroughTheFile) {
  TempDir dir;
  const std::string values[] = {
      "",
      "plain",
      "a=b=c",
      "  leading and trailing  ",
      " ",
      "\ttabs\t",
      "line one\nline two\r\nline three",
      "C:\\Program Files\\travo\\",
      "\\n is not a newline, \\s not a blank, \\x41 not an A",
      std::string("nul\0inside", 10),
      "caf\xE9 \x80\xFF",          // bytes that are not UTF-8
      "caf\xC3\xA9 \xE2\x82\xAC",  // UTF-8 stays readable
      "\"quoted\"",
      "; not a comment",
      "[not a section]",
      "\x01\x1F\x7F",
  };
  {
    ProfileStore store(dir.File("profile.ini"));
    for (size_t i = 0; i < std::size(values); ++i)
      ASSERT_TRUE(store.WriteProfileString("Values", "v" + std::to_string(i), values[i])) << store.LastError();
  }
  ProfileStore reread(dir.File("profile.ini"));
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(reread.GetProfileString("Values", "v" + std::to_string(i), "missing"), values[i]) << i;
  // Whatever the values, the file is one line per entry, valid UTF-8 text.
  std::string text = ReadText(dir.File("profile.ini"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(std::size(values)) + 1);
}

TEST(Profile, FileLayoutAndNameCase) {
  TempDir dir;
  ProfileStore store(dir.File("profile.ini"));
  ASSERT_TRUE(store.WriteProfileInt("Settings", "nInstruments", 2));
  ASSERT_TRUE(store.WriteProfileString("Instruments\\Instruments0", "ClassName", "CDevicePolarimeter"));
  ASSERT_TRUE(store.WriteProfileInt("SETTINGS", "NINSTRUMENTS", 3));  // same entry: first spelling kept
  ASSERT_TRUE(store.WriteProfileString("settings", "Path", " /data "));
  EXPECT_EQ(ReadText(dir.File("profile.ini")),
            "[Settings]\nnInstruments=3\nPath=\\s/data\\s\n\n"
            "[Instruments\\Instruments0]\nClassName=CDevicePolarimeter\n");
  EXPECT_EQ(store.GetProfileInt("sEtTiNgS", "ninstruments", 0), 3);
  EXPECT_EQ(store.GetProfileString("instruments\\INSTRUMENTS0", "classname"), "CDevicePolarimeter");
}

TEST(Profile, GetProfileIntReadsOnlyWholeNumbers) {
  TempDir dir;
  ProfileStore store(dir.File("profile.ini"));
  struct Case {
    const char* stored;
    int expected;
  };
  const Case cases[] = {
      {"42", 42},
      {" -7 ", -7},
      {"+5", 5},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"4294967295", -1},  // a 32-bit word read back as int
      {"4294967296", 99},
      {"-2147483649", 99},
      {"99999999999999999999", 99},
      {"", 99},
      {"-", 99},
      {"12abc", 99},
      {"abc", 99},
      {"0x10", 99},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store.WriteProfileString("Numbers", "n", c.stored));
    EXPECT_EQ(store.GetProfileInt("Numbers", "n", 99), c.expected) << '"' << c.stored << '"';
  }
  EXPECT_EQ(store.GetProfileInt("Numbers", "absent", 99), 99);
  ASSERT_TRUE(store.WriteProfileInt("Numbers", "n", INT32_MIN));
  EXPECT_EQ(store.GetProfileInt("Numbers", "n", 0), INT32_MIN);
}

TEST(Profile, DeletesEntriesAndSections) {
  TempDir dir;
  ProfileStore store(dir.File("profile.ini"));
  ASSERT_TRUE(store.WriteProfileString("A", "x", "1"));
  ASSERT_TRUE(store.WriteProfileString("A", "y", "2"));
  ASSERT_TRUE(store.WriteProfileString("B", "z", "3"));
  EXPECT_TRUE(store.DeleteEntry("a", "X"));
  EXPECT_EQ(store.GetProfileString("A", "x", "gone"), "gone");
  EXPECT_EQ(store.GetProfileString("A", "y"), "2");
  EXPECT_TRUE(store.DeleteSection("b"));
  EXPECT_TRUE(store.DeleteEntry("nope", "nope"));
  EXPECT_TRUE(store.DeleteSection("nope"));
  EXPECT_EQ(ReadText(dir.File("profile.ini")), "[A]\ny=2\n");
  EXPECT_EQ(ProfileStore(dir.File("profile.ini")).GetProfileString("B", "z", "gone"), "gone");
}

TEST(Profile, ReadsAHandEditedFile) {
  TempDir dir;
  WriteText(dir.File("profile.ini"),
            "\xEF\xBB\xBF; written by hand\r\n"
            "stray=outside any section\r\n"
            "[ Settings ]\r\n"
            "  Name =  M\xFCller  \r\n"  // Windows-1252 u-umlaut
            "Folder=C:\\Data\\Old\r\n"
            "Name=second one is ignored\r\n"
            "no equals sign\r\n"
            "[Settings]\r\n"
            "Extra=merged\r\n");
  ProfileStore store(dir.File("profile.ini"));
  EXPECT_EQ(store.GetProfileString("Settings", "Name"), "M\xC3\xBCller");
  EXPECT_EQ(store.GetProfileString("Settings", "Folder"), "C:\\Data\\Old");
  EXPECT_EQ(store.GetProfileString("Settings", "Extra"), "merged");
  EXPECT_EQ(store.GetProfileString("", "stray", "none"), "none");
}

TEST(Profile, RefusesNamesItCannotStore) {
  TempDir dir;
  ProfileStore store(dir.File("profile.ini"));
  const std::pair<std::string, std::string> bad[] = {
      {"", "key"},     {"Sec", ""},     {"Se]c", "key"},  {"Sec", "k=ey"},  {"Sec", "[key"},   {"Sec", ";key"},
      {" Sec", "key"}, {"Sec", "key "}, {"Se\nc", "key"}, {"Sec", "k\tey"}, {"Sec", "k\xE9y"},
  };
  for (const auto& [section, entry] : bad) {
    EXPECT_FALSE(store.WriteProfileString(section, entry, "v")) << section << "/" << entry;
    EXPECT_FALSE(store.LastError().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("profile.ini")));
}

TEST(Profile, SeesChangesMadeThroughAnotherStore) {
  TempDir dir;
  ProfileStore first(dir.File("profile.ini"));
  ProfileStore second(dir.File("profile.ini"));
  ASSERT_TRUE(first.WriteProfileString("S", "a", "1"));
  EXPECT_EQ(second.GetProfileString("S", "a"), "1");
  ASSERT_TRUE(second.WriteProfileString("S", "b", "2"));
  ASSERT_TRUE(first.WriteProfileString("S", "c", "3"));  // must not drop b
  EXPECT_EQ(ReadText(dir.File("profile.ini")), "[S]\na=1\nb=2\nc=3\n");
}

TEST(Profile, FailedSaveChangesNothing) {
  TempDir dir;
  ProfileStore store(dir.File("missing-folder/profile.ini"));
  EXPECT_FALSE(store.WriteProfileString("S", "a", "1"));
  EXPECT_NE(store.LastError().find("missing-folder"), std::string::npos) << store.LastError();
  EXPECT_EQ(store.GetProfileString("S", "a", "unset"), "unset");
}

TEST(Profile, UnreadableFileReadsEmptyAndIsNeverOverwritten) {
  TempDir dir;
  std::string path = dir.File("profile.ini");
  // Not a file the store reads (a pipe where the file should be).
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ProfileStore store(path);
  EXPECT_EQ(store.GetProfileString("S", "kept", "empty"), "empty");
  EXPECT_FALSE(store.WriteProfileString("S", "new", "x"));
  EXPECT_FALSE(store.DeleteSection("S"));
  EXPECT_NE(store.LastError().find("could not be read"), std::string::npos) << store.LastError();
  EXPECT_TRUE(std::filesystem::is_fifo(path));
  EXPECT_EQ(store.TakeDamageNote(), "");
}

// A profile whose bytes the system cannot read (a failing disk; here a link
// to this process's memory file, whose first read gives EIO) reads empty,
// is never written over, and is told once with the system's cause.
TEST(Profile, AFileThatCannotBeReadIsToldOnceAndNeverOverwritten) {
  TempDir dir;
  const std::string path = dir.File("profile.ini");
  std::filesystem::create_symlink("/proc/self/mem", path);
  ProfileStore store(path);
  EXPECT_EQ(store.GetProfileString("S", "kept", "empty"), "empty");
  EXPECT_FALSE(store.WriteProfileString("S", "new", "x"));
  EXPECT_EQ(store.TakeDamageNote(), "Could Not Open File: cannot read " + path +
                                        ": Input/output error. The profile's values start from their defaults, and "
                                        "it is not written over.");
  EXPECT_EQ(store.TakeDamageNote(), "") << "told once";
  EXPECT_EQ(std::filesystem::read_symlink(path), "/proc/self/mem");
}

// A profile with zeros in it (a crash, a cut copy) or larger than a profile
// can be: its whole lines before the damage are read, the file is kept
// beside itself and told once, and the next write makes a sound file.
// Before, the zeros ended what was read without a word, and a file too
// large read as empty and refused every write for good.
TEST(Profile, ADamagedFileIsReadAsFarAsItGoesKeptBesideAndTold) {
  const std::string lines = "[Options]\nDocPath=/data/docs/\nHistoryPath=/data/hist";
  const struct {
    const char* name;
    std::string tail;
    bool large;
    const char* damage;
  } cases[] = {
      {"zeros in a value", std::string("ory/\0\0\0\0", 8), false, "it holds zero bytes from byte "},
      {"zeros after it", "ory/\n" + std::string(4096, '\0'), false, "it holds zero bytes from byte "},
      {"larger than 16 MiB", "ory/\n", true, "it is larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("profile.ini");
    const std::string bytes = lines + c.tail;
    WriteText(path, bytes);
    // Sparse, so the test stays quick.
    if (c.large) {
      ASSERT_EQ(::truncate(path.c_str(), (16 << 20) + 1), 0);
    }
    ProfileStore store(path);
    EXPECT_EQ(store.GetProfileString("Options", "DocPath", "none"), "/data/docs/");
    // The line the damage cut is not taken as it stands.
    EXPECT_EQ(store.GetProfileString("Options", "HistoryPath", "none"),
              std::string(c.name) == "zeros in a value" ? "none" : "/data/history/");
    const std::string note = store.TakeDamageNote();
    EXPECT_EQ(note.rfind("The profile " + path + " is damaged: " + c.damage, 0), 0u) << note;
    EXPECT_NE(note.find("The damaged file is kept as " + path + ".damaged."), std::string::npos) << note;
    EXPECT_EQ(store.TakeDamageNote(), "") << "told once";
    EXPECT_EQ(ReadText(path + ".damaged").substr(0, bytes.size()), bytes);
    // Also a value it holds already.
    ASSERT_TRUE(store.WriteProfileString("Options", "DocPath", "/data/docs/")) << store.LastError();
    EXPECT_EQ(ReadText(path).find('\0'), std::string::npos);
    EXPECT_LT(std::filesystem::file_size(path), 200u);
    EXPECT_EQ(store.TakeDamageNote(), "");
  }
}

// A profile of sections larger than a profile can be (17 MiB): read up to
// the bound and kept beside, then written back no larger than the next
// start reads whole, so the damage is told once. Written back with a blank
// line between sections and the program's own values, it grew past the
// bound again: a second damage, a second 17 MB copy.
TEST(Profile, AFileReadUpToTheBoundIsWrittenBackSoThatItReadsWhole) {
  TempDir dir;
  const std::string path = dir.File("profile.ini");
  std::string bytes;
  for (int i = 0; bytes.size() <= (17u << 20); ++i)
    bytes += "[" + std::to_string(i) + "]\nK=1\nV=" + std::string(200, 'v') + "\n";
  WriteText(path, bytes);
  std::string last;
  {
    ProfileStore store(path);
    EXPECT_EQ(store.TakeDamageNote().rfind("The profile " + path + " is damaged: it is larger than 16 MiB", 0), 0u);
    ASSERT_TRUE(store.WriteProfileString("Options", "DocPath", "/data/docs/")) << store.LastError();
  }
  EXPECT_LE(std::filesystem::file_size(path), 16u << 20);
  EXPECT_EQ(std::filesystem::file_size(path + ".damaged"), bytes.size());
  ProfileStore next(path);
  EXPECT_EQ(next.TakeDamageNote(), "") << "told twice";
  EXPECT_EQ(next.GetProfileString("Options", "DocPath", ""), "/data/docs/");
  EXPECT_EQ(next.GetProfileString("0", "K", ""), "1");
  // Sections from the last MiB before the bound on are left out: room for
  // the program's writes.
  const std::string read = bytes.substr(0, bytes.rfind('[', 15u << 20));
  const std::string lastName = read.substr(read.rfind('[', read.size() - 2) + 1);
  EXPECT_EQ(next.GetProfileString(lastName.substr(0, lastName.find(']')), "K", ""), "1") << lastName;
  // A write that cannot fit at all is refused, and the file stays as it was.
  const std::string before = ReadText(path);
  EXPECT_FALSE(next.WriteProfileString("Options", "Big", std::string(16u << 20, 'x')));
  EXPECT_NE(next.LastError().find("larger than 16 MiB"), std::string::npos) << next.LastError();
  EXPECT_EQ(ReadText(path), before);
  EXPECT_EQ(next.GetProfileString("Options", "Big", "none"), "none");
}

// A value the file holds already is not written again (every save of the
// settings writes the same options, and each write is one of the whole
// file); one still waiting for its later save is.
TEST(Profile, AValueTheFileHoldsIsNotWrittenAgain) {
  TempDir dir;
  const std::string path = dir.File("profile.ini");
  ProfileStore store(path);
  const auto inode = [&path] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  ASSERT_TRUE(store.WriteProfileString("Options", "DocPath", "/data/docs/"));
  const auto written = inode();
  ASSERT_TRUE(store.WriteProfileString("options", "docpath", "/data/docs/"));
  EXPECT_EQ(inode(), written);
  ASSERT_TRUE(store.WriteProfileString("Options", "DocPath", "/data/other/"));
  EXPECT_NE(inode(), written);

  ASSERT_TRUE(store.WriteProfileStringLater("Options", "Counter", "7"));
  ASSERT_TRUE(store.WriteProfileString("Options", "Counter", "7"));
  EXPECT_NE(ReadText(path).find("Counter=7\n"), std::string::npos);
  store.Flush();
}

TEST(Profile, SavesLeaveNoTemporaryFilesAndArePrivate) {
  TempDir dir;
  ProfileStore store(dir.File("profile.ini"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store.WriteProfileInt("S", "i", i));
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"profile.ini"});
  EXPECT_EQ(std::filesystem::status(dir.File("profile.ini")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Profile, ConcurrentWritersLoseNothing) {
  TempDir dir;
  ProfileStore store(dir.File("profile.ini"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        store.WriteProfileInt("Threads", key, i);
        store.GetProfileInt("Threads", key, -1);
      }
    });
  for (auto& thread : threads) thread.join();
  ProfileStore reread(dir.File("profile.ini"));
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(reread.GetProfileInt("Threads", "k" + std::to_string(t) + "_" + std::to_string(i), -1), i);
}

// Values stored for a later save: read back at once, on disk after Flush or
// the store's end, saved with what another store wrote before, and given up
// to a plain write or delete of them.
TEST(Profile, LaterValuesAreReadAtOnceAndSavedByFlushOrTheEnd) {
  TempDir dir;
  const std::string path = dir.File("profile.ini");
  {
    ProfileStore store(path);
    ASSERT_TRUE(store.WriteProfileStringLater("Options", "Count", "7"));
    EXPECT_EQ(store.GetProfileInt("Options", "Count", -1), 7);
    store.Flush();
    EXPECT_EQ(ProfileStore(path).GetProfileInt("Options", "Count", -1), 7);

    // Another store's change is seen, and the next save keeps it.
    ASSERT_TRUE(ProfileStore(path).WriteProfileString("Options", "Day", "20240305"));
    ASSERT_TRUE(store.WriteProfileStringLater("Options", "Count", "8"));
    EXPECT_EQ(store.GetProfileString("Options", "Day"), "20240305");
    store.Flush();
    EXPECT_EQ(ProfileStore(path).GetProfileInt("Options", "Count", -1), 8);
    EXPECT_EQ(ProfileStore(path).GetProfileString("Options", "Day"), "20240305");

    // A plain write and a delete win over a value that waits.
    ASSERT_TRUE(store.WriteProfileStringLater("Options", "Count", "9"));
    ASSERT_TRUE(store.WriteProfileString("Options", "Count", "10"));
    ASSERT_TRUE(store.WriteProfileStringLater("Options", "Day", "20240306"));
    ASSERT_TRUE(store.DeleteEntry("Options", "Day"));
    store.Flush();
    EXPECT_EQ(store.GetProfileInt("Options", "Count", -1), 10);
    EXPECT_EQ(store.GetProfileString("Options", "Day", "none"), "none");
    EXPECT_EQ(ReadText(path), "[Options]\nCount=10\n");

    // The store's end saves what still waits.
    ASSERT_TRUE(store.WriteProfileStringLater("Options", "Count", "11"));
  }
  EXPECT_EQ(ProfileStore(path).GetProfileInt("Options", "Count", -1), 11);
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"profile.ini"});
}

TEST(Profile, LaterValuesAreRefusedWhereWritesAre) {
  TempDir dir;
  ProfileStore store(dir.File("profile.ini"));
  EXPECT_FALSE(store.WriteProfileStringLater("S", "a=b", "1"));
  EXPECT_EQ(store.GetProfileString("S", "a=b", "unset"), "unset");

  // Not a file the store reads (a pipe where the file should be).
  const std::string path = dir.File("pipe.ini");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ProfileStore unreadable(path);
  EXPECT_FALSE(unreadable.WriteProfileStringLater("S", "new", "x"));
  unreadable.Flush();
  EXPECT_TRUE(std::filesystem::is_fifo(path));

  // A save that fails is told, and nobody waits for it for ever.
  ProfileStore nowhere(dir.File("missing-folder/profile.ini"));
  ASSERT_TRUE(nowhere.WriteProfileStringLater("S", "a", "1"));
  nowhere.Flush();
  EXPECT_NE(nowhere.LastError().find("missing-folder"), std::string::npos) << nowhere.LastError();
}

// Writes for a later save, plain writes and reads at once on several
// threads: a read never sees a value go back, nothing is lost, and the file
// ends with the last values.
TEST(Profile, LaterAndPlainWritesAndReadsOverlap) {
  TempDir dir;
  const std::string path = dir.File("profile.ini");
  ProfileStore store(path);
  constexpr int kLater = 300, kPlain = 20;
  std::atomic<int> ready{0};
  std::atomic<bool> done{false};
  const auto together = [&ready] {
    ready.fetch_add(1);
    while (ready.load() < 4) std::this_thread::yield();
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    together();
    for (int i = 0; i < kLater; ++i) store.WriteProfileStringLater("Options", "Later", std::to_string(i));
  });
  threads.emplace_back([&] {
    together();
    for (int i = 0; i < kPlain; ++i) ASSERT_TRUE(store.WriteProfileInt("Options", "Plain", i));
  });
  std::atomic<int> wentBack{0};
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      together();
      int later = -1, plain = -1;
      while (!done.load()) {
        const int nowLater = store.GetProfileInt("Options", "Later", -1);
        const int nowPlain = store.GetProfileInt("Options", "Plain", -1);
        if (nowLater < later || nowPlain < plain) wentBack.fetch_add(1);
        later = nowLater;
        plain = nowPlain;
      }
    });
  threads[0].join();
  threads[1].join();
  done = true;
  for (size_t t = 2; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(wentBack.load(), 0);
  store.Flush();
  ProfileStore reread(path);
  EXPECT_EQ(reread.GetProfileInt("Options", "Later", -1), kLater - 1);
  EXPECT_EQ(reread.GetProfileInt("Options", "Plain", -1), kPlain - 1);
}

TEST(Profile, ProgramProfileLivesInTheUserConfigFolder) {
  EXPECT_EQ(Profile().Path(), UserConfigFolder() + "profile.ini");
  EXPECT_EQ(&Profile(), &Profile());
}

// Settings lost on a full disk are told where the user looks: the status
// bar at each loss, a box once a session; the file keeps its last content.
TEST(Profile, AFullDiskIsToldInTheStatusBarEveryTimeAndInABoxOnce) {
  TempDir dir;
  const std::string path = dir.File("travo.ini");
  const int result = travo::test::OnFullDisk(
      dir.Path().string(), 16 * 1024,
      [&] {
        ProfileStore store(path);
        store.WriteProfileString("Options", "Kept", "1");
      },
      [&] {
        ResetLostWrites();
        RecordingAppStatus status;
        ScopedAppStatus statusScope(status);
        RecordingAppCounters counters;
        ScopedAppCounters countersScope(counters);
        ManualGuiDispatcher gui;
        ScopedGuiDispatcher guiScope(gui);
        ProfileStore store(path);
        const bool first = store.WriteProfileString("Options", "Lost", std::string(20000, 'x'));
        const bool second = store.WriteProfileString("Options", "AlsoLost", std::string(20000, 'y'));
        gui.RunPending();
        if (first || second) return 1;
        const auto texts = status.StatusTexts();
        if (texts.size() != 2) return 2;
        if (texts[0].text.rfind("Settings not saved in " + path + ": ", 0) != 0 ||
            texts[0].text.find("No space left on device") == std::string::npos)
          return 3;
        if (counters.MessageBoxes().size() != 1 || counters.MessageBoxes()[0].text != texts[0].text) return 4;
        if (ProfileStore(path).GetProfileString("Options", "Kept", "") != "1") return 5;
        if (LostWriteCount(LostWrite::kSettings) != 2) return 6;
        return 0;
      });
  if (result == travo::test::kNoFullDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, 0) << "1: a write said saved, 2-3: the status bar, 4: not one box, 5: the file changed";
}
