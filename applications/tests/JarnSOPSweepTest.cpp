// The Jarn transmitter-calibration SOP sweep: its polls on the simulated
// polarimeter ("USB::P9", the driver's reader thread against scripted read
// statuses, the transmitter's variables 1.21 to 1.28 and the raw receive
// buffer), the calibration's statements on a recording engine and under
// octave-cli with the stub scripts of data/Matlab, and a sweep in emulation
// from the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgorithmJarnSOPSweep.h"
#include "Catalogue.h"
#include "DevicePolControllerDSP.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "MatlabEngine.h"
#include "NumericEngine.h"
#include "OctaveEngine.h"
#include "PMDFamilyTestSupport.h"
#include "TestSupport.h"
#include "VelkDriverDll.h"
#include "services/AppStatus.h"

namespace {

namespace fs = std::filesystem;
using travo::test::ScopedEnv;

// The raw receive buffer of jarn_rx_raw.py: 512 samples of 8 bytes.
std::vector<uint8_t> RawFixture() {
  std::ifstream in(std::string(TRAVO_JARN_MATLAB_STUBS) + "/../jarn_rx_4096.bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The application with its polarimeter bound; the stops are counted.
class Jarn : public travo::test::BoundApp<CAlgorithmJarnSOPSweep> {
 public:
  int MeasurementStop(int clearPlan) override {
    ++stops;
    return CAlgorithmJarnSOPSweep::MeasurementStop(clearPlan);
  }
  using CAlgorithmJarnSOPSweep::m_bRepeatMode;
  using CAlgorithmJarnSOPSweep::m_LastUpdateTick;
  using CAlgorithmJarnSOPSweep::m_nRunPlan;
  using CAlgorithmJarnSOPSweep::m_nRunState;
  using CAlgorithmJarnSOPSweep::m_PowerScale;
  using CAlgorithmJarnSOPSweep::m_PreviewPeakPower;
  using CAlgorithmJarnSOPSweep::m_SweepRate;
  using CAlgorithmJarnSOPSweep::m_SweepStart;
  using CAlgorithmJarnSOPSweep::m_SweepStop;
  int stops = 0;
};

class JarnSweepTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    ASSERT_EQ(Activate(), 0);
    driver->SetMeasurementMode(1);
    SimPol().SetTotalSamples(24);
    app = std::make_unique<Jarn>();
    app->Bind(device, nullptr);
    app->m_LastUpdateTick = 1000;
  }
  void TearDown() override {
    if (app) driver->StopAcquisition();
    app.reset();
    PolarimeterDeviceTest::TearDown();
  }

  // Polls a run until `done` holds; the driver's reader runs on its own
  // thread, so the bound is generous and nothing sleeps.
  template <class Done>
  bool PollUntil(Done done) {
    for (int poll = 0; poll < 200000; ++poll) {
      app->PollAcquisition();
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }
  // One run from its start to the record taken (the run's stop).
  bool RunOnce() {
    app->m_nRunState = 1;
    const int stops = app->stops;
    return PollUntil([&] { return app->stops > stops; });
  }
  int Events(uint32_t mask) const {
    const std::vector<uint32_t> masks = EventMasks();
    return static_cast<int>(std::count(masks.begin(), masks.end(), mask));
  }
  int Questions(const std::string& text) const {
    const auto texts = MessageTexts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }
  bool StatusShown(const std::string& text) const {
    for (const auto& shown : m_status.StatusTexts())
      if (shown.text == text) return true;
    return false;
  }

  travo::RecordingAppStatus m_status;
  travo::ScopedAppStatus m_statusScope{m_status};
  std::unique_ptr<Jarn> app;
};

// --- Commands and starts ---------------------------------------------------

TEST_F(JarnSweepTest, CommandsAnswerByActivationAndName) {
  std::string reply;
  CAlgorithmJarnSOPSweep idle;
  EXPECT_EQ(idle.ExecuteCommand("RxTestStart", nullptr, 0, reply), 52);
  EXPECT_EQ(idle.ExecuteCommand("MakeCalFile", nullptr, 0, reply), 52);
  EXPECT_EQ(idle.IsRxTest(), 0);
  EXPECT_EQ(app->ExecuteCommand("NoSuchCommand 1", nullptr, 0, reply), 100);
  EXPECT_EQ(app->ExecuteCommand("rxteststart", nullptr, 0, reply), 0);
  EXPECT_EQ(app->IsRxTest(), 1);
}

TEST_F(JarnSweepTest, EachStartWritesItsAcquisitionWord) {
  struct Case {
    bool rxTest;
    int ravine;
    int word;
  };
  for (const Case& c : {Case{false, 0, 0}, Case{false, 1, 0x4000}, Case{true, 0, 0x2000}, Case{true, 1, 0x6000}}) {
    SCOPED_TRACE(c.word);
    m_settings.WriteSettingInt("Options", "UseRavineSweep", c.ravine);
    app->m_nRunState = 0;
    app->m_nRunPlan = 0;
    Model().ClearWrites();
    if (c.rxTest)
      app->StartRxTest();
    else
      app->MeasurementStart();
    const auto writes = Model().WritesOf(1, 8, 0);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Model().VariableInt(1, 8, 0), c.word);
    EXPECT_EQ(app->IsRxTest(), c.rxTest ? 1 : 0);
  }
  // The start asked the polarimeter for its largest sample count.
  EXPECT_EQ(driver->GetSamples(), std::max(3, app->GetMaxSampleCount()));

  // A start while a sweep is under way changes neither its kind nor its word.
  app->m_nRunState = 1;
  app->m_nRunPlan = 3;
  Model().ClearWrites();
  EXPECT_EQ(app->MeasurementStart(), 85);
  EXPECT_EQ(app->IsRxTest(), 1);
  EXPECT_TRUE(Model().WritesOf(1, 8, 0).empty());
  EXPECT_EQ(app->m_nRunPlan, 3);
}

// --- Raw receive data ------------------------------------------------------

TEST(JarnRawRxTest, OnlyWholeEightByteSamplesBecomeRows) {
  const std::vector<uint8_t> fixture = RawFixture();
  ASSERT_EQ(fixture.size(), 4096u);
  // jarn_rx_raw.py: the powers of samples 0, 1, 99, 255 and 511.
  const std::vector<std::pair<int, float>> powers = {
      {0, -32768.0f}, {1, -32437.0f}, {99, 1.0f}, {255, -13899.0f}, {511, 5301.0f}};
  for (size_t extra : {0u, 4u, 7u}) {
    SCOPED_TRACE(extra);
    std::vector<uint8_t> buffer = fixture;
    buffer.resize(buffer.size() + extra, 0x7F);
    CMeasurementSOP record;
    ASSERT_EQ(CAlgorithmJarnSOPSweep::RawRxToRecord(buffer.data(), buffer.size(), record), 0);
    ASSERT_EQ(record.GetRowCount(), 512);
    for (const auto& [row, power] : powers) {
      const CStokesVector v = record.GetStokes(row);
      EXPECT_EQ(v.S0, power) << row;
      EXPECT_EQ(v.S1, 0.0f);
      EXPECT_EQ(v.S2, 0.0f);
      EXPECT_EQ(v.S3, 0.0f);
    }
  }
  CMeasurementSOP record;
  ASSERT_EQ(CAlgorithmJarnSOPSweep::RawRxToRecord(fixture.data(), 7, record), 0);
  EXPECT_EQ(record.GetRowCount(), 0);
}

TEST_F(JarnSweepTest, YesToAReceiveFailureKeepsTheRawDataUntilANormalStart) {
  const std::string question = "Receive Data Failed. Do you want to see the raw data ?";
  SimPol().SetRxRawReply(RawFixture());
  SimPol().QueueReadErrors({0x614});
  m_prompts.PushMessageBoxResult(travo::IDYES);
  ASSERT_TRUE(RunOnce());
  EXPECT_EQ(Questions(question), 1);
  EXPECT_EQ(app->IsRxTest(), 1);
  EXPECT_TRUE(StatusShown("Loading Rx Raw Data"));
  EXPECT_TRUE(StatusShown("Rx Raw Data Loaded"));
  EXPECT_EQ(app->GetRxRecord().GetRowCount(), 512);
  EXPECT_EQ(app->GetRxRecord().GetStokes(511).S0, 5301.0f);
  EXPECT_EQ(Events(2), 1);

  // The next failure goes to the raw data without asking.
  const std::vector<uint8_t> fixture = RawFixture();
  SimPol().SetRxRawReply(std::vector<uint8_t>(fixture.begin(), fixture.begin() + 20));
  SimPol().QueueReadErrors({0x614});
  ASSERT_TRUE(RunOnce());
  EXPECT_EQ(Questions(question), 1);
  EXPECT_EQ(app->GetRxRecord().GetRowCount(), 2);

  // A normal start ends it: the failure is asked about again, and No stops
  // the run with the failure shown, the last record kept.
  app->MeasurementStart();
  EXPECT_EQ(app->IsRxTest(), 0);
  app->m_nRunState = 0;
  app->m_nRunPlan = 0;
  SimPol().QueueReadErrors({0x614});
  m_prompts.PushMessageBoxResult(travo::IDNO);
  ASSERT_TRUE(RunOnce());
  EXPECT_EQ(Questions(question), 2);
  EXPECT_EQ(app->IsRxTest(), 0);
  EXPECT_EQ(app->IsRecordComplete(), 0);
  EXPECT_EQ(app->GetRxRecord().GetRowCount(), 2);
  const auto texts = m_status.StatusTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().text, VelkErrorConvertString(0x614, 0));
}

// A receiver test that ends without a receive failure shows the raw data
// the instrument hands out for it, not an empty record; a later test that
// gets none keeps the record shown (not the last test's buffer) and says so.
TEST_F(JarnSweepTest, AnRxTestShowsWhatItReceivedAndNothingReceivedKeepsTheRecord) {
  app->StartRxTest();
  app->m_nRunState = 0;
  ASSERT_EQ(app->IsRxTest(), 1);
  SimPol().SetRxRawReply(RawFixture());
  ASSERT_TRUE(RunOnce());
  EXPECT_EQ(app->GetRxRecord().GetRowCount(), 512);
  EXPECT_EQ(app->GetRxRecord().GetStokes(511).S0, 5301.0f);
  EXPECT_EQ(driver->GetRxRawData(), RawFixture());
  EXPECT_EQ(Events(2), 1);
  // The sweep's record is not the test's.
  EXPECT_EQ(app->GetSweepRecord().GetRowCount(), 0);
  std::unique_ptr<CMeasurementGeneric> copy;
  EXPECT_EQ(app->GetMeasurementForView(app->RxPlotIndex(), copy), &app->GetRxRecord());
  EXPECT_EQ(app->GetMeasurementForView(0, copy), &app->GetSweepRecord());
  // Commands answer the sweep record by every plot index, and the test's
  // record as the application's own.
  for (int plot = 0; plot < app->GetPlotCount(); ++plot)
    EXPECT_EQ(app->GetCurrentMeasurement(plot), &app->GetSweepRecord()) << plot;
  EXPECT_EQ(app->GetCurrentMeasurement(-1), &app->GetRxRecord());

  SimPol().SetRxRawReply({});
  ASSERT_TRUE(RunOnce());
  EXPECT_TRUE(driver->GetRxRawData().empty());
  EXPECT_EQ(app->GetRxRecord().GetRowCount(), 512);
  EXPECT_TRUE(StatusShown("The Rx test received no raw data; the record shown is kept."));
  EXPECT_EQ(Events(2), 1);
}

TEST_F(JarnSweepTest, AReceiveFailureInTheStatusBlockCountsAsOne) {
  // The acquisition stays in progress while the status block reports it.
  SimPol().SetBusyPolls(1000000);
  SimPol().SetStatusBlock(5, 2, 0x614);
  SimPol().SetRxRawReply(RawFixture());
  m_prompts.PushMessageBoxResult(travo::IDYES);
  ASSERT_TRUE(RunOnce());
  EXPECT_EQ(app->IsRxTest(), 1);
  EXPECT_EQ(app->GetRxRecord().GetRowCount(), 512);
}

TEST_F(JarnSweepTest, DrivenRemotelyAReceiveFailureStopsTheRunUnasked) {
  m_environment.SetInteractivePrompts(false);
  SimPol().SetRxRawReply(RawFixture());
  SimPol().QueueReadErrors({0x614});
  ASSERT_TRUE(RunOnce());
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(app->IsRxTest(), 0);
  EXPECT_EQ(app->GetSweepRecord().GetRowCount(), 0);
}

TEST_F(JarnSweepTest, AStopDropsARecordThePollHasNotTaken) {
  app->m_nRunState = 1;
  ASSERT_TRUE(PollUntil([&] { return app->IsRecordComplete() == 1; }));
  app->MeasurementStop(0);
  EXPECT_EQ(app->IsRecordComplete(), 0);
  app->PollAcquisition();
  EXPECT_EQ(app->GetSweepRecord().GetRowCount(), 0);
  EXPECT_EQ(Events(2), 0);
}

// --- A sweep -----------------------------------------------------------------

// A wavelength log (m) of 100 points 0.01 nm apart from 1540 nm; with a hop
// of 0.5 nm half-way when asked.
std::vector<uint8_t> LogReply(bool hop) {
  CLambdaLog log;
  log.SetSize(100);
  for (int i = 0; i < 100; ++i) log.GetWavelengths()[i] = (1540.0 + 0.01 * i + (hop && i >= 50 ? 0.5 : 0.0)) * 1e-9;
  log.m_dStart = 1540.0;
  log.m_dStop = 1541.0;
  log.m_dSpeed = 12.5;
  log.m_dStep = 0.01;
  std::vector<uint8_t> bytes(log.GetBufferSize());
  log.WriteToBuffer(bytes.data(), bytes.size());
  return bytes;
}

// A record whose log ends well before the sweep's stop (an acquisition read
// before the sweep ended) is said; one that reaches it within the margin is
// not. The log runs from 1540.00 to 1540.99 nm.
TEST_F(JarnSweepTest, ARecordEndingShortOfTheSweepsStopIsSaid) {
  const struct {
    double stop;
    bool said;
  } cases[] = {{1541.0, false}, {1541.45, false}, {1541.6, true}, {1550.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    app->SetWavelengthStopDesired(c.stop);
    auto saidTimes = [&] {
      int n = 0;
      for (const auto& shown : m_status.StatusTexts())
        if (shown.text.rfind("The record ends at 1540.99 nm, short of the sweep's stop at", 0) == 0) ++n;
      return n;
    };
    const int before = saidTimes();
    SimPol().SetLambdaLogReply(LogReply(false));
    ASSERT_TRUE(RunOnce());
    EXPECT_EQ(app->GetSweepRecord().GetRowCount(), 24);
    EXPECT_EQ(saidTimes() > before, c.said);
  }
}

TEST_F(JarnSweepTest, ASweepTakesTheRecordWithTheTransmittersReadings) {
  Model().SetVariableText(1, 22, 0, "TX-0042");
  Model().SetVariableFloat(1, 23, 0, 3.0f);
  for (int i = 0; i < 8; ++i) Model().SetVariableFloat(1, 21, i, 20.5f + i);
  Model().SetVariable(1, 28, 0, 0x20001);
  Model().SetVariable(3, 46, 0, 0x18);
  SimPol().SetLambdaLogReply(LogReply(false));
  ASSERT_TRUE(RunOnce());

  CMeasurementSOP& record = app->GetSweepRecord();
  EXPECT_EQ(record.GetRowCount(), 24);
  EXPECT_EQ(app->GetCurrentMeasurement(2), &record);
  // The Poincare view draws the application's sphere record: the sweep.
  auto* sphere = dynamic_cast<travo::IPoincareSource*>(&*app);
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->GetSphereRecord(0), &record);
  const CPropertyList& p = record.GetProperties();
  EXPECT_EQ(p.GetStringEx("TxSerialNo"), "TX-0042");
  EXPECT_DOUBLE_EQ(p.GetDouble("TLSOutputPower", 0.0), 3.0);
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(p.GetDouble(travo::StrFormat("Temperature%d", i), 0.0), 20.5 + i);
  EXPECT_EQ(p.GetInt("TolvaneModehopDatagram", -1), 1);
  EXPECT_EQ(p.GetInt("GainMask", 0), 0x18);
  EXPECT_EQ(p.GetInt("UseRavineSweep", -1), 1);
  // 3 dBm of the transmitter is the run's laser power in mW.
  EXPECT_EQ(Get(*app, "TLSPower"), "1.99526231");
  EXPECT_EQ(Questions("Warning: The Tolvane reported a modehop !"), 1);

  // The sweep's limits and rate are what the log measured.
  EXPECT_NEAR(app->m_SweepStart, 1540.0, 1e-9);
  EXPECT_NEAR(app->m_SweepStop, 1540.99, 1e-9);
  EXPECT_DOUBLE_EQ(app->m_SweepRate, 12.5);
  EXPECT_EQ(record.GetLambdaLog().GetCount(), 100);

  std::vector<std::string> names;
  p.GetNames(names);
  const std::vector<std::string> keys = {"WavelengthStart",       "WavelengthStop", "WavelengthStartDesired",
                                         "WavelengthStopDesired", "SweepRateMain",  "PolarimeterType",
                                         "MainSamplingRate",      "SNPolarimeter",  "GainMask",
                                         "LastGainMaxPower",      "TravoVersion",   "UseRavineSweep",
                                         "FWPolarimeter",         "ClockSkew",      "RemotePolController"};
  auto first = std::find(names.begin(), names.end(), keys.front());
  ASSERT_GE(names.end() - first, static_cast<long>(keys.size()));
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(keys.size())), keys);

  EXPECT_EQ(Events(2), 1);
  EXPECT_EQ(app->IsRecordComplete(), 0);
  EXPECT_EQ(app->stops, 1);
}

TEST_F(JarnSweepTest, TheModeHopBitAndTheLogsHopsWarn) {
  const std::string hopQuestion = "Warning: Possible Mode-Hops Detected ! View LambdaLog-Data ?";
  struct Case {
    int flags;
    bool logHop;
    int flagged;
  };
  for (const Case& c : {Case{0x1FFFF, false, 0}, Case{0x60000, false, 1}, Case{0, true, 0}}) {
    SCOPED_TRACE(c.flags);
    const int warnings = Questions("Warning: The Tolvane reported a modehop !");
    const int questions = Questions(hopQuestion);
    Model().SetVariable(1, 28, 0, c.flags);
    SimPol().SetLambdaLogReply(LogReply(c.logHop));
    if (c.logHop) m_prompts.PushMessageBoxResult(travo::IDNO);
    ASSERT_TRUE(RunOnce());
    EXPECT_EQ(app->GetSweepRecord().GetProperties().GetInt("TolvaneModehopDatagram", -1), c.flagged);
    EXPECT_EQ(Questions("Warning: The Tolvane reported a modehop !") - warnings, c.flagged);
    EXPECT_EQ(Questions(hopQuestion) - questions, c.logHop ? 1 : 0);
  }
}

TEST_F(JarnSweepTest, ARepeatedRunStartsTheNextMeasurementAfterEachRecord) {
  app->m_bRepeatMode = 1;
  app->m_nRunState = 1;
  int records = 0;
  ASSERT_TRUE(PollUntil([&] {
    records = Events(2);
    return records >= 2;
  }));
  EXPECT_EQ(app->stops, 0);
  EXPECT_EQ(app->m_nRunState, 1);
}

// --- Preview -----------------------------------------------------------------

TEST_F(JarnSweepTest, APreviewScalesTheNextSweepsPowerOnlyBelowSixtyPercent) {
  struct Case {
    std::vector<float> s0;
    double scale;
  };
  // Peak power 5: exactly 60 % is 3.
  const std::vector<Case> cases = {
      {{0.5f, 1.5f, 1.0f}, 2.4333333}, {{3.0f, 1.0f}, 1.0}, {{4.5f}, 1.0}, {{}, 1.0}, {{0.0f, 0.0f}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s0.size());
    app->m_PowerScale = 1.0;
    app->m_PreviewPeakPower = 5.0f;
    CMeasurementSOP& acquired = driver->GetAcquisition();
    acquired.Reset(0);
    ASSERT_EQ(acquired.SetRowCount(static_cast<int>(c.s0.size())), 0);
    for (size_t i = 0; i < c.s0.size(); ++i) acquired.GetStokesRows()[i] = CStokesVector(c.s0[i], c.s0[i], 0, 0);
    EXPECT_EQ(app->ApplyPreviewResult(), 0);
    EXPECT_NEAR(app->m_PowerScale, c.scale, 1e-6);
    EXPECT_EQ(app->GetSweepRecord().GetRowCount(), static_cast<int>(c.s0.size()));
  }
}

// --- Raw files ---------------------------------------------------------------

TEST_F(JarnSweepTest, SaveRawKeepsTheRecordOrTheRawBufferAndLoadEndsTheRxTest) {
  SimPol().SetRxRawReply(RawFixture());
  ASSERT_EQ(driver->ReadRxRawData(), 0);
  app->GetSweepRecord().SetRowCount(3);
  const std::string tvb = FolderFile("sweep.tvb");
  const std::string bin = FolderFile("rx.bin");
  app->SaveRawData(&tvb);
  app->StartRxTest();
  app->m_nRunState = 0;
  m_prompts.PushFilePaths({FolderFile("rx")});
  ASSERT_EQ(Command(*app, "SaveRaw"), 0);
  std::ifstream in(bin, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), RawFixture());
  const auto requests = m_prompts.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().file.filter, "Binary Files (*.bin)|*.bin|All Files (*.*)|*.*||");

  // A file that is no record leaves the record and the receiver test.
  WriteText(FolderFile("bad.tvb"), "not a record");
  m_prompts.PushFilePaths({FolderFile("bad.tvb")});
  app->LoadRawData();
  EXPECT_EQ(app->IsRxTest(), 1);
  EXPECT_EQ(app->GetSweepRecord().GetRowCount(), 3);
  m_prompts.PushFilePaths({tvb});
  app->GetSweepRecord().SetRowCount(0);
  app->LoadRawData();
  EXPECT_EQ(app->IsRxTest(), 0);
  EXPECT_EQ(app->GetSweepRecord().GetRowCount(), 3);
  EXPECT_EQ(Events(2), 1);
}

// --- Calibration ------------------------------------------------------------

// An engine that records statements and matrices and answers "x" and
// "CalResult" as set; each evaluation's output is its number.
class RecordingEngine : public travo::UnavailableNumericEngine {
 public:
  int EnsureOpen() override { return available ? 1 : 0; }
  void MarkClosed() override { ++closed; }
  int EvalString(const std::string& command) override {
    statements.push_back(command);
    output = travo::StrFormat("<%d>", static_cast<int>(statements.size()));
    if (onEval) onEval(command);
    return 1;
  }
  const std::string& GetLastOutput() const override { return output; }
  int GetMatrix(const std::string& name, double* out, int rows, int cols) override {
    if (rows != 1 || cols != 1) return 0;
    if (name == "x")
      *out = x;
    else if (name == "CalResult")
      *out = calResult;
    else if (name == "TravoCalScript")
      *out = script;
    else
      return 0;
    return 1;
  }
  bool available = true;
  double x = 1.0;
  double calResult = 0.0;
  double script = 2.0;                             // exist() of the calibration script: a file on the path
  std::function<void(const std::string&)> onEval;  // what the scripts would do
  int closed = 0;
  std::string output;
  std::vector<std::string> statements;
};

class JarnCalibrationTest : public JarnSweepTest {
 protected:
  void SetUp() override {
    JarnSweepTest::SetUp();
    // Runtime and program folders whose names hold a quote and a blank.
    runtime = m_folder.Path() / "run 'a'";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    m_runtimeEnv = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime.string());
    // A desktop opener that notes what it was asked to open.
    fs::create_directory(m_folder.Path() / "bin");
    opened = FolderFile("opened");
    WriteText(FolderFile("bin/xdg-open"), "#!/bin/sh\necho \"$1\" >> '" + opened + "'\n");
    fs::permissions(FolderFile("bin/xdg-open"), fs::perms::owner_all);
    m_pathEnv = std::make_unique<ScopedEnv>("PATH", FolderFile("bin") + ":/usr/bin:/bin");
    app->GetSweepRecord().SetRowCount(4);
    app->GetSweepRecord().GetProperties().SetString("TxSerialNo", "TX-7");
  }
  void TearDown() override {
    m_pathEnv.reset();
    m_runtimeEnv.reset();
    JarnSweepTest::TearDown();
  }
  std::string Folder() const { return runtime.string() + "/travo/JarnSweepCal/"; }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The user's reference DGD in the form.
  void AnswerForm(const std::string& text) {
    travo::InputFormAnswer answer;
    answer.fields[0] = text;
    m_prompts.PushFormAnswer(answer);
  }

  fs::path runtime;
  std::string opened;
  std::unique_ptr<ScopedEnv> m_runtimeEnv;
  std::unique_ptr<ScopedEnv> m_pathEnv;
};

TEST_F(JarnCalibrationTest, TheStatementsQuoteEveryPathAndTheCalibrationIsKept) {
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope(engine);
  m_environment.SetMatlabFolder("/opt/it's matlab/");
  AnswerForm("2.5e-4");
  const std::string target = m_folder.Path().string() + "/o'k cal.bin";
  m_prompts.PushFilePaths({target});
  ASSERT_EQ(Command(*app, "MakeCalFile"), 0);

  const std::string t = "run ''a''";
  const std::string folder = m_folder.Path().string() + "/" + t + "/travo/JarnSweepCal/";
  const std::string stem = m_folder.Path().string() + "/o''k cal";
  EXPECT_EQ(engine.statements, (std::vector<std::string>{
                                   "AddPath('/opt/it''s matlab/');",
                                   "cd('" + folder + "')",
                                   "clear all;close all;",
                                   "Data=TvbRead('CalFile.tvb');",
                                   "Preset.RefDGD2Input=2.50000000e-04;",
                                   "TravoCalScript=exist('AnalyzeTolvanePMF');",
                                   "[RefParam,CalResult]=AnalyzeTolvanePMF('CalFile.tvb',1,Preset);",
                                   "save 'CalFile.mat' RefParam",
                                   "x=exist('RefParam','var');",
                                   "copyfile('TolvaneCal0.bin','" + stem + ".bin');",
                                   "copyfile('CalFile.tvb','" + stem + ".tvb');",
                                   "copyfile('CalFile.mat','" + stem + ".mat');",
                                   "copyfile('TolvaneCal0.txt','" + stem + ".txt');",
                                   "delete('TolvaneCal0.bin');",
                                   "delete('CalFile.tvb');",
                                   "delete('CalFile.mat');",
                               }));
  EXPECT_EQ(engine.closed, 1);
  EXPECT_DOUBLE_EQ(m_settings.GetSettingDouble("Vantry", "RefDGD2", 0.0), 2.5e-4);
  EXPECT_EQ(ReadText(Folder() + "Console.txt"), "<1><2><3><4><5><6><7><8><9>");
  EXPECT_EQ(Questions("Calibration passed."), 1);

  const auto requests = m_prompts.Requests();
  const auto form = std::find_if(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.kind == travo::PromptKind::InputForm; });
  ASSERT_NE(form, requests.end());
  EXPECT_EQ(form->form.fields[0].label, "RefDGD2 (PMF Tilt)");
  EXPECT_EQ(form->form.fields[0].text, "1.500e-04");
  const auto save = std::find_if(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.kind == travo::PromptKind::FileDialog; });
  ASSERT_NE(save, requests.end());
  EXPECT_EQ(save->file.defaultName, "TX-7.bin");
  EXPECT_EQ(save->file.defaultExtension, "bin");
}

TEST_F(JarnCalibrationTest, TheOutcomeDecidesTheMessageAndWhatOpens) {
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope(engine);
  // The calibration leaves its report, as the scripts do.
  engine.onEval = [&](const std::string& statement) {
    if (statement.rfind("[RefParam,CalResult]", 0) == 0) WriteText(Folder() + "TolvaneCal0.txt", "report");
  };
  struct Case {
    double x, calResult;
    std::string message;
    unsigned icon;
    std::string opened;
  };
  const std::vector<Case> cases = {
      {1.0, 0.0, "Calibration passed.", travo::MB_ICONINFORMATION, "TolvaneCal0.txt"},
      {1.0, 1.0, "Calibration failed!", travo::MB_ICONWARNING, "TolvaneCal0.txt"},
      {0.0, 0.0, "An error occurred during the MATLAB evaluation. Do you want to see MATLAB messages ?",
       travo::MB_ICONERROR, "Console.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    engine.statements.clear();
    engine.x = c.x;
    engine.calResult = c.calResult;
    fs::remove(opened);
    AnswerForm("1e-4");
    if (c.x < 0.5)
      m_prompts.PushMessageBoxResult(travo::IDYES);
    else
      m_prompts.PushFileCancel();
    app->MakeCalFile();
    const auto boxes = m_counters.MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, c.message);
    EXPECT_EQ(boxes.back().flags & travo::MB_ICONMASK, c.icon);
    // No copy without a chosen target; the working files go either way.
    EXPECT_EQ(engine.statements.size(), 12u);
    EXPECT_EQ(engine.statements.back(), "delete('CalFile.mat');");
    // The opener runs on its own: wait for its note.
    for (int i = 0; i < 100000 && !fs::exists(opened); ++i) std::this_thread::yield();
    for (int i = 0; i < 100000 && ReadText(opened).find('\n') == std::string::npos; ++i) std::this_thread::yield();
    EXPECT_EQ(ReadText(opened), Folder() + c.opened + "\n");
  }
}

TEST_F(JarnCalibrationTest, DecliningAModeHopOrTheFormLeavesOnlyTheRecord) {
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope(engine);
  // Files of an earlier run are not this run's.
  fs::create_directories(Folder());
  WriteText(Folder() + "TolvaneCal0.txt", "old");
  app->GetSweepRecord().GetProperties().SetInt("TolvaneModehopDatagram", 1);
  m_prompts.PushMessageBoxResult(travo::IDNO);
  app->MakeCalFile();
  EXPECT_EQ(Questions("Warning: The measurement contains a modehop! Continue anyway ?"), 1);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"CalFile.tvb"});
  EXPECT_TRUE(engine.statements.empty());

  app->GetSweepRecord().GetProperties().SetInt("TolvaneModehopDatagram", 0);
  travo::InputFormAnswer cancel;
  cancel.result = travo::IDCANCEL;
  m_prompts.PushFormAnswer(cancel);
  app->MakeCalFile();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"CalFile.tvb"});
  EXPECT_TRUE(engine.statements.empty());
  EXPECT_DOUBLE_EQ(m_settings.GetSettingDouble("Vantry", "RefDGD2", 0.0), 0.0);
}

TEST_F(JarnCalibrationTest, WithoutAnEngineTheUserIsTold) {
  AnswerForm("not a number");
  app->MakeCalFile();
  EXPECT_EQ(Questions("Could not open MATLAB."), 1);
  // Text that is no number keeps the stored reference DGD.
  EXPECT_DOUBLE_EQ(m_settings.GetSettingDouble("Vantry", "RefDGD2", 0.0), CAlgorithmJarnSOPSweep::kDefaultRefDGD);
}

// What the command answers is what the calibration gave: a calibration that
// could not run is no success for a script.
TEST_F(JarnCalibrationTest, TheCommandAnswersTheCalibrationsResult) {
  struct Case {
    const char* what;
    bool engine;
    double script;  // exist() of the calibration script
    int status;
  };
  const Case cases[] = {
      {"calibrated", true, 2.0, 0},
      {"script missing", true, 0.0, 17},
      {"no engine", false, 2.0, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingEngine engine;
    engine.available = c.engine;
    engine.script = c.script;
    travo::ScopedNumericEngine engineScope(engine);
    AnswerForm("2.5e-4");
    EXPECT_EQ(Command(*app, "MakeCalFile"), c.status);
  }
}

bool OctaveInstalled() { return std::system("command -v octave-cli > /dev/null 2>&1") == 0; }

TEST_F(JarnCalibrationTest, UnderOctaveTheStubCalibrationPassesAndFails) {
  if (!OctaveInstalled()) GTEST_SKIP() << "octave-cli is not installed";
  CMatlabEngine engine([] { return std::unique_ptr<travo::IEngineBackend>(travo::OctaveEngine::Start()); });
  travo::ScopedNumericEngine engineScope(engine);
  ASSERT_EQ(engine.EnsureOpen(), 1);
  // The site's own path helper comes from the stub folder too.
  engine.EvalString(travo::StrFormat("addpath('%s');", TRAVO_JARN_MATLAB_STUBS));
  engine.MarkClosed();
  m_environment.SetMatlabFolder(TRAVO_JARN_MATLAB_STUBS);

  struct Case {
    std::string refDGD;
    std::string message;
  };
  for (const Case& c : {Case{"1.5e-4", "Calibration passed."}, Case{"2e-3", "Calibration failed!"}}) {
    SCOPED_TRACE(c.refDGD);
    AnswerForm(c.refDGD);
    const std::string target = m_folder.Path().string() + "/cal 'A" + c.refDGD + "'.bin";
    m_prompts.PushFilePaths({target});
    app->MakeCalFile();
    const auto boxes = m_counters.MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, c.message);
    const std::string stem = target.substr(0, target.size() - 4);
    for (const char* extension : {".bin", ".tvb", ".mat", ".txt"})
      EXPECT_TRUE(fs::exists(stem + extension)) << extension;
    EXPECT_NE(ReadText(stem + ".txt").find("RefDGD2="), std::string::npos);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Console.txt", "TolvaneCal0.txt"}));
  }
  // An evaluation that breaks offers its messages.
  AnswerForm("-1");
  m_prompts.PushMessageBoxResult(travo::IDNO);
  app->MakeCalFile();
  EXPECT_EQ(m_counters.MessageBoxes().back().text,
            "An error occurred during the MATLAB evaluation. Do you want to see MATLAB messages ?");
  EXPECT_NE(ReadText(Folder() + "Console.txt").find("negative reference DGD"), std::string::npos);
}

// --- The application in emulation ------------------------------------------

// The application with what the tests watch of its run.
class WatchedJarn : public CAlgorithmJarnSOPSweep {
 public:
  bool Settling() const { return m_nRunState == kStateLaserSettle; }
  bool Measuring() const { return m_nRunState == kStateMeasure; }
  CDriverTLSGeneric* Laser() { return TLSDriver(); }
};

// The family's power adjustment waits on the laser's command queue, which
// keeps its own pauses on the clock; it is taken as done here.
class SettledJarn : public WatchedJarn {
 public:
  int SetTLSPower() override {
    m_bAdjustmentPending = 0;
    return 0;
  }
};

class JarnSweepEmulationTest : public travo::test::EmulatedFamilyTest {
 protected:
  // Ticks the run to its end and tells whether it measured. The laser's
  // queue runs on its own thread and pauses on the clock: the ticks wait for
  // it, so that its settling and the sweep's trigger are not timed out by a
  // clock that jumps at every tick while that thread has not yet run.
  bool TickUntilIdle(WatchedJarn& app) {
    bool measured = false;
    for (int tick = 0; tick < 1000000 && app.IsBusy(); ++tick) {
      if (CDriverTLSGeneric* laser = app.Laser(); laser && laser->HasPendingCommands()) {
        if (m_clock.WaiterCount() > 0) m_clock.Advance(10);
        std::this_thread::yield();
        continue;
      }
      app.PeriodicUpdate();
      measured |= app.Measuring();
      m_clock.Advance(10);
      std::this_thread::yield();
    }
    return measured;
  }
};

TEST_F(JarnSweepEmulationTest, TheCatalogueMakesItAndASweepRunsOnTheEmulatedPolarimeter) {
  const int slot = FindCatalogueIndex(CAlgorithmJarnSOPSweep::kCatalogueName);
  ASSERT_GE(slot, 0);
  {
    std::unique_ptr<CDeviceGeneric> made(CreateCatalogueApplication(slot));
    auto* app = dynamic_cast<CAlgorithmJarnSOPSweep*>(made.get());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->GetName(), "Jarn Vantry Tx Cal/SOP Sweep");
    EXPECT_EQ(app->GetDriverIcon(), "Zazarav.ico");
    EXPECT_EQ(travo::test::PlotsWithTypes(*app),
              (std::vector<std::string>{"Poincare 1", "Stokes 2", "DOP 6", "Power 5", "Rx Data 5"}));
    app->ResetSettings();
    EXPECT_EQ(app->GetTargetName().rfind(CAlgorithmJarnSOPSweep::kKeyWord, 0), 0u) << app->GetTargetName();
    m_chooser.RemoveDevice(app);
  }

  auto owned = std::make_unique<SettledJarn>();
  SettledJarn* app = owned.get();
  m_chooser.AddDevice(app);
  app->ResetSettings();
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_GT(app->GetMaxSampleCount(), 0);
  bool logged = false;
  for (const auto& line : m_log.LogLines())
    logged |=
        line.text.rfind("CAlgorithmJarnSOPSweep (", 0) == 0 && line.text.find("Activate = 0x0") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(Get(*app, "CanAdjust_SweepRate"), "0");
  EXPECT_EQ(Get(*app, "CanReference"), "0");
  std::string reply;
  ASSERT_EQ(app->ExecuteCommand("SingleMeasurement", nullptr, 0, reply), 0);
  EXPECT_TRUE(TickUntilIdle(*app));
  EXPECT_FALSE(app->IsBusy());
  // The instrument has no log of its own here: the laser's log of the sweep
  // is the record's. The record is the polarimeter's samples of the logged
  // sweep, each at its logged wavelength; the samples after it are dropped.
  CMeasurementSOP& record = app->GetSweepRecord();
  ASSERT_TRUE(record.GetLambdaLog().HasData());
  ASSERT_NE(app->GetPolarimeterDriver(), nullptr);
  const CLambdaLog log = record.GetLambdaLog();
  CMeasurementSOP& taken = app->GetPolarimeterDriver()->GetResult();
  ASSERT_GT(taken.GetRowCount(), 1);
  EXPECT_EQ(record.GetRowCount(), std::min(taken.GetRowCount(), log.GetCount()));
  EXPECT_EQ(Get(*app, "Samples"), std::to_string(record.GetRowCount()));
  for (int row : {0, record.GetRowCount() / 2, record.GetRowCount() - 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(record.GetXValue(row, CMeasurementGeneric::axisTime),
              taken.GetXValue(row, CMeasurementGeneric::axisTime));
    EXPECT_DOUBLE_EQ(record.GetXValue(row, CMeasurementGeneric::axisWavelength), log.GetWavelengths()[row] * 1e9);
    EXPECT_EQ(record.GetStokes(row).S0, taken.GetStokes(row).S0);
  }
  EXPECT_TRUE(record.GetLambdaLog().HasData()) << "every row keeps its logged wavelength";
  EXPECT_EQ(std::stoi(Get(*app, "Progress")) % 2, 0);
  bool newData = false;
  for (const auto& event : m_events.DeviceEvents())
    newData |= event.mask == 2 && event.argument == reinterpret_cast<std::intptr_t>(static_cast<CObject*>(app));
  EXPECT_TRUE(newData);
  // The emulated transmitter reports no mode hop, and readings, not markers.
  const CPropertyList& p = app->GetSweepRecord().GetProperties();
  EXPECT_EQ(p.GetInt("TolvaneModehopDatagram", -1), 0);
  EXPECT_DOUBLE_EQ(p.GetDouble("Temperature3", -1.0), 25.0);
  EXPECT_DOUBLE_EQ(p.GetDouble("TLSOutputPower", -1.0), 0.0);
  const std::string modeHop = "Warning: The Tolvane reported a modehop !";
  for (const auto& text : MessageTexts()) EXPECT_NE(text, modeHop);
  for (const auto& line : m_log.LogLines()) EXPECT_EQ(line.text.find(modeHop), std::string::npos) << line.text;
  EXPECT_EQ(app->Deactivate(), 0);
  m_chooser.RemoveDevice(app);
}

// A start answers before the laser's power set-up has settled: the set-up
// settles over the run's ticks, and the sweep and the receiver test start
// after it (the start waited for the laser on the GUI thread, and a remote
// client read its answer only seconds later).
TEST_F(JarnSweepEmulationTest, AStartAnswersBeforeTheLaserHasSettled) {
  for (const char* start : {"SingleMeasurement", "RxTestStart"}) {
    SCOPED_TRACE(start);
    auto owned = std::make_unique<WatchedJarn>();
    WatchedJarn* app = owned.get();
    m_chooser.AddDevice(app);
    app->ResetSettings();
    ASSERT_EQ(app->Activate(), 0);
    std::string reply;
    const uint64_t before = m_clock.GetTickCount64();
    ASSERT_EQ(app->ExecuteCommand(start, nullptr, 0, reply), 0);
    EXPECT_EQ(m_clock.GetTickCount64(), before) << "the start waited for the laser";
    EXPECT_TRUE(app->Settling());
    EXPECT_TRUE(app->IsBusy());
    // The ticks carry the run on: the sweep starts once the laser settled.
    EXPECT_TRUE(TickUntilIdle(*app));
    EXPECT_FALSE(app->IsBusy());
    EXPECT_EQ(app->Deactivate(), 0);
    m_chooser.RemoveDevice(app);
  }
}

}  // namespace
