// The controller bars' decisions against a recording controller: enable
// rules, the hold-off the controller counts, what a refresh shows, the
// sequence upload, the slider mapping and the ramp.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "PolControllerSettingsLogic.h"
#include "PromptHost.h"
#include "RecordingPolController.h"
#include "TestSupport.h"
#include "services/AppCounters.h"
#include "services/AppSettings.h"

namespace travo::test {
namespace {

// Neither enable follows from one input alone. The hold-off needs sync 2 or 5 under time base 0,
// is also on for sync 4 under time base 1, and stays off under time base 2 even with sync 5. Time
// bases 3 and -1 expect std::nullopt, which differs from false: there is no decision, so the
// control is not to be touched.
TEST(PolControllerTiming, EnableRulesByTimeBaseAndSync) {
  struct Case {
    int timeBase, sync;
    std::optional<bool> rate, holdOff;
  } const cases[] = {
      {0, 0, true, false},
      {0, 1, true, false},
      {0, 2, true, true},
      {0, 5, true, true},
      {1, 1, false, false},
      {1, 4, false, true},
      {2, 0, false, false},
      {2, 5, false, false},
      {3, 5, std::nullopt, std::nullopt},
      {-1, 2, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const ControllerTimingEnables enables = TimingEnables(c.timeBase, c.sync);
    EXPECT_EQ(enables.rate, c.rate) << c.timeBase << "/" << c.sync;
    EXPECT_EQ(enables.holdOff, c.holdOff) << c.timeBase << "/" << c.sync;
  }
}

// The second argument of SequenceLengthEnabled picks the bar: false for the settings bar, true for
// the scramble bar. Mode 32 is the row that separates them, and mode 5 gives no answer for either.
TEST(PolControllerTiming, SequenceLengthStateByMode) {
  struct Case {
    int mode;
    std::optional<bool> settings, scramble;
  } const cases[] = {
      {0, false, false}, {7, false, false}, {10, true, true}, {32, false, true}, {5, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SequenceLengthEnabled(c.mode, false), c.settings) << c.mode;
    EXPECT_EQ(SequenceLengthEnabled(c.mode, true), c.scramble) << c.mode;
  }
}

// The rows pin truncation from both sides. In doubles 1.001 * 1000 lands just under 1001, so a
// bare cast would give 1000, yet 0.0009999999 ms is 0.9999999 us and must still give 0. Any
// tolerance therefore has to stay below a ten-millionth of a microsecond. 2147483.648 ms is one
// microsecond above INT_MAX, so it and everything larger, infinity included, is clamped before the
// conversion to int, while negative values and NaN give 0.
TEST(PolControllerTiming, HoldOffIsTruncatedAndKeptWithinWhatTheDriverTakes) {
  struct Case {
    double ms;
    int us;
  } const cases[] = {
      {0.0005, 0},
      {0.0019999, 1},
      {1.0, 1000},
      {2147483.6, 2147483600},
      {2147483.648, INT_MAX},
      {1.001, 1001},
      {0.0009999999, 0},
      {2147483.647, INT_MAX},  // typed decimals lose no microsecond
      {-3.0, 0},
      {2.5e6, INT_MAX},
      {1e300, INT_MAX},
      {std::numeric_limits<double>::infinity(), INT_MAX},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HoldOffMicroseconds(c.ms), c.us) << c.ms;
}

// The member order matters. The initializer of device calls MakeDevice, which hands log to the
// driver and the device, so log has to be constructed first. driver is a reference to the object
// behind device, so a test must not replace or reset device while it still uses driver.
class ControllerFixture : public ::testing::Test {
 protected:
  ControllerLog log;
  std::unique_ptr<FakeControllerDevice> device = MakeDevice();
  FakeControllerDriver& driver = *static_cast<FakeControllerDriver*>(device->GetPolControllerDriver());

  std::unique_ptr<FakeControllerDevice> MakeDevice() {
    return std::make_unique<FakeControllerDevice>(std::make_unique<FakeControllerDriver>(log), log);
  }
};

using PolControllerView = ControllerFixture;

// The display fields are optionals, and an empty one means "leave the control as it is". EXPECT_EQ
// with a value demands a filled field, whereas EXPECT_FALSE on an optional only checks that it is
// empty, not that it holds false.
TEST_F(PolControllerView, FirstUpdateShowsEverythingLaterOnlyWhatChanged) {
  driver.rate = 3.25f;
  driver.seqLength = 40;
  driver.prescaler = 9;
  driver.holdOff = 2500;
  driver.timeBase = 0;
  driver.sync = 2;
  driver.mode = 10;
  ControllerTimingView view(false);
  ControllerTimingDisplay shown = view.Update(*device);
  EXPECT_EQ(shown.rateKHz, 3.25);
  EXPECT_EQ(shown.seqLength, 40);
  EXPECT_EQ(shown.prescaler, 9);
  // The driver holds 2500 microseconds and the bar shows milliseconds.
  EXPECT_EQ(shown.holdOffMs, 2.5);
  EXPECT_EQ(shown.enables.rate, true);
  EXPECT_EQ(shown.enables.holdOff, true);
  EXPECT_EQ(shown.selectTimeBase, 0);
  EXPECT_EQ(shown.selectSync, 2);
  EXPECT_EQ(shown.seqLengthEnabled, true);
  EXPECT_FALSE(shown.stabilizeChecked);  // no stabilizer

  // Nothing changed: the lists and the sequence-length state stay as the
  // user may have left them; the values and enables are shown again.
  shown = view.Update(*device);
  EXPECT_FALSE(shown.selectTimeBase);
  EXPECT_FALSE(shown.selectSync);
  EXPECT_FALSE(shown.seqLengthEnabled);
  EXPECT_EQ(shown.enables.rate, true);

  // Sync and mode change while the time base stays 0, so only the sync list is selected again.
  // Time base 0 with sync 1 turns the hold-off off, and mode 32 turns the sequence length off for
  // this view because it was built with false.
  driver.sync = 1;
  driver.mode = 32;
  shown = view.Update(*device);
  EXPECT_FALSE(shown.selectTimeBase);
  EXPECT_EQ(shown.selectSync, 1);
  EXPECT_EQ(shown.enables.holdOff, false);
  EXPECT_EQ(shown.seqLengthEnabled, false);
  EXPECT_EQ(view.LastMode(), 32);
}

// Both views share one driver and its query counter, so the settings view has to run first for the
// count of 0 to mean anything. Mode 32 also gives true only on the scramble side, which shows that
// the constructor flag reaches the sequence-length rule.
TEST_F(PolControllerView, ScrambleBarAsksTheInstrumentForTheModeSettingsBarTheCache) {
  ControllerTimingView settings(false), scramble(true);
  driver.mode = 32;
  settings.Update(*device);
  EXPECT_EQ(driver.modeQueries, 0);
  const ControllerTimingDisplay shown = scramble.Update(*device);
  EXPECT_EQ(driver.modeQueries, 1);
  EXPECT_EQ(shown.seqLengthEnabled, true);
}

TEST_F(PolControllerView, ReadsTheSettingsFirstOnlyWhenTheyWereNotRead) {
  ControllerTimingView view(false);
  driver.settingsRead = false;
  view.Update(*device);
  // The second update must find the settings already read, so the count stays at 1.
  view.Update(*device);
  EXPECT_EQ(driver.settingsReads, 1);

  // A Velk controller: its driver's flag decides.
  ControllerLog velkLog;
  auto velkDriver = std::make_unique<FakeVelkControllerDriver>(velkLog);
  // The reference is taken before the move because velkDriver is empty afterwards. Moving a
  // unique_ptr hands over ownership without relocating the driver, so velk stays valid as long as
  // velkDevice keeps it.
  FakeVelkControllerDriver& velk = *velkDriver;
  FakeControllerDevice velkDevice(std::move(velkDriver), velkLog);
  ASSERT_NE(velkDevice.GetVelkDriver(), nullptr);
  ControllerTimingView velkView(false);
  velkView.Update(velkDevice);
  velkView.Update(velkDevice);
  EXPECT_EQ(velk.settingsReads, 1);
  // Forgetting the settings makes the next update of the same view read them again, so the view
  // may not remember on its own that a read has happened.
  velk.ForgetSettings();
  velkView.Update(velkDevice);
  EXPECT_EQ(velk.settingsReads, 2);
}

TEST_F(PolControllerView, ControllerWithoutTimingLeavesEveryFieldAlone) {
  driver.timingSupported = false;
  const ControllerTimingDisplay shown = ControllerTimingView(false).Update(*device);
  // Each optional counts as true when it is filled, even with 0 or false, so this fails if any
  // field was set at all.
  EXPECT_FALSE(shown.rateKHz || shown.seqLength || shown.prescaler || shown.holdOffMs);
  EXPECT_FALSE(shown.enables.rate || shown.enables.holdOff || shown.selectTimeBase || shown.selectSync);
  EXPECT_EQ(shown.seqLengthEnabled, false);  // mode 0 is still read
}

TEST_F(PolControllerView, SettingsBarShowsTheStabilizerState) {
  device->stabilizer = true;
  device->stabilizeOn = 1;
  EXPECT_EQ(ControllerTimingView(false).Update(*device).stabilizeChecked, true);
  EXPECT_FALSE(ControllerTimingView(true).Update(*device).stabilizeChecked);
}

// Three states in order: switched on but no stabilizer present, present and on, then already off.
// Only the middle one may send a command, so the third call leaves the log at one entry.
TEST_F(PolControllerView, RunningStabilizerIsSwitchedOffOnlyWhenThereIsOne) {
  device->stabilizeOn = 1;
  StopRunningStabilizer(*device);
  EXPECT_TRUE(log.empty());
  device->stabilizer = true;
  StopRunningStabilizer(*device);
  EXPECT_EQ(log, ControllerLog{"SetStabilize 0"});
  StopRunningStabilizer(*device);
  EXPECT_EQ(log.size(), 1u);
}

class PolControllerSequenceLoad : public ControllerFixture {
 protected:
  // The channel count is the number of columns a file must have to be accepted.
  PolControllerSequenceLoad() { driver.channels = 2; }

  bool Load() {
    return LoadControllerSequence(driver, [this](int rows) { shownRows.push_back(rows); });
  }
  // The host records file dialogs and message boxes in one list, so the dialogs are filtered out
  // here.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const PromptRecord& r : host.Requests())
      if (r.kind == PromptKind::MessageBox) texts.push_back(r.text);
    return texts;
  }

  TempDir dir;
  RecordingAppSettings settings;
  // Each scoped object is declared after the object it is given, so it is destroyed first and
  // never outlives it.
  ScopedAppSettings scopedSettings{settings};
  ScriptedPromptHost host;
  ScopedPromptHost scopedHost{host};
  std::vector<int> shownRows;
};

TEST_F(PolControllerSequenceLoad, CancelledDialogShowsAndSendsNothing) {
  host.PushFileCancel();
  EXPECT_FALSE(Load());
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(host.Requests().size(), 1u);
  // With no earlier load, the dialog starts in the examples folder.
  EXPECT_EQ(host.Requests()[0].file.folder, ControllerSequenceExamplesFolder());
  EXPECT_NE(host.Requests()[0].file.filter.find("*.asc;*.txt;*.csv"), std::string::npos);
}

// The column check comes before both the write and the row display, so a rejected file changes
// neither the controller nor the bar.
TEST_F(PolControllerSequenceLoad, WrongColumnCountIsNamedAndNothingIsSent) {
  WriteText(dir.File("three.asc"), "0.1 0.2 0.3\n0.4 0.5 0.6\n");
  host.PushFilePaths({dir.File("three.asc")});
  EXPECT_FALSE(Load());
  EXPECT_EQ(Messages(), std::vector<std::string>{"The file has 3 columns instead of 2 columns."});
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(shownRows.empty());
}

TEST_F(PolControllerSequenceLoad, UnreadableFileShowsItsStatus) {
  WriteText(dir.File("empty.asc"), "");
  for (const char* name : {"missing.asc", "empty.asc"}) {
    host.PushFilePaths({dir.File(name)});
    EXPECT_FALSE(Load()) << name;
  }
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  // rfind with position 0 tests for a prefix. Only the title is pinned, and the status text after
  // it is left open.
  for (const std::string& text : messages) EXPECT_EQ(text.rfind(kSequenceLoadTitle, 0), 0u) << text;
  EXPECT_TRUE(log.empty());
}

TEST_F(PolControllerSequenceLoad, UploadsTheTableShowsTheRowsAndTheStatusAndKeepsTheFolder) {
  WriteText(dir.File("seq.csv"), "0.5;1.5\n2.5;3.5\n4.5;5.5\n");
  host.PushFilePaths({dir.File("seq.csv")});
  EXPECT_TRUE(Load());
  // The log entry gives channels, then rows. The values go out row by row in file order, as the
  // next check shows.
  EXPECT_EQ(log, ControllerLog{"WriteChannelBlock 2 3"});
  EXPECT_EQ(driver.written, (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}));
  EXPECT_EQ(shownRows, std::vector<int>{3});
  EXPECT_EQ(Messages(), std::vector<std::string>{std::string(kSequenceLoadTitle) + "\rOK."});

  // A failed write is shown as such, and the next dialog opens where the
  // last file was.
  driver.writeStatus = 52;
  host.PushFilePaths({dir.File("seq.csv")});
  // Load still returns true when the write fails. The result tells that a table was loaded and
  // sent, not that the controller accepted it; the message carries that.
  EXPECT_TRUE(Load());
  EXPECT_NE(Messages().back(), std::string(kSequenceLoadTitle) + "\rOK.");
  EXPECT_EQ(host.Requests().back().kind, PromptKind::MessageBox);
  bool sawSecondDialog = false;
  for (const PromptRecord& r : host.Requests())
    if (r.kind == PromptKind::FileDialog && r.file.folder == dir.Path().string() + "/") sawSecondDialog = true;
  EXPECT_TRUE(sawSecondDialog);
}

// ---- Sliders.

TEST(PolControllerSliders, PositionsForElementValues) {
  const float max = 6.2831853f;
  struct Case {
    float value;
    std::optional<int> position;
  } const cases[] = {
      {0.0f, 16383},          // the middle
      {-max / 2, 0},          // the bottom of the range
      {max / 2, 32767},       // the top, not wrapped
      {max / 2 + 0.01f, 52},  // a little more wraps near 0
      {-max, 0},              // below the range: kept at the end
      {2.5f * max, 32767},    // more than one turn: kept at the end
      {std::nanf(""), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SliderPositionForValue(c.value, max), c.position) << c.value;
  // A range that is zero, negative, NaN or infinite gives no position, even for the value 0.
  for (float badMax : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
    EXPECT_FALSE(SliderPositionForValue(0.0f, badMax)) << badMax;
}

// Slider values are centred on zero, while recalled values run from 0 to the full range, so the
// same position differs by half the range between the two functions.
TEST(PolControllerSliders, ValuesForPositionsAndKeys) {
  EXPECT_FLOAT_EQ(SliderValueForPosition(0, 359.0f), -179.5f);
  EXPECT_FLOAT_EQ(SliderValueForPosition(32767, 359.0f), 179.5f);
  EXPECT_FLOAT_EQ(RecalledValueForPosition(32767, 359.0f), 359.0f);
  EXPECT_FLOAT_EQ(RecalledValueForPosition(0, 359.0f), 0.0f);
  // A slider position round-trips through its value.
  for (int p : {0, 1, 16383, 20000, 32766, 32767})
    EXPECT_NEAR(SliderPositionForValue(SliderValueForPosition(p, 6.2831853f), 6.2831853f).value_or(-9), p, 1) << p;
  EXPECT_EQ(SliderPositionKey(3), "WPL3");
  EXPECT_EQ(SliderMemoryKey(1, 2), "WPLStore012");
  EXPECT_EQ(SliderMemoryKey(4, 0), "WPLStore040");
}

TEST(PolControllerSliders, ElementValuesAreReadEitherWay) {
  ControllerLog log;
  FakeControllerDriver driver(log);
  driver.values = {0.5f, -0.5f, 1.0f, 2.0f, 3.0f};
  std::array<float, kSliderElements> values{};
  ReadElementValues(driver, values);
  EXPECT_EQ(values, driver.values);
  driver.readsAll = false;  // up to a count, three at most here
  // The filler 9 shows that elements beyond the three delivered are set to 0 and do not keep their
  // old contents.
  values.fill(9.0f);
  ReadElementValues(driver, values);
  EXPECT_EQ(values, (std::array<float, kSliderElements>{0.5f, -0.5f, 1.0f, 0.0f, 0.0f}));
}

class PolControllerRamp : public ::testing::Test {
 protected:
  // Returns the number of steps that moved something. Ignored steps use up maxSteps without being
  // counted, so a paused or stopped ramp cannot loop forever.
  int Run(int maxSteps) {
    int moved = 0;
    for (int i = 0; i < maxSteps; ++i) {
      const SliderRamp::StepResult result = ramp.Step([this](int e, int p) { sent.emplace_back(e, p); });
      if (result == SliderRamp::StepResult::Stopped) return moved;
      if (result == SliderRamp::StepResult::Moved) ++moved;
    }
    return moved;
  }

  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  SliderRamp ramp;
  std::vector<std::pair<int, int>> sent;
};

// A step covers at most 512 positions. 63 steps reach 32256, and the 64th covers only the
// remaining 511 to land on 32767.
TEST_F(PolControllerRamp, FullRangeTakesSixtyFourStepsThenStops) {
  ramp.SetTarget(0, kSliderMax);
  EXPECT_TRUE(ramp.Start());
  EXPECT_FALSE(ramp.Start());  // already running
  EXPECT_EQ(Run(100), 64);
  EXPECT_FALSE(ramp.Running());
  ASSERT_EQ(sent.size(), 64u);
  EXPECT_EQ(sent.front(), std::make_pair(0, 512));
  EXPECT_EQ(sent[62], std::make_pair(0, 63 * 512));
  EXPECT_EQ(sent.back(), std::make_pair(0, kSliderMax));  // never past the target
  EXPECT_EQ(ramp.Applied(0), kSliderMax);
}

TEST_F(PolControllerRamp, FollowsANewTargetAndMovesElementsTogether) {
  // Element 1 starts at 20000 and needs two steps down to 19000 (512, then 488), while element 0
  // climbs 10 * 512 = 5120 in the same ten steps.
  ramp.SetPosition(1, 20000);
  ramp.SetTarget(0, kSliderMax);
  ramp.SetTarget(1, 19000);
  ramp.Start();
  Run(10);
  EXPECT_EQ(ramp.Applied(0), 5120);
  EXPECT_EQ(ramp.Applied(1), 19000);
  // The new target is picked up without another Start: 5120 falls by 512, 512 and 96. Element 1 is
  // already at its target, so the last entry sent belongs to element 0.
  ramp.SetTarget(0, 4000);  // released mid-way, back down
  Run(100);
  EXPECT_EQ(ramp.Applied(0), 4000);
  EXPECT_EQ(sent.back(), std::make_pair(0, 4000));
  EXPECT_FALSE(ramp.Running());
}

TEST_F(PolControllerRamp, PausesWhileAMessageBoxIsOpenAndIdlesWhenStopped) {
  ramp.SetTarget(2, 1024);
  ramp.Start();
  counters.RaiseMessageBoxCount();
  EXPECT_EQ(ramp.Step([this](int e, int p) { sent.emplace_back(e, p); }), SliderRamp::StepResult::Ignored);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(ramp.Applied(2), 0);
  // Once the count drops, the ramp resumes without a second Start, and 1024 takes two steps of
  // 512.
  counters.LowerMessageBoxCount();
  EXPECT_EQ(Run(10), 2);
  EXPECT_EQ(ramp.Applied(2), 1024);
  // Setting a target does not start a stopped ramp; that takes another Start.
  ramp.SetTarget(2, 0);  // not running: nothing moves
  EXPECT_EQ(ramp.Step([this](int e, int p) { sent.emplace_back(e, p); }), SliderRamp::StepResult::Ignored);
  EXPECT_EQ(ramp.Applied(2), 1024);
}

}  // namespace
}  // namespace travo::test
