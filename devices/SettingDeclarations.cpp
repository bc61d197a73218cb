#include "SettingDeclarations.h"

#include <cmath>

#include "Format.h"
#include "StreamPrimitives.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

namespace travo::setting {

std::string Fixed3(double value) { return StrFormat("%.3f", value); }

std::string WholeText(double value) { return StrFormat("%d", static_cast<int>(value)); }

std::string Shortest9(double value) { return StrFormat("%.9g", value); }

void SaveStored(const std::string& section, const StoredKey& stored, double value) {
  const std::string key(stored.key);
  if (StoredWhole(*stored.setting))
    AppSettings().WriteSettingInt(section, key, static_cast<int>(value));
  else
    AppSettings().WriteSettingDouble(section, key, value);
}

double LoadStored(const std::string& section, const StoredKey& stored, double held) {
  const Declared& setting = *stored.setting;
  const std::string key(stored.key);
  const double fallback = stored.fallback == kHeldDefault ? held : stored.fallback;
  IAppSettings& store = AppSettings();
  const double value = store.GetSettingDouble(section, key, fallback);
  // Judged by its text; a value kept as a number (no text) by its value.
  std::string storedText = store.GetSettingString(section, key, "");
  if (storedText.empty()) storedText = StrFormat("%.17g", value);
  double number = 0.0;
  if (ParseWholeNumber(storedText, number) && std::isfinite(value)) {
    // An integer key reads as the store reads integers (a fraction cut
    // towards 0, a number too large held at the int's limit).
    if (StoredWhole(setting)) return store.GetSettingInt(section, key, static_cast<int>(fallback));
    return value;
  }
  // A text edited by hand that is no finite number: the setting keeps its
  // default, and the user is told.
  const std::string text =
      StrFormat("%s has been changed to %s. Reason: the stored value %s is not one it takes",
                std::string(setting.name).c_str(), StrFormat("%.12g", fallback).c_str(), storedText.c_str());
  AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
  AppStatus().SetStatusMessage(text);
  return fallback;
}

}  // namespace travo::setting
