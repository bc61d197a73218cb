// Any text as a stored VISA descriptor and as a typed GPIB address: the
// address read from a descriptor, written back, reads as itself, and an
// accepted new address lies in 10..30.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "VelkSheetLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace travo::sheet;
  const int address = ParseGpibAddress(text);
  if (address >= 0) {
    const std::string rewritten = RewriteGpibAddress(text, address);
    if (ParseGpibAddress(rewritten) != address) abort();
  }
  int typed = 0;
  std::string message;
  if (ParseNewGpibAddress(text, typed, message) && (typed < kMinGpibAddress || typed > kMaxGpibAddress)) abort();
  (void)IsSerialDescriptor(text);
  return 0;
}
