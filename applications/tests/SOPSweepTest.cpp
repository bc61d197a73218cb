// The SOP sweep application: its polls on the simulated polarimeter
// ("USB::P9") with per-poll statuses, a scripted laser with a wavelength log
// and the fake clock; the capture of a sweep, the power rescaling after a
// preview, and a single sweep in emulation from the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmSOPSweep.h"
#include "Catalogue.h"
#include "DevicePolControllerDSP.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "PMDFamilyTestSupport.h"
#include "VelkDriverDll.h"
#include "services/AppStatus.h"

namespace {

using travo::RecordingAppLog;
using LogKind = RecordingAppLog::LogKind;

// The application with its devices bound; the run's stop is counted.
class Sweep : public travo::test::BoundApp<CAlgorithmSOPSweep> {
 public:
  int MeasurementStop(int) override {
    ++stops;
    m_nRunState = 0;
    return 0;
  }
  using CAlgorithmSOPSweep::m_bRepeatMode;
  using CAlgorithmSOPSweep::m_bUseLambdaLog;
  using CAlgorithmSOPSweep::m_LastUpdateTick;
  using CAlgorithmSOPSweep::m_nOverrangeCount;
  using CAlgorithmSOPSweep::m_nProgress;
  using CAlgorithmSOPSweep::m_nRunState;
  using CAlgorithmSOPSweep::m_PowerScale;
  using CAlgorithmSOPSweep::m_PreviewPeakPower;
  using CAlgorithmSOPSweep::m_RunSweepRate;
  using CAlgorithmSOPSweep::m_SweepStart;
  using CAlgorithmSOPSweep::s_nSweepProgress;
  int stops = 0;
};

// A wavelength log (m) of 100 points 0.01 nm apart from `startNm`.
CLambdaLog MakeLog(double startNm) {
  CLambdaLog log;
  log.SetSize(100);
  for (int i = 0; i < 100; ++i) log.GetWavelengths()[i] = (startNm + 0.01 * i) * 1e-9;
  log.m_dStart = startNm;
  log.m_dStop = startNm + 0.99;
  log.m_dSpeed = 10.0;
  log.m_dStep = 0.01;
  return log;
}

class SOPSweepTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    ASSERT_EQ(Activate(), 0);
    driver->SetMeasurementMode(1);
    SimPol().SetTotalSamples(24);
    laser = Listed<travo::test::TestLaser>();
    ASSERT_EQ(laser->laser->Connect(), 0);
    app = std::make_unique<Sweep>();
    app->Bind(device, laser);
    app->m_nRunState = 1;
    app->m_RunSweepRate = 10.0;
    app->m_SweepStart = 1540.0;
    app->m_LastUpdateTick = 1000;
  }
  void TearDown() override {
    app.reset();
    PolarimeterDeviceTest::TearDown();
  }
  void Statuses(const std::vector<int>& codes) { SimPol().QueueReadErrors(codes); }
  int Poll() { return app->PollAcquisition(); }
  std::string LastStatus() const {
    auto texts = m_status.StatusTexts();
    return texts.empty() ? std::string() : texts.back().text;
  }
  int ArmRequests() {
    int n = 0;
    for (int mode : SimPol().ActiveModes()) n += mode != 0;
    return n;
  }
  int Events(uint32_t mask) const {
    int n = 0;
    for (uint32_t m : EventMasks()) n += m == mask;
    return n;
  }
  bool Warned(const std::string& text) const {
    for (const auto& line : m_log.LogLines())
      if (line.kind == LogKind::Warning && line.text == text) return true;
    return false;
  }
  // A whole sweep: armed while the laser is idle, in progress, complete,
  // taken. The laser's log arrives with the sweep's end.
  void RunSweep(double logStartNm) {
    laser->laser->nextLog = MakeLog(logStartNm);
    Statuses({0x605, 0x604});
    Poll();  // armed
    Poll();  // in progress: the idle laser is triggered
    Poll();  // complete (the sweep's end brought the log)
    ASSERT_EQ(app->IsDataReady(), 1);
    Poll();  // taken
  }

  travo::RecordingAppStatus m_status;
  travo::ScopedAppStatus m_statusScope{m_status};
  travo::test::TestLaser* laser = nullptr;
  std::unique_ptr<Sweep> app;
};

// --- A sweep ----------------------------------------------------------------

TEST_F(SOPSweepTest, ASweepIsArmedFollowedAndCapturedWithItsKeysInOrder) {
  app->m_nProgress = 4;
  RunSweep(1540.0);
  EXPECT_EQ(ArmRequests(), 1);
  EXPECT_EQ(laser->laser->triggers, 1);
  EXPECT_EQ(app->IsDataReady(), 0);
  EXPECT_EQ(app->stops, 1);
  EXPECT_EQ(app->m_nProgress, 6);
  EXPECT_EQ(Events(2), 1);
  EXPECT_EQ(LastStatus(), "");

  CMeasurementSOP& record = app->GetSweepRecord();
  EXPECT_EQ(record.GetRowCount(), 24);
  EXPECT_EQ(record.GetLambdaLog().GetCount(), 100);
  EXPECT_EQ(app->GetCurrentMeasurement(3), &record);
  EXPECT_EQ(app->GetSphereRecord(0), &record);
  std::vector<std::string> names;
  record.GetProperties().GetNames(names);
  const std::vector<std::string> keys = {"TLSPower",
                                         "Resolution",
                                         "PowerResolution",
                                         "WavelengthStart",
                                         "WavelengthStop",
                                         "WavelengthStartDesired",
                                         "WavelengthStopDesired",
                                         "SweepRateMain",
                                         "UseRefFlag",
                                         "PowerDynamic",
                                         "PolConType",
                                         "PolarimeterType",
                                         "MainSamplingRate",
                                         "LambdaLogAccuracy",
                                         "UseLambdaLogging",
                                         "SNPolarimeter",
                                         "TLSType",
                                         "GainMask",
                                         "LastGainMaxPower",
                                         "TravoVersion",
                                         "FWPolarimeter",
                                         "ClockSkew",
                                         "RemotePolController"};
  auto first = std::find(names.begin(), names.end(), keys.front());
  ASSERT_NE(first, names.end());
  ASSERT_GE(static_cast<size_t>(names.end() - first), keys.size());
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(keys.size())), keys);
  EXPECT_DOUBLE_EQ(record.GetProperties().GetDouble("WavelengthStart", 0.0), 1540.0);
  EXPECT_DOUBLE_EQ(record.GetProperties().GetDouble("LambdaLogAccuracy", 0.0), 0.01);
}

TEST_F(SOPSweepTest, AFirstLoggedPointFarFromTheStartIsWarnedAndTheRecordStored) {
  struct Case {
    double offset;
    bool warned;
  };
  for (const Case& c : {Case{1.5, false}, Case{2.0, true}}) {
    app->m_nRunState = 1;
    app->GetSweepRecord().Reset(0);
    RunSweep(1540.0 + c.offset);
    EXPECT_EQ(Warned(travo::StrFormat("Lambda trigger error: %.3lf nm", c.offset)), c.warned) << c.offset;
    EXPECT_EQ(app->GetSweepRecord().GetRowCount(), 24) << c.offset;
  }
  EXPECT_TRUE(Warned("Lambda trigger error: 2.000 nm"));
}

TEST_F(SOPSweepTest, ACompleteRecordWaitsForTheLogItUses) {
  Poll();  // the record is complete; the laser has no log
  ASSERT_EQ(app->IsDataReady(), 1);
  EXPECT_EQ(Poll(), CAlgorithmSOPSweep::kNoLambdaLog);
  EXPECT_EQ(LastStatus(), VelkErrorConvertString(CAlgorithmSOPSweep::kNoLambdaLog, 0));
  EXPECT_EQ(app->IsDataReady(), 1);
  EXPECT_EQ(app->stops, 0);
  EXPECT_EQ(Events(2), 0);

  // The laser hands the log over after the record: the next poll takes both.
  laser->laser->nextLog = MakeLog(1540.0);
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(app->IsDataReady(), 0);
  EXPECT_EQ(laser->IsLambdaLogLoaded(), 1);
  EXPECT_EQ(app->GetSweepRecord().GetLambdaLog().GetCount(), 100);

  // Without the log in use the record is taken at once, without one; so is
  // a timed acquisition's (no sweep, so no log of its own ever comes), the
  // laser's log of the sweep before left out.
  app->m_nRunState = 1;
  app->m_bUseLambdaLog = 0;
  Poll();
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(app->GetSweepRecord().GetLambdaLog().GetCount(), 0);
  EXPECT_EQ(app->stops, 2);
  app->m_nRunState = 1;
  app->m_bUseLambdaLog = 1;
  app->m_RunSweepRate = 0.0;
  Poll();
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(app->GetSweepRecord().GetLambdaLog().GetCount(), 0);
  EXPECT_EQ(app->stops, 3);
}

TEST_F(SOPSweepTest, AModeHopInTheLogIsWarnedOnce) {
  CLambdaLog log = MakeLog(1540.0);
  for (int i = 50; i < 100; ++i) log.GetWavelengths()[i] += 0.5e-9;
  laser->laser->nextLog = log;
  Statuses({0x605, 0x604});
  for (int poll = 0; poll < 4; ++poll) Poll();
  ASSERT_EQ(app->stops, 1);
  int warnings = 0;
  for (const auto& line : m_log.LogLines())
    warnings += line.kind == LogKind::Warning && line.text.rfind("Modehops detected", 0) == 0;
  EXPECT_EQ(warnings, 1);
}

TEST_F(SOPSweepTest, AStopOrANewSweepDropsARecordLeftWaiting) {
  Poll();  // the record is complete; it waits for the laser's log
  ASSERT_EQ(app->IsDataReady(), 1);
  // A start refused while the sweep runs leaves the record to it.
  EXPECT_NE(app->MeasurementStartSub(1, 1), 0);
  EXPECT_EQ(app->IsDataReady(), 1);
  app->CAlgorithmSOPSweep::MeasurementStop(0);
  EXPECT_EQ(app->IsDataReady(), 0);

  // Left over from a run that ended without a stop: a new sweep drops it.
  app->m_nRunState = 1;
  Poll();
  ASSERT_EQ(app->IsDataReady(), 1);
  app->m_nRunState = 0;
  app->MeasurementStartSub(1, 1);
  EXPECT_EQ(app->IsDataReady(), 0);
}

TEST_F(SOPSweepTest, ARepeatedRunKeepsPollingWithOddProgressWhileArmed) {
  app->m_bRepeatMode = 1;
  app->m_nProgress = 0;
  std::vector<int> progress;
  for (int sweep = 0; sweep < 2; ++sweep) {
    laser->laser->nextLog = MakeLog(1540.0);
    Statuses({0x605, 0x604});
    for (int poll = 0; poll < 4; ++poll) {
      Poll();
      progress.push_back(app->m_nProgress);
    }
  }
  EXPECT_EQ(progress, (std::vector<int>{1, 1, 1, 2, 3, 3, 3, 4}));
  EXPECT_EQ(app->stops, 0);
  EXPECT_EQ(app->m_nRunState, 1);
  EXPECT_EQ(ArmRequests(), 2);
  EXPECT_EQ(Events(2), 2);
}

// --- Statuses ----------------------------------------------------------------

TEST_F(SOPSweepTest, StatusesOfASweepNotYetComplete) {
  struct Case {
    int code;
    int lambdaLog;
    bool laserBusy;
    std::string status;
    int overranges, stops, armed;
  };
  const std::vector<Case> cases = {
      {0x605, 0, true, "Waiting for TLS", 0, 0, 0},
      {0x605, 1, true, VelkErrorConvertString(0x605, 0), 0, 0, 0},
      {0x605, 1, false, "Starting Measurement", 0, 0, 1},
      {0x609, 1, false, VelkErrorConvertString(0x609, 0), 1, 0, 0},
      {0x60A, 1, false, VelkErrorConvertString(0x60A, 0), 1, 0, 0},
      {0x602, 1, false, VelkErrorConvertString(0x602, 0), 0, 1, 0},
      {0x61F, 1, false, VelkErrorConvertString(0x61F, 0), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    app->m_nOverrangeCount = 0;
    app->stops = 0;
    app->m_nRunState = 1;
    app->m_bUseLambdaLog = c.lambdaLog;
    const int armedBefore = ArmRequests();
    const int stateEvents = Events(4);
    const size_t shownBefore = m_status.StatusTexts().size();
    if (c.laserBusy) laser->laser->TriggerSweep();
    Statuses({c.code});
    EXPECT_EQ(Poll(), 0);
    const auto shown = m_status.StatusTexts();
    EXPECT_TRUE(std::any_of(shown.begin() + static_cast<long>(shownBefore), shown.end(),
                            [&](const auto& text) { return text.text == c.status; }));
    EXPECT_EQ(app->m_nOverrangeCount, c.overranges);
    EXPECT_EQ(app->stops, c.stops);
    EXPECT_EQ(ArmRequests() - armedBefore, c.armed);
    EXPECT_EQ(Events(4) - stateEvents, c.overranges);
  }
  // The stop over an out-of-range sweep says why.
  bool told = false;
  for (const auto& line : m_log.LogLines())
    told |= line.text == "The desired wavelength range is outside the calibration range of the polarimeter.";
  told |= !MessageTexts().empty();
  EXPECT_TRUE(told);
}

TEST_F(SOPSweepTest, WithoutALaserNoAcquisitionStarts) {
  app->Bind(device, nullptr);
  Statuses({0x605, 0x605});
  Poll();
  app->m_bUseLambdaLog = 0;
  Poll();
  EXPECT_EQ(ArmRequests(), 0);
  EXPECT_EQ(LastStatus(), "Waiting for TLS");
}

TEST_F(SOPSweepTest, ProgressClimbsWhileInProgressAndTheStateIsRefreshedEveryHalfSecond) {
  app->s_nSweepProgress = 99;
  Model().SetVariable(3, 17, 0, 7);
  Statuses({0x604, 0x604, 0x604});
  Poll();
  Poll();
  EXPECT_EQ(m_status.StatusProgress(), (std::vector<double>{100.0, 0.0}));
  EXPECT_EQ(Events(4), 0);
  m_clock.Advance(501);
  Poll();
  EXPECT_EQ(Events(4), 1);
  EXPECT_EQ(app->GetCurrentGain(), 7);
}

// --- Preview ----------------------------------------------------------------

TEST_F(SOPSweepTest, APreviewScalesTheNextSweepsPowerOnlyBelowSixtyPercent) {
  struct Case {
    std::vector<float> s0;
    double scale;
  };
  const std::vector<Case> cases = {
      {{0.1f, 0.3f, 0.2f}, 2.4333333}, {{0.6f, 0.1f}, 1.0}, {{0.9f}, 1.0}, {{}, 1.0}, {{0.0f, 0.0f}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s0.size());
    app->m_PowerScale = 1.0;
    app->m_PreviewPeakPower = 1.0f;
    CMeasurementSOP& acquired = driver->GetAcquisition();
    acquired.Reset(0);
    ASSERT_EQ(acquired.SetRowCount(static_cast<int>(c.s0.size())), 0);
    for (size_t i = 0; i < c.s0.size(); ++i) acquired.GetStokesRows()[i] = CStokesVector(c.s0[i], c.s0[i], 0.0f, 0.0f);
    EXPECT_EQ(app->ApplyPreviewResult(), 0);
    EXPECT_NEAR(app->m_PowerScale, c.scale, 1e-6);
    EXPECT_EQ(app->GetSweepRecord().GetRowCount(), static_cast<int>(c.s0.size()));
  }
}

// --- The application --------------------------------------------------------

// The emulated instruments in the application's list. The family's power
// adjustment waits on the laser's command queue, which keeps its own pauses
// on the clock; the run's sweep is tested here with the adjustment taken as
// done, so that the fake clock's instant sleeps cannot outrun that queue.
// The power adjustment is taken as done, whether the run waits for it on its
// ticks (begin, then finish once the laser has settled) or in one call.
class SettledSweep : public CAlgorithmSOPSweep {
 public:
  int SetTLSPower() override {
    m_bAdjustmentPending = 0;
    ++adjustments;
    return 0;
  }
  int BeginTLSPower() override {
    ++adjustments;
    // No wait begun: the laser counts as settled at the first look.
    m_LaserSettle = LaserSettle();
    return 0;
  }
  int FinishTLSPower(int result) override {
    if (result == 0) m_bAdjustmentPending = 0;
    return result;
  }
  int adjustments = 0;
};

using SOPSweepEmulationTest = travo::test::EmulatedFamilyTest;

TEST_F(SOPSweepEmulationTest, TheCatalogueMakesItByClassName) {
  const int slot = FindCatalogueIndex(CAlgorithmSOPSweep::kCatalogueName);
  ASSERT_GE(slot, 0);
  std::unique_ptr<CDeviceGeneric> made(CreateCatalogueApplication(slot));
  auto* app = dynamic_cast<CAlgorithmSOPSweep*>(made.get());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->GetName(), "SOP Sweep");
  EXPECT_EQ(app->GetDriverIcon(), "Kestrelon.ico");
  EXPECT_EQ(travo::test::PlotsWithTypes(*app),
            (std::vector<std::string>{"Poincare 1", "Stokes 2", "DOP 6", "Power 5"}));
  app->ResetSettings();
  EXPECT_EQ(app->GetTargetName().rfind(CAlgorithmSOPSweep::kKeyWord, 0), 0u) << app->GetTargetName();
  m_chooser.RemoveDevice(app);
}

TEST_F(SOPSweepEmulationTest, ASingleSweepGivesARecordWithItsLog) {
  auto owned = std::make_unique<SettledSweep>();
  SettledSweep* app = owned.get();
  m_chooser.AddDevice(app);
  app->ResetSettings();
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(Get(*app, "CanReference"), "0");
  EXPECT_EQ(Get(*app, "UseDynSOP"), "0");
  std::string reply;
  ASSERT_EQ(app->ExecuteCommand("SingleMeasurement", nullptr, 0, reply), 0);
  // The preview comes first (nothing is adjusted yet), then the sweep; the
  // laser's sweep takes its time on the clock.
  for (int tick = 0; tick < 200 && app->IsBusy(); ++tick) {
    app->PeriodicUpdate();
    m_clock.Advance(100);
  }
  EXPECT_FALSE(app->IsBusy());
  EXPECT_EQ(app->adjustments, 1);
  EXPECT_GT(app->GetSweepRecord().GetRowCount(), 0);
  EXPECT_TRUE(app->GetSweepRecord().GetLambdaLog().HasData());
  EXPECT_EQ(Get(*app, "Progress"), "2");
  bool newData = false;
  for (const auto& event : m_events.DeviceEvents())
    newData |= event.mask == 2 && event.argument == reinterpret_cast<std::intptr_t>(static_cast<CObject*>(app));
  EXPECT_TRUE(newData);
  EXPECT_EQ(app->Deactivate(), 0);
  m_chooser.RemoveDevice(app);
}

}  // namespace
