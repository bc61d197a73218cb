// The PER contrast application on a simulated polarizer behind a five-channel
// controller (PERContrastSim.h), a scripted laser and the fake clock, with
// the "Controller" search library loaded from the program folder; and the
// search library on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgorithmPERContrast.h"
#include "Catalogue.h"
#include "DevicePolControllerDSP.h"
#include "EmulatedBench.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "LaserPacedClock.h"
#include "Library.h"
#include "PERContrastSim.h"
#include "PMDFamilyTestSupport.h"
#include "PlannedSpan.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"

namespace travo::test {
namespace {

// A scripted laser whose wavelength moves the model; its power limits and
// the wavelength it reads back are the test's.
class ModelLaserDriver : public ScriptedLaserDriver {
 public:
  explicit ModelLaserDriver(PolarizerModel& model) : m_model(model) {}
  int SetWavelength(double nm) override {
    m_model.wavelength = nm;
    return ScriptedLaserDriver::SetWavelength(nm);
  }
  int GetWavelength(double& nm) override {
    nm = m_CurrentWavelength + readBackOffset;
    return 0;
  }
  int GetPowerMinMax(double& min, double& max) override {
    min = minW;
    max = maxW;
    return 0;
  }
  int GetSweepMaxPower(double& power, double, double) override {
    power = sweepMaxW;
    return 0;
  }
  int SetStepped(double start, double stop, double step) override {
    stepped = {start, stop, step};
    return 0;
  }
  int SetPower(double value, int inDbm, int) override {
    powers.push_back(inDbm ? -1.0 : value);
    return 0;
  }
  void SetLimits(double minNm, double maxNm) {
    m_MinWavelength = minNm;
    m_MaxWavelength = maxNm;
  }
  double readBackOffset = 0.0;
  double minW = 1e-5, maxW = 1e-2, sweepMaxW = 1e-2;
  std::vector<double> stepped;
  std::vector<double> powers;

 private:
  PolarizerModel& m_model;
};

class ModelLaser : public CDeviceTLS {
 public:
  explicit ModelLaser(PolarizerModel& model) {
    auto driver = std::make_unique<ModelLaserDriver>(model);
    laser = driver.get();
    m_pDriver = std::move(driver);
  }
  ModelLaserDriver* laser;
};

// The application with its mails recorded instead of sent.
class App : public CAlgorithmPERContrast {
 public:
  int DeliverMail(const std::string& recipient, const std::string& body) override {
    mails.push_back(recipient + "|" + body);
    return 0;
  }
  using CAlgorithmPERContrast::m_ControllerLibraryName;
  using CAlgorithmPERContrast::m_nPendingAction;
  using CAlgorithmPERContrast::m_nProgress;
  using CAlgorithmPERContrast::m_nState;
  using CAlgorithmPERContrast::m_TLSMaxWavelength;
  using CAlgorithmPERContrast::m_TLSMinWavelength;
  using CAlgorithmPERContrast::m_WorkingSweepRate;
  using CAlgorithmPERContrast::m_WorkingTLSPower;
  std::vector<std::string> mails;
};

class PERContrastTest : public InstrumentTest {
 protected:
  PERContrastTest() {
    ConnectDevices(devices);
    devices.SetCommonDataFolder(m_folder.Path().string() + "/");
  }
  ~PERContrastTest() override {
    app.reset();
    for (CDeviceGeneric* device : listed) {
      device->Deactivate();
      devices.SetRemoveHook({});
      devices.RemoveDevice(device);
      delete device;
    }
  }

  // Lists and offers the devices; the application listed too.
  void Offer(bool withController, bool withLaser, bool withMeter) {
    if (withController) Add(controller = new ModelController(model));
    if (withLaser) Add(laser = new ModelLaser(model));
    if (withMeter) Add(meter = new ModelMeter(model));
    devices.AddDevice(app.get());
  }
  void Add(CDeviceGeneric* device) {
    devices.AddDevice(device);
    devices.offers.push_back(device);
    listed.push_back(device);
  }
  void MakeActive(bool withLaser = true) {
    Offer(true, withLaser, true);
    ASSERT_EQ(app->Activate(), 0);
  }
  std::vector<std::string> Boxes() const { return MessageTexts(); }
  // Starts the controller measurement and lets the ticks carry it out on
  // the fake clock (RunToEnd); the start's answer.
  int Measure(const std::function<void()>& onTick = {}) {
    const int started = app->RunControllerMeasurement();
    RunToEnd(onTick);
    return started;
  }
  // Ticks the application one registry tick (10 ms) apart until its
  // controller measurement has ended; `onTick` runs before each tick.
  void RunToEnd(const std::function<void()>& onTick = {}) {
    for (int tick = 0; app->IsControllerRunning() && tick < kTickLimit; ++tick) {
      if (onTick) onTick();
      m_clock.Advance(kTickMs);
      const uint64_t before = m_clock.GetTickCount64();
      app->PeriodicUpdate();
      m_longestTickMs = std::max(m_longestTickMs, m_clock.GetTickCount64() - before);
    }
    EXPECT_FALSE(app->IsControllerRunning()) << "no end within " << kTickLimit << " ticks";
  }
  static constexpr int kTickMs = 10;
  static constexpr int kTickLimit = 100000;
  // The most the fake clock moved within one tick of Measure.
  uint64_t m_longestTickMs = 0;
  std::string LogPath() const { return FolderFile(CAlgorithmPERContrast::kLogFileName); }
  std::vector<float> Column(int column) {
    std::vector<float> values;
    CMeasurementPMD& record = app->GetWorkingRecord();
    for (int row = 0; row < record.GetRowCount(); ++row) values.push_back(record.GetRowFloat(row, column));
    return values;
  }

  OfferingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  PolarizerModel model;
  ModelController* controller = nullptr;
  ModelLaser* laser = nullptr;
  ModelMeter* meter = nullptr;
  std::vector<CDeviceGeneric*> listed;
  std::unique_ptr<App> app = std::make_unique<App>();
};

// --- Activation ---------------------------------------------------------------

TEST_F(PERContrastTest, ActivationNeedsControllerAndMeterTheLaserIsOptional) {
  struct Case {
    bool controller, laser, meter;
    int code;
  };
  const Case cases[] = {
      {true, true, true, 0},
      {true, false, true, 0},
      {false, true, true, 75},
      {true, true, false, 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StrFormat("%d%d%d", c.controller, c.laser, c.meter));
    app = std::make_unique<App>();
    Offer(c.controller, c.laser, c.meter);
    EXPECT_EQ(app->Activate(), c.code);
    EXPECT_EQ(app->IsActive(), c.code == 0);
    EXPECT_EQ(app->Laser() != nullptr, c.code == 0 && c.laser);
    EXPECT_EQ(app->GetLaserUse(), c.laser || c.code != 0 ? 1 : 0);
    // A failed activation keeps nothing locked.
    for (CDeviceGeneric* device : listed) EXPECT_EQ(device->IsLocked(), c.code == 0) << device->GetDeviceName();
    EXPECT_EQ(m_log.LogLines().back().text.rfind("CAlgorithmPERContrast (PER Contrast): Activate = 0x", 0), 0u);
    app->Deactivate();
    for (CDeviceGeneric* device : listed) EXPECT_FALSE(device->IsLocked());
    for (CDeviceGeneric* device : listed) {
      devices.SetRemoveHook({});
      devices.RemoveDevice(device);
      delete device;
    }
    listed.clear();
    devices.offers.clear();
    devices.RemoveDevice(app.get());
  }
}

TEST_F(PERContrastTest, ActivationReadsReferenceLevelModelAndLaserLimits) {
  Offer(true, true, true);
  controller->controller->referenceLevel = 480;
  controller->controller->displayName = "KX-3 (USB::C3)";
  laser->laser->SetLimits(1500.0, 1630.0);
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_FLOAT_EQ(app->GetControllerReferenceLevel(), 480.0f);
  EXPECT_EQ(app->GetModelFlag(), 0);
  // A whole model name: "KX-30" is another controller.
  app->Deactivate();
  controller->controller->displayName = "KX-30 (USB::C3)";
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetModelFlag(), 1);
  EXPECT_DOUBLE_EQ(app->GetTLSMinWavelength(), 1500.0);
  EXPECT_DOUBLE_EQ(app->GetTLSMaxWavelength(), 1630.0);
}

// --- Properties and commands ----------------------------------------------------

TEST_F(PERContrastTest, DynamicRangeWordsAndLevels) {
  MakeActive();
  struct SetCase {
    const char* word;
    int code;
    double dB;
  };
  for (const SetCase& c :
       {SetCase{"Med", 0, 36.0}, SetCase{"High", 0, 50.0}, SetCase{"Low", 0, 10.0}, SetCase{"Max", 17, 10.0}}) {
    EXPECT_EQ(app->SetProperty("DynamicRange", c.word, {}), c.code) << c.word;
    EXPECT_DOUBLE_EQ(app->GetPowerDynamic(), c.dB) << c.word;
  }
  ASSERT_EQ(Command(*app, "Set DynamicRange,Med"), 0);
  EXPECT_EQ(Get(*app, "DynamicRange"), "Med");
  struct GetCase {
    double dB;
    const char* word;
  };
  for (const GetCase& c : {GetCase{10.49, "Low"}, GetCase{10.5, "Med"}, GetCase{36.49, "Med"}, GetCase{36.5, "High"},
                           GetCase{50.49, "High"}, GetCase{50.5, ""}}) {
    app->SetPowerDynamic(c.dB);
    std::string reply;
    EXPECT_EQ(app->GetProperty("DynamicRange", reply), 0);
    EXPECT_EQ(reply, c.word) << c.dB;
  }
}

TEST_F(PERContrastTest, PropertiesThatAreStoredOrOnlyParsed) {
  MakeActive();
  EXPECT_EQ(app->SetProperty("UseReference", "1", {}), 0);
  EXPECT_EQ(app->SetProperty("CurrentGain", "3", {}), 17);
  EXPECT_EQ(app->SetProperty("Bogus", "3", {}), 17);
  ASSERT_EQ(Command(*app, "Set WavelengthStep,0.2"), 0);
  EXPECT_DOUBLE_EQ(app->GetWavelengthStep(), 0.2);
}

// What a script's "Get" and "Set" answer for the settings the bar edits
// through their accessors, on an inactive and on an active application, and
// what the application keeps: "Resolution" is stored by an active
// application and "Set" still answers 17, "Get" of it and of the gain
// answers 17 (52 while inactive), the gain is never stored; the settings no
// script names answer as any unknown name does. The property list keeps its
// names and kinds.
TEST_F(PERContrastTest, ScriptAnswersForTheBarsSettingsAreKept) {
  struct Case {
    const char* name;
    const char* value;
    double (*held)(const App&);
    int getInactive, setInactive, getActive, setActive;
    double kept;      // after the active "Set"
    unsigned listed;  // the flags the property list shows, 0 when not listed
  };
  const Case cases[] = {
      {"Resolution", "0.25", [](const App& a) { return a.GetResolution(); }, 52, 52, 17, 17, 0.25, 0x310},
      {"CurrentGain", "3", [](const App& a) { return double(a.GetCurrentGain()); }, 52, 52, 17, 17, 0, 0x310},
      // A gain that is no whole number is refused by its rule, active or not.
      {"CurrentGain", "0.5", [](const App& a) { return double(a.GetCurrentGain()); }, 52, 17, 17, 17, 0, 0x310},
      {"PowerDynamic", "36", [](const App& a) { return a.GetPowerDynamic(); }, 17, 17, 17, 17, 10.0, 0},
      {"UseReference", "1", [](const App& a) { return double(a.GetReferenceSelected()); }, 17, 17, 17, 17, 0, 0},
      {"SamplingPeriod", "30", [](const App& a) { return a.GetSamplingPeriod(); }, 17, 17, 17, 17, 10.0, 0},
      {"SamplingTime", "7", [](const App& a) { return a.GetSamplingTime(); }, 17, 17, 17, 17, 5.0, 0},
      {"SamplingTimeRef", "2", [](const App& a) { return a.GetSamplingTimeRef(); }, 17, 17, 17, 17, 0.0, 0},
      {"UseExternalTrigger", "1", [](const App& a) { return double(a.GetUseExternalTrigger()); }, 17, 17, 17, 17, 0, 0},
      {"Samples", "5", [](const App& a) { return double(a.GetSamples()); }, 17, 17, 17, 17, 0, 0},
  };
  auto listed = [&](const std::string& name) {
    const std::vector<std::string> names = app->GetPropertyNames();
    const std::vector<unsigned> flags = app->GetPropertyFlags();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return flags[i];
    return 0u;
  };
  Offer(true, true, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "," + c.value);
    const double before = c.held(*app);
    std::string reply;
    EXPECT_EQ(Command(*app, std::string("Get ") + c.name, &reply), c.getInactive);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(Command(*app, std::string("Set ") + c.name + "," + c.value), c.setInactive);
    EXPECT_DOUBLE_EQ(c.held(*app), before) << "an inactive application took it";
    EXPECT_EQ(listed(c.name), c.listed);
  }
  ASSERT_EQ(app->Activate(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "," + c.value);
    std::string reply;
    EXPECT_EQ(Command(*app, std::string("Get ") + c.name, &reply), c.getActive);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(Command(*app, std::string("Set ") + c.name + "," + c.value), c.setActive);
    EXPECT_DOUBLE_EQ(c.held(*app), c.kept);
  }
  // The order the property list names them in: the stored settings in the
  // order of their table, which registers them.
  const std::vector<std::string> names = app->GetPropertyNames();
  const std::vector<std::string> own(names.end() - 12, names.end());
  EXPECT_EQ(own, (std::vector<std::string>{"Progress", "LastEvalError", "WavelengthStep", "WavelengthStart",
                                           "WavelengthStop", "SweepRate", "PowerResolution", "TLSPower", "DynamicRange",
                                           "ExtHoldOff", "Resolution", "CurrentGain"}));
}

TEST_F(PERContrastTest, CommandsNeedAnActiveApplication) {
  Offer(true, false, true);
  std::string reply;
  EXPECT_EQ(app->ExecuteCommand("StopMeasurement", nullptr, 0, reply), 52);
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->ExecuteCommand("Frobnicate", nullptr, 0, reply), 100);
  app->SetRepeat(1);
  app->m_nState = CAlgorithmPERContrast::kMeasuring;
  EXPECT_EQ(app->ExecuteCommand("stopmeasurement 1", nullptr, 0, reply), 0);
  EXPECT_EQ(app->GetState(), 0);
  // A single measurement clears the repeat flag and measures; its word is
  // read and a further argument ignored, as every command's is.
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1551.0);
  app->SetWavelengthStep(1.0);
  EXPECT_EQ(app->ExecuteCommand("SingleMeasurement now", nullptr, 0, reply), 0);
  EXPECT_EQ(app->GetRepeat(), 0);
  RunToEnd();
  EXPECT_EQ(app->GetWorkingRecord().GetRowCount(), 2);
}

// --- Range check --------------------------------------------------------------------

TEST_F(PERContrastTest, RangeCorrectionsAndTheirMessagesOnlyWithPrompts) {
  MakeActive();
  struct Case {
    double start, stop, step;
    double wantStart, wantStop, wantStep;
    const char* message;
  };
  const Case cases[] = {
      {1550.0, 1560.0, 0.0004, 1550.0, 1560.0, 0.001,
       "The wavelength step size has been changed to 0.001 nm.\r\nReason: The minimum value is 0.001 nm"},
      {1400.0, 1560.0, 0.05, 1500.0, 1560.0, 0.05,
       "The start wavelength has been changed to 1500.00 nm.\r\nReason: The minimum allowed wavelength of the TLS "
       "is 1500.00 nm"},
      {1550.0, 1550.5, 0.05, 1550.0, 1551.0, 0.05,
       "The stop wavelength has been changed to 1551.00 nm.\r\nReason: The stop wavelength has to be greater by at "
       "least 1nm than the start wavelength."},
      // A stop above the limit moves the whole range down by the excess.
      {1600.0, 1640.0, 0.05, 1590.0, 1630.0, 0.05,
       "The start/stop wavelength has been changed to 1590.00 nm/1630.00 nm.\r\nReason: The stop wavelength was "
       "greater than the maximum allowed TLS sweep range of 1630.00 nm."},
      {1510.0, 1660.0, 0.05, 1500.0, 1630.0, 0.05,
       "The start/stop wavelength has been changed to 1500.00 nm/1630.00 nm.\r\nReason: The selected sweep range "
       "did not apply to the maximum TLS sweep range."},
  };
  app->m_TLSMinWavelength = 1500.0;
  app->m_TLSMaxWavelength = 1630.0;
  for (bool prompts : {true, false}) {
    m_environment.SetInteractivePrompts(prompts);
    for (const Case& c : cases) {
      SCOPED_TRACE(StrFormat("%g..%g prompts %d", c.start, c.stop, prompts));
      const size_t before = Boxes().size();
      app->SetWavelengthStartDesired(c.start);
      app->SetWavelengthStopDesired(c.stop);
      app->SetWavelengthStep(c.step);
      app->ApplyMeasurementSettings();
      EXPECT_DOUBLE_EQ(app->GetWavelengthStartDesired(), c.wantStart);
      EXPECT_DOUBLE_EQ(app->GetWavelengthStopDesired(), c.wantStop);
      EXPECT_DOUBLE_EQ(app->GetWorkingStart(), c.wantStart);
      EXPECT_DOUBLE_EQ(app->GetWorkingStop(), c.wantStop);
      EXPECT_DOUBLE_EQ(app->GetWavelengthStep(), c.wantStep);
      const auto boxes = Boxes();
      ASSERT_EQ(boxes.size(), before + (prompts ? 1 : 0));
      if (prompts) {
        EXPECT_EQ(boxes.back(), c.message);
      }
    }
  }
}

// --- Laser set-up and preview -------------------------------------------------------

TEST_F(PERContrastTest, LaserPowerOutsideItsRangeIsReportedAndNothingStarts) {
  MakeActive();
  travo::ManualGuiDispatcher gui;
  travo::ScopedGuiDispatcher scopedGui(gui);
  struct Case {
    double rate, powerMw, sweepMaxW, minW, maxW;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {20.0, 5.0, 2e-3, 1e-5, 1e-2, 17,
       "Please reduce TLS power. The maximum power in this sweep range is 3.01 dBm. Note that the application may "
       "increase power by up to 3dB if needed."},
      {20.0, 0.001, 1e-2, 1e-5, 1e-2, 17,
       "Please increase TLS power. The minimum power in this sweep range is -20.00 dBm. Note that the application "
       "may increase power by up to 3dB if needed."},
      {0.0, 20.0, 1e-2, 1e-5, 1e-2, 17, "Please reduce TLS power. The maximum power is 10.00 dBm."},
      {0.0, 0.001, 1e-2, 1e-5, 1e-2, 17, "Please increase TLS power. The minimum power is -20.00 dBm."},
      {20.0, 2.0, 1e-2, 1e-5, 1e-2, 0, nullptr},
      {0.0, 2.0, 1e-2, 1e-5, 1e-2, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StrFormat("rate %g power %g", c.rate, c.powerMw));
    laser->laser->sweepMaxW = c.sweepMaxW;
    laser->laser->minW = c.minW;
    laser->laser->maxW = c.maxW;
    app->m_WorkingSweepRate = c.rate;
    app->m_WorkingTLSPower = c.powerMw;
    const int activations = laser->laser->activations;
    const size_t boxes = Boxes().size();
    EXPECT_EQ(app->ConfigureTLS(1), c.code);
    // A refusal's box comes once the start has answered.
    EXPECT_EQ(Boxes().size(), boxes);
    gui.RunPending();
    if (c.message) {
      ASSERT_EQ(Boxes().size(), boxes + 1);
      EXPECT_EQ(Boxes().back(), c.message);
    } else {
      EXPECT_EQ(Boxes().size(), boxes);
    }
    EXPECT_EQ(laser->laser->activations - activations, c.code == 0 && c.rate > 0 ? 1 : 0);
  }
  // The swept set-up: the range with half a nm more, the rate and the power in dBm.
  const CDriverTLSSweepSettings& sweep = laser->laser->ActiveSweep();
  EXPECT_DOUBLE_EQ(sweep.SweepStop, app->GetWorkingStop() + 0.5);
  EXPECT_DOUBLE_EQ(sweep.SweepSpeed, 20.0);
  EXPECT_NEAR(sweep.PowerdBm, 3.0103, 1e-4);
  EXPECT_EQ(sweep.UseLLog, 1);
  // The stepped set-up: power in W, then the steps.
  EXPECT_DOUBLE_EQ(laser->laser->powers.back(), 0.002);
  EXPECT_EQ(laser->laser->stepped,
            (std::vector<double>{app->GetWorkingStart(), app->GetWorkingStop(), app->GetWavelengthStep()}));
}

// The controller measurement tunes the laser point by point at the power
// set: a power the laser cannot give is refused before anything runs, as at
// a fixed wavelength, and said in the status bar and the customer log (also
// where no box shows); the sweep's refusal is said there too.
TEST_F(PERContrastTest, APowerTheLaserCannotGiveRefusesTheRunAndSaysWhy) {
  MakeActive();
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1550.0);
  struct Case {
    const char* power;  // mW, as a script sets it
    int answer;
    const char* told;  // null: the run goes
  };
  const Case cases[] = {
      {"1000", 17, "Please reduce TLS power. The maximum power is 10.00 dBm."},
      {"10.5", 17, "Please reduce TLS power. The maximum power is 10.00 dBm."},
      {"0.001", 17, "Please increase TLS power. The minimum power is -20.00 dBm."},
      {"10", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.power);
    std::string reply;
    ASSERT_EQ(app->ExecuteCommand(std::string("Set TLSPower,") + c.power, nullptr, 0, reply), 0);
    const int readings = model.readings;
    const size_t logged = m_log.LogLines().size();
    EXPECT_EQ(Measure(), c.answer);
    EXPECT_EQ(Get(*app, "TLSPower"), c.power) << "the power set is kept";
    if (!c.told) {
      EXPECT_GT(model.readings, readings);
      continue;
    }
    EXPECT_EQ(model.readings, readings) << "nothing measured";
    EXPECT_FALSE(app->IsBusy());
    ASSERT_FALSE(status.StatusTexts().empty());
    EXPECT_EQ(status.StatusTexts().back().text, c.told);
    int customer = 0;
    for (size_t i = logged; i < m_log.LogLines().size(); ++i)
      customer +=
          m_log.LogLines()[i].kind == RecordingAppLog::LogKind::InfoCustomer && m_log.LogLines()[i].text == c.told;
    EXPECT_EQ(customer, 1);
    // A script's start is refused alike and reads why; the record and the
    // run counter of the run before stay.
    const std::string progress = Get(*app, "Progress");
    // (The single start last: it leaves the repeat flag off for the run below.)
    for (const char* start : {"RepeatMeasurement", "SingleMeasurement"}) {
      SCOPED_TRACE(start);
      EXPECT_EQ(Command(*app, start), c.answer);
      EXPECT_FALSE(app->IsBusy());
      EXPECT_EQ(model.readings, readings);
      EXPECT_EQ(Get(*app, "LastEvalError"), std::to_string(c.answer));
      EXPECT_EQ(Get(*app, "Progress"), progress);
    }
  }

  // A preview sweep refused for its power says so in the status bar too.
  laser->laser->sweepMaxW = 2e-3;
  app->SetWavelengthStartDesired(1520.0);
  app->SetWavelengthStopDesired(1560.0);
  ASSERT_EQ(Command(*app, "Set TLSPower,5"), 0);
  ASSERT_EQ(Command(*app, "Set SweepRate,20"), 0);
  EXPECT_EQ(app->StartPreview(), 17);
  ASSERT_FALSE(status.StatusTexts().empty());
  EXPECT_EQ(status.StatusTexts().back().text,
            "Please reduce TLS power. The maximum power in this sweep range is 3.01 dBm. Note that the application "
            "may increase power by up to 3dB if needed.");
}

// A power the laser cannot give is told where it is set (a script's "Set",
// the bar's Apply), with the laser's limit, and kept as set: the run's
// refusal is then no surprise. A power within the laser's range, or one set
// without a laser, says nothing.
TEST_F(PERContrastTest, APowerBeyondTheLaserIsToldWhereItIsSet) {
  MakeActive();
  const struct {
    const char* power;
    const char* told;  // null: nothing
  } cases[] = {
      {"1000",
       "The TLS power of 1000 mW is above the laser's maximum power of 10.00 dBm (10 mW): a measurement does not "
       "start until the power is reduced."},
      {"0.001",
       "The TLS power of 0.001 mW is below the laser's minimum power of -20.00 dBm (0.01 mW): a measurement does "
       "not start until the power is increased."},
      {"10", nullptr},
      {"0.01", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.power);
    const size_t texts = status.StatusTexts().size();
    const size_t logged = m_log.LogLines().size();
    ASSERT_EQ(Command(*app, std::string("Set TLSPower,") + c.power), 0);
    EXPECT_EQ(Get(*app, "TLSPower"), c.power) << "the power set is kept";
    int customer = 0;
    for (size_t i = logged; i < m_log.LogLines().size(); ++i)
      customer += m_log.LogLines()[i].kind == RecordingAppLog::LogKind::InfoCustomer;
    if (!c.told) {
      EXPECT_EQ(status.StatusTexts().size(), texts);
      EXPECT_EQ(customer, 0);
      continue;
    }
    ASSERT_GT(status.StatusTexts().size(), texts);
    EXPECT_EQ(status.StatusTexts().back().text, c.told);
    EXPECT_EQ(customer, 1);
  }
}

TEST_F(PERContrastTest, WithoutALaserAPowerSetSaysNothing) {
  MakeActive(false);
  const size_t texts = status.StatusTexts().size();
  ASSERT_EQ(Command(*app, "Set TLSPower,1000"), 0);
  EXPECT_EQ(status.StatusTexts().size(), texts);
}

TEST_F(PERContrastTest, AShortPreviewSweepRunsAt40NmPerSecond) {
  MakeActive();
  app->SetWavelengthStartDesired(1550.0);
  struct Case {
    double stop, rate, wantRate;
  };
  // 10 nm at 20 nm/s takes 0.5 s; at 4 nm/s 2.5 s; 40 nm at 20 nm/s exactly 2 s.
  for (const Case& c : {Case{1560.0, 20.0, 40.0}, Case{1560.0, 4.0, 4.0}, Case{1590.0, 20.0, 20.0}}) {
    SCOPED_TRACE(c.rate);
    app->SetWavelengthStopDesired(c.stop);
    app->SetSweepRate(c.rate);
    app->ApplyMeasurementSettings();
    const int triggers = laser->laser->triggers;
    ASSERT_EQ(app->StartPreview(), 0);
    EXPECT_EQ(app->GetState(), CAlgorithmPERContrast::kPreview);
    EXPECT_DOUBLE_EQ(app->GetWorkingSweepRate(), c.wantRate);
    EXPECT_DOUBLE_EQ(laser->laser->ActiveSweep().SweepSpeed, c.wantRate);
    EXPECT_EQ(laser->laser->triggers, triggers + 1);
    // Busy: a second preview is refused.
    EXPECT_EQ(app->StartPreview(), 17);
    EXPECT_EQ(app->MeasurementStop(1), 0);
  }
}

TEST_F(PERContrastTest, APreviewTickStoresTheReferenceAndAPendingMeasurementFollows) {
  MakeActive();
  app->GetWorkingRecord().SetRowCount(50);
  // The progress counter outlives the sweeps; an odd count becomes even.
  app->m_nProgress = 3;
  ASSERT_EQ(app->StartPreview(), 0);
  app->m_nPendingAction = CAlgorithmPERContrast::kPendingMeasurement;
  app->PeriodicUpdate();
  EXPECT_EQ(app->GetReferenceRecord().GetRowCount(), 50);
  // The preview ended; the pending measurement started its sweep.
  EXPECT_EQ(app->GetState(), CAlgorithmPERContrast::kMeasuring);
  EXPECT_EQ(app->GetPendingAction(), CAlgorithmPERContrast::kPendingMeasurement);
  // Its tick drops the first 40 rows and, without repeat, stops.
  app->PeriodicUpdate();
  EXPECT_EQ(app->GetWorkingRecord().GetRowCount(), 10);
  EXPECT_EQ(app->GetState(), 0);
  EXPECT_EQ(app->GetPendingAction(), 0);
  EXPECT_EQ(app->GetNewData(), 1);
  EXPECT_EQ(app->GetProgress(), 4);
}

// --- The controller measurement -----------------------------------------------------

TEST_F(PERContrastTest, TheSearchesFindTheDarkestAndBrightestReadingsPerWavelength) {
  MakeActive();
  // The extinction rises with the wavelength: 100 at 1550 nm, 200 at 1551 nm.
  model.extinction = [](double nm) { return 100.0 + 100.0 * (nm - 1550.0); };
  model.powerMw = 0.5;
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1551.0);
  app->SetWavelengthStep(0.5);
  EXPECT_EQ(Measure(), 0);

  ASSERT_EQ(app->GetWorkingRecord().GetRowCount(), 3);
  EXPECT_EQ(Column(0), (std::vector<float>{1550.0f, 1550.5f, 1551.0f}));
  const std::vector<float> r0 = Column(11), r1 = Column(12), contrast = Column(4);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const double extinction = 100.0 + 50.0 * row;
    EXPECT_NEAR(r1[row], 0.5, 0.005);
    EXPECT_NEAR(r0[row], 0.5 / extinction, 0.1 * 0.5 / extinction);
    EXPECT_FLOAT_EQ(contrast[row], static_cast<float>(static_cast<double>(r1[row]) / r0[row]));
    for (int column : {1, 2, 3, 5, 10, 13, 15}) EXPECT_EQ(app->GetWorkingRecord().GetRowFloat(row, column), 0.0f);
  }
  // Two searches of 200 rounds per point, each round a log line.
  std::ifstream log(LogPath());
  int lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  EXPECT_EQ(lines, 3 * 2 * 200);
  EXPECT_EQ(app->GetReferenceRecord().GetRowCount(), 3);
  EXPECT_EQ(app->GetNewData(), 1);
  EXPECT_EQ(laser->laser->wavelengths, (std::vector<double>{1550.0, 1550.5, 1551.0}));
  // The last search's end values are the start of the next one.
  const auto& start = CAlgorithmPERContrast::ParameterSets()[1].values[0];
  EXPECT_NE(start[0], 1.5);
}

TEST_F(PERContrastTest, PointCountsOutsideTheLoopMeasureNothing) {
  MakeActive();
  struct Case {
    double start, stop, step;
  };
  // Stop before start gives no point; 40 nm in 0.001 nm steps 40001.
  for (const Case& c : {Case{1560.0, 1550.0, 1.0}, Case{1500.0, 1540.0, 0.001}}) {
    SCOPED_TRACE(c.step);
    app->GetWorkingRecord().SetRowCount(2);
    app->ClearNewData();
    app->SetWavelengthStartDesired(c.start);
    app->SetWavelengthStopDesired(c.stop);
    app->SetWavelengthStep(c.step);
    const int readings = model.readings;
    EXPECT_EQ(Measure(), 0);
    // Only the speed probe read the meter.
    EXPECT_EQ(model.readings - readings, 50);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_DOUBLE_EQ(app->GetGainFactor(), 1.0);
    EXPECT_EQ(app->GetWorkingRecord().GetRowCount(), 2);
    EXPECT_EQ(app->GetReferenceRecord().GetRowCount(), 2);
    EXPECT_EQ(app->GetNewData(), 1);
  }
}

TEST_F(PERContrastTest, TheGainFactorFollowsAContrastFarBelowTheReferenceLevel) {
  Offer(true, true, true);
  struct Case {
    int level;
    bool recomputed;
  };
  // The contrast is about 100: below 0.6 x 1000, not below 0.6 x 150.
  for (const Case& c : {Case{1000, true}, Case{150, false}, Case{0, false}}) {
    SCOPED_TRACE(c.level);
    controller->controller->referenceLevel = c.level;
    ASSERT_EQ(app->Activate(), 0);
    app->SetWavelengthStartDesired(1550.0);
    app->SetWavelengthStopDesired(1551.0);
    app->SetWavelengthStep(1.0);
    Measure();
    const std::vector<float> contrast = Column(4);
    const double largest = *std::max_element(contrast.begin(), contrast.end());
    ASSERT_GT(largest, 60.0);
    ASSERT_LT(largest, 150.0);
    EXPECT_NEAR(app->GetGainFactor(), c.recomputed ? c.level / largest * 0.73 : 1.0, 1e-4);
  }
}

// A start that cannot run for want of its search library is refused as
// any other: its code, before anything changes, kept where a script reads.
TEST_F(PERContrastTest, WithoutTheSearchLibraryTheStartIsRefused) {
  MakeActive();
  app->m_ControllerLibraryName = "NoSuchController";
  app->GetWorkingRecord().SetRowCount(2);
  app->m_nProgress = 4;
  for (const char* start : {"SingleMeasurement", "RepeatMeasurement"}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(Command(*app, start), 79);
    EXPECT_FALSE(app->IsBusy());
    EXPECT_EQ(model.readings, 0);
    EXPECT_EQ(app->GetNewData(), 0);
    EXPECT_EQ(app->GetWorkingRecord().GetRowCount(), 2);
    EXPECT_EQ(app->GetReferenceRecord().GetRowCount(), 0);
    EXPECT_EQ(Get(*app, "Progress"), "4");
    EXPECT_EQ(Get(*app, "LastEvalError"), "79");
    ASSERT_FALSE(status.StatusTexts().empty());
    EXPECT_EQ(status.StatusTexts().back().text, "Controller library not found.");
  }
}

// An instrument the application holds that was deactivated under it (its
// own "DeActivate") refuses every start with its code before anything runs:
// nothing read, the record, the run counter and the laser as they were,
// the instrument named on the status line. Active again, the start runs.
TEST_F(PERContrastTest, AnInstrumentNoLongerActiveRefusesEveryStart) {
  MakeActive();
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1550.0);
  ASSERT_EQ(Measure(), 0);
  const int rows = app->GetWorkingRecord().GetRowCount();
  ASSERT_EQ(rows, 1);
  const std::string progress = Get(*app, "Progress");
  struct Case {
    const char* name;
    CDeviceGeneric* instrument;
    int code;
  };
  const Case cases[] = {{"meter", meter, 106}, {"controller", controller, 75}, {"laser", laser, 76}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.instrument->SetTargetName("1"), 0);
    const std::string name = c.instrument->GetTargetName();
    ASSERT_EQ(c.instrument->Deactivate(), 0);
    const int readings = model.readings;
    const size_t tuned = laser->laser->wavelengths.size();
    for (const char* start : {"SingleMeasurement", "RepeatMeasurement", "TakeReference"}) {
      SCOPED_TRACE(start);
      EXPECT_EQ(Command(*app, start), c.code);
      EXPECT_FALSE(app->IsBusy());
      EXPECT_EQ(app->GetState(), CAlgorithmPERContrast::kIdle);
      EXPECT_EQ(model.readings, readings);
      EXPECT_EQ(laser->laser->wavelengths.size(), tuned);
      EXPECT_EQ(app->GetWorkingRecord().GetRowCount(), rows);
      EXPECT_EQ(Get(*app, "Progress"), progress);
      EXPECT_EQ(Get(*app, "LastEvalError"), std::to_string(c.code));
      ASSERT_FALSE(status.StatusTexts().empty());
      EXPECT_EQ(status.StatusTexts().back().text.rfind(name + " is not active.", 0), 0u)
          << status.StatusTexts().back().text;
    }
    ASSERT_EQ(c.instrument->Activate(), 0);
  }
  EXPECT_EQ(Measure(), 0);
  EXPECT_GT(model.readings, 0);
  EXPECT_EQ(Get(*app, "LastEvalError"), "0");
}

// A run whose power meter fails its reads, or whose instrument is
// deactivated under it, ends at once as a Stop ends it: the points measured
// in full stay (a point cut short is not stored as a contrast made of
// non-readings), "LastEvalError" reads the code, and the status line names
// the instrument. Nothing is read after the end.
TEST_F(PERContrastTest, ARunThatLosesItsInstrumentEndsWithItsCode) {
  struct Case {
    const char* name;
    std::function<CDeviceGeneric*()> lose;  // the instrument lost
    int code;
    const char* told;  // its target name in %s
  };
  const Case cases[] = {
      {"read fails",
       [this]() -> CDeviceGeneric* {
         meter->meter->readFailure = 65;
         return meter;
       },
       65, "Measurement stopped: reading %s failed (Timeout)."},
      {"meter deactivated",
       [this]() -> CDeviceGeneric* {
         meter->Deactivate();
         return meter;
       },
       106, "Measurement stopped: %s is not active any more."},
      {"controller deactivated",
       [this]() -> CDeviceGeneric* {
         controller->Deactivate();
         return controller;
       },
       75, "Measurement stopped: %s is not active any more."},
      {"laser deactivated",
       [this]() -> CDeviceGeneric* {
         laser->Deactivate();
         return laser;
       },
       76, "Measurement stopped: %s is not active any more."},
  };
  Offer(true, true, true);
  for (CDeviceGeneric* instrument : std::initializer_list<CDeviceGeneric*>{meter, controller, laser})
    ASSERT_EQ(instrument->SetTargetName("1"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meter->meter->readFailure = 0;
    ASSERT_EQ(app->Activate(), 0);
    app->SetWavelengthStartDesired(1550.0);
    app->SetWavelengthStopDesired(1555.0);
    app->SetWavelengthStep(1.0);
    laser->laser->wavelengths.clear();
    CDeviceGeneric* lost = nullptr;
    Measure([&] {
      // Between two ticks, once the laser went to the second point.
      if (lost || laser->laser->wavelengths.size() != 2) return;
      lost = c.lose();
    });
    ASSERT_NE(lost, nullptr);
    EXPECT_FALSE(app->IsBusy());
    const int readings = model.readings;
    for (int tick = 0; tick < 50; ++tick) {
      m_clock.Advance(kTickMs);
      app->PeriodicUpdate();
    }
    EXPECT_EQ(model.readings, readings) << "the meter is read after the end";
    EXPECT_EQ(Column(0), (std::vector<float>{1550.0f}));
    EXPECT_GT(Column(4)[0], 10.0f);
    EXPECT_EQ(app->GetSamples(), 1);
    EXPECT_EQ(app->GetUnsavedResult(), &app->GetWorkingRecord());
    EXPECT_EQ(Get(*app, "LastEvalError"), std::to_string(c.code));
    EXPECT_EQ(app->GetProgress(), 1) << "left odd, as after a Stop";
    ASSERT_FALSE(status.StatusTexts().empty());
    EXPECT_EQ(status.StatusTexts().back().text, StrFormat(c.told, lost->GetTargetName().c_str()));
    // Each case activates its instruments anew.
    app->Deactivate();
  }
}

TEST_F(PERContrastTest, MailsGoOnlyToAConfiguredRecipient) {
  MakeActive();
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1551.0);
  app->SetWavelengthStep(1.0);
  laser->laser->readBackOffset = 0.01;
  Measure();
  EXPECT_TRUE(app->mails.empty());

  m_settings.WriteSettingString(app->GetSettingsSection(), CAlgorithmPERContrast::kMailRecipientKey, "lab@example.org");
  Measure();
  // The probe took no time on the fake clock: it counts as 1 ms. Each of the
  // two points was read back 0.01 nm off.
  const std::string mismatch = "lab@example.org|Au weia. sdfsfsdfsd sdfsdfsdfs sdfsdf sdfsd ";
  EXPECT_EQ(app->mails, (std::vector<std::string>{"lab@example.org|ops per second 50000.000000", mismatch, mismatch}));
}

TEST_F(PERContrastTest, TheRunGoesTickByTickAndShowsItsProgress) {
  MakeActive();
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1552.0);
  app->SetWavelengthStep(1.0);
  int ticks = 0;
  size_t shownRows = 0;
  Measure([&] {
    // The record the plots draw holds the points measured so far and no
    // row still to be measured.
    const std::vector<float> contrast = Column(4);
    EXPECT_GE(contrast.size(), shownRows);
    shownRows = contrast.size();
    for (float c : contrast) EXPECT_GT(c, 10.0f);
    if (ticks++ > 0) return;
    // The start only starts: nothing measured yet, the status line says so.
    EXPECT_TRUE(app->IsBusy());
    EXPECT_EQ(model.readings, 0);
    ASSERT_FALSE(status.StatusTexts().empty());
    EXPECT_EQ(status.StatusTexts().back().text, CAlgorithmPERContrast::kRunningStatus);
    EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
  });
  // No tick holds the GUI thread: the fake clock moves only by what a tick
  // waits for itself.
  EXPECT_LE(m_longestTickMs, 3u);
  // Two searches of 200 rounds at each of three points, one round a tick.
  EXPECT_GT(ticks, 3 * 2 * 200);
  EXPECT_EQ(Column(0), (std::vector<float>{1550.0f, 1551.0f, 1552.0f}));
  EXPECT_EQ(shownRows, 2u) << "the rows seen before the last point";
  // The progress bar rises within the run and is put away at its end.
  const std::vector<double> progress = status.StatusProgress();
  ASSERT_GT(progress.size(), 10u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
  EXPECT_GT(progress.front(), 0.0);
  EXPECT_LT(progress[progress.size() - 2], 100.0);
  EXPECT_EQ(progress.back(), 100.0);
  EXPECT_EQ(status.StatusTexts().back().text, "");
  // A run that ended: its counter even and above 0, no error.
  EXPECT_EQ(Get(*app, "Progress"), "2");
  EXPECT_EQ(Get(*app, "LastEvalError"), "0");
}

TEST_F(PERContrastTest, StopEscapeAndDeactivationEndTheRunKeepingThePointsMeasured) {
  struct Case {
    const char* name;
    std::function<void(App&, RecordingAppStatus&)> end;
    // Each ends it at once, dropping the point it came in.
    std::vector<float> rows;
  };
  const Case cases[] = {
      {"Escape", [](App&, RecordingAppStatus& s) { s.SetEscapePressed(true); }, {1550.0f}},
      {"StopMeasurement",
       [](App& a, RecordingAppStatus&) {
         std::string reply;
         EXPECT_EQ(a.ExecuteCommand("StopMeasurement", nullptr, 0, reply), 0);
       },
       {1550.0f}},
      {"Stop button", [](App& a, RecordingAppStatus&) { a.MeasurementStop(1); }, {1550.0f}},
      {"Deactivate", [](App& a, RecordingAppStatus&) { a.Deactivate(); }, {1550.0f}},
  };
  Offer(true, true, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(app->Activate(), 0);
    app->SetWavelengthStartDesired(1550.0);
    app->SetWavelengthStopDesired(1555.0);
    app->SetWavelengthStep(1.0);
    laser->laser->wavelengths.clear();
    std::filesystem::remove(LogPath());
    bool ended = false;
    Measure([&] {
      // Between two ticks, once the laser went to the second point.
      if (ended || laser->laser->wavelengths.size() != 2) return;
      ended = true;
      c.end(*app, status);
    });
    EXPECT_TRUE(ended);
    EXPECT_FALSE(app->IsBusy());
    const int readings = model.readings;
    for (int tick = 0; tick < 50; ++tick) {
      m_clock.Advance(kTickMs);
      app->PeriodicUpdate();
    }
    EXPECT_EQ(model.readings, readings) << "the meter is read after the end";
    EXPECT_EQ(laser->laser->wavelengths.size(), 2u);
    EXPECT_EQ(Column(0), c.rows);
    EXPECT_GT(Column(4)[0], 10.0f);
    EXPECT_EQ(app->GetReferenceRecord().GetRowCount(), static_cast<int>(c.rows.size()));
    EXPECT_EQ(app->GetNewData(), 1);
    // The points measured are the application's result, counted on the bar.
    EXPECT_EQ(app->GetUnsavedResult(), &app->GetWorkingRecord());
    EXPECT_EQ(app->GetSamples(), static_cast<int>(c.rows.size()));
    // The log is closed: it can be removed and is not written again.
    EXPECT_TRUE(std::filesystem::remove(LogPath()));
    EXPECT_EQ(status.StatusProgress().back(), 100.0);
    // Told as a stopped run, as every application tells one.
    EXPECT_EQ(status.StatusTexts().back().text, "Measurement stopped");
    EXPECT_EQ(app->GetProgress(), 1);
    EXPECT_EQ(Get(*app, "LastEvalError"), "87");
  }
}

// A run's points are its result as every application's are: a copy in the
// history and a question at exit until saved; the bar counts the points as
// they come, and the record names the span the run is planned over. A run
// stopped before its first point leaves the last result as it was.
TEST_F(PERContrastTest, TheRunsPointsAreKeptCountedAndPlannedOverTheRunsSpan) {
  MakeActive();
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1552.0);
  app->SetWavelengthStep(1.0);
  const std::string history = FolderFile("history.tvb");
  m_environment.SetHistorySaveName(history);
  std::vector<int> counted;
  // A record of an earlier run's time: the points of this one are not.
  app->GetWorkingRecord().GetProperties().SetString("Date", "2001/09/09 03:46:40");
  app->GetWorkingRecord().GetProperties().SetDouble("TimeCount", 1.0e9);
  const auto before = static_cast<double>(std::time(nullptr));
  Measure([&] {
    const int samples = app->GetSamples();
    if (counted.empty() || counted.back() != samples) counted.push_back(samples);
    // The bar shows what the plots show.
    if (app->IsControllerRunning() && model.readings > 0) {
      EXPECT_EQ(samples, app->GetWorkingRecord().GetRowCount());
    }
    if (app->IsControllerRunning() && samples > 0) {
      EXPECT_FALSE(app->GetWorkingRecord().GetProperties().Find("Date"));
    }
  });
  const auto after = static_cast<double>(std::time(nullptr));
  EXPECT_EQ(counted, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(app->GetSamples(), 3);
  const CPropertyList& properties = app->GetWorkingRecord().GetProperties();
  EXPECT_EQ(properties.GetDouble(travo::kPlannedStartKey, 0.0), 1550.0);
  EXPECT_EQ(properties.GetDouble(travo::kPlannedStopKey, 0.0), 1552.0);
  // Dated by the run's end, in both forms of one moment.
  const double taken = properties.GetDouble("TimeCount", 0.0);
  EXPECT_GE(taken, before);
  EXPECT_LE(taken, after);
  const auto when = static_cast<std::time_t>(taken);
  std::tm local{};
  localtime_r(&when, &local);
  char date[32] = {};
  std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &local);
  EXPECT_EQ(properties.GetStringEx("Date"), date);
  EXPECT_EQ(app->GetUnsavedResult(), &app->GetWorkingRecord());
  ASSERT_TRUE(app->WaitForHistoryCopies(travo::kInfinite));
  CMeasurementPMD kept;
  kept.SetMeasurementType(CMeasurementPMD::kTypeFull);
  ASSERT_EQ(kept.LoadFile(history), 0);
  ASSERT_EQ(kept.GetRowCount(), 3);
  EXPECT_EQ(kept.GetProperties().GetStringEx("Date"), date);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(kept.GetRowFloat(row, 0), Column(0)[static_cast<size_t>(row)]);
    EXPECT_EQ(kept.GetRowFloat(row, 4), Column(4)[static_cast<size_t>(row)]);
  }

  // Saved, then a run stopped during its speed probe: no new copy, and
  // nothing new to ask about.
  app->MarkResultSaved();
  ASSERT_TRUE(std::filesystem::remove(history));
  app->RunControllerMeasurement();
  m_clock.Advance(kTickMs);
  app->PeriodicUpdate();
  app->MeasurementStop(1);
  ASSERT_TRUE(app->WaitForHistoryCopies(travo::kInfinite));
  EXPECT_FALSE(std::filesystem::exists(history));
  EXPECT_EQ(app->GetUnsavedResult(), nullptr);
  EXPECT_EQ(Column(0), (std::vector<float>{1550.0f, 1551.0f, 1552.0f}));
  EXPECT_EQ(app->GetSamples(), 3);
}

TEST_F(PERContrastTest, AnEscapeFromBeforeTheStartDoesNotCutTheRun) {
  MakeActive();
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1552.0);
  app->SetWavelengthStep(1.0);
  // Pressed earlier in the session, e.g. to close a dialog.
  status.SetEscapePressed(true);
  Measure();
  EXPECT_EQ(Column(0), (std::vector<float>{1550.0f, 1551.0f, 1552.0f}));
  EXPECT_EQ(app->GetReferenceRecord().GetRowCount(), 3);
}

TEST_F(PERContrastTest, WhileTheRunGoesStartsAnswerBusyAndNothingNests) {
  MakeActive();
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1551.0);
  app->SetWavelengthStep(1.0);
  std::vector<int> answers;
  std::string busyProperty;
  bool asked = false;
  Measure([&] {
    if (asked || model.readings == 0) return;
    asked = true;
    // What a remote client or a bar button reaches between two ticks.
    std::string reply;
    for (const char* command : {"SingleMeasurement", "RepeatMeasurement", "TakeReference"})
      answers.push_back(app->ExecuteCommand(command, nullptr, 0, reply));
    answers.push_back(app->RunControllerMeasurement());
    answers.push_back(app->TakeReference());
    answers.push_back(app->StartPreview());
    answers.push_back(app->MeasurementStart(CAlgorithmPERContrast::kMeasuring));
    app->ExecuteCommand("IsBusy", nullptr, 0, busyProperty);
  });
  EXPECT_EQ(answers, (std::vector<int>{85, 85, 85, 85, 85, 17, 17}));
  EXPECT_EQ(busyProperty, "1");
  EXPECT_EQ(laser->laser->wavelengths.size(), 2u);
  EXPECT_EQ(Column(0), (std::vector<float>{1550.0f, 1551.0f}));
  EXPECT_FALSE(app->IsBusy());
  EXPECT_EQ(app->GetState(), CAlgorithmPERContrast::kIdle);
}

TEST_F(PERContrastTest, AStartWhileInactiveSaysWhyOnTheStatusLine) {
  Offer(true, true, true);
  EXPECT_EQ(app->RunControllerMeasurement(), 52);
  EXPECT_FALSE(app->IsBusy());
  ASSERT_FALSE(status.StatusTexts().empty());
  EXPECT_EQ(status.StatusTexts().back().text, "Instrument Not Activated");
}

// --- The search library on its own --------------------------------------------------

class ControllerLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.Load("Controller")) << library.LastError();
    ASSERT_NE(library.GetProc("DLLTest"), nullptr);
  }
  template <class F>
  F Fn(const char* name) {
    auto f = reinterpret_cast<F>(library.GetProc(name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  int SetParameters(int count, double start, double lower = 0.0, double upper = 6.28) {
    using SetParameter = int (*)(int, const double*, const double*, const double*, const double*, const double*,
                                 const double*, const double*);
    const double s[5] = {start, start, start, start, start}, step[5] = {0.01, 0.01, 0.01, 0.01, 0.01},
                 lo[5] = {lower, lower, lower, lower, lower}, hi[5] = {upper, upper, upper, upper, upper}, dev[5] = {},
                 least[5] = {1e-4, 1e-4, 1e-4, 1e-4, 1e-4}, shrink[5] = {0.5, 0.5, 0.5, 0.5, 0.5};
    return Fn<SetParameter>("ControllerSetParameter")(count, s, step, lo, hi, dev, least, shrink);
  }
  Library library;
};

TEST_F(ControllerLibraryTest, ExportsEveryEntryPoint) {
  for (const char* name :
       {"DLLTest", "DLLVersion", "ControllerSetParameter", "ControllerInitialize", "ControllerRandomSetValues",
        "ControllerDumpData", "ControllerPolStabilize", "ControllerGetParameter", "ControllerSetDeviation",
        "ControllerGetSetValues", "ControllerMinCriterion"})
    EXPECT_NE(library.GetProc(name), nullptr) << name;
}

TEST_F(ControllerLibraryTest, SearchFindsTheMinimumWithinBoundsAndIgnoresBadReadings) {
  using Values = int (*)(double*);
  using Stabilize = int (*)(double, double, double*);
  using Criterion = double (*)();
  Fn<int (*)(int, int)>("ControllerInitialize")(4, 0);
  // Bad counts are refused.
  EXPECT_EQ(SetParameters(0, 1.5), -1);
  EXPECT_EQ(SetParameters(6, 1.5), -1);
  ASSERT_EQ(SetParameters(5, 1.5), 0);
  double values[5] = {};
  ASSERT_EQ(Fn<Values>("ControllerGetSetValues")(values), 0);
  EXPECT_EQ(std::vector<double>(values, values + 5), std::vector<double>(5, 1.5));
  // A periodic bowl with its floor (-3 dB) at 4.0 on every channel.
  auto criterion = [](const double* v) {
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) sum += 1.0 - std::cos(v[i] - 4.0);
    return sum - 3.0;
  };
  auto stabilize = Fn<Stabilize>("ControllerPolStabilize");
  for (int round = 0; round < 400; ++round) {
    // Every fifth reading is not a number and must never be taken as best.
    const double c = round % 5 == 4 ? std::nan("") : criterion(values);
    stabilize(1.0, c, values);
    for (double v : values) {
      EXPECT_GE(v, 0.0);
      EXPECT_LT(v, 6.28);
    }
  }
  EXPECT_NEAR(Fn<Criterion>("ControllerMinCriterion")(), -3.0, 1e-3);
  for (double v : values) EXPECT_NEAR(v, 4.0, 0.1);
}

}  // namespace
}  // namespace travo::test

// --- In emulation ---------------------------------------------------------------------

namespace travo::test {
namespace {

class PERContrastEmulationTest : public InstrumentTest {
 protected:
  PERContrastEmulationTest() {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    m_chooser.SetCommonDataFolder(m_folder.Path().string() + "/");
    // Made once emulation is set: their drivers are the emulated ones.
    controller = std::make_unique<CDevicePolControllerDSP>();
    laser = std::make_unique<CDeviceTLS>(0, std::string());
    meter = std::make_unique<CDeviceScalarMeter>(0, "Meter.xml");
    EXPECT_EQ(laser->CreateDriver(), 0);
    EXPECT_EQ(meter->CreateDriver(), 0);
    ListAndOffer(m_chooser, {controller.get(), laser.get(), meter.get()});
  }
  OfferingAppDevices m_chooser;
  ScopedAppDevices m_chooserScope{m_chooser};
  LaserPacedClock m_paced{m_clock};
  ScopedClock m_pacedScope{m_paced};
  std::unique_ptr<CDevicePolControllerDSP> controller;
  std::unique_ptr<CDeviceTLS> laser;
  std::unique_ptr<CDeviceScalarMeter> meter;
};

// The emulated meter reads the emulated bench's light, which the emulated
// controller's channels turn against the emulated fibre's axis: the searches
// find its brightest and darkest readings, so each point's contrast is the
// fibre's extinction ratio.
TEST_F(PERContrastEmulationTest, TheCatalogueEntryMeasuresTheEmulatedFibresExtinction) {
  const int slot = FindCatalogueIndex("Polarizer PER Test");
  ASSERT_GE(slot, 0);
  std::unique_ptr<CDeviceGeneric> made(CreateCatalogueApplication(slot));
  auto* app = dynamic_cast<CAlgorithmPERContrast*>(made.get());
  ASSERT_TRUE(app);
  m_chooser.AddDevice(app);
  EXPECT_EQ(app->GetDeviceName(), "PER Contrast");
  EXPECT_EQ(app->GetDriverDescription(), "Do not use this application!");
  EXPECT_EQ(app->GetBarNames(0), "Settings");
  m_paced.SetLaser(laser->GetTLSDriver());
  ASSERT_EQ(RunPaced(m_paced, [&] { return app->Activate(); }), 0);
  app->SetWavelengthStartDesired(1550.0);
  app->SetWavelengthStopDesired(1551.0);
  app->SetWavelengthStep(0.5);
  ASSERT_EQ(Command(*app, "SingleMeasurement"), 0);
  // The ticks carry the run out. The laser settles on its queue thread,
  // pausing on the clock, while the ticks wait for its queue.
  CDriverTLSGeneric* tls = laser->GetTLSDriver();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app->IsControllerRunning() && std::chrono::steady_clock::now() < limit) {
    if (tls->HasPendingCommands()) {
      m_paced.Pump();
      std::this_thread::yield();
      continue;
    }
    m_clock.Advance(10);
    app->PeriodicUpdate();
  }
  ASSERT_FALSE(app->IsControllerRunning());
  // The plots are told of the new record (event 2 with the application).
  const auto events = m_events.DeviceEvents();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const auto& event) {
    return event.mask == 2 && event.argument == reinterpret_cast<std::intptr_t>(app);
  }));
  CMeasurementPMD& record = app->GetWorkingRecord();
  ASSERT_EQ(record.GetRowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    const double r0 = record.GetRowFloat(row, CAlgorithmPERContrast::kColResult0);
    const double r1 = record.GetRowFloat(row, CAlgorithmPERContrast::kColResult1);
    const double contrast = record.GetRowFloat(row, CAlgorithmPERContrast::kColContrast);
    EXPECT_NEAR(r1, 1.0, 0.01) << row;  // 0 dBm along the axis
    EXPECT_NEAR(10.0 * std::log10(contrast), emulated::kFibrePER, 0.5) << row;
    EXPECT_NEAR(contrast, r1 / r0, 1e-3 * contrast) << row;
  }
  EXPECT_EQ(RunPaced(m_paced, [&] { return app->Deactivate(); }), 0);
  m_chooser.RemoveDevice(app);
}

}  // namespace
}  // namespace travo::test
