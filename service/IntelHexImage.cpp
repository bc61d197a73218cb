#include "IntelHexImage.h"

#include <algorithm>

#include "BoundedRead.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int CIntelHexImage::ParseLine(std::string_view line, Record& record) {
  if (line.size() < 9 || line[0] != ':') return kNotRecord;
  // Count, two address bytes, type, data and checksum: every digit pair is
  // a byte and the line holds exactly count + 5 of them.
  if ((line.size() - 1) % 2 != 0) return kNotRecord;
  const size_t bytes = (line.size() - 1) / 2;
  uint8_t sum = 0;
  uint8_t values[260];
  if (bytes > sizeof values) return kNotRecord;
  for (size_t i = 0; i < bytes; ++i) {
    const int high = HexDigit(line[1 + 2 * i]);
    const int low = HexDigit(line[2 + 2 * i]);
    if (high < 0 || low < 0) return kNotRecord;
    values[i] = static_cast<uint8_t>(high << 4 | low);
    sum = static_cast<uint8_t>(sum + values[i]);
  }
  if (bytes != static_cast<size_t>(values[0]) + 5) return kNotRecord;
  record.count = values[0];
  record.address = static_cast<uint16_t>(values[1] << 8 | values[2]);
  record.type = values[3];
  for (size_t i = 0; i < record.count; ++i) record.data[i] = values[4 + i];
  return sum == 0 ? kRecord : kChecksumError;
}

int CIntelHexImage::Load(const std::string& path, uint32_t& first, int64_t requestedFirst) {
  first = requestedFirst >= 0 ? static_cast<uint32_t>(requestedFirst) : 0;
  std::string text, error;
  if (travo::ReadFileBounded(path, kMaxTextSize, text, error) != travo::ReadResult::ok) return 1;
  return LoadText(text, first, requestedFirst);
}

int CIntelHexImage::LoadText(std::string_view text, uint32_t& first, int64_t requestedFirst) {
  const bool fromFirstRecord = requestedFirst < 0;
  first = fromFirstRecord ? 0 : static_cast<uint32_t>(requestedFirst);
  uint32_t upper = 0;
  bool firstRecord = true;
  m_bytes.clear();
  Record record;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = next;

    if (ParseLine(line, record) != kRecord) return 1;
    switch (record.type) {
      case 0: {
        const uint64_t absolute = static_cast<uint64_t>(upper) + record.address;
        if (fromFirstRecord && firstRecord) first = static_cast<uint32_t>(absolute);
        firstRecord = false;
        if (absolute < first) return 1;
        const uint64_t offset = absolute - first;
        const uint64_t end64 = offset + record.count;
        if (end64 > kMaxImageSize) return 1;
        if (end64 > m_bytes.size()) m_bytes.resize(static_cast<size_t>(end64), 0);
        std::copy(record.data.begin(), record.data.begin() + record.count, m_bytes.begin() + offset);
        break;
      }
      case 1:
        break;
      case 4:
        if (record.count < 2) return 1;
        upper = static_cast<uint32_t>(record.data[0]) << 24 | static_cast<uint32_t>(record.data[1]) << 16;
        break;
      default:
        return 1;
    }
  }
  return 0;
}
