#include "SimVelkPmdMode.h"

#include <algorithm>
#include <cmath>

namespace travo::sim {

namespace {

using Mat4 = std::array<std::array<double, 4>, 4>;
using Vec3 = std::array<double, 3>;

// 2 pi c in nm/s: w (rad/s) = kTwoPiC / wavelength (nm).
constexpr double kTwoPiC = 1.883651567308853e18;

Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 m{};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j) m[i][k] += a[i][j] * b[j][k];
  return m;
}

// Inverse and determinant by Gauss-Jordan elimination; false when singular.
bool Invert(Mat4 m, Mat4& inverse, double& det) {
  inverse = {};
  for (int i = 0; i < 4; ++i) inverse[i][i] = 1;
  det = 1;
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    if (m[pivot][c] == 0) return false;
    if (pivot != c) {
      std::swap(m[pivot], m[c]);
      std::swap(inverse[pivot], inverse[c]);
      det = -det;
    }
    const double p = m[c][c];
    det *= p;
    for (int k = 0; k < 4; ++k) {
      m[c][k] /= p;
      inverse[c][k] /= p;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (int k = 0; k < 4; ++k) {
        m[r][k] -= f * m[c][k];
        inverse[r][k] -= f * inverse[c][k];
      }
    }
  }
  return true;
}

Vec3 Unit(const Vec3& v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return n > 0 ? Vec3{v[0] / n, v[1] / n, v[2] / n} : Vec3{0, 0, 0};
}

// One cycle of samples from `first`: its Mueller matrix, its mean DOP, and
// whether the states sent spanned enough to give one.
struct Cycle {
  Mat4 mueller{};
  double dop = 0;
  bool valid = false;
};

Cycle MeasureCycle(int first, int n, const SimSampleFn& measured, const SimSentFn& sent) {
  Cycle cycle;
  Mat4 inIn{}, outIn{};  // S_in S_in^T and S_out S_in^T
  for (int j = 0; j < n; ++j) {
    const std::array<float, 4> out = measured(first + j);
    const Vec3 s = Unit(sent(first + j));
    const std::array<double, 4> in{1.0, s[0], s[1], s[2]};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        inIn[r][c] += in[r] * in[c];
        outIn[r][c] += out[static_cast<size_t>(r)] * in[c];
      }
    const double polarized = std::sqrt(double(out[1]) * out[1] + double(out[2]) * out[2] + double(out[3]) * out[3]);
    cycle.dop += out[0] > 0 ? std::min(polarized / out[0], 1.0) / n : 0.0;
  }
  Mat4 inverse;
  double det = 0;
  if (!Invert(inIn, inverse, det) || std::abs(det) < 1e-9) return cycle;
  cycle.mueller = Multiply(outIn, inverse);
  cycle.valid = true;
  return cycle;
}

}  // namespace

std::vector<std::array<float, 14>> EvaluatePmdSweep(const SimPmdSweep& sweep, int statesPerCycle,
                                                    const SimSampleFn& measured, const SimSentFn& sent) {
  std::vector<std::array<float, 14>> records;
  const int n = statesPerCycle;
  if (n < 4 || sweep.samples < n || !(sweep.rateKHz > 0) || !(sweep.nmPerS > 0)) return records;
  const double nmPerSample = sweep.nmPerS / (sweep.rateKHz * 1000.0);
  // Shorter steps than a few cycles would compare overlapping cycles.
  const double step = std::max(sweep.resolutionNm, 4.0 * n * nmPerSample);
  const int stepSamples = static_cast<int>(std::lround(step / nmPerSample));
  const int grid = (sweep.samples - n) / stepSamples + 1;  // cycles that fit, from sample 0
  if (grid < 2) return records;

  std::vector<Cycle> cycles;
  std::vector<double> nm;
  cycles.reserve(static_cast<size_t>(grid));
  for (int g = 0; g < grid; ++g) {
    const int first = g * stepSamples;
    cycles.push_back(MeasureCycle(first, n, measured, sent));
    nm.push_back(sweep.startNm + (first + (n - 1) / 2.0) * nmPerSample);
  }

  std::vector<Vec3> omega;  // DGD x PSP of each record
  for (int g = 0; g + 1 < grid; ++g) {
    const Cycle& a = cycles[static_cast<size_t>(g)];
    const Cycle& b = cycles[static_cast<size_t>(g + 1)];
    Mat4 inverse, t;
    double det = 0, detT = 0;
    if (!a.valid || !b.valid || !Invert(a.mueller, inverse, det)) continue;
    t = Multiply(b.mueller, inverse);
    if (!Invert(t, inverse, detT) || !(detT > 0)) continue;
    const double trace = t[0][0] + t[1][1] + t[2][2] + t[3][3];
    const double phi = std::acos(std::clamp(trace / (2 * std::pow(detT, 0.25)) - 1, -1.0, 1.0));
    const double dOmega = std::abs(kTwoPiC / nm[static_cast<size_t>(g)] - kTwoPiC / nm[static_cast<size_t>(g + 1)]);
    const double dgd = phi / (dOmega * 1e-12);
    const Vec3 psp = Unit({t[3][2] - t[2][3], t[1][3] - t[3][1], t[2][1] - t[1][2]});

    // Each cycle's PDL on its own: the first row of M turns with the
    // fibre's rotation, so the mean of two would shrink it.
    double pdlDb = 0;
    Vec3 axisSum{};
    bool passes = true;
    for (const Cycle* cycle : {&a, &b}) {
      const Mat4& m = cycle->mueller;
      const double d = std::sqrt(m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[0][3] * m[0][3]);
      passes = passes && m[0][0] > d;
      if (!passes) break;
      pdlDb += 10 * std::log10((m[0][0] + d) / (m[0][0] - d)) / 2;
      const Vec3 axis = Unit({m[0][1], m[0][2], m[0][3]});
      for (int i = 0; i < 3; ++i) axisSum[static_cast<size_t>(i)] += axis[static_cast<size_t>(i)];
    }
    if (!passes) continue;
    const double m00 = (a.mueller[0][0] + b.mueller[0][0]) / 2;
    const Vec3 pdlAxis = Unit(axisSum);

    std::array<float, 14> record{};
    record[0] = static_cast<float>((nm[static_cast<size_t>(g)] + nm[static_cast<size_t>(g + 1)]) / 2);
    record[1] = static_cast<float>(dgd);
    record[2] = static_cast<float>((a.dop + b.dop) / 2);
    record[3] = static_cast<float>(pdlDb);
    record[4] = static_cast<float>(10 * std::log10(m00));
    for (int i = 0; i < 3; ++i) {
      record[static_cast<size_t>(5 + i)] = static_cast<float>(pdlAxis[static_cast<size_t>(i)]);
      record[static_cast<size_t>(8 + i)] = static_cast<float>(psp[static_cast<size_t>(i)]);
    }
    records.push_back(record);
    omega.push_back({dgd * psp[0], dgd * psp[1], dgd * psp[2]});
  }

  // Second order: the change of the PMD vector over the neighbouring records.
  const size_t count = records.size();
  for (size_t i = 0; count >= 2 && i < count; ++i) {
    const size_t lo = i == 0 ? 0 : i - 1, hi = i + 1 == count ? i : i + 1;
    const double dNm = records[hi][0] - records[lo][0];
    if (!(dNm > 0)) continue;
    const Vec3 dw{omega[hi][0] - omega[lo][0], omega[hi][1] - omega[lo][1], omega[hi][2] - omega[lo][2]};
    records[i][13] = static_cast<float>(std::sqrt(dw[0] * dw[0] + dw[1] * dw[1] + dw[2] * dw[2]) / dNm);
  }
  return records;
}

}  // namespace travo::sim
