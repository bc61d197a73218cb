#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "DialogLogic.h"
#include "PromptHost.h"
#include "services/AppSettings.h"

using namespace travo;
using Strings = std::vector<std::string>;

TEST(ComboItems, SplitAtEveryBarWithoutATrailingEmptyItem) {
  struct Case {
    const char* items;
    Strings entries;
  };
  const Case cases[] = {
      {"a|", {"a"}}, {"a||b", {"a", "", "b"}}, {"|a", {"", "a"}}, {"", {}},
      {"a", {"a"}},  {"a||", {"a", ""}},       {"|", {""}},       {"x|y|z", {"x", "y", "z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitComboItems(c.items), c.entries) << '"' << c.items << '"';

  EXPECT_EQ(ValidSelection(2, 3), 2);
  EXPECT_EQ(ValidSelection(3, 3), -1) << "one past the end selects nothing";
  EXPECT_EQ(ValidSelection(-1, 3), -1);
  EXPECT_EQ(ValidSelection(0, 0), -1);
}

TEST(RememberedInputs, OnlyRememberedFieldsOfAFormWithASectionAreKept) {
  RecordingAppSettings app;
  app.WriteSettingString("PDLDialog", "FormInput00", "12.5");
  app.WriteSettingString("PDLDialog", "FormInput01", "stale");
  app.WriteSettingInt("PDLDialog", "ComboInput01", 2);

  EXPECT_EQ(RememberedFieldText(app, "PDLDialog", 0, true, "1"), "12.5");
  EXPECT_EQ(RememberedFieldText(app, "PDLDialog", 1, false, "typed"), "typed") << "field not remembered";
  EXPECT_EQ(RememberedFieldText(app, "PDLDialog", 2, true, "preset"), "preset") << "nothing stored yet";
  EXPECT_EQ(RememberedFieldText(app, "", 0, true, "preset"), "preset") << "no section";
  EXPECT_EQ(RememberedComboSelection(app, "PDLDialog", 1, 0), 2);
  EXPECT_EQ(RememberedComboSelection(app, "PDLDialog", 0, 3), 0) << "a section without a value starts at row 0";
  EXPECT_EQ(RememberedComboSelection(app, "", 0, 3), 3);

  RememberFieldText(app, "PDLDialog", 0, true, "13");
  RememberFieldText(app, "PDLDialog", 1, false, "typed");
  RememberFieldText(app, "", 2, true, "lost");
  RememberComboSelection(app, "PDLDialog", 0, -1);
  RememberComboSelection(app, "", 1, 1);
  EXPECT_EQ(app.GetSettingString("PDLDialog", "FormInput00", ""), "13");
  EXPECT_EQ(app.GetSettingString("PDLDialog", "FormInput01", ""), "stale");
  EXPECT_EQ(app.GetSettingInt("PDLDialog", "ComboInput00", 9), -1);
  EXPECT_EQ(app.GetSettingNames(""), Strings{});
}

TEST(NeverAgainBox, ButtonsFollowTheStyleBitsOneByOne) {
  struct Case {
    const char* what;
    unsigned style;
    int helpId;
    std::array<int, 3> ids;
    std::array<std::string, 3> texts;
    int defaultButton;
  };
  const Case cases[] = {
      {"OK only", MB_OK, -1, {-1, -1, IDOK}, {"NONE", "NONE", "OK"}, 2},
      {"OK/Cancel", MB_OKCANCEL, -1, {-1, IDOK, IDCANCEL}, {"NONE", "OK", "Cancel"}, 1},
      {"OK/Cancel, second default", MB_OKCANCEL | MB_DEFBUTTON2, -1, {-1, IDOK, IDCANCEL}, {"NONE", "OK", "Cancel"}, 2},
      {"yes/no", MB_YESNO | MB_ICONQUESTION, -1, {-1, IDYES, IDNO}, {"NONE", "Yes", "No"}, 1},
      {"yes/no/cancel tests bit 1", MB_YESNOCANCEL, -1, {-1, IDOK, IDCANCEL}, {"NONE", "OK", "Cancel"}, 1},
      {"retry/cancel tests bit 4", MB_RETRYCANCEL, -1, {-1, IDYES, IDNO}, {"NONE", "Yes", "No"}, 1},
      {"OK with help", MB_OK, 10, {-1, IDOK, IDHELP}, {"NONE", "OK", "Help"}, 1},
      {"yes/no with help", MB_YESNO | MB_DEFBUTTON2, 0, {IDYES, IDNO, IDHELP}, {"Yes", "No", "Help"}, 1},
  };
  for (const Case& c : cases) {
    NeverAgainButtons b = NeverAgainButtonsForStyle(c.style, c.helpId);
    EXPECT_EQ(b.ids, c.ids) << c.what;
    EXPECT_EQ(b.texts, c.texts) << c.what;
    EXPECT_EQ(b.defaultButton, c.defaultButton) << c.what;
    EXPECT_EQ(b.helpId, c.helpId < 0 ? -1 : c.helpId) << c.what;
  }
}

TEST(NeverAgainBox, AnswersAreKeptUnderTheirKeyAndNeverUnderAnEmptyOne) {
  RecordingAppSettings app;
  EXPECT_FALSE(IsAnswerRemembered(app, "Overwrite"));
  EXPECT_EQ(RememberedAnswer(app, "Overwrite", IDYES), IDYES) << "a missing answer gives the default button";

  RememberAnswer(app, "Overwrite", IDNO);
  RememberNeverAgain(app, "Overwrite", 1);
  EXPECT_TRUE(IsAnswerRemembered(app, "Overwrite"));
  EXPECT_EQ(RememberedAnswer(app, "Overwrite", IDYES), IDNO);
  EXPECT_EQ(app.GetSettingInt(kDontAskAgainSection, "OverwriteKey", 0), IDNO);
  EXPECT_EQ(app.GetSettingInt(kDontAskAgainSection, "OverwriteFlag", 0), 1);

  // A keyless box would share one answer with every other keyless box.
  RememberAnswer(app, "", IDNO);
  RememberNeverAgain(app, "", 1);
  EXPECT_EQ(app.GetSettingNames(kDontAskAgainSection), (Strings{"OverwriteFlag", "OverwriteKey"}));
  app.WriteSettingInt(kDontAskAgainSection, "Flag", 1);
  app.WriteSettingInt(kDontAskAgainSection, "Key", IDNO);
  EXPECT_FALSE(IsAnswerRemembered(app, ""));
  EXPECT_EQ(RememberedAnswer(app, "", IDYES), IDYES);
}

TEST(PromptMessageBox, StylesGiveTheirButtonsDefaultAndCloseAnswer) {
  struct Case {
    unsigned flags;
    std::vector<int> ids;
    int defaultIndex;
    int closeAnswer;
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, 0, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, 1, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, 2, IDABORT},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, 0, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, 0, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, 0, IDCANCEL},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, 1, IDCANCEL},
      {0xB, {IDOK}, 0, IDOK},
  };
  for (const Case& c : cases) {
    MessageBoxLayout layout = MessageBoxLayoutForFlags(c.flags);
    std::vector<int> ids;
    for (const MessageBoxButton& b : layout.buttons) ids.push_back(b.id);
    EXPECT_EQ(ids, c.ids) << std::hex << c.flags;
    EXPECT_EQ(layout.defaultIndex, c.defaultIndex) << std::hex << c.flags;
    EXPECT_EQ(layout.closeAnswer, c.closeAnswer) << std::hex << c.flags;
  }
  EXPECT_EQ(MessageBoxIconForFlags(MB_ICONERROR | MB_YESNO), MessageBoxIcon::Error);
  EXPECT_EQ(MessageBoxIconForFlags(MB_ICONQUESTION), MessageBoxIcon::Question);
  EXPECT_EQ(MessageBoxIconForFlags(MB_ICONWARNING), MessageBoxIcon::Warning);
  EXPECT_EQ(MessageBoxIconForFlags(MB_ICONINFORMATION), MessageBoxIcon::Information);
  EXPECT_EQ(MessageBoxIconForFlags(MB_OK), MessageBoxIcon::None);
  EXPECT_EQ(MessageBoxIconForFlags(0x70), MessageBoxIcon::None);
}

TEST(FileFilters, BarListsBecomeNameFilters) {
  struct Case {
    const char* filter;
    Strings names;
  };
  const Case cases[] = {
      {"Measurements|*.tvb||", {"Measurements (*.tvb)"}},
      {"Text (*.txt;*.csv)|*.txt;*.csv|All Files (*.*)|*.*||", {"Text (*.txt *.csv)", "All Files (*)"}},
      {"Images|*.png; *.jpg", {"Images (*.png *.jpg)"}},
      {"No patterns||Data|*.dat||", {}},
      {"Broken|", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FileDialogNameFilters(c.filter), c.names) << c.filter;
}

TEST(FileFilters, APatternIsNoFileNameToWrite) {
  struct Case {
    const char* path;
    bool wildcard;
  };
  for (const Case& c : {
           Case{"/d/*.csv", true},
           Case{"*.csv", true},
           Case{"/d/run?.csv", true},
           Case{"/d*/run1.csv", false},  // a folder's name is the user's business
           Case{"/d/run1.csv", false},
           Case{"", false},
       })
    EXPECT_EQ(HasWildcardName(c.path), c.wildcard) << c.path;
}

TEST(WarningStack, NewWarningsStandAboveTheHighestOpenOne) {
  EXPECT_EQ(NextWarningIndex({}), 1);
  EXPECT_EQ(NextWarningIndex({1, 2, 3}), 4);
  EXPECT_EQ(NextWarningIndex({3}), 4) << "the first two closed, the third still open";

  const int height = 80, width = 300;
  for (int index = 1; index <= 3; ++index) {
    ScreenPoint at = WarningPlacement(0, 0, 1920, 1040, width, height, index);
    EXPECT_EQ(at.x, 1620);
    EXPECT_EQ(at.y, 1040 - index * height - 25) << index;
  }
  ScreenPoint shifted = WarningPlacement(1920, 30, 1280, 994, width, height, 1);
  EXPECT_EQ(shifted.x, 1920 + 1280 - width);
  EXPECT_EQ(shifted.y, 30 + 994 - height - 25);
}

TEST(ProgressText, PercentagesAreTruncatedAndTheBarStaysInRange) {
  EXPECT_EQ(PercentText(TruncatePercent(99.9)), "99%");
  EXPECT_EQ(TruncatePercent(-0.5), 0);
  EXPECT_EQ(TruncatePercent(std::nan("")), 0);
  EXPECT_EQ(TruncatePercent(1e12), INT_MAX);
  EXPECT_EQ(PercentText(150), "150%");
  EXPECT_EQ(ProgressBarPosition(150), 100);
  EXPECT_EQ(ProgressBarPosition(-5), 0);
  EXPECT_EQ(ProgressBarPosition(42), 42);
}
