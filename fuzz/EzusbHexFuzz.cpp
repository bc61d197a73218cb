// Arbitrary text into the USB controller's hex loader: fixed field positions,
// segments, and the limits of its 64 KiB image and 4096-entry table.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "IntelHexLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  travo::EzusbHexImage hex;
  std::string message;
  const bool spaced = size > 0 && (data[0] & 1);
  const int result = travo::LoadIntelHexText(text, hex, spaced, &message);
  if (result < -1 || result > 0xFFFF * 4096) abort();
  if (hex.image.size() != travo::EzusbHexImage::kImageBytes) abort();
  if (hex.segments.size() > travo::EzusbHexImage::kMaxSegments) abort();
  uint64_t bytes = 0;
  for (const travo::HexSegment& segment : hex.segments) {
    if (segment.length > travo::EzusbHexImage::kMaxSegmentBytes) abort();
    if (uint64_t{segment.start} + segment.length > travo::EzusbHexImage::kImageBytes) abort();
    bytes += segment.length;
  }
  if (result > 0 && static_cast<uint64_t>(result) != bytes) abort();
  return 0;
}
