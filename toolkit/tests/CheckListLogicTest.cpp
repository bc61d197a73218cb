// The check list's rows, tri-state marks and scroll ranges.
#include <gtest/gtest.h>

#include "lists/CheckListLogic.h"

using namespace travo;

namespace {

CCheckListItem* Add(CCheckItemList& roots, CCheckListItem* parent, const std::string& text, int state = 0) {
  auto item = std::make_unique<CCheckListItem>();
  item->text = text;
  item->state = state;
  item->parent = parent;
  item->level = parent ? parent->level + 1 : 1;
  CCheckListItem* raw = item.get();
  (parent ? parent->children : roots).push_back(std::move(item));
  return raw;
}

// What a click on the item's box does.
void Click(CCheckListItem* item) {
  item->state = ToggledCheckState(item->state);
  SetDescendantsState(*item, item->state);
  UpdateParents(*item);
}

TEST(CheckListLogic, RowsRunDepthFirst) {
  CCheckItemList roots;
  CCheckListItem* a = Add(roots, nullptr, "a");
  CCheckListItem* a1 = Add(roots, a, "a1");
  CCheckListItem* a1x = Add(roots, a1, "a1x");
  CCheckListItem* a2 = Add(roots, a, "a2");
  CCheckListItem* b = Add(roots, nullptr, "b");
  const std::vector<CCheckListItem*> order = {a, a1, a1x, a2, b};
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(ItemAtRow(roots, row), order[row]) << row;
    EXPECT_EQ(RowOfItem(roots, order[row]), row);
  }
  EXPECT_EQ(ItemAtRow(roots, 5), nullptr);
  EXPECT_EQ(ItemAtRow(roots, -1), nullptr);
  EXPECT_EQ(RowOfItem(roots, nullptr), -1);
  EXPECT_EQ(CountItems(roots), 5);
  EXPECT_EQ(CountItems(CCheckItemList{}), 0);
}

TEST(CheckListLogic, MarksFollowDescendantsAndParents) {
  CCheckItemList roots;
  CCheckListItem* top = Add(roots, nullptr, "top");
  CCheckListItem* parent = Add(roots, top, "parent");
  CCheckListItem* c[3] = {Add(roots, parent, "c0"), Add(roots, parent, "c1"), Add(roots, parent, "c2")};
  CCheckListItem* other = Add(roots, top, "other");

  Click(parent);  // checks its three children
  for (CCheckListItem* child : c) EXPECT_EQ(child->state, kCheckChecked);
  EXPECT_EQ(parent->state, kCheckChecked);
  EXPECT_EQ(top->state, kCheckMiddle);  // "other" is still unchecked

  Click(c[1]);
  EXPECT_EQ(parent->state, kCheckMiddle);
  Click(other);
  // A partly checked child counts as checked for its parent.
  EXPECT_EQ(top->state, kCheckChecked);
  Click(c[0]);
  Click(c[2]);
  EXPECT_EQ(parent->state, kCheckUnchecked);
  EXPECT_EQ(top->state, kCheckMiddle);

  // A partly checked item unchecks its whole subtree.
  Click(c[0]);
  ASSERT_EQ(parent->state, kCheckMiddle);
  Click(parent);
  for (CCheckListItem* child : c) EXPECT_EQ(child->state, kCheckUnchecked);
  EXPECT_EQ(parent->state, kCheckUnchecked);
  ASSERT_EQ(top->state, kCheckMiddle);
  Click(top);
  EXPECT_EQ(other->state, kCheckUnchecked);
  EXPECT_EQ(top->state, kCheckUnchecked);
  EXPECT_TRUE(UpdateParents(*top).empty());
}

TEST(CheckListLogic, ScrollRangesAndSteps) {
  struct Case {
    int total, visible;
    bool shown;
    int maximum, page;
  } rows[] = {{3, 5, false, 0, 4},   {5, 5, false, 0, 4}, {6, 5, true, 1, 4},
              {40, 10, true, 30, 9}, {2, 1, true, 1, 1},  {0, 0, false, 0, 1}};
  for (const Case& c : rows) {
    const ScrollBarSetting bar = VerticalScroll(c.total, c.visible);
    EXPECT_EQ(bar.shown, c.shown) << c.total << "/" << c.visible;
    EXPECT_EQ(bar.maximum, c.maximum) << c.total << "/" << c.visible;
    EXPECT_EQ(bar.pageStep, c.page) << c.total << "/" << c.visible;
    EXPECT_EQ(bar.lineStep, 1);
  }
  const ScrollBarSetting wide = HorizontalScroll(250, 100);
  EXPECT_TRUE(wide.shown);
  EXPECT_EQ(wide.maximum, 150);
  EXPECT_EQ(wide.lineStep, 10);
  EXPECT_EQ(wide.pageStep, 99);
  EXPECT_FALSE(HorizontalScroll(100, 100).shown);
  // Two page-downs from the top: row 2 x (visible - 1) first, within range.
  const ScrollBarSetting bar = VerticalScroll(40, 10);
  EXPECT_EQ(ScrollTo(ScrollTo(0, bar.pageStep, bar), bar.pageStep, bar), 18);
  EXPECT_EQ(ScrollTo(25, bar.pageStep, bar), 30);
  EXPECT_EQ(ScrollTo(3, -bar.pageStep, bar), 0);
}

TEST(CheckListLogic, RowsAndBoxesUnderThePointer) {
  EXPECT_EQ(VisibleRowCount(100, 20), 5);
  EXPECT_EQ(WholeRowCount(100, 20), 4);  // rows start 5 pixels down
  EXPECT_EQ(WholeRowCount(105, 20), 5);
  EXPECT_EQ(RowAtY(4, 20), -1);
  EXPECT_EQ(RowAtY(5, 20), 0);
  EXPECT_EQ(RowAtY(24, 20), 0);  // the bottom of a drawn row is that row
  EXPECT_EQ(RowAtY(25, 20), 1);
  EXPECT_EQ(RowAtY(10, 0), -1);
  EXPECT_EQ(CheckBoxLeft(1, 19, 0), 5);
  EXPECT_EQ(CheckBoxLeft(3, 19, 10), 33);
}

}  // namespace
