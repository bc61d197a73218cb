// FIR convolution, design and smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "FIRFilter.h"
#include "ReferenceData.h"

namespace {

class Filter : public ::testing::Test {
 protected:
  void SetUp() override { FilterErrorCode = 0; }
  void TearDown() override { FilterErrorCode = 0; }
};

TEST_F(Filter, ConvolutionMatchesNumpyOnTheMirrorPaddedInput) {
  for (const auto& c : reference::kConvolveCases) {
    for (int single : {0, 1}) {
      // Strided input and output, as when filtering one column of a row.
      std::vector<float> in(3 * c.count, -99.0f), out(2 * c.count, -77.0f);
      for (int i = 0; i < c.count; ++i) in[3 * i] = c.input[i];
      ConvolveFIR(in.data(), 3, out.data(), 2, c.count, c.h, c.taps, single);
      for (int i = 0; i < c.count; ++i) {
        float want = c.output[i];
        EXPECT_NEAR(out[2 * i], want, 1e-5f * (1.0f + std::fabs(want)))
            << "count " << c.count << " taps " << c.taps << " single " << single << " i " << i;
        EXPECT_EQ(out[2 * i + 1], -77.0f);
      }
    }
  }
}

TEST_F(Filter, SingleTapScalesAndSymmetricTapsDelay) {
  const float x[6] = {1, 4, 9, 16, 25, 36};
  float y[6];
  const double half = 0.5;
  ConvolveFIR(x, 1, y, 1, 6, &half, 1, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(y[i], 0.5f * x[i]);
  // A symmetric 3-tap average of a straight line returns the line one sample late.
  const float line[6] = {0, 1, 2, 3, 4, 5};
  const double average[3] = {1.0 / 3, 1.0 / 3, 1.0 / 3};
  ConvolveFIR(line, 1, y, 1, 6, average, 3, 1);
  for (int i = 2; i < 6; ++i) EXPECT_NEAR(y[i], line[i - 1], 1e-6);
}

// In double precision each output is h[taps-1] x[i-taps+1] + ... + h[0] x[i]
// added in that order, whatever the outputs computed beside it. Taps of
// 1e16 that cancel make any other order visible: 1e16 + 1 - 1e16 is 0 in
// order and 1 when the large terms meet first. Counts leave remainders
// after blocks of four.
TEST_F(Filter, DoubleSumsKeepTheirOrderToTheLastBit) {
  const std::vector<std::vector<double>> designs = {{0.11, -0.27, 0.53, 0.31, 0.07}, {-1e16, 1.0, 1e16}};
  for (const auto& h : designs) {
    const int taps = static_cast<int>(h.size());
    for (int count : {9, 10, 11, 12, 23}) {
      std::vector<float> x(2 * count), y(count);
      for (int i = 0; i < count; ++i) x[2 * i] = static_cast<float>(1.0 + 0.25 * (i % 2));
      ConvolveFIR(x.data(), 2, y.data(), 1, count, h.data(), taps, 0);
      for (int i = taps - 1; i < count; ++i) {
        double acc = 0.0;
        for (int k = 0; k < taps; ++k) acc += h[taps - 1 - k] * x[2 * (i - taps + 1 + k)];
        EXPECT_EQ(y[i], static_cast<float>(acc)) << "taps " << taps << " count " << count << " i " << i;
      }
    }
  }
}

TEST_F(Filter, ShortSeriesNeverReadPastTheData) {
  // Three samples under nine taps: the mirror may only reach the third sample.
  std::vector<float> buffer = {2, 3, 5, 1000, 1000, 1000, 1000, 1000, 1000};
  std::vector<double> h(9, 1.0);
  float y[3];
  ConvolveFIR(buffer.data(), 1, y, 1, 3, h.data(), 9, 0);
  // y[0] = x0 + x1 + x2 + 6 x2 (mirror held at the last sample).
  EXPECT_EQ(y[0], 2 + 3 + 5 * 7);
  EXPECT_LT(y[2], 100.0f);
}

TEST_F(Filter, WindowedDesignMatchesFirwin) {
  for (const auto& c : reference::kFirCases) {
    std::vector<double> h(c.order + 1);
    ASSERT_EQ(DesignFIRWindowed(h.data(), c.order, c.edges, c.edgeCount, c.kind), 0) << c.order;
    for (int k = 0; k <= c.order; ++k)
      EXPECT_NEAR(h[k], c.taps[k], 1e-12) << "order " << c.order << " kind " << c.kind << " tap " << k;
  }
}

TEST_F(Filter, DesignRefusals) {
  std::vector<double> h(12, 7.0);
  const double edge = 0.4;
  EXPECT_EQ(DesignFIRLeastSquares(h.data(), 11, &edge, &edge, 2), 17);
  EXPECT_EQ(FilterErrorCode, 17);
  FilterErrorCode = 0;
  // A high-pass of odd order has no gain at Nyquist.
  EXPECT_EQ(DesignFIRWindowed(h.data(), 11, &edge, 1, 1), 17);
  EXPECT_EQ(FilterErrorCode, 17);
  const double bad[][2] = {{0.0, 0.5}, {0.6, 0.5}, {0.5, 1.0}};
  for (const auto& edges : bad) EXPECT_EQ(DesignFIRWindowed(h.data(), 10, edges, 2, 1), 13);
}

TEST_F(Filter, WindowsAreSymmetric) {
  double h[5] = {1, 1, 1, 1, 1};
  ApplyWindow(h, 5, 0);
  EXPECT_NEAR(h[0], 0.08, 1e-15);
  EXPECT_NEAR(h[2], 1.0, 1e-15);
  EXPECT_EQ(h[1], h[3]);
  double g[4] = {1, 1, 1, 1};
  ApplyWindow(g, 4, 1);
  EXPECT_NEAR(g[0], (1 - std::cos(2 * std::numbers::pi / 5)) / 2, 1e-15);
  EXPECT_EQ(g[0], g[3]);
  double one = 3.0;
  ApplyWindow(&one, 1, 0);
  EXPECT_EQ(one, 3.0);
}

TEST_F(Filter, SmoothingRefusesAndLeavesTheSeriesAlone) {
  std::vector<float> x = {1, 5, 2, 8, 3, 9, 4, 7, 6, 0};
  const std::vector<float> before = x;
  EXPECT_EQ(SmoothFIR(x.data(), 10, 1, 2, 5), 96);  // 2L = n
  EXPECT_EQ(SmoothFIR(x.data(), 10, 1, 1, 2), 13);  // m < 2
  EXPECT_EQ(SmoothFIR(x.data(), 10, 1, 2, 0), 13);
  EXPECT_EQ(SmoothFIR(x.data(), 10, 1, 2, -3), 13);
  EXPECT_EQ(x, before);
}

TEST_F(Filter, SmoothingKeepsConstantsAndLowFrequenciesWithoutDelay) {
  // Stride 4: one column of rows of four floats; the other columns stay.
  const int n = 200;
  std::vector<float> rows(4 * n, -1.0f), wave(n);
  for (int i = 0; i < n; ++i) {
    wave[i] = static_cast<float>(std::sin(2 * std::numbers::pi * i / 100.0));
    rows[4 * i + 2] = wave[i];
  }
  ASSERT_EQ(SmoothFIR(rows.data() + 2, n, 4, 2, 20), 0);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(rows[4 * i], -1.0f);
    if (i > 20 && i < n - 20) {
      EXPECT_NEAR(rows[4 * i + 2], wave[i], 0.01) << i;
    }
  }
  std::vector<float> flat(50, 2.5f);
  ASSERT_EQ(SmoothFIR(flat.data(), 50, 1, 3, 10), 0);
  for (float v : flat) EXPECT_NEAR(v, 2.5f, 1e-6f);
}

TEST_F(Filter, OddOrdersSmoothAsTheNextLowerEvenOrder) {
  std::vector<float> a(60), b;
  for (int i = 0; i < 60; ++i) a[i] = static_cast<float>((i * 37) % 11);
  b = a;
  ASSERT_EQ(SmoothFIR(a.data(), 60, 1, 4, 9), 0);
  ASSERT_EQ(SmoothFIR(b.data(), 60, 1, 4, 8), 0);
  EXPECT_EQ(a, b);
  // Order 1 becomes a single tap: the series comes back unchanged.
  std::vector<float> c = {3, 1, 4, 1, 5}, d = c;
  ASSERT_EQ(SmoothFIR(c.data(), 5, 1, 2, 1), 0);
  EXPECT_EQ(c, d);
}

}  // namespace
