// Numbers, formats and text as templates give them to the report generator.
#include <gtest/gtest.h>

#include <limits>

#include "FileUtils.h"
#include "Format.h"
#include "ReportText.h"
#include "TextEncoding.h"

namespace travo::report {
namespace {

TEST(ReportText, NumbersAreReadAsPlainDecimals) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"2.0", 2.0},
               {"  -12.5 (fit)", -12.5},
               {"+.5", 0.5},
               {"1e3x", 1000},
               {"1e", 1},
               {"abc", 0},
               {"", 0},
               {"-", 0},
               {"inf", 0},
               {"nan", 0},
               {"0x10", 0},
               {"1e999", std::numeric_limits<double>::max()},
               {"-1e999", -std::numeric_limits<double>::max()},
               {"1e-999", 0}};
  for (const auto& c : cases) EXPECT_EQ(ReadNumber(c.text), c.value) << c.text;
}

TEST(ReportText, FormatsTakeExactlyOneNumber) {
  const struct {
    const char* format;
    NumberFormatKind kind;
  } cases[] = {
      {"%g", NumberFormatKind::Double},   {"%.3lf dB", NumberFormatKind::Double}, {"%5.2E", NumberFormatKind::Double},
      {"%03d", NumberFormatKind::Int},    {"%u%%", NumberFormatKind::Int},        {"no number", NumberFormatKind::None},
      {"%s%n", NumberFormatKind::Bad},    {"%d %f", NumberFormatKind::Bad},       {"%*d", NumberFormatKind::Bad},
      {"%99999f", NumberFormatKind::Bad}, {"%", NumberFormatKind::Bad},           {"%5", NumberFormatKind::Bad}};
  for (const auto& c : cases) EXPECT_EQ(ClassifyNumberFormat(c.format), c.kind) << c.format;
}

TEST(ReportText, TextBecomesWindows1252) {
  EXPECT_EQ(Utf8ToCp1252("a\xC3\xA9\xE2\x82\xAC\xE2\x84\xA2"), "a\xE9\x80\x99");  // a é € ™
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");                                   // no such character
  EXPECT_EQ(Utf8ToCp1252("\xE9t\xE9"), "\xE9t\xE9");                              // not UTF-8: kept
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82"), "\xE2\x82");                                // cut short: kept
  EXPECT_EQ(GetFileNameOfPath("C:\\data\\run.tvb"), "run.tvb");
  EXPECT_EQ(GetFileNameOfPath("/home/u/x.pdf"), "x.pdf");
  EXPECT_EQ(Trim(" \t12.5 \r\n"), "12.5");
}

}  // namespace
}  // namespace travo::report
