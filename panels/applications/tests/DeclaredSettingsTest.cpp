// Every declared setting (SettingDeclarations.h) against each path that takes
// it: the "Set" of each class that declares it takes what lies within the
// declaration and answers the declared code for what lies outside; the
// settings load takes a stored value as it is and the declared default for
// none; each bar edit that shows it keeps a
// typed value within the range its bar binds it with, which lies within the
// setting's own.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "AlgorithmPERContrast.h"
#include "AlgorithmPERContrastBar.h"
#include "AlgorithmPMDAdvanced.h"
#include "AlgorithmPMDAdvancedBar.h"
#include "AlgorithmPMDJarnBar.h"
#include "AlgorithmPMDStepped.h"
#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincareBase.h"
#include "AlgorithmPoincarePER.h"
#include "AlgorithmPoincarePERBar.h"
#include "AlgorithmScanningFilter.h"
#include "AlgorithmScanningFilterBar.h"
#include "DeviceBarBase.h"
#include "DeviceBarBaseTestAccess.h"
#include "DeviceGeneric.h"
#include "DevicePolarimeter.h"
#include "EditFormatLogic.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "Object.h"
#include "PoincareBarFields.h"
#include "PolControllerSOPTableBar.h"
#include "PolControllerSettingsBar.h"
#include "PolarimeterSettingsBar.h"
#include "PreciseSOPBar.h"
#include "ScalarSettingsBar.h"
#include "SettingBinding.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "TLSSettingsBar.h"
#include "layout/ControlId.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using setting::Rule;

// A bar (or anything but the class itself) reaches a bound setting by its
// binding alone: the setters behind the declarations are the classes' own,
// and a bar that calls one does not compile.
template <class Device>
concept SetsTraceSensitivity = requires(Device& device) {
  device.SetTraceSensitivity(1.5);
};
template <class Application>
concept SetsReferenceSelected = requires(Application& application) {
  application.SetReferenceSelected(1);
};
template <class Application>
concept SetsExtHoldOff = requires(Application& application) {
  application.SetExtHoldOff(5);
};
template <class Application>
concept SetsExternalTrigger = requires(Application& application) {
  application.SetUseExternalTrigger(1);
};
template <class Application>
concept SetsSweepRate = requires(Application& application) {
  application.SetSweepRateValue(20.0);
};
template <class Application>
concept SetsLivePower = requires(Application& application) {
  application.SetUseLivePower(1);
};
template <class Application>
concept SetsLiveWavelength = requires(Application& application) {
  application.SetLiveWavelength(1550.0);
};
template <class Application>
concept SetsLaserPower = requires(Application& application) {
  application.TakeTLSPower(1.0);
};
static_assert(!SetsTraceSensitivity<CDevicePolarimeter>);
static_assert(!SetsReferenceSelected<CAlgorithmPERContrast>);
static_assert(!SetsExtHoldOff<CAlgorithmPERContrast>);
static_assert(!SetsExternalTrigger<CAlgorithmPERContrast>);
static_assert(!SetsSweepRate<CAlgorithmPMDAdvanced>);
static_assert(!SetsLivePower<CAlgorithmPDL>);
static_assert(!SetsLiveWavelength<CAlgorithmPDL>);
static_assert(!SetsLaserPower<CAlgorithmPoincareBase>);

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

// Settings whose "Set" refuses a value its rule takes for a reason of its
// own (an instrument it needs and has not): the value check is seen by the
// values outside.
const std::set<std::pair<std::string_view, std::string_view>> kNeedAnInstrument = {
    {"CAlgorithmPMDAdvanced", "TLSPower"},  // at most the bound laser's power; 17 without a laser
    {"CAlgorithmPDL", "TLSPower"},
    {"CAlgorithmPMDStepped", "TLSPower"},
    // The stepped run sweeps no rate and logs no wavelengths: it refuses
    // both whatever the value, the rule's refusals still checked.
    {"CAlgorithmPMDStepped", "SweepRate"},
    {"CAlgorithmPMDStepped", "UseLambdaLog"},
    // The laser's wavelength goes to its driver (17 without one); its power
    // and the power meter's settings are no property (their bars' alone).
    {"CDeviceTLS", "Wavelength"},
};

// The classes whose properties take declared settings, each with the table
// of stored settings it adds to its base's.
struct Declaring {
  std::string_view className;
  std::vector<setting::StoredKey> stored;
};
const std::vector<Declaring>& DeclaringClasses() {
  using setting::KeysOf;
  static const std::vector<Declaring> classes = {
      {"CAlgorithmPMDAdvanced", KeysOf(CAlgorithmPMDAdvanced::StoredMembers())},
      {"CAlgorithmPDL", KeysOf(CAlgorithmPDL::StoredMembers())},
      {"CAlgorithmPMDStepped", KeysOf(CAlgorithmPMDStepped::StoredMembers())},
      {"CAlgorithmPERContrast", KeysOf(CAlgorithmPERContrast::StoredMembers())},
      {"CAlgorithmPoincareBase", KeysOf(CAlgorithmPoincareBase::StoredMembers())},
      {"CAlgorithmPoincarePER", KeysOf(CAlgorithmPoincarePER::StoredMembers())},
      {"CAlgorithmScanningFilter", KeysOf(CAlgorithmScanningFilter::StoredMembers())},
      {"CDevicePolControllerDSP", {}},
      {"CAlgorithmContScrambling", {}},
      {"CDeviceTLS", {}},
      {"CDeviceScalarMeter", {}},
  };
  return classes;
}

// The entry "Set" and "Get" find for `name` (the first of that name, in any
// case); the end of the table for none.
size_t PropertyIndex(const CDeviceGeneric& device, std::string_view name) {
  const auto& names = device.GetPropertyNames();
  size_t index = 0;
  while (index < names.size() && !EqualNoCase(names[index], std::string(name))) ++index;
  return index;
}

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
  for (const Declaring& declaring : DeclaringClasses()) {
    CDeviceGeneric* device = Make(declaring.className);
    ASSERT_NE(device, nullptr);
    const std::vector<const setting::Declared*> declarations = device->GetPropertyDeclarations();
    for (size_t entry = 0; entry < declarations.size(); ++entry) {
      if (!declarations[entry]) continue;
      const setting::Declared& declared = *declarations[entry];
      SCOPED_TRACE(std::string(declaring.className) + " " + std::string(declared.name));
      // A read-only read-out refuses every "Set" before its rule.
      if (!(device->GetPropertyFlags()[entry] & CDeviceGeneric::kPropWrite)) continue;
      const size_t index = PropertyIndex(*device, declared.name);
      ASSERT_EQ(index, entry) << "an earlier entry of that name answers \"Set\"";
      EXPECT_TRUE(device->GetPropertyRules()[index] == declared.rule) << "the property's rule is not the declared one";
      for (const Outside& outside : OutsideOf(declared.rule)) {
        const std::string before = Read(*device, declared.name);
        EXPECT_EQ(Set(*device, declared.name, outside.text), outside.answer) << "\"" << outside.text << "\"";
        EXPECT_EQ(Read(*device, declared.name), before) << "\"" << outside.text << "\" changed it";
        ++checked;
      }
      if (kNeedAnInstrument.count({declaring.className, declared.name})) continue;
      for (const std::string& text : Within(declared.rule)) {
        EXPECT_FALSE(Refuses(declared.rule, Set(*device, declared.name, text))) << "\"" << text << "\" refused";
        ++checked;
      }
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
  for (const Declaring& declaring : DeclaringClasses())
    for (const setting::StoredKey& taken : declaring.stored) {
      const setting::Declared& declared = *taken.setting;
      SCOPED_TRACE(std::string(declaring.className) + " " + std::string(declared.name) + " from \"" +
                   std::string(taken.key) + "\"");
      CDeviceGeneric* device = Make(declaring.className);
      ASSERT_NE(device, nullptr);
      // Those of no property are read back by the profile test below.
      const auto& declarations = device->GetPropertyDeclarations();
      if (std::find(declarations.begin(), declarations.end(), &declared) == declarations.end()) continue;
      const std::string section = device->GetSettingsSection();
      ASSERT_FALSE(section.empty());
      const std::string key(taken.key);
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
      // A switch answers on or off; an integer key reads as the store reads
      // integers (a fraction cut towards 0, held at the int's limits).
      auto expected = [&](double stored) {
        if (!setting::StoredWhole(declared)) return stored;
        const double whole = std::trunc(std::clamp(stored, double(INT_MIN), double(INT_MAX)));
        return declared.rule.isSwitch ? double(whole != 0.0) : whole;
      };
      auto read = [&] { return declared.rule.isSwitch ? double(loaded() != 0.0) : loaded(); };
      EXPECT_NEAR(read(), expected(taken.fallback), 5e-4) << "an empty store";
      std::vector<std::string> stored = Within(declared.rule);
      for (const Outside& outside : OutsideOf(declared.rule)) stored.push_back(outside.text);
      for (const std::string& text : stored) {
        m_settings.WriteSettingString(section, key, text);
        ASSERT_EQ(device->LoadSettings(), 0);
        const double tolerance = 5e-4 * std::max(1.0, std::fabs(std::stod(text)));
        EXPECT_NEAR(read(), expected(std::stod(text)), tolerance) << "\"" << text << "\" not loaded as stored";
        ASSERT_EQ(device->SaveSettings(), 0);
        ASSERT_EQ(device->LoadSettings(), 0);
        EXPECT_NEAR(read(), expected(std::stod(text)), tolerance) << "\"" << text << "\" not saved as loaded";
        ++checked;
      }
      for (const char* text : {"nan", "inf", "-inf", "1e999", "wide"}) {
        m_settings.WriteSettingString(section, key, text);
        ASSERT_EQ(device->LoadSettings(), 0);
        EXPECT_NEAR(read(), expected(taken.fallback), 5e-4) << "\"" << text << "\" was loaded";
        ++checked;
      }
      m_settings.WriteSettingString(section, key, "");
    }
  EXPECT_GE(checked, 100);
}

// A stored setting whose class has a property of its name takes it by its
// declaration, not by a name written again (whose rule would not be the
// declared one).
TEST_F(DeclaredSettingsTest, AStoredSettingsPropertyIsMadeFromItsDeclaration) {
  for (const Declaring& declaring : DeclaringClasses()) {
    CDeviceGeneric* device = Make(declaring.className);
    ASSERT_NE(device, nullptr);
    for (const setting::StoredKey& stored : declaring.stored) {
      SCOPED_TRACE(std::string(declaring.className) + " " + std::string(stored.setting->name));
      const size_t index = PropertyIndex(*device, stored.setting->name);
      if (index == device->GetPropertyNames().size()) continue;
      EXPECT_EQ(device->GetPropertyDeclarations()[index], stored.setting);
    }
  }
}

// The store's writes in order, with the kind of each: a section keeps its
// keys in the order they were first written.
class OrderedSettings : public RecordingAppSettings {
 public:
  int WriteSettingInt(const std::string& section, const std::string& key, int value) override {
    Note(key, std::to_string(value) + " int");
    return RecordingAppSettings::WriteSettingInt(section, key, value);
  }
  int WriteSettingDouble(const std::string& section, const std::string& key, double value) override {
    Note(key, StrFormat("%g", value));
    return RecordingAppSettings::WriteSettingDouble(section, key, value);
  }
  std::vector<std::string> writes;

 private:
  void Note(const std::string& key, const std::string& value) {
    // The device base's own keys are no part of these classes' settings.
    if (key != "Type" && key != "ActivateOnStartup") writes.push_back(key + "=" + value);
  }
};

// A profile as the program stored it before its loads and saves walked the
// declarations, read and saved again: the same keys, in the same order, of
// the same kind, with the same values. The PMD family's hidden settings are
// written back by the load as well.
TEST_F(DeclaredSettingsTest, AStoredProfileIsSavedBackKeyForKeyInItsOrder) {
  const std::vector<std::string> pmd = {"WavelengthStep=0.1", "WavelengthStart=1530", "WavelengthStop=1560",
                                        "SweepRateMain=10", "Resolution=0.5", "PowerResolution=0.05", "PowerDynamic=36",
                                        "UseLambdaLogging=0 int", "PowerMain=2", "SamplingPeriod=20", "SamplingTime=4",
                                        "SamplingTimeRef=1", "UseExternalTrigger=1 int", "RecordTriggerEvents=1 int",
                                        // In the order the load writes them back.
                                        "UseInternalRef=0 int", "KeepRawData=0 int", "InternalRefValidMinutes=15"};
  const std::vector<std::string> pmdLoad = {"UseInternalRef=0 int", "KeepRawData=0 int", "InternalRefValidMinutes=15"};
  auto plus = [](std::vector<std::string> lines, std::initializer_list<std::string> more) {
    lines.insert(lines.end(), more);
    return lines;
  };
  const std::vector<std::string> poincare = {"WavelengthStart=1545", "WavelengthStop=1555",   "SweepRate=5",
                                             "SweepRange=2",         "MeasurementType=1 int", "PowerMain=0.5"};
  struct Case {
    std::string_view className;
    std::vector<std::string> saved;   // also the stored profile
    std::vector<std::string> loaded;  // what the load writes back
  };
  const Case cases[] = {
      {"CAlgorithmPMDAdvanced", pmd, pmdLoad},
      {"CAlgorithmPDL", plus(pmd, {"UseLivePower=0 int", "LiveWavelength=1555"}), pmdLoad},
      {"CAlgorithmPMDStepped", plus(plus(pmd, {"UseLivePower=0 int", "LiveWavelength=1555"}), {"ReferenceStepSize=2"}),
       plus(pmdLoad, {"ReferenceStepSize=2"})},
      {"CAlgorithmPERContrast",
       {"WavelengthStep=0.1", "WavelengthStart=1530", "WavelengthStop=1560", "SweepRateMain=10", "Resolution=0.5",
        "PowerResolution=0.05", "PowerDynamic=36", "PowerMain=2", "SamplingPeriod=20", "SamplingTime=4",
        "SamplingTimeRef=1", "UseExternalTrigger=1 int", "RecordTriggerEvents=1 int"},
       {}},
      {"CAlgorithmPoincareBase", poincare, {}},
      {"CAlgorithmScanningFilter",
       plus(poincare, {"CenterIdx=300 int", "Bandwidth=80 int", "RampMin=100 int", "RampMax=4000 int"}),
       {}},
      {"CAlgorithmPoincarePER",
       plus(poincare, {"HeatingTime=12", "CoolingTime=8", "SettlingTime=3", "SpliceAngleAccuracy=0.5",
                       "LightSourceAutoOff=1 int", "HeatingTimeAuto=1 int"}),
       {"HeatingTime=12", "CoolingTime=8", "SettlingTime=3", "SpliceAngleAccuracy=0.5", "LightSourceAutoOff=1 int",
        "HeatingTimeAuto=1 int"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.className));
    OrderedSettings store;
    ScopedAppSettings scope{store};
    CDeviceGeneric* device = Make(c.className);
    ASSERT_NE(device, nullptr);
    const std::string section = device->GetSettingsSection();
    ASSERT_FALSE(section.empty());
    for (const std::string& line : c.saved) {
      const size_t equals = line.find('=');
      store.WriteSettingString(section, line.substr(0, equals), line.substr(equals + 1, line.find(' ') - equals - 1));
    }
    store.writes.clear();
    ASSERT_EQ(device->LoadSettings(), 0);
    EXPECT_EQ(store.writes, c.loaded) << "the load writes back";
    store.writes.clear();
    ASSERT_EQ(device->SaveSettings(), 0);
    EXPECT_EQ(store.writes, c.saved);
  }
}

// Every bar with bound controls, made offscreen without a device: their
// edits' limits are set when they are made.
struct BoundBar {
  std::string_view name;
  std::span<const bar::Binding> bindings;
  std::vector<std::function<QWidget*()>> makers;
};
const std::vector<BoundBar>& BoundBars() {
  static const std::vector<BoundBar> bars = {
      {"CAlgorithmPMDAdvancedBar", CAlgorithmPMDAdvancedBar::Bindings(), {[] { return new CAlgorithmPMDAdvancedBar; }}},
      {"CAlgorithmPERContrastBar", CAlgorithmPERContrastBar::Bindings(), {[] { return new CAlgorithmPERContrastBar; }}},
      {"CAlgorithmPoincareBar", PoincareSweepBindings(), {[] { return new CAlgorithmPoincareBar; }}},
      {"CAlgorithmPoincarePERBar", PoincareSweepBindings(), {[] { return new CAlgorithmPoincarePERBar; }}},
      {"CAlgorithmPreciseSOPBar", PoincareFixedBindings(), {[] { return new CAlgorithmPreciseSOPBar; }}},
      {"CAlgorithmScanningFilterBar", CAlgorithmScanningFilterBar::Bindings(), {[] {
         return new CAlgorithmScanningFilterBar;
       }}},
      {"CAlgorithmPMDJarnBar", CAlgorithmPMDJarnBar::Bindings(), {[] { return new CAlgorithmPMDJarnBar; }}},
      {"CPolControllerSettingsBar", CPolControllerSettingsBar::Bindings(), {[] {
         return new CPolControllerSettingsBar;
       }}},
      {"CPolControllerScrambleBar", CPolControllerScrambleBar::Bindings(), {[] {
         return new CPolControllerScrambleBar;
       }}},
      {"CTLSSettingsBar", CTLSSettingsBar::Bindings(), {[] { return new CTLSSettingsBar; }}},
      {"CScalarSettingsBar", CScalarSettingsBar::Bindings(), {[] { return new CScalarSettingsBar; }}},
      {"CPolarimeterSettingsBar", CPolarimeterSettingsBar::Bindings(), {[] { return new CPolarimeterSettingsBar; }}},
      {"CPolControllerSOPTableBar", CPolControllerSOPTableBar::Bindings(), {[] {
         return new CPolControllerSOPTableBar;
       }}},
  };
  return bars;
}

// The edits a user types into: every bound edit but those the program only
// fills.
bool Typed(const bar::Binding& binding) {
  return binding.field == bar::Field::kNumber || binding.field == bar::Field::kDbm;
}

TEST_F(DeclaredSettingsTest, EachBarEditKeepsItsBoundRange) {
  int checked = 0;
  for (const BoundBar& bound : BoundBars()) {
    for (const bar::Binding& edit : bound.bindings) {
      if (!Typed(edit)) continue;
      const Rule& rule = edit.setting->rule;
      SCOPED_TRACE(std::string(bound.name) + " " + std::string(edit.label));
      // A bar's own range narrows the declaration, never widens it, but
      // for the laser power, whose edits take up to 40 dBm (10 W) and leave
      // the laser's maximum to the application.
      if (edit.field != bar::Field::kDbm) {
        EXPECT_GE(edit.range.low, rule.low);
        EXPECT_LE(edit.range.high, rule.high * (1 + 1e-12));
      }
      EXPECT_LT(edit.range.low, edit.range.high);
      for (const auto& make : bound.makers) {
        std::unique_ptr<QWidget> made(make());
        auto* control = dynamic_cast<CEditFormat*>(FindControl(made.get(), static_cast<int>(edit.control)));
        ASSERT_NE(control, nullptr) << "no formatted edit of that id";
        const ValueLimits& limits = control->GetLimits();
        EXPECT_TRUE(limits.hasMin && limits.hasMax);
        EXPECT_EQ(limits.min, edit.range.low);
        EXPECT_EQ(limits.max, edit.range.high);
        ++checked;
      }
    }
  }
  EXPECT_GE(checked, 30);
}

}  // namespace
}  // namespace travo::test

namespace travo::test {
namespace {

// Each bar edit of every family takes a value typed within its range as
// typed, cuts one typed beyond it to its limit, shows the cut value and says
// so in the status line under the field's label and unit; text that is no
// number is refused, said, and the field keeps its value. A field still
// showing what it was given has nothing to write.
TEST_F(DeclaredSettingsTest, EachBarEditCutsOrRefusesWhatIsTypedAndSaysSoUnderItsLabel) {
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  int checked = 0;
  for (const BoundBar& bound : BoundBars()) {
    for (const bar::Binding& edit : bound.bindings) {
      if (!Typed(edit)) continue;
      SCOPED_TRACE(std::string(bound.name) + " " + std::string(edit.label));
      std::unique_ptr<QWidget> made(bound.makers.front()());
      auto* bar = dynamic_cast<CDeviceBarBase*>(made.get());
      ASSERT_NE(bar, nullptr);
      auto* control = dynamic_cast<CEditFormat*>(FindControl(bar, static_cast<int>(edit.control)));
      ASSERT_NE(control, nullptr);
      const bool whole = ClassifyDisplayFormat(control->GetFormat()) == FormatConversion::Integer;
      auto take = [&](const std::string& typed, double& value) {
        control->Type(typed);
        return DeviceBarBaseTestAccess::Typed(*bar, control, value);
      };
      control->SetDouble(edit.range.low);
      const std::string shown = control->GetText();
      double value = -1.0;
      const size_t told = status.StatusTexts().size();
      EXPECT_FALSE(take(shown, value)) << "the shown value is written again";
      const double within =
          whole ? std::floor((edit.range.low + edit.range.high) / 2) : (edit.range.low + edit.range.high) / 2;
      ASSERT_TRUE(take(Number(within), value));
      EXPECT_NEAR(value, within, 1e-3);
      EXPECT_EQ(status.StatusTexts().size(), told) << "a value within the range is told as cut";
      // Beyond the range (a whole field up to the largest int has no beyond
      // it could hold: such text is no whole number, refused below).
      const double beyond = edit.range.high + std::max(1.0, std::fabs(edit.range.high));
      if (whole && edit.range.high >= 2147483647.0) {
        ++checked;
        continue;
      }
      ASSERT_TRUE(take(Number(beyond), value));
      EXPECT_NEAR(value, whole ? std::floor(edit.range.high) : edit.range.high, 1e-3);
      ASSERT_EQ(status.StatusTexts().size(), told + 1) << "the cut is not told";
      std::string said = status.StatusTexts().back().text;
      EXPECT_EQ(said.rfind(std::string(edit.label) + " has been changed to ", 0), 0u) << said;
      if (!edit.Unit().empty()) {
        EXPECT_NE(said.find(" " + std::string(edit.Unit()) + "."), std::string::npos) << said;
      }
      EXPECT_FALSE(control->IsEdited()) << "the cut value is not shown";
      // Text that is no number: refused, said, the value kept.
      const std::string before = control->GetText();
      EXPECT_FALSE(take("12abc", value));
      ASSERT_EQ(status.StatusTexts().size(), told + 2) << "the refusal is not told";
      said = status.StatusTexts().back().text;
      EXPECT_EQ(said.rfind(std::string(edit.label) + " was not changed", 0), 0u) << said;
      EXPECT_EQ(control->GetText(), before);
      ++checked;
    }
  }
  EXPECT_GE(checked, 25);
}

}  // namespace
}  // namespace travo::test
