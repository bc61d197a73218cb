#include <gtest/gtest.h>

#include "layout/TextFitLogic.h"

namespace {

using travo::FitItem;
using travo::LayoutRect;
using travo::LayoutSize;
using travo::PlanTextFit;

LayoutRect R(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

// A bar in the way the bars are drawn: a group box with a label and a combo
// in one row, a second group box to its right, a wide edit under both, and
// the Exit button in the bottom right corner.
std::vector<FitItem> Bar(int labelNeed) {
  return {
      {R(6, 4, 150, 60), {}},               // 0 group box "Speed"
      {R(14, 24, 72, 20), {labelNeed, 0}},  // 1 label "Scanrate:"
      {R(90, 24, 60, 22), {}},              // 2 combo
      {R(162, 4, 100, 60), {}},             // 3 group box "Status"
      {R(6, 70, 256, 40), {}},              // 4 edit spanning both columns
      {R(200, 120, 60, 24), {}},            // 5 Exit
  };
}

TEST(PlanTextFit, ControlsThatFitStayWhereTheyAre) {
  const auto items = Bar(60);
  const auto plan = PlanTextFit(items, {270, 150});
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(plan.rects[i], items[i].rect) << i;
  EXPECT_EQ(plan.window, (LayoutSize{270, 150}));
}

TEST(PlanTextFit, AShortLabelOpensRoomAtItsFarEdgeForEverythingBeyond) {
  const auto plan = PlanTextFit(Bar(90), {270, 150});  // 18 pixels short
  EXPECT_EQ(plan.rects[1], R(14, 24, 90, 20));         // widened
  EXPECT_EQ(plan.rects[2], R(108, 24, 60, 22));        // moved on, same row
  EXPECT_EQ(plan.rects[0], R(6, 4, 168, 60));          // the group around it grows
  EXPECT_EQ(plan.rects[3], R(180, 4, 100, 60));        // the next group moves
  EXPECT_EQ(plan.rects[4], R(6, 70, 274, 40));         // the wide edit grows
  EXPECT_EQ(plan.rects[5], R(218, 120, 60, 24));       // Exit keeps to the corner
  EXPECT_EQ(plan.window, (LayoutSize{288, 150}));
}

TEST(PlanTextFit, BothAxesAndSeveralShortControlsAddUp) {
  const std::vector<FitItem> items = {
      {R(0, 0, 40, 20), {50, 30}},  // 10 short across, 10 down
      {R(50, 0, 40, 20), {45, 0}},  // 5 short across
      {R(0, 30, 90, 20), {}},       // a row below
  };
  const auto plan = PlanTextFit(items, {100, 60});
  EXPECT_EQ(plan.rects[0], R(0, 0, 50, 30));
  EXPECT_EQ(plan.rects[1], R(60, 0, 45, 30));  // moved by the first, widened itself; spans the new row edge
  EXPECT_EQ(plan.rects[2], R(0, 40, 105, 20));
  EXPECT_EQ(plan.window, (LayoutSize{115, 70}));
}

TEST(PlanTextFit, RoomOpenedOutsideTheWindowDoesNotGrowIt) {
  // A control parked beyond the window's edge (shown at another size) gets
  // its room without making the window larger.
  const std::vector<FitItem> items = {{R(300, 0, 40, 20), {60, 0}}};
  const auto plan = PlanTextFit(items, {200, 100});
  EXPECT_EQ(plan.rects[0], R(300, 0, 60, 20));
  EXPECT_EQ(plan.window, (LayoutSize{200, 100}));
}

}  // namespace
