/*
 * Reads and writes byte streams over a POSIX descriptor or a block of memory, and turns failed
 * system calls into exceptions that carry a cause, the errno and the path. A descriptor file must
 * be opened first; its reads, writes and seeks then keep a cached offset in step with the
 * kernel's, and an I/O error marks that offset unknown until a seek or position query succeeds. A
 * memory file needs no opening: it works on a caller's block or its own, and growth moves it from
 * the first to the second.
 */
#include "File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The base class is built first and copies the name into the message, so moving fileName into
// m_strFileName afterwards loses nothing. A pipe at /tmp/p, refused with cause 15 and no errno,
// gives "file error 15 (not a regular file): /tmp/p".
CFileException::CFileException(int cause, int osError, std::string fileName)
    : CException("file error " + std::to_string(cause) +
                 (osError                   ? std::string(" (") + std::strerror(osError) + ")"
                  : cause == notRegularFile ? std::string(" (not a regular file)")
                                            : std::string()) +
                 (fileName.empty() ? "" : ": " + fileName)),
      m_cause(cause),
      m_lOsError(osError),
      m_strFileName(std::move(fileName)) {}

int CFileException::CauseFromErrno(int err) {
  switch (err) {
    case 0:
      return none;
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
      return badPath;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return accessDenied;
    case EBADF:
      return invalidFile;
    case ESPIPE:
      return badSeek;
    case EIO:
      return hardIO;
    case EAGAIN:
      return lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return diskFull;
    default:
      return genericException;
  }
}

CArchiveException::CArchiveException(int cause, std::string fileName)
    : CException("archive error " + std::to_string(cause) + (cause == endOfFile ? " (end of file)" : "") +
                 (fileName.empty() ? "" : ": " + fileName)),
      m_cause(cause),
      m_strFileName(std::move(fileName)) {}

CFile::CFile(const std::string& path, unsigned flags) {
  CFileException error;
  // Open leaves no descriptor behind when it fails. That matters here, because the destructor does
  // not run for an object whose constructor throws.
  if (!Open(path, flags, &error)) throw error;
}

CFile::~CFile() {
  // Does not go through Close, which can throw: an exception leaving a destructor ends the
  // program.
  if (m_fd >= 0) ::close(m_fd);
}

bool CFile::Open(const std::string& path, unsigned flags, CFileException* error) {
  // The old file is closed before the new path is looked at, so a failed Open leaves the object
  // closed, not on its former file.
  if (m_fd >= 0) Abort();
  auto refuse = [&](int cause, int err) {
    if (error) *error = CFileException(cause, err, path);
    return false;
  };
  // Only regular files are documents. A named pipe waits in open(2) for a
  // writer (or a reader) for as long as there is none, a device may wait
  // for its line, and either would stop the thread that opens it; they are
  // refused before they are opened.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return refuse(S_ISDIR(st.st_mode) ? CFileException::accessDenied : CFileException::notRegularFile,
                  S_ISDIR(st.st_mode) ? EISDIR : 0);
  int oflags = O_CLOEXEC | O_NONBLOCK;
  switch (flags & 3) {
    case modeRead:
      oflags |= O_RDONLY;
      break;
    case modeWrite:
      oflags |= O_WRONLY;
      break;
    default:
      oflags |= O_RDWR;
      break;
  }
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    // modeCreate alone empties an existing file; with modeNoTruncate the content stays and a file
    // is created only when it is missing.
    if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
  }
  // Without O_NONBLOCK a pipe put in the file's place since the stat would
  // still block here; what was opened is checked again below.
  int fd = ::open(path.c_str(), oflags, 0666);
  if (fd < 0) return refuse(CFileException::CauseFromErrno(errno), errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    return refuse(folder ? CFileException::accessDenied : CFileException::notRegularFile, folder ? EISDIR : 0);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m_fd = fd;
  m_path = path;
  m_position = 0;
  return true;
}

void CFile::ThrowErrno(int err) const { throw CFileException(CFileException::CauseFromErrno(err), err, m_path); }

unsigned CFile::Read(void* buffer, unsigned count) {
  if (m_fd < 0) throw CFileException(CFileException::invalidFile, EBADF, m_path);
  auto* p = static_cast<char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    ssize_t n = ::read(m_fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Earlier rounds of the loop may have moved the kernel's offset, and the throw discards the
      // count in done, so the cached offset no longer tells where the descriptor stands.
      m_position = kUnknownPosition;
      ThrowErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<unsigned>(n);
  }
  if (m_position != kUnknownPosition) m_position += done;
  return done;
}

void CFile::Write(const void* buffer, unsigned count) {
  if (m_fd < 0) throw CFileException(CFileException::invalidFile, EBADF, m_path);
  const auto* p = static_cast<const char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    // write may take fewer bytes than asked: if 6 of 10 are taken, the next round sends the
    // remaining 4 from p + 6.
    ssize_t n = ::write(m_fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_position = kUnknownPosition;
      ThrowErrno(errno);
    }
    done += static_cast<unsigned>(n);
  }
  if (m_position != kUnknownPosition) m_position += done;
}

uint64_t CFile::Seek(int64_t offset, unsigned from) {
  if (m_fd < 0) throw CFileException(CFileException::invalidFile, EBADF, m_path);
  // Readers seek to where they are often (a step back over a word, a
  // table read in place): that costs no call.
  if (m_position != kUnknownPosition &&
      ((from == begin && offset >= 0 && static_cast<uint64_t>(offset) == m_position) ||
       (from == current && offset == 0)))
    return m_position;
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(m_fd, offset, whence);
  if (pos < 0) {
    m_position = kUnknownPosition;
    ThrowErrno(errno);
  }
  m_position = static_cast<uint64_t>(pos);
  return m_position;
}

uint64_t CFile::GetPosition() const {
  if (m_fd < 0) throw CFileException(CFileException::invalidFile, EBADF, m_path);
  if (m_position != kUnknownPosition) return m_position;
  off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
  if (pos < 0) ThrowErrno(errno);
  m_position = static_cast<uint64_t>(pos);
  return m_position;
}

uint64_t CFile::GetLength() const {
  struct stat st {};
  // On a closed file fstat is not called, so errno would be a leftover of some earlier call; EBADF
  // is passed instead.
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) ThrowErrno(m_fd < 0 ? EBADF : errno);
  return static_cast<uint64_t>(st.st_size);
}

void CFile::SetLength(uint64_t length) {
  if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(length)) != 0) ThrowErrno(m_fd < 0 ? EBADF : errno);
}

void CFile::Flush() {
  // Writes go straight to the descriptor; the kernel holds them from here.
}

void CFile::Close() {
  if (m_fd < 0) return;
  int fd = m_fd;
  // Cleared before the close, so that after a throw the object counts as closed and its destructor
  // does not close the same number again, which another open may have been given meanwhile.
  m_fd = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}

void CFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

std::string CFile::GetFileName() const {
  auto pos = m_path.find_last_of("/\\");
  return pos == std::string::npos ? m_path : m_path.substr(pos + 1);
}

// ---------------------------------------------------------------------------

CMemFile::CMemFile(unsigned growBytes) : m_growBytes(growBytes ? growBytes : 1024) {}

CMemFile::CMemFile(uint8_t* buffer, unsigned size, unsigned growBytes) : m_growBytes(growBytes) {
  Attach(buffer, size, growBytes);
}

void CMemFile::Attach(uint8_t* buffer, unsigned size, unsigned growBytes) {
  m_own.clear();
  m_attached = buffer;
  m_capacity = size;
  m_length = size;
  m_position = 0;
  m_growBytes = growBytes;
}

// Also returns null after an attached file has grown, since Reserve has then dropped the caller's
// pointer. m_growBytes stays as it was: with 0, a later write to the emptied file throws diskFull.
uint8_t* CMemFile::Detach() {
  uint8_t* block = m_attached;
  m_attached = nullptr;
  m_own.clear();
  m_capacity = m_length = m_position = 0;
  return block;
}

bool CMemFile::Open(const std::string&, unsigned, CFileException* error) {
  // A memory file has no path to open.
  if (error) *error = CFileException(CFileException::genericException);
  return false;
}

unsigned CMemFile::Read(void* buffer, unsigned count) {
  // Seek may have put the position past the end, where the unsigned subtraction below would wrap
  // around to a huge count.
  if (m_position >= m_length) return 0;
  uint64_t n = std::min<uint64_t>(count, m_length - m_position);
  std::memcpy(buffer, GetData() + m_position, n);
  m_position += n;
  return static_cast<unsigned>(n);
}

void CMemFile::Reserve(uint64_t needed) {
  if (needed <= m_capacity) return;
  if (m_growBytes == 0) throw CFileException(CFileException::diskFull);
  // Rounds up to whole steps: 1500 bytes needed in steps of 1024 give 2523 / 1024 = 2 steps, so
  // 2048 bytes.
  uint64_t capacity = (needed + m_growBytes - 1) / m_growBytes * m_growBytes;
  if (m_attached) {
    // Leave the caller's block untouched and continue in a block of our own.
    m_own.assign(m_attached, m_attached + m_length);
    m_attached = nullptr;
  }
  m_own.resize(capacity);
  m_capacity = capacity;
}

void CMemFile::Write(const void* buffer, unsigned count) {
  if (count == 0) return;
  // Reserve may move the content to another block, so Block() has to be called after it. If it
  // throws, position and length are still unchanged.
  Reserve(m_position + count);
  std::memcpy(Block() + m_position, buffer, count);
  m_position += count;
  m_length = std::max(m_length, m_position);
}

uint64_t CMemFile::Seek(int64_t offset, unsigned from) {
  int64_t base = from == begin     ? 0
                 : from == current ? static_cast<int64_t>(m_position)
                                   : static_cast<int64_t>(m_length);
  int64_t pos = base + offset;
  if (pos < 0) throw CFileException(CFileException::badSeek, EINVAL);
  // A position past the end is allowed and grows nothing by itself; the next Write does.
  m_position = static_cast<uint64_t>(pos);
  return m_position;
}

void CMemFile::SetLength(uint64_t length) {
  Reserve(length);
  if (length > m_length) std::memset(Block() + m_length, 0, length - m_length);
  m_length = length;
  // Unlike CFile, whose offset stays put when the file shrinks, the position is pulled back to the
  // new end.
  m_position = std::min(m_position, m_length);
}

void CMemFile::Close() {
  m_own.clear();
  m_own.shrink_to_fit();
  m_attached = nullptr;
  m_capacity = m_length = m_position = 0;
}
