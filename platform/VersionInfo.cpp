#include "VersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>

namespace {

constexpr std::size_t kElfHeaderSize = 64;
constexpr std::size_t kProgramHeaderSize = 56;
constexpr unsigned kMaxProgramHeaders = 256;
constexpr std::size_t kMaxNoteSegment = 64 * 1024;
constexpr uint32_t kPtNote = 4;

template <class T>
T Load(const std::string& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

uint64_t AlignUp(uint64_t value, uint64_t align) { return (value + align - 1) / align * align; }

bool FindInSegment(const std::string& notes, uint64_t align, CVFXVersionRes& record) {
  uint64_t pos = 0;
  while (pos + 12 <= notes.size()) {
    const uint32_t nameSize = Load<uint32_t>(notes, pos);
    const uint32_t descSize = Load<uint32_t>(notes, pos + 4);
    const uint32_t type = Load<uint32_t>(notes, pos + 8);
    const uint64_t nameAt = pos + 12;
    const uint64_t descAt = nameAt + AlignUp(nameSize, align);
    const uint64_t next = descAt + AlignUp(descSize, align);
    if (next > notes.size()) return false;
    if (type == travo::kVersionNoteType && nameSize == 6 && descSize == 16 &&
        std::memcmp(notes.data() + nameAt, "Travo", 6) == 0) {
      for (int i = 0; i < 4; ++i) {
        record.fileVersion[i] = Load<uint16_t>(notes, descAt + 2 * i);
        record.productVersion[i] = Load<uint16_t>(notes, descAt + 8 + 2 * i);
      }
      return true;
    }
    pos = next;
  }
  return false;
}

}  // namespace

namespace travo {

bool ReadVersionNote(const FileBytes& read, CVFXVersionRes& record) {
  static_assert(std::endian::native == std::endian::little, "the note reader takes little-endian files");
  std::string header;
  if (!read(0, kElfHeaderSize, header) || header.size() != kElfHeaderSize) return false;
  // "\x7f" "ELF", 64-bit, little-endian.
  if (header.compare(0, 4, "\x7f" "ELF") != 0 || header[4] != 2 || header[5] != 1) return false;
  const uint64_t tableAt = Load<uint64_t>(header, 32);
  const uint16_t entrySize = Load<uint16_t>(header, 54);
  const uint16_t count = Load<uint16_t>(header, 56);
  if (entrySize != kProgramHeaderSize || count > kMaxProgramHeaders) return false;
  std::string table;
  if (!read(tableAt, std::size_t{count} * kProgramHeaderSize, table) ||
      table.size() != std::size_t{count} * kProgramHeaderSize) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = i * kProgramHeaderSize;
    if (Load<uint32_t>(table, entry) != kPtNote) continue;
    const uint64_t offset = Load<uint64_t>(table, entry + 8);
    const uint64_t size = Load<uint64_t>(table, entry + 32);
    const uint64_t align = Load<uint64_t>(table, entry + 48) == 8 ? 8 : 4;
    std::string notes;
    if (size > kMaxNoteSegment || !read(offset, static_cast<std::size_t>(size), notes) || notes.size() != size) {
      continue;
    }
    if (FindInSegment(notes, align, record)) return true;
  }
  return false;
}

}  // namespace travo

CVFXVersionInfo::CVFXVersionInfo(unsigned codePage, unsigned language)
    : m_codePage(codePage), m_language(language) {}

bool CVFXVersionInfo::Read(CVFXVersionRes& record, const std::string& fileName) {
  const std::size_t first = fileName.find_first_not_of(" \t");
  const std::string name =
      first == std::string::npos ? "/proc/self/exe" : fileName.substr(first, fileName.find_last_not_of(" \t") - first + 1);
  const int file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  struct stat info {};
  const bool regular = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode);
  const uint64_t fileSize = regular ? static_cast<uint64_t>(info.st_size) : 0;
  const travo::FileBytes read = [&](uint64_t offset, std::size_t size, std::string& out) {
    if (offset > fileSize || size > fileSize - offset) return false;
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = ::pread(file, out.data() + done, size - done, static_cast<off_t>(offset + done));
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  };
  CVFXVersionRes found;
  const bool ok = regular && travo::ReadVersionNote(read, found);
  ::close(file);
  if (ok) record = found;
  return ok;
}
