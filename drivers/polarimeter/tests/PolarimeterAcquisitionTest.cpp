// Acquisitions of the polarimeter driver against the simulated polarimeter:
// the reader thread, the three modes, the platform trigger, the wavelength
// log of a sweep, the reference measurement and the bounded waits.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "PolarimeterTestSupport.h"
#include "SimDatagramGate.h"
#include "services/AppCounters.h"

using namespace travo;
using namespace travo::test;

namespace {

constexpr int kRunning = CVelkDriverPolarimeter::kStillRunning;
constexpr int kNotStarted = CVelkDriverPolarimeter::kNotStarted;

using PolarimeterAcquisitionTest = PolarimeterTest;

void ExpectTrajectory(const CMeasurementSOP& rows, int firstSample) {
  for (int i = 0; i < rows.GetRowCount(); ++i) {
    const auto expected = sim::SimVelkPolarimeter::Sample(firstSample + i);
    const CStokesVector s = rows.GetStokes(i);
    ASSERT_EQ(s.S0, expected[0]) << i;
    ASSERT_EQ(s.S1, expected[1]) << i;
    ASSERT_EQ(s.S2, expected[2]) << i;
    ASSERT_EQ(s.S3, expected[3]) << i;
  }
}

// Waits (without sleeping) until `ready` holds, for at most 30 s.
template <typename F>
bool Eventually(F ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// WaitForMeasurement of `driver` until it answers anything but 1540.
int AwaitResultOf(CVelkDriverPolarimeter& driver) {
  int r = kRunning;
  Eventually([&] { return (r = driver.WaitForMeasurement()) != kRunning; });
  return r;
}

TEST_F(PolarimeterAcquisitionTest, ASingleAcquisitionIsReadInPiecesOnceTheInstrumentHasIt) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  SimPol().SetBusyPolls(3);
  // A user calibration that swaps S1 and S2 shows that every piece is
  // corrected.
  CCalibrationSet swap;
  CCalibrationMatrix entry;
  entry.m_Matrix[0][0] = entry.m_Matrix[1][2] = entry.m_Matrix[2][1] = entry.m_Matrix[3][3] = 1.0;
  swap.Add(entry);
  driver.SetUserCalibration(swap, 0);
  const size_t modesBefore = SimPol().ActiveModes().size();
  ASSERT_EQ(driver.StartMeasurement(1, 1200, 1), 0);
  // The reader may already be done by the first ask; either way the result
  // comes exactly once.
  const int first = driver.WaitForMeasurement();
  EXPECT_EQ(first == kRunning ? AwaitResult() : first, 0);
  EXPECT_EQ(driver.WaitForMeasurement(), kNotStarted);

  const std::vector<std::pair<int32_t, int32_t>> reads = {
      {-2, 0x7FFFFFFF}, {-2, 0x7FFFFFFF}, {-2, 0x7FFFFFFF}, {-2, 0x7FFFFFFF}, {0, 512}, {512, 512}, {1024, 512}};
  EXPECT_EQ(SimPol().Reads(), reads);
  // The reader switched the acquisition on in the driver's mode.
  ASSERT_EQ(SimPol().ActiveModes().size(), modesBefore + 1);
  EXPECT_EQ(SimPol().ActiveModes().back(), 1);
  EXPECT_EQ(Model().WritesOf(3, 16, 0).back().Int(), 1200);
  EXPECT_EQ(driver.GetTotalSamples(), 1200);
  EXPECT_DOUBLE_EQ(driver.GetProgress(), 1.0);
  ASSERT_EQ(driver.GetAcquisition().GetRowCount(), 1200);
  for (int k = 0; k < 1200; ++k) {
    const auto sent = sim::SimVelkPolarimeter::Sample(k);
    const CStokesVector s = driver.GetAcquisition().GetStokes(k);
    ASSERT_EQ(s.S0, sent[0]) << k;
    ASSERT_EQ(s.S1, sent[2]) << k;
    ASSERT_EQ(s.S2, sent[1]) << k;
    ASSERT_EQ(s.S3, sent[3]) << k;
  }
  EXPECT_EQ(driver.GetAcquisition().GetProperties().GetInt("Samples"), 256);
  EXPECT_DOUBLE_EQ(driver.GetAcquisition().GetProperties().GetDouble("SamplingRate"), 10.0);
}

TEST_F(PolarimeterAcquisitionTest, OnlyWholeRowsAreTaken) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  SimPol().SetTrailingBytes(15);
  ASSERT_EQ(driver.StartMeasurement(1, 600, 1), 0);
  EXPECT_EQ(AwaitResult(), 0);
  ASSERT_EQ(driver.GetAcquisition().GetRowCount(), 600);
  ExpectTrajectory(driver.GetAcquisition(), 0);
}

TEST_F(PolarimeterAcquisitionTest, AnAcquisitionOfNoSamplesEndsEmpty) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  SimPol().SetTotalSamples(0);
  for (int mode : {1, 2, 5}) {
    driver.SetMeasurementMode(mode);
    if (mode == 2) {
      EXPECT_EQ(driver.WaitForMeasurement(), kRunning);
    } else {
      ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
    }
    EXPECT_EQ(AwaitResult(), 0) << mode;
    EXPECT_EQ(driver.GetAcquisition().GetRowCount(), 0);
    EXPECT_EQ(driver.GetResult().GetRowCount(), 0);
    EXPECT_EQ(driver.GetPmdRecords().GetRowCount(), 0);
  }
}

TEST_F(PolarimeterAcquisitionTest, APreviewIsEvaluatedIntoThePreviewTable) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  ASSERT_EQ(driver.StartMeasurement(1, 600, 1), 0);
  ASSERT_EQ(AwaitResult(), 0);
  ASSERT_EQ(driver.EvaluatePreview(1530.0, 0.01), 600);
  const auto& table = driver.GetPreviewTable();
  ASSERT_EQ(table.size(), 600u);
  for (int k : {0, 1, 599}) {
    EXPECT_EQ(table[static_cast<size_t>(k)].value, sim::SimVelkPolarimeter::Sample(k)[0]) << k;
    EXPECT_FLOAT_EQ(table[static_cast<size_t>(k)].wavelength, static_cast<float>(1530.0 + 0.01 * k)) << k;
    EXPECT_EQ(table[static_cast<size_t>(k)].select, 1) << k;
  }
  // A preview without samples leaves no rows of the previous one behind.
  SimPol().SetTotalSamples(0);
  ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
  ASSERT_EQ(AwaitResult(), 0);
  EXPECT_EQ(driver.EvaluatePreview(1530.0, 0.01), 0);
  EXPECT_TRUE(driver.GetPreviewTable().empty());
}

TEST_F(PolarimeterAcquisitionTest, MalformedSampleRepliesEndTheAcquisitionWithTen) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  const struct {
    int mode;
    int words;      // per sample in the replies
    int sizeBytes;  // of the size query's reply (-1 whole)
  } cases[] = {
      {1, 14, -1}, {1, 3, -1}, {2, 5, -1}, {5, 4, -1}, {1, 4, 2}, {1, 4, 0}, {2, 4, 3},
  };
  for (const auto& c : cases) {
    SimPol().SetWordsPerSample(c.words);
    SimPol().SetSizeReplyBytes(c.sizeBytes);
    driver.SetMeasurementMode(c.mode);
    if (c.mode == 2) {
      EXPECT_EQ(driver.WaitForMeasurement(), kRunning);
    } else {
      ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
    }
    EXPECT_EQ(AwaitResult(), 10) << c.mode << " " << c.words << " " << c.sizeBytes;
    EXPECT_EQ(driver.GetAcquisition().GetRowCount(), 0);
    EXPECT_EQ(driver.GetResult().GetRowCount(), 0);
    EXPECT_EQ(driver.GetPmdRecords().GetRowCount(), 0);
  }
}

TEST_F(PolarimeterAcquisitionTest, ACountAboveTheInstrumentsLimitIsNotSizedFor) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  for (int mode : {1, 5}) {
    driver.SetMeasurementMode(mode);
    SimPol().SetTotalSamples(driver.GetMaxSamples() + 1);
    ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
    EXPECT_EQ(AwaitResult(), CVelkDriverPolarimeter::kBufferTooSmall) << mode;
    EXPECT_EQ(driver.GetAcquisition().GetRowCount(), 0);
    EXPECT_EQ(driver.GetPmdRecords().GetRowCount(), 0);
  }
}

// Records what the box count was while a box was shown.
class CountingPrompts : public ScriptedPromptHost {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    countWhileShown = AppCounters().GetMessageBoxCount();
    return ScriptedPromptHost::MessageBox(text, caption, flags);
  }
  std::atomic<int> countWhileShown{-1};
};

TEST_F(PolarimeterAcquisitionTest, PmdRecordsOfOtherFirmwareAreRefusedWithABox) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(5);
  CountingPrompts prompts;
  ScopedPromptHost scoped(prompts);
  SimPol().SetWordsPerSample(4);
  ASSERT_EQ(driver.StartMeasurement(1, 20, 1), 0);
  EXPECT_EQ(AwaitResult(), 10);
  ASSERT_EQ(prompts.Requests().size(), 1u);
  EXPECT_EQ(prompts.Requests()[0].text, "This Travo-Version needs the 2nd-Order-PMD Firmware !");
  EXPECT_EQ(prompts.countWhileShown, m_counters.GetMessageBoxCount() + 1);
}

TEST_F(PolarimeterAcquisitionTest, PmdRecordsComeInPiecesWithTheirPowerMadeLinear) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(5);
  ASSERT_EQ(driver.StartMeasurement(1, 600, 1), 0);
  EXPECT_EQ(AwaitResult(), 0);
  const CMeasurementPMDMMME& records = driver.GetPmdRecords();
  ASSERT_EQ(records.GetRowCount(), 600);
  for (int k : {0, 1, 511, 512, 599}) {
    const auto sent = sim::SimVelkPolarimeter::PmdRecord(k);
    EXPECT_EQ(records.GetRowFloat(k, 0), sent[0]) << k;
    EXPECT_EQ(records.GetRowFloat(k, 13), sent[13]) << k;
    EXPECT_NEAR(records.GetRowFloat(k, 4), std::pow(10.0, sent[4] / 10.0), 1e-6 * std::pow(10.0, sent[4] / 10.0)) << k;
  }
}

TEST_F(PolarimeterAcquisitionTest, ContinuousModeReadsWithoutArmingAndKeepsARing) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(2);
  ASSERT_EQ(driver.SetSamples(256), 0);
  SimPol().SetTotalSamples(300);
  TempDir temp;
  const auto dumpPath = temp.Path() / "dump.txt";
  driver.SetSampleDump(std::fopen(dumpPath.c_str(), "w"));
  const size_t modesBefore = SimPol().ActiveModes().size();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(driver.WaitForMeasurement(), kRunning);
    EXPECT_EQ(AwaitResult(), 0);
    ASSERT_EQ(driver.GetResult().GetRowCount(), 256);
    // The newest 256 of the 300 rows just read.
    ExpectTrajectory(driver.GetResult(), 44);
  }
  EXPECT_EQ(SimPol().ActiveModes().size(), modesBefore);
  EXPECT_DOUBLE_EQ(driver.GetResult().GetWavelengthStart(), 1550.0);
  driver.Disconnect();  // closes the dump
  std::ifstream dump(dumpPath);
  std::string line;
  int lines = 0;
  while (std::getline(dump, line)) {
    if (lines == 0) {
      const auto s = sim::SimVelkPolarimeter::Sample(0);
      char expected[128];
      std::snprintf(expected, sizeof expected, "%.5e %.5e %.5e %.5e %.3f", s[0], s[1], s[2], s[3],
                    static_cast<double>(CStokesVector(s[0], s[1], s[2], s[3]).GetDOP()));
      EXPECT_EQ(line, expected);
    }
    ++lines;
  }
  EXPECT_EQ(lines, 600);
}

TEST_F(PolarimeterAcquisitionTest, ContinuousReadsDeliverTheNewestBlockInTheAcquisitionBuffer) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(2);
  // A ring longer than one block, and blocks of more than one piece.
  ASSERT_EQ(driver.SetSamples(1000), 0);
  SimPol().SetTotalSamples(700);
  std::atomic<int> offset{0};
  SimPol().SetSampleSource([&](int k) { return sim::SimVelkPolarimeter::Sample(offset.load() + k); });
  // A user calibration that swaps S1 and S2: both buffers hold every row
  // corrected exactly once.
  CCalibrationSet swap;
  CCalibrationMatrix entry;
  entry.m_Matrix[0][0] = entry.m_Matrix[1][2] = entry.m_Matrix[2][1] = entry.m_Matrix[3][3] = 1.0;
  swap.Add(entry);
  driver.SetUserCalibration(swap, 0);
  auto expectSwapped = [](const CMeasurementSOP& rows, int row, int sample) {
    const auto sent = sim::SimVelkPolarimeter::Sample(sample);
    const CStokesVector s = rows.GetStokes(row);
    EXPECT_EQ(s.S0, sent[0]) << row;
    EXPECT_EQ(s.S1, sent[2]) << row;
    EXPECT_EQ(s.S2, sent[1]) << row;
    EXPECT_EQ(s.S3, sent[3]) << row;
  };
  for (int block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    offset = 10000 * block;
    EXPECT_EQ(driver.WaitForMeasurement(), kRunning);
    ASSERT_EQ(AwaitResult(), 0);
    const CMeasurementSOP& newest = driver.GetAcquisition();
    ASSERT_EQ(newest.GetRowCount(), 700);
    for (int i : {0, 511, 512, 699}) expectSwapped(newest, i, 10000 * block + i);
    // The ring: the end of the block before, then all of this one.
    const CMeasurementSOP& ring = driver.GetResult();
    ASSERT_EQ(ring.GetRowCount(), block == 0 ? 700 : 1000);
    for (int i : {0, 699}) expectSwapped(ring, ring.GetRowCount() - 700 + i, 10000 * block + i);
    if (block > 0) expectSwapped(ring, 0, 10000 * (block - 1) + 400);
  }
  SimPol().SetSampleSource({});
}

TEST_F(PolarimeterAcquisitionTest, ASweepWaitsForItsWavelengthLog) {
  CVelkDriverPolarimeter& driver = SimPolarimeter();
  Model().SetVariableFloat(3, 2, 0, 10.0f);  // the instrument sweeps
  driver.SetMeasurementMode(1);
  ASSERT_EQ(driver.Connect(), 0);
  driver.SetUseLambdaLog(1);
  ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
  EXPECT_EQ(AwaitResult(), 82);
  EXPECT_EQ(driver.WaitForMeasurement(), 82);
  EXPECT_EQ(driver.WaitForMeasurement(), 82);
  EXPECT_EQ(driver.IsLambdaLogPending(), 1);

  CLambdaLog log;
  ASSERT_EQ(log.SetSize(3), 0);
  for (int i = 0; i < 3; ++i) log.GetWavelengths()[i] = 1550e-9 + i * 1e-9;
  EXPECT_EQ(driver.SendLambdaLog(log, 0), 0);
  int r = 82;
  ASSERT_TRUE(Eventually([&] { return (r = driver.WaitForMeasurement()) != 82 && r != kRunning; }));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(driver.IsLambdaLogPending(), 0);
  EXPECT_EQ(driver.GetAcquisition().GetLambdaLog().GetCount(), 3);
  EXPECT_EQ(driver.GetAcquisition().GetRowCount(), 100);
}

TEST_F(PolarimeterAcquisitionTest, AnInstrumentThatLogsItselfNeedsNoLog) {
  CVelkDriverPolarimeter& driver = SimPolarimeter();
  Model().SetVariableFloat(3, 2, 0, 10.0f);
  Model().SetVariable(3, 43, 0, 1);
  driver.SetMeasurementMode(1);
  ASSERT_EQ(driver.Connect(), 0);
  driver.SetUseLambdaLog(1);
  ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
  EXPECT_EQ(AwaitResult(), 0);
  EXPECT_EQ(driver.IsLambdaLogPending(), 0);
}

TEST_F(PolarimeterAcquisitionTest, WavelengthLogsGoToAndComeFromTheInstrument) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  CLambdaLog log;
  ASSERT_EQ(log.SetSize(4), 0);
  for (int i = 0; i < 4; ++i) log.GetWavelengths()[i] = 1530e-9 + i * 2e-9;
  std::vector<uint8_t> form(log.GetBufferSize());
  ASSERT_EQ(log.WriteToBuffer(form.data(), form.size()), 0);

  ASSERT_EQ(driver.SendLambdaLog(log, 1), 0);
  ASSERT_EQ(SimPol().LambdaLogsSent().size(), 1u);
  EXPECT_EQ(SimPol().LambdaLogsSent()[0], form);
  bool logged = false;
  for (const auto& line : m_log.LogLines())
    logged |= line.category == "POLARIMETER" && line.text == "LLog sent to instrument";
  EXPECT_TRUE(logged);

  driver.ClearLambdaLog();
  EXPECT_FALSE(driver.GetLambdaLog().HasData());
  SimPol().SetLambdaLogReply(form);
  ASSERT_EQ(driver.ReadLambdaLog(), 0);
  ASSERT_EQ(driver.GetLambdaLog().GetCount(), 4);
  EXPECT_EQ(driver.GetLambdaLog().GetWavelengths()[3], log.GetWavelengths()[3]);
  EXPECT_EQ(driver.GetAcquisition().GetLambdaLog().GetCount(), 4);
}

TEST_F(PolarimeterAcquisitionTest, AFinishedAcquisitionIsPublishedAndDrivesTheAnalogOutputs) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  const auto last = sim::SimVelkPolarimeter::Sample(99);
  const float dop = CStokesVector(last[0], last[1], last[2], last[3]).GetDOP();
  const struct {
    int mode;
    float peakRange;
    float level0;
  } cases[] = {
      {1, 4.0f, last[0] * 2 / 4.0f - 1},
      {1, 0.0f, 2 * last[0] - 1},  // no range counts as 1
      {1, -3.0f, 2 * last[0] - 1},
      {1, 0.25f, 1.0f},  // 8 x S0 - 1, clamped
      {2, 4.0f, 2 * dop - 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(driver.SetAnalogOutMode(c.mode), 0);
    Model().SetVariableFloat(3, 28, 0, c.peakRange);
    ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
    ASSERT_EQ(AwaitResult(), 0);
    driver.StampMeasurementHeader();
    EXPECT_EQ(driver.GetResult().GetRowCount(), 100);
    EXPECT_FALSE(driver.GetResult().GetProperties().GetStringEx("Date").empty());
    const auto levels = Model().Outputs().Outputs();
    EXPECT_NEAR(levels[0], c.level0, 1e-6) << c.mode << " " << c.peakRange;
    EXPECT_NEAR(levels[1], last[1] / last[0], 1e-6);
    EXPECT_NEAR(levels[2], last[2] / last[0], 1e-6);
    EXPECT_NEAR(levels[3], last[3] / last[0], 1e-6);
  }
  // Without an analog mode nothing goes out.
  const size_t sent = Model().Outputs().OutputHistory().size();
  ASSERT_EQ(driver.SetAnalogOutMode(0), 0);
  driver.StampMeasurementHeader();
  EXPECT_EQ(Model().Outputs().OutputHistory().size(), sent);
}

TEST_F(PolarimeterAcquisitionTest, ProcessedRowsAreCorrectedAndMustFit) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  CCalibrationSet twice;
  CCalibrationMatrix entry;
  for (int i = 0; i < 4; ++i) entry.m_Matrix[i][i] = 2.0;
  twice.Add(entry);
  driver.SetUserCalibration(twice, -1);
  SimPol().SetProcessedRows({{1.0f, 0.5f, -0.5f, 0.25f}});
  float row[4] = {};
  ASSERT_EQ(driver.ReadProcessedSOP(1, 4, 1, row, 1), 0);
  EXPECT_EQ(row[0], 2.0f);
  EXPECT_EQ(row[1], 1.0f);
  EXPECT_EQ(row[2], -1.0f);
  EXPECT_EQ(row[3], 0.5f);
  const auto request = Requests().back();
  EXPECT_EQ(request.data, (std::vector<uint8_t>{1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}));

  SimPol().SetProcessedRows({{1, 0, 0, 0}, {1, 0, 0, 0}});
  float untouched[4] = {7, 7, 7, 7};
  EXPECT_EQ(driver.ReadProcessedSOP(1, 4, 1, untouched, 1), CVelkDriverPolarimeter::kBufferTooSmall);
  EXPECT_EQ(untouched[0], 7.0f);
}

// --- Platform trigger ------------------------------------------------------------

int TriggerPolls(sim::SimEzUsb& usb) {
  sim::SimUsbDevice* device = usb.Device(0);
  std::lock_guard lock(usb.Mutex());
  int polls = 0;
  for (const auto& write : device->writes) polls += (!write.empty() && write[0] == 0x61) ? 1 : 0;
  return polls;
}

void SetTriggerStatus(sim::SimEzUsb& usb, uint16_t status) {
  sim::SimUsbDevice* device = usb.Device(0);
  std::lock_guard lock(usb.Mutex());
  device->triggerStatus = status;
}

TEST_F(PolarimeterAcquisitionTest, TheTriggerSourceDecidesWhoWaitsForTheTrigger) {
  const struct {
    const char* model;
    bool usb;
    int sent;
    int platform;
  } cases[] = {{"KX-9", true, 0, 1}, {"KX-13", true, 0, 1}, {"KX-10", true, 2, 0}, {"KX-9", false, 2, 0}};
  for (const auto& c : cases) {
    CVelkDriverPolarimeter& driver = c.usb ? UsbPolarimeter(c.model) : ConnectedPolarimeter(1, c.model);
    ASSERT_EQ(driver.SetTriggerSource(2), 0);
    EXPECT_EQ(SimPol().TriggerSources().back(), c.sent) << c.model << c.usb;
    EXPECT_EQ(driver.GetProgrammedTrigger(), c.sent);
    EXPECT_EQ(driver.GetPlatformTrigger(), c.platform) << c.model << c.usb;
    ASSERT_EQ(driver.SetTriggerSource(0), 0);
    EXPECT_EQ(driver.GetPlatformTrigger(), 0);
    TearDown();
    SetUp();
  }
}

TEST_F(PolarimeterAcquisitionTest, ThePlatformTriggerWaitLetsOtherRequestsThroughAndStops) {
  CVelkDriverPolarimeter& driver = UsbPolarimeter("KX-9");
  ASSERT_EQ(driver.SetTriggerSource(2), 0);
  SetTriggerStatus(m_usb, 0);  // no trigger yet
  ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
  ASSERT_TRUE(Eventually([&] { return TriggerPolls(m_usb) >= 2; }));
  // Requests of the GUI thread go between the polls.
  EXPECT_EQ(driver.SetGain(0, 5), 0);
  EXPECT_EQ(SimPol().Gain(0), 5);
  EXPECT_EQ(driver.WaitForMeasurement(), kRunning);
  EXPECT_EQ(driver.GetState(), CVelkDriverPolarimeter::kStateArmed);

  EXPECT_EQ(driver.StopAcquisition(), 0);
  EXPECT_EQ(driver.GetState(), CVelkDriverPolarimeter::kStateIdle);
  EXPECT_EQ(driver.WaitForMeasurement(), kNotStarted);

  // The next start works, and the trigger starts the acquisition.
  SetTriggerStatus(m_usb, 2);
  const size_t modesBefore = SimPol().ActiveModes().size();
  ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
  EXPECT_EQ(AwaitResult(), 0);
  EXPECT_EQ(driver.GetAcquisition().GetRowCount(), 100);
  ASSERT_EQ(SimPol().ActiveModes().size(), modesBefore + 1);
  EXPECT_EQ(SimPol().ActiveModes().back(), 1);
}

// An acquisition armed for an external trigger that never comes: reading the
// settings and the identification give up after the bound with 17 and leave
// the settings as they were.
TEST_F(PolarimeterAcquisitionTest, SettingsAndQueriesWaitBoundedWhileArmed) {
  CVelkDriverPolarimeter& driver = UsbPolarimeter("KX-9");
  ASSERT_EQ(driver.SetTriggerSource(2), 0);
  SetTriggerStatus(m_usb, 0);
  ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
  ASSERT_TRUE(Eventually([&] { return TriggerPolls(m_usb) >= 1; }));
  const int samples = driver.GetSamples();
  const struct {
    const char* name;
    std::function<int()> call;
  } calls[] = {
      {"settings", [&] { return driver.ReadSettings(); }},
      {"query",
       [&] {
         std::string text;
         return driver.SendQuery(text);
       }},
  };
  for (const auto& call : calls) {
    const uint64_t before = m_clock.GetTickCount64();
    EXPECT_EQ(call.call(), CVelkDriverPolarimeter::kWaitFailed) << call.name;
    EXPECT_GE(m_clock.GetTickCount64() - before, 1000u) << call.name;
    EXPECT_LE(m_clock.GetTickCount64() - before, 60000u) << call.name;
  }
  EXPECT_EQ(driver.GetSamples(), samples);
  EXPECT_EQ(driver.GetState(), CVelkDriverPolarimeter::kStateArmed);
  ASSERT_EQ(driver.StopAcquisition(), 0);
  EXPECT_EQ(driver.ReadSettings(), 0);
  EXPECT_TRUE(driver.IsSettingsRead());
}

TEST_F(PolarimeterAcquisitionTest, AFailedTriggerPollEndsTheAcquisitionWithItsCode) {
  CVelkDriverPolarimeter& driver = UsbPolarimeter("KX-9");
  ASSERT_EQ(driver.SetTriggerSource(2), 0);
  SetTriggerStatus(m_usb, 0);
  ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
  ASSERT_TRUE(Eventually([&] { return TriggerPolls(m_usb) >= 1; }));
  {
    sim::SimUsbDevice* device = m_usb.Device(0);
    std::lock_guard lock(m_usb.Mutex());
    device->failWritesAfter = 0;
  }
  EXPECT_EQ(AwaitResult(), 61);
  EXPECT_EQ(driver.GetState(), CVelkDriverPolarimeter::kStateIdle);
}

TEST_F(PolarimeterAcquisitionTest, AnEmulatedPlatformTriggerWaitsUntilStopped) {
  CVelkDriverPolarimeter driver(1);
  ASSERT_EQ(driver.Connect(), 0);
  driver.SetMeasurementMode(1);
  ASSERT_EQ(driver.SetTriggerSource(2), 0);
  ASSERT_EQ(driver.StartMeasurement(1, 0, 1), 0);
  EXPECT_EQ(driver.WaitForMeasurement(), kRunning);
  EXPECT_EQ(driver.StopAcquisition(), 0);
  EXPECT_EQ(driver.WaitForMeasurement(), kNotStarted);
}

// --- Emulated acquisitions -----------------------------------------------------------

// Step k of the emulated spiral, as its S3 / S0 (the slow latitude).
double SpiralLatitude(int k) { return std::sin(2 * M_PI * k / 4999.0); }

TEST_F(PolarimeterAcquisitionTest, EmulatedContinuousModeKeepsDeliveringBlocksUntilStopped) {
  CVelkDriverPolarimeter driver(1);
  ASSERT_EQ(driver.Connect(), 0);
  driver.SetMeasurementMode(2);
  ASSERT_EQ(driver.SetSamples(600), 0);
  // Nothing is switched on yet: the first continuous read finds nothing.
  EXPECT_EQ(driver.WaitForMeasurement(), kRunning);
  EXPECT_EQ(AwaitResultOf(driver), kNotStarted);
  // The start keeps the sample count (0); a count given here would be
  // written to 3.16.0 and size the blocks, as on the instrument.
  ASSERT_EQ(driver.StartMeasurement(1, 0, 1), 0);
  ASSERT_EQ(AwaitResultOf(driver), 0);
  // From now on every read gets the next block without a new start.
  for (int block = 1; block <= 3; ++block) {
    SCOPED_TRACE(block);
    EXPECT_EQ(driver.WaitForMeasurement(), kRunning);
    ASSERT_EQ(AwaitResultOf(driver), 0);
    const CMeasurementSOP& rows = driver.GetAcquisition();
    ASSERT_EQ(rows.GetRowCount(), 600);
    for (int i : {0, 599}) {
      const CStokesVector s = rows.GetStokes(i);
      EXPECT_NEAR(s.S3 / s.S0, SpiralLatitude(600 * block + i), 1e-5) << i;
    }
    // The ring of the newest samples follows, as on the instrument.
    const CMeasurementSOP& ring = driver.GetResult();
    ASSERT_EQ(ring.GetRowCount(), 600);
    EXPECT_EQ(ring.GetStokes(599).S3, rows.GetStokes(599).S3);
  }
  EXPECT_EQ(driver.StopAcquisition(), 0);
  EXPECT_EQ(driver.WaitForMeasurement(), kRunning);
  EXPECT_EQ(AwaitResultOf(driver), kNotStarted);
}

TEST_F(PolarimeterAcquisitionTest, AnEmulatedSingleAcquisitionSwitchedOnTwiceIsReadOnce) {
  CVelkDriverPolarimeter driver(1);
  ASSERT_EQ(driver.Connect(), 0);
  driver.SetMeasurementMode(1);
  // An application switches the acquisition on and then starts the
  // measurement, whose reader switches it on once more.
  ASSERT_EQ(driver.SetAcquisitionActive(-1), 0);
  ASSERT_EQ(driver.StartMeasurement(1, 0, 1), 0);
  ASSERT_EQ(AwaitResultOf(driver), 0);
  EXPECT_EQ(driver.GetAcquisition().GetRowCount(), 256);
  // The record carries its time axis and settings, as the instrument's read
  // leaves them.
  EXPECT_DOUBLE_EQ(driver.GetAcquisition().GetTimeStep(), 1.0 / (driver.GetSamplingRate() * 1000.0));
  EXPECT_EQ(driver.GetAcquisition().GetProperties().GetInt("Samples", 0), 256);
  EXPECT_EQ(driver.WaitForMeasurement(), kNotStarted);
  int done = 0;
  EXPECT_EQ(driver.ReadMeasurement(&done, -1, 0x7FFFFFFF), kNotStarted);
}

TEST_F(PolarimeterAcquisitionTest, AnEmulatedSweepTakesTheProgrammedSamplesAndTheSweepsWavelengths) {
  CVelkDriverPolarimeter driver(1);
  ASSERT_EQ(driver.Connect(), 0);
  float rate = 0;
  ASSERT_EQ(driver.SetSamplingRate(10.0f, &rate), 0);
  // What a PMD application writes for a sweep from 1520 nm at 20 nm/s.
  ASSERT_EQ(driver.CommonVariableSetFloat(3, 1, 0, 1520.0f), 0);
  ASSERT_EQ(driver.CommonVariableSetFloat(3, 2, 0, 20.0f), 0);
  ASSERT_EQ(driver.CommonVariableSetInt(3, 16, 0, 5000), 0);
  ASSERT_EQ(driver.CommonVariableSetInt(3, 58, 0, 0x104), 0);
  // Written variables read back; others read 0: no device error, no flags.
  int value = -1;
  EXPECT_EQ(driver.CommonVariableGetInt(3, 16, 0, value), 0);
  EXPECT_EQ(value, 5000);
  EXPECT_EQ(driver.CommonVariableGetInt(3, 58, 0, value), 0);
  EXPECT_EQ(value, 0x104);
  EXPECT_EQ(driver.CommonVariableGetInt(3, 57, 0, value), 0);
  EXPECT_EQ(value, 0);
  float start = 0;
  EXPECT_EQ(driver.CommonVariableGetFloat(3, 1, 0, start), 0);
  EXPECT_FLOAT_EQ(start, 1520.0f);

  // A single acquisition (mode 1) and the PMD-records mode (5) of the swept
  // applications both give the Stokes rows the sweep's axis.
  for (int mode : {1, 5}) {
    SCOPED_TRACE(mode);
    driver.SetMeasurementMode(mode);
    ASSERT_EQ(driver.SetAcquisitionActive(-1), 0);
    ASSERT_EQ(driver.StartMeasurement(1, 0, 1), 0);
    ASSERT_EQ(AwaitResultOf(driver), 0);
    CMeasurementSOP& record = driver.GetAcquisition();
    ASSERT_EQ(record.GetRowCount(), 5000);
    // 20 nm/s over 10 kHz: 0.002 nm a sample, one log point a sample.
    EXPECT_DOUBLE_EQ(record.GetXValue(0, CMeasurementGeneric::axisWavelength), 1520.0);
    EXPECT_NEAR(record.GetXValue(1, CMeasurementGeneric::axisWavelength), 1520.002, 1e-9);
    const CLambdaLog& log = record.GetLambdaLog();
    ASSERT_EQ(log.GetCount(), 5000);
    EXPECT_NEAR(log.GetWavelengths()[0] / 1e-9, 1520.0, 1e-6);
    EXPECT_NEAR(log.GetWavelengths()[4999] / 1e-9, 1520.0 + 4999 * 0.002, 1e-6);
    EXPECT_EQ(log.GetGridCount(), 5000);
  }
}

// A single acquisition of a sweep leaves its header (start, step, wavelength
// log, "Wavelength", "SweepRate") in the block the applications take. The
// continuous reads after it, while the wavelength set follows a laser, must
// each carry the wavelength set at their own read: every row of every block,
// the first one too, and the ring of the newest samples alike. The emulated
// instrument and one on the link fill the block by different roads.
TEST_F(PolarimeterAcquisitionTest, ContinuousBlocksCarryTheWavelengthOfTheirReadNotOfAnEarlierSingleRead) {
  constexpr auto kNm = CMeasurementGeneric::axisWavelength;
  const struct {
    const char* name;
    bool emulated;
  } cases[] = {{"emulated", true}, {"instrument", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CVelkDriverPolarimeter> own;
    CVelkDriverPolarimeter* driver = nullptr;
    if (c.emulated) {
      own = std::make_unique<CVelkDriverPolarimeter>(1);
      driver = own.get();
      driver->SetMeasurementMode(1);
      ASSERT_EQ(driver->Connect(), 0);
    } else {
      driver = &ConnectedPolarimeter(1);
      SimPol().SetTotalSamples(300);
    }
    // What an application writes before its run, read back as it does.
    auto setWavelength = [&](float nm, float sweep) {
      ASSERT_EQ(driver->CommonVariableSetFloat(3, 1, 0, nm), 0);
      ASSERT_EQ(driver->CommonVariableSetFloat(3, 2, 0, sweep), 0);
      ASSERT_EQ(driver->ReadSettings(), 0);
      ASSERT_FLOAT_EQ(driver->GetWavelength(), nm);
    };
    auto await = [&] { return c.emulated ? AwaitResultOf(*driver) : AwaitResult(); };

    // The round before: a single acquisition of a sweep from 1538 nm.
    ASSERT_NO_FATAL_FAILURE(setWavelength(1538.0f, 20.0f));
    ASSERT_EQ(driver->SetSamples(300), 0);
    ASSERT_EQ(driver->StartMeasurement(1, 0, 1), 0);
    ASSERT_EQ(await(), 0);
    CMeasurementSOP& block = driver->GetAcquisition();
    ASSERT_GT(block.GetRowCount(), 1);
    ASSERT_DOUBLE_EQ(block.GetXValue(0, kNm), 1538.0);
    ASSERT_GT(block.GetXValue(block.GetRowCount() - 1, kNm), 1538.0);

    // The next round reads continuously while the wavelength moves on.
    ASSERT_EQ(driver->StopAcquisition(), 0);
    driver->SetMeasurementMode(2);
    bool armed = false;
    for (const float nm : {1544.0f, 1546.5f, 1548.0f}) {
      SCOPED_TRACE(nm);
      ASSERT_NO_FATAL_FAILURE(setWavelength(nm, 20.0f));
      int r = driver->WaitForMeasurement();
      if (r == kRunning) r = await();
      // The emulated instrument acquires once switched on by a start.
      if (r == kNotStarted && !armed) {
        ASSERT_EQ(driver->StartMeasurement(1, 0, 1), 0);
        r = await();
      }
      armed = true;
      ASSERT_EQ(r, 0);
      for (CMeasurementSOP* rows : {&driver->GetAcquisition(), &driver->GetResult()}) {
        const bool isBlock = rows == &driver->GetAcquisition();
        SCOPED_TRACE(isBlock ? "block" : "ring");
        ASSERT_GT(rows->GetRowCount(), 1);
        EXPECT_FALSE(rows->HasWavelengthLog());
        EXPECT_EQ(rows->GetWavelengthStep(), 0.0);
        for (int row : {0, rows->GetRowCount() / 2, rows->GetRowCount() - 1})
          EXPECT_DOUBLE_EQ(rows->GetXValue(row, kNm), nm) << "row " << row;
        if (isBlock) {
          EXPECT_DOUBLE_EQ(rows->GetProperties().GetDouble("Wavelength", 0.0), nm);
          EXPECT_DOUBLE_EQ(rows->GetProperties().GetDouble("SweepRate", -1.0), 20.0);
        }
      }
    }
    ASSERT_EQ(driver->StopAcquisition(), 0);
    if (!c.emulated) pol.reset();
  }
}

// An acquisition whose read ended before anyone asked for its result, then
// stopped (an application's mode change, its deactivation) or disconnected:
// the next acquisition must not be handed the old block as its own first.
TEST_F(PolarimeterAcquisitionTest, AResultNotTakenBeforeAStopOrDisconnectIsNotHandedToTheNextAcquisition) {
  const struct {
    int mode;
    bool disconnect;
  } cases[] = {{1, false}, {1, true}, {2, false}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.disconnect ? " disconnect" : " stop"));
    CVelkDriverPolarimeter driver(1);
    ASSERT_EQ(driver.Connect(), 0);
    driver.SetMeasurementMode(c.mode);
    ASSERT_EQ(driver.SetSamples(300), 0);
    ASSERT_EQ(driver.StartMeasurement(1, 0, 1), 0);
    // The read ends in the reader thread; nobody takes its result.
    ASSERT_TRUE(Eventually([&] { return driver.GetLastResult() == 0; }));
    if (c.disconnect) {
      ASSERT_EQ(driver.Disconnect(), 0);
      ASSERT_EQ(driver.Connect(), 0);
      driver.SetMeasurementMode(c.mode);
    } else {
      ASSERT_EQ(driver.StopAcquisition(), 0);
    }
    EXPECT_EQ(driver.GetLastResult(), -2);
    // Single mode: nothing runs. Continuous mode: a new read starts, and
    // finds the acquisition switched off.
    const int first = driver.WaitForMeasurement();
    EXPECT_EQ(first, c.mode == 1 ? kNotStarted : kRunning);
    if (first == kRunning) {
      EXPECT_EQ(AwaitResultOf(driver), kNotStarted);
    }
  }
}

TEST_F(PolarimeterAcquisitionTest, AnEmulatedReadPausesPerPieceButAtMostFiftyTimes) {
  CVelkDriverPolarimeter driver(1);
  ASSERT_EQ(driver.Connect(), 0);
  driver.SetMeasurementMode(1);
  const struct {
    int samples;
    uint64_t pausedMs;
  } cases[] = {{256, 40}, {1024, 80}, {25600, 2000}, {25601, 2000}, {1200001, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    ASSERT_EQ(driver.SetSamples(c.samples), 0);
    const uint64_t before = m_clock.GetTickCount64();
    ASSERT_EQ(driver.StartMeasurement(1, 0, 1), 0);
    ASSERT_EQ(AwaitResultOf(driver), 0);
    // Only the reader's pauses move the fake clock.
    EXPECT_EQ(m_clock.GetTickCount64() - before, c.pausedMs);
    EXPECT_EQ(driver.GetAcquisition().GetRowCount(), c.samples);
  }
}

// --- Reference measurement ---------------------------------------------------------

int WholeReads(sim::SimVelkPolarimeter& pol) {
  int n = 0;
  for (const auto& read : pol.Reads()) n += read.first == -1 ? 1 : 0;
  return n;
}

TEST_F(PolarimeterAcquisitionTest, AReferenceMeasurementRearmsOnTheInstrumentsRetryCodes) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  SimPol().SetBusyPolls(2);
  SimPol().QueueReadErrors({1545});
  const size_t modesBefore = SimPol().ActiveModes().size();
  EXPECT_EQ(driver.MeasureReference(1310.0f), 0);
  const std::vector<int32_t> all = SimPol().ActiveModes();
  const std::vector<int32_t> modes(all.begin() + static_cast<long>(modesBefore), all.end());
  EXPECT_EQ(modes, (std::vector<int32_t>{0, 1, 1}));
  // The retry code, then 1540 twice (no attempt used), then the samples.
  EXPECT_EQ(WholeReads(SimPol()), 4);
  EXPECT_EQ(driver.GetAcquisition().GetRowCount(), 128);
  EXPECT_EQ(Model().WritesOf(3, 16, 0).back().Int(), 128);
  EXPECT_EQ(Model().WritesOf(3, 3, 0).back().Int(), 0);
  EXPECT_FLOAT_EQ(SimPol().SamplingRates().back(), 20.0f);
  EXPECT_FLOAT_EQ(SimPol().WavelengthSweeps().back().first, 1310.0f);
}

TEST_F(PolarimeterAcquisitionTest, AReferenceMeasurementGivesUpAfterThirtyThreeAttempts) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  SimPol().QueueReadErrors(std::vector<int>(40, 1546));
  EXPECT_EQ(driver.MeasureReference(0), 1546);
  EXPECT_EQ(WholeReads(SimPol()), 33);
  EXPECT_TRUE(SimPol().WavelengthSweeps().empty());
}

TEST_F(PolarimeterAcquisitionTest, AReferenceMeasurementOfAnInstrumentThatNeverFinishesTimesOut) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  SimPol().SetBusyPolls(1000000);
  const uint64_t start = m_clock.GetTickCount64();
  EXPECT_EQ(driver.MeasureReference(0), kRunning);
  EXPECT_GE(m_clock.GetTickCount64() - start, static_cast<uint64_t>(kTimeoutMs));
  EXPECT_LT(m_clock.GetTickCount64() - start, static_cast<uint64_t>(2 * kTimeoutMs));
}

TEST_F(PolarimeterAcquisitionTest, AnotherErrorEndsTheReferenceMeasurementAtOnce) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  SimPol().QueueReadErrors({1530});
  EXPECT_EQ(driver.MeasureReference(0), 1530);
  EXPECT_EQ(WholeReads(SimPol()), 1);
}

// --- Bounded waits -------------------------------------------------------------------

TEST_F(PolarimeterAcquisitionTest, WaitsForTheReaderEndAfterTheChannelTimeoutAndASecond) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  // The instrument's answers to sample reads wait until the gate opens.
  sim::SimDatagramGate gate(Instrument(), 6, 45);
  ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
  ASSERT_TRUE(gate.WaitHeld());

  // Stop and start each wait for the reader, which is inside a datagram;
  // each gives up with 17 once the bound has passed.
  const struct {
    const char* name;
    std::function<int()> call;
  } waits[] = {
      {"stop", [&] { return driver.StopAcquisition(); }},
      {"start", [&] { return driver.StartMeasurement(1, 100, 1); }},
  };
  for (const auto& wait : waits) {
    std::atomic<int> result{-100};
    std::thread caller([&] { result = wait.call(); });
    ASSERT_TRUE(Eventually([&] { return m_clock.WaiterCount() > 0; })) << wait.name;
    m_clock.Advance(kTimeoutMs + 999);
    EXPECT_EQ(result.load(), -100) << wait.name;
    m_clock.Advance(1);
    caller.join();
    EXPECT_EQ(result.load(), CVelkDriverPolarimeter::kWaitFailed) << wait.name;
  }
  gate.Open();
  // The stop reaches the reader after the datagram in flight. The pass
  // goes idle before its result is set (a caller that sees the result sees
  // the acquisition over), so the result is what is waited for.
  ASSERT_TRUE(Eventually([&] { return driver.GetLastResult() != -1; }));
  EXPECT_EQ(driver.GetLastResult(), CVelkDriverPolarimeter::kStopped);
  EXPECT_EQ(driver.GetState(), CVelkDriverPolarimeter::kStateIdle);
}

// A disconnect waits a bounded time for the reader to leave its datagram;
// past it the link stays open under that datagram and the result says so,
// and a later disconnect, once the reader is back, ends disconnected.
TEST_F(PolarimeterAcquisitionTest, ADisconnectGivesUpAfterItsBoundAndALaterOneFinishes) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter(1);
  // The instrument's answers to sample reads wait until the gate opens.
  sim::SimDatagramGate gate(Instrument(), 6, 45);
  ASSERT_EQ(driver.StartMeasurement(1, 100, 1), 0);
  ASSERT_TRUE(gate.WaitHeld());
  std::atomic<int> result{-100};
  std::thread caller([&] { result = driver.Disconnect(); });
  // The clock moves while the caller waits on it, until it gives up (the
  // datagram in flight stays held meanwhile).
  while (result.load() == -100) {
    ASSERT_TRUE(Eventually([&] { return result.load() != -100 || m_clock.WaiterCount() > 0; }));
    if (result.load() == -100) m_clock.Advance(kTimeoutMs + 1000);
  }
  caller.join();
  EXPECT_EQ(result.load(), CVelkDriverPolarimeter::kWaitFailed);
  EXPECT_EQ(driver.IsConnected(), 1);
  EXPECT_NE(driver.GetState(), CVelkDriverPolarimeter::kStateIdle);

  gate.Open();
  ASSERT_TRUE(Eventually([&] { return driver.GetState() == CVelkDriverPolarimeter::kStateIdle; }));
  EXPECT_EQ(driver.Disconnect(), 0);
  EXPECT_EQ(driver.IsConnected(), 0);
  EXPECT_EQ(driver.WaitForMeasurement(), CVelkDriverPolarimeter::kNotConnected);
}

}  // namespace
