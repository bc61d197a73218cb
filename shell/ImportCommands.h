// The program's commands over stored measurement files and the service tool
// sheets: "Import Series" (32836), "Recalculate TVB-Files" (32837), "Init
// Tools" (260) and "New Init Tools" (384).
//
// The file work is travo::SeriesTools (core/SeriesTools.h); here are the
// folder chooser, the document folder and the "Init Tools" property sheet,
// whose service pages are made by class name: a page class registers with
// the class registry (DECLARE_DYNCREATE) and derives from both CObject and
// CPropertyPage. A class that is not registered is named in a message, and
// the sheet shows the pages that exist (none: no sheet). GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CommandIds.h"

class CPropertySheet;
class QWidget;

namespace travo {

class ShellApp;

// The pages of the two sheets, in order.
inline const std::vector<std::string>& InitToolsPages() {
  static const std::vector<std::string> pages{"CVelkDriverPropertiesDialogPage6", "CInitBrisel"};
  return pages;
}
inline const std::vector<std::string>& NewInitToolsPages() {
  static const std::vector<std::string> pages{"CDialogDSPInitTerminal"};
  return pages;
}

// Runs a sheet modally and gives its result (by default DoModal).
using SheetRunner = std::function<int(CPropertySheet& sheet)>;

// The modal property sheet "Init Tools" over `parent` with the pages made
// from `pageClasses`, run with the open-message-box count raised. Missing
// classes are named in "Init Tools: these service pages are not available:
// ..." first. The sheet's result; 0 when no page could be made (no sheet).
// Where no one can answer (the unattended prompt host) the sheet is not
// shown: standard error says so and the result is 2.
int RunInitTools(const std::vector<std::string>& pageClasses, QWidget* parent, const SheetRunner& run = {});

struct ImportCommandHooks {
  // The folder chooser at `folder` with `filter`: true with the chosen
  // folder in `folder`. Empty: the toolkit's CDirDialog over the main frame
  // (not shown where no one can answer: Cancel).
  std::function<bool(std::string& folder, const std::string& filter)> chooseFolder;
  // Empty: DoModal.
  SheetRunner runSheet;
};

// Registers the four rows in the shell's command table. "New Init Tools"
// keeps the frame from scanning on USB device arrivals while its sheet is
// open (m_bServiceDialogOpen). Merged series are stored in the document
// folder (DocPath).
void InstallImportCommands(ShellApp& shell, ImportCommandHooks hooks = {});

}  // namespace travo
