#include <gtest/gtest.h>

#include "Profile.h"
#include "TestSupport.h"
#include "layout/DynamicLayoutLogic.h"

using namespace travo;
using travo::test::TempDir;

namespace {

LayoutPosition Rule(LayoutRect rect, int hMode, int vMode, LayoutSize minimum = {}) {
  LayoutPosition p;
  p.rect = rect;
  LayoutModeToPercent(hMode, p.percent[kEdgeLeft], p.percent[kEdgeRight]);
  LayoutModeToPercent(vMode, p.percent[kEdgeTop], p.percent[kEdgeBottom]);
  p.minimum = minimum;
  return p;
}

LayoutSnapshot Grown(int dx, int dy) { return MakeLayoutSnapshot({300 + dx, 200 + dy}, {300, 200}, 1, false, {}); }

}  // namespace

TEST(LayoutRule, ModesMoveAndStretchByTheSizeChange) {
  const LayoutRect button{10, 20, 90, 45};
  struct Case {
    int mode;
    int dx;
    LayoutRect expected;
  };
  const Case cases[] =
      {
          {0, 50, {10, 20, 90, 45}},  {1, 50, {10, 20, 140, 45}}, {2, 50, {60, 20, 140, 45}},
          {3, 50, {35, 20, 115, 45}}, {7, 50, {10, 20, 90, 45}},  {-1, 50, {10, 20, 90, 45}},
          {3, 25, {22, 20, 102, 45}},  // 50 % of 25 is 12 (toward zero)
          {3, -25, {-2, 20, 78, 45}},  // 50 % of -25 is -12
      };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyLayoutRule(Rule(button, c.mode, 0), Grown(c.dx, 0)), c.expected)
        << "mode " << c.mode << " dx " << c.dx;
    // The same mode vertically moves top and bottom alike.
    LayoutRect v = ApplyLayoutRule(Rule(button, 0, c.mode), Grown(0, c.dx));
    EXPECT_EQ(v.top - button.top, c.expected.left - button.left) << "vertical mode " << c.mode;
    EXPECT_EQ(v.bottom - button.bottom, c.expected.right - button.right) << "vertical mode " << c.mode;
  }

  int8_t nearPercent = -1, farPercent = -1;
  LayoutModeToPercent(3, nearPercent, farPercent);
  EXPECT_EQ(nearPercent, 50);
  EXPECT_EQ(farPercent, 50);
}

TEST(LayoutRule, PercentagesAreDividedTowardZero) {
  LayoutPosition p;
  p.rect = {100, 100, 200, 200};
  p.percent[kEdgeRight] = 33;
  p.percent[kEdgeBottom] = -33;
  EXPECT_EQ(ApplyLayoutRule(p, Grown(10, 10)).right, 203);
  EXPECT_EQ(ApplyLayoutRule(p, Grown(-10, -10)).right, 197);
  EXPECT_EQ(ApplyLayoutRule(p, Grown(10, 10)).bottom, 197) << "a negative percentage pulls the other way";
  EXPECT_EQ(ApplyLayoutRule(p, Grown(-10, -10)).bottom, 203);
  EXPECT_EQ(ApplyLayoutRule(p, Grown(2, 0)).right, 200) << "0.66 px is no move";

  p.percent[kEdgeRight] = 127;
  EXPECT_EQ(ApplyLayoutRule(p, MakeLayoutSnapshot({20000000, 0}, {0, 0}, 1, false, {})).right - 200, 25400000)
      << "large changes do not overflow";
}

TEST(LayoutRule, AControlBelowItsMinimumIsParkedOutOfSightAndComesBack) {
  // Stretches with the window; 60 px wide at the reference size.
  const LayoutPosition edit = Rule({20, 10, 80, 30}, 1, 0);
  EXPECT_EQ(ApplyLayoutRule(edit, Grown(-59, 0)), (LayoutRect{20, 10, 21, 30}));
  EXPECT_EQ(ApplyLayoutRule(edit, Grown(-60, 0)), (LayoutRect{-10, 10, -10, 30})) << "width 0 parks at x -10";
  EXPECT_EQ(ApplyLayoutRule(edit, Grown(-100, 0)), (LayoutRect{-10, 10, -10, 30}));
  EXPECT_EQ(ApplyLayoutRule(edit, Grown(40, 0)), (LayoutRect{20, 10, 120, 30})) << "back when the window grows";

  const LayoutPosition withMinimum = Rule({20, 10, 80, 70}, 1, 1, {30, 20});
  EXPECT_EQ(ApplyLayoutRule(withMinimum, Grown(-29, -39)), (LayoutRect{20, 10, 51, 31}));
  EXPECT_EQ(ApplyLayoutRule(withMinimum, Grown(-30, -40)), (LayoutRect{-40, -30, -10, -10}))
      << "parked with its minimum size, each axis on its own";
}

TEST(LayoutRule, AScrollAwareLayoutSmallerThanItsReferenceKeepsTheControlsShifted) {
  const LayoutPosition list = Rule({10, 10, 290, 190}, 1, 1);
  const LayoutSnapshot smaller = MakeLayoutSnapshot({200, 150}, {300, 200}, 1, true, {40, 25});
  EXPECT_EQ(ApplyLayoutRule(list, smaller), (LayoutRect{-30, -15, 250, 165}));

  const LayoutSnapshot wider = MakeLayoutSnapshot({350, 150}, {300, 200}, 1, true, {0, 25});
  EXPECT_EQ(ApplyLayoutRule(list, wider), (LayoutRect{10, -15, 340, 165})) << "only the axis that grew follows";

  const LayoutSnapshot notAware = MakeLayoutSnapshot({200, 200}, {300, 200}, 1, false, {40, 25});
  EXPECT_EQ(notAware.scroll, (LayoutPoint{0, 0})) << "the scroll position is read only when scroll-aware";
  EXPECT_EQ(ApplyLayoutRule(list, notAware), (LayoutRect{10, 10, 190, 190}));
}

TEST(LayoutSnapshot, NeutralOnlyAtTheReferenceSizeAndUnscrolled) {
  EXPECT_TRUE(MakeLayoutSnapshot({300, 200}, {300, 200}, 3, false, {5, 5}).IsNeutral());
  EXPECT_FALSE(MakeLayoutSnapshot({300, 200}, {300, 200}, 3, true, {5, 0}).IsNeutral());
  EXPECT_TRUE(MakeLayoutSnapshot({300, 200}, {300, 200}, 3, true, {0, 0}).IsNeutral());
  EXPECT_FALSE(MakeLayoutSnapshot({301, 200}, {300, 200}, 3, false, {}).IsNeutral());
  EXPECT_EQ(MakeLayoutSnapshot({250, 260}, {300, 200}, 3, false, {}).change, (LayoutSize{-50, 60}));
}

TEST(LayoutTable, KindsGivePercentagesDirectlyOrThroughModes) {
  int8_t percent[4];
  LayoutTableEntry direct{kLayoutTablePercent, 1001, {25, 0, 75, static_cast<uint8_t>(-10)}};
  ASSERT_TRUE(LayoutTableEntryPercent(direct, percent));
  EXPECT_EQ(percent[kEdgeLeft], 25);
  EXPECT_EQ(percent[kEdgeRight], 75);
  EXPECT_EQ(percent[kEdgeBottom], -10) << "percentages are signed bytes";

  LayoutTableEntry modes{kLayoutTableMode, 0, {2, 1, 0, 0}};
  ASSERT_TRUE(LayoutTableEntryPercent(modes, percent));
  EXPECT_EQ(percent[kEdgeLeft], 100);
  EXPECT_EQ(percent[kEdgeRight], 100);
  EXPECT_EQ(percent[kEdgeTop], 0);
  EXPECT_EQ(percent[kEdgeBottom], 100);

  EXPECT_FALSE(LayoutTableEntryPercent(LayoutTableEntry{kLayoutTableEnd, 0, {}}, percent));
  EXPECT_FALSE(LayoutTableEntryPercent(LayoutTableEntry{3, 0, {}}, percent));
}

TEST(LayoutTrackLimits, MinimumIsTheReferenceAndAFixedAxisCannotChange) {
  const LayoutSize border{8, 30};
  LayoutTrackLimits both = ComputeLayoutTrackLimits({300, 200}, {0, 0}, border, kLayoutFreeWidth | kLayoutFreeHeight);
  EXPECT_EQ(both.minimum, (LayoutSize{308, 230}));
  EXPECT_EQ(both.maximum, (LayoutSize{0, 0})) << "unlimited";

  LayoutTrackLimits heightOnly = ComputeLayoutTrackLimits({300, 200}, {0, 0}, border, kLayoutFreeHeight);
  EXPECT_EQ(heightOnly.maximum, (LayoutSize{308, 0}));

  LayoutTrackLimits capped = ComputeLayoutTrackLimits({300, 200}, {500, 400}, border, kLayoutFreeWidth);
  EXPECT_EQ(capped.maximum, (LayoutSize{508, 230}));
}

TEST(LayoutPlacement, SectionNamesFollowTheTemplateId) {
  EXPECT_EQ(LayoutProfileNameForTemplate(130), "ID=0x00000082");
  EXPECT_EQ(LayoutProfileNameForTemplate(0xDEADBEEF), "ID=0xdeadbeef");
  EXPECT_EQ(LayoutPlacementSection("ID=0x00000082"), "WindowPositions\\ID=0x00000082");
  EXPECT_EQ(LayoutPlacementSection(""), "");
}

TEST(LayoutPlacement, WrittenWholeAndReadBack) {
  TempDir dir;
  ProfileStore profile(dir.File("profile.ini"));
  const std::string section = "WindowPositions\\ID=0x00000082";
  const LayoutRect current{1, 2, 3, 4};
  EXPECT_FALSE(ReadLayoutPlacement(profile, section, current)) << "nothing stored";

  ASSERT_TRUE(WriteLayoutPlacement(profile, section, {100, 50, 500, 350}, true, kPlacementMaximised));
  auto back = ReadLayoutPlacement(profile, section, current);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->normal, (LayoutRect{100, 50, 500, 350}));
  EXPECT_EQ(back->state, kPlacementMaximised);
  EXPECT_EQ(back->visibility, 1);
  EXPECT_EQ(profile.GetProfileInt(section, "Right", 0), 500) << "right edge, exclusive";

  // A save that stopped half-way leaves "(valid)" 0.
  profile.WriteProfileInt(section, "(valid)", 0);
  EXPECT_FALSE(ReadLayoutPlacement(profile, section, current));

  // Reversed edges are swapped; missing ones keep the current rectangle.
  ProfileStore hand(dir.File("hand.ini"));
  hand.WriteProfileInt(section, "Left", 400);
  hand.WriteProfileInt(section, "Right", 100);
  hand.WriteProfileInt(section, "(valid)", 1);
  back = ReadLayoutPlacement(hand, section, {7, 8, 9, 10});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->normal, (LayoutRect{100, 8, 400, 10}));
  EXPECT_EQ(back->state, kPlacementNormal);
  EXPECT_EQ(back->visibility, -1);
}

TEST(LayoutPlacement, AStoreThatRefusesWritesLeavesNoValidPlacement) {
  TempDir dir;
  // A folder where the file should be: the store refuses every write.
  std::filesystem::create_directory(dir.File("blocked.ini"));
  ProfileStore blocked(dir.File("blocked.ini"));
  EXPECT_FALSE(WriteLayoutPlacement(blocked, "WindowPositions\\x", {0, 0, 10, 10}, true, kPlacementNormal));
  EXPECT_FALSE(ReadLayoutPlacement(blocked, "WindowPositions\\x", {}));
}

TEST(LayoutPlacement, GrowAroundTheCentreAndCentreOnTheOwner) {
  EXPECT_EQ(LayoutGrowByPercent({405, 300}, 10), (LayoutSize{40, 30}));
  EXPECT_EQ(LayoutGrowRect({100, 100, 505, 400}, {41, 31}), (LayoutRect{80, 85, 526, 416}))
      << "left -= cx/2, right += (cx+1)/2";
  EXPECT_FALSE(LayoutGrowRect({100, 100, 110, 110}, {-12, 0})) << "never empty";
  EXPECT_EQ(LayoutGrowRect({100, 100, 110, 110}, {-10, 0}), (LayoutRect{105, 100, 106, 110}))
      << "halves of a negative grow are truncated toward zero";

  const LayoutRect screen{0, 0, 1920, 1080};
  EXPECT_EQ(LayoutCentreRect({0, 0, 400, 300}, {100, 100, 900, 700}, screen), (LayoutRect{300, 250, 700, 550}));
  EXPECT_EQ(LayoutCentreRect({0, 0, 400, 300}, {1700, 900, 1900, 1000}, screen), (LayoutRect{1520, 780, 1920, 1080}))
      << "kept on the screen";
  EXPECT_EQ(LayoutCentreRect({0, 0, 400, 300}, {0, 0, 200, 100}, {}), (LayoutRect{-100, -100, 300, 200}));
}
