#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "chart/ChartCurves.h"
#include "chart/XGraphModel.h"

using namespace travo::chart;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void SetSopRows(CMeasurementSOP& sop, const std::vector<std::vector<float>>& rows) {
  ASSERT_EQ(sop.SetRowCount(static_cast<int>(rows.size())), 0);
  for (size_t r = 0; r < rows.size(); ++r) std::memcpy(sop.GetData() + r * 16, rows[r].data(), 16);
}

// One PMD row with a distinct value in every float.
constexpr float kPmdRow[16] = {1550.0f, 1.5f,  0.9f,  0.25f, 2.0f, 0.1f, 0.2f, 0.3f,
                               -0.1f,   -0.2f, -0.3f, 4.0f,  0.5f, 2.0f, 3.0f, 7.0f};

void SetPmdRows(CMeasurementPMD& pmd, int rows) {
  ASSERT_EQ(pmd.SetRowCount(rows), 0);
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < 16; ++k) pmd.SetRowFloat(r, k, kPmdRow[k]);
}

// A table of doubles: column 0 "Lambda" [nm], column 1 "Power" [W] with
// unit exponent text `exponent`.
void SetTable(CMeasurementTable& table, const std::vector<double>& power, const std::string& exponent) {
  table.SetCellTypeDouble();
  ASSERT_EQ(table.SetSize(static_cast<int>(power.size()), 2), 0);
  for (size_t r = 0; r < power.size(); ++r) {
    *table.GetDoubleCell(static_cast<int>(r), 0) = 1550.0 + static_cast<double>(r);
    *table.GetDoubleCell(static_cast<int>(r), 1) = power[r];
  }
  table.GetColumnNames() = {"Lambda", "Power"};
  table.GetColumnUnits() = {"nm", "%cW"};
  table.GetColumnFormats() = {"0", exponent};
}

CurveViewState StateFor(int plotType, bool dbm = false, int userExponent = 0) {
  CurveViewState state;
  state.yBaseExponent = YBaseExponentForPlotType(plotType);
  state.yUserExponent = userExponent;
  state.showDbm = dbm;
  state.tableColumn = 1;
  return state;
}

// Hands a set-up to a chart as the view does: x = row index in every slot.
struct Drawn {
  std::vector<tagDataPoint> buffer;
  bool setupNeeded = true;
  std::string xKey, yKey;

  void Apply(CXGraphModel& chart, const CurveSetup& setup, int rows, size_t slots = 0) {
    const size_t curves = setup.y.empty() ? 1 : setup.y.size();
    if (slots == 0) slots = curves * static_cast<size_t>(rows > 0 ? rows : 1);
    buffer.assign(slots, tagDataPoint{kNaN, kNaN});
    for (int r = 0; r < rows && static_cast<size_t>(r) < slots; ++r) buffer[r].fXVal = r;
    ApplyCurves(chart, setup, buffer.data(), buffer.size(), static_cast<size_t>(rows),
                XAxisStyle{"Wavelength [%cm]", -9, "%.3f", std::nullopt}, setupNeeded, xKey, yKey);
  }
};

struct Expected {
  std::vector<double> y;            // row 0 of each curve
  std::vector<std::string> labels;  // curve labels ("" for an unstyled curve)
  std::string yLabel;               // as the axis shows it
  std::string key;
  double presetLo = 0.0, presetHi = -1.0;
  double minTick = 0.0;
  bool autoScaleOff = false;
  std::string format = "%5.3f";
};

struct Case {
  const char* name;
  char kind;  // 's' SOP, 'p' PMD, 't' table
  int plotType;
  bool dbm = false;
  bool relative = false;       // PMD: relative loss
  bool perWavelength = false;  // PMD: PCD in ps/nm
  Expected expected;
};

std::unique_ptr<CMeasurementGeneric> MakeRecord(const Case& c) {
  if (c.kind == 's') {
    auto sop = std::make_unique<CMeasurementSOP>();
    SetSopRows(*sop, {{2.0f, 1.0f, -1.0f, 0.5f}});
    return sop;
  }
  if (c.kind == 'p') {
    auto pmd = std::make_unique<CMeasurementPMD>();
    SetPmdRows(*pmd, 1);
    pmd->SetAbsolutePower(c.relative ? 0 : 1);
    pmd->SetStateWord(c.perWavelength ? 1 : 0);
    return pmd;
  }
  auto table = std::make_unique<CMeasurementTable>();
  SetTable(*table, {0.002}, "-3");
  return table;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"SopStokes",
       's',
       2,
       false,
       false,
       false,
       {{0.5, -0.5, 0.25}, {"s.1", "s.2", "s.3"}, "Stokes-Parameter", "YScaleInfoStokes", -1, 1, 0, true, "%5.1f"}},
      {"SopPowerW", 's', 5, false, false, false, {{2.0}, {"Power"}, "Power [mW]", "YScaleInfoPower", 0, -1, 0.01}},
      {"SopPowerDbm",
       's',
       5,
       true,
       false,
       false,
       {{10 * std::log10(2.0)}, {"Power"}, "Power [dBm]", "YScaleInfoPower", 0, -1, 0.02}},
      {"SopDop", 's', 6, false, false, false, {{0.75}, {"DOP"}, "DOP", "YScaleInfoDOP", 0, 1}},
      {"SopStokesWatts",
       's',
       13,
       false,
       false,
       false,
       {{1.0, -1.0, 0.5},
        {"S.1", "S.2", "S.3"},
        "Stokes-Parameter [mW]",
        "YScaleInfoStokesNotNorm",
        -2,
        2,
        0,
        true,
        "%5.1f"}},
      {"PmdDgd", 'p', 3, false, false, false, {{1.5}, {"DGD"}, "DGD [ps]", "YScaleInfoDGD", 0, -1, 5e-15}},
      {"PmdPdl", 'p', 4, false, false, false, {{0.25}, {"PDL"}, "PDL [dB]", "YScaleInfoPDL"}},
      {"PmdPowerW", 'p', 5, false, false, false, {{2.0}, {"Power"}, "Power [mW]", "YScaleInfoPower", 0, -1, 0.01}},
      {"PmdPowerDbm",
       'p',
       5,
       true,
       false,
       false,
       {{10 * std::log10(2.0)}, {"Power"}, "Power [dBm]", "YScaleInfoPower", 0, -1, 0.02}},
      {"PmdLoss", 'p', 5, false, true, false, {{2.0}, {"Power"}, "Loss", "YScaleInfoPower", 0, -1, 0.01}},
      {"PmdLossDb",
       'p',
       5,
       true,
       true,
       false,
       {{10 * std::log10(2.0)}, {"Power"}, "Loss [dB]", "YScaleInfoPower", 0, -1, 0.02}},
      {"PmdDop", 'p', 6, false, false, false, {{0.9}, {"DOP"}, "DOP", "YScaleInfoDOP", 0, 1}},
      {"PmdPdlState",
       'p',
       7,
       false,
       false,
       false,
       {{0.1, 0.2, 0.3}, {"s.1", "s.2", "s.3"}, "Stokes-Parameter", "YScaleInfoStokes", -1, 1, 0, true, "%5.1f"}},
      {"PmdTeTmW", 'p', 8, false, false, false, {{4.0, 0.5}, {"TE/TM", ""}, "TE/TM [mW]", "YScaleInfoPDLDivide"}},
      {"PmdTeTmDbm",
       'p',
       8,
       true,
       false,
       false,
       {{10 * std::log10(4.0), 10 * std::log10(0.5)}, {"TE/TM", ""}, "TE/TM [dBm]", "YScaleInfoPDLDivide"}},
      {"PmdTeTmRelative", 'p', 8, false, true, false, {{4.0, 0.5}, {"TE/TM", ""}, "TE/TM m", "YScaleInfoPDLDivide"}},
      {"PmdTeTmDb",
       'p',
       8,
       true,
       true,
       false,
       {{10 * std::log10(4.0), 10 * std::log10(0.5)}, {"TE/TM", ""}, "TE/TM [dB]", "YScaleInfoPDLDivide"}},
      {"PmdPsp",
       'p',
       9,
       false,
       false,
       false,
       {{-0.1, -0.2, -0.3}, {"s.1", "s.2", "s.3"}, "Stokes-Parameter", "YScaleInfoStokes", -1, 1, 0, true, "%5.1f"}},
      {"PmdSopmd", 'p', 10, false, false, false, {{2.0}, {"SOPMD"}, "SOPMD [ps^2]", "YScaleInfoSOPMD"}},
      {"PmdPcd", 'p', 11, false, false, false, {{3.0}, {"PCD"}, "PCD [ps^2]", "YScaleInfoPCD", 1e10, -1e10}},
      {"PmdPcdPerNm", 'p', 11, false, false, true, {{3.0}, {"PCD"}, "PCD [ps/nm]", "YScaleInfoPCD", 1e10, -1e10}},
      {"PmdDepol", 'p', 12, false, false, false, {{7.0}, {"Depol"}, "Depol [ps^2]", "YScaleInfoDepol"}},
      {"TableColumn", 't', 15, false, false, false, {{2.0}, {"Power"}, "Power [mW]", "YScaleInfoTable", 0, -1, 0.001}},
  };
  return cases;
}

}  // namespace

// Every record kind against every plot type: exactly the dispatched pairs
// draw, each with its values, curve labels and colours, axis label, format,
// key, preset, minimum tick and auto-scale switch.
TEST(CurveSetups, EveryKindAndPlotType) {
  std::map<std::pair<char, int>, const Case*> dispatched;
  for (const Case& c : Cases()) dispatched[{c.kind, c.plotType}] = &c;

  for (char kind : {'s', 'p', 't', 'g'}) {
    for (int plotType = -1; plotType <= 16; ++plotType) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " plot type " << plotType);
      Case probe{"probe", kind, plotType, false, false, false, {}};
      std::unique_ptr<CMeasurementGeneric> record =
          kind == 'g' ? std::make_unique<CMeasurementGeneric>() : MakeRecord(probe);
      const bool expected = dispatched.count({kind, plotType}) > 0;
      EXPECT_EQ(BuildCurves(*record, plotType, StateFor(plotType)).drawn, expected);
    }
  }

  const uint32_t kColours[3] = {0xFF, 0xFF00, 0xFF0000};
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto record = MakeRecord(c);
    const CurveSetup setup = BuildCurves(*record, c.plotType, StateFor(c.plotType, c.dbm));
    ASSERT_TRUE(setup.drawn);
    const Expected& e = c.expected;
    ASSERT_EQ(setup.y.size(), e.y.size());
    for (size_t k = 0; k < e.y.size(); ++k) {
      ASSERT_EQ(setup.y[k].size(), 1u);
      EXPECT_NEAR(setup.y[k][0], e.y[k], 1e-6) << "curve " << k;
    }
    EXPECT_EQ(setup.fitCurves, e.autoScaleOff ? 3 : 1);

    CXGraphModel chart;
    Drawn drawn;
    drawn.Apply(chart, setup, 1);
    ASSERT_EQ(chart.GetCurveCount(), static_cast<int>(e.y.size()));
    for (size_t k = 0; k < e.y.size(); ++k) {
      CXGraphDataSerie* curve = chart.GetCurve(static_cast<int>(k));
      ASSERT_EQ(curve->GetPoints().size(), 1u);
      EXPECT_NEAR(curve->GetPoints()[0].fYVal, e.y[k], 1e-6);
      EXPECT_EQ(curve->GetLabel(), e.labels[k]);
      // Three curves are red, green, blue; every other styled curve blue.
      if (!e.labels[k].empty()) {
        EXPECT_EQ(curve->GetColor(), e.y.size() == 3 ? kColours[k] : 0xFF0000u);
      }
      EXPECT_FALSE(curve->GetShowMarker());
    }
    CXGraphAxis* y = chart.GetYAxis(0);
    EXPECT_EQ(y->GetLabel(), e.yLabel);
    EXPECT_EQ(y->GetDisplayFmt(), e.format);
    EXPECT_EQ(y->GetAutoScale(), !e.autoScaleOff);
    EXPECT_DOUBLE_EQ(y->GetMinTickSize(), e.minTick);
    const auto preset = PresetFrom(e.presetLo, e.presetHi);
    ASSERT_EQ(y->GetPreset().has_value(), preset.has_value());
    if (preset) {
      EXPECT_EQ(y->GetPreset()->min, preset->min);
      EXPECT_EQ(y->GetPreset()->max, preset->max);
    }
    EXPECT_EQ(drawn.yKey, e.key);
    EXPECT_EQ(drawn.xKey, "XScaleInfo");
    EXPECT_EQ(chart.GetXAxis(0)->GetLabel(), "Wavelength [nm]");
    EXPECT_EQ(chart.GetXAxis(0)->GetDisplayFmt(), "%.3f");
    EXPECT_FALSE(chart.GetShowLegend());
    EXPECT_EQ(chart.GetInnerColor(), 0xFFFFFFu);
    EXPECT_FALSE(drawn.setupNeeded);
  }
}

TEST(CurveSetups, BaseExponentByPlotType) {
  const std::vector<std::pair<int, int>> table = {{3, -12}, {10, -12}, {11, -12}, {12, -12}, {5, -3},
                                                  {8, -3},  {13, -3},  {4, 0},    {2, 7},    {15, 7}};
  for (auto [plotType, exponent] : table) EXPECT_EQ(YBaseExponentForPlotType(plotType, 7), exponent) << plotType;
}

// A DGD of 1.5 ps is 1.5 in picoseconds; one step of the y unit draws it in
// nanoseconds.
TEST(CurveSetups, DgdFollowsTheUnitStep) {
  CMeasurementPMD pmd;
  SetPmdRows(pmd, 1);
  struct Step {
    int user;
    double y;
    const char* label;
  };
  for (const Step& step : {Step{0, 1.5, "DGD [ps]"}, Step{3, 0.0015, "DGD [ns]"}, Step{-3, 1500.0, "DGD [fs]"}}) {
    const CurveSetup setup = BuildCurves(pmd, 3, StateFor(3, false, step.user));
    EXPECT_EQ(setup.YExponent(), -12 + step.user);
    EXPECT_NEAR(setup.y[0][0], step.y, step.y * 1e-6);
    CXGraphModel chart;
    Drawn drawn;
    drawn.Apply(chart, setup, 1);
    EXPECT_EQ(chart.GetYAxis(0)->GetLabel(), step.label);
  }
}

// A power of 0 (or below) has no dBm value: a gap, while in watts it is 0.
TEST(CurveSetups, SopPowerAtOrBelowZero) {
  CMeasurementSOP sop;
  SetSopRows(sop, {{0.0f, 0, 0, 0}, {-1.0f, 0, 0, 0}, {1.0f, 0, 0, 0}});
  const CurveSetup dbm = BuildCurves(sop, 5, StateFor(5, true));
  EXPECT_TRUE(std::isnan(dbm.y[0][0]));
  EXPECT_TRUE(std::isnan(dbm.y[0][1]));
  EXPECT_DOUBLE_EQ(dbm.y[0][2], 0.0);
  const CurveSetup watts = BuildCurves(sop, 5, StateFor(5, false));
  EXPECT_EQ(watts.y[0], (std::vector<double>{0.0, -1.0, 1.0}));
}

// A PMD power that is not finite is drawn as it is, in either unit.
TEST(CurveSetups, PmdPowerNotFiniteIsDrawnUnchanged) {
  CMeasurementPMD pmd;
  SetPmdRows(pmd, 2);
  pmd.SetRowFloat(0, 4, std::numeric_limits<float>::infinity());
  pmd.SetRowFloat(1, 4, 0.0f);
  for (bool dbm : {false, true}) {
    const CurveSetup setup = BuildCurves(pmd, 5, StateFor(5, dbm));
    EXPECT_TRUE(std::isinf(setup.y[0][0]));
    if (dbm) {
      EXPECT_TRUE(std::isnan(setup.y[0][1]));
    } else {
      EXPECT_EQ(setup.y[0][1], 0.0);
    }
  }
}

// Switching dBm off and on restyles a relative record's axis each time the
// view asks for a set-up; without the request the label stays.
TEST(CurveSetups, RelativePmdAlternatesLossLabels) {
  CMeasurementPMD pmd;
  SetPmdRows(pmd, 2);
  pmd.SetAbsolutePower(0);
  CXGraphModel chart;
  Drawn drawn;
  for (bool dbm : {false, true, false, true}) {
    drawn.setupNeeded = true;
    drawn.Apply(chart, BuildCurves(pmd, 5, StateFor(5, dbm)), 2);
    EXPECT_EQ(chart.GetYAxis(0)->GetLabel(), dbm ? "Loss [dB]" : "Loss");
  }
  drawn.Apply(chart, BuildCurves(pmd, 5, StateFor(5, false)), 2);
  EXPECT_EQ(chart.GetYAxis(0)->GetLabel(), "Loss [dB]");
}

// A power plot named "PER" holds the ratio of two powers: a PER in dB or the
// ratio itself, never a power.
TEST(CurveSetups, PerPlotShowsTheRatioAsAPer) {
  CMeasurementPMD pmd;
  SetPmdRows(pmd, 1);
  pmd.SetRowFloat(0, 4, 100.0f);
  const struct {
    bool dbm;
    const char* label;
    double y;
  } cases[] = {{true, "PER [dB]", 20.0}, {false, "PER", 100.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CurveViewState state = StateFor(5, c.dbm);
    state.plotName = "PER";
    const CurveSetup setup = BuildCurves(pmd, 5, state);
    ASSERT_TRUE(setup.drawn);
    EXPECT_NEAR(setup.y[0][0], c.y, 1e-9);
    CXGraphModel chart;
    Drawn drawn;
    drawn.Apply(chart, setup, 1);
    EXPECT_EQ(chart.GetYAxis(0)->GetLabel(), c.label);
  }
  // Another name keeps the power.
  CurveViewState power = StateFor(5, true);
  power.plotName = "Power/Loss";
  EXPECT_NEAR(BuildCurves(pmd, 5, power).y[0][0], 20.0, 1e-9);
  CXGraphModel chart;
  Drawn drawn;
  drawn.Apply(chart, BuildCurves(pmd, 5, power), 1);
  EXPECT_EQ(chart.GetYAxis(0)->GetLabel(), "Power [dBm]");
}

// A range the user holds (typed or zoomed) stays through a restyle, as a
// program-wide refresh asks for; an axis that is not held fits the data.
TEST(CurveSetups, RestyleKeepsHeldRanges) {
  CMeasurementPMD pmd;
  SetPmdRows(pmd, 3);
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "not held");
    CXGraphModel chart;
    Drawn drawn;
    drawn.Apply(chart, BuildCurves(pmd, 3, StateFor(3)), 3);
    for (CXGraphAxis* axis : {chart.GetXAxis(0), chart.GetYAxis(0)}) {
      axis->m_fMin = 0.25;
      axis->m_fMax = 0.75;
      if (held) axis->m_nScaleMode |= kModeHeld;
    }
    drawn.setupNeeded = true;
    drawn.Apply(chart, BuildCurves(pmd, 3, StateFor(3)), 3);
    chart.PrepareScales();
    for (CXGraphAxis* axis : {chart.GetXAxis(0), chart.GetYAxis(0)}) {
      EXPECT_EQ(axis->m_fMin == 0.25 && axis->m_fMax == 0.75, held) << axis->m_fMin << " " << axis->m_fMax;
    }
  }
}

TEST(CurveSetups, FitRule) {
  struct Fit {
    std::vector<std::vector<double>> y;
    int curves;
    double min, max;
  };
  const std::vector<Fit> fits = {
      {{{kNaN, 3.0, 6.0}}, 1, 0.0, 6.0},  // a gap first: 0 stays in
      {{{2.0, 3.0, 6.0}}, 1, 2.0, 6.0},   // a finite first value replaces 0
      {{{-2.0, kNaN, -5.0}}, 1, -5.0, -2.0},
      {{{1.0}, {-4.0}, {9.0}}, 1, 1.0, 1.0},  // only the curves asked for
      {{{1.0}, {-4.0}, {9.0}}, 3, -4.0, 9.0},
      {{{1.0}, {-4.0}}, 3, -4.0, 1.0},  // more asked than there are
      {{{kNaN, std::numeric_limits<double>::infinity()}}, 1, 0.0, 0.0},
      {{}, 1, 0.0, 0.0},
      {{{}}, 1, 0.0, 0.0},
  };
  for (const Fit& f : fits) {
    const CurveFitRange r = FitCurveValues(f.y, f.curves);
    EXPECT_EQ(r.min, f.min);
    EXPECT_EQ(r.max, f.max);
  }
}

// A power curve whose first point is a gap (power 0 in dBm) is fitted to a
// range holding 0.
TEST(CurveSetups, FirstGapFitsARangeHoldingZero) {
  CMeasurementSOP sop;
  SetSopRows(sop, {{0.0f, 0, 0, 0}, {100.0f, 0, 0, 0}, {1000.0f, 0, 0, 0}});
  CXGraphModel chart;
  Drawn drawn;
  drawn.Apply(chart, BuildCurves(sop, 5, StateFor(5, true)), 3);
  CXGraphAxis* y = chart.GetYAxis(0);
  EXPECT_LE(y->m_fMin, 0.0);
  EXPECT_GE(y->m_fMax, 30.0);
}

// A table column's unit exponent text decides its base exponent; the view's
// exponents do not count.
TEST(CurveSetups, TableColumnUnitExponent) {
  struct Column {
    const char* text;
    int base;
    double y;
    const char* label;
  };
  for (const Column& c :
       {Column{"-3", -3, 2.0, "Power [mW]"}, Column{"", 0, 0.002, "Power [W]"}, Column{"3", 3, 2e-6, "Power [kW]"},
        Column{"x", 0, 0.002, "Power [W]"}, Column{"99999999999999", 1000, 0.0, "Power [1e1000 W]"}}) {
    SCOPED_TRACE(c.text);
    CMeasurementTable table;
    SetTable(table, {0.002}, c.text);
    CurveViewState state = StateFor(15, false, 6);
    state.yBaseExponent = -12;
    const CurveSetup setup = BuildCurves(table, 15, state);
    ASSERT_TRUE(setup.drawn);
    EXPECT_EQ(setup.yBaseExponent, c.base);
    EXPECT_EQ(setup.yUserExponent, 0);
    EXPECT_NEAR(setup.y[0][0], c.y, 1e-15);
    CXGraphModel chart;
    Drawn drawn;
    drawn.Apply(chart, setup, 1);
    EXPECT_EQ(chart.GetYAxis(0)->GetLabel(), c.label);
  }
}

// The column comes from the device's flags: one the table does not have
// draws nothing instead of reading past the table's texts.
TEST(CurveSetups, TableColumnOutsideTheTableDrawsNothing) {
  CMeasurementTable table;
  SetTable(table, {1.0, 2.0}, "0");
  table.GetColumnNames().resize(1);  // texts shorter than the columns
  table.GetColumnUnits().clear();
  for (int column : {-1, 2, 1000}) {
    CurveViewState state = StateFor(15);
    state.tableColumn = column;
    EXPECT_FALSE(BuildCurves(table, 15, state).drawn) << column;
  }
  CurveViewState state = StateFor(15);
  const CurveSetup setup = BuildCurves(table, 15, state);
  ASSERT_TRUE(setup.drawn);
  EXPECT_EQ(setup.curves[0].label, "");
  EXPECT_EQ(setup.yLabel, " []");
}

TEST(CurveSetups, SubTableShowsCircleMarkers) {
  CMeasurementTable table;
  SetTable(table, {1.0, 2.0}, "0");
  CurveViewState state = StateFor(15);
  state.subTable = true;
  CXGraphModel chart;
  Drawn drawn;
  drawn.Apply(chart, BuildCurves(table, 15, state), 2);
  CXGraphDataSerie* curve = chart.GetCurve(0);
  EXPECT_TRUE(curve->GetShowMarker());
  EXPECT_EQ(curve->GetMarkerType(), CXGraphDataSerie::symbolCircle);
  EXPECT_EQ(curve->GetMarkerSize(), 5);
}

// A record without rows removes its curves; the styling, the keys and the
// pending set-up stay for the next record with rows.
TEST(CurveSetups, ZeroRowsDeleteCurvesAndKeepStyling) {
  CMeasurementSOP sop;
  SetSopRows(sop, {{1.0f, 1.0f, 0, 0}, {1.0f, 0, 1.0f, 0}});
  CXGraphModel chart;
  Drawn drawn;
  drawn.Apply(chart, BuildCurves(sop, 13, StateFor(13)), 2);
  ASSERT_EQ(chart.GetCurveCount(), 3);
  const std::string label = chart.GetYAxis(0)->GetLabel();

  CMeasurementSOP empty;
  drawn.setupNeeded = true;
  drawn.xKey = drawn.yKey = "";
  drawn.Apply(chart, BuildCurves(empty, 13, StateFor(13)), 0);
  EXPECT_EQ(chart.GetCurveCount(), 0);
  EXPECT_EQ(chart.GetYAxis(0)->GetLabel(), label);
  EXPECT_FALSE(chart.GetYAxis(0)->GetAutoScale());
  EXPECT_TRUE(drawn.setupNeeded);
  EXPECT_EQ(drawn.yKey, "");
}

// Only the first update after a data-set change styles; later ones replace
// the points and leave labels, ranges and keys alone.
TEST(CurveSetups, LaterUpdatesReplacePointsOnly) {
  CMeasurementPMD pmd;
  SetPmdRows(pmd, 3);
  CXGraphModel chart;
  Drawn drawn;
  drawn.Apply(chart, BuildCurves(pmd, 3, StateFor(3)), 3);
  ASSERT_FALSE(drawn.setupNeeded);
  chart.GetYAxis(0)->SetLabel("kept", 0, 0);
  drawn.yKey = "kept";
  pmd.SetRowFloat(2, 1, 4.0f);
  drawn.Apply(chart, BuildCurves(pmd, 3, StateFor(3, false, 3)), 3);
  EXPECT_EQ(chart.GetYAxis(0)->GetLabel(), "kept");
  EXPECT_EQ(drawn.yKey, "kept");
  EXPECT_NEAR(chart.GetCurve(0)->GetPoints()[2].fYVal, 0.004, 1e-9);
}

// Curves after the first take curve 0's x values, whatever slot size the
// buffer has; a buffer too small for every curve leaves the chart alone.
TEST(CurveSetups, BufferSlotsAndTooSmallBuffers) {
  CMeasurementSOP sop;
  SetSopRows(sop, {{1.0f, 1.0f, 0, 0}, {1.0f, 0, 1.0f, 0}});
  const CurveSetup setup = BuildCurves(sop, 2, StateFor(2));
  {
    CXGraphModel chart;
    Drawn drawn;
    drawn.Apply(chart, setup, 2, 10);  // slots of 3 points, x only in slot 0
    ASSERT_EQ(chart.GetCurveCount(), 3);
    for (int c = 0; c < 3; ++c) {
      const auto& points = chart.GetCurve(c)->GetPoints();
      ASSERT_EQ(points.size(), 2u);
      EXPECT_EQ(points[1].fXVal, 1.0);
    }
    EXPECT_EQ(chart.GetCurve(1)->GetPoints()[1].fYVal, 1.0);
  }
  {
    CXGraphModel chart;
    Drawn drawn;
    drawn.Apply(chart, setup, 2, 5);  // 3 curves of 2 rows need 6 points
    EXPECT_EQ(chart.GetCurveCount(), 0);
    EXPECT_TRUE(drawn.setupNeeded);
    bool setupNeeded = true;
    std::string xKey, yKey;
    ApplyCurves(chart, setup, nullptr, 100, 2, XAxisStyle{}, setupNeeded, xKey, yKey);
    EXPECT_EQ(chart.GetCurveCount(), 0);
  }
}
