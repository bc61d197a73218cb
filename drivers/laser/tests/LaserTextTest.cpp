// Parsers of laser answers and the shared laser rules, on fixed texts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "GermanNumbers.h"
#include "LambdaLog.h"
#include "LaserText.h"

using namespace travo::laser;

namespace {

std::string Doubles(std::initializer_list<double> values) {
  std::string bytes;
  for (double v : values) {
    char raw[8];
    std::memcpy(raw, &v, 8);  // little-endian hosts only, as the instruments send
    bytes.append(raw, 8);
  }
  return bytes;
}

// "#<d><length>" before the data, as the instruments send it.
std::string WithHeader(const std::string& data) {
  const std::string length = std::to_string(data.size());
  return "#" + std::to_string(length.size()) + length + data;
}

TEST(LaserBlockTest, ReadsTheValuesTheLengthFieldDeclares) {
  auto one = ParseDoubleBlock("#18" + Doubles({1.55e-6}));
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0], 1.55e-6);
  // A line end may follow the data.
  for (const char* end : {"\n", "\r\n"}) {
    auto two = ParseDoubleBlock("#216" + Doubles({1.5e-6, 1.6e-6}) + end);
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, (std::vector<double>{1.5e-6, 1.6e-6}));
  }
  auto empty = ParseDoubleBlock("#10");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Data bytes that look like line ends are data.
  const std::string lineEnds("\n\r\n\r\n\r\n\r", 8);
  auto raw = ParseDoubleBlock(WithHeader(lineEnds) + "\n");
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), 1u);
  EXPECT_EQ(std::memcmp(raw->data(), lineEnds.data(), 8), 0);
}

TEST(LaserBlockTest, RefusesBadHeadersShortBlocksAndOversizedBlocks) {
  const std::string two = Doubles({1.5e-6, 1.6e-6});
  for (std::string bad : {std::string(""), std::string("#"), std::string("18xxxxxxxx"), std::string("#08xxxxxxxx"),
                          std::string("#A8xxxxxxxx"), std::string("#9123"), std::string("#3"),
                          std::string("#2x8xxxxxxxx"), "#216" + two.substr(0, 8) + "\n",  // declared 16, 8 came
                          "#215" + two.substr(0, 15),                                     // no whole number of values
                          "#18" + two,                                                    // more than declared
                          "#18" + two.substr(0, 8) + "x\n"}) {                            // more than a line end behind
    EXPECT_FALSE(ParseDoubleBlock(bad)) << bad;
  }
  std::string huge = WithHeader(std::string((static_cast<size_t>(CLambdaLog::kMaxPoints) + 1) * 8, '\0'));
  EXPECT_FALSE(ParseDoubleBlock(huge));
  huge = WithHeader(std::string(static_cast<size_t>(CLambdaLog::kMaxPoints) * 8, '\0'));
  EXPECT_TRUE(ParseDoubleBlock(huge));
}

TEST(LaserIdentificationTest, FindsTheModuleModel) {
  struct Case {
    const char* idn;
    const char* model;  // null: not found
  } cases[] = {
      {"Zazarav Technologies,81640A,SN,V4.23(1234)", "81640A"},
      {"HEWLETT-PACKARD,HP81689A,0,V1.0(1)", "81689A"},
      {"Hewlett,81960A,x", "81960A"},
      {"ZAZARAV,81980A", "81980A"},
      {"Acme,81640A,SN,V4.23(1234)", nullptr},       // no maker word
      {"Zazarav Technologies,816400A,SN", nullptr},  // six digits
      {"Zazarav Technologies,8164A,SN", nullptr},    // four digits
      {"Zazarav Technologies,81740A,SN", nullptr},   // another family
      {"Zazarav Technologies", nullptr},             // no model field
      {"zazarav technologies,81640A", nullptr},      // maker word in another case
  };
  for (const Case& c : cases) {
    auto model = DetectLaserModel(c.idn);
    if (c.model) {
      EXPECT_EQ(model.value_or("-"), c.model) << c.idn;
    } else {
      EXPECT_FALSE(model) << c.idn;
    }
  }
}

TEST(LaserIdentificationTest, ReadsTheFirmwareVersion) {
  struct Case {
    const char* idn;
    double version;
  } cases[] = {
      {"Zazarav Technologies,81640A,SN,V4.23(1234)", 4.23},
      {"Zazarav Technologies,8164B,SN,V4.295(77)", 4.295},
      {"Zazarav,8164B,SN,V4.29", 0.0},    // no "("
      {"Zazarav,8164B,SN,4.29(1)", 0.0},  // no ",V"
      {"Zazarav,8164B,SN,Vx(1)", 0.0},    // not a number
      {"", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFirmwareVersion(c.idn), c.version) << c.idn;
}

TEST(LaserHardwareInfoTest, ReadsLabelledAndQuotedTemperatures) {
  const std::string hwinfo = "Board info\r\nFront Board Temp   = 31.5 C\r\nRear Board Temp = 29.25\nFan = on\n";
  EXPECT_EQ(ParseHwInfoValue(hwinfo, "Front Board Temp").value_or(-1), 31.5);
  EXPECT_EQ(ParseHwInfoValue(hwinfo, "Rear Board Temp").value_or(-1), 29.25);
  EXPECT_FALSE(ParseHwInfoValue(hwinfo, "Laser Temp"));
  EXPECT_FALSE(ParseHwInfoValue("Front Board Temp 31.5\nx = 2", "Front Board Temp"));  // "=" on another line
  EXPECT_FALSE(ParseHwInfoValue("Front Board Temp =", "Front Board Temp"));

  EXPECT_EQ(ParseQuotedTemperature("\"25.5,x\"", false).value_or(-1), 25.5);
  EXPECT_EQ(ParseQuotedTemperature("\"24.0 C\"", false).value_or(-1), 24.0);
  EXPECT_EQ(ParseQuotedTemperature("\"20.0,30.0\"", true).value_or(-1), 25.0);
  EXPECT_FALSE(ParseQuotedTemperature("25.5", false));
  EXPECT_FALSE(ParseQuotedTemperature("\"20.0\"", true));
  EXPECT_FALSE(ParseQuotedTemperature("\"", false));
}

TEST(LaserTickLogTest, ReadsLittleEndianCountersOfWholeWords) {
  const uint8_t bytes[] = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12};
  auto counters = ParseTickCounters(bytes, sizeof bytes);
  ASSERT_TRUE(counters);
  EXPECT_EQ(*counters, (std::vector<uint32_t>{1, 0xFFFFFFFFu, 0x12345678u}));
  EXPECT_FALSE(ParseTickCounters(bytes, 5));
  EXPECT_TRUE(ParseTickCounters(nullptr, 0).value_or(std::vector<uint32_t>{1}).empty());
}

std::vector<uint8_t> TickBytes(const std::vector<uint32_t>& counters) {
  std::vector<uint8_t> bytes;
  for (uint32_t c : counters) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(c >> (8 * i)));
  }
  return bytes;
}

// The cases and expected logs come from tests/lambda_log_reference.py.
TEST(LaserTickLogTest, MatchesTheReferenceConversion) {
  std::ifstream in(TRAVO_LASER_TEST_DIR "/tick_log_cases.txt");
  ASSERT_TRUE(in);
  std::string name, parameters, counterLine, expectedLine;
  int cases = 0;
  while (std::getline(in, name) && std::getline(in, parameters) && std::getline(in, counterLine) &&
         std::getline(in, expectedLine)) {
    SCOPED_TRACE(name);
    ++cases;
    std::istringstream p(parameters);
    double clock, filter;
    LambdaGrid grid;
    p >> clock >> filter >> grid.start >> grid.stop >> grid.speed >> grid.step;
    std::vector<uint32_t> counters;
    std::istringstream c(counterLine);
    for (uint32_t v; c >> v;) counters.push_back(v);
    std::vector<uint8_t> bytes = TickBytes(counters);

    CLambdaLog log;
    log.SetSize(1);
    log.GetWavelengths()[0] = 42.0;
    int result = ConvertTicksToLambdaLog(bytes.data(), bytes.size(), clock, filter, grid, log);
    if (expectedLine.rfind("result ", 0) == 0) {
      EXPECT_EQ(result, std::stoi(expectedLine.substr(7)));
      ASSERT_EQ(log.GetCount(), 1);
      EXPECT_EQ(log.GetWavelengths()[0], 42.0);
      continue;
    }
    ASSERT_EQ(result, 0);
    std::istringstream e(expectedLine);
    std::vector<double> expected;
    for (double v; e >> v;) expected.push_back(v);
    ASSERT_EQ(log.GetCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(log.GetWavelengths()[i], expected[i], 1e-18) << i;
    EXPECT_EQ(log.m_dStart, grid.start);
    EXPECT_EQ(log.m_dStep, grid.step);
  }
  EXPECT_GE(cases, 8);
}

TEST(LaserTickLogTest, RefusesOddBytesAndOversizedGridsWithTheLogUnchanged) {
  std::vector<uint8_t> bytes = TickBytes({0, 800, 1600});
  CLambdaLog log;
  LambdaGrid grid{1550.0, 1551.0, 1.0, 0.01};
  EXPECT_EQ(ConvertTicksToLambdaLog(bytes.data(), 5, 10.0, 0.0, grid, log), 17);
  LambdaGrid huge{0.0, 1e9, 1.0, 1e-3};
  EXPECT_EQ(ConvertTicksToLambdaLog(bytes.data(), bytes.size(), 10.0, 0.0, huge, log), 13);
  EXPECT_EQ(ConvertTicksToLambdaLog(bytes.data(), bytes.size(), 0.0, 0.0, grid, log), 13);
  EXPECT_EQ(ConvertTicksToLambdaLog(nullptr, 0, 10.0, 0.0, grid, log), 13);
  EXPECT_FALSE(log.HasData());
}

TEST(LaserRulesTest, LogStepKeepsASweepWithinTwoThousandPoints) {
  struct Case {
    double start, stop, speed, step;
  } cases[] = {
      {1500, 1600, 40, 0.05},   // 0.02 would give 5000 points
      {1550, 1570, 0.5, 0.01},  // never below 0.01; 2000 points are allowed
      {1500, 1600, 0.5, 0.05},  // the range rule still applies
      {1550, 1570, 40, 0.02},  {1550, 1560, 100, 0.05}, {1500, 1600, 5, 0.05},
  };
  for (const Case& c : cases) EXPECT_NEAR(LambdaLogStep(c.start, c.stop, c.speed), c.step, 1e-12) << c.speed;
  EXPECT_EQ(RoundToPicometre(1550.9999999), 1551.0);
  EXPECT_EQ(RoundToPicometre(1550.1234), 1550.123);
}

TEST(LaserRulesTest, EvenLogCoversTheProgrammedSweep) {
  CLambdaLog log;
  ASSERT_EQ(BuildEvenLambdaLog({1550.0, 1551.0, 40.0, 0.05}, log), 0);
  ASSERT_EQ(log.GetCount(), 21);
  EXPECT_DOUBLE_EQ(log.GetWavelengths()[0], 1550e-9);
  EXPECT_DOUBLE_EQ(log.GetWavelengths()[20], 1551e-9);
  EXPECT_EQ(log.m_dSpeed, 40.0);
  EXPECT_FALSE(log.HasModeHop(1.0));
  EXPECT_EQ(BuildEvenLambdaLog({1550.0, 1551.0, 40.0, 0.0}, log), 13);
  EXPECT_EQ(log.GetCount(), 21);
}

TEST(LaserRulesTest, ScpiNumbersIgnoreTheProcessLocale) {
  travo::test::GermanNumbers german;
  if (!german.Available()) GTEST_SKIP() << "no German locale";
  ASSERT_EQ(travo::laser::ScpiFormat("%.1f", 1.5), "1.5");  // the C library itself would write "1,5"
  EXPECT_EQ(ScpiFormat(":SOUR:WAVE:CW %e", 1.55e-6), ":SOUR:WAVE:CW 1.550000e-06");
  EXPECT_EQ(ScpiFormat("%lfNM", 1550.25), "1550.250000NM");
  EXPECT_EQ(ParseScpiNumber("+1.5E-06\n").value_or(0), 1.5e-6);
  char own[16];
  std::snprintf(own, sizeof own, "%.1f", 1.5);
  EXPECT_STREQ(own, "1,5");  // the locale is really in force
}

}  // namespace
