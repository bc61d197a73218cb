// The controller-sequence search against an in-process controller of
// waveplates (each plate turns the SOP about its axis on the sphere) and a
// polarimeter that samples what the controller plays, a few entries late.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "PromptHost.h"
#include "Rand.h"
#include "SequenceFinder.h"
#include "testing/TestSupport.h"

namespace travo {
namespace {

constexpr double kPi = 3.14159265358979;

struct FakeController final : ISequenceController {
  int channels = 5;
  int delay = 2;
  std::string id = "M00123";
  struct Upload {
    std::vector<float> orientations, retardations;
    int rows = 0;
  };
  std::vector<Upload> uploads;
  std::vector<int> settings;  // WriteSettings flags in order
  int calls = 0;
  bool playing = false;

  int GetChannelCount() override { return channels; }
  int SetRepetitionRate(float) override { return ++calls, 0; }
  int SetTimeBase(int) override { return ++calls, 0; }
  int SetSynchronization(int) override { return ++calls, 0; }
  int SetPrescaler(int) override { return ++calls, 0; }
  int SetHoldOff(int) override { return ++calls, 0; }
  int WriteVoltageBlock(const float* o, const float* r, int ch, int rows) override {
    ++calls;
    size_t n = static_cast<size_t>(ch) * rows;
    uploads.push_back({std::vector<float>(o, o + n), std::vector<float>(r, r + n), rows});
    return 0;
  }
  int WriteSettings(int flags) override {
    ++calls;
    settings.push_back(flags);
    playing = flags == 32;
    return 0;
  }
  std::string GetIdString() override { return id; }
  int GetSequenceDelay(bool) override { return delay; }
  int SetSequenceMode(int) override { return ++calls, 0; }

  // The SOP that entry `row` of the last upload gives: a fixed input state
  // turned by every plate in turn.
  std::array<float, 4> Output(int row) const {
    const Upload& u = uploads.back();
    double s[3] = {0.2, 0.6, -0.77};
    double norm = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (double& v : s) v /= norm;
    for (int c = 0; c < channels; ++c) {
      double theta = u.orientations[static_cast<size_t>(row) * channels + c];
      double phi = 2 * kPi * u.retardations[static_cast<size_t>(row) * channels + c];
      double a[3] = {std::cos(2 * theta), std::sin(2 * theta), 0};
      double dot = a[0] * s[0] + a[1] * s[1];
      double cross[3] = {a[1] * s[2] - a[2] * s[1], a[2] * s[0] - a[0] * s[2], a[0] * s[1] - a[1] * s[0]};
      double out[3];
      for (int i = 0; i < 3; ++i)
        out[i] = s[i] * std::cos(phi) + cross[i] * std::sin(phi) + a[i] * dot * (1 - std::cos(phi));
      std::copy_n(out, 3, s);
    }
    return {1.0f, float(s[0]), float(s[1]), float(s[2])};
  }
};

struct FakePolarimeter final : ISequencePolarimeter {
  explicit FakePolarimeter(FakeController& c) : controller(c) {}
  FakeController& controller;
  bool locked = false;
  bool lockFails = false;
  int unlocks = 0;
  std::string id = "M00123";
  std::map<int, int> variables{{6, 4}};  // module 3 variables by id
  bool active = false;
  int reads = 0;
  std::vector<std::array<float, 4>> samples;
  std::deque<std::array<float, 4>> script;  // when set: every sample of a read

  bool IsLocked() override { return locked; }
  bool Lock() override {
    if (lockFails || locked) return false;
    return locked = true;
  }
  void Unlock() override {
    locked = false;
    ++unlocks;
  }
  int StopAcquisition() override { return active = false, 0; }
  int SetSamplingRate(float) override { return 0; }
  int SetAcquisitionActive(bool on) override { return active = on, 0; }
  int MeasureReference(double) override { return 0; }
  int CommonVariableSetInt(int module, int variable, int, int value) override {
    if (module != 3) return 17;
    variables[variable] = value;
    return 0;
  }
  int CommonVariableGetInt(int module, int variable, int, int* value) override {
    if (module != 3) return 17;
    *value = variables[variable];
    return 0;
  }
  std::string GetIdString() override { return id; }
  int ReadAcquiredSamples() override {
    ++reads;
    samples.clear();
    if (!active || !controller.playing) return 1540;
    int count = variables[16];
    if (!script.empty()) {
      samples.assign(count, script.front());
      script.pop_front();
      return 0;
    }
    int rows = controller.uploads.back().rows;
    for (int k = 0; k < count; ++k) samples.push_back(controller.Output(((k - controller.delay) % rows + rows) % rows));
    return 0;
  }
  int GetSampleCount() override { return static_cast<int>(samples.size()); }
  bool GetSample(int index, float* stokes) override {
    if (index < 0 || index >= GetSampleCount()) return false;
    std::copy_n(samples[index].data(), 4, stokes);
    return true;
  }
};

double Distance(const std::array<float, 4>& s, double t1, double t2, double t3) {
  return std::sqrt((s[1] - t1) * (s[1] - t1) + (s[2] - t2) * (s[2] - t2) + (s[3] - t3) * (s[3] - t3));
}

// The largest distance of what the controller now plays from the targets.
double WorstOfPlayed(const FakeController& controller, const SequenceTable& targets) {
  double worst = 0;
  for (int r = 0; r < targets.rows; ++r)
    worst = std::max(worst, Distance(controller.Output(r), targets.At(r, 0), targets.At(r, 1), targets.At(r, 2)));
  return worst;
}

SequenceTable Table(int rows, int columns, double fill = 0.25) {
  return {rows, columns, std::vector<double>(static_cast<size_t>(rows) * columns, fill)};
}

struct Rig {
  FakeController controller;
  FakePolarimeter polarimeter{controller};
  void Attach(CSequenceFinder& finder) {
    SRand(1);
    finder.SetController(&controller);
    finder.SetPolarimeter(&polarimeter);
  }
};

TEST(SequenceFinderTest, DefaultTargetsEndWithinTheFinalThresholdAfterHalvingIt) {
  // Five plates as the move table expects, and four, whose moves on a fifth
  // plate are passed over.
  for (int channels : {5, 4}) {
    SCOPED_TRACE(channels);
    Rig rig;
    rig.controller.channels = channels;
    CSequenceFinder finder;
    rig.Attach(finder);
    std::vector<float> thresholds;
    bool platesInRange = true;
    int status = finder.AdjustController([&](CSequenceFinder& f) {
      if (thresholds.empty() || thresholds.back() != f.GetCurrentThreshold())
        thresholds.push_back(f.GetCurrentThreshold());
      platesInRange = platesInRange && f.GetFirstPlate() < channels && f.GetSecondPlate() < channels;
    });
    EXPECT_EQ(0, status);
    EXPECT_TRUE(finder.IsDone());
    EXPECT_TRUE(platesInRange);
    EXPECT_EQ((std::vector<float>{0.16f, 0.08f, 0.04f}), thresholds);
    SequenceTable targets;
    finder.GetTargets(targets);
    ASSERT_EQ(6, targets.rows);
    for (float e : finder.GetErrors()) EXPECT_LT(e, 0.04f);
    EXPECT_LT(WorstOfPlayed(rig.controller, targets), 0.04);
    // The polarimeter is left as found: oversampling back, unlocked.
    EXPECT_EQ(4, rig.polarimeter.variables[6]);
    EXPECT_EQ(8, rig.polarimeter.variables[16]);  // six targets and the delay
    EXPECT_FALSE(rig.polarimeter.locked);
    EXPECT_EQ(1, rig.polarimeter.unlocks);
  }
}

TEST(SequenceFinderTest, StepSizeFollowsTheErrorWithinItsBounds) {
  struct Case {
    float e0, step;
  } cases[] = {{0.04f, float(kPi / 250)}, {2.0f, float(kPi / 20)}, {0.4f, float(kPi / 100)}};
  for (const Case& c : cases) EXPECT_NEAR(c.step, CSequenceFinder::StepSize(c.e0), 1e-6) << c.e0;
}

// A point on the S1-S2 circle at chord distance d from (1, 0, 0).
std::array<float, 4> AtDistance(double d) {
  double a = 2 * std::asin(d / 2);
  return {1.0f, float(std::cos(a)), float(std::sin(a)), 0.0f};
}

TEST(SequenceFinderTest, WorseMoveIsUndoneButItsErrorKept) {
  Rig rig;
  CSequenceFinder finder;
  rig.Attach(finder);
  finder.SetTargets({1, 3, {1, 0, 0}});
  // Measure 1.0, probe 1.2 (uphill, so the move goes the other way), a read
  // while the move is chosen, then 1.6 after the move.
  rig.polarimeter.script = {AtDistance(1.0), AtDistance(1.2), AtDistance(1.2), AtDistance(1.6)};
  ASSERT_EQ(0, finder.StartSearch());
  int error = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(1, finder.Search(&error)) << i;
  EXPECT_EQ(0, error);
  const auto& up = rig.controller.uploads;
  ASSERT_EQ(5u, up.size());  // start, probe, back, move, undo
  auto turn = [&](size_t i) { return std::remainder(up[i].orientations[0] - up[0].orientations[0], 2 * kPi); };
  EXPECT_NEAR(kPi / 100, turn(1), 1e-5);
  EXPECT_NEAR(0.0, turn(2), 1e-5);
  EXPECT_NEAR(-CSequenceFinder::StepSize(1.0f), turn(3), 1e-5);
  EXPECT_NEAR(0.0, turn(4), 1e-5);
  EXPECT_NEAR(1.6f, finder.GetErrors()[0], 1e-4);
  finder.StopSearch();
}

TEST(SequenceFinderTest, OrientationsWrapIntoOneTurn) {
  Rig rig;
  CSequenceFinder finder;
  rig.Attach(finder);
  struct Case {
    float start, delta;
  } cases[] = {{6.2f, 0.2f}, {0.1f, -0.3f}, {1.0f, float(4 * kPi + 0.5)}, {0.0f, float(-2 * kPi)}, {3.0f, 0.5f}};
  for (const Case& c : cases) {
    SequenceTable targets = Table(2, 3, 0.0);
    ASSERT_EQ(0, finder.LoadSequence({targets, Table(2, 5), Table(2, 5, c.start)}));
    finder.RotatePlate(1, 3, c.delta);
    float got = finder.GetOrientations()[1 * 5 + 3];
    EXPECT_GE(got, 0.0f) << c.start << " " << c.delta;
    EXPECT_LT(got, float(2 * kPi)) << c.start << " " << c.delta;
    EXPECT_NEAR(0.0, std::remainder(got - c.start - c.delta, 2 * kPi), 1e-5) << c.start << " " << c.delta;
  }
}

TEST(SequenceFinderTest, TargetsEqualToTheCurrentKeepTheSettings) {
  Rig rig;
  CSequenceFinder finder;
  rig.Attach(finder);
  SequenceTable targets = Table(3, 3, 0.5);
  ASSERT_EQ(0, finder.LoadSequence({targets, Table(3, 5), Table(3, 5, 1.0)}));
  finder.SetTargets(targets);
  EXPECT_EQ(15u, finder.GetOrientations().size());
  targets.cells[7] = 0.25;
  finder.SetTargets(targets);
  EXPECT_TRUE(finder.GetOrientations().empty());
  EXPECT_TRUE(finder.GetRetardations().empty());
  SequenceTable got;
  finder.GetTargets(got);
  EXPECT_EQ(targets, got);
}

TEST(SequenceFinderTest, LoadSequenceTakesOnlyTablesThatFit) {
  Rig rig;
  CSequenceFinder finder;
  rig.Attach(finder);
  const SequenceTable targets{2, 3, {1, 0, 0, 0, 1, 0}};
  ASSERT_EQ(0, finder.LoadSequence({targets, Table(2, 5, 0.5), Table(2, 5, 1.5)}));
  StoredSequence stored;
  finder.StoreSequence(stored);
  ASSERT_EQ(3u, stored.size());
  EXPECT_EQ(targets, stored[0]);
  EXPECT_EQ(Table(2, 5, 0.5), stored[1]);
  EXPECT_EQ(Table(2, 5, 1.5), stored[2]);

  SequenceTable broken = Table(2, 5);
  broken.cells.pop_back();
  const StoredSequence bad[] = {
      {},
      {targets, Table(2, 5)},                   // no orientations
      {Table(2, 2), Table(2, 5), Table(2, 5)},  // targets not s1, s2, s3
      {targets, Table(3, 5), Table(2, 5)},      // more rows than targets
      {targets, Table(2, 5), Table(1, 5)},      // fewer rows
      {targets, Table(2, 4), Table(2, 5)},      // fewer columns than plates
      {targets, Table(2, 5), broken},           // cells missing
      {Table(0, 3), Table(0, 5), Table(0, 5)},  // no targets
  };
  for (const StoredSequence& series : bad) {
    EXPECT_EQ(-1, finder.LoadSequence(series)) << &series - bad;
    StoredSequence after;
    finder.StoreSequence(after);
    EXPECT_EQ(stored, after) << &series - bad;
  }
}

TEST(SequenceFinderTest, PolarimeterLockedByAnotherEndsBeforeAnyTraffic) {
  for (bool lockedAlready : {true, false}) {
    Rig rig;
    rig.polarimeter.locked = lockedAlready;
    rig.polarimeter.lockFails = true;
    CSequenceFinder finder;
    rig.Attach(finder);
    EXPECT_EQ(81, finder.AdjustController());
    EXPECT_EQ(0, rig.controller.calls);
    EXPECT_EQ(0, rig.polarimeter.reads);
    EXPECT_EQ(0, rig.polarimeter.unlocks);
    EXPECT_EQ(lockedAlready, rig.polarimeter.locked);
  }
}

TEST(SequenceFinderTest, CallLimitExceededGives65) {
  Rig rig;
  CSequenceFinder finder;
  rig.Attach(finder);
  finder.SetCallLimit(30);
  EXPECT_EQ(65, finder.AdjustController());
  EXPECT_GT(finder.GetCallCount(), 30);
  EXPECT_FALSE(rig.polarimeter.active);
}

TEST(SequenceFinderTest, FullIterationMeetsEveryTarget) {
  for (int channels : {5, 3}) {
    SCOPED_TRACE(channels);
    Rig rig;
    rig.controller.channels = channels;
    CSequenceFinderFullIterate finder;
    rig.Attach(finder);
    std::vector<std::string> texts;
    int status = finder.AdjustController([&](CSequenceFinder& f) { texts.push_back(f.GetProgressText()); });
    EXPECT_EQ(0, status);
    EXPECT_EQ(6, finder.GetFoundCount());
    EXPECT_FALSE(finder.IsCoarse());
    SequenceTable targets;
    finder.GetTargets(targets);
    ASSERT_EQ(6, targets.rows);
    EXPECT_EQ(static_cast<size_t>(6 * channels), finder.GetOrientations().size());
    EXPECT_EQ(6, rig.controller.uploads.back().rows);
    EXPECT_LT(WorstOfPlayed(rig.controller, targets), 0.06);
    ASSERT_GE(texts.size(), 8u);
    EXPECT_EQ("Coarse Mode 6/6 SOPs found.", texts[texts.size() - 8]);
    EXPECT_EQ("Fine Mode 3/4 runs.", texts[texts.size() - 2]);
  }
}

TEST(SequenceFinderTest, FullIterationStopsCoarseModeAtTheCallLimit) {
  Rig rig;
  CSequenceFinderFullIterate finder;
  rig.Attach(finder);
  finder.SetCallLimit(3);
  EXPECT_EQ(65, finder.AdjustController());
  EXPECT_FALSE(finder.IsCoarse());
  EXPECT_EQ(6, rig.controller.uploads.back().rows);
  EXPECT_EQ(30u, finder.GetOrientations().size());
}

TEST(SequenceFinderTest, FullIterationCancelledInCoarseModeStartsAgainFromItsTargets) {
  ScriptedPromptHost prompts;
  ScopedPromptHost scoped(prompts);
  const SequenceTable two{2, 3, {0, 0, 1, 0, 1, 0}};
  for (bool newTargets : {false, true}) {
    SCOPED_TRACE(newTargets);
    Rig rig;
    CSequenceFinderFullIterate finder;
    rig.Attach(finder);
    prompts.PushProgressCancelAfter(2);
    EXPECT_EQ(0, finder.AdjustController());
    ASSERT_TRUE(finder.IsCoarse());
    if (newTargets) finder.SetTargets(two);
    EXPECT_EQ(0, finder.AdjustController());
    SequenceTable targets;
    finder.GetTargets(targets);
    ASSERT_EQ(newTargets ? 2 : 6, targets.rows);
    EXPECT_EQ(targets.rows, finder.GetFoundCount());
    EXPECT_LT(WorstOfPlayed(rig.controller, targets), 0.06);
  }
}

TEST(SequenceFinderTest, FullIterationClearsOnlyOwnRegularDebugFiles) {
  test::TempDir dir;
  test::ScopedEnv tmp("TMPDIR", dir.Path().string());
  test::TempDir elsewhere;
  const std::string outside = elsewhere.File("keep.m");
  std::ofstream(outside) << "x";
  auto make = [&](const std::string& name) { std::ofstream(dir.File(name)) << "x"; };
  make("SOPCtrlDebug1.m");
  make("SOPCtrlDebug.m");
  make("other.m");
  make("SOPCtrlDebug1.txt");
  std::filesystem::create_directory(dir.File("SOPCtrlDebugDir.m"));
  std::filesystem::create_symlink(outside, dir.File("SOPCtrlDebugLink.m"));
  make("SOPCtrlDebugTheirs.m");
  const bool foreign = ::chown(dir.File("SOPCtrlDebugTheirs.m").c_str(), ::geteuid() + 1, ::getegid()) == 0;

  Rig rig;
  CSequenceFinderFullIterate finder;
  rig.Attach(finder);
  finder.SetCallLimit(1);
  finder.AdjustController();
  namespace fs = std::filesystem;
  EXPECT_FALSE(fs::exists(dir.File("SOPCtrlDebug1.m")));
  EXPECT_FALSE(fs::exists(dir.File("SOPCtrlDebug.m")));
  EXPECT_TRUE(fs::exists(dir.File("other.m")));
  EXPECT_TRUE(fs::exists(dir.File("SOPCtrlDebug1.txt")));
  EXPECT_TRUE(fs::is_directory(dir.File("SOPCtrlDebugDir.m")));
  EXPECT_TRUE(fs::is_symlink(dir.File("SOPCtrlDebugLink.m")));
  EXPECT_TRUE(fs::exists(outside));
  if (foreign) {
    EXPECT_TRUE(fs::exists(dir.File("SOPCtrlDebugTheirs.m")));
  }
}

}  // namespace
}  // namespace travo
