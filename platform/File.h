// Files as byte streams: CFile over a file descriptor and CMemFile over a
// block of memory. Both are what CArchive reads and writes through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Object.h"

class CFile : public CObject {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition : unsigned { begin = 0, current = 1, end = 2 };

  CFile() = default;
  // Opens at once; throws CFileException when that fails.
  CFile(const std::string& path, unsigned flags);
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // False (and `error` filled when given) when the file cannot be opened.
  // Only a regular file opens: a folder is refused (accessDenied), a pipe,
  // socket or device too (notRegularFile) before it is opened, so no open
  // waits for a peer. The share flags are accepted and ignored: POSIX has no
  // share modes.
  virtual bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr);
  // Bytes actually read; fewer than asked only at the end of the file.
  // Throws CFileException on an I/O error.
  virtual unsigned Read(void* buffer, unsigned count);
  // Writes all bytes or throws CFileException.
  virtual void Write(const void* buffer, unsigned count);
  virtual uint64_t Seek(int64_t offset, unsigned from);
  virtual uint64_t GetPosition() const;
  virtual uint64_t GetLength() const;
  virtual void SetLength(uint64_t length);
  virtual void Flush();
  // Closes; throws CFileException when the close reports an error.
  virtual void Close();
  // Closes and ignores every error.
  virtual void Abort();
  virtual bool IsOpen() const { return m_fd >= 0; }

  void SeekToBegin() { Seek(0, begin); }
  uint64_t SeekToEnd() { return Seek(0, end); }
  const std::string& GetFilePath() const { return m_path; }
  // The part of the path behind the last separator.
  std::string GetFileName() const;

 protected:
  [[noreturn]] void ThrowErrno(int err) const;

 private:
  static constexpr uint64_t kUnknownPosition = UINT64_MAX;

  int m_fd = -1;
  std::string m_path;
  // The descriptor's offset as this object moved it, so that a reader asking
  // where it is (as record readers do at every block) costs no system call;
  // unknown after an error.
  mutable uint64_t m_position = kUnknownPosition;
};

// A file in memory: either its own growable block, or a caller's block that
// it reads and overwrites in place without ever growing it.
class CMemFile : public CFile {
 public:
  explicit CMemFile(unsigned growBytes = 1024);
  CMemFile(uint8_t* buffer, unsigned size, unsigned growBytes = 0);
  ~CMemFile() override = default;

  // Wraps a caller's block. With growBytes 0 the file never grows beyond it
  // (a write past its end throws CFileException::diskFull); otherwise the
  // content is copied into an own block on the first growth.
  void Attach(uint8_t* buffer, unsigned size, unsigned growBytes = 0);
  // Gives up an attached block (which stays the caller's) and empties the
  // file; returns the block, or null when none was attached.
  uint8_t* Detach();

  bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr) override;
  unsigned Read(void* buffer, unsigned count) override;
  void Write(const void* buffer, unsigned count) override;
  uint64_t Seek(int64_t offset, unsigned from) override;
  uint64_t GetPosition() const override { return m_position; }
  uint64_t GetLength() const override { return m_length; }
  void SetLength(uint64_t length) override;
  void Flush() override {}
  void Close() override;
  void Abort() override { Close(); }
  bool IsOpen() const override { return true; }

  // The content, m_length bytes.
  const uint8_t* GetData() const { return m_attached ? m_attached : m_own.data(); }
  std::vector<uint8_t> GetBytes() const { return {GetData(), GetData() + m_length}; }

 private:
  uint8_t* Block() { return m_attached ? m_attached : m_own.data(); }
  void Reserve(uint64_t needed);

  std::vector<uint8_t> m_own;
  uint8_t* m_attached = nullptr;
  uint64_t m_capacity = 0;
  uint64_t m_length = 0;
  uint64_t m_position = 0;
  unsigned m_growBytes;
};
