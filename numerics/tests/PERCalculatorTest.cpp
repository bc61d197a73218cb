// PER of synthetic SOP circles with known axis and radius.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "PERCalculator.h"

namespace {

// n points on the circle of angular radius theta about the unit axis,
// travelling `turns` times around it (negative: the other way).
void Circle(CNumMatrix* points, const double* axis, double theta, int n, double turns) {
  // An orthonormal pair perpendicular to the axis.
  double helper[3] = {1, 0, 0};
  if (std::fabs(axis[0]) > 0.9) {
    helper[0] = 0;
    helper[1] = 1;
  }
  double u[3], v[3];
  CrossProduct3(axis, helper, u);
  NormalizeVector(u, 3);
  CrossProduct3(axis, u, v);
  CNumMatrix::Resize(points, 3, n);
  for (int i = 0; i < n; ++i) {
    double phi = 2 * std::numbers::pi * turns * i / n + 0.3;
    for (int k = 0; k < 3; ++k)
      (*points)[k][i] = std::cos(theta) * axis[k] + std::sin(theta) * (std::cos(phi) * u[k] + std::sin(phi) * v[k]);
  }
}

double ExpectedPER(double theta) {
  double c = std::fabs(std::cos(theta));
  return 10 * std::log10((1 + c) / (1 - c));
}

TEST(PERCalculator, FindsAxisAndPEROfCircles) {
  struct Case {
    double axis[3];
    double theta;
  } cases[] = {
      {{1, 0, 0}, 0.3},  // spread over a large circle: coarse and fine search
      {{0.36, 0.48, 0.8}, 0.6},
      {{0, 0, -1}, 1.2},       // plane close to the centre: PER from the projection
      {{0.6, -0.8, 0}, 0.03},  // points close together: search from the mean direction
  };
  for (const Case& c : cases) {
    CNumMatrix points;
    Circle(&points, c.axis, c.theta, 90, 1.0);
    MF_PERCalculator calc;
    ASSERT_EQ(calc.CalculateFromPoints(points, 0.0, 0.0), 0);
    EXPECT_NEAR(calc.m_PER, ExpectedPER(c.theta), 0.05) << "theta " << c.theta;
    double dot = DotProduct(calc.m_axis, c.axis, 3);
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-4) << "theta " << c.theta;
    EXPECT_NEAR(calc.m_meanRadius, std::sin(c.theta), 1e-3);
    EXPECT_NEAR(std::fabs(calc.m_meanProjection), std::cos(c.theta), 1e-3);
    EXPECT_EQ(calc.m_projectionSign, calc.m_meanProjection < 0 ? -1 : 1);

    // One point of the circle tells the same PER about the fitted axis.
    float point[4] = {2.0f};
    for (int k = 0; k < 3; ++k) point[k + 1] = static_cast<float>(2.0 * points[k][5]);
    EXPECT_NEAR(calc.GetPER(point), calc.m_PER, 0.05);
    EXPECT_EQ(calc.m_lastPoint[0], 1.0f);
    EXPECT_NEAR(std::fabs(calc.m_lastPoint[1]), std::cos(c.theta), 1e-3);
    float centre[4];
    calc.GetCentre(centre);
    EXPECT_EQ(centre[0], 1.0f);
    EXPECT_FLOAT_EQ(centre[3], static_cast<float>(calc.m_axis[2]));
  }
}

// A polarization-maintaining fibre seen by a polarimeter. Light launched
// with the power ratio ER = 10^(PER / 10) between the two axes of the fibre
// leaves it on the circle about the fibre's axis at d = (ER - 1) / (ER + 1)
// along it, of radius 2 sqrt(ER) / (ER + 1); stretching or heating the fibre
// changes the phase between the two axes and moves the state along an arc of
// that circle. Each Stokes component gets Gaussian noise of the given
// deviation before the state is normalised, as a polarimeter reads it.
// `launch` picks the fibre's axis, where the arc starts and the noise.
void PMFibreTrace(CNumMatrix* points, double perDb, double arcDegrees, double noise, int launch, int count = 100) {
  const double er = std::pow(10.0, perDb / 10);
  const double d = (er - 1) / (er + 1);
  const double r = 2 * std::sqrt(er) / (er + 1);
  double axis[3] = {std::sin(launch), std::cos(3.0 * launch), 0.3 * launch - 1};
  NormalizeVector(axis, 3);
  double helper[3] = {0, 0, 1};
  if (std::fabs(axis[2]) > 0.9) helper[0] = 1;
  double u[3], v[3];
  CrossProduct3(axis, helper, u);
  NormalizeVector(u, 3);
  CrossProduct3(axis, u, v);
  std::mt19937 random(static_cast<unsigned>(launch));
  std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
  CNumMatrix::Resize(points, 3, static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    const double phi = (67.0 * launch + arcDegrees * i / (count - 1)) * std::numbers::pi / 180;
    double s[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = d * axis[k] + r * (std::cos(phi) * u[k] + std::sin(phi) * v[k]);
      if (noise > 0) s[k] += gauss(random);
    }
    NormalizeVector(s, 3);
    for (uint32_t k = 0; k < 3; ++k) (*points)[k][static_cast<uint32_t>(i)] = s[k];
  }
}

// Arcs of PM fibres, from a short clean one that needs the axis to a
// fraction of a milliradian to noisy ones of low PER on wide circles. The
// result depends on the trace alone, not on what the calculator fitted
// before.
TEST(PERCalculator, PERFromArcsOfPMFibres) {
  struct Case {
    double perDb;
    double arcDegrees;
    double noise;
    double tolerance;  // dB
  } cases[] = {
      {20.0, 30.0, 0.0, 0.05},
      {3.0, 60.0, 0.002, 0.2},
      {1.0, 60.0, 0.002, 0.2},
      {8.0, 90.0, 0.002, 0.2},
  };
  // Earlier fits that leave a small and a large circle behind.
  CNumMatrix small, large;
  PMFibreTrace(&small, 20.0, 360.0, 0.0, 1);
  PMFibreTrace(&large, 2.0, 360.0, 0.0, 1);
  for (const Case& c : cases) {
    for (int launch = 1; launch <= 5; ++launch) {
      SCOPED_TRACE(testing::Message() << c.perDb << " dB, " << c.arcDegrees << " deg, launch " << launch);
      CNumMatrix points;
      PMFibreTrace(&points, c.perDb, c.arcDegrees, c.noise, launch);
      MF_PERCalculator fresh;
      fresh.CalculateFromPoints(points, 0.0, 0.0);
      EXPECT_NEAR(fresh.m_PER, c.perDb, c.tolerance);
      for (const CNumMatrix* before : {&small, &large}) {
        MF_PERCalculator used;
        used.CalculateFromPoints(*before, 0.0, 0.0);
        used.CalculateFromPoints(points, 0.0, 0.0);
        EXPECT_DOUBLE_EQ(used.m_PER, fresh.m_PER);
        used.Reset();
        used.CalculateFromPoints(points, 0.0, 0.0);
        EXPECT_DOUBLE_EQ(used.m_PER, fresh.m_PER);
      }
    }
  }
}

TEST(PERCalculator, SenseOfTravelAndCoverage) {
  const double axis[3] = {0.36, 0.48, 0.8};
  struct Case {
    double turns;
    int coverage;
  } cases[] = {{1.5, 2}, {0.5, 1}, {-1.5, 2}, {-0.5, 1}};
  for (const Case& c : cases) {
    CNumMatrix points;
    Circle(&points, axis, 0.7, 120, c.turns);
    MF_PERCalculator calc;
    calc.CalculateFromPoints(points, 0.0, 0.0);
    EXPECT_EQ(calc.m_coverage, c.coverage) << c.turns;
    // +1 when the points turn positively about the fitted axis (whose sign is
    // the search's choice), -1 the other way.
    double a[3] = {points[0][0], points[1][0], points[2][0]}, b[3] = {points[0][10], points[1][10], points[2][10]},
           n[3];
    CrossProduct3(a, b, n);
    EXPECT_EQ(calc.m_direction, DotProduct(n, calc.m_axis, 3) > 0 ? 1 : -1) << c.turns;
  }
}

TEST(PERCalculator, BalancedGreatCircleHasZeroPER) {
  // These points sum to exactly zero: there is no mean direction.
  CNumMatrix points;
  CNumMatrix::Resize(&points, 3, 4);
  const double values[12] = {1, 0, -1, 0, 0, 1, 0, -1, 0, 0, 0, 0};
  CNumMatrix::FromArray(&points, values);
  MF_PERCalculator calc;
  calc.CalculateFromPoints(points, 0.0, 0.0);
  EXPECT_NEAR(calc.m_PER, 0.0, 1e-6);
  EXPECT_NEAR(std::fabs(calc.m_axis[2]), 1.0, 1e-6);
}

TEST(PERCalculator, TooFewPointsLeaveTheResultAlone) {
  MF_PERCalculator calc;
  CNumMatrix two, wrongRows;
  const double axis[3] = {1, 0, 0};
  Circle(&two, axis, 0.5, 2, 1.0);
  EXPECT_EQ(calc.CalculateFromPoints(two, 0.0, 0.0), 0);
  EXPECT_EQ(calc.m_PER, -1.0);
  CNumMatrix::Resize(&wrongRows, 2, 10);
  CNumMatrix::SetZero(&wrongRows);
  calc.CalculateFromPoints(wrongRows, 0.0, 0.0);
  EXPECT_EQ(calc.m_PER, -1.0);
  EXPECT_EQ(calc.GetCost(wrongRows, 0.1, 0.2, 1), 0.0);
  EXPECT_EQ(calc.m_meanRadius, 0.0);
  // Reset brings a used calculator back to its initial state.
  CNumMatrix circle;
  Circle(&circle, axis, 0.5, 30, 1.0);
  calc.CalculateFromPoints(circle, 0.0, 0.0);
  EXPECT_GT(calc.m_PER, 0.0);
  calc.Reset();
  EXPECT_EQ(calc.m_PER, -1.0);
  EXPECT_EQ(calc.m_coverage, 0);
  EXPECT_EQ(calc.m_axis[0], 0.0);
}

TEST(PERCalculator, PERFormulas) {
  EXPECT_EQ(PERFromRadius(1.0), 0.0);
  EXPECT_EQ(PERFromRadius(-3.0), 0.0);  // limited to 1
  EXPECT_EQ(PERFromRadius(0.0), std::numeric_limits<double>::infinity());
  EXPECT_NEAR(PERFromRadius(std::sin(0.3)), ExpectedPER(0.3), 1e-12);
  EXPECT_NEAR(PERFromCentre(std::cos(0.3)), ExpectedPER(0.3), 1e-9);
  EXPECT_EQ(PERFromCentre(2.0), PERFromCentre(1.0));
  // Below |d| = 0.5 the projection decides, above it the radius.
  EXPECT_EQ(PERFromCircle(0.4, 0.0), PERFromCentre(0.4));
  EXPECT_EQ(PERFromCircle(-0.6, 0.2), PERFromRadius(0.2));
}

TEST(PERCalculator, TurnToAxisPutsTheAxisOnS1AndKeepsDistancesAndPower) {
  // Axes anywhere, on S1 already and opposite to it (the half-turn case).
  const double axes[][3] = {{0.2, -0.7, 0.4}, {1.0, 0.0, 0.0}, {-2.0, 0.0, 0.0}, {0.0, 0.0, 3.0}};
  for (const auto& axis : axes) {
    SCOPED_TRACE(testing::Message() << axis[0] << "," << axis[1] << "," << axis[2]);
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // The axis itself, and a point 0.3 rad off it on the sphere, at power 2.
    float rows[2][4] = {
        {1.0f, static_cast<float>(axis[0] / n), static_cast<float>(axis[1] / n), static_cast<float>(axis[2] / n)},
        {2.0f, 0, 0, 0}};
    const double off[3] = {axis[1] / n, -axis[0] / n, 0.0};  // some direction across the axis
    const double offLength = std::hypot(off[0], off[1]);
    const double across[3] = {offLength > 0 ? off[0] / offLength : 1.0, offLength > 0 ? off[1] / offLength : 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
      rows[1][i + 1] = static_cast<float>(2.0 * (std::cos(0.3) * axis[i] / n + std::sin(0.3) * across[i]));
    ASSERT_TRUE(TurnToAxis(axis, &rows[0][0], 2));
    EXPECT_NEAR(rows[0][1], 1.0, 1e-6);
    EXPECT_NEAR(std::hypot(rows[0][2], rows[0][3]), 0.0, 1e-6);
    EXPECT_EQ(rows[1][0], 2.0f);
    EXPECT_NEAR(rows[1][1], 2.0 * std::cos(0.3), 1e-5);
    EXPECT_NEAR(std::hypot(rows[1][2], rows[1][3]), 2.0 * std::sin(0.3), 1e-5);
  }
  // An axis without a direction leaves the rows alone.
  float row[4] = {1.0f, 0.1f, 0.2f, 0.3f};
  const double none[3] = {0.0, 0.0, 0.0};
  const double nan[3] = {std::nan(""), 0.0, 1.0};
  EXPECT_FALSE(TurnToAxis(none, row, 1));
  EXPECT_FALSE(TurnToAxis(nan, row, 1));
  EXPECT_EQ(row[1], 0.1f);
  EXPECT_EQ(row[3], 0.3f);
}

}  // namespace
