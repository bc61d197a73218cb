// The polarimeter's settings, debug and internal-laser bars offscreen, on a
// polarimeter device whose driver reaches the simulated instrument.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

#include "DeviceBars.h"
#include "FieldRows.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "PanelBars.h"
#include "PolarimeterDebugBar.h"
#include "PolarimeterLaserBar.h"
#include "PolarimeterSettingsBar.h"
#include "QtText.h"
#include "buttons/ImageToggleButton.h"

namespace travo::test {
namespace {

// A laser whose output state the polarimeter's zero calibration switches.
class SwitchedLaserDriver : public ScriptedLaserDriver {
 public:
  int GetState(int& on) override {
    on = state;
    return 0;
  }
  int SetState(int on) override {
    state = on;
    states.push_back(on);
    return 0;
  }
  int state = 1;
  std::vector<int> states;
};

class SwitchedLaser : public CDeviceTLS {
 public:
  SwitchedLaser() {
    auto driver = std::make_unique<SwitchedLaserDriver>();
    laser = driver.get();
    m_pDriver = std::move(driver);
  }
  SwitchedLaserDriver* laser;
};

class PolarimeterBarsTest : public PolarimeterDeviceTest {
 protected:
  // A settings bar attached to the device and filled from it.
  void Attach(CDeviceBarBase& bar) {
    Host(bar);
    bar.SetDevice(device);
    bar.RefreshFromDevice();
  }
  // Puts the bar into a holder window, as the program does: its controls
  // then route their clicks and focus losses.
  void Host(CDeviceBarBase& bar) { ASSERT_TRUE(bar.CreateInBar(&m_holder)); }
  static std::string Text(CEditFormat* edit) { return FromQString(edit->text()); }
  // Types into an edit and leaves it, as the user does.
  static void Enter(CDeviceBarBase& bar, CEditFormat* edit, const char* text, unsigned id) {
    edit->Type(text);
    bar.OnCommand(id, CCmdTarget::kEditKillFocus);
  }
  static void Choose(CDeviceBarBase& bar, QComboBox* combo, int index, unsigned id) {
    combo->setCurrentIndex(index);
    bar.OnCommand(id, CCmdTarget::kSelChange);
  }
  static std::vector<std::string> TriggerTexts(CPolarimeterSettingsBar& bar) {
    std::vector<std::string> texts;
    for (int i = 0; i < bar.m_pTrigger->count(); ++i) texts.push_back(FromQString(bar.m_pTrigger->itemText(i)));
    return texts;
  }
  // The command-UI state a handler gives a control.
  static bool EnabledByUpdate(CDeviceBarBase& bar, unsigned id, QWidget* control) {
    CControlCmdUI ui(id, control);
    control->setEnabled(true);
    bar.OnCmdMsg(id, CCmdTarget::kUpdateCommandUI, &ui);
    return control->isEnabled();
  }
  int32_t Variable(int group, int id, int index) { return Model().VariableInt(group, id, index); }

  QWidget m_holder;
};

TEST_F(PolarimeterBarsTest, TheSettingsBarShowsTheInstrumentAndTakesOnlyHints0And4) {
  ASSERT_EQ(Activate(), 0);
  CPolarimeterSettingsBar bar;
  Attach(bar);
  EXPECT_EQ(Text(bar.m_pSamplingRate), "10.000");
  EXPECT_EQ(Text(bar.m_pSamples), "256");
  EXPECT_EQ(Text(bar.m_pWavelength), "1550.000");
  EXPECT_EQ(TriggerTexts(bar), (std::vector<std::string>{"None", "TTL High", "TTL Low", "SOP Change", "PreTrig TTL Low",
                                                         "PreTrig TTL High"}));
  EXPECT_EQ(bar.m_pTrigger->currentIndex(), 0);
  EXPECT_EQ(bar.m_pMode->currentIndex(), 1);
  EXPECT_TRUE(bar.m_pTraceSensitivity->isHidden());
  EXPECT_TRUE(bar.m_pPreTrigger->isHidden());
  EXPECT_TRUE(bar.m_pSensitivity->isHidden());

  // The instrument changes behind the bar's back.
  Model().SetVariableFloat(3, 7, 0, 20.0f);
  Model().SetVariable(3, 3, 0, 4);
  driver->InvalidateSettings();
  device->SetMode(CDevicePolarimeter::kModeTrace);
  for (int hint : {1, 2, 8, 64, 1024}) bar.UpdateFromDevice(0, hint, 0);
  EXPECT_EQ(Text(bar.m_pSamplingRate), "10.000");
  EXPECT_EQ(bar.m_pMode->currentIndex(), 1);

  bar.UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(Text(bar.m_pSamplingRate), "20.000");
  EXPECT_EQ(FromQString(bar.m_pTrigger->currentText()), "SOP Change");
  EXPECT_EQ(bar.m_pMode->currentIndex(), 3);
  EXPECT_FALSE(bar.m_pTraceSensitivity->isHidden());
  EXPECT_FALSE(bar.m_pTraceLabel->isHidden());
  EXPECT_FALSE(bar.m_pPreTrigger->isHidden());
  EXPECT_FALSE(bar.m_pSensitivity->isHidden());

  // An inactive polarimeter is not read.
  device->Deactivate();
  Model().SetVariableFloat(3, 7, 0, 40.0f);
  driver->InvalidateSettings();
  bar.UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(Text(bar.m_pSamplingRate), "20.000");
}

TEST_F(PolarimeterBarsTest, APreTriggerSourceCapsTheRateAndNoneMovesThePostTriggerCount) {
  ASSERT_EQ(Activate(), 0);
  CPolarimeterSettingsBar bar;
  Attach(bar);
  Enter(bar, bar.m_pSamplingRate, "500", CPolarimeterSettingsBar::kIdSamplingRate);
  EXPECT_EQ(SimPol().SamplingRates().back(), 500.0f);
  EXPECT_EQ(m_events.DeviceEvents().back().mask, 1024u);
  Enter(bar, bar.m_pSamples, "1000", CPolarimeterSettingsBar::kIdSamples);
  EXPECT_EQ(Variable(3, 16, 0), 1000);
  EXPECT_EQ(m_events.DeviceEvents().back().mask, 4u);

  Choose(bar, bar.m_pTrigger, 5, CPolarimeterSettingsBar::kIdTrigger);  // "PreTrig TTL High"
  EXPECT_EQ(SimPol().TriggerSources().back(), 7);
  EXPECT_EQ(SimPol().SamplingRates().back(), 300.0f);
  EXPECT_EQ(Text(bar.m_pSamplingRate), "300.000");
  EXPECT_EQ(Variable(3, 37, 0), 1000);  // the sample count became the post-trigger count
  bar.m_pSamplingRate->Type("400");
  EXPECT_DOUBLE_EQ(bar.m_pSamplingRate->GetDouble(), 330.0);

  // With a pre-trigger source the samples edit sets the post-trigger count.
  bar.UpdateFromDevice(0, 4, 0);
  Enter(bar, bar.m_pSamples, "77", CPolarimeterSettingsBar::kIdSamples);
  EXPECT_EQ(Variable(3, 37, 0), 77);
  EXPECT_EQ(Variable(3, 16, 0), 1000);

  Choose(bar, bar.m_pTrigger, 0, CPolarimeterSettingsBar::kIdTrigger);  // "None"
  EXPECT_EQ(SimPol().TriggerSources().back(), 0);
  EXPECT_EQ(Variable(3, 16, 0), 77);
  bar.m_pSamplingRate->Type("2000");
  EXPECT_DOUBLE_EQ(bar.m_pSamplingRate->GetDouble(), 1050.0);
}

TEST_F(PolarimeterBarsTest, AKX9OffersFourTriggerItemsEndingWithTolvane) {
  Model().SetIdentityKey("MDL", "KX-9");
  ASSERT_EQ(Activate(), 0);
  ASSERT_TRUE(driver->IsModelKX9());
  CPolarimeterSettingsBar bar;
  Attach(bar);
  EXPECT_EQ(TriggerTexts(bar), (std::vector<std::string>{"None", "TTL High", "TTL Low", "Tolvane"}));
  EXPECT_EQ(bar.m_pTrigger->itemData(3).toInt(), 4);
}

TEST_F(PolarimeterBarsTest, StartWorksOnlyInOneshotMode) {
  CPolarimeterSettingsBar unattached;
  Host(unattached);
  EXPECT_FALSE(EnabledByUpdate(unattached, CPolarimeterSettingsBar::kIdStart, unattached.m_pStart));
  ASSERT_EQ(Activate(), 0);
  CPolarimeterSettingsBar bar;
  Attach(bar);
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    Choose(bar, bar.m_pMode, mode, CPolarimeterSettingsBar::kIdMode);
    EXPECT_EQ(device->GetMode(), mode);
    EXPECT_EQ(EnabledByUpdate(bar, CPolarimeterSettingsBar::kIdStart, bar.m_pStart), mode == 2);
  }
  bar.OnCommand(CPolarimeterSettingsBar::kIdStart);
  EXPECT_EQ(device->GetSoftTrigger(), 1);
}

TEST_F(PolarimeterBarsTest, TheSensitivityDialogTakesMillisecondsAndTheDriverKeepsSeconds) {
  ASSERT_EQ(Activate(), 0);
  CPolarimeterSettingsBar bar;
  Attach(bar);
  driver->SetTrigSense(3.0, 0.5);
  m_prompts.PushFormAnswer({IDCANCEL, {}, {}});
  bar.OnCommand(CPolarimeterSettingsBar::kIdSensitivity);
  EXPECT_DOUBLE_EQ(driver->GetTrigSenseTime(), 0.5);
  InputFormAnswer answer;
  answer.fields[0] = "4.5";
  answer.fields[1] = "250";
  m_prompts.PushFormAnswer(answer);
  bar.OnCommand(CPolarimeterSettingsBar::kIdSensitivity);
  EXPECT_DOUBLE_EQ(driver->GetTrigSenseAngle(), 4.5);
  EXPECT_DOUBLE_EQ(driver->GetTrigSenseTime(), 0.25);
  const PromptRecord shown = m_prompts.Requests().back();
  EXPECT_EQ(shown.form.prompt, "Set \"Time Interval\" to 0 to disable edge detection");
  EXPECT_EQ(shown.form.fields[0].text, "3.0");
  EXPECT_EQ(shown.form.fields[1].text, "500.000");
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(PolarimeterBarsTest, EdgeLockGainAndWavelengthReachTheInstrumentAndTheLaser) {
  auto* laser = Listed<SwitchedLaser>();
  ASSERT_EQ(laser->Activate(), 0);
  ASSERT_EQ(Activate(), 0);
  CPolarimeterSettingsBar bar;
  Attach(bar);

  bar.m_pLockToEdges->click();
  EXPECT_EQ(Variable(3, 6, 0), 5);
  bar.UpdateFromDevice(0, 4, 0);
  EXPECT_TRUE(bar.m_pLockToEdges->isChecked());
  bar.m_pLockToEdges->click();
  EXPECT_EQ(Variable(3, 6, 0), 1);

  // Gain edits count only while automatic gain is off.
  ASSERT_EQ(driver->GetAutoGain(), 1);
  const size_t gainWrites = SimPol().GainWrites().size();
  Enter(bar, bar.m_pGain, "6", CPolarimeterSettingsBar::kIdGain);
  EXPECT_EQ(SimPol().GainWrites().size(), gainWrites);
  bar.m_pAutoGain->click();
  EXPECT_EQ(driver->GetAutoGain(), 0);
  Enter(bar, bar.m_pGain, "6", CPolarimeterSettingsBar::kIdGain);
  EXPECT_EQ(SimPol().GainWrites().back(), (std::pair<int32_t, int32_t>{0, 6}));
  bar.m_pGainSpin->Step(-1);
  EXPECT_EQ(SimPol().GainWrites().back(), (std::pair<int32_t, int32_t>{0, 7}));
  bar.m_pAutoGain->click();
  EXPECT_EQ(SimPol().GainWrites().back(), (std::pair<int32_t, int32_t>{0, 0}));

  // Each bound field is written when it is left, by the polarimeter's
  // accessor, as a script's "Set"; a wavelength beyond the instrument's is
  // cut to it in the field.
  Enter(bar, bar.m_pSweepRate, "0.5", CPolarimeterSettingsBar::kIdSweepRate);
  Enter(bar, bar.m_pWavelength, "1310", CPolarimeterSettingsBar::kIdWavelength);
  EXPECT_EQ(SimPol().WavelengthSweeps().back(), (std::pair<float, float>{1310.0f, 0.5f}));
  EXPECT_EQ(Get(*device, "SweepRate"), "0.500");
  EXPECT_EQ(Get(*device, "Wavelength"), "1310.000");
  ASSERT_FALSE(laser->laser->wavelengths.empty());
  EXPECT_EQ(laser->laser->wavelengths.back(), 1310.0);
  bar.m_pTakeFromTLS->click();  // off
  EXPECT_EQ(device->GetFollowTLS(), 0);
  Enter(bar, bar.m_pWavelength, "1320", CPolarimeterSettingsBar::kIdWavelength);
  EXPECT_EQ(laser->laser->wavelengths.back(), 1310.0);
  Enter(bar, bar.m_pWavelength, "2000", CPolarimeterSettingsBar::kIdWavelength);
  EXPECT_EQ(Text(bar.m_pWavelength), "1700.000");
  EXPECT_EQ(Get(*device, "Wavelength"), "1700.000");
  // What a script set shows at the next refresh.
  ASSERT_EQ(Command(*device, "Set Gain,4"), 0);
  ASSERT_EQ(Command(*device, "Set Wavelength,1480"), 0);
  bar.UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(Text(bar.m_pGain), "4");
  EXPECT_FALSE(bar.m_pAutoGain->isChecked());
  EXPECT_EQ(Text(bar.m_pWavelength), "1480.000");
}

// A user in a field of the bar while the live acquisition refreshes it, a
// row per field a user types in (Trace mode, a pre-trigger source: all of
// them shown): the selection survives a refresh, the keys typed over it are
// what the instrument gets at Apply, and a change behind the bar while the
// user is in the field (a script's "Set") waits until it is left. Before, the sampling rate,
// samples and pre-trigger fields took a changed value at once under the
// user's selection, and the next key went behind the new text.
TEST_F(PolarimeterBarsTest, TheFieldTheUserIsInKeepsItsTextThroughRefreshes) {
  ASSERT_EQ(Activate(), 0);
  CPolarimeterSettingsBar bar;
  Attach(bar);
  device->SetMode(CDevicePolarimeter::kModeTrace);
  Model().SetVariable(3, 3, 0, 7);  // "PreTrig TTL High"
  driver->InvalidateSettings();
  ASSERT_NO_FATAL_FAILURE(ShowActive(m_holder));
  const auto read = [&](auto get) {
    return [this, get] {
      driver->InvalidateSettings();
      driver->ReadSettings();
      return static_cast<double>(((*driver).*get)());
    };
  };
  const auto setting = [&](const char* name) { return [this, name] { return std::stod(Get(*device, name)); }; };
  // A script sets the value behind the bar.
  const auto script = [&](const char* name) {
    return [this, name](double value) {
      ASSERT_EQ(Command(*device, "Set " + std::string(name) + "," + FromQString(QString::number(value))), 0);
    };
  };
  const std::function<void()> apply = [&] { bar.OnCommand(CDeviceBarBase::kIdApply); };
  const FieldRow rows[] = {
      {CPolarimeterSettingsBar::kIdSamplingRate, "250.000", read(&CVelkDriverPolarimeter::GetSamplingRate), apply,
       script("SamplingRate"), 200.0, "200.000"},
      {CPolarimeterSettingsBar::kIdSamples, "500", read(&CVelkDriverPolarimeter::GetPostTriggerSamples), apply,
       script("PostTrigSamples"), 300.0, "300"},
      {CPolarimeterSettingsBar::kIdPreTrigger, "64", read(&CVelkDriverPolarimeter::GetPreTriggerSamples), apply,
       script("PreTrigSamples"), 32.0, "32"},
      {CPolarimeterSettingsBar::kIdTraceSensitivity, "0.500", setting("TraceSensitivity"), apply,
       script("TraceSensitivity"), 1.25, "1.250"},
      {CPolarimeterSettingsBar::kIdWavelength, "1310.000", setting("Wavelength"), apply, script("Wavelength"), 1480.0,
       "1480.000"},
  };
  WalkFieldRows(
      rows,
      [&](unsigned id) {
        auto* edit = dynamic_cast<CEditFormat*>(FindControl(&bar, static_cast<int>(id)));
        return edit && edit->isVisible() ? edit : nullptr;
      },
      [&] { bar.UpdateFromDevice(0, kDeviceEventUpdated, 0); }, apply);
}

// A spin click leaves the focus in its field: each step shows there at
// once, over the text typed before it, and the next step goes on from it
// (held back like a refresh, the field kept the first count and every
// click sent the same doubled value).
TEST_F(PolarimeterBarsTest, ASpinStepShowsInTheFieldTheUserIsIn) {
  ASSERT_EQ(Activate(), 0);
  CPolarimeterSettingsBar bar;
  Attach(bar);
  ASSERT_NO_FATAL_FAILURE(ShowActive(m_holder));
  const std::function<void()> refresh = [&] { bar.UpdateFromDevice(0, kDeviceEventUpdated, 0); };
  ASSERT_NO_FATAL_FAILURE(TypeOverTheSelection(*bar.m_pSamples, "300", refresh));
  for (int expected : {600, 1200}) {
    bar.m_pSamplesSpin->Step(-1);
    refresh();
    EXPECT_EQ(Variable(3, 16, 0), expected);
    EXPECT_EQ(Text(bar.m_pSamples), std::to_string(expected));
    EXPECT_TRUE(bar.m_pSamples->hasFocus());
  }
  // Left with nothing typed since: the last step stays.
  bar.OnCommand(CDeviceBarBase::kIdApply);
  EXPECT_EQ(Variable(3, 16, 0), 1200);
  EXPECT_EQ(Text(bar.m_pSamples), "1200");
}

TEST_F(PolarimeterBarsTest, ZeroCalibrationDarkensAShiningLaserForItsDuration) {
  auto* laser = Listed<SwitchedLaser>();
  ASSERT_EQ(laser->Activate(), 0);
  ASSERT_EQ(Activate(), 0);
  CPolarimeterSettingsBar bar;
  Attach(bar);
  const uint32_t before = m_clock.GetTickCount();
  bar.OnCommand(CPolarimeterSettingsBar::kIdZeroCal);
  EXPECT_EQ(SimPol().DarkOperations(), 1);
  EXPECT_EQ(laser->laser->states, (std::vector<int>{0, 1}));
  EXPECT_GE(m_clock.GetTickCount() - before, 100u);
  // A dark laser stays dark.
  laser->laser->state = 0;
  laser->laser->states.clear();
  bar.OnCommand(CPolarimeterSettingsBar::kIdZeroCal);
  EXPECT_EQ(SimPol().DarkOperations(), 2);
  EXPECT_TRUE(laser->laser->states.empty());
}

// Every handler of the three bars, run without a polarimeter behind them.
TEST_F(PolarimeterBarsTest, WithoutAPolarimeterEveryHandlerDoesNothing) {
  TestInstrument other;
  for (CDeviceGeneric* attached : {static_cast<CDeviceGeneric*>(nullptr), static_cast<CDeviceGeneric*>(&other)}) {
    CPolarimeterSettingsBar settings;
    CPolarimeterDebugBar debug;
    CPolarimeterVCSELBar laser;
    for (CDeviceBarBase* bar : {static_cast<CDeviceBarBase*>(&settings), static_cast<CDeviceBarBase*>(&debug),
                                static_cast<CDeviceBarBase*>(&laser)})
      Host(*bar);
    settings.SetDevice(attached);
    laser.SetDevice(attached);
    for (CDeviceBarBase* bar : {static_cast<CDeviceBarBase*>(&settings), static_cast<CDeviceBarBase*>(&debug),
                                static_cast<CDeviceBarBase*>(&laser)})
      bar->RefreshFromDevice();
    settings.m_pSamplingRate->Type("123");
    for (unsigned id : {1012u, 1013u, 1014u, 1018u, 1019u, 1028u, 1030u})
      settings.OnCommand(id, CCmdTarget::kEditKillFocus);
    for (unsigned id : {1016u, 1025u, 1026u, 1032u, 1070u, 1115u, 1307u}) settings.OnCommand(id);
    for (unsigned id : {1017u, 1020u}) settings.OnCommand(id, CCmdTarget::kSelChange);
    for (travo::UpDownControl* spin :
         {settings.m_pGainSpin, settings.m_pRateSpin, settings.m_pSamplesSpin, settings.m_pPreTriggerSpin})
      spin->Step(-1);
    debug.OnCommand(CPolarimeterDebugBar::kIdGetCal);
    debug.OnCommand(CPolarimeterDebugBar::kIdAsymCal);
    laser.m_pActive->click();
    EXPECT_FALSE(laser.m_pActive->isChecked());
    EXPECT_EQ(FromQString(settings.m_pSamplingRate->text()), "123");
    EXPECT_TRUE(debug.GetDebugText().empty());
  }
  EXPECT_TRUE(m_events.DeviceEvents().empty());
  EXPECT_TRUE(m_prompts.Requests().empty());
  EXPECT_TRUE(Model().Writes().empty());
}

TEST_F(PolarimeterBarsTest, DebugMessagesGrowTheTextOnlyWhileAsked) {
  int sent = 0;
  m_usb.Device(0)->instrument->SetHandler(0, 7, 0, [&sent](const sim::SimRequest&) {
    return sim::SimReply::Text("Msg " + std::to_string(sent++) + "\r\n");
  });
  ASSERT_EQ(Activate(), 0);
  m_environment.SetDisplayRate(12.5);
  CPolarimeterDebugBar bar;
  bar.SetOwnerDevice(device);
  EXPECT_EQ(bar.m_bShowByDefault, 0);
  Model().SetVariableFloat(0, 14, 0, 31.25f);
  for (int i = 0; i < 3; ++i) bar.UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(bar.GetDebugText(), "");
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(FromQString(bar.m_pTemperature->text()), "31.250");
  EXPECT_EQ(FromQString(bar.m_pDisplayRate->text()), "12.50");

  bar.m_pGetDebugMessages->setChecked(true);
  bar.UpdateFromDevice(0, 0, 0);
  bar.UpdateFromDevice(0, 4, 0);
  bar.UpdateFromDevice(0, 2, 0);  // not a hint the bar knows
  EXPECT_EQ(bar.GetDebugText(), "Msg 0\r\nMsg 1\r\n");

  // Inactive: nothing is asked and nothing changes.
  device->Deactivate();
  Model().SetVariableFloat(0, 14, 0, 40.0f);
  bar.UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(bar.GetDebugText(), "Msg 0\r\nMsg 1\r\n");
  EXPECT_EQ(FromQString(bar.m_pTemperature->text()), "31.250");
}

TEST_F(PolarimeterBarsTest, AsymmetryCalibrationWithoutDataShowsItsErrorCodeAndGetCalTheMatrix) {
  ASSERT_EQ(Activate(), 0);
  CPolarimeterDebugBar bar;
  bar.SetOwnerDevice(device);
  bar.OnCommand(CPolarimeterDebugBar::kIdAsymCal);
  EXPECT_EQ(bar.GetDebugText().rfind("ErrorCode: 0x607\r\nAsym : ", 0), 0u) << bar.GetDebugText();

  Model().SetVariableFloat(3, 21, 5, 2.5f);  // row 1, column 1
  bar.OnCommand(CPolarimeterDebugBar::kIdGetCal);
  const std::string text = bar.GetDebugText();
  EXPECT_EQ(text.rfind("Asym : ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nPMInv: "), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n     : 0.0000e+00 2.5000e+00 "), std::string::npos) << text;
  EXPECT_NE(text.find("VolumeSize: 0x"), std::string::npos) << text;
}

TEST_F(PolarimeterBarsTest, TheInternalLaserSwitchShowsWhatTheLaserDoes) {
  // Without an internal laser "Active" never shows checked.
  ASSERT_EQ(Activate(), 0);
  CPolarimeterVCSELBar bare;
  Attach(bare);
  bare.m_pActive->click();
  EXPECT_FALSE(bare.m_pActive->isChecked());
  bare.UpdateFromDevice(0, 4, 0);
  EXPECT_FALSE(bare.m_pActive->isChecked());
  device->Deactivate();

  GiveLaser(true);
  ASSERT_EQ(Activate(), 0);
  CPolarimeterVCSELBar bar;
  Attach(bar);
  EXPECT_FALSE(bar.m_pActive->isChecked());
  bar.m_pActive->click();
  EXPECT_EQ(device->GetLaser(), 1);
  EXPECT_TRUE(bar.m_pActive->isChecked());
  EXPECT_EQ(m_events.DeviceEvents().back().mask, 4u);
  bar.m_pActive->click();
  EXPECT_EQ(device->GetLaser(), 0);
}

// The bars as the program makes them: by class name, in the main frame.
TEST_F(PolarimeterBarsTest, TheDeviceMakesItsBarsByClassNameAndTellsTheShownOnes) {
  QMainWindow frame;
  SetBarFrameLocator([&frame] { return &frame; });
  RegisterPanelBars();
  RegisterDeviceBars();
  m_app.SetHasMainFrame(true);
  m_environment.SetDebugSwitch(true);
  GiveLaser(true);
  ASSERT_EQ(Activate(), 0);
  ASSERT_EQ(device->CreateBars(nullptr), 0);
  ASSERT_EQ(device->GetBarCount(), 3);
  EXPECT_EQ(device->GetBar(0)->GetClassName(), "CPolarimeterSettingsBar");
  EXPECT_EQ(device->GetBar(1)->GetClassName(), "CPolarimeterVCSELBar");
  EXPECT_EQ(device->GetBar(2)->GetClassName(), "CPolarimeterDebugBar");
  EXPECT_EQ(device->GetBar(2)->GetDockingFlag(), 0u);

  auto* settings = frame.findChild<CPolarimeterSettingsBar*>();
  auto* debug = frame.findChild<CPolarimeterDebugBar*>();
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->GetOwnerDevice(), device);
  EXPECT_EQ(device->ShowBar(0, 1), 0);
  EXPECT_EQ(device->GetBar(0)->GetCaption(), "Pol. #P9");
  EXPECT_EQ(FromQString(settings->m_pSamplingRate->text()), "10.000");

  // A broadcast "settings changed" reaches the shown bar, not the hidden one.
  int debugRequests = 0;
  m_usb.Device(0)->instrument->SetHandler(0, 7, 0, [&debugRequests](const sim::SimRequest&) {
    ++debugRequests;
    return sim::SimReply::Text("x\r\n");
  });
  debug->m_pGetDebugMessages->setChecked(true);
  Model().SetVariableFloat(3, 7, 0, 25.0f);
  driver->InvalidateSettings();
  device->OnDeviceEvent(nullptr, 4, 0);
  EXPECT_EQ(FromQString(settings->m_pSamplingRate->text()), "25.000");
  EXPECT_EQ(debugRequests, 0);

  device->Deactivate();
  for (const char* name : {"CPolarimeterSettingsBar", "CPolarimeterVCSELBar", "CPolarimeterDebugBar"})
    RegisterBarFactory(name, {});
  SetBarFrameLocator({});
}

}  // namespace
}  // namespace travo::test
