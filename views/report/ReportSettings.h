// The application-wide report settings: one property list for the whole run
// that holds the wizard's choices ("WhichDocuments", "TemplateFile",
// "MultipleDocs", "WhichTarget", "UserDialogVarNames"), the values typed for
// a template's user variables, the values that other parts of the program
// put there before they make a report, and the predefined values the PDF
// generator writes before every document ("Today", "SourceFilename",
// "DestFilename", "TotalPages").
//
// It is kept as property-list XML (root "Properties") in "ReportSettings.cfg"
// in the common data folder; the application's settings load and save reach
// it through the report settings hook (RegisterReportSettingsHook).
#pragma once

class CPropertyList;

// The one report settings list.
CPropertyList& g_ReportSettings();

// Write / read the list as property-list XML. A null path means
// "ReportSettings.cfg" in the application's common data folder. The result
// of CPropertyList::SaveXml / LoadXml (0 on success).
int SaveReportSettings(const char* path = nullptr);
int LoadReportSettings(const char* path = nullptr);

// Lets the application's settings load and save reach the report settings.
// Call once at start-up (the shell does); calling it again does nothing.
void RegisterReportSettingsHook();
