// Numbers, formats and text as templates give them to the report generator.
#include <gtest/gtest.h>

#include <limits>

#include "ReportText.h"

namespace travo::report {
namespace {

TEST(ReportText, NumbersAreReadAsPlainDecimals) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"2.0", 2.0},    {"  -12.5 (fit)", -12.5}, {"+.5", 0.5},  {"1e3x", 1000},     {"1e", 1},
               {"abc", 0},      {"", 0},                  {"-", 0},      {"inf", 0},         {"nan", 0},
               {"0x10", 0},     {"1e999", std::numeric_limits<double>::max()}, {"-1e999", -std::numeric_limits<double>::max()},
               {"1e-999", 0}};
  for (const auto& c : cases) EXPECT_EQ(ReadNumber(c.text), c.value) << c.text;
}

TEST(ReportText, FormatsTakeExactlyOneNumber) {
  const struct {
    const char* format;
    FormatKind kind;
  } cases[] = {{"%g", FormatKind::Double},   {"%.3lf dB", FormatKind::Double}, {"%5.2E", FormatKind::Double},
               {"%03d", FormatKind::Int},    {"%u%%", FormatKind::Int},        {"no number", FormatKind::None},
               {"%s%n", FormatKind::Bad},    {"%d %f", FormatKind::Bad},       {"%*d", FormatKind::Bad},
               {"%99999f", FormatKind::Bad}, {"%", FormatKind::Bad},           {"%5", FormatKind::Bad}};
  for (const auto& c : cases) EXPECT_EQ(ClassifyFormat(c.format), c.kind) << c.format;
}

TEST(ReportText, TextBecomesWindows1252) {
  EXPECT_EQ(Utf8ToCp1252("a\xC3\xA9\xE2\x82\xAC\xE2\x84\xA2"), "a\xE9\x80\x99");  // a é € ™
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");                                  // no such character
  EXPECT_EQ(Utf8ToCp1252("\xE9t\xE9"), "\xE9t\xE9");                             // not UTF-8: kept
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82"), "\xE2\x82");                               // cut short: kept
  EXPECT_EQ(FileNamePart("C:\\data\\run.tvb"), "run.tvb");
  EXPECT_EQ(FileNamePart("/home/u/x.pdf"), "x.pdf");
  EXPECT_EQ(Trim(" \t12.5 \r\n"), "12.5");
}

}  // namespace
}  // namespace travo::report
