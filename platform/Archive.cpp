#include "Archive.h"

#include <algorithm>

CArchive::CArchive(CFile* file, unsigned mode, int bufferSize)
    : m_file(file),
      m_loading(mode & load),
      m_noFlushOnDelete(mode & bNoFlushOnDelete),
      m_buffer(static_cast<size_t>(std::max(bufferSize, 128))),
      m_lengthFixed(m_loading && file && !dynamic_cast<const CMemFile*>(file)) {}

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
  // The last quarter of what was buffered stays in front of the new bytes:
  // a reader that looked ahead over the buffer's end and steps back (to the
  // start of a record's blocks) finds them there instead of reading its
  // file twice.
  const size_t keep = std::min(m_end, m_buffer.size() / 4);
  if (keep) std::memmove(m_buffer.data(), m_buffer.data() + m_end - keep, keep);
  m_cur = keep;
  m_end = keep + m_file->Read(m_buffer.data() + keep, static_cast<unsigned>(m_buffer.size() - keep));
}

unsigned CArchive::Read(void* buffer, unsigned count) {
  if (!m_loading) throw CArchiveException(CArchiveException::writeOnly, m_file->GetFilePath());
  auto* out = static_cast<uint8_t*>(buffer);
  unsigned done = 0;
  while (done < count) {
    if (m_cur == m_end) {
      unsigned left = count - done;
      if (left >= m_buffer.size()) {
        // Large reads bypass the buffer, which then holds nothing.
        m_cur = m_end = 0;
        unsigned n = m_file->Read(out + done, left);
        done += n;
        break;
      }
      FillBuffer();
      if (m_cur == m_end) break;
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
    if (count == 0) return;                   // `buffer` may be null then
    std::memcpy(buffer, m_buffer.data() + m_cur, count);
    m_cur += count;
    return;
  }
  if (Read(buffer, count) != count) ThrowEndOfFile();
}

void CArchive::Write(const void* buffer, unsigned count) {
  if (m_loading) throw CArchiveException(CArchiveException::readOnly, m_file->GetFilePath());
  if (count == 0) return;  // `buffer` may be null then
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

namespace {

// Copies n values of type U from `in` to `out`, reversing the bytes of each.
template <class U>
void SwapCopy(uint8_t* out, const uint8_t* in, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    U v;
    std::memcpy(&v, in + i * sizeof(U), sizeof(U));
    v = CArchive::ByteSwap(v);
    std::memcpy(out + i * sizeof(U), &v, sizeof(U));
  }
}

void SwapCopy(uint8_t* out, const uint8_t* in, size_t n, size_t size) {
  switch (size) {
    case 2:
      SwapCopy<uint16_t>(out, in, n);
      break;
    case 4:
      SwapCopy<uint32_t>(out, in, n);
      break;
    case 8:
      SwapCopy<uint64_t>(out, in, n);
      break;
    default:
      std::memcpy(out, in, n * size);
      break;
  }
}

// CArchive and CFile move at most an unsigned count per call.
constexpr size_t kChunk = size_t{1} << 30;

// See WriteSwapped.
constexpr size_t kMemoryPiece = 1024;

}  // namespace

void CArchive::WriteBytes(const void* data, size_t size) {
  const auto* in = static_cast<const uint8_t*>(data);
  while (size > 0) {
    size_t n = std::min(size, kChunk);
    Write(in, static_cast<unsigned>(n));
    in += n;
    size -= n;
  }
}

void CArchive::ReadBytes(void* data, size_t size) {
  auto* out = static_cast<uint8_t*>(data);
  while (size > 0) {
    size_t n = std::min(size, kChunk);
    ReadExact(out, static_cast<unsigned>(n));
    out += n;
    size -= n;
  }
}

void CArchive::WriteSwapped(const void* values, size_t count, size_t size) {
  if (m_loading) throw CArchiveException(CArchiveException::readOnly, m_file->GetFilePath());
  const auto* in = static_cast<const uint8_t*>(values);
  // A memory file takes a write without a system call, so it gets small
  // pieces: the conversion of one piece then overlaps the copy of the one
  // before, where a full buffer would make the two take turns.
  const size_t limit =
      dynamic_cast<const CMemFile*>(m_file) ? std::min(m_buffer.size(), kMemoryPiece) : m_buffer.size();
  while (count > 0) {
    // A flush always makes room: every limit holds at least 128 bytes.
    size_t room = (limit > m_cur ? limit - m_cur : 0) / size;
    if (room == 0) {
      Flush();
      continue;
    }
    size_t n = std::min(count, room);
    SwapCopy(m_buffer.data() + m_cur, in, n, size);
    m_cur += n * size;
    in += n * size;
    count -= n;
  }
}

void CArchive::ReadSwapped(void* values, size_t count, size_t size) {
  if (!m_loading) throw CArchiveException(CArchiveException::writeOnly, m_file->GetFilePath());
  auto* out = static_cast<uint8_t*>(values);
  while (count > 0) {
    size_t whole = (m_end - m_cur) / size;
    if (whole == 0 && m_cur == m_end) {
      // Nothing buffered: a memory file's bytes are converted where they lie
      // rather than copied into the buffer first.
      if (const auto* memory = dynamic_cast<const CMemFile*>(m_file)) {
        uint64_t position = memory->GetPosition(), length = memory->GetLength();
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, length > position ? (length - position) / size : 0));
        if (n == 0) ThrowEndOfFile();
        m_cur = m_end = 0;  // the buffer holds nothing behind the new position
        SwapCopy(out, memory->GetData() + position, n, size);
        m_file->Seek(static_cast<int64_t>(n * size), CFile::current);
        out += n * size;
        count -= n;
        continue;
      }
    }
    if (whole == 0) {
      // The buffer is empty or ends inside a value: this one value goes
      // through ReadExact, which refills the buffer.
      uint8_t one[8];
      ReadExact(one, static_cast<unsigned>(size));
      SwapCopy(out, one, 1, size);
      out += size;
      --count;
      continue;
    }
    size_t n = std::min(count, whole);
    SwapCopy(out, m_buffer.data() + m_cur, n, size);
    m_cur += n * size;
    out += n * size;
    count -= n;
  }
}

uint64_t CArchive::GetRemaining() const {
  if (!m_loading) return 0;
  uint64_t length = m_length;
  if (length == UINT64_MAX) {
    length = m_file->GetLength();
    if (m_lengthFixed) m_length = length;
  }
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

void CArchive::SeekTo(uint64_t position) {
  if (m_loading) {
    // The buffer holds the bytes from (file position - m_end) on.
    const uint64_t filePosition = m_file->GetPosition();
    const uint64_t first = filePosition - m_end;
    if (position >= first && position < filePosition) {
      m_cur = static_cast<size_t>(position - first);
      return;
    }
    m_cur = m_end = 0;
  } else {
    Flush();
  }
  m_file->Seek(static_cast<int64_t>(position), CFile::begin);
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
