// The Poincaré application base: the calibration grid, fit and matching, the
// user calibration file, device binding at activation, the laser checks and
// the acquisition state machine over a polarimeter driver whose answers the
// test scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgorithmPoincareBase.h"
#include "Calibration.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"

namespace {

using travo::test::ScriptedLaserDriver;

constexpr int kRunning = CVelkDriverPolarimeter::kStillRunning;
constexpr int kNotStarted = CVelkDriverPolarimeter::kNotStarted;

// ---- Pure parts.

// poincare_reference.py: the grid in float32 with pi = 3.1415927.
const float kGrid[18][4] = {
    {1, -4.37113883e-08f, -0.0f, -1},
    {1, 0.707106769f, 0, -0.707106769f},
    {1, -3.09086197e-08f, 0.707106769f, -0.707106769f},
    {1, -0.707106769f, -6.18172393e-08f, -0.707106769f},
    {1, 8.43216341e-09f, -0.707106769f, -0.707106769f},
    {1, 1, 0, 0},
    {1, 0.707106769f, 0.707106769f, 0},
    {1, -4.37113883e-08f, 1, 0},
    {1, -0.707106769f, 0.707106769f, 0},
    {1, -1, -8.74227766e-08f, 0},
    {1, -0.707106829f, -0.707106709f, 0},
    {1, 1.19248806e-08f, -1, 0},
    {1, 0.70710665f, -0.707106888f, 0},
    {1, 0.707106769f, 0, 0.707106769f},
    {1, -3.09086197e-08f, 0.707106769f, 0.707106769f},
    {1, -0.707106769f, -6.18172393e-08f, 0.707106769f},
    {1, 8.43216341e-09f, -0.707106769f, 0.707106769f},
    {1, -4.37113883e-08f, -0.0f, 1},
};

CStokesVector Target(int i) { return CStokesVector(kGrid[i][0], kGrid[i][1], kGrid[i][2], kGrid[i][3]); }

TEST(PoincareGridTest, EighteenTargetsMatchTheSinglePrecisionModelSouthPoleFirst) {
  CMeasurementSOP targets;
  CStokesWndMarkerArray markers;
  CAlgorithmPoincareBase::BuildTargetGrid(targets, markers);
  ASSERT_EQ(targets.GetRowCount(), 18);
  ASSERT_EQ(markers.GetSize(), 18);
  for (int i = 0; i < 18; ++i) {
    const CStokesVector v = targets.GetStokes(i);
    EXPECT_EQ(v.S0, 1.0f) << i;
    EXPECT_NEAR(v.S1, kGrid[i][1], 1e-7) << i;
    EXPECT_NEAR(v.S2, kGrid[i][2], 1e-7) << i;
    EXPECT_NEAR(v.S3, kGrid[i][3], 1e-7) << i;
    EXPECT_NEAR(markers[i].Sop.m_s3, kGrid[i][3], 1e-7) << i;
    EXPECT_EQ(markers[i].Radius, 0.3) << i;
    EXPECT_EQ(markers[i].Color, 0xFFu) << i;
    EXPECT_EQ(markers[i].Flags, 0) << i;
  }
}

TEST(PoincareGridTest, DistanceUsesThePolarisedDirectionAndCaptureIsStrict) {
  CStokesWndMarker marker;
  marker.Sop = CSOPObject(0.0, 0.0, 1.0);
  // A partly polarised sample counts by its direction only.
  EXPECT_NEAR(CAlgorithmPoincareBase::MarkerDistance(marker, CStokesVector(2.0f, 0.0f, 0.0f, 0.5f)), 0.0, 1e-12);
  EXPECT_NEAR(CAlgorithmPoincareBase::MarkerDistance(marker, CStokesVector(1.0f, 1.0f, 0.0f, 0.0f)), std::sqrt(2.0),
              1e-12);

  // A sample exactly at the capture radius does not meet the target.
  CAlgorithmPoincareBase app;
  CStokesWndMarker& first = app.GetSphereOptions()->Markers[0];
  const CStokesVector sample(1.0f, 0.3f, 0.0f, -0.95f);
  const double distance = CAlgorithmPoincareBase::MarkerDistance(first, sample);
  for (int i = 0; i < 18; ++i) app.GetSphereOptions()->Markers[i].Radius = i == 0 ? distance : 0.0;
  EXPECT_EQ(app.MatchTargets(sample), 0);
  first.Radius = std::nextafter(distance, 1.0);
  EXPECT_EQ(app.MatchTargets(sample), 1);
}

TEST(PoincareGridTest, FitEqualsTheQuadraticLeastSquaresAtTheLastIndex) {
  const float rows[7][4] = {{1.00f, 0.10f, 0.90f, 0.20f}, {1.02f, 0.25f, 0.80f, 0.31f}, {0.98f, 0.41f, 0.72f, 0.38f},
                            {1.01f, 0.52f, 0.61f, 0.47f}, {0.99f, 0.66f, 0.49f, 0.52f}, {1.03f, 0.71f, 0.37f, 0.60f},
                            {1.00f, 0.80f, 0.22f, 0.55f}};
  CMeasurementSOP data;
  data.SetRowCount(7);
  for (int i = 0; i < 7; ++i) data.GetStokesRows()[i] = CStokesVector(rows[i][0], rows[i][1], rows[i][2], rows[i][3]);
  CStokesVector fitted;
  ASSERT_TRUE(CAlgorithmPoincareBase::FitLastSOP(data, fitted));
  // poincare_reference.py: numpy.polyfit(deg=2) evaluated at n - 1.
  EXPECT_NEAR(fitted.S0, 1.01047618, 1e-6);
  EXPECT_NEAR(fitted.S1, 0.796190482, 1e-6);
  EXPECT_NEAR(fitted.S2, 0.223809516, 1e-6);
  EXPECT_NEAR(fitted.S3, 0.573095255, 1e-6);

  // Too few rows for a quadratic: the last row stands; none: a cleared SOP.
  data.SetRowCount(2);
  EXPECT_FALSE(CAlgorithmPoincareBase::FitLastSOP(data, fitted));
  EXPECT_EQ(fitted.S1, rows[1][1]);
  EXPECT_EQ(fitted.S3, rows[1][3]);
  data.SetRowCount(0);
  EXPECT_FALSE(CAlgorithmPoincareBase::FitLastSOP(data, fitted));
  EXPECT_EQ(fitted.S0, 0.0f);
}

TEST(PoincareGridTest, DopTextAndDeviceKinds) {
  EXPECT_EQ(CAlgorithmPoincareBase::FormatDOPText(0.95, 1.02, 0.99, 0.985),
            "MinDOP=0.9500\nMaxDOP=1.0200\nAvrgDOP=0.9900\nDOPDev=1.00%\nMeanDOP=0.9850\nDOPDev=1.50%");

  const struct {
    const char* polarimeter;
    bool controller;
    const char* controllerName;
    int polType, conType, remote;
    float rate;
  } cases[] = {
      {"KX-1", false, "", 3, 2, 1, 10.0f},         {"KX-2 P9", true, "KX-3", 4, 0, 1, 10.0f},
      {"KX-10", true, "KX-3 DSP", 5, 0, 0, 20.0f}, {"KX-10", true, "Cypress", 5, 1, 1, 10.0f},
      {"KX-13", false, "", 5, 2, 1, 10.0f},
  };
  for (const auto& c : cases) {
    const auto kinds = CAlgorithmPoincareBase::ClassifyDevices(c.polarimeter, c.controller, c.controllerName);
    EXPECT_EQ(kinds.polarimeterType, c.polType) << c.polarimeter;
    EXPECT_EQ(kinds.controllerType, c.conType) << c.controllerName;
    EXPECT_EQ(kinds.remoteController, c.remote) << c.polarimeter << " " << c.controllerName;
    EXPECT_EQ(kinds.samplingRate, c.rate) << c.polarimeter << " " << c.controllerName;
  }
}

// ---- Over devices.

// An emulated polarimeter driver whose acquisition answers the test scripts:
// WaitForMeasurement takes the next code (kStillRunning when none is left);
// a 0 puts the scripted rows into the acquisition first.
class ScriptedPolarimeterDriver : public CVelkDriverPolarimeter {
 public:
  ScriptedPolarimeterDriver() : CVelkDriverPolarimeter(1) {}
  std::string GetDisplayName() override { return displayName; }
  int StartMeasurement(int, int samples, int) override {
    starts.push_back(samples);
    return startResult;
  }
  int WaitForMeasurement() override {
    if (codes.empty()) return kStillRunning;
    const int code = codes.front();
    codes.pop_front();
    if (code == 0) {
      GetAcquisition().SetRowCount(static_cast<int>(rows.size()));
      for (size_t i = 0; i < rows.size(); ++i) GetAcquisition().GetStokesRows()[i] = rows[i];
    }
    return code;
  }
  int StopAcquisition() override {
    ++stops;
    return 0;
  }

  std::string displayName = "KX-10";
  std::deque<int> codes;
  std::vector<CStokesVector> rows = std::vector<CStokesVector>(5, CStokesVector(1, 1, 0, 0));
  std::vector<int> starts;
  int startResult = 0;
  int stops = 0;
};

class ScriptedPolarimeter : public CDevicePolarimeter {
 public:
  ScriptedPolarimeter() {
    auto owned = std::make_unique<ScriptedPolarimeterDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  ScriptedPolarimeterDriver* driver;
};

// A scripted laser with wavelength and power limits and a wavelength log.
class LimitedLaserDriver : public ScriptedLaserDriver {
 public:
  LimitedLaserDriver() { m_CanLLog = 1; }
  double GetSweepMinWavelength(float) override { return 1500.0; }
  double GetSweepMaxWavelength(float speed) override { return speed < 0 ? 1640.0 : sweepMax; }
  int GetSweepMaxPower(double& power, double, double) override {
    power = 0.005;  // W
    return 0;
  }
  int GetPowerMinMax(double& min, double& max) override {
    min = 0.00001;
    max = 0.01;
    return 0;
  }
  int GetWavelengthMinMax(double& min, double& max) override {
    min = 1500;
    max = 1640;
    return 0;
  }
  int SetPower(double value, int, int) override {
    powers.push_back(value);
    return 0;
  }
  int SetSweepSpeed(double) override { return 0; }
  // Non-zero while the laser still works through queued commands.
  int IsAbortSignalled() override { return pending; }
  double sweepMax = 1700.0;
  std::vector<double> powers;
  int pending = 0;
};

class LimitedLaser : public CDeviceTLS {
 public:
  LimitedLaser() {
    auto owned = std::make_unique<LimitedLaserDriver>();
    laser = owned.get();
    m_pDriver = std::move(owned);
  }
  LimitedLaserDriver* laser;
};

// The base with its family's switches reachable.
class TestPoincare : public CAlgorithmPoincareBase {
 public:
  using CAlgorithmPoincareBase::m_dStopWavelength;
  using CAlgorithmPoincareBase::m_nAcquired;
  using CAlgorithmPoincareBase::m_nAcquisitionMode;
  using CAlgorithmPoincareBase::m_nLaserUse;
  using CAlgorithmPoincareBase::m_nRequireLambdaLog;
};

class PoincareAppTest : public travo::test::InstrumentTest {
 protected:
  void SetUp() override {
    devices.SetCommonDataFolder(m_folder.Path().string() + "/");
    for (CDeviceGeneric* device : {static_cast<CDeviceGeneric*>(polarimeter), static_cast<CDeviceGeneric*>(laser)})
      devices.AddDevice(device);
    devices.offers = {polarimeter};
  }
  void TearDown() override {
    app.reset();
    if (polarimeter && polarimeter->IsActive()) polarimeter->Deactivate();
  }
  int Command(const std::string& command) { return travo::test::InstrumentTest::Command(*app, command); }
  // Periodic updates until the progress is even again (an acquisition was
  // evaluated); false when it never is.
  bool RunOneAcquisition() {
    const int before = app->GetProgress();
    for (int i = 0; i < 20; ++i) {
      app->PeriodicUpdate();
      if (app->GetProgress() > before && app->GetProgress() % 2 == 0) return true;
    }
    return false;
  }
  bool Locked(CDeviceGeneric* device) const { return device->GetDriver()->IsLocked() != 0; }
  std::vector<std::string> StatusTexts() const {
    std::vector<std::string> texts;
    for (const auto& s : status.StatusTexts()) texts.push_back(s.text);
    return texts;
  }

  ScriptedPolarimeter* polarimeter = Listed<ScriptedPolarimeter>();
  ScriptedPolarimeterDriver& driver = *polarimeter->driver;
  LimitedLaser* laser = Listed<LimitedLaser>();
  travo::OfferingAppDevices devices;
  travo::ScopedAppDevices devicesScope{devices};
  travo::RecordingAppStatus status;
  travo::ScopedAppStatus statusScope{status};
  std::unique_ptr<TestPoincare> app = std::make_unique<TestPoincare>();
};

TEST_F(PoincareAppTest, IdentityAndCommandsWhileInactive) {
  EXPECT_EQ(app->GetType(), 7);
  EXPECT_EQ(app->GetDriverIcon(), "Kestrelon.ico");
  ASSERT_EQ(app->GetPlotCount(), 1);
  EXPECT_EQ(app->GetPlotName(0), "Poincare");
  EXPECT_EQ(Command("StartMeasurement"), CDeviceGeneric::kNotActive);
  // The gain and the source are the polarimeter's: none while inactive, on
  // either road.
  for (const char* command : {"Get CurrentGain", "Set CurrentGain,3", "Get Laser", "Set Laser,1"})
    EXPECT_EQ(Command(command), CDeviceGeneric::kNotActive) << command;
  EXPECT_EQ(app->WriteDeclared(travo::setting::kCurrentGain, 3), CDeviceGeneric::kNotActive);
  EXPECT_EQ(app->GetGain(), 0);
  EXPECT_EQ(app->StopAcquisition(), -1);
  // No bar class registered: nothing is made.
  EXPECT_EQ(app->CreateBars(nullptr), -1);
}

TEST_F(PoincareAppTest, LaserUseDecidesWhetherAMissingOrDeclinedLaserEndsActivation) {
  const struct {
    int use;
    bool offerLaser;
    int answer;  // to the external-laser question
    int result;
    bool laserBound;
  } cases[] = {
      {CAlgorithmPoincareBase::kLaserRequired, false, 0, 76, false},
      {CAlgorithmPoincareBase::kLaserOptional, false, 0, 0, false},
      {CAlgorithmPoincareBase::kLaserAsk, true, travo::IDNO, 0, false},
      {CAlgorithmPoincareBase::kLaserAsk, true, travo::IDYES, 0, true},
      {CAlgorithmPoincareBase::kLaserRequired, true, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(travo::StrFormat("use %d laser %d answer %d", c.use, c.offerLaser, c.answer));
    devices.offers = {polarimeter};
    if (c.offerLaser) devices.offers.push_back(laser);
    if (c.answer) m_prompts.PushMessageBoxResult(c.answer);
    app->m_nLaserUse = c.use;
    EXPECT_EQ(app->Activate(), c.result);
    EXPECT_EQ(app->IsActive(), c.result == 0);
    EXPECT_EQ(app->GetLaserDevice() != nullptr, c.laserBound);
    // A failed activation leaves nothing bound or locked.
    if (c.result != 0) {
      EXPECT_EQ(app->GetPolarimeter(), nullptr);
      EXPECT_FALSE(Locked(polarimeter));
      EXPECT_FALSE(Locked(laser));
    } else {
      EXPECT_TRUE(Locked(polarimeter));
      EXPECT_EQ(Locked(laser), c.laserBound);
    }
    EXPECT_EQ(app->Deactivate(), 0);
    EXPECT_FALSE(Locked(polarimeter));
    EXPECT_FALSE(Locked(laser));
  }
}

// Stopping ends the laser's running sweep; the sweep stays set up for the
// next start.
TEST_F(PoincareAppTest, StopAcquisitionEndsTheLasersSweep) {
  devices.offers = {polarimeter, laser};
  app->m_nLaserUse = CAlgorithmPoincareBase::kLaserRequired;
  ASSERT_EQ(app->Activate(), 0);
  const int deactivations = laser->laser->deactivations;
  EXPECT_EQ(app->StopAcquisition(), 0);
  EXPECT_EQ(laser->laser->endSweeps, 1);
  EXPECT_EQ(laser->laser->deactivations, deactivations);
  EXPECT_EQ(app->Deactivate(), 0);
}

TEST_F(PoincareAppTest, ActivationClassifiesThePolarimeterAndFailsWithoutOne) {
  driver.displayName = "KX-1 P9";
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetPolarimeterType(), 3);
  EXPECT_EQ(app->GetControllerType(), 2);
  EXPECT_EQ(app->GetRemoteController(), 1);
  app->Deactivate();

  devices.offers.clear();
  EXPECT_EQ(app->Activate(), 74);
  EXPECT_FALSE(app->IsActive());
}

// The polarimeter deactivated under the application (its own "DeActivate",
// which it takes while held): the start answers 74 and no run begins, where
// it answered 0 and counted its progress on without a record.
TEST_F(PoincareAppTest, AStartAfterItsPolarimeterWasDeactivatedAnswers74) {
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(travo::test::InstrumentTest::Command(*polarimeter, "DeActivate"), 0);
  const int progress = app->GetProgress();
  EXPECT_EQ(Command("StartMeasurement now"), 74);
  app->PeriodicUpdate();
  EXPECT_EQ(app->GetRunState(), 0);
  EXPECT_EQ(app->GetProgress(), progress);
  EXPECT_TRUE(driver.starts.empty());
  // Activated again, it binds the polarimeter anew and starts.
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(Command("StartMeasurement"), 0);
  EXPECT_EQ(app->GetRunState(), 1);
}

// An acquisition whose polarimeter is deactivated under it would wait for
// readings that never come: the next tick ends it, as a Stop does, and says
// which instrument went.
TEST_F(PoincareAppTest, AnAcquisitionWhosePolarimeterIsDeactivatedEnds) {
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(Command("StartMeasurement"), 0);
  ASSERT_TRUE(app->IsBusy());
  ASSERT_EQ(polarimeter->SetTargetName("1"), 0);
  ASSERT_EQ(travo::test::InstrumentTest::Command(*polarimeter, "DeActivate"), 0);
  const size_t starts = driver.starts.size();
  app->PeriodicUpdate();
  EXPECT_FALSE(app->IsBusy());
  EXPECT_EQ(app->GetRunState(), 0);
  EXPECT_EQ(StatusTexts().back(), "Measurement stopped: " + polarimeter->GetTargetName() + " is not active any more.");
  app->PeriodicUpdate();
  EXPECT_EQ(driver.starts.size(), starts) << "nothing is started on it";
  EXPECT_EQ(Command("StartMeasurement"), 74);
  EXPECT_EQ(StatusTexts().back().rfind(polarimeter->GetTargetName() + " is not active.", 0), 0u)
      << StatusTexts().back();
}

TEST_F(PoincareAppTest, AMissingTriggerCableAsksAndOnlyCancelRefuses) {
  EXPECT_EQ(app->CheckTriggerCableForSweep(5), 5);
  m_prompts.PushMessageBoxResult(travo::IDOK);
  EXPECT_EQ(app->CheckTriggerCableForSweep(98), 0);
  m_prompts.PushMessageBoxResult(travo::IDCANCEL);
  EXPECT_EQ(app->CheckTriggerCableForSweep(98), 98);
  ASSERT_FALSE(MessageTexts().empty());
  EXPECT_EQ(MessageTexts().back(),
            "A trigger cable is not connected.\r\nOnly fixed wavelength measurements can be performed.");
}

TEST_F(PoincareAppTest, TheSweepStopIsHalfANanometreOnClippedAtTheLasersLimit) {
  devices.offers = {polarimeter, laser};
  app->m_nLaserUse = CAlgorithmPoincareBase::kLaserRequired;
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(app->GetLaserHasWavelengthLog(), 1);
  app->SetSweepRate(20.0);
  app->SetTLSPower(1.0);
  for (double laserMax : {1700.0, 1600.2}) {
    SCOPED_TRACE(laserMax);
    laser->laser->sweepMax = laserMax;
    app->m_dStopWavelength = 1600.0;
    ASSERT_EQ(app->StartAcquisition(), 0);
    EXPECT_EQ(laser->laser->RequestedSweep().SweepStop, std::min(1600.5, laserMax));
    EXPECT_EQ(laser->laser->RequestedSweep().SweepStart, 1550.0);
    EXPECT_EQ(app->GetRunState(), 1);
    ASSERT_EQ(app->StopAcquisition(), 0);
  }
}

TEST_F(PoincareAppTest, LaserPowerOutsideItsRangeRefusesTheStartWithItsLimitInDbm) {
  devices.offers = {polarimeter, laser};
  app->m_nLaserUse = CAlgorithmPoincareBase::kLaserOptional;
  ASSERT_EQ(app->Activate(), 0);
  // The box comes after the start has answered: posted, shown when the GUI
  // thread runs what was posted.
  travo::ManualGuiDispatcher gui;
  travo::ScopedGuiDispatcher scopedGui(gui);
  const struct {
    double sweepRate, mW;
    const char* text;
  } cases[] = {
      {0.0, 20.0, "Please reduce TLS power. The maximum power is 10.00 dBm."},
      {0.0, 0.001, "Please increase TLS power. The minimum power is -20.00 dBm."},
      {20.0, 8.0,
       "Please reduce TLS power. The maximum power in this sweep range is 6.99 dBm. Note that the application may "
       "increase power by up to 3dB if needed."},
  };
  for (const auto& c : cases) {
    app->SetSweepRate(c.sweepRate);
    app->SetTLSPower(c.mW);
    const size_t boxes = MessageTexts().size();
    EXPECT_EQ(app->StartAcquisition(), 17) << c.text;
    EXPECT_EQ(app->GetRunState(), 0);
    EXPECT_EQ(MessageTexts().size(), boxes) << "a box before the start answered";
    gui.RunPending();
    ASSERT_EQ(MessageTexts().size(), boxes + 1);
    EXPECT_EQ(MessageTexts().back(), c.text);
  }
  // Within range at a fixed wavelength: the power goes out in W.
  app->SetSweepRate(0.0);
  app->SetTLSPower(2.0);
  ASSERT_EQ(app->StartAcquisition(), 0);
  ASSERT_FALSE(laser->laser->powers.empty());
  EXPECT_DOUBLE_EQ(laser->laser->powers.back(), 0.002);
  EXPECT_EQ(laser->laser->wavelengths.back(), 1550.0);
}

TEST_F(PoincareAppTest, ProgressIsOddWhileAcquiringAndEvenOncePerEvaluatedSet) {
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(Command("StartMeasurement"), 0);
  ASSERT_EQ(app->GetRunState(), 1);
  for (int round = 0; round < 3; ++round) {
    driver.codes = {kNotStarted, kRunning, 0};
    app->PeriodicUpdate();
    EXPECT_EQ(app->GetProgress(), 2 * round + 1);
    EXPECT_EQ(driver.starts.back(), 100);
    app->PeriodicUpdate();
    EXPECT_EQ(app->GetProgress(), 2 * round + 1);
    app->PeriodicUpdate();  // acquired
    app->PeriodicUpdate();  // evaluated
    EXPECT_EQ(app->GetProgress(), 2 * round + 2);
  }
  EXPECT_EQ(app->GetCurrentSet().GetRowCount(), 5);
  EXPECT_EQ(app->GetCurrentSet().GetProperties().GetInt("PolarimeterType", 0), 5);
  EXPECT_EQ(app->GetCurrentSet().GetProperties().GetInt("PolConType", 0), 2);
  EXPECT_EQ(app->GetLabel(1), "1/18 SOPs found");
  EXPECT_EQ(app->GetLabel(2).rfind("MinDOP=1.0000\n", 0), 0u) << app->GetLabel(2);
  EXPECT_EQ(StatusTexts().back(), VelkErrorConvertString(0, 0));
}

TEST_F(PoincareAppTest, EachEvaluatedSetIsAnnouncedForTheApplicationAndAStopClearsTheCycleText) {
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(Command("StartMeasurement"), 0);
  driver.codes = {kNotStarted, kRunning, 0};
  ASSERT_TRUE(RunOneAcquisition());
  std::vector<travo::RecordingAppDeviceEvents::DeviceEvent> data;
  for (const auto& event : m_events.DeviceEvents())
    if (event.mask == 2) data.push_back(event);
  ASSERT_EQ(data.size(), 1u);
  // Views compare the argument with their own device.
  EXPECT_EQ(data[0].argument, reinterpret_cast<std::intptr_t>(static_cast<CDeviceGeneric*>(app.get())));
  EXPECT_EQ(data[0].source, static_cast<CObject*>(app.get()));

  // The cycle's texts are not left behind by a stop: it says the run ended ...
  EXPECT_EQ(app->StopAcquisition(), 0);
  EXPECT_EQ(StatusTexts().back(), app->GetName() + " stopped");
  // ... but an error the run ended on stays for the user to read.
  ASSERT_EQ(Command("StartMeasurement"), 0);
  driver.codes = {kNotStarted, 1541 + 7};
  app->PeriodicUpdate();
  app->PeriodicUpdate();
  const std::string error = VelkErrorConvertString(1541 + 7, 0);
  ASSERT_EQ(StatusTexts().back(), error);
  EXPECT_EQ(app->StopAcquisition(), 0);
  EXPECT_EQ(StatusTexts().back(), error);
}

TEST_F(PoincareAppTest, AStartDuringARunIsRefusedAndKeepsTheFoundSOPs) {
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(Command("StartMeasurement"), 0);
  driver.codes = {kNotStarted, 0};
  ASSERT_TRUE(RunOneAcquisition());
  ASSERT_EQ(app->CountMetTargets(), 1);
  ASSERT_EQ(app->GetFoundSOPs().GetRowCount(), 1);

  EXPECT_EQ(Command("StartMeasurement"), CAlgorithmPoincareBase::kRefused);
  EXPECT_EQ(app->GetRunState(), 1);
  EXPECT_EQ(app->CountMetTargets(), 1);
  EXPECT_EQ(app->GetFoundSOPs().GetRowCount(), 1);
  EXPECT_EQ(app->GetSphereOptions()->Markers[5].Color, CAlgorithmPoincareBase::kColorMet);

  // A stop and a new start begin afresh.
  EXPECT_EQ(Command("StopMeasurement"), 0);
  EXPECT_EQ(app->GetRunState(), 0);
  EXPECT_EQ(Command("StartMeasurement"), 0);
  EXPECT_EQ(app->CountMetTargets(), 0);
  EXPECT_EQ(app->GetFoundSOPs().GetRowCount(), 0);
}

// A laser still setting up its sweep when the run starts: the start is
// answered at once and nothing waits for the laser; the run's ticks only say
// "Waiting for TLS" until it is done, then the sweep is triggered and the
// acquisitions begin. A trigger that fails then says so and ends the run.
TEST_F(PoincareAppTest, ASweepIsTriggeredOnTheFirstTickAfterTheLaserIsDone) {
  devices.offers = {polarimeter, laser};
  app->m_nLaserUse = CAlgorithmPoincareBase::kLaserRequired;
  ASSERT_EQ(app->Activate(), 0);
  app->SetSweepRate(20.0);
  app->SetTLSPower(1.0);
  for (const int triggerResult : {0, 17}) {
    SCOPED_TRACE(triggerResult);
    laser->laser->triggerResult = triggerResult;
    laser->laser->pending = 1;
    const int triggers = laser->laser->triggers;
    ASSERT_EQ(app->StartAcquisition(), 0);
    EXPECT_EQ(app->GetRunState(), 1);
    driver.codes = {kNotStarted};
    for (int i = 0; i < 3; ++i) app->PeriodicUpdate();
    EXPECT_EQ(laser->laser->triggers, triggers);
    EXPECT_EQ(driver.codes.size(), 1u) << "the polarimeter was asked before the sweep";
    EXPECT_EQ(StatusTexts().back(), "Waiting for TLS");

    laser->laser->pending = 0;
    app->PeriodicUpdate();
    EXPECT_EQ(laser->laser->triggers, triggers + 1);
    if (triggerResult == 0) {
      EXPECT_TRUE(driver.codes.empty());
      EXPECT_EQ(app->GetRunState(), 1);
      ASSERT_EQ(app->StopAcquisition(), 0);
    } else {
      EXPECT_EQ(MessageTexts().back(), "Could not start measurement.");
      EXPECT_EQ(app->GetRunState(), 0);
    }
  }
}

// A laser that never finishes setting up its sweep does not hold the run
// for good: at the wait's bound the run says it could not start and ends,
// without a trigger and without asking the polarimeter.
TEST_F(PoincareAppTest, ALaserThatNeverFinishesItsSetUpEndsTheRunAtTheBound) {
  devices.offers = {polarimeter, laser};
  app->m_nLaserUse = CAlgorithmPoincareBase::kLaserRequired;
  ASSERT_EQ(app->Activate(), 0);
  app->SetSweepRate(20.0);
  app->SetTLSPower(1.0);
  laser->laser->pending = 1;
  const int triggers = laser->laser->triggers;
  const size_t boxes = MessageTexts().size();
  ASSERT_EQ(app->StartAcquisition(), 0);
  driver.codes = {kNotStarted};
  m_clock.Advance(travo::LaserSettleWait::kDefaultBoundMs - 1);
  app->PeriodicUpdate();
  EXPECT_EQ(app->GetRunState(), 1);
  EXPECT_EQ(StatusTexts().back(), "Waiting for TLS");
  EXPECT_EQ(MessageTexts().size(), boxes);

  m_clock.Advance(1);
  app->PeriodicUpdate();
  EXPECT_EQ(app->GetRunState(), 0);
  EXPECT_EQ(laser->laser->triggers, triggers);
  EXPECT_EQ(driver.codes.size(), 1u) << "the polarimeter was asked";
  ASSERT_EQ(MessageTexts().size(), boxes + 1);
  EXPECT_EQ(MessageTexts().back(), "Could not start measurement.");
}

TEST_F(PoincareAppTest, SweptRunsRetriggerAnEndedSweepAndWaitForTheLogWhenOneIsRequired) {
  devices.offers = {polarimeter, laser};
  app->m_nLaserUse = CAlgorithmPoincareBase::kLaserRequired;
  app->m_nRequireLambdaLog = 1;
  ASSERT_EQ(app->Activate(), 0);
  app->SetSweepRate(20.0);
  app->SetTLSPower(1.0);
  ASSERT_EQ(app->StartAcquisition(), 0);
  const int triggers = laser->laser->triggers;
  // The sweep ends after its polls; a still-running acquisition sends it again.
  driver.codes = {kNotStarted, kRunning, kRunning, kRunning, 0};
  for (int i = 0; i < 4; ++i) app->PeriodicUpdate();
  EXPECT_GT(laser->laser->triggers, triggers);
  EXPECT_EQ(app->GetProgress(), 1);

  // Acquired without a wavelength log: 82 and the set waits.
  app->PeriodicUpdate();
  ASSERT_EQ(app->m_nAcquired, 1);
  app->PeriodicUpdate();
  EXPECT_EQ(app->m_nAcquired, 1);
  EXPECT_EQ(app->GetProgress(), 1);
  EXPECT_EQ(StatusTexts().back(), VelkErrorConvertString(82, 0));

  // Once the laser delivered its log the set is evaluated.
  CLambdaLog log;
  log.SetSize(3);
  laser->laser->nextLog = log;
  laser->laser->TriggerSweep();
  for (int i = 0; i < 4 && app->m_nAcquired; ++i) {
    int busy = 0, flag = 0, loaded = 0;
    laser->laser->GetSweepState(1, busy, flag, loaded);
    app->PeriodicUpdate();
  }
  EXPECT_EQ(app->m_nAcquired, 0);
  EXPECT_EQ(app->GetProgress(), 2);
}

TEST_F(PoincareAppTest, OutsideTheCalibrationRangeStopsTheRun) {
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(app->StartAcquisition(), 0);
  driver.codes = {CVelkDriverPolarimeter::kOutsideCalibration};
  app->PeriodicUpdate();
  EXPECT_EQ(app->GetRunState(), 0);
  ASSERT_FALSE(MessageTexts().empty());
  EXPECT_EQ(MessageTexts().back(), "The desired wavelength range is outside the calibration range of the polarimeter.");
}

// The gain acts on the polarimeter at once, also while an acquisition goes:
// a script's "Set CurrentGain" and a bar's write by the setting's accessor
// take the same road, answer the driver's result and leave the run going,
// which starts its next acquisition with that gain. A gain outside the
// polarimeter's steps is refused (17) whatever the run state, and nothing
// changes.
TEST_F(PoincareAppTest, TheGainIsTakenWhileAcquiringOnBothRoads) {
  ASSERT_EQ(app->Activate(), 0);
  auto driverGain = [this] {
    int gain = -1;
    driver.GetGain(0, &gain);
    return gain;
  };
  const struct {
    bool acquiring;
    bool script;  // else the bar's road
    const char* gain;
    int answer;
  } cases[] = {
      {false, true, "5", 0},    {true, true, "7", 0},    {false, false, "4", 0}, {true, false, "9", 0},
      {false, true, "14", 17},  {true, true, "14", 17},  {true, true, "-1", 17}, {true, true, "2.5", 17},
      {false, false, "14", 17}, {true, false, "14", 17}, {true, true, "10", 0},  {true, true, "0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        travo::StrFormat("%s %s while %s", c.script ? "Set" : "bar", c.gain, c.acquiring ? "acquiring" : "idle"));
    if (c.acquiring != (app->GetRunState() != 0)) {
      ASSERT_EQ(Command(c.acquiring ? "StartMeasurement" : "StopMeasurement"), 0);
    }
    const int before = app->GetGain();
    const int answer = c.script ? Command(std::string("Set CurrentGain,") + c.gain)
                                : app->WriteDeclared(travo::setting::kCurrentGain, std::stod(c.gain));
    EXPECT_EQ(answer, c.answer);
    // The emulated polarimeter holds the gains up to its highest step, and
    // the application keeps and reads the gain it holds.
    const int held = c.answer == 0 ? std::min(std::stoi(c.gain), CVelkDriverPolarimeter::kEmulatedGainMax) : before;
    EXPECT_EQ(app->GetGain(), held);
    EXPECT_EQ(driverGain(), held) << "not sent to the polarimeter";
    EXPECT_EQ(app->GetRunState() != 0, c.acquiring) << "the run was stopped or started";
  }
  // The run goes on with the gain set while it went.
  ASSERT_EQ(Command("Set CurrentGain,6"), 0);
  driver.codes = {kNotStarted, 0};
  ASSERT_TRUE(RunOneAcquisition());
  EXPECT_EQ(app->GetRunState(), 1);
  EXPECT_EQ(driverGain(), 6);
  EXPECT_EQ(app->GetGain(), 6);
}

TEST_F(PoincareAppTest, TheGainIsRefreshedEveryFourSeconds) {
  ASSERT_EQ(app->Activate(), 0);
  auto stateEvents = [this] {
    int n = 0;
    for (uint32_t mask : EventMasks()) n += mask == 4;
    return n;
  };
  app->PollAcquisition();
  int before = stateEvents();
  m_clock.Advance(3900);
  app->PollAcquisition();
  EXPECT_EQ(stateEvents(), before);
  m_clock.Advance(3900);  // 3.9 s since the last read, which restarted the watch
  app->PollAcquisition();
  EXPECT_EQ(stateEvents(), before);
  m_clock.Advance(4100);
  app->PollAcquisition();
  EXPECT_EQ(stateEvents(), before + 1);
  app->PollAcquisition();
  EXPECT_EQ(stateEvents(), before + 1);
}

TEST_F(PoincareAppTest, DevicesDeletedDuringARunAreForgottenByTicksAndCommands) {
  devices.offers = {polarimeter, laser};
  app->m_nLaserUse = CAlgorithmPoincareBase::kLaserRequired;
  ASSERT_EQ(app->Activate(), 0);
  app->SetSweepRate(20.0);
  ASSERT_EQ(Command("StartMeasurement"), 0);
  driver.codes = {kNotStarted, kRunning};
  app->PeriodicUpdate();
  // The user deletes both in the browse tree.
  for (CDeviceGeneric* device : {static_cast<CDeviceGeneric*>(polarimeter), static_cast<CDeviceGeneric*>(laser)}) {
    devices.RemoveDevice(device);
    m_app.RemoveDevice(device);
    delete device;
  }
  polarimeter = nullptr;
  laser = nullptr;

  app->PeriodicUpdate();
  EXPECT_EQ(app->GetPolarimeter(), nullptr);
  EXPECT_EQ(app->GetLaserDevice(), nullptr);
  // A bar's road to the settings (no command around it) forgets them too.
  double laserOn = -1;
  EXPECT_TRUE(app->ReadDeclared("Laser", laserOn));
  EXPECT_EQ(laserOn, 0);
  EXPECT_EQ(app->WriteDeclared(travo::setting::kCurrentGain, 4), CDeviceGeneric::kOk);
  EXPECT_EQ(app->GetGain(), 4);
  EXPECT_EQ(Command("StopMeasurement"), 0);
  EXPECT_EQ(app->GetRunState(), 0);
  EXPECT_EQ(Command("StartMeasurement"), CAlgorithmPoincareBase::kNoPolarimeter);
  EXPECT_EQ(app->GetRunState(), 0);  // nothing to acquire with
  EXPECT_FALSE(app->HasPropertiesDialog());
  EXPECT_EQ(app->Deactivate(), 0);
}

// ---- The user calibration.

TEST_F(PoincareAppTest, MeetingEveryTargetSoundsAndWritesTheNextCalibrationFile) {
  WriteText(FolderFile("UserCal00001.pcal"), "x");
  WriteText(FolderFile("UserCal00002.pcal"), "x");
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(app->StartAcquisition(), 0);
  travo::InputFormAnswer comment;
  comment.fields[0] = "bench 4";
  m_prompts.PushFormAnswer(comment);
  for (int i = 0; i < 18; ++i) {
    // Each set dwells on one target, slightly depolarised.
    const CStokesVector t = Target(i);
    driver.rows.assign(6, CStokesVector(1.0f, 0.97f * t.S1, 0.97f * t.S2, 0.97f * t.S3));
    driver.codes = {kNotStarted, 0};
    ASSERT_TRUE(RunOneAcquisition()) << i;
    EXPECT_EQ(app->CountMetTargets(), i + 1);
  }
  // The tick that met the last target has returned without asking: the
  // result and the comment come up after it.
  EXPECT_TRUE(app->IsCalibrationWaiting());
  EXPECT_TRUE(app->GetLastCalibrationFile().empty());
  EXPECT_EQ(m_prompts.PendingAnswers(), 1u);
  m_gui.RunPending();
  EXPECT_FALSE(app->IsCalibrationWaiting());
  std::vector<int> sounds(17, 1);
  sounds.push_back(2);
  EXPECT_EQ(status.Sounds(), sounds);
  EXPECT_EQ(app->GetFoundSOPs().GetRowCount(), 18);
  EXPECT_EQ(app->GetLabel(1), "18/18 SOPs found");

  const std::string file = FolderFile("UserCal00003.pcal");
  ASSERT_EQ(app->GetLastCalibrationFile(), file);
  ASSERT_TRUE(std::filesystem::exists(file));
  // The status names the file.
  EXPECT_EQ(StatusTexts().back(), "Polarimeter calibration saved to " + file);
  EXPECT_EQ(driver.GetUserCalFile(), file);
  EXPECT_EQ(driver.IsUserCalActive(), 1);
  CCalibrationSet stored;
  ASSERT_EQ(stored.LoadFromFile(file), 0);
  EXPECT_EQ(stored.m_Description, "bench 4");
  EXPECT_EQ(stored.m_Wavelength, 1550.0);
  ASSERT_EQ(stored.GetCount(), 1);
  EXPECT_EQ(stored.GetEntry(0).m_Value, 1550.0);
  // The correction makes the collected SOPs fully polarised.
  for (int i : {0, 6, 17}) {
    float row[4] = {1.0f, 0.97f * kGrid[i][1], 0.97f * kGrid[i][2], 0.97f * kGrid[i][3]};
    ApplyCalibrationMatrix(stored.GetEntry(0), row, 1);
    EXPECT_NEAR(CStokesVector(row[0], row[1], row[2], row[3]).GetDOP(), 1.0, 1e-3) << i;
  }
  bool reported = false;
  for (const std::string& text : MessageTexts())
    reported |= text.rfind("DOP-Error optimized from 3.00% => 0.00%.", 0) == 0;
  EXPECT_TRUE(reported) << ::testing::PrintToString(MessageTexts());

  // A complete grid is calibrated once: further sets only update the texts.
  driver.codes = {kNotStarted, 0};
  ASSERT_TRUE(RunOneAcquisition());
  EXPECT_EQ(app->GetLastCalibrationFile(), file);
  EXPECT_FALSE(std::filesystem::exists(FolderFile("UserCal00004.pcal")));
}

TEST_F(PoincareAppTest, AStopRequestCalibratesWithWhatWasFoundAndCancelWritesNothing) {
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(app->StartAcquisition(), 0);
  // Nothing found yet: a stop request has nothing to correct.
  app->RequestStop();
  driver.rows.assign(4, CStokesVector(1.0f, 0.8536f, 0.3536f, 0.3827f));  // between targets
  driver.codes = {kNotStarted, 0};
  ASSERT_TRUE(RunOneAcquisition());
  auto forms = [this] {
    int n = 0;
    for (const auto& request : m_prompts.Requests()) n += request.kind == travo::PromptKind::InputForm;
    return n;
  };
  EXPECT_EQ(forms(), 0);

  for (int i : {0, 5, 17}) {
    driver.rows.assign(4, Target(i));
    driver.codes = {kNotStarted, 0};
    ASSERT_TRUE(RunOneAcquisition());
  }
  travo::InputFormAnswer cancel;
  cancel.result = travo::IDCANCEL;
  m_prompts.PushFormAnswer(cancel);
  app->RequestStop();
  driver.codes = {kNotStarted, 0};
  ASSERT_TRUE(RunOneAcquisition());
  EXPECT_EQ(forms(), 0) << "asked inside the tick";
  m_gui.RunPending();
  EXPECT_EQ(forms(), 1);
  EXPECT_EQ(m_prompts.PendingAnswers(), 0u);
  EXPECT_TRUE(app->GetLastCalibrationFile().empty());
  EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path()));
  EXPECT_EQ(driver.IsUserCalActive(), 0);
}

// A calibration waiting for its comment holds no tick: the acquisition goes
// on meanwhile. A deactivation before it is asked drops it: nothing is asked
// or written for an activation that is over.
TEST_F(PoincareAppTest, AWaitingCalibrationHoldsNoTickAndADeactivationDropsIt) {
  const auto forms = [this] {
    int n = 0;
    for (const auto& request : m_prompts.Requests()) n += request.kind == travo::PromptKind::InputForm;
    return n;
  };
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(app->StartAcquisition(), 0);
  driver.rows.assign(4, Target(3));
  driver.codes = {kNotStarted, 0};
  ASSERT_TRUE(RunOneAcquisition());
  app->RequestStop();
  driver.codes = {kNotStarted, 0};
  ASSERT_TRUE(RunOneAcquisition());
  ASSERT_TRUE(app->IsCalibrationWaiting());
  const int progress = app->GetProgress();
  driver.codes = {kNotStarted, 0};
  ASSERT_TRUE(RunOneAcquisition()) << "the acquisition stood while the calibration waited";
  EXPECT_GT(app->GetProgress(), progress);
  EXPECT_EQ(app->Deactivate(), 0);
  m_gui.RunPending();
  EXPECT_FALSE(app->IsCalibrationWaiting());
  EXPECT_EQ(forms(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path()));
}

// ---- On the emulated polarimeter.

// The emulated polarimeter's reader runs on its own thread: the periodic
// update is repeated, each time after the reader handed out its pass.
class PoincareEmulationTest : public travo::test::InstrumentTest {
 protected:
  PoincareEmulationTest() {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    polarimeter = std::make_unique<CDevicePolarimeter>();
    devices.SetCommonDataFolder(m_folder.Path().string() + "/");
    devices.AddDevice(polarimeter.get());
    devices.offers = {polarimeter.get()};
  }
  ~PoincareEmulationTest() override {
    app.reset();
    devices.RemoveDevice(polarimeter.get());
  }
  // One periodic update, then a wait (bounded, in real time) until the
  // reader is not in a pass.
  void Tick() {
    app->PeriodicUpdate();
    CVelkDriverPolarimeter* driver = polarimeter->GetPolarimeterDriver();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (driver->GetLastResult() == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }

  // Made once emulation is on.
  std::unique_ptr<CDevicePolarimeter> polarimeter;
  travo::OfferingAppDevices devices;
  travo::ScopedAppDevices devicesScope{devices};
  std::unique_ptr<CAlgorithmPoincareBase> app = std::make_unique<CAlgorithmPoincareBase>();
};

TEST_F(PoincareEmulationTest, StartMeasurementMeetsEveryTargetAndLoadsTheCalibrationFile) {
  ASSERT_EQ(app->Activate(), 0) << m_log.LogLines().back().text;
  ASSERT_EQ(Command(*app, "StartMeasurement"), 0);
  ASSERT_EQ(app->GetRunState(), 1);
  travo::InputFormAnswer comment;
  comment.fields[0] = "emulated";
  m_prompts.PushFormAnswer(comment);
  int ticks = 0;
  // About a hundred acquisitions of three updates each.
  for (; ticks < 1000 && app->CountMetTargets() < 18; ++ticks) Tick();
  EXPECT_EQ(app->CountMetTargets(), 18) << ticks;
  m_gui.RunPending();
  const std::string file = FolderFile("UserCal00001.pcal");
  EXPECT_EQ(app->GetLastCalibrationFile(), file);
  CCalibrationSet stored;
  ASSERT_EQ(stored.LoadFromFile(file), 0);
  EXPECT_EQ(stored.m_Description, "emulated");
  EXPECT_EQ(polarimeter->GetPolarimeterDriver()->GetUserCalFile(), file);
  EXPECT_EQ(polarimeter->GetPolarimeterDriver()->IsUserCalActive(), 1);
  EXPECT_EQ(app->Deactivate(), 0);
}

// ---- On the simulated instrument.

// The polarimeter device on the simulated instrument, whose reader runs on
// its own thread: updates are repeated until a set is evaluated.
class PoincareInstrumentTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    devices.SetCommonDataFolder(m_folder.Path().string() + "/");
    devices.AddDevice(device);
    devices.offers = {device};
  }
  void TearDown() override {
    app.reset();
    devices.RemoveDevice(device);
    SimPol().SetSampleSource({});
    PolarimeterDeviceTest::TearDown();
  }
  // Updates until the application announces one more evaluated set (event
  // 2); false when it does not within a generous real-time bound.
  bool Evaluated() {
    const size_t before = DataEvents();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      app->PeriodicUpdate();
      if (DataEvents() > before) return true;
      std::this_thread::yield();
    }
    return false;
  }
  size_t DataEvents() const {
    size_t n = 0;
    for (const auto& event : m_events.DeviceEvents())
      if (event.mask == 2 && event.source == static_cast<CObject*>(app.get())) ++n;
    return n;
  }

  travo::OfferingAppDevices devices;
  travo::ScopedAppDevices devicesScope{devices};
  std::unique_ptr<TestPoincare> app = std::make_unique<TestPoincare>();
};

TEST_F(PoincareInstrumentTest, AContinuousRunEvaluatesEachNewestBlockTheInstrumentSends) {
  std::atomic<int> offset{0};
  SimPol().SetSampleSource([&](int k) { return travo::sim::SimVelkPolarimeter::Sample(offset.load() + k); });
  app->m_nAcquisitionMode = 2;
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(Command(*app, "StartMeasurement"), 0);
  ASSERT_EQ(app->GetRunState(), 1);
  for (int block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    offset = 1000 * block;
    ASSERT_TRUE(Evaluated());
    // The set holds the newest block, not an empty or an earlier one.
    const CMeasurementSOP& set = app->GetCurrentSet();
    const int samples = Model().VariableInt(3, 16, 0);
    ASSERT_GT(samples, 0);
    ASSERT_EQ(set.GetRowCount(), samples);
    for (int i : {0, samples - 1}) {
      const auto sent = travo::sim::SimVelkPolarimeter::Sample(1000 * block + i);
      EXPECT_EQ(set.GetStokes(i).S1, sent[1]) << i;
      EXPECT_EQ(set.GetStokes(i).S3, sent[3]) << i;
    }
  }
  EXPECT_EQ(Command(*app, "StopMeasurement"), 0);
  EXPECT_EQ(app->Deactivate(), 0);
}

}  // namespace
