#include <gtest/gtest.h>

#include <array>

#include "Containers.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Stands in for an element type that streams itself as five doubles.
class CTestElement : public CObject {
 public:
  CTestElement() = default;
  explicit CTestElement(double base) {
    for (int i = 0; i < 5; ++i) values[static_cast<size_t>(i)] = base + i;
  }
  void Serialize(CArchive& ar) override {
    for (double& v : values) {
      if (ar.IsStoring())
        ar << v;
      else
        ar >> v;
    }
  }
  std::array<double, 5> values{};
};

Bytes Store(CObject& object) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  object.Serialize(ar);
  ar.Close();
  return file.GetBytes();
}

void Load(Bytes bytes, CObject& object) {
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  object.Serialize(ar);
}

}  // namespace

TEST(GenericArray, GrowsBy1024SlotsAndKeepsElements) {
  CSimpleArray<int> a;
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetCapacity(), 1024);
  for (int i = 0; i < 1024; ++i) a.Add(i * 3);
  EXPECT_EQ(a.GetCapacity(), 1024);
  a.Add(-1);
  EXPECT_EQ(a.GetCapacity(), 2048);
  ASSERT_EQ(a.GetSize(), 1025);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(a.GetAt(i), i * 3);
  EXPECT_EQ(a.GetAt(1024), -1);
  EXPECT_EQ(a.GetRuntimeClass(), RUNTIME_CLASS(CObject));
}

TEST(GenericArray, RemoveAllKeepsTheBlockForReuse) {
  CGenericArray<int> a;
  for (int i = 0; i < 3000; ++i) a.Add(i);
  EXPECT_EQ(a.GetCapacity(), 3072);
  a.RemoveAll();
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetCapacity(), 3072);
  for (int i = 0; i < 3072; ++i) a.Add(-i);
  EXPECT_EQ(a.GetCapacity(), 3072);
  EXPECT_EQ(a.GetAt(3071), -3071);
}

TEST(GenericArray, ClassElementsAreCopiedInAndOut) {
  CGenericArray<CTestElement> a;
  CTestElement e(1.0);
  a.Add(e);
  e.values[0] = 99;  // the array holds its own copy
  for (int i = 0; i < 1100; ++i) a.Add(CTestElement(i));
  EXPECT_EQ(a.GetAt(0).values[0], 1.0);
  CTestElement copy = a.GetCopyAt(1100);
  EXPECT_EQ(copy.values[4], 1099.0 + 4);
  copy.values[4] = 0;
  EXPECT_EQ(a.GetAt(1100).values[4], 1099.0 + 4);
}

TEST(SimpleArray, StreamIsLittleEndianCountThenValues) {
  CSimpleArray<int> empty;
  EXPECT_EQ(Store(empty), Bytes(4, 0));

  CSimpleArray<int> a;
  a.Add(1);
  a.Add(-2);
  Bytes bytes = Store(a);
  EXPECT_EQ(bytes, (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));

  CSimpleArray<int> b;
  for (int i = 0; i < 5; ++i) b.Add(100 + i);
  Load(bytes, b);  // replaces what it held
  ASSERT_EQ(b.GetSize(), 2);
  EXPECT_EQ(b.GetAt(0), 1);
  EXPECT_EQ(b.GetAt(1), -2);
  Load(Bytes(4, 0), b);
  EXPECT_EQ(b.GetSize(), 0);
}

TEST(SimpleArray, CountBeyondTheStreamRaisesEndOfFile) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"one value short", {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}},
      {"no count", {2, 0}},
  };
  for (const Case& c : cases) {
    CSimpleArray<int> a;
    try {
      Load(c.bytes, a);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << c.what;
    }
    EXPECT_EQ(a.GetCapacity(), 1024) << c.what;
  }
}

TEST(ObjectArray, ElementsStreamThemselves) {
  CObjectArray<CTestElement> a;
  a.Add(CTestElement(1.0));
  a.Add(CTestElement(-3.5));
  Bytes bytes = Store(a);
  ASSERT_EQ(bytes.size(), 84u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 12), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

  CObjectArray<CTestElement> b;
  b.Add(CTestElement(7));
  Load(bytes, b);
  ASSERT_EQ(b.GetSize(), 2);
  EXPECT_EQ(b.GetAt(0).values, CTestElement(1.0).values);
  EXPECT_EQ(b.GetAt(1).values, CTestElement(-3.5).values);

  // Count 3 with two elements: end of file, the two read elements stay.
  bytes[0] = 3;
  EXPECT_THROW(Load(bytes, b), CArchiveException);
  EXPECT_EQ(b.GetSize(), 2);
  bytes[0] = 0xFF;
  bytes[3] = 0x7F;
  EXPECT_THROW(Load(bytes, b), CArchiveException);
  EXPECT_EQ(b.GetSize(), 0);
}
