#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "Format.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "VersionBlock.h"
#include "VersionInfo.h"

using travo::test::TempDir;
using travo::test::WriteBytes;
namespace vb = travo::version_block;

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t at, uint64_t value, size_t width, bool big) {
  if (b.size() < at + width) b.resize(at + width);
  for (size_t i = 0; i < width; ++i) {
    size_t shift = 8 * (big ? width - 1 - i : i);
    b[at + i] = static_cast<uint8_t>((value >> shift) & 0xFF);
  }
}

// A version block with fourteen texts, built at run time so tests can vary it.
Bytes MakeBlock(const std::vector<std::string>& texts, std::array<uint16_t, 4> version = {1, 2, 3, 4}) {
  Bytes b(vb::kHeaderSize);
  std::memcpy(b.data(), vb::kMagic, 4);
  Put(b, 4, vb::kFormat, 2, false);
  Put(b, 6, vb::kHeaderSize, 2, false);
  for (size_t i = 0; i < 4; ++i) {
    Put(b, 12 + 2 * i, version[i], 2, false);
    Put(b, 20 + 2 * i, version[i], 2, false);
  }
  for (const std::string& t : texts) {
    size_t at = b.size();
    Put(b, at, t.size(), 2, false);
    b.insert(b.end(), t.begin(), t.end());
  }
  Put(b, 8, b.size(), 4, false);
  return b;
}

std::vector<std::string> SampleTexts() {
  return {"1.2.3.4", "1.2.3.4", "Kestrelon Works GmbH", "Sample",  "sample", "(C)", "sample", "Travo", "note", "tm",
          "private", "special", "Jan  2 2024",          "12:34:56"};
}

// A small ELF image: the null section, a code section, the section names and
// one section `name` holding `payload`.
struct ElfOptions {
  bool wide = true;
  bool big = false;
  bool extendedCount = false;  // count and names' index kept in section 0
  uint32_t payloadType = 1;    // SHT_PROGBITS
};

Bytes MakeElf(const Bytes& payload, const std::string& name = vb::kSectionName, ElfOptions o = {}) {
  const size_t ehsize = o.wide ? 64 : 52;
  const size_t shentsize = o.wide ? 64 : 40;
  Bytes image(ehsize);
  image[0] = 0x7F;
  image[1] = 'E';
  image[2] = 'L';
  image[3] = 'F';
  image[4] = o.wide ? 2 : 1;
  image[5] = o.big ? 2 : 1;
  image[6] = 1;
  // Code, then names, then payload.
  Bytes code = {0xC3, 0x90, 0x90, 0x90};
  std::string names = std::string("\0.text\0.shstrtab\0", 17) + name + '\0';
  size_t codeAt = image.size();
  image.insert(image.end(), code.begin(), code.end());
  size_t namesAt = image.size();
  image.insert(image.end(), names.begin(), names.end());
  size_t payloadAt = image.size();
  image.insert(image.end(), payload.begin(), payload.end());
  while (image.size() % 8) image.push_back(0);
  size_t tableAt = image.size();
  struct S {
    uint32_t name, type;
    uint64_t offset, size;
    uint32_t link;
  };
  const uint16_t count = 4;
  const uint16_t namesIndex = 2;
  std::vector<S> sections = {{0, 0, 0, o.extendedCount ? count : 0u, o.extendedCount ? namesIndex : 0u},
                             {1, 1, codeAt, code.size(), 0},
                             {7, 3, namesAt, names.size(), 0},
                             {17, o.payloadType, payloadAt, payload.size(), 0}};
  for (const S& s : sections) {
    size_t at = image.size();
    image.resize(at + shentsize);
    Put(image, at, s.name, 4, o.big);
    Put(image, at + 4, s.type, 4, o.big);
    Put(image, at + (o.wide ? 24 : 16), s.offset, o.wide ? 8 : 4, o.big);
    Put(image, at + (o.wide ? 32 : 20), s.size, o.wide ? 8 : 4, o.big);
    Put(image, at + (o.wide ? 40 : 24), s.link, 4, o.big);
  }
  Put(image, 16, 2, 2, o.big);   // e_type: executable
  Put(image, 18, 62, 2, o.big);  // e_machine
  Put(image, 20, 1, 4, o.big);   // e_version
  Put(image, o.wide ? 40 : 32, tableAt, o.wide ? 8 : 4, o.big);
  Put(image, o.wide ? 52 : 40, ehsize, 2, o.big);
  Put(image, o.wide ? 58 : 46, shentsize, 2, o.big);
  Put(image, o.wide ? 60 : 48, o.extendedCount ? 0 : count, 2, o.big);
  Put(image, o.wide ? 62 : 50, o.extendedCount ? 0xFFFF : namesIndex, 2, o.big);
  return image;
}

// Offsets in an ELF64 little-endian image made by MakeElf.
uint64_t TableOffset(const Bytes& image) {
  uint64_t v = 0;
  std::memcpy(&v, image.data() + 40, 8);
  return v;
}

bool FindInMemory(const Bytes& image, uint64_t& offset, uint64_t& size) {
  travo::MemoryByteSource source(image.data(), image.size());
  return travo::FindElfSection(source, vb::kSectionName, offset, size);
}

}  // namespace

TEST(VersionInfo, ProgramWithoutVersionSectionHasNoInformation) {
  CVFXVersionInfo info;
  CVFXVersionRes record;
  record.m_CompanyName = "stale";
  EXPECT_FALSE(info.GetVersionInfo(record, "/bin/true"));
  EXPECT_TRUE(record.IsEmpty());
  EXPECT_EQ(record.Format(), "No version information is available");
  EXPECT_EQ(info.GetVersionInfoSize("/bin/true"), 0u);
}

TEST(VersionInfo, RunningProgramReadsBackItsOwnBlock) {
  CVFXVersionInfo info(1252, 0x0407);
  CVFXVersionRes record;
  ASSERT_TRUE(info.GetVersionInfo(record));

  std::string exe;
  ASSERT_TRUE(CVFXGetModuleName::GetModulePath(exe));
  EXPECT_EQ(record.m_ModulePath, exe);
  int major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(TRAVO_PROJECT_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
  EXPECT_EQ(record.m_FileVersion[0], major);
  EXPECT_EQ(record.m_FileVersion[1], minor);
  EXPECT_EQ(record.m_FileVersion[2], patch);
  EXPECT_EQ(record.m_ProductVersion, record.m_FileVersion);
  std::string text = travo::StrFormat("%d.%d.%d.%d", major, minor, patch, record.m_FileVersion[3]);
  EXPECT_EQ(record.m_FileVersionText, text);
  EXPECT_EQ(record.m_ProductVersionText, text);
  EXPECT_EQ(record.m_CompanyName, "Kestrelon Works GmbH");
  EXPECT_EQ(record.m_InternalName, "data_tests");
  EXPECT_EQ(record.m_OriginalFilename, "data_tests");
  EXPECT_EQ(record.m_ProductName, "Travo");
  EXPECT_EQ(record.m_BuildDate.size(), 11u);  // "Mmm dd yyyy"
  EXPECT_EQ(record.m_BuildTime.size(), 8u);   // "hh:mm:ss"

  EXPECT_EQ(record.Format(),
            "VS_VERSION_INFO for " + exe + ":\n\nFileVersion: " + text + "\nProductVersion: " + text +
                "\nCompanyName: Kestrelon Works GmbH\nFileDescription: Data core tests\nInternalName: data_tests\n"
                "LegalCopyright: Copyright (C) Kestrelon Works GmbH\nOriginalFileName: data_tests\n"
                "ProductName: Travo\nComments \nLegalTradeMarks: \nPrivateBuild: \nSpecialBuild: \n");

  std::string number = travo::StrFormat("%d.%d (%d)", major, minor, record.m_FileVersion[3]);
  EXPECT_EQ(travo::GetVersionNumberText(), number);
  EXPECT_EQ(travo::GetVersionText(),
            "Version " + number + ", Built on " + record.m_BuildDate + " " + record.m_BuildTime);

  // The same block read from the file by path, as another program would.
  CVFXVersionRes byPath;
  ASSERT_TRUE(info.GetVersionInfo(byPath, exe));
  EXPECT_EQ(byPath.Format(), record.Format());
}

TEST(VersionInfo, FileWithBlockIsReadAndLongTextsAreCut) {
  TempDir dir;
  std::vector<std::string> texts = SampleTexts();
  texts[8] = std::string(300, 'c');  // Comments
  texts[3] = std::string(255, 'd');  // FileDescription: exactly fits
  std::string path = dir.File("program");
  WriteBytes(path, MakeElf(MakeBlock(texts, {7, 8, 9, 10})));

  CVFXVersionRes record;
  ASSERT_TRUE(CVFXVersionInfo().GetVersionInfo(record, path));
  EXPECT_EQ(record.m_ModulePath, path);
  EXPECT_EQ(record.m_FileVersion, (std::array<uint16_t, 4>{7, 8, 9, 10}));
  EXPECT_EQ(record.m_Comments, std::string(255, 'c'));
  EXPECT_EQ(record.m_FileDescription, std::string(255, 'd'));
  EXPECT_EQ(record.m_SpecialBuild, "special");
  EXPECT_EQ(record.m_BuildDate, "Jan  2 2024");
  EXPECT_EQ(record.m_BuildTime, "12:34:56");
}

TEST(VersionInfo, EveryElfLayoutIsFound) {
  Bytes block = MakeBlock(SampleTexts());
  struct Case {
    const char* what;
    ElfOptions options;
  } cases[] = {{"64-bit little-endian", {}},
               {"32-bit big-endian", {false, true}},
               {"32-bit little-endian", {false, false}},
               {"64-bit big-endian", {true, true}},
               {"count and names' index in section 0", {true, false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = MakeElf(block, vb::kSectionName, c.options);
    uint64_t offset = 0, size = 0;
    ASSERT_TRUE(FindInMemory(image, offset, size));
    EXPECT_EQ(size, block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), image.begin() + static_cast<long>(offset)));
  }
}

TEST(VersionInfo, TruncatedFilesFailCleanly) {
  Bytes image = MakeElf(MakeBlock(SampleTexts()));
  uint64_t offset = 0, size = 0;
  for (size_t cut = 0; cut < image.size(); ++cut) {
    Bytes part(image.begin(), image.begin() + static_cast<long>(cut));
    EXPECT_FALSE(FindInMemory(part, offset, size)) << "cut at " << cut;
  }
  // And through the file reader, for a few cuts (header, names, block, table).
  TempDir dir;
  for (size_t cut : {size_t{10}, size_t{70}, size_t{100}, TableOffset(image) + 100}) {
    std::string path = dir.File("cut" + std::to_string(cut));
    WriteBytes(path, Bytes(image.begin(), image.begin() + static_cast<long>(cut)));
    CVFXVersionRes record;
    EXPECT_FALSE(CVFXVersionInfo().GetVersionInfo(record, path)) << "cut at " << cut;
    EXPECT_TRUE(record.IsEmpty());
  }
}

TEST(VersionInfo, GarbledFilesAndBlocksFailWithAnEmptyRecord) {
  const Bytes block = MakeBlock(SampleTexts());
  const Bytes good = MakeElf(block);
  const uint64_t table = TableOffset(good);
  const size_t payloadAt = 64 + 4 + 17 + std::strlen(vb::kSectionName) + 1;
  ASSERT_EQ(std::memcmp(good.data() + payloadAt, vb::kMagic, 4), 0);
  auto sectionField = [&](Bytes& b, int section, size_t field, uint64_t value, size_t width) {
    Put(b, table + 64 * section + field, value, width, false);
  };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> garble;
  } cases[] = {
      {"not ELF", [](Bytes& b) { b[1] = 'X'; }},
      {"unknown class", [](Bytes& b) { b[4] = 3; }},
      {"unknown byte order", [](Bytes& b) { b[5] = 0; }},
      {"no section table", [](Bytes& b) { Put(b, 40, 0, 8, false); }},
      {"section table past the end", [](Bytes& b) { Put(b, 40, b.size() - 10, 8, false); }},
      {"section table offset overflows", [](Bytes& b) { Put(b, 40, ~uint64_t{0} - 8, 8, false); }},
      {"entries too small", [](Bytes& b) { Put(b, 58, 32, 2, false); }},
      {"too many sections", [](Bytes& b) { Put(b, 60, 0xFEFF, 2, false); }},
      {"names' index out of range", [](Bytes& b) { Put(b, 62, 4, 2, false); }},
      {"names' index reserved", [](Bytes& b) { Put(b, 62, 0xFF05, 2, false); }},
      {"names past the end", [&](Bytes& b) { sectionField(b, 2, 24, b.size(), 8); }},
      {"names' size overflows", [&](Bytes& b) { sectionField(b, 2, 32, ~uint64_t{0}, 8); }},
      {"name offset past the names", [&](Bytes& b) { sectionField(b, 3, 0, 1000, 4); }},
      {"block section without bytes", [&](Bytes& b) { sectionField(b, 3, 4, 8, 4); }},
      {"block section past the end", [&](Bytes& b) { sectionField(b, 3, 32, b.size(), 8); }},
      {"block section offset overflows", [&](Bytes& b) { sectionField(b, 3, 24, ~uint64_t{0} - 1, 8); }},
      {"block magic", [&](Bytes& b) { b[payloadAt] = 'X'; }},
      {"block format 2", [&](Bytes& b) { Put(b, payloadAt + 4, 2, 2, false); }},
      {"block header shorter than its fields", [&](Bytes& b) { Put(b, payloadAt + 6, 20, 2, false); }},
      {"block header longer than the block", [&](Bytes& b) { Put(b, payloadAt + 6, 0xFFFF, 2, false); }},
      {"block longer than its section", [&](Bytes& b) { Put(b, payloadAt + 8, block.size() + 1, 4, false); }},
      {"block without room for its texts", [&](Bytes& b) { Put(b, payloadAt + 8, vb::kHeaderSize + 3, 4, false); }},
      {"text longer than the block", [&](Bytes& b) { Put(b, payloadAt + vb::kHeaderSize, 0xFFF0, 2, false); }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = good;
    c.garble(image);
    std::string path = dir.File("garbled");
    WriteBytes(path, image);
    CVFXVersionRes record;
    EXPECT_FALSE(CVFXVersionInfo().GetVersionInfo(record, path));
    EXPECT_TRUE(record.IsEmpty());
  }
  // The ungarbled image reads, so each case above failed for its own fault.
  WriteBytes(dir.File("good"), good);
  CVFXVersionRes record;
  EXPECT_TRUE(CVFXVersionInfo().GetVersionInfo(record, dir.File("good")));
}

TEST(VersionInfo, MissingFilesFoldersAndForeignSectionsGiveNothing) {
  TempDir dir;
  WriteBytes(dir.File("other"), MakeElf(MakeBlock(SampleTexts()), ".travo.versions"));
  WriteBytes(dir.File("text"), Bytes{'h', 'e', 'l', 'l', 'o'});
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  for (std::string path :
       {dir.File("missing"), dir.Path().string(), dir.File("other"), dir.File("text"), dir.File("fifo")}) {
    CVFXVersionRes record;
    EXPECT_FALSE(CVFXVersionInfo().GetVersionInfo(record, path)) << path;
    EXPECT_TRUE(record.IsEmpty());
  }
}

TEST(VersionInfo, QueryStringCutsToTheBufferAndZeroFills) {
  Bytes block = MakeBlock(SampleTexts());
  CVFXVersionInfo info;
  char out[8];
  std::memset(out, 'x', sizeof out);
  info.QueryString(block.data(), block.size(), "CompanyName", out, 5);
  EXPECT_STREQ(out, "Kest");
  EXPECT_EQ(out[5], 'x');  // nothing beyond `size`
  info.QueryString(block.data(), block.size(), "ProductName", out, sizeof out);
  EXPECT_EQ(std::string(out, sizeof out), std::string("Travo\0\0\0", 8));
  info.QueryString(block.data(), block.size(), "NoSuchKey", out, sizeof out);
  EXPECT_EQ(std::string(out, sizeof out), std::string(8, '\0'));
  info.QueryString(block.data(), block.size() - 1, "ProductName", out, sizeof out);
  EXPECT_EQ(out[0], '\0');
}

TEST(VersionInfo, RecordOperations) {
  CVFXVersionRes a;
  EXPECT_TRUE(a.IsEmpty());
  a.m_ProductVersion[3] = 1;
  EXPECT_FALSE(a.IsEmpty());
  a.Clear();
  a.m_SpecialBuild = "x";
  EXPECT_FALSE(a.IsEmpty());
  a.m_ModulePath = "/p";
  a.m_FileVersion = {1, 2, 3, 4};
  CVFXVersionRes b;
  b.CopyFrom(a);
  EXPECT_EQ(b.Format(), a.Format());
  EXPECT_EQ(b.m_FileVersion, a.m_FileVersion);
  b.Clear();
  EXPECT_TRUE(b.IsEmpty());
}

TEST(VersionInfo, ShowUsesAMessageBoxOrStandardOutput) {
  CVFXVersionRes record;
  record.m_ModulePath = "/opt/travo/travo";
  travo::ScriptedPromptHost host;
  travo::ScopedPromptHost scope(host);
  record.Show();
  auto requests = host.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, record.Format());
  EXPECT_EQ(requests[0].flags & travo::MB_ICONMASK, travo::MB_ICONINFORMATION);

  testing::internal::CaptureStdout();
  record.Show(true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), record.Format());
  EXPECT_EQ(host.Requests().size(), 1u);
}

TEST(VersionInfo, ModulePaths) {
  std::string exe;
  ASSERT_TRUE(CVFXGetModuleName::GetModulePath(exe));
  char link[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", link, sizeof link - 1), 0);
  EXPECT_EQ(exe, link);

  std::string own;
  EXPECT_TRUE(CVFXGetModuleName::GetModulePath(own, static_cast<int>(::getpid())));
  EXPECT_EQ(own, exe);
  static int local = 0;
  EXPECT_TRUE(CVFXGetModuleName::GetModulePath(own, 0, &local));
  EXPECT_EQ(own, exe);

  std::string library;
  ASSERT_TRUE(CVFXGetModuleName::GetModulePath(library, 0, reinterpret_cast<const void*>(&travo::GetVersionText)));
  EXPECT_EQ(GetFileNameOfPath(library), "libtravo_data_core.so");

  std::string none = "kept?";
  EXPECT_FALSE(CVFXGetModuleName::GetModulePath(none, 0, reinterpret_cast<const void*>(uintptr_t{16})));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(CVFXGetModuleName::GetModulePath(none, -5));
}

TEST(VersionInfo, PointerOwnsOnlyWhatItIsGiven) {
  uint8_t notOwned[4];
  CVFXPointer pointer(new uint8_t[16]);
  EXPECT_TRUE(pointer.Owns());
  pointer.Set(notOwned, false);  // frees the first buffer
  EXPECT_EQ(pointer.Get(), notOwned);
  pointer.Set(new uint8_t[8]);
  EXPECT_TRUE(pointer.Owns());
}  // frees the last; the sanitizer build reports a leak or a bad free here
