#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "chart/ChartLogic.h"

using namespace travo::chart;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<tagDataPoint> Ys(const std::vector<double>& ys) {
  std::vector<tagDataPoint> points;
  for (size_t i = 0; i < ys.size(); ++i) points.push_back({static_cast<double>(i), ys[i]});
  return points;
}

bool AllFinite(const Polylines& lines) {
  for (const auto& p : lines.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

}  // namespace

TEST(UnitPrefix, LettersForEveryThirdPowerFromFemtoToTera) {
  const std::pair<int, const char*> table[] = {{-15, "f"}, {-12, "p"}, {-9, "n"}, {-6, "u"}, {-3, "m"},
                                               {0, ""},    {3, "k"},   {6, "M"},  {9, "G"},  {12, "T"}};
  for (const auto& [exponent, letter] : table)
    EXPECT_EQ(ApplyUnitPrefix("DGD [%cs]", exponent, true), std::string("DGD [") + letter + "s]") << exponent;
  // Exponents without a letter still say what the unit is.
  EXPECT_EQ(ApplyUnitPrefix("SOPMD [%cs^2]", -24, true), "SOPMD [1e-24 s^2]");
  EXPECT_EQ(PrefixLetter(-4), 0);
}

TEST(UnitPrefix, TextWithoutPlaceholderOrWithoutPrefixStaysAsGiven) {
  EXPECT_EQ(ApplyUnitPrefix("PDL [dB]", -3, true), "PDL [dB]");
  EXPECT_EQ(ApplyUnitPrefix("DOP", 0, false), "DOP");
  EXPECT_EQ(ApplyUnitPrefix("Power [%cW]", -3, false), "Power [%cW]");
  EXPECT_EQ(ApplyUnitPrefix("TE/TM %c", 3, true), "TE/TM k");
  EXPECT_EQ(ApplyUnitPrefix("100%", 3, true), "100%");
}

TEST(Fit, SkipsGapsAndRoundsOutToTicks) {
  auto points = Ys({kNaN, 2, -1, kNaN});
  auto extent = DataExtent(points.data(), points.size(), true);
  ASSERT_TRUE(extent);
  FitInput in;
  in.data = extent;
  Range r = FitRange(in);
  EXPECT_DOUBLE_EQ(r.min, -1.0);
  EXPECT_DOUBLE_EQ(r.max, 2.0);

  auto empty = Ys({kNaN, kInf, -kInf});
  EXPECT_FALSE(DataExtent(empty.data(), empty.size(), true));
  EXPECT_FALSE(DataExtent(nullptr, 5, true));
}

TEST(Fit, ModesPresetsAndDegenerateData) {
  struct Case {
    const char* what;
    std::optional<Range> data;
    std::optional<Range> preset;
    int mode;
    double expectMin, expectMax;
  } cases[] = {
      {"fit", Range{1, 3}, std::nullopt, kModeFit, 1, 3},
      {"fit with zero", Range{1, 3}, std::nullopt, kModeFitWithZero, 0, 3},
      {"fit with zero below", Range{-7, -2}, std::nullopt, kModeFitWithZero, -7, 0},
      {"preset kept", Range{0.2, 0.5}, PresetFrom(0, 1), kModeFit, 0, 1},
      {"preset beats data", Range{-3, 5}, PresetFrom(-1, 1), kModeFit, -1, 1},
      {"no preset (0,-1)", Range{10, 45}, PresetFrom(0, -1), kModeFit, 10, 50},
      {"no preset (1e10,-1e10)", Range{10, 20}, PresetFrom(1e10, -1e10), kModeFit, 10, 20},
      {"one value", Range{5, 5}, std::nullopt, kModeFit, 4.4, 5.6},
      {"zero only", Range{0, 0}, std::nullopt, kModeFit, -1, 1},
  };
  for (const Case& c : cases) {
    FitInput in;
    in.data = c.data;
    in.preset = c.preset;
    in.mode = c.mode;
    Range r = FitRange(in);
    EXPECT_NEAR(r.min, c.expectMin, 1e-12) << c.what;
    EXPECT_NEAR(r.max, c.expectMax, 1e-12) << c.what;
  }
}

// A y axis moves an end the data reach out by a step (a preset by a
// twentieth of its width), so that no curve lies on the frame; ends the data
// do not reach, and the 0 of include-zero, stay.
TEST(Fit, MarginKeepsCurvesOffTheFrame) {
  struct Case {
    const char* what;
    Range data;
    std::optional<Range> preset;
    int mode;
    double expectMin, expectMax;
  } cases[] = {
      {"both ends on ticks", Range{10, 20}, std::nullopt, kModeFit, 8, 22},
      {"ends between ticks", Range{10.5, 19.5}, std::nullopt, kModeFit, 10, 20},
      {"DOP of 1 on its preset", Range{0.98, 1.0}, PresetFrom(0, 1), kModeFit, 0, 1.05},
      {"Stokes on both preset ends", Range{-1, 1}, PresetFrom(-1, 1), kModeFit, -1.1, 1.1},
      {"include zero keeps its 0", Range{2, 10}, std::nullopt, kModeFitWithZero, 0, 12},
      {"a constant, widened around it", Range{20, 20}, std::nullopt, kModeFit, 18, 22},
  };
  for (const Case& c : cases) {
    FitInput in;
    in.data = c.data;
    in.preset = c.preset;
    in.mode = c.mode;
    in.margin = true;
    Range r = FitRange(in);
    EXPECT_NEAR(r.min, c.expectMin, 1e-12) << c.what;
    EXPECT_NEAR(r.max, c.expectMax, 1e-12) << c.what;
    EXPECT_LT(r.min, c.data.min) << c.what;
    EXPECT_GT(r.max, c.data.max) << c.what;
    // Without the margin (an x axis) the ends stay where they were.
    in.margin = false;
    Range plain = FitRange(in);
    EXPECT_LE(r.min, plain.min) << c.what;
    EXPECT_GE(r.max, plain.max) << c.what;
  }
}

// A magnitude (a DGD, a PDL) never goes below its floor: the margin and the
// rounding stop there when the data reach it, and data that lie below it
// (not a magnitude after all) are shown as they are.
TEST(Fit, FloorOfAMagnitudeIsNotCrossed) {
  struct Case {
    const char* what;
    Range data;
    int mode;
    double expectMin, expectMax;
  } cases[] = {
      {"a DGD that reaches 0", Range{0, 9.5}, kModeFit, 0, 10},
      {"a DGD of 0 throughout", Range{0, 0}, kModeFit, 0, 1},
      {"a DGD above 0 keeps its margin", Range{1, 3}, kModeFit, 0.5, 3.5},
      {"include zero", Range{0, 4}, kModeFitWithZero, 0, 5},
      {"values below the floor stay seen", Range{-3, 4}, kModeFit, -4, 5},
  };
  for (const Case& c : cases) {
    FitInput in;
    in.data = c.data;
    in.mode = c.mode;
    in.margin = true;
    in.current = Range{0, 1};
    in.floor = 0.0;
    const Range r = FitRange(in);
    EXPECT_NEAR(r.min, c.expectMin, 1e-12) << c.what;
    EXPECT_NEAR(r.max, c.expectMax, 1e-12) << c.what;
    EXPECT_LE(r.min, c.data.min) << c.what;
    EXPECT_GT(r.max, c.data.max) << c.what;
  }
}

TEST(Fit, MinimumTickSizeIsRespected) {
  for (double minTick : {0.01, 5e-15}) {
    FitInput in;
    in.data = Range{100 * minTick, 100.1 * minTick};
    in.minTickSize = minTick;
    Range r = FitRange(in);
    EXPECT_LE(r.min, in.data->min);
    EXPECT_GE(r.max, in.data->max);
    auto ticks = Ticks(r, 10, minTick);
    ASSERT_GE(ticks.size(), 2u) << minTick;
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], minTick * (1 - 1e-9)) << minTick;
  }
  // Without a limit the step follows the range.
  EXPECT_DOUBLE_EQ(NiceStep(1.0, 5, 0), 0.2);
  EXPECT_DOUBLE_EQ(NiceStep(1.0, 5, 0.25), 0.25);
}

// Neighbouring ticks never read alike: a step finer than the format's
// decimals gets the decimals it needs; a format that tells them apart stays.
TEST(Ticks, LabelsTellNeighboursApart) {
  const struct {
    const char* format;
    std::vector<double> ticks;
    std::vector<std::string> expected;
  } cases[] = {
      {"%5.3f", {0.2, 0.4, 0.6}, {"0.200", "0.400", "0.600"}},
      {"%5.3f", {0.05, 0.0502, 0.0504}, {"0.0500", "0.0502", "0.0504"}},
      {"%5.3f", {0.05, 0.05 + 2e-9}, {"0.050000000", "0.050000002"}},
      {"%.0f", {1550, 1550.5, 1551}, {"1550.0", "1550.5", "1551.0"}},
      {"", {1, 2}, {"1", "2"}},
      {"%5.3f", {0.5}, {"0.500"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> labels = TickLabels(c.format, c.ticks);
    for (std::string& label : labels) label.erase(0, label.find_first_not_of(' '));
    EXPECT_EQ(labels, c.expected) << c.format << " from " << c.ticks.front();
  }
}

TEST(Ticks, StayBoundedAndFiniteForAnyRange) {
  EXPECT_LE(Ticks(Range{-1e300, 1e300}, 10, 0).size(), 12u);
  EXPECT_LE(Ticks(Range{0, 1}, 5, 1e-300).size(), 7u);
  EXPECT_TRUE(Ticks(Range{1, 1}, 5, 0).empty());
  EXPECT_TRUE(Ticks(Range{2, 1}, 5, 0).empty());
  EXPECT_TRUE(Ticks(Range{kNaN, 1}, 5, 0).empty());
  // A range far from 0 with a tiny width gives no endless loop.
  EXPECT_LE(Ticks(Range{1e15, 1e15 + 1}, 5, 0).size(), 1000u);
}

TEST(Sanitize, EveryRangeBecomesUsable) {
  const Range cases[] = {{kNaN, kNaN}, {kNaN, 3}, {2, kInf}, {5, 5}, {7, 3}, {-1e308, 1e308}, {0, 0}, {1e-320, 1e-320}};
  for (const Range& c : cases) {
    Range r = Sanitize(c, 0);
    EXPECT_TRUE(std::isfinite(r.min) && std::isfinite(r.max) && r.min < r.max) << c.min << " " << c.max;
    EXPECT_TRUE(std::isfinite(r.max - r.min));
  }
  Range reversed = Sanitize(Range{7, 3}, 0);
  EXPECT_EQ(reversed.min, 3);
  EXPECT_EQ(reversed.max, 7);
}

TEST(ScaleInfo, OnlyOurSaneBlobsAreValid) {
  CXGraphScaleInfo good;
  good.nFormatId = kScaleInfoFormatId;
  good.nVersion = kScaleInfoVersion;
  good.nScaleMode = kModeFit | kModeHeld;
  good.nFlags = kScaleInfoAutoScale;
  good.fMin = -2;
  good.fMax = 3;
  EXPECT_TRUE(IsValidScaleInfo(good));

  struct Case {
    const char* what;
    void (*spoil)(CXGraphScaleInfo&);
  } cases[] = {
      {"zero bytes", [](CXGraphScaleInfo& i) { std::memset(static_cast<void*>(&i), 0, sizeof i); }},
      {"foreign id", [](CXGraphScaleInfo& i) { i.nFormatId = 0x12345678; }},
      {"later version", [](CXGraphScaleInfo& i) { i.nVersion = 2; }},
      {"NaN min", [](CXGraphScaleInfo& i) { i.fMin = kNaN; }},
      {"infinite max", [](CXGraphScaleInfo& i) { i.fMax = kInf; }},
      {"min > max", [](CXGraphScaleInfo& i) { i.fMin = 4; }},
      {"min == max", [](CXGraphScaleInfo& i) { i.fMin = i.fMax; }},
      {"huge range", [](CXGraphScaleInfo& i) { i.fMax = 1e305; }},
      {"unknown mode", [](CXGraphScaleInfo& i) { i.nScaleMode = 8; }},
      {"negative mode", [](CXGraphScaleInfo& i) { i.nScaleMode = -1; }},
      {"both fit modes", [](CXGraphScaleInfo& i) { i.nScaleMode = 6; }},
      {"unknown flag", [](CXGraphScaleInfo& i) { i.nFlags = 0x10; }},
      {"NaN preset", [](CXGraphScaleInfo& i) { i.fPresetHi = kNaN; }},
      {"negative tick", [](CXGraphScaleInfo& i) { i.fMinTickSize = -1; }},
  };
  for (const Case& c : cases) {
    CXGraphScaleInfo bad = good;
    c.spoil(bad);
    EXPECT_FALSE(IsValidScaleInfo(bad)) << c.what;
  }
}

TEST(ScaleInfo, LayoutIsFixed) {
  // The offsets are part of the stored format (docs/views.md).
  EXPECT_EQ(offsetof(CXGraphScaleInfo, nFormatId), 0u);
  EXPECT_EQ(offsetof(CXGraphScaleInfo, nVersion), 4u);
  EXPECT_EQ(offsetof(CXGraphScaleInfo, nScaleMode), 8u);
  EXPECT_EQ(offsetof(CXGraphScaleInfo, nFlags), 12u);
  EXPECT_EQ(offsetof(CXGraphScaleInfo, fMin), 16u);
  EXPECT_EQ(offsetof(CXGraphScaleInfo, fMax), 24u);
  EXPECT_EQ(offsetof(CXGraphScaleInfo, fPresetLo), 32u);
  EXPECT_EQ(offsetof(CXGraphScaleInfo, fPresetHi), 40u);
  EXPECT_EQ(offsetof(CXGraphScaleInfo, fMinTickSize), 48u);
  const unsigned char bytes[4] = {'T', 'V', 'S', 'I'};
  uint32_t id;
  std::memcpy(&id, bytes, 4);
  EXPECT_EQ(id, kScaleInfoFormatId);
}

TEST(ZoomStackTest, KeepsOrderAndStaysBounded) {
  ZoomStack stack;
  for (int i = 0; i < 100; ++i) stack.Push({AxisState{double(i), double(i + 1), kModeFit}});
  EXPECT_EQ(stack.Depth(), ZoomStack::kMaxDepth);
  auto top = stack.Pop();
  ASSERT_TRUE(top);
  EXPECT_EQ((*top)[0].min, 99);
  stack.Clear();
  EXPECT_FALSE(stack.Pop());
}

TEST(MapCurveTest, GapsSplitPolylinesAndEveryCoordinateIsFinite) {
  auto points = Ys({1, 2, kNaN, 3, 4, kInf, 5});
  AxisMap xm = AxisMap::FromRange(Range{0, 6}, 0, 600);
  AxisMap ym = AxisMap::FromRange(Range{0, 6}, 600, 0);
  Polylines out;
  MapCurve(points.data(), points.size(), xm, ym, Box{-2, -2, 602, 602}, out);
  ASSERT_EQ(out.PolylineCount(), 3u);
  EXPECT_EQ(out.PolylineSize(0), 2u);
  EXPECT_EQ(out.PolylineSize(1), 2u);
  EXPECT_EQ(out.PolylineSize(2), 1u);  // a lone point between a gap and the end
  EXPECT_TRUE(AllFinite(out));
}

TEST(MapCurveTest, SegmentsFarOutsideAreClippedToTheBox) {
  std::vector<tagDataPoint> points = {{-1e300, 0.5}, {0.5, 0.5}, {1e300, 1e300}, {2e300, -1e300}, {0.25, 0.25}};
  AxisMap xm = AxisMap::FromRange(Range{0, 1}, 0, 100);
  AxisMap ym = AxisMap::FromRange(Range{0, 1}, 100, 0);
  Box box{-2, -2, 102, 102};
  Polylines out;
  MapCurve(points.data(), points.size(), xm, ym, box, out);
  ASSERT_TRUE(AllFinite(out));
  ASSERT_GE(out.PolylineCount(), 1u);
  for (const auto& p : out.points) {
    EXPECT_GE(p.x, box.left - 1e-6);
    EXPECT_LE(p.x, box.right + 1e-6);
    EXPECT_GE(p.y, box.top - 1e-6);
    EXPECT_LE(p.y, box.bottom + 1e-6);
  }
  // The horizontal line from far left enters at the box's edge.
  EXPECT_NEAR(out.points[0].x, box.left, 1e-6);
  EXPECT_NEAR(out.points[0].y, 50, 1e-6);
}

TEST(MapCurveTest, ManyPointsPerColumnKeepTheirExtremes) {
  std::vector<tagDataPoint> points;
  for (int i = 0; i < 100000; ++i) points.push_back({i * 1e-5, (i == 54321) ? 10.0 : (i % 2 ? 1.0 : -1.0)});
  AxisMap xm = AxisMap::FromRange(Range{0, 1}, 0, 100);
  AxisMap ym = AxisMap::FromRange(Range{-10, 10}, 200, 0);
  Polylines out;
  MapCurve(points.data(), points.size(), xm, ym, Box{-2, -2, 102, 202}, out);
  EXPECT_EQ(out.PolylineCount(), 1u);
  EXPECT_LE(out.points.size(), 4u * 101);
  double top = 1e9, bottom = -1e9;
  for (const auto& p : out.points) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  EXPECT_DOUBLE_EQ(top, ym.ToPixel(10.0));  // the one spike survives
  EXPECT_DOUBLE_EQ(bottom, ym.ToPixel(-1.0));
}

// On a screen of two device pixels to a logical one a dense curve keeps one
// merged column per device pixel, twice the detail of a normal screen; a
// ratio that makes no sense counts as 1.
TEST(MapCurveTest, ColumnsAreDevicePixels) {
  std::vector<tagDataPoint> points;
  for (int i = 0; i < 100000; ++i) points.push_back({i * 1e-5, std::sin(i * 1e-3)});
  AxisMap xm = AxisMap::FromRange(Range{0, 1}, 0, 100);
  AxisMap ym = AxisMap::FromRange(Range{-1, 1}, 200, 0);
  const struct {
    double ratio;
    size_t columns;
  } cases[] = {{1.0, 100}, {2.0, 200}, {0.0, 100}, {kNaN, 100}};
  for (const auto& c : cases) {
    Polylines out;
    MapCurve(points.data(), points.size(), xm, ym, Box{-2, -2, 102, 202}, out, c.ratio);
    std::set<double> columns;
    for (const auto& p : out.points) columns.insert(std::floor(p.x * (c.ratio == 2.0 ? 2.0 : 1.0)));
    EXPECT_EQ(columns.size(), c.columns) << c.ratio;
    EXPECT_LE(out.points.size(), 4u * c.columns) << c.ratio;
  }
}

TEST(Markers, CurveValueHitAndDrag) {
  auto ascending = Ys({0, 10, 20, kNaN});
  EXPECT_TRUE(IsAscending(ascending.data(), ascending.size()));
  EXPECT_DOUBLE_EQ(*CurveValueAt(ascending.data(), 4, true, 1.25), 12.5);
  EXPECT_DOUBLE_EQ(*CurveValueAt(ascending.data(), 4, true, 0), 0);
  EXPECT_FALSE(CurveValueAt(ascending.data(), 4, true, 2.5));  // next to a gap
  EXPECT_FALSE(CurveValueAt(ascending.data(), 4, true, -1));
  EXPECT_FALSE(CurveValueAt(ascending.data(), 0, true, 0));
  std::vector<tagDataPoint> unordered = {{3, 30}, {1, 10}, {2, 20}};
  EXPECT_FALSE(IsAscending(unordered.data(), 3));
  EXPECT_DOUBLE_EQ(*CurveValueAt(unordered.data(), 3, false, 1.2), 10);

  EXPECT_EQ(HitMarker({100, 200, 203}, 201, 5), 1);
  EXPECT_EQ(HitMarker({100, kNaN}, 150, 5), -1);
  EXPECT_EQ(HitMarker({}, 0, 5), -1);
  EXPECT_DOUBLE_EQ(DragPixel(150, 3, 10, 400), 147);
  EXPECT_DOUBLE_EQ(DragPixel(900, 0, 10, 400), 400);
  EXPECT_DOUBLE_EQ(DragPixel(-50, 0, 10, 400), 10);
}
