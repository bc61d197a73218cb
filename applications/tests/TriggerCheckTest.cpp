// The trigger-cable check between a laser source and a polarimeter: a
// scripted laser and a simulated polarimeter with its trigger input on a
// cable the laser's steps pulse.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "InstrumentTestSupport.h"

namespace {

using travo::RecordingAppLog;

// A laser in stepped mode: each step trigger moves the wavelength by the
// step size, except the first `ignoredSteps`; every moving step pulses the
// trigger cable (onStep).
class SteppingLaserDriver : public travo::test::ScriptedLaserDriver {
 public:
  SteppingLaserDriver() {
    m_MaxWavelength = 1640.0;
    m_CurrentWavelength = 1550.0;
  }
  int SetStepped(double start, double stop, double step) override {
    stepped = {start, stop, step};
    if (steppedResult != 0) return steppedResult;
    m_CurrentWavelength = start;
    m_step = step;
    return 0;
  }
  int TriggerStep() override {
    ++stepTriggers;
    if (stepTriggers <= ignoredSteps) return 0;
    m_CurrentWavelength += m_step;
    if (onStep) onStep();
    return 0;
  }
  bool WaitForOPC(int& result) override {
    result = 0;
    return true;
  }
  int GetWavelength(double& nm) override {
    ++reads;
    if (reads == failingRead) return readError;
    nm = m_CurrentWavelength;
    return 0;
  }
  void Place(double nm) { m_CurrentWavelength = nm; }

  std::vector<double> stepped;
  int steppedResult = 0;
  int stepTriggers = 0;
  int ignoredSteps = 0;
  int reads = 0;
  int failingRead = 0;  // the read (counted from 1) that fails
  int readError = 0;
  std::function<void()> onStep;

 private:
  double m_step = 0.0;
};

class SteppingLaser : public CDeviceTLS {
 public:
  SteppingLaser() {
    auto driver = std::make_unique<SteppingLaserDriver>();
    laser = driver.get();
    m_pDriver = std::move(driver);
  }
  SteppingLaserDriver* laser;
};

// A device that holds a laser-source driver but is no laser-source device.
class LaserDriverHolder : public CDeviceGeneric {
 public:
  LaserDriverHolder() { m_pDriver = std::make_unique<SteppingLaserDriver>(); }
};

constexpr int kOriginalWord = 0x2F;

class TriggerCheckTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    ASSERT_EQ(Activate(), 0);
    Model().SetVariable(0, 5, 0, kOriginalWord);
    Model().SetTriggerLoopback(true);
    tls = Listed<SteppingLaser>();
    tls->laser->onStep = [this] { Model().InjectTriggerPulse(); };
    tls->SetUseLambdaLog(1);
    Model().ClearWrites();
  }
  int Check(bool progress = false) { return application.CheckTriggerConnection(tls, driver, progress); }
  // Lines of the kind and text since the last MarkLog.
  int CountLines(RecordingAppLog::LogKind kind, const std::string& text) const {
    const auto lines = m_log.LogLines();
    int n = 0;
    for (size_t i = m_logMark; i < lines.size(); ++i) n += lines[i].kind == kind && lines[i].text == text;
    return n;
  }
  void MarkLog() { m_logMark = m_log.LogLines().size(); }
  std::vector<int> WordWrites() const {
    std::vector<int> words;
    for (const auto& write : Model().WritesOf(0, 5, 0)) words.push_back(write.Int());
    return words;
  }
  travo::sim::SimVelkModel& Model() const { return *m_model; }

  CAlgorithmBase application;
  SteppingLaser* tls = nullptr;
  size_t m_logMark = 0;
};

TEST_F(TriggerCheckTest, TheOutcomes) {
  const struct {
    const char* name;
    bool cable;
    int ignoredSteps;  // 1: the soft trigger is ignored once; 2: never moves
    int result;
    int warnings;
    int reads;  // wavelength reads in all
  } cases[] = {
      {"cable in", true, 0, 0, 0, 3},
      {"cable in, first trigger ignored", true, 1, 0, 1, 14},
      {"cable out", false, 0, CAlgorithmBase::kTriggerCableNotFound, 0, 3},
      {"laser never moves", true, 99, CAlgorithmBase::kTriggerCableNotFound, 1, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model().SetTriggerLoopback(c.cable);
    auto& laser = *tls->laser;
    laser.reads = laser.stepTriggers = 0;
    laser.ignoredSteps = c.ignoredSteps;
    laser.Place(1550.0);
    const int deactivations = laser.deactivations;
    MarkLog();
    Model().ClearWrites();

    EXPECT_EQ(Check(), c.result);
    EXPECT_EQ(laser.reads, c.reads);
    EXPECT_EQ(laser.stepped, (std::vector<double>{1550.0, 1551.0, 0.1}));
    EXPECT_EQ(CountLines(RecordingAppLog::LogKind::Warning, "Trigger Recognition: Soft trigger has been ignored once"),
              c.warnings);
    EXPECT_EQ(CountLines(RecordingAppLog::LogKind::Info, "Trigger cable found."), c.result == 0 ? 1 : 0);
    EXPECT_EQ(CountLines(RecordingAppLog::LogKind::Info, "Trigger cable not found."), c.result == 0 ? 0 : 1);
    // The trigger input was prepared, and its word is back as it was; the
    // laser's sweep is stopped and its sweep option back.
    EXPECT_EQ(WordWrites(), (std::vector<int>{(kOriginalWord & ~0x30) | 0x10, kOriginalWord}));
    EXPECT_EQ(laser.deactivations, deactivations + 1);
    EXPECT_EQ(tls->GetUseLambdaLog(), 1);
  }
}

TEST_F(TriggerCheckTest, ALaserNearItsUpperLimitStepsBelowIt) {
  tls->laser->Place(1639.0);
  EXPECT_EQ(Check(true), 0);
  EXPECT_EQ(tls->laser->stepped, (std::vector<double>{1636.0, 1637.0, 0.1}));
  const auto requests = m_prompts.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "Checking trigger connection...");
  EXPECT_EQ(requests[0].progress->percents, (std::vector<int>{0, 20, 40, 60, 80, 100}));
  EXPECT_TRUE(requests[0].progress->closed);
}

TEST_F(TriggerCheckTest, LaserErrorsPassThrough) {
  // The first read fails: nothing is touched.
  tls->laser->failingRead = 1;
  tls->laser->readError = 77;
  EXPECT_EQ(Check(), 77);
  EXPECT_TRUE(tls->laser->stepped.empty());
  EXPECT_TRUE(Model().Writes().empty());

  // Stepped mode refused: cleaned up, the polarimeter never touched.
  tls->laser->failingRead = 0;
  tls->laser->steppedResult = 17;
  EXPECT_EQ(Check(true), 17);
  EXPECT_EQ(tls->laser->deactivations, 1);
  EXPECT_EQ(tls->GetUseLambdaLog(), 1);
  EXPECT_TRUE(WordWrites().empty());
  EXPECT_TRUE(m_prompts.Requests().back().progress->closed);
  EXPECT_EQ(CountLines(RecordingAppLog::LogKind::Info, "Trigger cable not found."), 1);
}

TEST_F(TriggerCheckTest, ACountThatCannotBeReadProvesNoCable) {
  Model().FailRead(0, 18, 0, 5);
  EXPECT_EQ(Check(), CAlgorithmBase::kTriggerCableNotFound);
  EXPECT_EQ(WordWrites().back(), kOriginalWord);
}

TEST_F(TriggerCheckTest, EmulationAndMissingDevices) {
  m_settings.WriteSettingInt("Options", "EmulationMode", 1);
  EXPECT_EQ(Check(), 0);
  EXPECT_EQ(application.CheckTriggerConnection(nullptr, nullptr, true), 0);
  EXPECT_EQ(tls->laser->reads, 0);
  EXPECT_TRUE(Model().Writes().empty());
  EXPECT_TRUE(m_prompts.Requests().empty());

  m_settings.WriteSettingInt("Options", "EmulationMode", 0);
  CDeviceTLS driverless;
  LaserDriverHolder notALaser;
  const struct {
    const char* name;
    CDeviceGeneric* laser;
    bool polarimeter;
  } cases[] = {
      {"no laser", nullptr, true},
      {"no polarimeter", tls, false},
      {"a laser device without a driver", &driverless, true},
      {"a laser driver on a device that is no laser source", &notALaser, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(application.CheckTriggerConnection(c.laser, c.polarimeter ? driver : nullptr, false),
              CAlgorithmBase::kDeviceMissing);
  }
  EXPECT_EQ(tls->laser->reads, 0);
  EXPECT_EQ(static_cast<SteppingLaserDriver*>(notALaser.GetDriver())->reads, 0);
  EXPECT_TRUE(Model().Writes().empty());
}

}  // namespace
