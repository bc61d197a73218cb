// The polarimeter bars' rules without widgets.
#include <gtest/gtest.h>

#include "PolarimeterBarLogic.h"

namespace travo {
namespace {

std::string ItemsText(bool kx9) {
  std::string text;
  for (const PolTriggerItem& item : PolTriggerItems(kx9)) text += item.text + "=" + std::to_string(item.code) + ";";
  return text;
}

TEST(PolarimeterBarLogic, TriggerItemsByModel) {
  EXPECT_EQ(ItemsText(false), "None=0;TTL High=2;TTL Low=3;SOP Change=4;PreTrig TTL Low=8;PreTrig TTL High=7;");
  EXPECT_EQ(ItemsText(true), "None=0;TTL High=2;TTL Low=3;Tolvane=4;");
}

TEST(PolarimeterBarLogic, PreTriggerSourcesAndTheirLimits) {
  for (int code = -1; code <= 9; ++code) {
    SCOPED_TRACE(code);
    const bool pre = code == 4 || code == 7 || code == 8;
    EXPECT_EQ(PolIsPreTriggerSource(code), pre);
    EXPECT_EQ(PolSamplingRateLimit(code), pre ? 330.0 : 1050.0);
    EXPECT_EQ(PolShownSamples(code, 100, 40), pre ? 40 : 100);
    EXPECT_EQ(PolVisibility(kPolModeContinuous, code).preTrigger, pre);
    EXPECT_EQ(PolVisibility(kPolModeContinuous, code).sensitivityButton, code == 4);
  }
}

TEST(PolarimeterBarLogic, TriggerSwitchPlans) {
  struct Case {
    int from, to;
    double rate;
    double limit;
    bool cap, into, outOf;
  };
  const Case cases[] = {
      {0, 7, 500.0, 330.0, true, true, false},     // into a pre-trigger source above the cap
      {0, 8, 300.0, 330.0, false, true, false},    // exactly at the cap: kept
      {7, 0, 300.0, 1050.0, false, false, true},   // back out
      {4, 8, 320.0, 330.0, true, false, false},    // between pre-trigger sources
      {2, 3, 900.0, 1050.0, false, false, false},  // between plain sources
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
    const PolTriggerSwitch plan = PolPlanTriggerSwitch(c.from, c.to, c.rate);
    EXPECT_EQ(plan.rateLimit, c.limit);
    EXPECT_EQ(plan.capRate, c.cap);
    EXPECT_EQ(plan.intoPreTrigger, c.into);
    EXPECT_EQ(plan.outOfPreTrigger, c.outOf);
  }
}

TEST(PolarimeterBarLogic, HintsModesAndSpins) {
  for (int hint : {-1, 0, 1, 2, 4, 8, 64, 1024}) EXPECT_EQ(PolBarTakesHint(hint), hint == 0 || hint == 4) << hint;
  for (int mode = -1; mode <= 4; ++mode) {
    EXPECT_EQ(PolStartEnabled(true, mode), mode == 2) << mode;
    EXPECT_FALSE(PolStartEnabled(false, mode)) << mode;
    EXPECT_EQ(PolVisibility(mode, 0).traceSensitivity, mode == 3) << mode;
  }
  EXPECT_EQ(PolSpinRate(100.0, -1), 200.0);
  EXPECT_EQ(PolSpinRate(100.0, 0), 50.0);
  EXPECT_EQ(PolSpinRate(100.0, 1), 50.0);
  EXPECT_EQ(PolSpinCount(7, 1), 3);
  EXPECT_EQ(PolSpinCount(7, -1), 14);
  // Doubling a huge count does not overflow.
  EXPECT_EQ(PolSpinCount(0x7FFFFFF0, -1), 0x7FFFFFFF);
}

TEST(PolarimeterBarLogic, EdgeLockAndIntervalUnits) {
  EXPECT_FALSE(PolEdgeLockChecked(0));
  EXPECT_FALSE(PolEdgeLockChecked(1));
  EXPECT_TRUE(PolEdgeLockChecked(2));
  EXPECT_EQ(PolEdgeLockVariable(true), 5);
  EXPECT_EQ(PolEdgeLockVariable(false), 1);
  EXPECT_DOUBLE_EQ(PolIntervalToSeconds(250.0), 0.25);
  EXPECT_DOUBLE_EQ(PolIntervalToMs(0.25), 250.0);
}

TEST(PolarimeterBarLogic, DebugTexts) {
  const float factors[4] = {1.0f, -0.5f, 0.25f, 12.125f};
  EXPECT_EQ(PolBarCaption("P9"), "Pol. #P9");
  EXPECT_EQ(PolAsymCalText(1543, factors), "ErrorCode: 0x607\r\nAsym :  1.00000 -0.50000  0.25000 12.12500\r\n");
  const double matrix[4][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, -4}};
  EXPECT_EQ(PolCalibrationText(factors, matrix, 0x100000, 0x2000, 255, 0),
            "Asym :  1.00000 -0.50000  0.25000 12.12500\r\n"
            "PMInv: 1.0000e+00 0.0000e+00 0.0000e+00 0.0000e+00\r\n"
            "     : 0.0000e+00 2.0000e+00 0.0000e+00 0.0000e+00\r\n"
            "     : 0.0000e+00 0.0000e+00 3.0000e+00 0.0000e+00\r\n"
            "     : 0.0000e+00 0.0000e+00 0.0000e+00 -4.0000e+00\r\n"
            "VolumeSize: 0x100000 Used: 0x2000 SBSFree: 0xFF SDFree: 0x0\r\n");
}

TEST(PolarimeterBarLogic, DebugTextStaysBoundedAndDropsWholeLines) {
  EXPECT_EQ(PolAppendDebugMessage("Test 0\r\n", "Test 1\r\n"), "Test 0\r\nTest 1\r\n");
  std::string text;
  for (int i = 0; i < 10000; ++i) text = PolAppendDebugMessage(text, "Test " + std::to_string(i) + "\r\n");
  EXPECT_LE(text.size(), kPolDebugTextLimit);
  EXPECT_GT(text.size(), kPolDebugTextLimit - 20);
  EXPECT_EQ(text.rfind("Test ", 0), 0u);  // starts at a whole line
  EXPECT_EQ(text.substr(text.size() - 11), "Test 9999\r\n");
  // One line longer than the limit keeps its newest part.
  const std::string huge(kPolDebugTextLimit + 100, 'x');
  EXPECT_EQ(PolAppendDebugMessage("", huge).size(), kPolDebugTextLimit);
}

}  // namespace
}  // namespace travo
