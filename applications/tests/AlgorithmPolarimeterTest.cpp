// The polarimetry application over a simulated polarimeter: activation and
// deactivation, forwarding to the polarimeter, the tick, the bar and the
// catalogue row.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgorithmPolarimeter.h"
#include "Catalogue.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "SimDatagramGate.h"
#include "VelkDriverPolarimeter.h"
#include "Waiting.h"
#include "services/AppStatus.h"

namespace {

using travo::RecordingAppLog;

// The application's side of the device list: the chooser hands out the
// polarimeter the test names, and the polarimeter steps are recorded.
class ChoosingAppDevices : public travo::RecordingAppDevices {
 public:
  int ChooseDevice(CObject*& device, const CRuntimeClass* runtimeClass, const std::string&,
                   std::string& rememberedName) override {
    remembered.push_back(rememberedName);
    device = chosen && chosen->IsKindOf(runtimeClass) ? chosen : nullptr;
    if (!device) return travo::DeviceChoiceCode(runtimeClass);
    rememberedName = "Polarimeter00007";
    return 0;
  }
  void RunPolarimeterStep(CObject* polarimeter, CObject* target, int mode) override {
    steps.push_back({polarimeter, target, mode});
  }
  struct Step {
    CObject* polarimeter;
    CObject* target;
    int mode;
  };
  CObject* chosen = nullptr;
  std::vector<std::string> remembered;
  std::vector<Step> steps;
};

// A bar holder that notes what it is told.
class NotingBar : public travo::IDeviceBar, public travo::IBarHolder {
 public:
  void SetCommandTarget(const std::string& target) override { this->target = target; }
  std::string GetCommandTarget() const override { return target; }
  void UpdateFromDevice(int, int, int) override { ++updates; }
  void RefreshFromDevice() override { ++refreshes; }
  std::string GetCaption() const override { return caption; }
  std::string GetClassName() const override { return "CPolarimeterSettingsBar"; }
  unsigned GetDockingSides() const override { return 0xA000; }
  unsigned GetDockBarId() const override { return 0xE81B; }
  unsigned GetDockingFlag() const override { return 1; }
  IDeviceBar& Bar() override { return *this; }
  void Show(bool shown) override { this->shown = shown; }
  bool IsShown() const override { return shown; }

  std::string target, caption;
  bool shown = true;
  int updates = 0, refreshes = 0;
};

class AlgorithmPolarimeterTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    devices.AddDevice(device);
    devices.AddDevice(app.get());
  }
  void TearDown() override {
    app.reset();
    PolarimeterDeviceTest::TearDown();
  }
  std::string LastGenericLine() const {
    std::string text;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Generic) text = line.text;
    return text;
  }

  ChoosingAppDevices devices;
  travo::ScopedAppDevices devicesScope{devices};
  std::unique_ptr<CAlgorithmPolarimeter> app = std::make_unique<CAlgorithmPolarimeter>();
};

TEST_F(AlgorithmPolarimeterTest, IdentityAndPlots) {
  EXPECT_EQ(app->GetType(), 13);
  EXPECT_EQ(app->GetDeviceName(), "Polarimetry");
  EXPECT_EQ(app->GetDriverIcon(), "Kestrelon.ico");
  EXPECT_EQ(app->GetDriverDescription(), "This is the standard application for using the polarimeter.");
  ASSERT_EQ(app->GetPlotCount(), 4);
  const struct {
    const char* name;
    unsigned type, option;
  } plots[] = {{"Poincare", 1, 3}, {"Stokes", 2, 3}, {"DOP", 6, 1}, {"Power", 5, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(app->GetPlotName(i), plots[i].name);
    EXPECT_EQ(app->GetPlotType(i), plots[i].type);
    EXPECT_EQ(app->GetPlotOption(i), plots[i].option);
  }
}

TEST_F(AlgorithmPolarimeterTest, WithoutAPolarimeterThereIsNothingToForward) {
  EXPECT_FALSE(app->HasPropertiesDialog());
  EXPECT_EQ(app->ShowPropertiesDialog(), CDeviceGeneric::kNotSupported);
  EXPECT_EQ(app->GetSettings(), nullptr);
  EXPECT_EQ(app->GetCurrentMeasurement(0), nullptr);
  EXPECT_EQ(app->GetPolarimeterDevice(), nullptr);
  std::string reply;
  EXPECT_EQ(app->ExecuteCommand("Get Properties", nullptr, 0, reply), CDeviceGeneric::kNotActive);

  EXPECT_EQ(app->Deactivate(), 0);  // inactive: nothing to do
  EXPECT_EQ(app->Activate(), 74);
  EXPECT_FALSE(app->IsActive());
  EXPECT_EQ(LastGenericLine().rfind("CAlgorithmPolarimeter (Polarimetry): Activate = 0x4A (", 0), 0u)
      << LastGenericLine();
}

TEST_F(AlgorithmPolarimeterTest, ActivationTakesThePolarimeterAndDeactivationGivesItBack) {
  devices.chosen = device;
  app->SetPolarimeterID("Polarimeter00003");
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_TRUE(app->IsActive());
  EXPECT_EQ(devices.remembered, (std::vector<std::string>{"Polarimeter00003"}));
  EXPECT_EQ(app->GetPolarimeterID(), "Polarimeter00007");
  EXPECT_TRUE(device->IsActive());
  EXPECT_TRUE(device->IsLocked());
  EXPECT_EQ(app->GetPolarimeterDevice(), device);
  EXPECT_EQ(app->GetSettings(), device->GetSettings());
  EXPECT_EQ(app->GetCurrentMeasurement(-1), device->GetCurrentMeasurement(-1));
  EXPECT_EQ(app->HasPropertiesDialog(), device->HasPropertiesDialog());
  EXPECT_EQ(LastGenericLine().rfind("CAlgorithmPolarimeter (Polarimetry): Activate = 0x0 (", 0), 0u);
  const auto requests = m_prompts.Requests();
  ASSERT_FALSE(requests.empty());
  const auto& progress = *requests.back().progress;
  EXPECT_EQ(progress.texts.back(), "Initializing application: done");
  EXPECT_EQ(progress.percents, (std::vector<int>{0, 50, 100}));
  EXPECT_TRUE(progress.closed);

  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_FALSE(app->IsActive());
  EXPECT_FALSE(device->IsLocked());
  EXPECT_FALSE(driver->IsConnected());
  EXPECT_EQ(app->GetSettings(), nullptr);
}

// A polarimeter whose reader does not come back within the disconnect's
// bound is still connected: the application keeps it locked and says so,
// so that no one else takes it, and lets go of it at its next deactivation
// or activation, once the reader is back.
TEST_F(AlgorithmPolarimeterTest, APolarimeterThatDoesNotLetGoStaysInUseUntilALaterTry) {
  travo::RecordingAppStatus status;
  travo::ScopedAppStatus statusScope(status);
  devices.chosen = device;
  const struct {
    const char* name;
    std::function<int()> retry;
    bool activeAfter;  // the retry takes the polarimeter again
  } retries[] = {
      {"deactivation", [&] { return app->Deactivate(); }, false},
      {"activation", [&] { return app->Activate(); }, true},
  };
  for (const auto& retry : retries) {
    SCOPED_TRACE(retry.name);
    ASSERT_EQ(app->Activate(), 0);
    {
      // The reader stays inside its sample read until the gate opens.
      travo::sim::SimDatagramGate gate(Model().Instrument(), 6, 45);
      ASSERT_EQ(driver->StartMeasurement(1, 100, 1), 0);
      ASSERT_TRUE(gate.WaitHeld());
      std::atomic<int> result{-100};
      std::thread deactivating([&] { result = app->Deactivate(); });
      // The clock moves while the disconnect waits on it, until it gives up.
      while (result.load() == -100) {
        ASSERT_TRUE(travo::test::Eventually([&] { return result.load() != -100 || m_clock.WaiterCount() > 0; }));
        if (result.load() == -100) m_clock.Advance(60000);
      }
      deactivating.join();
      EXPECT_EQ(result.load(), 0);
      EXPECT_FALSE(app->IsActive());
      EXPECT_EQ(driver->IsConnected(), 1);
      EXPECT_TRUE(device->IsLocked());
      EXPECT_FALSE(device->Lock());  // nobody else takes it
      const std::string said = LastGenericLine();
      EXPECT_NE(said.find("did not let go of its link in time (0x11) and stays in use"), std::string::npos) << said;
      ASSERT_FALSE(status.StatusTexts().empty());
      EXPECT_EQ(status.StatusTexts().back().text, said);
      gate.Open();
      ASSERT_TRUE(travo::test::Eventually([&] { return driver->GetState() == CVelkDriverPolarimeter::kStateIdle; }));
    }
    const auto letGo = [&] {
      int lines = 0;
      for (const auto& line : m_log.LogLines()) lines += line.text.find("let go at last") != std::string::npos;
      return lines;
    };
    const int before = letGo();
    EXPECT_EQ(retry.retry(), 0);
    EXPECT_EQ(letGo(), before + 1);
    EXPECT_EQ(app->IsActive(), retry.activeAfter);
    EXPECT_EQ(device->IsLocked(), retry.activeAfter);
    EXPECT_EQ(driver->IsConnected(), retry.activeAfter ? 1 : 0);
    if (app->IsActive()) {
      EXPECT_EQ(app->Deactivate(), 0);
    }
    EXPECT_FALSE(device->IsLocked());
  }
}

TEST_F(AlgorithmPolarimeterTest, AFailedActivationLeavesNothingLocked) {
  devices.chosen = device;
  driver->SetDescriptor("USB::NOSUCH");
  const int result = app->Activate();
  EXPECT_NE(result, 0);
  EXPECT_FALSE(app->IsActive());
  EXPECT_FALSE(device->IsLocked());
  EXPECT_EQ(app->GetPolarimeterDevice(), nullptr);
  EXPECT_EQ(
      LastGenericLine().rfind(travo::StrFormat("CAlgorithmPolarimeter (Polarimetry): Activate = 0x%X (", result), 0),
      0u);
}

TEST_F(AlgorithmPolarimeterTest, TheTickStepsModesContinuousAndOneshotOnly) {
  devices.chosen = device;
  ASSERT_EQ(app->Activate(), 0);
  const struct {
    int mode;
    bool stepped;
  } cases[] = {{CDevicePolarimeter::kModeStop, false},
               {CDevicePolarimeter::kModeContinuous, true},
               {CDevicePolarimeter::kModeOneshot, true},
               {CDevicePolarimeter::kModeTrace, false}};
  for (const auto& c : cases) {
    devices.steps.clear();
    device->SetMode(c.mode);
    app->PeriodicUpdate();
    ASSERT_EQ(devices.steps.size(), c.stepped ? 1u : 0u) << c.mode;
    if (!c.stepped) continue;
    EXPECT_EQ(devices.steps[0].polarimeter, device);
    EXPECT_EQ(devices.steps[0].target, app.get());
    // Oneshot takes the continuous step too, which waits for Start; the
    // step's mode 2 is the data-logging sampling step.
    EXPECT_EQ(devices.steps[0].mode, CAlgorithmPolarimeter::kContinuousStep);
  }
}

TEST_F(AlgorithmPolarimeterTest, APolarimeterRemovedFromTheListIsForgotten) {
  devices.chosen = device;
  ASSERT_EQ(app->Activate(), 0);
  devices.SetRemoveHook({});
  devices.RemoveDevice(device);
  devices.steps.clear();
  app->PeriodicUpdate();
  EXPECT_TRUE(devices.steps.empty());
  EXPECT_EQ(app->GetSettings(), nullptr);
  EXPECT_EQ(app->Deactivate(), 0);
  // Not unlocked by the application: it no longer holds it.
  EXPECT_TRUE(device->IsLocked());
  device->Unlock();
}

TEST_F(AlgorithmPolarimeterTest, TheSettingsBar) {
  EXPECT_EQ(app->CreateBars(nullptr), -1);  // no main frame
  EXPECT_EQ(app->ShowBar(-2, 1), -1);

  NotingBar* bar = nullptr;
  CObject* boundTo = nullptr;
  travo::RegisterBarFactory(
      CAlgorithmPolarimeter::kBarClass,
      [&](CObject* owner, const std::string& title, unsigned) -> std::unique_ptr<travo::IBarHolder> {
        auto made = std::make_unique<NotingBar>();
        bar = made.get();
        bar->caption = title;
        boundTo = owner;
        return made;
      });
  devices.SetHasMainFrame(true);
  m_settings.WriteSettingInt("Options", "ShowHelp", 1);
  ASSERT_EQ(app->CreateBars(nullptr), 0);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(boundTo, app.get());
  EXPECT_EQ(bar->caption, "Polarimetry");
  EXPECT_EQ(bar->target, app->GetTargetName());
  EXPECT_FALSE(bar->shown);
  EXPECT_EQ(app->GetBar(0), bar);

  app->NotifyBars(0, 4, 0);  // hidden: not told
  EXPECT_EQ(bar->updates, 0);
  EXPECT_TRUE(app->IsFirstShow());
  EXPECT_EQ(app->ShowBar(-2, 1), 0);
  EXPECT_TRUE(bar->shown);
  EXPECT_EQ(bar->refreshes, 1);
  EXPECT_FALSE(app->IsFirstShow());
  app->NotifyBars(0, 4, 0);
  EXPECT_EQ(bar->updates, 1);
  travo::RegisterBarFactory(CAlgorithmPolarimeter::kBarClass, {});
}

TEST_F(AlgorithmPolarimeterTest, TheCatalogueRowMakesTheApplication) {
  const int before = devices.GetDeviceCount();
  CDeviceGeneric* made = CreateCatalogueApplication(FindCatalogueIndex("Polarimeter Application"));
  ASSERT_NE(DynamicDowncast<CAlgorithmPolarimeter>(made), nullptr);
  std::unique_ptr<CDeviceGeneric> owned(made);
  EXPECT_EQ(devices.GetDeviceCount(), before + 1);
  // A new application starts from defaults and keeps its catalogue index.
  made->ResetSettings();
  EXPECT_EQ(made->GetType(), 13);
  devices.SetRemoveHook({});
  devices.RemoveDevice(made);
}

}  // namespace
