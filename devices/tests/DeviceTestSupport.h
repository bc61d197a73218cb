// What device tests share: the recording application services wired to the
// devices (target names, remote commands to ExecuteCommand, removal as the
// application does it), the recording window host, a scripted user, a fake
// clock, and an instrument whose driver connects without hardware.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "DeviceGeneric.h"
#include "DeviceTestDoubles.h"
#include "DeviceUi.h"
#include "DriverGeneric.h"
#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

namespace travo::test {

// Lets a RecordingAppDevices find devices by target name, hand remote
// commands to the target's ExecuteCommand (17 for an unknown target), and
// deactivate a removed device and delete its settings as the application
// does.
inline void ConnectDevices(RecordingAppDevices& app) {
  app.SetTargetNameReader([](CObject* object) {
    auto* device = DynamicDowncast<CDeviceGeneric>(object);
    return device ? device->GetTargetName() : std::string();
  });
  app.SetDispatcher(
      [&app](const std::string& target, const std::string& command, const std::string& data, std::string& reply) {
        auto* device = DynamicDowncast<CDeviceGeneric>(app.FindDeviceByTarget(target, nullptr));
        if (!device) return 17;
        return device->ExecuteCommand(command, reinterpret_cast<const uint8_t*>(data.data()), data.size(), reply);
      });
  app.SetRemoveHook([](CObject* object) {
    if (auto* device = DynamicDowncast<CDeviceGeneric>(object)) {
      device->Deactivate();
      device->DeleteSettings();
    }
  });
}

// An instrument whose driver connects without hardware; tests reach the
// protected members.
class TestInstrument : public CDeviceGeneric {
 public:
  TestInstrument() {
    m_pDriver = std::make_unique<FakeDriver>();
    m_bSaveHistory = 0;
  }
  bool UsesDriver() override { return true; }
  bool MatchesDescriptor(const std::string& wanted) override { return wanted == descriptor; }
  std::string descriptor;
  using CDeviceGeneric::m_bActivateOnStartup;
  using CDeviceGeneric::m_bCanLog;
  using CDeviceGeneric::m_bSaveHistory;
  using CDeviceGeneric::m_DeviceIDString;
  using CDeviceGeneric::m_DeviceName;
  using CDeviceGeneric::m_nLastOpenedPlot;
  using CDeviceGeneric::m_ReportFileName;
  using CDeviceGeneric::m_Settings;
};

// The recording services, installed for the test. Devices left in the
// application's list at the end are deleted with the fixture.
class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() { ConnectDevices(m_app); }
  ~DeviceTest() override { DeleteListedDevices(); }

  // Deletes the devices left in the application's list, and their drivers'
  // threads with them. A fixture that installs a clock of its own calls it
  // before that clock goes: those threads wait through the clock in use.
  void DeleteListedDevices() {
    while (m_app.GetDeviceCount() > 0) {
      CObject* device = m_app.GetDevice(0);
      m_app.SetRemoveHook({});
      m_app.RemoveDevice(device);
      delete device;
    }
  }

  // A new device of type T in the application's list.
  template <class T = TestInstrument>
  T* Listed() {
    auto* device = new T;
    m_app.AddDevice(device);
    return device;
  }

  RecordingAppDevices m_app;
  ScopedAppDevices m_appScope{m_app};
  RecordingAppSettings m_settings;
  ScopedAppSettings m_settingsScope{m_settings};
  RecordingAppDeviceEvents m_events;
  ScopedAppDeviceEvents m_eventsScope{m_events};
  RecordingAppCounters m_counters;
  ScopedAppCounters m_countersScope{m_counters};
  RecordingAppLog m_log;
  ScopedAppLog m_logScope{m_log};
  RecordingDeviceUi m_ui;
  ScopedDeviceUi m_uiScope{m_ui};
  ScriptedPromptHost m_prompts;
  ScopedPromptHost m_promptScope{m_prompts};
  FakeClock m_clock{1000};
  ScopedClock m_clockScope{m_clock};
};

}  // namespace travo::test
