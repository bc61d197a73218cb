// The PER application on the simulated PER analyzer ("KX-2" on the simulated
// USB instrument): identity and settings, heater detection and commands,
// trigger detection, the temperature cycle's steps with the automatic ends,
// the measurement modes and the scan window, on the fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgorithmPoincarePER.h"
#include "Clock.h"
#include "DevicePERAnalyzer.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "services/AppDevices.h"
#include "services/AppStatus.h"

namespace {

using travo::test::ScriptedLaserDriver;

// The application with the state the periodic update drives reachable, so
// that a step can be run without the acquisition around it.
class TestPER : public CAlgorithmPoincarePER {
 public:
  using CAlgorithmPoincarePER::DetectTriggers;
  using CAlgorithmPoincarePER::m_CurrentSOP;
  using CAlgorithmPoincarePER::m_pLaser;
  using CAlgorithmPoincarePER::m_Settings;
  using CAlgorithmPoincarePER::RunTemperatureCycle;
};

// A laser with a wavelength range that may or may not sweep continuously.
class RangeLaserDriver : public ScriptedLaserDriver {
 public:
  bool CanSweep() override { return sweeps; }
  // 10 uW to 10 mW (-20 to 10 dBm).
  int GetPowerMinMax(double& min, double& max) override {
    min = 0.00001;
    max = 0.01;
    return 0;
  }
  int GetWavelengthMinMax(double& min, double& max) override {
    min = minimum;
    max = maximum;
    return 0;
  }
  bool sweeps = true;
  double minimum = 1510.0;
  double maximum = 1630.0;
};

class RangeLaser : public CDeviceTLS {
 public:
  RangeLaser() {
    auto owned = std::make_unique<RangeLaserDriver>();
    laser = owned.get();
    m_pDriver = std::move(owned);
  }
  RangeLaserDriver* laser;
};

// The fake clock moved by the test thread alone: the analyzer's reader and
// the simulated instrument's threads pause on the clock too, and their
// sleeps must not move the time the test steps through. Their sleeps only
// give way to other threads.
class TestThreadClock : public travo::IClock {
 public:
  explicit TestThreadClock(travo::FakeClock& clock) : m_clock(clock) {}
  uint32_t GetTickCount() override { return m_clock.GetTickCount(); }
  uint64_t GetTickCount64() override { return m_clock.GetTickCount64(); }
  void Sleep(uint32_t ms) override {
    if (std::this_thread::get_id() == m_owner)
      m_clock.Advance(ms);
    else
      std::this_thread::yield();
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
               const std::function<bool()>& ready) override {
    return m_clock.WaitFor(lock, cv, timeoutMs, ready);
  }

 private:
  travo::FakeClock& m_clock;
  const std::thread::id m_owner = std::this_thread::get_id();
};

class PERAppTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    analyzer = ListedAnalyzer<CDevicePERAnalyzer>();
    chooser.AddDevice(analyzer);
    chooser.offers = {analyzer};
    chooser.SetCommonDataFolder(m_folder.Path().string() + "/");
  }
  void TearDown() override {
    if (app && app->IsActive()) app->m_pLaser = nullptr;
    app.reset();
    if (analyzer->IsActive()) analyzer->Deactivate();
    PolarimeterDeviceTest::TearDown();
    // The polarimeters' readers wait through the test clock below.
    DeleteListedDevices();
    device = nullptr;
    analyzer = nullptr;
  }
  void GiveHeaters(int first, int second) {
    Model().SetVariable(3, CVelkDriverPolarimeter::kHeaterPresentId, 0, first);
    Model().SetVariable(3, CVelkDriverPolarimeter::kHeaterPresentId, 1, second);
  }
  // The drive values sent to one heater, oldest first.
  std::vector<int> HeaterDrives(int index) const {
    std::vector<int> drives;
    for (const auto& write : m_model->WritesOf(3, CVelkDriverPolarimeter::kHeaterDriveId, index))
      drives.push_back(write.Int());
    return drives;
  }
  int Command(const std::string& command) { return travo::test::InstrumentTest::Command(*app, command); }
  bool Logged(const std::string& text) const {
    for (const auto& line : m_log.LogLines())
      if (line.text == text) return true;
    return false;
  }
  bool LoggedPrefix(const std::string& prefix) const {
    for (const auto& line : m_log.LogLines())
      if (line.text.rfind(prefix, 0) == 0) return true;
    return false;
  }
  void ActivateWithHeaters(int first, int second) {
    GiveHeaters(first, second);
    ASSERT_EQ(app->Activate(), 0);
    m_model->ClearWrites();
  }
  void Advance(uint64_t ms) { clock.Advance(ms); }

  travo::FakeClock clock{100000};
  TestThreadClock testClock{clock};
  travo::ScopedClock clockScope{testClock};
  travo::OfferingAppDevices chooser;
  travo::ScopedAppDevices chooserScope{chooser};
  CDevicePERAnalyzer* analyzer = nullptr;
  std::unique_ptr<TestPER> app = std::make_unique<TestPER>();
};

TEST_F(PERAppTest, IdentityPlotsSettingsAndNamedVariables) {
  EXPECT_EQ(app->GetName(), "PER/PMF Crosstalk");
  EXPECT_EQ(app->GetDeviceName(), "PERTest");
  EXPECT_EQ(app->GetType(), CAlgorithmBase::FindCatalogueEntry("PER/PMF Crosstalk"));
  EXPECT_EQ(app->GetDriverDescription(),
            "Use this application to measure the polarization extinction ratio (PER) of signals guided in "
            "polarization maintaining fibers.");
  ASSERT_EQ(app->GetPlotCount(), 2);
  EXPECT_EQ(app->GetPlotName(0), "PER");
  EXPECT_EQ(app->GetPlotType(0), 14u);
  EXPECT_EQ(app->GetPlotName(1), "Poincare");
  EXPECT_EQ(app->GetPlotType(1), 1u);
  EXPECT_EQ(app->GetSphereOptions()->Markers.GetSize(), 0);

  const struct {
    const char* name;
    double value;
    const char* help;
  } settings[] = {
      {"HeatingTime", 0.0, "Defines the heating time in seconds."},
      {"CoolingTime", 0.0, "Defines the cooling time in seconds."},
      {"SettlingTime", 0.0, "Defines the settling time in seconds."},
      {"SpliceAngleAccuracy", 0.5,
       "In combination with a PM-splicer this value defines the target accuracy of the splice angle in deg."},
      {"LightSourceAutoOff", 0, "Activate this option to turn off the internal light source while not measuring."},
      {"HeatingTimeAuto", 1, "Turn this feature on to adjust heating/cooling time automatically."},
  };
  for (const auto& s : settings) {
    CPropertyElement* element = app->m_Settings.Find(s.name);
    ASSERT_NE(element, nullptr) << s.name;
    EXPECT_EQ(element->m_Value, s.value) << s.name;
    EXPECT_NE(element->m_Flags & CPropertyElement::flagBasic, 0u) << s.name;
    EXPECT_EQ(app->m_Settings.GetDescription(s.name), s.help) << s.name;
  }
  EXPECT_EQ(app->m_Settings.Find("LightSourceAutoOff")->FormatValue(), "No");
  EXPECT_EQ(app->m_Settings.Find("HeatingTimeAuto")->FormatValue(), "On");

  // Commands need an active application.
  EXPECT_EQ(Command("Heater"), CDeviceGeneric::kNotActive);
  ASSERT_EQ(app->Activate(), 0);
  const struct {
    const char* name;
    const char* value;
  } variables[] = {{"PERCurrent", "-1"},  {"PERLive", "-1"},      {"SpliceAngle", "-1"},
                   {"SplicePER", "-1"},   {"TriggerMode", "0"},   {"HeaterAvail0", "0"},
                   {"HeaterAvail1", "0"}, {"HeaterState0", "-1"}, {"HeaterState1", "-1"}};
  for (const auto& v : variables) EXPECT_EQ(std::stod(Get(*app, v.name)), std::stod(v.value)) << v.name;
}

TEST_F(PERAppTest, WithoutAnAnalyzerActivationAnswers111) {
  chooser.offers.clear();
  EXPECT_EQ(app->Activate(), CAlgorithmPoincarePER::kNoAnalyzerChosen);
  EXPECT_FALSE(app->IsActive());
}

TEST_F(PERAppTest, ActivationDetectsTheHeatersAndSwitchesThemOff) {
  const struct { int first, second; } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
    GiveHeaters(c.first, c.second);
    m_model->ClearWrites();
    ASSERT_EQ(app->Activate(), 0);
    EXPECT_EQ(app->GetHeaterAvailable(0), c.first);
    EXPECT_EQ(app->GetHeaterAvailable(1), c.second);
    // An existing heater is off, a missing one not determined and never sent.
    EXPECT_EQ(app->GetHeaterState(0), c.first ? 0 : -1);
    EXPECT_EQ(app->GetHeaterState(1), c.second ? 0 : -1);
    EXPECT_EQ(HeaterDrives(0).empty(), c.first == 0);
    EXPECT_EQ(HeaterDrives(1).empty(), c.second == 0);
    EXPECT_TRUE(Logged(travo::StrFormat("Heater found: %d %d", c.first, c.second)));
    EXPECT_EQ(app->GetMeasurementMode(), 0);
    EXPECT_EQ(app->GetRunState(), 1);
    ASSERT_EQ(app->Deactivate(), 0);
  }

  // A heater query the analyzer refuses ends activation with its code.
  m_model->FailRead(3, CVelkDriverPolarimeter::kHeaterPresentId, 1, 1537);
  EXPECT_EQ(app->Activate(), 1537);
  EXPECT_FALSE(app->IsActive());
  EXPECT_FALSE(analyzer->IsLocked());
}

// The application programs the analyzer's wavelength, sweep and trigger for
// each run: while it holds the analyzer, the device does not follow the
// laser's events (which set the laser's idle wavelength over the run's), and
// it gets back the choice it had when the application lets it go.
TEST_F(PERAppTest, WhileActiveTheAnalyzerLeavesItsSettingsToTheApplication) {
  for (const int followed : {1, 0}) {
    SCOPED_TRACE(followed);
    analyzer->SetFollowTLS(followed);
    ASSERT_EQ(app->Activate(), 0);
    EXPECT_EQ(analyzer->GetFollowTLS(), 0);
    // Activated again (its "Activate" of an active application).
    ASSERT_EQ(app->Activate(), 0);
    EXPECT_EQ(analyzer->GetFollowTLS(), 0);
    ASSERT_EQ(app->Deactivate(), 0);
    EXPECT_EQ(analyzer->GetFollowTLS(), followed);
  }
}

TEST_F(PERAppTest, HeaterCommandsOnlyReachAnExistingHeater) {
  ActivateWithHeaters(1, 0);
  const struct {
    const char* command;
    int state0, state1;
    std::vector<int> drives0;
  } steps[] = {
      {"TempHeat1", 0, -1, {}},  // no heater 1: answered 0, nothing changes
      {"TempCool1", 0, -1, {}}, {"TempHeat0", 2, -1, {2}}, {"TempCool0", 1, -1, {2, 1}}, {"TempOff", 0, -1, {2, 1, 0}},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(Command(s.command), 0) << s.command;
    EXPECT_EQ(app->GetHeaterState(0), s.state0) << s.command;
    EXPECT_EQ(app->GetHeaterState(1), s.state1) << s.command;
    EXPECT_EQ(HeaterDrives(0), s.drives0) << s.command;
    EXPECT_TRUE(HeaterDrives(1).empty()) << s.command;
  }
  EXPECT_EQ(app->SetHeaterState(1, 2), CAlgorithmPoincarePER::kHeaterNotAvailable);
}

TEST_F(PERAppTest, TriggersAreTimedOnTheClock) {
  ActivateWithHeaters(0, 0);
  m_model->SetTriggerLoopback(true);
  // Each row: time since the previous row, whether a trigger arrives, then
  // the trigger mode and the synchronisation time relative to now.
  const struct {
    uint64_t gap;
    bool pulse;
    int mode;
    int64_t sync;  // -1: 0
  } rows[] = {
      {0, false, 0, -1},     {10, true, 1, -1},    // first trigger
      {1500, true, 2, 750},                        // second within 2000 ms: half the interval later
      {100, false, 2, -650},                       // nothing new: unchanged
      {10001, false, 0, 0},                        // forgotten 10000 ms after the last one
      {10, true, 1, -1},     {2000, true, 1, -1},  // exactly 2000 ms apart is no double trigger
      {1999, true, 2, 999},
  };
  uint32_t lastSync = 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    Advance(r.gap);
    if (r.pulse) m_model->InjectTriggerPulse();
    app->DetectTriggers();
    const uint32_t now = clock.GetTickCount();
    EXPECT_EQ(app->GetTriggerMode(), r.mode) << i;
    if (r.sync == -1) {
      EXPECT_EQ(app->GetSyncTime(), 0u) << i;
    } else if (r.sync > 0) {
      EXPECT_EQ(app->GetSyncTime(), now + static_cast<uint32_t>(r.sync)) << i;
    } else if (r.sync < 0) {
      EXPECT_EQ(app->GetSyncTime(), lastSync) << i;
    }
    if (r.mode == 0) {
      EXPECT_EQ(app->GetLastTriggerTime(), 0u) << i;
    }
    if (r.pulse) {
      EXPECT_EQ(app->GetLastTriggerTime(), now) << i;
    }
    lastSync = app->GetSyncTime();
  }
  EXPECT_TRUE(Logged("Trigger Detected"));

  // Scan mode does not look at triggers.
  app->StopAcquisition();
  app->SetMode(1);
  m_model->InjectTriggerPulse();
  Advance(10);
  app->PeriodicUpdate();
  EXPECT_EQ(app->GetTriggerMode(), 2);
}

TEST_F(PERAppTest, SpliceAngleWithoutBothHeatersOnlyClears) {
  for (int first : {0, 1}) {
    ActivateWithHeaters(first, 0);
    ASSERT_EQ(Command("SpliceAngle"), 0);
    EXPECT_EQ(app->GetTemperatureStep(), 0);
    EXPECT_FALSE(app->IsBusy());
    EXPECT_EQ(app->GetSpliceAngle(), -1.0);
    EXPECT_EQ(app->GetSplicePER(), -1.0);
    EXPECT_FALSE(app->IsSpliceResultValid());
    EXPECT_EQ(app->GetMeasurementMode(), 0);
    EXPECT_TRUE(HeaterDrives(0).empty());
    EXPECT_TRUE(Logged("Splice Angle Measurement Started"));
    ASSERT_EQ(app->Deactivate(), 0);
  }
}

TEST_F(PERAppTest, SpliceAngleCycleEndsHeatingAndSettlingAutomatically) {
  ActivateWithHeaters(1, 1);
  app->m_Settings.SetDouble("HeatingTime", 20.0);
  app->m_CurrentSOP = CStokesVector(1, 1, 0, 0);
  ASSERT_EQ(Command("SpliceAngle"), 0);
  ASSERT_EQ(app->GetTemperatureStep(), CAlgorithmPoincarePER::kStepHeatA);
  EXPECT_TRUE(app->IsBusy());
  EXPECT_EQ(HeaterDrives(0), std::vector<int>{2});

  // Heating runs until the calculator reports a full turn (2).
  MF_PERCalculator& calculator = app->GetCalculator();
  calculator.m_coverage = 1;
  Advance(3000);
  app->RunTemperatureCycle();
  EXPECT_EQ(app->GetTemperatureStep(), CAlgorithmPoincarePER::kStepHeatA);
  calculator.m_coverage = 2;
  calculator.m_direction = -1;
  calculator.m_PER = 31.5;
  app->RunTemperatureCycle();
  EXPECT_EQ(app->GetTemperatureStep(), CAlgorithmPoincarePER::kStepCoolA);
  EXPECT_EQ(app->GetMeasuredCooling(), 3300);
  EXPECT_EQ(app->GetMeasuredSettling(), 9000);
  EXPECT_EQ(app->GetStepDuration(), 3300);
  EXPECT_EQ(HeaterDrives(0), (std::vector<int>{2, 1}));
  EXPECT_EQ(app->GetLiveArmed(), 1);

  // Cooling for the measured time, then settling: axis A is taken.
  Advance(3299);
  app->RunTemperatureCycle();
  EXPECT_EQ(app->GetTemperatureStep(), CAlgorithmPoincarePER::kStepCoolA);
  Advance(1);
  app->RunTemperatureCycle();
  ASSERT_EQ(app->GetTemperatureStep(), CAlgorithmPoincarePER::kStepSettleA);
  EXPECT_EQ(app->GetStepDuration(), 9000);
  EXPECT_EQ(app->GetSignA(), -1);
  EXPECT_EQ(app->GetPERA(), 31.5);
  EXPECT_EQ(HeaterDrives(0), (std::vector<int>{2, 1, 0}));

  // Settling: every 500 ms the SOP's move d is checked; 0 < d < 0.02 ends it.
  app->RunTemperatureCycle();  // the first tick takes the reference
  const struct {
    double d;
    bool ends;
  } checks[] = {{0.0, false}, {0.021, false}, {0.5, false}, {0.019, true}};
  double angle = 0.0;
  for (const auto& c : checks) {
    angle += 2.0 * std::asin(c.d / 2.0);
    app->m_CurrentSOP = CStokesVector(1, static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0);
    Advance(499);
    app->RunTemperatureCycle();
    EXPECT_EQ(app->GetTemperatureStep(), CAlgorithmPoincarePER::kStepSettleA) << c.d;
    Advance(1);
    app->RunTemperatureCycle();
    EXPECT_EQ(app->GetTemperatureStep(),
              c.ends ? CAlgorithmPoincarePER::kStepHeatB : CAlgorithmPoincarePER::kStepSettleA)
        << c.d;
  }
  EXPECT_TRUE(LoggedPrefix("Settling automatically stopped (d=0.0190"));
  EXPECT_EQ(HeaterDrives(1), std::vector<int>{2});
  EXPECT_EQ(app->GetReferenceTracking(), 1);

  // Heater 1: heating to its time-out (the calculator was reset), cooling and
  // settling for the measured times, then the cycle is over.
  const struct {
    uint64_t after;
    int step;
    std::vector<int> drives1;
  } rest[] = {
      {20000, CAlgorithmPoincarePER::kStepCoolB, {2, 1}},
      {3300, CAlgorithmPoincarePER::kStepSettleB, {2, 1, 0}},
      {9000, CAlgorithmPoincarePER::kStepIdle, {2, 1, 0}},
  };
  for (const auto& r : rest) {
    Advance(r.after - 1);
    app->RunTemperatureCycle();
    Advance(1);
    app->RunTemperatureCycle();
    EXPECT_EQ(app->GetTemperatureStep(), r.step) << r.after;
    EXPECT_EQ(HeaterDrives(1), r.drives1) << r.after;
  }
  // Sign B stayed undetermined (0): the warning was given.
  EXPECT_TRUE(Logged("Warning: Fast/Slow axis detection uncertain."));
  EXPECT_FALSE(app->IsBusy());
}

TEST_F(PERAppTest, HeaterCycleUsesTheSetTimesWithoutAutomaticAndCtrlChoosesHeater1) {
  ActivateWithHeaters(1, 1);
  app->m_Settings.SetChoice("HeatingTimeAuto", 0);
  app->m_Settings.SetDouble("HeatingTime", 2.5);
  app->m_Settings.SetDouble("CoolingTime", 1.0);
  app->m_Settings.SetDouble("SettlingTime", 0.25);
  m_ui.SetCtrlKeyDown(true);
  ASSERT_EQ(Command("Heater"), 0);
  EXPECT_TRUE(Logged("TempCycle started"));
  EXPECT_EQ(app->GetActiveHeater(), 1);
  // A full turn does not end the heating when automatic is off.
  app->GetCalculator().m_coverage = 2;
  const struct {
    uint64_t after;
    int step;
  } steps[] = {{2500, 2}, {1000, 3}, {250, 0}};
  for (const auto& s : steps) {
    Advance(s.after - 1);
    app->RunTemperatureCycle();
    EXPECT_EQ(app->GetTemperatureStep(), s.step == 0 ? 3 : s.step - 1) << s.after;
    Advance(1);
    app->RunTemperatureCycle();
    EXPECT_EQ(app->GetTemperatureStep(), s.step) << s.after;
  }
  EXPECT_EQ(HeaterDrives(1), (std::vector<int>{2, 1, 0}));
  EXPECT_TRUE(HeaterDrives(0).empty());

  // Without heater 1 the Ctrl key keeps heater 0.
  ASSERT_EQ(app->Deactivate(), 0);
  ActivateWithHeaters(1, 0);
  ASSERT_EQ(Command("Heater"), 0);
  EXPECT_EQ(app->GetActiveHeater(), 0);
  EXPECT_EQ(HeaterDrives(0), std::vector<int>{2});
  // Stopping ends the cycle with heater 0 off.
  EXPECT_EQ(app->StopAcquisition(), 0);
  EXPECT_EQ(app->GetTemperatureStep(), 0);
  EXPECT_EQ(HeaterDrives(0), (std::vector<int>{2, 0}));
}

TEST_F(PERAppTest, ScanModeNeedsALaserThatSweepsContinuously) {
  ASSERT_EQ(app->Activate(), 0);
  // Without a laser: 76 and back to manual.
  ASSERT_EQ(app->StopAcquisition(), 0);
  app->SetMode(1);
  EXPECT_EQ(app->GetSweepCapability(), 0);
  EXPECT_EQ(app->StartAcquisition(), CAlgorithmPoincareBase::kNoLaser);
  EXPECT_EQ(app->GetMeasurementMode(), 0);
  EXPECT_TRUE(MessageTexts().empty());

  // A laser that cannot sweep: the box, 64 and manual.
  RangeLaser& laser = *Listed<RangeLaser>();
  chooser.AddDevice(&laser);
  laser.laser->sweeps = false;
  app->m_pLaser = &laser;
  ASSERT_EQ(app->StopAcquisition(), 0);
  app->SetMode(1);
  EXPECT_EQ(app->GetSweepCapability(), 1);
  EXPECT_EQ(app->StartAcquisition(), CAlgorithmPoincarePER::kNoContinuousSweep);
  EXPECT_EQ(app->GetMeasurementMode(), 0);
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"This laser source does not support continuous wavelength sweep operation."});

  // A sweeping laser: mode 1 stays; the trigger cable decides the capability.
  laser.laser->sweeps = true;
  EXPECT_EQ(app->GetSweepCapability(), 2);
  EXPECT_EQ(app->CheckTriggerCableForSweep(0), 0);
  EXPECT_EQ(app->GetSweepCapability(), 3);
  EXPECT_EQ(app->CheckTriggerCableForSweep(CAlgorithmPoincareBase::kNoTriggerCable), 0);
  EXPECT_EQ(app->GetTriggerCableState(), 0);
  EXPECT_EQ(app->CheckTriggerCableForSweep(17), 0);
  EXPECT_EQ(app->GetTriggerCableState(), -1);
  ASSERT_EQ(Command("WavelengthScan"), 0);
  EXPECT_TRUE(app->IsWavelengthScanMode());
  ASSERT_EQ(Command("Manual"), 0);
  EXPECT_FALSE(app->IsWavelengthScanMode());
  app->m_pLaser = nullptr;
}

// A mode command says whether its acquisition runs: it starts a stopped
// one, answers the scan's code when the scan cannot run, and 74 without
// touching anything when the analyzer was deactivated under the
// application; an application that is not active answers 52.
TEST_F(PERAppTest, ModeCommandsAnswerTheCodeOfTheirStart) {
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_NE(app->GetRunState(), 0);
  for (const char* mode : {"Manual", "Live"}) {
    ASSERT_EQ(app->StopAcquisition(), 0);
    EXPECT_EQ(Command(mode), 0) << mode;
    EXPECT_NE(app->GetRunState(), 0) << mode << ": the stopped acquisition runs again";
  }
  // No laser to scan with: the scan's code, and manual acquires on.
  EXPECT_EQ(Command("WavelengthScan"), CAlgorithmPoincareBase::kNoLaser);
  EXPECT_FALSE(app->IsWavelengthScanMode());
  EXPECT_NE(app->GetRunState(), 0);

  ASSERT_EQ(analyzer->Deactivate(), 0);
  const int runState = app->GetRunState();
  for (const char* start : {"Manual", "Live", "WavelengthScan", "StartMeasurement", "Manual now"}) {
    EXPECT_EQ(Command(start), CAlgorithmPoincareBase::kNoPolarimeter) << start;
    EXPECT_FALSE(app->IsWavelengthScanMode()) << start;
    EXPECT_EQ(app->GetRunState(), runState) << start;
  }
  EXPECT_TRUE(app->IsActive());

  ASSERT_EQ(app->Deactivate(), 0);
  for (const char* start : {"Manual", "Live", "WavelengthScan", "StartMeasurement"})
    EXPECT_EQ(Command(start), CAlgorithmBase::kNotActive) << start;
}

TEST_F(PERAppTest, PrepareStartKeepsTheScanWindowInsideTheLaserRange) {
  RangeLaser& laser = *Listed<RangeLaser>();  // 1510 .. 1630 nm
  chooser.AddDevice(&laser);
  app->m_pLaser = &laser;
  const struct {
    double centre, span, expected;
  } cases[] = {
      {1550.0, 10.0, 1550.0},   // inside
      {1512.0, 10.0, 1515.0},   // start below the minimum: ceil((1510 + 5) x 10) / 10
      {1512.0, 10.05, 1515.1},  // rounded up to 0.1 nm
      {1626.0, 10.0, 1624.5},   // stop above maximum - 0.5
      {1624.5, 10.0, 1624.5},   // stop exactly at maximum - 0.5 stays
      {1625.0, 9.95, 1624.5},   // rounded down to 0.1 nm: floor(16245.25) / 10
  };
  travo::RecordingAppStatus status;
  travo::ScopedAppStatus statusScope{status};
  for (const auto& c : cases) {
    const size_t said = status.StatusTexts().size();
    app->SetWavelength(c.centre);
    app->SetSweepRange(c.span);
    EXPECT_EQ(app->PrepareStart(), 0);
    EXPECT_NEAR(app->GetScanCentre(), c.expected, 1e-9) << c.centre << " " << c.span;
    // A corrected centre is told with the laser's wavelengths; one kept is not.
    if (c.expected == c.centre) {
      EXPECT_EQ(status.StatusTexts().size(), said) << c.centre;
    } else {
      ASSERT_EQ(status.StatusTexts().size(), said + 1) << c.centre;
      EXPECT_EQ(status.StatusTexts().back().text,
                travo::StrFormat("Wavelength has been changed to %.3f nm. Reason: the sweep range of %g nm around "
                                 "%.3f nm must lie within the laser's wavelengths, 1510 to 1629.5 nm",
                                 c.expected, c.span, c.centre));
    }
  }
  // Without a laser nothing moves.
  app->m_pLaser = nullptr;
  app->SetWavelength(1000.0);
  EXPECT_EQ(app->PrepareStart(), 0);
  EXPECT_EQ(app->GetScanCentre(), 1000.0);
}

// A laser power the laser cannot give is kept as set and told where it is
// set, by a script's "Set" and a bar's write alike, with the laser's limit.
// A restart for another setting (the bar's Auto Gain) does not end the
// running acquisition over it: the acquisition goes on, the reason is told,
// and no box stops anyone.
TEST_F(PERAppTest, APowerBeyondTheLaserIsToldWhereItIsSetAndARestartLeavesTheAcquisitionGoing) {
  ASSERT_EQ(app->Activate(), 0);
  RangeLaser& laser = *Listed<RangeLaser>();  // -20 .. 10 dBm
  chooser.AddDevice(&laser);
  app->m_pLaser = &laser;
  travo::RecordingAppStatus status;
  travo::ScopedAppStatus statusScope{status};
  auto said = [&] { return status.StatusTexts().empty() ? std::string() : status.StatusTexts().back().text; };

  ASSERT_EQ(Command("Set TLSPower,2"), 0);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(app->RestartAcquisition(), 0);
  ASSERT_NE(app->GetRunState(), 0);

  const struct {
    bool script;
    double mW;
    const char* told;
  } cases[] = {
      {true, 50.0,
       "TLS Power 16.99 dBm is outside what the laser gives: Please reduce TLS power. The maximum power is 10.00 dBm."},
      {false, 20.0,
       "TLS Power 13.01 dBm is outside what the laser gives: Please reduce TLS power. The maximum power is 10.00 dBm."},
      {true, 0.001,
       "TLS Power -30.00 dBm is outside what the laser gives: Please increase TLS power. The minimum power is -20.00 "
       "dBm."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    const int answer = c.script ? Command(travo::StrFormat("Set TLSPower,%g", c.mW))
                                : app->WriteDeclared(travo::setting::kTLSPower, c.mW);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(app->GetTLSPower(), c.mW);
    EXPECT_EQ(said(), c.told);
    EXPECT_TRUE(Logged(c.told));

    const int runState = app->GetRunState();
    EXPECT_EQ(app->RestartAcquisition(), CAlgorithmPoincareBase::kRefused);
    EXPECT_EQ(app->GetRunState(), runState) << "the acquisition was ended";
    EXPECT_EQ(said().rfind("The acquisition goes on as it was started; it was not started again: Please ", 0), 0u)
        << said();
    EXPECT_TRUE(MessageTexts().empty()) << "a box stopped the user";
  }
  // Stopped, a restart is a start, which refuses the power as it always did.
  ASSERT_EQ(app->StopAcquisition(), 0);
  EXPECT_EQ(app->RestartAcquisition(), CAlgorithmPoincareBase::kRefused);
  EXPECT_EQ(app->GetRunState(), 0);
  app->m_pLaser = nullptr;
}

TEST_F(PERAppTest, SettingsRoundTripThroughTheProfile) {
  // The settings section follows the place in the device list.
  chooser.AddDevice(app.get());
  ASSERT_EQ(app->LoadSettings(), 0);
  // Loading gives the setting defaults, written back and declared.
  EXPECT_EQ(app->m_Settings.GetDouble("HeatingTime"), 20.0);
  EXPECT_EQ(app->m_Settings.GetDouble("SettlingTime"), 20.0);
  EXPECT_EQ(app->m_Settings.GetInt("HeatingTimeAuto"), 1);
  app->m_Settings.SetDouble("CoolingTime", 7.5);
  app->m_Settings.SetChoice("LightSourceAutoOff", 1);
  ASSERT_EQ(app->SaveSettings(), 0);
  chooser.RemoveDevice(app.get());

  TestPER again;
  chooser.AddDevice(&again);
  ASSERT_EQ(again.LoadSettings(), 0);
  chooser.RemoveDevice(&again);
  EXPECT_EQ(again.m_Settings.GetDouble("CoolingTime"), 7.5);
  EXPECT_EQ(again.m_Settings.GetInt("LightSourceAutoOff"), 1);
  EXPECT_EQ(again.m_Settings.Find("LightSourceAutoOff")->FormatValue(), "Yes");
  EXPECT_EQ(again.m_Settings.GetDouble("SpliceAngleAccuracy"), 0.5);
}

}  // namespace
