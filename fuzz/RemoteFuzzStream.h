// A byte stream for the remote-protocol fuzzers: the input is cut into
// segments (each preceded by one length byte, 0 taken as 256), handed out one
// receive at a time; what the server writes is counted and dropped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "RemoteSocket.h"

class FuzzSegmentStream : public travo::remote::IRemoteStream {
 public:
  FuzzSegmentStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  size_t Read(void* buffer, size_t max, bool) override {
    if (m_segmentLeft == 0) {
      if (m_pos >= m_size) return 0;
      m_segmentLeft = m_data[m_pos++];
      if (m_segmentLeft == 0) m_segmentLeft = 256;
      m_segmentLeft = std::min(m_segmentLeft, m_size - m_pos);
      if (m_segmentLeft == 0) return 0;
    }
    const size_t n = std::min(max, m_segmentLeft);
    std::memcpy(buffer, m_data + m_pos, n);
    m_pos += n;
    m_segmentLeft -= n;
    return n;
  }
  bool Write(const void*, size_t length) override {
    written += length;
    return true;
  }
  size_t written = 0;

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  size_t m_segmentLeft = 0;
};
