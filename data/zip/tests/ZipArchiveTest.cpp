#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "TestSupport.h"
#include "ZipArchive.h"
#include "ZipPath.h"
#include "ZipTestSupport.h"

using namespace ziptest;
using travo::test::ReadBytes;
using travo::test::TempDir;
using travo::test::WriteBytes;

namespace fs = std::filesystem;

namespace {

// Files added to the archives that the tests write: compressible text,
// incompressible bytes, an empty file, and a name outside ASCII.
const std::vector<std::string> kAdded = {"hello.txt", "random.bin", "empty.dat", "Messwert_\u00fc.txt"};

std::string WriteArchive(const TempDir& dir, const std::string& name, int mode = ZipArchive::zipCreate,
                         int volumeSize = 0) {
  std::string path = dir.File(name);
  ZipArchive zip;
  zip.Open(path, mode, volumeSize);
  int level = -1;
  for (const auto& file : kAdded) {
    EXPECT_TRUE(zip.AddNewFile((Fixtures() / "src" / file).string(), level, 65535)) << file;
    level = level == -1 ? 9 : level - 4;
  }
  zip.Close();
  return path;
}

// Every file entry of the archive, read through ZipArchive.
std::map<std::string, std::vector<uint8_t>> ReadAll(ZipArchive& zip) {
  std::map<std::string, std::vector<uint8_t>> entries;
  for (int i = 0; i < zip.GetCount(); ++i) {
    ZipEntryHeader info;
    EXPECT_TRUE(zip.GetFileInfo(info, i));
    if (zip.IsEntryFolder(i) || info.m_szFileName.ends_with("/")) continue;
    entries[info.m_szFileName] = ReadEntry(zip, i);
  }
  return entries;
}

}  // namespace

TEST(ZipArchive, WrittenArchivePassesOtherToolsAndExtractsIdentically) {
  TempDir dir;
  std::string path = WriteArchive(dir, "log.zip");

  EXPECT_EQ(UnzipTest(path), 0);
  ASSERT_EQ(PythonCheck(path, dir.File("py")), 0);
  for (const auto& file : kAdded) EXPECT_EQ(ReadBytes(dir.File("py/" + file)), Source(file)) << file;

  ZipArchive zip;
  zip.Open(path);
  auto entries = ReadAll(zip);
  ASSERT_EQ(entries.size(), kAdded.size());
  for (const auto& file : kAdded) EXPECT_EQ(entries[file], Source(file)) << file;
  zip.Close();
}

TEST(ZipArchive, ReadsAndExtractsArchivesOfOtherTools) {
  const std::vector<std::string> fixtures = {
      "py_stored.zip",      "py_deflated.zip",   "py_descriptor.zip", "py_descriptor_nosig.zip", "py_stub_concat.zip",
      "py_stub_append.zip", "izip_deflated.zip", "izip_stored.zip",   "izip_stream.zip",         "split/izip_split.zip",
  };
  for (const auto& fixture : fixtures) {
    SCOPED_TRACE(fixture);
    ZipArchive zip;
    zip.Open(Fixture(fixture));
    auto entries = ReadAll(zip);
    EXPECT_GE(entries.size(), 1u);
    for (const auto& [name, data] : entries) EXPECT_EQ(data, Source(name)) << name;

    TempDir out;
    for (int i = 0; i < zip.GetCount(); ++i) EXPECT_TRUE(zip.ExtractFile(i, out.Path().string()));
    for (const auto& [name, data] : entries) EXPECT_EQ(ReadBytes(out.File(name)), data) << name;
    zip.Close();
  }
}

TEST(ZipArchive, ExtractRecreatesFoldersAndTimes) {
  ZipArchive zip;
  zip.Open(Fixture("izip_deflated.zip"));
  TempDir out;
  std::string dest = out.Path().string() + "/deeper/dest/";
  for (int i = 0; i < zip.GetCount(); ++i) EXPECT_TRUE(zip.ExtractFile(i, dest));
  EXPECT_EQ(ZipPathKind(dest + "sub"), -1);
  EXPECT_EQ(ReadBytes(dest + "sub/inner.txt"), Source("sub/inner.txt"));

  int index = zip.FindFile("hello.txt");
  ZipEntryHeader info;
  ASSERT_TRUE(zip.GetFileInfo(info, index));
  struct stat st {};
  ASSERT_EQ(::stat((dest + "hello.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, info.GetModTime());
  // Nothing but the entries is left in the folder.
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dest)) files += e.is_regular_file();
  EXPECT_EQ(files, 4);
}

TEST(ZipArchive, AddingToAnExistingArchiveKeepsItValid) {
  for (const std::string fixture : {"py_deflated.zip", "py_stub_concat.zip", "py_stub_append.zip"}) {
    SCOPED_TRACE(fixture);
    TempDir dir;
    std::string path = dir.File("changed.zip");
    fs::copy_file(Fixture(fixture), path);
    ZipArchive zip;
    zip.Open(path, ZipArchive::zipOpenChange);
    int before = zip.GetCount();
    ASSERT_TRUE(zip.AddNewFile((Fixtures() / "src/big.bin").string()));
    zip.Close();

    ASSERT_EQ(PythonCheck(path, dir.File("py")), 0);
    EXPECT_EQ(ReadBytes(dir.File("py/big.bin")), Source("big.bin"));
    EXPECT_EQ(ReadBytes(dir.File("py/hello.txt")), Source("hello.txt"));
    zip.Open(path);
    EXPECT_EQ(zip.GetCount(), before + 1);
    auto entries = ReadAll(zip);
    EXPECT_EQ(entries["big.bin"], Source("big.bin"));
    EXPECT_EQ(entries["random.bin"], Source("random.bin"));
    zip.Close();
  }
}

TEST(ZipArchive, OpeningWithoutChangesLeavesTheFileAlone) {
  TempDir dir;
  std::string path = dir.File("same.zip");
  fs::copy_file(Fixture("py_stub_concat.zip"), path);
  auto before = ReadBytes(path);
  for (int mode : {ZipArchive::zipOpen, ZipArchive::zipOpenChange}) {
    ZipArchive zip;
    zip.Open(path, mode);
    ReadAll(zip);
    zip.Close();
  }
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(ZipArchive, FindFileHonoursCase) {
  TempDir dir;
  std::string info = dir.File("Info.ini");
  travo::test::WriteText(info, "[Firmware]\nVersion=1.2\n");
  std::string path = dir.File("fw.zip");
  ZipArchive zip;
  zip.Open(path, ZipArchive::zipCreate);
  ASSERT_TRUE(zip.AddNewFile(info));
  zip.Close();

  zip.Open(path);
  EXPECT_EQ(zip.FindFile("INFO.INI", false), 0);
  EXPECT_EQ(zip.FindFile("INFO.INI", true), -1);
  EXPECT_EQ(zip.FindFile("Info.ini", true), 0);
  EXPECT_EQ(zip.FindFile("Other.ini"), -1);
  zip.Close();
  EXPECT_EQ(zip.FindFile("Info.ini"), -1);  // closed
}

TEST(ZipArchive, AddNewFileRefusalsAddNothing) {
  TempDir dir;
  std::string path = dir.File("refuse.zip");
  ZipArchive zip;
  zip.Open(path, ZipArchive::zipCreate);
  std::string src = (Fixtures() / "src/hello.txt").string();
  EXPECT_FALSE(zip.AddNewFile(src, -1, 0));                 // no buffer
  EXPECT_FALSE(zip.AddNewFile(dir.Path().string() + "/"));  // no file name
  EXPECT_FALSE(zip.AddNewFile(dir.File("missing.txt")));    // cannot be read
  EXPECT_EQ(zip.GetCount(), 0);
  EXPECT_TRUE(zip.AddNewFile(src));
  zip.Close();
  ASSERT_EQ(PythonCheck(path, dir.File("py")), 0);
  zip.Open(path);
  EXPECT_EQ(zip.GetCount(), 1);
  zip.Close();

  zip.Open(path);  // read-only
  EXPECT_FALSE(zip.AddNewFile(src));
  zip.Close();
  EXPECT_EQ(PythonCheck(path, dir.File("py")), 0);
}

TEST(ZipArchive, ExtractRefusesNamesThatLeaveTheFolder) {
  TempDir dir;
  std::string path = dir.File("slip.zip");
  const std::vector<std::string> bad = {
      "../evil.txt", "/tmp/abs.txt", "C:/drive.txt", "a/../../evil.txt", "..\\evil.txt", "sub/..", "."};
  {
    ZipArchive zip;
    zip.Open(path, ZipArchive::zipCreate);
    zip.m_bSlashConversion = false;  // keep the backslash name as it came
    for (const auto& name : bad) {
      ZipEntryHeader header;
      header.m_szFileName = name;
      ASSERT_TRUE(zip.OpenNewFile(header));
      ASSERT_TRUE(zip.WriteEntryData("x", 1));
      ASSERT_TRUE(zip.CloseNewFile());
    }
    ZipEntryHeader ok;
    ok.m_szFileName = "ok/../fine.txt";
    ASSERT_TRUE(zip.OpenNewFile(ok));
    ASSERT_TRUE(zip.WriteEntryData("fine", 4));
    ASSERT_TRUE(zip.CloseNewFile());
    zip.Close();
  }
  fs::create_directories(dir.Path() / "out/inner");
  std::string dest = dir.File("out/inner");
  ZipArchive zip;
  zip.Open(path);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(bad[i]);
    try {
      zip.ExtractFile(static_cast<int>(i), dest);
      ADD_FAILURE() << "extracted";
    } catch (const CZipException& e) {
      EXPECT_NE(std::string(e.what()).find("zip slip"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(zip.ExtractFile(static_cast<int>(bad.size()), dest));
  zip.Close();
  EXPECT_EQ(travo::test::ReadText(dest + "/fine.txt"), "fine");
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // the archive and fine.txt
}

TEST(ZipArchive, ReadFileDeliversExactlyTheEntry) {
  ZipArchive zip;
  zip.Open(Fixture("py_deflated.zip"));
  for (const std::string name : {"hello.txt", "empty.dat"}) {
    int index = zip.FindFile(name);
    auto want = Source(name);
    std::vector<uint8_t> buffer(want.size() + 1000);
    ASSERT_TRUE(zip.OpenFile(index));
    EXPECT_FALSE(zip.OpenFile(index));  // one entry at a time
    EXPECT_EQ(zip.ReadFile(buffer.data(), static_cast<uint32_t>(buffer.size())), want.size());
    EXPECT_EQ(zip.ReadFile(buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
    EXPECT_TRUE(zip.CloseFile());
    EXPECT_FALSE(zip.CloseFile());
  }
  // Byte by byte through a stored entry.
  zip.Close();
  zip.Open(Fixture("py_stored.zip"));
  EXPECT_EQ(ReadEntry(zip, zip.FindFile("hello.txt"), 1), Source("hello.txt"));
  zip.Close();
}

TEST(ZipArchive, InvalidIndexesAreRefusedWithoutAliasing) {
  ZipArchive zip;
  ZipEntryHeader info;
  EXPECT_FALSE(zip.GetFileInfo(info, 0));  // nothing open
  EXPECT_FALSE(zip.OpenFile(0));
  zip.Open(Fixture("py_stored.zip"));
  for (int index : {-1, 3, 65536, 65536 + 1, 131072}) {
    EXPECT_FALSE(zip.GetFileInfo(info, index)) << index;
    EXPECT_FALSE(zip.OpenFile(index)) << index;
    EXPECT_FALSE(zip.IsEntryFolder(index)) << index;
    EXPECT_FALSE(zip.ExtractFile(index, "/nonexistent")) << index;
  }
  EXPECT_EQ(zip.ReadFile(&info, 1), 0u);
  zip.Close();
}

TEST(ZipArchive, CloseAfterErrorWritesNoDirectory) {
  TempDir dir;
  std::string path = dir.File("broken.zip");
  ZipArchive zip;
  zip.Open(path, ZipArchive::zipCreate);
  ZipEntryHeader header;
  header.m_szFileName = "partial.txt";
  ASSERT_TRUE(zip.OpenNewFile(header));
  ASSERT_TRUE(zip.WriteEntryData("abc", 3));
  zip.Close(true);
  EXPECT_TRUE(zip.IsNotOpen());
  EXPECT_EQ(ZipCause([&] { zip.Open(path); }), CZipException::badZipFile);
  EXPECT_TRUE(zip.IsNotOpen());
  EXPECT_THROW(zip.Open(dir.File("missing.zip")), CFileException);
  EXPECT_TRUE(zip.IsNotOpen());
}

TEST(ZipArchive, ArchiveLimitIs65535Entries) {
  TempDir dir;
  std::string path = dir.File("many.zip");
  ZipArchive zip;
  zip.Open(path, ZipArchive::zipCreate);
  ZipEntryHeader header;
  header.m_uExternalAttr = 0x10;  // folder entries: no compression to set up
  for (int i = 0; i < ZipArchive::kMaxEntries; ++i) {
    header.m_szFileName = std::to_string(i) + "/";
    ASSERT_TRUE(zip.OpenNewFile(header)) << i;
    ASSERT_TRUE(zip.CloseNewFile());
  }
  header.m_szFileName = "one-too-many/";
  EXPECT_FALSE(zip.OpenNewFile(header));
  zip.Close();
  zip.Open(path);
  EXPECT_EQ(zip.GetCount(), 65535);
  EXPECT_EQ(zip.FindFile("65534/"), 65534);
  zip.Close();
}
