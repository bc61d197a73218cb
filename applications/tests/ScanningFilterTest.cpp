// The scanning-filter SOP application: its ramp table against a numpy model,
// the peak window, the interleaving of six scans and the wavelength axis as
// pieces, then whole scans on the simulated polarimeter with a controller
// that records what it is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "AlgorithmScanningFilter.h"
#include "InstrumentTestSupport.h"
#include "ScanningFilterTestSupport.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using App = CAlgorithmScanningFilter;

// ---- The pieces.

TEST(ScanningFilterRampTest, TableEqualsTheNumpyModel) {
  // scanning_filter_reference.py: per case the ramp rows, the sum of the
  // column, its index-weighted sum and the cells at rows 0, 1, 2047, 4095,
  // 4096, 8000.
  const struct {
    int min, max, rows;
    long long sum, weighted;
    std::array<int, 6> picks;
  } cases[] = {
      {0, 4095, 8189, 50327550LL, 480944044035LL, {4095, 4094, 2048, 1, 2, 3906}},
      {100, 3000, 8189, 46252925LL, 464264975450LL, {3000, 2999, 1550, 101, 101, 2866}},
      {1000, 1001, 8191, 41745430LL, 445791878122LL, {1001, 1001, 1001, 1000, 1000, 1001}},
      {7, 4000, 8191, 49959007LL, 479418300321LL, {4000, 3999, 2004, 7, 7, 3814}},
      // Equal limits write no ramp: the table stays at 4095.
      {2048, 2048, 0, 67092480LL, 549588049920LL, {4095, 4095, 4095, 4095, 4095, 4095}},
      // Limits outside the drive's range are clamped first.
      {-3, 5000, 8189, 50327550LL, 480944044035LL, {4095, 4094, 2048, 1, 2, 3906}},
      // The wrong way round: swapped, and the walk ends.
      {3000, 100, 8189, 46252925LL, 464264975450LL, {3000, 2999, 1550, 101, 101, 2866}},
  };
  constexpr int kColumns = 6;
  const int pickRows[] = {0, 1, 2047, 4095, 4096, 8000};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    bool swapped = false;
    const std::vector<int16_t> table = App::BuildRampTable(c.min, c.max, kColumns, &swapped);
    EXPECT_EQ(swapped, c.min > c.max);
    ASSERT_EQ(table.size(), static_cast<size_t>(App::kTableRows) * kColumns);
    long long sum = 0, weighted = 0;
    for (int row = 0; row < App::kTableRows; ++row) {
      const int16_t* cells = &table[static_cast<size_t>(row) * kColumns];
      for (int col = 1; col < kColumns; ++col) ASSERT_EQ(cells[col], cells[0]) << "row " << row;
      sum += cells[0];
      weighted += static_cast<long long>(cells[0]) * row;
    }
    EXPECT_EQ(sum, c.sum);
    EXPECT_EQ(weighted, c.weighted);
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(table[static_cast<size_t>(pickRows[k]) * kColumns], c.picks[k]);
    // Every row after the ramps is still the fill.
    for (int row = c.rows; row < App::kTableRows; ++row)
      ASSERT_EQ(table[static_cast<size_t>(row) * kColumns], App::kDacMax) << "row " << row;
  }
}

TEST(ScanningFilterAxisTest, OneSampleIsAbout1Point70PicometresAt1550InSinglePrecision) {
  // scanning_filter_reference.py, float32.
  EXPECT_EQ(App::SampleStep(1550.0), 0.00170177082f);
  EXPECT_EQ(App::SampleStep(1551.0), 0.00170396746f);
  EXPECT_NEAR(App::SampleStep(1550.0) * 1000.0, 1.70, 0.005);
}

// A trace of `rows` rows whose S0 is 1 except a block of `width` rows of
// height 10 starting at `at`; S1 holds the row index.
void PeakTrace(CMeasurementSOP& trace, int rows, int at, int width) {
  trace.SetRowCount(rows);
  for (int i = 0; i < rows; ++i) {
    const float s0 = i >= at && i < at + width ? 10.0f : 1.0f;
    trace.GetStokesRows()[i] = CStokesVector(s0, static_cast<float>(i), 0.0f, 0.0f);
  }
}

TEST(ScanningFilterWindowTest, TheWindowIsCutAroundThePeakOnlyWhenItFitsTheTrace) {
  const struct {
    const char* what;
    int rows, peakAt, peakWidth, centre, bandwidth;
    bool cut;
    int firstRow;  // of the cut trace
  } cases[] = {
      // Peak 400..409, equal rows (the first is the maximum): the left walk
      // stops at 399 (-1), the right at 410 (+10); window centre
      // (800 + 9) / 2 = 404, rows 354..454.
      {"inside", 3200, 400, 10, 400, 100, true, 354},
      {"one-row peak", 3200, 400, 1, 420, 100, true, 350},
      // The peak touches row 0: the left walk leaves the trace.
      {"at the left edge", 3200, 0, 5, 40, 100, false, 0},
      {"at the right edge", 3200, 3195, 5, 3180, 100, false, 0},
      // The search would start before row 0 or end after the last row: it
      // keeps inside the trace.
      {"search before the trace", 3200, 5, 3, -30, 100, false, 0},
      {"search after the trace", 300, 290, 3, 1000, 100, false, 0},
      {"no bandwidth", 3200, 400, 10, 400, 0, false, 0},
      {"negative bandwidth", 3200, 400, 10, 400, -100, false, 0},
      // Extreme values typed into the fields must not overflow the sums.
      {"largest centre", 3200, 400, 10, 2147483647, 100, false, 0},
      {"smallest centre", 3200, 400, 10, -2147483647 - 1, 100, false, 0},
      {"largest bandwidth", 3200, 400, 10, 400, 2147483647, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CMeasurementSOP trace;
    PeakTrace(trace, c.rows, c.peakAt, c.peakWidth);
    EXPECT_EQ(App::CutPeakWindow(trace, c.centre, c.bandwidth), c.cut);
    if (c.cut) {
      ASSERT_EQ(trace.GetRowCount(), c.bandwidth + 1);
      EXPECT_EQ(trace.GetStokes(0).S1, static_cast<float>(c.firstRow));
      EXPECT_EQ(trace.GetStokes(c.bandwidth).S1, static_cast<float>(c.firstRow + c.bandwidth));
    } else {
      EXPECT_EQ(trace.GetRowCount(), c.rows);
    }
  }
}

TEST(ScanningFilterInterleaveTest, EqualScansMergeAsRowIKPlusJAndUnequalOnesStayApart) {
  std::vector<std::unique_ptr<CMeasurementSOP>> scans;
  for (int j = 0; j < 6; ++j) {
    auto scan = std::make_unique<CMeasurementSOP>();
    scan->SetRowCount(4);
    for (int i = 0; i < 4; ++i) scan->GetStokesRows()[i] = CStokesVector(1.0f, static_cast<float>(i), j, 0.0f);
    scans.push_back(std::move(scan));
  }
  CMeasurementSOP trace;
  PeakTrace(trace, 4, 0, 0);
  ASSERT_TRUE(App::InterleaveScans(scans, trace));
  ASSERT_EQ(trace.GetRowCount(), 24);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 6; ++j) {
      const CStokesVector row = trace.GetStokes(i * 6 + j);
      EXPECT_EQ(row.S1, i);
      EXPECT_EQ(row.S2, j);
    }

  scans[3]->SetRowCount(3);
  CMeasurementSOP kept;
  PeakTrace(kept, 7, 0, 0);
  EXPECT_FALSE(App::InterleaveScans(scans, kept));
  EXPECT_EQ(kept.GetRowCount(), 7);
  EXPECT_FALSE(App::InterleaveScans({}, kept));
}

// ---- Scans on the simulated polarimeter.

TEST_F(ScanningFilterAppTest, ActivationProgramsTheRampAndStartsTheFirstScan) {
  EXPECT_EQ(app->GetName(), "Scanning Filter SOP");
  EXPECT_EQ(app->GetDeviceName(), "ScanningFilterSOP");
  EXPECT_EQ(app->GetType(), 11);
  ASSERT_EQ(app->GetPlotCount(), 4);
  EXPECT_EQ(app->GetPlotName(3), "Power");

  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetRunState(), 1);
  EXPECT_EQ(app->GetTLSPower(), 0.0);
  EXPECT_EQ(app->GetSamplingRate(), 100.0f);
  // Output trigger (0xC000) and controller trigger sync (0x30000) are off.
  const std::vector<int32_t> flags = FlagWordWrites();
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(flags.back() & 0x3C000, 0x28000);
  // The sequence set-up in its order, the table, then the commit.
  const std::vector<std::string> expected = {"Stop",  "Rate100,0", "SyncParam10", "HoldOff0", "Prescaler0",
                                             "Sync5", "Sync2",     "HoldOff90",   "Table",    "Mode32"};
  EXPECT_EQ(controller->recorder->calls, expected);
  EXPECT_EQ(controller->recorder->tableColumns, 6);
  EXPECT_EQ(controller->recorder->tableRows, App::kTableRows);
  EXPECT_EQ(controller->recorder->table, App::BuildRampTable(0, 4095, 6));
  EXPECT_EQ(Model().WritesOf(3, 4, 0).back().Float(), 0.0f);
}

TEST_F(ScanningFilterAppTest, SwappedLimitsAreSwappedWithAWarningAndTheRampEnds) {
  app->SetRampMin(5000);
  app->SetRampMax(-3);
  EXPECT_EQ(app->GetRampMin(), 4095);
  EXPECT_EQ(app->GetRampMax(), 0);
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetRampMin(), 0);
  EXPECT_EQ(app->GetRampMax(), 4095);
  EXPECT_EQ(controller->recorder->table, App::BuildRampTable(0, 4095, 6));
  bool warned = false;
  for (const auto& line : m_log.LogLines())
    warned |= line.kind == RecordingAppLog::LogKind::Warning && line.text.find("swapped") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(ScanningFilterAppTest, AScanGetsTheWavelengthAxisAndSetWavelengthMovesTheNext) {
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_TRUE(Tick());
  CMeasurementSOP& trace = app->GetCurrentSet();
  ASSERT_EQ(trace.GetRowCount(), App::kScanSamples);
  EXPECT_EQ(trace.GetProperties().GetDouble("Wavelength0", 0.0), 1550.0);
  const double step = App::SampleStep(1550.0);
  EXPECT_DOUBLE_EQ(trace.GetWavelengthStep(), step);
  EXPECT_DOUBLE_EQ(trace.GetWavelengthStart(), 1550.0 - 3200 * step / 2.0);

  ASSERT_EQ(InstrumentTest::Command(*app, "Set Wavelength,1551"), 0);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(trace.GetProperties().GetDouble("Wavelength0", 0.0), 1551.0);
  EXPECT_DOUBLE_EQ(trace.GetWavelengthStep(), App::SampleStep(1551.0));
  EXPECT_DOUBLE_EQ(trace.GetWavelengthStart(), 1551.0 - 3200 * static_cast<double>(App::SampleStep(1551.0)) / 2);
  // Through the property call as well.
  EXPECT_EQ(app->SetProperty("Wavelength", "1549.5", {}), 0);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(trace.GetProperties().GetDouble("Wavelength0", 0.0), 1549.5);
}

TEST_F(ScanningFilterAppTest, AStoredSweepRateStartsNoLaserSweepAndTheAxisIsTheScans) {
  // The settings of the family hold a sweep rate (20 nm/s by default); the
  // filter scan is no laser sweep: no question for a laser, no swept log.
  app->SetSweepRate(20.0);
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_TRUE(Tick());
  ASSERT_TRUE(NewBlockTick());
  for (const std::string& text : MessageTexts()) EXPECT_EQ(text.find("laser"), std::string::npos) << text;
  EXPECT_EQ(app->GetSweepRate(), 0.0);
  EXPECT_EQ(Model().WritesOf(3, 2, 0).back().Float(), 0.0f);
  CMeasurementSOP& trace = app->GetCurrentSet();
  ASSERT_EQ(trace.GetRowCount(), App::kScanSamples);
  // 1.7 pm a sample around the centre: 1547.28 to 1552.72 nm.
  EXPECT_NEAR(trace.GetXValue(0, CMeasurementGeneric::axisWavelength), 1547.277, 0.01);
  EXPECT_NEAR(trace.GetXValue(App::kScanSamples - 1, CMeasurementGeneric::axisWavelength), 1552.721, 0.01);
}

TEST_F(ScanningFilterAppTest, TheWindowFlagCutsEveryScanAroundItsPeak) {
  app->SetUseCenter(1);
  app->SetCenterIndex(1000);
  app->SetBandwidth(100);
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_TRUE(Tick());
  CMeasurementSOP& trace = app->GetCurrentSet();
  ASSERT_EQ(trace.GetRowCount(), 101);
  // Peak 1000..1019: centre 1000 + 19/2 = 1009, rows 959..1059.
  EXPECT_EQ(trace.GetStokes(41).S0, 8.0f);
  EXPECT_EQ(trace.GetStokes(40).S0, 1.0f);
  EXPECT_EQ(trace.GetStokes(60).S0, 8.0f);
  EXPECT_EQ(trace.GetStokes(61).S0, 1.0f);
  EXPECT_DOUBLE_EQ(trace.GetWavelengthStart(), 1550.0 - 101 * static_cast<double>(App::SampleStep(1550.0)) / 2);
}

TEST_F(ScanningFilterAppTest, SixInterleavedScansMergeIntoOneTraceOfSixTimesTheResolution) {
  app->SetSwitchInputSOP(1);
  ASSERT_EQ(app->Activate(), 0);
  Model().ClearWrites();
  const uint64_t start = m_clock.GetTickCount64();
  ASSERT_TRUE(NewBlockTick());
  // Flag B goes high after the scan and stays so for the pulse's length:
  // a tick within it neither lowers it nor reads, the first tick after it
  // lowers it before the next read.
  std::vector<int32_t> fieldB;
  for (int32_t word : FlagWordWrites()) fieldB.push_back(word & 0x0C);
  EXPECT_EQ(fieldB, (std::vector<int32_t>{4}));
  m_clock.Advance(App::kFlagPulseMs - 1);
  EXPECT_FALSE(NewBlockTick());
  EXPECT_EQ(FlagWordWrites().size(), 1u);
  m_clock.Advance(1);
  int scans = 1;
  // The error queued for the tick that did not read answers this one's
  // first read.
  if (Tick()) ++scans;
  for (int i = 0; i < 20 && scans < 6; ++i) {
    m_clock.Advance(App::kFlagPulseMs);
    scans += NewBlockTick() ? 1 : 0;
  }
  ASSERT_EQ(scans, 6);
  EXPECT_EQ(app->GetInterleaveCounter(), 0);
  EXPECT_EQ(app->GetSeriesCount(), 6);
  CMeasurementSOP& trace = app->GetCurrentSet();
  ASSERT_EQ(trace.GetRowCount(), 6 * App::kScanSamples);
  // Row i*6 + j is row i of scan j: the peak rows come six times over.
  EXPECT_EQ(trace.GetStokes(6 * 999 + 5).S0, 1.0f);
  EXPECT_EQ(trace.GetStokes(6 * 1000).S0, 8.0f);
  EXPECT_EQ(trace.GetStokes(6 * 1019 + 5).S0, 8.0f);
  EXPECT_DOUBLE_EQ(trace.GetWavelengthStep(), App::SampleStep(1550.0) / 6.0);
  EXPECT_DOUBLE_EQ(trace.GetWavelengthStart(), 1550.0 - 3200 * static_cast<double>(App::SampleStep(1550.0)) / 2);
  // Flag B pulsed once per scan (0x04 then 0x08 in field 0x0C), the last
  // pulse still going.
  fieldB.clear();
  for (int32_t word : FlagWordWrites()) fieldB.push_back(word & 0x0C);
  EXPECT_EQ(fieldB, (std::vector<int32_t>{4, 8, 4, 8, 4, 8, 4, 8, 4, 8, 4}));
  EXPECT_GE(m_clock.GetTickCount64() - start, 500u);

  // Stop ends the pulse at once.
  ASSERT_EQ(app->StopAcquisition(), 0);
  EXPECT_EQ(FlagWordWrites().back() & 0x0C, 8);
  const size_t writes = FlagWordWrites().size();

  // The next trace starts a new series.
  ASSERT_EQ(app->StartAcquisition(), 0);
  ASSERT_TRUE(NewBlockTick());
  EXPECT_EQ(app->GetInterleaveCounter(), 5);
  EXPECT_EQ(app->GetSeriesCount(), 1);
  EXPECT_EQ(FlagWordWrites().size(), writes + 1);
}

TEST_F(ScanningFilterAppTest, InterleavedScansOfUnequalLengthStayApart) {
  // The fourth scan comes back shorter.
  app->SetSwitchInputSOP(1);
  ASSERT_EQ(app->Activate(), 0);
  for (int scan = 0; scan < 6; ++scan) {
    SimPol().SetTotalSamples(scan == 3 ? 3000 : -1);
    ASSERT_TRUE(NewBlockTick()) << scan;
    // The flag-B pulse between scans.
    m_clock.Advance(App::kFlagPulseMs);
  }
  EXPECT_EQ(app->GetInterleaveCounter(), 0);
  EXPECT_EQ(app->GetSeriesCount(), 6);
  EXPECT_EQ(app->GetCurrentSet().GetRowCount(), App::kScanSamples);  // the last scan alone
  EXPECT_DOUBLE_EQ(app->GetCurrentSet().GetWavelengthStep(), App::SampleStep(1550.0));
}

// An instrument that keeps answering "in progress" or "no new block" is
// asked once a tick (a tick costs the clock a few reads, never the retry
// time: the GUI thread waits on nothing) and shown as the cycle's result
// once it has answered so for two seconds.
TEST_F(ScanningFilterAppTest, ReReadsAndReArmsGoOnOverTicksAndEndAfterTwoSecondsOfTheClock) {
  ASSERT_EQ(app->Activate(), 0);
  constexpr uint64_t kTickMs = 50;
  const struct {
    const char* what;
    int busyPolls;
    // The answers to a tick's read and to its read after arming.
    std::vector<int> errorsPerTick;
    int code;
  } cases[] = {
      {"still acquiring", 1 << 30, {}, 1540},
      {"no new block", 0, {1541, 1541}, 1541},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimPol().SetBusyPolls(c.busyPolls);
    const std::string shown = VelkErrorConvertString(c.code, 0);
    const size_t textsBefore = StatusTexts().size();
    const uint64_t start = m_clock.GetTickCount64();
    uint64_t longestTick = 0;
    while (m_clock.GetTickCount64() - start + kTickMs < App::kRetryLimitMs) {
      SimPol().QueueReadErrors(c.errorsPerTick);
      ticking.ticking = true;
      const uint64_t before = m_clock.GetTickCount64();
      EXPECT_FALSE(Tick());
      longestTick = std::max(longestTick, m_clock.GetTickCount64() - before);
      ticking.ticking = false;
      m_clock.Advance(kTickMs);
    }
    EXPECT_LT(longestTick, 20u);
    const std::vector<std::string> texts = StatusTexts();
    for (size_t i = textsBefore; i < texts.size(); ++i) EXPECT_NE(texts[i], shown) << "shown before two seconds";
    m_clock.Advance(kTickMs);
    SimPol().QueueReadErrors(c.errorsPerTick);
    ticking.ticking = true;
    EXPECT_FALSE(Tick());
    ticking.ticking = false;
    EXPECT_EQ(StatusTexts().back(), shown);
    SimPol().SetBusyPolls(0);
    // The instrument answers again: the next tick takes a scan.
    EXPECT_TRUE(Tick());
  }
}

TEST_F(ScanningFilterAppTest, OverAndUnderrangeAreBroadcastAndShown) {
  ASSERT_EQ(app->Activate(), 0);
  for (const int code : {1545, 1546}) {
    SCOPED_TRACE(code);
    const size_t before = m_events.DeviceEvents().size();
    SimPol().QueueReadErrors({code});
    EXPECT_FALSE(Tick());
    ASSERT_GT(m_events.DeviceEvents().size(), before);
    EXPECT_EQ(m_events.DeviceEvents().back().mask, 4u);
    EXPECT_EQ(StatusTexts().back(), VelkErrorConvertString(code, 0));
    // The run goes on: the next tick takes a scan.
    EXPECT_TRUE(Tick());
  }
}

TEST_F(ScanningFilterAppTest, SettingsRoundTripWithTheirDefaults) {
  devices.AddDevice(app.get());
  const std::string section = app->GetSettingsSection();
  ASSERT_FALSE(section.empty());
  ASSERT_EQ(app->LoadSettings(), 0);
  EXPECT_EQ(app->GetCenterIndex(), 450);
  EXPECT_EQ(app->GetBandwidth(), 100);
  EXPECT_EQ(app->GetRampMin(), 0);
  EXPECT_EQ(app->GetRampMax(), 4095);
  app->SetCenterIndex(1200);
  app->SetBandwidth(64);
  app->SetRampMin(10);
  app->SetRampMax(3000);
  ASSERT_EQ(app->SaveSettings(), 0);
  devices.RemoveDevice(app.get());

  auto again = std::make_unique<App>();
  devices.AddDevice(again.get());
  ASSERT_EQ(again->LoadSettings(), 0);
  EXPECT_EQ(again->GetCenterIndex(), 1200);
  EXPECT_EQ(again->GetBandwidth(), 64);
  EXPECT_EQ(again->GetRampMin(), 10);
  EXPECT_EQ(again->GetRampMax(), 3000);
  // Stored limits outside the drive's range come back clamped.
  m_settings.WriteSettingInt(section, "RampMax", 9000);
  ASSERT_EQ(again->LoadSettings(), 0);
  EXPECT_EQ(again->GetRampMax(), 4095);
  devices.RemoveDevice(again.get());
}

TEST_F(ScanningFilterAppTest, ResetDataSetSoundsOnlyWithTheWindow) {
  app->ResetDataSet();
  EXPECT_TRUE(status.Sounds().empty());
  app->SetUseCenter(1);
  app->ResetDataSet();
  EXPECT_EQ(status.Sounds(), std::vector<int>{3});
}

}  // namespace
}  // namespace travo::test
