#include "ReportSettings.h"

#include "PropertyList.h"

CPropertyList& g_ReportSettings() {
  static CPropertyList settings;
  return settings;
}

int SaveReportSettings(const char*) { return 1; }
int LoadReportSettings(const char*) { return 1; }
void RegisterReportSettingsHook() {}
