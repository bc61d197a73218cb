// The application's settings store as the lower layers read and write it.
//
// Without an application object every read gives its default and nothing is
// kept. Tests install a RecordingAppSettings (ScopedAppSettings), which keeps
// the values in memory.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "services/ScopedService.h"

namespace travo {

// A missing key gives the default. The empty section names the values that
// stand beside the sections at the top of the settings list (the command-list
// scripts keep their "Global/" variables there); GetSettingNames("") lists
// those values only.
class IAppSettings {
 public:
  virtual ~IAppSettings() = default;

  virtual std::string GetSettingString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) = 0;
  virtual int GetSettingInt(const std::string& section, const std::string& key, int defaultValue) = 0;
  virtual double GetSettingDouble(const std::string& section, const std::string& key, double defaultValue) = 0;
  virtual int WriteSettingString(const std::string& section, const std::string& key, const std::string& value) = 0;
  virtual int WriteSettingInt(const std::string& section, const std::string& key, int value) = 0;
  virtual int WriteSettingDouble(const std::string& section, const std::string& key, double value) = 0;
  // The names of the values stored in `section`; empty when it has none.
  virtual std::vector<std::string> GetSettingNames(const std::string& section) = 0;
};

IAppSettings& AppSettings();
// Installs the settings store; null restores the quiet default. The caller
// keeps the object alive while it is installed.
void SetAppSettings(IAppSettings* settings);
using ScopedAppSettings = ScopedService<IAppSettings, AppSettings, SetAppSettings>;

// The application's "EmulationMode" option ("Options"; off when missing).
bool EmulationModeSetting();

class QuietAppSettings : public IAppSettings {
 public:
  std::string GetSettingString(const std::string&, const std::string&, const std::string& defaultValue) override {
    return defaultValue;
  }
  int GetSettingInt(const std::string&, const std::string&, int defaultValue) override { return defaultValue; }
  double GetSettingDouble(const std::string&, const std::string&, double defaultValue) override { return defaultValue; }
  int WriteSettingString(const std::string&, const std::string&, const std::string&) override { return 1; }
  int WriteSettingInt(const std::string&, const std::string&, int) override { return 1; }
  int WriteSettingDouble(const std::string&, const std::string&, double) override { return 1; }
  std::vector<std::string> GetSettingNames(const std::string&) override { return {}; }
};

// For tests: keeps the values in memory. Strings as written; numbers are kept
// as text, an integer read of a fractional value truncates, and a value that
// is not a number reads as the default. Safe to use from several threads.
class RecordingAppSettings : public IAppSettings {
 public:
  std::string GetSettingString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) override;
  int GetSettingInt(const std::string& section, const std::string& key, int defaultValue) override;
  double GetSettingDouble(const std::string& section, const std::string& key, double defaultValue) override;
  int WriteSettingString(const std::string& section, const std::string& key, const std::string& value) override;
  int WriteSettingInt(const std::string& section, const std::string& key, int value) override;
  int WriteSettingDouble(const std::string& section, const std::string& key, double value) override;
  // In the order of the names.
  std::vector<std::string> GetSettingNames(const std::string& section) override;

 private:
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, std::string> m_settings;
};

// The report settings keep a file of their own, written by the report
// library above the application object. That library installs how the file
// is loaded and saved; the application's settings load and save call
// LoadReportSettingsFile / SaveReportSettingsFile. Without hooks (the quiet
// default) both do nothing and return -1. Empty functions remove the hooks.
void SetReportSettingsHooks(std::function<int()> load, std::function<int()> save);
bool HasReportSettingsHooks();
int LoadReportSettingsFile();
int SaveReportSettingsFile();

}  // namespace travo
