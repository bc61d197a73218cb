// Arbitrary bytes as a .dsc image; and every image built from them checks
// as valid.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FirmwareFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const int result = CheckDscImage(bytes);
  if (result != 0 && result != kDscWrongMagic && result != kDscBadCrc) abort();
  const std::vector<uint8_t> dsc = BuildDscImage(bytes);
  if (CheckDscImage(dsc) != 0 || dsc.size() % 256 == 0) abort();
  return 0;
}
