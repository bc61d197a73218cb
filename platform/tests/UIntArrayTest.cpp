#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "UIntArray.h"

TEST(UIntArray, SizeChangesKeepOrZeroElements) {
  CUIntArray a;
  EXPECT_EQ(a.Add(7), 0);
  EXPECT_EQ(a.Add(8), 1);
  a.SetSize(4);
  ASSERT_EQ(a.GetSize(), 4);
  EXPECT_EQ(a.GetAt(1), 8u);
  EXPECT_EQ(a.GetAt(3), 0u);
  a.SetAt(3, 9);
  a.RemoveAt(1, 2);
  ASSERT_EQ(a.GetSize(), 2);
  EXPECT_EQ(a.GetData()[0], 7u);
  EXPECT_EQ(a.GetData()[1], 9u);

  CUIntArray b;
  b.Add(1);
  b.Copy(a);
  EXPECT_EQ(b.GetSize(), 2);
  EXPECT_EQ(b.GetAt(1), 9u);
  a.RemoveAll();
  EXPECT_EQ(a.GetSize(), 0);
}

TEST(UIntArray, BadRangesAreRefused) {
  CUIntArray a;
  a.SetSize(3);
  EXPECT_THROW(a.RemoveAt(2, 2), std::out_of_range);
  EXPECT_THROW(a.RemoveAt(-1, 1), std::out_of_range);
  EXPECT_THROW(a.RemoveAt(0, -1), std::out_of_range);
  EXPECT_THROW(a.SetSize(-1), std::out_of_range);
  EXPECT_EQ(a.GetSize(), 3);
}

TEST(UIntArray, IsKnownByItsClassName) {
  EXPECT_EQ(CRuntimeClass::FromName("CUIntArray"), RUNTIME_CLASS(CUIntArray));
  CUIntArray a;
  EXPECT_TRUE(a.IsKindOf(RUNTIME_CLASS(CObject)));
}
