// The controller interface: what a controller that overrides nothing answers,
// and the shared random-sequence upload on a fake controller, a DSP
// controller that is not connected and one in emulation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PolControllerDSP.h"
#include "PolControllerGeneric.h"
#include "Rand.h"
#include "VelkTestSupport.h"

namespace {

class BareController : public CDriverPolControllerGeneric {};

// Takes raw drive values (or not) and keeps what it was given.
class RecordingController : public CDriverPolControllerGeneric {
 public:
  RecordingController(bool raw, int channels) : m_raw(raw), m_channels(channels) {}
  int GetChannelCount() override { return m_channels; }
  int WriteSequenceBlock(const short* values, int columns, int rows) override {
    if (!m_raw) return kNotSupported;
    calls.push_back({columns, rows});
    if (values) raw.assign(values, values + columns * rows);
    return 0;
  }
  int WriteChannelBlock(const float* values, int channels, int rows) override {
    calls.push_back({channels, rows});
    channel.assign(values, values + channels * rows);
    return 0;
  }
  std::vector<std::pair<int, int>> calls;  // (columns, rows) of every upload
  std::vector<short> raw;
  std::vector<float> channel;

 private:
  bool m_raw;
  int m_channels;
};

TEST(PolControllerGenericTest, ABareControllerAnswersTheDefaultTable) {
  BareController bare;
  CDriverPolControllerGeneric& c = bare;
  constexpr int kUntouched = 12345;
  int value = kUntouched;
  float f = 1.5f;
  EXPECT_EQ(c.ReadSettings(), 64);
  EXPECT_TRUE(c.IsControllerSettingsRead());  // no cache, nothing to read
  EXPECT_EQ(c.QueryScramblingMode(&value), 64);
  EXPECT_EQ(value, -1);
  value = kUntouched;
  EXPECT_EQ(c.GetScramblingMode(&value), 64);
  EXPECT_EQ(value, -1);
  value = kUntouched;
  EXPECT_EQ(c.GetSeqLength(&value), 64);
  EXPECT_EQ(value, 0);

  using IntGetter = int (CDriverPolControllerGeneric::*)(int*);
  for (IntGetter getter : {&CDriverPolControllerGeneric::GetSynchronization, &CDriverPolControllerGeneric::GetTimeBase,
                           &CDriverPolControllerGeneric::GetConfig, &CDriverPolControllerGeneric::GetPrescaler,
                           &CDriverPolControllerGeneric::GetHoldOff, &CDriverPolControllerGeneric::GetTimerShift,
                           &CDriverPolControllerGeneric::GetOversampling}) {
    value = kUntouched;
    EXPECT_EQ((c.*getter)(&value), 64);
    EXPECT_EQ(value, kUntouched);
  }
  using IntSetter = int (CDriverPolControllerGeneric::*)(int);
  for (IntSetter setter : {&CDriverPolControllerGeneric::SetSeqLength, &CDriverPolControllerGeneric::SetSynchronization,
                           &CDriverPolControllerGeneric::SetTimeBase, &CDriverPolControllerGeneric::SetConfig,
                           &CDriverPolControllerGeneric::SetPrescaler, &CDriverPolControllerGeneric::SetHoldOff,
                           &CDriverPolControllerGeneric::SetTimerShift})
    EXPECT_EQ((c.*setter)(1), 64);
  EXPECT_EQ(c.SetRepetitionRate(2.0f), 64);
  EXPECT_EQ(c.GetRepetitionRate(&f), 64);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(c.SetOversampling(2, 1), 64);

  const short raw[2] = {1, 2};
  const float values[2] = {1, 2};
  EXPECT_EQ(c.WriteSequenceBlock(raw, 2, 1), 64);
  EXPECT_EQ(c.WriteChannelBlock(values, 2, 1), 64);
  EXPECT_EQ(c.WriteWaveplateBlock(values, values, 1, 1), 64);
  EXPECT_EQ(c.AdjustPolarization(nullptr), 64);

  float out[2] = {7, 7};
  EXPECT_EQ(c.SetScramblingMode(10), 0);
  EXPECT_EQ(c.SetChannelValue(0, 1.0f), 0);
  EXPECT_EQ(c.SetChannelValues(values), 0);
  EXPECT_EQ(c.GetChannelValues(out, 2), 0);
  EXPECT_EQ(c.ReadChannelValues(out), 0);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(c.WriteLookupTable(1, 1, 0, 1, 1, 1), 0);
  int rows = -1, columns = -1;
  float* orientation = nullptr;
  float* retardation = nullptr;
  EXPECT_EQ(c.LoadSequence(&rows, &columns, &orientation, &retardation), 0);
  EXPECT_EQ(orientation, nullptr);
  EXPECT_EQ(c.SaveSequence(1, 1, values, values), 0);
  EXPECT_EQ(c.GetChannelCount(), 0);
  EXPECT_EQ(c.GetMaxRetardation(), 0.0f);
  EXPECT_EQ(c.GetIdString(), "");
  EXPECT_EQ(c.GetModeCode(1), 0);
  // The probe answers 64 and so does the channel-value upload.
  EXPECT_EQ(c.UploadRandomSequence(4), 64);
}

TEST(PolControllerGenericTest, TheRawWalkStaysInRangeWithBoundedStepsAndMatchesTheReferenceRows) {
  // Rows of random_walk_rows.py 2 3 (seed 1, two channels, three rows).
  const std::vector<short> reference = {1026, 2177, 1380, 2782, 1200, 2135, 1810, 2809, 1860, 2640, 1409, 1816};
  travo::SRand(1);
  RecordingController small(true, 2);
  ASSERT_EQ(small.UploadRandomSequence(3), 0);
  EXPECT_EQ(small.raw, reference);
  ASSERT_EQ(small.calls.size(), 2u);
  EXPECT_EQ(small.calls[0], std::make_pair(0, 0));  // the probe
  EXPECT_EQ(small.calls[1], std::make_pair(4, 3));

  travo::SRand(1);
  constexpr int kChannels = 3, kRows = 2000;
  RecordingController c(true, kChannels);
  ASSERT_EQ(c.UploadRandomSequence(kRows), 0);
  ASSERT_EQ(c.raw.size(), static_cast<size_t>(2 * kChannels * kRows));
  for (int column = 0; column < 2 * kChannels; ++column) {
    int previous = 2048;
    for (int r = 0; r < kRows; ++r) {
      const int v = c.raw[static_cast<size_t>(r * 2 * kChannels + column)];
      ASSERT_GE(v, 1024);
      ASSERT_LE(v, 3072);
      ASSERT_LE(std::abs(v - previous), 1024) << "column " << column << " row " << r;
      previous = v;
    }
  }
}

TEST(PolControllerGenericTest, WithoutRawValuesChannelValuesSpanTheFullScale) {
  travo::SRand(1);
  RecordingController c(false, 4);
  ASSERT_EQ(c.UploadRandomSequence(500), 0);
  ASSERT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(c.calls[0], std::make_pair(4, 500));
  float lowest = 10, highest = -1;
  for (float v : c.channel) {
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_GE(lowest, 0.0f);
  EXPECT_LE(highest, 6.2831855f);
  EXPECT_GT(highest, 6.0f);
  EXPECT_EQ(c.UploadRandomSequence(-1), CDriverPolControllerGeneric::kNoMemory);
}

class DspRandomTest : public travo::test::VelkTest {};

TEST_F(DspRandomTest, AnUnconnectedDspGives52AndEmulationGives0WithoutTraffic) {
  CDriverPolControllerDSP unconnected(0);
  EXPECT_EQ(unconnected.UploadRandomSequence(10), 52);

  // Bound to a simulated instrument, which would see any request.
  SimDriver();
  CDriverPolControllerDSP emulated(1);
  emulated.SetDescriptor("Sim::velk");
  ASSERT_EQ(emulated.SetLinkHandle(m_simChannel), 0);
  ASSERT_EQ(emulated.Connect(), 0);
  EXPECT_EQ(emulated.UploadRandomSequence(10), 0);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
