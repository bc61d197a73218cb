// Small helpers for building and comparing toolkit records in tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "NumMatrix.h"

namespace numtest {

inline void Load(CNumMatrix* m, const double* values, int rows, int cols) {
  ASSERT_EQ(CNumMatrix::Resize(m, rows, cols), 0);
  CNumMatrix::FromArray(m, values);
}

inline void Load(CNumMatrix* m, int rows, int cols, std::initializer_list<double> values) {
  ASSERT_EQ(values.size(), static_cast<size_t>(rows * cols));
  Load(m, values.begin(), rows, cols);
}

inline double MaxAbs(const double* values, int count) {
  double m = 0.0;
  for (int i = 0; i < count; ++i) m = std::max(m, std::fabs(values[i]));
  return m;
}

// Every element of m within tol of the row-major expectation.
inline ::testing::AssertionResult Near(const CNumMatrix& m, const double* expected, int rows, int cols, double tol) {
  if (m.GetRows() != static_cast<uint32_t>(rows) || m.GetCols() != static_cast<uint32_t>(cols))
    return ::testing::AssertionFailure() << "size " << m.GetRows() << "x" << m.GetCols() << ", expected " << rows << "x"
                                         << cols;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      double want = expected[i * cols + j];
      if (!(std::fabs(m[i][j] - want) <= tol))
        return ::testing::AssertionFailure()
               << "element (" << i << "," << j << ") = " << m[i][j] << ", expected " << want << " (tol " << tol << ")";
    }
  return ::testing::AssertionSuccess();
}

inline void ResetFlag() { NumErrorFlag = 0; }

// Clears the toolkit flag before each test, as the evaluation code does
// before a chain of calls.
class NumericsTest : public ::testing::Test {
 protected:
  void SetUp() override { NumErrorFlag = 0; }
  void TearDown() override { NumErrorFlag = 0; }
};

}  // namespace numtest
