// The periodic tick on a fake clock: the state-changed broadcast, the
// periodic operations, the tick lock, and the polarimeter's continuous and
// sampling steps against a scripted driver.
#include "AppTestSupport.h"
#include "SerialDrivers.h"
#include "VelkDriverDll.h"

namespace apptest {
namespace {

using TickTest = AppTest;

int Count(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

TEST_F(TickTest, AnEmptyRegistryBroadcastsTheStateChangeAtItsSpacing) {
  UseFrame();
  app->OnTimerTick();
  EXPECT_EQ(Count(frame.Calls(), "Views 1"), 1);
  clock.Advance(10);
  app->OnTimerTick();
  EXPECT_EQ(Count(frame.Calls(), "Views 1"), 1);
  clock.Advance(1);
  app->OnTimerTick();
  EXPECT_EQ(Count(frame.Calls(), "Views 1"), 2);
  // Nobody clears the flag here, so it goes on; cleared, it stops.
  app->ClearDeviceStateChanged();
  clock.Advance(50);
  app->OnTimerTick();
  EXPECT_EQ(Count(frame.Calls(), "Views 1"), 2);
}

TEST_F(TickTest, ADeviceAddedAndRemovedWithinOneTickGivesOneEvent) {
  UseFrame();
  app->ClearDeviceStateChanged();
  Add<TestDevice>();
  app->RemoveDevice(0);
  clock.Advance(11);
  app->OnTimerTick();
  clock.Advance(5);
  app->OnTimerTick();
  EXPECT_EQ(Count(frame.Calls(), "Views 1"), 1);
}

TEST_F(TickTest, ActiveDevicesButNoGalleryGetThePeriodicOperation) {
  auto* active = Add<TestDevice>();
  auto* idle = Add<TestDevice>();
  auto* gallery = new TestGallery;
  app->AddDevice(gallery);
  active->active = true;
  app->OnTimerTick();
  EXPECT_EQ(active->periodic, 1);
  EXPECT_EQ(idle->periodic, 0);
  EXPECT_EQ(gallery->periodic, 0);
}

TEST_F(TickTest, TheTickLockSkipsTicksAndANestedTickReturnsAtOnce) {
  auto* device = Add<TestDevice>();
  device->active = true;
  app->RaiseTickLock();
  app->OnTimerTick();
  EXPECT_EQ(device->periodic, 0);
  app->LowerTickLock();
  device->onPeriodic = [this](TestDevice&) { app->OnTimerTick(); };
  app->OnTimerTick();
  EXPECT_EQ(device->periodic, 1);
  EXPECT_EQ(app->GetTickLock(), 0);
}

TEST_F(TickTest, ADeviceThatDeletesAnotherDuringItsPeriodicOperation) {
  auto* deleter = Add<TestDevice>("deleter");
  auto* victim = Add<TestDevice>("victim");
  deleter->active = victim->active = true;
  bool destroyed = false;
  victim->destroyed = &destroyed;
  deleter->onPeriodic = [&](TestDevice&) {
    EXPECT_EQ(app->DeleteDevice(victim), 0);
    EXPECT_FALSE(destroyed);
  };
  app->OnTimerTick();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(app->GetDeviceCount(), 1);
}

// A polarimeter in continuous logging on the scripted driver.
class PolarimeterTickTest : public AppTest {
 protected:
  PolarimeterTickTest() {
    polarimeter = Add<CDevicePolarimeter>("pol");
    app->SetMultimeter(&meter);
  }
  FakePolarimeterDriver& Driver() { return polarimeter->Driver(); }
  void Tick(uint32_t advance = 20) {
    clock.Advance(advance);
    app->OnTimerTick();
  }
  CDevicePolarimeter* polarimeter = nullptr;
  CDMM3850 meter;
};

TEST_F(PolarimeterTickTest, SoftwareTriggerModeWaitsForTheTrigger) {
  polarimeter->triggerMode = 2;
  Driver().waitResults = {1541, 1541};
  Tick();
  EXPECT_EQ(Count(Driver().calls, "Start 1 -1 7"), 0);
  polarimeter->softTrigger = 1;  // what the command "Trigger" does
  Tick();
  EXPECT_EQ(Count(Driver().calls, "Start 1 -1 7"), 1);
  EXPECT_EQ(polarimeter->softTrigger, 0);
}

TEST_F(PolarimeterTickTest, ASynchronisedPolarimeterWaitsForTheLasersSweep) {
  auto* laser = Add<CDeviceTLS>("tls");
  laser->active = true;
  laser->holds = true;
  polarimeter->synchronised = 1;
  Driver().synchronisation = 1.0f;
  Driver().waitResults = {1541, 1541};
  Tick();
  EXPECT_EQ(Count(Driver().calls, "Start 1 -1 7"), 0);
  laser->holds = false;
  Tick();
  EXPECT_EQ(Count(Driver().calls, "Start 1 -1 7"), 1);
}

TEST_F(PolarimeterTickTest, AReadingOfKindFourCarriesTheTemperatures) {
  Driver().kind = 4;
  Driver().waitResults = {0};
  auto* listener = Add<TestDevice>("listener");
  Tick();
  const CPropertyList& properties = Driver().measurement.GetProperties();
  for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(properties.GetDouble("Temperature" + std::to_string(k), -1), 20.0 + k);
  // The multimeter has no port here: its no-reading value.
  EXPECT_DOUBLE_EQ(properties.GetDouble("Temperature7", 0), -256.0);
  const std::vector<std::string>& calls = Driver().calls;
  auto lambda = std::find(calls.begin(), calls.end(), "ReadLambdaLog");
  auto stamp = std::find(calls.begin(), calls.end(), "Stamp");
  ASSERT_NE(lambda, calls.end());
  EXPECT_LT(lambda, stamp);
  ASSERT_EQ(polarimeter->samples.size(), 1u);
  EXPECT_EQ(polarimeter->samples[0], &Driver().measurement);
  EXPECT_NE(std::find(listener->events.begin(), listener->events.end(), 2u), listener->events.end());
  EXPECT_EQ(app->GetLastStatus(), VelkErrorConvertString(0, 0));
}

TEST_F(PolarimeterTickTest, ATemperatureThatCannotBeReadKeepsNoOlderReading) {
  Driver().kind = 4;
  Driver().waitResults = {0, 0};
  Tick(100);
  const CPropertyList& properties = Driver().measurement.GetProperties();
  ASSERT_DOUBLE_EQ(properties.GetDouble("Temperature2", -1), 22.0);
  Driver().failingFloatReads = {2, 6};
  Tick(200);
  for (int k = 0; k < 7; ++k) {
    const double expected = (k == 2 || k == 6) ? -256.0 : 20.0 + k;
    EXPECT_DOUBLE_EQ(properties.GetDouble("Temperature" + std::to_string(k), -1), expected) << k;
  }
}

TEST_F(PolarimeterTickTest, TheRateNeedsTimeBetweenReadings) {
  Driver().waitResults = {0, 0, 0};
  Tick(100);
  Tick(200);
  EXPECT_DOUBLE_EQ(app->GetAcquisitionRate(), 5.0);
  // A second reading in the same millisecond gives no rate.
  app->PolarimeterContinuousStep(polarimeter, polarimeter);
  EXPECT_DOUBLE_EQ(app->GetAcquisitionRate(), 5.0);
}

TEST_F(PolarimeterTickTest, StatusOfARunningAcquisition) {
  Driver().waitResults = {1540, 1540, 1540, 1540};
  Driver().blockState = 1;
  Tick();
  EXPECT_EQ(app->GetLastStatus(), "Waiting For Trigger");

  app->SetStatusMessage("other");
  Driver().kind = 4;
  Driver().statusText = "Waiting For Trigger";
  Tick();
  EXPECT_EQ(app->GetLastStatus(), "other");

  UseFrame();
  Driver().blockState = 2;
  Driver().samples = 1000;
  Driver().rate = 1.0f;  // 1000 samples at 1 kHz: one second
  Driver().blockProgress = 250;
  Tick();
  EXPECT_EQ(app->GetLastStatus(), "Sampling");
  EXPECT_DOUBLE_EQ(app->GetStatusProgress(), 25.0);

  Driver().blockState = 0;
  Tick();
  EXPECT_EQ(app->GetLastStatus(), "");
  // The driver's progress fraction, 0.25.
  EXPECT_DOUBLE_EQ(app->GetStatusProgress(), 25.0);
}

TEST_F(PolarimeterTickTest, AStoppedAcquisitionWaitsHalfASecondOnTheClock) {
  Driver().waitResults = {1540};
  Driver().blockCode = 1556;
  const uint64_t before = clock.GetTickCount64();
  Tick(0);
  EXPECT_EQ(clock.GetTickCount64() - before, 500u);
  EXPECT_EQ(app->GetLastStatus(), VelkErrorConvertString(1556, 0));

  Driver().waitResults = {1556};
  Tick(0);
  EXPECT_EQ(clock.GetTickCount64() - before, 1000u);
}

TEST_F(PolarimeterTickTest, TheHeartbeatIsSpacedAndHeldWhileArmed) {
  auto* listener = Add<TestDevice>();
  auto heartbeats = [&] { return std::count(listener->events.begin(), listener->events.end(), 4u); };
  Tick(501);
  EXPECT_EQ(heartbeats(), 1);
  Tick(400);
  EXPECT_EQ(heartbeats(), 1);
  Driver().state = 3;
  Tick(200);
  EXPECT_EQ(heartbeats(), 1);
  Driver().state = 0;
  Tick(501);
  EXPECT_EQ(heartbeats(), 2);
}

TEST_F(PolarimeterTickTest, ADisconnectedOrLockedDriverIsNotPolled) {
  Driver().connected = 0;
  Tick();
  Driver().connected = 1;
  Driver().locked = 1;
  Tick();
  Driver().locked = 0;
  Driver().loggingMode = 0;
  Tick();
  EXPECT_TRUE(Driver().calls.empty());
}

TEST_F(PolarimeterTickTest, SamplingWritesTheIntervalFirstAndStopsOnErrors) {
  Driver().loggingMode = 2;
  Driver().waitResults = {1541, 1540, 77};
  Tick();
  Tick();
  Tick();
  const std::vector<std::string> expected = {"Wait", "Set 3.50.0=2.5", "Start 1 100 7", "Wait", "Wait", "Stop"};
  EXPECT_EQ(Driver().calls, expected);
  EXPECT_EQ(app->GetLastStatus(), VelkErrorConvertString(77, 0));
}

TEST_F(PolarimeterTickTest, AnApplicationsStepGoesToTheApplication) {
  // A polarimeter an application holds is locked: the tick leaves it alone
  // and the application asks for its step by the polarimeter's mode.
  Driver().locked = 1;
  auto* holder = Add<TestApplication>("holder");
  Driver().waitResults = {0, 1541};
  app->RunPolarimeterStep(polarimeter, holder, 1);
  EXPECT_EQ(polarimeter->samples.size(), 0u);
  EXPECT_EQ(Count(Driver().calls, "Wait"), 1);
  app->RunPolarimeterStep(polarimeter, holder, 2);
  EXPECT_EQ(Count(Driver().calls, "Start 1 100 7"), 1);  // the sampling step
  for (int mode : {0, 3}) app->RunPolarimeterStep(polarimeter, holder, mode);
  app->RunPolarimeterStep(holder, holder, 1);  // not a polarimeter: its driver is no polarimeter's
  EXPECT_EQ(Count(Driver().calls, "Wait"), 2);
}

TEST_F(PolarimeterTickTest, APerAnalyzerIsNotPolled) {
  auto* per = Add<CDevicePERAnalyzer>("per");
  Tick();
  EXPECT_TRUE(per->Driver().calls.empty());
  EXPECT_FALSE(Driver().calls.empty());
}

}  // namespace
}  // namespace apptest
