// Dispersion fit: matrix and complex arithmetic, classification, and the fits
// against numpy least squares.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DispersionFit.h"
#include "FixtureSupport.h"

using fiddock_test::Fixture;

namespace {

CFitMatrix Make(unsigned rows, unsigned cols, std::initializer_list<double> values) {
  CFitMatrix m(rows, cols);
  auto it = values.begin();
  for (unsigned r = 0; r < rows; ++r)
    for (unsigned c = 0; c < cols; ++c) m.Set(r, c, *it++);
  return m;
}

void ExpectMatrix(const CFitMatrix& m, unsigned rows, unsigned cols, std::initializer_list<double> values) {
  ASSERT_EQ(m.GetRowCount(), rows);
  ASSERT_EQ(m.GetColumnCount(), cols);
  auto it = values.begin();
  for (unsigned r = 0; r < rows; ++r)
    for (unsigned c = 0; c < cols; ++c) EXPECT_NEAR(m.Get(r, c), *it++, 1e-12) << r << "," << c;
}

TEST(FitMatrix, InvertExchangesRowsAndReportsSingularity) {
  CFitMatrix swap = Make(2, 2, {0, 1, 1, 0});
  swap.Invert();
  ExpectMatrix(swap, 2, 2, {0, 1, 1, 0});

  CFitMatrix general = Make(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4});
  CFitMatrix inverse = general;
  inverse.Invert();
  ExpectMatrix(general.Multiply(inverse), 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});

  // No pivot in the first column.
  CFitMatrix noPivot = Make(2, 2, {0, 1, 0, 1});
  noPivot.Invert();
  EXPECT_EQ(noPivot.GetRowCount(), 0u);
  // Singular only at the last pivot.
  CFitMatrix lastPivot = Make(3, 3, {1, 2, 3, 2, 4, 7, 1, 2, 3});
  lastPivot.Invert();
  EXPECT_EQ(lastPivot.GetRowCount(), 0u);
  CFitMatrix twoByTwo = Make(2, 2, {1, 2, 2, 4});
  twoByTwo.Invert();
  EXPECT_EQ(twoByTwo.GetRowCount(), 0u);

  CFitMatrix notSquare = Make(2, 3, {1, 2, 3, 4, 5, 6});
  notSquare.Invert();
  ExpectMatrix(notSquare, 2, 3, {1, 2, 3, 4, 5, 6});
}

TEST(FitMatrix, MultiplyAndTranspose) {
  EXPECT_EQ(CFitMatrix(4, 3).Multiply(CFitMatrix(4, 1)).GetRowCount(), 0u);
  CFitMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
  CFitMatrix at = a;
  at.Transpose();
  ExpectMatrix(at, 3, 2, {1, 4, 2, 5, 3, 6});
  ExpectMatrix(a.Multiply(at), 2, 2, {14, 32, 32, 77});
  EXPECT_EQ(CFitMatrix(5, 1).GetRowCount(), 0u);
}

TEST(Complex, ArithmeticAndRoots) {
  const struct {
    CComplex got;
    double re, im;
  } cases[] = {
      {Sqrt(CComplex(0.0, 0.0)), 0.0, 0.0},
      {Sqrt(CComplex(-4.0, 0.0)), 0.0, 2.0},
      {Sqrt(CComplex(3.0, 4.0)), 2.0, 1.0},
      {Sqrt(CComplex(-3.0, -4.0)), 1.0, -2.0},
      {Pow(CComplex(-8.0, 0.0), 1.0 / 3.0), 1.0, std::sqrt(3.0)},
      {Pow(CComplex(2.0, 0.0), -2.0), 0.25, 0.0},
      {Pow(CComplex(5.0, 7.0), 0.0), 1.0, 0.0},
      {CComplex(1.0, 2.0).Mul(CComplex(3.0, -1.0)), 5.0, 5.0},
      {CComplex(5.0, 5.0).Div(CComplex(3.0, -1.0)), 1.0, 2.0},
      {CComplex(5.0, 5.0).Div(CComplex(1.0, 3.0)), 2.0, -1.0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NEAR(cases[i].got.re, cases[i].re, 1e-12) << "case " << i;
    EXPECT_NEAR(cases[i].got.im, cases[i].im, 1e-12) << "case " << i;
  }
}

TEST(Classification, Boundaries) {
  const struct {
    unsigned lambda0;
    int type, model;
  } cases[] = {
      {0, kFiberSSMF, kModelSellmeier3},        {1349999, kFiberSSMF, kModelSellmeier3},
      {1350000, kFiberMixed, kModelSellmeier4}, {1419999, kFiberMixed, kModelSellmeier4},
      {1420000, kFiberNZDSF, kModelSellmeier4}, {1519999, kFiberNZDSF, kModelSellmeier4},
      {1520000, kFiberMixed, kModelQuadratic},  {1529999, kFiberMixed, kModelQuadratic},
      {1530000, kFiberDSF, kModelQuadratic},    {1569999, kFiberDSF, kModelQuadratic},
      {1570000, kFiberMixed, kModelQuadratic},  {1599999, kFiberMixed, kModelQuadratic},
      {1600000, kFiberNegDSF, kModelQuadratic}, {4294967295u, kFiberNegDSF, kModelQuadratic},
  };
  for (const auto& c : cases) {
    int type = -1;
    EXPECT_EQ(ClassifyZeroDispersion(c.lambda0, &type), c.model) << c.lambda0;
    EXPECT_EQ(type, c.type) << c.lambda0;
  }
  EXPECT_STREQ(FiberTypeName(kFiberNZDSF), "NZDSF (G.655)");
  EXPECT_STREQ(FiberTypeName(0), "Unknown");
  EXPECT_STREQ(ModelName(kModelSellmeier4), "4 term Sellmeier");
  EXPECT_STREQ(ModelName(9), "Unknown");
}

struct FitCase {
  std::string name;
  int selector;
  FitPoint points[4];
  int model, fiberType;
  unsigned lambda0;
  double slope0, rgd0, r2, rgd1550, d1550, s1550;
};

std::vector<FitCase> ReadFitCases() {
  std::vector<FitCase> cases;
  std::ifstream in(Fixture("fit_cases.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    FitCase c;
    s >> c.name >> c.selector;
    for (FitPoint& p : c.points) s >> p.lambda;
    for (FitPoint& p : c.points) s >> p.tof;
    s >> c.model >> c.fiberType >> c.lambda0 >> c.slope0 >> c.rgd0 >> c.r2 >> c.rgd1550 >> c.d1550 >> c.s1550;
    EXPECT_FALSE(s.fail()) << line;
    cases.push_back(c);
  }
  return cases;
}

class DispersionFitTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDispersionFit(); }
  fiddock_test::QuietTrace quiet;
};

// The fits solve the normal equations, which loses digits that numpy keeps:
// squaring the design matrix squares its condition, and the columns are
// nearly dependent over 1310 to 1625 nm. Three-term and second-order fits
// agree to 1e-8 relative (seen: below 1e-9) and 0.01 ps of group delay; the
// four-term fit, whose columns span l^4 to 1/l^2, to 1e-4 relative (seen:
// up to 1.1e-5) and 1 ps of group delay on 1e8 ps (seen: 0.2 ps). The
// zero-dispersion wavelength may round to the next pm.
TEST_F(DispersionFitTest, MatchesNumpyLeastSquares) {
  const std::vector<FitCase> cases = ReadFitCases();
  ASSERT_GE(cases.size(), 12u);
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetFitInput(c.points, c.selector);
    ASSERT_EQ(RunDispersionFit(), kFitOk);
    const CDispersionFit* fit = GetCurrentFit();
    ASSERT_NE(fit, nullptr);
    int type = -1;
    EXPECT_EQ(fit->GetModel(&type), c.model);
    EXPECT_EQ(type, c.fiberType);
    const bool fourTerm = c.model == kModelSellmeier4;
    const double relative = fourTerm ? 1e-4 : 1e-8;
    const double delay = fourTerm ? 1.0 : 0.01;
    EXPECT_NEAR(fit->lambda0, c.lambda0, 1.0);
    EXPECT_NEAR(fit->slope0, c.slope0, relative * std::fabs(c.slope0));
    EXPECT_NEAR(fit->rgd0, c.rgd0, delay);
    EXPECT_NEAR(fit->r2, c.r2, fourTerm ? 1e-8 : 1e-9);
    double at[3];
    ASSERT_TRUE(fit->Evaluate(1550000, at));
    EXPECT_NEAR(at[0], c.rgd1550, delay);
    EXPECT_NEAR(at[1], c.d1550, relative * std::fabs(c.d1550));
    EXPECT_NEAR(at[2], c.s1550, relative * std::fabs(c.s1550));
  }
}

// The first root candidate of the four-term model is not a number here; the
// zero-dispersion wavelength is the next candidate, sqrt(2.4e12) pm.
TEST_F(DispersionFitTest, NonFiniteCandidateIsPassedOver) {
  for (const FitCase& c : ReadFitCases()) {
    if (c.name != "complex_pair") continue;
    SetFitInput(c.points, c.selector);
    ASSERT_EQ(RunDispersionFit(), kFitOk);
    EXPECT_NEAR(GetCurrentFit()->lambda0, 1549193.0, 1.0);
    return;
  }
  FAIL() << "case complex_pair missing";
}

// Four equal wavelengths of 2^20 pm make the normal equations exactly
// singular; every model reports the failed solve, and none keeps the results
// of the successful fit before it.
TEST_F(DispersionFitTest, FailedFitKeepsNothingOfAnEarlierOne) {
  const std::vector<FitCase> cases = ReadFitCases();
  ASSERT_FALSE(cases.empty());
  const FitPoint singular[4] = {{1048576, 1.0}, {1048576, 2.0}, {1048576, 3.0}, {1048576, 4.0}};
  for (int selector : {1, 2, 3}) {
    SCOPED_TRACE(selector);
    SetFitInput(cases[0].points, selector);
    ASSERT_EQ(RunDispersionFit(), kFitOk);
    ASSERT_NE(GetCurrentFit()->lambda0, 0u);

    SetFitInput(singular, selector);
    EXPECT_EQ(RunDispersionFit(), kFitSolveFailed);
    const CDispersionFit* fit = GetCurrentFit();
    EXPECT_EQ(fit->lambda0, 0u);
    EXPECT_EQ(fit->slope0, 0.0);
    EXPECT_EQ(fit->rgd0, 0.0);
    EXPECT_EQ(fit->fiberType, 0);
    EXPECT_FALSE(std::isfinite(fit->r2));
    double at[3];
    fit->Evaluate(1550000, at);
    EXPECT_EQ(at[1], 0.0);
  }
}

// Equal times leave no spread to explain: r2 is not a finite number, for
// every model, and nothing crashes.
TEST_F(DispersionFitTest, EqualTimesGiveNoFiniteR2) {
  const FitPoint flat[4] = {{1310000, 5e7}, {1490000, 5e7}, {1550000, 5e7}, {1625000, 5e7}};
  for (int selector : {0, 1, 2, 3}) {
    SetFitInput(flat, selector);
    RunDispersionFit();
    EXPECT_FALSE(std::isfinite(GetCurrentFit()->r2)) << selector;
  }
}

}  // namespace
