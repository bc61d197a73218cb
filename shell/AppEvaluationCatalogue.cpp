#include "AppEvaluationCatalogue.h"

#include "TrevanorApp.h"

namespace travo {

std::vector<std::string> AppEvaluationCatalogue::GetEvaluationNames() const { return m_app.GetEvaluationNames(); }
std::vector<std::string> AppEvaluationCatalogue::GetDefaultEvaluations() const { return m_app.GetDefaultEvaluations(); }
std::vector<int> AppEvaluationCatalogue::GetDisplayPropertiesList() const { return m_app.GetDisplayPropertiesList(); }
void AppEvaluationCatalogue::SetDisplayPropertiesList(const std::vector<int>& rows) {
  m_app.SetDisplayPropertiesList(rows);
}
std::vector<std::string> AppEvaluationCatalogue::GetDisplayedNames() const { return m_app.GetDisplayedNames(); }
void AppEvaluationCatalogue::SetDisplayedNames(const std::vector<std::string>& names) {
  m_app.SetDisplayedNames(names);
}

}  // namespace travo
