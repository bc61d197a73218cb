// File versions of our modules. A module states its version in an ELF note
// (TRAVO_VERSION_NOTE below), which stands in for the version resource of
// the platform the program came from; CVFXVersionInfo reads it back from the
// module's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// A file's version record: four 16-bit words each, most significant first
// (file version 1.0.0.36 is {1, 0, 0, 36}).
struct CVFXVersionRes {
  uint16_t fileVersion[4] = {};
  uint16_t productVersion[4] = {};
};

class CVFXVersionInfo {
 public:
  // Code page and language chose among translated strings of a version
  // resource; the note has none, so they are kept only for the callers.
  explicit CVFXVersionInfo(unsigned codePage = 1252, unsigned language = 1031);
  // Fills `record` from the version note of the named file (trimmed of
  // blanks; empty: the running program's own file). False when the file is
  // missing, unreadable, not an ELF file or has no version note.
  bool Read(CVFXVersionRes& record, const std::string& fileName);

 private:
  [[maybe_unused]] unsigned m_codePage;
  [[maybe_unused]] unsigned m_language;
};

namespace travo {

// The note: owner "Travo", type kVersionNoteType, eight little-endian 16-bit
// words (file version, then product version).
inline constexpr uint32_t kVersionNoteType = 1;
struct VersionNote {
  uint32_t nameSize;
  uint32_t descSize;
  uint32_t type;
  char name[8];
  uint16_t words[8];
};

// Gives `size` bytes of a file at `offset` in `out`; false past its end.
using FileBytes = std::function<bool(uint64_t offset, std::size_t size, std::string& out)>;
// Finds the version note among the note segments of a 64-bit ELF file. Every
// offset and size taken from the file is checked before it is used.
bool ReadVersionNote(const FileBytes& read, CVFXVersionRes& record);

}  // namespace travo

// Puts the version note into the module being linked; once per module.
#define TRAVO_VERSION_NOTE(major, minor, patch, build)                                              \
  extern "C" __attribute__((section(".note.travo.version"), used, aligned(4),                       \
                            visibility("hidden"))) const travo::VersionNote travo_version_note = { \
      6, 16, travo::kVersionNoteType, {'T', 'r', 'a', 'v', 'o', 0, 0, 0},                          \
      {major, minor, patch, build, major, minor, patch, build}}
