// Least-squares polynomial fit.
#pragma once

#include <vector>

class MF_PolynomialSolver {
 public:
  MF_PolynomialSolver() = default;
  virtual ~MF_PolynomialSolver() = default;

  // Fits m coefficients c_0 .. c_{m-1} (c_k of x to the power k) through
  // the n points (x, y) by least squares: the normal equations solved by
  // Gauss-Jordan elimination with partial pivoting. False, with the old
  // coefficients kept, when n or m is not positive or the normal matrix is
  // singular (a vanishing or non-finite pivot).
  bool Fit(int n, int m, const double* x, const double* y);

  // c_k; 0.0 outside 0 .. count - 1.
  double GetCoefficient(int k) const;

 private:
  int m_nCoefficients = 0;
  std::vector<double> m_Coefficients;
};
