// Every declared setting (SettingDeclarations.h) against each path that takes
// it: the "Set" of each class that declares it takes what lies within the
// declaration and answers the declared code for what lies outside; the
// settings load keeps a stored value within the declaration and falls back
// to the default for one outside it; each bar edit that shows it keeps a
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
#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincarePERBar.h"
#include "DeviceGeneric.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "Object.h"
#include "PolControllerSettingsBar.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "layout/ControlId.h"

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

TEST_F(DeclaredSettingsTest, EachLoadKeepsAStoredValueWithinItsDeclaration) {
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
    // What an empty store gives.
    ASSERT_EQ(device->LoadSettings(), 0);
    // An inactive application answers 52 to "Get" of a computed property
    // ("SweepRate", "TLSPower" of the PMD family): its own tests read those
    // loads (PmdTest.AStoredValueOutsideItsLimitsKeepsTheDefaultAndIsReported).
    if (Read(*device, declared.name) == "52:") continue;
    const std::string fallback = Get(*device, std::string(declared.name));
    for (const Outside& outside : OutsideOf(declared.rule)) {
      m_settings.WriteSettingString(section, key, outside.text);
      ASSERT_EQ(device->LoadSettings(), 0);
      EXPECT_EQ(Get(*device, std::string(declared.name)), fallback) << "\"" << outside.text << "\" was loaded";
      ++checked;
    }
    for (const std::string& text : Within(declared.rule)) {
      m_settings.WriteSettingString(section, key, text);
      ASSERT_EQ(device->LoadSettings(), 0);
      double read = 0.0;
      ASSERT_TRUE(ParseWholeNumber(Get(*device, std::string(declared.name)), read));
      EXPECT_NEAR(read, std::stod(text), 5e-4 * std::max(1.0, std::fabs(read))) << "\"" << text << "\" not loaded";
      ++checked;
    }
    m_settings.WriteSettingString(section, key, "");
  }
  EXPECT_GE(checked, 60);
}

// The bars a declared edit can stand on, made offscreen without a device:
// their edits' limits are set when they are made.
const std::map<std::string_view, std::vector<std::function<QWidget*()>>> kBars = {
    {"CAlgorithmPMDAdvancedBar", {[] { return new CAlgorithmPMDAdvancedBar; }}},
    {"CAlgorithmPERContrastBar", {[] { return new CAlgorithmPERContrastBar; }}},
    {"CAlgorithmPoincareBar", {[] { return new CAlgorithmPoincareBar; }}},
    {"CAlgorithmPoincarePERBar", {[] { return new CAlgorithmPoincarePERBar; }}},
    {"CPolControllerTimingBar",
     {[] { return new CPolControllerSettingsBar; }, [] { return new CPolControllerScrambleBar; }}},
};

TEST_F(DeclaredSettingsTest, EachBarEditKeepsItsDeclaredLimits) {
  int checked = 0;
  for (const setting::BarEdit& edit : setting::DeclaredBarEdits()) {
    const Rule& rule = edit.setting->rule;
    SCOPED_TRACE(std::string(edit.bar) + " " + std::to_string(edit.control) + " " + std::string(edit.setting->name));
    // A bar's own limits narrow the declaration, never widen it.
    EXPECT_GE(edit.low, rule.low);
    EXPECT_LE(edit.high, rule.high);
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

}  // namespace
}  // namespace travo::test
