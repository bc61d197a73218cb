#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Archive.h"
#include "Calibration.h"
#include "File.h"
#include "NumMatrix.h"
#include "TestSupport.h"

namespace {

using travo::test::ReadBytes;
using travo::test::TempDir;
using travo::test::WriteBytes;

// The set that calibration_fixture.py writes.
void FillFixtureSet(CCalibrationSet& set) {
  set.m_Kind = 7;
  set.m_Date = "2026/12/12 10:00:00";
  set.m_Description = "Fixture set";
  set.m_Wavelength = 1310.5;
  set.RemoveAll(true);
  for (int k = 0; k < 3; ++k) {
    CCalibrationMatrix e;
    e.m_Value = 0.5 + k;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) e.m_Matrix[i][j] = (k + 1) * 0.25 * (i + 1) - 0.125 * j;
    set.Add(e);
  }
}

std::vector<uint8_t> Fixture(const TempDir& dir) {
  std::string path = dir.File("fixture.cal");
  std::string command = "/usr/bin/python3 '" + std::string(TRAVO_CALIBRATION_FIXTURE_SCRIPT) + "' '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << "fixture script failed";
  return ReadBytes(path);
}

void ExpectBitEqual(const CCalibrationSet& a, const CCalibrationSet& b) {
  EXPECT_EQ(a.m_Date, b.m_Date);
  EXPECT_EQ(a.m_Description, b.m_Description);
  EXPECT_EQ(a.m_Kind, b.m_Kind);
  EXPECT_EQ(std::memcmp(&a.m_Wavelength, &b.m_Wavelength, sizeof(double)), 0);
  ASSERT_EQ(a.GetCount(), b.GetCount());
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    EXPECT_EQ(std::memcmp(&a.GetEntry(i).m_Value, &b.GetEntry(i).m_Value, sizeof(double)), 0) << i;
    EXPECT_EQ(std::memcmp(a.GetEntry(i).m_Matrix, b.GetEntry(i).m_Matrix, sizeof(double) * 16), 0) << i;
  }
}

// Bytes of the fixture up to the entry count (tag ... wavelength).
constexpr size_t kHeaderBytes = 4 + 4 + 4 + (4 + 19) + (4 + 11) + 8;

int32_t LoadBytes(CCalibrationSet& set, std::vector<uint8_t> bytes) {
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load, 4096);
  return set.Serialize(ar);
}

}  // namespace

TEST(CalibrationFile, SavedSetIsByteEqualToFixtureAndLoadsBackBitEqual) {
  TempDir dir;
  CCalibrationSet set;
  FillFixtureSet(set);
  std::string path = dir.File("saved.cal");
  ASSERT_EQ(set.SaveToFile(path), 0);
  std::vector<uint8_t> fixture = Fixture(dir);
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(ReadBytes(path), fixture);

  CCalibrationSet loaded;
  ASSERT_EQ(loaded.LoadFromFile(dir.File("fixture.cal")), 0);
  ExpectBitEqual(loaded, set);
}

TEST(CalibrationFile, UnusualDoublesSurviveTheRoundTrip) {
  TempDir dir;
  CCalibrationSet set;
  set.m_Wavelength = -0.0;
  set.m_Description = std::string("bytes \xff\x00 kept", 13);
  CCalibrationMatrix e;
  e.m_Value = std::numeric_limits<double>::denorm_min();
  e.m_Matrix[0][0] = std::numeric_limits<double>::quiet_NaN();
  e.m_Matrix[1][2] = -std::numeric_limits<double>::infinity();
  e.m_Matrix[3][3] = 1.0 / 3.0;
  set.Add(e);
  ASSERT_EQ(set.SaveToFile(dir.File("odd.cal")), 0);
  CCalibrationSet loaded;
  ASSERT_EQ(loaded.LoadFromFile(dir.File("odd.cal")), 0);
  ExpectBitEqual(loaded, set);
}

struct MalformedCase {
  const char* name;
  size_t patchAt;  // byte offset of a big-endian uint32 to replace
  uint32_t patch;
  size_t keepBytes;  // the file is cut to this length (0: whole)
  int32_t expected;
  int32_t entries;  // entries after the load (-1: as before)
  bool wavelengthRead;
};

class CalibrationMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(CalibrationMalformed, LoadsWithItsResult) {
  const MalformedCase& c = GetParam();
  TempDir dir;
  std::vector<uint8_t> bytes = Fixture(dir);
  ASSERT_FALSE(bytes.empty());
  if (c.patchAt != SIZE_MAX)
    for (int b = 0; b < 4; ++b) bytes[c.patchAt + b] = static_cast<uint8_t>(c.patch >> (24 - 8 * b));
  if (c.keepBytes) bytes.resize(c.keepBytes);

  CCalibrationSet set;
  set.m_Wavelength = 42.0;
  set.Add(CCalibrationMatrix());
  set.Add(CCalibrationMatrix());
  EXPECT_EQ(LoadBytes(set, bytes), c.expected);
  EXPECT_EQ(set.GetCount(), c.entries < 0 ? 2 : c.entries);
  EXPECT_EQ(set.m_Wavelength, c.wavelengthRead ? 1310.5 : 42.0);
  // Never more room than the entries the file held.
  if (c.entries >= 0) {
    EXPECT_LE(set.GetCapacity(), std::max(c.entries, 2));
  }
  if (c.entries > 0) {
    CCalibrationSet expected;
    FillFixtureSet(expected);
    for (int32_t i = 0; i < c.entries; ++i)
      EXPECT_EQ(std::memcmp(set.GetEntry(i).m_Matrix, expected.GetEntry(i).m_Matrix, sizeof(double) * 16), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CalibrationMalformed,
    testing::Values(MalformedCase{"WrongTag", 0, 0x19730027, 0, 69, -1, false},
                    MalformedCase{"WrongVersion", 4, 0x102, 0, 69, -1, false},
                    MalformedCase{"NegativeCount", kHeaderBytes, 0xFFFFFFFF, 0, 69, -1, true},
                    MalformedCase{"CutAfterDescription", SIZE_MAX, 0, kHeaderBytes - 8, 0, -1, false},
                    MalformedCase{"CutInsideSecondEntry", SIZE_MAX, 0, kHeaderBytes + 4 + 136 + 70, 0, 1, true},
                    MalformedCase{"CountFarPastTheFile", kHeaderBytes, 0x7FFFFFFF, 0, 0, 3, true},
                    MalformedCase{"DateLengthPastTheFile", 12, 0x7FFFFFF0, 0, 0, -1, false},
                    MalformedCase{"CountZero", kHeaderBytes, 0, 0, 0, 0, true}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(CalibrationFile, FilesThatCannotBeOpenedOrWrittenGive79) {
  TempDir dir;
  CCalibrationSet set;
  EXPECT_EQ(set.LoadFromFile(dir.File("missing.cal")), 79);
  EXPECT_EQ(set.LoadFromFile(""), 79);
  EXPECT_EQ(set.SaveToFile(dir.File("no-such-folder/x.cal")), 79);
}

TEST(CalibrationSet, StartsDatedAndNamedWithoutEntries) {
  CCalibrationSet set;
  EXPECT_EQ(set.m_Description, "User Calibration");
  EXPECT_EQ(set.m_Wavelength, 1550.0);
  EXPECT_EQ(set.m_Kind, 0);
  EXPECT_EQ(set.GetCount(), 0);
  // "YYYY/MM/DD HH:MM:SS"
  ASSERT_EQ(set.m_Date.size(), 19u);
  EXPECT_EQ(set.m_Date[4], '/');
  EXPECT_EQ(set.m_Date[13], ':');
}

TEST(CalibrationSet, GrowingKeepsEntriesAndZeroesNewOnesShrinkingKeepsRoom) {
  CCalibrationSet set;
  CCalibrationMatrix e;
  e.m_Value = 3.0;
  e.m_Matrix[2][1] = 5.0;
  set.Add(e);
  ASSERT_EQ(set.SetSize(4), 0);
  EXPECT_EQ(set.GetCount(), 4);
  EXPECT_EQ(set.GetCapacity(), 4);
  EXPECT_EQ(set.GetEntry(0).m_Matrix[2][1], 5.0);
  EXPECT_EQ(set.GetEntry(0).m_Value, 3.0);
  EXPECT_EQ(set.GetEntry(3).m_Value, 0.0);
  EXPECT_EQ(set.GetEntry(3).m_Matrix[2][1], 0.0);
  ASSERT_EQ(set.SetSize(1), 0);
  EXPECT_EQ(set.GetCapacity(), 4);
  EXPECT_EQ(set.SetSize(-1), 1);
  set.RemoveAll(false);
  EXPECT_EQ(set.GetCapacity(), 4);
  set.RemoveAll(true);
  EXPECT_EQ(set.GetCapacity(), 0);
  EXPECT_EQ(set.GetCount(), 0);
}

TEST(CalibrationSet, CopyTakesEveryFieldAndEntry) {
  CCalibrationSet source;
  FillFixtureSet(source);
  CCalibrationSet copy;
  copy.Add(CCalibrationMatrix());
  copy.Add(CCalibrationMatrix());
  copy.Add(CCalibrationMatrix());
  copy.Add(CCalibrationMatrix());
  copy.Copy(source);
  ExpectBitEqual(copy, source);
}

TEST(CalibrationMatrix, SetMatrixTakesTheFourByFourValues) {
  CNumMatrix m;
  CNumMatrix::Resize(&m, 4, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = 10 * i + j;
  CCalibrationMatrix e;
  e.m_Value = 2.0;
  e.SetMatrix(m);
  EXPECT_EQ(e.m_Matrix[3][1], 31.0);
  EXPECT_EQ(e.m_Matrix[0][3], 3.0);
  EXPECT_EQ(e.m_Value, 2.0);
}

TEST(CalibrationMatrix, RowsAreMultipliedWithSumsInDouble) {
  CCalibrationMatrix e;
  for (int i = 0; i < 4; ++i) e.m_Matrix[i][i] = 1.0;
  e.m_Matrix[0][1] = 1.0;
  e.m_Matrix[0][2] = 1.0;
  // Summed in float, 1e8 + 1 would lose the 1 and S0 would come out 0.
  float rows[8] = {1e8f, 1.0f, -1e8f, 0.0f, 2.0f, 0.5f, 0.25f, -1.0f};
  ApplyCalibrationMatrix(e, rows, 2);
  EXPECT_EQ(rows[0], 1.0f);
  EXPECT_EQ(rows[1], 1.0f);
  EXPECT_EQ(rows[2], -1e8f);
  EXPECT_EQ(rows[4], 2.75f);
  EXPECT_EQ(rows[5], 0.5f);
  EXPECT_EQ(rows[7], -1.0f);
}
