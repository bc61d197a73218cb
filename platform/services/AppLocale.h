// The user's number format as the text exports write it.
//
// Without an application object the decimal separator is '.'. Tests install
// a RecordingAppLocale (ScopedAppLocale) to choose another.
#pragma once

#include <atomic>

#include "services/ScopedService.h"

namespace travo {

class IAppLocale {
 public:
  virtual ~IAppLocale() = default;

  virtual char GetDecimalSeparator() = 0;
  // "," unless the decimal separator is a comma, then ";".
  virtual char GetListSeparator() = 0;
};

IAppLocale& AppLocale();
// Installs the locale; null restores the quiet default. The caller keeps the
// object alive while it is installed.
void SetAppLocale(IAppLocale* locale);
using ScopedAppLocale = ScopedService<IAppLocale, AppLocale, SetAppLocale>;

class QuietAppLocale : public IAppLocale {
 public:
  char GetDecimalSeparator() override { return '.'; }
  char GetListSeparator() override { return GetDecimalSeparator() == ',' ? ';' : ','; }
};

// For tests: the decimal separator is set by the test ('.' by default); the
// list separator follows it.
class RecordingAppLocale : public QuietAppLocale {
 public:
  char GetDecimalSeparator() override { return m_decimal.load(); }
  void SetDecimalSeparator(char separator) { m_decimal = separator; }

 private:
  std::atomic<char> m_decimal{'.'};
};

}  // namespace travo
