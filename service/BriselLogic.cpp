#include "BriselLogic.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "StreamPrimitives.h"
#include "StringUtil.h"

namespace travo::brisel {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// One "%f" conversion from `pos` on (white space skipped first, as scanf
// does), independent of the process locale. False when no number is there or
// it does not fit a float.
bool ScanFloat(const std::string& text, size_t& pos, float& value) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  size_t start = pos;
  bool negative = false;
  if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
    negative = text[start] == '-';
    ++start;
  }
  // A second sign is no number.
  if (start < text.size() && (text[start] == '+' || text[start] == '-')) return false;
  float parsed = 0.0F;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
  if (ec != std::errc()) return false;
  value = negative ? -parsed : parsed;
  pos = static_cast<size_t>(end - text.data());
  return true;
}

// The line read as "%f %f %f %f": four numbers, whatever follows them.
bool ScanFourFloats(const std::string& line, float values[4]) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i)
    if (!ScanFloat(line, pos, values[i])) return false;
  return true;
}

}  // namespace

std::vector<std::string> SplitDemoLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    size_t stop = end;
    if (!last && stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text, start, stop - start);
    start = end + 1;
  }
  return lines;
}

bool ParseDemoData(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  const std::vector<std::string> lines = SplitDemoLines(text);
  if (lines.empty() || CountWords(lines.front(), 1) != 3) return false;
  out.resize(lines.size() * kDemoBytesPerLine);
  for (size_t i = 0; i < lines.size(); ++i) {
    float values[4];
    // A line without four numbers would send values it never held.
    if (!ScanFourFloats(lines[i], values)) {
      out.clear();
      return false;
    }
    std::memcpy(out.data() + i * kDemoBytesPerLine, values, sizeof values);
  }
  return true;
}

std::string FormatVersion(uint8_t first, uint8_t second) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text += kDigits[first >> 4];
  text += '.';
  text += kDigits[first & 0xF];
  text += kDigits[second >> 4];
  text += '.';
  text += kDigits[second & 0xF];
  return text;
}

ImageStatus ReadImageInfo(const std::vector<uint8_t>& image, ImageInfo& info) {
  if (image.size() > kMaxImageSize) return ImageStatus::kTooLarge;
  if (image.size() < kImageLayoutEnd) return ImageStatus::kTooShort;
  const int length = image[kSerialLengthOffset];
  if (length > kMaxSerialLengthByte) return ImageStatus::kBadSerialLength;
  const auto* text = reinterpret_cast<const char*>(image.data() + kSerialTextOffset);
  info.firmwareVersion = FormatVersion(image[kFirmwareVersionOffset], image[kFirmwareVersionOffset + 1]);
  info.appVersion = FormatVersion(image[kAppVersionOffset], image[kAppVersionOffset + 1]);
  info.serial.assign(text, strnlen(text, static_cast<size_t>(length)));
  return ImageStatus::kOk;
}

const char* ImageStatusText(ImageStatus status) {
  switch (status) {
    case ImageStatus::kOk:
      return "";
    case ImageStatus::kTooLarge:
      return "The image file is larger than 64 KiB.";
    case ImageStatus::kTooShort:
      return "The image file is too short to hold firmware version, serial number and app version.";
    case ImageStatus::kBadSerialLength:
      return "The image file's serial number is longer than 19 characters.";
  }
  return "";
}

bool PutSerialNumber(std::vector<uint8_t>& image, const std::string& serial) {
  if (serial.size() > static_cast<size_t>(kMaxSerialChars) || image.size() < kImageLayoutEnd) return false;
  image[kSerialLengthOffset] = static_cast<uint8_t>(serial.size() + 1);
  std::copy(serial.begin(), serial.end(), image.begin() + kSerialTextOffset);
  image[kSerialTextOffset + serial.size()] = 0;
  return true;
}

std::string FindPartnerFile(const std::string& path, const std::string& extension) {
  namespace fs = std::filesystem;
  const size_t slash = path.find_last_of('/');
  const fs::path folder = slash == std::string::npos ? fs::path(".") : fs::path(path.substr(0, slash + 1));
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) continue;
    if (EqualNoCase(std::string_view(name).substr(dot + 1), extension)) names.push_back(name);
  }
  if (names.empty()) return {};
  std::sort(names.begin(), names.end());
  return (folder / names.front()).string();
}

}  // namespace travo::brisel
