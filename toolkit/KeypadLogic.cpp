// What the on-screen keypads decide.
#include "KeypadLogic.h"

#include <algorithm>

namespace travo {

int KeypadDecimals(const std::string& format) {
  const size_t dot = format.find('.');
  if (dot == std::string::npos) return 0;
  int decimals = 0;
  for (size_t i = dot + 1; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    decimals = decimals * 10 + (format[i] - '0');
    // No display shows more; a format from a file cannot push the cursor
    // further than a double has digits.
    if (decimals > 99) return 99;
  }
  return decimals;
}

int KeypadIntegerDigits(const std::string& text) {
  const size_t dot = text.find('.');
  return static_cast<int>(dot == std::string::npos ? text.size() : dot);
}

int KeypadCursorLeft(int cursor, const std::string& text) {
  const int digits = KeypadIntegerDigits(text);
  ++cursor;
  if (cursor >= digits) cursor = digits - 1;
  return cursor;
}

int KeypadCursorRight(int cursor, int decimals) { return std::max(cursor - 1, -decimals); }

int KeypadHighlightPosition(const std::string& text, int cursor) {
  const int digits = KeypadIntegerDigits(text);
  int position = digits - cursor - 1;
  if (cursor < 0) ++position;
  if (digits <= 0 || position < 0 || position + 1 > static_cast<int>(text.size())) return -1;
  return position;
}

std::string KeypadToggleSign(const std::string& text) {
  if (!text.empty() && text[0] == '+') return "-" + text.substr(1);
  if (!text.empty() && text[0] == '-') return "+" + text.substr(1);
  return "-" + text;
}

}  // namespace travo
