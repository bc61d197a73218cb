#include "Archive.h"

#include <algorithm>

CArchive::CArchive(CFile* file, unsigned mode, int bufferSize)
    : m_file(file),
      m_loading(mode & load),
      m_noFlushOnDelete(mode & bNoFlushOnDelete),
      m_buffer(static_cast<size_t>(std::max(bufferSize, 128))) {}

CArchive::~CArchive() {
  if (!m_closed && !m_loading && !m_noFlushOnDelete) {
    try {
      Flush();
    } catch (const CException&) {
    }
  }
}

void CArchive::ThrowEndOfFile() const {
  throw CArchiveException(CArchiveException::endOfFile, m_file ? m_file->GetFilePath() : std::string());
}

void CArchive::FillBuffer() {
  m_cur = 0;
  m_end = m_file->Read(m_buffer.data(), static_cast<unsigned>(m_buffer.size()));
}

unsigned CArchive::Read(void* buffer, unsigned count) {
  if (!m_loading) throw CArchiveException(CArchiveException::writeOnly, m_file->GetFilePath());
  auto* out = static_cast<uint8_t*>(buffer);
  unsigned done = 0;
  while (done < count) {
    if (m_cur == m_end) {
      unsigned left = count - done;
      if (left >= m_buffer.size()) {
        // Large reads bypass the buffer.
        unsigned n = m_file->Read(out + done, left);
        done += n;
        break;
      }
      FillBuffer();
      if (m_end == 0) break;
    }
    size_t n = std::min<size_t>(count - done, m_end - m_cur);
    std::memcpy(out + done, m_buffer.data() + m_cur, n);
    m_cur += n;
    done += static_cast<unsigned>(n);
  }
  return done;
}

void CArchive::ReadExact(void* buffer, unsigned count) {
  if (m_loading && m_end - m_cur >= count) {  // fast path: all in the buffer
    std::memcpy(buffer, m_buffer.data() + m_cur, count);
    m_cur += count;
    return;
  }
  if (Read(buffer, count) != count) ThrowEndOfFile();
}

void CArchive::Write(const void* buffer, unsigned count) {
  if (m_loading) throw CArchiveException(CArchiveException::readOnly, m_file->GetFilePath());
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (m_buffer.size() - m_cur >= count) {  // fast path
    std::memcpy(m_buffer.data() + m_cur, in, count);
    m_cur += count;
    return;
  }
  Flush();
  if (count >= m_buffer.size()) {
    m_file->Write(in, count);
    return;
  }
  std::memcpy(m_buffer.data(), in, count);
  m_cur = count;
}

uint64_t CArchive::GetRemaining() const {
  if (!m_loading) return 0;
  uint64_t length = m_file->GetLength();
  uint64_t pos = m_file->GetPosition();
  return (m_end - m_cur) + (length > pos ? length - pos : 0);
}

uint64_t CArchive::GetPosition() const {
  uint64_t pos = m_file->GetPosition();
  return m_loading ? pos - (m_end - m_cur) : pos + m_cur;
}

void CArchive::Flush() {
  if (m_loading) {
    if (m_end != m_cur) m_file->Seek(-static_cast<int64_t>(m_end - m_cur), CFile::current);
    m_cur = m_end = 0;
    return;
  }
  if (m_cur) {
    size_t n = m_cur;
    m_cur = 0;  // never written twice, even when the write throws
    m_file->Write(m_buffer.data(), static_cast<unsigned>(n));
  }
}

void CArchive::Close() {
  if (m_closed) return;
  m_closed = true;
  if (!m_loading) Flush();
}

void CArchive::Abort() {
  m_closed = true;
  m_cur = m_end = 0;
}
