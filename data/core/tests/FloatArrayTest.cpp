#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "FloatArray.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Store(CFloatArray& a) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  EXPECT_EQ(a.SerializeStream(ar), 0);
  ar.Close();
  return file.GetBytes();
}

void Load(Bytes bytes, CFloatArray& a) {
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  EXPECT_EQ(a.SerializeStream(ar), 0);
}

std::vector<float> Values(const CFloatArray& a) {
  std::vector<float> v;
  for (int i = 0; i < a.GetSize(); ++i) v.push_back(a.GetAt(i));
  return v;
}

CFloatArray Make(std::initializer_list<float> values) {
  CFloatArray a;
  for (float v : values) a.Add(v);
  return a;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(FloatArray, StreamFormIsBigEndianCountAndBitPatterns) {
  CFloatArray empty;
  EXPECT_EQ(Store(empty), Bytes(4, 0));
  EXPECT_EQ(empty.GetStreamSize(), 4u);

  CFloatArray a = Make({1.0f, -2.5f});
  Bytes bytes = Store(a);
  EXPECT_EQ(bytes, (Bytes{0, 0, 0, 2, 0x3F, 0x80, 0, 0, 0xC0, 0x20, 0, 0}));
  EXPECT_EQ(a.GetStreamSize(), bytes.size());

  CFloatArray b = Make({9, 9, 9});
  Load(bytes, b);
  EXPECT_EQ(Values(b), (std::vector<float>{1.0f, -2.5f}));
  Load(Bytes(4, 0), b);
  EXPECT_EQ(b.GetSize(), 0);
}

TEST(FloatArray, BitPatternsSurviveUnchanged) {
  CFloatArray a;
  const uint32_t payloadNaN = 0x7FC12345, negativeZero = 0x80000000;
  a.Add(std::bit_cast<float>(payloadNaN));
  a.Add(-0.0f);
  a.Add(0.0f);
  CFloatArray b;
  Load(Store(a), b);
  EXPECT_EQ(b.GetBitsAt(0), payloadNaN);
  EXPECT_EQ(b.GetBitsAt(1), negativeZero);
  // 0.0 and -0.0 are different patterns.
  EXPECT_EQ(b.FindBits(0), 2);
  EXPECT_EQ(b.FindBits(negativeZero), 1);
  EXPECT_EQ(b.FindBits(std::bit_cast<uint32_t>(1.0f)), -1);
  EXPECT_EQ(b.GetRuntimeClass(), RUNTIME_CLASS(CUIntArray));
}

TEST(FloatArray, LongArraysKeepTheirStreamBytesAcrossArchiveBuffers) {
  // Several archive buffers long, behind a byte that puts every element
  // across a buffer boundary somewhere.
  CFloatArray a;
  Bytes want{0x7E, 0, 0, 0x0B, 0xB8};  // the odd byte, then the count 3000
  for (uint32_t i = 0; i < 3000; ++i) {
    uint32_t bits = i * 0x01020304u ^ 0x89ABCDEFu;
    a.Add(std::bit_cast<float>(bits));
    for (int shift = 24; shift >= 0; shift -= 8) want.push_back(static_cast<uint8_t>(bits >> shift));
  }
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    ar << uint8_t{0x7E};
    a.SerializeStream(ar);
    ar.Close();
  }
  EXPECT_EQ(file.GetBytes(), want);

  CFloatArray b;
  file.SeekToBegin();
  CArchive ar(&file, CArchive::load);
  uint8_t odd = 0;
  ar >> odd;
  b.SerializeStream(ar);
  ASSERT_EQ(b.GetSize(), 3000);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(b.GetBitsAt(i), a.GetBitsAt(i)) << i;
}

TEST(FloatArray, ShortOrOversizedStreamRaisesEndOfFileAndKeepsTheArray) {
  const Bytes cases[] = {
      {0, 0, 0, 2, 0x3F, 0x80, 0, 0, 0xC0},  // one element short
      {0xFF, 0xFF, 0xFF, 0xFF},              // a count no stream can hold
      {0, 0, 1},                             // no count
  };
  for (const Bytes& bytes : cases) {
    CFloatArray a = Make({4, 5});
    try {
      Load(bytes, a);
      ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    EXPECT_EQ(Values(a), (std::vector<float>{4, 5}));
  }
}

TEST(FloatArray, EditingOperations) {
  CFloatArray a = Make({1, 2, 3, 4});
  EXPECT_EQ(a.Add(5), 4);
  a.SetAt(0, -1);
  a.RemoveAt(1, 2);
  EXPECT_EQ(Values(a), (std::vector<float>{-1, 4, 5}));
  CFloatArray copy;
  copy.Copy(a);
  CFloatArray constructed(a);
  a.RemoveAll();
  EXPECT_EQ(Values(copy), (std::vector<float>{-1, 4, 5}));
  EXPECT_EQ(Values(constructed), Values(copy));
}

TEST(FloatArray, ParseListReplacesTheContents) {
  CFloatArray a = Make({7});
  a.ParseList("1.5;2;x", ";");
  EXPECT_EQ(Values(a), (std::vector<float>{1.5f, 2.0f, 0.0f}));
  a.ParseList(" 3 ,, 4,1e300 ", ", ");
  ASSERT_EQ(a.GetSize(), 3);
  EXPECT_EQ(a.GetAt(1), 4.0f);
  EXPECT_TRUE(std::isinf(a.GetAt(2)));
  a.ParseList("", ";");
  EXPECT_EQ(a.GetSize(), 0);
}

TEST(FloatArray, SortKeepsNumericOrderAndPutsNaNsLast) {
  struct Case {
    std::vector<float> in;
    int descending;
    std::vector<float> want;
  } cases[] = {
      {{3, 1, 2}, 0, {1, 2, 3}},
      {{3, 1, 2}, 1, {3, 2, 1}},
      {{}, 0, {}},
      {{kNaN, 2, -INFINITY, kNaN, 1}, 0, {-INFINITY, 1, 2, kNaN, kNaN}},
      {{kNaN, 2, -INFINITY, kNaN, 1}, 1, {2, 1, -INFINITY, kNaN, kNaN}},
  };
  for (const Case& c : cases) {
    CFloatArray a;
    for (float v : c.in) a.Add(v);
    SortFloats(a, c.descending);
    ASSERT_EQ(a.GetSize(), static_cast<int>(c.want.size()));
    for (int i = 0; i < a.GetSize(); ++i) {
      float want = c.want[static_cast<size_t>(i)];
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(a.GetAt(i))) << i;
      else
        EXPECT_EQ(a.GetAt(i), want) << i;
    }
  }

  // Many NaNs among many numbers: the order must stay total and consistent.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-100, 100);
  CFloatArray big;
  for (int i = 0; i < 5000; ++i) big.Add(i % 7 == 0 ? kNaN : dist(rng));
  SortFloats(big, 0);
  int firstNaN = big.GetSize() - (5000 + 6) / 7;
  for (int i = 1; i < firstNaN; ++i) ASSERT_LE(big.GetAt(i - 1), big.GetAt(i)) << i;
  for (int i = firstNaN; i < big.GetSize(); ++i) ASSERT_TRUE(std::isnan(big.GetAt(i))) << i;
}

TEST(FloatArray, IndexSearches) {
  const float mixed[] = {-5, 2, -1, 1};
  EXPECT_EQ(FindMinAbsIndex(mixed, 4), 2);
  EXPECT_EQ(FindMaxAbsIndex(mixed, 4), 0);
  EXPECT_EQ(FindMaxIndex(mixed, 4), 1);
  EXPECT_EQ(FindMinIndex(mixed, 4), 0);
  const float ties[] = {1, 3, 3, -3};
  EXPECT_EQ(FindMaxIndex(ties, 4), 1);
  EXPECT_EQ(FindMaxAbsIndex(ties, 4), 1);
  const float withNaN[] = {2, kNaN, 5};
  EXPECT_EQ(FindMaxIndex(withNaN, 3), 2);
  EXPECT_EQ(FindMinIndex(withNaN, 3), 0);
  EXPECT_EQ(FindMaxIndex(mixed, 0), 0);
  EXPECT_EQ(FindMinAbsIndex(nullptr, 0), 0);
}
