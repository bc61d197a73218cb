// Any 80 bytes as an axis's stored scale state ("XScaleInfo",
// "YScaleInfo..." in a property list), into the validator and then into an
// axis of a chart with a curve: a refused blob must leave the axis as it
// was; an applied one must give a usable range, bounded ticks and finite
// pixels for the curve.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chart/XGraphModel.h"

using namespace travo::chart;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(CXGraphScaleInfo)) return 0;
  CXGraphScaleInfo info = ScaleInfoFromBytes(data);
  bool valid = IsValidScaleInfo(info);

  CXGraphModel chart;
  const tagDataPoint points[] = {{0, 1}, {1, NAN}, {2, -3}, {3, 1e300}, {4, 2}};
  chart.SetData(points, 5, 0, 0, 0, false);
  CXGraphAxis* y = chart.GetYAxis(0);
  chart.PrepareScales();
  double min = y->m_fMin, max = y->m_fMax;
  int mode = y->m_nScaleMode;

  bool applied = y->SetScaleInfo(info);
  Check(applied == valid);
  if (!applied) {
    Check(y->m_fMin == min && y->m_fMax == max && y->m_nScaleMode == mode);
  }
  chart.PrepareScales();
  Range r = y->GetEffectiveRange();
  Check(std::isfinite(r.min) && std::isfinite(r.max) && r.min < r.max);
  Check(Ticks(r, 10, y->GetMinTickSize()).size() <= 1000);
  AxisMap xm = AxisMap::FromRange(chart.GetXAxis(0)->GetEffectiveRange(), 0, 1000);
  AxisMap ym = AxisMap::FromRange(r, 700, 0);
  Polylines lines;
  MapCurve(points, 5, xm, ym, Box{-2, -2, 1002, 702}, lines);
  for (const PixelPoint& p : lines.points) Check(std::isfinite(p.x) && std::isfinite(p.y));
  // What the axis hands back is again a blob it accepts.
  Check(IsValidScaleInfo(y->GetScaleInfo()));
  return 0;
}
