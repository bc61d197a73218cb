// What the scanning-filter tests share (the application's and its bar's): a
// controller device that records its set-up and the ramp table it is sent,
// and a clock that moves while an instrument is asked again and again.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AlgorithmScanningFilter.h"
#include "Clock.h"
#include "DevicePolControllerGeneric.h"
#include "InstrumentTestSupport.h"
#include "VelkDriverDll.h"
#include "services/AppStatus.h"

namespace travo::test {

// A controller driver that notes its set-up and keeps the table it is sent.
class RampRecordingDriver : public ScriptedControllerDriver {
 public:
  int Lock() override { return 1; }
  int SetSyncParam(int synchronization, int startTrigger) override {
    return Note("SyncParam" + std::to_string(synchronization) + std::to_string(startTrigger));
  }
  int SetHoldOff(int us) override { return Note("HoldOff" + std::to_string(us)); }
  int SetSynchronization(int mode) override { return Note("Sync" + std::to_string(mode)); }
  int SetScramblingMode(int mode) override { return Note("Mode" + std::to_string(mode)); }
  int WriteSequenceBlock(const short* values, int columns, int rows) override {
    table.assign(values, values + static_cast<size_t>(columns) * rows);
    tableColumns = columns;
    tableRows = rows;
    return Note("Table");
  }
  int Note(const std::string& what) {
    calls.push_back(what);
    return 0;
  }
  std::vector<std::string> calls;
  std::vector<int16_t> table;
  int tableColumns = 0;
  int tableRows = 0;
};

class RampRecordingController : public CDevicePolControllerGeneric {
 public:
  RampRecordingController() {
    auto driver = std::make_unique<RampRecordingDriver>();
    recorder = driver.get();
    m_pDriver = std::move(driver);
  }
  CDriverPolControllerGeneric* GetPolControllerDriver() override { return recorder; }
  int StopScrambling() override { return recorder->Note("Stop"); }
  int SetPrescaler(int value) override { return recorder->Note("Prescaler" + std::to_string(value)); }
  int SetSequenceRate(double kHz, int local) override {
    return recorder->Note("Rate" + std::to_string(static_cast<int>(kHz)) + "," + std::to_string(local));
  }
  int ShowBar(int, int) override { return 0; }
  RampRecordingDriver* recorder;
};

// Moves the fake clock by 1 ms at every read while `ticking`, as time passes
// while an instrument is asked again and again.
class TickingClock : public IClock {
 public:
  explicit TickingClock(FakeClock& clock) : m_clock(clock) {}
  uint32_t GetTickCount() override {
    if (ticking) m_clock.Advance(1);
    return m_clock.GetTickCount();
  }
  uint64_t GetTickCount64() override { return m_clock.GetTickCount64(); }
  void Sleep(uint32_t ms) override { m_clock.Sleep(ms); }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
               const std::function<bool()>& ready) override {
    return m_clock.WaitFor(lock, cv, timeoutMs, ready);
  }
  bool ticking = false;

 private:
  FakeClock& m_clock;
};

// The application on the simulated polarimeter with a recording controller;
// every scan has one power peak on rows 1000..1019.
class ScanningFilterAppTest : public PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    controller = new RampRecordingController;
    devices.offers = {device, controller};
    devices.AddDevice(device);
    devices.AddDevice(controller);
    // A scan of 3200 samples with one power peak on rows 1000..1019.
    SimPol().SetSampleSource([](int k) {
      const float s0 = k >= 1000 && k < 1020 ? 8.0f : 1.0f;
      return std::array<float, 4>{s0, s0, 0.0f, 0.0f};
    });
  }
  void TearDown() override {
    app.reset();
    while (devices.GetDeviceCount() > 0) devices.RemoveDevice(devices.GetDevice(0));
    delete controller;
    PolarimeterDeviceTest::TearDown();
    // The polarimeter's reader waits through the ticking clock below.
    DeleteListedDevices();
    device = nullptr;
  }
  // One periodic update; true when it delivered a scan (event 2).
  bool Tick() {
    const size_t before = DataEvents();
    app->PeriodicUpdate();
    return DataEvents() > before;
  }
  // A tick on which the polarimeter first has no new block, is armed, and
  // then delivers one.
  bool NewBlockTick() {
    SimPol().QueueReadErrors({1541});
    return Tick();
  }
  size_t DataEvents() const {
    size_t n = 0;
    for (const auto& event : m_events.DeviceEvents())
      if (event.mask == 2 && event.argument == reinterpret_cast<std::intptr_t>(app.get())) ++n;
    return n;
  }
  std::vector<int32_t> FlagWordWrites() {
    std::vector<int32_t> words;
    for (const auto& write : Model().WritesOf(0, 5, 0)) words.push_back(write.Int());
    return words;
  }
  std::vector<std::string> StatusTexts() const {
    std::vector<std::string> texts;
    for (const auto& s : status.StatusTexts()) texts.push_back(s.text);
    return texts;
  }

  OfferingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  TickingClock ticking{m_clock};
  ScopedClock tickingScope{ticking};
  RampRecordingController* controller = nullptr;
  std::unique_ptr<CAlgorithmScanningFilter> app = std::make_unique<CAlgorithmScanningFilter>();
};

}  // namespace travo::test
