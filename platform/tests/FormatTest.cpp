#include <gtest/gtest.h>

#include <limits>

#include "Format.h"
#include "PlainNumber.h"

using travo::StrFormat;

namespace {

// Formats the same arguments twice from one va_list, as a logger that both
// prints and stores a message does.
std::string FormatTwice(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTwice(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string first = travo::StrFormatV(fmt, args);
  std::string second = travo::StrFormatV(fmt, args);
  va_end(args);
  return first + "|" + second;
}

}  // namespace

TEST(Format, RendersPrintfConversions) {
  EXPECT_EQ(StrFormat("Activate = 0x%X (%s)", 0x1F0u, "ok"), "Activate = 0x1F0 (ok)");
  EXPECT_EQ(StrFormat("%5.2f|%-4d|%03d|%%", 3.14159, 7, 5), " 3.14|7   |005|%");
  EXPECT_EQ(StrFormat("%s", ""), "");
}

TEST(Format, LengthIsNotLimitedAroundTheInternalBuffer) {
  for (size_t length : {255u, 256u, 257u, 100000u}) {
    std::string text(length, 'x');
    std::string result = StrFormat("[%s]", text.c_str());
    ASSERT_EQ(result.size(), length + 2) << length;
    EXPECT_EQ(result, "[" + text + "]");
  }
}

TEST(Format, VaListIsNotConsumed) {
  std::string big(1000, 'y');
  EXPECT_EQ(FormatTwice("%d-%s", 12, "ab"), "12-ab|12-ab");
  EXPECT_EQ(FormatTwice("%d%s", 3, big.c_str()), "3" + big + "|3" + big);
}

TEST(Format, PlainNumberNeverUsesExponents) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2147483.647, "2147483.647"},  // a limit "%g" printed as "2.14748e+06"
      {2147483647.0, "2147483647"},
      {1000.0, "1000"},
      {1e6, "1000000"},
      {30.0, "30"},
      {0.001, "0.001"},
      {1523.605, "1523.605"},
      {-40.5, "-40.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {-1e-12, "0"},
      {8.00000001, "8.00000001"},
      {8.000000001, "8.000000001"},
      {8.0000000001, "8"},  // beyond nine decimals
      {0.998f, "0.998"},    // a float's value, not the digits of its double
      {1523.61f, "1523.61"},
      {1.0 / 3.0, "0.333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(travo::PlainNumber(c.value), c.text) << c.text;
  EXPECT_EQ(travo::PlainNumber(1e300), "1e+300");
  EXPECT_EQ(travo::PlainNumber(std::numeric_limits<double>::infinity()), "inf");
}
