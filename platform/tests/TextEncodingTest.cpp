#include <gtest/gtest.h>

#include "TextEncoding.h"

using namespace travo;

TEST(TextEncoding, Utf8Validation) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII\r\n", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},  // 2-, 3- and 4-byte forms
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true},               // U+FFFF, U+10FFFF
      {"caf\xE9", false},                                   // Windows-1252 e-acute
      {"\x80", false},                                      // lone continuation byte
      {"\xC0\x80", false},                                  // overlong NUL
      {"\xE0\x80\xAF", false},                              // overlong '/'
      {"\xF0\x80\x80\xAF", false},                          // overlong, 4 bytes
      {"\xED\xA0\x80", false},                              // surrogate
      {"\xF4\x90\x80\x80", false},                          // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x82", false},      // truncated at the end
      {"\xE2\x28\xA1", false},  // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(TextEncoding, Cp1252MapsEveryByte) {
  EXPECT_EQ(Cp1252ToUtf8("\x80 \x99 \x9F"), "\xE2\x82\xAC \xE2\x84\xA2 \xC5\xB8");  // euro, trade mark, Y diaeresis
  EXPECT_EQ(Cp1252ToUtf8("\xA0\xE9\xFF"), "\xC2\xA0\xC3\xA9\xC3\xBF");
  // The undefined bytes keep their number as C1 controls.
  EXPECT_EQ(Cp1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");

  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string converted = Cp1252ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(converted));
  EXPECT_EQ(converted.substr(0, 128), all.substr(0, 128));
}

TEST(TextEncoding, TextToUtf8KeepsUtf8AndConvertsTheRest) {
  EXPECT_EQ(TextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(TextToUtf8("caf\xE9"), "caf\xC3\xA9");
  // One stray byte makes the whole text Windows-1252, valid-looking pairs included.
  EXPECT_EQ(TextToUtf8("\xC3\xA9\xE9"), "\xC3\x83\xC2\xA9\xC3\xA9");
}
