// Least-squares polynomial through chart points, as the measurement
// applications fit their second-degree peaks and valleys.
#pragma once

#include "chart/ChartLogic.h"

class CPolynomialSolver {
 public:
  static constexpr int kMaxDegree = 10;

  // Fits a polynomial of `degree` through the points whose x and y are both
  // finite. False, with the previous fit kept, when fewer than degree + 1
  // such points remain, the degree is outside 0 .. kMaxDegree, or the x
  // values do not determine the polynomial (all equal for degree >= 1).
  bool Polyfit(int count, int degree, const tagDataPoint* points);
  // The fitted polynomial at x; NaN before the first successful fit.
  double GetValue(double x) const;

 private:
  // Fitted in u = (x - centre) / scale, which keeps the normal equations
  // well conditioned for wavelengths in metres or frequencies in hertz.
  double m_centre = 0.0;
  double m_scale = 1.0;
  std::vector<double> m_coefficients;
};
