// ZipArchive: reads, extracts and writes zip archives (stored and deflated
// entries; archives split into fixed-size volumes).
//
// Every failure throws CZipException (CFileException for errors of the
// underlying files); a false result only reports the refusals documented
// below. After a failure the caller closes the archive with Close(true).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "ZipDirectory.h"
#include "ZipEntryHeader.h"
#include "ZipException.h"
#include "ZipStorage.h"

struct ZipStreamState;

class ZipArchive {
 public:
  enum OpenMode {
    zipOpen = 0,        // read an existing archive
    zipOpenChange = 1,  // read an existing archive and add entries to it
    zipCreate = 2,      // create a plain archive
    zipCreateSpan = 3,  // create an archive in volumes of `volumeSize` bytes
  };
  // Entries an archive can hold.
  static constexpr int kMaxEntries = 65535;

  ZipArchive();
  // Frees what zlib still holds; does not finish the archive (call Close).
  virtual ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens or creates the archive at `path`. A failure leaves it closed.
  void Open(const std::string& path, int mode = zipOpen, int volumeSize = 0);
  // Finishes an open entry and writes the central directory, unless closing
  // after an error; then closes the archive.
  void Close(bool afterError = false);

  // The disk-change callback for spanning over removable disks.
  void SetSpanCallback(ZipDiskChangeCallback callback, void* data = nullptr);

  int GetCount() const;
  // Index of the first entry of that name, -1 when none or no archive is open.
  int FindFile(const std::string& name, bool caseSensitive = false) const;
  // A copy of the entry's header with its name as the program shows it;
  // false when no archive is open or the index is invalid.
  bool GetFileInfo(ZipEntryHeader& info, int index) const;
  bool IsEntryFolder(int index) const;
  // True when no archive is open (`which` set) or its file has no handle.
  bool IsNotOpen(bool which = true) const;

  // Opens an entry for reading; false for an invalid index, a spanned
  // archive being created, or while another entry is open.
  bool OpenFile(int index);
  // Up to `size` uncompressed bytes of the open entry; 0 at its end.
  uint32_t ReadFile(void* buffer, uint32_t size);
  // Ends reading; checks the CRC-32 when the entry was read to its end and,
  // with a path, gives that file the entry's attributes and time. False when
  // no entry is open for reading.
  bool CloseFile(const std::string& path = {});
  bool CloseFile(CFile& file);
  // Extracts an entry below `folder`, recreating the folders in its name.
  // Names that would leave `folder` are refused with CZipException.
  bool ExtractFile(int index, const std::string& folder, uint32_t bufferSize = 65535);

  // Begins a new entry from `header` (name, attributes, time, extra field,
  // comment); with `sourcePath` the time and attributes are that file's.
  // False when nothing could be begun, and also when the source file's
  // attributes could not be read (the entry is then begun all the same).
  bool OpenNewFile(ZipEntryHeader& header, int level = -1, const std::string& sourcePath = {});
  bool WriteEntryData(const void* buffer, uint32_t size);
  // Finishes the entry being added; false when none is.
  bool CloseNewFile();
  // Adds a disk file under its file name, compressed at `level`.
  bool AddNewFile(const std::string& path, int level = -1, uint32_t bufferSize = 65535);

  ZipEntryHeader* OpenEntryHeader() const { return m_centralDir.m_pOpenedFile; }

  // Names are converted between the OEM code page and UTF-8.
  bool m_bOemConversion = true;
  // Backslashes in names are taken as folder separators.
  bool m_bSlashConversion = true;
  // zlib's memory is tracked so that an interrupted stream can be freed.
  bool m_bTrackZlibMemory = true;

 private:
  [[noreturn]] void RaiseFailure(int code, const std::string& detail = {}) const;
  void CheckZlibResult(int result) const;
  void EndStream();
  void EndReading();
  std::string DisplayName(const ZipEntryHeader& header) const;
  std::string StoredName(const std::string& name) const;
  void ApplyAttributes(const std::string& path, const ZipEntryHeader& header) const;

  ZipStorage m_storage;
  ZipDirectory m_centralDir;
  std::unique_ptr<ZipStreamState> m_info;
  // 0 no entry open, 1 adding an entry, -1 reading an entry.
  int8_t m_iFileOpened = 0;
  std::unordered_set<void*> m_list;
};
