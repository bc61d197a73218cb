#include "PERGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "Format.h"
#include "SavitzkyGolay.h"

namespace travo::per {

static_assert(sizeof(CStokesVector) == 4 * sizeof(float), "rows of four floats are smoothed with a stride of 4");

std::vector<CStokesVector> RowsOf(const CMeasurementSOP& record) {
  std::vector<CStokesVector> rows(static_cast<size_t>(std::max(record.GetRowCount(), 0)));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = record.GetStokes(static_cast<int>(i));
  return rows;
}

int ThinningStep(int count, int maxPoints) {
  if (maxPoints < 1 || count <= maxPoints) return 1;
  // The smallest k with count / k <= maxPoints, in real division: integer
  // division would let count = 2N + 1 through with k = 2 and keep N + 1.
  return static_cast<int>((int64_t{count} + maxPoints - 1) / maxPoints);
}

void ThinPoints(std::vector<CStokesVector>& points, int maxPoints) {
  const int count = static_cast<int>(points.size());
  const int k = ThinningStep(count, maxPoints);
  if (k == 1) return;
  size_t kept = 0;
  for (size_t i = 0; i < points.size(); i += static_cast<size_t>(k)) points[kept++] = points[i];
  points.resize(kept);
}

void ThinRecord(CMeasurementSOP& record, int maxPoints) {
  const int count = record.GetRowCount();
  const int k = ThinningStep(count, maxPoints);
  if (k == 1) return;
  CStokesVector* rows = record.GetStokesRows();
  if (!rows) return;
  int kept = 0;
  for (int i = 0; i < count; i += k) rows[kept++] = rows[i];
  record.SetRowCount(kept);
}

bool SmoothBlock(std::vector<CStokesVector>& points) {
  const int n = static_cast<int>(points.size());
  if (n <= kSmoothMinSamples) return false;
  float* values = reinterpret_cast<float*>(points.data());
  for (int component = 0; component < 4; ++component)
    SavitzkyGolaySmooth(kSmoothOrder, kSmoothWindow, values + component, 4, values + component, 4, n);
  return true;
}

namespace {

bool HasDirection(const CStokesVector& v) {
  return v.S0 != 0.0f && std::isfinite(v.S0) && std::isfinite(v.S1) && std::isfinite(v.S2) && std::isfinite(v.S3);
}

}  // namespace

namespace {

// The positions SpacePoints keeps, in order.
std::vector<size_t> SpacedPositions(const std::vector<CStokesVector>& points, double fraction) {
  std::vector<size_t> kept;
  auto first = std::find_if(points.begin(), points.end(), HasDirection);
  if (first == points.end()) return kept;
  double spread = 0.0;
  for (auto it = first; it != points.end(); ++it)
    if (HasDirection(*it)) spread = std::max(spread, static_cast<double>(first->GetDistance(*it)));
  const double minStep = fraction * spread;
  kept.push_back(static_cast<size_t>(first - points.begin()));
  for (auto it = first + 1; it != points.end(); ++it)
    if (HasDirection(*it) && points[kept.back()].GetDistance(*it) > minStep)
      kept.push_back(static_cast<size_t>(it - points.begin()));
  return kept;
}

}  // namespace

std::vector<CStokesVector> SpacePoints(const std::vector<CStokesVector>& points, double fraction) {
  std::vector<CStokesVector> kept;
  for (size_t i : SpacedPositions(points, fraction)) kept.push_back(points[i]);
  return kept;
}

std::vector<CStokesVector> BuildTracePoints(const CMeasurementSOP& trace, const CMeasurementSOP& block, int maxPoints,
                                            std::vector<int>* origins) {
  std::vector<CStokesVector> smoothed = RowsOf(block);
  SmoothBlock(smoothed);
  std::vector<CStokesVector> candidates = RowsOf(trace);
  candidates.reserve(candidates.size() + smoothed.size());
  candidates.insert(candidates.end(), smoothed.begin(), smoothed.end());
  std::vector<size_t> kept = SpacedPositions(candidates, kSpacingFraction);
  const int k = ThinningStep(static_cast<int>(kept.size()), maxPoints);
  std::vector<CStokesVector> points;
  if (origins) origins->clear();
  for (size_t i = 0; i < kept.size(); i += static_cast<size_t>(k)) {
    points.push_back(candidates[kept[i]]);
    if (origins) origins->push_back(static_cast<int>(kept[i]));
  }
  return points;
}

bool FitCircle(MF_PERCalculator& calculator, const std::vector<CStokesVector>& points) {
  std::vector<double> directions;
  directions.reserve(points.size() * 3);
  for (const CStokesVector& v : points) {
    const double length = std::sqrt(static_cast<double>(v.S1) * v.S1 + static_cast<double>(v.S2) * v.S2 +
                                    static_cast<double>(v.S3) * v.S3);
    // A point without a direction would make every cost of the fit NaN.
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    directions.insert(directions.end(), {v.S1 / length, v.S2 / length, v.S3 / length});
  }
  const uint32_t n = static_cast<uint32_t>(directions.size() / 3);
  if (n < 3) return false;
  CNumMatrix matrix;
  if (CNumMatrix::Resize(&matrix, 3, n) != 0) return false;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t k = 0; k < 3; ++k) matrix[k][i] = directions[i * 3 + k];
  calculator.CalculateFromPoints(matrix, calculator.m_angle1, calculator.m_angle2);
  return true;
}

double CircleRadiusFromPER(double perDb) {
  // 2q - 1 = tanh(P ln10 / 20), so the radius is 1 / cosh of the same
  // argument: no overflow of 10^(P/10) for large PERs.
  return 1.0 / std::cosh(perDb * std::numbers::ln10 / 20.0);
}

std::vector<CStokesVector> TurnToAxis(const std::vector<CStokesVector>& points, const CStokesVector& axis) {
  std::vector<CStokesVector> turned = points;
  const double direction[3] = {axis.S1, axis.S2, axis.S3};
  ::TurnToAxis(direction, reinterpret_cast<float*>(turned.data()), turned.size());
  return turned;
}

double SpliceAngle(const CStokesVector& a, int signA, const CStokesVector& b, int signB) {
  CStokesVector axisA = a, axisB = b;
  if (signA == -1) axisA.Negate();
  if (signB == -1) axisB.Negate();
  const double dot = std::clamp(CStokesVector::Dot(axisA, axisB), -1.0, 1.0);
  return std::acos(dot) / 2.0;
}

double SplicePER(double angle) {
  const double x = angle <= std::numbers::pi / 4.0 ? angle : std::numbers::pi / 2.0 - angle;
  const double t = (std::cos(2.0 * x) + 1.0) / 2.0;
  if (!(1.0 - t > 0.0)) return kPERLimit;
  return std::min(10.0 * std::log10(t / (1.0 - t)), kPERLimit);
}

BlockTexts FormatBlockTexts(const BlockTextState& s) {
  BlockTexts out;
  if (s.temperatureStep >= 10 || s.splicePER >= 0.0) {
    out.line1 = "Reference #1";
    out.line2 = "Reference #2";
    if (s.splicePER >= 0.0)
      out.line1 = StrFormat("\n\nSplice Angle: %.2f\u00B0\nPER=%.2f dB", s.spliceAngle, s.splicePER);
    out.perCurrent = -1.0;
    out.perLive = -1.0;
    return out;
  }
  double live = s.livePER;
  const char* prefix = live >= 0.0 ? "Ref. " : "";
  out.line1 =
      s.displayedPER < 0.0 ? StrFormat("%sPER= undef.", prefix) : StrFormat("%sPER=%.2f dB", prefix, s.displayedPER);
  if (s.referenceTracking) live = -1.0;
  if (live < 0.0 && s.temperatureStep == 0) {
    if (s.scanMode)
      out.line1 += "\n\nClick 'PER Live'\nto optimize PER.";
    else if (s.triggerMode == 1)
      out.line1 += "\n\nTrigger Detected.";
    else if (s.triggerMode == 2)
      out.line1 += "\n\nTrigger Detected.\nSynchronizing...";
    else
      out.line1 += "\n\nStretch fiber now !\n\nThen click 'PER Live'\nto optimize PER.";
  }
  out.line2 = live < 0.0 ? std::string("Live PER= undef.") : StrFormat("Live PER=%.2f dB", live);
  out.perCurrent = s.displayedPER;
  out.perLive = live;
  return out;
}

}  // namespace travo::per
