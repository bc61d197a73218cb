#include "chart/ChartPolynomial.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "PolynomialSolver.h"

bool CPolynomialSolver::Polyfit(int count, int degree, const tagDataPoint* points) {
  if (degree < 0 || degree > kMaxDegree || count <= 0 || !points) return false;
  std::vector<double> xs, ys;
  xs.reserve(static_cast<size_t>(count));
  ys.reserve(static_cast<size_t>(count));
  double lo = INFINITY, hi = -INFINITY;
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].fXVal) || !std::isfinite(points[i].fYVal)) continue;
    xs.push_back(points[i].fXVal);
    ys.push_back(points[i].fYVal);
    lo = std::min(lo, points[i].fXVal);
    hi = std::max(hi, points[i].fXVal);
  }
  if (static_cast<int>(xs.size()) < degree + 1) return false;
  double centre = lo / 2 + hi / 2;
  double scale = (hi - lo) / 2;
  if (!(scale > 0) || !std::isfinite(scale)) {
    if (degree > 0) return false;
    scale = 1.0;
  }
  for (double& x : xs) x = (x - centre) / scale;
  MF_PolynomialSolver solver;
  if (!solver.Fit(static_cast<int>(xs.size()), degree + 1, xs.data(), ys.data())) return false;
  std::vector<double> coefficients(static_cast<size_t>(degree + 1));
  for (int k = 0; k <= degree; ++k) coefficients[static_cast<size_t>(k)] = solver.GetCoefficient(k);
  m_centre = centre;
  m_scale = scale;
  m_coefficients = std::move(coefficients);
  return true;
}

double CPolynomialSolver::GetValue(double x) const {
  if (m_coefficients.empty()) return NAN;
  double u = (x - m_centre) / m_scale;
  double value = 0.0;
  for (size_t k = m_coefficients.size(); k-- > 0;) value = value * u + m_coefficients[k];
  return value;
}
