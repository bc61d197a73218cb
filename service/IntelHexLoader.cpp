#include "IntelHexLoader.h"

#include <algorithm>
#include <fstream>

#include "PromptHost.h"
#include "services/AppCounters.h"

namespace travo {

namespace {

constexpr size_t kMaxLine = 255;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly `width` hexadecimal digits at `pos`.
bool ReadHex(std::string_view line, size_t pos, size_t width, uint32_t& value) {
  if (pos > line.size() || line.size() - pos < width) return false;
  value = 0;
  for (size_t i = 0; i < width; ++i) {
    const int digit = HexDigit(line[pos + i]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return true;
}

struct Layout {
  size_t length, address, type, data;
};
constexpr Layout kPlain{1, 3, 7, 9};
constexpr Layout kSpaced{2, 5, 10, 13};

int Fail(const char* text, std::string* message, int result) {
  if (message)
    *message = text;
  else
    AppCounters().AppMessageBox(text, MB_ICONSTOP);
  return result;
}

}  // namespace

int LoadIntelHexText(std::string_view text, EzusbHexImage& hex, bool spacedLayout, std::string* message) {
  if (hex.image.size() != EzusbHexImage::kImageBytes) hex.image.assign(EzusbHexImage::kImageBytes, 0);
  hex.segments.clear();
  int total = 0;
  bool spaced = spacedLayout;
  uint32_t base = 0;
  uint8_t bytes[256];
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLine) line = line.substr(0, kMaxLine);

    if (line.empty() || line[0] != ':') return -1;
    if (line.size() > 1 && line[1] == ' ') spaced = true;
    const Layout& layout = spaced ? kSpaced : kPlain;
    uint32_t type = 0;
    if (!ReadHex(line, layout.type, 2, type)) return -1;
    if (type == 1) return total;
    if (type == 2) {
      uint32_t segment = 0;
      if (!ReadHex(line, layout.data, 4, segment)) return -1;
      base = segment * 16;
      continue;
    }
    if (type != 0) continue;

    uint32_t count = 0, address = 0;
    if (!ReadHex(line, layout.length, 2, count) || !ReadHex(line, layout.address, 4, address)) return -1;
    address += base;
    if (address >= EzusbHexImage::kImageBytes) return Fail(kHexAddressOutOfRange, message, total);
    // The image ends at 0xFFFF: a record running past it would write beyond.
    if (address + count > EzusbHexImage::kImageBytes) return Fail(kHexAddressOutOfRange, message, -1);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t value = 0;
      if (!ReadHex(line, layout.data + 2 * i, 2, value)) return -1;
      bytes[i] = static_cast<uint8_t>(value);
    }

    HexSegment* last = hex.segments.empty() ? nullptr : &hex.segments.back();
    if (last && last->start + last->length == address && last->length + count <= EzusbHexImage::kMaxSegmentBytes) {
      last->length += count;
    } else {
      if (hex.segments.size() >= EzusbHexImage::kMaxSegments) return Fail(kHexTooManySegments, message, -1);
      hex.segments.push_back({address, count});
    }
    std::copy(bytes, bytes + count, hex.image.begin() + address);
    total += static_cast<int>(count);
  }
  return -1;  // no end record
}

int LoadIntelHex(const std::string& path, EzusbHexImage& hex, bool spacedLayout, std::string* message) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return 0;
  // Far more than any 64 KiB image needs; a larger file cannot be a valid one.
  constexpr size_t kMaxText = 16u << 20;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxText) return -1;
  file.seekg(0);
  std::string text(static_cast<size_t>(size), '\0');
  file.read(text.data(), size);
  text.resize(static_cast<size_t>(file.gcount()));
  return LoadIntelHexText(text, hex, spacedLayout, message);
}

}  // namespace travo
