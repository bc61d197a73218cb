// "StepPredict" argument texts into the stepped application's list builder:
// every named wavelength gives seven entries and the list ends with one
// repeat, whatever the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "AlgorithmPMDStepped.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the laser's maximum wavelength.
  static const double kMaxima[] = {1600.0, 1360.0, 7.0, 0.0, -1e300, 1e300};
  double laserMax = 1600.0;
  if (size > 0) {
    laserMax = kMaxima[data[0] % (sizeof(kMaxima) / sizeof(kMaxima[0]))];
    ++data;
    --size;
  }
  const std::string argument(reinterpret_cast<const char*>(data), size);
  int requested = -1;
  const std::vector<std::string> list = CAlgorithmPMDStepped::BuildTestWavelengths(argument, laserMax, requested);
  const size_t expected = requested > 0 ? static_cast<size_t>(requested) * 7 + 1 : 0;
  if (requested < 0 || list.size() != expected) std::abort();
  if (!list.empty() && list[list.size() - 1] != list[list.size() - 2]) std::abort();
  return 0;
}
