// How the scalar bar shows a reading, and the reading throttle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "ScalarBarLogic.h"

namespace travo::test {
namespace {

TEST(ScalarBarLogic, ReadingsShowTheirTextAndGraphPosition) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool milliwatt;
    const char* text;
    std::optional<int> graph;  // none: the graph stays as it is
  } const cases[] = {
      // dBm: shown as read; -90 dBm is the bottom, +10 dBm the top.
      {-12.5, false, "-12.500", 77},
      {-90.0, false, "-90.000", 0},
      {10.0, false, "10.000", 100},
      {0.0, false, "0.000", 90},
      // Out of the graph's span: clamped.
      {-120.0, false, "-120.000", 0},
      {45.0, false, "45.000", 100},
      {-1e6, false, "-1000000.000", 0},
      // mW: W from the driver shown in mW, graphed by its level in dBm.
      {0.001, true, "1.000", 90},
      {1e-6, true, "0.001", 60},
      {0.01, true, "10.000", 100},
      // No level for 0 W or a negative power: the graph goes to 0.
      {0.0, true, "0.000", 0},
      {-0.002, true, "-2.000", 0},
      // Overflow answers of the meter: "NAN", graph untouched.
      {1e39, false, "NAN", std::nullopt},
      {-1e39, true, "NAN", std::nullopt},
      {kInf, false, "NAN", std::nullopt},
      // Not a number: "NAN" and no level.
      {kNaN, false, "NAN", 0},
      {kNaN, true, "NAN", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << (c.milliwatt ? " W" : " dBm"));
    const ScalarReadingDisplay shown = ShowScalarReading(c.value, c.milliwatt);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.graphPosition, c.graph);
  }
}

TEST(ScalarBarLogic, GraphPositionIsClampedForEveryLevel) {
  for (double level : {-1e300, -90.5, -89.99, 9.99, 10.01, 1e300, -HUGE_VAL, HUGE_VAL, std::nan("")}) {
    const int position = ScalarGraphPosition(level);
    EXPECT_GE(position, 0) << level;
    EXPECT_LE(position, 100) << level;
  }
  EXPECT_EQ(ScalarGraphPosition(-89.99), 0);
  EXPECT_EQ(ScalarGraphPosition(9.99), 99);
  EXPECT_EQ(ScalarGraphPosition(INFINITY), 0);
}

TEST(ScalarBarLogic, ValueLabelNamesTheUnit) {
  EXPECT_EQ(ScalarValueLabel("dBm"), "Value (dBm):");
  EXPECT_EQ(ScalarValueLabel("mW"), "Value (mW):");
}

TEST(ScalarBarLogic, ThrottleLetsOneReadingThroughPer100Ms) {
  ScalarReadingThrottle throttle;
  EXPECT_TRUE(throttle.IsDue(5));  // nothing read yet
  throttle.Stamp(5);
  EXPECT_FALSE(throttle.IsDue(5));
  EXPECT_FALSE(throttle.IsDue(105));  // exactly 100 ms is not more
  EXPECT_TRUE(throttle.IsDue(106));
  // Across the wrap of the 32-bit tick count.
  throttle.Stamp(0xFFFFFFF0u);
  EXPECT_FALSE(throttle.IsDue(0x40u));
  EXPECT_TRUE(throttle.IsDue(0x60u));
}

}  // namespace
}  // namespace travo::test
