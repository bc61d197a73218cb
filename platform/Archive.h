// CArchive: a buffered reader or writer on a CFile.
//
// Two byte orders meet here. The archive's native operators (<< and >>)
// write little-endian values of exactly the operand's size, as the in-memory
// serialisations of the framework objects did; the big-endian helpers write
// the network order that .tvb documents, property-list streams and float
// arrays use. Reads that need more bytes than the file holds raise
// CArchiveException::endOfFile naming the file; Read() itself may return
// fewer bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Exceptions.h"
#include "File.h"

class CArchive {
 public:
  enum Mode : unsigned { store = 0, load = 1, bNoFlushOnDelete = 2 };

  CArchive(CFile* file, unsigned mode, int bufferSize = 4096);
  // Flushes a storing archive that was not closed; errors are swallowed here
  // (call Close to see them).
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const { return m_loading; }
  bool IsStoring() const { return !m_loading; }
  CFile* GetFile() const { return m_file; }

  // Up to `count` bytes; fewer only at the end of the file.
  unsigned Read(void* buffer, unsigned count);
  // Exactly `count` bytes or CArchiveException::endOfFile.
  void ReadExact(void* buffer, unsigned count);
  void Write(const void* buffer, unsigned count);
  // Bytes that can still be read: what is buffered plus what the file holds
  // behind its position. Readers bound lengths taken from a stream with it.
  // A loading archive on a file on disk takes the file's length once: the
  // file it reads is not written meanwhile, and readers ask at every block.
  uint64_t GetRemaining() const;
  // The logical position in the file (what has been read or written).
  uint64_t GetPosition() const;

  // Writes the buffer out (storing) or drops what is buffered and puts the
  // file back to the logical position (loading), so the file can be seeked.
  void Flush();
  // Moves to a logical position. A loading archive whose buffer holds that
  // position only moves in the buffer, so that readers stepping back over a
  // word or looking ahead read nothing twice.
  void SeekTo(uint64_t position);
  void Close();
  void Abort();

  [[noreturn]] void ThrowEndOfFile() const;

  // What a reader found wrong with the stream it reads (a count the bytes
  // cannot back, a file that ends inside a record), for the user: the first
  // note stays until ClearDamage.
  void NoteDamage(const std::string& what) {
    if (m_damage.empty()) m_damage = what;
  }
  const std::string& GetDamage() const { return m_damage; }
  void ClearDamage() { m_damage.clear(); }

  // Where the bytes that carry data end, once a reader has looked (a pass
  // over the file's tail that is not repeated for every record it reads);
  // false until noted.
  void NoteDataEnd(uint64_t end) { m_dataEnd = end; }
  bool KnownDataEnd(uint64_t& end) const {
    if (m_dataEnd == UINT64_MAX) return false;
    end = m_dataEnd;
    return true;
  }
  // Whether the stream's last bytes are the closing tag of a whole file,
  // once a reader has looked (again not repeated for every record); false
  // until noted.
  void NoteEndsWhole(bool whole) { m_endsWhole = whole ? 1 : 0; }
  bool KnownEndsWhole(bool& whole) const {
    if (m_endsWhole < 0) return false;
    whole = m_endsWhole == 1;
    return true;
  }

  // Native little-endian values of the operand's exact size.
  template <class T>
  requires std::is_arithmetic_v<T> CArchive& operator<<(T value) {
    T le = ToLittle(value);
    Write(&le, sizeof le);
    return *this;
  }
  template <class T>
  requires std::is_arithmetic_v<T> CArchive& operator>>(T& value) {
    T le;
    ReadExact(&le, sizeof le);
    value = ToLittle(le);
    return *this;
  }

  // Big-endian values (network order).
  template <class T>
  requires std::is_arithmetic_v<T>
  void WriteBigEndian(T value) {
    T be = ToBig(value);
    Write(&be, sizeof be);
  }
  template <class T>
  requires std::is_arithmetic_v<T> T ReadBigEndian() {
    T be;
    ReadExact(&be, sizeof be);
    return ToBig(be);
  }

  // Arrays of big-endian values: the bytes of WriteBigEndian/ReadBigEndian
  // called for each element in turn, converted a buffer-full at a time
  // instead of one call per value. A read that runs out of bytes raises
  // endOfFile; the elements before that point are then filled.
  template <class T>
  requires std::is_arithmetic_v<T>
  void WriteBigEndian(const T* values, size_t count) {
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1)
      WriteBytes(values, count * sizeof(T));
    else
      WriteSwapped(values, count, sizeof(T));
  }
  template <class T>
  requires std::is_arithmetic_v<T>
  void ReadBigEndian(T* values, size_t count) {
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1)
      ReadBytes(values, count * sizeof(T));
    else
      ReadSwapped(values, count, sizeof(T));
  }

  template <class T>
  static T ByteSwap(T value) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (sizeof(T) == 1)
      return value;
    else if constexpr (sizeof(T) == 2)
      return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<uint16_t>(value)));
    else if constexpr (sizeof(T) == 4)
      return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
    else
      return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
  }

 private:
  template <class T>
  static T ToLittle(T v) {
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1)
      return v;
    else
      return ByteSwap(v);
  }
  template <class T>
  static T ToBig(T v) {
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1)
      return v;
    else
      return ByteSwap(v);
  }
  void FillBuffer();
  // Any number of bytes (Write and ReadExact take an unsigned count).
  void WriteBytes(const void* data, size_t size);
  void ReadBytes(void* data, size_t size);
  // `count` values of `size` (2, 4 or 8) bytes, each byte-reversed.
  void WriteSwapped(const void* values, size_t count, size_t size);
  void ReadSwapped(void* values, size_t count, size_t size);

  CFile* m_file;
  bool m_loading;
  bool m_closed = false;
  bool m_noFlushOnDelete;
  std::vector<uint8_t> m_buffer;
  size_t m_cur = 0;  // next byte in the buffer
  size_t m_end = 0;  // loading: bytes held in the buffer
  std::string m_damage;
  uint64_t m_dataEnd = UINT64_MAX;
  int m_endsWhole = -1;
  // A loading archive's file length once taken (UINT64_MAX: not yet, or a
  // file in memory, whose length costs nothing to ask).
  mutable uint64_t m_length = UINT64_MAX;
  bool m_lengthFixed = false;
};
