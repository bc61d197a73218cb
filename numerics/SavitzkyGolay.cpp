#include "SavitzkyGolay.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "FIRFilter.h"
#include "NumInternal.h"

using travo::num::Fail;
using travo::num::FailureScope;

int SavitzkyGolayCoefficients(int order, int window, CNumMatrix* B, CNumMatrix* G) {
  if (!B || !G || window < 1 || window % 2 == 0 || order < 0 || order >= window) return Fail();
  const uint32_t N = static_cast<uint32_t>(window), cols = static_cast<uint32_t>(order) + 1;
  CNumVector x;
  CNumMatrix V, A, Q, R, Rinv, RinvT, C, At, g, b;
  FailureScope scope;
  CNumVector::Resize(&x, N);
  if (scope.Failed()) return Fail();
  for (uint32_t i = 0; i < N; ++i) x[i] = static_cast<double>(static_cast<int>(i) - (window - 1) / 2);
  Vandermonde(&x, &V);
  CNumMatrix::FlipColumns(&V);  // V[r][c] = x_r^c
  CNumMatrix::Resize(&A, N, cols);
  if (scope.Failed()) return Fail();
  for (uint32_t r = 0; r < N; ++r)
    for (uint32_t c = 0; c < cols; ++c) A[r][c] = V[r][c];
  CNumMatrix::QRDecompose(&A, &Q, &R, 1);
  if (scope.Failed()) return Fail();
  // (AᵀA)⁻¹ = R⁻¹ R⁻ᵀ.
  CNumMatrix::Invert(&R, &Rinv);
  CNumMatrix::Transpose(&Rinv, &RinvT);
  CNumMatrix::Multiply(&Rinv, &RinvT, &C);
  CNumMatrix::Multiply(&A, &C, &g);
  CNumMatrix::Transpose(&A, &At);
  CNumMatrix::Multiply(&g, &At, &b);
  if (scope.Failed()) return Fail();
  CNumMatrix::Copy(B, &b);
  CNumMatrix::Copy(G, &g);
  return scope.Status();
}

int SavitzkyGolaySmoothArray(int order, int window, const float* in, float* out, int n) {
  if (!in || !out || n < window) return Fail();
  CNumMatrix B, G;
  {
    FailureScope scope;
    SavitzkyGolayCoefficients(order, window, &B, &G);
    if (scope.Failed()) return Fail();
  }
  const int N = window, h = (N - 1) / 2;
  std::vector<float> result;
  std::vector<double> centre;
  try {
    result.resize(static_cast<std::size_t>(n));
    centre.resize(static_cast<std::size_t>(N));
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  // Interior: the centre row as an FIR; output k of the convolution belongs
  // to the window that ends at sample k, so it moves back by h.
  for (int j = 0; j < N; ++j) centre[j] = B[h][j];
  ConvolveFIR(in, 1, result.data(), 1, n, centre.data(), N, 0);
  std::memmove(result.data() + h, result.data() + (N - 1), sizeof(float) * (n - N + 1));
  // Edges: the first and last window's fits at their outer positions.
  for (int k = 0; k < h; ++k) {
    double lead = 0.0, trail = 0.0;
    for (int j = 0; j < N; ++j) {
      lead += B[N - 1 - k][j] * in[N - 1 - j];
      trail += B[h - 1 - k][j] * in[n - 1 - j];
    }
    result[k] = static_cast<float>(lead);
    result[n - h + k] = static_cast<float>(trail);
  }
  std::memcpy(out, result.data(), sizeof(float) * n);
  return NumErrorFlag;
}

int SavitzkyGolaySmooth(int order, int window, const float* in, int inStride, float* out, int outStride, int n) {
  if (!in || !out || n <= 0) return Fail();
  std::vector<float> series, smoothed;
  try {
    series.resize(static_cast<std::size_t>(n));
    smoothed.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  for (int k = 0; k < n; ++k) series[k] = in[static_cast<std::ptrdiff_t>(k) * inStride];
  FailureScope scope;
  SavitzkyGolaySmoothArray(order, window, series.data(), smoothed.data(), n);
  if (scope.Failed()) return Fail();
  for (int k = 0; k < n; ++k) out[static_cast<std::ptrdiff_t>(k) * outStride] = smoothed[k];
  return scope.Status();
}
