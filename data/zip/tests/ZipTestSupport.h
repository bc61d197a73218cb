// Helpers shared by the zip archive tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZipArchive.h"

namespace ziptest {

inline int Run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Python's zipfile checks every CRC and extracts the archive to `outDir`.
inline int PythonCheck(const std::string& zip, const std::string& outDir) {
  return Run("/usr/bin/python3 " + Quote(TRAVO_ZIP_FIXTURE_SCRIPT) + " check " + Quote(zip) + " " + Quote(outDir));
}

inline int UnzipTest(const std::string& zip) { return Run("unzip -tq " + Quote(zip)); }

// The fixture archives and their source files, made once per test program.
inline const std::filesystem::path& Fixtures() {
  static travo::test::TempDir dir;
  static bool made = [] {
    int rc = Run("/usr/bin/python3 " + Quote(TRAVO_ZIP_FIXTURE_SCRIPT) + " make " + Quote(dir.Path().string()));
    EXPECT_EQ(rc, 0) << "fixture script failed";
    return rc == 0;
  }();
  (void)made;
  return dir.Path();
}

inline std::string Fixture(const std::string& name) { return (Fixtures() / name).string(); }
inline std::vector<uint8_t> Source(const std::string& name) {
  return travo::test::ReadBytes((Fixtures() / "src" / name).string());
}

// The whole content of entry `index`, read in blocks of `block` bytes; the
// entry is closed, so its CRC-32 is checked.
inline std::vector<uint8_t> ReadEntry(ZipArchive& zip, int index, uint32_t block = 4096) {
  std::vector<uint8_t> data;
  EXPECT_TRUE(zip.OpenFile(index));
  std::vector<uint8_t> buffer(block);
  for (;;) {
    uint32_t n = zip.ReadFile(buffer.data(), block);
    data.insert(data.end(), buffer.begin(), buffer.begin() + n);
    if (n < block) break;
  }
  EXPECT_TRUE(zip.CloseFile());
  return data;
}

// Runs `body` and returns the cause of the CZipException it throws (0 when
// it throws none).
template <class F>
int ZipCause(F&& body) {
  try {
    body();
  } catch (const CZipException& e) {
    return e.m_iCause;
  }
  return 0;
}

inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets of the records of a plain archive, found through its end record.
struct Layout {
  size_t end = 0;               // end record
  size_t directory = 0;         // first central header
  std::vector<size_t> central;  // each central header
  std::vector<size_t> local;    // each local header (from the central headers)
};

inline Layout Parse(const std::vector<uint8_t>& b) {
  Layout l;
  l.end = b.size() - 22;
  while (l.end > 0 && Get32(b, l.end) != 0x06054b50) --l.end;
  l.directory = Get32(b, l.end + 16);
  size_t at = l.directory;
  for (int i = 0; i < Get16(b, l.end + 10); ++i) {
    l.central.push_back(at);
    l.local.push_back(Get32(b, at + 42));
    at += 46 + Get16(b, at + 28) + Get16(b, at + 30) + Get16(b, at + 32);
  }
  return l;
}

}  // namespace ziptest
