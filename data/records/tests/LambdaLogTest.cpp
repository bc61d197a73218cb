/*
 * Exercises CLambdaLog, a list of wavelengths in metres recorded during a sweep, together with the
 * free functions that give mean, variance, minimum and maximum. LogOf builds a log from readable
 * nanometre values and Wavelengths copies them back out, so two logs can be compared as vectors.
 * The tests cover finding mode hops, turning a time into a wavelength, and the two ways a log
 * leaves memory: the transfer buffer with its short and long layouts, and the length-prefixed
 * archive payload. Damaged input is fed to both readers to pin down what state the log is left in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "File.h"
#include "LambdaLog.h"
#include "RecordsTestSupport.h"

using recordtest::Bytes;

namespace {

// Takes nanometres and stores metres. SetSize must come first, because the loop writes straight
// through the pointer the log hands out.
CLambdaLog LogOf(const std::vector<double>& nm) {
  CLambdaLog log;
  log.SetSize(static_cast<int>(nm.size()));
  for (size_t i = 0; i < nm.size(); ++i) log.GetWavelengths()[i] = nm[i] * 1e-9;
  return log;
}

std::vector<double> Wavelengths(const CLambdaLog& log) {
  return {log.GetWavelengths(), log.GetWavelengths() + log.GetCount()};
}

TEST(LambdaLog, ModeHopCheckAfterASweep) {
  EXPECT_FALSE(LogOf({1550.000, 1550.010, 1550.020, 1550.030}).HasModeHop(1));
  // The steps here are 0.010, 0.015 and 0.005 nm: a single point moved by 5 pm is enough to count
  // as a hop, while the even steps above are not.
  EXPECT_TRUE(LogOf({1550.000, 1550.010, 1550.025, 1550.030}).HasModeHop(1));
}

TEST(LambdaLog, FindModeHopsNamesTheWavelengthBeforeEachJump) {
  std::vector<double> nm;
  // From index 6 on, 0.1 nm is added, so the step from nm[5] = 1550.05 to nm[6] = 1550.16 is 0.11
  // nm against 0.01 nm elsewhere. Later steps are regular again, hence exactly one hop, reported
  // with nm[5].
  for (int i = 0; i < 10; ++i) nm.push_back(1550.0 + 0.01 * i + (i >= 6 ? 0.1 : 0.0));
  CFloatArray hops;
  EXPECT_EQ(LogOf(nm).FindModeHops(hops), 1);
  ASSERT_EQ(hops.GetSize(), 1);
  EXPECT_FLOAT_EQ(hops.GetAt(0), static_cast<float>(nm[5] * 1e-9));
}

TEST(LambdaLog, TooFewPointsOrNoStepFindNothingAndNeverDivideByZero) {
  // No points, one point, and two equal points whose mean step is zero: none has a step to compare
  // against.
  for (const CLambdaLog& log : {CLambdaLog(), LogOf({1550.0}), LogOf({1550.0, 1550.0})}) {
    CFloatArray hops;
    EXPECT_FALSE(log.HasModeHop(1));
    EXPECT_EQ(log.FindModeHops(hops), 0);
    EXPECT_EQ(hops.GetSize(), 0);
  }
  CLambdaLog log = LogOf({1550.0, 1550.1, 1550.2});
  log.m_dSpeed = 1.0;  // step 0: no index can be formed
  EXPECT_EQ(log.GetWavelengthAtTime(1.0, 1), -1.0);
  EXPECT_EQ(log.BuildSampleGrid(0, 1, 0), -1);
  EXPECT_EQ(log.BuildSampleGrid(0, 1, -0.5), -1);
  // This span and interval ask for about 1e60 samples, far more than an int can count, so the
  // request must fail before anything is sized from it.
  EXPECT_EQ(log.BuildSampleGrid(0, 1e30, 1e-30), -1);
  EXPECT_EQ(log.GetGridCount(), 0);
}

TEST(LambdaLog, WavelengthAtTime) {
  CLambdaLog log = LogOf({1550.0, 1550.5, 1551.0});
  log.m_dStart = 1550.0;
  log.m_dSpeed = 1.0;  // nm/s
  log.m_dStep = 0.5;
  log.m_dTimeOffset = 0.0;
  // 0.25 s at 1 nm/s is 0.25 nm, or index 0.5 at a step of 0.5 nm: halfway between the recorded
  // 1550.0 and 1550.5.
  EXPECT_NEAR(log.GetWavelengthAtTime(0.25, 1), 1550.25e-9, 1e-18);
  // After 5 s the index would be 10, beyond the three recorded points. With 1 as second argument
  // that gives -1; with 0 the wavelength follows from start and speed alone, 1550 + 5 * 1.
  EXPECT_EQ(log.GetWavelengthAtTime(5.0, 1), -1.0);
  EXPECT_NEAR(log.GetWavelengthAtTime(5.0, 0), 1555e-9, 1e-18);  // nominal
  EXPECT_EQ(log.GetWavelengthAtTime(-2.0, 1), -1.0);

  // The end time is excluded: 0.5 / 0.25 gives two samples, at 0 and 0.25 s.
  ASSERT_EQ(log.BuildSampleGrid(0.0, 0.5, 0.25), 0);
  ASSERT_EQ(log.GetGridCount(), 2);
  EXPECT_NEAR(log.GetSampleGrid()[1], 1550.25e-9, 1e-18);
}

TEST(LambdaLog, TransferFormsRoundTrip) {
  CLambdaLog log = LogOf({1550.0, 1550.5});
  log.m_dStart = 1550;
  log.m_dStop = 1551;
  log.m_dSpeed = 5;
  log.m_dStep = 0.5;
  log.m_dExtraA = 7;
  std::vector<uint8_t> buffer(log.GetBufferSize());
  // Two wavelengths of 8 bytes behind six leading doubles make 64 bytes. One byte less must be
  // refused.
  EXPECT_EQ(buffer.size(), 2u * 8 + 48);
  EXPECT_EQ(log.WriteToBuffer(buffer.data(), buffer.size() - 1), -1);
  ASSERT_EQ(log.WriteToBuffer(buffer.data(), buffer.size()), 0);
  CLambdaLog shortForm;
  ASSERT_EQ(shortForm.ReadFromBuffer(buffer.data(), buffer.size()), 0);
  EXPECT_EQ(Wavelengths(shortForm), Wavelengths(log));
  EXPECT_EQ(shortForm.m_dStop, 1551);
  EXPECT_EQ(shortForm.m_dExtraA, 2.0);  // the short form carries no extras

  // Holding auxiliary values is what switches the log to the long form: eleven leading doubles
  // instead of six, and 2 bytes per auxiliary value, 110 bytes in all. The extras now travel too.
  log.SetAuxCount(3);
  int16_t aux[3] = {-1, 2, 30000};
  std::memcpy(log.GetAuxData(), aux, sizeof aux);
  buffer.assign(log.GetBufferSize(), 0);
  EXPECT_EQ(buffer.size(), 3u * 2 + 2 * 8 + 88);
  ASSERT_EQ(log.WriteToBuffer(buffer.data(), buffer.size()), 0);
  CLambdaLog longForm;
  ASSERT_EQ(longForm.ReadFromBuffer(buffer.data(), buffer.size()), 0);
  EXPECT_EQ(Wavelengths(longForm), Wavelengths(log));
  EXPECT_EQ(longForm.m_dExtraA, 7.0);
  ASSERT_EQ(longForm.GetAuxCount(), 3);
  EXPECT_EQ(longForm.GetAuxData()[2], 30000);
}

// A buffer from an instrument is checked whole before the log changes.
TEST(LambdaLog, TransferBuffersAreValidated) {
  auto buffer = [](std::vector<double> doubles) { return doubles; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<double> doubles;
  };
  // The first double is the count. In the second case 56 bytes hold six leading doubles and one
  // wavelength, although five are claimed. A first double of 0 is followed by the marker, -1 for
  // the long form, whose eleventh double counts the auxiliary values: four of them would need 8
  // bytes behind the 88 given.
  const Case cases[] = {
      {"one double", buffer({1})},
      {"count larger than the buffer", buffer({5, 1550, 1551, 1, 0.5, 0, 1e-6})},
      {"negative count", buffer({-1, 1550, 1551, 1, 0.5, 0})},
      {"count not a number", buffer({nan, 1550, 1551, 1, 0.5, 0})},
      {"count above the maximum", buffer({1e12, 1550, 1551, 1, 0.5, 0})},
      {"marker below -1", buffer({0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"marker not a number", buffer({0, nan, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"auxiliary values beyond the buffer", buffer({0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 4})},
  };
  for (const Case& c : cases) {
    // Starts with one wavelength, so that the count checked below shows a refused buffer left the
    // log as it was.
    CLambdaLog log = LogOf({1300.0});
    EXPECT_EQ(log.ReadFromBuffer(c.doubles.data(), c.doubles.size() * 8), CLambdaLog::kBadBuffer) << c.what;
    EXPECT_EQ(log.GetCount(), 1) << c.what;
  }
  CLambdaLog log;
  EXPECT_EQ(log.ReadFromBuffer(nullptr, 0), CLambdaLog::kBadBuffer);
}

// Returns the bytes Serialize stores. The cast is needed because the same non-const method also
// loads. The archive buffers its output, so it is closed before the bytes are taken.
std::vector<uint8_t> FileForm(const CLambdaLog& log) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  const_cast<CLambdaLog&>(log).Serialize(ar);
  ar.Close();
  return file.GetBytes();
}

TEST(LambdaLog, FileFormRoundTripWithGridAndAuxiliaryValues) {
  CLambdaLog log = LogOf({1550.0, 1550.5, 1551.0});
  log.m_dExtraC = 4.5;
  log.m_dSpeed = 2;
  log.m_dStep = 0.5;
  log.BuildSampleGrid(0, 0.5, 0.25);
  log.SetAuxCount(2);
  log.GetAuxData()[0] = -5;
  log.GetAuxData()[1] = 6;
  std::vector<uint8_t> bytes = FileForm(log);
  // A 4-byte length, two 4-byte counts, three wavelengths and two grid points as doubles, and 76
  // further bytes: 128 in all.
  EXPECT_EQ(bytes.size(), 4u + 2 * 4 + (3 + 2) * 8 + 76);

  CLambdaLog back;
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  back.Serialize(ar);
  EXPECT_EQ(Wavelengths(back), Wavelengths(log));
  EXPECT_EQ(back.GetGridCount(), 2);
  EXPECT_EQ(back.GetAuxData()[0], -5);
  EXPECT_EQ(back.m_dExtraC, 4.5);
  // Storing the loaded log again must give identical bytes, which also covers the stored fields
  // not compared one by one above.
  EXPECT_EQ(FileForm(back), bytes);
}

TEST(LambdaLog, OlderFileEndingAfterTheGridLoads) {
  Bytes b;
  // The length leaves itself out: five doubles, the wavelength count, one wavelength and the grid
  // count make 56 bytes. Nothing follows the grid.
  b.U32(40 + 4 + 8 + 4);
  for (double v : {0.001, 1550.0, 1551.0, 1.0, 0.5}) b.F64(v);
  b.U32(1).F64(1550e-9).U32(0);
  CLambdaLog log;
  // Set beforehand so that the 0.0 expected below proves loading resets a field the file does not
  // hold.
  log.m_dExtraA = 9;
  std::vector<uint8_t> bytes = b.Get();
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  log.Serialize(ar);
  EXPECT_EQ(log.GetCount(), 1);
  EXPECT_EQ(log.m_dTimeOffset, 0.001);
  EXPECT_EQ(log.m_dExtraA, 0.0);
  EXPECT_EQ(log.GetAuxCount(), 0);
}

// Counts that do not fit the payload's own length: the payload is consumed
// whole, so the record's reader goes on right behind it.
TEST(LambdaLog, CorruptPayloadIsReportedInStep) {
  Bytes b;
  b.U32(48);
  for (int i = 0; i < 5; ++i) b.F64(0);
  b.U32(1000).U32(0);  // 1000 wavelengths in a 48-byte payload
  b.U32(0xCAFEF00D);   // what follows the payload
  std::vector<uint8_t> bytes = b.Get();
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  // Holds data before the load, so the empty log afterwards is the effect of the failure.
  CLambdaLog log = LogOf({1.0});
  try {
    log.Serialize(ar);
    FAIL() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
  }
  EXPECT_FALSE(log.HasData());
  EXPECT_EQ(ar.ReadBigEndian<uint32_t>(), 0xCAFEF00Du);
}

TEST(LambdaLog, CopyAndSetSize) {
  CLambdaLog log = LogOf({1550.0, 1551.0});
  log.SetSize(2);
  EXPECT_EQ(log.GetWavelengths()[1], 1551e-9);  // same count keeps the values
  // A negative size is refused, yet it also empties the log.
  EXPECT_EQ(log.SetSize(-1), -1);
  EXPECT_FALSE(log.HasData());

  CLambdaLog withGrid = LogOf({1.0, 2.0});
  // Speed and step are set so that a grid can be formed; without one, the count of 0 after the
  // assignment would prove nothing.
  withGrid.m_dSpeed = withGrid.m_dStep = 1;
  withGrid.BuildSampleGrid(0, 1, 0.5);
  CLambdaLog plain = LogOf({3.0});
  withGrid = plain;  // a grid from another sweep does not survive a copy
  EXPECT_EQ(withGrid.GetGridCount(), 0);
  EXPECT_EQ(Wavelengths(withGrid), Wavelengths(plain));
}

TEST(LambdaLog, MeanAndVariance) {
  const double values[] = {1, 2, 3, 4};
  double mean, variance, lo, hi;
  GetMeanVariance(values, 4, mean, variance);
  EXPECT_DOUBLE_EQ(mean, 2.5);
  // The squared deviations 2.25 + 0.25 + 0.25 + 2.25 add up to 5 and are divided by n - 1 = 3.
  // With a single value that divisor would be 0, so the variance is given as 0.
  EXPECT_DOUBLE_EQ(variance, 5.0 / 3.0);
  GetMeanVariance(values, 1, mean, variance);
  EXPECT_EQ(variance, 0.0);
  // For no values both outputs must still be written, since the variables here start
  // uninitialised.
  GetMinMax(values, 0, lo, hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 0.0);
}

}  // namespace
