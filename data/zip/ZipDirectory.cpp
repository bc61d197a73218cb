#include "ZipDirectory.h"

#include <algorithm>
#include <cstring>

#include "ZipException.h"
#include "ZipFileMapping.h"
#include "ZipStorage.h"

using namespace travo::zip;

namespace {

constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kCentralFixedSize = 46;
constexpr uint32_t kDescriptorSize = 16;
// The end record and the longest comment it can carry.
constexpr uint64_t kEndSearchRange = kEndRecordSize + 65535;

}  // namespace

ZipDirectory::~ZipDirectory() {
  DeleteHeaders();
  m_pLocalExtraField.Release();
}

void ZipDirectory::Reset() {
  m_bOnDisk = false;
  m_uEndOffset = 0;
  m_uBytesBeforeZip = 0;
  m_pOpenedFile = nullptr;
  m_bDataDescriptor = false;
  m_pLocalExtraField.Release();
  m_szComment.clear();
  m_uCommentSize = 0;
  m_uThisDisk = m_uDirDisk = m_uDiskEntries = m_uEntries = 0;
  m_uSize = m_uOffset = 0;
}

void ZipDirectory::DeleteHeaders() { m_headers.clear(); }

void ZipDirectory::RaiseFailure(int code, const std::string& detail) const { m_pStorage->RaiseFailure(code, detail); }

void ZipDirectory::Read() {
  CBigFile& file = m_pStorage->m_file;
  const uint64_t length = file.GetLength();
  const uint64_t searchStart = length > kEndSearchRange ? length - kEndSearchRange : 0;

  // Search backwards in chunks; neighbouring chunks overlap by three bytes so
  // that a signature across their border is seen.
  std::vector<uint8_t> chunk(static_cast<size_t>(m_iBufferSize));
  bool found = false;
  uint64_t endOffset = 0;
  uint64_t chunkEnd = length;
  while (!found && chunkEnd > searchStart && chunkEnd - searchStart >= 4) {
    uint64_t chunkStart =
        chunkEnd - searchStart > static_cast<uint64_t>(m_iBufferSize) ? chunkEnd - m_iBufferSize : searchStart;
    auto size = static_cast<uint32_t>(chunkEnd - chunkStart);
    file.Seek(static_cast<int64_t>(chunkStart), CFile::begin);
    if (file.Read(chunk.data(), size) != size) RaiseFailure(CZipException::codeBadZipFile);
    for (uint32_t i = size - 3; i-- > 0;) {
      if (std::memcmp(chunk.data() + i, kEndSignature, 4) == 0) {
        found = true;
        endOffset = chunkStart + i;
        break;
      }
    }
    if (chunkStart == searchStart) break;
    chunkEnd = chunkStart + 3;
  }
  if (!found) RaiseFailure(CZipException::codeBadZipFile, "no end of central directory record");

  uint8_t rec[kEndRecordSize];
  file.Seek(static_cast<int64_t>(endOffset), CFile::begin);
  m_pStorage->ReadBlock(rec, kEndRecordSize, true);
  m_uThisDisk = Get16(rec + 4);
  m_uDirDisk = Get16(rec + 6);
  m_uDiskEntries = Get16(rec + 8);
  m_uEntries = Get16(rec + 10);
  m_uSize = Get32(rec + 12);
  m_uOffset = Get32(rec + 16);
  m_uCommentSize = Get16(rec + 20);
  if (endOffset + kEndRecordSize + m_uCommentSize > length)
    RaiseFailure(CZipException::codeBadZipFile, "archive comment runs past the end of the file");
  m_szComment.assign(m_uCommentSize, '\0');
  if (m_uCommentSize) m_pStorage->ReadBlock(m_szComment.data(), m_uCommentSize, true);
  m_uEndOffset = endOffset;

  if (m_uThisDisk == 0) {
    // Whatever precedes the directory and its entries (a program stub in
    // front of the archive) shifts every stored offset.
    uint64_t directoryEnd = static_cast<uint64_t>(m_uOffset) + m_uSize;
    if (endOffset < directoryEnd)
      RaiseFailure(CZipException::codeBadZipFile, "central directory lies beyond its end record");
    m_uBytesBeforeZip = endOffset - directoryEnd;
  } else {
    m_uBytesBeforeZip = 0;
    if (m_uDirDisk > m_uThisDisk)
      RaiseFailure(CZipException::codeBadZipFile, "central directory lies on a volume after the last");
  }
  m_pStorage->SettleSpanMode(m_uThisDisk);

  if ((m_uEntries == 0) != (m_uSize == 0))
    RaiseFailure(CZipException::codeBadZipFile, "entry count and directory size disagree");
  if (static_cast<uint64_t>(m_uEntries) * kCentralFixedSize > m_uSize)
    RaiseFailure(CZipException::codeBadZipFile, "central directory is too small for its entry count");

  m_pStorage->SwitchToVolume(m_uDirDisk);
  if (m_uSize != 0) ReadEntries();
  m_bOnDisk = true;
}

void ZipDirectory::ReadEntries() {
  m_pStorage->m_file.Seek(static_cast<int64_t>(m_uOffset + m_uBytesBeforeZip), CFile::begin);
  uint64_t total = 0;
  m_headers.reserve(m_uEntries);
  for (uint32_t i = 0; i < m_uEntries; ++i) {
    auto header = std::make_unique<ZipEntryHeader>();
    bool ok = header->ReadCentral(*m_pStorage);
    if (!ok) RaiseFailure(CZipException::codeBadZipFile, "bad central directory file header");
    total += header->CentralSize();
    if (total > m_uSize) RaiseFailure(CZipException::codeBadZipFile, "central directory headers overrun the directory");
    m_headers.push_back(std::move(header));
  }
}

void ZipDirectory::OpenEntry(int index) {
  ZipEntryHeader* header = GetHeader(index);
  m_pOpenedFile = header;
  m_bDataDescriptor = false;
  m_pStorage->SwitchToVolume(header->m_uDiskStart);
  m_pStorage->m_file.Seek(static_cast<int64_t>(header->m_uOffset + m_uBytesBeforeZip), CFile::begin);
  uint16_t extraLength = 0;
  bool dataDescriptor = false;
  if (!header->CheckLocal(*m_pStorage, extraLength, dataDescriptor))
    RaiseFailure(CZipException::codeBadZipFile, "local header does not match the central directory");
  m_pLocalExtraField.Release();
  if (extraLength) {
    int volume = m_pStorage->m_iCurrentVolume;
    m_pStorage->ReadBlock(m_pLocalExtraField.Allocate(extraLength), extraLength, true);
    if (m_pStorage->m_iCurrentVolume != volume) RaiseFailure(CZipException::codeBadZipFile);
  }
  if (!m_pStorage->IsSpanned()) {
    // The entry's data must be in the file before any of it is read.
    uint64_t dataEnd = m_pStorage->m_file.GetPosition() + header->m_uComprSize;
    if (dataEnd > m_pStorage->m_file.GetLength())
      RaiseFailure(CZipException::codeBadZipFile, "entry data runs past the end of the file");
  }
  m_bDataDescriptor = dataDescriptor;
}

void ZipDirectory::CloseEntry() {
  m_pLocalExtraField.Release();
  if (m_bDataDescriptor) {
    uint8_t buf[12];
    m_pStorage->ReadBlock(buf, 4, false);
    uint32_t skipped = 4;
    if (std::memcmp(buf, kDescriptorSignature, 4) != 0) {
      // A descriptor without its signature: those four bytes are its CRC.
      skipped = 0;
    }
    if (skipped) {
      m_pStorage->ReadBlock(buf, 12, false);
    } else {
      m_pStorage->ReadBlock(buf + 4, 8, false);
    }
    if (!m_pOpenedFile->MatchesCrcAndSizes(buf))
      RaiseFailure(CZipException::codeBadZipFile, "data descriptor does not match the central directory");
    m_bDataDescriptor = false;
    m_pOpenedFile = nullptr;
  }
}

void ZipDirectory::DropOpenEntry() {
  m_pLocalExtraField.Release();
  m_bDataDescriptor = false;
  m_pOpenedFile = nullptr;
}

void ZipDirectory::AddEntry(const ZipEntryHeader& header) {
  m_headers.push_back(std::make_unique<ZipEntryHeader>(header));
  m_pOpenedFile = m_headers.back().get();
  TruncateOldDirectory();
  m_pStorage->m_file.SeekToEnd();
  m_bDataDescriptor = m_pStorage->IsSpanned();
}

void ZipDirectory::TruncateOldDirectory() {
  if (!m_bOnDisk) return;
  m_pStorage->m_file.SetLength(m_uBytesBeforeZip + m_uOffset);
  m_bOnDisk = false;
}

void ZipDirectory::FinishEntry() {
  ZipEntryHeader* header = m_pOpenedFile;
  uint8_t buf[kDescriptorSize];
  if (!m_bDataDescriptor) {
    // The sizes are known only now: write them over the zeros that the local
    // header was written with.
    m_pStorage->Flush();
    m_pStorage->m_file.Seek(static_cast<int64_t>(header->m_uOffset) + 14, CFile::begin);
    header->StoreCrcAndSizes(buf);
    m_pStorage->WriteBlock(buf, 12, true);
  } else {
    std::memcpy(buf, kDescriptorSignature, 4);
    header->StoreCrcAndSizes(buf + 4);
    m_pStorage->WriteBlock(buf, kDescriptorSize, true);
  }
  header->m_uOffset -= static_cast<uint32_t>(m_uBytesBeforeZip);
  if (!m_pStorage->IsSpanned()) m_pStorage->Flush();
  m_pOpenedFile = nullptr;
}

uint32_t ZipDirectory::DirectorySize(bool whole) const {
  uint32_t size = kEndRecordSize + m_uCommentSize;
  if (whole) {
    for (const auto& header : m_headers) size += header->CentralSize();
  }
  return size;
}

void ZipDirectory::WriteDirectory() {
  if (m_bOnDisk) return;
  ZipStorage& storage = *m_pStorage;
  if (!storage.IsSpanned()) {
    storage.Flush();
    storage.m_file.SeekToEnd();
  }
  if (m_szComment.size() > 65535) m_szComment.resize(65535);
  m_uCommentSize = static_cast<uint16_t>(m_szComment.size());
  m_uEntries = static_cast<uint16_t>(m_headers.size());
  m_uSize = 0;

  bool converted = false;
  if (storage.IsSpanned() && storage.m_iCurrentVolume == 0) {
    uint64_t whole = 0;
    for (const auto& header : m_headers) whole += header->CentralSize();
    whole += kEndRecordSize + m_uCommentSize;
    uint64_t removed = kDescriptorSize * static_cast<uint64_t>(m_headers.size()) + 4;
    uint64_t needed = whole > removed ? whole - removed : 0;
    if (needed <= storage.VolumeRoomLeft()) {
      if (storage.m_iVolumeWritten == 0 && needed <= storage.BufferRoom()) {
        DropDataDescriptors(true);
      } else {
        storage.Flush();
        storage.m_file.Flush();
        // When the file cannot be mapped the descriptors stay; the archive is
        // still a valid one-volume archive.
        DropDataDescriptors(false);
      }
      converted = true;
    }
  }

  WriteEntries();
  m_uThisDisk = static_cast<uint16_t>(storage.m_iCurrentVolume);
  int volume = storage.m_iCurrentVolume;
  uint32_t endSize = WriteEndRecord();
  if (converted && storage.m_iCurrentVolume != 0) RaiseFailure(CZipException::codeBadZipFile);
  if (storage.m_iCurrentVolume != volume) {
    // The end record went whole to a new volume: it must name that volume.
    m_uThisDisk = static_cast<uint16_t>(storage.m_iCurrentVolume);
    if (m_headers.empty()) {
      m_uDirDisk = m_uThisDisk;
      m_uOffset = 0;
    } else {
      m_uDiskEntries = 0;
    }
    if (storage.m_iBuffered >= endSize) {
      storage.m_iBuffered -= endSize;
    } else {
      storage.Flush();
      storage.m_iVolumeWritten -= endSize;
      storage.m_file.SeekToBegin();
    }
    WriteEndRecord();
  }
}

void ZipDirectory::WriteEntries() {
  ZipStorage& storage = *m_pStorage;
  m_uDiskEntries = 0;
  m_uDirDisk = static_cast<uint16_t>(storage.m_iCurrentVolume);
  uint64_t offset = storage.LogicalPosition() - m_uBytesBeforeZip;
  if (offset > 0xFFFFFFFFu) RaiseFailure(0, "the archive would exceed 4 GiB");
  m_uOffset = static_cast<uint32_t>(offset);
  uint64_t size = 0;
  int lastVolume = storage.m_iCurrentVolume;
  for (size_t i = 0; i < m_headers.size(); ++i) {
    size += m_headers[i]->WriteCentral(storage);
    if (storage.m_iCurrentVolume == lastVolume) {
      ++m_uDiskEntries;
    } else {
      m_uDiskEntries = 1;
      if (i == 0) {
        m_uOffset = 0;
        m_uDirDisk = static_cast<uint16_t>(storage.m_iCurrentVolume);
      }
      lastVolume = storage.m_iCurrentVolume;
    }
  }
  if (size > 0xFFFFFFFFu) RaiseFailure(0, "the central directory would exceed 4 GiB");
  m_uSize = static_cast<uint32_t>(size);
}

uint32_t ZipDirectory::WriteEndRecord() {
  uint32_t size = kEndRecordSize + m_uCommentSize;
  std::vector<uint8_t> block(size);
  uint8_t* p = block.data();
  std::memcpy(p, kEndSignature, 4);
  Put16(p + 4, m_uThisDisk);
  Put16(p + 6, m_uDirDisk);
  Put16(p + 8, m_uDiskEntries);
  Put16(p + 10, m_uEntries);
  Put32(p + 12, m_uSize);
  Put32(p + 16, m_uOffset);
  Put16(p + 20, m_uCommentSize);
  if (m_uCommentSize) std::memcpy(p + kEndRecordSize, m_szComment.data(), m_uCommentSize);
  m_pStorage->WriteBlock(p, size, true);
  return size;
}

bool ZipDirectory::DropDataDescriptors(bool fromBuffer) {
  ZipStorage& storage = *m_pStorage;
  ZipFileMapping mapping;
  uint8_t* data = nullptr;
  uint64_t dataLength = 0;
  if (fromBuffer) {
    data = storage.m_pWriteBuffer.Data();
    dataLength = storage.m_iBuffered;
  } else {
    if (!mapping.CreateMapping(storage.m_file.GetFilePath())) return false;
    data = mapping.GetMappedMemory();
    dataLength = mapping.GetSize();
  }
  // Our own entries lie in order, each followed by its 16-byte descriptor.
  for (size_t i = 0; i < m_headers.size(); ++i) {
    uint64_t start = m_headers[i]->m_uOffset;
    uint64_t end = i + 1 < m_headers.size() ? m_headers[i + 1]->m_uOffset : dataLength;
    if (end > dataLength || start + 30 + kDescriptorSize > end) return false;
  }
  uint64_t writePos = 0;
  uint32_t removed = 4;
  for (size_t i = 0; i < m_headers.size(); ++i) {
    ZipEntryHeader& header = *m_headers[i];
    uint64_t start = header.m_uOffset;
    uint64_t end = i + 1 < m_headers.size() ? m_headers[i + 1]->m_uOffset : dataLength;
    header.m_uFlag &= static_cast<uint16_t>(~8u);
    Put16(data + start + 6, header.m_uFlag);
    header.StoreCrcAndSizes(data + start + 14);
    uint64_t length = end - start - kDescriptorSize;
    std::memmove(data + writePos, data + start, length);
    writePos += length;
    header.m_uOffset -= removed;
    removed += kDescriptorSize;
  }
  if (m_headers.empty()) writePos = 0;
  if (fromBuffer) {
    storage.m_iBuffered = static_cast<uint32_t>(writePos);
  } else {
    mapping.RemoveMapping();
    storage.m_file.SetLength(writePos);
    storage.m_iVolumeWritten = writePos;
    storage.m_file.Seek(static_cast<int64_t>(writePos), CFile::begin);
  }
  return true;
}
