#include "VersionInfo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Format.h"
#include "PromptHost.h"
#include "VersionBlock.h"

namespace vb = travo::version_block;

namespace {

// --- Reading whole numbers in either byte order --------------------------------

uint64_t Get(const uint8_t* p, size_t width, bool bigEndian) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    size_t index = bigEndian ? i : width - 1 - i;
    value = (value << 8) | p[index];
  }
  return value;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return static_cast<uint32_t>(Get(p, 4, false)); }

// --- The version block -------------------------------------------------------------

struct ParsedBlock {
  std::array<uint16_t, 4> fileVersion{};
  std::array<uint16_t, 4> productVersion{};
  std::array<std::string_view, vb::kTextCount> texts;
};

bool ParseBlock(const uint8_t* data, size_t size, ParsedBlock& out) {
  if (data == nullptr || size < vb::kHeaderSize) return false;
  if (std::memcmp(data, vb::kMagic, 4) != 0) return false;
  if (Le16(data + 4) != vb::kFormat) return false;
  size_t headerSize = Le16(data + 6);
  size_t blockSize = Le32(data + 8);
  if (blockSize > size || blockSize > vb::kMaxBlockSize) return false;
  if (headerSize < vb::kHeaderSize || headerSize > blockSize) return false;
  for (size_t i = 0; i < 4; ++i) {
    out.fileVersion[i] = Le16(data + 12 + 2 * i);
    out.productVersion[i] = Le16(data + 20 + 2 * i);
  }
  size_t at = headerSize;
  for (size_t i = 0; i < vb::kTextCount; ++i) {
    if (blockSize - at < 2) return false;
    size_t length = Le16(data + at);
    at += 2;
    if (blockSize - at < length) return false;
    out.texts[i] = std::string_view(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  return true;
}

// The position of a key among the block's texts; -1 when it has none.
int TextIndex(const char* key) {
  if (key == nullptr) return -1;
  for (size_t i = 0; i < vb::kVersionTextCount; ++i) {
    if (std::strcmp(key, vb::kVersionTextKeys[i]) == 0) return static_cast<int>(i);
  }
  if (std::strcmp(key, "BuildDate") == 0) return vb::kVersionTextCount;
  if (std::strcmp(key, "BuildTime") == 0) return vb::kVersionTextCount + 1;
  return -1;
}

// --- Files ------------------------------------------------------------------------------

class FileByteSource final : public travo::IByteSource {
 public:
  explicit FileByteSource(const std::string& path) {
    // A FIFO or device would block or never end: regular files only.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) return;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
      ::close(m_fd);
      m_fd = -1;
      return;
    }
    m_size = static_cast<uint64_t>(st.st_size);
  }
  ~FileByteSource() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  uint64_t Size() const override { return m_size; }
  bool Read(uint64_t offset, void* out, size_t length) const override {
    if (m_fd < 0 || offset > m_size || length > m_size - offset) return false;
    auto* p = static_cast<uint8_t*>(out);
    while (length > 0) {
      ssize_t got = ::pread(m_fd, p, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // the file shrank under us
      p += got;
      offset += static_cast<uint64_t>(got);
      length -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
};

bool FindVersionSection(const std::string& path, uint64_t& offset, uint64_t& size) {
  FileByteSource file(path);
  if (!file.IsOpen()) return false;
  return travo::FindElfSection(file, vb::kSectionName, offset, size) && size <= vb::kMaxBlockSize;
}

bool ReadLink(const std::string& link, std::string& target) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got <= 0) return false;
    if (static_cast<size_t>(got) < buffer.size()) {
      target.assign(buffer.data(), static_cast<size_t>(got));
      return true;
    }
    if (buffer.size() >= (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

struct ModuleSearch {
  uintptr_t address = 0;
  bool found = false;
  bool isMain = false;
  std::string name;
};

int FindModuleOfAddress(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (search->address >= start && search->address - start < segment.p_memsz) {
      search->found = true;
      // The main program is listed first, without a name.
      search->isMain = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
      if (!search->isMain) search->name = info->dlpi_name;
      return 1;
    }
  }
  return 0;
}

}  // namespace

// --- CVFXVersionRes -------------------------------------------------------------------

CVFXVersionRes::CVFXVersionRes() { Clear(); }
CVFXVersionRes::~CVFXVersionRes() = default;
CVFXVersionRes::CVFXVersionRes(const CVFXVersionRes& other) { CopyFrom(other); }

CVFXVersionRes& CVFXVersionRes::operator=(const CVFXVersionRes& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void CVFXVersionRes::Clear() {
  m_ModulePath.clear();
  m_FileVersion.fill(0);
  m_ProductVersion.fill(0);
  for (std::string* text : {&m_FileVersionText, &m_ProductVersionText, &m_CompanyName, &m_FileDescription,
                            &m_InternalName, &m_LegalCopyright, &m_OriginalFilename, &m_ProductName, &m_Comments,
                            &m_LegalTrademarks, &m_PrivateBuild, &m_SpecialBuild, &m_BuildDate, &m_BuildTime}) {
    text->clear();
  }
}

bool CVFXVersionRes::IsEmpty() const {
  for (const std::string* text :
       {&m_ModulePath, &m_FileVersionText, &m_ProductVersionText, &m_CompanyName, &m_FileDescription, &m_InternalName,
        &m_LegalCopyright, &m_OriginalFilename, &m_ProductName, &m_Comments, &m_LegalTrademarks, &m_PrivateBuild,
        &m_SpecialBuild, &m_BuildDate, &m_BuildTime}) {
    if (!text->empty()) return false;
  }
  for (size_t i = 0; i < 4; ++i) {
    if (m_FileVersion[i] != 0 || m_ProductVersion[i] != 0) return false;
  }
  return true;
}

void CVFXVersionRes::CopyFrom(const CVFXVersionRes& other) {
  m_ModulePath = other.m_ModulePath;
  m_FileVersion = other.m_FileVersion;
  m_ProductVersion = other.m_ProductVersion;
  m_FileVersionText = other.m_FileVersionText;
  m_ProductVersionText = other.m_ProductVersionText;
  m_CompanyName = other.m_CompanyName;
  m_FileDescription = other.m_FileDescription;
  m_InternalName = other.m_InternalName;
  m_LegalCopyright = other.m_LegalCopyright;
  m_OriginalFilename = other.m_OriginalFilename;
  m_ProductName = other.m_ProductName;
  m_Comments = other.m_Comments;
  m_LegalTrademarks = other.m_LegalTrademarks;
  m_PrivateBuild = other.m_PrivateBuild;
  m_SpecialBuild = other.m_SpecialBuild;
  m_BuildDate = other.m_BuildDate;
  m_BuildTime = other.m_BuildTime;
}

std::string CVFXVersionRes::Format() const {
  if (IsEmpty()) return "No version information is available";
  return travo::StrFormat(
      "VS_VERSION_INFO for %s:\n\nFileVersion: %s\nProductVersion: %s\nCompanyName: %s\nFileDescription: %s\n"
      "InternalName: %s\nLegalCopyright: %s\nOriginalFileName: %s\nProductName: %s\nComments %s\n"
      "LegalTradeMarks: %s\nPrivateBuild: %s\nSpecialBuild: %s\n",
      m_ModulePath.c_str(), m_FileVersionText.c_str(), m_ProductVersionText.c_str(), m_CompanyName.c_str(),
      m_FileDescription.c_str(), m_InternalName.c_str(), m_LegalCopyright.c_str(), m_OriginalFilename.c_str(),
      m_ProductName.c_str(), m_Comments.c_str(), m_LegalTrademarks.c_str(), m_PrivateBuild.c_str(),
      m_SpecialBuild.c_str());
}

void CVFXVersionRes::Show(bool toConsole) const {
  std::string text = Format();
  if (toConsole) {
    std::printf("%s", text.c_str());
    std::fflush(stdout);
    return;
  }
  travo::PromptHost().MessageBox(text, std::string(), travo::MB_OK | travo::MB_ICONINFORMATION);
}

// --- CVFXPointer ------------------------------------------------------------------------

CVFXPointer::~CVFXPointer() {
  if (m_owns) delete[] m_buffer;
}

void CVFXPointer::Set(uint8_t* buffer, bool owns) {
  if (m_owns && buffer != m_buffer) delete[] m_buffer;
  m_buffer = buffer;
  m_owns = owns;
}

// --- CVFXGetModuleName --------------------------------------------------------------

bool CVFXGetModuleName::GetModulePath(std::string& path, int processId, const void* moduleAddress) {
  path.clear();
  if (processId < 0) return false;
  if (moduleAddress == nullptr) {
    std::string link = processId == 0 ? std::string("/proc/self/exe") : travo::StrFormat("/proc/%d/exe", processId);
    return ReadLink(link, path) && !path.empty();
  }
  // Another process's libraries are not ours to look into.
  if (processId != 0 && processId != static_cast<int>(::getpid())) return false;
  ModuleSearch search;
  search.address = reinterpret_cast<uintptr_t>(moduleAddress);
  dl_iterate_phdr(FindModuleOfAddress, &search);
  if (!search.found) return false;
  if (search.isMain) return ReadLink("/proc/self/exe", path) && !path.empty();
  char resolved[PATH_MAX];
  if (::realpath(search.name.c_str(), resolved) != nullptr) {
    path = resolved;
  } else {
    path = search.name;
  }
  return !path.empty();
}

// --- CVFXVersionInfo ---------------------------------------------------------------------

CVFXVersionInfo::CVFXVersionInfo(uint16_t codePage, uint16_t language) : m_codePage(codePage), m_language(language) {}

CVFXVersionInfo::~CVFXVersionInfo() = default;

size_t CVFXVersionInfo::GetVersionInfoSize(const std::string& path) const {
  uint64_t offset = 0;
  uint64_t size = 0;
  if (!FindVersionSection(path, offset, size)) return 0;
  return static_cast<size_t>(size);
}

bool CVFXVersionInfo::LoadVersionInfo(const std::string& path, size_t size, uint8_t* buffer) const {
  if (buffer == nullptr || size == 0) return false;
  FileByteSource file(path);
  if (!file.IsOpen()) return false;
  uint64_t offset = 0;
  uint64_t sectionSize = 0;
  if (!travo::FindElfSection(file, vb::kSectionName, offset, sectionSize) || sectionSize != size) return false;
  return file.Read(offset, buffer, size);
}

void CVFXVersionInfo::QueryString(const uint8_t* buffer, size_t bufferSize, const char* key, char* out,
                                  size_t size) const {
  if (out == nullptr || size == 0) return;
  std::memset(out, 0, size);
  int index = TextIndex(key);
  ParsedBlock block;
  if (index < 0 || !ParseBlock(buffer, bufferSize, block)) return;
  std::string_view value = block.texts[static_cast<size_t>(index)];
  std::memcpy(out, value.data(), std::min(value.size(), size - 1));
}

bool CVFXVersionInfo::GetVersionInfo(CVFXVersionRes& record, const std::string& path) const {
  record.Clear();
  std::string file = path;
  if (file.empty()) {
    if (!CVFXGetModuleName::GetModulePath(file)) return false;
  } else {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  }

  size_t size = GetVersionInfoSize(file);
  if (size == 0) return false;
  CVFXPointer buffer(new uint8_t[size]);
  if (!LoadVersionInfo(file, size, buffer.Get())) return false;

  ParsedBlock block;
  if (!ParseBlock(buffer.Get(), size, block)) return false;
  record.m_ModulePath = file;
  record.m_FileVersion = block.fileVersion;
  record.m_ProductVersion = block.productVersion;

  // Each text as the version interface gives it: through a 256-byte buffer.
  auto query = [&](const char* key, std::string& text) {
    char value[256];
    QueryString(buffer.Get(), size, key, value, sizeof value);
    text = value;
  };
  query("ProductVersion", record.m_ProductVersionText);
  query("FileVersion", record.m_FileVersionText);
  query("CompanyName", record.m_CompanyName);
  query("FileDescription", record.m_FileDescription);
  query("InternalName", record.m_InternalName);
  query("LegalCopyright", record.m_LegalCopyright);
  query("OriginalFilename", record.m_OriginalFilename);
  query("ProductName", record.m_ProductName);
  query("Comments", record.m_Comments);
  query("LegalTrademarks", record.m_LegalTrademarks);
  query("PrivateBuild", record.m_PrivateBuild);
  query("SpecialBuild", record.m_SpecialBuild);
  query("BuildDate", record.m_BuildDate);
  query("BuildTime", record.m_BuildTime);
  return true;
}

// --- ELF sections -----------------------------------------------------------------------------

namespace travo {

bool MemoryByteSource::Read(uint64_t offset, void* out, size_t length) const {
  if (offset > m_size || length > m_size - offset) return false;
  if (length > 0) std::memcpy(out, m_data + offset, length);
  return true;
}

bool FindElfSection(const IByteSource& image, std::string_view name, uint64_t& offset, uint64_t& size) {
  offset = 0;
  size = 0;
  constexpr uint32_t kNoBits = 8;              // SHT_NOBITS: no bytes in the file
  constexpr uint32_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX
  constexpr uint32_t kReservedIndices = 0xFF00;
  // More sections than this is not a program of ours (nor of anyone).
  constexpr uint64_t kMaxSections = 1u << 20;

  uint8_t header[64];
  if (!image.Read(0, header, 16)) return false;
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
  const bool wide = header[4] == 2;
  if (header[4] != 1 && header[4] != 2) return false;
  if (header[5] != 1 && header[5] != 2) return false;
  const bool big = header[5] == 2;
  if (header[6] != 1) return false;
  const size_t headerSize = wide ? 64 : 52;
  if (!image.Read(0, header, headerSize)) return false;

  const uint64_t tableOffset = wide ? Get(header + 40, 8, big) : Get(header + 32, 4, big);
  const uint64_t entrySize = Get(header + (wide ? 58 : 46), 2, big);
  uint64_t count = Get(header + (wide ? 60 : 48), 2, big);
  uint64_t namesIndex = Get(header + (wide ? 62 : 50), 2, big);
  const size_t minEntry = wide ? 64 : 40;
  if (tableOffset == 0 || entrySize < minEntry) return false;

  struct Section {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
  };
  const uint64_t fileSize = image.Size();
  auto readSection = [&](uint64_t index, Section& s) {
    uint8_t entry[64];
    // Overflow-safe: index < count, which is bounded by the file size below.
    if (!image.Read(tableOffset + index * entrySize, entry, minEntry)) return false;
    s.name = static_cast<uint32_t>(Get(entry, 4, big));
    s.type = static_cast<uint32_t>(Get(entry + 4, 4, big));
    s.offset = wide ? Get(entry + 24, 8, big) : Get(entry + 16, 4, big);
    s.size = wide ? Get(entry + 32, 8, big) : Get(entry + 20, 4, big);
    s.link = static_cast<uint32_t>(wide ? Get(entry + 40, 4, big) : Get(entry + 24, 4, big));
    return true;
  };
  auto holdsBytes = [&](const Section& s) {
    return s.type != kNoBits && s.offset <= fileSize && s.size <= fileSize - s.offset;
  };

  // Many sections: the count and the names' index move to section 0.
  if (count == 0 || namesIndex == kExtendedIndex) {
    if (tableOffset > fileSize || fileSize - tableOffset < entrySize) return false;
    Section first;
    if (!readSection(0, first)) return false;
    if (count == 0) count = first.size;
    if (namesIndex == kExtendedIndex) namesIndex = first.link;
  } else if (namesIndex >= kReservedIndices) {
    return false;
  }
  if (count == 0 || count > kMaxSections) return false;
  if (tableOffset > fileSize || (fileSize - tableOffset) / entrySize < count) return false;
  if (namesIndex >= count) return false;

  Section names;
  if (!readSection(namesIndex, names) || !holdsBytes(names)) return false;

  std::string wanted(name);
  wanted.push_back('\0');
  std::string candidate(wanted.size(), '\0');
  for (uint64_t i = 0; i < count; ++i) {
    Section s;
    if (!readSection(i, s)) return false;
    if (s.name >= names.size || names.size - s.name < wanted.size()) continue;
    if (!image.Read(names.offset + s.name, candidate.data(), wanted.size())) return false;
    if (candidate != wanted) continue;
    if (!holdsBytes(s)) return false;
    offset = s.offset;
    size = s.size;
    return true;
  }
  return false;
}

bool ParseVersionBlock(const uint8_t* data, size_t size, CVFXVersionRes& record, size_t maxTextLength) {
  ParsedBlock block;
  if (!ParseBlock(data, size, block)) return false;
  record.m_FileVersion = block.fileVersion;
  record.m_ProductVersion = block.productVersion;
  std::string* fields[vb::kTextCount] = {
      &record.m_FileVersionText, &record.m_ProductVersionText, &record.m_CompanyName,      &record.m_FileDescription,
      &record.m_InternalName,    &record.m_LegalCopyright,     &record.m_OriginalFilename, &record.m_ProductName,
      &record.m_Comments,        &record.m_LegalTrademarks,    &record.m_PrivateBuild,     &record.m_SpecialBuild,
      &record.m_BuildDate,       &record.m_BuildTime};
  for (size_t i = 0; i < vb::kTextCount; ++i) {
    fields[i]->assign(block.texts[i].substr(0, maxTextLength));
  }
  return true;
}

std::string GetVersionNumberText() {
  CVFXVersionInfo info(1252, 0x0407);
  CVFXVersionRes record;
  if (!info.GetVersionInfo(record)) return std::string();
  return StrFormat("%d.%d (%d)", record.m_FileVersion[0], record.m_FileVersion[1], record.m_FileVersion[3]);
}

std::string GetVersionText() {
  CVFXVersionInfo info(1252, 0x0407);
  CVFXVersionRes record;
  info.GetVersionInfo(record);
  std::string number;
  if (!record.IsEmpty()) {
    number = StrFormat("%d.%d (%d)", record.m_FileVersion[0], record.m_FileVersion[1], record.m_FileVersion[3]);
  }
  return StrFormat("Version %s, Built on %s %s", number.c_str(), record.m_BuildDate.c_str(),
                   record.m_BuildTime.c_str());
}

}  // namespace travo
