#include "TvbFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "File.h"
#include "Format.h"
#include "PropertyList.h"
#include "StreamPrimitives.h"

namespace travo::tvb {

namespace {

// Rows read per block: the block's columns stay in the cache between the
// read and the conversion.
constexpr size_t kReadBlock = 65536;
// The most bytes converted at a time when writing. Every write call costs
// the file system its bookkeeping, and a file filled at many scattered places
// costs it more to flush than one written in order: the table goes out in
// few large writes, in file order when it fits one band.
constexpr size_t kWriteBandBytes = size_t{16} << 20;
thread_local int t_nesting = 0;
thread_local const std::function<bool()>* t_cancelled = nullptr;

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

void SeekTo(CArchive& ar, uint64_t position) { ar.SeekTo(position); }

std::string ReadPropertyBlock(CArchive& ar, CPropertyList& list, bool* lost) {
  const uint64_t at = ar.GetPosition();
  const uint32_t length = ReadLength(ar);
  // The list reads a stream that starts with its own length.
  std::vector<uint8_t> stream(size_t{length} + 4);
  const uint32_t be = CArchive::ByteSwap(length);
  std::memcpy(stream.data(), &be, 4);
  if (length) ar.ReadExact(stream.data() + 4, length);
  // Zeros a crash left behind the data are no elements (they read as
  // elements without a name).
  const uint64_t dataEnd = DataEnd(ar);
  const size_t usable = at + stream.size() <= dataEnd ? stream.size() : static_cast<size_t>(std::max(dataEnd, at) - at);
  // The elements carry no length of their own: they are read one after the
  // other for as long as they read whole (of a known type, with a name),
  // whatever the count says, and the block is whole when they fill it as
  // the count says.
  const uint32_t count = usable >= 8 ? uint32_t{stream[4]} << 24 | uint32_t{stream[5]} << 16 |
                                           uint32_t{stream[6]} << 8 | uint32_t{stream[7]}
                                     : 0;
  size_t end = std::min<size_t>(8, usable);
  uint32_t read = 0;
  if (usable > 8) {
    CMemFile memory(stream.data() + 8, static_cast<unsigned>(usable - 8));
    CArchive in(&memory, CArchive::load, 128);  // the stream is in memory already
    try {
      while (in.GetRemaining() > 0) {
        CPropertyElement element;
        element.SerializeStream(in);
        if (element.m_Type < CPropertyElement::typeEmpty || element.m_Type > CPropertyElement::typeChildList ||
            element.m_Name.empty() || element.m_Name.find('\0') != std::string::npos)
          break;
        end = 8 + static_cast<size_t>(in.GetPosition());
        ++read;
      }
    } catch (const CException&) {
      // The element that breaks off is lost, with all behind it.
    }
  }
  const bool whole = end == stream.size();
  if (whole && read == count) {
    CMemFile memory(stream.data(), static_cast<unsigned>(stream.size()));
    CArchive in(&memory, CArchive::load, 128);
    list.SerializeStream(in);
    return {};
  }
  // A count that does not fit the block left the list without any element
  // (a larger one: the list reads all or nothing) or without those behind
  // it (a smaller one: "Date" is among the last). What was read whole goes
  // into the list as a stream of its own, merged as a whole block's
  // elements are.
  if (end >= 8) {
    std::vector<uint8_t> kept(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(end));
    const uint32_t keptLength = CArchive::ByteSwap(static_cast<uint32_t>(end - 4));
    const uint32_t keptCount = CArchive::ByteSwap(read);
    std::memcpy(kept.data(), &keptLength, 4);
    std::memcpy(kept.data() + 4, &keptCount, 4);
    CMemFile memory(kept.data(), static_cast<unsigned>(kept.size()));
    CArchive in(&memory, CArchive::load, 128);
    list.SerializeStream(in);
  }
  if (lost) *lost = !whole;
  const std::string what =
      whole ? StrFormat("its list of properties at byte %llu counts %u of them where its block holds %u; all are read",
                        static_cast<unsigned long long>(at), count, read)
            : StrFormat(
                  "its properties from byte %llu on cannot be read and are lost: its list counts %u of them, "
                  "the first %u are read",
                  static_cast<unsigned long long>(at + end), count, read);
  ar.NoteDamage(what);
  return what;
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

// Rows of four floats that are the table's four columns in order (the SOP
// record's rows): the common case, converted four rows at a time.
bool IsPackedFour(size_t stride, const int* offsets, size_t columns) {
  return columns == 4 && stride == 4 && offsets[0] == 0 && offsets[1] == 1 && offsets[2] == 2 && offsets[3] == 3;
}

#if defined(__SSE2__)
// The byte order of each 32-bit lane reversed: halves swapped, then the bytes
// of each half.
__m128i SwapLanes(__m128i x) {
  x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}
#endif

// n rows of four floats to four big-endian columns `spacing` apart.
void RowsToColumns(const float* src, size_t n, uint32_t* out, size_t spacing) {
  size_t r = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    for (; r + 4 <= n; r += 4) {
      __m128 a = _mm_loadu_ps(src + 4 * r), b = _mm_loadu_ps(src + 4 * r + 4);
      __m128 c = _mm_loadu_ps(src + 4 * r + 8), d = _mm_loadu_ps(src + 4 * r + 12);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r), SwapLanes(_mm_castps_si128(a)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + spacing + r), SwapLanes(_mm_castps_si128(b)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * spacing + r), SwapLanes(_mm_castps_si128(c)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * spacing + r), SwapLanes(_mm_castps_si128(d)));
    }
  }
#endif
  for (; r < n; ++r)
    for (size_t c = 0; c < 4; ++c) out[c * spacing + r] = BigEndianBits(src[4 * r + c]);
}

// The reverse: four big-endian columns to n rows of four floats.
void ColumnsToRows(const uint32_t* in, size_t spacing, size_t n, float* dest) {
  size_t r = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    for (; r + 4 <= n; r += 4) {
      auto column = [&](size_t c) {
        return _mm_castsi128_ps(SwapLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c * spacing + r))));
      };
      __m128 a = column(0), b = column(1), c = column(2), d = column(3);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(dest + 4 * r, a);
      _mm_storeu_ps(dest + 4 * r + 4, b);
      _mm_storeu_ps(dest + 4 * r + 8, c);
      _mm_storeu_ps(dest + 4 * r + 12, d);
    }
  }
#endif
  for (; r < n; ++r)
    for (size_t c = 0; c < 4; ++c) dest[4 * r + c] = FromBigEndianBits(in[c * spacing + r]);
}

void ReadFully(CArchive& ar, CFile* file, void* buffer, size_t bytes) {
  auto* to = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < bytes) {
    unsigned got = file->Read(to + done, static_cast<unsigned>(bytes - done));
    if (got == 0) ar.ThrowEndOfFile();
    done += got;
  }
}

}  // namespace

void WriteFloatTable(CArchive& ar, const float* src, size_t rows, size_t stride, const int* offsets, size_t columns) {
  if (rows == 0 || columns == 0) return;
  const uint64_t base = ar.GetPosition();
  ar.Flush();
  CFile* file = ar.GetFile();
  const size_t band = std::min(rows, std::max<size_t>(1, kWriteBandBytes / (columns * 4)));
  const bool packed = IsPackedFour(stride, offsets, columns);
  // Every cell is written before it is used: no need to clear the buffer.
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[band * columns]);
  for (size_t start = 0; start < rows; start += band) {
    const size_t n = std::min(band, rows - start);
    if (packed) {
      RowsToColumns(src + start * 4, n, buffer.get(), band);
    } else {
      for (size_t r = 0; r < n; ++r) {
        const float* row = src + (start + r) * stride;
        for (size_t c = 0; c < columns; ++c) buffer[c * band + r] = BigEndianBits(row[offsets[c]]);
      }
    }
    for (size_t c = 0; c < columns; ++c) {
      // One band is the whole table: its columns follow each other.
      if (band < rows) file->Seek(static_cast<int64_t>(base + (c * rows + start) * 4), CFile::begin);
      file->Write(buffer.get() + c * band, static_cast<unsigned>(n * 4));
    }
  }
  if (band < rows) file->Seek(static_cast<int64_t>(base + columns * rows * 4), CFile::begin);
}

void ReadFloatTable(CArchive& ar, float* dest, size_t rows, size_t stride, const int* offsets, size_t columns) {
  RequireTable(ar, columns, rows, 4);
  if (rows == 0 || columns == 0) return;
  // Read through the archive: a small table (a record of a few rows) comes
  // from its buffer without a call, a large one bypasses the buffer.
  const uint64_t base = ar.GetPosition();
  const size_t block = std::min(kReadBlock, rows);
  const bool packed = IsPackedFour(stride, offsets, columns);
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[packed ? block * 4 : block]);
  for (size_t start = 0; start < rows; start += block) {
    CheckCancelled(ar);
    const size_t n = std::min(block, rows - start);
    if (packed) {
      // The block's four columns first, then one pass that puts them in rows.
      for (size_t c = 0; c < 4; ++c) {
        ar.SeekTo(base + (c * rows + start) * 4);
        ar.ReadExact(buffer.get() + c * block, static_cast<unsigned>(n * 4));
      }
      ColumnsToRows(buffer.get(), block, n, dest + start * 4);
      continue;
    }
    for (size_t c = 0; c < columns; ++c) {
      if (offsets[c] < 0) continue;
      ar.SeekTo(base + (c * rows + start) * 4);
      ar.ReadExact(buffer.get(), static_cast<unsigned>(n * 4));
      float* column = dest + offsets[c];
      for (size_t r = 0; r < n; ++r) column[(start + r) * stride] = FromBigEndianBits(buffer[r]);
    }
  }
  ar.SeekTo(base + columns * rows * 4);
}

void ReadCutFloatTable(CArchive& ar, float* dest, size_t rows, size_t keptRows, size_t stride, const int* offsets,
                       size_t columns, uint64_t cells) {
  if (rows == 0 || columns == 0) return;
  const uint64_t present =
      std::min({cells, ar.GetRemaining() / 4, static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows)});
  const uint64_t base = ar.GetPosition();
  ar.Flush();
  CFile* file = ar.GetFile();
  file->Seek(static_cast<int64_t>(base), CFile::begin);
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[static_cast<size_t>(std::min<uint64_t>(kReadBlock, present)) + 1]);
  for (uint64_t cell = 0; cell < present;) {
    CheckCancelled(ar);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kReadBlock, present - cell));
    ReadFully(ar, file, buffer.get(), n * 4);
    for (size_t k = 0; k < n; ++k, ++cell) {
      const size_t column = static_cast<size_t>(cell / rows);
      const size_t row = static_cast<size_t>(cell % rows);
      if (row < keptRows && offsets[column] >= 0)
        dest[row * stride + static_cast<size_t>(offsets[column])] = FromBigEndianBits(buffer[k]);
    }
  }
}

namespace {

// The length of the file less a hole that reaches its end (a sparse file's
// unwritten tail, which reads as zeros), found by asking the file system
// where data lie (lseek SEEK_DATA, a halving search: about 35 calls for
// 16 GiB), never by reading the hole. The file is asked through a
// descriptor of its own, so the archive's position stays. A file in memory,
// one that cannot be opened again or has changed its length meanwhile, and a
// file system without holes give the length.
uint64_t DataLengthOf(const CFile& file, uint64_t length) {
  const std::string& path = file.GetFilePath();
  if (length == 0 || path.empty()) return length;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return length;
  struct stat st {};
  uint64_t end = length;
  // Whether data lie at or behind `at`: false only when the file system says
  // there are none.
  auto dataFrom = [fd](uint64_t at) { return ::lseek(fd, static_cast<off_t>(at), SEEK_DATA) >= 0; };
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == length &&
      !dataFrom(length - 1)) {
    if (!dataFrom(0)) {
      end = 0;
    } else {
      // Data at or behind `low`, none at or behind `high`: halved until they
      // meet behind the last byte of data.
      uint64_t low = 0, high = length - 1;
      while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        (dataFrom(middle) ? low : high) = middle;
      }
      end = high;
    }
  }
  ::close(fd);
  return end;
}

}  // namespace

uint64_t DataEnd(CArchive& ar) {
  uint64_t end;
  if (ar.KnownDataEnd(end)) return end;
  const uint64_t position = ar.GetPosition();
  ar.Flush();
  CFile* file = ar.GetFile();
  end = file->GetLength();
  if (!EndsWithEndTag(ar)) {
    // A hole at the end (a sparse file's unwritten tail) is zeros that need
    // no reading: the file system says where its data end.
    end = DataLengthOf(*file, end);
    // From there backwards to the last byte that is not zero.
    constexpr size_t kChunk = size_t{1} << 20;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
    for (bool zeros = true; zeros && end > 0;) {
      CheckCancelled(ar);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, end));
      file->Seek(static_cast<int64_t>(end - n), CFile::begin);
      size_t got = 0;
      while (got < n) {
        const unsigned read = file->Read(buffer.get() + got, static_cast<unsigned>(n - got));
        if (read == 0) break;
        got += read;
      }
      if (got < n) break;  // the file shrank under the reader: take it as it is
      size_t k = n;
      while (k > 0 && buffer[k - 1] == 0) --k;
      zeros = k == 0;
      end -= n - k;
    }
  }
  file->Seek(static_cast<int64_t>(position), CFile::begin);
  ar.NoteDataEnd(end);
  return end;
}

uint64_t CellsLeft(CArchive& ar) {
  const uint64_t position = ar.GetPosition();
  const uint64_t end = DataEnd(ar);
  const uint64_t cells = end > position ? (end - position + 3) / 4 : 0;
  return std::min(cells, ar.GetRemaining() / 4);
}

void EndAtDataEnd(CArchive& ar, uint64_t rows) {
  const uint64_t length = ar.GetPosition() + ar.GetRemaining();
  // The first byte not read as a value (a cell the zeros end in was).
  const uint64_t from = std::max(DataEnd(ar), ar.GetPosition());
  if (from < length) {
    const auto at = static_cast<unsigned long long>(from);
    ar.NoteDamage(rows == UINT64_MAX
                      ? StrFormat("from byte %llu on it holds only zeros, as a crash leaves", at)
                      : StrFormat("from byte %llu on, inside its table of %llu rows, it holds only zeros, as a crash "
                                  "leaves",
                                  at, static_cast<unsigned long long>(rows)));
    SeekTo(ar, length);
  }
  ar.ThrowEndOfFile();
}

void RequireTable(CArchive& ar, uint64_t columns, uint64_t rows, uint64_t cellBytes) {
  // Each factor fits 32 bits, so the product of three cannot wrap when the
  // first two are checked against the remaining bytes one at a time.
  uint64_t remaining = ar.GetRemaining();
  if (cellBytes == 0) return;
  uint64_t rowBytes = columns * cellBytes;
  const bool fits = columns <= remaining / cellBytes && (rowBytes == 0 || rows <= remaining / rowBytes);
  if (fits) return;
  if (EndsWithEndTag(ar))
    DamagedRecord(ar, StrFormat("a table claims %llu rows of %llu columns, more than the file holds",
                                static_cast<unsigned long long>(rows), static_cast<unsigned long long>(columns)));
  ar.ThrowEndOfFile();
}

bool EndsWithEndTag(CArchive& ar) {
  const uint64_t position = ar.GetPosition();
  const uint64_t length = position + ar.GetRemaining();
  if (length < 8 || length - 8 < position) return false;
  // Asked at every table of a series: the file's last bytes are read once.
  bool tailIsEnd = false;
  if (ar.KnownEndsWhole(tailIsEnd)) return tailIsEnd;
  ar.Flush();
  CFile* file = ar.GetFile();
  uint8_t tail[8];
  file->Seek(static_cast<int64_t>(length - 8), CFile::begin);
  if (file->Read(tail, sizeof tail) == sizeof tail) {
    const uint32_t tag = static_cast<uint32_t>(tail[0]) << 24 | static_cast<uint32_t>(tail[1]) << 16 |
                         static_cast<uint32_t>(tail[2]) << 8 | tail[3];
    tailIsEnd = tag == kTagEnd && tail[4] == 0 && tail[5] == 0 && tail[6] == 0 && tail[7] == 0;
  }
  file->Seek(static_cast<int64_t>(position), CFile::begin);
  ar.NoteEndsWhole(tailIsEnd);
  return tailIsEnd;
}

void DamagedRecord(CArchive& ar, const std::string& what) {
  ar.NoteDamage(what);
  ThrowBadRecord(ar);
}

bool TagOrEndNext(CArchive& ar) {
  if (ar.GetRemaining() < 4) return true;
  const uint64_t position = ar.GetPosition();
  uint32_t word;
  ReadUInt32BE(ar, word);
  SeekTo(ar, position);
  return IsTag(word);
}

bool BlocksFollow(CArchive& ar, uint64_t end) {
  const uint64_t start = ar.GetPosition();
  end = std::min(end, start + ar.GetRemaining());
  uint64_t at = start;
  bool follow = true;
  // As far as a record can hold blocks: beyond that its reader refuses the
  // rest anyway, and a walk over millions of them would hold the caller.
  for (int walked = 0; at + 8 <= end && walked < kMaxBlocksWalked; ++walked) {
    CheckCancelled(ar);
    SeekTo(ar, at);
    uint32_t tag, length;
    ReadUInt32BE(ar, tag);
    ReadUInt32BE(ar, length);
    if (!IsTag(tag)) {
      follow = false;
      break;
    }
    if (tag == kTagEnd || tag == kTagDocument || tag == kTagSopTable || tag == kTagPmdTable2 || tag == kTagPmdTable3 ||
        tag == kTagPmdTable3b)
      break;
    at += tag == kTagObsoleteDouble ? 12 : 8 + uint64_t{length};
    if (at > end) {
      follow = false;
      break;
    }
  }
  SeekTo(ar, start);
  return follow;
}

void NoRecordFrom(CArchive& ar, uint64_t position, const std::string& what) {
  const auto at = static_cast<unsigned long long>(position);
  if (EndsWithEndTag(ar))
    DamagedRecord(ar, what.empty() ? StrFormat("at byte %llu it holds bytes that are no part of a record", at) : what);
  ar.NoteDamage(what.empty()
                    ? StrFormat("from byte %llu on it holds no record (zeros or other bytes, as a crash leaves)", at)
                    : what);
  // Whatever follows is not read: the readers end where a cut file ends.
  SeekTo(ar, ar.GetPosition() + ar.GetRemaining());
  ar.ThrowEndOfFile();
}

namespace {

// Whether the archive's file ends with the end tag, also asked from within
// its last 8 bytes (where no end tag can follow any more).
bool FileEndsWithEndTag(CArchive& ar) {
  bool whole = false;
  if (ar.KnownEndsWhole(whole)) return whole;
  const uint64_t position = ar.GetPosition(), length = position + ar.GetRemaining();
  if (length < 8 || position + 8 <= length) return EndsWithEndTag(ar);
  SeekTo(ar, length - 8);
  whole = EndsWithEndTag(ar);
  SeekTo(ar, position);
  return whole;
}

}  // namespace

void EndOfTableOrDamage(CArchive& ar, uint64_t rows, uint64_t columns, const std::function<void()>& drop) {
  const bool whole = FileEndsWithEndTag(ar);
  // A whole file ends with its end tag: a table that reaches into it took
  // it for cells (a row count a flipped bit made larger by just the bytes
  // behind the table).
  if (whole ? ar.GetRemaining() >= 8 && BlocksFollow(ar, UINT64_MAX) : TagOrEndNext(ar)) return;
  // Nothing but zeros behind the table, or the first bytes of a tag and
  // zeros behind them: the file was cut right there (inside the next tag)
  // and the table is whole.
  if (!whole) {
    const uint64_t position = ar.GetPosition(), dataEnd = DataEnd(ar);
    bool cutThere = position >= dataEnd;
    if (!cutThere && dataEnd - position < 4 && ar.GetRemaining() >= 4) {
      uint32_t word;
      ReadUInt32BE(ar, word);
      SeekTo(ar, position);
      cutThere = (word >> 24) == 0x19 && (dataEnd - position < 2 || (word >> 16) == 0x1973);
    }
    if (cutThere) EndAtDataEnd(ar);
  }
  const uint64_t after = ar.GetPosition();
  drop();
  const auto r = static_cast<unsigned long long>(rows);
  NoRecordFrom(ar, after,
               whole ? StrFormat("its table claims %llu rows of %llu columns, which do not fit its bytes", r,
                                 static_cast<unsigned long long>(columns))
                     : StrFormat("no record follows its table of %llu rows at byte %llu (zeros or other bytes, as a "
                                 "crash leaves): the table is not shown",
                                 r, static_cast<unsigned long long>(after)));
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

BlockBudget::BlockBudget() = default;

void BlockBudget::Visit(CArchive& ar, uint32_t tag, uint64_t position) {
  m_position = position;
  m_counted = false;
  // The tags a record holds lie in the first word; the bits of the others
  // are made only when a record holds one, not for each of a series'
  // records.
  const uint32_t index = (tag & 0xFFFF) >> 6;
  if (index > 0 && !m_seen) m_seen.reset(new uint64_t[1024]());
  uint64_t& word = index == 0 ? m_first : m_seen[index];
  const uint64_t bit = uint64_t{1} << (tag & 63);
  if (word & bit) Count(ar);
  word |= bit;
}

void BlockBudget::Unknown(CArchive& ar) {
  if (!m_counted) Count(ar);
}

void BlockBudget::Count(CArchive& ar) {
  m_counted = true;
  if (++m_extra <= kMaxUnknownTags) return;
  NoRecordFrom(ar, m_position,
               StrFormat("at byte %llu its record holds more than %d blocks that are repeated or of no known kind",
                         static_cast<unsigned long long>(m_position), kMaxUnknownTags));
}

CancelScope::CancelScope(std::function<bool()> cancelled) : m_cancelled(std::move(cancelled)), m_outer(t_cancelled) {
  t_cancelled = &m_cancelled;
}

CancelScope::~CancelScope() { t_cancelled = m_outer; }

void CheckCancelled(const CArchive& ar) {
  if (t_cancelled && *t_cancelled && (*t_cancelled)())
    throw CArchiveException(CArchiveException::genericException, ArchivePath(ar));
}

NestingGuard::NestingGuard() : m_depth(++t_nesting) {}
NestingGuard::~NestingGuard() { --t_nesting; }
bool NestingGuard::Allowed() const { return m_depth <= kMaxNesting; }

}  // namespace travo::tvb
