// Version information of a program file: the record of one file's version
// block, its reader, the running program's file name, and the version texts
// of the running program.
//
// Linux programs carry no version resource. Travo's executable carries the
// same information in its ELF section ".travo.version" (VersionBlock.h),
// which the reader finds in any ELF file by walking the section headers
// itself. Every offset and size taken from the file is checked against the
// file; a file that is not ELF, has no such section or holds a malformed
// block gives false and an empty record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The version information of one file.
class CVFXVersionRes {
 public:
  CVFXVersionRes();
  virtual ~CVFXVersionRes();
  CVFXVersionRes(const CVFXVersionRes& other);
  CVFXVersionRes& operator=(const CVFXVersionRes& other);

  // The text of Format in a message box with the information icon (through
  // travo::PromptHost()), or, with `toConsole`, written to standard output.
  virtual void Show(bool toConsole = false) const;
  // Texts and module path empty, the eight numbers 0.
  virtual void Clear();
  // True when every text and the path are empty and every number is 0.
  virtual bool IsEmpty() const;
  virtual void CopyFrom(const CVFXVersionRes& other);
  // "No version information is available" for an empty record, else the
  // module path and the twelve texts, one per line.
  virtual std::string Format() const;

  std::string m_ModulePath;
  // Most significant first: major, minor, patch, build.
  std::array<uint16_t, 4> m_FileVersion{};
  std::array<uint16_t, 4> m_ProductVersion{};
  std::string m_FileVersionText;
  std::string m_ProductVersionText;
  std::string m_CompanyName;
  std::string m_FileDescription;
  std::string m_InternalName;
  std::string m_LegalCopyright;
  std::string m_OriginalFilename;
  std::string m_ProductName;
  std::string m_Comments;
  std::string m_LegalTrademarks;
  std::string m_PrivateBuild;
  std::string m_SpecialBuild;
  // When the program was built (the compiler's "Mmm dd yyyy" and
  // "hh:mm:ss"); part of our block, not of Format's text.
  std::string m_BuildDate;
  std::string m_BuildTime;
};

// Owns a raw buffer while it is read: frees it (delete[]) when it owns it and
// is destroyed or given another buffer.
class CVFXPointer {
 public:
  CVFXPointer() = default;
  explicit CVFXPointer(uint8_t* buffer, bool owns = true) : m_buffer(buffer), m_owns(owns) {}
  ~CVFXPointer();
  CVFXPointer(const CVFXPointer&) = delete;
  CVFXPointer& operator=(const CVFXPointer&) = delete;

  void Set(uint8_t* buffer, bool owns = true);
  uint8_t* Get() const { return m_buffer; }
  bool Owns() const { return m_owns; }

 private:
  uint8_t* m_buffer = nullptr;
  bool m_owns = false;
};

class CVFXGetModuleName {
 public:
  // The full file name of a module: `processId` 0 is this process, another
  // id that process (its main program only); `moduleAddress` null is the
  // main program, otherwise the shared library or program of this process
  // that holds that address. Paths are not cut. False when nothing is found.
  static bool GetModulePath(std::string& path, int processId = 0, const void* moduleAddress = nullptr);
};

// Reads a file's version block into a record. The language and code page
// select a translation of the texts on Windows; our block holds one text per
// key, so both are kept for the callers but change nothing, and the thread
// locale is never switched.
class CVFXVersionInfo {
 public:
  explicit CVFXVersionInfo(uint16_t codePage = 1252, uint16_t language = 0x0407);
  ~CVFXVersionInfo();

  // Clears the record and fills it from the file at `path` (the running
  // program when empty). False, with the record empty, when the file does
  // not exist, is not an ELF file, has no version section, or its block is
  // malformed.
  bool GetVersionInfo(CVFXVersionRes& record, const std::string& path = std::string()) const;

  // The text of `key` (one of VersionBlock.h's kVersionTextKeys, or
  // "BuildDate" / "BuildTime") from the version block in `buffer`: `out` is
  // zero-filled, then at most size - 1 bytes of the value are copied. `out`
  // stays empty for an unknown key or a malformed block.
  void QueryString(const uint8_t* buffer, size_t bufferSize, const char* key, char* out, size_t size) const;

  // The size of the file's version block (its section), 0 when it has none.
  size_t GetVersionInfoSize(const std::string& path) const;
  // Reads the version section (`size` bytes, as GetVersionInfoSize gave)
  // into `buffer`. False when the file changed or cannot be read.
  bool LoadVersionInfo(const std::string& path, size_t size, uint8_t* buffer) const;

 private:
  uint16_t m_codePage;
  uint16_t m_language;
};

namespace travo {

// Random access to the bytes of an ELF file or image.
class IByteSource {
 public:
  virtual ~IByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Exactly `length` bytes at `offset`; false when they are not all there.
  virtual bool Read(uint64_t offset, void* out, size_t length) const = 0;
};

class MemoryByteSource final : public IByteSource {
 public:
  MemoryByteSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint64_t Size() const override { return m_size; }
  bool Read(uint64_t offset, void* out, size_t length) const override;

 private:
  const uint8_t* m_data;
  size_t m_size;
};

// Finds the section `name` in an ELF image (32 or 64 bits, either byte
// order): its file offset and size, checked to lie inside the image. False
// for anything that is not a well-formed ELF image with that section holding
// file bytes.
bool FindElfSection(const IByteSource& image, std::string_view name, uint64_t& offset, uint64_t& size);

// Reads a version block (VersionBlock.h) into `record`'s numbers and texts;
// the module path is left alone. False, with the record's numbers and texts
// untouched, when the block is malformed. Texts are cut to `maxTextLength`
// bytes.
bool ParseVersionBlock(const uint8_t* data, size_t size, CVFXVersionRes& record, size_t maxTextLength = 255);

// "%d.%d (%d)" of the major, minor and build number of the running program's
// file version; empty when the program carries no version block.
std::string GetVersionNumberText();
// "Version %s, Built on %s %s" with GetVersionNumberText() and the build date
// and time of the running program's version block.
std::string GetVersionText();

}  // namespace travo
