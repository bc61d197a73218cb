/*
 * Turns style bits, "|" lists, settings and numbers into plain values that a dialog can apply, so
 * these decisions need no widget. The functions hold no state between calls; what lasts goes
 * through the IAppSettings passed in. There the functions work in pairs: one reads a value when a
 * dialog starts, its partner writes it back under the same section and key, so a key changed on
 * one side loses the saved value. The remaining functions depend on their arguments alone and map
 * odd input to a defined result.
 */
#include "DialogLogic.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Format.h"
#include "PromptHost.h"
#include "services/AppSettings.h"

namespace travo {

std::vector<std::string> SplitComboItems(const std::string& items) {
  std::vector<std::string> entries;
  size_t start = 0;
  // For "a|" the bar leaves start at 2, the size, so the loop ends with just "a"; an empty string
  // never enters it and gives no entries.
  while (start < items.size()) {
    size_t bar = items.find('|', start);
    if (bar == std::string::npos) {
      entries.push_back(items.substr(start));
      break;
    }
    entries.push_back(items.substr(start, bar - start));
    start = bar + 1;
  }
  return entries;
}

// Rows run from 0 to count - 1, so index == count is already out, and a count of 0 gives -1 for
// any index.
int ValidSelection(int index, int count) { return index >= 0 && index < count ? index : -1; }

// Two digits are a minimum: 7 gives "FormInput07", 123 gives "FormInput123". The key holds the
// position only, so reordering a form's fields hands saved texts to other fields.
std::string FormInputKey(int index) { return StrFormat("FormInput%02d", index); }
std::string ComboInputKey(int index) { return StrFormat("ComboInput%02d", index); }

std::string RememberedFieldText(IAppSettings& settings, const std::string& section, int index, bool remembered,
                                const std::string& current) {
  if (section.empty() || !remembered) return current;
  return settings.GetSettingString(section, FormInputKey(index), current);
}

int RememberedComboSelection(IAppSettings& settings, const std::string& section, int index, int preset) {
  if (section.empty()) return preset;
  // Once there is a section, the preset plays no part: with nothing stored the form starts on row
  // 0.
  return settings.GetSettingInt(section, ComboInputKey(index), 0);
}

void RememberFieldText(IAppSettings& settings, const std::string& section, int index, bool remembered,
                       const std::string& text) {
  if (!section.empty() && remembered) settings.WriteSettingString(section, FormInputKey(index), text);
}

void RememberComboSelection(IAppSettings& settings, const std::string& section, int index, int selection) {
  if (!section.empty()) settings.WriteSettingInt(section, ComboInputKey(index), selection);
}

// ---------------------------------------------------------------------------

NeverAgainButtons NeverAgainButtonsForStyle(unsigned style, int helpId) {
  NeverAgainButtons b;
  auto set = [&b](int slot, const char* text, int id) {
    b.texts[slot] = text;
    b.ids[slot] = id;
  };
  // The bits are tested one by one, so a yes/no/cancel style (3) gives
  // OK/Cancel and a retry/cancel style (5) gives Yes/No; callers rely on
  // exactly these answers.
  if (style & 4u) {
    set(1, "Yes", IDYES);
    set(2, "No", IDNO);
    b.defaultButton = (style & MB_DEFBUTTON2) ? 2 : 1;
  } else if (style & 1u) {
    set(1, "OK", IDOK);
    set(2, "Cancel", IDCANCEL);
    b.defaultButton = (style & MB_DEFBUTTON2) ? 2 : 1;
  } else {
    set(2, "OK", IDOK);
    b.defaultButton = 2;
  }
  // Slot 0 is still free in all three cases above, so the move overwrites no button. The copies
  // must run from left to right, or slot 1 would be lost before slot 0 takes it. With OK alone, OK
  // goes from slot 2 to 1, slot 0 stays hidden with id -1, and the default drops from 2 to 1 to
  // stay on OK.
  if (helpId >= 0 || (style & MB_HELP) != 0) {
    b.ids[0] = b.ids[1];
    b.texts[0] = b.texts[1];
    b.ids[1] = b.ids[2];
    b.texts[1] = b.texts[2];
    set(2, "Help", IDHELP);
    b.helpId = helpId;
    b.defaultButton -= 1;
  }
  return b;
}

bool IsAnswerRemembered(IAppSettings& settings, const std::string& key) {
  if (key.empty()) return false;
  // The flag and the answer are separate entries, key + "Flag" and key + "Key". A missing flag
  // reads as 0, so a box that was never silenced is still shown.
  return settings.GetSettingInt(kDontAskAgainSection, key + "Flag", 0) != 0;
}

int RememberedAnswer(IAppSettings& settings, const std::string& key, int defaultId) {
  if (key.empty()) return defaultId;
  return settings.GetSettingInt(kDontAskAgainSection, key + "Key", defaultId);
}

void RememberAnswer(IAppSettings& settings, const std::string& key, int buttonId) {
  if (!key.empty()) settings.WriteSettingInt(kDontAskAgainSection, key + "Key", buttonId);
}

void RememberNeverAgain(IAppSettings& settings, const std::string& key, int neverAgain) {
  if (!key.empty()) settings.WriteSettingInt(kDontAskAgainSection, key + "Flag", neverAgain);
}

// ---------------------------------------------------------------------------

MessageBoxLayout MessageBoxLayoutForFlags(unsigned flags) {
  MessageBoxLayout layout;
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
      layout.buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
      break;
    case MB_ABORTRETRYIGNORE:
      layout.buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
      break;
    case MB_YESNOCANCEL:
      layout.buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
      break;
    case MB_YESNO:
      layout.buttons = {{IDYES, "Yes"}, {IDNO, "No"}};
      break;
    case MB_RETRYCANCEL:
      layout.buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
      break;
    case MB_CANCELTRYCONTINUE:
      layout.buttons = {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}};
      break;
    default:
      layout.buttons = {{IDOK, "OK"}};
      break;
  }
  // The default-button bits shifted down by 8 give a zero-based index: MB_DEFBUTTON2 (0x100) gives
  // 1. MB_DEFBUTTON3 gives 2, which a two-button box does not have, so the first button is used
  // instead.
  int wanted = static_cast<int>((flags & MB_DEFMASK) >> 8);
  layout.defaultIndex = wanted < static_cast<int>(layout.buttons.size()) ? wanted : 0;
  layout.closeAnswer = ClosedMessageBoxAnswer(flags);
  return layout;
}

MessageBoxIcon MessageBoxIconForFlags(unsigned flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
      return MessageBoxIcon::Error;
    case MB_ICONQUESTION:
      return MessageBoxIcon::Question;
    case MB_ICONEXCLAMATION:
      return MessageBoxIcon::Warning;
    case MB_ICONASTERISK:
      return MessageBoxIcon::Information;
    default:
      return MessageBoxIcon::None;
  }
}

// ---------------------------------------------------------------------------

bool HasWildcardName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.find_first_of("*?", slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

std::vector<std::string> FileDialogNameFilters(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= keeps the empty part after a final "|". "All|*.*||" splits into "All", "*.*", "" and
  // "", and the empty second pair then stops the loop below.
  while (start <= filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string::npos) bar = filter.size();
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<std::string> result;
  // Parts are taken in pairs, so a last description without patterns is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string description = parts[i];
    const std::string& patterns = parts[i + 1];
    if (description.empty() || patterns.empty()) break;  // "||" ends the list
    std::string qtPatterns;
    size_t p = 0;
    while (p <= patterns.size()) {
      size_t semi = patterns.find(';', p);
      if (semi == std::string::npos) semi = patterns.size();
      std::string one = patterns.substr(p, semi - p);
      while (!one.empty() && one.front() == ' ') one.erase(0, 1);
      while (!one.empty() && one.back() == ' ') one.pop_back();
      if (one == "*.*") one = "*";
      if (!one.empty()) qtPatterns += (qtPatterns.empty() ? "" : " ") + one;
      p = semi + 1;
    }
    // Patterns of only blanks or semicolons, such as " ; ", skip this one filter, while an empty
    // part ends the whole list.
    if (qtPatterns.empty()) continue;
    // The list reads its patterns from the last "(...)", so a description's
    // own pattern text is replaced rather than doubled.
    if (!description.empty() && description.back() == ')') {
      size_t open = description.rfind('(');
      if (open != std::string::npos) description.erase(open);
    }
    while (!description.empty() && description.back() == ' ') description.pop_back();
    result.push_back(description + " (" + qtPatterns + ")");
  }
  return result;
}

// ---------------------------------------------------------------------------

int NextWarningIndex(const std::vector<int>& openIndices) {
  int highest = 0;
  for (int index : openIndices) highest = std::max(highest, index);
  // Gaps are not reused: with 1 and 3 open the next is 4, so a new pop-up never lands on an open
  // one's index.
  return highest + 1;
}

ScreenPoint WarningPlacement(int areaX, int areaY, int areaWidth, int areaHeight, int width, int height, int index) {
  // The origin of the work area is added, so that a panel on the left or
  // top, or a second screen, does not push the pop-up off the area.
  return {areaX + areaWidth - width, areaY + areaHeight - index * height - 25};
}

std::string PercentText(int percent) { return StrFormat("%d%%", percent); }

int TruncatePercent(double percent) {
  // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for NaN and for values outside the int range.
  if (std::isnan(percent)) return 0;
  if (percent >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (percent <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(percent);
}

// Only the bar is limited: for 150 it stands at 100, while PercentText still gives "150%".
int ProgressBarPosition(int percent) { return std::clamp(percent, 0, 100); }

}  // namespace travo
