#include <gtest/gtest.h>

#include "Archive.h"
#include "TestSupport.h"

namespace {

std::vector<uint8_t> Store(const std::function<void(CArchive&)>& write) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    write(ar);
    ar.Close();
  }
  return file.GetBytes();
}

}  // namespace

TEST(Archive, NativeOperatorsAreLittleEndianOfExactSize) {
  auto bytes = Store([](CArchive& ar) { ar << int32_t{0x01020304} << uint16_t{0xA0B0} << 1.0 << uint8_t{7}; });
  std::vector<uint8_t> want{0x04, 0x03, 0x02, 0x01, 0xB0, 0xA0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 7};
  EXPECT_EQ(bytes, want);
}

TEST(Archive, BigEndianHelpersUseNetworkOrder) {
  auto bytes = Store([](CArchive& ar) {
    ar.WriteBigEndian(uint32_t{0x19730806});
    ar.WriteBigEndian(1.0);
    ar.WriteBigEndian(uint16_t{0x1234});
  });
  std::vector<uint8_t> want{0x19, 0x73, 0x08, 0x06, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
  EXPECT_EQ(bytes, want);

  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  EXPECT_EQ(ar.ReadBigEndian<uint32_t>(), 0x19730806u);
  EXPECT_EQ(ar.ReadBigEndian<double>(), 1.0);
  EXPECT_EQ(ar.ReadBigEndian<uint16_t>(), 0x1234);
}

TEST(Archive, ShortReadRaisesEndOfFileNamingTheFile) {
  travo::test::TempDir dir;
  std::string path = dir.File("short.bin");
  travo::test::WriteBytes(path, {1, 2, 3});
  CFile file(path, CFile::modeRead);
  CArchive ar(&file, CArchive::load);
  try {
    uint32_t v;
    ar >> v;
    FAIL() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    EXPECT_EQ(e.m_strFileName, path);
  }
}

TEST(Archive, PlainReadReturnsWhatIsThere) {
  std::vector<uint8_t> data{1, 2, 3};
  CMemFile file(data.data(), 3);
  CArchive ar(&file, CArchive::load);
  uint8_t buf[8]{};
  EXPECT_EQ(ar.Read(buf, 8), 3u);
  EXPECT_EQ(ar.Read(buf, 8), 0u);
}

TEST(Archive, LargeFileRoundTripAcrossBufferBoundaries) {
  travo::test::TempDir dir;
  std::string path = dir.File("big.bin");
  {
    CFile file(path, CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store, 4096);
    std::vector<uint8_t> block(10000, 0xAB);
    for (int i = 0; i < 3000; ++i) ar.WriteBigEndian(static_cast<uint32_t>(i));
    ar.Write(block.data(), static_cast<unsigned>(block.size()));  // larger than the buffer
    ar << 3.25;
    ar.Close();
  }
  CFile file(path, CFile::modeRead);
  EXPECT_EQ(file.GetLength(), 3000u * 4 + 10000 + 8);
  CArchive ar(&file, CArchive::load, 4096);
  EXPECT_EQ(ar.GetRemaining(), 3000u * 4 + 10000 + 8);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(ar.ReadBigEndian<uint32_t>(), static_cast<uint32_t>(i));
  std::vector<uint8_t> block(10000);
  ar.ReadExact(block.data(), 10000);
  EXPECT_EQ(block, std::vector<uint8_t>(10000, 0xAB));
  double d;
  ar >> d;
  EXPECT_EQ(d, 3.25);
  EXPECT_EQ(ar.GetRemaining(), 0u);
}

TEST(Archive, FlushAllowsPatchingAnEarlierField) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar.WriteBigEndian(uint32_t{0x19730025});
  uint64_t lengthAt = ar.GetPosition();
  ar.WriteBigEndian(uint32_t{0});
  ar.WriteBigEndian(uint32_t{0xDEADBEEF});
  uint64_t end = ar.GetPosition();
  ar.Flush();
  file.Seek(static_cast<int64_t>(lengthAt), CFile::begin);
  ar.WriteBigEndian(static_cast<uint32_t>(end - lengthAt - 4));
  ar.Flush();
  file.Seek(0, CFile::end);
  ar.Close();
  std::vector<uint8_t> want{0x19, 0x73, 0x00, 0x25, 0, 0, 0, 4, 0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(file.GetBytes(), want);
}

TEST(Archive, WrongDirectionIsRefused) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << uint32_t{1};  // something buffered: a read must still be refused
  uint8_t b;
  EXPECT_THROW(ar.Read(&b, 1), CArchiveException);
  uint32_t v;
  EXPECT_THROW(ar >> v, CArchiveException);
}

TEST(MemFile, AttachedBlockIsNotGrownAndStaysTheCallers) {
  uint8_t block[4]{9, 9, 9, 9};
  CMemFile file(block, 4);
  const uint8_t two[2]{1, 2};
  file.Write(two, 2);
  EXPECT_EQ(block[0], 1);
  EXPECT_THROW(file.Write(two, 4), CFileException);
  EXPECT_EQ(file.Detach(), block);
  EXPECT_EQ(file.GetLength(), 0u);
}

TEST(File, OpenFailureReportsCauseAndPath) {
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open("/nonexistent-folder/x.bin", CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_strFileName, "/nonexistent-folder/x.bin");
}
