#include "services/AppSettings.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

#include "StringUtil.h"

namespace travo {

namespace {
QuietAppSettings g_quiet;
ServiceSlot<IAppSettings> g_slot{&g_quiet};

int TruncateToInt(double value, int fallback) {
  if (std::isnan(value)) return fallback;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

std::string DoubleText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}
}  // namespace

IAppSettings& AppSettings() { return g_slot.Get(); }

namespace {
std::mutex g_reportHooksMutex;
std::function<int()> g_reportLoad, g_reportSave;
}  // namespace

void SetReportSettingsHooks(std::function<int()> load, std::function<int()> save) {
  std::lock_guard lock(g_reportHooksMutex);
  g_reportLoad = std::move(load);
  g_reportSave = std::move(save);
}

bool HasReportSettingsHooks() {
  std::lock_guard lock(g_reportHooksMutex);
  return g_reportLoad && g_reportSave;
}

int LoadReportSettingsFile() {
  std::function<int()> load;
  {
    std::lock_guard lock(g_reportHooksMutex);
    load = g_reportLoad;
  }
  return load ? load() : -1;
}

int SaveReportSettingsFile() {
  std::function<int()> save;
  {
    std::lock_guard lock(g_reportHooksMutex);
    save = g_reportSave;
  }
  return save ? save() : -1;
}
void SetAppSettings(IAppSettings* settings) { g_slot.Set(settings); }

bool EmulationModeSetting() { return AppSettings().GetSettingInt("Options", "EmulationMode", 0) != 0; }

std::string RecordingAppSettings::GetSettingString(const std::string& section, const std::string& key,
                                                   const std::string& defaultValue) {
  std::lock_guard lock(m_mutex);
  auto it = m_settings.find({section, key});
  return it == m_settings.end() ? defaultValue : it->second;
}

int RecordingAppSettings::GetSettingInt(const std::string& section, const std::string& key, int defaultValue) {
  std::optional<double> value = ParseLeadingNumber(GetSettingString(section, key, {}));
  return value ? TruncateToInt(*value, defaultValue) : defaultValue;
}

double RecordingAppSettings::GetSettingDouble(const std::string& section, const std::string& key, double defaultValue) {
  std::optional<double> value = ParseLeadingNumber(GetSettingString(section, key, {}));
  return value ? *value : defaultValue;
}

int RecordingAppSettings::WriteSettingString(const std::string& section, const std::string& key,
                                             const std::string& value) {
  std::lock_guard lock(m_mutex);
  m_settings[{section, key}] = value;
  return 1;
}

int RecordingAppSettings::WriteSettingInt(const std::string& section, const std::string& key, int value) {
  return WriteSettingString(section, key, std::to_string(value));
}

int RecordingAppSettings::WriteSettingDouble(const std::string& section, const std::string& key, double value) {
  return WriteSettingString(section, key, DoubleText(value));
}

std::vector<std::string> RecordingAppSettings::GetSettingNames(const std::string& section) {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  for (auto it = m_settings.lower_bound({section, std::string()}); it != m_settings.end() && it->first.first == section;
       ++it)
    names.push_back(it->first.second);
  return names;
}

}  // namespace travo
