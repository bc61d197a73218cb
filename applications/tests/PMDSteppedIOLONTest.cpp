// The stepped PMD/PDL/Loss application with a tunable ASE filter: the
// wavelength grid snapped to the filter's channels, tuning at every step,
// and the filter's binding and release, against the emulated filter on a
// pseudo-terminal (COM7), the simulated polarimeter and controller, a
// scripted laser and the fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDSteppedIOLON.h"
#include "Catalogue.h"
#include "DeviceGenericEasy.h"
#include "DevicePolControllerDSP.h"
#include "InstrumentTestSupport.h"
#include "PMDFamilyTestSupport.h"
#include "PolControllerDSP.h"
#include "SerialDrivers.h"
#include "SimSerialFilter.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

constexpr int kFilterPort = 7;
constexpr int kMissingPort = 8;

class TestASE : public CAlgorithmPMDSteppedIOLON {
 public:
  int CheckTriggerConnection(CDeviceGeneric*, CVelkDriverPolarimeter*, bool) override { return 0; }
  using CAlgorithmPMDSteppedIOLON::m_CurrentWavelength;
  using CAlgorithmPMDSteppedIOLON::m_pFilterDriver;
  using CAlgorithmPMDSteppedIOLON::m_pTLS;
  using CAlgorithmPMDSteppedIOLON::m_TLSMaxWavelength;
  using CAlgorithmPMDSteppedIOLON::m_TLSMinWavelength;
  using CAlgorithmPMDSteppedIOLON::m_WavelengthStep;
};

// A serial device with the driver the test gives it.
class SerialDevice : public CDeviceGenericCOM {
 public:
  template <class Driver>
  Driver* Use(int port) {
    auto owned = std::make_unique<Driver>();
    Driver* driver = owned.get();
    driver->GetProperties().SetInt("COMPortNo", port);
    driver->Initialize();
    m_pDriver = std::move(owned);
    return driver;
  }
  bool IsLocked() { return GetDriver()->IsLocked() != 0; }
};

// A scripted laser that has a command pending while `busy`.
class BusyLaserDriver : public ScriptedLaserDriver {
 public:
  int IsAbortSignalled() override { return busy; }
  int busy = 0;
};

class ScriptedLaser : public CDeviceTLS {
 public:
  ScriptedLaser() {
    auto owned = std::make_unique<BusyLaserDriver>();
    busyDriver = owned.get();
    m_pDriver = std::move(owned);
  }
  BusyLaserDriver* busyDriver;
};

// The clock of the fixture, noting every wait longer than a port poll with
// the number of commands the filter had received by then.
class WaitNotingClock final : public IClock {
 public:
  struct Wait {
    uint32_t ms;
    size_t filterCommands;
    bool operator==(const Wait&) const = default;
  };
  WaitNotingClock(FakeClock& clock, const sim::SimSerialFilter& filter) : m_clock(clock), m_filter(filter) {}
  uint32_t GetTickCount() override { return m_clock.GetTickCount(); }
  uint64_t GetTickCount64() override { return m_clock.GetTickCount64(); }
  void Sleep(uint32_t ms) override {
    if (ms > 1) waits.push_back({ms, m_filter.Commands().size()});
    m_clock.Sleep(ms);
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
               const std::function<bool()>& ready) override {
    return m_clock.WaitFor(lock, cv, timeoutMs, ready);
  }
  std::vector<Wait> waits;

 private:
  FakeClock& m_clock;
  const sim::SimSerialFilter& m_filter;
};

class PMDSteppedIOLONTest : public PMDFamilyTest<ScriptedLaser> {
 protected:
  void SetUp() override {
    PMDFamilyTest::SetUp();
    ASSERT_FALSE(m_filter.Path().empty());
    m_profile.WriteProfileString("SerialPorts", "COM" + std::to_string(kFilterPort), m_filter.Path());
    m_profile.WriteProfileString("SerialPorts", "COM" + std::to_string(kMissingPort), m_filter.Path() + "-missing");
    // The filter is listed last and offered first.
    filterDevice = Listed<SerialDevice>();
    m_chooser.AddDevice(filterDevice);
    m_chooser.offers.insert(m_chooser.offers.begin(), filterDevice);
  }
  void TearDown() override {
    app.reset();
    if (filterDevice && filterDevice->IsActive()) filterDevice->Deactivate();
    PMDFamilyTest::TearDown();
  }

  // A filter driver on the emulated filter, connected, with the channel
  // grid of the tests: channel 1 at 1528.0 nm, 0.8 nm apart.
  CDriverIOLONFilter* ConnectedFilter() {
    CDriverIOLONFilter* driver = filterDevice->Use<CDriverIOLONFilter>(kFilterPort);
    driver->SetChannelGrid(1528.0, 0.8, 1, 100);
    EXPECT_EQ(driver->Connect(), 0);
    return driver;
  }

  sim::SimSerialFilter m_filter;
  RecordingAppProfile m_profile;
  ScopedAppProfile m_profileScope{m_profile};
  SerialDevice* filterDevice = nullptr;
  std::unique_ptr<TestASE> app = std::make_unique<TestASE>();
};

TEST(PMDSteppedIOLON, CatalogueCreatesItWithItsNames) {
  const int slot = FindCatalogueIndex(CAlgorithmPMDSteppedIOLON::kCatalogueName);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(GetCatalogueEntry(slot).className, "CAlgorithmPMDSteppedIOLON");
  const CRuntimeClass* runtimeClass = CRuntimeClass::FromName("CAlgorithmPMDSteppedIOLON");
  ASSERT_NE(runtimeClass, nullptr);
  std::unique_ptr<CDeviceGeneric> app(DynamicDowncast<CDeviceGeneric>(runtimeClass->CreateObject()));
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(app->IsKindOf(RUNTIME_CLASS(CAlgorithmPMDStepped)));
  EXPECT_EQ(app->GetLongName(), "Application:PMD/PDL/Loss (ASE-Filter)");
  EXPECT_EQ(app->GetDeviceName(), "CompTestSteppedIOLON");
  EXPECT_EQ(app->GetDriverIcon(), GetCatalogueEntry(slot).icon);
  EXPECT_EQ(app->GetDriverDescription(), GetCatalogueEntry(slot).description);
}

TEST_F(PMDSteppedIOLONTest, RangeSnapsToTheFilterChannels) {
  struct Case {
    double start, stop;
    double snappedStart, snappedStop;
  };
  // Laser 1500..1600 nm. The stop lies half a step past the last whole step
  // from the start; a start below the filter's range takes its smallest
  // channel, and a span under four steps is then widened by the stepped
  // validation.
  const Case cases[] = {
      {1530.3, 1540.0, 1530.4, 1540.4}, {1530.3, 1539.9, 1530.4, 1540.4}, {1529.0, 1545.1, 1528.8, 1545.2},
      {1400.0, 1545.1, 1528.0, 1545.2}, {1400.0, 1410.0, 1528.0, 1531.2},
  };
  app->m_pFilterDriver = filterDevice->Use<CDriverIOLONFilter>(kFilterPort);
  app->m_pFilterDriver->SetChannelGrid(1528.0, 0.8, 1, 100);
  app->m_TLSMinWavelength = 1500.0;
  app->m_TLSMaxWavelength = 1600.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    app->m_WavelengthStep = 0.05;
    app->SetWavelengthStartDesired(c.start);
    app->SetWavelengthStopDesired(c.stop);
    EXPECT_EQ(app->ValidateWavelengthRange(), 0);
    EXPECT_NEAR(app->GetWavelengthStartDesired(), c.snappedStart, 1e-9);
    EXPECT_NEAR(app->GetWavelengthStopDesired(), c.snappedStop, 1e-9);
    EXPECT_DOUBLE_EQ(app->m_WavelengthStep, 0.8);
  }
  app->m_pFilterDriver = nullptr;
}

// Each step tunes the filter; the run then waits for it to settle over ticks
// (the GUI thread sleeps through none of it), counted from the laser's last
// command on.
TEST_F(PMDSteppedIOLONTest, EveryStepTunesTheFilterAndTheRunWaitsForItToSettle) {
  constexpr uint32_t kSettle = CAlgorithmPMDSteppedIOLON::kTuningWaitMs;
  app->m_pFilterDriver = ConnectedFilter();
  app->m_pTLS = laser;
  const size_t connectCommands = m_filter.Commands().size();  // "IDN?", "CHN=14"
  WaitNotingClock clock(m_clock, m_filter);
  ScopedClock clockScope(clock);
  EXPECT_FALSE(app->IsFilterSettling());
  for (double nm : {1530.3, 1531.2, 1400.0}) {
    SCOPED_TRACE(nm);
    app->m_CurrentWavelength = nm;
    app->GetProgressText();
    EXPECT_TRUE(app->IsFilterSettling());
    m_clock.Advance(kSettle - 1);
    EXPECT_TRUE(app->IsFilterSettling());
    m_clock.Advance(1);
    EXPECT_FALSE(app->IsFilterSettling());
  }
  const std::vector<std::string> commands = m_filter.Commands();
  EXPECT_EQ(std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(connectCommands), commands.end()),
            (std::vector<std::string>{"CHN=4", "CHN=5", "CHN=1"}));

  // A laser still busy with its move holds the settling back; it counts
  // from the first tick that finds the laser done.
  app->GetProgressText();
  laser->busyDriver->busy = 1;
  m_clock.Advance(3 * kSettle);
  EXPECT_TRUE(app->IsFilterSettling());
  laser->busyDriver->busy = 0;
  m_clock.Advance(kSettle - 1);
  EXPECT_TRUE(app->IsFilterSettling());
  m_clock.Advance(1);
  EXPECT_FALSE(app->IsFilterSettling());
  EXPECT_TRUE(clock.waits.empty()) << "the GUI thread slept";
  app->m_pFilterDriver = nullptr;
  app->m_pTLS = nullptr;
}

// A laser that never takes its command holds the step only up to the
// wait's bound: then the step's acquisition could not start, which the run
// says, and the settling is over.
TEST_F(PMDSteppedIOLONTest, ALaserThatNeverTakesItsCommandIsGivenUpAtTheBound) {
  app->m_pFilterDriver = ConnectedFilter();
  app->m_pTLS = laser;
  app->m_CurrentWavelength = 1530.3;
  app->GetProgressText();
  laser->busyDriver->busy = 1;
  // Told in the customer log (and the status line) at once; a box would
  // follow the tick, never stand inside it.
  const auto told = [this] {
    int lines = 0;
    for (const auto& line : m_log.LogLines())
      lines +=
          line.kind == travo::RecordingAppLog::LogKind::InfoCustomer && line.text == "Could not start measurement.";
    return lines;
  };
  m_clock.Advance(LaserSettleWait::kDefaultBoundMs - 1);
  EXPECT_TRUE(app->IsFilterSettling());
  EXPECT_EQ(told(), 0);
  m_clock.Advance(1);
  EXPECT_FALSE(app->IsFilterSettling());
  EXPECT_EQ(told(), 1);
  EXPECT_FALSE(app->IsFilterSettling()) << "the given-up wait stays over";
  EXPECT_EQ(told(), 1);
  EXPECT_TRUE(MessageTexts().empty());
  laser->busyDriver->busy = 0;
  app->m_pFilterDriver = nullptr;
  app->m_pTLS = nullptr;
}

TEST_F(PMDSteppedIOLONTest, FailedActivationGivesTheFilterBack) {
  enum class Filter { Wrong, Unreachable, Good, None, HeldElsewhere };
  struct Case {
    const char* name;
    Filter filter;
    bool offerPolarimeter;
    int result;
  };
  const Case cases[] = {
      {"wrong driver", Filter::Wrong, true, 68},
      {"filter does not connect", Filter::Unreachable, true, 60},
      {"no polarimeter", Filter::Good, false, 74},
      {"no serial device", Filter::None, true, 70},
      {"filter held by another", Filter::HeldElsewhere, true, 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.filter) {
      case Filter::Wrong:
        filterDevice->Use<CDriverFujikuraSplicer>(kFilterPort);
        break;
      case Filter::Unreachable:
        filterDevice->Use<CDriverIOLONFilter>(kMissingPort);
        break;
      default:
        filterDevice->Use<CDriverIOLONFilter>(kFilterPort);
        break;
    }
    if (c.filter == Filter::HeldElsewhere) {
      ASSERT_TRUE(filterDevice->Lock());
    }
    m_chooser.offers = {device, controller, laser};
    if (c.filter != Filter::None) m_chooser.offers.push_back(filterDevice);
    if (!c.offerPolarimeter) m_chooser.offers.erase(m_chooser.offers.begin());

    EXPECT_EQ(app->Activate(), c.result);
    EXPECT_FALSE(app->IsActive());
    EXPECT_EQ(app->GetFilterDevice(), nullptr);
    EXPECT_EQ(app->GetFilterDriver(), nullptr);
    EXPECT_FALSE(filterDevice->IsActive());
    // Held elsewhere, it stays held; otherwise it is free again.
    EXPECT_EQ(filterDevice->IsLocked(), c.filter == Filter::HeldElsewhere);
    // The filter is bound first: no other device was touched.
    if (c.filter != Filter::Good) {
      EXPECT_EQ(driver->IsLocked(), 0);
    }
    filterDevice->Unlock();
  }
}

TEST_F(PMDSteppedIOLONTest, ActivationBindsTheFilterAndDeactivationReleasesIt) {
  CDriverIOLONFilter* driver = filterDevice->Use<CDriverIOLONFilter>(kFilterPort);
  ASSERT_EQ(app->Activate(), 0) << m_log.LogLines().back().text;
  EXPECT_TRUE(app->IsActive());
  EXPECT_EQ(app->GetFilterDevice(), filterDevice);
  EXPECT_EQ(app->GetFilterDriver(), driver);
  EXPECT_TRUE(filterDevice->IsActive());
  EXPECT_TRUE(filterDevice->IsLocked());
  EXPECT_EQ(m_filter.Commands(), (std::vector<std::string>{"IDN?", "CHN=14"}));

  // Activating again takes the same filter anew.
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetFilterDriver(), driver);
  EXPECT_TRUE(filterDevice->IsLocked());

  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_FALSE(app->IsActive());
  EXPECT_EQ(app->GetFilterDevice(), nullptr);
  EXPECT_FALSE(filterDevice->IsActive());
  EXPECT_FALSE(filterDevice->IsLocked());
}

TEST_F(PMDSteppedIOLONTest, AFilterTakenOffTheDeviceListIsNoLongerUsed) {
  filterDevice->Use<CDriverIOLONFilter>(kFilterPort);
  ASSERT_EQ(app->Activate(), 0) << m_log.LogLines().back().text;
  const std::vector<std::string> commands = m_filter.Commands();
  m_chooser.RemoveDevice(filterDevice);

  app->m_CurrentWavelength = 1531.2;
  app->GetProgressText();
  app->ValidateWavelengthRange();
  EXPECT_EQ(m_filter.Commands(), commands);
  EXPECT_EQ(app->GetFilterDevice(), nullptr);
  EXPECT_EQ(app->GetFilterDriver(), nullptr);
  // Deactivation leaves the device it no longer knows alone.
  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_TRUE(filterDevice->IsActive());
  EXPECT_TRUE(filterDevice->IsLocked());
  filterDevice->Unlock();
}

}  // namespace
}  // namespace travo::test
