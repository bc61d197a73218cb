// The stabilizer page without a window: the speed, range, field and level
// rules, and refresh, apply, the commands and the level tick against a
// recording controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "FakeStabilizerController.h"
#include "PromptHost.h"
#include "StabilizerPageLogic.h"

namespace travo::stabilizer {
namespace {

using test::FakeStabilizerController;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StabilizerRulesTest, SpeedAndRangeEntries) {
  struct {
    float value;
    int speed;
  } speeds[] = {{0.5f, kHigh}, {1.0f, kHigh},    {1.01f, kMedium},  {4.0f, kMedium}, {4.5f, kSlow},
                {7.0f, kSlow}, {7.5f, kSlowest}, {30.0f, kSlowest}, {-3.0f, kHigh}};
  for (const auto& c : speeds) EXPECT_EQ(SpeedFromValue(c.value), c.speed) << c.value;
  struct {
    int value;
    int range;
  } ranges[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
  for (const auto& c : ranges) EXPECT_EQ(RangeFromValue(c.value), c.range) << c.value;
  EXPECT_STREQ(kRangeNames[RangeFromValue(7)], "1.25V");
}

TEST(StabilizerRulesTest, SpeedValuesAndDerivedControlStep) {
  struct {
    int speed;
    bool sop;
    bool dop;
    float value;
    float step;
  } cases[] = {{kHigh, false, false, 1.0f, 1.0f},   {kMedium, true, false, 4.0f, 0.5f},
               {kSlow, true, true, 7.0f, 1.0f},     {kSlowest, true, false, 25.0f, 0.05f},
               {kSlowest, true, true, 25.0f, 0.1f}, {kSlowest, false, false, 25.0f, 0.1f},
               {kSlowest, false, true, 25.0f, 0.1f}};
  for (const auto& c : cases) {
    float value = 0, step = 0;
    SpeedToValues(c.speed, c.sop, c.dop, value, step);
    EXPECT_FLOAT_EQ(value, c.value) << c.speed << c.sop << c.dop;
    EXPECT_FLOAT_EQ(step, c.step) << c.speed << c.sop << c.dop;
  }
}

TEST(StabilizerRulesTest, FieldsAndBarsStayWithinTheirLimits) {
  EXPECT_DOUBLE_EQ(ClampField(kBootWavelength, 2000.0), 1700.0);
  EXPECT_DOUBLE_EQ(ClampField(kBootWavelength, -1.0), 0.0);
  EXPECT_DOUBLE_EQ(ClampField(kOffThreshold, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(ClampField(kOffThreshold, 3.0), 1.0);
  EXPECT_DOUBLE_EQ(ClampField(kMinStep, 5000.0), 4096.0);
  EXPECT_DOUBLE_EQ(ClampField(kControlStep, kNaN), 0.0);
  struct {
    double dop;
    int bar;
  } dops[] = {{0.5, 2048}, {1.0, 4095}, {1.7, 4095},
              {-0.2, 0},   {kNaN, 0},   {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& c : dops) EXPECT_EQ(DopBarPosition(c.dop), c.bar) << c.dop;
  EXPECT_EQ(LevelBarPosition(5000.0), 4095);
  EXPECT_EQ(LevelBarPosition(-3.0), 0);
  EXPECT_EQ(LevelBarPosition(1234.4), 1234);
}

class StabilizerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.vars = {{{2, 15}, 0},   {{2, 6}, 4.0},   {{2, 13}, 1},     {{2, 17}, 1550.0}, {{2, 2}, 0.5},
                 {{2, 1}, 0.25}, {{2, 7}, 100.0}, {{2, 14}, 0.125}, {{2, 18}, 12}};
    model.SetModifiedHandler([this](bool modified) { modifiedCalls.push_back(modified); });
  }
  void Init() {
    model.Initialise();
    fake.writes.clear();
    fake.calls.clear();
  }
  std::vector<PromptRecord> Boxes() {
    std::vector<PromptRecord> boxes;
    for (const PromptRecord& r : prompts.Requests())
      if (r.kind == PromptKind::MessageBox) boxes.push_back(r);
    return boxes;
  }

  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  FakeStabilizerController fake;
  StabilizerPageModel model{&fake};
  std::vector<bool> modifiedCalls;
};

TEST_F(StabilizerPageTest, InitialisationConnectsAndReadsTheController) {
  fake.vars[{2, 15}] = kBitOverride | kBitMaximize | kBitStartOnPowerUp | kBitFeedbackDOP;
  fake.vars[{2, 13}] = 7;
  fake.vars[{2, 6}] = 30.0;
  fake.vars[{2, 17}] = 2000.0;
  model.Initialise();
  EXPECT_EQ(fake.calls.front(), "Connect");
  EXPECT_EQ(fake.calls[1], "SetWavelength 0");
  const StabilizerControls& c = model.Controls();
  EXPECT_EQ(c.feedbackNames, fake.sources);
  EXPECT_EQ(c.feedback, 2);
  EXPECT_TRUE(c.override);
  EXPECT_EQ(c.operation, 1);
  EXPECT_EQ(c.startup, 1);
  EXPECT_EQ(c.speed, kSlowest);
  EXPECT_EQ(c.range, 3);
  EXPECT_DOUBLE_EQ(c.fields[kBootWavelength], 2000.0);
  EXPECT_DOUBLE_EQ(c.fields[kGradientStep], 0.25);
  EXPECT_DOUBLE_EQ(c.fields[kMinStep], 12.0);
  EXPECT_TRUE(c.settingsEnabled);
  EXPECT_TRUE(c.loopFieldsEnabled);
  EXPECT_TRUE(c.startEnabled);
  EXPECT_FALSE(c.stopEnabled);
  // Reading a controller writes nothing without an analog input.
  EXPECT_TRUE(fake.writes.empty());
  // The boot wavelength read as 2000 goes back clamped.
  model.Apply();
  EXPECT_EQ(fake.WritesTo(2, 17), std::vector<double>{1700.0});
}

TEST_F(StabilizerPageTest, RefreshMirrorsTheRangeOnlyWithAnalogInputWhileStopped) {
  fake.analogInput = true;
  fake.vars[{2, 13}] = 2;
  Init();
  model.Refresh();
  EXPECT_EQ(fake.WritesTo(3, 17), std::vector<double>{2.0});
  EXPECT_TRUE(model.Controls().levelEnabled);
  fake.vars[{2, 15}] = kBitRunning;
  fake.writes.clear();
  model.Refresh();
  EXPECT_TRUE(fake.writes.empty());
  const StabilizerControls& c = model.Controls();
  EXPECT_FALSE(c.levelEnabled);
  EXPECT_FALSE(c.settingsEnabled);
  EXPECT_FALSE(c.loopFieldsEnabled);
  EXPECT_FALSE(c.startEnabled);
  EXPECT_TRUE(c.stopEnabled);
}

TEST_F(StabilizerPageTest, FailedReadsLeaveTheControlsAsTheyWere) {
  Init();
  model.Controls().speed = kSlow;
  model.Controls().fields[kControlStep] = 3.0;
  fake.readFailures = {{{2, 6}, 5}, {{2, 2}, 5}};
  model.Refresh();
  EXPECT_EQ(model.Controls().speed, kSlow);
  EXPECT_DOUBLE_EQ(model.Controls().fields[kControlStep], 3.0);
}

TEST_F(StabilizerPageTest, CaptionAndLogButtonFollowTheFeedbackSignal) {
  struct {
    int source;
    bool running;
    const char* caption;
    bool log;
  } cases[] = {{2, false, kCaptionDOP, true},
               {2, true, kCaptionDOP, true},
               {1, false, kCaptionAnalog, false},
               {1, true, kCaptionFeedback, false},
               {0, false, kCaptionAnalog, false}};
  Init();
  for (const auto& c : cases) {
    fake.vars[{2, 15}] = c.running ? kBitRunning : 0;
    fake.SetSource(c.source);
    model.Refresh();
    EXPECT_EQ(model.Controls().levelCaption, c.caption) << c.source << c.running;
    EXPECT_EQ(model.Controls().logEnabled, c.log) << c.source << c.running;
  }
}

TEST_F(StabilizerPageTest, ApplyWritesTheWordKeepingForeignBits) {
  fake.vars[{2, 15}] = 0x0100 | kBitFeedbackEntry1 | kBitMaximize | kBitStartOnPowerUp | kBitOverride;
  Init();
  StabilizerControls& c = model.Controls();
  struct {
    int feedback, operation, startup;
    bool override;
    int word;
  } cases[] = {{0, 0, 0, false, 0x0100},
               {1, 1, 0, false, 0x0100 | kBitFeedbackEntry1 | kBitMaximize},
               {2, 0, 1, true, 0x0100 | kBitFeedbackDOP | kBitStartOnPowerUp | kBitOverride}};
  for (const auto& k : cases) {
    c.feedback = k.feedback;
    c.operation = k.operation;
    c.startup = k.startup;
    c.override = k.override;
    EXPECT_EQ(model.Apply(), 0);
    EXPECT_EQ(fake.Word(), k.word) << k.feedback;
  }
}

TEST_F(StabilizerPageTest, SlowestAndTheOverriddenControlStep) {
  Init();
  StabilizerControls& c = model.Controls();
  c.feedback = 0;
  c.speed = kSlowest;
  c.override = false;
  c.fields[kControlStep] = 2.5;
  model.Apply();
  EXPECT_EQ(fake.WritesTo(2, 6), std::vector<double>{25.0});
  ASSERT_EQ(fake.WritesTo(2, 2).size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(fake.WritesTo(2, 2)[0]), 0.05f);
  EXPECT_TRUE(fake.WritesTo(2, 18).empty());

  // With the override the field's step is written after the derived one;
  // every loop field goes out clamped to its limits.
  fake.writes.clear();
  c.override = true;
  c.fields[kControlStep] = 9.0;
  c.fields[kOffThreshold] = 0.5;
  c.fields[kMinStep] = 17.6;
  model.Apply();
  ASSERT_EQ(fake.WritesTo(2, 2).size(), 2u);
  EXPECT_DOUBLE_EQ(fake.Var(2, 2), 5.0);
  EXPECT_DOUBLE_EQ(fake.Var(2, 14), 0.5);
  EXPECT_DOUBLE_EQ(fake.Var(2, 18), 18.0);
  EXPECT_DOUBLE_EQ(fake.Var(2, 1), 0.25);
  EXPECT_DOUBLE_EQ(fake.Var(2, 7), 100.0);
}

TEST_F(StabilizerPageTest, RangeGoesToBothCopiesOnlyWithAnalogInput) {
  Init();
  model.Controls().range = 2;
  model.OnRangeChanged();
  EXPECT_EQ(fake.WritesTo(2, 13), std::vector<double>{2.0});
  EXPECT_TRUE(fake.WritesTo(3, 17).empty());
  EXPECT_EQ(modifiedCalls, std::vector<bool>{true});
  fake.analogInput = true;
  model.Controls().range = 3;
  model.Apply();
  EXPECT_EQ(fake.WritesTo(3, 17), std::vector<double>{3.0});
}

TEST_F(StabilizerPageTest, NothingIsWrittenWhileRunningWithoutDriverOrAfterAFailedRead) {
  fake.vars[{2, 15}] = kBitRunning;
  Init();
  EXPECT_EQ(model.Apply(), 0);
  EXPECT_TRUE(fake.writes.empty());

  fake.vars[{2, 15}] = 0;
  model.Refresh();
  fake.readFailures[{2, 15}] = 1234;
  EXPECT_EQ(model.Apply(), 1234);
  EXPECT_TRUE(fake.writes.empty());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text.rfind(kReadError, 0), 0u) << Boxes()[0].text;

  FakeStabilizerController noDriver;
  noDriver.hasDriver = false;
  StabilizerPageModel page(&noDriver);
  page.Initialise();
  page.OnStart();
  page.OnTimer();
  EXPECT_EQ(page.Apply(), 0);
  EXPECT_TRUE(noDriver.writes.empty());
  EXPECT_TRUE(noDriver.calls.empty());
  StabilizerPageModel noDevice(nullptr);
  noDevice.Initialise();
  noDevice.OnLogToFile();
  noDevice.OnWriteToFlash();
  EXPECT_EQ(noDevice.Apply(), 0);
}

TEST_F(StabilizerPageTest, WriteToFlashAppliesThenAsks) {
  Init();
  model.Controls().speed = kHigh;
  // Cancel: the settings are applied, the flash bit is not requested.
  prompts.PushMessageBoxResult(IDCANCEL);
  model.OnWriteToFlash();
  EXPECT_EQ(fake.WritesTo(2, 6), std::vector<double>{1.0});
  EXPECT_EQ(fake.Word() & kBitFlashRequest, 0);
  EXPECT_EQ(modifiedCalls, std::vector<bool>{false});
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, kFlashQuestion);
  EXPECT_EQ(Boxes()[0].flags & MB_TYPEMASK, MB_OKCANCEL);

  prompts.PushMessageBoxResult(IDOK);
  model.OnWriteToFlash();
  EXPECT_NE(fake.Word() & kBitFlashRequest, 0);
  EXPECT_EQ(Boxes().back().text, kFlashDone);

  // The request cannot be written: the driver's error, no success.
  fake.vars[{2, 15}] = 0;
  fake.failWordBits = kBitFlashRequest;
  prompts.PushMessageBoxResult(IDOK);
  size_t before = Boxes().size();
  model.OnWriteToFlash();
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), before + 2);
  EXPECT_EQ(boxes[before].text, kFlashQuestion);
  EXPECT_EQ(boxes.back().text.rfind(kFlashError, 0), 0u) << boxes.back().text;
  EXPECT_EQ(fake.Word() & kBitFlashRequest, 0);

  // Settings that cannot be written are reported and not flashed.
  fake.writeFailures[{2, 6}] = 5;
  before = Boxes().size();
  model.OnWriteToFlash();
  boxes = Boxes();
  ASSERT_EQ(boxes.size(), before + 1);
  EXPECT_EQ(boxes.back().text.rfind(kFlashError, 0), 0u) << boxes.back().text;
}

TEST_F(StabilizerPageTest, WriteToFlashStopsWhenTheWordCannotBeRead) {
  Init();
  fake.readFailures[{2, 15}] = 9;
  model.OnWriteToFlash();
  EXPECT_TRUE(fake.writes.empty());
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind(kReadError, 0), 0u);
}

TEST_F(StabilizerPageTest, StartAppliesThenRunsAndStopRefreshes) {
  fake.SetSource(1);
  Init();
  model.Controls().speed = kMedium;
  model.OnStart();
  EXPECT_EQ(fake.WritesTo(2, 6), std::vector<double>{4.0});
  EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "Run 1"), fake.calls.end());
  EXPECT_TRUE(model.IsRunning());
  EXPECT_TRUE(model.Controls().stopEnabled);
  EXPECT_EQ(model.Controls().levelCaption, kCaptionFeedback);
  model.OnStop();
  EXPECT_FALSE(model.IsRunning());
  EXPECT_TRUE(model.Controls().startEnabled);
}

TEST_F(StabilizerPageTest, OverrideClickMarksModifiedAndEnablesLoopFields) {
  Init();
  EXPECT_FALSE(model.Controls().loopFieldsEnabled);
  model.Controls().override = true;
  model.OnOverrideClicked();
  EXPECT_TRUE(model.Controls().loopFieldsEnabled);
  EXPECT_EQ(modifiedCalls, std::vector<bool>{true});
}

TEST_F(StabilizerPageTest, LevelTickInAnalogMode) {
  fake.SetSource(1);
  fake.level = 1234;
  Init();
  model.OnTimer();
  EXPECT_EQ(model.Controls().levelBar, 1234);
  EXPECT_DOUBLE_EQ(model.Controls().levelValue, 1234.0);
  EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "Measure 2"), fake.calls.end());

  // A failed measurement keeps the display.
  fake.measureStatus = 3;
  fake.level = 99;
  model.OnTimer();
  EXPECT_EQ(model.Controls().levelBar, 1234);

  // The stabilizer started elsewhere: the tick refreshes the page and
  // measures nothing.
  fake.vars[{2, 15}] = kBitRunning | kBitFeedbackEntry1;
  fake.calls.clear();
  model.OnTimer();
  EXPECT_TRUE(model.IsRunning());
  EXPECT_FALSE(model.Controls().settingsEnabled);
  EXPECT_EQ(model.Controls().levelCaption, kCaptionFeedback);
  EXPECT_EQ(std::find(fake.calls.begin(), fake.calls.end(), "Measure 2"), fake.calls.end());

  // Running: the feedback level 2.10.0, rounded.
  fake.vars[{2, 10}] = 2047.6;
  model.OnTimer();
  EXPECT_EQ(model.Controls().levelBar, 2048);
  EXPECT_DOUBLE_EQ(model.Controls().levelValue, 2048.0);

  fake.vars[{2, 15}] = kBitFeedbackEntry1;
  model.OnTimer();
  EXPECT_FALSE(model.IsRunning());
  EXPECT_TRUE(model.Controls().settingsEnabled);
}

TEST_F(StabilizerPageTest, LevelTickInDopMode) {
  fake.SetSource(2);
  Init();
  struct {
    float s0, s1;
    int bar;
    double shown;
  } cases[] = {{2.0f, 1.0f, 2048, 0.5}, {1.0f, 1.5f, 4095, 1.5}};
  for (const auto& c : cases) {
    fake.stokes.S0 = c.s0;
    fake.stokes.S1 = c.s1;
    model.OnTimer();
    EXPECT_EQ(model.Controls().levelBar, c.bar) << c.s0 << " " << c.s1;
    EXPECT_NEAR(model.Controls().levelValue, c.shown, 1e-6);
  }
  // S0 = 0: whatever the DOP is, the bar stays within its range.
  fake.stokes.S0 = 0.0f;
  fake.stokes.S1 = 0.0f;
  model.OnTimer();
  EXPECT_GE(model.Controls().levelBar, 0);
  EXPECT_LE(model.Controls().levelBar, kLevelMax);

  // A failed read of 2.10.0 asks for no Stokes vector.
  fake.readFailures[{2, 10}] = 4;
  fake.calls.clear();
  model.OnTimer();
  EXPECT_EQ(std::find(fake.calls.begin(), fake.calls.end(), "Stokes"), fake.calls.end());

  // SOP feedback shows nothing.
  fake.readFailures.clear();
  fake.SetSource(0);
  model.Refresh();
  fake.calls.clear();
  model.OnTimer();
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(StabilizerPageTest, LogToFileOpensAndStops) {
  fake.SetSource(2);
  fake.logPath = "/data/last.log";
  Init();
  // Cancelled: nothing opened.
  prompts.PushFileCancel();
  model.OnLogToFile();
  EXPECT_FALSE(fake.logging);
  const auto requests = prompts.Requests();
  ASSERT_EQ(requests.back().kind, PromptKind::FileDialog);
  EXPECT_FALSE(requests.back().file.open);
  EXPECT_EQ(requests.back().file.filter, kLogFilter);
  EXPECT_EQ(requests.back().file.defaultName, "/data/last.log");

  prompts.PushFilePaths({"/data/run"});
  model.OnLogToFile();
  EXPECT_TRUE(fake.logging);
  EXPECT_EQ(fake.logPath, "/data/run.log");
  EXPECT_TRUE(model.Controls().loggingShown);

  prompts.PushMessageBoxResult(IDNO);
  model.OnLogToFile();
  EXPECT_TRUE(fake.logging);
  EXPECT_EQ(Boxes().back().text, kStopLogging);
  prompts.PushMessageBoxResult(IDYES);
  model.OnLogToFile();
  EXPECT_FALSE(fake.logging);
  EXPECT_FALSE(model.Controls().loggingShown);

  // A file that cannot be opened is reported.
  fake.openLogStatus = 79;
  prompts.PushFilePaths({"/nowhere/x.log"});
  model.OnLogToFile();
  EXPECT_FALSE(fake.logging);
  EXPECT_NE(Boxes().back().text.find("/nowhere/x.log"), std::string::npos);
}

}  // namespace
}  // namespace travo::stabilizer
