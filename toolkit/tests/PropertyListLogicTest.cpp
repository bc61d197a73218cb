// Which elements a property list control shows, its columns, the row
// selected after a delete, tag icons, and the "Display Properties" rows.
#include <gtest/gtest.h>

#include "PropertyList.h"
#include "lists/PropertyListLogic.h"

using namespace travo;

namespace {

TEST(PropertyListLogic, ListedElementsSkipHiddenOnesAndNeedTheMask) {
  CPropertyList list;
  const uint32_t flags[] = {0, 2, 4, 4 | 2, 4 | 1, 1};
  for (int i = 0; i < 6; ++i) list.SetString("e" + std::to_string(i), "v")->m_Flags = flags[i];
  EXPECT_EQ(ListedElements(list, 0), (std::vector<int>{0, 2, 4, 5}));
  EXPECT_EQ(ListedElements(list, 4), (std::vector<int>{2, 4}));
  EXPECT_EQ(ListedElements(list, 4 | 1), (std::vector<int>{4}));
  EXPECT_TRUE(ListedElements(CPropertyList{}, 0).empty());
}

TEST(PropertyListLogic, ColumnsRowsAfterDeleteAndTagIcons) {
  EXPECT_EQ(PropertyColumnWidths(700), std::make_pair(300, 400));
  EXPECT_EQ(PropertyColumnWidths(100), std::make_pair(42, 56));
  EXPECT_EQ(PropertyColumnWidths(6), std::make_pair(0, 0));
  struct Case {
    int deleted, count, selected;
  } cases[] = {{2, 2, 1}, {1, 2, 1}, {0, 2, 0}, {0, 0, -1}, {5, 3, 2}};
  for (const Case& c : cases) EXPECT_EQ(RowAfterDelete(c.deleted, c.count), c.selected) << c.deleted << "/" << c.count;
  const std::vector<uint32_t> tags = {7, 0x20000, 9};
  EXPECT_EQ(IconOfTag(tags, 9), 2);
  EXPECT_EQ(IconOfTag(tags, 0x20000), 1);
  EXPECT_EQ(IconOfTag(tags, 8), -1);
  EXPECT_EQ(IconOfTag({0}, 0), -1);  // 0 is "no tag"
}

TEST(PropertyListLogic, DisplayRowsMergeEachNameOnce) {
  const std::vector<std::string> catalogue = {"DOP", "PMD", "PDL", "PER"};
  const DisplayRows rows = BuildDisplayRows({"X", "PMD"}, catalogue, {3, 1, 9, -1, 3}, {"DOP", "X"});
  EXPECT_EQ(rows.names, (std::vector<std::string>{"X", "PMD", "PER", "DOP"}));
  EXPECT_EQ(rows.ticked, (std::vector<int>{2, 1, 2}));
  const DisplayRows empty = BuildDisplayRows({}, {}, {0, 1}, {});
  EXPECT_TRUE(empty.names.empty());
  EXPECT_TRUE(empty.ticked.empty());
}

// By name: every displayed name is ticked, property or not, and one that no
// property has is listed after the properties.
TEST(PropertyListLogic, DisplayRowsTickTheDisplayedNames) {
  const DisplayRows rows =
      BuildDisplayRows({"Date", "Wavelength", "Samples"}, {"Samples", "PMD", "Date"}, {"PMD", "Loss"});
  EXPECT_EQ(rows.names, (std::vector<std::string>{"Date", "Wavelength", "Samples", "PMD", "Loss"}));
  EXPECT_EQ(rows.ticked, (std::vector<int>{2, 3, 0}));
}

TEST(PropertyListLogic, DisplayListFollowsRowOrderAndDropsForeignNames) {
  const std::vector<std::string> catalogue = {"DOP", "PMD", "PDL", "PER"};
  const std::vector<std::string> names = {"X", "PER", "PMD", "DOP"};
  EXPECT_EQ(RebuildDisplayList(names, {true, true, true, false}, catalogue), (std::vector<int>{3, 1}));
  EXPECT_EQ(RebuildDisplayList(names, {false, false, false, true}, catalogue), (std::vector<int>{0}));
  EXPECT_TRUE(RebuildDisplayList(names, {}, catalogue).empty());
}

}  // namespace
