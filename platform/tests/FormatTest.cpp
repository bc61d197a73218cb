#include <gtest/gtest.h>

#include "Format.h"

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
