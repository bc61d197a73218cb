// The program's pseudo-random numbers.
//
// Loops, scalings and simulated data assume the classic 15-bit linear
// congruential generator (x = x * 214013 + 2531011, result (x >> 16) & 0x7FFF),
// so every place that wants rand() uses this one and never the C library's.
// The state is per thread and every thread starts at seed 1.
#pragma once

namespace travo {

inline constexpr int kRandMax = 32767;

// The next number of the calling thread's sequence, 0 to kRandMax.
int Rand();
// Restarts the calling thread's sequence at `seed`.
void SRand(unsigned seed);

}  // namespace travo
