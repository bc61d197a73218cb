// What the icon list chooser (CInstrumentAddDialog) decides, without
// widgets: which icon files its folder holds, which of them a row names, and
// how wide its columns are.
#pragma once

#include <string>
#include <vector>

namespace travo {

// The names of the regular files in `folder` whose extension is ".ico" in any
// case, sorted by name without regard to case (a name's image index is its
// place here). Empty when the folder cannot be read.
std::vector<std::string> ListIconFiles(const std::string& folder);

// The index of `name` among `files`, compared without regard to case; -1
// when it is not there or empty.
int FindIconFile(const std::vector<std::string>& files, const std::string& name);

// Column widths in pixels for a list `clientWidth` wide: 90 % for the name
// column alone, else 70 % for it and 20 % for the second column.
struct ChooserColumnWidths {
  int first = 0;
  int second = 0;
};
ChooserColumnWidths ChooserColumns(int clientWidth, bool secondColumn);

}  // namespace travo
