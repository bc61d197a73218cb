// The vendor VISA library, loaded by name, and the box that says it is
// missing.
#include "Visa.h"

namespace travo {

std::unique_ptr<IVisa> LoadVendorVisa(const std::string& libraryName, std::string* error) {
  if (error) *error = "cannot load " + libraryName;
  return nullptr;
}

void ReportMissingVisaLibrary(const std::string&) {}

}  // namespace travo
