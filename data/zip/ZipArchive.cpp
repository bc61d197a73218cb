#include "ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ZipPath.h"
#include "ZipStreamState.h"

namespace {

constexpr int kHostUnix = 3;
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrFolder = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint16_t kFlagUtf8Name = 0x800;

// zlib's memory comes from here; with a list as opaque pointer every block
// is recorded, so that a stream abandoned after a failure can still be freed.
voidpf ZipAlloc(voidpf opaque, uInt items, uInt size) {
  if (size != 0 && items > SIZE_MAX / size) return nullptr;
  void* block = std::malloc(static_cast<size_t>(items) * size);
  if (block && opaque) {
    try {
      static_cast<std::unordered_set<void*>*>(opaque)->insert(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
      return nullptr;
    }
  }
  return block;
}

void ZipFree(voidpf opaque, voidpf address) {
  if (opaque) static_cast<std::unordered_set<void*>*>(opaque)->erase(address);
  std::free(address);
}

// The DOS attributes of a disk file; false when it cannot be looked at.
bool DiskAttributes(const std::string& path, uint32_t& attributes, time_t& modified) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  modified = st.st_mtime;
  if (S_ISDIR(st.st_mode)) {
    attributes = kAttrFolder;
  } else {
    attributes = kAttrArchive;
    if (!(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  }
  return true;
}

void WriteAll(int fd, const uint8_t* data, size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      throw CFileException(CFileException::CauseFromErrno(err), err, path);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

ZipArchive::ZipArchive() : m_info(std::make_unique<ZipStreamState>()) { m_centralDir.Init(&m_storage); }

ZipArchive::~ZipArchive() {
  EndStream();
  for (void* block : m_list) std::free(block);
  m_list.clear();
}

void ZipArchive::SetSpanCallback(ZipDiskChangeCallback callback, void* data) {
  m_storage.m_pChangeDiskFunc = callback;
  m_storage.m_pCallbackData = data;
}

bool ZipArchive::IsNotOpen(bool which) const {
  return which ? m_storage.m_iCurrentVolume == -1 : !m_storage.m_file.IsOpen();
}

void ZipArchive::RaiseFailure(int code, const std::string& detail) const {
  throw CZipException(CZipException::ZipErrToCause(code), IsNotOpen() ? std::string() : m_storage.GetArchivePath(),
                      detail);
}

void ZipArchive::CheckZlibResult(int result) const {
  if (result == Z_OK || result == Z_NEED_DICT) return;
  RaiseFailure(result);
}

void ZipArchive::EndStream() {
  if (m_info->m_bInflating) inflateEnd(&m_info->m_stream);
  if (m_info->m_bDeflating) deflateEnd(&m_info->m_stream);
  m_info->m_bInflating = m_info->m_bDeflating = false;
  m_info->m_pBuffer.Release();
}

void ZipArchive::EndReading() {
  EndStream();
  m_centralDir.DropOpenEntry();
  m_iFileOpened = 0;
}

void ZipArchive::Open(const std::string& path, int mode, int volumeSize) {
  if (!IsNotOpen()) RaiseFailure(0, "an archive is already open");
  m_centralDir.Reset();
  m_centralDir.DeleteHeaders();
  m_iFileOpened = 0;
  m_storage.Open(path, mode, volumeSize);
  try {
    if (mode == zipOpen || mode == zipOpenChange) m_centralDir.Read();
  } catch (...) {
    m_storage.Close(true);
    m_centralDir.DeleteHeaders();
    m_centralDir.Reset();
    throw;
  }
}

void ZipArchive::Close(bool afterError) {
  if (IsNotOpen()) return;
  auto discard = [this] {
    EndStream();
    m_iFileOpened = 0;
    m_centralDir.DeleteHeaders();
    m_centralDir.Reset();
  };
  if (!afterError) {
    try {
      if (m_iFileOpened == 1)
        CloseNewFile();
      else if (m_iFileOpened == -1)
        CloseFile();
      m_centralDir.WriteDirectory();
    } catch (...) {
      discard();
      m_storage.Close(true);
      throw;
    }
  }
  discard();
  m_storage.Close(afterError);
}

int ZipArchive::GetCount() const { return m_centralDir.GetCount(); }

std::string ZipArchive::DisplayName(const ZipEntryHeader& header) const {
  std::string name = header.m_szFileName;
  // Names flagged as UTF-8, and names from Unix systems, are in the
  // program's own encoding already.
  if (m_bOemConversion && !(header.m_uFlag & kFlagUtf8Name) && header.HostSystem() != kHostUnix)
    name = ZipOemToUtf8(name);
  if (m_bSlashConversion) std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string ZipArchive::StoredName(const std::string& name) const {
  std::string stored = name;
  if (m_bSlashConversion) std::replace(stored.begin(), stored.end(), '\\', '/');
  if (m_bOemConversion) stored = ZipUtf8ToOem(stored);
  return stored;
}

int ZipArchive::FindFile(const std::string& name, bool caseSensitive) const {
  if (IsNotOpen()) return -1;
  for (int i = 0; i < GetCount(); ++i) {
    std::string entry = DisplayName(*m_centralDir.GetHeader(i));
    int cmp = caseSensitive ? std::strcoll(entry.c_str(), name.c_str()) : ::strcasecmp(entry.c_str(), name.c_str());
    if (cmp == 0) return i;
  }
  return -1;
}

bool ZipArchive::GetFileInfo(ZipEntryHeader& info, int index) const {
  if (IsNotOpen() || !m_centralDir.IsIndexValid(index)) return false;
  info = *m_centralDir.GetHeader(index);
  info.m_szFileName = DisplayName(info);
  return true;
}

bool ZipArchive::IsEntryFolder(int index) const {
  if (IsNotOpen() || !m_centralDir.IsIndexValid(index)) return false;
  return ZipIsFolderAttribute(m_centralDir.GetHeader(index)->m_uExternalAttr);
}

bool ZipArchive::OpenFile(int index) {
  if (IsNotOpen() || !m_centralDir.IsIndexValid(index)) return false;
  if (m_storage.m_bNewSpan || m_iFileOpened != 0) return false;
  ZipStreamState& s = *m_info;
  s.AllocateBuffer();
  try {
    m_centralDir.OpenEntry(index);
    ZipEntryHeader* header = m_centralDir.m_pOpenedFile;
    if (header->m_uMethod != 0 && header->m_uMethod != 8)
      RaiseFailure(CZipException::codeBadZipFile, "unsupported compression method");
    s.m_stream = z_stream{};
    if (header->m_uMethod == 8) {
      s.m_stream.zalloc = ZipAlloc;
      s.m_stream.zfree = ZipFree;
      s.m_stream.opaque = m_bTrackZlibMemory ? &m_list : nullptr;
      CheckZlibResult(inflateInit2(&s.m_stream, -MAX_WBITS));
      s.m_bInflating = true;
    }
    s.m_uComprLeft = header->m_uComprSize;
    s.m_uUncomprLeft = header->m_uUncomprSize;
    s.m_uCrc32 = 0;
    s.m_stream.total_out = 0;
    s.m_stream.avail_in = 0;
  } catch (...) {
    EndReading();
    throw;
  }
  m_iFileOpened = -1;
  return true;
}

uint32_t ZipArchive::ReadFile(void* buffer, uint32_t size) {
  if (m_iFileOpened != -1 || !buffer || size == 0) return 0;
  ZipStreamState& s = *m_info;
  z_stream& z = s.m_stream;
  const bool stored = m_centralDir.m_pOpenedFile->m_uMethod == 0;
  z.next_out = static_cast<Bytef*>(buffer);
  z.avail_out = std::min(size, s.m_uUncomprLeft);
  uint32_t count = 0;
  while (z.avail_out != 0) {
    if (z.avail_in == 0 && s.m_uComprLeft != 0) {
      uint32_t n = std::min(static_cast<uint32_t>(s.m_iBufferSize), s.m_uComprLeft);
      m_storage.ReadBlock(s.m_pBuffer.Data(), n, false);
      s.m_uComprLeft -= n;
      z.next_in = s.m_pBuffer.Data();
      z.avail_in = n;
    }
    if (stored) {
      // The data ran out before the size that the header promised.
      if (z.avail_in == 0) RaiseFailure(CZipException::codeBadZipFile, "stored entry is shorter than its size");
      uint32_t n = std::min(z.avail_out, z.avail_in);
      std::memcpy(z.next_out, z.next_in, n);
      s.m_uCrc32 = static_cast<uint32_t>(crc32(s.m_uCrc32, z.next_out, n));
      s.m_uUncomprLeft -= n;
      z.avail_in -= n;
      z.avail_out -= n;
      z.next_in += n;
      z.next_out += n;
      z.total_out += n;
      count += n;
    } else {
      uLong before = z.total_out;
      Bytef* out = z.next_out;
      int result = inflate(&z, Z_SYNC_FLUSH);
      auto produced = static_cast<uint32_t>(z.total_out - before);
      s.m_uCrc32 = static_cast<uint32_t>(crc32(s.m_uCrc32, out, produced));
      s.m_uUncomprLeft -= produced;
      count += produced;
      if (result == Z_STREAM_END) {
        if (s.m_uUncomprLeft != 0)
          RaiseFailure(CZipException::codeBadZipFile, "compressed data ends before the entry's size");
        return count;
      }
      if (result == Z_BUF_ERROR && z.avail_in == 0 && s.m_uComprLeft == 0)
        RaiseFailure(CZipException::codeBadZipFile, "compressed data is shorter than the entry");
      // A stream waiting for a dictionary would make no progress again.
      if (result == Z_NEED_DICT) RaiseFailure(result);
      CheckZlibResult(result);
    }
  }
  return count;
}

bool ZipArchive::CloseFile(const std::string& path) {
  if (m_iFileOpened != -1) return false;
  ZipStreamState& s = *m_info;
  const ZipEntryHeader header = *m_centralDir.m_pOpenedFile;
  const bool readToEnd = s.m_uUncomprLeft == 0;
  try {
    if (readToEnd) {
      if (s.m_uCrc32 != header.m_uCrc32) RaiseFailure(CZipException::codeBadCrc);
      if (m_centralDir.m_bDataDescriptor) {
        // Step over compressed bytes that were not needed for the output, to
        // the descriptor behind the data.
        while (s.m_uComprLeft != 0) {
          uint32_t n = std::min(static_cast<uint32_t>(s.m_iBufferSize), s.m_uComprLeft);
          m_storage.ReadBlock(s.m_pBuffer.Data(), n, false);
          s.m_uComprLeft -= n;
        }
      }
      m_centralDir.CloseEntry();
    }
  } catch (...) {
    EndReading();
    throw;
  }
  EndStream();
  m_centralDir.m_pLocalExtraField.Release();
  m_centralDir.m_bDataDescriptor = false;
  m_iFileOpened = 0;
  if (!path.empty()) ApplyAttributes(path, header);
  return true;
}

bool ZipArchive::CloseFile(CFile& file) {
  std::string path = file.GetFilePath();
  file.Close();
  return CloseFile(path);
}

void ZipArchive::ApplyAttributes(const std::string& path, const ZipEntryHeader& header) const {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = header.GetModTime();
  times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  mode_t unixMode = (header.m_uExternalAttr >> 16) & 0777;
  if (header.HostSystem() == kHostUnix && unixMode != 0) {
    ::chmod(path.c_str(), unixMode);
  } else if (header.m_uExternalAttr & kAttrReadOnly) {
    ::chmod(path.c_str(), st.st_mode & 07777 & ~static_cast<mode_t>(0222));
  }
}

bool ZipArchive::ExtractFile(int index, const std::string& folder, uint32_t bufferSize) {
  if (bufferSize == 0 || IsNotOpen() || !m_centralDir.IsIndexValid(index)) return false;
  const std::string name = DisplayName(*m_centralDir.GetHeader(index));
  const bool isFolder = IsEntryFolder(index) || (!name.empty() && (name.back() == '/' || name.back() == '\\'));
  // Archives come from outside: an entry must not reach beyond the folder
  // it is extracted to.
  std::optional<std::string> relative = ZipContainedPath(name);
  if (!relative || (!isFolder && relative->empty()))
    RaiseFailure(0, "zip slip: entry name \"" + name + "\" leaves the destination folder");

  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string target;
  if (relative->empty())
    target = base;
  else if (base.empty())
    target = *relative;
  else
    target = (base == "/" ? base : base + "/") + *relative;
  if (isFolder) return ZipCreateFolderPath(target);

  if (!OpenFile(index)) return false;
  std::string targetFolder = ZipFolderOfPath(target);
  ZipCreateFolderPath(targetFolder);
  // The entry goes to a new file beside the target, which replaces the
  // target only once the whole entry has been read and its CRC checked; a
  // damaged entry never leaves a half-written file or destroys an old one.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = targetFolder + ".zip-extract-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
      int err = errno;
      EndReading();
      throw CFileException(CFileException::CauseFromErrno(err), err, target);
    }
  }
  try {
    std::vector<uint8_t> buffer(bufferSize);
    uint32_t n;
    do {
      n = ReadFile(buffer.data(), bufferSize);
      WriteAll(fd, buffer.data(), n, target);
    } while (n == bufferSize);
    int fdToClose = fd;
    fd = -1;
    if (::close(fdToClose) != 0) {
      int err = errno;
      throw CFileException(CFileException::CauseFromErrno(err), err, target);
    }
    CloseFile(temp);
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
      int err = errno;
      throw CFileException(CFileException::CauseFromErrno(err), err, target);
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    if (m_iFileOpened == -1) EndReading();
    throw;
  }
  return true;
}

bool ZipArchive::OpenNewFile(ZipEntryHeader& header, int level, const std::string& sourcePath) {
  if (IsNotOpen() || m_iFileOpened != 0) return false;
  // Spanned archives are only created, never changed; a read-only archive
  // cannot take entries.
  if ((m_storage.IsSpanned() && !m_storage.m_bNewSpan) || m_storage.IsReadOnly()) return false;
  if (GetCount() >= kMaxEntries) return false;

  bool result = true;
  if (!sourcePath.empty()) {
    uint32_t attributes = kAttrArchive;
    time_t modified = 0;
    if (DiskAttributes(sourcePath, attributes, modified)) {
      header.SetModTime(modified);
    } else {
      attributes = kAttrArchive;
      result = false;
    }
    header.m_uExternalAttr = attributes;
  }

  // Everything that can refuse the entry is settled before the archive is
  // touched, so that a refused entry leaves the archive as it was.
  ZipEntryHeader entry = header;
  entry.m_szFileName = StoredName(header.m_szFileName);
  if (entry.m_szFileName.empty()) entry.m_szFileName = "file" + std::to_string(GetCount());
  entry.m_uMethod = ZipIsFolderAttribute(entry.m_uExternalAttr) ? 0 : 8;
  if (!entry.PrepareForAdding(level, m_storage.IsSpanned())) RaiseFailure(CZipException::codeTooLongFileName);

  ZipStreamState& s = *m_info;
  s.m_stream = z_stream{};
  s.m_stream.zalloc = ZipAlloc;
  s.m_stream.zfree = ZipFree;
  s.m_stream.opaque = m_bTrackZlibMemory ? &m_list : nullptr;
  if (entry.m_uMethod == 8) {
    CheckZlibResult(deflateInit2(&s.m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
    s.m_bDeflating = true;
  }
  try {
    s.AllocateBuffer();
    m_centralDir.AddEntry(entry);
    m_centralDir.m_pOpenedFile->WriteLocal(m_storage);
  } catch (...) {
    EndStream();
    throw;
  }
  s.m_stream.next_out = s.m_pBuffer.Data();
  s.m_stream.avail_out = static_cast<uInt>(s.m_iBufferSize);
  s.m_stream.total_in = 0;
  s.m_stream.total_out = 0;
  s.m_uComprLeft = 0;
  m_iFileOpened = 1;
  return result;
}

bool ZipArchive::WriteEntryData(const void* buffer, uint32_t size) {
  if (m_iFileOpened != 1) return false;
  if (size == 0) return true;
  ZipStreamState& s = *m_info;
  z_stream& z = s.m_stream;
  ZipEntryHeader* header = m_centralDir.m_pOpenedFile;
  header->m_uCrc32 = static_cast<uint32_t>(crc32(header->m_uCrc32, static_cast<const Bytef*>(buffer), size));
  z.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  z.avail_in = size;
  while (z.avail_in != 0) {
    if (z.avail_out == 0) {
      m_storage.WriteBlock(s.m_pBuffer.Data(), s.m_uComprLeft, false);
      s.m_uComprLeft = 0;
      z.next_out = s.m_pBuffer.Data();
      z.avail_out = static_cast<uInt>(s.m_iBufferSize);
    }
    if (header->m_uMethod == 8) {
      uLong before = z.total_out;
      CheckZlibResult(deflate(&z, Z_NO_FLUSH));
      s.m_uComprLeft += static_cast<uint32_t>(z.total_out - before);
    } else {
      uint32_t n = std::min(z.avail_in, z.avail_out);
      std::memcpy(z.next_out, z.next_in, n);
      z.next_in += n;
      z.next_out += n;
      z.avail_in -= n;
      z.avail_out -= n;
      z.total_in += n;
      z.total_out += n;
      s.m_uComprLeft += n;
    }
  }
  return true;
}

bool ZipArchive::CloseNewFile() {
  if (m_iFileOpened != 1) return false;
  ZipStreamState& s = *m_info;
  z_stream& z = s.m_stream;
  ZipEntryHeader* header = m_centralDir.m_pOpenedFile;
  if (header->m_uMethod == 8) {
    z.avail_in = 0;
    for (;;) {
      if (z.avail_out == 0) {
        m_storage.WriteBlock(s.m_pBuffer.Data(), s.m_uComprLeft, false);
        s.m_uComprLeft = 0;
        z.next_out = s.m_pBuffer.Data();
        z.avail_out = static_cast<uInt>(s.m_iBufferSize);
      }
      uLong before = z.total_out;
      int result = deflate(&z, Z_FINISH);
      s.m_uComprLeft += static_cast<uint32_t>(z.total_out - before);
      if (result == Z_STREAM_END) break;
      CheckZlibResult(result);
    }
  }
  if (s.m_uComprLeft) m_storage.WriteBlock(s.m_pBuffer.Data(), s.m_uComprLeft, false);
  s.m_uComprLeft = 0;
  // Sizes are 32 bits in the format; a larger entry cannot be described.
  if (z.total_in > 0xFFFFFFFFu || z.total_out > 0xFFFFFFFFu) RaiseFailure(0, "entry is larger than 4 GiB");
  header->m_uComprSize = static_cast<uint32_t>(z.total_out);
  header->m_uUncomprSize = static_cast<uint32_t>(z.total_in);
  EndStream();
  m_centralDir.FinishEntry();
  m_iFileOpened = 0;
  return true;
}

bool ZipArchive::AddNewFile(const std::string& path, int level, uint32_t bufferSize) {
  if (bufferSize == 0) return false;
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return false;
  if (IsNotOpen() || m_iFileOpened != 0) return false;

  const bool isFolder = ZipPathKind(path) == -1;
  // The source is opened before the entry is begun, so that a file that
  // cannot be read adds nothing rather than an empty entry.
  CFile source;
  if (!isFolder && !source.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;

  ZipEntryHeader header;
  header.m_szFileName = name;
  if (!OpenNewFile(header, level, path) && m_iFileOpened != 1) return false;
  if (!isFolder) {
    std::vector<uint8_t> buffer(bufferSize);
    uint32_t n;
    do {
      n = source.Read(buffer.data(), bufferSize);
      WriteEntryData(buffer.data(), n);
    } while (n == bufferSize);
  }
  CloseNewFile();
  return true;
}
