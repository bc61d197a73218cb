// Activation, deactivation, clock skew and bars of the PMD application: a
// simulated polarimeter ("USB::P9", a KX-10), a simulated DSP controller with
// its own polarimeter module ("USB::C3", a KX-3), a scripted laser that notes
// what it is told, and a chooser that hands out the devices the test names.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDAdvanced.h"
#include "Catalogue.h"
#include "DevicePolControllerDSP.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "PMDFamilyTestSupport.h"
#include "PolControllerDSP.h"

namespace {

using travo::RecordingAppLog;
using travo::StrFormat;

constexpr int kHelpBoxId = CAlgorithmPMDAdvanced::kHelpId - 0x30000;

// A kind that the deactivation tells apart by its run-time class name.
const CRuntimeClass kSteppedClass{"CAlgorithmPMDStepped", nullptr, CAlgorithmPMDAdvanced::GetThisClass()};
const travo::RuntimeClassRegistration kSteppedRegistration(&kSteppedClass);

// The application with its members in reach and a scripted trigger check.
class TestPMD : public CAlgorithmPMDAdvanced {
 public:
  int CheckTriggerConnection(CDeviceGeneric* laser, CVelkDriverPolarimeter* polarimeter, bool progress) override {
    triggerChecks.push_back(StrFormat("%d %d %d", laser != nullptr, polarimeter != nullptr, progress ? 1 : 0));
    return triggerResult;
  }
  const CRuntimeClass* GetRuntimeClass() const override {
    return stepped ? &kSteppedClass : CAlgorithmPMDAdvanced::GetRuntimeClass();
  }
  // Start and stop as the user gives them, at `rate` nm/s.
  void Range(double start, double stop, double rate) {
    m_SweepRate = rate;
    SetWavelengthStartDesired(start);
    SetWavelengthStopDesired(stop);
  }
  using CAlgorithmPMDAdvanced::m_bContinuousSweepRequired;
  using CAlgorithmPMDAdvanced::m_bRecordTriggerEvents;
  using CAlgorithmPMDAdvanced::m_bTLSNeeded;
  using CAlgorithmPMDAdvanced::m_bTriggerCheckWanted;
  using CAlgorithmPMDAdvanced::m_bUseLambdaLog;
  using CAlgorithmPMDAdvanced::m_nChannelMask;
  using CAlgorithmPMDAdvanced::m_nPolControllerNeeded;
  using CAlgorithmPMDAdvanced::m_PowerMain;
  using CAlgorithmPMDAdvanced::m_SamplingRate1;
  using CAlgorithmPMDAdvanced::m_SamplingRate2;
  using CAlgorithmPMDAdvanced::m_TLSMaxWavelength;
  using CAlgorithmPMDAdvanced::m_TLSMinWavelength;

  int triggerResult = 0;
  bool stepped = false;
  std::vector<std::string> triggerChecks;
};

// The laser notes the sweeps it is given and every wait for its access lock.
class NotingLaserDriver : public travo::test::ScriptedLaserDriver {
 public:
  NotingLaserDriver() { m_CanLLog = 1; }
  int ActivateSweep(int activate, int markDirty) override {
    const CDriverTLSSweepSettings& s = m_RequestedSweep;
    calls.push_back(StrFormat("ActivateSweep %d,%d %.1f..%.1f nm %.1f nm/s %.1f dBm modes %d,%d,%d", activate,
                              markDirty, s.SweepStart, s.SweepStop, s.SweepSpeed, s.PowerdBm, s.UseLLog, s.Output,
                              s.OutputState));
    return ScriptedLaserDriver::ActivateSweep(activate, markDirty);
  }
  int WaitForAccess() override {
    calls.push_back("WaitForAccess");
    return 0;
  }
  int GetSweepMinMax(double& min, double& max, double& minSpeed, double& maxSpeed) override {
    min = 1460.0;
    max = 1640.0;
    minSpeed = 0.5;
    maxSpeed = 100.0;
    return 0;
  }
  bool UseTriggerRecorder() override { return triggerRecorder; }
  void Capabilities(int lambdaLog, int triggerLog) {
    m_CanLLog = lambdaLog;
    m_CanTLog = triggerLog;
  }
  std::vector<std::string> calls;
  bool triggerRecorder = true;
};

class NotingLaser : public CDeviceTLS {
 public:
  NotingLaser() {
    auto owned = std::make_unique<NotingLaserDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  NotingLaserDriver* driver;
};

// The message box with Help notes how many boxes were open while it was up.
class CountingPromptHost : public travo::ScriptedPromptHost {
 public:
  int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) override {
    openBoxes.push_back(travo::AppCounters().GetMessageBoxCount());
    return ScriptedPromptHost::NeverAgainMessageBox(key, text, flags, helpId);
  }
  std::vector<int> openBoxes;
};

// A bar holder that notes what it is told.
class NotingBar : public travo::IDeviceBar, public travo::IBarHolder {
 public:
  NotingBar(std::string barClass, std::string caption) : barClass(std::move(barClass)), caption(std::move(caption)) {}
  void SetCommandTarget(const std::string& t) override { target = t; }
  std::string GetCommandTarget() const override { return target; }
  void UpdateFromDevice(int, int, int) override {}
  void RefreshFromDevice() override { ++refreshes; }
  std::string GetCaption() const override { return caption; }
  std::string GetClassName() const override { return barClass; }
  unsigned GetDockingSides() const override { return 0xA000; }
  unsigned GetDockBarId() const override { return 0xE81B; }
  unsigned GetDockingFlag() const override { return 1; }
  IDeviceBar& Bar() override { return *this; }
  void Show(bool s) override { shown = s; }
  bool IsShown() const override { return shown; }

  std::string barClass, caption, target;
  bool shown = true;
  int refreshes = 0;
};

class PMDActivateTest : public travo::test::PMDFamilyTest<NotingLaser> {
 protected:
  void TearDown() override {
    app.reset();
    PMDFamilyTest::TearDown();
  }

  // The polarimeter module of the controller instrument, listed and offered
  // in place of the KX-10.
  CDevicePolarimeter* OwnPolarimeter() {
    auto* own = Listed<CDevicePolarimeter>();
    own->GetPolarimeterDriver()->SetDescriptor("USB::C3");
    m_chooser.AddDevice(own);
    m_chooser.offers = {own, controller, laser};
    return own;
  }
  std::string LastLine(RecordingAppLog::LogKind kind) const {
    std::string text;
    for (const auto& line : m_log.LogLines())
      if (line.kind == kind) text = line.text;
    return text;
  }
  std::vector<int32_t> IntWrites(travo::sim::SimVelkModel& model, int group, int id) const {
    std::vector<int32_t> values;
    for (const auto& write : model.WritesOf(group, id, 0)) values.push_back(write.Int());
    return values;
  }
  // Nothing of the application is held: not active, no device bound, locked
  // or (controller and laser) active.
  void ExpectNothingHeld(CDevicePolarimeter* polarimeter) {
    EXPECT_FALSE(app->IsActive());
    EXPECT_EQ(app->GetPolarimeter(), nullptr);
    EXPECT_EQ(app->GetPolController(), nullptr);
    EXPECT_EQ(app->GetTLS(), nullptr);
    EXPECT_FALSE(polarimeter->IsLocked());
    EXPECT_FALSE(controller->IsLocked());
    EXPECT_FALSE(controller->IsActive());
    EXPECT_FALSE(laser->IsLocked());
    EXPECT_FALSE(laser->driver->IsConnected());
  }

  CountingPromptHost m_countingPrompts;
  travo::ScopedPromptHost m_countingScope{m_countingPrompts};
  std::unique_ptr<TestPMD> app = std::make_unique<TestPMD>();
};

TEST(PMDModelClasses, ModelsAreMatchedAsWholeNames) {
  const struct {
    const char* name;
    int polarimeter;
    int controller;
  } cases[] = {
      {"KX-1 (USB::P9)", 3, 1},   {"KX-1 KX-9", 5, 1}, {"KX-9 KX-1", 5, 1},
      {"KX-10 (USB::P9)", 4, 1},  {"XKX-1", 4, 1},     {"KX-3 (USB::C3)", 4, 0},
      {"KX-3 (Emulation)", 4, 0}, {"KX-30", 4, 1},     {"KX-3(Emulation)", 4, 0},
      {"Emulation", 4, 1},        {"", 4, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CAlgorithmPMDAdvanced::PolarimeterTypeOf(c.name), c.polarimeter) << c.name;
    EXPECT_EQ(CAlgorithmPMDAdvanced::PolControllerTypeOf(c.name), c.controller) << c.name;
  }
}

TEST_F(PMDActivateTest, ASeparateControllerAndTheLaserSweep) {
  app->Range(1530.0, 1550.0, 20.0);
  app->m_PowerMain = 1.0;
  laser->SetOutputPort(2);
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_TRUE(app->IsActive());
  EXPECT_EQ(app->GetPolarimeter(), device);
  EXPECT_EQ(app->GetPolController(), controller);
  EXPECT_EQ(app->GetTLS(), laser);
  for (CDeviceGeneric* held : {static_cast<CDeviceGeneric*>(device), static_cast<CDeviceGeneric*>(controller),
                               static_cast<CDeviceGeneric*>(laser)}) {
    EXPECT_TRUE(held->IsLocked());
    EXPECT_TRUE(held->IsActive());
  }
  EXPECT_EQ(device->GetFollowTLS(), 0);

  // A KX-10 and a KX-3 of its own name: a separate controller.
  EXPECT_EQ(app->GetPolarimeterType(), CAlgorithmPMDAdvanced::kPolarimeterOther);
  EXPECT_EQ(app->GetPolControllerType(), CAlgorithmPMDAdvanced::kPolControllerKX3);
  EXPECT_EQ(app->IsRemotePolController(), 1);
  EXPECT_EQ(app->m_SamplingRate1, 10.0f);
  EXPECT_EQ(app->m_SamplingRate2, 10.0f);
  EXPECT_EQ(app->m_nChannelMask, (1 << (driver->GetChannelCount() + 1)) - 1);

  // The laser's limits and trigger recorder are taken; the sweep from the
  // desired start less the lead-in to the stop + 0.5 nm at 1 mW (0 dBm).
  EXPECT_EQ(app->m_TLSMinWavelength, 1460.0);
  EXPECT_EQ(app->m_TLSMaxWavelength, 1640.0);
  EXPECT_EQ(app->m_bRecordTriggerEvents, 1);
  EXPECT_EQ(app->m_bUseLambdaLog, 1);
  // Modes: no wavelength log, the output path the user chose (port 2, set
  // before the activation), output on.
  EXPECT_EQ(laser->driver->calls, (std::vector<std::string>{
                                      "ActivateSweep 1,1 1527.0..1550.5 nm 20.0 nm/s 0.0 dBm modes 0,2,1",
                                      "WaitForAccess",
                                  }));
  EXPECT_EQ(app->triggerChecks, (std::vector<std::string>{"1 1 0"}));

  const auto requests = m_countingPrompts.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const travo::ProgressLog& progress = *requests[0].progress;
  EXPECT_EQ(progress.percents, (std::vector<int>{0, 20, 40, 60, 70, 80, 90, 100}));
  EXPECT_EQ(progress.texts, (std::vector<std::string>{
                                "Initializing application: ",
                                "Initializing application: ",
                                "Initializing application: choosing polarimeter",
                                "Initializing application: choosing polcontroller",
                                "Initializing application: choosing laser source",
                                "Initializing application: configuring devices",
                                "Initializing application: checking trigger connection",
                                "Initializing application: configuring laser source",
                                "Initializing application: done",
                            }));
  EXPECT_TRUE(progress.closed);
  EXPECT_EQ(LastLine(RecordingAppLog::LogKind::Generic)
                .rfind("CAlgorithmPMDAdvanced (Swept Component Test (legacy)): Activate = 0x0 (", 0),
            0u);

  // The controller's configuration word is given back at deactivation.
  m_controllerModel->ClearWrites();
  ASSERT_EQ(controller->GetDSPDriver()->SetConfig(0x7), 0);
  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_EQ(IntWrites(*m_controllerModel, 4, 10), (std::vector<int32_t>{0x7, kControllerConfig}));
  ExpectNothingHeld(device);
  EXPECT_FALSE(driver->IsConnected());
  EXPECT_EQ(app->Deactivate(), 0);  // nothing more to give back
}

TEST_F(PMDActivateTest, TheControllerOfThePolarimeterItselfAndTheSteppedKinds) {
  // The KX-3's own polarimeter module: named like the controller.
  CDevicePolarimeter* own = OwnPolarimeter();
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetPolarimeter(), own);
  EXPECT_EQ(app->GetPolarimeterType(), CAlgorithmPMDAdvanced::kPolarimeterOther);
  EXPECT_EQ(app->IsRemotePolController(), 0);
  EXPECT_EQ(app->m_SamplingRate1, 20.0f);
  EXPECT_EQ(app->m_SamplingRate2, 20.0f);
  m_controllerModel->ClearWrites();
  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_TRUE(IntWrites(*m_controllerModel, 4, 10).empty());
  ExpectNothingHeld(own);

  // A stepped kind with a separate controller leaves its word as it is.
  app->stepped = true;
  m_chooser.offers = {device, controller, laser};
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->IsRemotePolController(), 1);
  m_controllerModel->ClearWrites();
  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_TRUE(IntWrites(*m_controllerModel, 4, 10).empty());
}

TEST_F(PMDActivateTest, RateZeroOrAPowerWithoutDbmValue) {
  // Rate 0: the laser's sweep is left alone.
  app->Range(1530.0, 1550.0, 0.0);
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_TRUE(laser->driver->calls.empty());
  app->Deactivate();

  // 0 mW has no dBm value: the laser keeps the power it has.
  laser->driver->ActiveSweep().PowerdBm = -3.0;
  app->Range(1530.0, 1550.0, 20.0);
  app->m_PowerMain = 0.0;
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_FALSE(laser->driver->calls.empty());
  EXPECT_EQ(laser->driver->calls[0], "ActivateSweep 1,1 1527.0..1550.5 nm 20.0 nm/s -3.0 dBm modes 0,0,1");
}

TEST_F(PMDActivateTest, LoggingCapabilitiesOfTheLaser) {
  const struct {
    const char* what;
    int lambdaLog, triggerLog;
    int continuousRequired;
    int result;
    int useLambdaLog;  // after activation
  } cases[] = {
      {"wavelength log", 1, 0, 1, 0, 1},
      {"trigger log only", 0, 1, 1, 0, 1},
      {"neither, continuous sweep required", 0, 0, 1, CAlgorithmPMDAdvanced::kNoLaserSource, 1},
      {"neither, no continuous sweep needed", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    laser->driver->Capabilities(c.lambdaLog, c.triggerLog);
    app->m_bContinuousSweepRequired = c.continuousRequired;
    app->m_bUseLambdaLog = 1;
    const size_t boxes = m_counters.MessageBoxes().size();
    EXPECT_EQ(app->Activate(), c.result);
    EXPECT_EQ(app->m_bUseLambdaLog, c.useLambdaLog);
    const auto texts = MessageTexts();
    if (c.result == 0) {
      EXPECT_EQ(texts.size(), boxes);
      EXPECT_EQ(app->Deactivate(), 0);
    } else {
      ASSERT_EQ(texts.size(), boxes + 1);
      EXPECT_EQ(texts.back(),
                "Error: The laser source is not capable of continuous sweep operation.\r\r Please use the "
                "application \"Kestrelon Works Stepped PMD/PDL/Loss Test\".");
    }
    ExpectNothingHeld(device);
  }
}

TEST_F(PMDActivateTest, EveryFailingStageReleasesWhatWasBound) {
  const struct {
    const char* what;
    std::function<void()> arrange;
    int result;
  } cases[] = {
      {"no polarimeter", [this] { m_chooser.offers = {}; }, 74},
      {"polarimeter does not connect", [this] { driver->SetDescriptor("USB::NOSUCH"); }, -1},
      {"no controller",
       [this] {
         m_chooser.offers = {device, laser};
       },
       75},
      {"controller does not connect", [this] { controller->GetDSPDriver()->SetDescriptor("USB::NOSUCH"); }, -1},
      {"no laser",
       [this] {
         m_chooser.offers = {device, controller};
       },
       76},
      {"laser does not connect", [this] { laser->driver->connectResult = 13; }, -1},
      {"trigger cable missing", [this] { app->triggerResult = 98; }, 98},
      {"trigger check without laser",
       [this] {
         app->m_bTLSNeeded = 0;
         app->triggerResult = 70;
       },
       70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app = std::make_unique<TestPMD>();
    m_chooser.offers = {device, controller, laser};
    driver->SetDescriptor("USB::P9");
    controller->GetDSPDriver()->SetDescriptor("USB::C3");
    laser->driver->connectResult = 0;
    c.arrange();

    const int result = app->Activate();
    if (c.result < 0)
      EXPECT_NE(result, 0);
    else
      EXPECT_EQ(result, c.result);
    ExpectNothingHeld(device);
    EXPECT_FALSE(driver->IsConnected());
    EXPECT_EQ(
        LastLine(RecordingAppLog::LogKind::Generic)
            .rfind(StrFormat("CAlgorithmPMDAdvanced (Swept Component Test (legacy)): Activate = 0x%X (", result), 0),
        0u);
    std::shared_ptr<const travo::ProgressLog> progress;
    for (const auto& r : m_countingPrompts.Requests())
      if (r.kind == travo::PromptKind::Progress) progress = r.progress;
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->closed);
  }
  // The missing cable was told in a box with Help, counted as open.
  const auto requests = m_countingPrompts.Requests();
  std::vector<travo::PromptRecord> helpBoxes;
  for (const auto& r : requests)
    if (r.kind == travo::PromptKind::NeverAgainBox) helpBoxes.push_back(r);
  ASSERT_EQ(helpBoxes.size(), 1u);
  EXPECT_EQ(helpBoxes[0].text,
            "The trigger cable is not connected. Please connect the BNC trigger output of the laser source to the BNC "
            "trigger input port of the polarimeter (KX-1 or KX-3)");
  EXPECT_EQ(helpBoxes[0].helpId, kHelpBoxId);
  EXPECT_EQ(helpBoxes[0].key, "");
  EXPECT_NE(helpBoxes[0].flags & travo::MB_HELP, 0u);
  EXPECT_EQ(m_countingPrompts.openBoxes, std::vector<int>{1});
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(PMDActivateTest, ClockSkewOnTheSimulatedController) {
  ASSERT_EQ(app->Activate(), 0);
  laser->driver->calls.clear();
  m_model->ClearWrites();
  m_controllerModel->ClearWrites();
  // Four counts per controller cycle over 20,000,000 polarimeter cycles,
  // with the controller 25 ppm slow.
  constexpr uint32_t kStep = 79998000;
  m_controllerModel->PolController().SetClockCounter(kStep, 250);
  errno = 0;
  const int priority = getpriority(PRIO_PROCESS, 0);
  const uint64_t start = m_clock.GetTickCount64();

  EXPECT_EQ(app->EstimateClockSkew(), 0);
  EXPECT_DOUBLE_EQ(app->GetClockSkew(), 1.0 / ((kStep / 4.0) / 20000000.0) - 1.0);
  // The first non-zero reading and two advances: three periods.
  EXPECT_GE(m_clock.GetTickCount64() - start, 750u);
  EXPECT_LT(m_clock.GetTickCount64() - start, 800u);
  EXPECT_EQ(IntWrites(*m_model, 0, 21), (std::vector<int32_t>{20000000, 0}));
  EXPECT_EQ(IntWrites(*m_controllerModel, 0, 21), std::vector<int32_t>{0});
  EXPECT_EQ(m_controllerModel->WritesOf(0, 5, 0).size(), 1u);  // system flag A cleared
  EXPECT_EQ(laser->driver->calls, std::vector<std::string>{"WaitForAccess"});
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), priority);
  EXPECT_EQ(LastLine(RecordingAppLog::LogKind::Generic),
            StrFormat("CAlgorithmPMDAdvanced (Swept Component Test (legacy)): ClockSkew = %.7e", app->GetClockSkew()));

  // A frozen counter: given up after ten seconds, everything put back.
  m_model->ClearWrites();
  m_controllerModel->PolController().SetClockCounter(0, 250);
  m_controllerModel->SetVariable(0, 22, 0, 0);
  const uint64_t frozen = m_clock.GetTickCount64();
  EXPECT_EQ(app->EstimateClockSkew(), CDeviceGeneric::kUnknown);
  EXPECT_GE(m_clock.GetTickCount64() - frozen, static_cast<uint64_t>(CAlgorithmPMDAdvanced::kSkewTimeoutMs));
  EXPECT_LT(m_clock.GetTickCount64() - frozen, CAlgorithmPMDAdvanced::kSkewTimeoutMs + 100u);
  EXPECT_EQ(IntWrites(*m_model, 0, 21), (std::vector<int32_t>{20000000, 0}));
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), priority);
  EXPECT_EQ(LastLine(RecordingAppLog::LogKind::Generic)
                .rfind("CAlgorithmPMDAdvanced (Swept Component Test (legacy)): ClockSkew = ", 0),
            0u);
}

TEST_F(PMDActivateTest, ClockSkewNeedsTheControllerAndThePolarimeter) {
  EXPECT_EQ(app->EstimateClockSkew(), CDeviceGeneric::kUnknown);  // nothing bound
  app->m_nPolControllerNeeded = 0;
  app->m_bTLSNeeded = 0;
  app->m_bTriggerCheckWanted = 0;
  ASSERT_EQ(app->Activate(), 0);
  m_model->ClearWrites();
  EXPECT_EQ(app->EstimateClockSkew(), CDeviceGeneric::kUnknown);
  EXPECT_TRUE(m_model->Writes().empty());
}

TEST_F(PMDActivateTest, DevicesDeletedWhileActiveAreForgottenNotTouched) {
  // The user deletes bound devices in the browse tree while the application
  // runs: they leave the device list and are destroyed.
  auto destroy = [this](CDeviceGeneric* gone) {
    gone->Deactivate();
    m_chooser.RemoveDevice(gone);
    m_app.RemoveDevice(gone);
    delete gone;
  };
  app->Range(1530.0, 1550.0, 20.0);
  ASSERT_EQ(app->Activate(), 0);
  destroy(laser);
  laser = nullptr;
  destroy(device);
  device = nullptr;
  driver = nullptr;

  std::string reply;
  EXPECT_EQ(Command(*app, "Set CurrentGain,2"), CAlgorithmPMDAdvanced::kNoPolarimeter);
  EXPECT_EQ(Command(*app, "Get SweepSpeeds", &reply), 0);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(Command(*app, "Set TLSPower,1"), CDeviceGeneric::kUnknown);
  EXPECT_EQ(app->CanLambdaLog(), 0);
  EXPECT_EQ(app->EstimateClockSkew(), CDeviceGeneric::kUnknown);
  EXPECT_EQ(app->GetPolarimeter(), nullptr);
  EXPECT_EQ(app->GetPolarimeterDriver(), nullptr);
  EXPECT_EQ(app->GetTLS(), nullptr);
  // The controller that is still listed is given back.
  EXPECT_EQ(app->GetPolController(), controller);
  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_FALSE(controller->IsLocked());
  EXPECT_FALSE(controller->IsActive());
}

TEST_F(PMDActivateTest, BarsInNormalAndEmbeddedMode) {
  std::map<std::string, NotingBar*> bars;
  for (const char* barClass : {CAlgorithmPMDAdvanced::kMainBarClass, CAlgorithmPMDAdvanced::kSerialBarClass})
    travo::RegisterBarFactory(barClass, [&bars, barClass](CObject*, const std::string& title, unsigned) {
      auto bar = std::make_unique<NotingBar>(barClass, title);
      bars[barClass] = bar.get();
      return bar;
    });
  NotingBar* mainBar = nullptr;
  NotingBar* serialBar = nullptr;

  EXPECT_EQ(app->CreateBars(nullptr), -1);  // no main frame
  EXPECT_EQ(app->ShowBar(-2, 1), -1);
  m_chooser.SetHasMainFrame(true);
  EXPECT_EQ(app->GetBarCount(), 2);
  EXPECT_EQ(app->GetBarNames(0), "Settings");
  EXPECT_EQ(app->GetBarNames(1), "SerialNo");
  ASSERT_EQ(app->CreateBars(nullptr), 0);
  mainBar = bars[CAlgorithmPMDAdvanced::kMainBarClass];
  serialBar = bars[CAlgorithmPMDAdvanced::kSerialBarClass];
  ASSERT_TRUE(mainBar && serialBar);
  EXPECT_EQ(mainBar->caption, "Swept Component Test (legacy)");
  EXPECT_EQ(serialBar->caption, "Serial Measurement");
  EXPECT_FALSE(mainBar->shown);
  EXPECT_FALSE(serialBar->shown);
  EXPECT_EQ(app->GetBar(0), mainBar);
  EXPECT_EQ(app->GetBar(1), serialBar);
  EXPECT_EQ(app->GetBar(2), nullptr);

  const struct {
    int index, show;
    bool mainShown, serialShown;
  } steps[] = {{0, 1, true, false}, {1, 1, true, true}, {-1, 0, false, false}, {-2, 1, true, false}};
  for (const auto& s : steps) {
    EXPECT_EQ(app->ShowBar(s.index, s.show), 0);
    EXPECT_EQ(mainBar->shown, s.mainShown) << s.index;
    EXPECT_EQ(serialBar->shown, s.serialShown) << s.index;
  }
  EXPECT_EQ(mainBar->refreshes, 3);
  EXPECT_TRUE(m_documents.AppCalls().empty());

  // Embedded: the bars are made all the same but not listed; the main bar's
  // place goes to the application's XML bars 1 and 2, and the serial bar
  // still shows.
  app.reset();
  bars.clear();
  m_environment.SetEmbeddedMode(true);
  app = std::make_unique<TestPMD>();
  ASSERT_EQ(app->CreateBars(nullptr), 0);
  mainBar = bars[CAlgorithmPMDAdvanced::kMainBarClass];
  serialBar = bars[CAlgorithmPMDAdvanced::kSerialBarClass];
  ASSERT_TRUE(mainBar && serialBar);
  EXPECT_EQ(serialBar->caption, "Serial Measurement");
  EXPECT_EQ(app->GetBarCount(), 0);
  EXPECT_EQ(app->GetBarNames(1), "Settings");
  EXPECT_EQ(app->GetBar(0), nullptr);
  EXPECT_EQ(app->GetBar(1), nullptr);
  EXPECT_EQ(app->ShowBar(0, 1), 0);
  EXPECT_FALSE(mainBar->shown);
  EXPECT_FALSE(serialBar->shown);
  EXPECT_EQ(m_documents.AppCalls(),
            (std::vector<std::string>{"ShowApplicationXMLBar 1 1", "ShowApplicationXMLBar 2 1"}));
  EXPECT_EQ(app->ShowBar(1, 1), 0);
  EXPECT_TRUE(serialBar->shown);
  EXPECT_FALSE(mainBar->shown);
  EXPECT_EQ(m_documents.AppCalls().size(), 2u);

  for (const char* barClass : {CAlgorithmPMDAdvanced::kMainBarClass, CAlgorithmPMDAdvanced::kSerialBarClass})
    travo::RegisterBarFactory(barClass, {});
  app.reset();
}

TEST_F(PMDActivateTest, WithoutRegisteredBarsNothingIsShown) {
  m_chooser.SetHasMainFrame(true);
  EXPECT_EQ(app->CreateBars(nullptr), -1);
  EXPECT_EQ(app->GetBar(0), nullptr);
  EXPECT_EQ(app->ShowBar(-2, 1), 0);
  EXPECT_EQ(app->ShowBar(1, 1), 0);
}

// In emulation the catalogue's first row activates on the emulated
// polarimeter, DSP controller and laser.
class PMDEmulationTest : public travo::test::InstrumentTest {
 protected:
  PMDEmulationTest() {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    m_chooser.SetCommonDataFolder(m_folder.Path().string() + "/");
  }
  travo::OfferingAppDevices m_chooser;
  travo::ScopedAppDevices m_chooserScope{m_chooser};
};

TEST_F(PMDEmulationTest, TheCatalogueRowActivates) {
  auto polarimeter = std::make_unique<CDevicePolarimeter>();
  auto controller = std::make_unique<CDevicePolControllerDSP>();
  auto laser = std::make_unique<CDeviceTLS>(0, std::string());
  ASSERT_EQ(laser->CreateDriver(), 0);
  travo::test::ListAndOffer(m_chooser, {polarimeter.get(), controller.get(), laser.get()});
  std::unique_ptr<CDeviceGeneric> app(CreateCatalogueApplication(0));
  ASSERT_TRUE(app);
  auto* pmd = DynamicDowncast<CAlgorithmPMDAdvanced>(app.get());
  ASSERT_TRUE(pmd);
  pmd->ResetSettings();
  EXPECT_EQ(pmd->Activate(), 0) << m_log.LogLines().back().text;
  EXPECT_TRUE(pmd->IsActive());
  EXPECT_EQ(pmd->GetPolController(), controller.get());
  EXPECT_EQ(pmd->GetTLS(), laser.get());
  EXPECT_EQ(pmd->Deactivate(), 0);
  EXPECT_FALSE(polarimeter->IsLocked());
  EXPECT_FALSE(laser->IsLocked());
  m_chooser.RemoveDevice(app.get());
}

}  // namespace
