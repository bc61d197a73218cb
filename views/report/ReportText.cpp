#include "ReportText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace travo::report {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The Windows-1252 byte of a code point in 0x80..0x9F's range of specials.
int SpecialCp1252(char32_t cp) {
  static constexpr char32_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp) return 0x80 + i;
  return -1;
}

}  // namespace

double ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  std::string_view number = text.substr(start, i - start);
  const bool negative = number.front() == '-';
  if (number.front() == '+' || negative) number.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Too large saturates, too small is 0: which one, the exponent tells.
    const size_t e = number.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::max();
  } else if (ec != std::errc()) {
    return 0.0;
  }
  return negative ? -value : value;
}

FormatKind ClassifyFormat(std::string_view format) {
  FormatKind kind = FormatKind::None;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    if (kind != FormatKind::None) return FormatKind::Bad;
    size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ #0", format[j]) && format[j] != '\0') ++j;
    // Widths and precisions stay small, as travo::FormatNumber asks.
    size_t digits = 0;
    while (j < format.size() && IsDigit(format[j])) ++j, ++digits;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && IsDigit(format[j])) ++j, ++digits;
    }
    if (digits > 4) return FormatKind::Bad;
    while (j < format.size() && format[j] != '\0' && std::strchr("hlLqjzt", format[j])) ++j;
    if (j >= format.size() || format[j] == '\0') return FormatKind::Bad;
    if (std::strchr("diouxX", format[j]))
      kind = FormatKind::Int;
    else if (std::strchr("eEfFgGaA", format[j]))
      kind = FormatKind::Double;
    else
      return FormatKind::Bad;
    i = j;
  }
  return kind;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    bool valid = length != 0 && i + static_cast<size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += static_cast<char>(c);  // not UTF-8: a Windows-1252 byte already
      ++i;
      continue;
    }
    i += static_cast<size_t>(length);
    if (cp >= 0xA0 && cp <= 0xFF) {
      out += static_cast<char>(cp);
    } else if (int special = SpecialCp1252(cp); special >= 0) {
      out += static_cast<char>(special);
    } else {
      out += '?';
    }
  }
  return out;
}

std::string FileNamePart(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace travo::report
