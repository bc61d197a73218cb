#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "ZipArchive.h"
#include "ZipTestSupport.h"

using namespace ziptest;
using travo::test::ReadBytes;
using travo::test::TempDir;
using travo::test::WriteBytes;

namespace fs = std::filesystem;

namespace {

const std::string kText = "Stokes parameters S0 S1 S2 S3\n";

// A plain archive of two deflated entries, "first.txt" (level 0) and
// "packed.txt" (level 6), both holding kText 20 times.
std::vector<uint8_t> SmallArchive(const TempDir& dir) {
  std::string path = dir.File("small.zip");
  ZipArchive zip;
  zip.Open(path, ZipArchive::zipCreate);
  std::string data;
  for (int i = 0; i < 20; ++i) data += kText;
  for (const std::string name : {"first.txt", "packed.txt"}) {
    ZipEntryHeader header;
    header.m_szFileName = name;
    EXPECT_TRUE(zip.OpenNewFile(header, name == "first.txt" ? 0 : 6));
    EXPECT_TRUE(zip.WriteEntryData(data.data(), static_cast<uint32_t>(data.size())));
    EXPECT_TRUE(zip.CloseNewFile());
  }
  zip.Close();
  return ReadBytes(path);
}

// An archive of one stored entry, "plain.txt", holding kText 20 times.
std::vector<uint8_t> StoredArchive() {
  std::string data;
  for (int i = 0; i < 20; ++i) data += kText;
  std::vector<uint8_t> b;
  auto add16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto add32 = [&](uint32_t v) {
    add16(static_cast<uint16_t>(v));
    add16(static_cast<uint16_t>(v >> 16));
  };
  auto crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  auto size = static_cast<uint32_t>(data.size());
  const std::string name = "plain.txt";
  add32(0x04034b50);
  add16(10);
  add16(0);
  add16(0);
  add16(0);
  add16(0x21);
  add32(crc);
  add32(size);
  add32(size);
  add16(static_cast<uint16_t>(name.size()));
  add16(0);
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), data.begin(), data.end());
  auto cd = static_cast<uint32_t>(b.size());
  add32(0x02014b50);
  add16(20);
  add16(10);
  add16(0);
  add16(0);
  add16(0);
  add16(0x21);
  add32(crc);
  add32(size);
  add32(size);
  add16(static_cast<uint16_t>(name.size()));
  add16(0);
  add16(0);
  add16(0);
  add16(0);
  add32(0x20);
  add32(0);
  b.insert(b.end(), name.begin(), name.end());
  auto cdSize = static_cast<uint32_t>(b.size()) - cd;
  add32(0x06054b50);
  add16(0);
  add16(0);
  add16(1);
  add16(1);
  add32(cdSize);
  add32(cd);
  add16(0);
  return b;
}

// Reads every entry of the archive in `bytes` the way the firmware update
// does; returns the cause of the CZipException that stops it (0 for none).
int ReadEverything(const TempDir& dir, const std::vector<uint8_t>& bytes) {
  std::string path = dir.File("case.zip");
  WriteBytes(path, bytes);
  ZipArchive zip;
  int cause = ZipCause([&] {
    zip.Open(path);
    std::vector<uint8_t> buffer(65535);
    for (int i = 0; i < zip.GetCount(); ++i) {
      if (!zip.OpenFile(i)) continue;
      while (zip.ReadFile(buffer.data(), 65535) == 65535) {
      }
      zip.CloseFile();
    }
  });
  zip.Close(true);
  return cause;
}

}  // namespace

TEST(ZipEntry, GeneralPurposeFlagFollowsLevelAndSpanning) {
  struct Case {
    int level;
    uint16_t flag;
  };
  const Case cases[] = {{9, 2}, {8, 2}, {1, 6}, {2, 4}, {6, 0}, {-1, 0}, {0, 0}};
  for (bool spanned : {false, true}) {
    for (const auto& c : cases) {
      ZipEntryHeader header;
      header.m_szFileName = "x";
      ASSERT_TRUE(header.PrepareForAdding(c.level, spanned));
      EXPECT_EQ(header.m_uFlag, c.flag + (spanned ? 8 : 0)) << c.level;
      EXPECT_EQ(header.m_uVersionMadeBy, 20);
      EXPECT_EQ(header.m_uVersionNeeded, 20);
    }
  }
  ZipEntryHeader stored;
  stored.m_uMethod = 0;
  ASSERT_TRUE(stored.PrepareForAdding(9, false));
  EXPECT_EQ(stored.m_uFlag, 0);
  ZipEntryHeader odd;
  odd.m_uMethod = 12;
  ASSERT_TRUE(odd.PrepareForAdding(-1, false));
  EXPECT_EQ(odd.m_uMethod, 8);
  ZipEntryHeader tooLong;
  tooLong.m_szFileName.assign(65536, 'n');
  EXPECT_FALSE(tooLong.PrepareForAdding(-1, false));
}

TEST(ZipEntry, PlainArchiveCarriesSizesInLocalHeadersAndExtraOnlyThere) {
  TempDir dir;
  std::string path = dir.File("plain.zip");
  ZipArchive zip;
  zip.Open(path, ZipArchive::zipCreate);
  ZipEntryHeader header;
  header.m_szFileName = "with-extra.txt";
  const uint8_t extra[] = {0x99, 0x99, 4, 0, 'T', 'R', 'V', 'O'};
  std::memcpy(header.m_pExtraField.Allocate(sizeof extra), extra, sizeof extra);
  header.m_szComment = "entry comment";
  ASSERT_TRUE(zip.OpenNewFile(header, 9));
  ASSERT_TRUE(zip.WriteEntryData(kText.data(), static_cast<uint32_t>(kText.size())));
  ASSERT_TRUE(zip.CloseNewFile());
  zip.Close();

  auto b = ReadBytes(path);
  Layout l = Parse(b);
  ASSERT_EQ(l.local.size(), 1u);
  size_t lh = l.local[0], ch = l.central[0];
  EXPECT_EQ(Get32(b, lh), 0x04034b50u);
  EXPECT_EQ(Get16(b, lh + 6), 2);  // level 9, no data descriptor
  EXPECT_EQ(Get32(b, lh + 14), crc32(0, reinterpret_cast<const Bytef*>(kText.data()), static_cast<uInt>(kText.size())));
  EXPECT_EQ(Get32(b, lh + 14), Get32(b, ch + 16));
  EXPECT_EQ(Get32(b, lh + 18), Get32(b, ch + 20));
  EXPECT_EQ(Get32(b, lh + 22), kText.size());
  EXPECT_EQ(Get16(b, lh + 28), sizeof extra);
  EXPECT_EQ(0, std::memcmp(&b[lh + 30 + header.m_szFileName.size()], extra, sizeof extra));
  EXPECT_EQ(Get16(b, ch + 30), 0);  // the central header has no extra field
  EXPECT_EQ(Get16(b, ch + 32), header.m_szComment.size());
  EXPECT_EQ(UnzipTest(path), 0);
  EXPECT_EQ(PythonCheck(path, dir.File("py")), 0);
}

TEST(ZipEntry, DosDateAndTime) {
  auto local = [](int year, int mon, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  };
  ZipEntryHeader header;
  header.SetModTime(local(1975, 6, 15, 12, 0, 0));
  EXPECT_EQ(header.m_uModDate >> 9, 0);  // before 1981: stored as 1980
  EXPECT_EQ(header.m_uModDate & 0x1FF, 15 + 6 * 32);

  header.SetModTime(local(2024, 12, 31, 23, 59, 59));
  EXPECT_EQ(header.m_uModTime & 0x1F, 29);  // 58 seconds
  EXPECT_EQ(header.m_uModTime >> 11, 23);
  EXPECT_EQ((header.m_uModTime >> 5) & 0x3F, 59);
  EXPECT_EQ(header.m_uModDate, 31 + 12 * 32 + 44 * 512);
  EXPECT_EQ(header.GetModTime(), local(2024, 12, 31, 23, 59, 58));

  header.SetModTime(local(2150, 1, 1, 0, 0, 0));
  EXPECT_EQ(header.m_uModDate >> 9, 127);  // the last year the field holds
}

TEST(ZipEntry, DamagedArchivesFailWithTheirCause) {
  TempDir dir;
  const auto good = SmallArchive(dir);
  ASSERT_EQ(ReadEverything(dir, good), 0);
  const Layout l = Parse(good);
  const size_t lh0 = l.local[0], lh1 = l.local[1], ch1 = l.central[1];
  const auto stored = StoredArchive();
  ASSERT_EQ(ReadEverything(dir, stored), 0);
  const Layout s = Parse(stored);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int cause;
  };
  std::vector<Case> cases;
  auto mutate = [&](const char* what, const std::vector<uint8_t>& base, int cause, auto&& change) {
    auto b = base;
    change(b);
    cases.push_back({what, b, cause});
  };
  mutate("local method differs", good, CZipException::badZipFile, [&](auto& b) { Put16(b, lh1 + 8, 0); });
  mutate("local name length differs", good, CZipException::badZipFile, [&](auto& b) { Put16(b, lh0 + 26, 8); });
  mutate("local signature broken", good, CZipException::badZipFile, [&](auto& b) { b[lh1] = 'X'; });
  mutate("local CRC differs", good, CZipException::badZipFile, [&](auto& b) { b[lh1 + 14] ^= 1; });
  mutate("other local name, same length", good, 0, [&](auto& b) { b[lh0 + 30] = 'F'; });
  mutate("unknown method", good, CZipException::badZipFile, [&](auto& b) {
    Put16(b, lh1 + 8, 12);
    Put16(b, ch1 + 10, 12);
  });
  mutate("CRC differs in both headers", good, CZipException::badCrc, [&](auto& b) {
    b[lh1 + 14] ^= 1;
    b[ch1 + 16] ^= 1;
  });
  mutate("deflated data corrupt", good, CZipException::dataError, [&](auto& b) {
    size_t data = lh1 + 30 + Get16(b, lh1 + 26);
    std::fill(b.begin() + static_cast<long>(data), b.begin() + static_cast<long>(data + 8), 0xFF);
  });
  mutate("deflated entry claims more than it holds", good, CZipException::badZipFile, [&](auto& b) {
    Put32(b, lh1 + 22, Get32(b, lh1 + 22) + 100);
    Put32(b, ch1 + 24, Get32(b, ch1 + 24) + 100);
  });
  mutate("deflated data cut short", good, CZipException::badZipFile, [&](auto& b) {
    Put32(b, lh1 + 18, 10);
    Put32(b, ch1 + 20, 10);
  });
  mutate("stored entry shorter than its size", stored, CZipException::badZipFile, [&](auto& b) {
    uint32_t size = Get32(b, s.local[0] + 18);
    Put32(b, s.local[0] + 18, size - 100);
    Put32(b, s.central[0] + 20, size - 100);
  });
  mutate("entry data beyond the file", good, CZipException::badZipFile, [&](auto& b) {
    Put32(b, lh1 + 18, 0x7FFFFFFF);
    Put32(b, ch1 + 20, 0x7FFFFFFF);
  });
  mutate("central signature broken", good, CZipException::badZipFile, [&](auto& b) { b[ch1 + 2] = 9; });
  mutate("entry count without directory", good, CZipException::badZipFile, [&](auto& b) { Put32(b, l.end + 12, 0); });
  mutate("more entries than the directory holds", good, CZipException::badZipFile, [&](auto& b) {
    Put16(b, l.end + 8, 9);
    Put16(b, l.end + 10, 9);
  });
  mutate("directory beyond its end record", good, CZipException::badZipFile,
         [&](auto& b) { Put32(b, l.end + 16, 0x10000); });
  mutate("comment past the end", good, CZipException::badZipFile, [&](auto& b) { Put16(b, l.end + 20, 5); });
  mutate("local header offset out of file", good, CZipException::badZipFile,
         [&](auto& b) { Put32(b, ch1 + 42, 0x7FFFFFF0); });
  mutate("name runs past the directory", good, CZipException::badZipFile, [&](auto& b) { Put16(b, ch1 + 28, 2000); });
  mutate("no end record", good, CZipException::badZipFile, [&](auto& b) { b.resize(l.end); });
  mutate("not an archive", std::vector<uint8_t>(5000, 'Z'), CZipException::badZipFile, [](auto&) {});
  mutate("empty file", {}, CZipException::badZipFile, [](auto& b) { b.clear(); });

  for (const auto& c : cases) EXPECT_EQ(ReadEverything(dir, c.bytes), c.cause) << c.what;
}

TEST(ZipEntry, EveryTruncationFailsCleanly) {
  TempDir dir;
  const auto good = SmallArchive(dir);
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_EQ(ReadEverything(dir, cut), CZipException::badZipFile) << n;
  }
  // Bytes in front of an archive are allowed for; bytes behind it are not.
  std::vector<uint8_t> stub(300, '#');
  stub.reserve(stub.size() + good.size());
  stub.insert(stub.end(), good.begin(), good.end());
  EXPECT_EQ(ReadEverything(dir, stub), 0);
}

TEST(ZipEntry, FailedExtractionLeavesNoFileAndKeepsTheOldOne) {
  TempDir dir;
  auto bad = SmallArchive(dir);
  Layout l = Parse(bad);
  bad[l.local[1] + 14] ^= 1;
  bad[l.central[1] + 16] ^= 1;
  std::string path = dir.File("bad.zip");
  WriteBytes(path, bad);
  fs::create_directories(dir.Path() / "out");
  travo::test::WriteText(dir.File("out/packed.txt"), "previous content");

  ZipArchive zip;
  zip.Open(path);
  EXPECT_TRUE(zip.ExtractFile(0, dir.File("out")));
  EXPECT_EQ(ZipCause([&] { zip.ExtractFile(1, dir.File("out")); }), CZipException::badCrc);
  // The archive can still be used after the failed entry.
  EXPECT_TRUE(zip.ExtractFile(0, dir.File("out2")));
  zip.Close();
  EXPECT_EQ(travo::test::ReadText(dir.File("out/packed.txt")), "previous content");
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.Path() / "out")) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}
