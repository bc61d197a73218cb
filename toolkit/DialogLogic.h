// What the toolkit's dialogs decide, without a widget: splitting "|" lists,
// remembered form values and answers, the buttons of a message box, file
// filters, the stacking of warning pop-ups and the progress text.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace travo {

class IAppSettings;

// --- Input forms

// The entries of a "|"-separated list: "a||b" has an empty middle entry, a
// leading "|" an empty first entry, one trailing "|" adds no empty entry.
std::vector<std::string> SplitComboItems(const std::string& items);

// `index` when it names one of `count` rows, else -1 (nothing selected).
int ValidSelection(int index, int count);

// Names of the remembered values of form field / combo `index`.
std::string FormInputKey(int index);   // "FormInput%02d"
std::string ComboInputKey(int index);  // "ComboInput%02d"

// The text a form field starts with: the remembered one when the form has a
// profile section and the field is remembered, else `current`.
std::string RememberedFieldText(IAppSettings& settings, const std::string& section, int index, bool remembered,
                                const std::string& current);
// The row a form combo starts with: the remembered one (0 when none) when
// the form has a profile section, else `preset`.
int RememberedComboSelection(IAppSettings& settings, const std::string& section, int index, int preset);
// Keep what was entered at OK, under the same rules.
void RememberFieldText(IAppSettings& settings, const std::string& section, int index, bool remembered,
                       const std::string& text);
void RememberComboSelection(IAppSettings& settings, const std::string& section, int index, int selection);

// --- Message boxes with "Don't ask me again"

inline constexpr char kDontAskAgainSection[] = "DontAskAgain";
// Context-help ids of dialogs are offset by this base.
inline constexpr int kHelpIdBase = 196608;

// The three buttons of a do-not-ask-again box, left to right; an id < 0
// hides its button.
struct NeverAgainButtons {
  std::array<int, 3> ids{-1, -1, -1};
  std::array<std::string, 3> texts{"NONE", "NONE", "NONE"};
  int defaultButton = 0;  // 0, 1 or 2
  int helpId = -1;        // the Help button's topic less kHelpIdBase
};

// The buttons for a message-box style: value 4 set gives Yes/No, else value
// 1 set gives OK/Cancel, else OK alone; a help id >= 0, or the Help style bit
// (MB_HELP) with any id, moves them one place left and puts Help on the
// right. With the bit an id below 0 reaches a topic under kHelpIdBase.
NeverAgainButtons NeverAgainButtonsForStyle(unsigned style, int helpId);

// A remembered answer is kept under a non-empty key only: an empty key
// would make every keyless box share one answer.
bool IsAnswerRemembered(IAppSettings& settings, const std::string& key);
int RememberedAnswer(IAppSettings& settings, const std::string& key, int defaultId);
void RememberAnswer(IAppSettings& settings, const std::string& key, int buttonId);
void RememberNeverAgain(IAppSettings& settings, const std::string& key, int neverAgain);

// --- Plain message boxes of the prompt host

struct MessageBoxButton {
  int id;
  const char* text;
};

struct MessageBoxLayout {
  std::vector<MessageBoxButton> buttons;
  int defaultIndex = 0;  // into buttons
  int closeAnswer = 0;   // the answer when the box is closed without a button
};

// The buttons of an MB_* style, left to right, its default button and the
// answer of Escape or the window's close button.
MessageBoxLayout MessageBoxLayoutForFlags(unsigned flags);

enum class MessageBoxIcon { None, Error, Question, Warning, Information };
MessageBoxIcon MessageBoxIconForFlags(unsigned flags);

// --- File dialogs

// "Text (*.txt)|*.txt;*.csv|All|*.*||" as name filters "Text (*.txt *.csv)",
// "All (*)": "*.*" matches every file, and a description's own
// "(...)" is replaced by the patterns. An empty part ("||") ends the list.
std::vector<std::string> FileDialogNameFilters(const std::string& filter);

// True when the file name of `path` (the part after the last '/') holds a
// wildcard ('*' or '?'): a pattern such as "*.csv", which a save dialog
// must not take for the name of a file to write.
bool HasWildcardName(const std::string& path);
// What a save dialog says when it refuses such a name.
inline constexpr const char* kWildcardNameRefused =
    "A file name cannot contain * or ?. Please type the name of the file to write.";

// --- Warning pop-ups and progress

// The stacking index of a new warning: one above the highest open one, 1
// when none is open.
int NextWarningIndex(const std::vector<int>& openIndices);

struct ScreenPoint {
  int x = 0;
  int y = 0;
};
// The top left corner of warning number `index` (from 1) of the given size:
// at the right edge of the work area, `index` heights plus 25 pixels above
// its bottom.
ScreenPoint WarningPlacement(int areaX, int areaY, int areaWidth, int areaHeight, int width, int height, int index);

// "%d%%" of the percentage.
std::string PercentText(int percent);
// The whole percentage of a double, truncated (99.9 gives 99), saturated;
// NaN gives 0.
int TruncatePercent(double percent);
// The bar position of a percentage, inside the bar's range 0 to 100.
int ProgressBarPosition(int percent);

}  // namespace travo
