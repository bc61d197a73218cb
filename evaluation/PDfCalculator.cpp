#include "PDfCalculator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Format.h"

namespace {
constexpr double kSpeedOfLight = 299792458.0;
}

double MF_PDfCalculator::GetResult(int row, int pair) const {
  if (row < 0 || row >= static_cast<int>(m_Result.GetRows()) || pair < 0 || pair >= GetPairCount()) return 0.0;
  return m_Result[static_cast<uint32_t>(row)][static_cast<uint32_t>(pair)];
}

int MF_PDfCalculator::GetAverage(CMeasurementPMD& measurement) {
  const int n = measurement.GetRowCount();
  if (n <= 0) return 17;
  CNumMatrix x;
  CNumMatrix traces;
  CNumMatrix::Resize(&x, 1, static_cast<uint32_t>(n));
  CNumMatrix::Resize(&traces, 2, static_cast<uint32_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto row = measurement.GetMatrixRow(i);
    x[0][i] = row[0];
    traces[0][i] = row[11];
    traces[1][i] = row[12];
  }
  int status = Calculate(x, traces);
  if (status != 0) return status;
  CPropertyList& props = measurement.GetProperties();
  props.SetValueWithUnit("AvrgPDf", m_dAvrgPDf, travo::StrFormat("%.3f GHz", m_dAvrgPDf));
  props.SetValueWithUnit("AvrgPDLambda", m_dAvrgPDLambda, travo::StrFormat("%.3f nm", m_dAvrgPDLambda));
  return 0;
}

void MF_PDfCalculator::FindPeaks(const double* x, const double* y, int n, std::vector<double>& peaks, int& meanWidth) {
  peaks.clear();
  meanWidth = 0;
  if (n <= 0) return;
  double lo = y[0];
  double hi = y[0];
  for (int i = 1; i < n; ++i) {
    if (y[i] < lo) lo = y[i];
    if (y[i] > hi) hi = y[i];
  }
  const double low = lo + (hi - lo) * m_dLowFraction;
  const double high = lo + (hi - lo) * m_dHighFraction;
  // Intervals: open at two samples in a row at or above the high
  // threshold, close where the next sample falls below the low one.
  std::vector<int> starts;
  std::vector<int> ends;
  bool open = false;
  for (int i = 0; i + 1 < n; ++i) {
    if (!open) {
      if (y[i] >= high && y[i + 1] >= high) {
        starts.push_back(i);
        open = true;
      }
    } else if (y[i] >= low && y[i + 1] < low) {
      ends.push_back(i);
      open = false;
    }
  }
  // An interval still open at the end has no falling edge to close it.
  if (starts.size() > ends.size()) starts.pop_back();
  if (starts.empty()) return;
  long sum = 0;
  for (size_t k = 0; k < starts.size(); ++k) sum += ends[k] - starts[k];
  meanWidth = static_cast<int>(sum / static_cast<long>(starts.size()));

  std::vector<double> rx;
  for (size_t k = 0; k < starts.size(); ++k) {
    int centre = (starts[k] + ends[k]) / 2;
    double peak = -1.0;
    for (int pass = 0; pass < 2; ++pass) {
      const int first = std::max(0, centre - meanWidth / 2);
      const int last = std::min(n - 1, centre + meanWidth / 2);
      const int count = last - first + 1;
      if (count <= 4) break;
      // Index-to-abscissa line, then the parabola of the trace over the
      // abscissae taken relative to the window's first one.
      std::vector<double> index(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) index[static_cast<size_t>(i)] = first + i;
      if (!m_Solver.Fit(count, 2, index.data(), x + first)) break;
      const double a0 = m_Solver.GetCoefficient(0);
      const double a1 = m_Solver.GetCoefficient(1);
      rx.assign(static_cast<size_t>(count), 0.0);
      for (int i = 0; i < count; ++i) rx[static_cast<size_t>(i)] = x[first + i] - x[first];
      if (!m_Solver.Fit(count, 3, rx.data(), y + first)) break;
      const double c1 = m_Solver.GetCoefficient(1);
      const double c2 = m_Solver.GetCoefficient(2);
      const double vertex = -c1 / (2.0 * c2) + x[first];
      if (!std::isfinite(vertex)) break;
      peak = vertex;
      const double lowX = std::min(x[first], x[last]);
      const double highX = std::max(x[first], x[last]);
      if (vertex < lowX || vertex > highX || a1 == 0.0) break;
      centre = static_cast<int>(std::lround((vertex - a0) / a1));
      centre = std::clamp(centre, 0, n - 1);
    }
    peaks.push_back(peak);
  }
}

int MF_PDfCalculator::Calculate(const CNumMatrix& abscissae, const CNumMatrix& traces) {
  m_dAvrgPDf = 0.0;
  m_dAvrgPDLambda = 0.0;
  CNumMatrix::Resize(&m_Result, 3, 0);
  const uint32_t n = abscissae.GetCols();
  if (abscissae.GetRows() != 1 || traces.GetRows() != 2 || traces.GetCols() != n) return 17;
  if (n == 0) return 0;
  const double* x = abscissae[0];
  std::vector<double> peaks1;
  std::vector<double> peaks2;
  int w1 = 0;
  int w2 = 0;
  FindPeaks(x, traces[0], static_cast<int>(n), peaks1, w1);
  FindPeaks(x, traces[1], static_cast<int>(n), peaks2, w2);

  int w = w1 + w2;
  if (w1 >= 1 && w2 >= 1) w /= 2;
  w = std::min(w, static_cast<int>(n / 2));
  const int h = w / 2;
  const double tolerance = x[h] - x[0];

  std::vector<double> pairA;
  std::vector<double> pairB;
  for (double a : peaks1) {
    // A failed peak fit has no position to pair.
    if (a == -1.0) continue;
    int best = -1;
    double bestDistance = 0.0;
    for (size_t k = 0; k < peaks2.size(); ++k) {
      if (peaks2[k] == -1.0) continue;
      const double d = std::fabs(a - peaks2[k]);
      if (d <= tolerance / 2 && (best < 0 || d < bestDistance)) {
        best = static_cast<int>(k);
        bestDistance = d;
      }
    }
    if (best < 0) continue;
    pairA.push_back(a);
    pairB.push_back(peaks2[static_cast<size_t>(best)]);
  }
  const uint32_t pairs = static_cast<uint32_t>(pairA.size());
  CNumMatrix::Resize(&m_Result, 3, pairs);
  if (m_Result.GetCols() != pairs) {
    CNumMatrix::Resize(&m_Result, 3, 0);
    return 17;
  }
  double sumF = 0.0;
  double sumL = 0.0;
  for (uint32_t k = 0; k < pairs; ++k) {
    const double a = pairA[k];
    const double b = pairB[k];
    const double f = (a + b) / 2 * 1e-9;
    const double df = (a - b) * 1e-9;
    const double dl = -kSpeedOfLight * df / (f * f) / 1e9;
    m_Result[0][k] = f / 1e-9;
    m_Result[1][k] = a - b;
    m_Result[2][k] = dl;
    sumL += a - b;
    sumF += dl;
  }
  if (pairs > 0) {
    m_dAvrgPDf = sumF / pairs;
    m_dAvrgPDLambda = sumL / pairs;
  }
  return 0;
}
