// What the "Display Properties" page needs of the application: the
// evaluation catalogue (its row names), the default evaluations and the
// list of displayed catalogue rows ("DisplayPropertiesList"). The
// application installs its own at start-up; until then the catalogue is
// empty and the display list is kept here.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/ScopedService.h"

namespace travo {

class IEvaluationCatalogue {
 public:
  virtual ~IEvaluationCatalogue() = default;
  // The catalogue's names, one per row.
  virtual std::vector<std::string> GetEvaluationNames() const = 0;
  virtual std::vector<std::string> GetDefaultEvaluations() const = 0;
  // The displayed catalogue rows, in display order.
  virtual std::vector<int> GetDisplayPropertiesList() const = 0;
  virtual void SetDisplayPropertiesList(const std::vector<int>& rows) = 0;
  // The names the views' summaries show, in their order: what "Display
  // Properties" ticked last, catalogue names and a record's own property
  // names ("Wavelength", "Samples") alike; until then (or once the display
  // list is set again) the catalogue names of the display list.
  virtual std::vector<std::string> GetDisplayedNames() const;
  // Also sets the display list to the catalogue rows among `names`.
  virtual void SetDisplayedNames(const std::vector<std::string>& names);
};

// The catalogue names of `rows`, in their order (rows outside the
// catalogue left out).
std::vector<std::string> NamesOfRows(const std::vector<int>& rows, const std::vector<std::string>& catalogue);
// The catalogue rows of those of `names` that are catalogue names.
std::vector<int> RowsOfNames(const std::vector<std::string>& names, const std::vector<std::string>& catalogue);

IEvaluationCatalogue& EvaluationCatalogue();
// Installs the catalogue; null restores the default. The caller keeps the
// object alive while it is installed.
void SetEvaluationCatalogue(IEvaluationCatalogue* catalogue);
using ScopedEvaluationCatalogue = ScopedService<IEvaluationCatalogue, EvaluationCatalogue, SetEvaluationCatalogue>;

// A catalogue held in memory: the default one (empty) and the one tests fill.
class FixedEvaluationCatalogue : public IEvaluationCatalogue {
 public:
  FixedEvaluationCatalogue() = default;
  FixedEvaluationCatalogue(std::vector<std::string> names, std::vector<std::string> defaults,
                           std::vector<int> displayed);
  std::vector<std::string> GetEvaluationNames() const override;
  std::vector<std::string> GetDefaultEvaluations() const override;
  std::vector<int> GetDisplayPropertiesList() const override;
  void SetDisplayPropertiesList(const std::vector<int>& rows) override;
  std::vector<std::string> GetDisplayedNames() const override;
  void SetDisplayedNames(const std::vector<std::string>& names) override;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_names;
  std::vector<std::string> m_defaults;
  std::vector<int> m_displayed;
  std::optional<std::vector<std::string>> m_displayedNames;
};

}  // namespace travo
