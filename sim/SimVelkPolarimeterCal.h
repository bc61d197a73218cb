// Calibration and service data of the simulated polarimeter, for tests only:
// the calibration header with its entries (the reply to 6/2/6), the power
// calibration file "PowerCal00.bin" with its factor (variable 3.42.0), and
// the raw sample memory behind system blocks 18 (the bytes) and 19 (their
// size). Each helper puts the data where the instrument model answers from.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace travo::sim {

class SimVelkModel;

// One entry of the calibration header's table (140 bytes on the wire).
struct SimCalEntry {
  std::array<int16_t, 4> offset{};
  float matrix[4][4] = {};
  float slope[4][4] = {};  // change of each matrix value per nm
  float spare = 0.0f;
};

struct SimCalHeader {
  float temperature = 25.0f;
  float centre = 1550.0f;     // centre wavelength of the first entry, nm
  float span = 10.0f;         // wavelength span of one entry, nm
  int32_t namedEntries = -1;  // the count the header names (-1: the entries given)
};

// The reply bytes: the 1876-byte header, then the entries.
std::vector<uint8_t> CalDataReply(const SimCalHeader& header, const std::vector<SimCalEntry>& entries);
// The reply set as the polarimeter's answer to 6/2/6.
void SetCalData(SimVelkModel& model, const SimCalHeader& header, const std::vector<SimCalEntry>& entries);

// "PowerCal00.bin" in "DSPFLASH" holding `values` as little-endian floats,
// and the factor in variable 3.42.0.
void SetPowerCalibration(SimVelkModel& model, const std::vector<float>& values, float factor = 1.0f);

// The raw sample memory: four 16-bit words per sample (system block 18),
// its size in bytes as system block 19 (`size` when given, to lie).
void SetDebugMemory(SimVelkModel& model, const std::vector<std::array<uint16_t, 4>>& samples, int32_t size = -1);

}  // namespace travo::sim
