#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "XNamedColors.h"

#ifndef TRAVO_CSS_COLOURS_SCRIPT
#error "TRAVO_CSS_COLOURS_SCRIPT names the table comparison script"
#endif

using namespace travo;

namespace {

struct ColourCase {
  const char* text;
  int r, g, b;
};

TEST(NamedColors, ReadsTripletsHexAndNames) {
  const ColourCase cases[] = {
      {"red", 255, 0, 0},
      {"RED", 255, 0, 0},
      {"rEd", 255, 0, 0},
      {"LightGrey", 211, 211, 211},
      {"lightgrey", 211, 211, 211},
      {"LightGray", 0, 0, 0},
      {"Grey", 0, 0, 0},
      {"AliceBlue", 240, 248, 255},
      {"yellowgreen", 139, 205, 50},
      {"BlanchedAlmond", 255, 255, 205},
      {"Gray", 127, 127, 127},
      {"red ", 0, 0, 0},
      {"#FF8000", 255, 128, 0},
      {"#ff8000", 255, 128, 0},
      {"#FF800", 0, 0, 0},
      {"#FF80000", 0, 0, 0},
      {"#GG8000", 0, 0, 0},
      {"FF#8000", 0, 0, 0},
      {"10,20", 10, 20, 0},
      {"300,0,0", 44, 0, 0},
      {"1,2,#3", 1, 2, 0},
      {" 7, +8 ,-1", 7, 8, 255},
      {"99999999999999999999,256,x", 255, 0, 0},
      {"#1,2,3", 0, 2, 3},
      {"", 0, 0, 0},
      {"nosuchcolour", 0, 0, 0},
  };
  for (const ColourCase& c : cases) {
    const ColorRef value = CXNamedColors(c.text).GetRGB();
    EXPECT_EQ(value, MakeColorRef(c.r, c.g, c.b))
        << '"' << c.text << "\" gave " << RedOf(value) << ',' << GreenOf(value) << ',' << BlueOf(value);
    EXPECT_EQ(value >> 24, 0u);
  }
}

TEST(NamedColors, EveryRowIsFoundByItsNameInAnyCase) {
  ASSERT_EQ(NamedColorCount(), 140u);
  EXPECT_STREQ(NamedColorTable()[0].name, "AliceBlue");
  EXPECT_STREQ(NamedColorTable()[139].name, "YellowGreen");
  for (size_t i = 0; i < NamedColorCount(); ++i) {
    std::string name = NamedColorTable()[i].name;
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ParseColorText(name), NamedColorTable()[i].value) << name;
    EXPECT_EQ(ParseColorText(upper), NamedColorTable()[i].value) << upper;
  }
}

// The names and values other than the three of our own are the CSS3 colour
// keywords as python3-webcolors lists them.
TEST(NamedColors, TableEqualsTheCss3Keywords) {
  test::TempDir dir;
  const std::string table = dir.File("table.txt");
  {
    std::ofstream out(table);
    for (size_t i = 0; i < NamedColorCount(); ++i) {
      const NamedColor& row = NamedColorTable()[i];
      out << row.name << ' ' << RedOf(row.value) << ' ' << GreenOf(row.value) << ' ' << BlueOf(row.value) << '\n';
    }
  }
  const std::string command = "/usr/bin/python3 '" + std::string(TRAVO_CSS_COLOURS_SCRIPT) + "' '" + table + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
  const int status = ::pclose(pipe.release());
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("compared 137 rows"), std::string::npos) << output;
}

}  // namespace
