#include <gtest/gtest.h>

#include "bars/CaptionLogic.h"

using namespace travo;

TEST(CaptionBands, EachBandMixesTheTwoColoursBySixtyFourths) {
  const Rgb left{0, 84, 227}, right{61, 149, 255};
  struct Case {
    int band;
    Rgb colour;
  };
  const Case cases[] = {{0, {0, 84, 227}}, {1, {0, 85, 227}}, {32, {30, 116, 241}}, {63, {60, 147, 254}}};
  for (const Case& c : cases) EXPECT_EQ(CaptionBandColour(left, right, c.band), c.colour) << c.band;
}

TEST(CaptionBands, BandsCoverTheCaptionOnceLeftToRightOrBottomUp) {
  const Rgb left{10, 20, 30}, right{200, 210, 220};
  // Wide: 64 bands, side by side, from the left edge to the right edge.
  std::vector<CaptionBand> bands = CaptionBands({5, 0, 205, 13}, left, right, false, true);
  ASSERT_EQ(bands.size(), 64u);
  EXPECT_EQ(bands.front().rect.left, 5);
  EXPECT_EQ(bands.front().colour, left);
  EXPECT_EQ(bands.back().rect.right, 205);
  for (std::size_t i = 1; i < bands.size(); ++i) {
    EXPECT_EQ(bands[i].rect.left, bands[i - 1].rect.right);
    EXPECT_EQ(bands[i].rect.top, 0);
    EXPECT_EQ(bands[i].rect.bottom, 13);
  }

  // Narrow: the empty bands are left out, every pixel is covered once.
  bands = CaptionBands({0, 0, 10, 13}, left, right, false, true);
  ASSERT_EQ(bands.size(), 10u);
  for (std::size_t i = 0; i < bands.size(); ++i) EXPECT_EQ(bands[i].rect.Width(), 1);

  // Vertical: the first band lies at the bottom.
  bands = CaptionBands({0, 14, 13, 142}, left, right, true, true);
  ASSERT_EQ(bands.size(), 64u);
  EXPECT_EQ(bands.front().rect, (PixelRect{0, 140, 13, 142}));
  EXPECT_EQ(bands.front().colour, left);
  EXPECT_EQ(bands.back().rect.top, 14);

  // Without gradient captions: one solid band.
  bands = CaptionBands({0, 0, 100, 13}, left, right, false, false);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].rect, (PixelRect{0, 0, 100, 13}));
  EXPECT_EQ(bands[0].colour, left);

  EXPECT_TRUE(CaptionBands({0, 0, 0, 13}, left, right, false, true).empty());
}

TEST(CaptionFont, TahomaWhenTheSystemHasItElseArial) {
  EXPECT_EQ(CaptionFontFace({"DejaVu Sans", "tahoma"}), "Tahoma");
  EXPECT_EQ(CaptionFontFace({"Arial", "Tahoma Bold"}), "Arial");
  EXPECT_EQ(CaptionFontFace({}), "Arial");
}

TEST(CaptionLayout, CaptionAboveTheContentsOrAlongTheirLeftSide) {
  // Docked left or right: a 14-pixel strip above the contents.
  CaptionGeometry g = CaptionLayout(200, kCaptionStripThickness, false);
  EXPECT_EQ(g.close, (PixelRect{188, 1, 199, 12}));
  EXPECT_EQ(g.caption, (PixelRect{0, 0, 185, 13}));
  EXPECT_EQ(g.textX, 3);
  EXPECT_EQ(g.textY, -1);
  EXPECT_EQ(g.grip, (PixelRect{1, 3, 185, 6}));

  // Docked top or bottom: the strip on the left, the close button at its
  // top, the caption below it down to the bottom, text reading upward.
  g = CaptionLayout(kCaptionStripThickness, 150, true);
  EXPECT_EQ(g.close, (PixelRect{1, 0, 12, 11}));
  EXPECT_EQ(g.caption, (PixelRect{0, 14, 13, 150}));
  EXPECT_EQ(g.textX, -1);
  EXPECT_EQ(g.textY, 147);
  EXPECT_EQ(g.grip, (PixelRect{3, 14, 6, 149}));
}

TEST(CloseButtonTracker, OnlyAPressAndAReleaseOnTheButtonClose) {
  CloseButtonTracker close;
  close.Move(true, false);
  EXPECT_TRUE(close.Raised());
  EXPECT_FALSE(close.Pushed());

  close.Press(true);
  EXPECT_TRUE(close.Pushed());
  close.Move(false, true);  // moved off while holding: flat
  EXPECT_FALSE(close.Pushed());
  EXPECT_FALSE(close.Raised());
  close.Move(true, true);  // back on: sunken again
  EXPECT_TRUE(close.Pushed());
  close.Move(false, true);
  EXPECT_FALSE(close.Release(false));  // released elsewhere: stays open
  EXPECT_FALSE(close.Pushed());

  close.Press(true);
  EXPECT_TRUE(close.Release(true));

  // A press elsewhere dragged onto the button does not close it.
  close.Press(false);
  close.Move(true, true);
  EXPECT_FALSE(close.Pushed());
  EXPECT_FALSE(close.Release(true));
  EXPECT_TRUE(close.Raised());
}
