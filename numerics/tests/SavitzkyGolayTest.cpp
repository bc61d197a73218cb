// Savitzky-Golay smoothing against scipy's savgol_coeffs and savgol_filter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ReferenceData.h"
#include "SavitzkyGolay.h"
#include "TestMatrices.h"

namespace {

class SavitzkyGolay : public numtest::NumericsTest {};

TEST_F(SavitzkyGolay, FiveTwoCentreWeights) {
  CNumMatrix B, G;
  ASSERT_EQ(SavitzkyGolayCoefficients(2, 5, &B, &G), 0);
  const double expected[5] = {-3, 12, 17, 12, -3};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(B[2][j], expected[j] / 35.0, 1e-14);
  EXPECT_EQ(G.GetRows(), 5u);
  EXPECT_EQ(G.GetCols(), 3u);
}

TEST_F(SavitzkyGolay, MatchesScipy) {
  for (const auto& c : reference::kSavGolCases) {
    CNumMatrix B, G;
    ASSERT_EQ(SavitzkyGolayCoefficients(c.order, c.window, &B, &G), 0);
    for (int j = 0; j < c.window; ++j)
      EXPECT_NEAR(B[(c.window - 1) / 2][j], c.centre[j], 1e-12) << c.window << "/" << c.order;
    std::vector<float> out(c.count);
    ASSERT_EQ(SavitzkyGolaySmoothArray(c.order, c.window, c.input, out.data(), c.count), 0);
    for (int i = 0; i < c.count; ++i)
      EXPECT_NEAR(out[i], c.smoothed[i], 1e-4f * (1.0f + std::fabs(c.smoothed[i])))
          << c.window << "/" << c.order << " sample " << i;
  }
}

TEST_F(SavitzkyGolay, ReproducesPolynomialsOfItsOrderExactly) {
  struct Case {
    int order, window;
  } cases[] = {{2, 7}, {0, 1}, {4, 5}};  // a quadratic; the identity window; order N-1 interpolates
  const int n = 15;
  std::vector<float> in(n), out(n);
  for (int i = 0; i < n; ++i) in[i] = static_cast<float>(0.5 * i * i - 3 * i + 2);
  for (const Case& c : cases) {
    ASSERT_EQ(SavitzkyGolaySmoothArray(c.order, c.window, in.data(), out.data(), n), 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], in[i], 2e-4) << c.order << "/" << c.window << " at " << i;
  }
}

TEST_F(SavitzkyGolay, StridedSmoothingInPlace) {
  // Rows of four Stokes values; only column 1 is smoothed.
  const int n = 12;
  std::vector<float> rows(4 * n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k) rows[4 * i + k] = static_cast<float>(k == 1 ? i * i : -k);
  ASSERT_EQ(SavitzkyGolaySmooth(2, 5, rows.data() + 1, 4, rows.data() + 1, 4, n), 0);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(rows[4 * i + 1], i * i, 1e-3);
    EXPECT_EQ(rows[4 * i + 2], -2.0f);
  }
}

TEST_F(SavitzkyGolay, FailureLeavesTheOutputAsItWas) {
  struct Case {
    const char* what;
    int order, window, count;
  } cases[] = {{"even window", 2, 4, 10}, {"order too high", 5, 5, 10}, {"series shorter than window", 2, 7, 5}};
  for (const Case& c : cases) {
    NumErrorFlag = 0;
    std::vector<float> in(c.count, 1.0f), out(c.count, 9.0f);
    EXPECT_EQ(SavitzkyGolaySmoothArray(c.order, c.window, in.data(), out.data(), c.count), 1) << c.what;
    EXPECT_EQ(NumErrorFlag, 1);
    for (float v : out) EXPECT_EQ(v, 9.0f) << c.what;
    NumErrorFlag = 0;
    std::vector<float> strided(2 * c.count, 9.0f);
    EXPECT_EQ(SavitzkyGolaySmooth(c.order, c.window, in.data(), 1, strided.data(), 2, c.count), 1);
    for (float v : strided) EXPECT_EQ(v, 9.0f) << c.what;
  }
}

}  // namespace
