#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

namespace {

// Values whose bytes all differ, so a byte out of place shows.
template <class T>
std::vector<T> Sample(size_t count) {
  std::vector<T> values(count);
  for (size_t i = 0; i < count; ++i) {
    uint64_t bits = (i + 1) * 0x0102030405060708ull ^ 0xF0E1D2C3B4A59687ull;
    values[i] = std::bit_cast<T>(
        static_cast<
            std::conditional_t<sizeof(T) == 8, uint64_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>>(
            bits));
  }
  return values;
}

// Stores `prefix` bytes, the values as one array and a closing byte into the
// file, and checks the bytes against one WriteBigEndian call per value; then
// loads them back the same way. Values straddle buffer boundaries wherever
// the prefix puts them.
template <class T>
void CheckArrayForm(const std::function<std::unique_ptr<CFile>()>& open, int bufferSize, size_t prefix) {
  SCOPED_TRACE(testing::Message() << sizeof(T) << "-byte values, buffer " << bufferSize << ", prefix " << prefix);
  const std::vector<T> values = Sample<T>(1000);
  const std::vector<uint8_t> lead(prefix, 0xAA);
  std::vector<uint8_t> want = Store([&](CArchive& ar) {
    ar.Write(lead.data(), static_cast<unsigned>(lead.size()));
    for (T v : values) ar.WriteBigEndian(v);
    ar << uint8_t{0x55};
  });

  std::unique_ptr<CFile> file = open();
  {
    CArchive ar(file.get(), CArchive::store, bufferSize);
    ar.Write(lead.data(), static_cast<unsigned>(lead.size()));
    ar.WriteBigEndian(values.data(), values.size());
    ar << uint8_t{0x55};
    ar.Close();
  }
  std::vector<uint8_t> got(want.size() + 1);
  file->SeekToBegin();
  got.resize(file->Read(got.data(), static_cast<unsigned>(got.size())));
  EXPECT_EQ(got, want);

  file->SeekToBegin();
  CArchive ar(file.get(), CArchive::load, bufferSize);
  std::vector<uint8_t> readLead(prefix);
  ar.ReadExact(readLead.data(), static_cast<unsigned>(prefix));
  std::vector<T> back(values.size());
  ar.ReadBigEndian(back.data(), back.size());
  EXPECT_EQ(std::memcmp(back.data(), values.data(), values.size() * sizeof(T)), 0);
  uint8_t last = 0;
  ar >> last;
  EXPECT_EQ(last, 0x55);
  EXPECT_EQ(ar.GetRemaining(), 0u);
}

template <class T>
void CheckArrayForms(const std::function<std::unique_ptr<CFile>()>& open) {
  for (int bufferSize : {128, 4096})
    for (size_t prefix = 0; prefix < sizeof(T); ++prefix) CheckArrayForm<T>(open, bufferSize, prefix);
}

}  // namespace

TEST(Archive, BigEndianArraysAreTheBytesOfOneCallPerValue) {
  travo::test::TempDir dir;
  const std::function<std::unique_ptr<CFile>()> opens[] = {
      [] { return std::make_unique<CMemFile>(); },
      [&] { return std::make_unique<CFile>(dir.File("array.bin"), CFile::modeCreate | CFile::modeReadWrite); },
  };
  for (const auto& open : opens) {
    CheckArrayForms<uint16_t>(open);
    CheckArrayForms<uint32_t>(open);
    CheckArrayForms<float>(open);
    CheckArrayForms<double>(open);
  }
}

TEST(Archive, BigEndianArrayReadRaisesEndOfFileWhenShort) {
  travo::test::TempDir dir;
  std::string path = dir.File("short.bin");
  travo::test::WriteBytes(path, std::vector<uint8_t>(8 * 100 + 5, 1));  // 100 doubles and part of one
  std::vector<uint8_t> bytes = travo::test::ReadBytes(path);
  CMemFile memory(bytes.data(), static_cast<unsigned>(bytes.size()));
  CFile disk(path, CFile::modeRead);
  for (CFile* file : {static_cast<CFile*>(&memory), &disk}) {
    for (int bufferSize : {128, 4096}) {
      file->SeekToBegin();
      CArchive ar(file, CArchive::load, bufferSize);
      std::vector<double> values(101);
      try {
        ar.ReadBigEndian(values.data(), values.size());
        ADD_FAILURE() << "no exception";
      } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
      }
    }
  }
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  double d = 0;
  EXPECT_THROW(ar.ReadBigEndian(&d, 1), CArchiveException);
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
