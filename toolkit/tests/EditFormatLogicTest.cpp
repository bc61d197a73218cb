/*
 * Checks the display formatting and edit-field logic without a GUI. The free functions that
 * classify a format, print a value and parse typed text run over tables of cases; the edit core
 * runs against a fake window held in memory. A test acts as the program by calling the core's
 * setters, and as the user by assigning the fake's text directly. The text last shown and the text
 * in the window can differ, so the order of setting, typing and reading decides each result. The
 * last tests cover combo value lookup and path shortening.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "EditFormatLogic.h"
#include "TextEncoding.h"

using namespace travo;

// A format counts as a number format only with exactly one conversion. "%%" prints a percent sign
// and is none, so "100%% = %.1f" has one and "%%d" has none. Two conversions, or a * width, would
// make printf fetch arguments that a single value does not supply, and %n writes through a
// pointer.
TEST(DisplayFormat, ClassifiesTheOneConversion) {
  struct Case {
    const char* format;
    FormatConversion kind;
  };
  const Case cases[] = {
      {"%d", FormatConversion::Integer},     {"%5ld", FormatConversion::Integer},
      {"0x%04X", FormatConversion::Integer}, {"%.2lf", FormatConversion::Floating},
      {"%g dB", FormatConversion::Floating}, {"100%% = %.1f", FormatConversion::Floating},
      {"%s", FormatConversion::Other},       {"plain", FormatConversion::Other},
      {"%%d", FormatConversion::Other},      {"%d %d", FormatConversion::Other},
      {"%n", FormatConversion::Other},       {"%*d", FormatConversion::Other},
      {"%123456d", FormatConversion::Other}, {"%", FormatConversion::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyDisplayFormat(c.format), c.kind) << c.format;
}

TEST(DisplayFormat, ValuesAreFormattedByTheirType) {
  struct Case {
    const char* format;
    double value;
    const char* shown;
  };
  // Integer formats round halves away from zero: 2.5 gives 3 and -2.5 gives -3. NaN becomes 0 and
  // 1e20 stops at INT_MAX, since converting either straight to int is undefined in C++.
  const Case doubles[] = {
      {"%d", 2.5, "3"},           {"%d", -2.5, "-3"},        {"%d", 2.4999, "2"},        {"%5d", 2.6, "    3"},
      {"%.2lf", 3.14159, "3.14"}, {"%s", 2.5, "2.5"},  // a format that shows no number falls back to %g
      {"%d %s", 1.5, "1.5"},      {"%d", std::nan(""), "0"}, {"%d", 1e20, "2147483647"},
  };
  for (const Case& c : doubles)
    EXPECT_EQ(FormatDisplayDouble(c.format, c.value), c.shown) << c.format << " " << c.value;

  EXPECT_EQ(FormatDisplayInt("%d", 42), "42");
  EXPECT_EQ(FormatDisplayInt("%.1f", 3), "3.0");
  // An int keeps all its digits in the fallback; %g would show 1.23457e+08 here.
  EXPECT_EQ(FormatDisplayInt("%s", 123456789), "123456789");
  EXPECT_EQ(FormatDisplayInt("%n", -5), "-5");
  // INT_MIN has no positive counterpart in int, so code that negates the value first would
  // overflow.
  EXPECT_EQ(FormatDisplayInt("%d", INT_MIN), "-2147483648");
}

TEST(DisplayFormat, TextIsReadAsScanfReadsANumber) {
  struct DoubleCase {
    const char* text;
    double value;
  };
  // Leading blanks are skipped and the longest numeric start counts, so "12abc" is 12 and "\t7 8"
  // is 7. Text without a number reads as 0, and so do an overflow such as "1e999" and the words
  // nan and inf.
  const DoubleCase doubles[] = {{"12abc", 12}, {"  -3.5", -3.5}, {"+2", 2},   {".5", 0.5}, {"1e3", 1000},
                                {"abc", 0},    {"", 0},          {"--1", 0},  {"-+1", 0},  {"1e999", 0},
                                {"nan", 0},    {"-inf", 0},      {"\t7 8", 7}};
  for (const DoubleCase& c : doubles) EXPECT_EQ(ParseDisplayDouble(c.text), c.value) << c.text;

  struct IntCase {
    const char* text;
    int value;
  };
  // Reading an int stops at the decimal point, so "2.9" is 2, whereas showing 2.5 rounds to 3.
  // Values out of range stop at the nearest int limit, unlike the double reader, which gives 0 on
  // overflow.
  const IntCase ints[] = {
      {"42x", 42}, {" -7", -7}, {"2.9", 2}, {"+5", 5}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
      {"x1", 0},   {"-", 0}};
  for (const IntCase& c : ints) EXPECT_EQ(ParseDisplayInt(c.text), c.value) << c.text;
}

namespace {

// Assigning text directly stands for typing and leaves writes alone. Only SetWindowText raises the
// count, even for an equal text, so a needless write shows up.
class FakeEditWindow : public IEditWindow {
 public:
  bool HasKeyboardFocus() const override { return focused; }
  std::string WindowText() const override { return text; }
  void SetWindowText(const std::string& t) override {
    text = t;
    ++writes;
  }
  bool focused = false;
  std::string text;
  int writes = 0;
};

}  // namespace

TEST(EditFormatCore, IntegerFormatsRoundAndIgnoreTheLimits) {
  FakeEditWindow window;
  EditFormatCore edit;  // "%d"
  edit.SetWindow(&window);
  edit.SetMin(-1);
  edit.SetMax(1);
  // With limits of -1 and 1 the window still shows 3, -3 and 100: in an integer format a value set
  // by the program is not clamped.
  edit.SetDouble(2.5);
  EXPECT_EQ(window.text, "3");
  edit.SetDouble(-2.5);
  EXPECT_EQ(window.text, "-3");
  edit.SetInt(100);
  EXPECT_EQ(window.text, "100");
}

TEST(EditFormatCore, ReadingClampsAndShowsTheClampedValue) {
  FakeEditWindow window;
  EditFormatCore edit("%.1f");
  edit.SetWindow(&window);
  edit.SetMin(0);
  edit.SetMax(10);

  // A floating format does clamp on setting: 12 is above 10 and shows as 10.0.
  edit.SetDouble(12);
  EXPECT_EQ(window.text, "10.0");
  window.text = "-5";
  EXPECT_EQ(edit.GetDouble(), 0.0);
  EXPECT_EQ(window.text, "0.0");
  window.text = "3.14 V";
  // The result keeps the typed precision, 3.14, while the window is left with the rounded 3.1.
  EXPECT_DOUBLE_EQ(edit.GetDouble(), 3.14);
  EXPECT_EQ(window.text, "3.1");
  window.text = "not a number";
  EXPECT_EQ(edit.GetDouble(), 0.0);

  // Integer reads compare as doubles and truncate the limit that applies.
  EditFormatCore count;
  count.SetWindow(&window);
  count.SetMin(1.9);
  count.SetMax(9.9);
  window.text = "0";
  // 0 is below 1.9, so the result is that limit cut to 1, which itself lies below the minimum.
  EXPECT_EQ(count.GetInt(), 1);
  window.text = "20";
  EXPECT_EQ(count.GetInt(), 9);
  EXPECT_EQ(window.text, "9");
  window.text = "5";
  EXPECT_EQ(count.GetInt(), 5);
}

// A read of a field does not cancel the user's edit: what was typed is
// shown reformatted and clamped but stays typed (a dialog read the Start
// typed into a bar, which Apply then dropped); text the program showed is
// still shown anew.
TEST(EditFormatCore, AReadLeavesTheUsersTypingTyped) {
  FakeEditWindow window;
  EditFormatCore edit("%.1f");
  edit.SetWindow(&window);
  edit.SetMax(10);
  edit.SetDouble(4);
  window.text = "12.34";  // typed, the focus gone
  // The window now shows 10.0 while the shown text stays 4.0; that difference still marks the
  // field as typed.
  EXPECT_EQ(edit.GetDouble(), 10.0);
  EXPECT_EQ(window.text, "10.0");
  EXPECT_EQ(edit.ShownText(), "4.0") << "the read value became a value shown";
  EXPECT_EQ(edit.GetInt(), 10);
  EXPECT_EQ(edit.ShownText(), "4.0");

  edit.SetDouble(3);
  EXPECT_EQ(edit.GetDouble(), 3.0);
  EXPECT_EQ(edit.ShownText(), "3.0");
}

TEST(EditFormatCore, ValuesSetWhileTheUserTypesDoNotOverwriteTheText) {
  FakeEditWindow window;
  EditFormatCore edit("%.2f");
  edit.SetWindow(&window);
  window.text = "1.2";  // being typed
  window.focused = true;
  edit.SetDouble(7);
  edit.SetInt(7);
  edit.SetText("seven");
  EXPECT_EQ(window.text, "1.2");
  // While focused, a read returns the number but does not reformat the window to 1.20, which would
  // disturb the typing.
  EXPECT_DOUBLE_EQ(edit.GetDouble(), 1.2) << "reading still parses what is typed";
  EXPECT_EQ(window.text, "1.2");
  EXPECT_EQ(window.writes, 0);

  // With keeping switched off, focus no longer shields the typed text and 7 replaces it.
  edit.SetKeepWhileFocused(false);
  edit.SetDouble(7);
  EXPECT_EQ(window.text, "7.00");
  window.focused = false;
  edit.SetKeepWhileFocused(true);
  edit.SetText("free");
  EXPECT_EQ(window.text, "free");
}

// The text the window holds already is not put in again (that would
// drop a selection); another one is, and either is the text shown.
TEST(EditFormatCore, ATextTheWindowHoldsIsNotPutInAgain) {
  FakeEditWindow window;
  EditFormatCore edit("%.2f");
  edit.SetWindow(&window);
  edit.SetDouble(7);
  edit.SetDouble(7);
  edit.SetText("7.00");
  EXPECT_DOUBLE_EQ(edit.GetDouble(), 7.0);
  // Two equal values, an equal text and a read together cost one write, the first.
  EXPECT_EQ(window.writes, 1);
  // This equals the text last shown, so it does not count as typing, and focus alone does not hold
  // back the 8.
  window.text = "7.00";  // typed back to the value shown, focused
  window.focused = true;
  edit.SetDouble(8);
  EXPECT_EQ(window.text, "8.00") << "a text not typed is no typing to keep";
  EXPECT_EQ(window.writes, 2);
  window.text = "8.00";
  edit.SetKeepWhileFocused(false);
  edit.SetInt(8);
  EXPECT_EQ(window.writes, 2);
  EXPECT_EQ(edit.ShownText(), "8.00");
}

TEST(EditFormatCore, WithoutAWindowTheTextsAreKeptApart) {
  EditFormatCore edit("%s");
  edit.SetText("shown");
  EXPECT_EQ(edit.ShownText(), "shown");
  EXPECT_EQ(edit.GetText(), "") << "nothing was read from a window yet";
}

// Only the sign of delta matters in these rows, with zero counting as down. The factors multiply:
// left Shift gives 10, Ctrl 100, both 1000, so a step of 2 moves by 2000. In the last row 1000 x
// 1000 added to INT_MAX - 5 would overflow, and the result stops at INT_MAX.
TEST(EditFormatCore, SpinStepsByTheStepTimesTheHeldKeys) {
  struct Case {
    const char* what;
    int step;
    bool ctrl;
    bool leftShift;
    int delta;
    int from;
    int to;
  };
  const Case cases[] = {
      {"positive delta steps down", 1, false, false, 1, 5, 4},
      {"negative delta steps up", 1, false, false, -1, 5, 6},
      {"zero delta steps down", 1, false, false, 0, 5, 4},
      {"left shift x10", 2, false, true, -1, 0, 20},
      {"ctrl x100", 2, true, false, -1, 0, 200},
      {"ctrl and left shift x1000", 2, true, true, -1, 0, 2000},
      {"right shift alone does not multiply", 2, false, false, -1, 0, 2},
      {"no wrap at the top", 1000, true, true, -1, INT_MAX - 5, INT_MAX},
  };
  for (const Case& c : cases) {
    FakeEditWindow window;
    EditFormatCore edit;
    edit.SetWindow(&window);
    edit.SetStepInt(c.step);
    edit.SetInt(c.from);
    edit.Spin(c.delta, c.ctrl, c.leftShift);
    EXPECT_EQ(window.text, std::to_string(c.to)) << c.what;
  }
}

TEST(EditFormatCore, DoubleStepsKeepTheLimitsAndFormatBuiltEditsDoNotStep) {
  FakeEditWindow window;
  EditFormatCore edit("%.2f");
  edit.SetWindow(&window);
  edit.SetMax(10);
  edit.SetDouble(9.8);
  edit.Spin(-1, false, false);
  EXPECT_EQ(window.text, "9.80") << "no stepping until a step is set";
  edit.SetStepDouble(0.5);
  edit.Spin(-1, false, false);
  // 9.8 + 0.5 is 10.3, clamped to the maximum of 10.
  EXPECT_EQ(window.text, "10.00");
  // Left Shift makes the step 0.5 x 10 = 5, and the positive delta takes it off 10.
  edit.Spin(1, false, true);
  EXPECT_EQ(window.text, "5.00");
}

// The two lists run in parallel: a text found in the first gives the value at the same index in
// the second, and an unmatched text comes back unchanged. In {5, 2.5, 1.5} both 2.5 and 1.5 are
// 0.5 away from 2, and the lower index wins. An empty list gives -1.
TEST(FormatCombo, ValuesMapThroughDisplayTextsAndTiesChooseTheFirst) {
  std::vector<std::string> shown{"Fast", "Slow"};
  std::vector<std::string> values{"10", "1"};
  EXPECT_EQ(ComboValueText("Slow", shown, values), "1");
  EXPECT_EQ(ComboValueText("slow", shown, values), "slow") << "matching is exact";
  EXPECT_EQ(ComboValueText("2.5", shown, values), "2.5");

  EXPECT_EQ(NearestIndex({1, 3}, 2), 0);
  EXPECT_EQ(NearestIndex({5, 2, 2}, 2), 1);
  EXPECT_EQ(NearestIndex({5, 2.5, 1.5}, 2), 1);
  EXPECT_EQ(NearestIndex({}, 2), -1);
}

TEST(FileNameEdit, PathsAreShortenedFromTheMiddle) {
  auto chars = [](const std::string& s) { return static_cast<int>(s.size()); };
  const std::string path = "/home/user/data/file.txt";
  EXPECT_EQ(CompactPath(path, 100, chars), path);
  // The 9 characters of "/file.txt" and 3 dots leave 4 of 16 for the start, "/hom". At 12 no start
  // is left, at 10 the name itself is cut, and at 2 not even the dots fit.
  EXPECT_EQ(CompactPath(path, 16, chars), "/hom.../file.txt");
  EXPECT_EQ(CompactPath(path, 12, chars), ".../file.txt");
  EXPECT_EQ(CompactPath(path, 10, chars), "file.tx...");
  EXPECT_EQ(CompactPath(path, 2, chars), "");
  EXPECT_EQ(CompactPath("noslash.txt", 8, chars), "nosla...");

  // Cuts never split a character.
  const std::string wide = "/\xC3\xA4\xC3\xA4\xC3\xA4/\xC3\xB6\xC3\xB6\xC3\xB6.txt";
  // Width counts bytes here and each umlaut takes two, so some widths end inside a character. The
  // cut must then fall short, which is why the length is only bounded by the width.
  for (int width = 0; width < static_cast<int>(wide.size()); ++width) {
    std::string shown = CompactPath(wide, width, chars);
    EXPECT_TRUE(IsValidUtf8(shown)) << width;
    EXPECT_LE(chars(shown), width);
  }
}
