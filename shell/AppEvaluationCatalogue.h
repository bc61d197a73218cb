// The application's evaluation catalogue as the toolkit's "Display
// Properties" page sees it: the names and the displayed rows are the
// application object's own.
#pragma once

#include "sheets/EvaluationCatalogue.h"

class CTrevanorApp;

namespace travo {

class AppEvaluationCatalogue : public IEvaluationCatalogue {
 public:
  explicit AppEvaluationCatalogue(CTrevanorApp& app) : m_app(app) {}
  std::vector<std::string> GetEvaluationNames() const override;
  std::vector<std::string> GetDefaultEvaluations() const override;
  std::vector<int> GetDisplayPropertiesList() const override;
  void SetDisplayPropertiesList(const std::vector<int>& rows) override;
  std::vector<std::string> GetDisplayedNames() const override;
  void SetDisplayedNames(const std::vector<std::string>& names) override;

 private:
  CTrevanorApp& m_app;
};

}  // namespace travo
