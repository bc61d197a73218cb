/*
 * Turns printf-style formats and numbers into strings. The variadic function hands its arguments
 * to the va_list one, and PlainNumber tries decimal counts through it until the text reads back as
 * the value. FormatNumber takes another path: it has the format classified and rebuilt first, then
 * prints the number as the type that fits the one directive found.
 */
#include "Format.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PlainNumber.h"

namespace travo {

std::string StrFormatV(const char* fmt, va_list args) {
  if (!fmt) return {};
  // Most texts are short: try a stack buffer first and format a second time
  // only when the result does not fit.
  char small[256];
  va_list first;
  // vsnprintf uses up the list it is given, so each pass works on its own copy of args.
  va_copy(first, args);
  int length = std::vsnprintf(small, sizeof small, fmt, first);
  va_end(first);
  if (length < 0) return {};
  // length leaves out the closing zero: 255 characters still fit the 256 bytes, 256 need the
  // second pass.
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));

  std::string result(static_cast<size_t>(length), '\0');
  va_list second;
  va_copy(second, args);
  int written = std::vsnprintf(result.data(), result.size() + 1, fmt, second);
  va_end(second);
  if (written != length) return {};
  return result;
}

std::string StrFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string result = StrFormatV(fmt, args);
  va_end(args);
  return result;
}

std::string PlainNumber(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return StrFormat("%g", value);
  // A value that is a float (a rate an instrument took) needs only the
  // digits that give that float back: 0.998f is "0.998", not the
  // 0.998000026 its double holds. Any other value is given back exactly, as
  // far as nine decimals go.
  const bool isFloat = static_cast<double>(static_cast<float>(value)) == value;
  const double tolerance = std::max(std::fabs(value) * 1e-12, 1e-12);
  std::string text;
  for (int decimals = 0; decimals <= 9; ++decimals) {
    text = StrFormat("%.*f", decimals, value);
    const double back = std::strtod(text.c_str(), nullptr);
    if (isFloat ? static_cast<float>(back) == static_cast<float>(value) : std::fabs(back - value) <= tolerance) break;
  }
  // Without a point the zeros belong to the number: 100 must not become 1. When no decimal count
  // matches, as for -1e-10, the text arrives as -0.000000000, is cut to -0 and leaves as 0.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

NumberFormatKind ClassifyNumberFormat(std::string_view format, std::string* printable) {
  using Kind = NumberFormatKind;
  Kind kind = Kind::None;
  std::string safe;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      safe += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      safe += "%%";
      ++i;
      continue;
    }
    if (kind != Kind::None) return Kind::Bad;
    size_t j = i + 1;
    std::string directive = "%";
    while (j < format.size() && std::strchr("-+ #0", format[j])) directive += format[j++];
    size_t digits = 0;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) directive += format[j++], ++digits;
    if (j < format.size() && format[j] == '.') {
      directive += format[j++];
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
        directive += format[j++], ++digits;
    }
    while (j < format.size() && std::strchr("hlLqjzt", format[j])) ++j;  // the argument type is ours to choose
    // Width and precision digits count together: %10.3f has 3 and passes, %123.45f has 5 and is
    // refused.
    if (j >= format.size() || digits > 4) return Kind::Bad;
    char conv = format[j];
    if (std::strchr("diouxX", conv)) {
      kind = Kind::Int;
    } else if (std::strchr("eEfFgGaA", conv)) {
      kind = Kind::Double;
    } else {
      return Kind::Bad;
    }
    safe += directive + conv;
    i = j;
  }
  // Reached for every result but Bad, which leaves the caller's string as it was.
  if (printable) *printable = std::move(safe);
  return kind;
}

std::string FormatNumber(const std::string& format, double value) {
  using Kind = NumberFormatKind;
  std::string safe;
  Kind kind = ClassifyNumberFormat(format, &safe);
  if (kind == Kind::None || kind == Kind::Bad) {
    safe = "%g";
    kind = Kind::Double;
  }

  int whole = 0;
  // Converting a NaN or a double outside int's range is undefined in C++. So 3e9 is clamped and
  // prints 2147483647 under %d, and a NaN prints 0.
  if (kind == Kind::Int && !std::isnan(value))
    whole = static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
  auto print = [&](char* out, size_t size) {
    return kind == Kind::Int ? std::snprintf(out, size, safe.c_str(), whole)
                             : std::snprintf(out, size, safe.c_str(), value);
  };
  // Measures first: 2.25 under %.1f needs 3 characters, so 4 bytes are taken and the closing zero
  // is cut off again.
  int n = print(nullptr, 0);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  print(out.data(), out.size());
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace travo
