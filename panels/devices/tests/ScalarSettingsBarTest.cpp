// The scalar meter bar offscreen, against a meter whose driver records what
// the bar sets and answers readings from a script.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>

#include "Clock.h"
#include "DeviceBars.h"
#include "DeviceScalarMeter.h"
#include "DeviceTestSupport.h"
#include "DriverScalarGeneric.h"
#include "FieldRows.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "PanelBars.h"
#include "ScalarBarLogic.h"
#include "ScalarSettingsBar.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDevices.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

// Readings come from a queue (status, value); setters are recorded.
class FakeMeterDriver : public CDriverScalarGeneric {
 public:
  int GetPower(double& value) override {
    ++readings;
    if (answers.empty()) return 1;
    const auto [status, power] = answers.front();
    answers.pop_front();
    value = power;
    return status;
  }
  int SetUnit(int unit) override { return Record(StrFormat("SetUnit %d", unit)); }
  // The meter holds what it was set to, as the driver keeps it.
  int SetWavelength(double nm) override {
    m_Wavelength = nm;
    return Record(StrFormat("SetWavelength %.3f", nm));
  }
  int SetAutoRange(int on) override { return Record(StrFormat("SetAutoRange %d", on)); }
  int SetRange(double range) override {
    m_Range = range;
    return Record(StrFormat("SetRange %.3f", range));
  }
  int SetAveraging(double value) override {
    m_Averaging = value;
    return Record(StrFormat("SetAveraging %.3f", value));
  }

  void SetSettings(bool valid, double wavelength, double averaging, double range) {
    m_bSettingsValid = valid ? 1 : 0;
    m_Wavelength = wavelength;
    m_Averaging = averaging;
    m_Range = range;
  }

  std::deque<std::pair<int, double>> answers;
  int readings = 0;
  std::vector<std::string> calls;

 private:
  int Record(const std::string& call) {
    calls.push_back(call);
    return 0;
  }
};

class TestMeter : public CDeviceScalarMeter {
 public:
  TestMeter() {
    auto driver = std::make_unique<FakeMeterDriver>();
    fake = driver.get();
    m_pDriver = std::move(driver);
  }
  FakeMeterDriver* fake;
};

class ScalarSettingsBarTest : public ::testing::Test {
 protected:
  ScalarSettingsBarTest() {
    SharedScalarReadingThrottle() = ScalarReadingThrottle{};
    // The bar reaches the meter by its target name, as a script does.
    ConnectDevices(m_app);
    m_app.AddDevice(&meter);
    bar = std::make_unique<CScalarSettingsBar>();
    bar->SetDevice(&meter);
    bar->show();  // initialises the bar
  }

  template <class W>
  W* Ctl(unsigned id, CScalarSettingsBar* of = nullptr) {
    auto* widget = dynamic_cast<W*>(FindControl(of ? of : bar.get(), static_cast<int>(id)));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }
  std::string Text(unsigned id) { return Ctl<CEditFormat>(id)->GetText(); }
  void RealTime(CScalarSettingsBar* of = nullptr) {
    QTest::mouseClick(Ctl<QCheckBox>(CScalarSettingsBar::kIdRealTime, of), Qt::LeftButton, {}, QPoint(5, 10));
  }
  FakeMeterDriver& Driver() { return *meter.fake; }

  FakeClock m_clock{50000};
  ScopedClock m_clockScope{m_clock};
  RecordingAppDevices m_app;
  ScopedAppDevices m_appScope{m_app};
  TestMeter meter;
  std::unique_ptr<CScalarSettingsBar> bar;
};

TEST_F(ScalarSettingsBarTest, StartsWithItsInitialFields) {
  EXPECT_FALSE(Ctl<QCheckBox>(CScalarSettingsBar::kIdRealTime)->isChecked());
  EXPECT_TRUE(Ctl<CEditFormat>(CScalarSettingsBar::kIdValue)->isReadOnly());
  EXPECT_EQ(Ctl<QProgressBar>(CScalarSettingsBar::kIdGraph)->value(), 0);
  EXPECT_EQ(Ctl<QLabel>(CScalarSettingsBar::kIdValueLabel)->text(), "Value (dBm):");
  struct Field {
    unsigned id;
    const char* text;
    bool enabled;
  } const fields[] = {
      {CScalarSettingsBar::kIdWavelength, "1550.000", true},
      {CScalarSettingsBar::kIdAveraging, "0.100", true},
      {CScalarSettingsBar::kIdRange, "0.000", false},
      {CScalarSettingsBar::kIdReference, "0.000", false},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(Text(f.id), f.text) << f.id;
    EXPECT_EQ(Ctl<CEditFormat>(f.id)->isEnabled(), f.enabled) << f.id;
    EXPECT_TRUE(Ctl<CEditFormat>(f.id)->isVisible()) << f.id;
  }
  auto* minMax = Ctl<QComboBox>(CScalarSettingsBar::kIdMinMaxMode);
  EXPECT_EQ(minMax->count(), 1);
  EXPECT_EQ(minMax->currentText(), "Off");
  EXPECT_FALSE(minMax->isEnabled());
  EXPECT_TRUE(Ctl<QCheckBox>(CScalarSettingsBar::kIdAutoRanging)->isChecked());
  auto* unit = Ctl<QComboBox>(CScalarSettingsBar::kIdUnit);
  ASSERT_EQ(unit->count(), 2);
  EXPECT_EQ(unit->itemText(0), "dBm");
  EXPECT_EQ(unit->itemText(1), "mW");
  EXPECT_EQ(unit->currentIndex(), 0);
  EXPECT_NE(bar->GetButton(CDeviceBarBase::kIdApply), nullptr);
  EXPECT_NE(bar->GetButton(CDeviceBarBase::kIdExit), nullptr);
  EXPECT_EQ(bar->GetButton(CDeviceBarBase::kIdProperties), nullptr);
  EXPECT_TRUE(Driver().calls.empty());
  EXPECT_EQ(Driver().readings, 0);
}

TEST_F(ScalarSettingsBarTest, ReadingsShowOnlyInRealTime) {
  Driver().answers = {{0, -12.5}, {0, 1e39}, {5, -3.0}, {0, -3.0}};
  bar->ShowReading();
  EXPECT_EQ(Driver().readings, 0);
  EXPECT_EQ(Text(CScalarSettingsBar::kIdValue), "");

  RealTime();
  bar->ShowReading();
  EXPECT_EQ(Text(CScalarSettingsBar::kIdValue), "-12.500");
  EXPECT_EQ(Ctl<QProgressBar>(CScalarSettingsBar::kIdGraph)->value(), 77);

  // An overflow shows "NAN" and leaves the graph.
  m_clock.Advance(101);
  bar->ShowReading();
  EXPECT_EQ(Text(CScalarSettingsBar::kIdValue), "NAN");
  EXPECT_EQ(Ctl<QProgressBar>(CScalarSettingsBar::kIdGraph)->value(), 77);

  // A failed reading changes nothing, but counts as a reading for the
  // throttle.
  m_clock.Advance(101);
  bar->ShowReading();
  EXPECT_EQ(Text(CScalarSettingsBar::kIdValue), "NAN");
  m_clock.Advance(50);
  bar->ShowReading();
  EXPECT_EQ(Driver().readings, 3);
  m_clock.Advance(51);
  bar->ShowReading();
  EXPECT_EQ(Text(CScalarSettingsBar::kIdValue), "-3.000");
  EXPECT_EQ(Driver().readings, 4);
}

TEST_F(ScalarSettingsBarTest, MilliwattReadingsAndTheUnitChoice) {
  auto* unit = Ctl<QComboBox>(CScalarSettingsBar::kIdUnit);
  unit->setFocus();
  QTest::keyClick(unit, Qt::Key_Down);
  EXPECT_EQ(unit->currentIndex(), 1);
  EXPECT_EQ(Driver().calls, (std::vector<std::string>{"SetUnit 1"}));
  EXPECT_EQ(Ctl<QLabel>(CScalarSettingsBar::kIdValueLabel)->text(), "Value (mW):");

  RealTime();
  Driver().answers = {{0, 0.001}, {0, 0.0}};
  bar->ShowReading();
  EXPECT_EQ(Text(CScalarSettingsBar::kIdValue), "1.000");
  EXPECT_EQ(Ctl<QProgressBar>(CScalarSettingsBar::kIdGraph)->value(), 90);
  m_clock.Advance(101);
  bar->ShowReading();
  EXPECT_EQ(Text(CScalarSettingsBar::kIdValue), "0.000");
  EXPECT_EQ(Ctl<QProgressBar>(CScalarSettingsBar::kIdGraph)->value(), 0);

  QTest::keyClick(unit, Qt::Key_Up);
  EXPECT_EQ(Driver().calls.back(), "SetUnit 0");
  EXPECT_EQ(Ctl<QLabel>(CScalarSettingsBar::kIdValueLabel)->text(), "Value (dBm):");
}

TEST_F(ScalarSettingsBarTest, ASecondBarWithin100MsDoesNotRead) {
  TestMeter other;
  CScalarSettingsBar second;
  second.SetDevice(&other);
  second.show();
  RealTime();
  RealTime(&second);
  Driver().answers = {{0, -1.0}};
  other.fake->answers = {{0, -2.0}, {0, -4.0}};

  bar->ShowReading();
  m_clock.Advance(100);
  second.ShowReading();
  EXPECT_EQ(Driver().readings, 1);
  EXPECT_EQ(other.fake->readings, 0);
  m_clock.Advance(1);
  second.ShowReading();
  EXPECT_EQ(other.fake->readings, 1);
  EXPECT_EQ(Ctl<CEditFormat>(CScalarSettingsBar::kIdValue, &second)->GetText(), "-2.000");
}

TEST_F(ScalarSettingsBarTest, AutoRangingTogglesTheRangeField) {
  auto* autoRanging = Ctl<QCheckBox>(CScalarSettingsBar::kIdAutoRanging);
  auto* range = Ctl<CEditFormat>(CScalarSettingsBar::kIdRange);
  QTest::mouseClick(autoRanging, Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_FALSE(autoRanging->isChecked());
  EXPECT_TRUE(range->isEnabled());
  QTest::mouseClick(autoRanging, Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_FALSE(range->isEnabled());
  EXPECT_EQ(Driver().calls, (std::vector<std::string>{"SetAutoRange 0", "SetAutoRange 1"}));
  // MinMaxMode and Reference are never enabled.
  EXPECT_FALSE(Ctl<QComboBox>(CScalarSettingsBar::kIdMinMaxMode)->isEnabled());
  EXPECT_FALSE(Ctl<CEditFormat>(CScalarSettingsBar::kIdReference)->isEnabled());

  // Without a meter the field still follows the box.
  CScalarSettingsBar lone;
  lone.show();
  auto* loneBox = Ctl<QCheckBox>(CScalarSettingsBar::kIdAutoRanging, &lone);
  QTest::mouseClick(loneBox, Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_TRUE(Ctl<CEditFormat>(CScalarSettingsBar::kIdRange, &lone)->isEnabled());
  lone.ShowReading();
  lone.OnCommand(CDeviceBarBase::kIdApply);
  EXPECT_EQ(Driver().calls.size(), 2u);
}

TEST_F(ScalarSettingsBarTest, EditsApplyWhenTheyLoseTheFocusAndOnApply) {
  struct Case {
    unsigned id;
    const char* typed;
    const char* call;
  } const cases[] = {
      {CScalarSettingsBar::kIdWavelength, "1310", "SetWavelength 1310.000"},
      {CScalarSettingsBar::kIdAveraging, "0.5", "SetAveraging 0.500"},
      {CScalarSettingsBar::kIdRange, "-20", "SetRange -20.000"},
  };
  // In an active window the focus moves with events; in an inactive one
  // (a bar of a window in the background) without.
  for (bool active : {false, true}) {
    if (active) {
      bar->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(bar.get()));
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.call << (active ? " active" : " inactive"));
      Driver().calls.clear();
      auto* edit = Ctl<CEditFormat>(c.id);
      edit->setEnabled(true);
      edit->Type(c.typed);
      bar->OnCommand(c.id, CCmdTarget::kEditKillFocus);
      EXPECT_EQ(Driver().calls, (std::vector<std::string>{c.call}));

      // Apply while the field is being edited applies it once, and shows the
      // fields in their format.
      Driver().calls.clear();
      edit->setFocus();
      edit->Type(c.typed);
      bar->OnCommand(CDeviceBarBase::kIdApply);
      EXPECT_EQ(Driver().calls, (std::vector<std::string>{c.call}));
      EXPECT_EQ(edit->text().toStdString(), std::string(c.call).substr(std::string(c.call).find(' ') + 1));
    }
  }
  // Apply without an edit in progress sends nothing.
  Driver().calls.clear();
  bar->GetButton(CDeviceBarBase::kIdApply)->setFocus();
  bar->OnCommand(CDeviceBarBase::kIdApply);
  EXPECT_TRUE(Driver().calls.empty());
}

// The fields the user types in while the meter's settings refresh the bar:
// the bound wavelength and averaging, and the range the bar shows by hand,
// alike. The selection survives a refresh, the keys typed over it are what
// the meter gets at Apply, and a change the meter reports while the user is
// in the field (nothing typed) waits until the field is left and is what
// the meter keeps (before, the range took it at once under the user's
// selection, and a key typed next went behind the new text).
TEST_F(ScalarSettingsBarTest, TheFieldTheUserIsInKeepsItsTextThroughRefreshes) {
  ASSERT_NO_FATAL_FAILURE(ShowActive(*bar));
  QTest::mouseClick(Ctl<QCheckBox>(CScalarSettingsBar::kIdAutoRanging), Qt::LeftButton, {}, QPoint(5, 10));
  FakeMeterDriver& d = Driver();
  d.SetSettings(true, 1550.0, 0.1, -10.0);
  const std::function<void()> apply = [&] { bar->OnCommand(CDeviceBarBase::kIdApply); };
  const FieldRow rows[] = {
      {CScalarSettingsBar::kIdWavelength, "1310.000", [&] { return d.Wavelength(); }, apply,
       [&](double nm) { d.SetSettings(true, nm, d.Averaging(), d.Range()); }, 1490.0, "1490.000"},
      {CScalarSettingsBar::kIdAveraging, "250.000", [&] { return d.Averaging(); }, apply,
       [&](double ms) { d.SetSettings(true, d.Wavelength(), ms, d.Range()); }, 40.0, "40.000"},
      {CScalarSettingsBar::kIdRange, "-20.000", [&] { return d.Range(); }, apply,
       [&](double dBm) { d.SetSettings(true, d.Wavelength(), d.Averaging(), dBm); }, -40.0, "-40.000"},
  };
  WalkFieldRows(
      rows, [&](unsigned id) { return Ctl<CEditFormat>(id); },
      [&] { bar->UpdateFromDevice(0, kDeviceEventUpdated, 0); }, apply);
}

// The wavelength and averaging fields go by the meter's "Set", as a script
// does: a value in range is sent as typed; text that is no number is
// refused, told, and sends nothing; a value beyond the field's range is cut
// to it and told with the field's label and unit. Before, "abc" sent 0 nm
// and an averaging of -5 became 0 without a word.
TEST_F(ScalarSettingsBarTest, TypedValuesAreSentRefusedOrCutAndTold) {
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  Driver().SetSettings(true, 1550.0, 0.1, -30.0);
  bar->RefreshFromDevice();
  struct Case {
    unsigned field;
    const char* typed;
    std::vector<std::string> sent;
    const char* told;  // empty: nothing told
    const char* shown;
  } const cases[] = {
      {CScalarSettingsBar::kIdWavelength, "1310", {"SetWavelength 1310.000"}, "", "1310.000"},
      {CScalarSettingsBar::kIdWavelength,
       "abc",
       {},
       "Wavelength was not changed. Reason: \"abc\" is not a number; it keeps 1310.000 nm",
       "1310.000"},
      {CScalarSettingsBar::kIdWavelength,
       "2000",
       {"SetWavelength 1700.000"},
       "Wavelength has been changed to 1700 nm. Reason: the value typed, 2000, is outside 300 to 1700 nm",
       "1700.000"},
      {CScalarSettingsBar::kIdAveraging, "2.5", {"SetAveraging 2.500"}, "", "2.500"},
      {CScalarSettingsBar::kIdAveraging,
       "-5",
       {"SetAveraging 0.000"},
       "Averaging has been changed to 0 ms. Reason: the value typed, -5, is outside 0 to 10000 ms",
       "0.000"},
      {CScalarSettingsBar::kIdAveraging,
       "1e9",
       {"SetAveraging 10000.000"},
       "Averaging has been changed to 10000 ms. Reason: the value typed, 1e9, is outside 0 to 10000 ms",
       "10000.000"},
      {CScalarSettingsBar::kIdAveraging,
       "fast",
       {},
       "Averaging was not changed. Reason: \"fast\" is not a number; it keeps 10000.000 ms",
       "10000.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Driver().calls.clear();
    const size_t told = status.StatusTexts().size();
    Ctl<CEditFormat>(c.field)->Type(c.typed);
    bar->OnCommand(c.field, CCmdTarget::kEditKillFocus);
    EXPECT_EQ(Driver().calls, c.sent);
    if (*c.told) {
      ASSERT_EQ(status.StatusTexts().size(), told + 1);
      EXPECT_EQ(status.StatusTexts().back().text, c.told);
    } else {
      EXPECT_EQ(status.StatusTexts().size(), told);
    }
    // What the meter holds, also after its next reading of its settings.
    EXPECT_EQ(Text(c.field), c.shown);
    bar->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(Text(c.field), c.shown);
  }
  // No script names the meter's settings: they stay as the bar left them.
  std::string reply;
  for (const char* unknown : {"Set Averaging,0.5", "Get Averaging", "Set Wavelength,1310", "Get Wavelength"})
    EXPECT_EQ(meter.ExecuteCommand(unknown, nullptr, 0, reply), 17) << unknown;
  EXPECT_EQ(Driver().calls, std::vector<std::string>{});
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(Text(CScalarSettingsBar::kIdAveraging), "10000.000");
}

TEST_F(ScalarSettingsBarTest, SettingsUpdatesShowTheDriversValuesForHint4) {
  Driver().SetSettings(false, 1310.0, 0.25, -30.0);
  bar->RefreshFromDevice();
  EXPECT_EQ(Text(CScalarSettingsBar::kIdWavelength), "1550.000");  // not read yet

  Driver().SetSettings(true, 1310.0, 0.25, -30.0);
  bar->UpdateFromDevice(0, 64, 0);
  EXPECT_EQ(Text(CScalarSettingsBar::kIdWavelength), "1550.000");
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(Text(CScalarSettingsBar::kIdWavelength), "1310.000");
  EXPECT_EQ(Text(CScalarSettingsBar::kIdAveraging), "0.250");
  EXPECT_EQ(Text(CScalarSettingsBar::kIdRange), "-30.000");

  Driver().SetSettings(true, 1490.0, 1.0, -10.0);
  bar->RefreshFromDevice();
  EXPECT_EQ(Text(CScalarSettingsBar::kIdWavelength), "1490.000");
  // Unit and auto ranging are not read back.
  EXPECT_EQ(Ctl<QComboBox>(CScalarSettingsBar::kIdUnit)->currentIndex(), 0);
  EXPECT_TRUE(Ctl<QCheckBox>(CScalarSettingsBar::kIdAutoRanging)->isChecked());
}

// The meter makes its bar by class name and shows its readings through it.
TEST_F(ScalarSettingsBarTest, TheMeterDrivesTheBarItMadeByName) {
  QMainWindow frame;
  SetBarFrameLocator([&frame] { return &frame; });
  RegisterDeviceBars();
  RecordingAppDevices app;
  ScopedAppDevices appScope(app);
  ConnectDevices(app);
  app.SetHasMainFrame(true);

  TestMeter device;
  app.AddDevice(&device);
  device.fake->SetSettings(true, 1480.0, 0.5, -40.0);
  ASSERT_EQ(device.CreateBars(nullptr), 0);
  auto* made = frame.findChild<CScalarSettingsBar*>();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetScalarDevice(), &device);
  EXPECT_EQ(device.GetBar(0)->GetCaption(), "SCALAR");
  EXPECT_EQ(device.GetBar(0)->GetClassName(), "CScalarSettingsBar");
  // Attached and refreshed at once.
  EXPECT_EQ(Ctl<CEditFormat>(CScalarSettingsBar::kIdWavelength, made)->GetText(), "1480.000");

  ASSERT_EQ(device.ShowBar(0, 1), 0);
  RealTime(made);
  device.fake->answers = {{0, -7.25}};
  device.PeriodicUpdate();
  EXPECT_EQ(Ctl<CEditFormat>(CScalarSettingsBar::kIdValue, made)->GetText(), "-7.250");
  SetBarFrameLocator({});
}

}  // namespace
}  // namespace travo::test
