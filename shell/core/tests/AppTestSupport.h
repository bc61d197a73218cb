// Test doubles of the application object's tests: devices registered under
// the class names the application filters by (the real classes are not
// linked here; applications use the real base under a test-only name), a polarimeter driver the tick can be scripted
// with, and a fixture that installs the application with a fake clock, a hand-run GUI dispatcher, a recording frame and
// a scripted prompt host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "AppFrame.h"
#include "Clock.h"
#include "DeviceGallery.h"
#include "DeviceGeneric.h"
#include "DriverGeneric.h"
#include "MeasurementSOP.h"
#include "PolarimeterTickDriver.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "TickDevices.h"
#include "TrevanorApp.h"
#include "services/GuiDispatcher.h"

namespace apptest {

// One journal for the order of calls across devices and the application.
std::vector<std::string>& Journal();

// A device whose state the test sets and whose calls it reads.
class TestDevice : public CDeviceGeneric {
  DECLARE_DYNCREATE(TestDevice)

 public:
  TestDevice();
  ~TestDevice() override;
  int Activate() override;
  int Deactivate() override;
  bool IsActive() override { return active; }
  void PeriodicUpdate() override;
  void OnDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) override;
  int TakeLogSample(CMeasurementGeneric* measurement) override;
  int SaveSettings() override;
  int CreateBars(void*) override {
    ++barsCreated;
    return 0;
  }
  std::string GetDeviceIDString() override { return identity; }
  // The label, when there is one.
  std::string GetName() override;
  bool CanActivate() override { return canActivate; }
  // Activate, unless activateResult says the activation fails.
  int ActivateAuto() override;
  // The connection check: connectionOk, leaving connectionCode in `error`
  // when it is set.
  int Identify(int* error) override;
  bool IsLocked() override { return locked || CDeviceGeneric::IsLocked(); }
  bool GetCapability3() override { return exclusive; }
  bool HasRunGoing() override { return measuring; }
  // Journaled as "ShowBar <label> <bar> <show>".
  int ShowBar(int bar, int show) override;

  std::string identity = "Device";
  std::string label;  // names the device in the journal
  bool active = false;
  int activations = 0;
  int periodic = 0;
  int barsCreated = 0;
  std::vector<uint32_t> events;
  std::vector<CMeasurementGeneric*> samples;
  bool canActivate = true;
  int activateResult = 0;
  bool connectionOk = false;
  int connectionCode = -1;  // -1: the check leaves the code alone
  bool locked = false;
  bool exclusive = false;
  bool measuring = false;
  std::function<void(TestDevice&)> onPeriodic;
  std::function<void(TestDevice&, uint32_t)> onEvent;
  // Set by the destructor, so a test can see that a device is gone.
  bool* destroyed = nullptr;
  // Runs inside every Activate of any test device.
  static std::function<void(TestDevice&)> activateHook;
};

// Class names the application filters by.
class CDevicePolControllerGeneric : public TestDevice {
  DECLARE_DYNCREATE(CDevicePolControllerGeneric)
};
class CDeviceNonKestrelon : public TestDevice {
  DECLARE_DYNCREATE(CDeviceNonKestrelon)
};
// A measurement application: the real base under a test-only name, labelled
// like the test devices.
class TestApplication : public ::CAlgorithmBase {
  DECLARE_DYNCREATE(TestApplication)

 public:
  ~TestApplication() override;
  // The label, when there is one.
  std::string GetName() override;

  std::string label;
  bool* destroyed = nullptr;
};
// The real gallery device, made to say it is active and to count the
// periodic operations it is given.
class TestGallery : public CDeviceGallery {
 public:
  bool IsActive() override { return true; }
  void PeriodicUpdate() override { ++periodic; }
  int periodic = 0;
};

class CDeviceTLS : public CDeviceNonKestrelon, public travo::ILaserTickDevice {
  DECLARE_DYNCREATE(CDeviceTLS)

 public:
  bool HoldsSynchronisedAcquisition() override { return holds; }
  bool holds = false;
};

// A polarimeter driver scripted by the test: WaitForMeasurement answers from
// a queue (1540 when it is empty); every call is recorded.
class FakePolarimeterDriver : public CDriverGeneric, public travo::IPolarimeterTickDriver {
 public:
  int IsConnected() override { return connected; }
  int IsLocked() override { return locked; }
  int GetLoggingMode() const override { return loggingMode; }
  int GetAcquisitionKind() const override { return kind; }
  int GetAcquisitionState() const override { return state; }
  int GetTriggerSetting() const override { return trigger; }
  float GetSynchronisation() const override { return synchronisation; }
  int GetSampleCount() const override { return samples; }
  float GetSampleRate() const override { return rate; }
  double GetProgressFraction() const override { return progressFraction; }
  std::string GetStatusText() const override { return statusText; }
  int WaitForMeasurement() override;
  int StartMeasurement(int mode, int count, int triggerSetting) override;
  int ReadStatusBlock(int* progress, int* blockState, int* code) override;
  int ReadLambdaLog() override;
  void StampMeasurementHeader() override;
  int StopAcquisition() override;
  int CommonVariableGetFloat(int module, int variable, int index, float& value) override;
  int CommonVariableSetFloat(int module, int variable, int index, float value) override;
  CPropertyList& GetMeasurementProperties() override { return measurement.GetProperties(); }
  CMeasurementGeneric* GetCurrentMeasurement() override { return &measurement; }

  int connected = 1;
  int locked = 0;
  int loggingMode = 1;
  int kind = 1;
  int state = 0;
  int trigger = 7;
  float synchronisation = 0;
  int samples = 1000;
  float rate = 1.0f;
  double progressFraction = 0.25;
  std::string statusText;
  int startResult = 0;
  std::deque<int> waitResults;
  int blockProgress = 0, blockState = 0, blockCode = 0;
  std::vector<std::string> calls;
  // Indexes whose float variables cannot be read (17).
  std::set<int> failingFloatReads;
  CMeasurementSOP measurement;
};

class CDevicePolarimeter : public TestDevice, public travo::IPolarimeterTickDevice {
  DECLARE_DYNCREATE(CDevicePolarimeter)

 public:
  CDevicePolarimeter();
  int CreateDriver() override;
  FakePolarimeterDriver& Driver() { return *static_cast<FakePolarimeterDriver*>(GetDriver()); }
  int GetTriggerMode() override { return triggerMode; }
  int GetSoftTrigger() override { return softTrigger; }
  int SetSoftTrigger(int flag) override { return softTrigger = flag; }
  int GetSynchronisation() override { return synchronised; }
  double GetSamplingInterval() override { return samplingInterval; }

  int triggerMode = 0;
  int softTrigger = 0;
  int synchronised = 0;
  double samplingInterval = 2.5;
};

// A polarimeter subclass of another identity.
class CDevicePERAnalyzer : public CDevicePolarimeter {
  DECLARE_DYNCREATE(CDevicePERAnalyzer)

 public:
  CDevicePERAnalyzer() { identity = "PERAnalyzer"; }
};

// The application with its services installed, on a fake clock, with a
// recording frame (set by the tests that want one), a hand-run dispatcher
// and a scripted prompt host.
class AppTest : public ::testing::Test {
 protected:
  AppTest();
  ~AppTest() override;

  // A device of `T` created and registered through the application.
  template <class T>
  T* Add(const std::string& label = {}) {
    auto* device = new T;
    device->label = label;
    app->AddDevice(device);
    return device;
  }
  void UseFrame() { app->SetFrame(&frame); }
  // Events the devices saw, as the broadcast delivered them.
  static std::vector<uint32_t> EventsOf(const TestDevice& device) { return device.events; }

  // Each test starts from no settings files: the store lives in a folder of
  // its own, so a test never reads what an earlier one in the process saved.
  travo::test::PrivateSettingsFolder settingsFolder;
  travo::FakeClock clock{1000};
  travo::ScopedClock scopedClock{clock};
  travo::ManualGuiDispatcher dispatcher;
  travo::ScopedGuiDispatcher scopedDispatcher{dispatcher};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  travo::RecordingAppFrame frame;
  std::unique_ptr<CTrevanorApp> app;
};

}  // namespace apptest
