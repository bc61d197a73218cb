#include "VisaReadBuffer.h"

#include <algorithm>
#include <cstring>

namespace travo {

size_t VisaReadBuffer::Append(const char* data, size_t size) {
  const size_t room = kMaxBuffered - std::min(kMaxBuffered, m_bytes.size());
  const size_t count = std::min(room, size);
  m_bytes.append(data, count);
  return count;
}

ViStatus VisaReadBuffer::TakeAnswer(char* buffer, uint32_t capacity, uint32_t& count) {
  count = 0;
  const size_t end = m_bytes.find('\n');
  if (end != std::string::npos && end < capacity) {
    count = static_cast<uint32_t>(end + 1);
    std::memcpy(buffer, m_bytes.data(), count);
    m_bytes.erase(0, count);
    return kViSuccessTermChar;
  }
  if (capacity > 0 && m_bytes.size() >= capacity) {
    count = capacity;
    std::memcpy(buffer, m_bytes.data(), count);
    m_bytes.erase(0, count);
    return kViSuccessMaxCount;
  }
  return kViErrorTimeout;
}

uint32_t VisaReadBuffer::TakeAny(char* buffer, uint32_t capacity) {
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(capacity, m_bytes.size()));
  std::memcpy(buffer, m_bytes.data(), count);
  m_bytes.erase(0, count);
  return count;
}

namespace {

// The decimal value 0..255 of a status reply line ("\r" and blanks around
// allowed), or -1.
int StatusValue(const std::string& bytes, size_t start, size_t end) {
  while (start < end && bytes[start] == ' ') ++start;
  while (end > start && (bytes[end - 1] == '\r' || bytes[end - 1] == ' ')) --end;
  if (start == end || end - start > 3) return -1;
  int value = 0;
  for (size_t i = start; i < end; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return -1;
    value = value * 10 + (bytes[i] - '0');
  }
  return value <= 255 ? value : -1;
}

}  // namespace

bool VisaReadBuffer::TakeStatusReply(size_t& mark, uint16_t& status, bool& answersAhead) {
  // When the bytes before `mark` end inside a line, the reply starts behind
  // the rest of that line.
  mark = std::min(mark, m_bytes.size());
  if (mark > 0 && m_bytes[mark - 1] != '\n') {
    const size_t next = m_bytes.find('\n', mark);
    if (next == std::string::npos) return false;
    mark = next + 1;
    answersAhead = true;
  }
  for (;;) {
    const size_t end = m_bytes.find('\n', mark);
    if (end == std::string::npos) return false;
    const int value = StatusValue(m_bytes, mark, end);
    if (value >= 0) {
      status = static_cast<uint16_t>(value);
      m_bytes.erase(mark, end + 1 - mark);
      return true;
    }
    mark = end + 1;
    answersAhead = true;
  }
}

}  // namespace travo
