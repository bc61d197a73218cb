#include "ZipByteBuffer.h"

#include <cstring>

ZipByteBuffer::ZipByteBuffer(const ZipByteBuffer& other) { *this = other; }

ZipByteBuffer& ZipByteBuffer::operator=(const ZipByteBuffer& other) {
  if (this == &other) return *this;
  Release();
  if (other.m_pBuffer) {
    Allocate(other.m_iSize);
    std::memcpy(m_pBuffer, other.m_pBuffer, m_iSize);
  }
  return *this;
}

ZipByteBuffer::~ZipByteBuffer() { Release(); }

uint8_t* ZipByteBuffer::Allocate(uint32_t size, bool zero) {
  if (size != m_iSize) {
    Release();
    if (size) {
      m_pBuffer = zero ? new uint8_t[size]() : new uint8_t[size];
      m_iSize = size;
    }
  } else if (zero && m_pBuffer) {
    std::memset(m_pBuffer, 0, m_iSize);
  }
  return m_pBuffer;
}

void ZipByteBuffer::Release() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_iSize = 0;
}
