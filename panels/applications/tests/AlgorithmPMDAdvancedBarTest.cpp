// The swept PMD/PDL bar offscreen against a stand-in application that
// answers "Get" from a table, stores "Set" and records every command the bar
// sends, in order. A picture of the bar stays in build/test-artifacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDAdvancedBar.h"
#include "Clock.h"
#include "DeviceGeneric.h"
#include "FormattedEdits.h"
#include "PolarimeterSettingsBar.h"
#include "QtText.h"
#include "layout/ControlId.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

using Bar = CAlgorithmPMDAdvancedBar;

// A measurement application as the bar sees it through the command road.
class FakeApplication : public CDeviceGeneric {
 public:
  FakeApplication(const std::string& name, const std::string& digits) {
    m_DeviceName = name;
    SetTargetName(digits);
  }
  bool IsActive() override { return true; }
  int GetDeviceCategory() override { return kCategoryApplication; }
  int SendDeviceCommandRaw(const std::string& target, const std::string& command, std::string& reply) override {
    log.push_back(command);
    targets.push_back(target);
    if (command.rfind("Get ", 0) == 0) {
      auto it = properties.find(command.substr(4));
      if (it == properties.end()) return 17;
      reply = it->second;
      return 0;
    }
    if (command.rfind("Set ", 0) == 0) {
      const std::string rest = command.substr(4);
      const size_t comma = rest.find(',');
      std::string value = rest.substr(comma + 1);
      // The application answers the level words capitalised.
      if (rest.substr(0, comma) == "DynamicRange" && !value.empty()) value[0] = static_cast<char>(toupper(value[0]));
      properties[rest.substr(0, comma)] = value;
      return 0;
    }
    if (command == "Validate" && onValidate) onValidate();
    if (command == "ClearReference" && onClearReference) onClearReference();
    return 0;
  }
  // Everything but the reads.
  std::vector<std::string> Actions() const {
    std::vector<std::string> actions;
    for (const std::string& command : log)
      if (command.rfind("Get ", 0) != 0) actions.push_back(command);
    return actions;
  }
  bool Sent(const std::string& command) const { return std::find(log.begin(), log.end(), command) != log.end(); }
  bool SentPrefix(const std::string& prefix) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }

  std::map<std::string, std::string> properties;
  std::vector<std::string> log;
  std::vector<std::string> targets;
  std::function<void()> onValidate;
  std::function<void()> onClearReference;
};

class PMDAdvancedBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.properties = {
        {"Active", "1"},
        {"WavelengthStart", "1520"},
        {"WavelengthStop", "1580"},
        {"WavelengthStep", "0.5"},
        {"SweepSpeeds", "5;10;20;40"},
        {"SweepRate", "40"},
        {"Resolution", "0.1"},
        {"AutoResolution", "0"},
        {"PowerResolution", "0.005"},
        {"TLSPower", "2"},
        {"DynamicRange", "Med"},
        {"SamplingPeriod", "10"},
        {"SamplingTime", "2.5"},
        {"SamplingTimeRef", "1.5"},
        {"ExtHoldOff", "100"},
        {"AutoGain", "0"},
        {"CurrentGain", "3"},
        {"UseLambdaLog", "1"},
        {"UseExternalTrigger", "0"},
        {"References", "refA;refB"},
        {"UseReference", "0"},
        {"ReferenceIdx", "0"},
        {"Busy", "0"},
        {"CanReference", "1"},
        {"CanLivePower", "1"},
        {"CanAdjust_CurrentGain", "1"},
    };
    holder.resize(1060, 260);
    bar = new Bar();
    bar->CreateInBar(&holder);
  }
  void TearDown() override { delete bar; }

  // Attached as the application attaches its own bar, then shown.
  void Attach(const char* storedName = nullptr) {
    if (storedName) bar->SetCommandTarget(storedName, nullptr);
    bar->SetDevice(&app);
    attachLog = app.log;
    bar->RefreshFromDevice();
    app.log.clear();
  }
  QWidget* Control(unsigned id) { return FindControl(bar, static_cast<int>(id)); }
  std::string Text(CEditFormat* edit) { return FromQString(edit->text()); }
  void Type(CEditFormat* edit, const char* text) { edit->Type(text); }
  void Click(unsigned id) { bar->OnCommand(id); }
  void Choose(CFormatCombo* list, int index, unsigned id) {
    list->Pick(index);
    bar->OnCommand(id, CCmdTarget::kSelChange);
  }
  void IdlePass() { bar->UpdateControlsFromTarget(nullptr, false); }

  FakeClock clock{100000};
  ScopedClock scopedClock{clock};
  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  FakeApplication app{"CompTest", "1"};
  QWidget holder;
  Bar* bar = nullptr;
  std::vector<std::string> attachLog;
};

// Apply writes what the user changed since the bar last read the
// application, validates and shows what the application kept: a value the
// application took meanwhile by another road (a script's "Set") is not
// overwritten by the field that still shows the one before.
TEST_F(PMDAdvancedBarTest, ApplyWritesWhatTheUserChangedValidatesAndShowsWhatTheApplicationKept) {
  Attach();
  // Attaching applies at once: every field shows the application's value,
  // so nothing is written.
  EXPECT_NE(std::find(attachLog.begin(), attachLog.end(), "Validate"), attachLog.end());
  for (const std::string& command : attachLog) EXPECT_NE(command.rfind("Set ", 0), 0u) << command;
  app.properties["WavelengthStop"] = "1590";
  Type(bar->m_editWavelengthStart, "1525");
  bar->m_comboSweepRate->Pick(0);
  TickAsUser(bar->m_checkExternalTrigger, true);
  app.onValidate = [this] { app.properties["WavelengthStart"] = "1530"; };
  Click(Bar::kIdApply);
  const std::vector<std::string> expected = {
      "Set UseExternalTrigger,1",
      "Set WavelengthStart,1.525000e+03",
      "Set SweepRate,5.000000e+00",
      "Validate",
      "UpdateState",
  };
  std::vector<std::string> actions = app.Actions();
  ASSERT_GE(actions.size(), expected.size() - 1);
  actions.resize(expected.size() - 1);
  EXPECT_EQ(actions, std::vector<std::string>(expected.begin(), expected.end() - 1));
  EXPECT_EQ(app.log.front(), "Get Active");
  // Everything was addressed to the application's own name.
  for (const std::string& target : app.targets) EXPECT_EQ(target, "CompTest1");
  // Read back after "Validate": the corrected start and the stop set
  // meanwhile are shown.
  EXPECT_EQ(Text(bar->m_editWavelengthStart), "1530.000");
  EXPECT_EQ(Text(bar->m_editWavelengthStop), "1590.000");
  EXPECT_EQ(FromQString(bar->m_comboSweepRate->currentText()), "5.0");
  EXPECT_EQ(FromQString(bar->m_comboDynamicRange->currentText()), "Med");
  EXPECT_EQ(Text(bar->m_editTLSPower), "3.01");
  EXPECT_EQ(Text(bar->m_editCurrentGain), "3");

  // An inactive application keeps its own values: nothing is written.
  app.properties["Active"] = "0";
  app.log.clear();
  Click(Bar::kIdApply);
  EXPECT_EQ(app.log, std::vector<std::string>{"Get Active"});

  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  holder.show();
  EXPECT_TRUE(holder.grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/PMDAdvancedBar.png")));
}

// A script's rates between the list's steps: the list offers the one the
// application holds beside its steps, never the ones held before. The
// dynamic input SOP is the kind's and read only: shown, greyed while the
// application says it cannot be adjusted, never written.
TEST_F(PMDAdvancedBarTest, TheListsOfferOneHeldValueAndTheDynamicSOPIsOnlyShown) {
  app.properties["UseDynSOP"] = "1";
  Attach("SOPSweep1");
  auto items = [](CFormatCombo* list) {
    std::vector<std::string> all;
    for (int i = 0; i < list->count(); ++i) all.push_back(FromQString(list->itemText(i)));
    return all;
  };
  for (const char* rate : {"25", "35"}) {
    app.properties["SweepRate"] = rate;
    bar->UpdateFromDevice(0, 4, 0);
  }
  EXPECT_EQ(items(bar->m_comboSweepRate), (std::vector<std::string>{"5.0", "10.0", "20.0", "35.0", "40.0"}));
  EXPECT_EQ(FromQString(bar->m_comboSweepRate->currentText()), "35.0");
  app.properties["SweepRate"] = "20";
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(items(bar->m_comboSweepRate), (std::vector<std::string>{"5.0", "10.0", "20.0", "40.0"}));
  EXPECT_FALSE(bar->m_comboSweepRate->IsPicked()) << "shown by the program";

  EXPECT_TRUE(bar->m_checkUseDynSOP->isChecked());
  EXPECT_FALSE(bar->m_checkUseDynSOP->isEnabled()) << "no CanAdjust_UseDynSOP";
  app.properties["CanAdjust_UseDynSOP"] = "1";
  app.properties["UseDynSOP"] = "0";
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_TRUE(bar->m_checkUseDynSOP->isEnabled());
  EXPECT_FALSE(bar->m_checkUseDynSOP->isChecked());
  TickAsUser(bar->m_checkUseDynSOP, true);
  app.log.clear();
  Click(Bar::kIdApply);
  EXPECT_FALSE(app.SentPrefix("Set UseDynSOP")) << "a read-only property is not written";
  EXPECT_FALSE(bar->m_checkUseDynSOP->isChecked()) << "the application's value shows";
}

// Docked across a wide frame the dialog is stretched: the buttons at the
// foot of the Control group stay inside their group, and the live-power
// row goes down with the standard buttons at the bottom edge.
TEST_F(PMDAdvancedBarTest, AWideBarKeepsTheControlButtonsInTheirGroup) {
  Attach();
  holder.show();
  QWidget* live = Control(Bar::kIdLivePowerFrame);
  QWidget* exit = Control(Bar::kIdExit);
  ASSERT_NE(live, nullptr);
  ASSERT_NE(exit, nullptr);
  const QRect liveBefore = live->geometry();
  const QRect exitBefore = exit->geometry();
  bar->resize(1600, bar->height() + 20);
  QGroupBox* control = nullptr;
  for (QGroupBox* group : bar->findChildren<QGroupBox*>())
    if (group->title() == QStringLiteral("Control")) control = group;
  ASSERT_NE(control, nullptr);
  for (unsigned id : {Bar::kIdRxTest, Bar::kIdSaveRaw, Bar::kIdLoadRaw, Bar::kIdMakeCalFile, Bar::kIdDebug}) {
    const QRect button = Control(id)->geometry();
    EXPECT_TRUE(control->geometry().contains(button)) << id;
    EXPECT_FALSE(button.intersects(live->geometry())) << id;
  }
  EXPECT_EQ(live->geometry().top(), liveBefore.top() + 20);
  EXPECT_EQ(exit->geometry().top(), exitBefore.top() + 20);
}

TEST_F(PMDAdvancedBarTest, TheAddressedNameChoosesTheLayout) {
  const struct {
    const char* name;
    std::vector<unsigned> shown, hidden;
    int dynamicLevels, powerResolutions;
  } cases[] = {
      {"CompTestSteppedX",
       {Bar::kIdWavelengthStep, Bar::kIdStepAuto, Bar::kIdSamplingTime, Bar::kIdSamplingTimeRefSpin, Bar::kIdAutoGain},
       {Bar::kIdSweepRate, Bar::kIdDynamicRange, Bar::kIdRunPreview, Bar::kIdUseLambdaLog, Bar::kIdPowerResolution},
       3,
       0},
      {"CompTestX",
       {Bar::kIdPowerResolution, Bar::kIdExtHoldOff, Bar::kIdSweepRate, Bar::kIdResolution},
       {Bar::kIdWavelengthStep, Bar::kIdStepAuto, Bar::kIdUseDynSOP, Bar::kIdRxTest, Bar::kIdMakeCalFile},
       3,
       8},
      {"SOPSweep2",
       {Bar::kIdUseDynSOP, Bar::kIdRunPreview},
       {Bar::kIdResolution, Bar::kIdReference, Bar::kIdSaveRaw},
       3,
       0},
      {"JarnSweep1",
       {Bar::kIdTLSPower, Bar::kIdSaveRaw},
       {Bar::kIdReference, Bar::kIdRunPreview, Bar::kIdRunSerial},
       3,
       0},
      {"CompTstLegacy00000", {Bar::kIdResolution, Bar::kIdReference}, {Bar::kIdUseDynSOP, Bar::kIdSaveRaw}, 1, 0},
      {"Polarimeter1", {Bar::kIdResolution, Bar::kIdUseDynSOP}, {Bar::kIdExtHoldOff}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delete bar;
    bar = new Bar();
    bar->CreateInBar(&holder);
    Attach(c.name);
    for (unsigned id : c.shown) EXPECT_FALSE(Control(id)->isHidden()) << id;
    for (unsigned id : c.hidden) EXPECT_TRUE(Control(id)->isHidden()) << id;
    EXPECT_EQ(bar->m_comboDynamicRange->count(), c.dynamicLevels);
    EXPECT_EQ(bar->m_comboPowerResolution->count(), c.powerResolutions);
    EXPECT_EQ(bar->m_comboResolution->count(), 15);
    EXPECT_EQ(FromQString(bar->m_comboResolution->itemText(0)), "Highest");
    // The rates are listed once, however often the bar is refreshed.
    EXPECT_EQ(bar->m_comboSweepRate->count(), 4);
  }
}

TEST_F(PMDAdvancedBarTest, TheApplicationsOwnBarAddressesItsNameForLayoutAndState) {
  // The application attaches its bar without a command target: the name it
  // answers to decides the layout, and the state is read from it.
  FakeApplication legacy{"CompTstLegacy", ""};
  legacy.properties = app.properties;
  legacy.properties["Busy"] = "1";
  bar->SetDevice(&legacy);
  bar->RefreshFromDevice();
  EXPECT_TRUE(Control(Bar::kIdUseDynSOP)->isHidden());
  EXPECT_EQ(bar->m_comboDynamicRange->count(), 1);
  EXPECT_EQ(bar->m_bBusy, 1);
  EXPECT_FALSE(Control(Bar::kIdRunSingle)->isEnabled());
  EXPECT_TRUE(Control(Bar::kIdStopMeasurement)->isEnabled());

  legacy.properties["Busy"] = "0";
  clock.Advance(Bar::kStateReadIntervalMs);
  IdlePass();
  EXPECT_EQ(bar->m_bBusy, 0);
  EXPECT_TRUE(Control(Bar::kIdRunSingle)->isEnabled());
  EXPECT_FALSE(Control(Bar::kIdStopMeasurement)->isEnabled());
  for (const std::string& target : legacy.targets) EXPECT_EQ(target, "CompTstLegacy00000");
}

TEST_F(PMDAdvancedBarTest, ReferenceListSelectsByIndexAndNoneSwitchesTheReferenceOff) {
  app.properties["References"] = "a;b";
  app.properties["UseReference"] = "1";
  app.properties["ReferenceIdx"] = "1";
  Attach();
  ASSERT_EQ(bar->m_comboReference->count(), 3);
  EXPECT_EQ(FromQString(bar->m_comboReference->currentText()), "b");

  // The resolution nobody changed is not written again over a script's.
  Choose(bar->m_comboReference, 0, Bar::kIdReference);
  EXPECT_EQ(app.Actions(),
            (std::vector<std::string>{"Set ReferenceIdx,-1", "Set NRUseReference,0", "OnResolutionChanged"}));

  // An index the list does not hold shows "None" instead of nothing.
  const struct {
    const char* index;
    const char* shown;
  } cases[] = {{"0", "a"},     {"7", "None"},          {"2", "None"},
               {"-1", "None"}, {"2147483647", "None"}, {"-2147483648", "None"}};
  for (const auto& c : cases) {
    app.properties["ReferenceIdx"] = c.index;
    bar->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(FromQString(bar->m_comboReference->currentText()), c.shown) << c.index;
  }
}

// Clear removes the reference in use: the list and the choice show what the
// application holds afterwards, without waiting for a later event (the
// application's own comes while the bar's command is dispatched).
TEST_F(PMDAdvancedBarTest, ClearShowsTheReferencesLeft) {
  app.properties["References"] = "a;b";
  app.properties["UseReference"] = "1";
  app.properties["ReferenceIdx"] = "1";
  Attach();
  ASSERT_EQ(FromQString(bar->m_comboReference->currentText()), "b");
  app.onClearReference = [&] {
    app.properties["References"] = "a";
    app.properties["ReferenceIdx"] = "0";
  };
  Click(Bar::kIdClearReference);
  EXPECT_TRUE(app.Sent("ClearReference"));
  EXPECT_EQ(bar->m_comboReference->count(), 2);
  EXPECT_EQ(FromQString(bar->m_comboReference->currentText()), "a");
}

TEST_F(PMDAdvancedBarTest, LaserPowerIsWrittenInMilliwattsWithinTheEditsLimits) {
  Attach();
  const struct {
    const char* typed;
    const char* written;
    const char* shown;
  } cases[] = {{"0", "Set TLSPower,1.000000e+00", "0.00"},
               {"-150", "Set TLSPower,1.000000e-10", "-100.00"},
               {"55", "Set TLSPower,1.000000e+04", "40.00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    app.log.clear();
    Type(bar->m_editTLSPower, c.typed);
    bar->WriteAllToApplication();
    EXPECT_TRUE(app.Sent(c.written));
    EXPECT_EQ(Text(bar->m_editTLSPower), c.shown);
  }
  // An application without laser output shows the lowest level, not a
  // number that is none.
  for (const char* milliwatts : {"0", "-1", "nan"}) {
    app.properties["TLSPower"] = milliwatts;
    bar->ReadAllFromApplication();
    EXPECT_EQ(Text(bar->m_editTLSPower), "-100.00") << milliwatts;
  }
}

TEST_F(PMDAdvancedBarTest, DynamicRangeIsWrittenOnlyForAKnownLevel) {
  Attach();
  bar->m_comboDynamicRange->AddValue(20);
  const struct {
    int index;
    const char* written;
  } cases[] = {{0, "Set DynamicRange,low"}, {1, "Set DynamicRange,med"}, {2, "Set DynamicRange,high"}, {3, nullptr}};
  for (const auto& c : cases) {
    app.log.clear();
    // Shown another level, then this one picked.
    bar->m_comboDynamicRange->setCurrentIndex((c.index + 1) % 4);
    bar->m_comboDynamicRange->SelectNearest(bar->m_comboDynamicRange->GetValue());
    bar->m_comboDynamicRange->Pick(c.index);
    bar->WriteAllToApplication();
    if (c.written)
      EXPECT_TRUE(app.Sent(c.written)) << c.index;
    else
      EXPECT_FALSE(app.SentPrefix("Set DynamicRange")) << c.index;
  }
}

TEST_F(PMDAdvancedBarTest, AutoGainKeepsTheGainFromBeingWritten) {
  Attach();
  // Manual gain: the spin steps and writes at once.
  bar->m_spinGain->Step(-1);
  EXPECT_EQ(app.Actions(), std::vector<std::string>{"Set CurrentGain,4"});

  app.properties["AutoGain"] = "1";
  bar->ReadAllFromApplication();
  EXPECT_TRUE(bar->m_editCurrentGain->isReadOnly());
  EXPECT_TRUE(bar->m_spinGain->isHidden());
  app.log.clear();
  bar->m_spinGain->Step(-1);
  Type(bar->m_editCurrentGain, "7");
  Click(Bar::kIdApply);
  EXPECT_FALSE(app.SentPrefix("Set CurrentGain"));
}

TEST_F(PMDAdvancedBarTest, RunButtonsSetBusyAtOnceExceptRunSerial) {
  Attach();
  ASSERT_TRUE(Control(Bar::kIdRunSingle)->isEnabled());
  Click(Bar::kIdRunSerial);
  EXPECT_EQ(bar->m_bBusy, 0);
  EXPECT_TRUE(app.Sent("SerialMeasurement"));
  IdlePass();
  EXPECT_TRUE(Control(Bar::kIdRunSingle)->isEnabled());

  Click(Bar::kIdRunSingle);
  EXPECT_EQ(bar->m_bBusy, 1);
  EXPECT_TRUE(app.Sent("SingleMeasurement"));
  // The buttons grey out before the next state read is due.
  IdlePass();
  EXPECT_FALSE(Control(Bar::kIdRunRepeat)->isEnabled());
  EXPECT_TRUE(Control(Bar::kIdStopMeasurement)->isEnabled());
  EXPECT_FALSE(app.Sent("Get Busy"));
  clock.Advance(Bar::kStateReadIntervalMs);
  IdlePass();
  EXPECT_TRUE(app.Sent("Get Busy"));
  EXPECT_TRUE(Control(Bar::kIdRunRepeat)->isEnabled());
}

// A run's last event comes while its sequence still runs, so the fields are
// greyed by it; the sequence ends at the tick after, with no event. The
// idle pass whose state read finds the run over gives the fields back,
// without Apply, in the swept and in the stepped layout.
TEST_F(PMDAdvancedBarTest, TheIdlePassThatReadsARunOverGivesTheSetUpFieldsBack) {
  for (const char* kind : {"CompTest", "CompTestStepped"}) {
    SCOPED_TRACE(kind);
    FakeApplication running{kind, "1"};
    running.properties = app.properties;
    for (const char* name :
         {"CanAdjust_WavelengthStart", "CanAdjust_WavelengthStop", "CanAdjust_Reference", "CanAdjust_Resolution"})
      running.properties[name] = "1";
    running.properties["Busy"] = "1";
    bar->SetDevice(&running);
    bar->RefreshFromDevice();
    const std::vector<unsigned> fields = {Bar::kIdWavelengthStart, Bar::kIdWavelengthStop, Bar::kIdWavelengthStep,
                                          Bar::kIdReference};
    for (unsigned id : fields) EXPECT_FALSE(Control(id)->isEnabled()) << id;
    // The run's end event, read while the sequence still ran.
    bar->UpdateFromDevice(0, kDeviceEventUpdated, 0);
    running.properties["Busy"] = "0";
    for (int pass = 0; pass < 3; ++pass) {
      clock.Advance(Bar::kStateReadIntervalMs);
      IdlePass();
    }
    for (unsigned id : fields) EXPECT_TRUE(Control(id)->isEnabled()) << id;
    EXPECT_TRUE(Control(Bar::kIdRunSingle)->isEnabled());
    EXPECT_FALSE(Control(Bar::kIdStopMeasurement)->isEnabled());
    bar->SetDevice(nullptr);
  }
}

TEST_F(PMDAdvancedBarTest, StepAutoPredictsOverTheStartToStopRange) {
  Attach("CompTestStepped1");
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  Click(Bar::kIdStepAuto);
  EXPECT_EQ(app.Actions(), std::vector<std::string>{"StepPredict 1520.000;1540.000;1560.000;1580.000;"});
  EXPECT_EQ(bar->m_bBusy, 1);

  // Cancelled: nothing is sent.
  app.log.clear();
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  Click(Bar::kIdStepAuto);
  EXPECT_TRUE(app.Actions().empty());
}

}  // namespace
}  // namespace travo::test
