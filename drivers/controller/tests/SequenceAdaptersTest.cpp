// The sequence search through the adapters, on the simulated DSP controller
// and the polarimeter module beside it, and what each adapter call becomes.
#include <gtest/gtest.h>

#include <cmath>

#include "DspTestSupport.h"
#include "Rand.h"
#include "SequenceAdapters.h"
#include "SequenceFinder.h"

using namespace travo;
using namespace travo::test;

namespace {

class SequenceAdaptersTest : public DspControllerTest {
 protected:
  void Connect() {
    ConnectedDsp(2);
    ConnectedPolarimeter();
  }
  // The largest distance of what each row of the uploaded sequence gives
  // from its target.
  double WorstOfPlayed(const SequenceTable& targets) {
    const auto sequence = Ctl().Sequence();
    EXPECT_EQ(static_cast<size_t>(targets.rows), sequence.size());
    double worst = 0;
    for (size_t r = 0; r < sequence.size() && static_cast<int>(r) < targets.rows; ++r) {
      const auto s = sim::SimVelkPolController::Propagate({1, 0, 0}, sequence[r]);
      double d = 0;
      for (int c = 0; c < 3; ++c) d += std::pow(s[c + 1] - targets.At(static_cast<int>(r), c), 2);
      worst = std::max(worst, std::sqrt(d));
    }
    return worst;
  }
};

TEST_F(SequenceAdaptersTest, AFullSearchRunsOnTheSimulatedController) {
  Connect();
  SequenceControllerAdapter controller(*dsp);
  int locks = 0, unlocks = 0;
  SequencePolarimeterAdapter polarimeter(*pol,
                                         {[] { return false; }, [&] { return ++locks, true; }, [&] { ++unlocks; }});
  ASSERT_EQ(0, pol->CommonVariableSetInt(3, 6, 0, 4));
  SRand(1);
  CSequenceFinderFullIterate finder;
  finder.SetCallLimit(30);
  finder.SetController(&controller);
  finder.SetPolarimeter(&polarimeter);
  int steps = 0;
  const int status = finder.AdjustController([&](CSequenceFinder&) { ++steps; });
  EXPECT_EQ(0, status) << "after " << steps << " steps";
  EXPECT_EQ(6, finder.GetFoundCount());
  SequenceTable targets;
  finder.GetTargets(targets);
  ASSERT_EQ(6, targets.rows);
  EXPECT_LT(WorstOfPlayed(targets), 0.06);
  // Built into the polarimeter (the same serial number): two entries late.
  EXPECT_EQ(8, pol->GetAcquisition().GetRowCount());
  // The sequence plays (hardware mode 2); the polarimeter is handed back.
  EXPECT_EQ(2, Ctl().HardwareModes().back());
  int oversampling = 0;
  ASSERT_EQ(0, pol->CommonVariableGetInt(3, 6, 0, oversampling));
  EXPECT_EQ(4, oversampling);
  EXPECT_EQ(1, locks);
  EXPECT_EQ(1, unlocks);
}

TEST_F(SequenceAdaptersTest, ControllerCallsMapOntoTheControllerInterface) {
  Connect();
  SequenceControllerAdapter controller(*dsp);
  EXPECT_EQ(5, controller.GetChannelCount());
  EXPECT_EQ(dsp->GetSerialNumber(), controller.GetIdString());
  EXPECT_EQ(2, controller.GetSequenceDelay(false));
  EXPECT_EQ(3, controller.GetSequenceDelay(true));
  Forget();
  EXPECT_EQ(0, controller.SetSequenceMode(1));
  EXPECT_TRUE(Ctl().Requests().empty());

  const float orientations[2] = {0.5f, 1.0f};
  const float retardations[2] = {0.25f, 0.5f};
  ASSERT_EQ(0, controller.WriteVoltageBlock(orientations, retardations, 1, 2));
  const auto sequence = Ctl().Sequence();
  ASSERT_EQ(2u, sequence.size());
  EXPECT_FLOAT_EQ(1.0f, static_cast<float>(sequence[1][0].orientation));
  EXPECT_NEAR(M_PI, sequence[1][0].retardation, 1e-6);
  const size_t before = Ctl().HardwareModes().size();
  ASSERT_EQ(0, controller.WriteSettings(32));
  ASSERT_EQ(0, controller.WriteSettings(0));
  const auto modes = Ctl().HardwareModes();
  EXPECT_EQ((std::vector<int32_t>{2, 0}), std::vector<int32_t>(modes.begin() + before, modes.end()));
}

TEST_F(SequenceAdaptersTest, SamplesAreWaitedForThenGivenUp) {
  Connect();
  SequencePolarimeterAdapter polarimeter(*pol);
  EXPECT_FALSE(polarimeter.IsLocked());
  EXPECT_TRUE(polarimeter.Lock());
  EXPECT_EQ(pol->GetSerialNumber(), polarimeter.GetIdString());
  ASSERT_EQ(0, polarimeter.CommonVariableSetInt(3, 16, 0, 5));
  struct Case {
    int busyPolls;
    std::vector<int> errors;
    int status;
    uint64_t waitedMs;
    bool restarted;
  } cases[] = {
      {15, {}, 0, 150, false},                                          // the sixteenth try has them
      {16, {}, SequencePolarimeterAdapter::kNoUsableData, 150, false},  // never within 16 tries
      {0, {1545}, 1545, 0, true},                                       // another error restarts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busyPolls);
    ASSERT_EQ(0, polarimeter.SetAcquisitionActive(true));
    Model().Polarimeter().SetBusyPolls(c.busyPolls);
    ASSERT_EQ(0, polarimeter.SetAcquisitionActive(true));
    Model().Polarimeter().QueueReadErrors(c.errors);
    const size_t modes = Model().Polarimeter().ActiveModes().size();
    const uint64_t before = m_clock.GetTickCount64();
    EXPECT_EQ(c.status, polarimeter.ReadAcquiredSamples());
    EXPECT_EQ(c.waitedMs, m_clock.GetTickCount64() - before);
    EXPECT_EQ(c.restarted, Model().Polarimeter().ActiveModes().size() > modes);
    if (c.status == 0) {
      EXPECT_EQ(5, polarimeter.GetSampleCount());
      float s[4];
      EXPECT_TRUE(polarimeter.GetSample(4, s));
      EXPECT_FALSE(polarimeter.GetSample(5, s));
    }
  }
  Model().Polarimeter().SetBusyPolls(0);
}

}  // namespace
