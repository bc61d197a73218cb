// What the command-file device tests share: the device tests' recording
// services, the program folder holding tests/Devices, a common data folder of
// their own, the recorded instrument dialogs, and bar factories that make
// recording bars for the two bar classes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DeviceTestSupport.h"
#include "InstrumentDialogs.h"
#include "TestSupport.h"

namespace travo::test {

// A docking holder around a recording bar.
class RecordingBarHolder : public IBarHolder {
 public:
  RecordingBarHolder(const std::string& title, const std::string& barClass) : m_bar(title, barClass) {}
  RecordingDeviceBar& Recorded() { return m_bar; }
  IDeviceBar& Bar() override { return m_bar; }
  void Show(bool shown) override { m_shown = shown; }
  bool IsShown() const override { return m_shown; }

 private:
  RecordingDeviceBar m_bar;
  bool m_shown = false;
};

class GenericDeviceTest : public DeviceTest {
 protected:
  GenericDeviceTest() : m_home("TRAVO_HOME", TRAVO_GENERIC_TEST_HOME) {
    m_app.SetCommonDataFolder(m_folder.Path().string() + "/");
    for (const char* barClass : {"CDeviceGenericEasyBar", "CDeviceFujikuraSplicerBar"}) {
      RegisterBarFactory(barClass, [this, barClass](CObject*, const std::string& title, unsigned) {
        auto holder = std::make_unique<RecordingBarHolder>(title, barClass);
        lastBar = holder.get();
        return std::unique_ptr<IBarHolder>(std::move(holder));
      });
    }
  }
  ~GenericDeviceTest() override {
    RegisterBarFactory("CDeviceGenericEasyBar", {});
    RegisterBarFactory("CDeviceFujikuraSplicerBar", {});
  }

  std::string FolderFile(const std::string& name) const { return m_folder.Path().string() + "/" + name; }

  TempDir m_folder;
  ScopedEnv m_home;
  RecordingInstrumentDialogs m_dialogs;
  ScopedInstrumentDialogs m_dialogsScope{m_dialogs};
  // The holder the factories made last.
  RecordingBarHolder* lastBar = nullptr;
};

}  // namespace travo::test
