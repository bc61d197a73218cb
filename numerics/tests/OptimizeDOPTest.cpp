#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OptimizeDOP.h"
#include "PromptHost.h"
#include "services/AppCounters.h"

namespace {

// n fully polarised states of varied power spread over the sphere.
void PolarisedStates(CNumMatrix& data, uint32_t n) {
  CNumMatrix::Resize(&data, n, 4);
  for (uint32_t i = 0; i < n; ++i) {
    double theta = std::acos(1.0 - 2.0 * (i + 0.5) / n);
    double phi = i * 2.399963229728653;  // golden angle
    double power = 0.5 + 0.01 * (i % 37);
    data[i][0] = power;
    data[i][1] = power * std::sin(theta) * std::cos(phi);
    data[i][2] = power * std::sin(theta) * std::sin(phi);
    data[i][3] = power * std::cos(theta);
  }
}

double Dop(const double* row) { return std::sqrt(row[1] * row[1] + row[2] * row[2] + row[3] * row[3]) / row[0]; }

void Apply(const CNumMatrix& X, const CNumMatrix& data, CNumMatrix& out) {
  CNumMatrix::Resize(&out, data.GetRows(), 4);
  for (uint32_t r = 0; r < data.GetRows(); ++r)
    for (int i = 0; i < 4; ++i) {
      double s = 0.0;
      for (int j = 0; j < 4; ++j) s += X[i][j] * data[r][j];
      out[r][i] = s;
    }
}

// Reports a scripted rms per iteration, to see where the loop stops.
class ScriptedErrors : public MF_OptimizeDOP {
 public:
  explicit ScriptedErrors(double (*rms)(int)) : m_rmsOf(rms) {}
  int GetDOPError(const CNumMatrix&, double& mse, double& max, double& rms) override {
    rms = m_rmsOf(m_calls++);
    mse = rms * rms;
    max = rms;
    return 0;
  }
  double (*m_rmsOf)(int);
  int m_calls = 0;
};

}  // namespace

TEST(OptimizeDOP, DistortedStatesComeBackToDopOne) {
  CNumMatrix truth, distorted, X, corrected;
  PolarisedStates(truth, 60);
  // A partly depolarising, rotating and attenuating instrument error.
  const double M[4][4] = {
      {1.05, 0.02, -0.01, 0.03}, {0.04, 0.80, 0.10, -0.05}, {-0.02, -0.12, 0.85, 0.08}, {0.01, 0.06, -0.07, 0.78}};
  CNumMatrix distortion;
  CNumMatrix::Resize(&distortion, 4, 4);
  CNumMatrix::FromArray(&distortion, &M[0][0]);
  Apply(distortion, truth, distorted);
  ASSERT_LT(Dop(distorted[5]), 0.95);

  travo::ScriptedPromptHost host;
  travo::ScopedPromptHost scoped(host);
  MF_OptimizeDOP opt;
  ASSERT_EQ(opt.Optimize(distorted, X), 0);
  ASSERT_EQ(X.GetRows(), 4u);
  ASSERT_EQ(X.GetCols(), 4u);
  Apply(X, distorted, corrected);
  for (uint32_t r = 0; r < corrected.GetRows(); ++r) EXPECT_NEAR(Dop(corrected[r]), 1.0, 1e-3) << r;
  EXPECT_GT(opt.m_InitialRMS, opt.m_RMS);
  EXPECT_LT(opt.m_RMS, 1e-3);

  // One progress window, closed, while the modal count was raised.
  auto requests = host.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, travo::PromptKind::Progress);
  EXPECT_TRUE(requests[0].progress->closed);
  EXPECT_EQ(travo::AppCounters().GetMessageBoxCount(), 0);
}

TEST(OptimizeDOP, FullyPolarisedInputStopsAtIterationElevenNearIdentity) {
  CNumMatrix data, X;
  PolarisedStates(data, 40);
  MF_OptimizeDOP opt;
  ASSERT_EQ(opt.Optimize(data, X), 0);
  EXPECT_EQ(opt.m_LastIteration, 11);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(X[i][j], i == j ? 1.0 : 0.0, 1e-9) << i << j;
}

TEST(OptimizeDOP, NoRunStopsBeforeIterationEleven) {
  struct Case {
    double (*rms)(int);
    int lastIteration;
  };
  const Case cases[] = {
      {[](int) { return 0.5; }, 11},                             // no change at all
      {[](int i) { return 0.1 * (i + 1); }, 11},                 // growing from the start
      {[](int i) { return std::pow(0.9, i); }, 999},             // steady progress runs to the end
      {[](int i) { return i < 15 ? 1.0 / (i + 1) : 1.0; }, 15},  // grows at 15
  };
  for (const Case& c : cases) {
    CNumMatrix data, X;
    PolarisedStates(data, 8);
    ScriptedErrors opt(c.rms);
    opt.Optimize(data, X);
    EXPECT_EQ(opt.m_LastIteration, c.lastIteration);
    // The errors of the stopping iteration are not kept.
    if (c.lastIteration < 999) {
      EXPECT_EQ(opt.m_RMS, c.rms(c.lastIteration - 1));
    }
    EXPECT_EQ(opt.m_InitialRMS, c.rms(0));
  }
}

TEST(OptimizeDOPConst, StateCountOfTheRowCountKeepsEachRowsPowerAndDop) {
  CNumMatrix data, partial, target, X, corrected;
  PolarisedStates(data, 12);
  // Partly polarised rows, and one whose DOP above 1 is clipped.
  for (uint32_t r = 0; r < 12; ++r)
    for (int c = 1; c < 4; ++c) data[r][c] *= 0.6 + 0.03 * r;
  CNumMatrix::Copy(&partial, &data);
  for (int c = 1; c < 4; ++c) data[11][c] = data[11][c] / (0.6 + 0.33) * 1.2;

  MF_OptimizeDOPConst opt;
  opt.m_K = 12;
  ASSERT_EQ(opt.ComputeStep(data, target), 0);
  for (uint32_t r = 0; r < 12; ++r) {
    EXPECT_DOUBLE_EQ(target[r][0], data[r][0]) << r;
    EXPECT_NEAR(Dop(target[r]), std::min(Dop(data[r]), 1.0), 1e-12) << r;
  }

  // Rows that are their own targets need no correction.
  ASSERT_EQ(opt.OptimizeWithOptions(partial, 12, X), 0);
  Apply(X, partial, corrected);
  for (uint32_t r = 0; r < 12; ++r) {
    EXPECT_NEAR(corrected[r][0], partial[r][0], 1e-9) << r;
    EXPECT_NEAR(Dop(corrected[r]), Dop(partial[r]), 1e-9) << r;
  }
}

TEST(OptimizeDOPConst, SeriesStatesMeetTheirMeanPowerAndDop) {
  // Two measurements of three states; the second measurement is 10 % brighter.
  CNumMatrix data, target;
  PolarisedStates(data, 7);  // the seventh row lies past R x K and is left out
  for (int c = 0; c < 4; ++c)
    for (uint32_t k = 0; k < 3; ++k) data[3 + k][c] = data[k][c] * 1.1;
  for (int c = 1; c < 4; ++c) data[4][c] *= 0.5;  // state 1 of measurement 2 half polarised
  MF_OptimizeDOPConst opt;
  opt.m_K = 3;
  ASSERT_EQ(opt.ComputeStep(data, target), 0);
  for (uint32_t k = 0; k < 3; ++k) {
    double power = (data[k][0] + data[3 + k][0]) / 2;
    double dop = (Dop(data[k]) + Dop(data[3 + k])) / 2;
    for (uint32_t j = 0; j < 2; ++j) {
      EXPECT_NEAR(target[3 * j + k][0], power, 1e-12);
      EXPECT_NEAR(Dop(target[3 * j + k]), dop, 1e-12);
    }
  }
  double mse, max, rms;
  opt.GetDOPError(data, mse, max, rms);
  EXPECT_NEAR(max, 0.25, 1e-12);
  EXPECT_NEAR(mse, 2 * 0.25 * 0.25 / 6, 1e-12);
  EXPECT_EQ(opt.OptimizeWithOptions(data, 0, target), 13);
}

TEST(OptimizeDOP, ASecondRunStartsFromItsOwnData) {
  CNumMatrix first, second, X1, X2, fresh;
  PolarisedStates(first, 20);
  PolarisedStates(second, 30);
  for (uint32_t r = 0; r < 30; ++r) second[r][1] *= 0.7;
  MF_OptimizeDOP reused, once;
  reused.Optimize(first, X1);
  reused.Optimize(second, X2);
  once.Optimize(second, fresh);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(X2[i][j], fresh[i][j]) << i << j;
}
