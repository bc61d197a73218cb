#include "ZipStorage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ZipException.h"
#include "ZipPath.h"

namespace {

// The last volume number a spanned archive may have (999 volumes).
constexpr int kMaxVolume = 998;
constexpr uint8_t kSpanSignature[4] = {0x50, 0x4B, 0x07, 0x08};

}  // namespace

ZipStorage::ZipStorage() = default;

ZipStorage::~ZipStorage() = default;

std::string ZipStorage::FixedVolumePath(int volume) const {
  char ext[16];
  std::snprintf(ext, sizeof ext, ".%.3d", volume);
  return ZipFolderOfPath(m_szArchivePath) + ZipTitleOfPath(m_szArchivePath) + ext;
}

void ZipStorage::Open(const std::string& path, int openMode, int volumeSize) {
  m_szArchivePath = path;
  m_iBuffered = 0;
  m_iVolumeWritten = 0;
  m_iVolumeRoom = 0;
  m_bNewSpan = false;
  m_bReadOnly = openMode == 0;
  switch (openMode) {
    case 0:
    case 1: {
      m_iSpanMode = volumeSize > 0 ? spanUnknownSized : spanUnknown;
      m_iVolumeSize = volumeSize;
      unsigned flags =
          CFile::modeNoTruncate | CFile::shareDenyWrite | (openMode == 0 ? CFile::modeRead : CFile::modeReadWrite);
      CFileException error;
      if (!m_file.Open(path, flags, &error)) throw error;
      break;
    }
    case 3: {
      if (volumeSize <= 0) {
        if (!m_pChangeDiskFunc) RaiseFailure(CZipException::codeNoCallback);
        if (!ZipIsRemovableDrive(path)) RaiseFailure(CZipException::codeNonRemovable);
        // No removable drive is ever reported here, so this is not reached.
        RaiseFailure(CZipException::codeNonRemovable);
      }
      m_iSpanMode = spanFixed;
      m_iVolumeSize = volumeSize;
      m_iVolumeRoom = static_cast<uint32_t>(volumeSize);
      m_bNewSpan = true;
      CFileException error;
      if (!m_file.Open(FixedVolumePath(0), CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite, &error))
        throw error;
      break;
    }
    default: {
      m_iSpanMode = spanNone;
      m_iVolumeSize = 0;
      CFileException error;
      if (!m_file.Open(path, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite, &error)) throw error;
      break;
    }
  }
  m_pWriteBuffer.Allocate(static_cast<uint32_t>(m_iWriteBufferSize));
  m_iCurrentVolume = 0;
  if (m_bNewSpan) WriteBlock(kSpanSignature, sizeof kSpanSignature, true);
}

void ZipStorage::SettleSpanMode(int lastVolume) {
  if (lastVolume == 0) {
    m_iSpanMode = spanNone;
    return;
  }
  // Spanned archives are only read, never changed.
  m_pWriteBuffer.Release();
  if (m_iSpanMode == spanUnknown && ZipIsRemovableDrive(m_szArchivePath)) {
    if (!m_pChangeDiskFunc) RaiseFailure(CZipException::codeNoCallback);
    m_iSpanMode = spanRemovable;
  } else {
    m_iSpanMode = spanFixed;
  }
  m_iVolumeSize = lastVolume;
  // The file that was opened is the last volume.
  m_iCurrentVolume = lastVolume;
}

void ZipStorage::Close(bool afterError) {
  bool renameLast = m_bNewSpan && m_iSpanMode == spanFixed && !afterError;
  std::string lastVolumePath = m_file.GetFilePath();
  auto reset = [this] {
    m_pWriteBuffer.Release();
    m_iBuffered = 0;
    m_iVolumeWritten = 0;
    m_iVolumeRoom = 0;
    m_iSpanMode = spanNone;
    m_bNewSpan = false;
    m_iCurrentVolume = -1;
  };
  if (afterError) {
    m_file.Abort();
    reset();
    return;
  }
  try {
    Flush();
    m_file.Close();
  } catch (...) {
    m_file.Abort();
    reset();
    throw;
  }
  reset();
  if (renameLast) {
    std::string finalPath = ZipFolderOfPath(m_szArchivePath) + ZipTitleOfPath(m_szArchivePath) + ".zip";
    ::unlink(finalPath.c_str());
    if (std::rename(lastVolumePath.c_str(), finalPath.c_str()) != 0) {
      int err = errno;
      throw CFileException(CFileException::CauseFromErrno(err), err, finalPath);
    }
  }
}

uint32_t ZipStorage::ReadBlock(void* buffer, uint32_t size, bool atOnce) {
  if (size == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  auto nextVolume = [this] {
    // The last volume ends the archive: reading on would name a volume that
    // does not belong to it.
    if (!IsSpanned() || m_bNewSpan || m_iCurrentVolume >= m_iVolumeSize) RaiseFailure(CZipException::codeBadZipFile);
    SwitchToVolume(m_iCurrentVolume + 1);
  };
  uint32_t read = m_file.Read(out, size);
  while (read == 0) {
    nextVolume();
    read = m_file.Read(out, size);
  }
  if (read == size) return read;
  if (atOnce || !IsSpanned()) RaiseFailure(CZipException::codeBadZipFile);
  while (read < size) {
    nextVolume();
    read += m_file.Read(out + read, size - read);
  }
  return read;
}

void ZipStorage::WriteBlock(const void* buffer, uint32_t size, bool atOnce) {
  if (!IsSpanned()) {
    AppendToBuffer(buffer, size);
    return;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    uint32_t needed = atOnce ? size : 1;
    while (VolumeRoomLeft() < needed) {
      if (m_iSpanMode == spanFixed && m_iVolumeWritten == 0 && m_iBuffered == 0)
        m_iVolumeRoom = needed;  // a fresh volume takes a block larger than the volume size whole
      else
        NextVolume(needed);
    }
    uint32_t n = atOnce ? size : std::min(size - done, VolumeRoomLeft());
    AppendToBuffer(in + done, n);
    done += n;
  }
}

void ZipStorage::AppendToBuffer(const void* buffer, uint32_t size) {
  if (!m_pWriteBuffer.IsAllocated()) m_pWriteBuffer.Allocate(static_cast<uint32_t>(m_iWriteBufferSize));
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    if (BufferRoom() == 0) Flush();
    uint32_t n = std::min(size, BufferRoom());
    std::memcpy(m_pWriteBuffer.Data() + m_iBuffered, in, n);
    m_iBuffered += n;
    in += n;
    size -= n;
  }
}

void ZipStorage::Flush() {
  if (m_iBuffered == 0) return;
  m_iVolumeWritten += m_iBuffered;
  m_file.Write(m_pWriteBuffer.Data(), m_iBuffered);
  m_iBuffered = 0;
}

uint32_t ZipStorage::VolumeRoomLeft() const {
  int64_t left = static_cast<int64_t>(m_iVolumeRoom) - m_iBuffered;
  if (m_iSpanMode != spanRemovable) left -= static_cast<int64_t>(m_iVolumeWritten);
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

uint32_t ZipStorage::BufferRoom() const { return m_pWriteBuffer.GetSize() - m_iBuffered; }

uint64_t ZipStorage::LogicalPosition() const { return m_file.GetPosition() + m_iBuffered; }

void ZipStorage::SwitchToVolume(int volume) {
  // A plain archive is one file; volume numbers in it are not used.
  if (volume == m_iCurrentVolume || !IsSpanned()) return;
  if (volume < 0 || volume > m_iVolumeSize || m_bNewSpan) RaiseFailure(CZipException::codeBadZipFile);
  m_iCurrentVolume = volume;
  std::string path = m_iSpanMode == spanRemovable ? RequestDisk() : VolumePathForReading();
  CFileException error;
  if (!m_file.Open(path, CFile::modeRead | CFile::modeNoTruncate | CFile::shareDenyWrite, &error)) throw error;
}

std::string ZipStorage::RequestDisk() {
  m_file.Abort();
  if (!m_pChangeDiskFunc || !m_pChangeDiskFunc(m_iCurrentVolume, -1, m_pCallbackData))
    throw CZipException(CZipException::aborted, m_szArchivePath);
  return m_szArchivePath;
}

std::string ZipStorage::VolumePathForReading() {
  m_file.Abort();
  // The last volume is the file the archive was opened as.
  return m_iCurrentVolume == m_iVolumeSize ? m_szArchivePath : FixedVolumePath(m_iCurrentVolume);
}

void ZipStorage::NextVolume(uint32_t) {
  Flush();
  if (m_iCurrentVolume + 1 > kMaxVolume) RaiseFailure(CZipException::codeTooManyVolumes);
  m_file.Close();
  ++m_iCurrentVolume;
  CFileException error;
  if (!m_file.Open(FixedVolumePath(m_iCurrentVolume), CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite,
                   &error))
    throw error;
  m_iVolumeWritten = 0;
  m_iVolumeRoom = static_cast<uint32_t>(m_iVolumeSize);
}

void ZipStorage::RaiseFailure(int code, const std::string& detail) const {
  throw CZipException(CZipException::ZipErrToCause(code), m_szArchivePath, detail);
}
