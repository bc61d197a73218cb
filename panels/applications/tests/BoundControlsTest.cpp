// Every bound control of the swept PMD/PDL bar against a stand-in
// application that answers "Get" from a table and stores "Set": what the
// user types goes out under the setting's name and shows what the
// application keeps; a script's "Set" shows at once, also over typing not
// yet applied (and says so); a value beyond the field's range is cut and
// told under its label with its unit; text that is no number is refused as
// "Set" refuses it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QWidget>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "AlgorithmPMDAdvancedBar.h"
#include "Clock.h"
#include "DeviceGeneric.h"
#include "EditFormatLogic.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "QtText.h"
#include "SettingBinding.h"
#include "StreamPrimitives.h"
#include "layout/ControlId.h"
#include "services/AppProfile.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using Bar = CAlgorithmPMDAdvancedBar;
using bar::Binding;
using bar::Field;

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

TEST_F(BoundControlsTest, EveryBoundControlSendsWhatIsTypedShowsAScriptsSetAndTellsACut) {
  int checked = 0;
  for (const Binding& binding : Bar::Bindings()) {
    const std::string read(binding.ReadName()), written(binding.WriteName()), label(binding.label);
    SCOPED_TRACE(label);
    QWidget* control = Control(binding);
    ASSERT_NE(control, nullptr);
    made->UpdateFromDevice(0, 4, 0);
    app.sets.clear();
    const double held = ParseDisplayDouble(app.properties[read]);
    if (auto* edit = dynamic_cast<CEditFormat*>(control)) {
      const bool whole = ClassifyDisplayFormat(edit->GetFormat()) == FormatConversion::Integer;
      auto shows = [&](double value) {
        return whole ? FormatDisplayInt(edit->GetFormat(), RoundHalfAway(value))
                     : FormatDisplayDouble(edit->GetFormat(), value);
      };
      EXPECT_EQ(edit->GetText(), shows(Shown(binding, held))) << "the application's value is not shown";
      if (binding.field == Field::kShowOnly) {
        // Filled by the program only: a script's value shows at the next
        // refresh, and nothing is ever written.
        app.properties[read] = "4100";
        made->UpdateFromDevice(0, 4, 0);
        EXPECT_EQ(edit->GetText(), shows(4100));
        edit->setText("77");
        made->OnApply();
        EXPECT_TRUE(std::isnan(app.Sent(written)));
        ++checked;
        continue;
      }
      // Typed: sent under its name, shown as kept.
      const double typed = Within(binding, edit, Shown(binding, held));
      edit->setText(QString::fromStdString(shows(typed)));
      made->OnApply();
      EXPECT_NEAR(app.Sent(written), Held(binding, ParseDisplayDouble(shows(typed))), 1e-3 * std::max(1.0, held))
          << "not sent under its name";
      EXPECT_EQ(edit->GetText(), shows(typed));
      EXPECT_FALSE(edit->IsEdited());
      // A script's "Set" over typing not yet applied: the later action
      // wins, shown at once and said.
      edit->setText(QString::fromStdString(shows(binding.range.low)));
      const double scripted = binding.range.high;
      app.properties[read] = StrFormat("%.17g", Held(binding, scripted));
      app.sets.clear();
      made->UpdateFromDevice(0, 4, 0);
      EXPECT_EQ(edit->GetText(), shows(scripted));
      EXPECT_EQ(Said().rfind(label + " now shows " + shows(scripted), 0), 0u) << Said();
      made->OnApply();
      EXPECT_TRUE(std::isnan(app.Sent(written))) << "the replaced typing was written";
      // Beyond the range: cut to it, sent cut, told with label and unit.
      const double beyond = binding.range.high + std::max(1.0, std::fabs(binding.range.high));
      edit->setText(QString::fromStdString(shows(beyond)));
      made->OnApply();
      EXPECT_NEAR(app.Sent(written), Held(binding, binding.range.high), 1e-3 * std::max(1.0, binding.range.high));
      bool told = false;
      const std::string cut = label + " has been changed to " + StrFormat("%g", binding.range.high);
      for (const auto& text : status.StatusTexts())
        told = told || (text.text.rfind(cut, 0) == 0 &&
                        (binding.Unit().empty() || text.text.find(std::string(binding.Unit())) != std::string::npos));
      EXPECT_TRUE(told) << "the cut is not told as \"" << cut << " " << binding.Unit() << "\"";
      // Text that is no number: refused as "Set" refuses it, value kept.
      const std::string before = edit->GetText();
      app.sets.clear();
      edit->setText("wide");
      made->OnApply();
      EXPECT_TRUE(std::isnan(app.Sent(written)));
      EXPECT_EQ(edit->GetText(), before);
      EXPECT_EQ(Said().rfind(label + " was not changed", 0), 0u) << Said();
    } else if (auto* box = dynamic_cast<QCheckBox*>(control)) {
      EXPECT_EQ(box->isChecked(), held != 0.0);
      box->setChecked(held == 0.0);
      made->OnApply();
      EXPECT_EQ(app.Sent(written), held == 0.0 ? 1.0 : 0.0) << "not sent under its name";
      // A script's "Set" shows at the next refresh, and a box the user has
      // not changed since is not written back over it.
      app.properties[read] = held != 0.0 ? "1" : "0";
      made->UpdateFromDevice(0, 4, 0);
      EXPECT_EQ(box->isChecked(), held != 0.0);
      app.sets.clear();
      made->OnApply();
      EXPECT_TRUE(std::isnan(app.Sent(written))) << "a box nobody changed was written back";
    } else if (auto* list = dynamic_cast<CFormatCombo*>(control)) {
      ASSERT_GT(list->count(), 2);
      const int shownIndex = list->currentIndex();
      const int other = shownIndex == 1 ? 2 : 1;
      list->setCurrentIndex(other);
      const double picked = list->GetValue();
      made->OnApply();
      EXPECT_NEAR(app.Sent(written), picked, 1e-9) << "not sent under its name";
      list->setCurrentIndex(0);
      app.properties[read] = StrFormat("%.17g", ParseDisplayDouble(FromQString(list->itemText(list->count() - 1))));
      made->UpdateFromDevice(0, 4, 0);
      EXPECT_EQ(list->currentIndex(), list->count() - 1);
      app.sets.clear();
      made->OnApply();
      EXPECT_TRUE(std::isnan(app.Sent(written)));
    } else {
      ADD_FAILURE() << "a bound control of no kind the bar knows";
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(Bar::Bindings().size()));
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
