#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "toolbars/ToolbarLogic.h"

using namespace travo;
using travo::test::TempDir;
using travo::test::WriteText;

TEST(ImageStrip, CutIntoWholeButtonImages) {
  auto s = SliceImageStrip(160, 15, 16);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->count, 10);
  EXPECT_EQ(s->imageWidth, 16);
  EXPECT_EQ(s->imageHeight, 15);
  EXPECT_EQ(SliceImageStrip(170, 15, 16)->count, 10) << "a partial image at the end is dropped";
  EXPECT_FALSE(SliceImageStrip(15, 15, 16)) << "no whole image";
  EXPECT_FALSE(SliceImageStrip(160, 15, 0)) << "no width to divide by";
  EXPECT_FALSE(SliceImageStrip(160, 15, -16));
  EXPECT_FALSE(SliceImageStrip(160, 0, 16));
}

TEST(ImageStrip, TheFirstStoredPixelsColourBecomesTransparent) {
  uint32_t pixels[] = {0xFFC0C0C0, 0xFF102030, 0x00C0C0C0, 0x7F102030, 0xFFC0C0C1};
  ApplyColourKey(pixels, 5, 0xFFC0C0C0);
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_EQ(pixels[1], 0xFF102030u);
  EXPECT_EQ(pixels[2], 0u) << "alpha plays no part in the match";
  EXPECT_EQ(pixels[3], 0xFF102030u) << "the rest become opaque";
  EXPECT_EQ(pixels[4], 0xFFC0C0C1u);

  // Bitmaps are usually stored bottom-up: their first stored pixel is the
  // bottom-left one. Height at offset 22, little-endian, signed.
  std::vector<uint8_t> header(26, 0);
  header[0] = 'B';
  header[1] = 'M';
  header[22] = 15;
  EXPECT_TRUE(IsBottomUpBitmap(header.data(), header.size()));
  header[22] = 0xF1, header[23] = header[24] = header[25] = 0xFF;  // -15
  EXPECT_FALSE(IsBottomUpBitmap(header.data(), header.size())) << "top-down";
  header[0] = 0x89;
  header[22] = 15, header[23] = header[24] = header[25] = 0;
  EXPECT_FALSE(IsBottomUpBitmap(header.data(), header.size())) << "not a bitmap";
  EXPECT_FALSE(IsBottomUpBitmap(header.data(), 25)) << "too short";
  EXPECT_FALSE(IsBottomUpBitmap(nullptr, 0));
}

TEST(IconToolbarPlan, EntriesBecomeStringsImagesButtonsAndSeparatorsInOrder) {
  const std::vector<IconToolbarEntry> entries = {
      {"Open", 57601, 391}, {"Browser", 32849, 280}, {"Options", 32851, 279},
      {"X", 0, 391},        {"Report", 32846, 393},  {"Excel", 1018, 277},
  };
  const IconToolbarPlan plan = PlanIconToolbar(entries, 32, 32);
  EXPECT_EQ(plan.strings, (std::vector<std::string>{"Open", "Browser", "Options", "X", "Report", "Excel"}));
  EXPECT_EQ(plan.images, (std::vector<unsigned>{391, 280, 279, 391, 393, 277}));
  ASSERT_EQ(plan.buttons.size(), 6u);
  int separators = 0;
  for (size_t i = 0; i < plan.buttons.size(); ++i) {
    const IconToolbarButton& b = plan.buttons[i];
    if (i == 3) {
      EXPECT_TRUE(b.separator);
      EXPECT_EQ(b.image, -1);
      EXPECT_EQ(b.string, -1);
      EXPECT_EQ(b.command, 0u);
      ++separators;
      continue;
    }
    EXPECT_FALSE(b.separator) << i;
    EXPECT_EQ(b.image, static_cast<int>(i)) << "image i belongs to entry i";
    EXPECT_EQ(b.string, static_cast<int>(i));
    EXPECT_EQ(b.command, entries[i].command);
  }
  EXPECT_EQ(separators, 1);
  EXPECT_EQ(plan.buttonWidth, 56);
  EXPECT_EQ(plan.buttonHeight, 50);
}

TEST(IconToolbarPlan, TextsBeyondTheStringBlockGetNoString) {
  // Each text takes 1000 bytes with its zero; the block ends with one more.
  const std::string text(999, 'a');
  std::vector<IconToolbarEntry> entries(5, IconToolbarEntry{text, 7, 1});
  entries[4].text = "ok";
  const IconToolbarPlan plan = PlanIconToolbar(entries, 16, 16);
  EXPECT_EQ(plan.strings.size(), 3u);
  EXPECT_EQ(plan.buttons[2].string, 2);
  EXPECT_EQ(plan.buttons[3].string, -1) << "4000 bytes would leave no room for the end";
  EXPECT_EQ(plan.buttons[4].string, -1) << "strings keep the entries' order";
  EXPECT_EQ(plan.buttons[4].image, 4);
}

TEST(CellTips, KeyedByRowTimesHundredPlusColumn) {
  CellTipMap tips;
  EXPECT_EQ(CellTipMap::Key(2, 3), "203");
  EXPECT_TRUE(tips.Set(2, 3, "wavelength in nm"));
  EXPECT_EQ(tips.GetByKey("203"), "wavelength in nm");
  EXPECT_EQ(tips.Get(2, 3), "wavelength in nm");
  EXPECT_EQ(tips.Get(3, 2), "");
  EXPECT_TRUE(tips.Set(2, 3, "replaced"));
  EXPECT_EQ(tips.Size(), 1u);

  EXPECT_FALSE(tips.Set(2, 100, "would be row 3's")) << "a column of 100 has no key of its own";
  EXPECT_FALSE(tips.Set(-1, 0, "x"));
  EXPECT_FALSE(tips.Set(0, -1, "x"));
  EXPECT_FALSE(tips.Set(30000000, 0, "x")) << "key beyond the int range";
  EXPECT_EQ(tips.Get(3, 0), "");
  EXPECT_EQ(tips.Size(), 1u);
  tips.Clear();
  EXPECT_EQ(tips.Get(2, 3), "");
}

TEST(CellTips, DeletingARowMovesTheTipsBelowUpWithTheirRows) {
  CellTipMap tips;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 2; ++column)
      tips.Set(row, column, "r" + std::to_string(row) + "c" + std::to_string(column));
  tips.Set(1, 99, "r1c99");

  tips.DeleteRow(1);
  EXPECT_EQ(tips.Get(0, 0), "r0c0");
  EXPECT_EQ(tips.Get(0, 1), "r0c1");
  EXPECT_EQ(tips.Get(1, 0), "r2c0") << "old row 2 is row 1 now";
  EXPECT_EQ(tips.Get(1, 1), "r2c1");
  EXPECT_EQ(tips.Get(2, 0), "r3c0");
  EXPECT_EQ(tips.Get(3, 0), "") << "no tip left behind on the last row";
  EXPECT_EQ(tips.Get(1, 99), "") << "every column of the deleted row goes";
  EXPECT_EQ(tips.Size(), 6u);

  tips.DeleteRow(7);
  EXPECT_EQ(tips.Size(), 6u) << "rows above all tips leave them";
  tips.DeleteRow(0);
  EXPECT_EQ(tips.Get(0, 0), "r2c0");
}

TEST(NumberedFileName, TheFirstFreeNumberNotTheNextAfterTheHighest) {
  TempDir dir;
  const std::string format = dir.File("data%d.txt");
  EXPECT_EQ(MakeNumberedFileName(format), dir.File("data1.txt"));
  WriteText(dir.File("data1.txt"), "1");
  WriteText(dir.File("data2.txt"), "2");
  EXPECT_EQ(MakeNumberedFileName(format), dir.File("data3.txt"));

  WriteText(dir.File("data4.txt"), "4");
  EXPECT_EQ(MakeNumberedFileName(format), dir.File("data3.txt")) << "a gap is filled";
  WriteText(dir.File("data3.txt"), "3");
  EXPECT_EQ(MakeNumberedFileName(format), dir.File("data5.txt"));

  // A dangling link cannot be opened for reading, yet writing there would
  // create a file somewhere else: taken.
  std::filesystem::create_symlink(dir.File("nowhere/x"), dir.File("data5.txt"));
  std::filesystem::create_directory(dir.File("data6.txt"));
  EXPECT_EQ(MakeNumberedFileName(format), dir.File("data7.txt"));

  EXPECT_EQ(MakeNumberedFileName(dir.File("log%03d.asc")), dir.File("log001.asc"));
}

TEST(NumberedFileName, AFormatWithoutOneIntegerFieldGivesNoName) {
  TempDir dir;
  WriteText(dir.File("data.txt"), "");
  for (const char* format : {"data.txt", "data%s.txt", "data%d%d.txt", "data%f.txt", "data%n.txt", ""})
    EXPECT_EQ(MakeNumberedFileName(dir.File(format)), "") << format;
}
