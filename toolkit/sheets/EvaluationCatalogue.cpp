#include "sheets/EvaluationCatalogue.h"

#include <algorithm>
#include <utility>

namespace travo {

namespace {
FixedEvaluationCatalogue g_default;
ServiceSlot<IEvaluationCatalogue> g_slot{&g_default};
}  // namespace

IEvaluationCatalogue& EvaluationCatalogue() { return g_slot.Get(); }
void SetEvaluationCatalogue(IEvaluationCatalogue* catalogue) { g_slot.Set(catalogue); }

FixedEvaluationCatalogue::FixedEvaluationCatalogue(std::vector<std::string> names, std::vector<std::string> defaults,
                                                   std::vector<int> displayed)
    : m_names(std::move(names)), m_defaults(std::move(defaults)), m_displayed(std::move(displayed)) {}

std::vector<std::string> FixedEvaluationCatalogue::GetEvaluationNames() const {
  std::lock_guard lock(m_mutex);
  return m_names;
}

std::vector<std::string> FixedEvaluationCatalogue::GetDefaultEvaluations() const {
  std::lock_guard lock(m_mutex);
  return m_defaults;
}

std::vector<int> FixedEvaluationCatalogue::GetDisplayPropertiesList() const {
  std::lock_guard lock(m_mutex);
  return m_displayed;
}

void FixedEvaluationCatalogue::SetDisplayPropertiesList(const std::vector<int>& rows) {
  std::lock_guard lock(m_mutex);
  m_displayed = rows;
  m_displayedNames.reset();
}

std::vector<std::string> FixedEvaluationCatalogue::GetDisplayedNames() const {
  std::lock_guard lock(m_mutex);
  return m_displayedNames ? *m_displayedNames : NamesOfRows(m_displayed, m_names);
}

void FixedEvaluationCatalogue::SetDisplayedNames(const std::vector<std::string>& names) {
  std::lock_guard lock(m_mutex);
  m_displayed = RowsOfNames(names, m_names);
  m_displayedNames = names;
}

std::vector<std::string> NamesOfRows(const std::vector<int>& rows, const std::vector<std::string>& catalogue) {
  std::vector<std::string> names;
  for (int row : rows)
    if (row >= 0 && row < static_cast<int>(catalogue.size())) names.push_back(catalogue[static_cast<size_t>(row)]);
  return names;
}

std::vector<int> RowsOfNames(const std::vector<std::string>& names, const std::vector<std::string>& catalogue) {
  std::vector<int> rows;
  for (const std::string& name : names)
    if (auto at = std::find(catalogue.begin(), catalogue.end(), name); at != catalogue.end())
      rows.push_back(static_cast<int>(at - catalogue.begin()));
  return rows;
}

std::vector<std::string> IEvaluationCatalogue::GetDisplayedNames() const {
  return NamesOfRows(GetDisplayPropertiesList(), GetEvaluationNames());
}

void IEvaluationCatalogue::SetDisplayedNames(const std::vector<std::string>& names) {
  SetDisplayPropertiesList(RowsOfNames(names, GetEvaluationNames()));
}

}  // namespace travo
