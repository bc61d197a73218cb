// Arbitrary bytes as a stored file handed to the recalculation: the series
// reader, then the PMD evaluation of whatever raw sweep the file carries
// (its sequence length, test wavelengths and rows come from the file). A
// file either fails with a status or gives results that store and read
// back as a series of as many records.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzScratchFolder.h"
#include "MeasurementSeries.h"
#include "SeriesTools.h"

namespace {

const std::string& Folder() {
  static const std::string folder = travo::fuzz::MakeScratchFolder("fuzz_recalculate_file").string() + "/";
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = Folder() + "input.tvb";
  {
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  travo::RecalculateOptions options;
  options.resolution = size % 3 == 0 ? 0.05 : 1.0;
  options.keepRawData = size % 2 == 0;
  CMeasurementSeries result;
  std::string reason;
  if (travo::RecalculateFile(input, options, result, reason) != 0) {
    if (reason.empty()) __builtin_trap();
    return 0;
  }
  const std::string output = Folder() + "output.tvb";
  if (result.SaveFile(output) != 0) __builtin_trap();
  CMeasurementSeries again;
  if (again.LoadFile(output, 3) != 0 || again.GetCount() != result.GetCount()) __builtin_trap();
  return 0;
}
