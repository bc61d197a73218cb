#include "FiddockText.h"

#include <locale.h>

#include <clocale>
#include <cstdarg>
#include <vector>

#include "Format.h"

namespace travo::fiddock {
namespace {

FILE* g_traceStream = stderr;

// Switches the calling thread to the "C" locale while it lives.
class ScopedCLocale {
 public:
  ScopedCLocale() {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale != static_cast<locale_t>(nullptr)) m_old = uselocale(cLocale);
  }
  ~ScopedCLocale() {
    if (m_old != static_cast<locale_t>(nullptr)) uselocale(m_old);
  }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t m_old = static_cast<locale_t>(nullptr);
};

std::string VFormat(const char* fmt, va_list args) {
  ScopedCLocale cLocale;
  return travo::StrFormatV(fmt, args);
}

}  // namespace

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = VFormat(fmt, args);
  va_end(args);
  return text;
}

void Trace(const char* fmt, ...) {
  FILE* stream = g_traceStream;
  if (stream == nullptr) return;
  va_list args;
  va_start(args, fmt);
  const std::string text = VFormat(fmt, args);
  va_end(args);
  std::fputs(text.c_str(), stream);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stream);
}

void SetTraceStream(FILE* stream) { g_traceStream = stream; }

}  // namespace travo::fiddock
