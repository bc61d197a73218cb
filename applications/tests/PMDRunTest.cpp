// The measurement run of the PMD application on the simulated polarimeter
// ("USB::P9") with per-poll scripted statuses and a scripted laser: the
// (RunState, RunPlan) traces of the sequences, the ordered variable writes of
// each kind of sweep, the polls and the completion; and a single measurement
// in emulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "AlgorithmPMDAdvanced.h"
#include "Catalogue.h"
#include "DevicePolControllerDSP.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "LaserPacedClock.h"
#include "MeasurementPMD.h"
#include "PMDFamilyTestSupport.h"
#include "Waiting.h"
#include "services/AppStatus.h"

namespace {

using travo::StrFormat;

// The application with its members in reach; the set-up checks answer 0 so
// that the run alone is under test.
class RunPMD : public CAlgorithmPMDAdvanced {
 public:
  int CheckTriggerConnection(CDeviceGeneric*, CVelkDriverPolarimeter*, bool) override { return 0; }
  int CheckInternalReference() override {
    m_bInternalRefActive = internalRef;
    return 0;
  }
  int CheckPatchcordForReference() override { return 0; }
  // The sweep start numbered `failCheckAt` (from 1) fails its checks.
  int CheckSweepPreconditions() override { return ++checks == failCheckAt ? 17 : 0; }
  int CheckTLSPowerRange(int) override { return 0; }
  int CheckBeforeStart() override { return 0; }
  int ValidateWavelengthRange() override { return validateResult; }
  int ApplyPreviewResult() override {
    ++previewResults;
    return 0;
  }
  int UpdateState() override { return 0; }
  // The codes of the starts refused and of the runs that ended at a start.
  void NoteRefusedStart(int code) override { noted.push_back(code); }
  std::vector<int> noted;

  void Range(double start, double stop, double rate) {
    m_SweepRate = rate;
    SetWavelengthStartDesired(start);
    SetWavelengthStopDesired(stop);
  }
  std::string Trace() const { return StrFormat("%d/%d", m_nRunState, m_nRunPlan); }
  // Until the history file being written has been written.
  void WaitForHistory() { m_HistoryWriter.Stop(); }

  using CAlgorithmPMDAdvanced::m_bAdjustmentPending;
  using CAlgorithmPMDAdvanced::m_bContinuousSweepRequired;
  using CAlgorithmPMDAdvanced::m_bInternalRefActive;
  using CAlgorithmPMDAdvanced::m_bLacksReference;
  using CAlgorithmPMDAdvanced::m_bRemotePolController;
  using CAlgorithmPMDAdvanced::m_bRepeatMode;
  using CAlgorithmPMDAdvanced::m_bTriggerCheckWanted;
  using CAlgorithmPMDAdvanced::m_bUseLambdaLog;
  using CAlgorithmPMDAdvanced::m_bUseReference;
  using CAlgorithmPMDAdvanced::m_nPolControllerNeeded;
  using CAlgorithmPMDAdvanced::m_nProgress;
  using CAlgorithmPMDAdvanced::m_nRunPlan;
  using CAlgorithmPMDAdvanced::m_nRunState;
  using CAlgorithmPMDAdvanced::m_nSamples;
  using CAlgorithmPMDAdvanced::m_PowerDynamic;
  using CAlgorithmPMDAdvanced::m_PowerMain;
  using CAlgorithmPMDAdvanced::m_Resolution;
  using CAlgorithmPMDAdvanced::m_RunPower;
  using CAlgorithmPMDAdvanced::m_SamplingPeriod;
  using CAlgorithmPMDAdvanced::m_SavedPowerMain;
  using CAlgorithmPMDAdvanced::NormalisePower;
  using CAlgorithmPMDAdvanced::StitchRule;

  int internalRef = 0;
  int validateResult = 0;
  int checks = 0;
  int failCheckAt = 0;
  int previewResults = 0;
};

// A laser with a sweep-speed table whose last entry is the preview's rate.
class SweepLaserDriver : public travo::test::ScriptedLaserDriver {
 public:
  SweepLaserDriver() {
    m_CanLLog = 1;
    m_SweepSpeeds.Add(5.0f);
    m_SweepSpeeds.Add(40.0f);
    pollsPerSweep = 0;
  }
};

class SweepLaser : public CDeviceTLS {
 public:
  SweepLaser() {
    auto owned = std::make_unique<SweepLaserDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  void SetLogLoaded(bool loaded) { m_bLogLoaded = loaded ? 1 : 0; }
  SweepLaserDriver* driver;
};

class PMDRunTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    laser = Listed<SweepLaser>();
    for (CObject* listed : {static_cast<CObject*>(device), static_cast<CObject*>(laser)}) m_chooser.AddDevice(listed);
    m_chooser.offers = {device, laser};
    // References are saved at deactivation and loaded at activation: each
    // test keeps its own.
    m_chooser.SetCommonDataFolder(m_folder.Path().string() + "/");
    app->m_nPolControllerNeeded = 0;
    app->Range(1540.0, 1541.0, 20.0);
    app->m_PowerMain = 1.0;
    ASSERT_EQ(app->Activate(), 0);
    SimPol().SetTotalSamples(100);
    m_model->ClearWrites();
  }
  void TearDown() override {
    app.reset();
    PolarimeterDeviceTest::TearDown();
  }

  // Ticks until the run is idle (at most `limit` ticks); the trace after the
  // start and after every tick.
  std::string RunToIdle(int limit = 12) {
    std::string trace = app->Trace();
    for (int tick = 0; tick < limit && app->IsBusy(); ++tick) {
      app->PeriodicUpdate();
      trace += " " + app->Trace();
    }
    return trace;
  }
  // Variable writes as "group.id=value", in order.
  std::vector<std::string> Writes() const {
    std::vector<std::string> lines;
    for (const auto& w : m_model->Writes()) {
      const std::string value =
          w.type == travo::sim::SimVelkModel::kTypeFloat ? StrFormat("%g", w.Float()) : StrFormat("%d", w.Int());
      lines.push_back(StrFormat("%d.%d=", w.group, w.id) + value);
    }
    return lines;
  }
  std::vector<std::string> WritesOf(int group, int id) const {
    std::vector<std::string> lines;
    const std::string prefix = StrFormat("%d.%d=", group, id);
    for (const auto& line : Writes())
      if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
  }
  void GiveReference(double power) {
    CMeasurementSOP reference;
    reference.GetProperties().SetDouble("TLSPower", power);
    app->NewSOPDataSet(reference);
    app->m_bUseReference = 1;
  }
  // Whether a log line reads `text`, among those from line `from` on.
  bool HasLine(const std::string& text, size_t from = 0) const {
    const auto lines = m_log.LogLines();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].text == text) return true;
    return false;
  }

  travo::OfferingAppDevices m_chooser;
  travo::ScopedAppDevices m_chooserScope{m_chooser};
  travo::RecordingAppStatus m_status;
  travo::ScopedAppStatus m_statusScope{m_status};
  SweepLaser* laser = nullptr;
  std::unique_ptr<RunPMD> app = std::make_unique<RunPMD>();
};

// ---- Sequences.

TEST_F(PMDRunTest, SequencesTraceStateAndPlan) {
  enum Start { kMeasure, kReference, kPreview };
  const struct {
    const char* name;
    Start start;
    int internalRef;
    bool reference;
    const char* trace;
    int failCheckAt = 0;
  } cases[] = {
      {"internal reference first", kMeasure, 1, false, "2/3 10/3 1/3 0/0"},
      {"failing sweep after the internal path", kMeasure, 1, false, "2/3 10/3 0/0", 2},
      {"preview before the sweep", kMeasure, 0, false, "2/3 3/3 5/3 1/3 0/0"},
      {"reference applied: sweep at once", kMeasure, 0, true, "2/3 1/3 0/0"},
      {"reference sequence", kReference, 0, false, "8/2 7/2 0/0"},
      {"reference with internal path", kReference, 1, false, "8/2 7/2 10/2 0/0"},
      {"single preview", kPreview, 0, false, "3/0 5/0 0/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app->RemoveAllDataSets();
    app->internalRef = c.internalRef;
    app->m_bInternalRefActive = c.internalRef;
    app->m_bAdjustmentPending = 1;
    app->checks = 0;
    app->failCheckAt = c.failCheckAt;
    app->noted.clear();
    if (c.reference) GiveReference(1.0);
    app->m_SavedPowerMain = 2.5;
    const size_t mark = m_log.LogLines().size();
    const int started = c.start == kMeasure     ? app->OnButtonMeasurementStart()
                        : c.start == kReference ? app->OnButtonMeasurementReference()
                                                : app->OnButtonMeasurementPreview();
    ASSERT_EQ(started, 0);
    EXPECT_EQ(RunToIdle(), c.trace);
    // A run that ends at a sweep's start leaves its reason; one that ran through, none.
    EXPECT_EQ(app->noted, c.failCheckAt != 0 ? std::vector<int>{17} : std::vector<int>{});
    // Every reference sequence ends by giving the laser its saved power.
    EXPECT_EQ(HasLine("Setting TLSPower=2.5", mark), c.start == kReference);
  }
}

TEST_F(PMDRunTest, GuardsOfTheRun) {
  ASSERT_EQ(app->OnButtonMeasurementPreview(), 0);
  app->PeriodicUpdate();  // the preview is running (5)
  ASSERT_EQ(app->m_nRunState, 5);
  for (auto button :
       {&RunPMD::OnButtonMeasurementStart, &RunPMD::OnButtonMeasurementRepeat, &RunPMD::OnButtonMeasurementSerial,
        &RunPMD::OnButtonMeasurementReference, &RunPMD::OnButtonMeasurementPreview})
    EXPECT_EQ(((*app).*button)(), CAlgorithmPMDAdvanced::kBusy);
  EXPECT_EQ(app->Trace(), "5/0");
  EXPECT_TRUE(app->noted.empty()) << "the run going on keeps its own result";
  EXPECT_EQ(app->MeasurementStartSub(1, 5), 17);
  EXPECT_EQ(app->m_nRunState, 5);

  // A refused range starts nothing.
  EXPECT_EQ(app->MeasurementStop(1), 0);
  app->validateResult = 17;
  EXPECT_EQ(app->OnButtonMeasurementStart(), 17);
  EXPECT_FALSE(app->IsBusy());
  EXPECT_EQ(app->noted, std::vector<int>{17});

  app->Deactivate();
  EXPECT_EQ(app->MeasurementStop(1), -1);
  EXPECT_EQ(app->OnButtonMeasurementStart(), 52);
  EXPECT_FALSE(app->IsBusy());
}

// A status service whose GUI pump runs the test's action once: a click that
// arrives while a sweep starts.
class ClickingAppStatus : public travo::RecordingAppStatus {
 public:
  void ProcessMessages() override {
    if (!click) return;
    auto once = std::move(click);
    click = nullptr;
    once();
  }
  std::function<void()> click;
};

TEST_F(PMDRunTest, ClicksWhileAPreviewStartsAreNotLost) {
  const struct {
    const char* name;
    bool stop;
    int answer;
    const char* trace;
  } cases[] = {
      {"Stop ends the preview", true, 0, "0/0"},
      {"Start is refused as busy", false, CAlgorithmPMDAdvanced::kBusy, "5/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(app->OnButtonMeasurementPreview(), 0);
    ASSERT_EQ(app->Trace(), "3/0");
    ClickingAppStatus clicking;
    travo::ScopedAppStatus scope{clicking};
    int answer = -1;
    clicking.click = [&] { answer = c.stop ? app->MeasurementStop(1) : app->OnButtonMeasurementStart(); };
    app->PeriodicUpdate();  // the preview's sweep starts and pumps
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(app->Trace(), c.trace);
    app->MeasurementStop(1);
  }
}

TEST_F(PMDRunTest, StartLogsTheTenSettingsLines) {
  ASSERT_EQ(app->OnButtonMeasurementStart(), 0);
  std::vector<std::string> lines;
  bool from = false;
  for (const auto& line : m_log.LogLines()) {
    if (line.text == "MeasurementStart") from = true;
    if (from && lines.size() < 11) lines.push_back(line.text);
  }
  const std::vector<std::string> expected = {
      "MeasurementStart",
      "State_WavelengthStartDesired         = 1540.000",
      "State_WavelengthStopDesired          = 1541.000",
      "State_WavelengthStart                = 1537.000",
      "State_WavelengthStop                 = 1541.000",
      "State_SweepRateMain                  = 20.000",
      "State_PowerMain                      = 1.000",
      "State_UseRefFlag                     = 1",
      "State_PowerDynamic                   = 10.000",
      "UseLambdaLogging                     = 1",
      "UseAutoGain                          = 1",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(app->m_nProgress, 0);
}

// ---- Writes.

TEST_F(PMDRunTest, MeasurementSweepWritesInOrder) {
  GiveReference(1.0);
  m_model->SetVariable(0, 5, 0, 0x280);  // the clock-input bit goes, the rest stays
  ASSERT_EQ(app->OnButtonMeasurementStart(), 0);
  const int triggers = laser->driver->triggers;
  m_model->ClearWrites();
  app->PeriodicUpdate();  // prepare, then the sweep of state 1
  ASSERT_EQ(app->Trace(), "1/3");
  // 1537..1541 nm at 20 nm/s and 5 kHz.
  EXPECT_EQ(app->m_nSamples, 1000);
  const std::vector<std::string> block = {"3.3=2", "3.1=1537", "3.2=20", "3.6=4", "3.52=1e-14"};
  std::vector<std::string> expected;
  for (int pass = 0; pass < 2; ++pass) expected.insert(expected.end(), block.begin(), block.end());
  const std::vector<std::string> rest = {"3.12=1", "3.16=1000", "3.14=1", "3.45=6",
                                         "3.43=1", "0.5=128",   "3.14=0", "3.44=-1"};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Writes(), expected);
  EXPECT_EQ(SimPol().SamplingRates(), (std::vector<float>{5.0f, 5.0f, 5.0f, 5.0f}));
  // Armed with the run's mode, then triggered; "Progress" odd while armed.
  EXPECT_EQ(SimPol().ActiveModes().back(), 5);
  EXPECT_EQ(laser->driver->triggers, triggers + 1);
  EXPECT_EQ(app->m_nProgress, 1);
}

TEST_F(PMDRunTest, PreviewSweepWritesInOrder) {
  ASSERT_EQ(app->OnButtonMeasurementPreview(), 0);
  m_model->ClearWrites();
  app->PeriodicUpdate();
  ASSERT_EQ(app->Trace(), "5/0");
  // At the laser's fastest rate, 40 nm/s, over 1537..1541 nm.
  const std::vector<std::string> expected = {"3.3=2",    "3.1=1537", "3.2=40",  "3.6=1",  "3.52=1e-14", "3.12=1",
                                             "3.16=500", "3.14=0",   "3.44=-1", "3.45=1", "3.43=0"};
  EXPECT_EQ(Writes(), expected);
  EXPECT_EQ(SimPol().ActiveModes().back(), 1);
}

TEST_F(PMDRunTest, CompletedPreviewFillsTheDriversPreviewTable) {
  ASSERT_EQ(app->OnButtonMeasurementPreview(), 0);
  EXPECT_EQ(RunToIdle(), "3/0 5/0 0/0");
  EXPECT_EQ(app->previewResults, 1);
  // One row per sample, on the preview's sweep: 1537 nm on at 40 nm/s and
  // 5 kHz.
  const auto& table = driver->GetPreviewTable();
  ASSERT_EQ(table.size(), 100u);
  for (int k : {0, 1, 99}) {
    EXPECT_EQ(table[static_cast<size_t>(k)].value, driver->GetAcquisition().GetStokes(k).S0) << k;
    EXPECT_NEAR(table[static_cast<size_t>(k)].wavelength, 1537.0 + 0.008 * k, 1e-3) << k;
  }
}

TEST_F(PMDRunTest, TimedAcquisitionWithoutSweep) {
  GiveReference(1.0);
  app->Range(1540.0, 1541.0, 0.0);
  app->m_SamplingPeriod = 200.0;
  const int triggers = laser->driver->triggers;
  ASSERT_EQ(app->OnButtonMeasurementStart(), 0);
  m_model->ClearWrites();
  app->PeriodicUpdate();
  EXPECT_EQ(app->Trace(), "1/3");
  EXPECT_EQ(app->m_nSamples, 1000);  // 200 ms at 5 kHz
  EXPECT_EQ(WritesOf(3, 44), (std::vector<std::string>{"0"}));
  EXPECT_EQ(laser->driver->triggers, triggers);
  EXPECT_TRUE(HasLine("Setting Gain=0"));
}

TEST_F(PMDRunTest, StitchRule) {
  const struct {
    double dynamic;
    int stitches;
  } cases[] = {{10.0, 1}, {36.0, 6}, {41.0, 13}, {20.9, 1}, {21.0, 1}, {24.0, 2}};
  for (const auto& c : cases) {
    app->m_PowerDynamic = c.dynamic;
    EXPECT_EQ(app->StitchRule(1), c.stitches) << c.dynamic;
    for (int state : {4, 5, 7, 8, 10}) EXPECT_EQ(app->StitchRule(state), 1) << c.dynamic << " state " << state;
  }
}

TEST_F(PMDRunTest, ArmingFlagsAndResolution) {
  const struct {
    bool remote, referencePath, useReference, lambdaLogLoaded;
    double resolution;
    std::vector<std::string> flags, resolutionWrites;
  } cases[] = {
      {false, false, false, false, 0.5, {"18001"}, {"0.1"}},
      {true, false, false, false, 0.25, {"20049"}, {"0.025"}},      // + 0x800
      {false, true, false, false, 0.0, {"18129"}, {"0.008", "0"}},  // + 0x80
      {false, false, true, true, 0.3, {"18289"}, {"0.03"}},         // + 0x100 + 0x20
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags[0]);
    app->m_bRemotePolController = c.remote ? 1 : 0;
    app->m_nRunState = c.referencePath ? 7 : 1;
    app->m_bUseReference = c.useReference ? 1 : 0;
    app->m_Resolution = c.resolution;
    laser->SetLogLoaded(c.lambdaLogLoaded);
    driver->SetMeasurementMode(1);
    SimPol().QueueReadErrors({1541});
    m_model->ClearWrites();
    app->m_nProgress = 4;
    app->PollAcquisition();
    EXPECT_EQ(WritesOf(1, 8), c.flags);
    EXPECT_EQ(WritesOf(1, 17), (std::vector<std::string>{StrFormat("%g", c.resolution)}));
    EXPECT_EQ(WritesOf(1, 1), c.resolutionWrites);
    EXPECT_EQ(app->m_nProgress, 5);
    EXPECT_EQ(SimPol().ActiveModes().back(), 1);
  }
}

// ---- Polls and completion.

TEST_F(PMDRunTest, CompletionStoresTheSweep) {
  GiveReference(2.0);
  ASSERT_EQ(app->OnButtonMeasurementStart(), 0);
  app->PeriodicUpdate();
  ASSERT_EQ(app->Trace(), "1/3");
  const size_t before = m_events.DeviceEvents().size();
  app->PeriodicUpdate();
  EXPECT_EQ(app->Trace(), "0/0");
  auto* record = app->GetCurrentMeasurement(0);
  ASSERT_NE(record, nullptr);
  // In the instrument's PMD mode the plots show its evaluated records as a
  // PMD result, not the records copied into the Stokes record.
  EXPECT_EQ(record->GetRowCount(), 100);
  EXPECT_EQ(record->GetRowSize(), 64);
  EXPECT_EQ(record->GetProperties().GetDouble("TLSPower", 0.0), 1.0);
  EXPECT_EQ(app->m_nProgress, 2);
  // New data first, then the state.
  std::vector<uint32_t> masks = EventMasks();
  masks.erase(masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(before));
  auto data = std::find(masks.begin(), masks.end(), 2u);
  ASSERT_NE(data, masks.end());
  EXPECT_NE(std::find(data, masks.end(), 4u), masks.end());
  EXPECT_EQ(m_events.DeviceEvents()[before + static_cast<size_t>(data - masks.begin())].argument,
            reinterpret_cast<std::intptr_t>(static_cast<CObject*>(app.get())));
}

// A sweep's history file is written by a worker thread from a copy of the
// record: once written, it holds the result, which counts as unsaved.
TEST_F(PMDRunTest, CompletionKeepsTheSweepInTheHistory) {
  const std::string history = (m_folder.Path() / "history.tvb").string();
  m_environment.SetHistorySaveName(history);
  GiveReference(2.0);
  ASSERT_EQ(app->OnButtonMeasurementStart(), 0);
  app->PeriodicUpdate();
  app->PeriodicUpdate();
  ASSERT_EQ(app->Trace(), "0/0");
  app->WaitForHistory();
  CMeasurementGeneric* record = app->GetCurrentMeasurement(0);
  CMeasurementPMD kept;
  kept.SetMeasurementType(record->GetMeasurementType());
  ASSERT_EQ(kept.LoadFile(history), 0);
  EXPECT_EQ(kept.GetRowCount(), 100);
  EXPECT_EQ(app->GetUnsavedResult(), record);
}

TEST_F(PMDRunTest, RepeatKeepsSweepingWithProgressParity) {
  GiveReference(1.0);
  ASSERT_EQ(app->OnButtonMeasurementRepeat(), 0);
  app->PeriodicUpdate();
  ASSERT_EQ(app->Trace(), "1/3");
  EXPECT_EQ(app->m_nProgress, 1);
  app->PeriodicUpdate();  // complete: stays in 1
  EXPECT_EQ(app->Trace(), "1/3");
  EXPECT_EQ(app->m_nProgress, 2);
  SimPol().QueueReadErrors({1541});
  app->PeriodicUpdate();  // re-armed
  EXPECT_EQ(app->m_nProgress, 3);
  app->PeriodicUpdate();  // complete
  EXPECT_EQ(app->m_nProgress, 4);
  EXPECT_EQ(app->Trace(), "1/3");
  EXPECT_EQ(app->MeasurementStop(1), 0);
  EXPECT_EQ(app->Trace(), "0/0");
}

TEST_F(PMDRunTest, StatusesOfThePoll) {
  GiveReference(1.0);
  ASSERT_EQ(app->OnButtonMeasurementStart(), 0);
  app->PeriodicUpdate();
  ASSERT_EQ(app->Trace(), "1/3");
  // The sweep progress climbs by 1 and by 10 and wraps after 100.
  SimPol().QueueReadErrors(
      {1541, 1557, 1557, 1557, 1557, 1557, 1557, 1557, 1557, 1557, 1557, 1557, 1558, 1540, 1545, 1546, 1550, 1234});
  for (int poll = 0; poll < 18; ++poll) app->PollAcquisition();
  const std::vector<double> progress = m_status.StatusProgress();
  ASSERT_GE(progress.size(), 13u);
  const std::vector<double> expected = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 1, 2};
  EXPECT_EQ(std::vector<double>(progress.end() - 13, progress.end()), expected);
  EXPECT_EQ(app->Trace(), "1/3");
  std::vector<std::string> texts;
  for (const auto& status : m_status.StatusTexts()) texts.push_back(status.text);
  for (const char* text : {"Calculating", "Acquiring", "Measurement in progress", "Overrange", "Underrange"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;

  // Out of calibration range: the message, and the run ends.
  SimPol().QueueReadErrors({1538});
  app->PeriodicUpdate();
  EXPECT_EQ(app->Trace(), "0/0");
  EXPECT_EQ(
      MessageTexts(),
      (std::vector<std::string>{"The desired wavelength range is outside the calibration range of the polarimeter."}));
}

TEST_F(PMDRunTest, StoredReferenceAppendsATitledDataSet) {
  ASSERT_EQ(app->OnButtonMeasurementReference(), 0);
  app->PeriodicUpdate();
  ASSERT_EQ(app->Trace(), "7/2");
  app->m_bUseReference = 0;
  SimPol().QueueReadErrors({1560});
  app->PeriodicUpdate();
  EXPECT_EQ(app->Trace(), "0/0");
  ASSERT_EQ(app->GetDataSetCount(), 1);
  CPropertyList* properties = app->GetMeasurementProperties(0);
  ASSERT_NE(properties, nullptr);
  EXPECT_TRUE(std::regex_match(properties->GetStringEx("Title"), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")));
  EXPECT_EQ(properties->GetDouble("WavelengthStartDesired", 0), 1540.0);
  EXPECT_EQ(properties->GetDouble("WavelengthStop", 0), 1541.0);
  EXPECT_EQ(properties->GetDouble("SweepRate", 0), 20.0);
  EXPECT_EQ(properties->GetDouble("TLSPower", 0), 1.0);
  EXPECT_EQ(app->m_bUseReference, 1);
}

TEST_F(PMDRunTest, PowerNormalisationTouchesOnlyPowerRows) {
  GiveReference(2.0);
  app->m_nRunState = 1;
  auto fill = [](CMeasurementGeneric& record, int rows) {
    record.SetRowCount(rows);
    auto* values = reinterpret_cast<float*>(record.GetData());
    const int floats = record.GetRowSize() / 4;
    for (int i = 0; i < rows * floats; ++i) values[i] = 1.0f;
  };
  const struct {
    double runPower;
    bool pmdRows;
    float power;
  } cases[] = {
      {0.5, true, 4.0f},  // factor 2 / 0.5
      {0.0, true, 1.0f},  // no power: unchanged
      {std::numeric_limits<double>::quiet_NaN(), true, 1.0f},
      {0.5, false, 1.0f},  // rows of 14 floats: left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runPower);
    std::unique_ptr<CMeasurementGeneric> record;
    if (c.pmdRows)
      record = std::make_unique<CMeasurementPMD>();
    else
      record = std::make_unique<CMeasurementPMDMMME>();
    fill(*record, 3);
    app->m_RunPower = c.runPower;
    app->NormalisePower(*record);
    const auto* values = reinterpret_cast<const float*>(record->GetData());
    const int floats = record->GetRowSize() / 4;
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(values[row * floats + 4], c.power) << row;
      EXPECT_EQ(values[row * floats + 3], 1.0f) << row;
    }
  }
  EXPECT_TRUE(HasLine("Power normalisation skipped: the run's laser power is 0 mW"));
}

// ---- Emulation.

// The application on the emulated polarimeter, controller and laser, as the
// program runs it without instruments.
class PMDRunEmulationTest : public travo::test::InstrumentTest {
 protected:
  PMDRunEmulationTest() {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    m_chooser.SetCommonDataFolder(m_folder.Path().string() + "/");
  }
  // The devices' threads wait through the paced clock, which goes first.
  ~PMDRunEmulationTest() override { DeleteListedDevices(); }

  // Runs `call` while this thread moves the clock through the laser's
  // pauses; the call's result.
  template <class F>
  auto Paced(F call) {
    return travo::test::RunPaced(m_paced, call);
  }

  // The emulated polarimeter, controller and laser.
  struct Instruments {
    std::unique_ptr<CDevicePolarimeter> polarimeter = std::make_unique<CDevicePolarimeter>();
    std::unique_ptr<CDevicePolControllerDSP> controller = std::make_unique<CDevicePolControllerDSP>();
    std::unique_ptr<CDeviceTLS> laser = std::make_unique<CDeviceTLS>(0, std::string());
  };
  // Lists and offers them, the laser's queue pacing the clock; false when
  // the laser has no driver.
  bool Offer(Instruments& instruments) {
    if (instruments.laser->CreateDriver() != 0) return false;
    travo::test::ListAndOffer(m_chooser,
                              {instruments.polarimeter.get(), instruments.controller.get(), instruments.laser.get()});
    CDriverTLSGeneric* driver = instruments.laser->GetTLSDriver();
    m_paced.SetLaser(driver);
    return driver != nullptr;
  }

  // The application the catalogue makes under `className`; null when the
  // catalogue has none of that name.
  static std::unique_ptr<CDeviceGeneric> FromCatalogue(const std::string& className) {
    const auto& catalogue = ApplicationCatalogue();
    const auto entry = std::find_if(catalogue.begin(), catalogue.end(),
                                    [&](const CatalogueEntry& e) { return e.className == className; });
    if (entry == catalogue.end()) return nullptr;
    return std::unique_ptr<CDeviceGeneric>(CreateCatalogueApplication(*entry));
  }

  travo::OfferingAppDevices m_chooser;
  travo::ScopedAppDevices m_chooserScope{m_chooser};
  travo::test::LaserPacedClock m_paced{m_clock};
  travo::ScopedClock m_pacedScope{m_paced};
};

TEST_F(PMDRunEmulationTest, SingleMeasurementGivesARecord) {
  Instruments instruments;
  ASSERT_TRUE(Offer(instruments));
  std::unique_ptr<CDeviceGeneric> app(CreateCatalogueApplication(0));
  ASSERT_TRUE(app);
  app->ResetSettings();
  ASSERT_EQ(Paced([&] { return app->Activate(); }), 0);
  for (const char* command : {"SingleMeasurement", "TakeReference", "PreviewMeasurement", "RepeatMeasurement"}) {
    SCOPED_TRACE(command);
    const std::string name = command;
    const size_t eventsBefore = m_events.DeviceEvents().size();
    // The run's ticks, as the registry gives them, 100 ms apart (the
    // instrument's PMD mode takes the sweep's time), with the laser's
    // commands done between them; a repeat is stopped after its second
    // record.
    const auto outcome = Paced([&] {
      std::string reply;
      const int started = app->ExecuteCommand(command, nullptr, 0, reply);
      int ticks = 0;
      for (; started == 0 && ticks < 40 && app->IsBusy(); ++ticks) {
        app->PeriodicUpdate();
        m_paced.Sleep(100);
        if (name == "RepeatMeasurement" && app->ExecuteCommand("Get Progress", nullptr, 0, reply) == 0 && reply == "4")
          app->ExecuteCommand("StopMeasurement", nullptr, 0, reply);
      }
      std::string progress;
      app->ExecuteCommand("Get Progress", nullptr, 0, progress);
      return std::make_tuple(started, ticks, progress);
    });
    EXPECT_EQ(std::get<0>(outcome), 0);
    EXPECT_FALSE(app->IsBusy()) << std::get<1>(outcome) << " ticks";
    // New data: the preview's, then the sweep's, when the single
    // measurement first adjusts to the device.
    const auto masks = EventMasks();
    const auto newData = std::count(masks.begin() + static_cast<std::ptrdiff_t>(eventsBefore), masks.end(), 2u);
    if (name == "SingleMeasurement") {
      EXPECT_EQ(newData, 2);
    }
    if (name == "SingleMeasurement" || name == "RepeatMeasurement") {
      CMeasurementGeneric* record = app->GetCurrentMeasurement(0);
      ASSERT_NE(record, nullptr);
      EXPECT_GT(record->GetRowCount(), 0);
      EXPECT_EQ(std::get<2>(outcome), name == "SingleMeasurement" ? "2" : "4");
    }
  }
  EXPECT_EQ(Paced([&] { return app->Deactivate(); }), 0);
  m_chooser.RemoveDevice(app.get());
}

// The application with its run phase in reach.
class PhasedPMD : public CAlgorithmPMDAdvanced {
 public:
  using CAlgorithmPMDAdvanced::kStateLaserSettle;
  using CAlgorithmPMDAdvanced::m_nRunState;
};

// The laser's power set-up before the sweep waits for the laser over the
// run's ticks: a Stop in that wait ends the run before any sweep, and the
// next start runs to a record.
TEST_F(PMDRunEmulationTest, AStopWhileTheLaserSettlesEndsTheRunBeforeItsSweep) {
  Instruments instruments;
  ASSERT_TRUE(Offer(instruments));
  auto app = std::make_unique<PhasedPMD>();
  m_chooser.AddDevice(app.get());
  ASSERT_EQ(Paced([&] { return app->Activate(); }), 0);

  // Ticks 100 ms apart until the run leaves `state` or ends; the ticks.
  auto tickWhile = [&](auto holds) {
    int ticks = 0;
    for (; ticks < 40 && app->IsBusy() && holds(); ++ticks) {
      app->PeriodicUpdate();
      m_paced.Sleep(100);
    }
    return ticks;
  };
  const auto stopped = Paced([&] {
    std::string reply;
    const int started = app->ExecuteCommand("SingleMeasurement", nullptr, 0, reply);
    tickWhile([&] { return app->m_nRunState != PhasedPMD::kStateLaserSettle; });
    const int phase = app->m_nRunState;
    // The phase lasts over more than one tick: the laser's settling time.
    app->PeriodicUpdate();
    const int next = app->m_nRunState;
    app->ExecuteCommand("StopMeasurement", nullptr, 0, reply);
    return std::make_tuple(started, phase, next, app->IsBusy(), app->m_nRunState);
  });
  EXPECT_EQ(std::get<0>(stopped), 0);
  EXPECT_EQ(std::get<1>(stopped), PhasedPMD::kStateLaserSettle);
  EXPECT_EQ(std::get<2>(stopped), PhasedPMD::kStateLaserSettle);
  EXPECT_FALSE(std::get<3>(stopped)) << "the run goes on after its Stop";
  EXPECT_EQ(std::get<4>(stopped), 0);

  const auto again = Paced([&] {
    std::string reply;
    const int started = app->ExecuteCommand("SingleMeasurement", nullptr, 0, reply);
    const int ticks = tickWhile([] { return true; });
    return std::make_tuple(started, ticks);
  });
  EXPECT_EQ(std::get<0>(again), 0);
  EXPECT_FALSE(app->IsBusy()) << std::get<1>(again) << " ticks";
  CMeasurementGeneric* record = app->GetCurrentMeasurement(0);
  ASSERT_NE(record, nullptr);
  EXPECT_GT(record->GetRowCount(), 0);
  EXPECT_EQ(Paced([&] { return app->Deactivate(); }), 0);
  m_chooser.RemoveDevice(app.get());
}

// Every start road of the family checks, before it answers, what would
// refuse the run at its first tick: a power the laser cannot give at a fixed
// wavelength answers 17 and runs nothing; the record shown stays, and a kind
// with "LastEvalError" keeps the refusal's code there. At a power the laser
// gives, the same start runs.
TEST_F(PMDRunEmulationTest, ARefusedStartAnswersItsCodeAndKeepsTheRecord) {
  const struct {
    const char* className;
    bool alwaysStepped;  // refuses "Set SweepRate": every step is at a fixed wavelength
    bool hasEvalError;
  } kinds[] = {{"CAlgorithmPMDAdvanced", false, false},
               {"CAlgorithmPDL", false, true},
               {"CAlgorithmSOPSweep", false, false},
               {"CAlgorithmPMDStepped", true, true}};
  const char* const starts[] = {"SingleMeasurement", "RepeatMeasurement", "SerialMeasurement", "PreviewMeasurement",
                                "TakeReference"};
  travo::RecordingAppStatus status;
  travo::ScopedAppStatus statusScope{status};
  Instruments instruments;
  ASSERT_TRUE(Offer(instruments));
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.className);
    std::unique_ptr<CDeviceGeneric> app = FromCatalogue(kind.className);
    ASSERT_TRUE(app);
    app->ResetSettings();
    ASSERT_EQ(Paced([&] { return app->Activate(); }), 0);
    if (!kind.alwaysStepped) {
      EXPECT_EQ(Command(*app, "Set SweepRate,0"), 0);
    }
    EXPECT_EQ(Command(*app, "Set TLSPower,5000"), 0);
    const CMeasurementGeneric* record = app->GetCurrentMeasurement(0);
    const int rowsBefore = record ? record->GetRowCount() : -1;
    for (const char* start : starts) {
      SCOPED_TRACE(start);
      const size_t shown = status.StatusTexts().size();
      EXPECT_EQ(Paced([&] { return Command(*app, start); }), 17);
      EXPECT_FALSE(app->IsBusy());
      EXPECT_EQ(Get(*app, "Busy"), "0");
      const auto texts = status.StatusTexts();
      ASSERT_GT(texts.size(), shown) << "the refusal is not told";
      EXPECT_EQ(texts.back().text, "Please reduce TLS power. The maximum power is 10.00 dBm.");
      if (kind.hasEvalError)
        EXPECT_EQ(Get(*app, "LastEvalError"), "17");
      else
        EXPECT_EQ(Command(*app, "Get LastEvalError"), 17) << "no such property";
      record = app->GetCurrentMeasurement(0);
      EXPECT_EQ(record ? record->GetRowCount() : -1, rowsBefore);
    }
    // The same start at a power the laser gives runs.
    EXPECT_EQ(Command(*app, "Set TLSPower,1"), 0);
    EXPECT_EQ(Paced([&] { return Command(*app, "SingleMeasurement"); }), 0);
    EXPECT_TRUE(app->IsBusy());
    EXPECT_EQ(Paced([&] { return Command(*app, "StopMeasurement"); }), 0);
    EXPECT_EQ(Paced([&] { return app->Deactivate(); }), 0);
    m_chooser.RemoveDevice(app.get());
  }
}

// An instrument the application holds that was deactivated under it (its
// own "DeActivate") never answers again. Every start road answers its code
// (74 the polarimeter, 76 the laser) before anything runs and names it on
// the status line; a run that loses it ends at once as a Stop ends it, with
// its code in "LastEvalError" where the kind has one. The record shown stays
// as it was throughout.
TEST_F(PMDRunEmulationTest, AnInstrumentNoLongerActiveRefusesTheStartAndEndsTheRun) {
  const struct {
    const char* className;
    bool hasEvalError;
  } kinds[] = {{"CAlgorithmPMDAdvanced", false},
               {"CAlgorithmPDL", true},
               {"CAlgorithmSOPSweep", false},
               {"CAlgorithmPMDStepped", true}};
  const char* const starts[] = {"SingleMeasurement", "RepeatMeasurement", "SerialMeasurement", "PreviewMeasurement",
                                "TakeReference"};
  travo::RecordingAppStatus status;
  travo::ScopedAppStatus statusScope{status};
  Instruments instruments;
  ASSERT_TRUE(Offer(instruments));
  struct Held {
    CDeviceGeneric* instrument;
    int code;
  };
  const Held held[] = {{instruments.polarimeter.get(), 74}, {instruments.laser.get(), 76}};
  for (const Held& h : held) ASSERT_EQ(h.instrument->SetTargetName("1"), 0);
  auto lastStatus = [&] { return status.StatusTexts().empty() ? std::string() : status.StatusTexts().back().text; };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.className);
    std::unique_ptr<CDeviceGeneric> app = FromCatalogue(kind.className);
    ASSERT_TRUE(app);
    app->ResetSettings();
    ASSERT_EQ(Paced([&] { return app->Activate(); }), 0);
    auto rows = [&] {
      const CMeasurementGeneric* record = app->GetCurrentMeasurement(0);
      return record ? record->GetRowCount() : -1;
    };
    const int rowsBefore = rows();
    for (const Held& h : held) {
      const std::string name = h.instrument->GetTargetName();
      SCOPED_TRACE(name);
      ASSERT_EQ(Paced([&] { return h.instrument->Deactivate(); }), 0);
      for (const char* start : starts) {
        SCOPED_TRACE(start);
        EXPECT_EQ(Paced([&] { return Command(*app, start); }), h.code);
        EXPECT_FALSE(app->IsBusy());
        EXPECT_EQ(lastStatus().rfind(name + " is not active.", 0), 0u) << lastStatus();
        if (kind.hasEvalError) {
          EXPECT_EQ(Get(*app, "LastEvalError"), std::to_string(h.code));
        }
        EXPECT_EQ(rows(), rowsBefore);
      }
      ASSERT_EQ(Paced([&] { return h.instrument->Activate(); }), 0);

      // Lost while a repeated run goes: the next tick ends it.
      const auto outcome = Paced([&] {
        const int started = Command(*app, "RepeatMeasurement");
        for (int tick = 0; tick < 2; ++tick) {
          app->PeriodicUpdate();
          m_paced.Sleep(100);
        }
        const bool ran = app->IsBusy();
        const int shown = rows();
        h.instrument->Deactivate();
        app->PeriodicUpdate();
        return std::make_tuple(started, ran, app->IsBusy(), shown);
      });
      EXPECT_EQ(std::get<0>(outcome), 0);
      EXPECT_TRUE(std::get<1>(outcome)) << "the run went";
      EXPECT_FALSE(std::get<2>(outcome)) << "the run goes on without its instrument";
      EXPECT_EQ(lastStatus(), "Measurement stopped: " + name + " is not active any more.");
      if (kind.hasEvalError) {
        EXPECT_EQ(Get(*app, "LastEvalError"), std::to_string(h.code));
      }
      EXPECT_EQ(rows(), std::get<3>(outcome));
      ASSERT_EQ(Paced([&] { return h.instrument->Activate(); }), 0);
    }
    EXPECT_EQ(Paced([&] { return app->Deactivate(); }), 0);
    m_chooser.RemoveDevice(app.get());
  }
}

}  // namespace
