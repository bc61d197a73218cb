// Every bound control of every bar on the binding loop, walked from one
// table of bars (kBars below). Each row names a bar and makes it over a
// stand-in of its application: a table that answers "Get" and stores "Set"
// (a peer's application, reached by text), the application itself listed
// (its settings' accessors, the bar's one road, and "Get"/"Set" for what it
// does not hold), or the application class itself for a bar that still
// reaches it by a road of its own. The walk, for every control the bar
// shows: what the user types goes down the bar's road (under the setting's
// name, for "Set"), is held by the application
// and shows what it keeps; a script's change shows at once, also over
// typing not yet applied (and says so), and the next commit does not write
// the typing over it; a value beyond the field's range is cut and told
// under its label with its unit; text that is no number is refused, kept
// and told. A box or list has no range and takes no text: it is written
// when the user changed it and shows a script's change. A field the program
// fills is written never.
//
// A bar added later is one row: {"its name", [] { return ...Case(...); }},
// with NamedCase for a bar whose application answers "Get"/"Set" of the
// names, PlaceListed for one on its listed application's accessors and
// Place for one whose application holds its settings' accessors;
// the row says how a script changes a setting and what the user's Apply
// runs, and where its bar differs (BarCase: the fields with defaults).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ActionOrder.h"
#include "AlgorithmPERContrastBar.h"
#include "AlgorithmPMDAdvancedBar.h"
#include "AlgorithmPMDJarn.h"
#include "AlgorithmPMDJarnBar.h"
#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincarePERBar.h"
#include "AlgorithmScanningFilter.h"
#include "AlgorithmScanningFilterBar.h"
#include "BoundControlsStandIns.h"
#include "Clock.h"
#include "DeviceBarBaseTestAccess.h"
#include "DeviceGeneric.h"
#include "EditFormatLogic.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "PreciseSOPBar.h"
#include "QtText.h"
#include "SettingBinding.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppProfile.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"
#include "tests/FieldInUse.h"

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
      Store(name, rest.substr(comma + 1));
    }
    return 0;
  }
  // A "Set" carried out here, by the bar's command or a script's: stored
  // and noted, as an application notes each Set it carries out.
  void Store(const std::string& name, const std::string& value) {
    properties[name] = value;
    // The application answers the written names under the read ones.
    if (name == "NRResolution") properties["Resolution"] = value;
    if (name == "NRAutoResolution") properties["AutoResolution"] = value;
    NoteSettingSet(this, name);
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
  Recorded() {
    DeviceBarBaseTestAccess::WatchWrites(
        *this, [this](const Binding& binding, double value) { written[binding.control] = value; });
  }
  std::map<unsigned, double> written;
  bool Read(const Binding& binding, double& value) { return this->ReadSetting(binding, value); }
  std::optional<uint64_t> Order(const Binding& binding) { return this->LastSetOrder(binding); }
};

// The devices list a row's application is found in by its target name, for
// the row's life.
struct RowDevices {
  RecordingAppDevices devices;
  ScopedAppDevices scope{devices};
};

// Values of one field, as it shows them: typed by the user, then set by a
// script over typing not applied, then set by a script just before a start
// commits the bar.
struct Values {
  double typed;
  double scripted;
  double later;
};

// A bar over its stand-in application, as a row makes it.
struct BarCase {
  ~BarCase() {
    if (cleanup) cleanup();
  }
  std::shared_ptr<void> services;  // what the application needs; goes last
  std::unique_ptr<CDeviceGeneric> application;
  std::unique_ptr<QWidget> holder;  // the bar's parent: goes before the application
  CDeviceBarBase* bar = nullptr;
  std::span<const Binding> bindings;
  std::function<void()> apply;                         // what the bar's Apply runs
  std::function<bool(const Binding&, double&)> held;   // the application's value, by the bar's road
  std::function<bool(const Binding&, double)> script;  // a script's change; false where none reaches it
  std::function<double(const Binding&)> sent;          // what the bar last wrote; NaN for none
  std::function<void()> forget;                        // forgets what was written
  // The order of the last noted "Set" of the setting, as the bar reads it.
  std::function<std::optional<uint64_t>(const Binding&)> order;
  // Settings whose fields another family's road shows and writes, walked
  // with that family's bars.
  std::vector<const setting::Declared*> elsewhere;
  // Settings whose field keeps a rule of its own bar's, walked by that
  // bar's own test.
  std::vector<const setting::Declared*> ownTest;
  // Settings whose value cut to the field's range the application corrects
  // further by a rule of its own, with the start of what it tells then.
  std::map<const setting::Declared*, std::string> corrected;
  // A script's start that commits the bar before the refresh of a script's
  // change came round; none where no start commits the bar.
  std::function<void()> commit;
  // Walks also the controls the bar hides (the row gave them what they need).
  bool walksHidden = false;
  // How many controls the walk reaches; 0: at least three.
  int walks = 0;
  // A field's values where the table's own (within its range, its top, within
  // again) would have the application correct them or another field.
  std::map<const setting::Declared*, Values> values;
  // Run before the members go (a listed application leaves the list).
  std::function<void()> cleanup;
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
  made.order = [bar](const Binding& binding) { return bar->Order(binding); };
  made.forget = [bar] { bar->written.clear(); };
  made.sent = [bar](const Binding& binding) {
    auto it = bar->written.find(binding.control);
    return it == bar->written.end() ? std::nan("") : it->second;
  };
  return bar;
}

// A row whose application is listed, so that the bar's "Get"/"Set" of a
// setting the application does not hold in its table reach it through the
// devices list; one it holds goes by its accessor.
template <class B>
Recorded<B>* PlaceListed(BarCase& made, CDeviceGeneric* application, int width, int height) {
  auto listed = std::make_shared<RowDevices>();
  made.services = listed;
  // The list holds its dispatcher: a plain pointer back, not a share that
  // would keep the list alive from inside itself.
  RowDevices* rows = listed.get();
  listed->devices.SetDispatcher(
      [rows](const std::string& target, const std::string& command, const std::string& data, std::string& reply) {
        auto* device = DynamicDowncast<CDeviceGeneric>(rows->devices.FindDeviceByTarget(target, nullptr));
        if (!device) return 17;
        return device->ExecuteCommand(command, reinterpret_cast<const uint8_t*>(data.data()), data.size(), reply);
      });
  listed->devices.SetTargetNameReader([](CObject* device) {
    auto* generic = DynamicDowncast<CDeviceGeneric>(device);
    return generic ? generic->GetTargetName() : std::string();
  });
  listed->devices.AddDevice(application);
  made.cleanup = [listed, application] {
    listed->devices.SetRemoveHook({});
    listed->devices.RemoveDevice(application);
  };
  // What went down the bar's road (Place): the accessor of a setting the
  // application holds, the list's "Get"/"Set" of one it does not.
  return Place<B>(made, application, width, height);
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
    app->Store(std::string(binding.WriteName()), StrFormat("%.17g", value));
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
    // A remote start gives the sweep the run uses, the other two as they are.
    const CAlgorithmPMDJarn::RunSweep sweep = app->GetRunSweep();
    if (binding.setting == &setting::kWavelengthStart)
      app->SetSweep(value, sweep.stopNm, sweep.rateNmPerS);
    else if (binding.setting == &setting::kWavelengthStop)
      app->SetSweep(sweep.startNm, value, sweep.rateNmPerS);
    else if (binding.setting == &setting::kSweepRate)  // over a range: a rate alone is none
      app->SetSweep(sweep.startNm, std::max(sweep.stopNm, sweep.startNm + 20), value);
    else if (binding.setting == &setting::kResolution || binding.setting == &setting::kAutoGain ||
             binding.setting == &setting::kCurrentGain)
      // No "Set" names them: the application's accessor is the one road,
      // and a change made there is noted as a script's Set would be.
      return app->WriteDeclared(*binding.setting, value) == 0;
    else
      return false;
    return true;
  };
  // A sweep a remote start may give: below the fixed wavelength, above it,
  // slower than the fixed rate.
  made->values = {{&setting::kWavelengthStart, {0, 1540, 0}},
                  {&setting::kWavelengthStop, {0, 1570, 0}},
                  {&setting::kSweepRate, {0, 20, 0}}};
  return made;
}

// The scanning filter's application, active without its instruments.
class FilterStandIn : public CAlgorithmScanningFilter {
 public:
  bool IsActive() override { return true; }
};

std::unique_ptr<BarCase> FilterCase() {
  auto made = std::make_unique<BarCase>();
  auto* app = new FilterStandIn();
  app->SetAutoGain(0);  // the gain is the user's to type
  auto* bar = Place<CAlgorithmScanningFilterBar>(*made, app, 560, 156);
  bar->SetDevice(app);
  bar->RefreshFromDevice();
  made->apply = [bar] { bar->ApplySettings(); };
  // Every field through its accessor: a script's "Set" of the named ones
  // (auto gain, the scan centre, the gain), the accessor itself for the
  // rest, which no "Set" names (the settings load's road).
  made->script = [app](const Binding& binding, double value) {
    const int whole = RoundHalfAway(value);
    const bool wholeText = binding.field == Field::kCheck || binding.setting == &setting::kCurrentGain;
    const std::vector<std::string> names = app->GetPropertyNames();
    const bool named = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& name) { return EqualNoCase(name, binding.WriteName()); });
    if (!named) return app->WriteDeclared(*binding.setting, wholeText ? whole : value) == 0;
    const std::string text = wholeText ? StrFormat("%d", whole) : StrFormat("%.17g", value);
    std::string reply;
    const int status = app->ExecuteCommand("Set " + std::string(binding.WriteName()) + "," + text, nullptr, 0, reply);
    EXPECT_EQ(status, 0) << binding.WriteName();
    return status == 0;
  };
  return made;
}

// The PER contrast bar over its application, listed so that the bar's "Get"
// and "Set" reach it. A script changes a setting by "Set" where the
// application has the property ("Set Resolution" stores and answers 17, the
// power dynamic is "DynamicRange" in words); the settings no "Set" names
// change by their accessor, the settings load's road; the gain and the
// samples, which only the application changes, through its members. The
// application's start commits the bar (ApplySettings) before the refresh
// of a script's change may have come round.
std::unique_ptr<BarCase> PERContrastCase() {
  using App = ListedPERContrast;
  auto made = std::make_unique<BarCase>();
  auto* app = new App();
  app->SetSamplingTimeRef(0.5);
  auto* bar = PlaceListed<CAlgorithmPERContrastBar>(*made, app, 920, 280);
  bar->SetMeasuringDevice(app);
  // The lists this application does not offer, filled as a laser's sweep
  // speeds and an application that offers them would fill them.
  for (double rate : {5.0, 10.0, 20.0, 40.0}) bar->m_comboSweepRate->AddValue(rate);
  for (double resolution : {0.001, 0.005, 0.01, 1.0}) bar->m_comboPowerResolution->AddValue(resolution);
  bar->m_comboDynamicRange->AddValueText(CAlgorithmPERContrast::kDynamicLow, "Low");
  bar->m_comboDynamicRange->AddValueText(CAlgorithmPERContrast::kDynamicMed, "Med");
  bar->m_comboDynamicRange->AddValueText(CAlgorithmPERContrast::kDynamicHigh, "High");
  bar->UpdateFromDevice(0, kDeviceEventUpdated, 0);
  made->apply = [bar] { bar->OnCommand(CAlgorithmPERContrastBar::kIdApply); };
  made->commit = [bar] { bar->ApplySettings(); };
  // The settings the application has no property of the bar's meaning for,
  // read from its members.
  struct Member {
    const setting::Declared* setting;
    double (*read)(App&);
  };
  static constexpr Member kMembers[] = {
      {&setting::kResolution, [](App& a) { return a.GetResolution(); }},
      {&setting::kUseExternalTrigger, [](App& a) { return double(a.GetUseExternalTrigger()); }},
      {&setting::kUseReference, [](App& a) { return double(a.GetReferenceSelected()); }},
      {&setting::kPowerDynamic, [](App& a) { return a.GetPowerDynamic(); }},
      {&setting::kSamplingPeriod, [](App& a) { return a.GetSamplingPeriod(); }},
      {&setting::kSamplingTime, [](App& a) { return a.GetSamplingTime(); }},
      {&setting::kSamplingTimeRef, [](App& a) { return a.GetSamplingTimeRef(); }},
      {&setting::kCurrentGain, [](App& a) { return double(a.GetCurrentGain()); }},
      {&setting::kSamples, [](App& a) { return double(a.GetSamples()); }},
  };
  auto member = [](const Binding& binding) -> const Member* {
    for (const Member& m : kMembers)
      if (m.setting == binding.setting) return &m;
    return nullptr;
  };
  // Read from the application itself, not by the bar's road.
  made->held = [app, member](const Binding& binding, double& value) {
    if (const Member* m = member(binding)) {
      value = m->read(*app);
      return true;
    }
    std::string reply;
    if (app->ExecuteCommand("Get " + std::string(binding.ReadName()), nullptr, 0, reply) != 0) return false;
    value = ParseDisplayDouble(reply);
    return true;
  };
  made->script = [app](const Binding& binding, double value) {
    auto set = [app](const std::string& name, const std::string& text) {
      std::string reply;
      return app->ExecuteCommand("Set " + name + "," + text, nullptr, 0, reply);
    };
    if (binding.setting == &setting::kCurrentGain) {
      app->SetGain(int(value));
      return true;
    }
    if (binding.setting == &setting::kSamples) {
      app->SetSamples(int(value));
      return true;
    }
    if (binding.setting == &setting::kResolution) {
      const int status = set("Resolution", StrFormat("%.17g", value));
      EXPECT_EQ(status, 17) << "Set Resolution";
      return status == 17;
    }
    if (binding.setting == &setting::kPowerDynamic)
      for (const auto& [level, word] :
           {std::pair{CAlgorithmPERContrast::kDynamicLow, "Low"}, std::pair{CAlgorithmPERContrast::kDynamicMed, "Med"},
            std::pair{CAlgorithmPERContrast::kDynamicHigh, "High"}})
        if (value == level) return set("DynamicRange", word) == 0;
    const std::vector<std::string> names = app->GetPropertyNames();
    const bool named = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& name) { return EqualNoCase(name, binding.WriteName()); });
    if (!named) return app->WriteDeclared(*binding.setting, value) == 0;
    const int status = set(std::string(binding.WriteName()), StrFormat("%.17g", value));
    EXPECT_EQ(status, 0) << binding.WriteName();
    return status == 0;
  };
  // The gain typed is never stored: its own test.
  made->ownTest = {&setting::kCurrentGain};
  made->walksHidden = true;
  made->walks = 15;
  // A start beyond its laser's lowest stop: the run's range check.
  made->corrected = {{&setting::kWavelengthStart, "The start wavelength has been changed to 1698.00 nm"}};
  // Within the laser's power and the sweep the application corrects to.
  made->values = {
      {&setting::kWavelengthStart, {1530.5, 1535, 1540.125}}, {&setting::kWavelengthStop, {1560.25, 1570, 1580.5}},
      {&setting::kWavelengthStep, {0.2, 0.5, 0.75}},          {&setting::kTLSPower, {3.0, 6.99, -3.5}},
      {&setting::kSamplingPeriod, {20.5, 50, 75.25}},         {&setting::kSamplingTime, {7.5, 12, 15.5}},
      {&setting::kSamplingTimeRef, {1.5, 2.5, 3.5}},          {&setting::kExtHoldOff, {120, 250, 333}},
  };
  return made;
}

// A bar of the Poincaré family over an application of the family, whose
// "Get" and "Set" reach it through the command road. The settings without a
// named property (the mode, scrambling) go by the application's own field,
// which is what a script changes then.
template <class B, class App>
std::unique_ptr<BarCase> PoincareCase(int walks) {
  auto made = std::make_unique<BarCase>();
  auto* app = new App();
  // Within the sweep-range field's range (the application starts at 0,
  // which the field shows as its lowest, 0.2).
  app->SetSweepRange(1.0);
  app->SetTargetName("1");
  auto* bar = PlaceListed<B>(*made, app, 900, 200);
  made->holder->show();
  bar->SetDevice(app);
  // The gain is the user's to write with auto gain off.
  std::string reply;
  EXPECT_EQ(app->ExecuteCommand("Set AutoGain,0", nullptr, 0, reply), 0);
  bar->UpdateFromDevice(0, kDeviceEventUpdated, 0);
  made->apply = [bar] { bar->OnDeviceAttached(); };
  made->held = [app](const Binding& binding, double& value) {
    if (binding.setting == &setting::kMeasurementType) return app->ReadDeclared(*binding.setting, value);
    if (binding.setting == &setting::kScrambling) {
      auto* precise = dynamic_cast<CAlgorithmPreciseSOP*>(app);
      if (!precise) return false;
      value = precise->GetScrambling();
      return true;
    }
    std::string reply;
    if (app->ExecuteCommand("Get " + std::string(binding.ReadName()), nullptr, 0, reply) != 0) return false;
    value = ParseDisplayDouble(reply);
    return true;
  };
  made->script = [app](const Binding& binding, double value) {
    // The mode has no "Set": the settings load's road, its accessor.
    if (binding.setting == &setting::kMeasurementType) return app->WriteDeclared(*binding.setting, value) == 0;
    if (binding.setting == &setting::kScrambling) {
      auto* precise = dynamic_cast<CAlgorithmPreciseSOP*>(app);
      if (precise) precise->SetScrambling(static_cast<int>(value));
      return precise != nullptr;
    }
    // Also while the acquisition goes: the gain is taken then too.
    const std::string command = StrFormat("Set %s,%.17g", std::string(binding.WriteName()).c_str(), value);
    std::string reply;
    const int status = app->ExecuteCommand(command, nullptr, 0, reply);
    EXPECT_EQ(status, 0) << binding.WriteName();
    return status == 0;
  };
  // The controls its application has no instrument for are hidden; they
  // still show and write the application's settings.
  made->walksHidden = true;
  made->walks = walks;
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
    {"PER contrast bar", [] { return PERContrastCase(); }},
    {"Poincaré bar on Polarimeter Calibration", [] { return PoincareCase<CAlgorithmPoincareBar, PoincareStandIn>(6); }},
    {"Poincaré bar on PER/PMF", [] { return PoincareCase<CAlgorithmPoincareBar, PERStandIn>(6); }},
    {"PER/PMF bar", [] { return PoincareCase<CAlgorithmPoincarePERBar, PERStandIn>(5); }},
    {"precision SOP/DOP bar", [] { return PoincareCase<CAlgorithmPreciseSOPBar, PreciseSOPStandIn>(4); }},
};

class BarTableTest : public InstrumentTest {
 protected:
  std::string Said() const { return status.StatusTexts().empty() ? "" : status.StatusTexts().back().text; }
  // Whether a status text since the `from`-th begins with `start` and names
  // `unit`.
  bool Told(const std::string& start, std::string_view unit, size_t from = 0) const {
    const auto texts = status.StatusTexts();
    for (size_t i = from; i < texts.size(); ++i)
      if (texts[i].text.rfind(start, 0) == 0 &&
          (unit.empty() || texts[i].text.find(std::string(unit)) != std::string::npos))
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
  static double Near(double value) { return 1e-3 * std::max(1.0, std::fabs(value)); }
  // The row's values of the field, else: within its range other than what
  // it shows, its top, within again.
  static Values ValuesOf(const BarCase& made, const Binding& binding, bool whole, double than) {
    if (auto it = made.values.find(binding.setting); it != made.values.end()) return it->second;
    auto within = [&](double share) {
      double value = binding.range.low + (binding.range.high - binding.range.low) * share;
      if (whole) value = std::floor(value);
      if (std::fabs(value - than) < 1e-6) value = whole ? value + 1 : value * 1.1;
      return value;
    };
    return {within(0.3), whole ? std::floor(binding.range.high) : binding.range.high, within(0.6)};
  }
  // The value the list's item `index` stands for.
  static double ValueAt(CFormatCombo* list, int index) {
    const int current = list->currentIndex();
    list->setCurrentIndex(index);
    const double value = list->GetValue();
    list->setCurrentIndex(current);
    return value;
  }
  // The user's pick and click, with the signals the bar notes their
  // moment by.
  static void Pick(CFormatCombo* list, int index) {
    list->Pick(index);
    emit list->activated(index);
  }
  static void Tick(QCheckBox* box, bool on) {
    TickAsUser(box, on);
    emit box->clicked(on);
  }
  void Walk(BarCase& made, const Binding& binding);
  void WalkEdit(BarCase& made, const Binding& binding, CEditFormat* edit);
  void WalkBox(BarCase& made, const Binding& binding, QCheckBox* box);
  void WalkList(BarCase& made, const Binding& binding, CFormatCombo* list);
  double HeldNow(BarCase& made, const Binding& binding) {
    double held = std::nan("");
    EXPECT_TRUE(made.held(binding, held)) << "the application's value cannot be read";
    return held;
  }

  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
};

void BarTableTest::Walk(BarCase& made, const Binding& binding) {
  QWidget* control = FindControl(made.bar, static_cast<int>(binding.control));
  ASSERT_NE(control, nullptr);
  made.bar->UpdateFromDevice(0, kDeviceEventUpdated, 0);
  made.forget();
  double held = 0.0;
  ASSERT_TRUE(made.held(binding, held)) << "the application's value cannot be read";
  if (auto* edit = dynamic_cast<CEditFormat*>(control))
    WalkEdit(made, binding, edit);
  else if (auto* box = dynamic_cast<QCheckBox*>(control))
    WalkBox(made, binding, box);
  else if (auto* list = dynamic_cast<CFormatCombo*>(control))
    WalkList(made, binding, list);
  else
    ADD_FAILURE() << "a bound control of no kind the bar knows";
}

// An edit: typed -> written under the setting's name -> held and shown; a
// script's change over typing not applied -> shown at once and told, the
// typing not written after (also when a start commits the bar before the
// refresh); beyond the range -> cut, written cut, told with label and unit;
// text that is no number -> refused, value kept, told. A field the program
// only fills shows the application's value and writes nothing typed.
void BarTableTest::WalkEdit(BarCase& made, const Binding& binding, CEditFormat* edit) {
  const std::string label(binding.label);
  auto refresh = [&] { made.bar->UpdateFromDevice(0, kDeviceEventUpdated, 0); };
  const bool whole = ClassifyDisplayFormat(edit->GetFormat()) == FormatConversion::Integer;
  auto shows = [&](double value) {
    return whole ? FormatDisplayInt(edit->GetFormat(), RoundHalfAway(value))
                 : FormatDisplayDouble(edit->GetFormat(), value);
  };
  const double original = HeldNow(made, binding);
  EXPECT_EQ(edit->GetText(), shows(Shown(binding, original))) << "the application's value is not shown";
  if (binding.field == Field::kShowOnly) {
    // Filled by the program only: a script's value shows at the next
    // refresh, and nothing typed is ever written.
    const auto own = made.values.find(binding.setting);
    const double scripted = own != made.values.end() ? own->second.scripted : 4100;
    if (made.script(binding, scripted)) {
      refresh();
      EXPECT_EQ(edit->GetText(), shows(scripted));
    }
    const double kept = HeldNow(made, binding);
    edit->Type("77");
    made.apply();
    EXPECT_TRUE(std::isnan(made.sent(binding))) << "a field the program fills was written";
    EXPECT_EQ(HeldNow(made, binding), kept);
    if (made.script(binding, original)) refresh();
    return;
  }
  const Values values = ValuesOf(made, binding, whole, Shown(binding, original));

  // Typed and applied: written under its name, held, shown as kept.
  edit->Type(shows(values.typed));
  made.apply();
  const double typed = Held(binding, ParseDisplayDouble(shows(values.typed)));
  EXPECT_NEAR(made.sent(binding), typed, Near(typed)) << "not written";
  EXPECT_NEAR(HeldNow(made, binding), typed, Near(typed)) << "the application does not hold it";
  EXPECT_EQ(edit->GetText(), shows(values.typed));
  EXPECT_FALSE(edit->IsEdited());

  // A script's change over typing not yet applied: the later action wins,
  // shown at once and said, and the typing is not written after.
  edit->Type(shows(binding.range.low));
  if (made.script(binding, Held(binding, values.scripted))) {
    refresh();
    EXPECT_EQ(edit->GetText(), shows(values.scripted));
    EXPECT_EQ(Said().rfind(label + " now shows " + shows(values.scripted), 0), 0u) << Said();
    made.forget();
    made.apply();
    EXPECT_TRUE(std::isnan(made.sent(binding))) << "the replaced typing was written";
    const double scripted = Held(binding, values.scripted);
    EXPECT_NEAR(HeldNow(made, binding), scripted, Near(scripted)) << "the replaced typing was written";
    // Where the application notes its Sets, their order decides, not the
    // value: a script's Set of the value the field shows, after the typing,
    // is the later action too.
    if (made.order(binding)) {
      edit->Type(shows(values.typed));
      made.script(binding, scripted);
      const size_t told = status.StatusTexts().size();
      refresh();
      EXPECT_EQ(edit->GetText(), shows(values.scripted)) << "the typing beat a later Set of the same value";
      EXPECT_TRUE(Told(label + " now shows " + shows(values.scripted), {}, told)) << Said();
      made.forget();
      made.apply();
      EXPECT_TRUE(std::isnan(made.sent(binding))) << "the replaced typing was written";
    }
    // The same when a script's start commits the bar before the refresh
    // came round: the script's value is the later action and runs.
    if (made.commit) {
      edit->Type(shows(values.typed));
      made.script(binding, Held(binding, values.later));
      const size_t told = status.StatusTexts().size();
      made.commit();
      const double later = Held(binding, values.later);
      EXPECT_NEAR(HeldNow(made, binding), later, Near(later)) << "the typing beat a later script's change";
      EXPECT_EQ(edit->GetText(), shows(values.later));
      EXPECT_TRUE(Told(label + " now shows " + shows(values.later), {}, told)) << Said();
    }
    // Back to the typed value, so that the cut below is a change.
    made.script(binding, typed);
    refresh();
  }

  // Beyond the range: cut to it, written cut, shown cut, told with label
  // and unit.
  if (!(whole && binding.range.high >= 2147483647.0)) {
    const double beyond = binding.range.high + std::max(1.0, std::fabs(binding.range.high));
    edit->Type(shows(beyond));
    const size_t beforeCut = status.StatusTexts().size();
    made.apply();
    const double cut = whole ? std::floor(binding.range.high) : binding.range.high;
    EXPECT_NEAR(made.sent(binding), Held(binding, cut), Near(Held(binding, cut)));
    const double now = HeldNow(made, binding);
    if (auto corrected = made.corrected.find(binding.setting); corrected != made.corrected.end()) {
      EXPECT_TRUE(Told(corrected->second, {}, beforeCut)) << "the correction is not told; last said: " << Said();
    } else {
      EXPECT_NEAR(now, Held(binding, cut), Near(Held(binding, cut))) << "the application does not hold the cut value";
    }
    EXPECT_EQ(edit->GetText(), shows(Shown(binding, now))) << "the field does not show what the application keeps";
    EXPECT_TRUE(Told(label + " has been changed to " + StrFormat("%g", cut), binding.Unit()))
        << "the cut is not told as \"" << label << " has been changed to " << cut << " " << binding.Unit()
        << "\"; last said: " << Said();
  }

  // Text that is no number: refused as "Set" refuses it, value kept, told.
  const std::string before = edit->GetText();
  const double kept = HeldNow(made, binding);
  made.forget();
  edit->Type("wide");
  made.apply();
  EXPECT_TRUE(std::isnan(made.sent(binding)));
  EXPECT_EQ(HeldNow(made, binding), kept);
  EXPECT_EQ(edit->GetText(), before);
  EXPECT_EQ(Said().rfind(label + " was not changed", 0), 0u) << Said();

  // Back to where it was, so that a range correction of this field's value
  // moves no other.
  if (made.script(binding, original)) refresh();
}

// A box: ticked -> written and held; a script's change over a change of the
// user's not yet applied -> shown at once and told; a box nobody changed
// since is not written back over a script's change. No range, no text.
void BarTableTest::WalkBox(BarCase& made, const Binding& binding, QCheckBox* box) {
  const std::string label(binding.label);
  auto refresh = [&] { made.bar->UpdateFromDevice(0, kDeviceEventUpdated, 0); };
  const bool on = HeldNow(made, binding) != 0.0;
  EXPECT_EQ(box->isChecked(), on);
  Tick(box, !on);
  made.apply();
  EXPECT_EQ(made.sent(binding), on ? 0.0 : 1.0) << "not written";
  EXPECT_EQ(HeldNow(made, binding), on ? 0.0 : 1.0) << "not taken";
  // Changed in the bar and not applied yet (a bar that writes a box at
  // its click has not had the click), then set by a script.
  TickAsUser(box, on);
  if (!made.script(binding, on ? 1.0 : 0.0)) {
    box->setChecked(!on);
    return;
  }
  const size_t told = status.StatusTexts().size();
  refresh();
  EXPECT_EQ(box->isChecked(), on);
  EXPECT_TRUE(Told(label + " now shows " + (on ? "on" : "off"), {}, told)) << Said();
  made.script(binding, on ? 0.0 : 1.0);
  refresh();
  EXPECT_EQ(box->isChecked(), !on);
  made.forget();
  made.apply();
  EXPECT_TRUE(std::isnan(made.sent(binding))) << "a box nobody changed since was written back";
  EXPECT_EQ(HeldNow(made, binding), on ? 0.0 : 1.0);
  made.script(binding, on ? 1.0 : 0.0);
  refresh();
}

// A list: the application's value chosen; picked -> written and held; a
// script's change over a pick not applied -> shown at once and told, and
// not written over by the next commit (nor by a start's before the
// refresh); a list with nothing to choose writes nothing.
void BarTableTest::WalkList(BarCase& made, const Binding& binding, CFormatCombo* list) {
  const std::string label(binding.label);
  auto refresh = [&] { made.bar->UpdateFromDevice(0, kDeviceEventUpdated, 0); };
  const double original = HeldNow(made, binding);
  if (list->count() > 0) {
    int nearest = 0;
    for (int i = 1; i < list->count(); ++i)
      if (std::fabs(ValueAt(list, i) - original) < std::fabs(ValueAt(list, nearest) - original)) nearest = i;
    EXPECT_EQ(list->currentIndex(), nearest) << "the application's value is not chosen";
  }
  if (list->count() < 2) {
    // Nothing to choose from ("None" alone; nothing at all): nothing goes
    // in over the stored value.
    const int shown = list->currentIndex();
    list->Pick(list->count() - 1);
    made.forget();
    made.apply();
    EXPECT_TRUE(std::isnan(made.sent(binding)));
    EXPECT_EQ(HeldNow(made, binding), original);
    EXPECT_EQ(list->currentIndex(), shown);
    return;
  }
  const int current = list->currentIndex();
  const int other = current == 0 ? 1 : 0;
  Pick(list, other);
  const double picked = list->GetValue();
  made.apply();
  EXPECT_NEAR(made.sent(binding), picked, 1e-9) << "not written";
  EXPECT_NEAR(HeldNow(made, binding), picked, 1e-9) << "not taken";
  // A pick not applied, then a script's change to another item than the
  // one the application held first (a start's commit sets that one below).
  int third = current;
  for (int i = list->count() - 1; i >= 0 && third == current; --i)
    if (i != other && i != current) third = i;
  int user = third;
  for (int i = 0; i < list->count(); ++i)
    if (i != other && i != third) user = i;
  // Changed in the bar and not applied yet (a bar that writes a list at
  // its pick has not had the pick), then set by a script.
  list->Pick(user);
  if (!made.script(binding, ValueAt(list, third))) {
    list->setCurrentIndex(other);
    return;
  }
  const size_t told = status.StatusTexts().size();
  refresh();
  EXPECT_EQ(list->currentIndex(), third);
  EXPECT_TRUE(Told(label + " now shows " + FromQString(list->currentText()), binding.Unit(), told)) << Said();
  made.forget();
  made.apply();
  EXPECT_TRUE(std::isnan(made.sent(binding))) << "a list nobody changed since was written back";
  EXPECT_NEAR(HeldNow(made, binding), ValueAt(list, third), 1e-9);
  if (made.commit) {
    // Picked, then set by a script before a start commits the bar: the
    // later action stands, shown and said.
    list->Pick(other);
    made.script(binding, original);
    const size_t committed = status.StatusTexts().size();
    made.commit();
    EXPECT_NEAR(HeldNow(made, binding), original, 1e-9);
    EXPECT_NEAR(list->GetValue(), original, 1e-9);
    EXPECT_TRUE(Told(label + " now shows ", {}, committed)) << Said();
  }
  made.script(binding, original);
  refresh();
}

TEST_F(BarTableTest, EveryBoundControlOfEveryBarWritesWhatIsTypedShowsAScriptsChangeAndTellsACut) {
  for (const BarRow& row : kBars) {
    SCOPED_TRACE(std::string(row.name));
    std::unique_ptr<BarCase> made = row.make();
    int walked = 0;
    for (const Binding& binding : made->bindings) {
      QWidget* control = FindControl(made->bar, static_cast<int>(binding.control));
      // The controls its kind hides are no part of it.
      if (control && control->isHidden() && !made->walksHidden) continue;
      auto among = [&](const std::vector<const setting::Declared*>& settings) {
        return std::find(settings.begin(), settings.end(), binding.setting) != settings.end();
      };
      if (among(made->elsewhere) || among(made->ownTest)) continue;
      SCOPED_TRACE(std::string(binding.label));
      Walk(*made, binding);
      ++walked;
    }
    if (made->walks != 0)
      EXPECT_EQ(walked, made->walks);
    else
      EXPECT_GE(walked, 3) << "a bar shows hardly any of its bound controls";
  }
}

// The field the user is in, on every bar, while a run's live updates come
// (each refresh stands for one): the user clicks into it and selects its
// text, a refresh shows the same value, the user types, another refresh
// comes, and Apply sets what was typed (before, a refresh put the text in
// again and the typing went behind it: "70" selected, 80 typed, 7080 set).
// A command's change while the user is in the field, nothing typed, leaves
// the field alone and shows once the user leaves it; nothing typed is
// written then.
TEST_F(BarTableTest, TheFieldTheUserIsInKeepsItsTextThroughRefreshesOnEveryBar) {
  WalkTypableFields(
      kBars, [this](BarCase& made, const Binding& binding, CEditFormat& edit, const std::function<void()>& refresh) {
        if (std::find(made.ownTest.begin(), made.ownTest.end(), binding.setting) != made.ownTest.end()) return;
        refresh();
        const bool whole = ClassifyDisplayFormat(edit.GetFormat()) == FormatConversion::Integer;
        auto shows = [&](double value) {
          return whole ? FormatDisplayInt(edit.GetFormat(), RoundHalfAway(value))
                       : FormatDisplayDouble(edit.GetFormat(), value);
        };
        const double original = HeldNow(made, binding);
        const Values values = ValuesOf(made, binding, whole, Shown(binding, original));
        TypeOverTheSelection(edit, shows(values.typed), refresh);
        made.holder->setFocus();  // the user leaves the field: Apply takes the focus
        made.apply();
        const double typed = Held(binding, ParseDisplayDouble(shows(values.typed)));
        EXPECT_NEAR(HeldNow(made, binding), typed, Near(typed)) << "what was typed is not what was set";

        bool scripted = false;
        ChangedWhileIn(
            edit,
            [&] {
              scripted = made.script(binding, Held(binding, values.scripted));
              refresh();
            },
            [&] { made.holder->setFocus(); }, [&] { return shows(scripted ? values.scripted : values.typed); });
        if (scripted) {
          made.forget();
          made.apply();
          EXPECT_TRUE(std::isnan(made.sent(binding))) << "the field nobody typed in was written";
        }
        made.holder->setFocus();
        if (made.script(binding, original)) refresh();
      });
}

// A value the application refuses, or keeps otherwise than typed, is shown as
// kept and told with the reason.
TEST_F(BoundControlsTest, AValueTheApplicationDoesNotKeepShowsWhatItKeepsAndIsTold) {
  app.refused["TLSPower"] = 17;
  made->m_editTLSPower->Type("20");
  made->OnApply();
  EXPECT_EQ(FromQString(made->m_editTLSPower->text()), "3.01");
  EXPECT_EQ(
      Said().rfind("Laser Power was not changed to 20 dBm. Reason: its application did not take it (answer 17)", 0), 0u)
      << Said();

  // Kept otherwise: the application stores a step of its own grid.
  app.refused.clear();
  made->m_editWavelengthStep->Type("0.123");
  made->OnApply();
  ASSERT_NEAR(app.Sent("WavelengthStep"), 0.123, 1e-9);
  app.properties["WavelengthStep"] = "0.1";
  made->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(FromQString(made->m_editWavelengthStep->text()), "0.100");
}

// Reading a field for a dialog leaves what the user typed typed: a typed
// start goes to the application at the next Apply.
TEST_F(BoundControlsTest, AReadOfAFieldKeepsTheTyping) {
  made->m_editWavelengthStart->Type("1530.5");
  EXPECT_DOUBLE_EQ(made->ReadField(made->m_editWavelengthStart), 1530.5);
  EXPECT_TRUE(made->m_editWavelengthStart->IsEdited());
  made->m_editWavelengthStop->Type("oops");
  EXPECT_DOUBLE_EQ(made->ReadField(made->m_editWavelengthStop), 1580.0);
  made->OnApply();
  EXPECT_NEAR(app.Sent("WavelengthStart"), 1530.5, 1e-9);
}

}  // namespace
}  // namespace travo::test
