#include "ReportSettings.h"

#include <mutex>

#include "PropertyList.h"
#include "services/AppDevices.h"
#include "services/AppSettings.h"

namespace {

std::string SettingsPath(const char* path) {
  if (path) return path;
  return travo::AppDevices().GetCommonDataFolder() + "ReportSettings.cfg";
}

}  // namespace

CPropertyList& g_ReportSettings() {
  static CPropertyList settings;
  return settings;
}

int SaveReportSettings(const char* path) { return g_ReportSettings().SaveXml(SettingsPath(path)); }

int LoadReportSettings(const char* path) { return g_ReportSettings().LoadXml(SettingsPath(path)); }

void RegisterReportSettingsHook() {
  static std::once_flag once;
  std::call_once(once, [] {
    travo::SetReportSettingsHooks([] { return LoadReportSettings(nullptr); },
                                  [] { return SaveReportSettings(nullptr); });
  });
}
