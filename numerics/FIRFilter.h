// FIR convolution, design and smoothing of float sample series.
//
// Frequencies are normalised to the Nyquist frequency (1.0 = half the
// sampling rate). Status codes: 0 success, 13 invalid arguments, 17 design
// failure (no memory, or an order the design does not support), 96 series
// too short for the filter.
#pragma once

// The last 17 reported by the design and smoothing routines, for callers that
// check once after a chain of calls; nothing here clears it. Each thread has
// its own.
extern thread_local int FilterErrorCode;

// Causal FIR over a strided float column: y[i] = sum over k of h[k] x[i - k],
// so h[0] weighs the newest sample. Samples before the first are mirrored
// about it without repeating it (x[-j] = x[j]); for a column shorter than the
// filter the mirror index is held inside the data. The first taps - 1 outputs
// are summed in double, the rest in float when singlePrecision is non-zero.
// destination may overlap source only where no unread input is overwritten.
void ConvolveFIR(const float* source, unsigned sourceStride, float* destination, unsigned destinationStride, int count,
                 const double* coefficients, int taps, int singlePrecision);

// Low-pass smoothing in place of n samples taken every `stride` floats, by a
// Hamming-windowed filter of order L (odd orders use L - 1) with cutoff 1/m.
// The output keeps the input's length and has no delay; the end is extended
// with the last samples in reverse. 96 when 2L >= n, 13 when m < 2 or L <= 0;
// the series is unchanged unless the status is 0.
int SmoothFIR(float* x, int n, unsigned stride, int m, int L);

// Window-method design of order L (L + 1 taps into h) from `count` band edges
// (strictly increasing, inside (0, 1)). Kind 0 makes the first band a pass
// band, kinds 1 and 2 a stop band; several edges always start with a stop
// band. The gain is 1 at DC for a first pass band, else at the centre of the
// first pass band. Odd orders fail with 17.
int DesignFIRWindowed(double* h, int L, const double* edges, int count, int kind);

// Least-squares linear-phase design of even order L (L + 1 symmetric taps)
// for piecewise-linear bands: `count` entries of F (band edge pairs, relative
// to Nyquist) with the amplitudes A at those edges. Odd orders fail with 17.
int DesignFIRLeastSquares(double* h, int L, const double* F, const double* A, int count);

// Multiplies the N taps by a symmetric window: kind 0 Hamming, 1 Hann; other
// kinds leave the taps as they are.
void ApplyWindow(double* h, int N, int kind);
