// The version note reader on hand-made module files: the note is found among
// other notes, and files that are not 64-bit ELF or whose tables point
// outside the file give false without touching the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "VersionInfo.h"

namespace {

template <class T>
void Put(std::string& bytes, std::size_t offset, T value) {
  if (bytes.size() < offset + sizeof(T)) bytes.resize(offset + sizeof(T));
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// An ELF header, one PT_NOTE program header, a foreign note, then ours.
std::string ModuleFile() {
  std::string notes;
  Put<uint32_t>(notes, 0, 4);
  Put<uint32_t>(notes, 4, 3);
  Put<uint32_t>(notes, 8, 3);
  notes += std::string("GNU\0" "abc\0", 8);
  const std::size_t ours = notes.size();
  Put<uint32_t>(notes, ours, 6);
  Put<uint32_t>(notes, ours + 4, 16);
  Put<uint32_t>(notes, ours + 8, travo::kVersionNoteType);
  notes += std::string("Travo\0\0\0", 8);
  const uint16_t words[8] = {1, 0, 0, 36, 2, 5, 7, 9};
  notes.append(reinterpret_cast<const char*>(words), sizeof(words));

  std::string file("\x7f" "ELF\x02\x01\x01", 7);
  Put<uint64_t>(file, 32, 64);  // program headers at 64
  Put<uint16_t>(file, 54, 56);
  Put<uint16_t>(file, 56, 1);
  file.resize(64);
  Put<uint32_t>(file, 64, 4);  // PT_NOTE
  Put<uint64_t>(file, 64 + 8, 120);
  Put<uint64_t>(file, 64 + 32, notes.size());
  Put<uint64_t>(file, 64 + 48, 4);
  file.resize(120);
  return file + notes;
}

bool ReadFrom(const std::string& bytes, CVFXVersionRes& record) {
  travo::test::TempDir dir;
  travo::test::WriteText(dir.File("module.so"), bytes);
  return CVFXVersionInfo(1252, 1031).Read(record, "  " + dir.File("module.so") + " ");
}

TEST(VersionInfo, ReadsTheNoteOfAModuleFile) {
  CVFXVersionRes record;
  ASSERT_TRUE(ReadFrom(ModuleFile(), record));
  EXPECT_EQ(record.fileVersion[0], 1);
  EXPECT_EQ(record.fileVersion[3], 36);
  EXPECT_EQ(record.productVersion[1], 5);
  EXPECT_EQ(record.productVersion[3], 9);
}

TEST(VersionInfo, BrokenFilesGiveFalse) {
  std::string file = ModuleFile();
  std::string cases[] = {
      "",
      "not an ELF file at all, but long enough to hold a header of sixty-four bytes..",
      file.substr(0, 100),           // program header cut off
      file.substr(0, file.size() - 1),  // note segment runs past the end
      file,
      file,
  };
  Put<uint64_t>(cases[4], 64 + 8, ~uint64_t{0} - 4);  // segment offset near 2^64
  Put<uint32_t>(cases[5], 120 + 16 + 4, 0xFFFFFFF0u);  // our note's name size beyond the segment
  for (const std::string& bytes : cases) {
    CVFXVersionRes record;
    EXPECT_FALSE(ReadFrom(bytes, record));
    EXPECT_EQ(record.fileVersion[0], 0);
  }
  CVFXVersionRes record;
  EXPECT_FALSE(CVFXVersionInfo().Read(record, travo::test::PrivateFolder().string() + "/missing.so"));
  // The test program carries no note.
  EXPECT_FALSE(CVFXVersionInfo().Read(record, ""));
}

}  // namespace
