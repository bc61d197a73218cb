#include "FIRFilter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

thread_local int FilterErrorCode = 0;

namespace {

constexpr int kInvalidArguments = 13;
constexpr int kDesignFailed = 17;
constexpr int kSeriesTooShort = 96;
constexpr double kPi = 3.14159265358979323846;
constexpr double kFourPiSquared = 39.47841760435743;

int DesignFailed() {
  FilterErrorCode = kDesignFailed;
  return kDesignFailed;
}

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  return std::sin(kPi * x) / (kPi * x);
}

}  // namespace

void ConvolveFIR(const float* source, unsigned sourceStride, float* destination, unsigned destinationStride, int count,
                 const double* coefficients, int taps, int singlePrecision) {
  if (!source || !destination || !coefficients || count <= 0 || taps <= 0) return;
  const std::size_t inStride = sourceStride, outStride = destinationStride;
  const double* h = coefficients;
  // Head: the window reaches before the first sample, into the mirror image.
  const int head = std::min(taps - 1, count);
  for (int i = 0; i < head; ++i) {
    double acc = 0.0;
    for (int k = 0; k < taps; ++k) {
      int index = i - taps + 1 + k;
      if (index < 0) index = std::min(-index, count - 1);
      acc += h[taps - 1 - k] * source[static_cast<std::size_t>(index) * inStride];
    }
    destination[static_cast<std::size_t>(i) * outStride] = static_cast<float>(acc);
  }
  // Body: real samples only, coefficients walked backwards, samples forwards.
  int i = taps - 1;
  if (!singlePrecision) {
    // Four outputs at a time, each with its own sum added in the same order
    // as alone: the same results, without every addition waiting for the
    // one before.
    for (; i + 3 < count; i += 4) {
      const float* x = source + static_cast<std::size_t>(i - taps + 1) * inStride;
      double acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
      for (int k = 0; k < taps; ++k, x += inStride) {
        const double c = h[taps - 1 - k];
        acc0 += c * x[0];
        acc1 += c * x[inStride];
        acc2 += c * x[2 * inStride];
        acc3 += c * x[3 * inStride];
      }
      float* y = destination + static_cast<std::size_t>(i) * outStride;
      y[0] = static_cast<float>(acc0);
      y[outStride] = static_cast<float>(acc1);
      y[2 * outStride] = static_cast<float>(acc2);
      y[3 * outStride] = static_cast<float>(acc3);
    }
  }
  for (; i < count; ++i) {
    const float* x = source + static_cast<std::size_t>(i - taps + 1) * inStride;
    if (singlePrecision) {
      float acc = 0.0f;
      for (int k = 0; k < taps; ++k, x += inStride) acc += h[taps - 1 - k] * *x;
      destination[static_cast<std::size_t>(i) * outStride] = acc;
    } else {
      double acc = 0.0;
      for (int k = 0; k < taps; ++k, x += inStride) acc += h[taps - 1 - k] * *x;
      destination[static_cast<std::size_t>(i) * outStride] = static_cast<float>(acc);
    }
  }
}

int SmoothFIR(float* x, int n, unsigned stride, int m, int L) {
  if (2LL * L >= n) return kSeriesTooShort;
  if (m < 2 || L <= 0 || !x) return kInvalidArguments;
  if (L % 2 != 0) --L;
  const double cutoff = 1.0 / m;
  const std::size_t length = static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(L);
  std::vector<float> work, filtered;
  std::vector<double> h;
  try {
    work.resize(length);
    filtered.resize(length);
    h.resize(static_cast<std::size_t>(L) + 1);
  } catch (const std::bad_alloc&) {
    return DesignFailed();
  }
  for (int i = 0; i < n; ++i) work[i] = x[static_cast<std::size_t>(i) * stride];
  // Extend the end by the last 2L samples in reverse, so the filter settles
  // on data rather than on zeros; the start is mirrored by the convolution.
  for (int j = 0; j < 2 * L; ++j) work[n + j] = x[static_cast<std::size_t>(n - 1 - j) * stride];
  int status = DesignFIRWindowed(h.data(), L, &cutoff, 1, 0);
  if (status != 0) return status;
  ConvolveFIR(work.data(), 1, filtered.data(), 1, static_cast<int>(length), h.data(), L + 1, 0);
  // The linear-phase filter delays by L/2 samples; take that back.
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i) * stride] = filtered[i + L / 2];
  return 0;
}

int DesignFIRWindowed(double* h, int L, const double* edges, int count, int kind) {
  if (!h || !edges || L < 0 || count < 1) return kInvalidArguments;
  for (int i = 0; i < count; ++i) {
    bool inside = edges[i] > 0.0 && edges[i] < 1.0;
    if (!inside || (i > 0 && !(edges[i] > edges[i - 1]))) return kInvalidArguments;
  }
  if (count > 1) kind = 1;
  const bool firstPasses = !(kind == 1 || kind == 2);
  const int points = 2 * count + 2;
  std::vector<double> F, A;
  try {
    F.resize(points);
    A.resize(points);
  } catch (const std::bad_alloc&) {
    return DesignFailed();
  }
  F[0] = 0.0;
  for (int i = 0; i < count; ++i) F[2 * i + 1] = F[2 * i + 2] = edges[i];
  F[points - 1] = 1.0;
  for (int band = 0; band <= count; ++band) {
    bool passes = (band % 2 == 0) == firstPasses;
    A[2 * band] = A[2 * band + 1] = passes ? 1.0 : 0.0;
  }
  // An odd order has a zero at the Nyquist frequency.
  if (A[points - 1] == 1.0 && L % 2 != 0) return DesignFailed();
  int status = DesignFIRLeastSquares(h, L, F.data(), A.data(), points);
  if (status != 0) return status;
  ApplyWindow(h, L + 1, 0);

  if (firstPasses) {
    double sum = 0.0;
    for (int k = 0; k <= L; ++k) sum += h[k];
    for (int k = 0; k <= L; ++k) h[k] /= sum;
  } else {
    // Unit gain at the centre of the first pass band (band 1).
    double f0 = F[3] == 1.0 ? 1.0 : 0.5 * (F[2] + F[3]);
    double re = 0.0, im = 0.0;
    for (int k = 0; k <= L; ++k) {
      re += h[k] * std::cos(kPi * f0 * k);
      im -= h[k] * std::sin(kPi * f0 * k);
    }
    double gain = std::hypot(re, im);
    for (int k = 0; k <= L; ++k) h[k] /= gain;
  }
  return 0;
}

int DesignFIRLeastSquares(double* h, int L, const double* F, const double* A, int count) {
  if (!h || !F || !A || L < 0 || count < 2) return kInvalidArguments;
  if (L % 2 != 0) return DesignFailed();
  const int M = L / 2;
  std::vector<double> b;
  try {
    b.assign(static_cast<std::size_t>(M) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    return DesignFailed();
  }
  for (int j = 0; j + 1 < count; j += 2) {
    // Edges relative to the sampling rate.
    const double f0 = F[j] / 2.0, f1 = F[j + 1] / 2.0;
    if (f1 == f0) continue;  // a band of no width adds nothing
    const double slope = (A[j + 1] - A[j]) / (f1 - f0);
    const double offset = A[j] - slope * f0;
    b[0] += slope / 2.0 * (f1 * f1 - f0 * f0) + offset * (f1 - f0);
    for (int k = 1; k <= M; ++k) {
      b[k] += slope / kFourPiSquared * (std::cos(2.0 * kPi * k * f1) - std::cos(2.0 * kPi * k * f0)) /
                  (static_cast<double>(k) * k) +
              f1 * (slope * f1 + offset) * Sinc(2.0 * k * f1) - f0 * (slope * f0 + offset) * Sinc(2.0 * k * f0);
    }
  }
  for (int k = 0; k <= M; ++k) h[M + k] = h[M - k] = 2.0 * b[k];
  return 0;
}

void ApplyWindow(double* h, int N, int kind) {
  if (!h || N <= 0 || (kind != 0 && kind != 1)) return;
  for (int i = 0; i < (N + 1) / 2; ++i) {
    double w;
    if (kind == 0) {
      // A single tap has nothing to taper (and N - 1 would divide by zero).
      w = N == 1 ? 1.0 : (54.0 - 46.0 * std::cos(2.0 * kPi * i / (N - 1))) / 100.0;
    } else {
      w = (1.0 - std::cos(2.0 * kPi * (i + 1) / (N + 1))) * 0.5;
    }
    h[i] *= w;
    if (N - 1 - i != i) h[N - 1 - i] *= w;
  }
}
