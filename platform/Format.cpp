#include "Format.h"

#include <cstdio>

namespace travo {

std::string StrFormatV(const char* fmt, va_list args) {
  if (!fmt) return {};
  // Most texts are short: try a stack buffer first and format a second time
  // only when the result does not fit.
  char small[256];
  va_list first;
  va_copy(first, args);
  int length = std::vsnprintf(small, sizeof small, fmt, first);
  va_end(first);
  if (length < 0) return {};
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

}  // namespace travo
