// What the precision SOP/DOP tests share (the application's tests and the
// bar's): the simulated polarimeter with a controller device that records
// its set-up, a chooser that hands both out, a scripted referencing wizard,
// and acquisitions made to order.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPreciseSOP.h"
#include "InstrumentTestSupport.h"
#include "PreciseSOPWizardHost.h"
#include "services/AppCounters.h"
#include "services/AppStatus.h"

namespace travo::test {

// A controller driver that notes the scrambling set-up it is sent.
class SetupRecordingControllerDriver : public ScriptedControllerDriver {
 public:
  std::string GetDisplayName() override { return displayName; }
  std::string displayName = "KX-8";
  int Lock() override { return 1; }
  int SetSeqLength(int length) override { return Note("SeqLength", length); }
  int SetSynchronization(int mode) override { return Note("Sync", mode); }
  int SetHoldOff(int us) override { return Note("HoldOff", us); }
  int SetTimeBase(int base) override { return Note("TimeBase", base); }
  int SetSyncParam(int synchronization, int startTrigger) override {
    return Note("SyncParam", synchronization * 10 + startTrigger);
  }
  int SetScramblingMode(int mode) override { return Note("Mode", mode); }
  int UploadRandomSequence(int rows) override { return Note("RandomSequence", rows); }
  int GetConfig(int* flags) override {
    *flags = config;
    return 0;
  }
  int SetConfig(int flags) override {
    config = flags;
    return Note("Config", flags);
  }
  int Note(const std::string& what, int value) {
    calls.push_back(what + "=" + std::to_string(value));
    return 0;
  }
  int config = 0x5F;
  std::vector<std::string> calls;
};

class SetupRecordingController : public CDevicePolControllerGeneric {
 public:
  SetupRecordingController() {
    auto driver = std::make_unique<SetupRecordingControllerDriver>();
    recorder = driver.get();
    m_pDriver = std::move(driver);
  }
  CDriverPolControllerGeneric* GetPolControllerDriver() override { return recorder; }
  int StopScrambling() override { return recorder->Note("Stop", 0); }
  int SetPrescaler(int value) override { return recorder->Note("Prescaler", value); }
  int SetSequenceRate(double kHz, int timeBase) override {
    return recorder->Note("Rate" + std::to_string(static_cast<int>(kHz)), timeBase);
  }
  int ShowBar(int, int) override { return 0; }
  SetupRecordingControllerDriver* recorder;
};

// Answers each wizard run from a queue (Next when empty) and notes the
// pages; `onStart` may change the options as the user would on page 0.
class ScriptedWizard : public IPreciseSOPWizard {
 public:
  int RunWizard(CPropertyList* options, const PreciseSOPWizardRun& run) override {
    runs.push_back(run);
    if (probe) states.push_back(probe());
    if (run.page == kWizardPageStart && onStart && options) onStart(*options);
    if (answers.empty()) return kWizardNext;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<int> Pages() const {
    std::vector<int> pages;
    for (const auto& run : runs) pages.push_back(run.page);
    return pages;
  }
  std::deque<int> answers;
  std::vector<PreciseSOPWizardRun> runs;
  std::function<void(CPropertyList&)> onStart;
  // Noted at every run (the application's referencing state, say).
  std::function<int()> probe;
  std::vector<int> states;
};

// Notes the open message-box count at every pump of the GUI queue.
class PumpRecordingStatus : public RecordingAppStatus {
 public:
  void ProcessMessages() override { boxCounts.push_back(AppCounters().GetMessageBoxCount()); }
  std::vector<int> boxCounts;
};

// The application on the simulated polarimeter with a recording controller.
class PreciseSOPTest : public PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    devices.SetCommonDataFolder(m_folder.Path().string() + "/");
    controller = new SetupRecordingController;
    devices.offers = {device, controller};
    devices.AddDevice(device);
    devices.AddDevice(controller);
  }
  void TearDown() override {
    app.reset();
    while (devices.GetDeviceCount() > 0) devices.RemoveDevice(devices.GetDevice(0));
    delete controller;
    PolarimeterDeviceTest::TearDown();
  }

  // The grid target j's direction.
  static CStokesVector Target(int j) {
    CMeasurementSOP targets;
    CStokesWndMarkerArray markers;
    CAlgorithmPoincareBase::BuildTargetGrid(targets, markers);
    return targets.GetStokes(j);
  }
  // The current acquisition: `count` rows, row k = rowAt(k).
  void SetAcquisition(int count, const std::function<CStokesVector(int)>& rowAt) {
    CMeasurementSOP& set = app->GetCurrentSet();
    set.Reset(0);
    ASSERT_EQ(set.SetRowCount(count), 0);
    CStokesVector* rows = set.GetStokesRows();
    for (int k = 0; k < count; ++k) rows[k] = rowAt(k);
  }
  // An acquisition of 2000 rows of one SOP at `powerMw`.
  void SteadyAcquisition(const CStokesVector& direction, double powerMw = 1.0) {
    const auto p = static_cast<float>(powerMw);
    SetAcquisition(CAlgorithmPreciseSOP::kSamples,
                   [&](int) { return CStokesVector(p, p * direction.S1, p * direction.S2, p * direction.S3); });
  }
  // An acquisition whose tested rows 10, 31, ... meet the first `targets`
  // grid targets in order; every other row lies on target 0.
  void ScrambledAcquisition(int targets) {
    const CStokesVector first = Target(0);
    std::vector<CStokesVector> grid;
    for (int j = 0; j < targets; ++j) grid.push_back(Target(j));
    SetAcquisition(CAlgorithmPreciseSOP::kSamples, [&](int k) {
      const int offset = k - CAlgorithmPreciseSOP::kFirstTestedRow;
      if (offset >= 0 && offset % CAlgorithmPreciseSOP::kTestedRowStep == 0) {
        const int j = offset / CAlgorithmPreciseSOP::kTestedRowStep;
        if (j < targets) return grid[static_cast<size_t>(j)];
      }
      return first;
    });
  }
  // One acquisition evaluated as the acquisition cycle would.
  void Evaluate() { app->EvaluateAcquisition(); }

  OfferingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  ScriptedWizard wizard;
  ScopedPreciseSOPWizard wizardScope{wizard};
  PumpRecordingStatus status;
  ScopedAppStatus statusScope{status};
  SetupRecordingController* controller = nullptr;
  std::unique_ptr<CAlgorithmPreciseSOP> app = std::make_unique<CAlgorithmPreciseSOP>();
};

}  // namespace travo::test
