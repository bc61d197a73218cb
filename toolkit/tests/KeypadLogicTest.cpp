// The keypads' decisions: decimals of a format, the digit cursor, the
// character that shows it, the sign toggle.
#include <gtest/gtest.h>

#include "KeypadLogic.h"

namespace travo {
namespace {

TEST(KeypadLogic, DecimalsOfAFormat) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"%.3lf", 3}, {"%d", 0}, {"%.f", 0}, {"%8.12g", 12}, {"%.", 0}, {"", 0}, {"%.99999999999f", 99}};
  for (const auto& [format, decimals] : cases) EXPECT_EQ(KeypadDecimals(format), decimals) << format;
}

TEST(KeypadLogic, DigitCursorStaysInsideTheNumber) {
  // 12.345 with three decimals: Left to tens and no further, Right to
  // thousandths and no further.
  int cursor = KeypadCursorLeft(0, "12.345");
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(KeypadCursorLeft(cursor, "12.345"), 1);
  cursor = 0;
  for (int expected : {-1, -2, -3, -3}) EXPECT_EQ(cursor = KeypadCursorRight(cursor, 3), expected);
  EXPECT_EQ(KeypadCursorRight(0, 0), 0);
}

TEST(KeypadLogic, HighlightSkipsTheDecimalPoint) {
  struct Case {
    const char* text;
    int cursor;
    int position;
  };
  const std::vector<Case> cases = {{"12.345", 0, 1},  {"12.345", 1, 0},  {"12.345", -1, 3},
                                   {"12.345", -3, 5}, {"12.345", 2, -1}, {"12.345", -4, -1},
                                   {".5", -1, -1},    {"", 0, -1},       {"7", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(KeypadHighlightPosition(c.text, c.cursor), c.position) << c.text << c.cursor;
}

TEST(KeypadLogic, ToggleSign) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "-"}, {"5", "-5"}, {"-5", "+5"}, {"+5", "-5"}, {"-", "+"}};
  for (const auto& [text, toggled] : cases) EXPECT_EQ(KeypadToggleSign(text), toggled) << text;
}

}  // namespace
}  // namespace travo
