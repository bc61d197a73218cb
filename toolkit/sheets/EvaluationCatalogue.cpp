#include "sheets/EvaluationCatalogue.h"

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
}

}  // namespace travo
