// Every declared setting (SettingDeclarations.h) against each path that takes
// it: the "Set" of each class that declares it takes what lies within the
// declaration and answers the declared code for what lies outside; the
// settings load takes a stored value as it is and the declared default for
// none; each bar edit that shows it keeps a
// typed value within the limits declared for that bar, which lie within the
// setting's own.
#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AlgorithmPERContrastBar.h"
#include "AlgorithmPMDAdvancedBar.h"
#include "AlgorithmPMDJarnBar.h"
#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincarePERBar.h"
#include "AlgorithmScanningFilterBar.h"
#include "DeviceBarBase.h"
#include "DeviceGeneric.h"
#include "EditFormatLogic.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "Object.h"
#include "PolControllerSettingsBar.h"
#include "PreciseSOPBar.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "layout/ControlId.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using setting::Rule;

std::string Number(double value) { return StrFormat("%.17g", value); }

bool Whole(const Rule& rule) { return rule.kind == Rule::kWhole || rule.kind == Rule::kWholeValue; }

// The smallest step that leaves a rule's limit: 1 for whole numbers.
double Step(const Rule& rule, double limit) { return Whole(rule) ? 1.0 : std::max(1e-3, std::fabs(limit) * 1e-6); }

// Numbers within the rule, its limits included where they are taken.
std::vector<std::string> Within(const Rule& rule) {
  std::vector<std::string> texts;
  const double low = rule.lowOpen ? rule.low + Step(rule, rule.low) : rule.low;
  const double high = Whole(rule) ? std::floor(rule.high) : rule.high;
  texts.push_back(Number(low));
  texts.push_back(Number(high));
  texts.push_back(Number(Whole(rule) ? std::floor((low + high) / 2) : (low + high) / 2));
  return texts;
}

struct Outside {
  std::string text;
  int answer;
};

// Texts "Set" must refuse, with the answer the declaration gives each.
std::vector<Outside> OutsideOf(const Rule& rule) {
  std::vector<Outside> texts;
  texts.push_back({Number(rule.lowOpen ? rule.low : rule.low - Step(rule, rule.low)), CDeviceGeneric::kUnknown});
  texts.push_back({Number(std::floor(rule.high) + Step(rule, rule.high)), rule.aboveAnswer});
  if (Whole(rule)) {
    // A fraction between two numbers it takes, and a whole number no int
    // holds.
    texts.push_back({Number(std::floor(rule.low) + 0.5), CDeviceGeneric::kUnknown});
    texts.push_back({"99999999999999", rule.aboveAnswer});
  }
  return texts;
}

// "Set" answers that refuse a value: a path that gives one of these to a
// value within the declaration takes narrower limits than declared.
bool Refuses(const Rule& rule, int status) { return status == CDeviceGeneric::kUnknown || status == rule.aboveAnswer; }

// Settings whose "Set" also needs an instrument for a value it takes, and
// refuses it without one: the value check is seen by the values outside.
const std::set<std::pair<std::string_view, std::string_view>> kNeedAnInstrument = {
    {"CAlgorithmPMDAdvanced", "TLSPower"},  // at most the bound laser's power; 17 without a laser
};

class DeclaredSettingsTest : public InstrumentTest {
 protected:
  DeclaredSettingsTest() {
    // The controller's driver in emulation, as the program runs without
    // instruments.
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
  }

  CDeviceGeneric* Make(std::string_view className) {
    const CRuntimeClass* made = CRuntimeClass::FromName(className);
    EXPECT_NE(made, nullptr) << className;
    if (!made) return nullptr;
    auto* device = dynamic_cast<CDeviceGeneric*>(made->CreateObject());
    EXPECT_NE(device, nullptr) << className;
    if (device) m_app.AddDevice(device);
    return device;
  }

  int Set(CDeviceGeneric& device, std::string_view name, const std::string& text) {
    return Command(device, "Set " + std::string(name) + "," + text);
  }
  // The status and reply of "Get": a controller in emulation may have
  // nothing to read, and still must not change.
  std::string Read(CDeviceGeneric& device, std::string_view name) {
    std::string reply;
    const int status = Command(device, "Get " + std::string(name), &reply);
    return std::to_string(status) + ":" + reply;
  }
};

TEST_F(DeclaredSettingsTest, EachSetTakesWhatItsDeclarationTakes) {
  int checked = 0;
  for (const setting::Taken& taken : setting::DeclaredTargets()) {
    if (!taken.named) continue;
    const setting::Declared& declared = *taken.setting;
    SCOPED_TRACE(std::string(taken.target) + " " + std::string(declared.name));
    CDeviceGeneric* device = Make(taken.target);
    ASSERT_NE(device, nullptr);
    // "Set" finds the first entry of a name, in any case.
    const auto& names = device->GetPropertyNames();
    size_t index = 0;
    while (index < names.size() && !EqualNoCase(names[index], std::string(declared.name))) ++index;
    ASSERT_LT(index, names.size()) << "declared, but no property of that name";
    EXPECT_TRUE(device->GetPropertyRules()[index] == declared.rule) << "the property's rule is not the declared one";
    for (const Outside& outside : OutsideOf(declared.rule)) {
      const std::string before = Read(*device, declared.name);
      EXPECT_EQ(Set(*device, declared.name, outside.text), outside.answer) << "\"" << outside.text << "\"";
      EXPECT_EQ(Read(*device, declared.name), before) << "\"" << outside.text << "\" changed it";
      ++checked;
    }
    if (kNeedAnInstrument.count({taken.target, declared.name})) continue;
    for (const std::string& text : Within(declared.rule)) {
      EXPECT_FALSE(Refuses(declared.rule, Set(*device, declared.name, text))) << "\"" << text << "\" refused";
      ++checked;
    }
  }
  EXPECT_GE(checked, 150);
}

// A stored value loads as it was stored, also one "Set" would refuse (the
// run's own checks correct it and say so), and a save writes it back as it
// is; a missing key gives the declared default, and only a text that is no
// finite number gives the default too.
TEST_F(DeclaredSettingsTest, EachLoadTakesTheStoredValueAsItIsAndTheDeclaredDefaultForNone) {
  int checked = 0;
  for (const setting::Taken& taken : setting::DeclaredTargets()) {
    if (taken.storedKey.empty()) continue;
    const setting::Declared& declared = *taken.setting;
    SCOPED_TRACE(std::string(taken.target) + " " + std::string(declared.name) + " from \"" +
                 std::string(taken.storedKey) + "\"");
    CDeviceGeneric* device = Make(taken.target);
    ASSERT_NE(device, nullptr);
    const std::string section = device->GetSettingsSection();
    ASSERT_FALSE(section.empty());
    const std::string key(taken.storedKey);
    ASSERT_EQ(device->LoadSettings(), 0);
    // An inactive application answers 52 to "Get" of a computed property
    // ("SweepRate", "TLSPower" of the PMD family), and PER contrast keeps
    // its "Resolution" to itself: their own tests read those loads.
    if (Read(*device, declared.name).rfind("0:", 0) != 0) continue;
    auto loaded = [&] {
      double read = 0.0;
      EXPECT_TRUE(ParseWholeNumber(Get(*device, std::string(declared.name)), read));
      return read;
    };
    EXPECT_NEAR(loaded(), taken.storedDefault, 5e-4) << "an empty store";
    std::vector<std::string> stored = Within(declared.rule);
    for (const Outside& outside : OutsideOf(declared.rule)) stored.push_back(outside.text);
    for (const std::string& text : stored) {
      m_settings.WriteSettingString(section, key, text);
      ASSERT_EQ(device->LoadSettings(), 0);
      const double tolerance = 5e-4 * std::max(1.0, std::fabs(std::stod(text)));
      EXPECT_NEAR(loaded(), std::stod(text), tolerance) << "\"" << text << "\" not loaded as stored";
      ASSERT_EQ(device->SaveSettings(), 0);
      ASSERT_EQ(device->LoadSettings(), 0);
      EXPECT_NEAR(loaded(), std::stod(text), tolerance) << "\"" << text << "\" not saved as loaded";
      ++checked;
    }
    for (const char* text : {"nan", "inf", "-inf", "1e999", "wide"}) {
      m_settings.WriteSettingString(section, key, text);
      ASSERT_EQ(device->LoadSettings(), 0);
      EXPECT_NEAR(loaded(), taken.storedDefault, 5e-4) << "\"" << text << "\" was loaded";
      ++checked;
    }
    m_settings.WriteSettingString(section, key, "");
  }
  EXPECT_GE(checked, 100);
}

// The bars a declared edit can stand on, made offscreen without a device:
// their edits' limits are set when they are made.
const std::map<std::string_view, std::vector<std::function<QWidget*()>>> kBars = {
    {"CAlgorithmPMDAdvancedBar", {[] { return new CAlgorithmPMDAdvancedBar; }}},
    {"CAlgorithmPERContrastBar", {[] { return new CAlgorithmPERContrastBar; }}},
    {"CAlgorithmPoincareBar", {[] { return new CAlgorithmPoincareBar; }}},
    {"CAlgorithmPoincarePERBar", {[] { return new CAlgorithmPoincarePERBar; }}},
    {"CAlgorithmPreciseSOPBar", {[] { return new CAlgorithmPreciseSOPBar; }}},
    {"CAlgorithmScanningFilterBar", {[] { return new CAlgorithmScanningFilterBar; }}},
    {"CAlgorithmPMDJarnBar", {[] { return new CAlgorithmPMDJarnBar; }}},
    {"CPolControllerTimingBar",
     {[] { return new CPolControllerSettingsBar; }, [] { return new CPolControllerScrambleBar; }}},
};

TEST_F(DeclaredSettingsTest, EachBarEditKeepsItsDeclaredLimits) {
  int checked = 0;
  for (const setting::BarEdit& edit : setting::DeclaredBarEdits()) {
    const Rule& rule = edit.setting->rule;
    SCOPED_TRACE(std::string(edit.bar) + " " + std::to_string(edit.control) + " " + std::string(edit.setting->name));
    // A bar's own limits narrow the declaration, never widen it (a power
    // shown in dBm, by its mW).
    const double low = edit.dBm ? std::pow(10.0, edit.low / 10.0) : edit.low;
    const double high = edit.dBm ? std::pow(10.0, edit.high / 10.0) : edit.high;
    EXPECT_GE(low, rule.low);
    EXPECT_LE(high, rule.high * (1 + 1e-12));
    EXPECT_LE(edit.low, edit.high);
    const auto makers = kBars.find(edit.bar);
    ASSERT_NE(makers, kBars.end()) << "a bar this test cannot make";
    for (const auto& make : makers->second) {
      std::unique_ptr<QWidget> bar(make());
      auto* control = dynamic_cast<CEditFormat*>(FindControl(bar.get(), static_cast<int>(edit.control)));
      ASSERT_NE(control, nullptr) << "no formatted edit of that id";
      const ValueLimits& limits = control->GetLimits();
      EXPECT_TRUE(limits.hasMin && limits.hasMax);
      EXPECT_EQ(limits.min, edit.low);
      EXPECT_EQ(limits.max, edit.high);
      ++checked;
    }
  }
  EXPECT_GE(checked, 15);
}

// Each bar edit of every family takes a value typed within its limits as
// typed, and cuts one typed beyond them to its limit, shows the cut value and
// says so in the status line, naming the setting, as "Set" of its
// application would keep within the declaration. A field still showing what
// it was given has nothing to write.
TEST_F(DeclaredSettingsTest, EachBarEditCutsATypedValueToItsLimitsAndSaysSo) {
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  int checked = 0;
  for (const setting::BarEdit& edit : setting::DeclaredBarEdits()) {
    SCOPED_TRACE(std::string(edit.bar) + " " + std::to_string(edit.control) + " " + std::string(edit.setting->name));
    const auto makers = kBars.find(edit.bar);
    ASSERT_NE(makers, kBars.end());
    std::unique_ptr<QWidget> made(makers->second.front()());
    auto* bar = dynamic_cast<CDeviceBarBase*>(made.get());
    ASSERT_NE(bar, nullptr);
    auto* control = dynamic_cast<CEditFormat*>(FindControl(bar, static_cast<int>(edit.control)));
    ASSERT_NE(control, nullptr);
    const bool whole = ClassifyDisplayFormat(control->GetFormat()) == FormatConversion::Integer;
    auto take = [&](const std::string& typed, double& value) {
      control->setText(QString::fromStdString(typed));
      if (!whole) return bar->TakeTyped(control, value);
      int number = 0;
      const bool taken = bar->TakeTyped(control, number);
      value = number;
      return taken;
    };
    control->SetDouble(edit.low);
    double value = -1.0;
    const size_t told = status.StatusTexts().size();
    EXPECT_FALSE(take(control->GetText(), value)) << "the shown value is written again";
    const double within = whole ? std::floor((edit.low + edit.high) / 2) : (edit.low + edit.high) / 2;
    ASSERT_TRUE(take(Number(within), value));
    EXPECT_NEAR(value, within, 1e-3);
    EXPECT_EQ(status.StatusTexts().size(), told) << "a value within the limits is told as cut";
    const double beyond = edit.high + std::max(1.0, std::fabs(edit.high));
    ASSERT_TRUE(take(Number(beyond), value));
    EXPECT_NEAR(value, whole ? std::floor(edit.high) : edit.high, 1e-3);
    ASSERT_EQ(status.StatusTexts().size(), told + 1) << "the cut is not told";
    const std::string said = status.StatusTexts().back().text;
    EXPECT_EQ(said.rfind(std::string(edit.setting->name) + " has been changed to ", 0), 0u) << said;
    EXPECT_FALSE(control->IsEdited()) << "the cut value is not shown";
    ++checked;
  }
  EXPECT_GE(checked, 35);
}

}  // namespace
}  // namespace travo::test
