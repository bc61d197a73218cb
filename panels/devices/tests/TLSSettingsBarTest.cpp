// The laser-source bar on a laser device whose driver the test scripts: what
// it shows, what Apply, Start, Stop and Laser On send, and the locks while a
// sweep runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMainWindow>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTLS.h"
#include "DeviceTestSupport.h"
#include "DriverTLSGeneric.h"
#include "FieldRows.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "PanelBars.h"
#include "buttons/ImageToggleButton.h"
#include "devices/DeviceBars.h"
#include "devices/TLSSettingsBar.h"
#include "layout/ControlId.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

// A laser with a sweep table of 1510..1630 nm at 40 nm/s (1500..1640 nm at
// 20 nm/s) that records what it is told and touches no bus.
class ScriptedLaser : public CDriverTLSGeneric {
 public:
  ScriptedLaser() {
    m_SweepSpeeds.Add(20.0f);
    m_SweepSpeeds.Add(40.0f);
    m_SweepMinWavelengths.Add(1500.0f);
    m_SweepMinWavelengths.Add(1510.0f);
    m_SweepMaxWavelengths.Add(1640.0f);
    m_SweepMaxWavelengths.Add(1630.0f);
    m_MinWavelength = 1480.0;
    m_MaxWavelength = 1650.0;
    m_MinPower = 1e-5;
    m_MaxPower = 1e-2;
    m_CanLLog = 1;
    m_CurrentWavelength = 1552.5;
    m_CurrentPower = 0.001;
    m_bSettingsValid = 1;
  }
  int Connect() override {
    m_connected = true;
    return 0;
  }
  int Disconnect() override {
    m_connected = false;
    return 0;
  }
  int IsConnected() override { return m_connected ? 1 : 0; }
  int RefreshSettings(int) override {
    m_bSettingsValid = 1;
    return 0;
  }
  // The laser holds what it was set to until its settings are read again,
  // as the drivers keep it.
  int SetWavelength(double nm) override {
    calls.push_back(StrFormat("SetWavelength %.3f", nm));
    m_CurrentWavelength = nm;
    return 0;
  }
  int SetPower(double value, int inDbm, int switchOn) override {
    calls.push_back(StrFormat("SetPower %.3f %d %d", value, inDbm, switchOn));
    m_CurrentPower = inDbm ? std::pow(10.0, value / 10.0) * 0.001 : value;
    return 0;
  }
  int SetState(int on) override {
    m_OutputState = on;
    calls.push_back(StrFormat("SetState %d", on));
    return 0;
  }
  int GetPower(double& value, int inDbm) override {
    value = inDbm ? 0.0 : 0.001;
    return 0;
  }
  int ActivateSweep(int activate, int) override {
    CopyTLSSweepState(m_ActiveSweep, m_RequestedSweep);
    m_bSweepActive = activate;
    return 0;
  }
  int DeactivateSweep() override {
    calls.push_back("DeactivateSweep");
    m_bSweepActive = 0;
    return 0;
  }
  int WaitForAccess() override { return 0; }
  int TriggerSweep() override {
    calls.push_back("TriggerSweep");
    return 0;
  }

  using CDriverTLSGeneric::m_bSettingsValid;
  using CDriverTLSGeneric::m_CanLLog;
  using CDriverTLSGeneric::m_CurrentPower;
  using CDriverTLSGeneric::m_CurrentWavelength;
  using CDriverTLSGeneric::m_SweepMaxWavelengths;
  using CDriverTLSGeneric::m_SweepMinWavelengths;
  using CDriverTLSGeneric::m_SweepRunning;
  using CDriverTLSGeneric::m_SweepSpeeds;
  std::vector<std::string> calls;

 private:
  bool m_connected = false;
};

class ScriptedLaserDevice : public CDeviceTLS {
 public:
  ScriptedLaserDevice() {
    auto driver = std::make_unique<ScriptedLaser>();
    laser = driver.get();
    m_pDriver = std::move(driver);
  }
  ScriptedLaser* laser;
};

class TLSSettingsBarTest : public DeviceTest {
 protected:
  TLSSettingsBarTest() {
    m_app.SetHasMainFrame(true);
    SetBarFrameLocator([this] { return &m_frame; });
    RegisterPanelBars();
    RegisterDeviceBars();
  }
  ~TLSSettingsBarTest() override { SetBarFrameLocator({}); }

  // An active laser with its bar made by class name and shown.
  void ShowLaserBar() {
    device = Listed<ScriptedLaserDevice>();
    laser = device->laser;
    ASSERT_EQ(device->Activate(), 0);
    ASSERT_EQ(device->CreateBars(nullptr), 0);
    bar = m_frame.findChild<CTLSSettingsBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetTLSDevice(), device);
    device->ShowBar(0, 1);
  }

  CEditFormat* Edit(unsigned id) const { return dynamic_cast<CEditFormat*>(FindControl(bar, static_cast<int>(id))); }
  QWidget* Control(unsigned id) const { return FindControl(bar, static_cast<int>(id)); }
  QCheckBox* Check(unsigned id) const { return qobject_cast<QCheckBox*>(Control(id)); }
  std::string Text(unsigned id) const { return Edit(id)->text().toStdString(); }
  void Type(unsigned id, const char* text) const { Edit(id)->Type(text); }
  void Click(unsigned id) const { bar->OnCommand(id); }
  // The enabled state of the bar's controls after its own command-UI pass.
  bool EnabledAfterIdle(unsigned id) const {
    bar->UpdateControlsFromTarget(nullptr, false);
    return Control(id)->isEnabled();
  }
  std::vector<uint32_t> EventMasks() const {
    std::vector<uint32_t> masks;
    for (const auto& event : m_events.DeviceEvents()) masks.push_back(event.mask);
    return masks;
  }

  QMainWindow m_frame;
  ScriptedLaserDevice* device = nullptr;
  ScriptedLaser* laser = nullptr;
  CTLSSettingsBar* bar = nullptr;
};

TEST_F(TLSSettingsBarTest, ShowsTheLaserInDbmWithNoPowerAsMinusHundred) {
  ShowLaserBar();
  EXPECT_EQ(Text(CTLSSettingsBar::kIdWavelength), "1552.500");
  EXPECT_EQ(Text(CTLSSettingsBar::kIdPower), "0.000");
  laser->m_CurrentPower = 0.0;
  bar->RefreshFromDevice();
  EXPECT_EQ(Text(CTLSSettingsBar::kIdPower), "-100.000");
  // The power field's limits are the laser's, in dBm.
  Type(CTLSSettingsBar::kIdPower, "20");
  Click(CTLSSettingsBar::kIdApply);
  EXPECT_EQ(Text(CTLSSettingsBar::kIdPower), "10.000");
}

// The wavelength and power fields go by the laser's "Set" as a script does:
// what is typed is sent as typed, text that is no number is refused and the
// field keeps what the laser holds, a value beyond the laser's limits (1480
// to 1650 nm, -20 to 10 dBm here) is cut to them; a refusal and a cut are
// told under the field's label with its unit. The other field is left as
// it is. Before, "abc" sent 0 nm (the laser then at its lowest), Apply sent
// the power as well, and 50 dBm became 10 without a word.
TEST_F(TLSSettingsBarTest, TypedWavelengthAndPowerAreSentRefusedOrCutAndTold) {
  ShowLaserBar();
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  struct Case {
    unsigned field;
    const char* typed;
    std::vector<std::string> sent;
    const char* told;  // the status line after Apply; empty: nothing told
    const char* wavelength;
    const char* power;
  };
  const Case cases[] = {
      {CTLSSettingsBar::kIdWavelength, "1540.25", {"SetWavelength 1540.250"}, "", "1540.250", "0.000"},
      {CTLSSettingsBar::kIdWavelength,
       "abc",
       {},
       "Wavelength was not changed. Reason: \"abc\" is not a number; it keeps 1552.500 nm",
       "1552.500",
       "0.000"},
      {CTLSSettingsBar::kIdWavelength,
       "2000",
       {"SetWavelength 1650.000"},
       "Wavelength has been changed to 1650 nm. Reason: the value typed, 2000, is outside 1480 to 1650 nm",
       "1650.000",
       "0.000"},
      {CTLSSettingsBar::kIdWavelength,
       "100",
       {"SetWavelength 1480.000"},
       "Wavelength has been changed to 1480 nm. Reason: the value typed, 100, is outside 1480 to 1650 nm",
       "1480.000",
       "0.000"},
      {CTLSSettingsBar::kIdPower, "-3", {"SetPower -3.000 1 0"}, "", "1552.500", "-3.000"},
      {CTLSSettingsBar::kIdPower,
       "50",
       {"SetPower 10.000 1 0"},
       "Power has been changed to 10 dBm. Reason: the value typed, 50, is outside -20 to 10 dBm",
       "1552.500",
       "10.000"},
      {CTLSSettingsBar::kIdPower,
       "-40",
       {"SetPower -20.000 1 0"},
       "Power has been changed to -20 dBm. Reason: the value typed, -40, is outside -20 to 10 dBm",
       "1552.500",
       "-20.000"},
      {CTLSSettingsBar::kIdPower,
       "xyz",
       {},
       "Power was not changed. Reason: \"xyz\" is not a number; it keeps 0.000 dBm",
       "1552.500",
       "0.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    laser->m_CurrentWavelength = 1552.5;
    laser->m_CurrentPower = 0.001;
    laser->m_bSettingsValid = 1;
    bar->RefreshFromDevice();
    laser->calls.clear();
    const size_t told = status.StatusTexts().size();
    Type(c.field, c.typed);
    Click(CTLSSettingsBar::kIdApply);
    EXPECT_EQ(laser->calls, c.sent);
    if (*c.told) {
      ASSERT_EQ(status.StatusTexts().size(), told + 1);
      EXPECT_EQ(status.StatusTexts().back().text, c.told);
    } else {
      EXPECT_EQ(status.StatusTexts().size(), told);
    }
    // The fields show what the laser holds, once it has read its settings.
    laser->m_bSettingsValid = 1;
    bar->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(Text(CTLSSettingsBar::kIdWavelength), c.wavelength);
    EXPECT_EQ(Text(CTLSSettingsBar::kIdPower), c.power);
  }
  // A script's "Set Wavelength" goes the same road and shows in the bar; no
  // script reads the wavelength or names the power, which stays as it was.
  std::string reply;
  ASSERT_EQ(device->ExecuteCommand("Set Wavelength,1600.5", nullptr, 0, reply), 0);
  EXPECT_EQ(device->ExecuteCommand("Set Wavelength,abc", nullptr, 0, reply), 17);
  for (const char* unknown : {"Get Wavelength", "Set Power,2", "Get Power"})
    EXPECT_EQ(device->ExecuteCommand(unknown, nullptr, 0, reply), 17) << unknown;
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(Text(CTLSSettingsBar::kIdWavelength), "1600.500");
  EXPECT_EQ(Text(CTLSSettingsBar::kIdPower), "0.000");
}

// The fields the user types in while the laser's settings refresh the bar:
// the bound wavelength and power, and the sweep rate the refresh reads for
// the sweep's limits. The selection survives a refresh, the keys typed over
// it are what the laser gets (Apply; Start for the sweep), and a change the
// laser reports while the user is in a static field (nothing typed) waits
// until the field is left and is what the laser keeps.
TEST_F(TLSSettingsBarTest, TheFieldTheUserIsInKeepsItsTextThroughRefreshes) {
  ShowLaserBar();
  ASSERT_NO_FATAL_FAILURE(ShowActive(m_frame));
  auto dbm = [](double watts) { return 10.0 * std::log10(watts / 0.001); };
  const std::function<void()> apply = [&] { Click(CTLSSettingsBar::kIdApply); };
  const FieldRow rows[] = {
      {CTLSSettingsBar::kIdWavelength, "1540.250", [&] { return laser->m_CurrentWavelength; }, apply,
       [&](double nm) { laser->m_CurrentWavelength = nm; }, 1600.0, "1600.000"},
      {CTLSSettingsBar::kIdPower, "-3.000", [&] { return dbm(laser->m_CurrentPower); }, apply,
       [&](double value) { laser->m_CurrentPower = 0.001 * std::pow(10.0, value / 10.0); }, -7.0, "-7.000"},
      {CTLSSettingsBar::kIdSweepRate, "20.000", [&] { return device->GetSweepRate(); },
       [&] {
         Click(CTLSSettingsBar::kIdStart);
         device->StopSweep();
       },
       nullptr},
  };
  WalkFieldRows(
      rows, [&](unsigned id) { return Edit(id); },
      [&] {
        laser->m_bSettingsValid = 1;
        bar->UpdateFromDevice(0, CDeviceTLS::kEventSettings, 0);
      },
      apply);
}

TEST_F(TLSSettingsBarTest, SweepFieldsClampInsideTheTableAtTheChosenRate) {
  ShowLaserBar();
  struct Case {
    const char* rate;
    const char* start;
    const char* stop;
    const char* startShown;
    const char* stopShown;
  };
  const Case cases[] = {
      {"40", "1500", "1700", "1510.500", "1629.500"},
      {"40", "1550", "1560", "1550.000", "1560.000"},
      {"20", "1400", "1700", "1500.500", "1639.500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Type(CTLSSettingsBar::kIdSweepRate, c.rate);
    laser->RefreshSettings(0);  // as the device's tick does after an Apply
    bar->UpdateFromDevice(0, 4, 0);
    Type(CTLSSettingsBar::kIdStartWavelength, c.start);
    Type(CTLSSettingsBar::kIdStopWavelength, c.stop);
    Click(CTLSSettingsBar::kIdApply);
    EXPECT_EQ(Text(CTLSSettingsBar::kIdStartWavelength), c.startShown);
    EXPECT_EQ(Text(CTLSSettingsBar::kIdStopWavelength), c.stopShown);
  }
}

TEST_F(TLSSettingsBarTest, ApplySetsWavelengthAndPowerUnlessTheLaserSweeps) {
  ShowLaserBar();
  Type(CTLSSettingsBar::kIdWavelength, "1540.25");
  Type(CTLSSettingsBar::kIdPower, "-3");
  Click(CTLSSettingsBar::kIdApply);
  EXPECT_EQ(laser->calls, (std::vector<std::string>{"SetWavelength 1540.250", "SetPower -3.000 1 0"}));
  // The settings are read again before they are shown next.
  EXPECT_EQ(laser->AreSettingsValid(), 0);

  laser->m_bSettingsValid = 1;
  laser->calls.clear();
  Click(CTLSSettingsBar::kIdStart);
  ASSERT_EQ(device->IsSweepRunning(), 1);
  laser->calls.clear();
  Type(CTLSSettingsBar::kIdWavelength, "1560");
  Click(CTLSSettingsBar::kIdApply);
  EXPECT_TRUE(laser->calls.empty());
  EXPECT_EQ(laser->AreSettingsValid(), 1);
}

TEST_F(TLSSettingsBarTest, StartTakesTheSweepAndTheLoggingFlags) {
  ShowLaserBar();
  struct Case {
    int canLog;
    bool boxChecked;
    const char* cycles;
    int lambda;
    int continuous;
  };
  const Case cases[] = {
      {1, true, "0", 1, 1},
      {1, true, "3", 1, 0},
      {0, true, "0", 0, 0},
      {1, false, "0", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.canLog << c.boxChecked << c.cycles);
    laser->m_CanLLog = c.canLog;
    // The box can be ticked even when the laser cannot log.
    Check(CTLSSettingsBar::kIdLambdaLogging)->setChecked(c.boxChecked);
    Type(CTLSSettingsBar::kIdStartWavelength, "1520");
    Type(CTLSSettingsBar::kIdStopWavelength, "1580");
    Type(CTLSSettingsBar::kIdSweepRate, "40");
    Type(CTLSSettingsBar::kIdCycles, c.cycles);
    const size_t events = m_events.DeviceEvents().size();
    Click(CTLSSettingsBar::kIdStart);
    EXPECT_EQ(device->GetUseLambdaLog(), c.lambda);
    EXPECT_EQ(device->m_bContinuousLogging, c.continuous);
    EXPECT_EQ(device->GetSweepStart(), 1520.0);
    EXPECT_EQ(device->GetSweepStop(), 1580.0);
    EXPECT_EQ(device->GetSweepRate(), 40.0);
    EXPECT_EQ(device->GetSweepCount(), std::stoi(c.cycles));
    EXPECT_EQ(device->IsSweepRunning(), 1);
    ASSERT_EQ(m_events.DeviceEvents().size(), events + 1);
    EXPECT_EQ(m_events.DeviceEvents().back().mask, 64u);
    EXPECT_EQ(m_events.DeviceEvents().back().source, nullptr);
    device->StopSweep();
  }
}

TEST_F(TLSSettingsBarTest, ARunningSweepLocksTheFieldsUntilStop) {
  ShowLaserBar();
  const unsigned locked[] = {CTLSSettingsBar::kIdWavelength,      CTLSSettingsBar::kIdPower,
                             CTLSSettingsBar::kIdStartWavelength, CTLSSettingsBar::kIdStopWavelength,
                             CTLSSettingsBar::kIdSweepRate,       CTLSSettingsBar::kIdCycles};
  auto expectEnabled = [&](bool enabled) {
    for (unsigned id : locked) EXPECT_EQ(Control(id)->isEnabled(), enabled) << id;
    EXPECT_EQ(Control(CTLSSettingsBar::kIdAutoStep)->isEnabled(), enabled);
  };
  expectEnabled(true);
  Type(CTLSSettingsBar::kIdWavelength, "1555");
  Click(CTLSSettingsBar::kIdStart);  // the device tells the bar 64 and 4
  expectEnabled(false);
  // While it sweeps the laser's moving wavelength is not shown.
  EXPECT_EQ(Text(CTLSSettingsBar::kIdWavelength), "1555");
  // Showing the bar again keeps the lock.
  device->ShowBar(0, 1);
  expectEnabled(false);

  const size_t before = EventMasks().size();
  Click(CTLSSettingsBar::kIdStop);
  EXPECT_EQ(device->IsSweepRunning(), 0);
  const std::vector<uint32_t> masks = EventMasks();
  EXPECT_EQ(std::vector<uint32_t>(masks.begin() + static_cast<long>(before), masks.end()),
            (std::vector<uint32_t>{64, 4}));
  expectEnabled(true);
  EXPECT_EQ(Text(CTLSSettingsBar::kIdWavelength), "1552.500");

  // A sweep the laser reports (not started here) locks the fields as well.
  laser->m_SweepRunning = 1;
  bar->RefreshFromDevice();
  expectEnabled(false);
}

TEST_F(TLSSettingsBarTest, StartAndStopNeedASweepTable) {
  ShowLaserBar();
  for (unsigned id : {CTLSSettingsBar::kIdStart, CTLSSettingsBar::kIdStop}) {
    auto* button = dynamic_cast<CImageToggleButton*>(Control(id));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->StateImage().isNull()) << id;
  }
  EXPECT_TRUE(EnabledAfterIdle(CTLSSettingsBar::kIdStart));
  EXPECT_TRUE(EnabledAfterIdle(CTLSSettingsBar::kIdStop));
  laser->m_SweepSpeeds.RemoveAll();
  laser->m_SweepMinWavelengths.RemoveAll();
  laser->m_SweepMaxWavelengths.RemoveAll();
  bar->RefreshFromDevice();
  EXPECT_FALSE(EnabledAfterIdle(CTLSSettingsBar::kIdStart));
  EXPECT_FALSE(EnabledAfterIdle(CTLSSettingsBar::kIdStop));
  for (unsigned id : {CTLSSettingsBar::kIdStartWavelength, CTLSSettingsBar::kIdStopWavelength,
                      CTLSSettingsBar::kIdSweepRate, CTLSSettingsBar::kIdCycles, CTLSSettingsBar::kIdLambdaLogging})
    EXPECT_FALSE(Control(id)->isEnabled()) << id;
  EXPECT_TRUE(Control(CTLSSettingsBar::kIdWavelength)->isEnabled());
}

TEST_F(TLSSettingsBarTest, SteppedControlsStayHiddenAfterEveryRefresh) {
  ShowLaserBar();
  const unsigned stepped[] = {CTLSSettingsBar::kIdSteppedGroup,   CTLSSettingsBar::kIdStepSizeLabel,
                              CTLSSettingsBar::kIdStepDelayLabel, CTLSSettingsBar::kIdAutoStep,
                              CTLSSettingsBar::kIdStepSize,       CTLSSettingsBar::kIdStepDelay};
  for (int refresh = 0; refresh < 2; ++refresh) {
    for (unsigned id : stepped) EXPECT_TRUE(Control(id)->isHidden()) << id;
    EXPECT_FALSE(Control(CTLSSettingsBar::kIdStartWavelength)->isHidden());
    device->ShowBar(0, 1);
  }
}

TEST_F(TLSSettingsBarTest, LaserOnSwitchesTheOutputAndShowsItsState) {
  ShowLaserBar();
  QCheckBox* on = Check(CTLSSettingsBar::kIdLaserOn);
  EXPECT_FALSE(on->isChecked());
  on->click();
  EXPECT_EQ(laser->calls, std::vector<std::string>{"SetState 1"});
  EXPECT_TRUE(on->isChecked());
  on->click();
  EXPECT_EQ(laser->GetOutputState(), 0);
  EXPECT_FALSE(on->isChecked());
}

// The emulated 816XX laser as a user has it: the power applied while the
// output is off reads -100 dBm; once "Laser On" is ticked, the device's next
// tick must show the power the laser now gives, not the reading taken while
// it was off.
TEST_F(TLSSettingsBarTest, AfterLaserOnTheNextTickShowsThePowerTheLaserGives) {
  m_settings.WriteSettingInt("Options", "EmulationMode", 1);
  auto* emulated = Listed<CDeviceTLS>();
  ASSERT_EQ(emulated->CreateDriver(), 0);
  ASSERT_EQ(emulated->Activate(), 0);
  ASSERT_EQ(emulated->CreateBars(nullptr), 0);
  bar = m_frame.findChild<CTLSSettingsBar*>();
  ASSERT_NE(bar, nullptr);
  emulated->ShowBar(0, 1);

  // The power as Apply sets it (without a new wavelength, whose settling
  // wait would hold the refresh back).
  CDriverTLSGeneric* driver = emulated->GetTLSDriver();
  ASSERT_EQ(driver->SetPower(-3.0, 1, 0), 0);
  driver->InvalidateSettings();
  emulated->PeriodicUpdate();
  EXPECT_EQ(Text(CTLSSettingsBar::kIdPower), "-100.000");

  Check(CTLSSettingsBar::kIdLaserOn)->click();
  ASSERT_EQ(driver->GetOutputState(), 1);
  emulated->PeriodicUpdate();
  EXPECT_EQ(Text(CTLSSettingsBar::kIdPower), "-3.000");

  Check(CTLSSettingsBar::kIdLaserOn)->click();
  emulated->PeriodicUpdate();
  EXPECT_EQ(Text(CTLSSettingsBar::kIdPower), "-100.000");
  EXPECT_EQ(emulated->Deactivate(), 0);
}

TEST_F(TLSSettingsBarTest, OnlyHintFourWithReadSettingsRefreshesTheFields) {
  ShowLaserBar();
  laser->m_CurrentWavelength = 1600.0;
  for (int hint : {0, 64, 256}) bar->UpdateFromDevice(0, hint, 0);
  laser->m_bSettingsValid = 0;
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(Text(CTLSSettingsBar::kIdWavelength), "1552.500");
  laser->m_bSettingsValid = 1;
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(Text(CTLSSettingsBar::kIdWavelength), "1600.000");
}

TEST_F(TLSSettingsBarTest, WithoutALaserDeviceTheHandlersDoNothing) {
  TestInstrument* other = Listed<TestInstrument>();
  ASSERT_EQ(other->Activate(), 0);
  for (CDeviceGeneric* attached : {static_cast<CDeviceGeneric*>(nullptr), static_cast<CDeviceGeneric*>(other)}) {
    CTLSSettingsBar lone;
    lone.CreateInBar(&m_frame);
    lone.AttachInstrument(attached);
    EXPECT_EQ(lone.GetTLSDevice(), nullptr);
    for (unsigned id : {1307u, 1032u, 1033u, 1071u, 1073u, 1072u}) lone.OnCommand(id);
    lone.UpdateControlsFromTarget(nullptr, false);
    EXPECT_FALSE(FindControl(&lone, CTLSSettingsBar::kIdStart)->isEnabled());
    EXPECT_EQ(dynamic_cast<CEditFormat*>(FindControl(&lone, CTLSSettingsBar::kIdWavelength))->text().toStdString(),
              "1550.000");
  }
  EXPECT_TRUE(m_events.DeviceEvents().empty());
}

}  // namespace
}  // namespace travo::test
