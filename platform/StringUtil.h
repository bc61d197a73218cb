// Small ASCII string helpers shared by the text readers of every layer.
#pragma once

#include <cctype>
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace travo {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text without blanks and tabs at either end.
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when only the case of ASCII letters differs (names, keys, extensions).
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// True when `text` begins with `prefix`, ignoring the case of ASCII letters.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// The text with its ASCII letters in lower case (extensions, keys).
inline std::string ToLowerAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// The number at the start of `text`, after white space and an optional "+";
// the decimal point is always '.'. Empty when no number stands there.
inline std::optional<double> ParseLeadingNumber(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  if (start < text.size() && text[start] == '+') ++start;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  (void)end;
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// The leading integer of the text as atoi and "%d" read it (blanks, sign,
// digits); 0 when there is none. Values beyond the int range are clamped.
inline int ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace travo
