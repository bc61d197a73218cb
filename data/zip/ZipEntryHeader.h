// One archive entry: the fields of its central directory file header, and
// the reading and writing of its local and central headers.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "ZipByteBuffer.h"

class ZipStorage;

class ZipEntryHeader {
 public:
  ZipEntryHeader();
  ZipEntryHeader(const ZipEntryHeader&) = default;
  ZipEntryHeader& operator=(const ZipEntryHeader&) = default;
  virtual ~ZipEntryHeader() = default;

  // Reads a central directory file header at the storage's position; false
  // when its signature is wrong or it does not lie on one volume.
  bool ReadCentral(ZipStorage& storage);
  // Reads and checks the local header of this entry at the storage's
  // position and skips its name. False when it does not match this header.
  bool CheckLocal(ZipStorage& storage, uint16_t& extraLength, bool& dataDescriptor) const;
  // Writes the local header (with the extra field, which only it carries)
  // and records where it went.
  void WriteLocal(ZipStorage& storage);
  // Writes the central directory file header; returns its size.
  uint32_t WriteCentral(ZipStorage& storage) const;
  // Fills the header for a new entry; false when the name is 65536 bytes or
  // longer.
  bool PrepareForAdding(int level, bool dataDescriptor);

  // CRC-32, compressed and uncompressed size, 4 bytes each, little-endian.
  void StoreCrcAndSizes(uint8_t* dest) const;
  bool MatchesCrcAndSizes(const uint8_t* src) const;
  // 46 + name, extra field and comment lengths.
  uint32_t CentralSize() const;
  void FitComment();

  // The DOS date and time as a time value (local time).
  time_t GetModTime() const;
  void SetModTime(time_t time);

  // The system that made the entry (upper byte of "version made by").
  int HostSystem() const { return m_uVersionMadeBy >> 8; }

  uint8_t m_szSignature[4];
  uint16_t m_uVersionMadeBy = 0;
  uint16_t m_uVersionNeeded = 0;
  uint16_t m_uFlag = 0;
  uint16_t m_uMethod = 8;
  uint16_t m_uModTime = 0;
  uint16_t m_uModDate = 0;
  uint32_t m_uCrc32 = 0;
  uint32_t m_uComprSize = 0;
  uint32_t m_uUncomprSize = 0;
  uint16_t m_uFileNameSize = 0;
  uint16_t m_uExtraFieldSize = 0;
  uint16_t m_uCommentSize = 0;
  uint16_t m_uDiskStart = 0;
  uint16_t m_uInternalAttr = 0;
  uint32_t m_uExternalAttr = 0x20;
  uint32_t m_uOffset = 0;
  std::string m_szFileName;
  ZipByteBuffer m_pExtraField;
  std::string m_szComment;
};

namespace travo::zip {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
constexpr uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
constexpr uint8_t kDescriptorSignature[4] = {0x50, 0x4B, 0x07, 0x08};

}  // namespace travo::zip
