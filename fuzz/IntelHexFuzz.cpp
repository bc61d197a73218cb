// Arbitrary text into the Intel-hex loader: every line parsed, records
// placed, the image bounded by its cap whatever the addresses say.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "IntelHexImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CIntelHexImage image;
  uint32_t first = 0;
  const int64_t requested = size > 0 && (data[0] & 1) ? (data[0] << 4) : -1;
  const int result = image.LoadText(text, first, requested);
  if (result != 0 && result != 1) abort();
  if (image.GetSize() > CIntelHexImage::kMaxImageSize) abort();
  CIntelHexImage::Record record;
  const size_t end = text.find('\n');
  (void)CIntelHexImage::ParseLine(text.substr(0, end), record);
  return 0;
}
