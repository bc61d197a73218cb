// The laser-source bar's rules without widgets: the dBm display, the sweep
// field limits, the locks of a running sweep and the logging flags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EditFormatLogic.h"
#include "devices/LaserBarLogic.h"

namespace travo::laserbar {
namespace {

TEST(LaserBarLogicTest, PowerInDbmWithNoPowerAtMinusHundred) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double watts;
    double dbm;
  };
  const Case cases[] = {
      {0.001, 0.0},  {0.01, 10.0},     {1e-6, -30.0}, {0.0005, 10.0 * std::log10(0.5)},
      {0.0, -100.0}, {-0.001, -100.0}, {nan, -100.0}, {inf, -100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.watts);
    EXPECT_NEAR(WattsToDbm(c.watts), c.dbm, 1e-12);
    // The applications keep mW: the same rule, and dBm back to mW.
    EXPECT_NEAR(MilliwattsToDbm(c.watts * 1000.0), c.dbm, 1e-12);
    if (c.dbm != kNoPowerDbm) {
      EXPECT_NEAR(DbmToMilliwatts(c.dbm), c.watts * 1000.0, 1e-12);
    }
  }
  const EditLimits power = PowerLimitsDbm(1e-5, 1e-2);
  EXPECT_NEAR(power.min, -20.0, 1e-12);
  EXPECT_NEAR(power.max, 10.0, 1e-12);
}

TEST(LaserBarLogicTest, SweepFieldsClampHalfANanometreInsideTheTable) {
  const EditLimits limits = SweepFieldLimits(1510.0, 1630.0);
  ValueLimits clamp{true, true, limits.min, limits.max};
  EXPECT_DOUBLE_EQ(clamp.Clamp(1500.0), 1510.5);
  EXPECT_DOUBLE_EQ(clamp.Clamp(1510.0), 1510.5);
  EXPECT_DOUBLE_EQ(clamp.Clamp(1550.0), 1550.0);
  EXPECT_DOUBLE_EQ(clamp.Clamp(1630.0), 1629.5);
  EXPECT_DOUBLE_EQ(clamp.Clamp(1700.0), 1629.5);
}

TEST(LaserBarLogicTest, ASweepOrSteppingLocksTheFieldsThatMoveTheLaser) {
  struct Case {
    LaserState state;
    bool sweepFields, lambdaLogging, staticFields, autoStep, showReadings;
  };
  const Case cases[] = {
      // table, running, auto step, can log
      {{true, false, false, true}, true, true, true, true, true},
      {{true, false, false, false}, true, false, true, true, true},
      {{true, true, false, true}, false, true, false, false, false},
      {{true, false, true, true}, false, true, false, true, true},
      {{true, true, true, true}, false, true, false, false, true},
      {{false, false, false, true}, false, false, true, true, true},
      {{false, true, false, true}, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state.hasSweepTable << c.state.sweepRunning << c.state.autoStep
                                    << c.state.canLambdaLog);
    const LaserControls controls = LaserControlRules(c.state);
    EXPECT_EQ(controls.sweepFields, c.sweepFields);
    EXPECT_EQ(controls.lambdaLogging, c.lambdaLogging);
    EXPECT_EQ(controls.staticFields, c.staticFields);
    EXPECT_EQ(controls.autoStep, c.autoStep);
    EXPECT_EQ(controls.showReadings, c.showReadings);
  }
}

TEST(LaserBarLogicTest, LoggingNeedsTheCapabilityAndEndlessCyclesMakeItContinuous) {
  struct Case {
    bool canLog, checked;
    int cycles;
    int lambda, continuous;
  };
  const Case cases[] = {
      {true, true, 0, 1, 1},  {true, true, 3, 1, 0},   {false, true, 0, 0, 0},
      {true, false, 0, 0, 0}, {false, false, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.canLog << c.checked << c.cycles);
    const SweepLogging logging = SweepStartLogging(c.canLog, c.checked, c.cycles);
    EXPECT_EQ(logging.lambdaLogging, c.lambda);
    EXPECT_EQ(logging.continuousLogging, c.continuous);
  }
}

}  // namespace
}  // namespace travo::laserbar
