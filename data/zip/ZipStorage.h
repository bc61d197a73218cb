// The archive file underneath a ZipArchive: block reads and buffered block
// writes, and the volumes of an archive that is spread over several files.
#pragma once

#include <cstdint>
#include <string>

#include "ZipBigFile.h"
#include "ZipByteBuffer.h"

// Asked before a volume on a removable disk is used: `code` is the number of
// bytes needed on a new disk, -1 to ask for the disk of a volume to read, -2
// when the disk already holds a file of the archive's name, -3 when its label
// cannot be set, -4 when the volume file cannot be created. False declines.
using ZipDiskChangeCallback = bool (*)(int volume, int code, void* data);

class ZipStorage {
 public:
  enum SpanMode {
    spanNone = 0,          // a plain archive
    spanRemovable = 1,     // volumes on removable disks
    spanFixed = 2,         // volumes of a fixed size in one folder
    spanUnknown = 3,       // opened, end record not yet read
    spanUnknownSized = 4,  // opened with a volume size, end record not yet read
  };

  ZipStorage();
  virtual ~ZipStorage();
  ZipStorage(const ZipStorage&) = delete;
  ZipStorage& operator=(const ZipStorage&) = delete;

  // Opens the archive file for the archive's open mode (0 open, 1 open for
  // changing, 2 create, 3 create spanned). Throws CFileException when the
  // file cannot be opened and CZipException for spanning that cannot be done.
  void Open(const std::string& path, int openMode, int volumeSize);
  // Writes what is buffered (not after an error), closes the file and, for a
  // new archive of fixed-size volumes, names its last volume "<title>.zip".
  void Close(bool afterError);

  // Settles the spanning mode of an opened archive from the volume number of
  // its end record, which is also the number of its last volume.
  void SettleSpanMode(int lastVolume);

  // Reads `size` bytes, going on in the next volume where one ends. With
  // `atOnce` the block must come from one volume.
  uint32_t ReadBlock(void* buffer, uint32_t size, bool atOnce);
  // Buffers `size` bytes, starting new volumes where the current one is full.
  // With `atOnce` the block is kept whole on one volume.
  void WriteBlock(const void* buffer, uint32_t size, bool atOnce);
  void AppendToBuffer(const void* buffer, uint32_t size);
  // Writes the buffered bytes to the archive file.
  void Flush();

  uint32_t VolumeRoomLeft() const;
  uint32_t BufferRoom() const;
  // Where the next byte written will be: file position plus buffered bytes.
  uint64_t LogicalPosition() const;

  // Makes volume `volume` the current one for reading.
  void SwitchToVolume(int volume);
  std::string RequestDisk();
  std::string VolumePathForReading();
  // Starts the next volume of a spanned archive being created.
  void NextVolume(uint32_t needed);

  [[noreturn]] void RaiseFailure(int code, const std::string& detail = {}) const;

  bool IsSpanned() const { return m_iSpanMode == spanRemovable || m_iSpanMode == spanFixed; }
  bool IsReadOnly() const { return m_bReadOnly; }
  const std::string& GetArchivePath() const { return m_szArchivePath; }
  std::string FixedVolumePath(int volume) const;

  int m_iWriteBufferSize = 65535;
  void* m_pCallbackData = nullptr;
  CBigFile m_file;
  int m_iSpanMode = spanNone;
  ZipDiskChangeCallback m_pChangeDiskFunc = nullptr;
  // Fixed-size volumes being created: the volume size. An existing spanned
  // archive: the number of its last volume.
  int m_iVolumeSize = 0;
  uint32_t m_iBuffered = 0;
  uint32_t m_iVolumeRoom = 0;
  ZipByteBuffer m_pWriteBuffer;
  uint64_t m_iVolumeWritten = 0;
  bool m_bNewSpan = false;
  int m_iCurrentVolume = -1;

 private:
  std::string m_szArchivePath;
  bool m_bReadOnly = false;
};
