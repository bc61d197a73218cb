#include <gtest/gtest.h>

#include <filesystem>

#include "ChooserLogic.h"
#include "TestSupport.h"

using namespace travo;
using namespace travo::test;

TEST(ChooserLogic, IconFilesAreTheIcoFilesOfTheFolderInNameOrder) {
  TempDir dir;
  for (const char* name : {"zeta.ico", "Active.ICO", "kestrelon.ico", "notes.txt", "ico", "b.icon"})
    WriteText(dir.File(name), "x");
  std::filesystem::create_directory(dir.Path() / "folder.ico");
  EXPECT_EQ(ListIconFiles(dir.Path().string() + "/"),
            (std::vector<std::string>{"Active.ICO", "kestrelon.ico", "zeta.ico"}));
  EXPECT_TRUE(ListIconFiles(dir.File("missing")).empty());
}

TEST(ChooserLogic, IconNamesMatchWithoutRegardToCase) {
  const std::vector<std::string> files{"active.ico", "kestrelon.ico"};
  struct Case {
    const char* name;
    int index;
  };
  for (const Case& c :
       {Case{"KESTRELON.ICO", 1}, Case{"Active.ico", 0}, Case{"kestrelon", -1}, Case{"Zazarav.ico", -1}, Case{"", -1}})
    EXPECT_EQ(FindIconFile(files, c.name), c.index) << c.name;
}

TEST(ChooserLogic, ColumnsTakeNinetyOrSeventyAndTwentyPercent) {
  struct Case {
    int width;
    bool second;
    int first;
    int other;
  };
  for (const Case& c : {Case{300, false, 270, 0}, Case{300, true, 210, 60}, Case{333, true, 233, 66},
                        Case{0, true, 0, 0}, Case{-5, false, 0, 0}}) {
    const ChooserColumnWidths w = ChooserColumns(c.width, c.second);
    EXPECT_EQ(w.first, c.first) << c.width << c.second;
    EXPECT_EQ(w.second, c.other) << c.width << c.second;
  }
}
