#include "VisaReadBuffer.h"

#include <algorithm>
#include <cstring>

#include "ScpiBlock.h"

namespace travo {

size_t VisaReadBuffer::Append(const char* data, size_t size) {
  const size_t room = kMaxBuffered - std::min(kMaxBuffered, m_bytes.size());
  const size_t count = std::min(room, size);
  m_bytes.append(data, count);
  return count;
}

bool VisaReadBuffer::ScanFront() {
  if (m_inAnswer) return true;
  const ScpiBlockExtent block = FindScpiBlock(m_bytes);
  if (block.kind == ScpiBlockExtent::kPartial) return false;
  m_opaque = block.kind == ScpiBlockExtent::kDefinite ? block.size : 0;
  m_inAnswer = m_opaque > 0;
  return true;
}

void VisaReadBuffer::Taken(uint32_t count, bool whole) {
  m_bytes.erase(0, count);
  m_opaque = !whole && m_opaque > count ? m_opaque - count : 0;
  m_inAnswer = !whole;
}

ViStatus VisaReadBuffer::TakeAnswer(char* buffer, uint32_t capacity, uint32_t& count) {
  count = 0;
  // A line feed inside a block's data does not end the answer.
  size_t end = std::string::npos;
  if (ScanFront() && m_bytes.size() >= m_opaque) end = m_bytes.find('\n', m_opaque);
  if (end != std::string::npos && end < capacity) {
    count = static_cast<uint32_t>(end + 1);
    std::memcpy(buffer, m_bytes.data(), count);
    Taken(count, true);
    return kViSuccessTermChar;
  }
  if (capacity > 0 && m_bytes.size() >= capacity) {
    count = capacity;
    std::memcpy(buffer, m_bytes.data(), count);
    Taken(count, false);
    return kViSuccessMaxCount;
  }
  return kViErrorTimeout;
}

uint32_t VisaReadBuffer::TakeAny(char* buffer, uint32_t capacity) {
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(capacity, m_bytes.size()));
  std::memcpy(buffer, m_bytes.data(), count);
  // A read that timed out ends its answer, even one cut inside a block: its
  // reader gives it up, and whatever comes next is taken as a new answer.
  Taken(count, true);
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
  // A block still arriving at the front is an answer ahead of the reply,
  // which comes behind it; so is the rest of an answer partly taken.
  if (!ScanFront() || m_bytes.size() < m_opaque) return false;
  mark = std::min(mark, m_bytes.size());
  bool insideLine = mark > 0 ? m_bytes[mark - 1] != '\n' : m_inAnswer;
  if (mark < m_opaque) {
    mark = m_opaque;
    insideLine = true;
  }
  // When the bytes before `mark` end inside a line, the reply starts behind
  // the rest of that line.
  if (insideLine) {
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
