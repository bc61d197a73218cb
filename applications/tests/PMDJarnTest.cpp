// The Jarn PMD application on the simulated polarimeter ("USB::P9", a KX-10)
// with per-poll statuses and the fake clock: binding, the instrument set-up
// of a start and a stop, the poll's flag word and results, the timer shared
// by all instances, the saved type, and an acquisition in emulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDJarn.h"
#include "Catalogue.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "services/AppStatus.h"

namespace {

using travo::RecordingAppLog;
using travo::sim::SimVelkModel;

// The application with a polarimeter bound directly (no lock, no
// activation), as a second instance beside an activated one needs it.
class BoundJarn : public CAlgorithmPMDJarn {
 public:
  void Bind(CDevicePolarimeter* polarimeter) {
    m_pPolarimeter = polarimeter;
    m_pPolarimeterDriver = polarimeter->GetPolarimeterDriver();
    m_bActive = 1;
    m_bAcquiring = 1;
  }
  ~BoundJarn() override {
    m_pPolarimeter = nullptr;
    m_pPolarimeterDriver = nullptr;
    m_bAcquiring = 0;
    m_bActive = 0;
  }
  static void ResetSharedTimer() { s_LastUpdateTick = 0; }
  // Each tick reads and handles its status: the tests step through them.
  bool ReadsOnWorker() override { return false; }
};

// The application as created, reading on the GUI thread.
class SteppedJarn : public CAlgorithmPMDJarn {
  bool ReadsOnWorker() override { return false; }
};

// "g.i=value" of a variable write, floats with "%g".
std::string WriteOf(const SimVelkModel::VariableWrite& w) {
  const std::string value =
      w.type == SimVelkModel::kTypeFloat ? travo::StrFormat("%g", w.Float()) : std::to_string(w.Int());
  return std::to_string(w.group) + "." + std::to_string(w.id) + "=" + value;
}

class PMDJarnTest : public travo::test::PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    BoundJarn::ResetSharedTimer();
    app = std::make_unique<SteppedJarn>();
  }
  void TearDown() override {
    app.reset();
    PolarimeterDeviceTest::TearDown();
  }
  std::vector<std::string> Writes() const {
    std::vector<std::string> texts;
    for (const auto& w : m_model->Writes()) texts.push_back(WriteOf(w));
    return texts;
  }
  void Statuses(const std::vector<int>& codes) { SimPol().QueueReadErrors(codes); }
  int Events(uint32_t mask) const {
    int n = 0;
    for (uint32_t m : EventMasks()) n += m == mask;
    return n;
  }
  std::string LastStatus() const {
    auto texts = m_status.StatusTexts();
    return texts.empty() ? std::string("<none>") : texts.back().text;
  }
  bool Logged(const std::string& text) const {
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Generic && line.text == text) return true;
    return false;
  }
  // Activates and starts with the flags; the writes so far are forgotten.
  void ActivateAndStart(int flagA = 0, int flagB = 0) {
    ASSERT_EQ(app->Activate(), 0);
    ASSERT_EQ(app->StartAcquisition(flagA, flagB), 0);
    m_model->ClearWrites();
  }

  travo::RecordingAppStatus m_status;
  travo::ScopedAppStatus m_statusScope{m_status};
  std::unique_ptr<CAlgorithmPMDJarn> app;
  std::unique_ptr<SimVelkModel> m_second;
};

// --- Binding ------------------------------------------------------------------

TEST_F(PMDJarnTest, ALockedPolarimeterIsPassedOverAndAKX1ClearsFullModel) {
  travo::sim::SimUsbDevice& instrument = m_usb.Attach(1, 0x1008, "P1", "KX-1");
  m_second = std::make_unique<SimVelkModel>(*instrument.instrument);
  m_second->SetIdentityKey("MDL", "KX-1");
  m_second->Polarimeter().Enable();
  auto* other = Listed<CDevicePolarimeter>();
  other->GetPolarimeterDriver()->SetDescriptor("USB::P1");
  ASSERT_TRUE(device->Lock());  // held by someone else

  ASSERT_EQ(app->Activate(), 0);
  EXPECT_TRUE(app->IsActive());
  EXPECT_EQ(app->GetPolarimeter(), other);
  EXPECT_EQ(app->GetFullModel(), 0);
  EXPECT_EQ(app->GetAcquisitionSamples(), 1200001);
  EXPECT_TRUE(
      Logged("CAlgorithmPMDJarn (PMD Measurement Jarn): Activate = 0x0 (" + VelkErrorConvertString(0, 0) + ")"));

  // Deactivation lets go of it again and leaves the other lock alone.
  app->Deactivate();
  EXPECT_FALSE(app->IsActive());
  EXPECT_EQ(app->GetPolarimeter(), nullptr);
  EXPECT_FALSE(other->IsLocked());
  EXPECT_TRUE(device->IsLocked());
  other->Deactivate();
  device->Unlock();
}

TEST_F(PMDJarnTest, AKX10KeepsFullModel) {
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetPolarimeter(), device);
  EXPECT_EQ(app->GetFullModel(), 1);
  EXPECT_TRUE(device->IsLocked());
}

TEST(PMDJarnModelName, KX1OnlyAsAWholeModelName) {
  const struct {
    const char* text;
    bool found;
  } cases[] = {{"KX-1 (USB::P1)", true}, {"KX-10 (USB::P9)", false},
               {"AKX-1", false},         {"KX-9/KX-1", true},
               {"KX-1", true},           {"", false}};
  for (const auto& c : cases) EXPECT_EQ(CAlgorithmPMDJarn::ContainsModelName(c.text, "KX-1"), c.found) << c.text;
}

TEST_F(PMDJarnTest, WithoutABindablePolarimeterActivationFailsAndSaysWhy) {
  ASSERT_TRUE(device->Lock());
  EXPECT_EQ(app->Activate(), CDeviceGeneric::kLockRefused);
  EXPECT_FALSE(app->IsActive());
  device->Unlock();

  // No polarimeter at all: never a success.
  m_app.SetRemoveHook({});
  m_app.RemoveDevice(device);
  std::unique_ptr<CDevicePolarimeter> removed(device);
  device = nullptr;
  EXPECT_EQ(app->Activate(), CAlgorithmPMDJarn::kNoPolarimeter);
  EXPECT_FALSE(app->IsActive());
  EXPECT_TRUE(
      Logged("CAlgorithmPMDJarn (PMD Measurement Jarn): Activate = 0x4A (" + VelkErrorConvertString(74, 0) + ")"));
  EXPECT_EQ(app->StartAcquisition(0, 0), -1);
  EXPECT_EQ(app->StopAcquisition(), -1);
}

TEST_F(PMDJarnTest, APolarimeterThatLeftTheListIsForgottenAndNeverTouched) {
  // Each operation is the first one after the polarimeter left the device
  // list while acquiring (the object is still alive here, so a touch shows).
  const struct {
    const char* name;
    void (*run)(CAlgorithmPMDJarn&);
  } operations[] = {
      {"stop", [](CAlgorithmPMDJarn& a) { EXPECT_EQ(a.StopAcquisition(), 0); }},
      {"update state", [](CAlgorithmPMDJarn& a) { EXPECT_EQ(a.UpdateState(), 0); }},
      {"poll", [](CAlgorithmPMDJarn& a) { a.PeriodicUpdate(); }},
      {"deactivate", [](CAlgorithmPMDJarn& a) { EXPECT_EQ(a.Deactivate(), 0); }},
  };
  m_app.SetRemoveHook({});
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    ActivateAndStart();
    ASSERT_EQ(driver->SetGain(0, 6), 0);
    m_model->ClearWrites();
    app->SetGainSetting(3);
    m_app.RemoveDevice(device);
    const int resets = SimPol().Resets();
    const size_t reads = SimPol().Reads().size();

    op.run(*app);
    EXPECT_EQ(SimPol().Resets(), resets);
    EXPECT_EQ(SimPol().Reads().size(), reads);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(app->GetGainSetting(), 3);
    EXPECT_EQ(app->GetPolarimeter(), nullptr);
    EXPECT_EQ(app->GetPolarimeterDriver(), nullptr);
    EXPECT_EQ(app->StartAcquisition(0, 0), -1);
    EXPECT_TRUE(Writes().empty());

    // Back in the list for the next round.
    app->Deactivate();
    m_app.AddDevice(device);
    device->Unlock();
  }
}

// --- Start and stop -------------------------------------------------------------

// The polarimeter deactivated under the application (its own "DeActivate",
// which it takes while held): a start says that it cannot acquire, 74 to a
// script and the bar's reason to a user, and writes nothing, where it used
// to answer 0 for an acquisition that never came.
TEST_F(PMDJarnTest, AStartAfterItsPolarimeterWasDeactivatedAnswers74) {
  ASSERT_EQ(app->Activate(), 0);
  std::string reply;
  ASSERT_EQ(device->ExecuteCommand("DeActivate", nullptr, 0, reply), 0);
  m_model->ClearWrites();
  for (const char* start : {"StartAcquisition", "StartAcquisition 1523,1570,40"})
    EXPECT_EQ(app->ExecuteCommand(start, nullptr, 0, reply), 74) << start;
  EXPECT_EQ(app->StartAcquisition(0, 0), -1);
  EXPECT_EQ(app->StartRefusal(), "PMD Measurement Jarn has lost its polarimeter. Activate it again, then press Start.");
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(app->IsAcquiring(), 0);
  // Activated again, it binds the polarimeter anew and starts.
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->ExecuteCommand("StartAcquisition", nullptr, 0, reply), 0);
  EXPECT_EQ(app->IsAcquiring(), 1);
}

// An acquisition whose polarimeter is deactivated under it would poll an
// instrument that never answers again: the next tick ends it, as a Stop
// does, and the status line says which instrument went.
TEST_F(PMDJarnTest, AnAcquisitionWhosePolarimeterIsDeactivatedEnds) {
  ActivateAndStart();
  ASSERT_EQ(device->SetTargetName("1"), 0);
  std::string reply;
  ASSERT_EQ(device->ExecuteCommand("DeActivate", nullptr, 0, reply), 0);
  app->PeriodicUpdate();
  EXPECT_EQ(app->IsAcquiring(), 0);
  ASSERT_FALSE(m_status.StatusTexts().empty());
  EXPECT_EQ(m_status.StatusTexts().back().text,
            "Measurement stopped: " + device->GetTargetName() + " is not active any more.");
  const size_t reads = SimPol().Reads().size();
  app->PeriodicUpdate();
  EXPECT_EQ(SimPol().Reads().size(), reads) << "the poll reads nothing";
}

TEST_F(PMDJarnTest, StartSetsUpThePMDModeAndASecondStartWritesNothing) {
  ASSERT_EQ(app->Activate(), 0);
  driver->SetPreTriggerSamples(100);
  driver->SetPostTriggerSamples(200);
  app->SetGainSetting(7);
  app->SetAutoGainSetting(1);
  m_model->ClearWrites();

  ASSERT_EQ(app->StartAcquisition(1, 0), 0);
  const std::vector<std::string> golden = {"3.3=4",        "3.1=1550", "3.2=100",  "3.6=1",  "3.12=1",
                                           "3.16=1200001", "3.36=100", "3.37=200", "3.14=1", "3.17=7"};
  EXPECT_EQ(Writes(), golden);
  EXPECT_EQ(SimPol().SamplingRates(), (std::vector<float>{100.8f, 100.8f}));
  EXPECT_EQ(driver->GetMeasurementMode(), 5);
  EXPECT_EQ(app->IsAcquiring(), 1);
  EXPECT_EQ(app->GetTriggerFlagA(), 1);

  m_model->ClearWrites();
  const size_t rates = SimPol().SamplingRates().size();
  EXPECT_EQ(app->StartAcquisition(0, 1), -1);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(SimPol().SamplingRates().size(), rates);
  EXPECT_EQ(app->GetTriggerFlagA(), 1);
}

TEST_F(PMDJarnTest, TheBarsSweepPlacesTheAcquisitionAndItsRecords) {
  ASSERT_EQ(app->Activate(), 0);
  // 1523 to 1570 nm at 40 nm/s: 1.175 s at the accepted 100.8 kHz.
  app->SetSweep(1523.0, 1570.0, 40.0);
  m_model->ClearWrites();
  ASSERT_EQ(app->StartAcquisition(0, 0), 0);
  const std::vector<std::string> writes = Writes();
  EXPECT_NE(std::find(writes.begin(), writes.end(), "3.1=1523"), writes.end());
  EXPECT_NE(std::find(writes.begin(), writes.end(), "3.2=40"), writes.end());
  const int samples = app->GetAcquisitionSamples();
  EXPECT_GE(samples, 118440);
  EXPECT_LE(samples, 118443);
  EXPECT_NE(std::find(writes.begin(), writes.end(), "3.16=" + std::to_string(samples)), writes.end());

  // Records before the start and after the stop are not the sweep's.
  CMeasurementPMDMMME records;
  ASSERT_EQ(records.SetRowCount(6), 0);
  const float nm[6] = {1520.0f, 1523.0f, 1540.0f, 1560.0f, 1570.0f, 1580.0f};
  for (int row = 0; row < 6; ++row) {
    float* r = reinterpret_cast<float*>(records.GetData()) + 14 * row;
    r[0] = nm[row];
    r[1] = 0.5f;
    r[4] = 1.0f;
  }
  app->TakeResult(records);
  CMeasurementPMD& record = app->GetRecord();
  ASSERT_EQ(record.GetRowCount(), 4);
  EXPECT_FLOAT_EQ(record.GetRowFloat(0, 0), 1523.0f);
  EXPECT_FLOAT_EQ(record.GetRowFloat(3, 0), 1570.0f);
  EXPECT_NEAR(record.GetProperties().GetDouble("PMD", 0.0), 0.5, 1e-6);
  bool logged = false;
  for (const auto& line : m_log.LogLines())
    logged |=
        line.text.find("result of 4 wavelengths, 1523.00 to 1570.00 nm, average DGD 0.500 ps") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(PMDJarnTest, StopReturnsThePolarimeterToPlainAcquisitions) {
  ActivateAndStart();
  const int resets = SimPol().Resets();
  ASSERT_EQ(app->StopAcquisition(), 0);
  EXPECT_EQ(app->IsAcquiring(), 0);
  EXPECT_EQ(driver->GetMeasurementMode(), 1);
  EXPECT_EQ(SimPol().Resets(), resets + 1);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"3.16=256"}));
  EXPECT_EQ(SimPol().TriggerSources().back(), 0);
  EXPECT_EQ(SimPol().WavelengthSweeps().back(), (std::pair<float, float>{1550.0f, 0.0f}));
  // Stopped, the poll reads nothing.
  const size_t reads = SimPol().Reads().size();
  app->PeriodicUpdate();
  EXPECT_EQ(SimPol().Reads().size(), reads);
  // A stopped application starts again.
  EXPECT_EQ(app->StartAcquisition(0, 0), 0);
}

// --- The poll ---------------------------------------------------------------------

TEST_F(PMDJarnTest, ArmingWritesTheFlagWordAndTheResolution) {
  const struct {
    int ravine, flagA, flagB, extra;
    int32_t flags;
  } cases[] = {{0, 0, 0, 0, 0x452}, {1, 0, 0, 0, 0x4452},  {0, 1, 0, 0, 0x4D2},
               {0, 0, 1, 0, 0x552}, {0, 0, 0, 1, 0x40452}, {1, 1, 1, 1, 0x445D2}};
  ASSERT_EQ(app->Activate(), 0);
  app->SetResolution(0.25);
  for (const auto& c : cases) {
    m_settings.WriteSettingInt("Options", "UseRavineSweep", c.ravine);
    app->SetExtraFlag(c.extra);
    ASSERT_EQ(app->StartAcquisition(c.flagA, c.flagB), 0);
    m_model->ClearWrites();
    const size_t arms = SimPol().ActiveModes().size();
    Statuses({CAlgorithmPMDJarn::kStatusNotArmed});
    app->PeriodicUpdate();
    const auto flagWrites = m_model->WritesOf(1, 8, 0);
    ASSERT_EQ(flagWrites.size(), 1u);
    EXPECT_EQ(flagWrites[0].Int(), c.flags) << std::hex << c.flags;
    const auto resolution = m_model->WritesOf(1, 17, 0);
    ASSERT_EQ(resolution.size(), 1u);
    EXPECT_FLOAT_EQ(resolution[0].Float(), 0.25f);
    ASSERT_EQ(SimPol().ActiveModes().size(), arms + 1);
    EXPECT_EQ(SimPol().ActiveModes().back(), 5);
    ASSERT_EQ(app->StopAcquisition(), 0);
  }
}

TEST_F(PMDJarnTest, ACompleteAcquisitionBecomesTheRecordAndIsAnnounced) {
  SimPol().SetTotalSamples(8);
  ActivateAndStart();
  app->SetResolution(0.25);
  Statuses({CAlgorithmPMDJarn::kStatusNotArmed});
  app->PeriodicUpdate();  // armed
  // Set after the arm: not this result's.
  app->SetResolution(2.0);
  const size_t before = m_events.DeviceEvents().size();
  app->PeriodicUpdate();  // complete

  CMeasurementPMD& record = app->GetRecord();
  ASSERT_EQ(record.GetRowCount(), 8);
  EXPECT_FLOAT_EQ(record.GetRowFloat(3, 0), travo::sim::SimVelkPolarimeter::PmdRecord(3)[0]);
  EXPECT_FLOAT_EQ(record.GetRowFloat(3, 1), travo::sim::SimVelkPolarimeter::PmdRecord(3)[1]);
  EXPECT_EQ(app->GetCurrentMeasurement(4), &record);
  // The record names the resolution it was evaluated with.
  EXPECT_EQ(record.GetProperties().GetDouble("Resolution", -1.0), 0.25);

  const auto events = m_events.DeviceEvents();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(events[before].mask, 2u);
  EXPECT_EQ(events[before].argument, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(app.get())));
  EXPECT_EQ(events[before + 1].mask, 4u);
  EXPECT_EQ(m_status.Sounds(), std::vector<int>{3});
  EXPECT_EQ(LastStatus(), VelkErrorConvertString(0, 0));
  EXPECT_EQ(app->IsAcquiring(), 1);  // the next 1541 arms again
}

// A sweep whose records hold no wavelength of the acquisition's sweep
// measured nothing: the record, "Updated", the views and the status of the
// last result stay as they were, and the status bar and the log say why.
TEST_F(PMDJarnTest, ASweepWithoutAWavelengthOfItsRangeIsNoNewResult) {
  SimPol().SetTotalSamples(8);
  ActivateAndStart();
  Statuses({CAlgorithmPMDJarn::kStatusNotArmed});
  app->PeriodicUpdate();
  app->PeriodicUpdate();
  ASSERT_EQ(app->GetRecord().GetRowCount(), 8);
  ASSERT_EQ(Command(*app, "Set Updated,0"), 0);

  // The simulated records lie at 0 to 7 nm: none inside 1530 to 1540 nm.
  app->SetSweep(1530.0, 1540.0, 40.0);
  Statuses({CAlgorithmPMDJarn::kStatusNotArmed});
  app->PeriodicUpdate();
  app->PeriodicUpdate();
  EXPECT_EQ(Get(*app, "Updated"), "0");
  EXPECT_EQ(app->GetRecord().GetRowCount(), 8);
  EXPECT_FLOAT_EQ(app->GetRecord().GetRowFloat(3, 0), travo::sim::SimVelkPolarimeter::PmdRecord(3)[0]);
  EXPECT_EQ(Events(2), 1) << "only the first sweep's result is announced";
  EXPECT_EQ(m_status.Sounds(), std::vector<int>{3});
  EXPECT_EQ(LastStatus(),
            "PMD Measurement Jarn: the last sweep brought no wavelength in 1530.00 to 1540.00 nm; the last result is "
            "kept.");
  EXPECT_TRUE(Logged(
      "CAlgorithmPMDJarn (PMD Measurement Jarn): a sweep without a wavelength in 1530.00 to 1540.00 nm (8 records), "
      "the last result is kept"));
  EXPECT_EQ(app->IsAcquiring(), 1);
}

// Another application's laser (PER/PMF's, say) tells every polarimeter
// that follows the laser its sweep settings whenever it changes: the bound
// polarimeter took the laser's wavelength at rate 0 and stopped, so that
// each sweep of the acquisition came back without a wavelength of its
// range. While bound it follows no laser; it gets its own setting back.
TEST_F(PMDJarnTest, AnotherApplicationsLaserLeavesTheAcquisitionAlone) {
  auto* laser = Listed<travo::test::TestLaser>();
  ASSERT_EQ(laser->Activate(), 0);
  ASSERT_EQ(CDeviceTLS::GetActiveTLS(), laser);
  laser->laser->SetWavelength(1561.0);
  for (const int followed : {1, 0}) {
    SCOPED_TRACE(followed);
    device->SetFollowTLS(followed);
    ASSERT_EQ(app->Activate(), 0);
    EXPECT_EQ(device->GetFollowTLS(), 0);
    app->SetSweep(1530.0, 1540.0, 40.0);
    ASSERT_EQ(app->StartAcquisition(0, 0), 0);
    const auto sweeps = SimPol().WavelengthSweeps();
    const auto modes = SimPol().ActiveModes();
    m_model->ClearWrites();
    device->OnDeviceEvent(laser, CDeviceTLS::kEventSweepSettings, 0);
    EXPECT_EQ(SimPol().WavelengthSweeps(), sweeps);
    EXPECT_EQ(SimPol().ActiveModes(), modes) << "the acquisition was stopped";
    EXPECT_EQ(Writes(), std::vector<std::string>{});
    ASSERT_EQ(app->Deactivate(), 0);
    EXPECT_EQ(device->GetFollowTLS(), followed);
  }
  laser->Deactivate();
}

TEST_F(PMDJarnTest, WaitingStatusesAreQuietAndErrorsGoToTheStatusBar) {
  ActivateAndStart();
  const size_t shown = m_status.StatusTexts().size();
  Statuses({CAlgorithmPMDJarn::kStatusInProgress, CAlgorithmPMDJarn::kStatusAcquiring});
  app->PeriodicUpdate();
  m_clock.Advance(10);
  app->PeriodicUpdate();
  EXPECT_EQ(m_status.StatusTexts().size(), shown);

  Statuses({1545});
  app->PeriodicUpdate();
  EXPECT_EQ(LastStatus(), VelkErrorConvertString(1545, 0));
  EXPECT_TRUE(m_status.Sounds().empty());
  EXPECT_EQ(Events(2), 0);
  EXPECT_EQ(app->IsAcquiring(), 1);
}

TEST_F(PMDJarnTest, AllInstancesShareOneRefreshTimer) {
  ASSERT_EQ(app->Activate(), 0);
  BoundJarn second;
  second.Bind(device);
  ASSERT_EQ(app->StartAcquisition(0, 0), 0);
  Statuses(std::vector<int>(8, CAlgorithmPMDJarn::kStatusInProgress));

  app->PeriodicUpdate();
  EXPECT_EQ(Events(4), 1);
  second.PeriodicUpdate();  // the same moment: the shared timer has just run
  EXPECT_EQ(Events(4), 1);
  m_clock.Advance(499);
  app->PeriodicUpdate();
  second.PeriodicUpdate();
  EXPECT_EQ(Events(4), 1);
  m_clock.Advance(1);
  second.PeriodicUpdate();
  EXPECT_EQ(Events(4), 2);
  app->PeriodicUpdate();
  EXPECT_EQ(Events(4), 2);
}

// --- Settings, catalogue, emulation --------------------------------------------

TEST_F(PMDJarnTest, SavingStoresTheCatalogueTypeAndThePlotsAreFixed) {
  // Listed, as a saved application is.
  auto* listed = Listed<CAlgorithmPMDJarn>();
  app.reset();
  ASSERT_EQ(listed->SaveSettings(), 0);
  const std::string section = listed->GetSettingsSection();
  ASSERT_FALSE(section.empty());
  EXPECT_EQ(m_settings.GetSettingInt(section, "Type", -1), FindCatalogueIndex("Jarn-PMD Measurement"));
  EXPECT_EQ(listed->GetType(), 1);

  const std::vector<std::string> names = {"DGD", "PDL", "Power/Loss", "PSP", "SOPMD"};
  const std::vector<unsigned> types = {3, 4, 5, 9, 10};
  ASSERT_EQ(listed->GetPlotCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(listed->GetPlotName(i), names[static_cast<size_t>(i)]);
    EXPECT_EQ(listed->GetPlotType(i), types[static_cast<size_t>(i)]);
  }
}

// The catalogue's row on an emulated polarimeter: activated and started on
// the bar's sweep, it gets one record per sweep the instrument records (and
// one log line each), however often the bar polls.
class PMDJarnEmulationTest : public travo::test::InstrumentTest {
 protected:
  void SetUp() override {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    BoundJarn::ResetSharedTimer();
    polarimeter = Listed<CDevicePolarimeter>();
  }
  void TearDown() override { polarimeter->Deactivate(); }
  // Activated and acquiring on the bar's default sweep: 1523 to 1570 nm at
  // 40 nm/s, 1175 ms a sweep.
  static void StartOnTheBarsSweep(CAlgorithmPMDJarn& jarn) {
    ASSERT_EQ(jarn.Activate(), 0);
    jarn.SetSweep(1523.0, 1570.0, 40.0);
    ASSERT_EQ(jarn.StartAcquisition(0, 0), 0);
  }
  // One tick; the read it started is over before the next, as on an idle
  // program.
  static void Tick(CAlgorithmPMDJarn& jarn) {
    jarn.PeriodicUpdate();
    ASSERT_TRUE(jarn.WaitForRead(10000));
  }

  travo::RecordingAppStatus m_status;
  travo::ScopedAppStatus m_statusScope{m_status};
  CDevicePolarimeter* polarimeter = nullptr;
};

TEST_F(PMDJarnEmulationTest, AcquiresOnAnEmulatedPolarimeterOncePerSweep) {
  auto* jarn = dynamic_cast<CAlgorithmPMDJarn*>(CreateCatalogueApplication(FindCatalogueIndex("Jarn-PMD Measurement")));
  ASSERT_NE(jarn, nullptr);
  EXPECT_EQ(jarn->GetName(), "PMD Measurement Jarn");
  ASSERT_NO_FATAL_FAILURE(StartOnTheBarsSweep(*jarn));
  ASSERT_EQ(jarn->GetPolarimeter(), polarimeter);
  auto results = [&] {
    int lines = 0;
    for (const auto& line : m_log.LogLines()) lines += line.text.find("): result of ") != std::string::npos;
    return lines;
  };
  // Polls as fast as the program's tick, for 6 s of the program clock.
  const uint64_t begin = m_clock.GetTickCount64();
  uint64_t first = 0;
  while (m_clock.GetTickCount64() - begin < 6000) {
    ASSERT_NO_FATAL_FAILURE(Tick(*jarn));
    if (first == 0 && !m_status.Sounds().empty()) first = m_clock.GetTickCount64() - begin;
    m_clock.Advance(35);
  }
  EXPECT_GE(first, 1175u) << "a result before its sweep was over";
  const int sweeps = static_cast<int>(m_status.Sounds().size());
  EXPECT_GE(sweeps, 4);
  EXPECT_LE(sweeps, 5);  // 6 s / 1.175 s
  EXPECT_EQ(results(), sweeps);
  EXPECT_GT(jarn->GetRecord().GetRowCount(), 0);
  jarn->Deactivate();
}

// A sweep the instrument had finished, whose read was back from the worker
// when the user stopped (Stop, the bar's Exit, the program's exit), is the
// acquisition's result: shown, kept and asked about, not dropped. A stop
// while the sweep still runs has nothing whole to keep.
TEST_F(PMDJarnEmulationTest, AStopKeepsTheSweepWhoseReadHadComeBack) {
  const struct {
    const char* name;
    void (*stop)(CAlgorithmPMDJarn&);
    // Program time from the arming to the stop's tick (the sweep: 1175 ms).
    uint64_t afterArmingMs;
    bool kept;
  } stops[] = {
      {"Stop", [](CAlgorithmPMDJarn& a) { EXPECT_EQ(a.StopAcquisition(), 0); }, 1300, true},
      {"the program's exit", [](CAlgorithmPMDJarn& a) { EXPECT_EQ(a.StopRun(), 0); }, 1300, true},
      {"the bar's Exit", [](CAlgorithmPMDJarn& a) { EXPECT_EQ(a.Deactivate(), 0); }, 1300, true},
      {"Stop during the sweep", [](CAlgorithmPMDJarn& a) { EXPECT_EQ(a.StopAcquisition(), 0); }, 600, false},
  };
  for (const auto& c : stops) {
    SCOPED_TRACE(c.name);
    CAlgorithmPMDJarn jarn;
    ASSERT_NO_FATAL_FAILURE(StartOnTheBarsSweep(jarn));
    // The first read finds nothing armed; its status arms the sweep.
    for (int tick = 0; tick < 2; ++tick) ASSERT_NO_FATAL_FAILURE(Tick(jarn));
    // The next tick's read comes back, and the stop comes before a tick
    // takes its status.
    m_clock.Advance(c.afterArmingMs);
    ASSERT_NO_FATAL_FAILURE(Tick(jarn));
    ASSERT_EQ(jarn.GetRecord().GetRowCount(), 0);
    const size_t events = m_events.DeviceEvents().size();

    c.stop(jarn);
    EXPECT_EQ(jarn.IsAcquiring(), 0);
    const auto sent = m_events.DeviceEvents();
    const bool shown = std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(events), sent.end(),
                                   [](const auto& e) { return e.mask == CAlgorithmPMDJarn::kEventNewData; });
    EXPECT_EQ(shown, c.kept);
    const int rows = jarn.GetRecord().GetRowCount();
    if (c.kept) {
      ASSERT_GT(rows, 10);
      EXPECT_NEAR(jarn.GetRecord().GetRowFloat(0, 0), 1523.0, 1.0);
      EXPECT_NEAR(jarn.GetRecord().GetRowFloat(rows - 1, 0), 1570.0, 1.0);
      EXPECT_EQ(jarn.GetUnsavedResult(), &jarn.GetRecord());
    } else {
      EXPECT_EQ(rows, 0);
      EXPECT_EQ(jarn.GetUnsavedResult(), nullptr);
    }
    // A stop is no new result to ring for.
    EXPECT_TRUE(m_status.Sounds().empty());
    jarn.Deactivate();
  }
}

}  // namespace
