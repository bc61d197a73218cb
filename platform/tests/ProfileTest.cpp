#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Paths.h"
#include "Profile.h"
#include "TestSupport.h"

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
      "caf\xE9 \x80\xFF",                       // bytes that are not UTF-8
      "caf\xC3\xA9 \xE2\x82\xAC",               // UTF-8 stays readable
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
      {"42", 42},           {" -7 ", -7},     {"+5", 5},     {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},            {"4294967295", -1},  // a 32-bit word read back as int
      {"4294967296", 99},   {"-2147483649", 99}, {"99999999999999999999", 99},
      {"", 99},             {"-", 99},        {"12abc", 99}, {"abc", 99}, {"0x10", 99},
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
      {"", "key"},          {"Sec", ""},          {"Se]c", "key"},         {"Sec", "k=ey"},
      {"Sec", "[key"},      {"Sec", ";key"},      {" Sec", "key"},         {"Sec", "key "},
      {"Se\nc", "key"},     {"Sec", "k\tey"},     {"Sec", "k\xE9y"},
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
  // Larger than the store reads; sparse, so the test stays quick.
  { std::ofstream(path) << "[S]\nkept=1\n"; }
  ASSERT_EQ(::truncate(path.c_str(), (16 << 20) + 1), 0);
  ProfileStore store(path);
  EXPECT_EQ(store.GetProfileString("S", "kept", "empty"), "empty");
  EXPECT_FALSE(store.WriteProfileString("S", "new", "x"));
  EXPECT_FALSE(store.DeleteSection("S"));
  EXPECT_NE(store.LastError().find("could not be read"), std::string::npos) << store.LastError();
  EXPECT_EQ(std::filesystem::file_size(path), (16u << 20) + 1);
  EXPECT_EQ(ReadText(path).substr(0, 9), "[S]\nkept=");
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

TEST(Profile, ProgramProfileLivesInTheUserConfigFolder) {
  EXPECT_EQ(Profile().Path(), UserConfigFolder() + "profile.ini");
  EXPECT_EQ(&Profile(), &Profile());
}
