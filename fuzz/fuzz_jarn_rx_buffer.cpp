// Any bytes as the raw receive buffer of the Jarn sweep's receiver test:
// only whole 8-byte samples become rows, each row's S0 is the sample's
// signed 16-bit power at byte 4 and the other components are 0; nothing is
// read past the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AlgorithmJarnSOPSweep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is seen.
  std::vector<uint8_t> buffer(data, data + size);
  CMeasurementSOP record;
  record.SetRowCount(3);  // rows of an earlier record are replaced
  if (CAlgorithmJarnSOPSweep::RawRxToRecord(buffer.data(), buffer.size(), record) != 0) __builtin_trap();
  const size_t samples = size / CAlgorithmJarnSOPSweep::kRawSampleBytes;
  if (static_cast<size_t>(record.GetRowCount()) != samples) __builtin_trap();
  for (size_t i = 0; i < samples; ++i) {
    int16_t power = 0;
    std::memcpy(&power, data + i * 8 + 4, sizeof power);  // little-endian host
    const CStokesVector v = record.GetStokes(static_cast<int>(i));
    if (v.S0 != static_cast<float>(power) || v.S1 != 0.0f || v.S2 != 0.0f || v.S3 != 0.0f) __builtin_trap();
  }
  double minDOP = 0, maxDOP = 0, meanDOP = 0, dopOfMean = 0;
  record.ComputeStatistics(minDOP, maxDOP, meanDOP, dopOfMean);
  return 0;
}
