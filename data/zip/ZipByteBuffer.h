// An owned block of bytes, used by every zip class for its buffers.
#pragma once

#include <cstdint>

class ZipByteBuffer {
 public:
  ZipByteBuffer() = default;
  ZipByteBuffer(const ZipByteBuffer& other);
  ZipByteBuffer& operator=(const ZipByteBuffer& other);
  virtual ~ZipByteBuffer();

  // Makes the block `size` bytes long and returns it. A block of another size
  // is replaced by a new one (none for size 0); a block of the same size is
  // kept. With `zero` the block is cleared, otherwise its bytes are undefined.
  uint8_t* Allocate(uint32_t size, bool zero = false);
  void Release();

  uint8_t* Data() { return m_pBuffer; }
  const uint8_t* Data() const { return m_pBuffer; }
  uint32_t GetSize() const { return m_iSize; }
  bool IsAllocated() const { return m_pBuffer != nullptr; }

 private:
  uint8_t* m_pBuffer = nullptr;
  uint32_t m_iSize = 0;
};
