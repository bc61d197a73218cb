#include "TvbFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "StreamPrimitives.h"

namespace travo::tvb {

namespace {

constexpr size_t kBlock = 65536;  // rows converted per block
thread_local int t_nesting = 0;

}  // namespace

std::string ArchivePath(const CArchive& ar) { return ar.GetFile() ? ar.GetFile()->GetFilePath() : std::string(); }

void ThrowBadRecord(const CArchive& ar) { throw CArchiveException(CArchiveException::badIndex, ArchivePath(ar)); }

uint32_t ReadDocumentId(CArchive& ar) {
  uint32_t magic;
  ReadUInt32BE(ar, magic);
  if (magic != kTagDocument) ThrowBadRecord(ar);
  uint32_t id;
  ReadUInt32BE(ar, id);
  return id;
}

void RequireRemaining(CArchive& ar, uint64_t bytes) {
  if (bytes > ar.GetRemaining()) ar.ThrowEndOfFile();
}

uint32_t ReadLength(CArchive& ar) {
  uint32_t length;
  ReadUInt32BE(ar, length);
  RequireRemaining(ar, length);
  return length;
}

void Skip(CArchive& ar, uint64_t n) {
  if (n == 0) return;
  RequireRemaining(ar, n);
  uint64_t target = ar.GetPosition() + n;
  SeekTo(ar, target);
}

void SeekTo(CArchive& ar, uint64_t position) {
  ar.Flush();
  ar.GetFile()->Seek(static_cast<int64_t>(position), CFile::begin);
}

bool ReadInt32Payload(CArchive& ar, uint32_t length, int32_t& value) {
  RequireRemaining(ar, length);
  if (length < 4) {
    Skip(ar, length);
    return false;
  }
  uint32_t raw;
  ReadUInt32BE(ar, raw);
  value = static_cast<int32_t>(raw);
  Skip(ar, length - 4);
  return true;
}

bool ReadDoublePairPayload(CArchive& ar, uint32_t length, double& first, double& second) {
  RequireRemaining(ar, length);
  if (length < 16) {
    Skip(ar, length);
    return false;
  }
  ReadDoubleBE(ar, first);
  ReadDoubleBE(ar, second);
  Skip(ar, length - 16);
  return true;
}

namespace {

uint32_t BigEndianBits(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap32(bits);
  return bits;
}

float FromBigEndianBits(uint32_t bits) {
  if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap32(bits);
  return std::bit_cast<float>(bits);
}

}  // namespace

void WriteFloatTable(CArchive& ar, const float* src, size_t rows, size_t stride, const int* offsets, size_t columns) {
  if (rows == 0 || columns == 0) return;
  const uint64_t base = ar.GetPosition();
  ar.Flush();
  CFile* file = ar.GetFile();
  const size_t block = std::min(kBlock, rows);
  std::vector<uint32_t> buffer(block * columns);
  for (size_t start = 0; start < rows; start += block) {
    const size_t n = std::min(block, rows - start);
    for (size_t r = 0; r < n; ++r) {
      const float* row = src + (start + r) * stride;
      for (size_t c = 0; c < columns; ++c) buffer[c * block + r] = BigEndianBits(row[offsets[c]]);
    }
    for (size_t c = 0; c < columns; ++c) {
      file->Seek(static_cast<int64_t>(base + (c * rows + start) * 4), CFile::begin);
      file->Write(buffer.data() + c * block, static_cast<unsigned>(n * 4));
    }
  }
  file->Seek(static_cast<int64_t>(base + columns * rows * 4), CFile::begin);
}

void ReadFloatTable(CArchive& ar, float* dest, size_t rows, size_t stride, const int* offsets, size_t columns) {
  RequireTable(ar, columns, rows, 4);
  if (rows == 0 || columns == 0) return;
  const uint64_t base = ar.GetPosition();
  ar.Flush();
  CFile* file = ar.GetFile();
  const size_t block = std::min(kBlock, rows);
  std::vector<uint32_t> buffer(block);
  for (size_t start = 0; start < rows; start += block) {
    const size_t n = std::min(block, rows - start);
    for (size_t c = 0; c < columns; ++c) {
      if (offsets[c] < 0) continue;
      file->Seek(static_cast<int64_t>(base + (c * rows + start) * 4), CFile::begin);
      auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
      size_t done = 0;
      while (done < n * 4) {
        unsigned got = file->Read(bytes + done, static_cast<unsigned>(n * 4 - done));
        if (got == 0) ar.ThrowEndOfFile();
        done += got;
      }
      float* column = dest + offsets[c];
      for (size_t r = 0; r < n; ++r) column[(start + r) * stride] = FromBigEndianBits(buffer[r]);
    }
  }
  file->Seek(static_cast<int64_t>(base + columns * rows * 4), CFile::begin);
}

void RequireTable(CArchive& ar, uint64_t columns, uint64_t rows, uint64_t cellBytes) {
  // Each factor fits 32 bits, so the product of three cannot wrap when the
  // first two are checked against the remaining bytes one at a time.
  uint64_t remaining = ar.GetRemaining();
  if (cellBytes == 0) return;
  if (columns > remaining / cellBytes) ar.ThrowEndOfFile();
  uint64_t rowBytes = columns * cellBytes;
  if (rowBytes != 0 && rows > remaining / rowBytes) ar.ThrowEndOfFile();
}

LengthPatch::LengthPatch(CArchive& ar, uint32_t placeholder) : m_ar(ar), m_lengthPosition(ar.GetPosition()) {
  WriteUInt32BE(ar, placeholder);
}

void LengthPatch::Finish() {
  uint64_t end = m_ar.GetPosition();
  uint64_t length = end - m_lengthPosition - 4;
  if (length > std::numeric_limits<uint32_t>::max())
    throw CArchiveException(CArchiveException::genericException, ArchivePath(m_ar));
  m_ar.Flush();
  CFile* file = m_ar.GetFile();
  uint32_t be = CArchive::ByteSwap(static_cast<uint32_t>(length));
  if constexpr (std::endian::native == std::endian::big) be = static_cast<uint32_t>(length);
  file->Seek(static_cast<int64_t>(m_lengthPosition), CFile::begin);
  file->Write(&be, sizeof be);
  file->Seek(static_cast<int64_t>(end), CFile::begin);
}

NestingGuard::NestingGuard() : m_depth(++t_nesting) {}
NestingGuard::~NestingGuard() { --t_nesting; }
bool NestingGuard::Allowed() const { return m_depth <= kMaxNesting; }

}  // namespace travo::tvb
