// The program's one printf-style formatter. Messages, log lines and
// protocol texts keep the printf formats they were written with; this turns
// them into a std::string of whatever length the result needs.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace travo {

// Formats like printf. Never truncates. A format that the C library cannot
// render (an encoding error) gives an empty string.
std::string StrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The same over a va_list; `args` is left untouched (a copy is consumed).
std::string StrFormatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Formats one number through a display format that comes from a caller,
// a settings file or a dialog description. The format is checked first:
// exactly one integer or floating conversion with plain flags, width and
// precision, and the number is passed as the type that conversion expects.
// Anything else (no conversion, two conversions, "*", "%n", "%s", absurd
// widths) shows the number with "%g", so such a format can never read a
// missing argument or write through one.
std::string FormatNumber(const std::string& format, double value);

// The check FormatNumber makes: the kind of number the format takes, exactly
// one integer (d i o u x X) or one floating (e f g a, either case)
// conversion with plain flags, width and precision; Bad for anything else,
// None for a format without a conversion. `printable`, when given, receives
// the format without length modifiers (the argument type is the caller's).
enum class NumberFormatKind { None, Int, Double, Bad };
NumberFormatKind ClassifyNumberFormat(std::string_view format, std::string* printable = nullptr);

}  // namespace travo
