#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "PanelsLogic.h"

namespace travo {
namespace {

TEST(StepWavelengthsTest, FillSpreadsClampedCountsOverTheRange) {
  struct Case {
    int count;
    const char* expected;
  } cases[] = {
      {4, "1520.000\r\n1540.000\r\n1560.000\r\n1580.000\r\n"},
      {1, "1550.000\r\n"},
      {0, "1550.000\r\n"},  // at least one
      {-7, "1550.000\r\n"},
      {2, "1520.000\r\n1580.000\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FillStepWavelengths(c.count, 1520, 1580), c.expected) << c.count;

  const std::string ten = FillStepWavelengths(25, 1520, 1580);
  EXPECT_EQ(std::count(ten.begin(), ten.end(), '\n'), 10);
  EXPECT_EQ(ten.substr(0, 10), "1520.000\r\n");
  EXPECT_EQ(ten.substr(ten.size() - 10), "1580.000\r\n");
}

TEST(StepWavelengthsTest, ResultSplitsAtLineEndsAndSpacesOnly) {
  struct Case {
    const char* list;
    const char* expected;
  } cases[] = {
      {"1550, 1560", "1550.000;1560.000;"},  // the comma stays with its token
      {"1520.000\r\n1540.000\r\n", "1520.000;1540.000;"},
      {"1550\n\n  1551.25\r", "1550.000;1551.250;"},
      {"abc 1550", "0.000;1550.000;"},
      {"-5 +7", "-5.000;7.000;"},
      {"", ""},
      {" \r\n ", ""},
      {"inf nan 1e999", "0.000;0.000;0.000;"},
      {"1550\t1560", "1550.000;"},  // a tab is no separator: "1550\t1560" reads as 1550
  };
  for (const Case& c : cases) EXPECT_EQ(FormatStepWavelengths(c.list), c.expected) << c.list;
}

TEST(StepWavelengthsTest, CountTextGivesItsLeadingWholeNumber) {
  EXPECT_EQ(ParseStepCount("25"), 25);
  EXPECT_EQ(ParseStepCount("  4x"), 4);
  EXPECT_EQ(ParseStepCount("+3"), 3);
  EXPECT_EQ(ParseStepCount("-3"), -3);
  EXPECT_EQ(ParseStepCount(""), std::nullopt);
  EXPECT_EQ(ParseStepCount("x4"), std::nullopt);
  EXPECT_EQ(ParseStepCount("99999999999"), std::nullopt);
}

TEST(LoggingStatusTest, ProgressOfTheInterval) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double seconds, interval, expected;
  } cases[] = {
      {0, 10, 100}, {-1, 10, 100}, {4, 10, 60}, {20, 10, 0}, {2147483.647, 0, 0},  // not logging, no interval
      {5, nan, 0},  {5, -10, 100},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(LoggingProgress(c.seconds, c.interval), c.expected) << c.seconds << " " << c.interval;
}

TEST(LoggingStatusTest, StatusTextShowsCountdownCountAndTotal) {
  EXPECT_EQ(LoggingStatusText(0x7FFFFFFF * 0.001, 0, 0),
            "Next log in:\t2147483.65s\rLogs so far:\t0\rTotal logs:\tinfinite");
  EXPECT_EQ(LoggingStatusText(1.5, 3, 20), "Next log in:\t1.50s\rLogs so far:\t3\rTotal logs:\t20");
}

TEST(LoggingStatusTest, UpdatesAreThrottledTo100Ms) {
  EXPECT_FALSE(LoggingUpdateDue(100, 0));
  EXPECT_TRUE(LoggingUpdateDue(101, 0));
  EXPECT_FALSE(LoggingUpdateDue(5, 0xFFFFFFF0u));  // 21 ms across the wrap
  EXPECT_TRUE(LoggingUpdateDue(200, 0xFFFFFFF0u));
}

}  // namespace
}  // namespace travo
