// The evaluation a simulated polarimeter runs in its PMD acquisition mode
// (mode 5), for tests only: from the states of polarization it measures
// over one laser sweep it makes the instrument's 56-byte PMD records.
//
// The set-up is the instrument's: a transmitter in front of the fibre sends
// a cycle of `statesPerCycle` known states, one per sample, while the laser
// sweeps; the instrument knows the state sent with every sample (its
// transmitter calibration) and places sample k at the wavelength start +
// rate x k / sampling rate (its variables 3.1.0, 3.2.0 and 3.7.0).
//
// Mueller-matrix method. The samples of one cycle, measured against the
// states sent, give the fibre's Mueller matrix M at the cycle's middle
// wavelength (least squares over the cycle). The records lie on a grid of
// the resolution r (variable 1.17.0; at least four cycles of samples):
// record i stands at start + (i + 1/2) r and compares the cycles at its two
// grid points, a and b. T = M_b M_a^-1 is the Mueller matrix of J_b J_a^-1,
// which is similar to a unitary matrix even with PDL: its eigenvalues are
// |c|^2 (1, 1, e^(i phi), e^(-i phi)), so trace T = |c|^2 (2 + 2 cos phi),
// |c|^2 = det(T)^(1/4), and phi / dw is the DGD. The principal state is the
// axis of T's rotation; PDL and its axis come from the first rows of M_a
// and M_b (each on its own, averaged: the row turns with the fibre), the
// power from their m00 (times the transmitter's power, the samples' S0
// unit), the DOP from the measured samples.
// The second-order value is |d(DGD x PSP) / d lambda| (ps/nm) between the
// neighbouring records.
//
// Record floats (the driver's layout): 0 wavelength (nm), 1 DGD (ps), 2 DOP,
// 3 PDL (dB), 4 power (dB of the samples' unit; the driver makes it linear),
// 5..7 PDL axis, 8..10 PSP, 11 and 12 zero, 13 the second-order value.
#pragma once

#include <array>
#include <functional>
#include <vector>

namespace travo::sim {

struct SimPmdSweep {
  int samples = 0;          // of the acquisition
  double startNm = 0;       // of sample 0
  double nmPerS = 0;        // sweep rate
  double rateKHz = 0;       // sampling rate
  double resolutionNm = 0;  // record step and pair distance
};

// The measured Stokes vector of sample k, and the normalised state the
// transmitter sent with it (S1..S3; S0 is 1).
using SimSampleFn = std::function<std::array<float, 4>(int)>;
using SimSentFn = std::function<std::array<double, 3>(int)>;

// The records of one acquisition; none when the sweep is too short for two
// grid points, or has no rate.
std::vector<std::array<float, 14>> EvaluatePmdSweep(const SimPmdSweep& sweep, int statesPerCycle,
                                                    const SimSampleFn& measured, const SimSentFn& sent);

}  // namespace travo::sim
