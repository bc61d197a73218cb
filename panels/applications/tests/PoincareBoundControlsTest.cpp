// Every bound control of the Poincaré-family bars (Poincaré, PER/PMF,
// precision SOP/DOP) against their applications, whose "Get" and "Set" a
// dispatcher hands to the application as the program's command road does:
// what the user types goes in under the setting's name and shows what the
// application keeps; a script's "Set" shows at once, also over typing not
// yet applied (and says so); a value beyond the field's range is cut and
// told under its label with its unit; text that is no number is refused and
// the field keeps its value; a box or list is written only when the user
// changed it. The settings without a named property (the mode, scrambling)
// go by the application's own field, which is what a script changes then.
//
// A row of the table is a bar with the application it is attached to: how
// to make both. The test walks the bar's Bindings().
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincareBase.h"
#include "AlgorithmPoincarePER.h"
#include "AlgorithmPoincarePERBar.h"
#include "AlgorithmPreciseSOP.h"
#include "EditFormatLogic.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "PreciseSOPBar.h"
#include "QtText.h"
#include "SettingBinding.h"
#include "StreamPrimitives.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using bar::Binding;
using bar::Field;

// An application of the family without instruments, active, whose start and
// stop only set its run state.
template <class Base>
class ActiveStandIn : public Base {
 public:
  bool IsActive() override { return true; }
  int UpdateState() override { return 0; }
  int SaveSettings() override { return 0; }
  int StartAcquisition() override {
    calls.push_back("Start");
    this->m_nRunState = 1;
    return 0;
  }
  int StopAcquisition() override {
    calls.push_back("Stop");
    this->m_nRunState = 0;
    return 0;
  }
  std::vector<std::string> calls;
};
using PoincareStandIn = ActiveStandIn<CAlgorithmPoincareBase>;
using PERStandIn = ActiveStandIn<CAlgorithmPoincarePER>;
using PreciseSOPStandIn = ActiveStandIn<CAlgorithmPreciseSOP>;

// A bar and the application it is attached to.
struct Row {
  const char* name;
  std::function<CAlgorithmPoincareBase*()> makeApplication;
  std::function<CDeviceBarBase*()> makeBar;
  std::span<const Binding> bindings;
};

std::vector<Row> Rows() {
  return {
      {"Poincaré bar on Polarimeter Calibration", [] { return new PoincareStandIn; },
       [] { return new CAlgorithmPoincareBar; }, CAlgorithmPoincareBar::Bindings()},
      {"Poincaré bar on PER/PMF", [] { return new PERStandIn; }, [] { return new CAlgorithmPoincareBar; },
       CAlgorithmPoincareBar::Bindings()},
      {"PER/PMF bar", [] { return new PERStandIn; }, [] { return new CAlgorithmPoincarePERBar; },
       CAlgorithmPoincarePERBar::Bindings()},
      {"precision SOP/DOP bar", [] { return new PreciseSOPStandIn; }, [] { return new CAlgorithmPreciseSOPBar; },
       CAlgorithmPreciseSOPBar::Bindings()},
  };
}

class PoincareBoundControlsTest : public ::testing::Test {
 protected:
  void Make(const Row& row) {
    bar.reset();
    app.reset(row.makeApplication());
    // Within the sweep-range field's range (the application starts at 0,
    // which the field shows as its lowest, 0.2).
    app->SetSweepRange(1.0);
    devices.SetDispatcher([this](const std::string&, const std::string& command, const std::string&,
                                 std::string& reply) { return app->ExecuteCommand(command, nullptr, 0, reply); });
    bar.reset(row.makeBar());
    bar->SetDevice(app.get());
    bar->show();
    app.calls->clear();
  }
  void TearDown() override {
    bar.reset();
    app.reset();
  }

  // What the application holds of `binding`'s setting: "Get" where it has
  // the name, else its own field.
  double Held(const Binding& binding) {
    if (binding.setting == &setting::kMeasurementType) return app->GetMode();
    if (binding.setting == &setting::kScrambling) return dynamic_cast<CAlgorithmPreciseSOP&>(*app).GetScrambling();
    std::string reply;
    EXPECT_EQ(app->ExecuteCommand("Get " + std::string(binding.ReadName()), nullptr, 0, reply), 0);
    return ParseDisplayDouble(reply);
  }
  // A script changes it: "Set" where the application has the name, else
  // whatever changes its field.
  void ScriptSets(const Binding& binding, double value) {
    if (binding.setting == &setting::kMeasurementType) {
      app->SetMode(static_cast<int>(value));
    } else if (binding.setting == &setting::kScrambling) {
      dynamic_cast<CAlgorithmPreciseSOP&>(*app).SetScrambling(static_cast<int>(value));
    } else {
      std::string reply;
      ASSERT_EQ(app->ExecuteCommand(StrFormat("Set %s,%.17g", std::string(binding.WriteName()).c_str(), value), nullptr,
                                    0, reply),
                0);
    }
    // The "Set" event the program hands every bar.
    bar->UpdateFromDevice(0, 4, 0);
  }
  void Apply() { bar->OnDeviceAttached(); }
  std::string Said() const { return status.StatusTexts().empty() ? "" : status.StatusTexts().back().text; }
  bool Told(const std::string& start, std::string_view unit) const {
    for (const auto& text : status.StatusTexts())
      if (text.text.rfind(start, 0) == 0 && (unit.empty() || text.text.find(std::string(unit)) != std::string::npos))
        return true;
    return false;
  }
  static double Shown(const Binding& binding, double held) {
    return binding.field == Field::kDbm ? 10.0 * std::log10(held) : held;
  }
  static double HeldOf(const Binding& binding, double shown) {
    return binding.field == Field::kDbm ? std::pow(10.0, shown / 10.0) : shown;
  }

  RecordingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  RecordingAppDeviceEvents events;
  ScopedAppDeviceEvents eventsScope{events};
  std::unique_ptr<CDeviceBarBase> bar;
  // The application made for the row, and the starts and stops it noted.
  struct Owned {
    void reset(CAlgorithmPoincareBase* application = nullptr) {
      delete made;
      made = application;
      if (auto* p = dynamic_cast<PoincareStandIn*>(application)) calls = &p->calls;
      if (auto* p = dynamic_cast<PERStandIn*>(application)) calls = &p->calls;
      if (auto* p = dynamic_cast<PreciseSOPStandIn*>(application)) calls = &p->calls;
    }
    CAlgorithmPoincareBase* operator->() const { return made; }
    CAlgorithmPoincareBase& operator*() const { return *made; }
    CAlgorithmPoincareBase* get() const { return made; }
    ~Owned() { delete made; }
    CAlgorithmPoincareBase* made = nullptr;
    std::vector<std::string>* calls = nullptr;
  } app;
};

TEST_F(PoincareBoundControlsTest, EveryBoundControlTakesWhatIsTypedShowsAScriptsSetAndTellsACut) {
  int checked = 0;
  for (const Row& row : Rows()) {
    Make(row);
    // The gain is the user's to write with auto gain off.
    ScriptSets(row.bindings.front(), 0.0);
    ASSERT_EQ(row.bindings.front().setting, &setting::kAutoGain);
    for (const Binding& binding : row.bindings) {
      const std::string label(binding.label);
      SCOPED_TRACE(std::string(row.name) + ": " + label);
      QWidget* control = FindControl(bar.get(), static_cast<int>(binding.control));
      ASSERT_NE(control, nullptr);
      bar->UpdateFromDevice(0, 4, 0);
      const double held = Held(binding);
      if (auto* edit = dynamic_cast<CEditFormat*>(control)) {
        const bool whole = ClassifyDisplayFormat(edit->GetFormat()) == FormatConversion::Integer;
        auto shows = [&](double value) {
          return whole ? FormatDisplayInt(edit->GetFormat(), RoundHalfAway(value))
                       : FormatDisplayDouble(edit->GetFormat(), value);
        };
        EXPECT_EQ(edit->GetText(), shows(Shown(binding, held))) << "the application's value is not shown";
        // Typed and applied: taken under its name, shown as kept.
        double typed = binding.range.low + (binding.range.high - binding.range.low) * 0.3;
        if (whole) typed = std::floor(typed);
        edit->Type(shows(typed));
        Apply();
        EXPECT_NEAR(Held(binding), HeldOf(binding, typed), 1e-4 * std::max(1.0, std::fabs(HeldOf(binding, typed))))
            << "not taken under its name";
        EXPECT_EQ(edit->GetText(), shows(typed));
        EXPECT_FALSE(edit->IsEdited());
        // A script's "Set" over typing not yet applied: the later action
        // wins, shown at once and said; Apply then writes nothing back.
        edit->Type(shows(binding.range.low));
        const double scripted = whole ? std::floor(binding.range.high) : binding.range.high;
        ScriptSets(binding, HeldOf(binding, scripted));
        EXPECT_EQ(edit->GetText(), shows(scripted));
        EXPECT_EQ(Said().rfind(label + " now shows " + shows(scripted), 0), 0u) << Said();
        Apply();
        EXPECT_NEAR(Held(binding), HeldOf(binding, scripted), 1e-4 * std::max(1.0, HeldOf(binding, scripted)))
            << "the replaced typing was written";
        // Beyond the range: cut to it, taken cut, told with label and unit.
        ScriptSets(binding, HeldOf(binding, typed));
        const double beyond = binding.range.high + std::max(1.0, std::fabs(binding.range.high));
        edit->Type(shows(beyond));
        Apply();
        EXPECT_NEAR(Held(binding), HeldOf(binding, scripted), 1e-4 * std::max(1.0, HeldOf(binding, scripted)));
        EXPECT_EQ(edit->GetText(), shows(scripted));
        EXPECT_TRUE(Told(label + " has been changed to " + StrFormat("%g", scripted), binding.Unit()))
            << "the cut is not told as \"" << label << " has been changed to " << scripted << " " << binding.Unit()
            << "\"; last said: " << Said();
        // Text that is no number: refused as "Set" refuses it, value kept.
        const std::string before = edit->GetText();
        edit->Type("wide");
        Apply();
        EXPECT_NEAR(Held(binding), HeldOf(binding, scripted), 1e-4 * std::max(1.0, HeldOf(binding, scripted)));
        EXPECT_EQ(edit->GetText(), before);
        EXPECT_EQ(Said().rfind(label + " was not changed", 0), 0u) << Said();
      } else if (auto* box = dynamic_cast<QCheckBox*>(control)) {
        EXPECT_EQ(box->isChecked(), held != 0.0);
        box->setChecked(held == 0.0);
        Apply();
        EXPECT_EQ(Held(binding), held == 0.0 ? 1.0 : 0.0) << "not taken";
        // A script's change shows at once, also over a change of the user's
        // not yet applied (said).
        box->setChecked(held != 0.0);
        ScriptSets(binding, held);
        EXPECT_EQ(box->isChecked(), held != 0.0);
        EXPECT_EQ(Said().rfind(label + " now shows ", 0), 0u) << Said();
        // A box the user has not changed since is not written back over a
        // script's change.
        ScriptSets(binding, held == 0.0 ? 1.0 : 0.0);
        EXPECT_EQ(box->isChecked(), held == 0.0);
        Apply();
        EXPECT_EQ(Held(binding), held == 0.0 ? 1.0 : 0.0) << "a box nobody changed since was written back";
        ScriptSets(binding, held);
      } else if (auto* list = dynamic_cast<CFormatCombo*>(control)) {
        ASSERT_GE(list->count(), 1);
        EXPECT_EQ(list->GetValue(), held);
        if (list->count() > 1) {
          list->setCurrentIndex(held == 0.0 ? 1 : 0);
          const double picked = list->GetValue();
          Apply();
          EXPECT_EQ(Held(binding), picked) << "not taken";
          ScriptSets(binding, held);
          EXPECT_EQ(list->GetValue(), held);
        }
        Apply();
        EXPECT_EQ(Held(binding), held) << "a list nobody changed since was written back";
      } else {
        ADD_FAILURE() << "a bound control of no kind the bar knows";
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6 + 6 + 5 + 4);
}

// With Auto Gain ticked the gain is the application's: a gain typed is not
// written, whichever road brought the tick.
TEST_F(PoincareBoundControlsTest, WithAutoGainOnTheTypedGainIsNotWritten) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Make(row);
    const Binding& autoGain = row.bindings.front();
    ScriptSets(autoGain, 0.0);
    app->SetGain(4);
    ScriptSets(autoGain, 1.0);
    auto* gain = dynamic_cast<CEditFormat*>(FindControl(bar.get(), kPoincareGainId));
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(gain->isReadOnly());
    gain->Type("9");
    Apply();
    EXPECT_EQ(app->GetGain(), 4);
    EXPECT_EQ(app->GetAutoGain(), 1);
    // The user unticks it: the box and then the gain go in.
    auto* box = dynamic_cast<QCheckBox*>(FindControl(bar.get(), kPoincareAutoGainId));
    ASSERT_NE(box, nullptr);
    box->setChecked(false);
    gain->Type("9");
    Apply();
    EXPECT_EQ(app->GetAutoGain(), 0);
    EXPECT_EQ(app->GetGain(), 9);
    EXPECT_FALSE(gain->isReadOnly());
  }
}

// The PER application acquires while it is active and refuses a "Set" of
// the gain meanwhile (85: the gain acts on the analyzer at once): the bar
// writes a gain the user changed with the acquisition stopped, once, and
// starts it again; other fields go in while it runs.
TEST_F(PoincareBoundControlsTest, APERGainTypedWhileAcquiringRestartsTheAcquisitionAroundItsWrite) {
  Make(Rows()[2]);
  auto& per = dynamic_cast<PERStandIn&>(*app);
  ScriptSets(CAlgorithmPoincarePERBar::Bindings().front(), 0.0);
  per.StartAcquisition();
  std::string reply;
  ASSERT_EQ(per.ExecuteCommand("Set CurrentGain,3", nullptr, 0, reply), 85);
  per.calls.clear();

  auto* gain = dynamic_cast<CEditFormat*>(FindControl(bar.get(), kPoincareGainId));
  gain->Type("6");
  Apply();
  EXPECT_EQ(per.GetGain(), 6);
  EXPECT_EQ(per.calls, (std::vector<std::string>{"Stop", "Start"}));
  EXPECT_EQ(per.GetRunState(), 1);

  // The spin restarts once, with the stepped gain.
  per.calls.clear();
  dynamic_cast<CAlgorithmPoincarePERBar&>(*bar).OnGainSpin(-1);  // up
  EXPECT_EQ(per.GetGain(), 7);
  EXPECT_EQ(per.calls, (std::vector<std::string>{"Stop", "Start"}));

  // A wavelength goes in while it runs, without a restart.
  per.calls.clear();
  auto* wavelength = dynamic_cast<CEditFormat*>(FindControl(bar.get(), kPoincareWavelengthId));
  wavelength->Type("1310");
  Apply();
  EXPECT_EQ(per.GetWavelength(), 1310.0);
  EXPECT_TRUE(per.calls.empty());
}

}  // namespace
}  // namespace travo::test
