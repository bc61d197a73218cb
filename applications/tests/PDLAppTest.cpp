// The PMD/PDL/Loss application: construction, properties, settings and live
// monitoring on the simulated polarimeter ("USB::P9"), a scripted controller,
// a scripted laser that notes what it is told, and the fake clock; and live
// values on the emulated instruments.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "Catalogue.h"
#include "DevicePolControllerDSP.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "PMDFamilyTestSupport.h"
#include "PolControllerDSP.h"
#include "services/AppResultDisplay.h"

namespace travo::test {
namespace {

// The application with the run's members in reach.
class TestPDL : public CAlgorithmPDL {
 public:
  int CheckTriggerConnection(CDeviceGeneric*, CVelkDriverPolarimeter*, bool) override { return 0; }
  using CAlgorithmPDL::m_bAutoGain;
  using CAlgorithmPDL::m_nRunState;
  using CAlgorithmPDL::m_nUpdated;
  using CAlgorithmPDL::m_SamplingRateKHz;
};

// A laser that notes its output switching, sweep ends and tuning in order.
class NotingLaserDriver : public ScriptedLaserDriver {
 public:
  NotingLaserDriver() { m_CanLLog = 1; }
  int SetState(int on) override {
    calls.push_back(StrFormat("SetState %d", on));
    state = on;
    return 0;
  }
  int GetState(int& on) override {
    on = state;
    return 0;
  }
  int IsSweepRunning(int& running) override {
    running = sweepRunning;
    return 0;
  }
  int ActivateSweep(int activate, int markDirty) override {
    calls.push_back(StrFormat("ActivateSweep %d,%d", activate, markDirty));
    sweepRunning = activate;
    return ScriptedLaserDriver::ActivateSweep(activate, markDirty);
  }
  int SetWavelength(double nm) override {
    calls.push_back(StrFormat("SetWavelength %.1f", nm));
    return ScriptedLaserDriver::SetWavelength(nm);
  }
  std::vector<std::string> calls;
  int state = 0;
  int sweepRunning = 0;
};

class NotingLaser : public CDeviceTLS {
 public:
  NotingLaser() {
    auto owned = std::make_unique<NotingLaserDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  NotingLaserDriver* driver;
};

class PDLAppTest : public PMDFamilyTest<NotingLaser> {
 protected:
  void TearDown() override {
    if (m_chooser.GetDeviceIndex(app.get(), nullptr) >= 0) m_chooser.RemoveDevice(app.get());
    app.reset();
    PMDFamilyTest::TearDown();
  }
  // Activates with the laser at 1545 nm and the live wavelength unset.
  void ActivateLive() {
    laser->driver->SetWavelength(1545.0);
    laser->driver->calls.clear();
    ASSERT_EQ(app->Activate(), 0) << m_log.LogLines().back().text;
    m_eventsSeen = m_events.DeviceEvents().size();
  }
  // The masks of the events since the activation.
  std::vector<uint32_t> NewEventMasks() const {
    std::vector<uint32_t> masks = EventMasks();
    masks.erase(masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(std::min(m_eventsSeen, masks.size())));
    return masks;
  }
  std::string Prop(const std::string& name) {
    std::string reply;
    EXPECT_EQ(app->GetProperty(name, reply), 0) << name;
    return reply;
  }
  // `n` calls, then those that read a live acquisition in progress again
  // until it has ended.
  void LiveTicks(int n) {
    for (int i = 0; i < n; ++i) app->UpdateLivePower();
    for (int i = 0; i < 20 && app->IsLiveReadPending(); ++i) app->UpdateLivePower();
  }
  std::vector<std::string> ApplicationLines() const {
    std::vector<std::string> lines;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Application) lines.push_back(line.text);
    return lines;
  }
  float FloatWrite(int id) const {
    const auto writes = m_model->WritesOf(3, id, 0);
    return writes.empty() ? -1.0f : writes.back().Float();
  }
  int IntWrite(int id) const {
    const auto writes = m_model->WritesOf(3, id, 0);
    return writes.empty() ? -1 : writes.back().Int();
  }

  size_t m_eventsSeen = 0;
  std::unique_ptr<TestPDL> app = std::make_unique<TestPDL>();
};

TEST(PDLApplication, CatalogueCreatesItWithItsNamesAndPlots) {
  const int slot = FindCatalogueIndex(CAlgorithmPDL::kCatalogueName);
  ASSERT_GE(slot, 0);
  const CRuntimeClass* runtimeClass = CRuntimeClass::FromName("CAlgorithmPDL");
  ASSERT_NE(runtimeClass, nullptr);
  std::unique_ptr<CDeviceGeneric> app(DynamicDowncast<CDeviceGeneric>(runtimeClass->CreateObject()));
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(app->IsKindOf(RUNTIME_CLASS(CAlgorithmPMDAdvanced)));
  EXPECT_EQ(app->GetLongName(), "Application:PMD/PDL/Loss");
  EXPECT_EQ(app->GetDeviceName(), "CompTest");
  EXPECT_EQ(app->GetDriverIcon(), "Kestrelon.ico");
  EXPECT_EQ(app->GetDriverDescription().rfind("Standard Application. Measures PMD/PDL/Loss", 0), 0u);
  EXPECT_EQ(app->GetAppBarFile(1), "CAlgorithmPDL1.xml");
  EXPECT_EQ(app->GetAppBarFile(2), "CAlgorithmPDLSub1.xml");
  std::vector<std::string> plots;
  for (int i = 0; i < app->GetPlotCount(); ++i) plots.push_back(app->GetPlotName(i));
  EXPECT_EQ(plots, (std::vector<std::string>{"Live", "DGD", "Power/Loss", "PDL"}));
  CPropertyList* settings = app->GetSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->GetInt("KeepRawData", 0), 1);
  EXPECT_EQ(settings->GetInt("DetectModehops", 0), 1);
}

TEST(PDLApplication, DisplayedResultsAddTheirPlotsInOrder) {
  RecordingAppResultDisplay display;
  ScopedAppResultDisplay scope(display);
  const struct {
    std::vector<int> ids;
    std::vector<std::string> extra;
  } cases[] = {
      {{13, 14, 15, 2, 3, 4, 12, 8, 9}, {"PDLPSP", "TE/TM", "PSP", "SOPMD", "PCD", "Depol", "DOP", "PDf", "PDLambda"}},
      {{9, 3}, {"PCD", "PDLambda"}},
  };
  for (const auto& c : cases) {
    display.SetDisplayedProperties(c.ids);
    CAlgorithmPDL app;
    std::vector<std::string> plots;
    for (int i = 4; i < app.GetPlotCount(); ++i) plots.push_back(app.GetPlotName(i));
    EXPECT_EQ(plots, c.extra);
  }
  display.SetDisplayedProperties({8, 9});
  CAlgorithmPDL app;
  ASSERT_EQ(app.GetPlotCount(), 6);
  EXPECT_EQ(app.GetPlotFlags(4), 2u);
  EXPECT_EQ(app.GetPlotFlags(5), 3u);
  EXPECT_EQ(app.GetPlotTitle(5), "PDf");
}

TEST_F(PDLAppTest, EveryPlotButTheLiveOneShowsTheEvaluatedRecord) {
  CAlgorithmPDL app;
  ASSERT_EQ(app.GetPlotName(0), "Live");
  EXPECT_EQ(app.GetCurrentMeasurement(0), &app.GetLiveData());
  // The result plots, and the current measurement the document saves.
  for (int plot = 1; plot < app.GetPlotCount(); ++plot)
    EXPECT_EQ(app.GetCurrentMeasurement(plot), &app.GetResultMeasurement()) << app.GetPlotName(plot);
  EXPECT_EQ(app.GetCurrentMeasurement(-1), &app.GetResultMeasurement());
}

TEST_F(PDLAppTest, LiveValuesAreUndefinedUntilASampleAndUseLivePowerZeroEmptiesAtOnce) {
  ActivateLive();
  for (const char* name : {"LivePower", "LiveDOP", "LiveSOP"}) EXPECT_EQ(Prop(name), "undef.") << name;
  EXPECT_EQ(app->GetCurrentMeasurement(0), &app->GetLiveData());
  // Every other plot, the default one (-1) and the live document's record
  // are the evaluated result, never the sweep's Stokes record.
  for (int plot = 1; plot < app->GetPlotCount(); ++plot)
    EXPECT_EQ(app->GetCurrentMeasurement(plot), &app->GetResultMeasurement()) << app->GetPlotName(plot);
  EXPECT_EQ(app->GetCurrentMeasurement(-1), &app->GetResultMeasurement());
  EXPECT_EQ(app->GetMeasurementObject(), &app->GetResultMeasurement());

  CMeasurementSOP& live = app->GetLiveData();
  ASSERT_EQ(live.SetRowCount(1), 0);
  live.GetStokesRows()[0] = CStokesVector(2.0f, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(Prop("LivePower"), "2");
  EXPECT_EQ(Prop("LiveDOP"), "0.5000");
  EXPECT_EQ(Prop("LiveSOP"), "2,1,0,0");

  EXPECT_EQ(app->SetProperty("UseLivePower", "0", {}), 0);
  EXPECT_EQ(live.GetRowCount(), 0);
  EXPECT_EQ(Prop("UseLivePower"), "0");
  EXPECT_EQ(NewEventMasks(), (std::vector<uint32_t>{2u}));
  // Named by its argument, so the views of this application redraw.
  EXPECT_EQ(m_events.DeviceEvents().back().argument, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(app.get())));
  EXPECT_EQ(m_events.DeviceEvents().back().source, app.get());
  // A row while switched off still reads as undefined.
  ASSERT_EQ(live.SetRowCount(1), 0);
  EXPECT_EQ(Prop("LivePower"), "undef.");

  // Text that is no number changes nothing.
  EXPECT_NE(app->SetProperty("UseLivePower", "on", {}), 0);
  EXPECT_NE(app->SetProperty("LiveWavelength", "nan", {}), 0);
  EXPECT_EQ(Prop("UseLivePower"), "0");
  EXPECT_EQ(Prop("LiveWavelength"), "1540");
}

TEST_F(PDLAppTest, LiveWavelengthEndsARunningSweepBeforeTuning) {
  ActivateLive();
  LiveTicks(3);
  ASSERT_EQ(app->IsLiveConfigured(), 1);
  laser->driver->calls.clear();
  laser->driver->sweepRunning = 1;
  EXPECT_EQ(app->SetProperty("LiveWavelength", "1550.25", {}), 0);
  EXPECT_EQ(laser->driver->calls, (std::vector<std::string>{"ActivateSweep 0,0", "SetWavelength 1550.2"}));
  EXPECT_EQ(Prop("LiveWavelength"), "1550.25");
  EXPECT_EQ(app->IsLiveConfigured(), 0);

  // Not running: only tuned.
  laser->driver->calls.clear();
  EXPECT_EQ(app->SetProperty("LiveWavelength", "1560", {}), 0);
  EXPECT_EQ(laser->driver->calls, (std::vector<std::string>{"SetWavelength 1560.0"}));
}

TEST_F(PDLAppTest, SettingsKeepTheLiveWavelengthAndAMissingOneBecomesTheDesiredStart) {
  m_chooser.AddDevice(app.get());  // the settings section is its place in the list
  // A store without the key loads 0; activation puts the desired start there.
  m_settings.WriteSettingDouble(app->GetSettingsSection(), "WavelengthStart", 1531.0);
  ASSERT_EQ(app->LoadSettings(), 0);
  EXPECT_EQ(app->GetLiveWavelength(), 0.0);
  EXPECT_EQ(app->GetUseLivePower(), 1);
  ActivateLive();
  EXPECT_EQ(app->GetLiveWavelength(), 1531.0);

  app->SetProperty("LiveWavelength", "1550.5", {});
  app->SetProperty("UseLivePower", "0", {});
  ASSERT_EQ(app->SaveSettings(), 0);
  app->SetProperty("LiveWavelength", "1560", {});
  app->SetProperty("UseLivePower", "1", {});
  ASSERT_EQ(app->LoadSettings(), 0);
  EXPECT_EQ(app->GetLiveWavelength(), 1550.5);
  EXPECT_EQ(app->GetUseLivePower(), 0);
}

TEST_F(PDLAppTest, LiveStepWorksEveryThirdTickSetsUpThePolarimeterAndShowsTheLastSample) {
  app->m_SamplingRateKHz = 20.0f;
  app->m_bAutoGain = 1;
  ActivateLive();
  m_model->ClearWrites();
  LiveTicks(2);
  EXPECT_TRUE(m_model->Writes().empty());
  EXPECT_TRUE(laser->driver->calls.empty());
  EXPECT_EQ(Prop("LivePower"), "undef.");

  LiveTicks(1);
  // Set up at the laser's wavelength, without sweep, for twelve samples.
  EXPECT_EQ(FloatWrite(1), 1545.0f);
  EXPECT_EQ(FloatWrite(2), 0.0f);
  EXPECT_EQ(m_model->WritesOf(3, 1, 0).size(), 2u);  // the block goes twice
  EXPECT_EQ(FloatWrite(52), 1e-14f);
  EXPECT_EQ(IntWrite(16), 12);
  EXPECT_EQ(IntWrite(14), 2);
  EXPECT_EQ(IntWrite(45), 6);
  EXPECT_EQ(app->m_SamplingRateKHz, 20.0f);
  EXPECT_EQ(laser->driver->calls, (std::vector<std::string>{"SetState 1"}));
  EXPECT_EQ(Get(*app, "TLSState"), "1");

  // The live set holds the record's last row.
  ASSERT_EQ(app->GetLiveData().GetRowCount(), 1);
  const CStokesVector last = driver->GetResult().GetStokes(driver->GetResult().GetRowCount() - 1);
  EXPECT_EQ(app->GetLiveData().GetStokes(0).S0, last.S0);
  EXPECT_EQ(Prop("LivePower"), StrFormat("%.4g", static_cast<double>(last.S0)));
  EXPECT_EQ(app->m_nUpdated & 1, 1);
  EXPECT_EQ(NewEventMasks(), (std::vector<uint32_t>{2u}));

  // Configured once: the next working tick only reads.
  m_model->ClearWrites();
  LiveTicks(3);
  EXPECT_EQ(m_model->WritesOf(3, 1, 0).size(), 0u);
  // A controller reset sets it up again.
  app->ResetPolController();
  LiveTicks(3);
  EXPECT_EQ(m_model->WritesOf(3, 1, 0).size(), 2u);

  // Switched off: the laser goes off at the next working tick, once.
  app->SetProperty("UseLivePower", "0", {});
  laser->driver->calls.clear();
  LiveTicks(2);
  EXPECT_TRUE(laser->driver->calls.empty());
  LiveTicks(1);
  EXPECT_EQ(laser->driver->calls, (std::vector<std::string>{"SetState 0"}));
  EXPECT_EQ(app->GetTLSState(), 0);
  EXPECT_EQ(app->IsLiveConfigured(), 0);
  LiveTicks(3);
  EXPECT_EQ(laser->driver->calls.size(), 1u);
}

TEST_F(PDLAppTest, APendingMeasurementOrAnInactiveApplicationKeepsThePolarimeterUntouched) {
  LiveTicks(3);  // not active
  EXPECT_EQ(app->IsLiveConfigured(), 0);
  ActivateLive();
  app->m_nRunState = 7;
  m_model->ClearWrites();
  LiveTicks(3);
  EXPECT_EQ(app->IsLiveConfigured(), 0);
  EXPECT_TRUE(m_model->Writes().empty());
  EXPECT_TRUE(SimPol().Reads().empty());
  app->m_nRunState = 0;
  LiveTicks(3);
  EXPECT_EQ(app->IsLiveConfigured(), 1);
  EXPECT_EQ(app->GetLiveData().GetRowCount(), 1);
}

// A live acquisition that stays in progress never holds the GUI thread:
// each call reads it once and returns, the following calls read it again
// up to the bound, the next live tick starts over; a fresh arming gives
// data.
TEST_F(PDLAppTest, ALiveReadStuckInProgressNeverHoldsTheTickAndEndsAtTheBound) {
  ActivateLive();
  SimPol().SetBusyPolls(100000);
  const uint64_t start = m_clock.GetTickCount64();
  for (int i = 0; i < 3; ++i) app->UpdateLivePower();
  EXPECT_EQ(m_clock.GetTickCount64(), start) << "a call waited for the instrument";
  EXPECT_TRUE(app->IsLiveReadPending());
  const size_t reads = SimPol().Reads().size();
  app->UpdateLivePower();
  EXPECT_GT(SimPol().Reads().size(), reads);
  EXPECT_EQ(m_clock.GetTickCount64(), start);

  m_clock.Advance(CAlgorithmPDL::kLivePollLimitMs);
  app->UpdateLivePower();
  EXPECT_FALSE(app->IsLiveReadPending());
  EXPECT_EQ(app->GetLiveData().GetRowCount(), 0);

  SimPol().SetBusyPolls(0);
  SimPol().QueueReadErrors({});
  driver->SetAcquisitionActive(1);  // a fresh arming, no longer busy
  LiveTicks(3);
  EXPECT_EQ(app->GetLiveData().GetRowCount(), 1);
}

TEST_F(PDLAppTest, ARangeErrorReadsTheGainAndLogsIt) {
  ActivateLive();
  SimPol().QueueReadErrors({0x609});
  ASSERT_EQ(driver->SetGain(0, 4), 0);
  LiveTicks(3);
  EXPECT_EQ(app->GetCurrentGain(), 4);
  EXPECT_EQ(NewEventMasks(), (std::vector<uint32_t>{4u}));
  EXPECT_EQ(ApplicationLines().back(), "Current Gain=4");
  EXPECT_EQ(app->GetLiveData().GetRowCount(), 0);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(PDLAppTest, UpdateStateLogsTheGainAndThePowerCheckSwitchesTheLaserOn) {
  ActivateLive();
  m_model->SetVariable(3, 17, 0, 6);
  EXPECT_EQ(app->UpdateState(), 0);
  EXPECT_EQ(app->GetCurrentGain(), 6);
  EXPECT_EQ(ApplicationLines().back(), "Current Gain=6");

  laser->driver->state = 0;
  laser->driver->calls.clear();
  app->CheckTLSPowerRange(0);
  EXPECT_EQ(laser->driver->calls.front(), "SetState 1");
  EXPECT_EQ(app->GetTLSState(), 1);
}

TEST_F(PDLAppTest, ClearingTheReferenceEmptiesTheSweepAndANewDataSetMayComeFromTheList) {
  CMeasurementSOP record;
  ASSERT_EQ(record.SetRowCount(3), 0);
  record.GetProperties().SetString("Title", "first");
  ASSERT_EQ(app->NewSOPDataSet(record), 0);
  // A data set of the list itself, which moves as the list grows.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(app->NewSOPDataSet(*app->GetDataSet(0)->sop), 0);
  EXPECT_EQ(app->GetDataSetCount(), 9);
  EXPECT_EQ(app->GetDataSet(8)->sop->GetRowCount(), 3);
  EXPECT_EQ(app->GetDataSet(8)->sop->GetProperties().GetStringEx("Title"), "first");

  ASSERT_EQ(app->GetSweepData().SetRowCount(5), 0);
  app->ClearReference();
  EXPECT_EQ(app->GetSweepData().GetRowCount(), 0);
  EXPECT_EQ(EventMasks().back(), 4u);
}

// The application on the emulated polarimeter, controller and laser, as the
// program runs it without instruments.
class PDLEmulationTest : public InstrumentTest {
 protected:
  PDLEmulationTest() {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    // The devices take the setting when they are made.
    polarimeter = std::make_unique<CDevicePolarimeter>();
    controller = std::make_unique<CDevicePolControllerDSP>();
    laser = std::make_unique<CDeviceTLS>();
    laser->CreateDriver();
    devices.SetCommonDataFolder(m_folder.Path().string() + "/");
    devices.offers = {polarimeter.get(), controller.get(), laser.get()};
    for (CObject* listed : {static_cast<CObject*>(polarimeter.get()), static_cast<CObject*>(controller.get()),
                            static_cast<CObject*>(laser.get()), static_cast<CObject*>(app.get())})
      devices.AddDevice(listed);
  }
  ~PDLEmulationTest() override {
    app->Deactivate();
    while (devices.GetDeviceCount() > 0) devices.RemoveDevice(devices.GetDevice(0));
  }

  std::string DumpLog() const {
    std::string text;
    for (const auto& line : m_log.LogLines()) text += line.text + "\n";
    return text;
  }

  std::unique_ptr<CDevicePolarimeter> polarimeter;
  std::unique_ptr<CDevicePolControllerDSP> controller;
  std::unique_ptr<CDeviceTLS> laser;
  OfferingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  // The application with its adjustment flag in reach.
  struct EmulatedPDL : CAlgorithmPDL {
    using CAlgorithmPDL::m_bAdjustmentPending;
  };
  std::unique_ptr<EmulatedPDL> app = std::make_unique<EmulatedPDL>();
};

TEST_F(PDLEmulationTest, ActivationKeepsTheUsersOutputPortAndAdjustsAgainAndStopEndsTheSweep) {
  app->LoadSettings();
  CDriverTLSGeneric* driver = laser->GetTLSDriver();
  ASSERT_NE(driver, nullptr);
  laser->SetOutputPort(2);
  driver->SetReleaseFlag(0);
  app->m_bAdjustmentPending = 0;  // as after a first run with another binding
  ASSERT_EQ(app->Activate(), 0) << DumpLog();
  // The sweep goes out on the path the user chose, which stays the device's.
  EXPECT_EQ(driver->ActiveSweep().Output, 2);
  EXPECT_EQ(laser->GetOutputPort(), 2);
  EXPECT_EQ(driver->ActiveSweep().UseLLog, 0);
  EXPECT_EQ(driver->ActiveSweep().OutputState, 1);
  EXPECT_EQ(driver->GetReleaseFlag(), 1);
  EXPECT_EQ(app->m_bAdjustmentPending, 1);

  // A stop ends the laser's running sweep and leaves it armed.
  ASSERT_EQ(driver->TriggerSweep(), 0);
  int running = 0;
  driver->IsSweepRunning(running);
  ASSERT_EQ(running, 1);
  app->MeasurementStop(1);
  driver->IsSweepRunning(running);
  EXPECT_EQ(running, 0);
  EXPECT_EQ(driver->IsSweepActive(), 1);

  driver->SetReleaseFlag(0);
  app->Deactivate();
  EXPECT_EQ(driver->GetReleaseFlag(), 1);
}

TEST_F(PDLEmulationTest, LivePowerAnswersANumberAfterAFewTicks) {
  app->LoadSettings();
  ASSERT_EQ(app->Activate(), 0) << DumpLog();
  // The program's timer ticks every 10 ms; the emulated polarimeter answers
  // a read only once its acquisition's time has passed on the clock.
  std::string reply = "undef.";
  for (int tick = 0; tick < 100 && reply == "undef."; ++tick) {
    app->UpdateLivePower();
    ASSERT_EQ(app->GetProperty("LivePower", reply), 0);
    m_clock.Advance(10);
  }
  EXPECT_NE(reply, "undef.");
  EXPECT_GT(std::stod(reply), 0.0);
}

}  // namespace
}  // namespace travo::test
