// The "Report Generator" command (32846, F9): the report batch for the
// device of the active chart or Poincaré view (none when no such view is
// active), with a generator made for that device and its plot index.
//
// InstallReportCommands registers the row in the shell's command table;
// main.cpp calls it after the document windows exist. What the batch needs
// of the application (tick lock, message pump, last document folder, folder
// chooser, opener, the wizard's modal run) is filled in here; tests replace
// entries through `host`. Where no one can answer a dialog the wizard and
// the folder chooser answer Cancel. GUI thread only.
#pragma once

#include "report/ReportBatch.h"

namespace travo {

class ShellApp;
class ShellDocuments;

inline constexpr unsigned kCmdReportGenerator = 32846;

// The batch host of the running program; entries set in `given` stay.
ReportBatchHost ProgramReportBatchHost(ShellApp& shell, ReportBatchHost given = {});

void InstallReportCommands(ShellApp& shell, ShellDocuments& documents, ReportBatchHost host = {});

}  // namespace travo
