#include "chart/ChartCurves.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "Format.h"
#include "MeasurementGeneric.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "chart/XGraphModel.h"

namespace travo::chart {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;
// A unit exponent read from a table is kept within this, so that adding the
// user's steps can never overflow; 10^±1000 is 0 or infinite as a double
// anyway, which the chart draws as nothing.
constexpr long kExponentLimit = 1000;

// 10^-E_y: a quantity in its base unit times this is in the axis's unit.
double UnitScale(int exponent) { return std::pow(10.0, -static_cast<double>(exponent)); }

double Dbm(double milliwatts) { return milliwatts > 0.0 ? 10.0 * std::log10(milliwatts) : kNaN; }

// The leading decimal integer of a text ("%d"), 0 when there is none; kept
// within ±kExponentLimit instead of overflowing.
int ParseExponent(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(begin, &end, 10);
  if (end == begin) return 0;
  if (value > kExponentLimit) value = kExponentLimit;
  if (value < -kExponentLimit) value = -kExponentLimit;
  return static_cast<int>(value);
}

const std::string& TextAt(const std::vector<std::string>& list, int index) {
  static const std::string empty;
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[index] : empty;
}

// Sizes y to `curves` curves of `rows` rows, the styles given.
void Shape(CurveSetup& s, int rows, std::vector<CurveStyle> styles) {
  s.curves = std::move(styles);
  s.y.assign(s.curves.size(), std::vector<double>(static_cast<size_t>(rows), 0.0));
}

void SingleStyle(CurveSetup& s, int rows, const char* label) { Shape(s, rows, {{label, kBlue}}); }

void NormalisedStokesStyle(CurveSetup& s, int rows) {
  Shape(s, rows, {{"s.1", kRed}, {"s.2", kGreen}, {"s.3", kBlue}});
  s.yLabel = "Stokes-Parameter";
  s.yFormat = "%5.1f";
  s.yScaleKey = "YScaleInfoStokes";
  s.presetLo = -1.0;
  s.presetHi = 1.0;
  s.yAutoScaleOff = true;
  s.fitCurves = 3;
}

void DopStyle(CurveSetup& s, int rows) {
  SingleStyle(s, rows, "DOP");
  s.yLabel = "DOP";
  s.yFormat = "%5.3f";
  s.yScaleKey = "YScaleInfoDOP";
  s.presetLo = 0.0;
  s.presetHi = 1.0;
}

bool BuildSop(const CMeasurementSOP& sop, int plotType, bool dbm, CurveSetup& s) {
  const int rows = sop.GetRowCount();
  const double scale = UnitScale(s.YExponent());
  switch (plotType) {
    case 2:
      NormalisedStokesStyle(s, rows);
      for (int r = 0; r < rows; ++r) {
        const CStokesVector v = sop.GetStokes(r);
        s.y[0][r] = v.GetS1Norm();
        s.y[1][r] = v.GetS2Norm();
        s.y[2][r] = v.GetS3Norm();
      }
      return true;
    case 5:
      SingleStyle(s, rows, "Power");
      s.yLabel = dbm ? "Power [dBm]" : "Power [%cW]";
      s.yLabelWithExponent = !dbm;
      s.yFormat = "%5.3f";
      s.yScaleKey = "YScaleInfoPower";
      s.yMinTick = dbm ? 0.02 : 0.01;
      for (int r = 0; r < rows; ++r) {
        const double s0 = sop.GetStokes(r).S0;
        s.y[0][r] = dbm ? Dbm(s0) : s0 * 0.001 * scale;
      }
      return true;
    case 6:
      DopStyle(s, rows);
      for (int r = 0; r < rows; ++r) s.y[0][r] = sop.GetStokes(r).GetDOP();
      return true;
    case 13:
      Shape(s, rows, {{"S.1", kRed}, {"S.2", kGreen}, {"S.3", kBlue}});
      s.yLabel = "Stokes-Parameter [%cW]";
      s.yLabelWithExponent = true;
      s.yFormat = "%5.1f";
      s.yScaleKey = "YScaleInfoStokesNotNorm";
      s.presetLo = -2.0;
      s.presetHi = 2.0;
      s.yAutoScaleOff = true;
      s.fitCurves = 3;
      for (int r = 0; r < rows; ++r) {
        const CStokesVector v = sop.GetStokes(r);
        s.y[0][r] = v.S1 * 0.001 * scale;
        s.y[1][r] = v.S2 * 0.001 * scale;
        s.y[2][r] = v.S3 * 0.001 * scale;
      }
      return true;
    default:
      return false;
  }
}

// One PMD float per row, through `convert`.
template <typename Convert>
void FillPmd(const CMeasurementPMD& pmd, int curve, int k, CurveSetup& s, Convert convert) {
  const int rows = static_cast<int>(s.y[curve].size());
  for (int r = 0; r < rows; ++r) s.y[curve][r] = convert(static_cast<double>(pmd.GetRowFloat(r, k)));
}

bool BuildPmd(const CMeasurementPMD& pmd, int plotType, const CurveViewState& state, CurveSetup& s) {
  const bool dbm = state.showDbm;
  const int rows = pmd.GetRowCount();
  const double scale = UnitScale(s.YExponent());
  const bool absolute = pmd.GetAbsolutePower() != 0;
  auto identity = [](double v) { return v; };
  switch (plotType) {
    case 3:
      SingleStyle(s, rows, "DGD");
      s.yLabel = "DGD [%cs]";
      s.yLabelWithExponent = true;
      s.yFormat = "%5.3f";
      s.yScaleKey = "YScaleInfoDGD";
      s.yNonNegative = true;
      s.yMinTick = 5e-15;
      FillPmd(pmd, 0, 1, s, [&](double v) { return v * 1e-12 * scale; });
      return true;
    case 4:
      SingleStyle(s, rows, "PDL");
      s.yLabel = "PDL [dB]";
      s.yFormat = "%5.3f";
      s.yScaleKey = "YScaleInfoPDL";
      s.yNonNegative = true;
      FillPmd(pmd, 0, 3, s, identity);
      return true;
    case 5:
      if (state.plotName == kPerPlotName) {
        // The column holds a ratio of two powers: in dB (10 log10) or as it
        // is, never as a power in watts.
        SingleStyle(s, rows, kPerPlotName);
        s.yLabel = dbm ? "PER [dB]" : "PER";
        s.yFormat = "%5.3f";
        s.yScaleKey = "YScaleInfoPER";
        s.yMinTick = dbm ? 0.02 : 0.01;
        FillPmd(pmd, 0, 4, s, [&](double v) { return dbm && std::isfinite(v) ? Dbm(v) : v; });
        return true;
      }
      SingleStyle(s, rows, "Power");
      s.yLabel = dbm ? (absolute ? "Power [dBm]" : "Loss [dB]") : (absolute ? "Power [%cW]" : "Loss");
      s.yLabelWithExponent = !dbm;
      s.yFormat = "%5.3f";
      s.yScaleKey = "YScaleInfoPower";
      s.yMinTick = dbm ? 0.02 : 0.01;
      FillPmd(pmd, 0, 4, s, [&](double v) {
        if (!std::isfinite(v)) return v;
        return dbm ? Dbm(v) : v * 0.001 * scale;
      });
      return true;
    case 6:
      DopStyle(s, rows);
      FillPmd(pmd, 0, 2, s, identity);
      return true;
    case 7:
    case 9: {
      NormalisedStokesStyle(s, rows);
      const int first = plotType == 7 ? 5 : 8;
      for (int c = 0; c < 3; ++c) FillPmd(pmd, c, first + c, s, identity);
      return true;
    }
    case 8: {
      // Only the first curve is named; the second keeps the chart's look.
      Shape(s, rows, {{"TE/TM", kBlue}, {"", 0, false}});
      s.yLabel = dbm ? (absolute ? "TE/TM [dBm]" : "TE/TM [dB]") : (absolute ? "TE/TM [%cW]" : "TE/TM %c");
      s.yLabelWithExponent = !dbm;
      s.yFormat = "%5.3f";
      s.yScaleKey = "YScaleInfoPDLDivide";
      auto power = [&](double v) { return dbm ? Dbm(v) : v * 0.001 * scale; };
      FillPmd(pmd, 0, 11, s, power);
      FillPmd(pmd, 1, 12, s, power);
      return true;
    }
    case 10:
      SingleStyle(s, rows, "SOPMD");
      s.yLabel = "SOPMD [%cs^2]";
      s.yLabelWithExponent = true;
      s.yFormat = "%5.3f";
      s.yScaleKey = "YScaleInfoSOPMD";
      s.yNonNegative = true;
      FillPmd(pmd, 0, 13, s, [&](double v) { return v * 1e-24 * scale * scale; });
      return true;
    case 11: {
      // The record's second flag says the PCD is in ps/nm instead of ps^2.
      const bool perWavelength = pmd.GetStateWord() != 0;
      SingleStyle(s, rows, "PCD");
      s.yLabel = perWavelength ? "PCD [%cs/nm]" : "PCD [%cs^2]";
      s.yLabelWithExponent = true;
      s.yFormat = "%5.3f";
      s.yScaleKey = "YScaleInfoPCD";
      s.presetLo = 1e10;
      s.presetHi = -1e10;
      FillPmd(pmd, 0, 14, s, [&](double v) { return perWavelength ? v * 1e-12 * scale : v * 1e-24 * scale * scale; });
      return true;
    }
    case 12:
      SingleStyle(s, rows, "Depol");
      s.yLabel = "Depol [%cs^2]";
      s.yLabelWithExponent = true;
      s.yFormat = "%5.3f";
      s.yScaleKey = "YScaleInfoDepol";
      s.yNonNegative = true;
      FillPmd(pmd, 0, 15, s, [&](double v) { return v * 1e-24 * scale * scale; });
      return true;
    default:
      return false;
  }
}

bool BuildTable(const CMeasurementTable& table, int plotType, const CurveViewState& state, CurveSetup& s) {
  if (plotType != 15) return false;
  const int column = state.tableColumn;
  // The column comes from the device's plot flags: one the table does not
  // have draws nothing rather than reading past its texts.
  if (column < 0 || column >= table.GetColumnCount()) return false;
  s.yBaseExponent = 0;
  s.yUserExponent = 0;
  const std::string& unitExponent = TextAt(table.GetColumnFormats(), column);
  if (!unitExponent.empty()) s.yBaseExponent = ParseExponent(unitExponent);
  const std::string& name = TextAt(table.GetColumnNames(), column);
  const int rows = table.GetRowCount();
  SingleStyle(s, rows, name.c_str());
  s.yLabel = travo::StrFormat("%s [%s]", name.c_str(), TextAt(table.GetColumnUnits(), column).c_str());
  s.yLabelWithExponent = true;
  s.yFormat = "%5.3f";
  s.yScaleKey = "YScaleInfoTable";
  s.yMinTick = 0.001;
  s.markers = state.subTable;
  const double scale = UnitScale(s.YExponent());
  for (int r = 0; r < rows; ++r) s.y[0][r] = table.GetCellValue(r, column) * scale;
  return true;
}

void Widen(CurveFitRange& range, double v) {
  if (!std::isfinite(v)) return;
  if (v < range.min) range.min = v;
  if (v > range.max) range.max = v;
}

}  // namespace

int YBaseExponentForPlotType(int plotType, int current) {
  switch (plotType) {
    case 3:
    case 10:
    case 11:
    case 12:
      return -12;
    case 5:
    case 8:
    case 13:
      return -3;
    case 4:
      return 0;
    default:
      return current;
  }
}

int YBaseExponentForPlotType(int plotType) { return YBaseExponentForPlotType(plotType, 0); }

CurveSetup BuildCurves(const CMeasurementGeneric& record, int plotType, const CurveViewState& state) {
  CurveSetup s;
  s.yBaseExponent = state.yBaseExponent;
  s.yUserExponent = state.yUserExponent;
  try {
    if (const auto* sop = dynamic_cast<const CMeasurementSOP*>(&record))
      s.drawn = BuildSop(*sop, plotType, state.showDbm, s);
    else if (const auto* pmd = dynamic_cast<const CMeasurementPMD*>(&record))
      s.drawn = BuildPmd(*pmd, plotType, state, s);
    else if (const auto* table = dynamic_cast<const CMeasurementTable*>(&record))
      s.drawn = BuildTable(*table, plotType, state, s);
  } catch (const std::bad_alloc&) {
    // A record too large for its curves' values draws nothing new.
    s.drawn = false;
  }
  if (!s.drawn) {
    CurveSetup none;
    none.yBaseExponent = state.yBaseExponent;
    none.yUserExponent = state.yUserExponent;
    return none;
  }
  return s;
}

CurveFitRange FitCurveValues(const std::vector<std::vector<double>>& y, int curves) {
  CurveFitRange range;
  const size_t n = curves < 0 ? 0 : std::min(static_cast<size_t>(curves), y.size());
  if (n == 0) return range;
  // Only the very first value may replace the starting 0; when it is not
  // finite, 0 stays in the range.
  if (!y[0].empty() && std::isfinite(y[0][0])) range.min = range.max = y[0][0];
  for (size_t c = 0; c < n; ++c)
    for (double v : y[c]) Widen(range, v);
  return range;
}

CurveFitRange FitPointXValues(const tagDataPoint* points, size_t count) {
  CurveFitRange range;
  if (!points || count == 0) return range;
  if (std::isfinite(points[0].fXVal)) range.min = range.max = points[0].fXVal;
  for (size_t i = 0; i < count; ++i) Widen(range, points[i].fXVal);
  return range;
}

void ApplyCurves(CXGraphModel& chart, const CurveSetup& setup, tagDataPoint* buffer, size_t capacity, size_t rows,
                 const XAxisStyle& x, bool& setupNeeded, std::string& xScaleKey, std::string& yScaleKey,
                 int axisIndex) {
  if (!setup.drawn || setup.y.empty()) return;
  const size_t n = setup.y.size();
  rows = std::min(rows, static_cast<size_t>(setup.Rows()));
  // Before any data too: the empty plot of a magnitude shows no negative
  // values either.
  if (CXGraphAxis* yAxis = chart.GetYAxis(axisIndex))
    yAxis->SetFloor(setup.yNonNegative ? std::optional<double>(0.0) : std::nullopt);
  if (rows == 0) {
    for (size_t c = n; c-- > 0;) chart.DeleteCurve(static_cast<int>(c));
    return;
  }
  const size_t slot = capacity / n;
  if (!buffer || slot < rows || rows > static_cast<size_t>(std::numeric_limits<int>::max())) return;
  CXGraphAxis* xAxis = chart.GetXAxis(axisIndex);
  CXGraphAxis* yAxis = chart.GetYAxis(axisIndex);
  if (!xAxis || !yAxis) return;
  xAxis->SetSpan(x.span);

  for (size_t c = 0; c < n; ++c) {
    tagDataPoint* points = buffer + c * slot;
    for (size_t r = 0; r < rows; ++r) {
      if (c > 0) points[r].fXVal = buffer[r].fXVal;
      points[r].fYVal = setup.y[c][r];
    }
    chart.SetData(points, static_cast<int>(rows), static_cast<int>(c), axisIndex, axisIndex, false);
  }
  if (!setupNeeded) return;

  for (size_t c = 0; c < n && c < setup.curves.size(); ++c) {
    CXGraphDataSerie* curve = chart.GetCurve(static_cast<int>(c));
    if (!curve) continue;
    if (setup.curves[c].styled) {
      curve->SetLabel(setup.curves[c].label);
      curve->SetColor(setup.curves[c].color);
    }
    if (setup.markers) {
      curve->SetMarkerType(CXGraphDataSerie::symbolCircle);
      curve->SetMarkerSize(5);
      curve->SetShowMarker(true);
    }
  }
  xAxis->SetShowMarker(false);
  xAxis->SetLabel(x.label, x.exponent, 1);
  xAxis->SetDisplayFmt(x.format);
  yAxis->SetShowMarker(false);
  if (setup.yLabelWithExponent)
    yAxis->SetLabel(setup.yLabel, setup.YExponent(), 1);
  else
    yAxis->SetLabel(setup.yLabel, 0, 0);
  yAxis->SetDisplayFmt(setup.yFormat);
  if (setup.yMinTick > 0.0) yAxis->SetMinTickSize(setup.yMinTick);
  if (setup.yAutoScaleOff) yAxis->SetAutoScale(false);
  chart.SetShowLegend(false);
  chart.SetInnerColor(0xFFFFFF);
  xScaleKey = "XScaleInfo";
  yScaleKey = setup.yScaleKey;

  // A range the user set stands: a program-wide refresh (an instrument
  // that opens broadcasts one) restyles the chart but must not take back
  // what the user chose to look at.
  const CurveFitRange yFit = FitCurveValues(setup.y, setup.fitCurves);
  if (!(yAxis->m_nScaleMode & kModeHeld)) yAxis->UpdateScale(yFit.min, yFit.max, setup.presetLo, setup.presetHi);
  CurveFitRange xFit = FitPointXValues(buffer, rows);
  if (x.span) {
    Widen(xFit, x.span->min);
    Widen(xFit, x.span->max);
  }
  if (!(xAxis->m_nScaleMode & kModeHeld)) xAxis->UpdateScale(xFit.min, xFit.max, 0.0, -1.0);
  setupNeeded = false;
}

}  // namespace travo::chart
