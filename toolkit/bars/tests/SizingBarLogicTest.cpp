#include <gtest/gtest.h>

#include <numeric>

#include "Profile.h"
#include "TestSupport.h"
#include "bars/SizingBarLogic.h"

using namespace travo;
using namespace travo::test;

namespace {

RowBar Bar(int length, int minLength = 33, bool keepSize = false, int thickness = 200, int minThickness = 32) {
  RowBar bar;
  bar.length = length;
  bar.minLength = minLength;
  bar.keepSize = keepSize;
  bar.thickness = thickness;
  bar.minThickness = minThickness;
  return bar;
}

RowBar Fixed(int length) {
  RowBar bar;
  bar.sizing = false;
  bar.length = length;
  return bar;
}

std::vector<int> Lengths(const std::vector<RowBar>& row) {
  std::vector<int> lengths;
  for (const RowBar& bar : row) lengths.push_back(bar.length);
  return lengths;
}

// What the bars of a row cover when each overlaps its neighbour by 2.
int Shared(const std::vector<RowBar>& row, std::size_t end) {
  int sum = 0;
  for (std::size_t i = 0; i < end; ++i) sum += row[i].length - 2;
  return sum;
}

}  // namespace

TEST(SizingBarProfile, StoredSizesAreReadUnderTheBarsSectionAndRaisedToTheMinima) {
  TempDir dir;
  ProfileStore profile(dir.File("profile.ini"));
  const std::string section = SizingBarProfileSection("MainFrame", 59430);
  EXPECT_EQ(section, "MainFrame-SCBar-59430");

  ASSERT_TRUE(profile.WriteProfileInt(section, "sizeVertCX", 10));
  ASSERT_TRUE(profile.WriteProfileInt(section, "sizeVertCY", 300));
  ASSERT_TRUE(profile.WriteProfileInt(section, "sizeHorzCY", -5));
  ASSERT_TRUE(profile.WriteProfileInt(section, "sizeFloatCX", 36));
  ASSERT_TRUE(profile.WriteProfileString(section, "sizeFloatCY", "tall"));

  SizingBarSizes sizes;
  sizes.horz = {250, 120};
  ReadSizingBarSizes(profile, section, sizes);
  EXPECT_EQ(sizes.vert, (BarSize{33, 300}));
  EXPECT_EQ(sizes.horz, (BarSize{250, 32}));      // missing cx keeps the current value
  EXPECT_EQ(sizes.floating, (BarSize{37, 200}));  // unreadable cy keeps the default
  EXPECT_EQ(sizes.minFloat, (BarSize{37, 32}));

  // Written back and read into fresh sizes, they come back as they were.
  sizes.floating = {410, 220};
  ASSERT_TRUE(WriteSizingBarSizes(profile, SizingBarProfileSection("Other", 7), sizes));
  SizingBarSizes again;
  ReadSizingBarSizes(profile, "Other-SCBar-7", again);
  EXPECT_EQ(again.horz, sizes.horz);
  EXPECT_EQ(again.vert, sizes.vert);
  EXPECT_EQ(again.floating, sizes.floating);
}

TEST(SizingBarEdges, EachPlaceGetsTheInnerEdgeAndTheEdgesTowardItsNeighbours) {
  struct Case {
    int dockBar;
    std::size_t index, count;
    unsigned edges;
  };
  const Case cases[] = {
      {kDockBarTop, 0, 1, kSizingEdgeBottom},
      {kDockBarTop, 1, 3, kSizingEdgeLeft | kSizingEdgeRight | kSizingEdgeBottom},
      {kDockBarBottom, 2, 3, kSizingEdgeLeft | kSizingEdgeTop},
      {kDockBarLeft, 0, 2, kSizingEdgeBottom | kSizingEdgeRight},
      {kDockBarRight, 1, 2, kSizingEdgeTop | kSizingEdgeLeft},
      {kDockBarFloat, 0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SizingEdgesForPlace(c.dockBar, c.index, c.count), c.edges) << c.dockBar << " " << c.index;
}

TEST(NegotiateRowLength, TwoBarsShareTheDockAndExtraPixelsGoOneAtATimeInRowOrder) {
  EXPECT_EQ(AvailableRowLength(500, true), 502);
  EXPECT_EQ(AvailableRowLength(500, false), 498);

  std::vector<RowBar> row{Bar(200, 33, false, 120), Bar(200, 33, false, 180)};
  RowNegotiation result = NegotiateRowLength(row, 0, AvailableRowLength(500, true));
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.newRowFrom, -1);
  EXPECT_EQ(Shared(row, 2), 502);
  EXPECT_EQ(Lengths(row), (std::vector<int>{253, 253}));
  EXPECT_EQ(row[0].thickness, 180);  // the row takes its thickest bar's thickness
  EXPECT_EQ(row[1].thickness, 180);

  // The frame grows by 7 pixels: 4 to the first bar, 3 to the second.
  NegotiateRowLength(row, 0, AvailableRowLength(507, true));
  EXPECT_EQ(Lengths(row), (std::vector<int>{257, 256}));
  // ... and shrinks by 5: the first bar gives 3, the second 2.
  NegotiateRowLength(row, 0, AvailableRowLength(502, true));
  EXPECT_EQ(Lengths(row), (std::vector<int>{254, 254}));

  // A bar alone takes the whole row and forgets it was just shown.
  std::vector<RowBar> alone{Bar(200, 33, true)};
  NegotiateRowLength(alone, 0, 600);
  EXPECT_EQ(alone[0].length, 602);
  EXPECT_FALSE(alone[0].keepSize);
}

TEST(NegotiateRowLength, AJustShownBarKeepsItsLengthUntilTheOthersCannotGiveMore) {
  std::vector<RowBar> row{Bar(100), Bar(150, 33, true), Bar(100)};
  // Growing: the shown bar sits out, the other two take the 40 pixels.
  NegotiateRowLength(row, 0, Shared(row, 3) + 40);
  EXPECT_EQ(Lengths(row), (std::vector<int>{120, 150, 120}));
  for (const RowBar& bar : row) EXPECT_FALSE(bar.keepSize);

  // Shrinking by 30 when the others can give only 20: once a pass places
  // nothing, the shown bar gives the rest.
  std::vector<RowBar> tight{Bar(100, 90), Bar(200, 33, true), Bar(100, 90)};
  NegotiateRowLength(tight, 0, Shared(tight, 3) - 30);
  EXPECT_EQ(Lengths(tight), (std::vector<int>{90, 190, 90}));
}

TEST(NegotiateRowLength, BarsThatDoNotFitAtTheirMinimumStartANewRow) {
  // Third bar after the asking one: the row ends before it.
  std::vector<RowBar> row{Bar(200, 200), Bar(200, 200), Bar(200, 200)};
  RowNegotiation result = NegotiateRowLength(row, 0, 450);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.newRowFrom, 2);
  EXPECT_EQ(Shared(row, 2), 450);
  EXPECT_EQ(row[2].length, 200);  // untouched: it goes to the next row

  // A bar before the asking one overflows: the row breaks after it and is
  // laid out again.
  std::vector<RowBar> before{Bar(200, 200), Bar(200, 200), Bar(200, 200)};
  result = NegotiateRowLength(before, 2, 300);
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.newRowFrom, 2);

  // The asking bar itself overflows: it is set to its minimum.
  std::vector<RowBar> self{Bar(500, 300)};
  result = NegotiateRowLength(self, 0, 100);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.newRowFrom, -1);
  EXPECT_EQ(self[0].length, 300);
}

TEST(NegotiateRowLength, ARowThatCannotShrinkFurtherStopsAtTheMinima) {
  // Two fixed bars count their full length against the total but only
  // length - 2 against the fit check, so the sizing bars are asked to give
  // up more than they have.
  std::vector<RowBar> row{Bar(33), Fixed(50), Bar(33), Fixed(50)};
  RowNegotiation result = NegotiateRowLength(row, 0, 160);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(row[0].length, 33);
  EXPECT_EQ(row[2].length, 33);
}

TEST(RowDrag, AnEdgeBetweenBarsMovesLengthWithoutTakingANeighbourBelowItsMinimum) {
  const std::vector<RowBar> start{Bar(100, 33), Bar(150, 50), Bar(80, 40)};
  // The right edge of bar 0 and the left edge of bar 1 are the same edge.
  for (auto [self, hit] : {std::pair<std::size_t, int>{0, kHitRight}, {1, kHitLeft}}) {
    DragLimits limits = ResizeDragLimits(start, self, hit, true, 400);
    EXPECT_EQ(limits.min, -67);
    EXPECT_EQ(limits.max, 100 + 40);

    std::vector<RowBar> row = start;
    ApplyRowDrag(row, self, hit, true, 400, 1000);  // far beyond the limit
    EXPECT_EQ(Lengths(row), (std::vector<int>{240, 50, 40}));
    row = start;
    ApplyRowDrag(row, self, hit, true, 400, -1000);
    EXPECT_EQ(Lengths(row), (std::vector<int>{33, 217, 80}));
    row = start;
    ApplyRowDrag(row, self, hit, true, 400, 120);  // the nearest bar gives first
    EXPECT_EQ(Lengths(row), (std::vector<int>{220, 50, 60}));
  }

  // The row's outer ends have nothing to trade with.
  DragLimits outer = ResizeDragLimits(start, 0, kHitLeft, true, 400);
  EXPECT_EQ(outer.min, 0);
  EXPECT_EQ(outer.max, 0);
  std::vector<RowBar> row = start;
  ApplyRowDrag(row, 2, kHitRight, true, 400, 50);
  EXPECT_EQ(Lengths(row), Lengths(start));

  // In a vertical dock the top and bottom edges run along the row.
  row = start;
  ApplyRowDrag(row, 1, kHitBottom, false, 400, 30);
  EXPECT_EQ(Lengths(row), (std::vector<int>{100, 180, 50}));
}

TEST(RowDrag, TheInnerEdgeChangesTheWholeRowsThicknessWithinItsLimits) {
  const std::vector<RowBar> start{Bar(100, 33, false, 120, 32), Bar(100, 33, false, 120, 60)};
  // Top dock, bottom edge: thinner down to the largest minimum, thicker up
  // to the free area less 2.
  DragLimits limits = ResizeDragLimits(start, 0, kHitBottom, true, 300);
  EXPECT_EQ(limits.min, -60);
  EXPECT_EQ(limits.max, 298);
  std::vector<RowBar> row = start;
  ApplyRowDrag(row, 0, kHitBottom, true, 300, -100);
  EXPECT_EQ(row[0].thickness, 60);
  EXPECT_EQ(row[1].thickness, 60);

  // Bottom dock, top edge: the limits swap sides; moving up thickens.
  limits = ResizeDragLimits(start, 1, kHitTop, true, 300);
  EXPECT_EQ(limits.min, -298);
  EXPECT_EQ(limits.max, 60);
  row = start;
  ApplyRowDrag(row, 1, kHitTop, true, 300, -50);
  EXPECT_EQ(row[0].thickness, 170);
  EXPECT_EQ(row[1].thickness, 170);

  // No free area: the row cannot grow at all.
  EXPECT_EQ(ResizeDragLimits(start, 0, kHitRight, false, 0).max, 0);
}
