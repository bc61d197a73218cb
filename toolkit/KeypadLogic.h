// What the on-screen keypads decide, without widgets: the decimals of a
// display format, the digit cursor of the number keypad (the power of ten
// the arrow keys change: 0 units, 1 tens, -1 tenths), the character that
// shows it and the sign toggle.
#pragma once

#include <string>

namespace travo {

// The decimal number after the first '.' of `format`; 0 without a '.' or
// without digits after it ("%.3lf" 3, "%d" 0).
int KeypadDecimals(const std::string& format);
// The position of the first '.' in `text`, else its length.
int KeypadIntegerDigits(const std::string& text);
// Left arrow: one digit up, but below the number of integer digits.
int KeypadCursorLeft(int cursor, const std::string& text);
// Right arrow: one digit down, but not below -decimals.
int KeypadCursorRight(int cursor, int decimals);
// The index of the character that stands for the digit cursor in `text`
// (the decimal point skipped); -1 when there is none.
int KeypadHighlightPosition(const std::string& text, int cursor);
// "+x" becomes "-x", "-x" becomes "+x", anything else gets a "-" in front.
std::string KeypadToggleSign(const std::string& text);

}  // namespace travo
