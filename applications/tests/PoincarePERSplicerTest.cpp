// The PER application's splicer link against the simulated splicer on a
// pseudo-terminal (COM7): the requests and their answers, the result and
// motor texts, the remote alignment worker driving the simulated motor, its
// stop, and the manual alignment by keys. The GUI thread is the test thread,
// which ticks the application on the fake clock; the splice-angle run it
// would start is played by a stand-in that measures the simulated motor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgorithmPoincarePER.h"
#include "DeviceFujikuraSplicer.h"
#include "DevicePolarimeter.h"
#include "DeviceTestSupport.h"
#include "Format.h"
#include "SerialDrivers.h"
#include "SimSplicer.h"
#include "Waiting.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

constexpr int kSplicerPort = 7;
constexpr auto kBound = std::chrono::seconds(20);
const std::string kAck = "\x06";

// A splicer device whose driver is on the given port.
class TestSplicer : public CDeviceFujikuraSplicer {
 public:
  CDriverFujikuraSplicer* Use(int port) {
    auto owned = std::make_unique<CDriverFujikuraSplicer>();
    CDriverFujikuraSplicer* driver = owned.get();
    driver->GetProperties().SetInt("COMPortNo", port);
    driver->Initialize();
    m_pDriver = std::move(owned);
    return driver;
  }
};

// The application with the splice-angle run played by a stand-in: the real
// run's start (results cleared, fixed-wavelength mode; without heaters no
// cycle), then each run "measures" the next scripted angle, or else the
// simulated splicer's, and is valid at once; a PER request gets its result
// as the real run sends it.
class TestPER : public CAlgorithmPoincarePER {
 public:
  explicit TestPER(const sim::SimSplicer& splicer) : m_sim(splicer) {}
  int StartSpliceAngleMeasurement() override {
    ++runs;
    CAlgorithmPoincarePER::StartSpliceAngleMeasurement();
    if (holdResults || (holdWhenScriptEnds && scripted.empty())) return 0;
    double angle = m_sim.SpliceAngle();
    if (!scripted.empty()) {
      angle = scripted.front();
      scripted.pop_front();
    }
    m_dSpliceAngle = angle;
    m_dSplicePER = splicePER;
    m_nSpliceResultValid = 1;
    if (m_nSplicerState.load() == kSplicerPER) SendPERResult(angle, splicePER);
    return 0;
  }
  using CAlgorithmPoincarePER::m_dSpliceAngle;
  using CAlgorithmPoincarePER::m_History;
  using CAlgorithmPoincarePER::m_nSpliceAngleRequest;
  using CAlgorithmPoincarePER::m_pPolarimeter;
  using CAlgorithmPoincarePER::m_pSplicer;
  using CAlgorithmPoincarePER::m_Settings;

  std::deque<double> scripted;
  double splicePER = 35.67;
  bool holdResults = false;
  bool holdWhenScriptEnds = false;
  int runs = 0;

 private:
  const sim::SimSplicer& m_sim;
};

class PoincarePERSplicerTest : public DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_sim.Path().empty());
    m_profile.WriteProfileString("SerialPorts", "COM" + std::to_string(kSplicerPort), m_sim.Path());
    splicer = Listed<TestSplicer>();
    ASSERT_EQ(splicer->Use(kSplicerPort)->Connect(), 0);
    app->m_pSplicer = splicer;
  }
  void TearDown() override {
    app.reset();  // stops the worker before the splicer goes
    if (auto* driver = splicer ? splicer->GetDriver() : nullptr) driver->Disconnect();
  }

  // One registry tick of the GUI thread.
  void Tick() {
    m_clock.Advance(10);
    app->PeriodicUpdate();
  }
  // Ticks until `done`; false after the bound of real time.
  template <class Predicate>
  bool TickUntil(Predicate done) {
    return Eventually(
        [&] {
          Tick();
          return done();
        },
        kBound);
  }
  bool Received(const std::string& text) { return m_sim.WaitForText(text, std::chrono::milliseconds(0)); }
  // Ticks until the splicer has `text`.
  bool TickUntilReceived(const std::string& text) {
    return TickUntil([&] { return Received(text); });
  }
  // Requests an alignment and ticks until it has finished or its worker
  // has ended. The request counts as taken once the application logged it,
  // in the tick that starts the worker: the splicer's count of
  // acknowledgements lags behind the line, so an earlier request's
  // acknowledgement arriving late would pass for this one's before any
  // worker runs.
  bool Align(int tenths) {
    const std::string taken = travo::StrFormat("&RMT-ALN received. TargetAngle=%.1f", tenths * 0.1);
    const size_t before = Logged(RecordingAppLog::LogKind::Info, taken);
    m_sim.RequestAlignment(tenths);
    if (!TickUntil([&] { return Logged(RecordingAppLog::LogKind::Info, taken) > before; })) return false;
    return TickUntil([&] { return Received("&RMT-FINISH") || !app->IsAlignWorkerRunning(); });
  }
  // How often `text` was logged with `kind`.
  size_t Logged(RecordingAppLog::LogKind kind, const std::string& text) {
    size_t n = 0;
    for (const auto& line : m_log.LogLines()) n += line.kind == kind && line.text == text;
    return n;
  }
  size_t Count(const std::string& text) {
    auto texts = m_sim.Texts();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }

  RecordingAppProfile m_profile;
  ScopedAppProfile m_profileScope{m_profile};
  sim::SimSplicer m_sim{20.0};
  TestSplicer* splicer = nullptr;
  std::unique_ptr<TestPER> app = std::make_unique<TestPER>(m_sim);
};

// ---- Texts to the splicer.

TEST_F(PoincarePERSplicerTest, ResultAndMotorTextsAreFormattedAndClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::function<void(CAlgorithmPoincarePER&)> send;
    const char* text;
  };
  const Case cases[] = {
      // PER in tenths of a dB, angle in tenths of a degree, both rounded.
      {[](auto& a) { a.SendPERResult(12.34, 35.67); }, "&PER-357-0123"},
      {[](auto& a) { a.SendPERResult(-3.25, -20.04); }, "&PER-200-0033"},
      // Equal axes: the PER is reported as 999.0 dB, never more.
      {[&](auto& a) { a.SendPERResult(0.0, inf); }, "&PER-9990-0000"},
      {[](auto& a) { a.SendPERResult(45.0, 1500.0); }, "&PER-9990-0450"},
      // Power in tenths of a dBm with sign, rounded half away from zero.
      {[](auto& a) { a.SendPowerResult(-12.34); }, "&PWR--123"},
      {[](auto& a) { a.SendPowerResult(-12.36); }, "&PWR--124"},
      {[](auto& a) { a.SendPowerResult(5.0); }, "&PWR-+050"},
      {[](auto& a) { a.SendPowerResult(-150.0); }, "&PWR--999"},
      {[](auto& a) { a.SendPowerResult(150.0); }, "&PWR-+999"},
      {[&](auto& a) { a.SendPowerResult(-inf); }, "&PWR--999"},
      {[&](auto& a) { a.SendPowerResult(nan); }, "&PWR--999"},
      // Motor 0 is TL, any other TR; reverse for a negative angle; tenths
      // truncated, decimal steps counted whole.
      {[](auto& a) { a.SendMotorCommand(0, 6.0); }, "&MTRA-TL-F-0060"},
      {[](auto& a) { a.SendMotorCommand(1, -2.85); }, "&MTRA-TR-R-0028"},
      {[](auto& a) { a.SendMotorCommand(0, 0.3); }, "&MTRA-TL-F-0003"},
      {[](auto& a) { a.SendMotorCommand(2, -0.7); }, "&MTRA-TR-R-0007"},
      {[](auto& a) { a.SendMotorCommand(0, 1e9); }, "&MTRA-TL-F-9999"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    app->SendPERResult(0, 0);  // any state...
    c.send(*app);
    EXPECT_EQ(app->GetSplicerState(), CAlgorithmPoincarePER::kSplicerIdle);  // ...is idle after a text
    expected.push_back("&PER-000-0000");
    expected.push_back(c.text);
  }
  ASSERT_TRUE(m_sim.WaitForTexts(expected.size(), kBound));
  EXPECT_EQ(m_sim.Texts(), expected);
}

TEST_F(PoincarePERSplicerTest, AWorkerTextAndAGuiTextSentTogetherArriveWhole) {
  constexpr int kEach = 25;
  std::thread worker([&] {
    for (int i = 0; i < kEach; ++i) app->SendMotorCommand(0, -12.3);
  });
  for (int i = 0; i < kEach; ++i) app->SendPERResult(12.34, 35.67);
  worker.join();
  ASSERT_TRUE(m_sim.WaitForTexts(2 * kEach, kBound));
  EXPECT_EQ(Count("&MTRA-TL-R-0123"), size_t{kEach});
  EXPECT_EQ(Count("&PER-357-0123"), size_t{kEach});
  EXPECT_EQ(m_sim.Texts().size(), size_t{2 * kEach});
}

TEST_F(PoincarePERSplicerTest, WithoutASplicerNothingIsSentOrPolled) {
  app->m_pSplicer = nullptr;
  app->SendMotorCommand(0, 3.0);
  app->SendPowerResult(-10.0);
  m_sim.RequestPER();
  for (int i = 0; i < 20; ++i) app->PollSplicer();
  EXPECT_EQ(app->GetSplicerState(), CAlgorithmPoincarePER::kSplicerIdle);
  EXPECT_EQ(app->runs, 0);
  EXPECT_FALSE(m_sim.WaitForTexts(1, std::chrono::milliseconds(50)));
}

// ---- Requests from the splicer.

TEST_F(PoincarePERSplicerTest, PERRequestIsAcknowledgedAndAnsweredWithTheSpliceResult) {
  m_sim.SetAngle(12.34);
  m_sim.RequestPER();
  ASSERT_TRUE(TickUntilReceived("&PER-357-0123"));
  EXPECT_EQ(m_sim.Texts(), (std::vector<std::string>{"&PER-MES:" + kAck, "&PER-357-0123"}));
  EXPECT_EQ(app->runs, 1);
  EXPECT_EQ(app->GetSplicerState(), CAlgorithmPoincarePER::kSplicerIdle);
}

TEST_F(PoincarePERSplicerTest, PowerRequestSendsTheMeanPowerOfTheHistory) {
  struct Case {
    std::vector<float> s0;  // mW
    const char* text;
  };
  const Case cases[] = {
      {{}, "&PWR--999"},  // no samples: no power
      {{0.0f, 0.0f}, "&PWR--999"},
      {{0.05f, 0.0668f}, "&PWR--123"},  // mean 0.0584 mW = -12.34 dBm
      {{2.0f}, "&PWR-+030"},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    app->m_History.SetRowCount(static_cast<int>(c.s0.size()));
    for (size_t i = 0; i < c.s0.size(); ++i) app->m_History.GetStokesRows()[i] = CStokesVector(c.s0[i], 0, 0, 0);
    m_sim.RequestPower();
    ASSERT_TRUE(TickUntil([&] { return m_sim.Texts().size() >= sent + 2; }));
    const auto texts = m_sim.Texts();
    EXPECT_EQ(texts[sent], "&PWR-MES:" + kAck);
    EXPECT_EQ(texts[sent + 1], c.text);
    sent += 2;
    EXPECT_EQ(app->GetSplicerState(), CAlgorithmPoincarePER::kSplicerIdle);
  }
}

TEST_F(PoincarePERSplicerTest, OtherTextsAreIgnoredAndSetIsLogged) {
  for (const char* text : {"&MTRA:ACK", "&RMT-ALN", "&RMT-ALN12x", "&PER-MES ", "RESET", "&PWR-MESS"}) m_sim.Send(text);
  m_sim.Set();
  ASSERT_TRUE(
      TickUntil([&] { return Logged(RecordingAppLog::LogKind::InfoCustomer, "Splicer command received: $SET") == 1; }));
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(app->GetSplicerState(), CAlgorithmPoincarePER::kSplicerIdle);
  EXPECT_FALSE(app->IsAlignWorkerRunning());
  EXPECT_EQ(app->runs, 0);
  EXPECT_TRUE(m_sim.Texts().empty());
}

// ---- Remote alignment.

TEST_F(PoincarePERSplicerTest, AlignmentRequestSetsTheTargetAndResetEndsTheWorkerAtOnce) {
  app->holdResults = true;  // the first measurement never completes
  m_sim.RequestAlignment(123);
  ASSERT_TRUE(TickUntilReceived("&RMT-ALN:" + kAck));
  EXPECT_DOUBLE_EQ(app->GetTargetAngle(), 12.3);
  EXPECT_EQ(Logged(RecordingAppLog::LogKind::Info, "&RMT-ALN received. TargetAngle=12.3"), 1u);
  EXPECT_TRUE(app->IsAlignWorkerRunning());
  ASSERT_TRUE(TickUntil([&] { return app->runs > 0; }));  // the worker asked for its measurement

  m_sim.Reset();
  ASSERT_TRUE(TickUntil([&] { return !app->IsAlignWorkerRunning(); }));
  EXPECT_EQ(Logged(RecordingAppLog::LogKind::InfoCustomer, "Splicer command received: $RESET"), 1u);
  EXPECT_EQ(app->GetSplicerState(), CAlgorithmPoincarePER::kSplicerIdle);
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(m_sim.Texts(), std::vector<std::string>{"&RMT-ALN:" + kAck});  // no motor turn, no finish
}

TEST_F(PoincarePERSplicerTest, StopAlignThreadEndsAWaitingWorker) {
  app->holdResults = true;
  m_sim.RequestAlignment(50);
  ASSERT_TRUE(TickUntil([&] { return app->runs > 0; }));
  app->StopAlignThread();  // joins: the worker is gone when it returns
  EXPECT_FALSE(app->IsAlignWorkerRunning());
  EXPECT_EQ(app->GetSplicerState(), CAlgorithmPoincarePER::kSplicerIdle);
  // A new request starts a new worker.
  app->holdResults = false;
  app->scripted = {20.0, 23.0, 5.2};
  ASSERT_TRUE(Align(50));
  EXPECT_TRUE(m_sim.WaitForText("&RMT-FINISH", kBound));
}

TEST_F(PoincarePERSplicerTest, StoppingTheWorkerDropsTheMeasurementItAskedFor) {
  app->holdResults = true;
  m_sim.RequestAlignment(50);
  ASSERT_TRUE(TickUntil([&] { return app->IsAlignWorkerRunning(); }));
  // No tick takes the worker's request: it is still pending at the stop.
  ASSERT_TRUE(Eventually([&] { return app->m_nSpliceAngleRequest.load() != 0; }, kBound));
  const int runs = app->runs;
  app->StopAlignThread();
  EXPECT_EQ(app->m_nSpliceAngleRequest.load(), 0);
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(app->runs, runs);  // no run that nobody waits for
}

TEST_F(PoincarePERSplicerTest, RequestsInWavelengthScanModeLeaveTheScanAndAreServed) {
  struct Case {
    const char* name;
    std::function<void()> request;
    const char* answer;
  };
  const Case cases[] = {
      {"PER", [&] { m_sim.RequestPER(); }, "&PER-357-0123"},
      {"alignment", [&] { m_sim.RequestAlignment(50); }, "&RMT-FINISH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_sim.SetAngle(12.34);
    app->SetMode(1);
    ASSERT_TRUE(app->IsWavelengthScanMode());
    c.request();
    ASSERT_TRUE(TickUntilReceived(c.answer));
    EXPECT_FALSE(app->IsWavelengthScanMode());
    ASSERT_TRUE(TickUntil([&] { return !app->IsAlignWorkerRunning(); }));
    m_sim.Reset();
    ASSERT_TRUE(TickUntil(
        [&] { return Logged(RecordingAppLog::LogKind::InfoCustomer, "Splicer command received: $RESET") > 0; }));
    m_sim.ClearTexts();
  }
}

TEST_F(PoincarePERSplicerTest, ADeviceLeavingTheListEndsTheWorkerBeforeItIsForgotten) {
  struct Case {
    const char* name;
    bool analyzer;  // else the splicer leaves
  };
  // The splicer last: leaving the list deactivates it.
  for (const Case c : {Case{"analyzer", true}, Case{"splicer", false}}) {
    SCOPED_TRACE(c.name);
    app->m_pSplicer = splicer;
    app->holdResults = true;
    m_sim.RequestAlignment(50);
    ASSERT_TRUE(TickUntil([&] { return app->IsAlignWorkerRunning() && app->runs > 0; }));
    // The analyzer is bound only now, so that no tick acquires from it.
    auto* analyzer = Listed<CDevicePolarimeter>();
    app->m_pPolarimeter = analyzer;
    CDeviceGeneric* leaving = c.analyzer ? static_cast<CDeviceGeneric*>(analyzer) : splicer;
    m_app.RemoveDevice(leaving);
    // The bar asks for the sweep capability on every pass.
    app->GetSweepCapability();
    EXPECT_FALSE(app->IsAlignWorkerRunning());
    EXPECT_EQ(app->m_pPolarimeter, c.analyzer ? nullptr : analyzer);
    EXPECT_EQ(app->GetSplicer(), c.analyzer ? splicer : nullptr);
    EXPECT_EQ(app->HasSplicer(), c.analyzer);
    app->m_pPolarimeter = nullptr;
    if (c.analyzer)
      delete analyzer;
    else
      m_app.AddDevice(splicer);
    m_sim.ClearTexts();
    m_sim.Reset();
    for (int i = 0; i < 10; ++i) Tick();
  }
}

TEST_F(PoincarePERSplicerTest, AlignmentStepsFollowTheMeasuredAngles) {
  struct Case {
    const char* name;
    int target;  // tenths
    std::vector<double> angles;
    std::vector<std::string> motor;
  };
  std::vector<std::string> tenPasses = {"&MTRA-TL-F-0030", "&MTRA-TL-R-0150"};
  std::vector<double> tenPassAngles = {20.0, 23.0};
  for (int i = 1; i < 10; ++i) {
    tenPassAngles.push_back(23.0 - i);
    tenPasses.push_back(
        travo::StrFormat("&MTRA-TL-R-%04d", static_cast<int>(std::floor((18.0 - i - 3.0) * 10 + 1e-9))));
  }
  const Case cases[] = {
      {"start below 3 degrees turns 6 forward first", 100, {1.0, 7.0, 10.0}, {"&MTRA-TL-F-0060", "&MTRA-TL-F-0030"}},
      {"large, middle and small corrections",
       50,
       {20.0, 23.0, 9.0, 5.6, 5.3},
       {"&MTRA-TL-F-0030", "&MTRA-TL-R-0150", "&MTRA-TL-R-0038", "&MTRA-TL-R-0001"}},
      {"a turn that lowers the angle reverses the corrections",
       50,
       {20.0, 17.0, 5.2},
       {"&MTRA-TL-F-0030", "&MTRA-TL-F-0090"}},
      {"a growing difference ends the loop", 50, {20.0, 23.0, 30.0}, {"&MTRA-TL-F-0030", "&MTRA-TL-R-0150"}},
      {"ten passes at most", 50, tenPassAngles, tenPasses},
  };
  // After a last correction the splicer asks for the next measurement
  // again, which may start another alignment: its measurement never comes.
  app->holdWhenScriptEnds = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->scripted.assign(c.angles.begin(), c.angles.end());
    ASSERT_TRUE(Align(c.target));
    ASSERT_TRUE(m_sim.WaitForText("&RMT-FINISH", kBound));
    EXPECT_EQ(m_sim.MotorCommands(), c.motor);
    EXPECT_TRUE(app->scripted.empty()) << app->scripted.size() << " measurements left";
    EXPECT_EQ(Count("&RMT-FINISH"), 1u);
    // The next case starts afresh.
    const size_t resets = Logged(RecordingAppLog::LogKind::InfoCustomer, "Splicer command received: $RESET");
    m_sim.Reset();
    ASSERT_TRUE(TickUntil([&] {
      return Logged(RecordingAppLog::LogKind::InfoCustomer, "Splicer command received: $RESET") > resets &&
             !app->IsAlignWorkerRunning();
    }));
    EXPECT_EQ(app->GetSplicerState(), CAlgorithmPoincarePER::kSplicerIdle);
    m_sim.ClearTexts();
  }
}

TEST_F(PoincarePERSplicerTest, AlignmentConvergesOnTheSimulatedMotor) {
  struct Case {
    double start;
    int target;  // tenths
    double accuracy;
  };
  const Case cases[] = {{20.0, 50, 0.5}, {1.0, 100, 0.5}, {60.0, 300, 0.5}, {40.0, 123, 0.1}, {10.0, 600, 0.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " target " << c.target);
    m_sim.SetAngle(c.start);
    app->m_Settings.SetDouble("SpliceAngleAccuracy", c.accuracy);
    ASSERT_TRUE(Align(c.target));
    ASSERT_TRUE(m_sim.WaitForText("&RMT-FINISH", kBound));
    EXPECT_LT(std::fabs(m_sim.SpliceAngle() - c.target / 10.0), std::max(c.accuracy, 0.1) + 1e-9);
    EXPECT_FALSE(m_sim.Aligning());
    m_sim.ClearTexts();
  }
}

// ---- Manual alignment by the front-panel keys.

TEST_F(PoincarePERSplicerTest, ManualAlignmentPressesOneKeyPerQuarterDegree) {
  struct Case {
    double angle;
    int answer;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {1.0, IDYES, {"$UP", "$UP", "$UP", "$UP"}},
      {0.3, IDNO, {"$DOWN", "$DOWN"}},
      {0.0, IDYES, {}},
      {5.0, IDCANCEL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    m_sim.ClearTexts();
    app->m_dSpliceAngle = c.angle;
    m_prompts.PushMessageBoxResult(c.answer);
    app->ManualMotorAlign();
    if (!c.keys.empty()) {
      ASSERT_TRUE(m_sim.WaitForTexts(c.keys.size(), kBound));
    }
    EXPECT_FALSE(m_sim.WaitForTexts(c.keys.size() + 1, std::chrono::milliseconds(30)));
    EXPECT_EQ(m_sim.Texts(), c.keys);
  }
  const auto boxes = m_counters.MessageBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text,
            "Select motor TR or TL at splicer. Then select direction:\r\nYES for positive\r\nNO for negative");
  EXPECT_EQ(boxes[0].flags & MB_TYPEMASK, MB_YESNOCANCEL);

  // Without a splice angle the user is told to measure one first.
  app->m_dSpliceAngle = -1.0;
  app->ManualMotorAlign();
  ASSERT_EQ(m_counters.MessageBoxes().size(), 5u);
  EXPECT_EQ(m_counters.MessageBoxes()[4].text, "Click on 'Splice Align' first.");
}

}  // namespace
}  // namespace travo::test
