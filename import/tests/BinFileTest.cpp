// The block file container: CRC, the status of every malformed file, sub-block
// lookups and the writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BinFile.h"
#include "FixtureSupport.h"
#include "TestSupport.h"

using fiddock_test::Fixture;

namespace {

class BinFileTest : public ::testing::Test {
 protected:
  void TearDown() override { DeleteActiveBinFile(); }
  fiddock_test::QuietTrace quiet;
};

std::string Payload(const unsigned char* data, uint32_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(BlockCrc16, IsCcittFalseAndRunsAcrossCalls) {
  const unsigned char digits[] = "123456789";
  unsigned short crc = 0xFFFF;
  EXPECT_EQ(BlockCrc16(digits, &crc, 9), 0x29B1);
  EXPECT_EQ(crc, 0x29B1);
  crc = 0xFFFF;
  BlockCrc16(digits, &crc, 4);
  EXPECT_EQ(BlockCrc16(digits + 4, &crc, 5), 0x29B1);
}

// Every generated file, well-formed or not, opens with the status the script
// lists for it, and a failed read leaves nothing behind.
TEST_F(BinFileTest, EachFixtureOpensWithItsStatus) {
  std::ifstream list(Fixture("container_cases.txt"));
  std::string name;
  int expected;
  int count = 0;
  while (list >> name >> expected) {
    SCOPED_TRACE(name);
    ++count;
    EXPECT_EQ(OpenBinFile(Fixture(name).c_str(), 1), expected);
    CBinFile* file = GetActiveBinFile();
    ASSERT_NE(file, nullptr);
    if (expected == 0) {
      EXPECT_EQ(file->curFileMode, 1);
      EXPECT_EQ(CloseBinFile(), 0);
    } else {
      EXPECT_EQ(file->curFileMode, 0);
      EXPECT_EQ(file->fileSize, 0u);
      EXPECT_EQ(file->fileBuf, nullptr);
      EXPECT_EQ(file->totGenBlock, 0);
    }
  }
  EXPECT_GE(count, 20);
}

TEST_F(BinFileTest, SubBlockLookup) {
  ASSERT_EQ(OpenBinFile(Fixture("subblocks.pmr").c_str(), 1), 0);
  const unsigned char* data = nullptr;
  uint32_t size = kUnlimitedSubBlockSize;

  // Case does not matter for the two letters.
  ASSERT_EQ(FindSubBlock("Test", "dp", &data, &size), 0);
  EXPECT_EQ(Payload(data, size), std::string("\x01\x02", 2));

  // Two sub-blocks "ab" and "AB": the first one wins.
  size = kUnlimitedSubBlockSize;
  ASSERT_EQ(FindSubBlock("Test", "AB", &data, &size), 0);
  EXPECT_EQ(Payload(data, size), "first");

  // The size on entry is a maximum.
  size = 3;
  ASSERT_EQ(FindSubBlock("Test", "ab", &data, &size), 0);
  EXPECT_EQ(size, 3u);

  // A sub-block announcing more than its block holds is cut at the CRC.
  size = kUnlimitedSubBlockSize;
  ASSERT_EQ(FindSubBlock("Test", "ZZ", &data, &size), 0);
  EXPECT_EQ(Payload(data, size), "tail");

  size = kUnlimitedSubBlockSize;
  EXPECT_EQ(FindSubBlock("Test", "QQ", &data, &size), kBinErrNoSubBlock);
  // A block with a wrong CRC is loaded without sub-blocks.
  EXPECT_EQ(FindSubBlock("Bad", "XY", &data, &size), kBinErrNoSubBlock);
  // Block names are compared exactly.
  EXPECT_EQ(FindSubBlock("test", "DP", &data, &size), kBinErrNoBlock);
  EXPECT_EQ(CloseBinFile(), 0);
  EXPECT_EQ(FindSubBlock("Test", "DP", &data, &size), kBinErrNoBlock);
}

TEST_F(BinFileTest, MapWithoutDataBlocksLoadsEmpty) {
  ASSERT_EQ(OpenBinFile(Fixture("map_only.pmr").c_str(), 1), 0);
  const unsigned char* data = nullptr;
  uint32_t size = kUnlimitedSubBlockSize;
  EXPECT_EQ(FindSubBlock("DataPts", "DG", &data, &size), kBinErrNoBlock);
  EXPECT_EQ(CloseBinFile(), 0);
}

TEST_F(BinFileTest, OpenAndCloseOutOfTurn) {
  const unsigned char* data = nullptr;
  uint32_t size = kUnlimitedSubBlockSize;
  EXPECT_EQ(CloseBinFile(), kBinErrNotOpen);
  EXPECT_EQ(FindSubBlock("Test", "DP", &data, &size), kBinErrNotOpen);
  ASSERT_EQ(OpenBinFile(Fixture("subblocks.pmr").c_str(), 1), 0);
  EXPECT_EQ(OpenBinFile(Fixture("subblocks.pmr").c_str(), 1), kBinErrBusy);
  EXPECT_EQ(OpenBinFile(Fixture("subblocks.pmr").c_str(), 2), kBinErrBusy);
  EXPECT_EQ(CloseBinFile(), 0);
  EXPECT_EQ(OpenBinFile(Fixture("subblocks.pmr").c_str(), 1), 0);
}

TEST_F(BinFileTest, PathsThatCannotBeOpened) {
  travo::test::TempDir dir;
  EXPECT_EQ(OpenBinFile(dir.File("missing.pmr").c_str(), 1), kBinErrOpen);

  // A path longer than the file name field is refused even when it exists.
  std::filesystem::path deep = dir.Path();
  while (deep.string().size() < 260) deep /= std::string(40, 'd');
  std::filesystem::create_directories(deep);
  const std::string longPath = (deep / "file.pmr").string();
  std::filesystem::copy_file(Fixture("subblocks.pmr"), longPath);
  EXPECT_EQ(OpenBinFile(longPath.c_str(), 1), kBinErrOpen);
}

TEST_F(BinFileTest, WriterProducesTheFormatAndReadsBack) {
  travo::test::TempDir dir;
  const std::string path = dir.File("written.pmr");
  ASSERT_EQ(OpenBinFile(path.c_str(), 2), 0);
  CGenericBlock* block = nullptr;
  ASSERT_EQ(GetActiveBinFile()->GenericBlockFromID("Test", &block, 1), 0);
  ASSERT_EQ(block->AddSubBlock("AB", reinterpret_cast<const unsigned char*>("hello"), 5), 0);
  ASSERT_EQ(block->AddSubBlock("CD", nullptr, 0), 0);
  CGenericBlock* empty = nullptr;
  ASSERT_EQ(GetActiveBinFile()->GenericBlockFromID("Empty", &empty, 1), 0);
  CGenericBlock* again = nullptr;
  EXPECT_EQ(GetActiveBinFile()->GenericBlockFromID("Test", &again, 0), 0);
  EXPECT_EQ(again, block);
  ASSERT_EQ(CloseBinFile(), 0);

  EXPECT_EQ(travo::test::ReadBytes(path), travo::test::ReadBytes(Fixture("written_expected.pmr")));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // A write that cannot happen leaves the file as it was.
  ASSERT_EQ(OpenBinFile(path.c_str(), 2), 0);
  ASSERT_EQ(GetActiveBinFile()->GenericBlockFromID("Big", &block, 1), 0);
  const std::vector<unsigned char> big(600000, 7);
  ASSERT_EQ(block->AddSubBlock("B1", big.data(), static_cast<uint32_t>(big.size())), 0);
  EXPECT_EQ(block->AddSubBlock("B2", big.data(), static_cast<uint32_t>(big.size())), kBinErrNoMemory);
  ASSERT_EQ(GetActiveBinFile()->GenericBlockFromID("Big2", &block, 1), 0);
  ASSERT_EQ(block->AddSubBlock("B2", big.data(), static_cast<uint32_t>(big.size())), 0);
  EXPECT_EQ(CloseBinFile(), kBinErrNoMemory);
  EXPECT_EQ(travo::test::ReadBytes(path), travo::test::ReadBytes(Fixture("written_expected.pmr")));

  ASSERT_EQ(OpenBinFile(path.c_str(), 1), 0);
  const unsigned char* data = nullptr;
  uint32_t size = kUnlimitedSubBlockSize;
  ASSERT_EQ(FindSubBlock("Test", "AB", &data, &size), 0);
  EXPECT_EQ(Payload(data, size), "hello");
}

}  // namespace
