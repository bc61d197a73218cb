// How a measurement record becomes the curves of a chart view: one pure
// function from the drawn record, the device's plot type and the view's unit
// state to the curves' y values and styling (BuildCurves), and the step that
// hands them to the chart (ApplyCurves). Plain C++ (no widgets): the chart
// view calls both on every update.
//
// Record kinds and plot types:
//   CMeasurementSOP   2 normalised Stokes, 5 power, 6 DOP, 13 Stokes in watts
//   CMeasurementPMD   3 DGD, 4 PDL, 5 power or loss (a PER on a plot named
//                     "PER"), 6 DOP, 7 and 9 the two
//                     normalised Stokes triples, 8 TE/TM, 10 SOPMD, 11 PCD,
//                     12 depolarisation
//   CMeasurementTable 15 one column (the device's plot flags); also a PMD
//                     record's sub-table
// Any other pair draws nothing new (CurveSetup::drawn is false).
//
// Units: E_y = y base exponent + y user exponent; a quantity in its base
// unit is drawn times 10^-E_y, and labels with "%c" get the prefix letter of
// 10^E_y. Powers in dBm are 10 log10(mW), a gap (NaN) at or below 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/ChartLogic.h"

class CMeasurementGeneric;
class CXGraphModel;

namespace travo::chart {

struct CurveViewState {
  int yBaseExponent = 0;  // from the plot type (YBaseExponentForPlotType); a table column overrides it
  int yUserExponent = 0;  // the user's unit steps
  bool showDbm = false;   // the view's "DispdBm"
  int tableColumn = 0;    // the device's plot flags for plot type 15
  bool subTable = false;  // a sub-table is shown (marker styling)
  std::string plotName;   // the device's name of the plot
};

// A power-type plot (5) of a PMD record by this name holds a power ratio,
// the PER of a contrast sweep, drawn in dB or as the ratio.
inline constexpr const char* kPerPlotName = "PER";

// COLORREF 0x00BBGGRR. A curve that is not styled keeps the chart's look
// (the second TE/TM curve).
struct CurveStyle {
  std::string label;
  uint32_t color = 0;
  bool styled = true;
};

struct CurveSetup {
  bool drawn = false;                  // a set-up exists for (record kind, plot type)
  std::vector<std::vector<double>> y;  // y[curve][row]; y.size() curves
  std::vector<CurveStyle> curves;      // one per curve
  std::string yLabel;
  bool yLabelWithExponent = false;         // SetLabel(yLabel, E_y, 1), else SetLabel(yLabel, 0, 0)
  std::string yFormat;                     // "%5.3f" ...
  std::string yScaleKey;                   // "YScaleInfoDGD" ...
  double presetLo = 0.0, presetHi = -1.0;  // (0, -1) and (1e10, -1e10): none
  double yMinTick = 0.0;                   // 0: not set
  bool yAutoScaleOff = false;              // Stokes set-ups
  bool yNonNegative = false;               // a magnitude (DGD, PDL, SOPMD, Depol): the y axis starts at 0 at the lowest
  int fitCurves = 1;                       // curves the y fit uses (3 for Stokes)
  int yBaseExponent = 0;                   // as used (table column: from the unit-exponent text)
  int yUserExponent = 0;                   // as used (table column: 0)
  bool markers = false;                    // sub-table: marker type 1, size 5, visible

  int Rows() const { return y.empty() ? 0 : static_cast<int>(y[0].size()); }
  int YExponent() const { return yBaseExponent + yUserExponent; }
};

// The y base exponent the view uses for a plot type: 3, 10, 11, 12 give -12;
// 5, 8, 13 give -3; 4 gives 0; any other type keeps `current`.
int YBaseExponentForPlotType(int plotType, int current);
// The same with 0 for the types that keep the current value.
int YBaseExponentForPlotType(int plotType);

// The curves of `record` for `plotType`. Pure: reads the record only.
CurveSetup BuildCurves(const CMeasurementGeneric& record, int plotType, const CurveViewState& state);

// The range an axis is fitted to (named apart from the chart's FitRange):
// min and max start at 0; the first value (row 0 of curve 0), when finite,
// replaces both; every later finite value widens them; values that are not
// finite are skipped. The first `curves` curves (at most y.size()) count.
struct CurveFitRange {
  double min = 0.0, max = 0.0;
};
CurveFitRange FitCurveValues(const std::vector<std::vector<double>>& y, int curves);
// The same rule over the x values of points.
CurveFitRange FitPointXValues(const tagDataPoint* points, size_t count);

// The x axis styling the view gives the set-up.
struct XAxisStyle {
  std::string label;
  int exponent = 0;
  std::string format;
  // The span the record's run is planned over, in the axis's units (none:
  // the data alone): the x axis's fits take it in (CXGraphAxis::SetSpan).
  std::optional<Range> span;
};

// Hands the set-up to the chart. Nothing happens when the set-up is not
// drawn. With rows > 0: curve c's points are element c * (capacity / n) of
// `buffer` (n the set-up's curves); the x values of curve 0 (filled by the
// view) are copied to the other curves, the y values written from the
// set-up, and each curve given to the chart with SetData on `axisIndex`.
// With no rows: the set-up's curves are deleted, the highest index first,
// and nothing else changes. With rows, the x axis takes x.span. The styling (labels, colours, axes, keys, fits)
// runs only when rows > 0 and setupNeeded, and clears setupNeeded; its fits
// pass over an axis whose range the user holds (kModeHeld: typed or
// zoomed). A buffer too small for rows x n points (or null) leaves the chart
// untouched.
void ApplyCurves(CXGraphModel& chart, const CurveSetup& setup, tagDataPoint* buffer, size_t capacity, size_t rows,
                 const XAxisStyle& x, bool& setupNeeded, std::string& xScaleKey, std::string& yScaleKey, int axisIndex);
inline void ApplyCurves(CXGraphModel& chart, const CurveSetup& setup, tagDataPoint* buffer, size_t capacity,
                        size_t rows, const XAxisStyle& x, bool& setupNeeded, std::string& xScaleKey,
                        std::string& yScaleKey) {
  ApplyCurves(chart, setup, buffer, capacity, rows, x, setupNeeded, xScaleKey, yScaleKey, 0);
}

}  // namespace travo::chart
