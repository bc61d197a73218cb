// The PER calculator fed from SOP records.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "PERMeasurement.h"

namespace {

// A SOP record of n states on the circle of angular radius theta about the
// S1 axis, at powers that differ from row to row (the fit uses directions).
void FillCircle(CMeasurementSOP& sop, double theta, int n) {
  ASSERT_EQ(sop.SetRowCount(n), 0);
  for (int i = 0; i < n; ++i) {
    const double phi = 2 * std::numbers::pi * i / n;
    const float power = 0.5f + 0.01f * static_cast<float>(i);
    sop.GetStokesRows()[i] = CStokesVector(power, static_cast<float>(power * std::cos(theta)),
                                           static_cast<float>(power * std::sin(theta) * std::cos(phi)),
                                           static_cast<float>(power * std::sin(theta) * std::sin(phi)));
  }
}

TEST(PERCalculatorSOP, FitsTheDirectionsOfTheRecordAndKeepsThemInTheAxisFrame) {
  const double theta = 0.4;
  CMeasurementSOP sop;
  FillCircle(sop, theta, 72);
  // A row without direction is left out instead of spoiling the fit.
  ASSERT_EQ(sop.SetRowCount(73), 0);
  sop.GetStokesRows()[72] = CStokesVector(1.0f, 0.0f, 0.0f, 0.0f);

  MF_PERCalculatorSOP calc;
  ASSERT_EQ(calc.CalculateFromMeasurement(sop, 0.0, 0.0), 0);
  const double c = std::cos(theta);
  EXPECT_NEAR(calc.m_PER, 10 * std::log10((1 + c) / (1 - c)), 0.05);
  EXPECT_NEAR(std::fabs(calc.m_axis[0]), 1.0, 1e-4);

  ASSERT_EQ(calc.m_rotatedPoints.GetRowCount(), 72);
  for (int i = 0; i < 72; ++i) {
    const CStokesVector v = calc.m_rotatedPoints.GetStokes(i);
    EXPECT_EQ(v.S0, 1.0f);
    // On the axis frame's circle: a constant projection and radius.
    EXPECT_NEAR(std::fabs(v.S1), c, 1e-3);
    EXPECT_NEAR(std::hypot(v.S2, v.S3), std::sin(theta), 1e-3);
  }
}

TEST(PERCalculatorSOP, TooFewDirectionsComputeNothing) {
  CMeasurementSOP sop;
  FillCircle(sop, 0.4, 2);
  MF_PERCalculatorSOP calc;
  EXPECT_EQ(calc.CalculateFromMeasurement(sop, 0.0, 0.0), 0);
  EXPECT_EQ(calc.m_PER, -1.0);
  EXPECT_EQ(calc.m_rotatedPoints.GetRowCount(), 0);
}

}  // namespace
