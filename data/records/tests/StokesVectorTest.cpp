#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "Containers.h"
#include "File.h"
#include "StokesVector.h"

namespace {

TEST(StokesVector, DerivedQuantities) {
  CStokesVector v(2, 1, 1, 0);
  EXPECT_FLOAT_EQ(v.GetDOP(), std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(v.GetPolarizedPower(), std::sqrt(2.0f));
  EXPECT_DOUBLE_EQ(v.GetS1Norm(), 0.5);
  EXPECT_DOUBLE_EQ(CStokesVector::Dot(v, CStokesVector(9, 2, 3, 4)), 5.0);
}

// Stored files carry the float results of the single-precision steps; the
// expected bit patterns were computed with numpy's float32 arithmetic and
// differ from the double-precision result rounded to float.
TEST(StokesVector, DopKeepsTheSinglePrecisionSteps) {
  EXPECT_EQ(std::bit_cast<uint32_t>(CStokesVector(3, 1, 1, 1).GetDOP()), 0x3f13cd3bu);
  EXPECT_EQ(std::bit_cast<uint32_t>(CStokesVector(0.3f, 0.1f, 0.2f, 0.2f).GetDOP()), 0x3f7fffffu);
}

TEST(StokesVector, Distance) {
  struct Case {
    CStokesVector a, b;
    float distance;
  };
  const Case cases[] = {
      {{1, 1, 0, 0}, {1, -1, 0, 0}, 2.0f},
      {{3, 1, 2, 2}, {3, 1, 2, 2}, 0.0f},
      {{2, 2, 0, 0}, {1, 1, 0, 0}, 0.0f},  // normalised by S0 first
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.a.GetDistance(c.b), c.distance);
}

TEST(StokesVector, InPlaceOperations) {
  CStokesVector v(5, 3, 0, 4);
  CStokesVector kept = v;
  kept.Normalize(false);
  EXPECT_EQ(kept.S0, 5.0f);
  EXPECT_FLOAT_EQ(kept.S1, 0.6f);
  EXPECT_FLOAT_EQ(kept.S3, 0.8f);
  v.Normalize(true);
  EXPECT_EQ(v.S0, 1.0f);

  v.Negate();
  EXPECT_FLOAT_EQ(v.S1, -0.6f);
  EXPECT_TRUE(std::signbit(v.S2));  // -0
  EXPECT_FLOAT_EQ(v.S3, -0.8f);

  CStokesVector d = CStokesVector::Difference({3, 1, 2, 3}, {9, 1, 1, 1});
  EXPECT_EQ(d.S0, 3.0f);  // S0 of the first only
  EXPECT_EQ(d.S1, 0.0f);
  EXPECT_EQ(d.S2, 1.0f);
  EXPECT_EQ(d.S3, 2.0f);
  CStokesVector s = CStokesVector::Scaled(2.0f, {1, 2, 3, 4});
  EXPECT_EQ(s.S0, 2.0f);
  EXPECT_EQ(s.S3, 8.0f);
}

TEST(StokesVector, IsFinite) {
  EXPECT_TRUE(CStokesVector(1, 0, 0, 1).IsFinite());
  CStokesVector dark(0, 1, 0, 0);
  CStokesVector normalised(1, static_cast<float>(dark.GetS1Norm()), 0, 0);
  EXPECT_FALSE(normalised.IsFinite());
  EXPECT_FALSE(CStokesVector(1, 0, std::numeric_limits<float>::quiet_NaN(), 0).IsFinite());
}

TEST(SOPObject, FromStokesAndStoredForm) {
  CSOPObject sop(CStokesVector(4, 2, 0, 0));
  sop.m_aux = 7;
  EXPECT_DOUBLE_EQ(sop.m_s1, 0.5);
  EXPECT_DOUBLE_EQ(sop.m_power, 4.0);

  // Five native doubles, aux before power; a list streams a count first.
  CObjectArray<CSOPObject> list;
  list.Add(sop);
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    list.Serialize(ar);
    ar.Close();
  }
  std::vector<uint8_t> bytes = file.GetBytes();
  ASSERT_EQ(bytes.size(), 4u + 40u);
  double fields[5];
  std::memcpy(fields, bytes.data() + 4, 40);
  EXPECT_EQ(fields[0], 0.5);
  EXPECT_EQ(fields[3], 7.0);  // aux
  EXPECT_EQ(fields[4], 4.0);  // power

  CObjectArray<CSOPObject> back;
  file.SeekToBegin();
  CArchive in(&file, CArchive::load);
  back.Serialize(in);
  ASSERT_EQ(back.GetSize(), 1);
  EXPECT_EQ(back.GetAt(0).m_aux, 7.0);
  EXPECT_EQ(back.GetAt(0).m_power, 4.0);
}

TEST(SOPObject, ArithmeticKeepsPowerAndAuxOfTheFirst) {
  CSOPObject a(1, 0, 0), b(0, 1, 0);
  a.m_power = 3;
  a.m_aux = 9;
  b.m_power = 100;
  CSOPObject sum = CSOPObject::Add(a, b);
  EXPECT_EQ(sum.m_power, 3.0);
  EXPECT_EQ(sum.m_aux, 9.0);
  EXPECT_DOUBLE_EQ(sum.GetLength(), std::sqrt(2.0));
  sum.Normalize();
  EXPECT_DOUBLE_EQ(sum.GetLength(), 1.0);
  EXPECT_DOUBLE_EQ(CSOPObject::Scaled(a, 2).m_s1, 2.0);
  a.AssignFromStokes(CStokesVector(2, 0, 0, 2));
  EXPECT_EQ(a.m_aux, 9.0);  // kept
  EXPECT_EQ(a.m_s3, 1.0);
}

}  // namespace
