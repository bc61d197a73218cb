// Any text as a module string read from an instrument: parsing never fails,
// the fields it gives build into a string that reads back as the same
// fields, and text escaped for the information document holds no markup.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "InstrumentInfo.h"
#include "ModuleString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace travo;
  modstring::FieldTexts fields;
  (void)modstring::ParseModuleString(text, fields);

  const modstring::BuildResult built = modstring::BuildModuleString(fields, false);
  if (!built.ok) abort();
  modstring::FieldTexts again;
  const modstring::ParseResult reread = modstring::ParseModuleString(built.text, again);
  if (again != fields || !reread.unknown.empty() || reread.snc) abort();
  (void)modstring::BuildModuleString(fields, true);

  const std::string escaped = instrumentinfo::XmlEscape(text);
  if (escaped.find_first_of("<>\"'") != std::string::npos) abort();
  return 0;
}
