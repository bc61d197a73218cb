#include "lists/PropertyListLogic.h"

#include <algorithm>

#include "PropertyList.h"

namespace travo {

namespace {

int IndexOf(const std::vector<std::string>& names, const std::string& name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : int(it - names.begin());
}

}  // namespace

std::vector<int> ListedElements(const CPropertyList& list, uint32_t mask) {
  std::vector<int> rows;
  for (int i = 0; i < list.GetCount(); ++i) {
    const CPropertyElement* element = list.GetElement(i);
    if (element->m_Flags & CPropertyElement::flagNotListed) continue;
    if ((element->m_Flags & mask) != mask) continue;
    rows.push_back(i);
  }
  return rows;
}

std::pair<int, int> PropertyColumnWidths(int clientWidth) {
  const int unit = std::max(0, clientWidth) / 7;
  return {3 * unit, 4 * unit};
}

int RowAfterDelete(int deleted, int count) {
  if (count <= 0) return -1;
  return std::clamp(deleted, 0, count - 1);
}

int IconOfTag(const std::vector<uint32_t>& tags, uint32_t tag) {
  if (tag == 0) return -1;
  const auto it = std::find(tags.begin(), tags.end(), tag);
  return it == tags.end() ? -1 : int(it - tags.begin());
}

DisplayRows BuildDisplayRows(const std::vector<std::string>& propertyNames, const std::vector<std::string>& catalogue,
                             const std::vector<int>& displayed, const std::vector<std::string>& defaults) {
  DisplayRows rows;
  rows.names = propertyNames;
  auto valid = [&](int r) { return r >= 0 && r < int(catalogue.size()); };
  for (int r : displayed)
    if (valid(r) && IndexOf(rows.names, catalogue[r]) < 0) rows.names.push_back(catalogue[r]);
  for (const std::string& name : defaults)
    if (IndexOf(rows.names, name) < 0) rows.names.push_back(name);
  for (int r : displayed) {
    if (!valid(r)) continue;
    const int row = IndexOf(rows.names, catalogue[r]);
    if (row >= 0) rows.ticked.push_back(row);
  }
  return rows;
}

DisplayRows BuildDisplayRows(const std::vector<std::string>& propertyNames, const std::vector<std::string>& displayed,
                             const std::vector<std::string>& defaults) {
  DisplayRows rows;
  rows.names = propertyNames;
  for (const std::string& name : displayed)
    if (IndexOf(rows.names, name) < 0) rows.names.push_back(name);
  for (const std::string& name : defaults)
    if (IndexOf(rows.names, name) < 0) rows.names.push_back(name);
  for (const std::string& name : displayed)
    if (const int row = IndexOf(rows.names, name); row >= 0) rows.ticked.push_back(row);
  return rows;
}

std::vector<int> RebuildDisplayList(const std::vector<std::string>& names, const std::vector<bool>& ticked,
                                    const std::vector<std::string>& catalogue) {
  std::vector<int> display;
  for (size_t row = 0; row < names.size() && row < ticked.size(); ++row) {
    if (!ticked[row]) continue;
    const int r = IndexOf(catalogue, names[row]);
    if (r >= 0) display.push_back(r);
  }
  return display;
}

}  // namespace travo
