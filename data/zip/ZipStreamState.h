// The stream of the entry that is being read or added. Kept out of the
// public headers so that only this library sees zlib.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "ZipByteBuffer.h"

struct ZipStreamState {
  ZipStreamState() = default;
  ZipStreamState(const ZipStreamState&) = delete;
  ZipStreamState& operator=(const ZipStreamState&) = delete;
  virtual ~ZipStreamState() { m_pBuffer.Release(); }

  void AllocateBuffer() { m_pBuffer.Allocate(static_cast<uint32_t>(m_iBufferSize)); }

  int m_iBufferSize = 16384;
  z_stream m_stream{};
  // Reading: uncompressed bytes not yet delivered.
  uint32_t m_uUncomprLeft = 0;
  // Reading: compressed bytes not yet read from the archive. Adding: bytes in
  // the data buffer waiting to be written.
  uint32_t m_uComprLeft = 0;
  // Reading: CRC-32 of the bytes delivered so far.
  uint32_t m_uCrc32 = 0;
  ZipByteBuffer m_pBuffer;
  // zlib has a live inflate or deflate state in m_stream.
  bool m_bInflating = false;
  bool m_bDeflating = false;
};
