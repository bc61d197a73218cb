#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "ZipArchive.h"
#include "ZipPath.h"
#include "ZipStorage.h"
#include "ZipTestSupport.h"

using namespace ziptest;
using travo::test::ReadBytes;
using travo::test::TempDir;
using travo::test::WriteBytes;

namespace fs = std::filesystem;

TEST(ZipPath, SplitsPaths) {
  struct Case {
    std::string path, folder, title, withoutDrive, drive;
  };
  const Case cases[] = {
      {"C:/a/b.txt", "C:/a/", "b", "a/b.txt", "C:"}, {"//a/b.txt", "//a/", "b", "a/b.txt", ""},
      {"/a/b.txt", "/a/", "b", "a/b.txt", ""},       {"b.tar.gz", "", "b.tar", "b.tar.gz", ""},
      {"C:b.txt", "C:", "b", "b.txt", "C:"},         {"/data/", "/data/", "", "data/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZipFolderOfPath(c.path), c.folder) << c.path;
    EXPECT_EQ(ZipTitleOfPath(c.path), c.title) << c.path;
    EXPECT_EQ(ZipPathWithoutDrive(c.path), c.withoutDrive) << c.path;
    EXPECT_EQ(ZipDriveOfPath(c.path), c.drive) << c.path;
  }
  EXPECT_TRUE(ZipIsFolderAttribute(0x10));
  EXPECT_FALSE(ZipIsFolderAttribute(0x20));
}

TEST(ZipPath, ContainedPathNormalisesOrRefuses) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a/b.txt", "a/b.txt"},  {"a\\b.txt", "a/b.txt"},
      {"./a//b/./c", "a/b/c"}, {"a/../b", "b"},
      {"a/b/../../c", "c"},    {"sub/", "sub"},
      {"../x", std::nullopt},  {"a/../../x", std::nullopt},
      {"..\\x", std::nullopt}, {"/etc/passwd", std::nullopt},
      {"\\x", std::nullopt},   {"C:/x", std::nullopt},
      {"c:x", std::nullopt},   {"", std::nullopt},
      {"..", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(ZipContainedPath(name), want) << name;
}

TEST(ZipPath, FoldersAreCreatedAndInspectedWithoutChangingTheCurrentFolder) {
  TempDir dir;
  auto cwd = fs::current_path();
  std::string deep = dir.File("x/y/");
  EXPECT_EQ(ZipPathKind(dir.File("x")), 0);
  EXPECT_TRUE(ZipCreateFolderPath(deep));
  EXPECT_EQ(ZipPathKind(dir.File("x")), -1);
  EXPECT_EQ(ZipPathKind(dir.File("x/y")), -1);
  EXPECT_TRUE(ZipCreateFolderPath(deep));  // already there
  EXPECT_TRUE(ZipCanEnterFolder(dir.File("x/y")));

  travo::test::WriteText(dir.File("file"), "f");
  EXPECT_EQ(ZipPathKind(dir.File("file")), 1);
  EXPECT_FALSE(ZipCanEnterFolder(dir.File("file")));
  EXPECT_FALSE(ZipCreateFolderPath(dir.File("file/below")));
  EXPECT_EQ(ZipPathKind("/"), -1);
  EXPECT_TRUE(ZipCreateFolderPath("/"));
  EXPECT_EQ(fs::current_path(), cwd);
}

TEST(ZipPath, OemNamesConvertBothWays) {
  EXPECT_EQ(ZipUtf8ToOem("Messwert_\u00fc\u00df.txt"), "Messwert_\x81\xE1.txt");
  EXPECT_EQ(ZipOemToUtf8("Messwert_\x81\xE1.txt"), "Messwert_\u00fc\u00df.txt");
  EXPECT_EQ(ZipUtf8ToOem("\u20ac\xFF"), "??");  // not in the code page; not UTF-8
}

// Volumes of a spanned archive read in one go across their borders.
TEST(ZipStorage, ReadsAcrossVolumesButNeverSplitsAnAtOnceBlock) {
  TempDir dir;
  travo::test::WriteText(dir.File("t.000"), "abc");
  travo::test::WriteText(dir.File("t.001"), "defg");
  travo::test::WriteText(dir.File("t.zip"), "hij");
  ZipStorage storage;
  storage.Open(dir.File("t.zip"), 0, 0);
  storage.SettleSpanMode(2);
  EXPECT_TRUE(storage.IsSpanned());
  storage.SwitchToVolume(0);
  char buf[16] = {};
  EXPECT_EQ(storage.ReadBlock(buf, 5, false), 5u);
  EXPECT_EQ(std::string(buf, 5), "abcde");
  EXPECT_EQ(ZipCause([&] { storage.ReadBlock(buf, 4, true); }), CZipException::badZipFile);

  storage.SwitchToVolume(0);
  storage.ReadBlock(buf, 3, true);
  EXPECT_EQ(storage.ReadBlock(buf, 3, true), 3u);  // begins in the next volume
  EXPECT_EQ(std::string(buf, 3), "def");
  storage.SwitchToVolume(2);
  storage.ReadBlock(buf, 3, false);
  EXPECT_EQ(ZipCause([&] { storage.ReadBlock(buf, 1, false); }), CZipException::badZipFile);  // past the last
  EXPECT_EQ(ZipCause([&] { storage.SwitchToVolume(3); }), CZipException::badZipFile);
  storage.Close(false);
}

TEST(ZipStorage, FixedVolumeTakesAnOversizedAtOnceBlockWhole) {
  TempDir dir;
  ZipStorage storage;
  storage.Open(dir.File("v.zip"), 3, 100);
  std::vector<uint8_t> block(250, 7);
  storage.WriteBlock(block.data(), 250, true);
  EXPECT_EQ(storage.m_iCurrentVolume, 1);
  storage.WriteBlock(block.data(), 30, false);  // goes on in a new volume of the normal size
  storage.WriteBlock(block.data(), 150, false);
  EXPECT_EQ(storage.m_iCurrentVolume, 3);
  storage.Close(false);
  EXPECT_EQ(fs::file_size(dir.File("v.000")), 4u);  // the spanning signature
  EXPECT_EQ(fs::file_size(dir.File("v.001")), 250u);
  EXPECT_EQ(fs::file_size(dir.File("v.002")), 100u);
  EXPECT_EQ(fs::file_size(dir.File("v.zip")), 80u);
  EXPECT_FALSE(fs::exists(dir.File("v.003")));
}

TEST(ZipStorage, AtMost999Volumes) {
  TempDir dir;
  ZipStorage storage;
  storage.Open(dir.File("many.zip"), 3, 10);
  std::vector<uint8_t> data(10 * 1000, 1);
  EXPECT_EQ(ZipCause([&] { storage.WriteBlock(data.data(), static_cast<uint32_t>(data.size()), false); }),
            CZipException::tooManyVolumes);
  EXPECT_EQ(storage.m_iCurrentVolume, 998);
  storage.Close(true);
}

TEST(ZipStorage, RemovableDiskSpanningIsNotSupported) {
  TempDir dir;
  ZipArchive zip;
  EXPECT_EQ(ZipCause([&] { zip.Open(dir.File("r.zip"), ZipArchive::zipCreateSpan, 0); }), CZipException::noCallback);
  zip.SetSpanCallback([](int, int, void*) { return true; });
  EXPECT_EQ(ZipCause([&] { zip.Open(dir.File("r.zip"), ZipArchive::zipCreateSpan, 0); }), CZipException::nonRemovable);
  EXPECT_TRUE(zip.IsNotOpen());
  EXPECT_FALSE(fs::exists(dir.File("r.zip")));
}

TEST(ZipStorage, ArchiveInFixedSizeVolumes) {
  TempDir dir;
  std::string path = dir.File("data.zip");
  ZipArchive zip;
  zip.Open(path, ZipArchive::zipCreateSpan, 80000);
  for (const std::string name : {"random.bin", "hello.txt", "empty.dat", "big.bin"})
    ASSERT_TRUE(zip.AddNewFile((Fixtures() / "src" / name).string()));
  zip.Close();
  // 300 kB of mostly random data in volumes of 80 kB: data.000 to data.002
  // and the last volume, renamed to data.zip.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fs::file_size(dir.File("data.00" + std::to_string(i))), 80000u) << i;
  EXPECT_FALSE(fs::exists(dir.File("data.003")));
  ASSERT_TRUE(fs::exists(path));
  EXPECT_LE(fs::file_size(path), 80000u);
  EXPECT_EQ(Get32(ReadBytes(dir.File("data.000")), 0), 0x08074b50u);  // spanning signature

  zip.Open(path);
  EXPECT_EQ(zip.GetCount(), 4);
  for (const std::string name : {"random.bin", "hello.txt", "empty.dat", "big.bin"})
    EXPECT_EQ(ReadEntry(zip, zip.FindFile(name)), Source(name)) << name;
  EXPECT_FALSE(zip.AddNewFile((Fixtures() / "src/hello.txt").string()));  // spanned archives are not changed
  zip.Close();

  // The zip program joins the volumes (under its own names) into one archive
  // that unzip accepts.
  for (int i = 0; i < 3; ++i)
    fs::copy_file(dir.File("data.00" + std::to_string(i)), dir.File("join.z0" + std::to_string(i + 1)));
  fs::copy_file(path, dir.File("join.zip"));
  ASSERT_EQ(ziptest::Run("cd " + Quote(dir.Path().string()) + " && zip -q -s 0 join.zip --out joined.zip"), 0);
  EXPECT_EQ(UnzipTest(dir.File("joined.zip")), 0);
  EXPECT_EQ(PythonCheck(dir.File("joined.zip"), dir.File("py")), 0);
  EXPECT_EQ(ReadBytes(dir.File("py/big.bin")), Source("big.bin"));
}

TEST(ZipStorage, SpannedArchiveOnOneVolumeBecomesAPlainOne) {
  // Small enough to stay in the write buffer, and larger than it.
  for (const std::string name : {"hello.txt", "random.bin"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string path = dir.File("one.zip");
    ZipArchive zip;
    zip.Open(path, ZipArchive::zipCreateSpan, 1000000);
    ASSERT_TRUE(zip.AddNewFile((Fixtures() / "src" / name).string()));
    ASSERT_TRUE(zip.AddNewFile((Fixtures() / "src/empty.dat").string()));
    ASSERT_TRUE(zip.AddNewFile((Fixtures() / "src/sub/inner.txt").string()));
    zip.Close();
    EXPECT_FALSE(fs::exists(dir.File("one.000")));

    auto b = ReadBytes(path);
    EXPECT_EQ(Get32(b, 0), 0x04034b50u);  // no spanning signature
    Layout l = Parse(b);
    ASSERT_EQ(l.local.size(), 3u);
    EXPECT_EQ(l.local[0], 0u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(Get16(b, l.local[i] + 6) & 8, 0);
      EXPECT_EQ(Get16(b, l.central[i] + 8) & 8, 0);
      EXPECT_EQ(Get32(b, l.local[i] + 14), Get32(b, l.central[i] + 16));
      size_t dataEnd = l.local[i] + 30 + Get16(b, l.local[i] + 26) + Get32(b, l.central[i] + 20);
      EXPECT_EQ(dataEnd, i + 1 < 3 ? l.local[i + 1] : l.directory);  // no descriptor behind the data
    }
    EXPECT_EQ(Get16(b, l.end + 4), 0);
    EXPECT_EQ(UnzipTest(path), 0);
    ASSERT_EQ(PythonCheck(path, dir.File("py")), 0);
    EXPECT_EQ(ReadBytes(dir.File("py/" + name)), Source(name));
  }
}

TEST(ZipStorage, EmptyArchives) {
  TempDir dir;
  for (int mode : {ZipArchive::zipCreate, ZipArchive::zipCreateSpan}) {
    std::string path = dir.File("empty" + std::to_string(mode) + ".zip");
    ZipArchive zip;
    zip.Open(path, mode, 1000);
    zip.Close();
    EXPECT_EQ(ReadBytes(path).size(), 22u) << mode;
    EXPECT_EQ(PythonCheck(path, dir.File("py")), 0) << mode;
    zip.Open(path);
    EXPECT_EQ(zip.GetCount(), 0);
    zip.Close();
  }
}

// Small volumes put every border somewhere else: inside headers (which move
// whole to the next volume), between a header and its data, and before the
// end record, which may then stand alone on the last volume.
TEST(ZipStorage, EveryVolumeSizeReadsBack) {
  const std::vector<std::string> names = {"hello.txt", "sub/inner.txt", "empty.dat"};
  int endRecordAlone = 0;
  for (int volumeSize = 30; volumeSize <= 400; volumeSize += 1) {
    SCOPED_TRACE(volumeSize);
    TempDir dir;
    std::string path = dir.File("v.zip");
    ZipArchive zip;
    zip.Open(path, ZipArchive::zipCreateSpan, volumeSize);
    for (const auto& name : names) ASSERT_TRUE(zip.AddNewFile((Fixtures() / "src" / name).string()));
    zip.Close();
    endRecordAlone += fs::file_size(path) == 22;

    zip.Open(path);
    ASSERT_EQ(zip.GetCount(), 3);
    for (const auto& name : names) {
      std::string file = name.substr(name.rfind('/') + 1);
      EXPECT_EQ(ReadEntry(zip, zip.FindFile(file)), Source(name)) << name;
    }
    zip.Close();
  }
  EXPECT_GT(endRecordAlone, 0);
}
