// The rules of the options dialog that need no window: the page table of
// the sheet and its start page, and the value rules of the pages (paths,
// the history count, the quick-save template, the analysis lists, the GPIB
// row). The pages and the host call these; tests check them directly.
#pragma once

#include <string>
#include <vector>

namespace travo::options {

// ---- The sheet.

// One row of the sheet's page table, in the sheet's order.
struct PageEntry {
  const char* className;
  int image;         // index into the sheet's image list
  bool viewer;       // shown in viewer mode
  bool needsRemote;  // shown only with the Remote switch
};

// The ten pages the sheet knows, in order.
const std::vector<PageEntry>& PageTable();
// The icon resources of the sheet's image list (image indices 0 to 10).
const std::vector<int>& PageIcons();
// The rows of PageTable that the sheet shows in this mode.
std::vector<PageEntry> PagesFor(bool viewerMode, bool remoteSwitch);
// The class name of the page to open first: "COptionsDialogPage<page>" for a
// page of 1 or more, otherwise the stored name.
std::string StartPageName(int page, const std::string& storedName);

// ---- Page values.

// A folder as the path pages store it: "/" appended unless it is empty or
// already ends in "/" or "\".
std::string FolderWithSeparator(const std::string& path);
// The history count as typed: a decimal number truncated to an integer; a
// negative value, a text that is no number and anything that is not finite
// give 0; a value beyond the integer range is cut to its largest value.
int HistoryCountFromText(const std::string& text);
// The quick-save template as stored: "_%C" appended when "%C" is missing.
std::string QuickSaveTemplateForStore(const std::string& text);
// The GPIB row to preselect: the last row whose descriptor equals `serial`
// without regard to case, else 0.
int GpibRowFor(const std::vector<std::string>& descriptors, const std::string& serial);

// ---- The analysis page: which catalogue rows the views show.

// The two lists the page shows for its list of row numbers: the chosen rows
// in list order (a repeated or invalid row number listed once or not at
// all), and the rest of the catalogue in catalogue order.
struct AnalysisLists {
  std::vector<int> chosen;
  std::vector<int> available;
};
AnalysisLists FillAnalysisLists(const std::vector<int>& list, int catalogueSize);
// "<--": the row number goes to the end of the list (once per press).
void AddAnalysisRow(std::vector<int>& list, int row);
// "-->": every occurrence of the row number leaves the list.
void RemoveAnalysisRow(std::vector<int>& list, int row);
// "Add All": 0 to catalogueSize - 1 in order.
std::vector<int> AllAnalysisRows(int catalogueSize);
// The row selected after a list was refilled: the same position, the last
// row when the list became shorter, -1 when it is empty.
int RowAfterRefill(int position, int count);

}  // namespace travo::options
