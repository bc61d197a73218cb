#include "ZipEntryHeader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ZipException.h"
#include "ZipStorage.h"

using namespace travo::zip;

namespace {

constexpr uint32_t kLocalFixedSize = 30;
constexpr uint32_t kCentralFixedSize = 46;
constexpr uint32_t kMaxField = 65535;

}  // namespace

ZipEntryHeader::ZipEntryHeader() { std::memcpy(m_szSignature, kCentralSignature, 4); }

bool ZipEntryHeader::ReadCentral(ZipStorage& storage) {
  uint8_t buf[kCentralFixedSize];
  storage.ReadBlock(buf, kCentralFixedSize, true);
  std::memcpy(m_szSignature, buf, 4);
  if (std::memcmp(buf, kCentralSignature, 4) != 0) return false;
  m_uVersionMadeBy = Get16(buf + 4);
  m_uVersionNeeded = Get16(buf + 6);
  m_uFlag = Get16(buf + 8);
  m_uMethod = Get16(buf + 10);
  m_uModTime = Get16(buf + 12);
  m_uModDate = Get16(buf + 14);
  m_uCrc32 = Get32(buf + 16);
  m_uComprSize = Get32(buf + 20);
  m_uUncomprSize = Get32(buf + 24);
  m_uFileNameSize = Get16(buf + 28);
  m_uExtraFieldSize = Get16(buf + 30);
  m_uCommentSize = Get16(buf + 32);
  m_uDiskStart = Get16(buf + 34);
  m_uInternalAttr = Get16(buf + 36);
  m_uExternalAttr = Get32(buf + 38);
  m_uOffset = Get32(buf + 42);

  int volume = storage.m_iCurrentVolume;
  // Each length is at most 65535 and every byte must really be read from the
  // archive, so nothing larger than the file is ever held.
  m_szFileName.assign(m_uFileNameSize, '\0');
  if (m_uFileNameSize) storage.ReadBlock(m_szFileName.data(), m_uFileNameSize, true);
  m_pExtraField.Release();
  if (m_uExtraFieldSize) storage.ReadBlock(m_pExtraField.Allocate(m_uExtraFieldSize), m_uExtraFieldSize, true);
  m_szComment.assign(m_uCommentSize, '\0');
  if (m_uCommentSize) storage.ReadBlock(m_szComment.data(), m_uCommentSize, true);
  return storage.m_iCurrentVolume == volume;
}

bool ZipEntryHeader::CheckLocal(ZipStorage& storage, uint16_t& extraLength, bool& dataDescriptor) const {
  uint8_t buf[kLocalFixedSize];
  storage.ReadBlock(buf, kLocalFixedSize, true);
  if (std::memcmp(buf, kLocalSignature, 4) != 0) return false;
  dataDescriptor = (Get16(buf + 6) & 8) != 0;
  uint16_t method = Get16(buf + 8);
  if (method != m_uMethod || (m_uMethod != 0 && m_uMethod != 8)) return false;
  if (Get16(buf + 26) != m_uFileNameSize) return false;
  if (!dataDescriptor && !MatchesCrcAndSizes(buf + 14)) return false;
  extraLength = Get16(buf + 28);
  storage.m_file.Seek(m_uFileNameSize, CFile::current);
  return true;
}

void ZipEntryHeader::WriteLocal(ZipStorage& storage) {
  uint32_t size = kLocalFixedSize + m_uFileNameSize + m_uExtraFieldSize;
  std::vector<uint8_t> block(size);
  uint8_t* p = block.data();
  std::memcpy(p, kLocalSignature, 4);
  Put16(p + 4, m_uVersionNeeded);
  Put16(p + 6, m_uFlag);
  Put16(p + 8, m_uMethod);
  Put16(p + 10, m_uModTime);
  Put16(p + 12, m_uModDate);
  StoreCrcAndSizes(p + 14);
  Put16(p + 26, m_uFileNameSize);
  Put16(p + 28, m_uExtraFieldSize);
  std::memcpy(p + kLocalFixedSize, m_szFileName.data(), std::min<size_t>(m_uFileNameSize, m_szFileName.size()));
  if (m_uExtraFieldSize)
    std::memcpy(p + kLocalFixedSize + m_uFileNameSize, m_pExtraField.Data(),
                std::min<uint32_t>(m_uExtraFieldSize, m_pExtraField.GetSize()));
  storage.WriteBlock(p, size, true);
  m_pExtraField.Release();
  m_uExtraFieldSize = 0;
  m_uDiskStart = static_cast<uint16_t>(storage.m_iCurrentVolume);
  uint64_t offset = storage.LogicalPosition() - size;
  // Offsets are 32 bits in the format: an archive that grew past that cannot
  // be described, and must fail rather than be written wrong.
  if (offset > 0xFFFFFFFFu) storage.RaiseFailure(0, "the archive would exceed 4 GiB");
  m_uOffset = static_cast<uint32_t>(offset);
}

uint32_t ZipEntryHeader::WriteCentral(ZipStorage& storage) const {
  uint32_t size = CentralSize();
  std::vector<uint8_t> block(size);
  uint8_t* p = block.data();
  std::memcpy(p, kCentralSignature, 4);
  Put16(p + 4, m_uVersionMadeBy);
  Put16(p + 6, m_uVersionNeeded);
  Put16(p + 8, m_uFlag);
  Put16(p + 10, m_uMethod);
  Put16(p + 12, m_uModTime);
  Put16(p + 14, m_uModDate);
  StoreCrcAndSizes(p + 16);
  Put16(p + 28, m_uFileNameSize);
  Put16(p + 30, m_uExtraFieldSize);
  Put16(p + 32, m_uCommentSize);
  Put16(p + 34, m_uDiskStart);
  Put16(p + 36, m_uInternalAttr);
  Put32(p + 38, m_uExternalAttr);
  Put32(p + 42, m_uOffset);
  p += kCentralFixedSize;
  std::memcpy(p, m_szFileName.data(), std::min<size_t>(m_uFileNameSize, m_szFileName.size()));
  p += m_uFileNameSize;
  if (m_uExtraFieldSize)
    std::memcpy(p, m_pExtraField.Data(), std::min<uint32_t>(m_uExtraFieldSize, m_pExtraField.GetSize()));
  p += m_uExtraFieldSize;
  if (m_uCommentSize) std::memcpy(p, m_szComment.data(), std::min<size_t>(m_uCommentSize, m_szComment.size()));
  storage.WriteBlock(block.data(), size, true);
  return size;
}

bool ZipEntryHeader::PrepareForAdding(int level, bool dataDescriptor) {
  std::memcpy(m_szSignature, kCentralSignature, 4);
  m_uVersionMadeBy = 20;
  m_uVersionNeeded = 20;
  if (m_uMethod != 0 && m_uMethod != 8) m_uMethod = 8;
  m_uFlag = 0;
  if (m_uMethod == 8) {
    switch (level) {
      case 1:
        m_uFlag |= 6;
        break;
      case 2:
        m_uFlag |= 4;
        break;
      case 8:
      case 9:
        m_uFlag |= 2;
        break;
      default:
        break;
    }
  }
  if (dataDescriptor) m_uFlag |= 8;
  m_uCrc32 = 0;
  m_uComprSize = 0;
  m_uUncomprSize = 0;
  m_uFileNameSize = static_cast<uint16_t>(m_szFileName.size());
  // A longer extra field is cut to what the 16-bit length can describe.
  m_uExtraFieldSize = static_cast<uint16_t>(std::min<uint32_t>(m_pExtraField.GetSize(), kMaxField));
  FitComment();
  return m_szFileName.size() <= kMaxField;
}

void ZipEntryHeader::StoreCrcAndSizes(uint8_t* dest) const {
  Put32(dest, m_uCrc32);
  Put32(dest + 4, m_uComprSize);
  Put32(dest + 8, m_uUncomprSize);
}

bool ZipEntryHeader::MatchesCrcAndSizes(const uint8_t* src) const {
  return Get32(src) == m_uCrc32 && Get32(src + 4) == m_uComprSize && Get32(src + 8) == m_uUncomprSize;
}

uint32_t ZipEntryHeader::CentralSize() const {
  return kCentralFixedSize + m_uFileNameSize + m_uExtraFieldSize + m_uCommentSize;
}

void ZipEntryHeader::FitComment() {
  if (m_szComment.size() > kMaxField) m_szComment.resize(kMaxField);
  m_uCommentSize = static_cast<uint16_t>(m_szComment.size());
}

time_t ZipEntryHeader::GetModTime() const {
  std::tm tm{};
  tm.tm_sec = (m_uModTime & 0x1F) * 2;
  tm.tm_min = (m_uModTime & 0x7FF) >> 5;
  tm.tm_hour = m_uModTime >> 11;
  tm.tm_mday = m_uModDate & 0x1F;
  tm.tm_mon = ((m_uModDate & 0x1FF) >> 5) - 1;
  tm.tm_year = 1980 + (m_uModDate >> 9) - 1900;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void ZipEntryHeader::SetModTime(time_t time) {
  std::tm tm{};
  if (!localtime_r(&time, &tm)) return;
  int year = tm.tm_year + 1900;
  // The field has 7 bits: 1980 to 2107.
  int yearField = year < 1981 ? 0 : std::min(year - 1980, 127);
  m_uModDate = static_cast<uint16_t>(tm.tm_mday + (tm.tm_mon + 1) * 32 + yearField * 512);
  m_uModTime = static_cast<uint16_t>(tm.tm_sec / 2 + tm.tm_min * 32 + tm.tm_hour * 2048);
}
