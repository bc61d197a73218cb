// The central directory of an archive: its end record, its entry headers,
// and the entry that is open for reading or being added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZipByteBuffer.h"
#include "ZipEntryHeader.h"

class ZipStorage;

class ZipDirectory {
 public:
  ZipDirectory() = default;
  ZipDirectory(const ZipDirectory&) = delete;
  ZipDirectory& operator=(const ZipDirectory&) = delete;
  virtual ~ZipDirectory();

  void Init(ZipStorage* storage) { m_pStorage = storage; }
  void Reset();
  void DeleteHeaders();
  bool IsIndexValid(int index) const { return index >= 0 && static_cast<size_t>(index) < m_headers.size(); }
  int GetCount() const { return static_cast<int>(m_headers.size()); }
  ZipEntryHeader* GetHeader(int index) const { return m_headers[static_cast<size_t>(index)].get(); }

  // Finds and reads the end record, settles the storage's spanning mode and
  // reads the entry headers.
  void Read();
  void ReadEntries();
  // Positions the storage at the data of entry `index`.
  void OpenEntry(int index);
  // Checks the data descriptor behind the entry just read (the storage must
  // stand right behind its data).
  void CloseEntry();
  // Forgets the open entry without reading anything further.
  void DropOpenEntry();
  // Appends a copy of `header` as the entry being added.
  void AddEntry(const ZipEntryHeader& header);
  void TruncateOldDirectory();
  // Records the CRC and sizes of the entry just added.
  void FinishEntry();
  void WriteDirectory();
  void WriteEntries();
  uint32_t WriteEndRecord();
  uint32_t DirectorySize(bool whole) const;
  // Rewrites a spanned archive that fits on its first volume as a plain one.
  bool DropDataDescriptors(bool fromBuffer);

  [[noreturn]] void RaiseFailure(int code, const std::string& detail = {}) const;

  uint16_t m_uThisDisk = 0;
  uint16_t m_uDirDisk = 0;
  uint16_t m_uDiskEntries = 0;
  uint16_t m_uEntries = 0;
  uint32_t m_uSize = 0;
  uint32_t m_uOffset = 0;
  uint16_t m_uCommentSize = 0;
  std::string m_szComment;
  ZipEntryHeader* m_pOpenedFile = nullptr;
  ZipStorage* m_pStorage = nullptr;
  uint64_t m_uEndOffset = 0;
  uint64_t m_uBytesBeforeZip = 0;
  int m_iBufferSize = 32768;
  bool m_bOnDisk = false;
  std::vector<std::unique_ptr<ZipEntryHeader>> m_headers;
  ZipByteBuffer m_pLocalExtraField;
  bool m_bDataDescriptor = false;
};
