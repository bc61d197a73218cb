#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "MeasurementSOP.h"
#include "PropertyList.h"
#include "TestSupport.h"
#include "chart/ChartPolynomial.h"
#include "chart/XGraphModel.h"
#include "services/AppDeviceEvents.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

using namespace travo::chart;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<tagDataPoint> Ys(const std::vector<double>& ys) {
  std::vector<tagDataPoint> points;
  for (size_t i = 0; i < ys.size(); ++i) points.push_back({static_cast<double>(i), ys[i]});
  return points;
}

void SetCurve(CXGraphModel& chart, int curve, const std::vector<tagDataPoint>& points) {
  ASSERT_NE(chart.SetData(points.data(), static_cast<int>(points.size()), curve, 0, 0, false), nullptr);
}

Range RangeOf(CXGraphAxis* axis) { return Range{axis->m_fMin, axis->m_fMax}; }

void ExpectRange(CXGraphAxis* axis, double min, double max) {
  EXPECT_NEAR(axis->m_fMin, min, 1e-12);
  EXPECT_NEAR(axis->m_fMax, max, 1e-12);
}

}  // namespace

TEST(ChartCurves, SetDataCreatesOrReplacesAndDeleteShifts) {
  CXGraphModel chart;
  auto a = Ys({1, 2, 3});
  SetCurve(chart, 0, a);
  SetCurve(chart, 2, Ys({7}));
  EXPECT_EQ(chart.GetCurveCount(), 3);
  EXPECT_TRUE(chart.GetCurve(1)->GetPoints().empty());
  SetCurve(chart, 0, Ys({4, 5}));
  EXPECT_EQ(chart.GetCurve(0)->GetPoints().size(), 2u);
  // The chart keeps its own copy: the caller's buffer may change.
  a[0].fYVal = 99;
  chart.DeleteCurve(1);
  ASSERT_EQ(chart.GetCurveCount(), 2);
  EXPECT_EQ(chart.GetCurve(1)->GetPoints()[0].fYVal, 7);
  chart.DeleteCurve(5);
  EXPECT_EQ(chart.GetCurveCount(), 2);

  EXPECT_EQ(chart.SetData(a.data(), 3, -1, 0, 0, false), nullptr);
  EXPECT_EQ(chart.SetData(a.data(), 3, CXGraphModel::kMaxCurves, 0, 0, false), nullptr);
  EXPECT_EQ(chart.SetData(a.data(), 3, 0, CXGraphModel::kMaxAxes, 0, false), nullptr);
  ASSERT_NE(chart.SetData(nullptr, 5, 0, 0, 0, false), nullptr);
  EXPECT_TRUE(chart.GetCurve(0)->GetPoints().empty());
}

TEST(ChartAxis, UpdateScaleFitsSkippingGapsAndIncludesZeroInMode4) {
  CXGraphModel chart;
  SetCurve(chart, 0, Ys({kNaN, 2, -1, kNaN}));
  CXGraphAxis* y = chart.GetYAxis(0);
  y->UpdateScale();
  ExpectRange(y, -1.5, 2.5);  // a step beyond the ends the data reach
  SetCurve(chart, 0, Ys({1, 3}));
  y->m_nScaleMode = kModeFitWithZero;
  y->UpdateScale();
  ExpectRange(y, 0, 3.5);  // the 0 included stays the end
  // An all-gap curve keeps the last range instead of dividing by nothing.
  SetCurve(chart, 0, Ys({kNaN, kNaN}));
  y->UpdateScale();
  ExpectRange(y, 0, 3.5);
}

TEST(ChartAxis, PresetsAndTheirAbsence) {
  CXGraphModel chart;
  CXGraphAxis* y = chart.GetYAxis(0);
  y->UpdateScale(0.2, 0.6, 0.0, 1.0);
  ExpectRange(y, 0, 1);
  // Without a preset the data rounded out, and a step more where the data
  // reach the end (10): a y curve is not drawn on the frame.
  y->UpdateScale(10, 45, 0.0, -1.0);
  ExpectRange(y, 0, 50);
  y->UpdateScale(10, 45, 1e10, -1e10);
  ExpectRange(y, 0, 50);
  // A preset stays for the fits that follow the data.
  y->UpdateScale(0.2, 0.6, -1.0, 1.0);
  SetCurve(chart, 0, Ys({0.1, 0.3}));
  chart.PrepareScales();
  ExpectRange(y, -1, 1);
  // Nothing usable: the range stays finite and ordered.
  y->UpdateScale(kNaN, kNaN, 0.0, -1.0);
  EXPECT_LT(y->m_fMin, y->m_fMax);
}

TEST(ChartAxis, MinimumTickSizeWidensANarrowFit) {
  CXGraphModel chart;
  CXGraphAxis* y = chart.GetYAxis(0);
  y->SetMinTickSize(0.01);
  y->UpdateScale(1.0, 1.001, 0.0, -1.0);
  EXPECT_GE(y->m_fMax - y->m_fMin, 0.01 * (1 - 1e-9));
  EXPECT_LE(y->m_fMin, 1.0);
  EXPECT_GE(y->m_fMax, 1.001);
  y->SetMinTickSize(5e-15);
  y->UpdateScale(1.0e-12, 1.0e-12 + 1e-16, 0.0, -1.0);
  EXPECT_GE(y->m_fMax - y->m_fMin, 5e-15 * (1 - 1e-9));
}

TEST(ChartAxis, TypedRangeIsKeptWhenAutoScaleIsOff) {
  CXGraphModel chart;
  SetCurve(chart, 0, Ys({0, 100}));
  CXGraphAxis* y = chart.GetYAxis(0);
  y->SetAutoScale(false);
  y->m_fMin = 5;
  y->m_fMax = 7;
  y->UpdateScale();
  ExpectRange(y, 5, 7);
  SetCurve(chart, 0, Ys({-50, 500}));
  chart.PrepareScales();
  ExpectRange(y, 5, 7);
  // A reversed typed range is made usable, not divided by.
  y->m_fMin = 9;
  y->m_fMax = 3;
  y->UpdateScale();
  ExpectRange(y, 3, 9);
  // With auto scale on the data win.
  y->SetAutoScale(true);
  y->UpdateScale();
  ExpectRange(y, -100, 600);
}

TEST(ChartAxis, FollowsDataOnlyWhileFittingAndNotHeld) {
  CXGraphModel chart;
  CXGraphAxis* y = chart.GetYAxis(0);
  // Each fit leaves a step beyond the ends the data reach.
  SetCurve(chart, 0, Ys({0, 1}));
  chart.PrepareScales();
  ExpectRange(y, -0.2, 1.2);
  SetCurve(chart, 0, Ys({0, 4}));
  chart.PrepareScales();
  ExpectRange(y, -1, 5);
  y->m_nScaleMode = kModeFit | kModeHeld;
  SetCurve(chart, 0, Ys({0, 10}));
  chart.PrepareScales();
  ExpectRange(y, -1, 5);
  // The view's reset (device event 32) clears bit 0.
  y->m_nScaleMode &= ~1;
  chart.PrepareScales();
  ExpectRange(y, -2, 12);
}

// An axis of a magnitude (a DGD) with its floor at 0: neither the fit to the
// view's data nor the later fits as the data change reach below it; once the
// floor goes (another plot in the view) the margin below comes back.
TEST(ChartAxis, AFloorHoldsForEveryFitUntilItGoes) {
  CXGraphModel chart;
  CXGraphAxis* y = chart.GetYAxis(0);
  y->SetFloor(0.0);
  y->UpdateScale(0, 9.5, 0.0, -1.0);
  ExpectRange(y, 0, 10);
  SetCurve(chart, 0, Ys({0, 4}));
  chart.PrepareScales();
  ExpectRange(y, 0, 5);
  y->SetFloor(std::nullopt);
  chart.PrepareScales();
  ExpectRange(y, -1, 5);
}

// The x axis of a record a run fills point by point takes in the span the
// run is planned over: its first point stands in that span, not in a range
// made up around it, and points beyond the span still widen it.
TEST(ChartAxis, AnXAxisTakesInItsSpanBesideTheData) {
  struct Case {
    const char* name;
    std::vector<double> xs;
    std::optional<Range> span;
    Range expected;
  };
  const Case cases[] = {
      {"one point, no span: a tenth around it", {1550.0}, std::nullopt, {1350.0, 1750.0}},
      {"one point in its span", {1540.0}, Range{1540.0, 1550.0}, {1540.0, 1550.0}},
      {"two points in the span", {1540.0, 1541.0}, Range{1540.0, 1550.0}, {1540.0, 1550.0}},
      {"a point beyond the span", {1540.0, 1552.0}, Range{1540.0, 1550.0}, {1540.0, 1552.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CXGraphModel chart;
    CXGraphAxis* x = chart.GetXAxis(0);
    std::vector<tagDataPoint> points;
    for (double v : c.xs) points.push_back({v, 20.0});
    SetCurve(chart, 0, points);
    chart.PrepareScales();
    x->SetSpan(c.span);
    // The span alone, without new data, makes the axis fit again.
    chart.PrepareScales();
    ExpectRange(x, c.expected.min, c.expected.max);
  }
}

TEST(ChartZoom, TwoZoomsAndTwoRestoresReturnToTheFit) {
  CXGraphModel chart;
  SetCurve(chart, 0, Ys({0, 3, 8, 2}));
  CXGraphAxis* x = chart.GetXAxis(0);
  CXGraphAxis* y = chart.GetYAxis(0);
  chart.PrepareScales();
  Range fx = RangeOf(x), fy = RangeOf(y);
  chart.ZoomTo({{x, Range{1, 2}}, {y, Range{2, 6}}});
  ExpectRange(x, 1, 2);
  EXPECT_TRUE(y->m_nScaleMode & kModeHeld);
  chart.ZoomTo({{x, Range{1.2, 1.4}}, {y, Range{3, 4}}});
  // Data arriving while zoomed leave the zoom alone.
  SetCurve(chart, 0, Ys({0, 3, 8, 2}));
  chart.PrepareScales();
  ExpectRange(y, 3, 4);
  chart.RestoreLastZoom();
  ExpectRange(x, 1, 2);
  chart.RestoreLastZoom();
  chart.PrepareScales();
  ExpectRange(x, fx.min, fx.max);
  ExpectRange(y, fy.min, fy.max);
  EXPECT_FALSE(y->m_nScaleMode & kModeHeld);
  EXPECT_EQ(chart.GetZoomDepth(), 0u);
}

TEST(ChartZoom, RestoreWithNothingToGoBackToReleasesHeldAxes) {
  CXGraphModel chart;
  SetCurve(chart, 0, Ys({0, 5}));
  CXGraphAxis* y = chart.GetYAxis(0);
  CXGraphScaleInfo held = y->GetScaleInfo();
  held.nScaleMode = kModeFit | kModeHeld;
  held.fMin = 100;
  held.fMax = 200;
  ASSERT_TRUE(y->SetScaleInfo(held));
  chart.PrepareScales();
  ExpectRange(y, 100, 200);
  chart.RestoreLastZoom();
  chart.PrepareScales();
  ExpectRange(y, -1, 6);
}

namespace {

class ScaleBlobs : public ::testing::Test {
 protected:
  travo::RecordingAppLog log;
  travo::ScopedAppLog logScope{log};
  travo::RecordingAppEnvironment environment;
  travo::ScopedAppEnvironment environmentScope{environment};
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents eventsScope{events};
  travo::RecordingAppSettings settings;
  travo::ScopedAppSettings settingsScope{settings};
  travo::test::TempDir dir;
};

}  // namespace

TEST_F(ScaleBlobs, RoundTripThroughPropertyListAndTvb) {
  CXGraphModel chart;
  SetCurve(chart, 0, Ys({0, 5}));
  CXGraphAxis* y = chart.GetYAxis(0);
  y->SetMinTickSize(0.02);
  y->UpdateScale(0, 5, -2, 2);
  chart.ZoomTo({{y, Range{-0.5, 1.25}}});
  CXGraphScaleInfo info = y->GetScaleInfo();

  CMeasurementSOP record;
  ASSERT_EQ(record.SetRowCount(1), 0);
  record.GetProperties().SetBytes("YScaleInfoStokes", &info, sizeof info);
  std::string path = dir.File("scales.tvb");
  ASSERT_EQ(record.SaveBinaryFile(path), 0);
  CMeasurementSOP back;
  ASSERT_EQ(back.LoadFile(path), 0);
  CXGraphScaleInfo read;
  ASSERT_EQ(back.GetProperties().GetBytesToBuffer("YScaleInfoStokes", &read, sizeof read), 80);

  CXGraphModel other;
  SetCurve(other, 0, Ys({0, 50}));
  CXGraphAxis* y2 = other.GetYAxis(0);
  ASSERT_TRUE(y2->SetScaleInfo(read));
  other.PrepareScales();
  ExpectRange(y2, -0.5, 1.25);
  EXPECT_EQ(y2->m_nScaleMode, kModeFit | kModeHeld);
  EXPECT_EQ(y2->GetMinTickSize(), 0.02);
  ASSERT_TRUE(y2->GetPreset());
  EXPECT_EQ(y2->GetPreset()->min, -2);
  EXPECT_EQ(0, std::memcmp(&read, &info, sizeof info));
}

TEST_F(ScaleBlobs, BadBlobsLeaveTheAxisFittingAsBefore) {
  CXGraphModel chart;
  SetCurve(chart, 0, Ys({0, 5}));
  CXGraphAxis* y = chart.GetYAxis(0);
  CXGraphScaleInfo good = y->GetScaleInfo();

  // A missing key reads as 80 zero bytes.
  CPropertyList settings;
  std::vector<uint8_t> zeros(80, 0);
  EXPECT_EQ(settings.GetBytesToBuffer("YScaleInfoDOP", zeros.data(), 80), -1);
  CXGraphScaleInfo missing = ScaleInfoFromBytes(zeros.data());

  CXGraphScaleInfo nanRange = good, reversed = good, foreign = good, oddMode = good;
  nanRange.fMin = kNaN;
  reversed.fMin = 9;
  reversed.fMax = 1;
  foreign.nFormatId = 0x01020304;
  oddMode.nScaleMode = 0x10;
  for (const CXGraphScaleInfo* bad : {&missing, &nanRange, &reversed, &foreign, &oddMode}) {
    EXPECT_FALSE(y->SetScaleInfo(*bad));
    SetCurve(chart, 0, Ys({0, 10}));
    chart.PrepareScales();
    ExpectRange(y, -2, 12);
    EXPECT_EQ(y->m_nScaleMode, kModeFit);
    SetCurve(chart, 0, Ys({0, 5}));
    chart.PrepareScales();
  }
}

TEST(ChartMarkers, DisplayCopyMovesThroughItsAxisSetterAndLeavesTheRecord) {
  CXGraphModel chart;
  std::vector<tagDataPoint> points;
  for (int i = 0; i <= 10; ++i) points.push_back({1540.0 + i, static_cast<double>(i)});
  SetCurve(chart, 0, points);

  CXYMarkerArray record;
  record.XMarkerAdd(1.5e-6, 5 | CXYMarker::flagWavelengthAxis)->SetWavelength(1.545e-6);
  record.XMarkerAdd(2.0, 6)->SetNewXPosition(1542);
  record.XMarkerAdd(0, 5 | CXYMarker::flagFrequencyAxis)->SetFreq(1543.0);
  CXGraphDataSerie* curve = chart.GetCurve(0);
  curve->GetMarkers().Copy(record);
  curve->XMarkerGetAt(0)->m_dXScale = 1e9;

  EXPECT_NEAR(chart.MarkerDisplayX(0), 1545.0, 1e-9);
  chart.MoveMarkerTo(0, 1547.5);
  chart.MoveMarkerTo(1, 1548.0);
  chart.MoveMarkerTo(2, 1541.0);
  EXPECT_NEAR(chart.MarkerDisplayX(0), 1547.5, 1e-9);
  EXPECT_NEAR(curve->XMarkerGetAt(0)->GetWavelength(), 1.5475e-6, 1e-18);
  EXPECT_NEAR(curve->XMarkerGetAt(0)->m_dY, 7.5, 1e-9);
  EXPECT_DOUBLE_EQ(chart.MarkerDisplayX(1), 1548.0);
  EXPECT_NEAR(chart.MarkerDisplayX(2), 1541.0, 1e-6);
  // The record's own markers stay until the view copies the display back.
  EXPECT_NEAR(record.XMarkerGetAt(0)->GetXPosition(), 1.545e-6, 1e-18);
  EXPECT_DOUBLE_EQ(record.XMarkerGetAt(1)->GetXPosition(), 1542);

  chart.SelectMarker(1);
  EXPECT_EQ(chart.m_nSelectedMarker, 1);
  EXPECT_EQ(chart.m_pSelectedMarker, curve->XMarkerGetAt(1));
  EXPECT_TRUE(curve->XMarkerGetAt(1)->m_dwFlags & CXYMarker::flagSelected);
  chart.SelectMarker(0);
  EXPECT_FALSE(curve->XMarkerGetAt(1)->m_dwFlags & CXYMarker::flagSelected);
  chart.DeleteCurve(0);
  EXPECT_EQ(chart.m_nSelectedMarker, -1);
  EXPECT_EQ(chart.m_pSelectedMarker, nullptr);
  EXPECT_TRUE(std::isnan(chart.MarkerDisplayX(0)));
}

TEST(PolynomialSolver, FitsSecondDegreeAtWavelengthsInMetres) {
  // A valley around 1550 nm, as the applications fit in metres.
  auto f = [](double x) { return 3e12 * (x - 1.55e-6) * (x - 1.55e-6) - 2.0; };
  std::vector<tagDataPoint> points;
  for (int i = 0; i < 21; ++i) {
    double x = 1.54e-6 + i * 1e-9;
    points.push_back({x, f(x)});
  }
  points.push_back({kNaN, 5});
  points.push_back({1.545e-6, kNaN});
  CPolynomialSolver solver;
  EXPECT_TRUE(std::isnan(solver.GetValue(1.55e-6)));
  ASSERT_TRUE(solver.Polyfit(static_cast<int>(points.size()), 2, points.data()));
  EXPECT_NEAR(solver.GetValue(1.55e-6), -2.0, 1e-9);
  EXPECT_NEAR(solver.GetValue(1.552e-6), f(1.552e-6), 1e-9);

  // Too few usable points, a degree out of range, all x equal: refused, the
  // last fit kept.
  std::vector<tagDataPoint> two = {{1, 1}, {2, 4}, {kNaN, 0}};
  std::vector<tagDataPoint> same = {{1, 1}, {1, 2}, {1, 3}};
  EXPECT_FALSE(solver.Polyfit(3, 2, two.data()));
  EXPECT_FALSE(solver.Polyfit(3, -1, same.data()));
  EXPECT_FALSE(solver.Polyfit(3, 11, same.data()));
  EXPECT_FALSE(solver.Polyfit(3, 2, same.data()));
  EXPECT_FALSE(solver.Polyfit(3, 2, nullptr));
  EXPECT_NEAR(solver.GetValue(1.55e-6), -2.0, 1e-9);
}
