// Every bound control of the controller's timing bars on the binding loop,
// walked from one table of bars (kBars below), in the shape of the
// applications' walk (BoundControlsTest): each row makes a bar over a
// controller whose driver records what reaches it. For every control the
// bar shows: what the user types goes to the driver and shows what the
// controller keeps; a change made behind the bar (a remote "Set" the device
// notes) shows at once, also over typing not yet applied (and says so), and
// the typing is not written after; a value beyond the field's range is cut
// and told under its label with its unit; text that is no number is
// refused, kept and told. A field the bar only shows is never written.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ActionOrder.h"
#include "EditFormatLogic.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "PlainNumber.h"
#include "PolControllerSettingsBar.h"
#include "QtText.h"
#include "RecordingPolController.h"
#include "SettingBinding.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppStatus.h"
#include "tests/FieldInUse.h"

namespace travo::test {
namespace {

using bar::Binding;
using bar::Field;
namespace declared = travo::setting;
using Timing = CPolControllerTimingBar;

// A timing bar over a recording controller, as a row makes it.
struct BarCase {
  ControllerLog log;
  std::unique_ptr<FakeControllerDevice> device;
  FakeControllerDriver* driver = nullptr;
  std::unique_ptr<QWidget> holder;  // owns the bar; goes before the device
  Timing* bar = nullptr;
  std::span<const Binding> bindings;

  ~BarCase() {
    holder.reset();
    ForgetSettingSets(static_cast<const CDeviceGeneric*>(device.get()));
  }

  // The controller's value of `binding`, in the field's unit.
  double Held(const Binding& binding) const {
    const FakeControllerDriver& d = *driver;
    if (binding.setting == &declared::kRepetitionRate) return d.rate;
    if (binding.setting == &declared::kTimeBase) return d.timeBase;
    if (binding.setting == &declared::kSynchronization) return d.sync;
    if (binding.setting == &declared::kHoldOff) return d.holdOff / 1000.0;
    if (binding.setting == &declared::kPrescaler) return d.prescaler;
    return d.seqLength;
  }
  // A remote "Set" of the setting: the controller holds `value`, the device
  // noted the Set and announces it to its bars.
  void Script(const Binding& binding, double value) {
    FakeControllerDriver& d = *driver;
    const int whole = RoundHalfAway(value);
    if (binding.setting == &declared::kRepetitionRate)
      d.rate = static_cast<float>(value);
    else if (binding.setting == &declared::kTimeBase)
      d.timeBase = whole;
    else if (binding.setting == &declared::kSynchronization)
      d.sync = whole;
    else if (binding.setting == &declared::kHoldOff)
      d.holdOff = HoldOffMicroseconds(value);
    else if (binding.setting == &declared::kPrescaler)
      d.prescaler = whole;
    else
      d.seqLength = whole;
    NoteSettingSet(static_cast<const CDeviceGeneric*>(device.get()), binding.ReadName());
    bar->UpdateFromDevice(0, kDeviceEventUpdated, 0);
  }
  // The value the driver was last given for `binding` since the log was
  // cleared, in the field's unit; NaN for none.
  double Sent(const Binding& binding) const {
    std::string call = "UploadRandomSequence ";
    if (binding.setting == &declared::kRepetitionRate) call = "SetRepetitionRate ";
    if (binding.setting == &declared::kTimeBase) call = "SetTimeBase ";
    if (binding.setting == &declared::kSynchronization) call = "SetSynchronization ";
    if (binding.setting == &declared::kHoldOff) call = "SetHoldOff ";
    if (binding.setting == &declared::kPrescaler) call = "SetPrescaler ";
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (it->rfind(call, 0) != 0) continue;
      const double number = ParseDisplayDouble(it->substr(call.size()));
      return binding.setting == &declared::kHoldOff ? number / 1000.0 : number;
    }
    return std::nan("");
  }
};

template <class B>
std::unique_ptr<BarCase> Make() {
  auto made = std::make_unique<BarCase>();
  auto driver = std::make_unique<FakeControllerDriver>(made->log);
  made->driver = driver.get();
  // The timer clocks the sequence, so that the rate is the controller's.
  made->driver->timeBase = kTimeBaseTimer;
  made->driver->mode = kControllerModeSequence;
  made->device = std::make_unique<FakeControllerDevice>(std::move(driver), made->log);
  made->holder = std::make_unique<QWidget>();
  made->holder->resize(600, 200);
  auto* bar = new B();
  bar->SetOwnerDevice(made->device.get());
  bar->CreateInBar(made->holder.get());
  bar->RefreshFromDevice();
  made->bar = bar;
  made->bindings = B::Bindings();
  made->log.clear();
  return made;
}

struct BarRow {
  std::string_view name;
  std::function<std::unique_ptr<BarCase>()> make;
};
const BarRow kBars[] = {
    {"sequence settings bar", [] { return Make<CPolControllerSettingsBar>(); }},
    {"scrambling bar", [] { return Make<CPolControllerScrambleBar>(); }},
};

class ControllerBoundControlsTest : public ::testing::Test {
 protected:
  std::string Said() const { return status.StatusTexts().empty() ? "" : status.StatusTexts().back().text; }
  bool Told(const std::string& start, std::string_view unit) const {
    for (const auto& text : status.StatusTexts())
      if (text.text.rfind(start, 0) == 0 && (unit.empty() || text.text.find(std::string(unit)) != std::string::npos))
        return true;
    return false;
  }
  // A value within the field's range other than `than`.
  static double Within(const Binding& binding, bool whole, double than) {
    double value = binding.range.low + (binding.range.high - binding.range.low) * 0.3;
    if (whole) value = std::floor(value);
    if (std::fabs(value - than) < 1e-6) value = whole ? value + 1 : value * 1.1;
    return value;
  }
  void Walk(BarCase& made, const Binding& binding);

  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
};

void ControllerBoundControlsTest::Walk(BarCase& made, const Binding& binding) {
  const std::string label(binding.label);
  QWidget* control = FindControl(made.bar, static_cast<int>(binding.control));
  ASSERT_NE(control, nullptr);
  auto apply = [&] { made.bar->ApplyTiming(); };
  made.bar->UpdateFromDevice(0, kDeviceEventUpdated, 0);
  made.log.clear();
  const double held = made.Held(binding);
  if (auto* edit = dynamic_cast<CEditFormat*>(control)) {
    const bool whole = ClassifyDisplayFormat(edit->GetFormat()) == FormatConversion::Integer;
    auto shows = [&](double value) {
      return whole ? FormatDisplayInt(edit->GetFormat(), RoundHalfAway(value))
                   : FormatDisplayDouble(edit->GetFormat(), value);
    };
    EXPECT_EQ(edit->GetText(), shows(held)) << "the controller's value is not shown";
    if (binding.field == Field::kShowOnly) {
      made.Script(binding, 4100);
      EXPECT_EQ(edit->GetText(), shows(4100));
      edit->Type("77");
      apply();
      EXPECT_TRUE(std::isnan(made.Sent(binding))) << "a field the program fills was written";
      EXPECT_EQ(edit->GetText(), shows(4100)) << "what the controller holds is shown again";
      return;
    }
    // Typed: written to the driver, shown as kept.
    const double typed = Within(binding, whole, held);
    edit->Type(shows(typed));
    apply();
    const double expected = ParseDisplayDouble(shows(typed));
    EXPECT_NEAR(made.Sent(binding), expected, 1e-3 * std::max(1.0, std::fabs(expected))) << "not written";
    EXPECT_NEAR(made.Held(binding), expected, 1e-3 * std::max(1.0, std::fabs(expected)))
        << "the controller does not hold it";
    EXPECT_EQ(edit->GetText(), shows(typed));
    EXPECT_FALSE(edit->IsEdited());
    // A remote Set over typing not yet applied: the later action wins,
    // shown at once and said, and the typing is not written after.
    const double scripted = whole ? std::floor(binding.range.high) : binding.range.high;
    edit->Type(shows(binding.range.low));
    made.Script(binding, scripted);
    EXPECT_EQ(edit->GetText(), shows(scripted));
    EXPECT_EQ(Said().rfind(label + " now shows " + shows(scripted), 0), 0u) << Said();
    made.log.clear();
    apply();
    EXPECT_TRUE(std::isnan(made.Sent(binding))) << "the replaced typing was written";
    // Beyond the range: cut to it, written cut, told with label and unit.
    const double beyond = binding.range.high + std::max(1.0, std::fabs(binding.range.high));
    made.Script(binding, binding.range.low);
    edit->Type(shows(beyond));
    apply();
    const double cut = whole ? std::floor(binding.range.high) : binding.range.high;
    EXPECT_NEAR(made.Sent(binding), cut, 1e-3 * std::max(1.0, std::fabs(cut)));
    // Plain digits: the hold-off's limit of 2147483.647 ms was told as
    // "2.14748e+06 ms".
    EXPECT_TRUE(Told(label + " has been changed to " + travo::PlainNumber(cut), binding.Unit()))
        << "the cut is not told as \"" << label << " has been changed to " << cut << " " << binding.Unit() << "\"";
    // Text that is no number: refused, value kept, told.
    const std::string before = edit->GetText();
    made.log.clear();
    edit->Type("wide");
    apply();
    EXPECT_TRUE(std::isnan(made.Sent(binding)));
    EXPECT_EQ(edit->GetText(), before);
    EXPECT_EQ(Said().rfind(label + " was not changed", 0), 0u) << Said();
  } else if (auto* list = dynamic_cast<CFormatCombo*>(control)) {
    ASSERT_GT(list->count(), 2);
    EXPECT_EQ(list->GetValue(), held);
    const int other = list->currentIndex() == 1 ? 2 : 1;
    list->Pick(other);
    const double picked = list->GetValue();
    apply();
    EXPECT_EQ(made.Sent(binding), picked) << "not written";
    EXPECT_EQ(made.Held(binding), picked);
    // Written only when picked: a list nobody touched is not written back
    // over a remote Set, which shows at once, also over a pick not applied.
    // The lists show words; each entry carries its code as item data.
    const double last = list->itemData(list->count() - 1).toDouble();
    list->Pick(0);
    made.Script(binding, last);

    EXPECT_EQ(list->currentIndex(), list->count() - 1);
    made.log.clear();
    apply();
    EXPECT_TRUE(std::isnan(made.Sent(binding)));
    EXPECT_EQ(made.Held(binding), last);
  } else {
    ADD_FAILURE() << "a bound control of no kind the bar knows";
  }
}

TEST_F(ControllerBoundControlsTest, EveryBoundControlWritesWhatIsTypedShowsARemoteSetAndTellsACut) {
  for (const BarRow& row : kBars) {
    SCOPED_TRACE(std::string(row.name));
    std::unique_ptr<BarCase> made = row.make();
    int walked = 0;
    for (const Binding& binding : made->bindings) {
      SCOPED_TRACE(std::string(binding.label));
      // The walk ends with each list at its last entry; the timer that
      // lets the rate be written is picked again for each control.
      made->Script(made->bindings[1], kTimeBaseTimer);
      Walk(*made, binding);
      ++walked;
    }
    EXPECT_EQ(walked, 6);
  }
}

// The field the user is in, on each timing bar, while the controller's
// updates refresh it: the selection survives a refresh of the same value,
// the keys typed over it are what the controller gets at Apply, and a
// remote Set while the user is in the field (nothing typed) shows once the
// user leaves it and is not written over.
TEST_F(ControllerBoundControlsTest, TheFieldTheUserIsInKeepsItsTextThroughRefreshes) {
  WalkTypableFields(
      kBars, [](BarCase& made, const Binding& binding, CEditFormat& edit, const std::function<void()>& refresh) {
        made.Script(made.bindings[1], kTimeBaseTimer);
        const bool whole = ClassifyDisplayFormat(edit.GetFormat()) == FormatConversion::Integer;
        auto shows = [&](double value) {
          return whole ? FormatDisplayInt(edit.GetFormat(), RoundHalfAway(value))
                       : FormatDisplayDouble(edit.GetFormat(), value);
        };
        const double typed = ParseDisplayDouble(shows(Within(binding, whole, made.Held(binding))));
        TypeOverTheSelection(edit, shows(typed), refresh);
        made.holder->setFocus();
        made.bar->ApplyTiming();
        EXPECT_NEAR(made.Held(binding), typed, 1e-3 * std::max(1.0, std::fabs(typed))) << "not what was typed";

        const double scripted = whole ? std::floor(binding.range.high) : binding.range.high;
        ChangedWhileIn(
            edit, [&] { made.Script(binding, scripted); },  // refreshes the bar
            [&] { made.holder->setFocus(); }, [&] { return shows(scripted); });
        made.log.clear();
        made.bar->ApplyTiming();
        EXPECT_TRUE(std::isnan(made.Sent(binding))) << "the field nobody typed in was written";
      });
}

// The settings reach the controller in its order, and each only when the
// user changed it; whatever was changed, the controller is left playing its
// sequence.
TEST_F(ControllerBoundControlsTest, ChangesGoInTheControllersOrderOnlyWhenMade) {
  std::unique_ptr<BarCase> made = Make<CPolControllerSettingsBar>();
  auto* rate = dynamic_cast<CEditFormat*>(FindControl(made->bar, static_cast<int>(Timing::kIdRate)));
  auto* prescaler = dynamic_cast<CEditFormat*>(FindControl(made->bar, static_cast<int>(Timing::kIdPrescaler)));
  auto* sync = dynamic_cast<CFormatCombo*>(FindControl(made->bar, static_cast<int>(Timing::kIdSync)));
  ASSERT_TRUE(rate && prescaler && sync);
  prescaler->Type("12");
  sync->Pick(sync->findData(3));
  rate->Type("7.5");
  made->bar->ApplyTiming();
  EXPECT_EQ(made->log, (ControllerLog{"SetRepetitionRate 7.500", "SetSynchronization 3", "SetPrescaler 12",
                                      "SetScramblingMode 32"}));
  // The controller's own request to apply (after its remote Set) writes
  // nothing typed.
  prescaler->Type("13");
  made->log.clear();
  made->bar->SendTiming();
  EXPECT_EQ(made->log, ControllerLog{"SetScramblingMode 32"});
  EXPECT_EQ(prescaler->GetText(), "13");
  // A rate typed while the timer does not clock the sequence stays with
  // the bar until it does.
  made->Script(made->bindings[1], kTimeBasePolarimeter);
  rate->Type("9");
  made->log.clear();
  made->bar->ApplyTiming();
  EXPECT_TRUE(std::isnan(made->Sent(made->bindings[0])));
  EXPECT_EQ(made->driver->rate, 7.5f);
}

// The rate typed goes through the device's own rule, the one a script's
// "Set RepetitionRate" takes: a rate of 0 or less is sent as 1 kHz, a rate
// beyond the field's 200 kHz is cut to it; each change is told once, under
// the field's label with its unit, and the field shows what the controller
// holds.
TEST_F(ControllerBoundControlsTest, TheRateTypedTakesTheControllersRuleAndEachChangeIsToldOnce) {
  const struct {
    const char* typed;
    float sent;
    const char* shows;
    std::vector<std::string> told;  // the starts of the texts told, in order
  } cases[] = {
      {"2.5", 2.5f, "2.500", {}},
      {"0", 1.0f, "1.000", {"Rep.Rate has been changed to 1 kHz. Reason: the controller's timer needs a rate above 0"}},
      {"-5",
       1.0f,
       "1.000",
       {"Rep.Rate has been changed to 0 kHz. Reason: the value typed, -5, is outside 0 to 200 kHz",
        "Rep.Rate has been changed to 1 kHz. Reason: the controller's timer needs a rate above 0"}},
      {"500", 200.0f, "200.000", {"Rep.Rate has been changed to 200 kHz. Reason: the value typed, 500"}},
  };
  for (const BarRow& row : kBars) {
    std::unique_ptr<BarCase> made = row.make();
    auto* rate = dynamic_cast<CEditFormat*>(FindControl(made->bar, static_cast<int>(Timing::kIdRate)));
    ASSERT_NE(rate, nullptr);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(row.name) + " " + c.typed);
      const size_t before = status.StatusTexts().size();
      made->log.clear();
      rate->Type(c.typed);
      made->bar->ApplyTiming();
      EXPECT_EQ(made->log.front(), StrFormat("SetRepetitionRate %.3f", static_cast<double>(c.sent)));
      EXPECT_EQ(made->driver->rate, c.sent);
      EXPECT_EQ(rate->GetText(), c.shows);
      std::vector<std::string> told;
      const auto texts = status.StatusTexts();
      for (size_t i = before; i < texts.size(); ++i) told.push_back(texts[i].text);
      ASSERT_EQ(told.size(), c.told.size()) << (told.empty() ? "" : told.back());
      for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i].rfind(c.told[i], 0), 0u) << told[i];
    }
  }
}

}  // namespace
}  // namespace travo::test
