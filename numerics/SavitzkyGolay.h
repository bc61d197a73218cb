// Savitzky-Golay (polynomial least-squares) smoothing of float series.
//
// A window of N samples (N odd) is fitted by a polynomial of order p and each
// output is the fit's value at its sample: the interior takes the value at
// the window centre, the first and last (N - 1) / 2 samples the values of the
// first and last window's fit. The routines return NumErrorFlag; a call that
// fails sets the flag and leaves its outputs as they were.
#pragma once

#include "NumMatrix.h"

// B (N x N): row i gives the fitted value at window position i from the N
// samples; G (N x (p + 1)): the filter matrix A (AᵀA)⁻¹ of the Vandermonde
// columns A. Needs an odd N >= 1 and 0 <= p < N.
int SavitzkyGolayCoefficients(int order, int window, CNumMatrix* B, CNumMatrix* G);

// Smoothed copy of n contiguous samples (n >= window); in and out may be the
// same array.
int SavitzkyGolaySmoothArray(int order, int window, const float* in, float* out, int n);

// The same on every stride-th element (strides in elements); in and out may
// be the same array.
int SavitzkyGolaySmooth(int order, int window, const float* in, int inStride, float* out, int outStride, int n);
