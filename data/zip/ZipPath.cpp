#include "ZipPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <utility>
#include <vector>

#include "TextEncoding.h"

namespace {

bool HasDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

std::string ZipDriveOfPath(const std::string& path) { return HasDrive(path) ? path.substr(0, 2) : std::string(); }

std::string ZipFolderOfPath(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ZipDriveOfPath(path);
  return path.substr(0, slash + 1);
}

std::string ZipTitleOfPath(const std::string& path) {
  size_t start = path.rfind('/');
  start = start == std::string::npos ? (HasDrive(path) ? 2 : 0) : start + 1;
  std::string name = path.substr(start);
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ZipPathWithoutDrive(const std::string& path) {
  size_t start = HasDrive(path) ? 2 : 0;
  while (start < path.size() && path[start] == '/') ++start;
  return path.substr(start);
}

bool ZipIsRemovableDrive(const std::string&) { return false; }

int ZipPathKind(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? -1 : 1;
}

bool ZipCanEnterFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool ZipCreateFolderPath(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder == ZipFolderOfPath(folder) || ZipPathKind(folder) == -1) return true;
  // Walk down from the outermost missing folder; iterative, so a name with
  // very many parts cannot exhaust the stack.
  std::vector<std::string> missing;
  while (!(folder == ZipFolderOfPath(folder) || ZipPathKind(folder) == -1)) {
    missing.push_back(folder);
    folder = ZipFolderOfPath(folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0 && !(errno == EEXIST && ZipPathKind(*it) == -1)) return false;
  }
  return true;
}

bool ZipIsFolderAttribute(uint32_t attributes) { return (attributes & 0x10) != 0; }

std::optional<std::string> ZipContainedPath(const std::string& entryName) {
  if (entryName.empty() || entryName[0] == '/' || entryName[0] == '\\' || HasDrive(entryName)) return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= entryName.size()) {
    size_t end = entryName.find_first_of("/\\", start);
    if (end == std::string::npos) end = entryName.size();
    std::string part = entryName.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string result;
  for (const auto& part : parts) {
    if (!result.empty()) result += '/';
    result += part;
  }
  return result;
}

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr char32_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code point at `pos` and its length in bytes; 0 length for a byte that
// does not start a valid sequence.
std::pair<char32_t, size_t> DecodeUtf8(const std::string& s, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(pos);
  size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) return {0, 0};
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

}  // namespace

std::string ZipOemToUtf8(const std::string& oem) {
  std::string out;
  out.reserve(oem.size());
  for (char c : oem) {
    auto b = static_cast<unsigned char>(c);
    travo::AppendUtf8(out, b < 0x80 ? b : kOemHigh[b - 0x80]);
  }
  return out;
}

std::string ZipUtf8ToOem(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    auto [cp, len] = DecodeUtf8(utf8, pos);
    if (len == 0) {
      out += '?';
      ++pos;
      continue;
    }
    pos += len;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 128; ++i) {
      if (kOemHigh[i] == cp) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    }
    out += mapped;
  }
  return out;
}
