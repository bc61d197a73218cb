#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "PropertyList.h"
#include "XYMarker.h"
#include "chart/ViewGraphLogic.h"
#include "chart/XGraphModel.h"

using namespace travo::chart;

namespace {

std::vector<std::string> Names(const CXYMarkerArray& markers) {
  std::vector<std::string> names;
  for (int i = 0; i < markers.GetCount(); ++i) names.push_back(markers.XMarkerGetAt(i)->m_strName);
  return names;
}

void AddNamed(CXYMarkerArray& markers) { markers.XMarkerAdd(0.0, 5)->m_strName = NextMarkerName(markers); }

}  // namespace

// ---- Points buffer.

TEST(ChartViewPointsBuffer, GrowsOnlyAndLaysCurvesOutByCapacity) {
  PointsBuffer buffer;
  ASSERT_TRUE(buffer.Reserve(10, 3));
  EXPECT_EQ(buffer.Capacity(), 30u);
  EXPECT_EQ(buffer.CurvesPerBuffer(), 3);
  tagDataPoint* data = buffer.Data();
  EXPECT_EQ(buffer.Curve(2), data + 20);
  EXPECT_EQ(buffer.Curve(3), nullptr);
  // A smaller need reuses the buffer; curve c then starts at c * (capacity / n).
  ASSERT_TRUE(buffer.Reserve(4, 2));
  EXPECT_EQ(buffer.Data(), data);
  EXPECT_EQ(buffer.Capacity(), 30u);
  EXPECT_EQ(buffer.Curve(1), data + 15);
  // No curves count as one.
  ASSERT_TRUE(buffer.Reserve(5, 0));
  EXPECT_EQ(buffer.CurvesPerBuffer(), 1);
}

TEST(ChartViewPointsBuffer, NeedItCannotMeetLeavesItAsItWas) {
  PointsBuffer buffer(100);
  ASSERT_TRUE(buffer.Reserve(10, 2));
  tagDataPoint* data = buffer.Data();
  const struct { int rows, curves; } refused[] = {{51, 2}, {101, 1}, {INT_MAX, INT_MAX}, {-1, 1}};
  for (const auto& need : refused) {
    EXPECT_FALSE(buffer.Reserve(need.rows, need.curves)) << need.rows << " x " << need.curves;
    EXPECT_EQ(buffer.Data(), data);
    EXPECT_EQ(buffer.Capacity(), 20u);
    EXPECT_EQ(buffer.CurvesPerBuffer(), 2);
  }
  EXPECT_TRUE(buffer.Reserve(50, 2));
  EXPECT_TRUE(buffer.Reserve(0, 7));
}

// ---- Units.

TEST(ChartViewUnits, XKindsGiveExponentFactorAndFormat) {
  const struct {
    int kind, exponent;
    double factor;
    const char* format;
  } table[] = {
      {0, 0, 1.0, "%.0f"}, {1, -9, 1e-9, "%.3f"}, {2, -3, 1.0, "%.3f"}, {3, 12, 1.0, "%.3f"}, {7, 6, 1.0, "%g"}};
  for (const auto& row : table) {
    XAxisUnit unit = XAxisUnitForKind(row.kind, 6, "%g");
    EXPECT_EQ(unit.baseExponent, row.exponent) << row.kind;
    EXPECT_EQ(unit.factor, row.factor) << row.kind;
    EXPECT_EQ(unit.format, row.format) << row.kind;
  }
  // A wavelength of 1550 nm shows as 1550 on an axis in nm, 1.55 in um.
  XAxisUnit wavelength = XAxisUnitForKind(1, 0, "");
  EXPECT_NEAR(1550.0 * wavelength.factor * AxisScale(-9, 0), 1550.0, 1e-9);
  EXPECT_NEAR(1550.0 * wavelength.factor * AxisScale(-9, 3), 1.55, 1e-12);
  EXPECT_NEAR(193.4e12 * AxisScale(12, 0), 193.4, 1e-9);
}

TEST(ChartViewUnits, StepsOfThreeBetweenFemtoAndTera) {
  std::vector<int> sums;
  int user = 0;
  while (auto next = UnitStepUp(-9, user)) {
    user = *next;
    sums.push_back(-9 + user);
  }
  EXPECT_EQ(sums, (std::vector<int>{-6, -3, 0, 3, 6, 9, 12}));
  EXPECT_FALSE(UnitStepUp(-9, user));

  sums.clear();
  user = 0;
  while (auto next = UnitStepDown(0, user)) {
    user = *next;
    sums.push_back(user);
  }
  EXPECT_EQ(sums, (std::vector<int>{-3, -6, -9, -12, -15}));
  EXPECT_FALSE(UnitStepDown(0, user));
  // The limits hold for the sum, whatever the base.
  EXPECT_FALSE(UnitStepUp(12, 0));
  EXPECT_EQ(UnitStepDown(12, 0), -3);
}

// ---- Markers.

TEST(ChartViewMarkers, NamesFollowTheHighestLetter) {
  CXYMarkerArray markers;
  for (int i = 0; i < 3; ++i) AddNamed(markers);
  EXPECT_EQ(Names(markers), (std::vector<std::string>{"A", "B", "C"}));
  markers.XMarkerRemoveAt(1);
  AddNamed(markers);
  EXPECT_EQ(Names(markers), (std::vector<std::string>{"A", "C", "D"}));
  // Names below "A" and empty ones do not lower the start.
  CXYMarkerArray odd;
  odd.XMarkerAdd(0, 5)->m_strName = "1";
  odd.XMarkerAdd(0, 5);
  EXPECT_EQ(NextMarkerName(odd), "A");
}

TEST(ChartViewMarkers, SelectionNextAndPrevious) {
  // Next from the last wraps to the first; previous from the first to the
  // last; without a selection next starts at the first, previous at the last.
  const struct {
    int selected, count, next, previous;
  } table[] = {{2, 3, 0, 1}, {0, 3, 1, 2}, {-1, 3, 0, 2}, {1, 3, 2, 0}, {0, 1, 0, 0}, {-1, 0, -1, -1}, {7, 3, 0, 2}};
  for (const auto& row : table) {
    EXPECT_EQ(NextMarkerIndex(row.selected, row.count), row.next) << row.selected << "/" << row.count;
    EXPECT_EQ(PreviousMarkerIndex(row.selected, row.count), row.previous) << row.selected << "/" << row.count;
  }
  EXPECT_EQ(SelectedMarkerIndex(true, 1, 2, 3), 2);
  EXPECT_EQ(SelectedMarkerIndex(false, 1, 2, 3), -1);  // no record
  EXPECT_EQ(SelectedMarkerIndex(true, 0, 2, 3), -1);   // no curve
  EXPECT_EQ(SelectedMarkerIndex(true, 1, 3, 3), -1);   // beyond the record's markers
}

TEST(ChartViewMarkers, DisplayCopiesTakeScaleAxisBitsAndSeveralCurveTypes) {
  CXYMarkerArray record;
  CXYMarker* a = record.XMarkerAdd(0, 3 | CXYMarker::flagFrequencyAxis | CXYMarker::flagSelected);
  a->SetWavelength(1550.0);
  record.XMarkerAdd(0, 5)->SetNewXPosition(4.0);
  record.XMarkerAdd(0, 6);

  CXYMarkerArray display;
  PrepareDisplayMarkers(record, display, 1e-3, 1, 2);
  ASSERT_EQ(display.GetCount(), 3);
  EXPECT_EQ(display.XMarkerGetAt(0)->m_nType, 2);
  EXPECT_EQ(display.XMarkerGetAt(1)->m_nType, 7);
  EXPECT_EQ(display.XMarkerGetAt(2)->m_nType, 6);
  EXPECT_EQ(display.XMarkerGetAt(0)->m_dwFlags, CXYMarker::flagWavelengthAxis | CXYMarker::flagSelected);
  EXPECT_EQ(display.XMarkerGetAt(1)->m_dXScale, 1e-3);
  EXPECT_EQ(display.XMarkerGetAt(1)->m_dYScale, 1.0);
  // The record keeps its own.
  EXPECT_EQ(record.XMarkerGetAt(0)->m_nType, 3);

  PrepareDisplayMarkers(record, display, 1.0, 3, 1);
  EXPECT_EQ(display.XMarkerGetAt(0)->m_nType, 3);
  EXPECT_EQ(display.XMarkerGetAt(1)->m_nType, 5);
  EXPECT_EQ(display.XMarkerGetAt(0)->m_dwFlags, CXYMarker::flagFrequencyAxis | CXYMarker::flagSelected);
  PrepareDisplayMarkers(record, display, 1.0, 0, 1);
  EXPECT_EQ(display.XMarkerGetAt(0)->m_dwFlags, CXYMarker::flagSelected);
}

TEST(ChartViewMarkers, StoreBackCopiesOnlyTheCommonCount) {
  CXYMarkerArray record, display;
  for (int i = 0; i < 3; ++i) record.XMarkerAdd(i, 5);
  for (int i = 0; i < 2; ++i) display.XMarkerAdd(10.0 + i, 6);
  StoreDisplayMarkers(display, record);
  ASSERT_EQ(record.GetCount(), 3);
  EXPECT_EQ(record.XMarkerGetAt(0)->m_dX, 10.0);
  EXPECT_EQ(record.XMarkerGetAt(1)->m_nType, 6);
  EXPECT_EQ(record.XMarkerGetAt(2)->m_dX, 2.0);
  EXPECT_EQ(record.XMarkerGetAt(2)->m_nType, 5);

  for (int i = 0; i < 3; ++i) display.XMarkerAdd(20.0 + i, 6);
  StoreDisplayMarkers(display, record);
  EXPECT_EQ(record.GetCount(), 3);
  EXPECT_EQ(record.XMarkerGetAt(2)->m_dX, 20.0);
}

TEST(ChartViewRules, DbmSwitchOnlyOnPowerPlots) {
  for (int type = 0; type <= 15; ++type) EXPECT_EQ(IsDbmSwitchAvailable(type), type == 5 || type == 8) << type;
}

// ---- Comment box.

TEST(ChartViewComment, LinesByTitleKindAndOnlyWithValues) {
  std::vector<SummaryLine> lines = {{"PMD", "PMD Value [ps]", "0.25"},
                                    {"Note", "plain", "free text"},
                                    {"Loss", "", "1.5"},
                                    {"DOP", "DOP", std::nullopt}};
  const std::string text = CommentText(lines);
  EXPECT_EQ(text, "PMD Value [ps]\t: 0.25\r\nfree text\r\nLoss\t: 1.5");
  EXPECT_EQ(CommentBoxHeight(text), 45);
  EXPECT_EQ(CommentText({}), "");
  EXPECT_EQ(CommentBoxHeight(""), 15);
  Rect box = CommentBoxRect(600, 400, 290, 45);
  EXPECT_EQ(box.left, 310);
  EXPECT_EQ(box.top, 305);
  EXPECT_EQ(box.right, 590);
  EXPECT_EQ(box.bottom, 350);
}

TEST(ChartViewComment, DisplayedResultsWithValuesFromTheSeriesFirst) {
  CMeasurementPMD record;
  record.SetMeasurementType(CMeasurementPMD::kTypeBasic);  // PMD, AvrgPDL, Power, Loss
  record.GetProperties().SetString("PMD", "0.25");
  record.GetProperties().SetString("Loss", "1.5");
  // Only the displayed results (rows 0 and 3) count; rows past the list are
  // skipped.
  EXPECT_EQ(CommentText(SummaryLines(&record, nullptr, {0, 3, 9})), "Average DGD (PMD)\t: 0.25\r\nAverage Loss\t: 1.5");

  CMeasurementSeries series;
  series.GetProperties().SetString("PMD", "0.5");
  EXPECT_EQ(CommentText(SummaryLines(&record, &series, {0, 3})), "Average DGD (PMD)\t: 0.5\r\nAverage Loss\t: 1.5");
  EXPECT_TRUE(SummaryLines(nullptr, nullptr, {0}).empty());
  // Without a record the rows come from the series' current item, the
  // values from the series.
  ASSERT_EQ(series.Add(record), 0);
  EXPECT_EQ(CommentText(SummaryLines(nullptr, &series, {0, 3})), "Average DGD (PMD)\t: 0.5");
}

// By name, in the order given: a result under its title, any other property
// under its own name; a name the record lacks shows nothing. An imported
// table of its own summary keeps it.
TEST(ChartViewComment, DisplayedNamesInTheirOrder) {
  CMeasurementPMD record;
  record.SetMeasurementType(CMeasurementPMD::kTypeBasic);
  record.GetProperties().SetString("PMD", "0.25");
  record.GetProperties().SetString("Loss", "1.5");
  record.GetProperties().SetString("Wavelength", "1550");
  record.GetProperties().SetString("Date", "2026/12/14 10:00:00");
  EXPECT_EQ(CommentText(SummaryLinesOf(&record, nullptr, {"Wavelength", "Loss", "Missing", "Date", "PMD"})),
            "Wavelength\t: 1550\r\nAverage Loss\t: 1.5\r\nDate\t: 2026/12/14 10:00:00\r\nAverage DGD (PMD)\t: 0.25");
  CMeasurementSeries series;
  series.GetProperties().SetString("Wavelength", "1310");
  ASSERT_EQ(series.Add(record), 0);
  EXPECT_EQ(CommentText(SummaryLinesOf(nullptr, &series, {"Wavelength", "Loss"})),
            "Wavelength\t: 1310\r\nAverage Loss\t: 1.5");
  EXPECT_TRUE(SummaryLinesOf(nullptr, nullptr, {"Date"}).empty());

  CMeasurementTable table;
  table.SetMeasurementType(4);
  table.GetProperties().SetString("Cable ID", "C7");
  EXPECT_EQ(CommentText(SummaryLinesOf(&table, nullptr, {"Date"})), "Cable ID\t: C7");
}

// A record read from a damaged file: an average its rows cannot give (the
// file ended before its column) reads n/a, never 0, as does a name it lost;
// the box ends saying that the file was damaged. A whole record shows nothing
// for a name it lacks and no such line.
TEST(ChartViewComment, ADamagedRecordShowsWhatItLostAsNotAvailable) {
  CMeasurementPMD record;
  record.SetMeasurementType(CMeasurementPMD::kTypeBasic);
  ASSERT_EQ(record.SetRowCount(3), 0);
  for (int r = 0; r < 3; ++r) {
    record.SetRowFloat(r, 0, 1550.0f + r);
    record.SetRowFloat(r, 1, std::numeric_limits<float>::quiet_NaN());
  }
  record.EvaluateAllResults();
  EXPECT_EQ(CommentText(SummaryLinesOf(&record, nullptr, {"PMD", "Date"})), "Average DGD (PMD)\t: n/a");
  record.SetDamage("it ends before the end of a record");
  EXPECT_EQ(CommentText(SummaryLinesOf(&record, nullptr, {"PMD", "Date"})),
            "Average DGD (PMD)\t: n/a\r\nDate\t: n/a\r\nDamaged file\t: shown as far as it could be read");
}

// A damaged record shows the lines its whole file shows: no result its kind
// does not have ("Loss" of a power record, any PMD result of a SOP record)
// gains a line, whatever the displayed names ask for.
TEST(ChartViewComment, ADamagedRecordGainsNoLineForAResultItsKindLacks) {
  const std::vector<std::string> names = {"Date", "PMD", "SOPMD", "AvrgPDL", "Power", "Loss"};
  CMeasurementPMD pmd;
  pmd.SetMeasurementType(CMeasurementPMD::kTypeBasic);
  ASSERT_EQ(pmd.SetRowCount(2), 0);
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < CMeasurementPMD::kRowFloats; ++k) pmd.SetRowFloat(r, k, 0.0f);
    pmd.SetRowFloat(r, 0, 1550.0f + r);
    pmd.SetRowFloat(r, 1, 0.5f);
    pmd.SetRowFloat(r, 4, 1.0f);
  }
  pmd.EvaluateAllResults();
  CMeasurementSOP sop;
  ASSERT_EQ(sop.SetRowCount(2), 0);
  sop.EvaluateAllResults();
  const struct {
    const char* name;
    CMeasurementGeneric* record;
    const char* whole;
  } cases[] = {
      {"PMD", &pmd, "Average DGD (PMD)\t: 0.500 ps\r\nAverage PDL\t: 0.00 dB\r\nAverage Power\t: 1.000 mW (0.00 dBm)"},
      {"SOP", &sop, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.record->SetDamage("");
    EXPECT_EQ(CommentText(SummaryLinesOf(c.record, nullptr, names)), c.whole);
    c.record->SetDamage("it ends before the end of a record");
    const std::string damaged = CommentText(SummaryLinesOf(c.record, nullptr, names));
    EXPECT_EQ(damaged, std::string("Date\t: n/a") + (*c.whole ? "\r\n" : "") + c.whole +
                           "\r\nDamaged file\t: shown as far as it could be read");
  }
}

// ---- Layout.

TEST(ChartViewLayout, RecordBarTakesTwentyPixelsFromTabsAndChart) {
  ViewLayoutInput in;
  in.width = 600;
  in.height = 400;
  in.tabsOrigin = {2, 2};
  in.editOrigin = {2, 0};
  in.editWidth = 50;
  const ViewLayout without = ComputeViewLayout(in);
  in.recordBarShown = true;
  const ViewLayout with = ComputeViewLayout(in);
  EXPECT_EQ(without.tabsFull.Height() - with.tabsFull.Height(), 20);
  EXPECT_EQ(without.chart.Height() - with.chart.Height(), 20);
  EXPECT_EQ(with.tabs.Height(), 21);
  // Buttons right of the tabs, 24 px apart; the chart reaches under them.
  ASSERT_EQ(with.buttons.size(), 5u);
  EXPECT_EQ(with.buttons[0].x, 600 - 2 - 114);
  EXPECT_EQ(with.buttons[4].x - with.buttons[0].x, 96);
  EXPECT_EQ(with.chart.right, with.tabsFull.right + 114);
  EXPECT_EQ(with.chart.top, with.tabsFull.top + 20);
  EXPECT_EQ(with.edit.top, 378);
  EXPECT_EQ(with.bar.left, with.edit.right + 2);
  EXPECT_EQ(with.bar.right, 598);
  // A window too small for the controls gives empty, never reversed, boxes.
  in.width = 10;
  in.height = 10;
  const ViewLayout tiny = ComputeViewLayout(in);
  EXPECT_GE(tiny.chart.Width(), 0);
  EXPECT_GE(tiny.chart.Height(), 0);
  EXPECT_GE(tiny.bar.Width(), 0);
}

// ---- Scale persistence.

TEST(ChartViewScales, SavedBlobComesBackAndBadOnesAreIgnored) {
  CXGraphModel chart;
  CXGraphAxis& axis = *chart.GetYAxis(0);
  axis.SetAutoScale(false);
  axis.m_fMin = -3.0;
  axis.m_fMax = 7.0;
  axis.m_nScaleMode = kModeHeld | kModeFit;
  CPropertyList settings;
  SaveAxisScale(settings, "YScaleInfoDGD", axis);
  std::vector<uint8_t> stored;
  ASSERT_TRUE(settings.GetBytes("YScaleInfoDGD", stored));
  EXPECT_EQ(stored.size(), 80u);

  CXGraphModel other;
  CXGraphAxis& fresh = *other.GetYAxis(0);
  ASSERT_TRUE(RestoreAxisScale(settings, "YScaleInfoDGD", fresh));
  EXPECT_EQ(fresh.m_fMin, -3.0);
  EXPECT_EQ(fresh.m_fMax, 7.0);
  EXPECT_EQ(fresh.m_nScaleMode, kModeHeld | kModeFit);

  // Missing, zero, NaN, short and long blobs leave the axis fitting.
  CXGraphScaleInfo nan = axis.GetScaleInfo();
  nan.fMax = std::numeric_limits<double>::quiet_NaN();
  const std::vector<uint8_t> zeros(80, 0);
  settings.SetBytes("Zero", zeros.data(), zeros.size());
  settings.SetBytes("NaN", &nan, sizeof(nan));
  settings.SetBytes("Short", stored.data(), 79);
  std::vector<uint8_t> longer = stored;
  longer.push_back(0);
  settings.SetBytes("Long", longer.data(), longer.size());
  for (const char* key : {"Missing", "Zero", "NaN", "Short", "Long"}) {
    CXGraphModel untouched;
    CXGraphAxis& y = *untouched.GetYAxis(0);
    EXPECT_FALSE(RestoreAxisScale(settings, key, y)) << key;
    EXPECT_EQ(y.m_nScaleMode, kModeFit) << key;
    EXPECT_TRUE(y.GetAutoScale()) << key;
    EXPECT_EQ(y.m_fMin, 0.0) << key;
    EXPECT_EQ(y.m_fMax, 1.0) << key;
  }
}

namespace {
class RecordDevice : public CDeviceGeneric {
 public:
  CMeasurementPMD* present = nullptr;
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override { return plot == -1 ? present : nullptr; }
};
}  // namespace

TEST(ChartViewScales, SettingsAreThePresentRecordsPropertyList) {
  EXPECT_EQ(ScaleSettingsOf(nullptr), nullptr);
  RecordDevice device;
  EXPECT_EQ(ScaleSettingsOf(&device), nullptr);
  CMeasurementPMD record;
  device.present = &record;
  EXPECT_EQ(ScaleSettingsOf(&device), &record.GetProperties());
}
