#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "ActionOrder.h"
#include "BarControls.h"
#include "EditFormatLogic.h"
#include "FakeBarDevice.h"
#include "FormattedEdits.h"
#include "PanelBars.h"
#include "PromptHost.h"
#include "QtText.h"
#include "SettingBinding.h"
#include "TestBars.h"
#include "bars/CmdTarget.h"
#include "buttons/XButtonXP.h"
#include "services/AppCounters.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

class DeviceBarBaseTest : public ::testing::Test {
 protected:
  FakeDispatcher dispatcher;
  CommandLog log;
  FakeBarDevice device{log, "Fake", "1"};
  TestBar bar;

  void SetUp() override { bar.SetDevice(&device); }
  void SetState(const char* busy, const char* canLog, const char* logging) {
    auto& table = dispatcher.m_properties["Fake1"];
    table["Busy"] = busy;
    table["CanLog"] = canLog;
    table["IsLogging"] = logging;
  }
};

TEST_F(DeviceBarBaseTest, PropertyOperationsSendTheirTextsToTheTargetName) {
  dispatcher.m_properties["Fake1"] = {{"Power", "2.5"}, {"Busy", "1"}, {"Name", "abc"}};
  struct Case {
    std::function<void()> run;
    const char* sent;
  } cases[] = {
      {[&] { EXPECT_EQ(bar.SetPropertyDouble("Wavelength", 1550), 0); }, "Fake1: Fake1 Set Wavelength,1.550000e+03"},
      {[&] { EXPECT_EQ(bar.SetPropertyDouble("Offset", -0.125), 0); }, "Fake1: Fake1 Set Offset,-1.250000e-01"},
      {[&] { EXPECT_EQ(bar.SetPropertyInt("Mode", -3), 0); }, "Fake1: Fake1 Set Mode,-3"},
      {[&] { EXPECT_EQ(bar.SetProperty("Label", "a b"), 0); }, "Fake1: Fake1 Set Label,a b"},
      {[&] { EXPECT_DOUBLE_EQ(bar.GetPropertyDouble("Power", 9), 2.5); }, "Fake1: Fake1 Get Power"},
      {[&] { EXPECT_EQ(bar.GetPropertyInt("Busy", 0), 1); }, "Fake1: Fake1 Get Busy"},
      {[&] { EXPECT_EQ(bar.GetPropertyString("Name", "x"), "abc"); }, "Fake1: Fake1 Get Name"},
      {[&] { bar.OnProperties(); }, "Fake1: Fake1 PropertiesDialog"},
  };
  for (const Case& c : cases) {
    log.clear();
    c.run();
    EXPECT_EQ(log, CommandLog{c.sent});
  }
}

TEST_F(DeviceBarBaseTest, UnansweredReadsGiveTheDefault) {
  EXPECT_EQ(bar.GetPropertyString("Unknown", "fallback"), "fallback");
  EXPECT_EQ(bar.GetPropertyString("Unknown"), "");
  EXPECT_EQ(bar.GetPropertyInt("Unknown", 7), 7);
  EXPECT_DOUBLE_EQ(bar.GetPropertyDouble("Unknown", 1.5), 1.5);
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(DeviceBarBaseTest, NothingIsSentWhileTheTargetSendsACommandOfItsOwn) {
  dispatcher.m_properties["Fake1"]["Busy"] = "1";
  dispatcher.m_properties["Fake1"]["Name"] = "abc";
  bool inside = false;
  dispatcher.m_onCommand = [&](const std::string&, const std::string& command) {
    if (command != "Go" || inside) return;
    inside = true;
    ASSERT_GT(device.GetOutgoingCommandDepth(), 0);
    EXPECT_EQ(bar.GetPropertyInt("Busy", 0), 0);
    EXPECT_DOUBLE_EQ(bar.GetPropertyDouble("Busy", 4.0), 4.0);
    EXPECT_EQ(bar.GetPropertyString("Name", "d"), "d");
    EXPECT_EQ(bar.GetPropertyString("Name"), "");
    EXPECT_EQ(bar.SetPropertyInt("Mode", 2), 17);
    EXPECT_EQ(bar.SetPropertyDouble("Mode", 2), 17);
    EXPECT_EQ(bar.SetProperty("Mode", "2"), 17);
    bar.OnProperties();
  };
  device.SendDeviceCommand("Fake1", "Go");
  EXPECT_TRUE(inside);
  EXPECT_EQ(log, CommandLog{"Fake1: Fake1 Go"});
}

TEST_F(DeviceBarBaseTest, WithoutDeviceOrTargetNothingIsSent) {
  TestBar lonely;
  EXPECT_EQ(lonely.GetCommandTarget(), nullptr);
  EXPECT_EQ(lonely.GetTargetName(), "");
  EXPECT_EQ(lonely.GetPropertyInt("Busy", 3), 3);
  EXPECT_EQ(lonely.GetPropertyString("Name", "d"), "d");
  EXPECT_EQ(lonely.GetPropertyString("Name"), "");
  EXPECT_EQ(lonely.SetPropertyInt("Mode", 1), 17);
  EXPECT_EQ(lonely.SetProperty("Mode", "1"), 17);
  lonely.OnProperties();
  lonely.OnExit();
  lonely.OnHelp();
  EXPECT_FALSE(lonely.UpdateDeviceState());
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(dispatcher.m_app.AppCalls().empty());
}

TEST_F(DeviceBarBaseTest, ACommandTargetSendsEverythingToItsName) {
  FakeBarDevice relay(log, "Relay", "2");
  bar.SetCommandTarget("Peer7", &relay);
  EXPECT_EQ(bar.GetCommandTarget(), &relay);
  EXPECT_EQ(bar.GetTargetName(), "Peer7");
  dispatcher.m_properties["Peer7"] = {{"Busy", "1"}, {"CanLog", "1"}, {"IsLogging", "0"}};

  bar.SetPropertyDouble("Wavelength", 1550);
  bar.OnProperties();
  EXPECT_TRUE(bar.UpdateDeviceState());
  EXPECT_EQ(log, (CommandLog{"Relay2: Peer7 Set Wavelength,1.550000e+03", "Relay2: Peer7 PropertiesDialog",
                             "Relay2: Peer7 Get Busy", "Relay2: Peer7 Get CanLog", "Relay2: Peer7 Get IsLogging"}));
  EXPECT_EQ(bar.m_bBusy, 1);
  EXPECT_EQ(bar.m_bCanLog, 1);

  // Whether the state can be read is still the attached device's business.
  log.clear();
  device.m_active = false;
  EXPECT_FALSE(bar.UpdateDeviceState());
  EXPECT_TRUE(log.empty());
}

TEST_F(DeviceBarBaseTest, DeviceStateIsReadOnlyFromAnActiveDevice) {
  SetState("1", "1", "1");
  ASSERT_TRUE(bar.UpdateDeviceState());
  EXPECT_EQ(log, (CommandLog{"Fake1: Fake1 Get Busy", "Fake1: Fake1 Get CanLog", "Fake1: Fake1 Get IsLogging"}));
  EXPECT_EQ(bar.m_bBusy + bar.m_bCanLog + bar.m_bIsLogging, 3);

  // Inactive: the flags keep their last values.
  SetState("0", "0", "0");
  device.m_active = false;
  log.clear();
  EXPECT_FALSE(bar.UpdateDeviceState());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(bar.m_bBusy + bar.m_bCanLog + bar.m_bIsLogging, 3);
}

TEST_F(DeviceBarBaseTest, CommandUiRulesFollowTheDeviceState) {
  struct Case {
    bool active;
    const char* busy;
    bool changed;    // the rules touched the control at all
    bool notBusyOn;  // OnUpdateNotBusy's answer
    bool busyOn;     // OnUpdateBusy's answer
  } cases[] = {
      {true, "0", true, true, false},
      {true, "1", true, false, true},
      {false, "1", false, true, true},  // left as they are
  };
  for (const Case& c : cases) {
    device.m_active = c.active;
    SetState(c.busy, "0", "0");
    CCmdUI notBusy(CDeviceBarBase::kIdProperties), busy(1400), always(CDeviceBarBase::kIdExit);
    bar.OnUpdateNotBusy(&notBusy);
    bar.OnUpdateBusy(&busy);
    bar.OnUpdateEnable(&always);
    EXPECT_EQ(notBusy.m_bEnableChanged, c.changed) << c.busy;
    EXPECT_EQ(notBusy.m_enabled, c.notBusyOn) << c.busy;
    EXPECT_EQ(busy.m_enabled, c.busyOn) << c.busy;
    EXPECT_TRUE(always.m_bEnableChanged && always.m_enabled);
  }
}

TEST_F(DeviceBarBaseTest, DataLogButtonFollowsCanLogAndLogging) {
  CXButtonXP* button = bar.GetButton(CDeviceBarBase::kIdDataLog);
  ASSERT_NE(button, nullptr);
  button->setText("Log");
  struct Case {
    const char* canLog;
    const char* logging;
    bool enabled;
    const char* caption;
  } cases[] = {
      {"0", "0", false, "Log"},  // no caption change without CanLog
      {"1", "0", true, "Start Logging"},
      {"1", "1", true, "Stop Logging"},
      {"0", "1", false, "Stop Logging"},
  };
  for (const Case& c : cases) {
    SetState("0", c.canLog, c.logging);
    CCmdUI ui(CDeviceBarBase::kIdDataLog);
    bar.OnUpdateDataLog(&ui);
    EXPECT_EQ(ui.m_enabled, c.enabled) << c.canLog << c.logging;
    EXPECT_EQ(button->text().toStdString(), c.caption);
  }
}

// Records the open message-box count each box is shown with.
class CountingPromptHost : public ScriptedPromptHost {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    countsSeen.push_back(AppCounters().GetMessageBoxCount());
    return ScriptedPromptHost::MessageBox(text, caption, flags);
  }
  std::vector<int> countsSeen;
};

TEST_F(DeviceBarBaseTest, DataLogStartsStopsOrOnlyMarksBusy) {
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters(counters);
  CountingPromptHost prompts;
  ScopedPromptHost scopedPrompts(prompts);

  struct Case {
    const char* canLog;
    const char* logging;
    int startStatus;
    const char* call;  // the logging call made, or none
    bool box;
  } cases[] = {
      {"0", "0", 0, nullptr, false},
      {"1", "0", 0, "Fake1: StartLogging", false},
      {"1", "1", 0, "Fake1: StopLogging", false},
      {"1", "0", 87, "Fake1: StartLogging", true},
  };
  for (const Case& c : cases) {
    SetState("0", c.canLog, c.logging);
    device.m_startLoggingStatus = c.startStatus;
    bar.m_bBusy = 0;
    log.clear();
    bar.OnDataLog();
    EXPECT_EQ(bar.m_bBusy, 1);
    CommandLog calls;
    for (const std::string& line : log)
      if (line.find(" Get ") == std::string::npos) calls.push_back(line);
    EXPECT_EQ(calls, c.call ? CommandLog{c.call} : CommandLog{}) << c.canLog << c.logging;
  }
  const auto boxes = prompts.Requests();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("Could not start logging\r", 0), 0u) << boxes[0].text;
  EXPECT_EQ(prompts.countsSeen, std::vector<int>{1});
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);

  // An inactive device: nothing at all, not even Busy.
  device.m_active = false;
  bar.m_bBusy = 0;
  bar.OnDataLog();
  EXPECT_EQ(bar.m_bBusy, 0);
}

TEST_F(DeviceBarBaseTest, HelpAndExitActOnTheAttachedDevice) {
  bar.OnHelp();
  EXPECT_EQ(log, CommandLog{"Fake1: ShowHelp"});
  bar.OnExit();
  EXPECT_EQ(dispatcher.m_app.GetCurrentDevice(), &device);
  const auto calls = dispatcher.m_app.AppCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "OnDeactivate");
}

TEST_F(DeviceBarBaseTest, AttachingAnApplicationRefreshesAndAppliesTheBar) {
  TestBar plain;
  plain.SetDevice(&device);
  EXPECT_TRUE(plain.m_calls.empty());
  EXPECT_EQ(plain.GetDevice(), &device);
  EXPECT_EQ(plain.GetTargetName(), "Fake1");

  FakeBarDevice application(log, "App", "3");
  application.m_category = CDeviceGeneric::kCategoryApplication;
  TestBar appBar;
  appBar.SetDevice(&application);
  EXPECT_EQ(appBar.m_calls, (std::vector<std::string>{"UpdateFromDevice 0,0,0", "UpdateData 0", "OnDeviceAttached"}));
}

TEST_F(DeviceBarBaseTest, ATemplateWithoutPropertiesOrDataLogBindsNothingForThem) {
  TestBar small(CDeviceBarBase::kButtonExit | CDeviceBarBase::kButtonApply);
  small.SetDevice(&device);
  EXPECT_EQ(small.GetButton(CDeviceBarBase::kIdProperties), nullptr);
  EXPECT_EQ(small.GetButton(CDeviceBarBase::kIdDataLog), nullptr);
  EXPECT_EQ(small.GetButton(CDeviceBarBase::kIdHelp), nullptr);
  ASSERT_NE(small.GetButton(CDeviceBarBase::kIdExit), nullptr);
  ASSERT_NE(small.GetButton(CDeviceBarBase::kIdApply), nullptr);

  QMainWindow frame;
  auto owned = std::make_unique<TestBar>(CDeviceBarBase::kButtonExit | CDeviceBarBase::kButtonApply);
  TestBar* hosted = owned.get();
  hosted->SetDevice(&device);
  auto holder = MakeDeviceBarHolder(std::move(owned), "Small", 0xE901, &frame);
  ASSERT_NE(holder, nullptr);
  frame.show();
  holder->Show(true);
  SetState("1", "1", "0");
  log.clear();
  cdxCDynamicBar::IdleUpdateBars(&frame, nullptr, false);
  // Exit only needs "enabled"; no state is read for absent buttons.
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(hosted->GetButton(CDeviceBarBase::kIdExit)->Icon().isNull());
  EXPECT_FALSE(hosted->GetButton(CDeviceBarBase::kIdApply)->Icon().isNull());
}

TEST_F(DeviceBarBaseTest, TheIdlePassAndClicksOfAHostedBar) {
  QMainWindow frame;
  auto owned = std::make_unique<TestBar>();
  TestBar* hosted = owned.get();
  hosted->SetDevice(&device);
  auto holder = MakeDeviceBarHolder(std::move(owned), "Full", 0xE902, &frame);
  ASSERT_NE(holder, nullptr);
  frame.show();
  holder->Show(true);
  CXButtonXP* properties = hosted->GetButton(CDeviceBarBase::kIdProperties);
  CXButtonXP* dataLog = hosted->GetButton(CDeviceBarBase::kIdDataLog);
  ASSERT_TRUE(properties && dataLog);
  for (unsigned id : {CDeviceBarBase::kIdExit, CDeviceBarBase::kIdHelp, CDeviceBarBase::kIdProperties})
    EXPECT_FALSE(hosted->GetButton(id)->Icon().isNull()) << id;

  SetState("1", "0", "0");
  cdxCDynamicBar::IdleUpdateBars(&frame, nullptr, false);
  EXPECT_FALSE(properties->isEnabled());
  EXPECT_FALSE(dataLog->isEnabled());

  SetState("0", "1", "0");
  cdxCDynamicBar::IdleUpdateBars(&frame, nullptr, false);
  EXPECT_TRUE(properties->isEnabled());
  EXPECT_TRUE(dataLog->isEnabled());
  EXPECT_EQ(dataLog->text(), "Start Logging");

  log.clear();
  QTest::mouseClick(properties, Qt::LeftButton);
  EXPECT_EQ(log, CommandLog{"Fake1: Fake1 PropertiesDialog"});
  QTest::mouseClick(hosted->GetButton(CDeviceBarBase::kIdExit), Qt::LeftButton);
  EXPECT_EQ(dispatcher.m_app.AppCalls().back(), "OnDeactivate");

  // Enter, Escape and a close request leave the bar open.
  QTest::keyClick(hosted, Qt::Key_Escape);
  QTest::keyClick(hosted, Qt::Key_Return);
  hosted->close();
  EXPECT_TRUE(hosted->isVisible());
  EXPECT_TRUE(holder->IsShown());
}

// A bar bound to three settings of a stand-in application that notes each
// Set it carries out, as an application does.
class OrderedBar : public CDeviceBarBase {
 public:
  enum : unsigned { kStart = 1029, kLambdaLog = 1072, kResolution = 1175 };
  static constexpr bar::Binding kBindings[] = {
      {&setting::kWavelengthStart, kStart, "Start Wavelength", bar::Field::kNumber, bar::kLaserWavelengths},
      {&setting::kUseLambdaLog, kLambdaLog, "Use LLOG", bar::Field::kCheck},
      {&setting::kResolution, kResolution, "Resolution", bar::Field::kChoice, {}, "NRResolution"},
  };

  OrderedBar() : CDeviceBarBase(901) {
    resize(400, 120);
    start = PlaceControl(new CEditFormat("%.3f", this), kStart, QRect(4, 4, 80, 22));
    lambdaLog = PlaceControl(new QCheckBox(QStringLiteral("Use LLOG"), this), kLambdaLog, QRect(4, 30, 80, 22));
    resolution = PlaceControl(new CFormatCombo("%.3f", this), kResolution, QRect(4, 56, 80, 22));
    resolution->AddValueText(0.0, "Highest");
    resolution->AddValue(1.0);
    resolution->AddValue(2.0);
    Bind(kBindings);
  }

  CEditFormat* start = nullptr;
  QCheckBox* lambdaLog = nullptr;
  CFormatCombo* resolution = nullptr;
};

class BarActionOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher.m_onCommand = [this](const std::string&, const std::string& command) {
      if (command.rfind("Set ", 0) != 0) return;
      const std::string rest = command.substr(4);
      const std::string name = rest.substr(0, rest.find(','));
      // Carried out and noted, as the application's "Set" is; the written
      // resolution is read under its own name.
      if (noting) NoteSettingSet(static_cast<CDeviceGeneric*>(&device), name);
      if (name == "NRResolution") table()["Resolution"] = rest.substr(rest.find(',') + 1);
    };
    table() = {{"WavelengthStart", "1523"}, {"UseLambdaLog", "0"}, {"Resolution", "0"}, {"NRResolution", "0"}};
    bar.SetDevice(&device);
    bar.ShowBound();
  }
  std::map<std::string, std::string>& table() { return dispatcher.m_properties["Fake1"]; }
  // A script's "Set" over the command server, carried out at once; the
  // bar's refresh comes when ShowBound runs.
  void ScriptSets(const std::string& name, const std::string& value) {
    ASSERT_EQ(device.SendDeviceCommand("Fake1", "Set " + name + "," + value), 0);
  }
  // What the user does: typing (the edit's text is no value shown), a
  // click, a pick in the list (also of the item it shows).
  void Type(const char* text) { static_cast<QLineEdit*>(bar.start)->setText(QString::fromLatin1(text)); }
  void Click() { bar.lambdaLog->click(); }
  void Pick(const char* item) {
    const int index = bar.resolution->findText(QString::fromLatin1(item));
    ASSERT_GE(index, 0);
    bar.resolution->setCurrentIndex(index);
    emit bar.resolution->activated(index);
  }
  // The status line's last text since the last call of Heard.
  std::string Said() const {
    const auto texts = status.StatusTexts();
    return texts.size() > heard ? texts.back().text : "";
  }
  void Heard() { heard = status.StatusTexts().size(); }

  size_t heard = 0;
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  FakeDispatcher dispatcher;
  CommandLog log;
  FakeBarDevice device{log, "Fake", "1"};
  OrderedBar bar;
  bool noting = true;
};

// Whichever of a script's Set and the user's action came last is what the
// field shows after the refresh and what the application holds after the
// bar writes, however late the refresh arrives and whether or not the
// value changed.
TEST_F(BarActionOrderTest, TheLaterOfAScriptsSetAndTheUsersActionWins) {
  struct Case {
    const char* story;
    std::function<void()> act;
    const char* name;  // the setting as "Get" reads it
    const char* shows;
    const char* holds;
    const char* told;  // the status line's start, "" for none
  };
  const Case cases[] = {
      {"set, then typed before the refresh",
       [&] {
         ScriptSets("WavelengthStart", "1500");
         Type("1510");
       },
       "WavelengthStart", "1510", "1510", ""},
      {"typed, then set",
       [&] {
         Type("1510");
         ScriptSets("WavelengthStart", "1500");
       },
       "WavelengthStart", "1500.000", "1500", "Start Wavelength now shows 1500.000 nm"},
      {"typed, then set to the value shown",
       [&] {
         Type("1510");
         ScriptSets("WavelengthStart", "1523");
       },
       "WavelengthStart", "1523.000", "1523", "Start Wavelength now shows 1523.000 nm"},
      {"set, then the item shown picked before the refresh",
       [&] {
         ScriptSets("NRResolution", "1");
         Pick("Highest");
       },
       "Resolution", "Highest", "0", ""},
      {"picked, then set",
       [&] {
         Pick("2.000");
         ScriptSets("NRResolution", "1");
       },
       "Resolution", "1.000", "1", "Resolution now shows 1.000"},
      {"clicked, then set to the value shown",
       [&] {
         Click();
         ScriptSets("UseLambdaLog", "0");
       },
       "UseLambdaLog", "off", "0", "Use LLOG now shows off"},
      {"set, then clicked back to the value shown before the refresh",
       [&] {
         ScriptSets("UseLambdaLog", "1");
         Click();
         Click();
       },
       "UseLambdaLog", "off", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    table() = {{"WavelengthStart", "1523"}, {"UseLambdaLog", "0"}, {"Resolution", "0"}, {"NRResolution", "0"}};
    bar.ShowBound();
    Heard();
    c.act();
    bar.ShowBound();  // the refresh of the script's Set arrives
    const std::string shows = c.name == std::string("WavelengthStart") ? FromQString(bar.start->text())
                              : c.name == std::string("Resolution")    ? FromQString(bar.resolution->currentText())
                                                                       : (bar.lambdaLog->isChecked() ? "on" : "off");
    EXPECT_EQ(shows, c.shows);
    if (*c.told) {
      EXPECT_EQ(Said().rfind(c.told, 0), 0u) << Said();
    } else {
      EXPECT_EQ(Said(), "");
    }
    bar.WriteBound();  // Apply
    EXPECT_EQ(ParseDisplayDouble(table()[c.name]), std::atof(c.holds)) << table()[c.name];
  }
}

// What the program does to a box or a list (a state set, a list filled
// anew, an item selected) is no change of the user's, as a text the
// program shows in an edit is no typing: nothing is written, and the next
// refresh shows the application's value without a word.
TEST_F(BarActionOrderTest, TheProgramsOwnChangesOfABoxOrAListAreNoUsers) {
  bar.lambdaLog->setChecked(true);
  bar.resolution->ResetItems();
  bar.resolution->AddValueText(0.0, "Highest");
  for (double step : {1.0, 2.0}) bar.resolution->AddValue(step);
  bar.resolution->setCurrentIndex(2);
  Heard();
  bar.WriteBound();
  EXPECT_EQ(table()["UseLambdaLog"], "0");
  EXPECT_EQ(table()["NRResolution"], "0");
  bar.ShowBound();
  EXPECT_FALSE(bar.lambdaLog->isChecked());
  EXPECT_EQ(FromQString(bar.resolution->currentText()), "Highest");
  EXPECT_EQ(Said(), "");
}

// The field's range cuts what the user types, never what the application
// holds: a script's value beyond it is shown as held and not written back
// cut (the stepped bar showed 2.00 for a Sampling Period of 0.5 ms).
TEST_F(BarActionOrderTest, AScriptsValueBeyondTheFieldsRangeIsShownAsHeld) {
  ScriptSets("WavelengthStart", "1750.25");
  bar.ShowBound();
  EXPECT_EQ(FromQString(bar.start->text()), "1750.250");
  EXPECT_FALSE(bar.start->IsEdited());
  bar.WriteBound();
  EXPECT_EQ(table()["WavelengthStart"], "1750.25");
}

// The field the user is in: a refresh (a run's live update) leaves its text
// and selection, so that what is typed over the selection is what goes in;
// what a command set meanwhile shows when the user leaves the field, by
// the order of the two actions, and a write while the user is still in it
// weighs them the same way.
TEST_F(BarActionOrderTest, AFieldTheUserIsInKeepsItsTextUntilLeft) {
  bar.show();
  bar.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
  struct Case {
    const char* story;
    const char* before;  // a script's Set before the typing, "" for none
    const char* typed;   // "" for none
    const char* after;   // a script's Set after the typing, "" for none
    bool leaves;         // the focus leaves before the bar writes
    const char* shows;   // after the leave (or the write)
    const char* holds;
    const char* told;  // the status line's start, "" for none
  };
  const Case cases[] = {
      {"typed over the selection", "", "1510", "", true, "1510.000", "1510", ""},
      {"set while the user is in it, nothing typed", "1500", "", "", true, "1500.000", "1500", ""},
      {"set, then typed", "1500", "1510", "", true, "1510.000", "1510", ""},
      {"typed, then set", "", "1510", "1500", true, "1500.000", "1500", "Start Wavelength now shows 1500.000 nm"},
      {"typed, then set, written before leaving", "", "1510", "1500", false, "1500.000", "1500",
       "Start Wavelength now shows 1500.000 nm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    table()["WavelengthStart"] = "1523";
    bar.lambdaLog->setFocus();
    bar.ShowBound();
    ASSERT_EQ(FromQString(bar.start->text()), "1523.000");
    Heard();
    bar.start->setFocus();
    ASSERT_TRUE(bar.start->hasFocus());
    bar.start->selectAll();
    if (*c.before) ScriptSets("WavelengthStart", c.before);
    bar.ShowBound();  // the live update
    EXPECT_EQ(FromQString(bar.start->selectedText()), "1523.000");
    if (*c.typed) QTest::keyClicks(bar.start, c.typed);
    if (*c.after) ScriptSets("WavelengthStart", c.after);
    bar.ShowBound();
    EXPECT_EQ(FromQString(bar.start->text()), *c.typed ? c.typed : "1523.000") << "a refresh changed the field in use";
    if (c.leaves) bar.lambdaLog->setFocus();
    bar.WriteBound();  // Apply
    EXPECT_EQ(FromQString(bar.start->text()), c.shows);
    EXPECT_EQ(ParseDisplayDouble(table()["WavelengthStart"]), std::atof(c.holds));
    if (*c.told) {
      EXPECT_EQ(Said().rfind(c.told, 0), 0u) << Said();
    } else {
      EXPECT_EQ(Said(), "");
    }
  }
}

// An application that does not note its Sets (a peer's, seen through a
// remote client) gives no order: a value changed since it was shown is
// taken as the later action, and one that did not change leaves the typing.
TEST_F(BarActionOrderTest, WithoutAnOrderAChangedValueIsTheLaterAction) {
  FakeBarDevice peer{log, "Remote", "1"};
  dispatcher.m_properties["Peer2"] = table();
  noting = false;
  bar.SetCommandTarget("Peer2", &peer);
  bar.ShowBound();
  Type("1510");
  bar.ShowBound();
  EXPECT_EQ(FromQString(bar.start->text()), "1510");
  dispatcher.m_properties["Peer2"]["WavelengthStart"] = "1500";
  bar.ShowBound();
  EXPECT_EQ(FromQString(bar.start->text()), "1500.000");
  EXPECT_EQ(Said().rfind("Start Wavelength now shows 1500.000 nm", 0), 0u) << Said();
}

}  // namespace
}  // namespace travo::test
