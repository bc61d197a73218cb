// What the property lists in the GUI decide, without a widget: which
// elements a list control shows, its column widths, which row is selected
// after a delete, the icon of a tag, and the "Display Properties" page's
// rows (merged from the property list, the displayed evaluations and the
// default evaluations) and the display list rebuilt from its ticks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CPropertyList;

namespace travo {

// The element indices that get a row, in list order: every element that is
// listed (no flag 2) and carries every bit of `mask`.
std::vector<int> ListedElements(const CPropertyList& list, uint32_t mask);

// "Name" and "Value" widths: 3 and 4 sevenths (integer sevenths) of the
// client width.
std::pair<int, int> PropertyColumnWidths(int clientWidth);

// The row selected after row `deleted` went, the list now holding `count`
// rows: the same position, or the last row, or -1 when none is left.
int RowAfterDelete(int deleted, int count);

// The position of `tag` among the icon tags, or -1 (also for tag 0).
int IconOfTag(const std::vector<uint32_t>& tags, uint32_t tag);

// The rows of "Display Properties": the property list's names, then the
// catalogue names of the displayed rows, then the default names, each name
// once; and the rows ticked for the displayed catalogue rows.
struct DisplayRows {
  std::vector<std::string> names;
  std::vector<int> ticked;
};
DisplayRows BuildDisplayRows(const std::vector<std::string>& propertyNames, const std::vector<std::string>& catalogue,
                             const std::vector<int>& displayed, const std::vector<std::string>& defaults);
// The same for the displayed names themselves (catalogue names and property
// names alike): each is ticked, and appended when no property has it.
DisplayRows BuildDisplayRows(const std::vector<std::string>& propertyNames, const std::vector<std::string>& displayed,
                             const std::vector<std::string>& defaults);

// The displayed catalogue rows after the page's OK: for each ticked row in
// row order, the catalogue row of its name; names outside the catalogue are
// dropped.
std::vector<int> RebuildDisplayList(const std::vector<std::string>& names, const std::vector<bool>& ticked,
                                    const std::vector<std::string>& catalogue);

}  // namespace travo
