// Any bytes as a DSP file-set text: at most six lines, only the last may be
// empty, none holds a line end, and six paths saved read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DspFileSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace travo::dspsettings;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = ParseSettingsText(text);
  if (lines.empty() || lines.size() > size_t(kSlotCount)) abort();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('\n') != std::string::npos) abort();
    if (lines[i].empty() && i + 1 != lines.size()) abort();
  }
  if (lines.size() == size_t(kSlotCount) && !lines.back().empty()) {
    Paths paths;
    for (size_t i = 0; i < paths.size(); ++i) paths[i] = lines[i];
    if (ParseSettingsText(BuildSettingsText(paths)) != lines) abort();
  }
  return 0;
}
