// Every bound control of the PER contrast bar against the PER contrast
// application, listed so that the bar's "Get" and "Set" reach it: what the
// user types goes to the application (under the setting's name where the
// application takes "Set" of it, into its member where it has no such
// property) and shows what the application keeps; a value set behind the
// bar's back (a script's "Set", a settings load) shows at once, also over
// typing not yet applied, and is said; so it is when a script's start
// commits the bar before the bar's refresh came round; a value beyond the
// field's range is cut and told under its label with its unit; text that is
// no number is refused as "Set" refuses it. Same shape as
// BoundControlsTest.cpp (the swept PMD bar's), row per setting.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "AlgorithmPERContrast.h"
#include "AlgorithmPERContrastBar.h"
#include "EditFormatLogic.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "QtText.h"
#include "SettingBinding.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "layout/ControlId.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using Bar = CAlgorithmPERContrastBar;
using bar::Binding;
using bar::Field;
namespace declared = setting;

// The application active without instruments; the test sets its gain and
// busy state as an instrument and a run would.
class ListedPERContrast : public CAlgorithmPERContrast {
 public:
  ListedPERContrast() {
    m_bActive = 1;
    SetTargetName("1");
  }
  ~ListedPERContrast() override { m_bActive = 0; }
  int RunControllerMeasurement() override {
    ranFrom.push_back(m_WavelengthStart);
    return 0;
  }
  bool IsBusy() override { return busy; }
  void SetGain(int gain) { m_nCurrentGain = gain; }
  std::vector<double> ranFrom;
  bool busy = false;
};
using App = ListedPERContrast;

// How the application's value of a setting changes behind the bar's back
// and how the test reads it: "Get"/"Set" where the application has the
// property, its members where it has none of the bar's meaning (a settings
// load or the run changes those).
struct Outside {
  const declared::Declared* setting;
  std::function<double(App&)> held;
  std::function<void(App&, double)> change;
};

class PERContrastBoundControlsTest : public InstrumentTest {
 protected:
  void SetUp() override {
    app.SetSamplingTimeRef(0.5);
    m_app.AddDevice(&app);
    // The bar's own "Set"s, as they reach the application.
    m_app.SetDispatcher(
        [this](const std::string& target, const std::string& command, const std::string& data, std::string& reply) {
          auto* device = DynamicDowncast<CDeviceGeneric>(m_app.FindDeviceByTarget(target, nullptr));
          if (!device) return 17;
          if (command.rfind("Set ", 0) == 0) sets.push_back(command);
          return device->ExecuteCommand(command, reinterpret_cast<const uint8_t*>(data.data()), data.size(), reply);
        });
    holder.resize(920, 280);
    made = new Bar();
    made->CreateInBar(&holder);
    made->SetMeasuringDevice(&app);
    // The lists this application does not offer, filled as a laser's sweep
    // speeds and an application that offers them would fill them.
    for (double rate : {5.0, 10.0, 20.0, 40.0}) made->m_comboSweepRate->AddValue(rate);
    for (double resolution : {0.001, 0.005, 0.01, 1.0}) made->m_comboPowerResolution->AddValue(resolution);
    made->m_comboDynamicRange->AddValueText(CAlgorithmPERContrast::kDynamicLow, "Low");
    made->m_comboDynamicRange->AddValueText(CAlgorithmPERContrast::kDynamicMed, "Med");
    made->m_comboDynamicRange->AddValueText(CAlgorithmPERContrast::kDynamicHigh, "High");
    made->UpdateFromDevice(0, 4, 0);
    sets.clear();
  }
  void TearDown() override {
    delete made;
    m_app.SetRemoveHook({});
    m_app.RemoveDevice(&app);
  }

  static const Outside& OutsideOf(const declared::Declared* setting) {
    auto byName = [](const declared::Declared& named) {
      const std::string name(named.name);
      return Outside{&named,
                     [name](App& a) {
                       std::string reply;
                       EXPECT_EQ(a.ExecuteCommand("Get " + name, nullptr, 0, reply), 0) << name;
                       return ParseDisplayDouble(reply);
                     },
                     [name](App& a, double v) {
                       std::string reply;
                       EXPECT_EQ(a.ExecuteCommand(StrFormat("Set %s,%.17g", name.c_str(), v), nullptr, 0, reply), 0)
                           << name;
                     }};
    };
    static const std::vector<Outside> table = {
        byName(declared::kWavelengthStart),
        byName(declared::kWavelengthStop),
        byName(declared::kWavelengthStep),
        byName(declared::kPowerResolution),
        byName(declared::kSweepRate),
        byName(declared::kTLSPower),
        byName(declared::kExtHoldOff),
        {&declared::kResolution, [](App& a) { return a.GetResolution(); },
         [](App& a, double v) { a.SetResolution(v); }},
        {&declared::kUseExternalTrigger, [](App& a) { return double(a.GetUseExternalTrigger()); },
         [](App& a, double v) { a.SetUseExternalTrigger(int(v)); }},
        {&declared::kUseReference, [](App& a) { return double(a.GetReferenceSelected()); },
         [](App& a, double v) { a.SetReferenceSelected(int(v)); }},
        {&declared::kPowerDynamic, [](App& a) { return a.GetPowerDynamic(); },
         [](App& a, double v) { a.SetPowerDynamic(v); }},
        {&declared::kSamplingPeriod, [](App& a) { return a.GetSamplingPeriod(); },
         [](App& a, double v) { a.SetSamplingPeriod(v); }},
        {&declared::kSamplingTime, [](App& a) { return a.GetSamplingTime(); },
         [](App& a, double v) { a.SetSamplingTime(v); }},
        {&declared::kSamplingTimeRef, [](App& a) { return a.GetSamplingTimeRef(); },
         [](App& a, double v) { a.SetSamplingTimeRef(v); }},
        {&declared::kCurrentGain, [](App& a) { return double(a.GetCurrentGain()); },
         [](App& a, double v) { a.SetGain(int(v)); }},
        {&declared::kSamples, [](App& a) { return double(a.GetSamples()); },
         [](App& a, double v) { a.SetSamples(int(v)); }},
    };
    for (const Outside& outside : table)
      if (outside.setting == setting) return outside;
    static const Outside none{};
    ADD_FAILURE() << "no way to change " << setting->name << " behind the bar";
    return none;
  }

  QWidget* Control(const Binding& binding) { return FindControl(made, static_cast<int>(binding.control)); }
  void Apply() { made->OnCommand(Bar::kIdApply); }
  std::string Said() const { return m_status.StatusTexts().empty() ? "" : m_status.StatusTexts().back().text; }
  // Whether a status text since the `from`-th begins with `start` and names
  // `unit`.
  bool Told(const std::string& start, std::string_view unit = {}, size_t from = 0) const {
    const auto texts = m_status.StatusTexts();
    for (size_t i = from; i < texts.size(); ++i)
      if (texts[i].text.rfind(start, 0) == 0 &&
          (unit.empty() || texts[i].text.find(std::string(unit)) != std::string::npos))
        return true;
    return false;
  }
  size_t TextsSoFar() const { return m_status.StatusTexts().size(); }
  // The value the list's item `index` stands for.
  static double ValueAt(CFormatCombo* list, int index) {
    const int current = list->currentIndex();
    list->setCurrentIndex(index);
    const double value = list->GetValue();
    list->setCurrentIndex(current);
    return value;
  }
  // The number last sent by "Set <name>,"; NaN when none was.
  double Sent(std::string_view name) const {
    const std::string prefix = "Set " + std::string(name) + ",";
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
      if (it->rfind(prefix, 0) == 0) return ParseDisplayDouble(it->substr(prefix.size()));
    return std::nan("");
  }
  static double Shown(const Binding& binding, double held) {
    return binding.field == Field::kDbm ? 10.0 * std::log10(held) : held;
  }
  static double Held(const Binding& binding, double shown) {
    return binding.field == Field::kDbm ? std::pow(10.0, shown / 10.0) : shown;
  }

  RecordingAppStatus m_status;
  ScopedAppStatus m_statusScope{m_status};
  App app;
  std::vector<std::string> sets;
  QWidget holder;
  Bar* made = nullptr;
};

// Each edit the user types into: a value typed and applied, one set behind
// the bar over typing not applied (shown by the refresh, or by the commit
// of a script's start that comes before it), one beyond the field's range
// and text that is no number.
TEST_F(PERContrastBoundControlsTest, EveryEditSendsWhatIsTypedShowsWhatIsSetBehindItAndTellsACut) {
  // Values as the field shows them: typed, then set behind the bar twice.
  const struct {
    const declared::Declared* setting;
    double typed;
    double scripted;
    double later;
  } cases[] = {
      {&declared::kWavelengthStart, 1530.5, 1535, 1540.125}, {&declared::kWavelengthStop, 1560.25, 1570, 1580.5},
      {&declared::kWavelengthStep, 0.2, 0.5, 0.75},          {&declared::kTLSPower, 3.0, 6.99, -3.5},
      {&declared::kSamplingPeriod, 20.5, 50, 75.25},         {&declared::kSamplingTime, 7.5, 12, 15.5},
      {&declared::kSamplingTimeRef, 1.5, 2.5, 3.5},          {&declared::kExtHoldOff, 120, 250, 333},
  };
  int checked = 0;
  for (const Binding& binding : Bar::Bindings()) {
    if (binding.field != Field::kNumber && binding.field != Field::kDbm) continue;
    if (binding.setting == &declared::kCurrentGain) continue;  // never stored: its own test
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [&](const auto& row) { return row.setting == binding.setting; });
    ASSERT_NE(c, std::end(cases)) << "no case for " << binding.label;
    const std::string label(binding.label), name(binding.WriteName());
    SCOPED_TRACE(label);
    const Outside& outside = OutsideOf(binding.setting);
    auto* edit = dynamic_cast<CEditFormat*>(Control(binding));
    ASSERT_NE(edit, nullptr);
    const bool whole = ClassifyDisplayFormat(edit->GetFormat()) == FormatConversion::Integer;
    auto shows = [&](double value) {
      return whole ? FormatDisplayInt(edit->GetFormat(), RoundHalfAway(value))
                   : FormatDisplayDouble(edit->GetFormat(), value);
    };
    // A setting the application has "Get" of goes by "Set" under its name.
    std::string reply;
    const bool named = app.ExecuteCommand("Get " + name, nullptr, 0, reply) == 0;
    const double original = outside.held(app);
    EXPECT_EQ(edit->GetText(), shows(Shown(binding, original))) << "the application's value is not shown";

    // Typed and applied: in the application, shown as kept.
    sets.clear();
    edit->Type(shows(c->typed));
    Apply();
    EXPECT_NEAR(outside.held(app), Held(binding, c->typed), 1e-6 * std::max(1.0, c->typed));
    if (named) EXPECT_NEAR(Sent(name), Held(binding, c->typed), 1e-6 * std::max(1.0, c->typed)) << "not sent";
    EXPECT_EQ(edit->GetText(), shows(c->typed));
    EXPECT_FALSE(edit->IsEdited());

    // Set behind the bar over typing not applied: the refresh shows it at
    // once and says so, and Apply writes nothing over it.
    edit->Type(shows(binding.range.low));
    outside.change(app, Held(binding, c->scripted));
    made->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(edit->GetText(), shows(c->scripted));
    EXPECT_EQ(Said().rfind(label + " now shows " + shows(c->scripted), 0), 0u) << Said();
    sets.clear();
    Apply();
    EXPECT_TRUE(std::isnan(Sent(name))) << "the replaced typing was written";
    EXPECT_NEAR(outside.held(app), Held(binding, c->scripted), 1e-9 * std::max(1.0, c->scripted));

    // The same when a script's start commits the bar before the refresh
    // came round: the script's value is the later action and runs.
    edit->Type(shows(c->typed));
    outside.change(app, Held(binding, c->later));
    const size_t told = TextsSoFar();
    made->ApplySettings();
    EXPECT_NEAR(outside.held(app), Held(binding, c->later), 1e-9 * std::max(1.0, std::fabs(c->later)));
    EXPECT_EQ(edit->GetText(), shows(c->later));
    EXPECT_TRUE(Told(label + " now shows " + shows(c->later), {}, told)) << Said();

    // Beyond the range: cut to it, written cut, told with label and unit.
    sets.clear();
    const double beyond = binding.range.high + std::max(1.0, std::fabs(binding.range.high));
    edit->Type(shows(beyond));
    Apply();
    const double cut = Held(binding, binding.range.high);
    if (named)
      EXPECT_NEAR(Sent(name), cut, 1e-6 * cut);
    else
      EXPECT_NEAR(outside.held(app), cut, 1e-9 * cut);
    EXPECT_TRUE(Told(label + " has been changed to " + StrFormat("%g", binding.range.high), binding.Unit()))
        << "the cut is not told under \"" << label << "\" with " << binding.Unit() << "; last: " << Said();

    // Text that is no number: refused as "Set" refuses it, the value kept.
    const std::string before = edit->GetText();
    const double held = outside.held(app);
    sets.clear();
    edit->Type("wide");
    Apply();
    EXPECT_TRUE(std::isnan(Sent(name)));
    EXPECT_EQ(outside.held(app), held);
    EXPECT_EQ(edit->GetText(), before);
    EXPECT_EQ(Said().rfind(label + " was not changed", 0), 0u) << Said();

    // Back to where it was, so that a range correction of this field's
    // value moves no other.
    outside.change(app, original);
    made->UpdateFromDevice(0, 4, 0);
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(std::size(cases)));
}

// The lists and the box: a choice of the user's goes in; one set behind the
// bar shows at the refresh and is not written over by the next commit, nor
// by a script's start that commits before the refresh; a list with nothing
// in it writes nothing.
TEST_F(PERContrastBoundControlsTest, EveryListAndBoxWritesOnlyTheUsersChoiceAndShowsWhatIsSetBehindIt) {
  int lists = 0, boxes = 0;
  for (const Binding& binding : Bar::Bindings()) {
    if (binding.field != Field::kChoice && binding.field != Field::kCheck) continue;
    const std::string label(binding.label);
    SCOPED_TRACE(label);
    const Outside& outside = OutsideOf(binding.setting);
    if (auto* box = dynamic_cast<QCheckBox*>(Control(binding))) {
      const double held = outside.held(app);
      EXPECT_EQ(box->isChecked(), held != 0.0);
      box->setChecked(held == 0.0);
      Apply();
      EXPECT_EQ(outside.held(app), held == 0.0 ? 1.0 : 0.0) << "the user's tick is not in the application";
      // Set behind the bar: shown at the refresh, not written back.
      outside.change(app, held);
      made->UpdateFromDevice(0, 4, 0);
      EXPECT_EQ(box->isChecked(), held != 0.0);
      Apply();
      EXPECT_EQ(outside.held(app), held);
      ++boxes;
      continue;
    }
    auto* list = dynamic_cast<CFormatCombo*>(Control(binding));
    ASSERT_NE(list, nullptr) << "a bound control of no kind the bar knows";
    const double held = outside.held(app);
    if (list->count() < 2) {
      // Nothing to choose from ("None" alone; nothing at all): nothing goes
      // in over the stored value.
      const int shown = list->currentIndex();
      list->setCurrentIndex(list->count() - 1);
      Apply();
      EXPECT_EQ(outside.held(app), held);
      EXPECT_EQ(list->currentIndex(), shown);
      continue;
    }
    ASSERT_GE(list->count(), 3);
    EXPECT_EQ(list->currentIndex(), [&] {
      int nearest = 0;
      for (int i = 1; i < list->count(); ++i)
        if (std::fabs(ValueAt(list, i) - held) < std::fabs(ValueAt(list, nearest) - held)) nearest = i;
      return nearest;
    }()) << "the application's value is not chosen";
    // Two items other than the one shown.
    std::vector<int> others;
    for (int i = 0; i < list->count() && others.size() < 2; ++i)
      if (i != list->currentIndex()) others.push_back(i);
    list->setCurrentIndex(others[0]);
    const double picked = list->GetValue();
    Apply();
    EXPECT_NEAR(outside.held(app), picked, 1e-9) << "the user's choice is not in the application";
    // Set behind the bar: shown at the refresh, not written back.
    outside.change(app, ValueAt(list, others[1]));
    made->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(list->currentIndex(), others[1]);
    Apply();
    EXPECT_NEAR(outside.held(app), ValueAt(list, others[1]), 1e-9);
    // Picked, then set behind the bar before a start commits the bar: the
    // later action stands, shown and said.
    list->setCurrentIndex(others[0]);
    outside.change(app, held);
    const size_t told = TextsSoFar();
    made->ApplySettings();
    EXPECT_NEAR(outside.held(app), held, 1e-9);
    EXPECT_NEAR(list->GetValue(), held, 1e-9);
    EXPECT_TRUE(Told(label + " now shows ", {}, told)) << Said();
    ++lists;
  }
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(lists, 4);
}

// The gain is shown as the application has it, which stores none typed: a
// gain typed is told as not taken, one beyond its range cut and told first,
// and the field shows the application's gain again.
TEST_F(PERContrastBoundControlsTest, AGainTypedIsToldAndTheFieldShowsTheApplicationsGain) {
  app.SetGain(4);
  made->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(FromQString(made->m_editCurrentGain->text()), "4");
  const struct {
    const char* typed;
    std::vector<std::string> told;
  } cases[] = {
      {"6", {"Current Gain was not changed to 6. Reason: its application did not take it (answer 17); it keeps 4"}},
      {"99",
       {"Current Gain has been changed to 13. Reason: the value typed, 99, is outside 0 to 13",
        "Current Gain was not changed to 13. Reason: its application did not take it (answer 17); it keeps 4"}},
      {"-3", {"Current Gain has been changed to 0", "Current Gain was not changed to 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    made->m_editCurrentGain->Type(c.typed);
    made->OnCommand(Bar::kIdCurrentGain, CCmdTarget::kEditKillFocus);
    for (const std::string& text : c.told) EXPECT_TRUE(Told(text)) << Said();
    EXPECT_EQ(FromQString(made->m_editCurrentGain->text()), "4");
    EXPECT_EQ(app.GetCurrentGain(), 4);
  }
}

// The samples are the application's count of the points measured: the field
// shows it as it changes, and takes no typing that would show another.
TEST_F(PERContrastBoundControlsTest, TheSamplesFieldShowsTheApplicationsCount) {
  EXPECT_TRUE(made->m_editSamples->isReadOnly());
  app.SetSamples(3250);
  made->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(FromQString(made->m_editSamples->text()), "3250");
  made->m_editSamples->Type("999999");
  Apply();
  EXPECT_EQ(FromQString(made->m_editSamples->text()), "3250");
  EXPECT_EQ(app.GetSamples(), 3250);
}

// While a run goes, the application keeps the set-up it runs with: a field
// changed then is refused with the application's answer and shows what
// runs, on either road to the application.
TEST_F(PERContrastBoundControlsTest, WhileARunGoesAChangeIsRefusedAndTheFieldShowsWhatRuns) {
  const std::string start = FromQString(made->m_editWavelengthStart->text());
  const std::string period = FromQString(made->m_editSamplingPeriod->text());
  app.busy = true;
  made->m_editWavelengthStart->Type("1531");
  made->m_editSamplingPeriod->Type("30");
  Apply();
  EXPECT_TRUE(Told("Start Wavelength was not changed to 1531 nm. Reason: its application did not take it (answer 85)"))
      << Said();
  EXPECT_TRUE(Told("Sampling Period was not changed to 30 ms. Reason: its application did not take it (answer 85)"))
      << Said();
  EXPECT_EQ(FromQString(made->m_editWavelengthStart->text()), start);
  EXPECT_EQ(FromQString(made->m_editSamplingPeriod->text()), period);
  EXPECT_DOUBLE_EQ(app.GetWavelengthStartDesired(), ParseDisplayDouble(start));
  EXPECT_DOUBLE_EQ(app.GetSamplingPeriod(), ParseDisplayDouble(period));
}

}  // namespace
}  // namespace travo::test
