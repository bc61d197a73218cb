// The optical bench the emulated instruments share.
//
// In emulation ("EmulationMode") nothing answers on any bus, yet a power
// meter must read light that the other emulated instruments shape, or an
// application that searches over a controller's settings for the brightest
// and darkest reading (PER contrast) has nothing to find. The bench is that
// light: 1 mW (0 dBm, the power the emulated polarimeter reads), linearly
// polarized (S1), passes the emulated polarization controller's five
// channels (retarders whose axes alternate between S2 and S1 on the sphere,
// the channel value being the retardance in radians) and then the device
// under test: the emulated PM fibre's polarization, passed along its axis
// and held back across it by the fibre's extinction ratio. An emulated power
// meter reads what arrives:
//   P = P0 ((1 + c) / 2 + (1 - c) / (2 E))   c = S . axis, E = 10^(PER / 10)
// so the brightest reachable reading is P0 and the darkest P0 / E.
//
// The emulated PER analyzer looks at the same fibre (kFibrePER, kFibreAxis).
// Any thread may use the bench.
#pragma once

namespace travo::emulated {

// The emulated PM fibre: its extinction ratio (dB) and its axis, a linear
// state (S1, S2, S3).
inline constexpr double kFibrePER = 20.0;
inline constexpr double kFibreAxis[3] = {0.5, 0.8660254037844386, 0.0};
// The emulated light before the controller.
inline constexpr double kSourcePowerDbm = 0.0;
inline constexpr int kControllerChannels = 5;

// The emulated controller's channels as last set (`count` values, at most
// kControllerChannels are taken; the rest keep theirs).
void SetControllerChannels(const float* values, int count);
// One channel as last set; an index outside the channels changes nothing.
void SetControllerChannel(int channel, float value);
// What the emulated power meter reads (dBm): finite, from P0 / E to P0.
double MeterPowerDbm();
// The channels back to 0 (the light then reaches the fibre as S1).
void ResetBench();

}  // namespace travo::emulated
