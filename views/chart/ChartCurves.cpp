#include "chart/ChartCurves.h"

#include "MeasurementGeneric.h"
#include "chart/XGraphModel.h"

namespace travo::chart {

int YBaseExponentForPlotType(int plotType, int current) {
  switch (plotType) {
    case 3: case 10: case 11: case 12: return -12;
    case 5: case 8: case 13: return -3;
    case 4: return 0;
    default: return current;
  }
}

int YBaseExponentForPlotType(int plotType) { return YBaseExponentForPlotType(plotType, 0); }

CurveSetup BuildCurves(const CMeasurementGeneric&, int, const CurveViewState&) { return {}; }

CurveFitRange FitCurveValues(const std::vector<std::vector<double>>&, int) { return {}; }

CurveFitRange FitPointXValues(const tagDataPoint*, size_t) { return {}; }

void ApplyCurves(CXGraphModel&, const CurveSetup&, tagDataPoint*, size_t, size_t, const XAxisStyle&, bool&,
                 std::string&, std::string&, int) {}

}  // namespace travo::chart
