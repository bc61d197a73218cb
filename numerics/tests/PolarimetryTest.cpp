// Mueller and Jones conversions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Polarimetry.h"
#include "TestMatrices.h"

using numtest::Load;
using numtest::Near;
using Complex = std::complex<double>;

namespace {

using Jones = std::array<Complex, 4>;  // J11, J12, J21, J22

// Mueller matrix of a Jones matrix in this system's Stokes convention
// (S2 = 2 Re(Ex Ey*), S3 = 2 Im(Ex Ey*)): M = A (J ⊗ J*) A⁻¹.
void MuellerOf(const Jones& j, double m[16]) {
  const Complex i(0, 1);
  const Complex A[4][4] = {{1, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 1, 0}, {0, -i, i, 0}};
  Complex kron[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) kron[r][c] = j[(r / 2) * 2 + c / 2] * std::conj(j[(r % 2) * 2 + c % 2]);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      Complex sum = 0;
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) sum += A[r][k] * kron[k][l] * std::conj(A[c][l]) * 0.5;
      m[r * 4 + c] = sum.real();
    }
}

Jones Retarder(double delta, double theta) {
  // Linear retarder of retardance delta with its fast axis at theta.
  double c = std::cos(theta), s = std::sin(theta);
  Complex a = std::polar(1.0, delta / 2), b = std::polar(1.0, -delta / 2);
  return {a * c * c + b * s * s, (a - b) * c * s, (a - b) * c * s, a * s * s + b * c * c};
}

Jones Product(const Jones& x, const Jones& y) {
  return {x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2], x[2] * y[1] + x[3] * y[3]};
}

struct RoundTripCase {
  std::string name;
  Jones j;
  bool retarder;  // no diattenuation: J is the retarder part itself
};

// Failure messages and test listings show the case by name, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases = {
      {"Identity", {1, 0, 0, 1}, true},
      {"QuarterWaveAt30", Retarder(std::numbers::pi / 2, std::numbers::pi / 6), true},
      {"HalfWaveAt45", Retarder(std::numbers::pi, std::numbers::pi / 4), true},  // H leaves as V: J22 = 0
      {"HEigenRetarder", Retarder(0.7, 0.0), true},                              // H leaves as H
      {"ScaledElliptic", Product({0.8, 0, 0, 0.8}, Product(Retarder(0.5, 1.0), Retarder(2.0, -0.3))), true},
      {"PolariserAfterRetarder", Product({1, 0, 0, std::sqrt(0.3)}, Retarder(1.2, 0.4)), false},
  };
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  for (int k = 0; k < 6; ++k) {
    Jones j;
    for (Complex& z : j) z = Complex(d(gen), d(gen));
    cases.push_back({"Random" + std::to_string(k), j, false});
  }
  return cases;
}

class JonesRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  void SetUp() override { NumErrorFlag = 0; }
};

TEST_P(JonesRoundTrip, MuellerToJonesRecoversTheMatrixUpToGlobalPhase) {
  const Jones& j = GetParam().j;
  double m[16], re[4], im[4];
  MuellerOf(j, m);
  ASSERT_EQ(MuellerToJones(m, re, im), 0);
  Jones back;
  for (int k = 0; k < 4; ++k) {
    back[k] = Complex(re[k], im[k]);
    ASSERT_TRUE(std::isfinite(re[k]) && std::isfinite(im[k])) << k;
  }
  int big = 0;
  for (int k = 1; k < 4; ++k)
    if (std::abs(j[k]) > std::abs(j[big])) big = k;
  Complex phase = back[big] / j[big];
  EXPECT_NEAR(std::abs(phase), 1.0, 1e-9);
  double size = std::abs(j[big]);
  for (int k = 0; k < 4; ++k) EXPECT_LT(std::abs(back[k] - phase * j[k]), 1e-9 * size) << k;
  // A retarder's global phase is fixed: J22 real and positive, or J21 when
  // J22 vanishes.
  if (!GetParam().retarder) return;
  Complex ref = std::abs(back[3]) > 1e-9 * size ? back[3] : back[2];
  EXPECT_NEAR(ref.imag(), 0.0, 1e-9 * size);
  EXPECT_GT(ref.real(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, JonesRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) { return info.param.name; });

class Polarimetry : public numtest::NumericsTest {};

TEST_F(Polarimetry, StokesToJonesSplitsThePhaseEvenly) {
  const double h = std::sqrt(0.5), q = std::sqrt(0.5) * std::cos(std::numbers::pi / 4);
  struct Case {
    double s[3];
    double re[2], im[2];
  } cases[] = {
      {{1, 0, 0}, {1, 0}, {0, 0}},
      {{-1, 0, 0}, {0, 1}, {0, 0}},
      {{0, 1, 0}, {h, h}, {0, 0}},
      {{0, 0, 1}, {q, q}, {q, -q}},
  };
  for (const Case& c : cases) {
    travo::NumComplexVector e;
    ASSERT_EQ(StokesToJones(&e, c.s), 0);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(e.re[k], c.re[k], 1e-15) << c.s[0] << c.s[1] << c.s[2];
      EXPECT_NEAR(e.im[k], c.im[k], 1e-15) << c.s[0] << c.s[1] << c.s[2];
    }
  }
}

TEST_F(Polarimetry, DiattenuatorJonesPassesTheAxisState) {
  travo::NumComplexMatrix j;
  const double s1[3] = {1, 0, 0};
  ASSERT_EQ(DiattenuatorJones(&j, s1, 3.0), 0);
  const double diag[] = {1, 0, 0, std::sqrt(std::pow(10.0, -0.3))}, zero[4] = {};
  EXPECT_TRUE(Near(j.re, diag, 2, 2, 1e-15));
  EXPECT_TRUE(Near(j.im, zero, 2, 2, 1e-15));
  const double tilted[3] = {0.36, 0.48, 0.8};
  ASSERT_EQ(DiattenuatorJones(&j, tilted, 0.0), 0);
  const double identity[] = {1, 0, 0, 1};
  EXPECT_TRUE(Near(j.re, identity, 2, 2, 1e-15));
  EXPECT_TRUE(Near(j.im, zero, 2, 2, 1e-15));
}

TEST_F(Polarimetry, DiattenuatorMuellerAndMuellerDiattenuationAreInverse) {
  const double axes[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0.6, -0.8}, {0.48, -0.6, 0.64}};
  for (const auto& axis : axes) {
    CNumMatrix d;
    ASSERT_EQ(DiattenuatorMueller(&d, 2.5, axis), 0);
    // Transmission 1 for the axis state, 10^-0.25 for the orthogonal one.
    double in[4] = {1, axis[0], axis[1], axis[2]}, orth[4] = {1, -axis[0], -axis[1], -axis[2]};
    EXPECT_NEAR(DotProduct(d[0], in, 4), 1.0, 1e-14);
    EXPECT_NEAR(DotProduct(d[0], orth, 4), std::pow(10.0, -0.25), 1e-14);
    double pdl, found[3];
    ASSERT_EQ(MuellerDiattenuation(&d, &pdl, found), 0);
    EXPECT_NEAR(pdl, 2.5, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(found[k], axis[k], 1e-12);
  }
}

TEST_F(Polarimetry, NoDiattenuationGivesZeroDbAndAFiniteAxis) {
  CNumMatrix identity;
  CNumMatrix::Resize(&identity, 4, 4);
  CNumMatrix::SetIdentity(&identity);
  double pdl = -1, axis[3];
  ASSERT_EQ(MuellerDiattenuation(&identity, &pdl, axis), 0);
  EXPECT_EQ(pdl, 0.0);
  EXPECT_EQ(axis[0], 1.0);
  EXPECT_EQ(axis[1], 0.0);
  EXPECT_EQ(axis[2], 0.0);
}

TEST_F(Polarimetry, RetarderJonesScalesColumnsAndFixesThePhase) {
  double m[16];
  MuellerOf(Retarder(1.3, 0.7), m);
  for (double& x : m) x *= 0.25;  // transmission t = 0.25
  CNumMatrix r;
  Load(&r, m, 4, 4);
  travo::NumComplexMatrix j;
  ASSERT_EQ(RetarderJones(&r, &j), 0);
  for (int col = 0; col < 2; ++col)
    EXPECT_NEAR(std::hypot(std::hypot(j.re[0][col], j.im[0][col]), std::hypot(j.re[1][col], j.im[1][col])), 0.5, 1e-12);
  EXPECT_NEAR(j.im[1][1], 0.0, 1e-15);
  EXPECT_GT(j.re[1][1], 0.0);
  EXPECT_EQ(RetarderJones(nullptr, &j), 1);
}

TEST_F(Polarimetry, AlignmentRotationTurnsTheDirectionOntoS1) {
  const double directions[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-0.6, 0.0, 0.8}, {0.3, -0.2, 0.1}};
  for (const auto& d : directions) {
    for (double scale : {1.0, 0.5}) {
      CNumMatrix r;
      BuildAlignmentRotation(&r, d, scale);
      ASSERT_EQ(r.GetRows(), 4u);
      double v[4] = {1, scale * d[0], scale * d[1], scale * d[2]};
      double length = scale * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      EXPECT_NEAR(DotProduct(r[0], v, 4), 1.0, 1e-15);
      EXPECT_NEAR(DotProduct(r[1], v, 4), length, 1e-15);
      EXPECT_NEAR(DotProduct(r[2], v, 4), 0.0, 1e-15);
      EXPECT_NEAR(DotProduct(r[3], v, 4), 0.0, 1e-15);
    }
  }
  CNumMatrix r;
  const double s1[3] = {0.7, 0, 0};
  BuildAlignmentRotation(&r, s1, 1.0);
  const double identity[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_TRUE(Near(r, identity, 4, 4, 0.0));
  // MuellerRotationToS1 is the same rotation.
  CNumMatrix same;
  ASSERT_EQ(MuellerRotationToS1(&same, directions[3]), 0);
  BuildAlignmentRotation(&r, directions[3], 1.0);
  double values[16];
  CNumMatrix::ToArray(&r, values);
  EXPECT_TRUE(Near(same, values, 4, 4, 0.0));
}

TEST_F(Polarimetry, StokesCrossKeepsS0) {
  struct Stokes {
    float S0, S1, S2, S3;
  } a{2, 1, 0, 0}, b{3, 0, 1, 0}, c{9, 5, 5, 5};
  StokesCross(a, b, c);
  EXPECT_EQ(c.S0, 9.0f);
  EXPECT_EQ(c.S1, 0.0f);
  EXPECT_EQ(c.S2, 0.0f);
  EXPECT_EQ(c.S3, 1.0f);
  StokesCross(a, b, a);  // the result may be an input
  EXPECT_EQ(a.S3, 1.0f);
  EXPECT_EQ(a.S1, 0.0f);
}

}  // namespace
