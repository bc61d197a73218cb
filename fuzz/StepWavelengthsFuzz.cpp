// The test-wavelength list as typed or stored in the profile: the result
// holds one "%.3f;" number per token, and the count parser never fails on
// any text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PanelsLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string result = travo::FormatStepWavelengths(text);
  if (!result.empty() && result.back() != ';') std::abort();
  if (result.find_first_not_of("0123456789.-;") != std::string::npos) std::abort();
  if (const auto count = travo::ParseStepCount(text); count && *count > 0) {
    const std::string list = travo::FillStepWavelengths(*count, 1520, 1580);
    if (std::count(list.begin(), list.end(), '\n') > travo::kStepAutoMaxCount) std::abort();
  }
  return 0;
}
