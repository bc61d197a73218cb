// Every bound control of every bar on the binding loop, walked from one
// table of bars (kBars below). Each row names a bar and makes it over a
// stand-in of its application: a table that answers "Get" and stores "Set"
// for a bar on the base's road, the application class itself (its setters
// and getters) for a bar that reaches it by its own road. The walk, for
// every control the bar shows: what the user types goes down the bar's road
// (under the setting's name, for "Set") and shows what the application
// keeps; a script's change shows at once, also over typing not yet applied
// (and says so); a value beyond the field's range is cut and told under its
// label with its unit; text that is no number is refused, kept and told.
//
// A bar added later is one row: {"its name", [] { return ...Case(...); }},
// with NamedCase for a bar whose application answers "Get"/"Set" of the
// names and OwnRoadCase for one whose ReadSetting/WriteSetting call the
// application; the row says how a script changes a setting and what the
// user's Apply runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDAdvancedBar.h"
#include "AlgorithmPMDJarn.h"
#include "AlgorithmPMDJarnBar.h"
#include "AlgorithmScanningFilter.h"
#include "AlgorithmScanningFilterBar.h"
#include "Clock.h"
#include "DeviceGeneric.h"
#include "EditFormatLogic.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "QtText.h"
#include "SettingBinding.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppProfile.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using Bar = CAlgorithmPMDAdvancedBar;
using bar::Binding;
using bar::Field;
namespace setting = travo::setting;

class TableApplication : public CDeviceGeneric {
 public:
  TableApplication() {
    m_DeviceName = "CompTest";
    SetTargetName("1");
  }
  bool IsActive() override { return true; }
  int GetDeviceCategory() override { return kCategoryApplication; }
  int SendDeviceCommandRaw(const std::string&, const std::string& command, std::string& reply) override {
    if (command.rfind("Get ", 0) == 0) {
      auto it = properties.find(command.substr(4));
      if (it == properties.end()) return 17;
      reply = it->second;
      return 0;
    }
    if (command.rfind("Set ", 0) == 0) {
      sets.push_back(command);
      const std::string rest = command.substr(4);
      const size_t comma = rest.find(',');
      const std::string name = rest.substr(0, comma);
      if (refused.count(name)) return refused[name];
      properties[name] = rest.substr(comma + 1);
      // The application answers the written names under the read ones.
      if (name == "NRResolution") properties["Resolution"] = properties[name];
      if (name == "NRAutoResolution") properties["AutoResolution"] = properties[name];
    }
    return 0;
  }
  // The number last sent by "Set <name>,"; NaN when none was.
  double Sent(std::string_view name) const {
    const std::string prefix = "Set " + std::string(name) + ",";
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
      if (it->rfind(prefix, 0) == 0) return ParseDisplayDouble(it->substr(prefix.size()));
    return std::nan("");
  }

  std::map<std::string, std::string> properties;
  std::map<std::string, int> refused;
  std::vector<std::string> sets;
};

class BoundControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.properties = {
        {"Active", "1"},
        {"Busy", "0"},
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
        {"Samples", "3250"},
        {"UseLivePower", "1"},
        {"LiveWavelength", "1550"},
        {"CanLivePower", "1"},
        {"CanLambdaLog", "1"},
        {"RemotePolController", "1"},
    };
    for (const char* name : {"WavelengthStart", "WavelengthStop", "SweepRate", "DynamicRange", "Reference",
                             "Resolution", "Samples", "CurrentGain", "ClearReference", "UseDynSOP", "TLSPower"})
      app.properties[std::string("CanAdjust_") + name] = "1";
    holder.resize(1060, 260);
    made = new Bar();
    made->CreateInBar(&holder);
    made->SetDevice(&app);
    made->RefreshFromDevice();
    app.sets.clear();
  }
  void TearDown() override { delete made; }

  QWidget* Control(const Binding& binding) { return FindControl(made, static_cast<int>(binding.control)); }
  std::string Said() const { return status.StatusTexts().empty() ? "" : status.StatusTexts().back().text; }
  // The application's value of `binding` as the field shows it.
  static double Shown(const Binding& binding, double held) {
    return binding.field == Field::kDbm ? 10.0 * std::log10(held) : held;
  }
  static double Held(const Binding& binding, double shown) {
    return binding.field == Field::kDbm ? std::pow(10.0, shown / 10.0) : shown;
  }
  // A value within the field's range other than `than`.
  static double Within(const Binding& binding, CEditFormat* edit, double than) {
    const bool whole = ClassifyDisplayFormat(edit->GetFormat()) == FormatConversion::Integer;
    double value = binding.range.low + (binding.range.high - binding.range.low) * 0.3;
    if (whole) value = std::floor(value);
    if (std::fabs(value - than) < 1e-6) value = whole ? value + 1 : value * 1.1;
    return value;
  }

  FakeClock clock{100000};
  ScopedClock scopedClock{clock};
  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  TableApplication app;
  QWidget holder;
  Bar* made = nullptr;
};

// ---- The table of bars.

// A bar whose road (ReadSetting/WriteSetting) the walk sees: what went down
// it, and what it reads of the application.
template <class B>
class Recorded : public B {
 public:
  std::map<unsigned, double> written;
  bool Read(const Binding& binding, double& value) { return this->ReadSetting(binding, value); }

 protected:
  int WriteSetting(const Binding& binding, double value) override {
    written[binding.control] = value;
    return B::WriteSetting(binding, value);
  }
};

// A bar over its stand-in application, as a row makes it.
struct BarCase {
  std::unique_ptr<CDeviceGeneric> application;
  std::unique_ptr<QWidget> holder;  // the bar's parent: goes before the application
  CDeviceBarBase* bar = nullptr;
  std::span<const Binding> bindings;
  std::function<void()> apply;                         // what the bar's Apply runs
  std::function<bool(const Binding&, double&)> held;   // the application's value, by the bar's road
  std::function<bool(const Binding&, double)> script;  // a script's change; false where none reaches it
  std::function<double(const Binding&)> sent;          // what the bar last wrote; NaN for none
  std::function<void()> forget;                        // forgets what was written
  // Settings whose fields another family's road shows and writes, walked
  // with that family's bars.
  std::vector<const setting::Declared*> elsewhere;
};

template <class B>
Recorded<B>* Place(BarCase& made, CDeviceGeneric* application, int width, int height) {
  made.application.reset(application);
  made.holder = std::make_unique<QWidget>();
  made.holder->resize(width, height);
  auto* bar = new Recorded<B>();
  bar->CreateInBar(made.holder.get());
  made.bar = bar;
  made.bindings = B::Bindings();
  made.held = [bar](const Binding& binding, double& value) { return bar->Read(binding, value); };
  made.forget = [bar] { bar->written.clear(); };
  made.sent = [bar](const Binding& binding) {
    auto it = bar->written.find(binding.control);
    return it == bar->written.end() ? std::nan("") : it->second;
  };
  return bar;
}

// The swept PMD family's bar on the "Get"/"Set" road; `target` is the name
// it addresses, which decides the controls it shows.
std::unique_ptr<BarCase> NamedCase(const std::string& target) {
  auto made = std::make_unique<BarCase>();
  auto* app = new TableApplication();
  app->SetTargetName(target);
  app->properties = {
      {"Active", "1"},
      {"Busy", "0"},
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
      {"Samples", "3250"},
      {"UseLivePower", "1"},
      {"LiveWavelength", "1550"},
      {"CanLivePower", "1"},
      {"CanLambdaLog", "1"},
      {"RemotePolController", "1"},
      {"UseDynSOP", "0"},
  };
  for (const char* name : {"WavelengthStart", "WavelengthStop", "SweepRate", "DynamicRange", "Reference", "Resolution",
                           "Samples", "CurrentGain", "ClearReference", "UseDynSOP", "TLSPower"})
    app->properties[std::string("CanAdjust_") + name] = "1";
  auto* bar = Place<CAlgorithmPMDAdvancedBar>(*made, app, 1060, 260);
  bar->SetDevice(app);
  bar->RefreshFromDevice();
  made->apply = [bar] { bar->OnApply(); };
  made->script = [app](const Binding& binding, double value) {
    app->properties[std::string(binding.ReadName())] = StrFormat("%.17g", value);
    return true;
  };
  // Under its written name, as "Set" carries it.
  made->sent = [app](const Binding& binding) { return app->Sent(binding.WriteName()); };
  made->forget = [app, bar] {
    app->sets.clear();
    bar->written.clear();
  };
  return made;
}

// The Jarn PMD bar over the application itself: its sweep fields show the
// sweep that runs, which only a remote start changes.
std::unique_ptr<BarCase> JarnCase() {
  auto made = std::make_unique<BarCase>();
  auto* app = new CAlgorithmPMDJarn();
  app->SetAutoGainSetting(0);
  app->SetGainSetting(3);
  auto* bar = Place<CAlgorithmPMDJarnBar>(*made, app, 660, 180);
  bar->SetDevice(app);
  bar->RefreshFromDevice();
  made->apply = [bar] { bar->OnApply(); };
  made->script = [app](const Binding& binding, double value) {
    if (binding.setting == &setting::kResolution)
      app->SetResolution(value);
    else if (binding.setting == &setting::kAutoGain)
      app->SetAutoGainSetting(value != 0.0);
    else if (binding.setting == &setting::kCurrentGain)
      app->SetGainSetting(RoundHalfAway(value));
    else
      return false;
    return true;
  };
  return made;
}

// The scanning filter's application, active without its instruments; the
// bar's "Get" and "Set" reach it as the program's command road hands them on.
class FilterStandIn : public CAlgorithmScanningFilter {
 public:
  bool IsActive() override { return true; }
  int SendDeviceCommandRaw(const std::string&, const std::string& command, std::string& reply) override {
    if (command.rfind("Set ", 0) == 0) sets.push_back(command);
    return ExecuteCommand(command, nullptr, 0, reply);
  }
  // The number the bar last sent by "Set <name>,"; NaN when none was.
  double Sent(std::string_view name) const {
    const std::string prefix = "Set " + std::string(name) + ",";
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
      if (it->rfind(prefix, 0) == 0) return ParseDisplayDouble(it->substr(prefix.size()));
    return std::nan("");
  }
  std::vector<std::string> sets;
};

std::unique_ptr<BarCase> FilterCase() {
  auto made = std::make_unique<BarCase>();
  auto* app = new FilterStandIn();
  app->SetAutoGain(0);  // the gain is the user's to type
  auto* bar = Place<CAlgorithmScanningFilterBar>(*made, app, 560, 156);
  bar->SetDevice(app);
  bar->RefreshFromDevice();
  made->apply = [bar] { bar->ApplySettings(); };
  // Auto gain, the scan centre and the gain are named properties: sent by
  // "Set" under their names. The rest down the bar's road to the members.
  made->sent = [app, bar](const Binding& binding) {
    const bool named = binding.setting == &setting::kAutoGain || binding.setting == &setting::kWavelength ||
                       binding.setting == &setting::kCurrentGain;
    if (!named) {
      auto it = bar->written.find(binding.control);
      return it == bar->written.end() ? std::nan("") : it->second;
    }
    return app->Sent(binding.WriteName());
  };
  made->forget = [app, bar] {
    app->sets.clear();
    bar->written.clear();
  };
  made->script = [app](const Binding& binding, double value) {
    const int whole = RoundHalfAway(value);
    if (binding.setting == &setting::kCenterIdx)
      app->SetCenterIndex(whole);
    else if (binding.setting == &setting::kBandwidth)
      app->SetBandwidth(whole);
    else if (binding.setting == &setting::kRampMin)
      app->SetRampMin(whole);
    else if (binding.setting == &setting::kRampMax)
      app->SetRampMax(whole);
    else if (binding.setting == &setting::kUseCenter)
      app->SetUseCenter(whole);
    else if (binding.setting == &setting::kSwitchInputSOP)
      app->SetSwitchInputSOP(whole);
    else {
      // A remote "Set", as a script sends it.
      std::string reply;
      const bool wholeText = binding.field == Field::kCheck || binding.setting == &setting::kCurrentGain;
      const std::string text = wholeText ? StrFormat("%d", whole) : StrFormat("%.17g", value);
      return app->ExecuteCommand("Set " + std::string(binding.WriteName()) + "," + text, nullptr, 0, reply) == 0;
    }
    return true;
  };
  return made;
}

struct BarRow {
  std::string_view name;
  std::function<std::unique_ptr<BarCase>()> make;
};
const BarRow kBars[] = {
    {"swept PMD bar", [] { return NamedCase("1"); }},
    {"swept PMD bar, PDL", [] { return NamedCase("CompTest1"); }},
    {"swept PMD bar, stepped", [] { return NamedCase("CompTestStepped1"); }},
    {"swept PMD bar, SOP sweep", [] { return NamedCase("SOPSweep1"); }},
    {"swept PMD bar, Jarn SOP sweep", [] { return NamedCase("JarnSweep1"); }},
    {"swept PMD bar, legacy", [] { return NamedCase("CompTstLegacy1"); }},
    {"Jarn PMD bar", [] { return JarnCase(); }},
    {"scanning filter bar", [] { return FilterCase(); }},
};

class BarTableTest : public ::testing::Test {
 protected:
  std::string Said() const { return status.StatusTexts().empty() ? "" : status.StatusTexts().back().text; }
  bool Told(const std::string& start, std::string_view unit) const {
    for (const auto& text : status.StatusTexts())
      if (text.text.rfind(start, 0) == 0 && (unit.empty() || text.text.find(std::string(unit)) != std::string::npos))
        return true;
    return false;
  }
  // The application's value of `binding` as the field shows it.
  static double Shown(const Binding& binding, double held) {
    return binding.field == Field::kDbm ? 10.0 * std::log10(held) : held;
  }
  static double Held(const Binding& binding, double shown) {
    return binding.field == Field::kDbm ? std::pow(10.0, shown / 10.0) : shown;
  }
  // A value within the field's range other than `than`.
  static double Within(const Binding& binding, bool whole, double than) {
    double value = binding.range.low + (binding.range.high - binding.range.low) * 0.3;
    if (whole) value = std::floor(value);
    if (std::fabs(value - than) < 1e-6) value = whole ? value + 1 : value * 1.1;
    return value;
  }
  void Walk(BarCase& made, const Binding& binding);

  FakeClock clock{100000};
  ScopedClock scopedClock{clock};
  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
};

void BarTableTest::Walk(BarCase& made, const Binding& binding) {
  const std::string label(binding.label);
  QWidget* control = FindControl(made.bar, static_cast<int>(binding.control));
  ASSERT_NE(control, nullptr);
  auto refresh = [&] { made.bar->UpdateFromDevice(0, kDeviceEventUpdated, 0); };
  refresh();
  made.forget();
  double held = 0.0;
  ASSERT_TRUE(made.held(binding, held)) << "the bar's road reads nothing";
  if (auto* edit = dynamic_cast<CEditFormat*>(control)) {
    const bool whole = ClassifyDisplayFormat(edit->GetFormat()) == FormatConversion::Integer;
    auto shows = [&](double value) {
      return whole ? FormatDisplayInt(edit->GetFormat(), RoundHalfAway(value))
                   : FormatDisplayDouble(edit->GetFormat(), value);
    };
    EXPECT_EQ(edit->GetText(), shows(Shown(binding, held))) << "the application's value is not shown";
    if (binding.field == Field::kShowOnly) {
      // Filled by the program only: a script's value shows at the next
      // refresh, and nothing typed is ever written.
      if (made.script(binding, 4100)) {
        refresh();
        EXPECT_EQ(edit->GetText(), shows(4100));
      }
      edit->setText("77");
      made.apply();
      EXPECT_TRUE(std::isnan(made.sent(binding))) << "a field the program fills was written";
      return;
    }
    // Typed: written down the road, shown as kept.
    const double typed = Within(binding, whole, Shown(binding, held));
    edit->setText(QString::fromStdString(shows(typed)));
    made.apply();
    const double expected = Held(binding, ParseDisplayDouble(shows(typed)));
    EXPECT_NEAR(made.sent(binding), expected, 1e-3 * std::max(1.0, std::fabs(expected))) << "not written";
    EXPECT_TRUE(made.held(binding, held));
    EXPECT_NEAR(held, expected, 1e-3 * std::max(1.0, std::fabs(expected))) << "the application does not hold it";
    EXPECT_EQ(edit->GetText(), shows(typed));
    EXPECT_FALSE(edit->IsEdited());
    // A script's change after typing not yet applied: the later action
    // wins, shown at once and said, and the typing is not written after.
    // (Typed first: where the application notes its Sets, the order of the
    // two decides.)
    const double scripted = whole ? std::floor(binding.range.high) : binding.range.high;
    edit->setText(QString::fromStdString(shows(binding.range.low)));
    if (made.script(binding, Held(binding, scripted))) {
      refresh();
      EXPECT_EQ(edit->GetText(), shows(scripted));
      EXPECT_EQ(Said().rfind(label + " now shows " + shows(scripted), 0), 0u) << Said();
      made.forget();
      made.apply();
      EXPECT_TRUE(std::isnan(made.sent(binding))) << "the replaced typing was written";
    }
    // Beyond the range: cut to it, written cut, told with label and unit.
    if (!(whole && binding.range.high >= 2147483647.0)) {
      const double beyond = binding.range.high + std::max(1.0, std::fabs(binding.range.high));
      edit->setText(QString::fromStdString(shows(beyond)));
      made.apply();
      const double cut = whole ? std::floor(binding.range.high) : binding.range.high;
      EXPECT_NEAR(made.sent(binding), Held(binding, cut), 1e-3 * std::max(1.0, std::fabs(cut)));
      EXPECT_TRUE(Told(label + " has been changed to " + StrFormat("%g", cut), binding.Unit()))
          << "the cut is not told as \"" << label << " has been changed to " << cut << " " << binding.Unit() << "\"";
    }
    // Text that is no number: refused, value kept, told.
    const std::string before = edit->GetText();
    made.forget();
    edit->setText("wide");
    made.apply();
    EXPECT_TRUE(std::isnan(made.sent(binding)));
    EXPECT_EQ(edit->GetText(), before);
    EXPECT_EQ(Said().rfind(label + " was not changed", 0), 0u) << Said();
  } else if (auto* box = dynamic_cast<QCheckBox*>(control)) {
    const bool on = held != 0.0;
    EXPECT_EQ(box->isChecked(), on);
    box->setChecked(!on);
    made.apply();
    EXPECT_EQ(made.sent(binding), on ? 0.0 : 1.0) << "not written";
    // A script's change shows at the next refresh, and a box the user has
    // not changed since is not written back over it.
    if (made.script(binding, on ? 1.0 : 0.0)) {
      refresh();
      EXPECT_EQ(box->isChecked(), on);
      made.forget();
      made.apply();
      EXPECT_TRUE(std::isnan(made.sent(binding))) << "a box nobody changed was written back";
    }
  } else if (auto* list = dynamic_cast<CFormatCombo*>(control)) {
    ASSERT_GT(list->count(), 2);
    const int other = list->currentIndex() == 1 ? 2 : 1;
    list->setCurrentIndex(other);
    const double picked = list->GetValue();
    made.apply();
    EXPECT_NEAR(made.sent(binding), picked, 1e-9) << "not written";
    list->setCurrentIndex(0);
    const double last = ParseDisplayDouble(FromQString(list->itemText(list->count() - 1)));
    if (made.script(binding, last)) {
      refresh();
      EXPECT_EQ(list->currentIndex(), list->count() - 1);
      made.forget();
      made.apply();
      EXPECT_TRUE(std::isnan(made.sent(binding)));
    }
  } else {
    ADD_FAILURE() << "a bound control of no kind the bar knows";
  }
}

TEST_F(BarTableTest, EveryBoundControlOfEveryBarWritesWhatIsTypedShowsAScriptsChangeAndTellsACut) {
  for (const BarRow& row : kBars) {
    SCOPED_TRACE(std::string(row.name));
    std::unique_ptr<BarCase> made = row.make();
    int walked = 0;
    for (const Binding& binding : made->bindings) {
      QWidget* control = FindControl(made->bar, static_cast<int>(binding.control));
      // The controls its kind hides are no part of it.
      if (control && control->isHidden()) continue;
      if (std::find(made->elsewhere.begin(), made->elsewhere.end(), binding.setting) != made->elsewhere.end()) continue;
      SCOPED_TRACE(std::string(binding.label));
      Walk(*made, binding);
      ++walked;
    }
    EXPECT_GE(walked, 3) << "a bar shows hardly any of its bound controls";
  }
}

// A value the application refuses, or keeps otherwise than typed, is shown as
// kept and told with the reason.
TEST_F(BoundControlsTest, AValueTheApplicationDoesNotKeepShowsWhatItKeepsAndIsTold) {
  app.refused["TLSPower"] = 17;
  made->m_editTLSPower->setText("20");
  made->OnApply();
  EXPECT_EQ(FromQString(made->m_editTLSPower->text()), "3.01");
  EXPECT_EQ(
      Said().rfind("Laser Power was not changed to 20 dBm. Reason: its application did not take it (answer 17)", 0), 0u)
      << Said();

  // Kept otherwise: the application stores a step of its own grid.
  app.refused.clear();
  made->m_editWavelengthStep->setText("0.123");
  made->OnApply();
  ASSERT_NEAR(app.Sent("WavelengthStep"), 0.123, 1e-9);
  app.properties["WavelengthStep"] = "0.1";
  made->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(FromQString(made->m_editWavelengthStep->text()), "0.100");
}

// Reading a field for a dialog leaves what the user typed typed: a typed
// start goes to the application at the next Apply.
TEST_F(BoundControlsTest, AReadOfAFieldKeepsTheTyping) {
  made->m_editWavelengthStart->setText("1530.5");
  EXPECT_DOUBLE_EQ(made->ReadField(made->m_editWavelengthStart), 1530.5);
  EXPECT_TRUE(made->m_editWavelengthStart->IsEdited());
  made->m_editWavelengthStop->setText("oops");
  EXPECT_DOUBLE_EQ(made->ReadField(made->m_editWavelengthStop), 1580.0);
  made->OnApply();
  EXPECT_NEAR(app.Sent("WavelengthStart"), 1530.5, 1e-9);
}

}  // namespace
}  // namespace travo::test
