// Test doubles and fixture of the window tests: one QApplication for the
// program (offscreen), a device that records what the frame and the tick do
// to it, and a fixture with the application object, recording desktop
// services, a scripted prompt host and a created main frame.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "Desktop.h"
#include "DeviceGeneric.h"
#include "MainFrame.h"
#include "PromptHost.h"
#include "ShellHooks.h"
#include "TestSupport.h"
#include "TrevanorApp.h"

namespace shelltest {

// The main-window sizes the fit tests lay everything out in: a small laptop
// screen and a large desktop one.
constexpr QSize kSmallFrame(1066, 666);
constexpr QSize kLargeFrame(1600, 1000);

// One journal for the order of calls across sinks and devices.
std::vector<std::string>& Journal();

class RecordingDevice : public CDeviceGeneric {
 public:
  explicit RecordingDevice(std::string label) : label(std::move(label)) {}
  bool IsActive() override { return active; }
  int Activate() override {
    active = true;
    return 0;
  }
  int Deactivate() override {
    active = false;
    return 0;
  }
  void PeriodicUpdate() override;
  void NotifyBars(int what, int hint, int value) override;
  int CreateBars(void*) override {
    ++barsCreated;
    return 0;
  }
  int SaveSettings() override { return 0; }
  int LoadSettings() override { return 0; }

  std::string label;
  bool active = true;
  int periodic = 0;
  int barsCreated = 0;
  std::function<void()> onPeriodic;
};

// The application with its services, recording desktop services and a
// scripted prompt host; the frame is made by MakeFrame.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest();
  ~ShellTest() override;

  // A created, shown frame.
  CMainFrame& MakeFrame();
  RecordingDevice* AddDevice(const std::string& label);

  travo::RecordingSoundOutput& Sound() { return *static_cast<travo::RecordingSoundOutput*>(desktop.sound.get()); }
  travo::RecordingStandbyInhibitor& Standby() {
    return *static_cast<travo::RecordingStandbyInhibitor*>(desktop.standby.get());
  }
  travo::RecordingTrayIcon& Tray() { return *static_cast<travo::RecordingTrayIcon*>(desktop.tray.get()); }
  travo::RecordingDeviceArrival& Arrival() {
    return *static_cast<travo::RecordingDeviceArrival*>(desktop.arrival.get());
  }

  // Each test starts from no settings files: a save of an earlier test in
  // the process would otherwise be what the next one's load reads.
  travo::test::PrivateSettingsFolder settingsFolder;
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app;
  travo::Desktop desktop = travo::Desktop::Recording();
  travo::CommandTable commands;
  travo::ShellHooks hooks;
  std::unique_ptr<CMainFrame> frame;
};

// Processes events until `done` or the time is up (real time, bounded).
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Writes `widget` as build/test-artifacts/<name>.png.
void SaveScreenshot(QWidget& widget, const char* name);

}  // namespace shelltest
