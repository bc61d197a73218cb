#include "OptionsLogic.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Format.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"

namespace travo::options {

const std::vector<PageEntry>& PageTable() {
  static const std::vector<PageEntry> table = {
      {"COptionsDialogPage1", 0, true, false},   {"COptionsDialogPage10", 8, true, false},
      {"COptionsDialogPage3", 10, false, false}, {"COptionsDialogPage11", 9, false, false},
      {"COptionsDialogPage4", 2, false, false},  {"COptionsDialogPage5", 3, false, false},
      {"COptionsDialogPage6", 4, true, false},   {"COptionsDialogPage7", 5, true, false},
      {"COptionsDialogPage8", 6, false, false},  {"COptionsDialogPage9", 7, false, true},
  };
  return table;
}

const std::vector<int>& PageIcons() {
  static const std::vector<int> icons = {279, 437, 281, 436, 435, 294, 427, 357, 299, 288, 348};
  return icons;
}

std::vector<PageEntry> PagesFor(bool viewerMode, bool remoteSwitch) {
  std::vector<PageEntry> pages;
  for (const PageEntry& entry : PageTable()) {
    if (viewerMode && !entry.viewer) continue;
    if (entry.needsRemote && !remoteSwitch) continue;
    pages.push_back(entry);
  }
  return pages;
}

std::string StartPageName(int page, const std::string& storedName) {
  return page >= 1 ? StrFormat("COptionsDialogPage%d", page) : storedName;
}

std::string FolderWithSeparator(const std::string& path) {
  if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
  return path + "/";
}

int HistoryCountFromText(const std::string& text) {
  const double value = StringToDouble(text);
  if (!std::isfinite(value) || value <= 0.0) return 0;
  // Truncation of a value past the integer range is undefined; such a count
  // means "keep everything" as far as anyone can tell.
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(value);
}

std::string QuickSaveTemplateForStore(const std::string& text) {
  return text.find("%C") == std::string::npos ? text + "_%C" : text;
}

int GpibRowFor(const std::vector<std::string>& descriptors, const std::string& serial) {
  int row = 0;
  for (size_t i = 0; i < descriptors.size(); ++i)
    if (EqualNoCase(descriptors[i], serial)) row = static_cast<int>(i);
  return row;
}

AnalysisLists FillAnalysisLists(const std::vector<int>& list, int catalogueSize) {
  AnalysisLists lists;
  std::vector<bool> available(static_cast<size_t>(std::max(catalogueSize, 0)), true);
  for (int row : list) {
    if (row < 0 || row >= catalogueSize || !available[static_cast<size_t>(row)]) continue;
    available[static_cast<size_t>(row)] = false;
    lists.chosen.push_back(row);
  }
  for (int row = 0; row < catalogueSize; ++row)
    if (available[static_cast<size_t>(row)]) lists.available.push_back(row);
  return lists;
}

void AddAnalysisRow(std::vector<int>& list, int row) { list.push_back(row); }

void RemoveAnalysisRow(std::vector<int>& list, int row) { std::erase(list, row); }

std::vector<int> AllAnalysisRows(int catalogueSize) {
  std::vector<int> rows;
  for (int row = 0; row < catalogueSize; ++row) rows.push_back(row);
  return rows;
}

int RowAfterRefill(int position, int count) {
  if (count <= 0) return -1;
  return std::clamp(position, 0, count - 1);
}

}  // namespace travo::options
