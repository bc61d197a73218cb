// The DSP file-set text: which lines a file sets, the text a save writes,
// and the profile keys.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "DspFileSettings.h"
#include "services/AppProfile.h"
#include "testing/TestSupport.h"

namespace travo::test {
namespace {

using namespace travo::dspsettings;
using Lines = std::vector<std::string>;

TEST(DspFileSettingsTest, ReadingStopsAfterSixLinesOrTheFirstEmptyOne) {
  struct Case {
    const char* name;
    std::string text;
    Lines lines;
  } cases[] = {
      {"three lines: the end reads as an empty fourth", "a\r\nb\r\nc\r\n", {"a", "b", "c", ""}},
      {"no final line end", "a\r\nb\r\nc", {"a", "b", "c", ""}},
      {"empty second line stops", "a\r\n\r\nc\r\nd\r\n", {"a", ""}},
      {"more than six lines", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n", {"1", "2", "3", "4", "5", "6"}},
      {"exactly six, nothing after", "1\n2\n3\n4\n5\n6", {"1", "2", "3", "4", "5", "6"}},
      {"empty file", "", {""}},
      {"bare line feeds", "x/y.hex\n\n", {"x/y.hex", ""}},
      {"Windows-1252 text",
       "C:\\Daten\\M\xfc"
       "ller.hex\r\n",
       {"C:\\Daten\\M\xc3\xbcller.hex", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSettingsText(c.text), c.lines) << c.name;
}

TEST(DspFileSettingsTest, SaveWritesSixCrLfLinesInSlotOrderAndReadsBack) {
  TempDir dir;
  const Paths paths{"bios.hex", "cpld.svf", "", "main.hex", "config.txt", "boot.log"};
  ASSERT_TRUE(WriteSettingsFile(dir.File("s.ini"), paths));
  std::ifstream in(dir.File("s.ini"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "bios.hex\r\ncpld.svf\r\n\r\nmain.hex\r\nconfig.txt\r\nboot.log\r\n");

  Lines lines;
  EXPECT_FALSE(ReadSettingsFile(dir.File("missing.ini"), lines));
  EXPECT_FALSE(ReadSettingsFile(dir.Path().string(), lines));
  std::string error;
  EXPECT_FALSE(WriteSettingsFile(dir.File("no/such/folder/s.ini"), paths, &error));
  EXPECT_FALSE(error.empty());
}

TEST(DspFileSettingsTest, ProfileKeysAndDefaults) {
  RecordingAppProfile profile;
  ScopedAppProfile scoped{profile};
  EXPECT_EQ(ReadProfilePaths(), Paths{});
  EXPECT_FALSE(ReadProfileCreateLog());
  WriteProfile({"b", "c", "d", "m", "k", "l"}, true);
  const char* keys[] = {"dsp-biospath",     "dsp-cpldpath",   "dsp-diagpath",
                        "dsp-mainprogpath", "dsp-configpath", "dsp-logfilepath"};
  const char* values[] = {"b", "c", "d", "m", "k", "l"};
  for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(profile.GetProfileString("RecentOpen", keys[i], "?"), values[i]);
  EXPECT_EQ(profile.GetProfileInt("RecentOpen", "dsp-createlog", -1), 1);
}

}  // namespace
}  // namespace travo::test
