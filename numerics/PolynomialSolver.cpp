#include "PolynomialSolver.h"

#include <cmath>

namespace {
// Polynomial fits in this program are lines and parabolas; a bound keeps a
// stray count from asking for a huge normal matrix.
constexpr int kMaxCoefficients = 64;
}  // namespace

double MF_PolynomialSolver::GetCoefficient(int k) const {
  return k >= 0 && k < m_nCoefficients ? m_Coefficients[static_cast<size_t>(k)] : 0.0;
}

bool MF_PolynomialSolver::Fit(int n, int m, const double* x, const double* y) {
  if (n <= 0 || m <= 0 || m > kMaxCoefficients || !x || !y) return false;
  const size_t mm = static_cast<size_t>(m);
  // Normal matrix N = DᵀD and right side b = Dᵀy, with D[i][k] = x_i^k.
  std::vector<double> normal(mm * mm, 0.0);
  std::vector<double> b(mm, 0.0);
  std::vector<double> row(mm);
  for (int i = 0; i < n; ++i) {
    row[0] = 1.0;
    for (size_t k = 1; k < mm; ++k) row[k] = x[i] * row[k - 1];
    for (size_t r = 0; r < mm; ++r) {
      b[r] += row[r] * y[i];
      for (size_t c = 0; c < mm; ++c) normal[r * mm + c] += row[r] * row[c];
    }
  }
  // A pivot that is only rounding noise against the matrix's own scale
  // counts as zero: the normal matrix of repeated abscissae is singular.
  double scale = 0.0;
  for (double v : normal) scale = std::fmax(scale, std::fabs(v));
  const double tiny = scale * 1e-13;
  for (size_t k = 0; k < mm; ++k) {
    size_t pivot = k;
    double best = std::fabs(normal[k * mm + k]);
    for (size_t r = k + 1; r < mm; ++r) {
      double v = std::fabs(normal[r * mm + k]);
      if (v > best) {
        best = v;
        pivot = r;
      }
    }
    if (!(best > tiny) || !std::isfinite(best)) return false;
    if (pivot != k) {
      for (size_t c = 0; c < mm; ++c) std::swap(normal[k * mm + c], normal[pivot * mm + c]);
      std::swap(b[k], b[pivot]);
    }
    const double p = normal[k * mm + k];
    for (size_t c = 0; c < mm; ++c) normal[k * mm + c] /= p;
    b[k] /= p;
    for (size_t r = 0; r < mm; ++r) {
      if (r == k) continue;
      const double f = normal[r * mm + k];
      if (f == 0.0) continue;
      for (size_t c = 0; c < mm; ++c) normal[r * mm + c] -= f * normal[k * mm + c];
      b[r] -= f * b[k];
    }
  }
  for (double v : b)
    if (!std::isfinite(v)) return false;
  m_Coefficients = std::move(b);
  m_nCoefficients = m;
  return true;
}
