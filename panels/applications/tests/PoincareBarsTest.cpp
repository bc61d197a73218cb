// The two Poincaré measurement bars offscreen on stand-in applications whose
// state the tests set: the fields' units and limits, auto gain, the hints a
// bar follows, the controls shown for each kind of application, the zoom,
// the buttons' gating by the application's state and the heater display.
// Pictures of both bars stay in build/test-artifacts for a reviewer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincareBase.h"
#include "AlgorithmPoincarePER.h"
#include "AlgorithmPoincarePERBar.h"
#include "DeviceTLS.h"
#include "FormattedEdits.h"
#include "PolarimeterSettingsBar.h"
#include "QtText.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

// What both stand-ins note and answer.
struct StandInState {
  // Active unless a test clears it, because a bar writes nothing to an inactive application; the
  // tests that expect writes rely on this default.
  bool active = true;
  bool busy = false;
  // Operation names in the order they were called. Attaching a bar may already add entries, so
  // tests that compare the whole list clear it just before the action they check.
  std::vector<std::string> calls;
};

// A Poincaré application without instruments: active and busy as set, the
// operations the bar calls only noted.
class StandInPoincare : public CAlgorithmPoincareBase {
 public:
  bool IsActive() override { return state.active; }
  bool IsBusy() override { return state.busy; }
  int UpdateState() override { return 0; }
  int SaveSettings() override { return Note("SaveSettings"); }
  int StartAcquisition() override { return Note("StartAcquisition"); }
  int StopAcquisition() override { return Note("StopAcquisition"); }
  int RequestStop() override { return Note("RequestStop"); }
  int ApplyChangedSettings() override { return Note("ApplyChangedSettings"); }
  // Sets the inherited pointer directly, so a test can give or take away the laser at will. The
  // caller keeps the object and must let it live as long as the pointer is in use; nullptr stands
  // for an application without a laser.
  void SetLaser(CDeviceTLS* laser) { m_pLaser = laser; }
  int Note(const std::string& call) {
    state.calls.push_back(call);
    return 0;
  }
  StandInState state;
};

// The PER application likewise, with heaters, splicer state, sweep
// capability and light source as set.
class StandInPER : public CAlgorithmPoincarePER {
 public:
  bool IsActive() override { return state.active; }
  bool IsBusy() override { return state.busy; }
  int UpdateState() override { return 0; }
  int SaveSettings() override { return Note("SaveSettings"); }
  int StartAcquisition() override { return Note("StartAcquisition"); }
  int StopAcquisition() override { return Note("StopAcquisition"); }
  int RequestStop() override { return Note("RequestStop"); }
  int ApplyChangedSettings() override { return Note("ApplyChangedSettings"); }
  int StartTemperatureCycle() override { return Note("StartTemperatureCycle"); }
  int StartSpliceAngleMeasurement() override { return Note("StartSpliceAngleMeasurement"); }
  int SetManualMode() override { return Note("SetManualMode"); }
  int SetLiveMode() override { return Note("SetLiveMode"); }
  int SetWavelengthScanMode() override { return Note("SetWavelengthScanMode"); }
  int GetSweepCapability() override { return sweepCapability; }
  bool HasSplicer() override { return hasSplicer; }
  void ManualMotorAlign() override { Note("ManualMotorAlign"); }
  // The state is stored before the call is noted, so that GetLightSourceState answers with the new
  // value when the bar refreshes. The argument becomes part of the note, for example
  // "SetLightSource 1".
  int SetLightSource(int on) override {
    lightOn = on;
    return Note("SetLightSource " + std::to_string(on));
  }
  bool HasLightSource() override { return hasLightSource; }
  int GetLightSourceState() override { return lightOn; }
  void SetLaser(CDeviceTLS* laser) { m_pLaser = laser; }
  // Heaters count from 0 here, while the bar's HeaterText counts from 1: state0 is what
  // HeaterText(1) shows. Availability gates the buttons, and the state selects the displayed text.
  void SetHeaters(int available0, int available1, int state0, int state1) {
    m_nHeaterAvail[0] = available0;
    m_nHeaterAvail[1] = available1;
    m_nHeaterState[0] = state0;
    m_nHeaterState[1] = state1;
  }
  void SetSplicerState(int splicerState) { m_nSplicerState = splicerState; }
  int Note(const std::string& call) {
    state.calls.push_back(call);
    return 0;
  }
  StandInState state;
  // As the cases below use it: 0 means no laser source, 1 a laser that cannot sweep, and 2 or 3
  // one whose sweep range can be set. The default of 2 therefore shows both the power and the
  // sweep range.
  int sweepCapability = 2;
  bool hasSplicer = false;
  bool hasLightSource = false;
  int lightOn = 0;
};

std::string Text(QLineEdit* edit) { return FromQString(edit->text()); }

// Types the text into the edit and leaves it, as the user would.
template <class Bar>
void TypeAndLeave(Bar& bar, CEditFormat* edit, const char* text, unsigned id) {
  // Typing alone changes only the text in the edit. The application receives the value when the
  // kill-focus notification reaches the bar, which finds the field by id, so id must be the
  // control number of this very edit.
  edit->Type(text);
  bar.OnCommand(id, CCmdTarget::kEditKillFocus);
}

}  // namespace

// The two bars with their applications; named types (outside the anonymous
// namespace) keep the typed tests' names short.
struct PoincareKind {
  using BarType = CAlgorithmPoincareBar;
  using AppType = StandInPoincare;
};
struct PERKind {
  using BarType = CAlgorithmPoincarePERBar;
  using AppType = StandInPER;
};

namespace {

// Runs the same tests on both bars. Bar and App depend on Kind, so the typed tests have to reach
// the fixture's members through this->, while the plain TEST_F tests further down can name them
// directly.
template <class Kind>
class PoincareBarsTest : public ::testing::Test {
 protected:
  using Bar = typename Kind::BarType;
  using App = typename Kind::AppType;

  // The order matters: the device list, the dispatcher and the laser have to be in place before
  // Attach, because showing the bar already reads the application and decides from the laser
  // whether the power field appears.
  void SetUp() override {
    // The bars' "Get" and "Set" reach the application as the program's
    // command road hands them on; the laser is one of the program's devices.
    devices.AddDevice(&laser);
    // The lambda looks up app at each call instead of keeping a copy, so it follows the fixture's
    // current application but must not be called once TearDown has reset it. It passes on only the
    // command; the other two input strings are ignored.
    devices.SetDispatcher([this](const std::string&, const std::string& command, const std::string&,
                                 std::string& reply) { return app->ExecuteCommand(command, nullptr, 0, reply); });
    app->SetLaser(&laser);
    Attach();
  }
  // The bar goes first because it still points to the application, then the application because it
  // points to the laser. The laser leaves the device list last, while the member itself still
  // exists.
  void TearDown() override {
    bar.reset();
    app.reset();
    devices.RemoveDevice(&laser);
  }
  // A fresh bar is built for each test. The device is set before show, so the initialisation that
  // show triggers already finds an application to read.
  void Attach() {
    bar = std::make_unique<Bar>();
    bar->SetDevice(app.get());
    bar->show();  // initialises the bar
  }
  // The click is aimed at the left edge, where the check mark is drawn. A check box reacts only on
  // its mark and label, so a click in the middle of a wide box could miss both.
  void ClickAutoGain() { QTest::mouseClick(bar->AutoGainBox(), Qt::LeftButton, {}, QPoint(5, 10)); }
  // The rules of the command-UI pass applied; whether control `id` is enabled.
  bool Enabled(unsigned id) {
    // The button rules are evaluated only when this pass runs. Calling it here lets a test change
    // the application's state and read the result at once, without an event loop.
    bar->UpdateControlsFromTarget(nullptr, false);
    return FindControl(bar.get(), static_cast<int>(id))->isEnabled();
  }

  // Each recorder is declared before the scope object that refers to it. Members are destroyed in
  // reverse order, so the scope ends while its recorder is still alive; keep the pairs in this
  // order.
  RecordingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  RecordingAppDeviceEvents events;
  ScopedAppDeviceEvents eventsScope{events};
  CDeviceTLS laser;
  std::unique_ptr<App> app = std::make_unique<App>();
  std::unique_ptr<Bar> bar;
};

using Kinds = ::testing::Types<PoincareKind, PERKind>;
// Instantiates each typed test once for each kind, so the five typed tests run as ten.
TYPED_TEST_SUITE(PoincareBarsTest, Kinds);

// The application holds the laser power in milliwatts while the field shows it as 10 * log10(P):
// 1.0 mW reads "0.00", and typing "-3" stores 10^-0.3 = 0.501187 mW.
TYPED_TEST(PoincareBarsTest, FieldsKeepTheirUnitsAndLimits) {
  auto& bar = *this->bar;
  auto& app = *this->app;
  app.SetTLSPower(1.0);
  bar.UpdateFromDevice(0, 0, 0);
  EXPECT_EQ(Text(bar.TLSPowerEdit()), "0.00");

  // The rows pin the limits: wavelength 300 to 1700, sweep range 0.2 to 100, power -100 to 40. A
  // value beyond a limit is moved to it and not refused: "55" becomes 40.00 on screen and 10^4 mW
  // in the application.
  const struct {
    CEditFormat* edit;
    unsigned id;
    const char* typed;
    // The getters are taken from the common base class, so one table serves both applications.
    double (CAlgorithmPoincareBase::*field)() const;
    double stored;
    const char* shown;
  } cases[] = {
      {bar.WavelengthEdit(), 1218, "2000", &CAlgorithmPoincareBase::GetWavelength, 1700.0, "1700.000"},
      {bar.WavelengthEdit(), 1218, "12", &CAlgorithmPoincareBase::GetWavelength, 300.0, "300.000"},
      {bar.WavelengthEdit(), 1218, "1551.1234", &CAlgorithmPoincareBase::GetWavelength, 1551.123, "1551.123"},
      {bar.SweepRangeEdit(), 1032, "0.1", &CAlgorithmPoincareBase::GetSweepRange, 0.2, "0.200"},
      {bar.SweepRangeEdit(), 1032, "250", &CAlgorithmPoincareBase::GetSweepRange, 100.0, "100.000"},
      {bar.TLSPowerEdit(), 1031, "-3", &CAlgorithmPoincareBase::GetTLSPower, 0.501187, "-3.00"},
      {bar.TLSPowerEdit(), 1031, "55", &CAlgorithmPoincareBase::GetTLSPower, 1e4, "40.00"},
      {bar.TLSPowerEdit(), 1031, "-300", &CAlgorithmPoincareBase::GetTLSPower, 1e-10, "-100.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeAndLeave(bar, c.edit, c.typed, c.id);
    // The tolerance grows with the value. A fixed one would either accept anything near 1e-10 or
    // be needlessly strict at 1e4. The rounding to the field's decimals is checked by the exact
    // text on the next line.
    EXPECT_NEAR((app.*c.field)(), c.stored, c.stored * 1e-5);
    EXPECT_EQ(Text(c.edit), c.shown);
  }
  // No power, or none that makes sense, shows the lower limit.
  for (const double milliwatts : {0.0, -1.0}) {
    app.SetTLSPower(milliwatts);
    bar.UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(Text(bar.TLSPowerEdit()), "-100.00");
  }
}

// While auto gain is on, the application's gain counts and the edit is locked. Switching it off
// hands control back to the edit, including a number that was put there in the meantime.
TYPED_TEST(PoincareBarsTest, AutoGainLocksTheGain) {
  auto& bar = *this->bar;
  auto& app = *this->app;
  app.SetAutoGain(1);
  app.SetGain(7);
  bar.UpdateFromDevice(0, 0, 0);
  EXPECT_TRUE(bar.GainEdit()->isReadOnly());
  EXPECT_TRUE(bar.GainSpin()->isHidden());
  // Type sets the text from code even though the edit is read-only, which gives the bar a gain of
  // 3 that differs from the application's 7.
  bar.GainEdit()->Type("3");
  bar.OnDeviceAttached();
  EXPECT_EQ(app.GetGain(), 7);  // the typed gain is not written
  bar.OnGainSpin(-1);
  EXPECT_EQ(Text(bar.GainEdit()), "3");  // and the spin does nothing

  // Unchecking the box writes both settings in one go: auto gain becomes 0, and the 3 still
  // standing in the edit replaces the 7.
  this->ClickAutoGain();
  EXPECT_EQ(app.GetAutoGain(), 0);
  EXPECT_EQ(app.GetGain(), 3);
  EXPECT_FALSE(bar.GainEdit()->isReadOnly());
  EXPECT_FALSE(bar.GainSpin()->isHidden());
  // The spin's delta runs against the value: -1 raises the gain, here from 3 to 4.
  bar.OnGainSpin(-1);  // up
  EXPECT_EQ(Text(bar.GainEdit()), "4");
}

// The application's values are changed first and the old texts kept, so a bar that wrongly
// followed a hint would show 1310.000 and 9 and be caught.
TYPED_TEST(PoincareBarsTest, OnlyHintsZeroAndFourAreFollowed) {
  auto& bar = *this->bar;
  auto& app = *this->app;
  const std::string wavelength = Text(bar.WavelengthEdit());
  const std::string gain = Text(bar.GainEdit());
  app.SetWavelength(1310.0);
  app.SetGain(9);
  for (const int hint : {1, 2, 8, 32, 64, 256, 1024, 4096}) {
    SCOPED_TRACE(hint);
    bar.UpdateFromDevice(0, hint, 0);
    EXPECT_EQ(Text(bar.WavelengthEdit()), wavelength);
    EXPECT_EQ(Text(bar.GainEdit()), gain);
  }
  for (const int hint : {0, 4}) {
    // The hint is added to the wavelength so that the two rounds differ: 1310 for hint 0 and 1314
    // for hint 4. Without this the second round would pass on what the first had left in the
    // field.
    app.SetWavelength(1310.0 + hint);
    bar.UpdateFromDevice(0, hint, 0);
    EXPECT_EQ(Text(bar.WavelengthEdit()), hint ? "1314.000" : "1310.000");
    EXPECT_EQ(Text(bar.GainEdit()), "9");
  }
}

// Both ways of changing a setting are tried, leaving a field and clicking the box. The application
// must keep its values, with auto gain still at the 1 it starts with.
TYPED_TEST(PoincareBarsTest, AnInactiveApplicationIsNotWritten) {
  auto& bar = *this->bar;
  auto& app = *this->app;
  app.state.active = false;
  app.state.calls.clear();
  const double wavelength = app.GetWavelength();
  TypeAndLeave(bar, bar.WavelengthEdit(), "1600", 1218);
  this->ClickAutoGain();
  EXPECT_EQ(app.GetWavelength(), wavelength);
  EXPECT_EQ(app.GetAutoGain(), 1);
  // Only this one call is ruled out; the test leaves open whether the bar notes others.
  EXPECT_TRUE(std::find(app.state.calls.begin(), app.state.calls.end(), "ApplyChangedSettings") ==
              app.state.calls.end());
  // Shown again as the application has it.
  EXPECT_NE(Text(bar.WavelengthEdit()), "1600.000");
}

// A laser is a device but not a Poincaré application, so the bar must treat it as no application
// at all. The typed text then stays, since there is nothing to write it to or refresh it from.
TYPED_TEST(PoincareBarsTest, ADeviceOfAnotherKindCountsAsNone) {
  auto& bar = *this->bar;
  CDeviceTLS other;
  bar.SetDevice(&other);
  EXPECT_EQ(bar.Application(), nullptr);
  bar.WavelengthEdit()->Type("1234");
  bar.OnDeviceAttached();
  bar.UpdateFromDevice(0, 0, 0);
  bar.OnGainSpin(-1);
  EXPECT_EQ(Text(bar.WavelengthEdit()), "1234");
  // The other laser is a local object and is destroyed before the fixture's bar, so the bar has to
  // let go of it here.
  bar.SetDevice(nullptr);
}

// ---- The Poincaré bar.

using PoincareBarTest = PoincareBarsTest<PoincareKind>;

// The mode list is built when a device is attached, from the kind of application found. The test
// attaches a plain application, a PER application, the plain one again and finally a laser, which
// is no application.
TEST_F(PoincareBarTest, TheModeComboBelongsToThePERApplication) {
  // Any other application: "Default" only, hidden, mode 0 written.
  ASSERT_EQ(bar->ModeCombo()->count(), 1);
  EXPECT_EQ(FromQString(bar->ModeCombo()->itemText(0)), "Default");
  EXPECT_TRUE(bar->ModeCombo()->isHidden());
  EXPECT_EQ(app->GetMode(), 0);
  EXPECT_TRUE(bar->SweepRangeEdit()->isHidden());
  EXPECT_FALSE(bar->AcceptButton()->isHidden());

  StandInPER per;
  per.SetLaser(nullptr);
  bar->SetDevice(&per);
  ASSERT_EQ(bar->ModeCombo()->count(), 2);
  EXPECT_EQ(FromQString(bar->ModeCombo()->itemText(1)), "Swept Wavelength");
  EXPECT_FALSE(bar->ModeCombo()->isHidden());
  EXPECT_TRUE(bar->TLSPowerEdit()->isHidden());  // no laser source
  EXPECT_TRUE(bar->TLSPowerLabel()->isHidden());
  bar->ModeCombo()->Pick(1);
  // The list sends its change to the bar as a command. Mode 1 then reaches the application, and
  // the sweep range appears because only the swept mode needs it.
  bar->OnCommand(CAlgorithmPoincareBar::kIdMode, CCmdTarget::kSelChange);
  EXPECT_EQ(per.GetMode(), 1);
  EXPECT_FALSE(bar->SweepRangeEdit()->isHidden());
  EXPECT_FALSE(bar->SweepRangeLabel()->isHidden());

  // Re-attached: the list is rebuilt, not grown; no Accept without an application.
  bar->SetDevice(app.get());
  // This attach also releases the local PER application, and the nullptr at the end releases the
  // laser, so the bar holds no pointer to either when they are destroyed.
  EXPECT_EQ(bar->ModeCombo()->count(), 1);
  CDeviceTLS other;
  bar->SetDevice(&other);
  EXPECT_TRUE(bar->AcceptButton()->isHidden());
  bar->SetDevice(nullptr);
}

// Busy overrides the flags: the second row has all three set and still expects every field to be
// disabled. When idle, each flag disables its own field only, and the gain also needs auto gain to
// be off.
TEST_F(PoincareBarTest, EnablingFollowsBusyAndTheEnableFlags) {
  const struct {
    bool busy;
    int enableWavelength, enablePower, enableGain;
    bool wavelength, power, gain, autoGain, mode;
    // Under auto gain the gain is greyed: a gain typed there is not written.
    bool automatic = false;
  } cases[] = {
      {false, 1, 1, 1, true, true, true, true, true},  {true, 1, 1, 1, false, false, false, false, false},
      {false, 0, 1, 1, false, true, true, true, true}, {false, 1, 0, 1, true, false, true, true, true},
      {false, 1, 1, 0, true, true, false, true, true}, {false, 1, 1, 1, true, true, false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.busy << c.enableWavelength << c.enablePower << c.enableGain << c.automatic);
    app->SetAutoGain(c.automatic);
    app->state.busy = c.busy;
    app->m_bEnableWavelength = c.enableWavelength;
    app->m_bEnableLaserPower = c.enablePower;
    app->m_bEnableGain = c.enableGain;
    bar->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(bar->WavelengthEdit()->isEnabled(), c.wavelength);
    // The sweep range has no flag of its own and follows the wavelength's.
    EXPECT_EQ(bar->SweepRangeEdit()->isEnabled(), c.wavelength);
    EXPECT_EQ(bar->TLSPowerEdit()->isEnabled(), c.power);
    EXPECT_EQ(bar->GainEdit()->isEnabled(), c.gain);
    EXPECT_EQ(bar->AutoGainBox()->isEnabled(), c.autoGain);
    EXPECT_EQ(bar->ModeCombo()->isEnabled(), c.mode);
    // The buttons depend on busy alone: Run while idle, Stop and Accept while a measurement runs.
    EXPECT_EQ(Enabled(CAlgorithmPoincareBar::kIdRun), !c.busy);
    EXPECT_EQ(Enabled(CAlgorithmPoincareBar::kIdStop), c.busy);
    EXPECT_EQ(Enabled(CAlgorithmPoincareBar::kIdAccept), c.busy);
  }
  // The gain spin hides only when the gain may be set and auto gain is on.
  app->m_bEnableGain = 0;
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_FALSE(bar->GainSpin()->isHidden());
  // The laser power shows only with a laser.
  app->SetLaser(nullptr);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_TRUE(bar->TLSPowerEdit()->isHidden());
  EXPECT_TRUE(bar->TLSPowerLabel()->isHidden());
}

// The wavelength is typed but the edit is never left, so Run itself has to collect the fields. The
// order matters too: the settings are saved and applied before the acquisition starts, or it would
// run with the old wavelength.
TEST_F(PoincareBarTest, ButtonsRunStopAndAccept) {
  app->state.calls.clear();
  bar->WavelengthEdit()->Type("1480");
  bar->OnCommand(CAlgorithmPoincareBar::kIdRun);
  EXPECT_EQ(app->state.calls, (std::vector<std::string>{"SaveSettings", "ApplyChangedSettings", "StartAcquisition"}));
  EXPECT_EQ(app->GetWavelength(), 1480.0);
  ASSERT_FALSE(status.StatusTexts().empty());
  app->state.calls.clear();
  bar->OnCommand(CAlgorithmPoincareBar::kIdStop);
  bar->OnCommand(CAlgorithmPoincareBar::kIdAccept);
  // Stop and Accept end a measurement in different ways: Stop calls StopAcquisition, while Accept
  // only asks for the end through RequestStop.
  EXPECT_EQ(app->state.calls, (std::vector<std::string>{"StopAcquisition", "RequestStop"}));
}

// The field shows whole steps, so 3.9 reads "3", and it accepts 1 to 10: "15" becomes 10 and "0"
// becomes 1. Each change must announce itself once, or the views would keep the old scale.
TEST_F(PoincareBarTest, TheZoomRedrawsEveryView) {
  app->GetSphereOptions()->Scale = 3.9;
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(Text(bar->ZoomEdit()), "3");  // truncated
  const struct {
    const char* typed;
    double scale;
  } cases[] = {{"7", 7.0}, {"15", 10.0}, {"0", 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The recorder keeps every event since the fixture was set up, so the count is taken first and
    // exactly one more is expected.
    const size_t before = events.DeviceEvents().size();
    TypeAndLeave(*bar, bar->ZoomEdit(), c.typed, CAlgorithmPoincareBar::kIdZoom);
    EXPECT_EQ(app->GetSphereOptions()->Scale, c.scale);
    const auto sent = events.DeviceEvents();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().mask, 0u);
    EXPECT_EQ(sent.back().source, app.get());
  }
  // The last row left the scale at 1, so one step of -1 has to give 2.
  bar->ZoomSpin()->Step(-1);  // up from 1
  EXPECT_EQ(app->GetSphereOptions()->Scale, 2.0);
}

// ---- The PER bar.

using PERBarTest = PoincareBarsTest<PERKind>;

// Each state is tried on one heater while the other stays at 0, and then the other way round, so
// swapped displays would be noticed. States outside 0 to 2, such as 5 and -1, read "not
// connected".
TEST_F(PERBarTest, HeaterStatesShowTheirTexts) {
  const struct {
    int state;
    const char* text;
  } cases[] = {{0, "off"}, {1, "cooling"}, {2, "heating"}, {5, "not connected"}, {-1, "not connected"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    app->SetHeaters(1, 1, c.state, 0);
    bar->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(FromQString(bar->HeaterText(1)->text()), c.text);
    EXPECT_EQ(FromQString(bar->HeaterText(2)->text()), "off");
    app->SetHeaters(1, 1, 0, c.state);
    bar->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(FromQString(bar->HeaterText(2)->text()), c.text);
  }
}

// ResultTextOf is static and needs neither bar nor application. The suite has its own name because
// GoogleTest does not allow TEST and TEST_F in one suite.
TEST(PERBarResult, ShowsTheResultOfBothLinesWithoutTheHints) {
  // From each line only the first block of text is kept: leading line breaks are skipped, and
  // everything after the next empty line is dropped. In the first row that leaves "PER=20.00 dB"
  // and removes the advice. A part that ends up empty adds no line break, so "\n\n" with "Live
  // PER= undef." gives the second text alone.
  const struct {
    const char* line1;
    const char* line2;
    const char* shown;
  } cases[] = {
      {"PER=20.00 dB\n\nStretch fiber now !\n\nThen click 'PER Live'\nto optimize PER.", "Live PER= undef.",
       "PER=20.00 dB\nLive PER= undef."},
      {"Ref. PER=19.95 dB", "Live PER=20.01 dB", "Ref. PER=19.95 dB\nLive PER=20.01 dB"},
      {"\n\nSplice Angle: 3.00\u00B0\nPER=25.62 dB", "Reference #2",
       "Splice Angle: 3.00\u00B0\nPER=25.62 dB\nReference #2"},
      {"", "", ""},
      {"\n\n", "Live PER= undef.", "Live PER= undef."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line1);
    EXPECT_EQ(CAlgorithmPoincarePERBar::ResultTextOf(c.line1, c.line2), c.shown);
  }
}

// Each row sets the whole state and then asks for all six buttons. The temperature cycle needs at
// least one heater and the splice angle both: heaters 1 and 0 enable the first and not the second.
TEST_F(PERBarTest, ButtonsAreGatedByTheApplicationsState) {
  enum : unsigned {
    kHeater = CAlgorithmPoincarePERBar::kIdPERHeater,
    kSplice = CAlgorithmPoincarePERBar::kIdSpliceAlign,
    kManual = CAlgorithmPoincarePERBar::kIdPERManual,
    kLive = CAlgorithmPoincarePERBar::kIdPERLive,
    kScan = CAlgorithmPoincarePERBar::kIdPERScan,
    kSplicer = CAlgorithmPoincarePERBar::kIdSplicer,
  };
  // The splicer state is 0 when idle; 1 and 3 stand for serving the splicer. The splicer button
  // needs a splicer and an application that is not busy, and it stays enabled in those two states.
  const struct {
    int heater0, heater1;
    bool busy;
    int splicerState, sweepCapability;
    bool hasSplicer;
    bool heater, splice, manual, scan, splicer;
  } cases[] = {
      // Idle with everything.
      {1, 1, false, 0, 2, true, true, true, true, true, true},
      // One heater: the cycle, not the splice angle.
      {1, 0, false, 0, 2, false, true, false, true, true, false},
      {0, 1, false, 0, 2, false, true, false, true, true, false},
      {0, 0, false, 0, 2, false, false, false, true, true, false},
      // Busy: nothing.
      {1, 1, true, 0, 3, true, false, false, false, false, false},
      // Serving the splicer: no cycle, splice angle or scan; manual and live stay.
      {1, 1, false, 1, 2, true, false, false, true, false, true},
      {1, 1, false, 3, 2, true, false, false, true, false, true},
      // No laser source: no scan; a laser that cannot sweep still may.
      {1, 1, false, 0, 0, false, true, true, true, false, false},
      {1, 1, false, 0, 1, false, true, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heater0 << c.heater1 << c.busy << c.splicerState << c.sweepCapability
                                    << c.hasSplicer);
    app->SetHeaters(c.heater0, c.heater1, 0, 0);
    app->state.busy = c.busy;
    app->SetSplicerState(c.splicerState);
    app->sweepCapability = c.sweepCapability;
    app->hasSplicer = c.hasSplicer;
    EXPECT_EQ(Enabled(kHeater), c.heater);
    EXPECT_EQ(Enabled(kSplice), c.splice);
    EXPECT_EQ(Enabled(kManual), c.manual);
    // Live has no column of its own because it follows the same rule as manual.
    EXPECT_EQ(Enabled(kLive), c.manual);
    EXPECT_EQ(Enabled(kScan), c.scan);
    EXPECT_EQ(Enabled(kSplicer), c.splicer);
  }
  app->SetSplicerState(0);
}

// The ids are written as numbers, so a renumbered control fails here. Each id matches the call at
// the same place in the list, 1174 for instance being the temperature cycle.
TEST_F(PERBarTest, ButtonsCallTheirOperations) {
  app->state.calls.clear();
  for (const unsigned id : {1175u, 1177u, 1178u, 1174u, 1176u, 1377u}) bar->OnCommand(id);
  EXPECT_EQ(app->state.calls,
            (std::vector<std::string>{"SetManualMode", "SetLiveMode", "SetWavelengthScanMode", "StartTemperatureCycle",
                                      "StartSpliceAngleMeasurement", "ManualMotorAlign"}));
  EXPECT_TRUE(bar->SplicerButton()->isHidden());
}

// Mode and capability act separately. Mode 1 locks the fields but hides none, while the capability
// decides what is shown: power from 1 upward, the sweep range from 2 upward.
TEST_F(PERBarTest, TheScanModeAndTheLaserDecideWhatMayChange) {
  const struct {
    int mode, capability;
    bool editable, powerShown, rangeShown;
  } cases[] = {
      {0, 0, true, false, false}, {0, 1, true, true, false}, {0, 2, true, true, true},
      {0, 3, true, true, true},   {1, 3, false, true, true},
  };
  app->SetAutoGain(0);  // else the gain is greyed whatever the mode
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << c.capability);
    app->SetMode(c.mode);
    app->sweepCapability = c.capability;
    bar->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(bar->WavelengthEdit()->isEnabled(), c.editable);
    EXPECT_EQ(bar->SweepRangeEdit()->isEnabled(), c.editable);
    EXPECT_EQ(bar->TLSPowerEdit()->isEnabled(), c.editable);
    EXPECT_EQ(bar->GainEdit()->isEnabled(), c.editable);
    EXPECT_EQ(bar->AutoGainBox()->isEnabled(), c.editable);
    EXPECT_EQ(!bar->TLSPowerEdit()->isHidden(), c.powerShown);
    EXPECT_EQ(!bar->TLSPowerLabel()->isHidden(), c.powerShown);
    EXPECT_EQ(!bar->SweepRangeEdit()->isHidden(), c.rangeShown);
    EXPECT_EQ(!bar->SweepRangeLabel()->isHidden(), c.rangeShown);
  }
}

// A running acquisition takes over the gain only by being stopped and started again, and the
// settings have to be applied before that restart.
TEST_F(PERBarTest, AutoGainAndTheGainSpinRestartTheAcquisition) {
  app->state.calls.clear();
  ClickAutoGain();
  EXPECT_EQ(app->state.calls,
            (std::vector<std::string>{"ApplyChangedSettings", "StopAcquisition", "StartAcquisition"}));
  app->state.calls.clear();
  // The spin works here only because the click above switched auto gain off; with it on, the step
  // would be ignored and the list would stay empty.
  bar->OnGainSpin(1);
  EXPECT_EQ(app->state.calls,
            (std::vector<std::string>{"ApplyChangedSettings", "StopAcquisition", "StartAcquisition"}));
}

// The box exists in the bar but is shown only once the application reports a light source, which
// the bar learns at the next refresh. A click then has to reach the application as 1, and a second
// one as 0.
TEST_F(PERBarTest, TheInternalLaserBoxSwitchesTheLightSource) {
  EXPECT_TRUE(bar->InternalLaserBox()->isHidden());
  app->hasLightSource = true;
  bar->UpdateFromDevice(0, 4, 0);
  ASSERT_FALSE(bar->InternalLaserBox()->isHidden());
  EXPECT_FALSE(bar->InternalLaserBox()->isChecked());
  QTest::mouseClick(bar->InternalLaserBox(), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(app->lightOn, 1);
  EXPECT_TRUE(bar->InternalLaserBox()->isChecked());
  QTest::mouseClick(bar->InternalLaserBox(), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(app->lightOn, 0);
}

TEST_F(PERBarTest, TheRealApplicationWithoutInstrumentsAllowsOnlyManualAndLive) {
  CAlgorithmPoincarePER real;
  bar->SetDevice(&real);
  bar->UpdateFromDevice(0, 0, 0);
  // No heater answered yet, no laser, no splicer, no light source.
  EXPECT_EQ(FromQString(bar->HeaterText(1)->text()), "not connected");
  EXPECT_EQ(FromQString(bar->HeaterText(2)->text()), "not connected");
  EXPECT_TRUE(bar->TLSPowerEdit()->isHidden());
  EXPECT_TRUE(bar->SweepRangeEdit()->isHidden());
  EXPECT_TRUE(bar->InternalLaserBox()->isHidden());
  const struct {
    unsigned id;
    bool enabled;
  } cases[] = {{CAlgorithmPoincarePERBar::kIdPERManual, true},    {CAlgorithmPoincarePERBar::kIdPERLive, true},
               {CAlgorithmPoincarePERBar::kIdPERScan, false},     {CAlgorithmPoincarePERBar::kIdPERHeater, false},
               {CAlgorithmPoincarePERBar::kIdSpliceAlign, false}, {CAlgorithmPoincarePERBar::kIdSplicer, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Enabled(c.id), c.enabled);
  }
  // The real application is a local object, so the bar must be detached before the test ends and
  // destroys it.
  bar->SetDevice(nullptr);
}

TEST_F(PERBarTest, PicturesOfBothBars) {
  // Two different states, so that the picture shows a "heating" and a "not connected" text side by
  // side.
  app->SetHeaters(1, 1, 2, 5);
  bar->UpdateFromDevice(0, 4, 0);
  // QPixmap::save does not create folders, so the directory has to exist first; mkpath also
  // succeeds when it is already there.
  QDir().mkpath(TRAVO_TEST_ARTIFACTS);
  EXPECT_TRUE(bar->grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/PoincarePERBar.png")));
  StandInPoincare other;
  other.SetLaser(&laser);
  // Declared after its application, so it is destroyed first and never points to an application
  // that is gone. The fixture's laser outlives both.
  CAlgorithmPoincareBar poincare;
  poincare.SetDevice(&other);
  poincare.show();
  EXPECT_TRUE(poincare.grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/PoincareBar.png")));
}

}  // namespace
}  // namespace travo::test
