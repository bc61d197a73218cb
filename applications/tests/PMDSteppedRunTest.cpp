// The stepped run on the simulated polarimeter ("USB::P9") with a scripted
// stepping laser: the wavelengths the plan acquires and stores, the path
// alternation and phase locking with the internal reference, the SOP tables
// of the evaluation, and the raw series files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgorithmPMDStepped.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "MeasurementPMD.h"
#include "MeasurementSeries.h"
#include "PMDFamilyTestSupport.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"

namespace {

namespace fs = std::filesystem;
using travo::StrFormat;

// A laser that notes its steps and wavelength settings; busy while asked,
// and after each step for `settlePolls` questions. Waiting for it (on the
// GUI thread) lets it settle at once, and is counted.
class StepDriver : public travo::test::ScriptedLaserDriver {
 public:
  int TriggerStep() override {
    ++steps;
    settling = settlePolls;
    return 0;
  }
  int IsAbortSignalled() override {
    if (settling > 0) {
      --settling;
      return 1;
    }
    return busy;
  }
  int WaitForAccess() override {
    ++waits;
    settling = 0;
    return 0;
  }
  int steps = 0;
  int busy = 0;
  int settlePolls = 0;
  int settling = 0;
  int waits = 0;
};

class StepLaser : public CDeviceTLS {
 public:
  StepLaser() {
    auto owned = std::make_unique<StepDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  StepDriver* driver;
};

// The application with its devices bound; the set-up checks answer 0 so that
// the run alone is under test.
class StepRun : public travo::test::BoundApp<CAlgorithmPMDStepped> {
 public:
  int CheckSweepPreconditions() override { return 0; }
  int CheckTLSPowerRange(int) override { return 0; }
  int CheckPatchcordForReference() override { return 0; }
  int SaveAllReferences() override {
    ++referenceSaves;
    return 0;
  }
  int UpdateState() override { return 0; }
  int MeasurementStartSub(int state, int argument) override {
    starts.push_back(state);
    return CAlgorithmPMDStepped::MeasurementStartSub(state, argument);
  }

  // A measurement (plan 3) or reference (plan 2) run from its preparation.
  void Start(bool reference) {
    m_nRunPlan = reference ? 2 : 3;
    m_nRunState = reference ? 8 : 2;
  }
  std::vector<double> Wavelengths(CMeasurementSeries& series) const {
    std::vector<double> out;
    for (int i = 0; i < series.GetCount(); ++i)
      out.push_back(series.GetAt(i)->GetProperties().GetDouble("Wavelength", -1.0));
    return out;
  }

  using CAlgorithmPMDStepped::m_bExternalTriggerActive;
  using CAlgorithmPMDStepped::m_bListMode;
  using CAlgorithmPMDStepped::m_bRepeatMode;
  using CAlgorithmPMDStepped::m_bUseReference;
  using CAlgorithmPMDStepped::m_MinSyncPower;
  using CAlgorithmPMDStepped::m_nCurrentDataSet;
  using CAlgorithmPMDStepped::m_nLastEvalError;
  using CAlgorithmPMDStepped::m_nProgress;
  using CAlgorithmPMDStepped::m_nRunPlan;
  using CAlgorithmPMDStepped::m_nRunState;
  using CAlgorithmPMDStepped::m_nSequenceLength;
  using CAlgorithmPMDStepped::m_PowerScale;
  using CAlgorithmPMDStepped::m_SamplingPeriod;
  using CAlgorithmPMDStepped::m_SteppedReferenceData;
  using CAlgorithmPMDStepped::m_SweepData;
  using CAlgorithmPMDStepped::m_SweepStart;
  using CAlgorithmPMDStepped::m_SweepStop;
  using CAlgorithmPMDStepped::m_TestWavelengths;
  using CAlgorithmPMDStepped::m_WavelengthStartDesired;
  using CAlgorithmPMDStepped::m_WavelengthStep;
  using CAlgorithmPMDStepped::m_WavelengthStopDesired;

  int referenceSaves = 0;
  std::vector<int> starts;  // the states MeasurementStartSub was called with
};

class PMDSteppedRunTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    ASSERT_EQ(Activate(), 0);
    SimPol().SetTotalSamples(24);
    laser = Listed<StepLaser>();
    ASSERT_EQ(laser->driver->Connect(), 0);
    app = std::make_unique<StepRun>();
    app->Bind(device, laser);
    Grid(1530.0, 1560.0, 5.0);
  }
  void TearDown() override {
    app.reset();
    PolarimeterDeviceTest::TearDown();
  }
  void Grid(double start, double stop, double step) {
    app->m_WavelengthStep = step;
    app->SetWavelengthStartDesired(start);
    app->SetWavelengthStopDesired(stop);
  }
  // Ticks until the run is idle; the number of ticks.
  // The polarimeter answers "not armed" to the first poll of each step, so
  // the run arms it, and the record to the next.
  int RunToIdle(int limit = 400) {
    int ticks = 0;
    bool armed = false;
    for (; ticks < limit && app->IsBusy(); ++ticks) {
      if ((app->m_nRunState == 1 || app->m_nRunState == 7) && !app->IsRecordComplete()) {
        if (!armed) SimPol().QueueReadErrors({0x605});
        armed = !armed;
      }
      // The instrument reports its own synchronisation state each time.
      if (syncWord >= 0) m_model->SetVariable(3, 58, 0, syncWord);
      app->PeriodicUpdate();
    }
    return ticks;
  }
  std::vector<float> FloatWritesOf(int group, int id) const {
    std::vector<float> out;
    for (const auto& w : m_model->WritesOf(group, id, 0)) out.push_back(w.Float());
    return out;
  }
  std::vector<int> IntWritesOf(int group, int id) const {
    std::vector<int> out;
    for (const auto& w : m_model->WritesOf(group, id, 0)) out.push_back(w.Int());
    return out;
  }
  // The summed S0 of the simulated polarimeter's records (24 samples).
  static double RecordPower() {
    double sum = 0.0;
    for (int k = 0; k < 24; ++k) sum += travo::sim::SimVelkPolarimeter::Sample(k)[0];
    return sum;
  }
  bool Logged(const std::string& text) const {
    for (const auto& line : m_log.LogLines())
      if (line.text == text) return true;
    return false;
  }

  int syncWord = -1;
  travo::RecordingAppStatus m_status;
  travo::ScopedAppStatus m_statusScope{m_status};
  StepLaser* laser = nullptr;
  std::unique_ptr<StepRun> app;
};

// ---- The plan.

TEST_F(PMDSteppedRunTest, GridStoresEveryStepButTheLast) {
  const struct {
    int external;
    std::vector<double> stored;
    std::vector<float> polarimeterWavelengths;
  } cases[] = {
      // The laser moves after each stored record; the acquisition at 1560
      // ends the run.
      {0, {1525, 1530, 1535, 1540, 1545, 1550, 1555}, {1525, 1530, 1535, 1540, 1545, 1550, 1555, 1560}},
      // The laser's trigger starts each acquisition one step on.
      {1, {1530, 1535, 1540, 1545, 1550, 1555}, {1530, 1535, 1540, 1545, 1550, 1555, 1560}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.external);
    Grid(1530.0, 1560.0, 5.0);
    m_model->ClearWrites();
    laser->driver->steps = 0;
    app->m_bExternalTriggerActive = c.external;
    app->Start(false);
    RunToIdle();
    EXPECT_EQ(app->m_nRunState, 0);
    EXPECT_EQ(app->m_nRunPlan, 0);
    // The stop becomes the grid's: half a step beyond the last grid point.
    EXPECT_DOUBLE_EQ(app->m_WavelengthStopDesired, 1562.5);
    EXPECT_DOUBLE_EQ(app->m_SweepStop, 1562.5);
    EXPECT_EQ(app->Wavelengths(app->GetDeviceSeries()), c.stored);
    std::vector<float> armed = FloatWritesOf(3, 1);
    ASSERT_GE(armed.size(), c.polarimeterWavelengths.size());
    // The base's sweep set-up writes the sweep start twice before the steps.
    armed.erase(armed.begin(), armed.end() - static_cast<long>(c.polarimeterWavelengths.size()));
    EXPECT_EQ(armed, c.polarimeterWavelengths);
    EXPECT_EQ(laser->driver->steps, static_cast<int>(c.stored.size()) + c.external);
    EXPECT_EQ(IntWritesOf(3, 3).back(), c.external ? 3 : 0);
  }
}

TEST_F(PMDSteppedRunTest, ListPlanEndsAtTheDuplicateUnstored) {
  app->m_bListMode = 1;
  app->m_TestWavelengths = {"1550.000", "1550.010", "1550.020", "1550.020"};
  app->Start(false);
  RunToIdle();
  EXPECT_EQ(app->m_nRunState, 0);
  EXPECT_EQ(laser->driver->wavelengths, (std::vector<double>{1550.0, 1550.01, 1550.02, 1550.02}));
  // The first record carries the wavelength set when the run began.
  const std::vector<double> stored = app->Wavelengths(app->GetDeviceSeries());
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_DOUBLE_EQ(stored[1], 1550.01);
  EXPECT_DOUBLE_EQ(stored[2], 1550.02);
}

TEST_F(PMDSteppedRunTest, ARunEndsByStoringAReferenceOrByRepeating) {
  // Both in repeat mode: a reference run never repeats, a measurement run
  // starts its next repetition through MeasurementStartSub(1).
  const struct {
    bool reference;
    std::vector<int> starts;
    int runState;
    int referenceSaves;
    int dataSets;
  } cases[] = {{true, {7}, 0, 1, 1}, {false, {1, 1}, 1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference ? "reference" : "measurement");
    app = std::make_unique<StepRun>();
    app->Bind(device, laser);
    Grid(1530.0, 1540.0, 5.0);
    app->m_bRepeatMode = 1;
    app->m_bUseReference = 0;
    const size_t shownBefore = m_status.StatusTexts().size();
    app->Start(c.reference);
    // Up to the end of the first run (a repetition keeps the run busy).
    for (int ticks = 0; ticks < 400 && app->IsBusy() && app->starts.size() < 2; ++ticks) {
      if ((app->m_nRunState == 1 || app->m_nRunState == 7) && !app->IsRecordComplete() && ticks % 2 == 0)
        SimPol().QueueReadErrors({0x605});
      app->PeriodicUpdate();
    }
    EXPECT_EQ(app->starts, c.starts);
    EXPECT_EQ(app->m_nRunState, c.runState);
    EXPECT_EQ(app->referenceSaves, c.referenceSaves);
    ASSERT_EQ(app->GetDataSetCount(), c.dataSets);
    bool stored = false;
    const auto texts = m_status.StatusTexts();
    for (size_t i = shownBefore; i < texts.size(); ++i) stored = stored || texts[i].text == "Reference Stored";
    EXPECT_EQ(stored, c.reference);
    if (!c.reference) continue;
    EXPECT_EQ(app->m_bUseReference, 1);
    CAlgorithmPMDAdvanced::DataSet* set = app->GetDataSet(0);
    ASSERT_TRUE(set && set->series);
    EXPECT_EQ(app->Wavelengths(*set->series), (std::vector<double>{1525, 1530, 1535}));
    // Titled with the time of the run, "%Y/%m/%d %H:%M:%S".
    std::string title;
    set->series->GetProperties().GetString("Title", title);
    ASSERT_EQ(title.size(), 19u) << title;
    EXPECT_EQ(title.substr(4, 1) + title.substr(7, 1) + title.substr(10, 1) + title.substr(13, 1) + title.substr(16, 1),
              "// ::");
  }
}

// Each step is dated by its own acquisition and the run by its first step:
// two runs a second apart carry two times, each inside its own run (the
// table the evaluation dates its result by had none at all).
TEST_F(PMDSteppedRunTest, StepsAndTheirRunAreDatedByTheirOwnAcquisitions) {
  // Long enough records for the step tables (R + q = 66 samples).
  SimPol().SetTotalSamples(100);
  auto localText = [](double seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&when, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text);
  };
  double previous = 0.0;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // The wall clock stamps whole seconds: the second run starts in a later
    // one than the first run ended in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (static_cast<double>(std::time(nullptr)) <= previous && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto before = static_cast<double>(std::time(nullptr));
    ASSERT_GT(before, previous);
    Grid(1530.0, 1545.0, 5.0);
    app->Start(false);
    RunToIdle();
    const auto after = static_cast<double>(std::time(nullptr));
    ASSERT_EQ(app->m_nRunState, 0);
    CMeasurementSeries& steps = app->GetDeviceSeries();
    ASSERT_GT(steps.GetCount(), 0);
    for (int i = 0; i < steps.GetCount(); ++i) {
      SCOPED_TRACE(i);
      const CPropertyList& step = steps.GetAt(i)->GetProperties();
      const double taken = step.GetDouble("TimeCount", 0.0);
      EXPECT_GE(taken, before);
      EXPECT_LE(taken, after);
      EXPECT_EQ(step.GetStringEx("Date"), localText(taken));
    }
    const CPropertyList& table = app->m_SweepData.GetProperties();
    const double first = steps.GetAt(0)->GetProperties().GetDouble("TimeCount", 0.0);
    EXPECT_EQ(table.GetDouble("TimeCount", 0.0), first);
    EXPECT_EQ(table.GetStringEx("Date"), localText(first));
    previous = after;
  }
}

// A laser that takes a while to settle after each step: the run does not
// wait for it on the GUI thread but shows "Waiting for TLS" with the
// wavelength on the ticks it takes, the bar the share of the plan done, and
// still stores every step.
TEST_F(PMDSteppedRunTest, ASettlingLaserIsWaitedForOnLaterTicks) {
  for (int external : {0, 1}) {
    SCOPED_TRACE(external);
    Grid(1530.0, 1560.0, 5.0);
    laser->driver->waits = 0;
    laser->driver->settlePolls = 1;
    app->m_bExternalTriggerActive = external;
    app->Start(false);
    RunToIdle();
    EXPECT_EQ(app->m_nRunState, 0);
    EXPECT_EQ(laser->driver->waits, 0);
    EXPECT_EQ(app->GetDeviceSeries().GetCount(), external ? 6 : 7);
    bool waited = false;
    for (const auto& text : m_status.StatusTexts())
      waited = waited || text.text.rfind("Waiting for TLS (WL=15", 0) == 0;
    EXPECT_TRUE(waited);
    const std::vector<double> progress = m_status.StatusProgress();
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(*std::max_element(progress.begin(), progress.end()), 70.0);
    EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 100.0);
  }
}

TEST_F(PMDSteppedRunTest, BusyLaserHoldsTheRun) {
  laser->driver->busy = 1;
  app->Start(false);
  app->PeriodicUpdate();
  for (int tick = 0; tick < 3; ++tick) {
    SimPol().QueueReadErrors({0x605});
    app->PeriodicUpdate();
  }
  EXPECT_EQ(app->m_nRunState, 1);
  EXPECT_EQ(m_status.StatusTexts().back().text, "Waiting for TLS (WL=1525.000)");
  EXPECT_EQ(app->GetDeviceSeries().GetCount(), 0);
}

// ---- Statuses.

TEST_F(PMDSteppedRunTest, OverrangeAtTheHighestGainSwitchesAutoGainOff) {
  app->Start(false);
  app->PeriodicUpdate();  // prepared
  for (int gain : {5, 13}) {
    SCOPED_TRACE(gain);
    ASSERT_EQ(driver->SetGain(0, gain), 0);
    m_model->ClearWrites();
    SimPol().QueueReadErrors({0x609});
    app->PeriodicUpdate();
    EXPECT_EQ(IntWritesOf(3, 14), gain == 13 ? std::vector<int>{0} : std::vector<int>{});
    EXPECT_EQ(app->m_nRunState, 1);
  }
}

TEST_F(PMDSteppedRunTest, WavelengthOutOfRangeStopsTheRun) {
  app->Start(false);
  app->PeriodicUpdate();
  SimPol().QueueReadErrors({0x602});
  app->PeriodicUpdate();
  EXPECT_EQ(app->m_nRunState, 0);
  EXPECT_EQ(MessageTexts().back(), "The desired wavelength range is outside the calibration range of the polarimeter.");
}

// ---- Evaluation.

// Step records of `samples` samples each: sample i of record k is
// (1 + k, i % 7, 0.5 * k, -(i % 5)).
void FillSeries(CMeasurementSeries& series, int records, int samples, double start, double step) {
  series.RemoveAll();
  for (int k = 0; k < records; ++k) {
    CMeasurementSOP record;
    record.SetRowCount(samples);
    CStokesVector* rows = record.GetStokesRows();
    for (int i = 0; i < samples; ++i)
      rows[i] = CStokesVector(1.0f + k, static_cast<float>(i % 7), 0.5f * k, -static_cast<float>(i % 5));
    record.GetProperties().SetDouble("Wavelength", start + k * step);
    series.Add(record);
  }
  series.GetProperties().SetDouble("WavelengthStart", start);
  series.GetProperties().SetDouble("WavelengthStep", step);
  series.GetProperties().SetDouble("MainSamplingRate", 10.0);
}

TEST_F(PMDSteppedRunTest, SOPTablesAreThePeriodMeansAfterTheSkippedSamples) {
  // The model (python3 with numpy), q = 6, R = 10 * 6 samples skipped:
  //   s = np.arange(n); x = s % 7; z = -(s % 5); periods = min(1000, (n - 60) // 6)
  //   [x[60 + np.arange(periods) * 6 + j].mean() for j in range(6)]   (and z)
  // n = 100 (6 periods):
  //   x: 2.6666666666666665, 2.5, 3.5, 3.3333333333333335, 3.1666666666666665, 3.0
  //   z: -1.6666666666666667, -1.8333333333333333, -2.0, -2.1666666666666665, -2.3333333333333335,
  //      -1.6666666666666667
  // n = 6066 (1000 periods, capped): x for j = 0: 2.998 (all 1010 periods would give 3.0)
  const double s1[] = {2.6666666666666665, 2.5, 3.5, 3.3333333333333335, 3.1666666666666665, 3.0};
  const double s3[] = {-1.6666666666666667, -1.8333333333333333, -2.0,
                       -2.1666666666666665, -2.3333333333333335, -1.6666666666666667};
  FillSeries(app->GetDeviceSeries(), 3, 100, 1525.0, 5.0);
  app->PreprocessSweepData();
  EXPECT_EQ(app->m_nLastEvalError, 0);
  CMeasurementSOP& table = app->m_SweepData;
  ASSERT_EQ(table.GetRowCount(), 18);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 6; ++j) {
      const CStokesVector row = table.GetStokes(k * 6 + j);
      EXPECT_NEAR(row.S0, 1.0 + k, 1e-6);
      EXPECT_NEAR(row.S1, s1[j], 1e-5);
      EXPECT_NEAR(row.S2, 0.5 * k, 1e-6);
      EXPECT_NEAR(row.S3, s3[j], 1e-5);
    }
  EXPECT_DOUBLE_EQ(table.GetWavelengthStart(), 1525.0);
  EXPECT_DOUBLE_EQ(table.GetWavelengthStep(), 5.0 / 6);
  EXPECT_EQ(table.GetProperties().GetInt("IsStepped", 0), 1);
  EXPECT_EQ(table.GetProperties().GetDouble("SweepRate", -1.0), 0.0);

  FillSeries(app->GetDeviceSeries(), 1, 6066, 1525.0, 5.0);
  app->PreprocessSweepData();
  EXPECT_NEAR(app->m_SweepData.GetStokes(0).S1, 2.998, 1e-5);
}

TEST_F(PMDSteppedRunTest, ShortRecordsStopTheEvaluationAndSayWhy) {
  // A device record shorter than R + q = 66 samples, then a reference
  // record; the text names the first short record, its samples against
  // those needed, and what to change: at 10 kHz a sampling period below
  // 6.6 ms cannot give them, a longer one asked for enough.
  const std::string head = "The measurement could not be evaluated. Step record ";
  const std::string need =
      " the evaluation skips the first 60 of every step record and needs a whole sequence of 6 controller states "
      "after them, 66 samples in all.";
  const struct {
    int deviceSamples;
    int referenceSamples;
    double period;  // ms, the sampling period set
    int error;
    std::string text;  // the status message, the customer log
  } cases[] = {
      {100, 100, 10.0, 0, ""},
      {65, 100, 10.0, 17,
       head + "3 of 3 (device path, 1535.000 nm) holds 65 samples;" + need +
           " The polarimeter gave fewer than the 100 samples asked for; measure again."},
      {20, 100, 2.0, 17,
       head + "3 of 3 (device path, 1535.000 nm) holds 20 samples;" + need +
           " At 10 kHz that takes a sampling period of at least 6.60 ms (it is 2 ms)."},
      {100, 65, 6.5, 17,
       head + "1 of 2 (internal-reference path, 1525.000 nm) holds 65 samples;" + need +
           " At 10 kHz that takes a sampling period of at least 6.60 ms (it is 6.5 ms)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StrFormat("%d/%d", c.deviceSamples, c.referenceSamples));
    app->m_SamplingPeriod = c.period;
    FillSeries(app->GetDeviceSeries(), 2, 100, 1525.0, 5.0);
    FillSeries(app->GetReferenceSeries(), 2, c.referenceSamples, 1525.0, 5.0);
    CMeasurementSeries shortened;
    FillSeries(shortened, 3, c.deviceSamples, 1525.0, 5.0);
    app->GetDeviceSeries().Add(*shortened.GetAt(2));
    app->GetResultMeasurement().SetRowCount(5);
    const size_t shownBefore = m_status.StatusTexts().size();
    app->PreprocessSweepData();
    EXPECT_EQ(app->m_nLastEvalError, c.error);
    app->PrepareResultDataSets();
    const auto shown = m_status.StatusTexts();
    if (c.error != 0) {
      EXPECT_EQ(app->GetResultMeasurement().GetRowCount(), 0);
      EXPECT_EQ(app->GetEvaluation().GetStatus(), 17);  // what "LastEvalError" answers
      ASSERT_GT(shown.size(), shownBefore);
      EXPECT_EQ(shown.back().text, c.text);
      EXPECT_TRUE(Logged(c.text));
    } else {
      for (size_t i = shownBefore; i < shown.size(); ++i) EXPECT_EQ(shown[i].text.rfind(head, 0), std::string::npos);
    }
  }
}

// A run whose evaluation fails (the simulated step records of 24 samples
// are too short for the SOP tables) ends first: the box that says why comes
// only once the run's tick has returned with the run over, so it holds
// neither the run nor a script waiting for its end. The box waits while the
// application's own code runs (messages pumped in a later tick); a second
// run failing alike asks again, once.
TEST_F(PMDSteppedRunTest, ARunWithoutAResultEndsBeforeItsBox) {
  travo::ManualGuiDispatcher gui;
  travo::ScopedGuiDispatcher guiScope{gui};
  const std::string why = "The measurement could not be evaluated. Step record 1 of ";
  const struct {
    const char* name;
    bool firstInsideOwnCode;  // the posted box first comes while a tick runs
  } cases[] = {{"after the tick", false}, {"inside a later tick", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result of a run before, with its summary.
    CMeasurementPMD& result = app->GetResultMeasurement();
    result.SetRowCount(5);
    result.GetProperties().SetString("Date", "2020/01/01 00:00:00");
    result.GetProperties().SetDouble("PMD", 0.4);
    const size_t boxes = MessageTexts().size();
    app->Start(false);
    RunToIdle();
    ASSERT_FALSE(app->IsBusy());
    EXPECT_EQ(app->m_nLastEvalError, 17);
    EXPECT_EQ(app->GetEvaluation().GetStatus(), 17);
    EXPECT_EQ(result.GetRowCount(), 0);
    EXPECT_EQ(result.GetProperties().Find("Date"), nullptr);
    EXPECT_EQ(result.GetProperties().Find("PMD"), nullptr);
    // Told at once where a script reads it, the box not yet.
    ASSERT_FALSE(m_status.StatusTexts().empty());
    EXPECT_EQ(m_status.StatusTexts().back().text.rfind(why, 0), 0u) << m_status.StatusTexts().back().text;
    EXPECT_EQ(MessageTexts().size(), boxes);
    if (c.firstInsideOwnCode) {
      {
        CDeviceGeneric::OwnCodeScope running(*app);
        gui.RunPending();
      }
      EXPECT_EQ(MessageTexts().size(), boxes);
      app->PeriodicUpdate();  // the next tick posts it again
    }
    gui.RunPending();
    ASSERT_EQ(MessageTexts().size(), boxes + 1);
    EXPECT_EQ(MessageTexts().back().rfind(why, 0), 0u) << MessageTexts().back();
    app->PeriodicUpdate();
    gui.RunPending();
    EXPECT_EQ(MessageTexts().size(), boxes + 1) << "told once";
  }
}

// ---- Raw files.

TEST_F(PMDSteppedRunTest, RawSeriesIsSavedWithItsReferenceAndLoadedBack) {
  FillSeries(app->GetDeviceSeries(), 2, 100, 1525.0, 5.0);
  CMeasurementSeries reference;
  FillSeries(reference, 2, 100, 1500.0, 5.0);
  app->NewSeriesDataSet(reference);
  const std::string folder = m_folder.Path().string();
  const std::string file = folder + "/run.tvb";
  const std::string refFile = folder + "/Ref.tvb";

  app->SaveRawData(&file);
  ASSERT_TRUE(fs::exists(file));
  ASSERT_TRUE(fs::exists(refFile));

  // An existing reference file is replaced only after the question; No keeps it.
  WriteText(refFile, "older");
  app->SaveRawData(&file);
  EXPECT_EQ(ReadText(refFile), "older");
  EXPECT_EQ(MessageTexts().back(), refFile + " already exists. Overwrite ?");
  // Driven remotely nobody is asked and the file is replaced.
  m_environment.SetInteractivePrompts(false);
  const size_t asked = MessageTexts().size();
  app->SaveRawData(&file);
  EXPECT_EQ(MessageTexts().size(), asked);
  EXPECT_NE(ReadText(refFile), "older");
}

TEST_F(PMDSteppedRunTest, LoadingARawSeriesReadsItsKeysAndTheReferenceBeside) {
  const std::string folder = m_folder.Path().string();
  CMeasurementSeries keyed;
  FillSeries(keyed, 3, 100, 1525.0, 5.0);
  keyed.GetProperties().SetDouble("WavelengthStop", 1542.5);
  keyed.GetProperties().SetDouble("TLSPower", 2.0);
  ASSERT_EQ(keyed.SaveFile(folder + "/keyed.tvb"), 0);
  CMeasurementSeries bare;
  FillSeries(bare, 3, 100, 1525.0, 5.0);
  for (const char* key : {"WavelengthStart", "WavelengthStep"}) bare.GetProperties().Remove(key);
  fs::create_directories(folder + "/bare");
  ASSERT_EQ(bare.SaveFile(folder + "/bare/bare.tvb"), 0);
  CMeasurementSeries reference;
  FillSeries(reference, 2, 100, 1500.0, 5.0);
  ASSERT_EQ(reference.SaveFile(folder + "/Ref.tvb"), 0);

  const struct {
    std::string file;
    double start, stop, step;
    int dataSets;  // "Ref.tvb" beside the file becomes a reference data set
  } cases[] = {
      {"/keyed.tvb", 1525.0, 1542.5, 5.0, 1},
      // The defaults of a series without its keys; no reference beside it.
      {"/bare/bare.tvb", 300.0, 1700.0, 0.1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    app = std::make_unique<StepRun>();
    app->Bind(device, laser);
    app->m_PowerScale = 3.0;
    const size_t before = m_events.DeviceEvents().size();
    EXPECT_EQ(app->LoadRawSeries(folder + c.file), 0);
    EXPECT_EQ(app->GetDeviceSeries().GetCount(), 3);
    // The views redraw for new data of their own device only: the event
    // names the application.
    const auto events = m_events.DeviceEvents();
    EXPECT_TRUE(std::any_of(events.begin() + static_cast<long>(before), events.end(), [&](const auto& event) {
      return event.mask == 2 && event.argument == reinterpret_cast<std::intptr_t>(static_cast<CObject*>(app.get()));
    }));
    EXPECT_DOUBLE_EQ(app->m_SweepStart, c.start);
    EXPECT_DOUBLE_EQ(app->m_SweepStop, c.stop);
    EXPECT_DOUBLE_EQ(app->m_WavelengthStep, c.step);
    EXPECT_DOUBLE_EQ(app->m_WavelengthStartDesired, c.start + app->GetStartLeadIn());
    EXPECT_DOUBLE_EQ(app->m_WavelengthStopDesired, c.stop);
    EXPECT_EQ(app->m_PowerScale, 1.0);
    EXPECT_EQ(app->GetDataSetCount(), c.dataSets);
  }

  // A file that does not load: the message with its code, nothing taken.
  WriteText(folder + "/broken.tvb", "not a series");
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost promptScope(prompts);
  const int status = app->LoadRawSeries(folder + "/broken.tvb");
  EXPECT_NE(status, 0);
  const std::vector<travo::PromptRecord> shown = prompts.Requests();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Could not load file.\r" + std::string(VelkErrorConvertString(status, 1)));
  EXPECT_EQ(app->GetDeviceSeries().GetCount(), 3);
}
}  // namespace

namespace {

TEST_F(PMDSteppedRunTest, InternalReferenceMeasuresEveryWavelengthOnBothPathsAndLocksThePhase) {
  // A polarimeter with the optical switch (bit 0x1000 of system variable 0.5).
  device->Deactivate();
  m_model->SetVariable(0, 5, 0, 0x1000);
  ASSERT_EQ(Activate(), 0);
  ASSERT_TRUE(driver->HasOpticalSwitch());
  app->Bind(device, laser);
  Grid(1530.0, 1540.0, 5.0);
  // The instrument found the phase (5) on every acquisition.
  syncWord = 0x105;
  app->Start(false);
  RunToIdle();
  EXPECT_EQ(app->m_nRunState, 0);
  const std::vector<double> device = app->Wavelengths(app->GetDeviceSeries());
  EXPECT_EQ(device, (std::vector<double>{1525, 1530, 1535}));
  EXPECT_EQ(app->Wavelengths(app->GetReferenceSeries()), device);
  // The reference path locks at any power, the device path only above the
  // minimum synchronisation power.
  EXPECT_TRUE(Logged("Locking Ref Phase to 5"));
  EXPECT_EQ(Logged("Locking DUT Phase to 5"), RecordPower() > app->GetMinSyncPower());
  // The locked word goes out with the next acquisition on its path.
  const std::vector<int> words = IntWritesOf(3, 58);
  EXPECT_NE(std::find(words.begin(), words.end(), 0x505), words.end());
}

}  // namespace
