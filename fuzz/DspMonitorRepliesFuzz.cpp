// Any received text into the DSP boot monitor's identification and listing
// readers: every value stays within its slice and the received text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DspMonitorParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace travo::dspmon;
  const ModuleBlock module = ParseModuleBlock(text);
  if (module.modelCode.size() > 4 || module.hwRevision.size() > 13 || module.biosRevisionText.size() > 13) abort();
  if (module.block.size() > text.size() || (!module.found && !module.block.empty())) abort();
  if (!module.modelCode.empty() && text.find(module.modelCode) == std::string::npos) abort();
  (void)FormatModuleBlock(module);
  if (BiosRevisionOf(module.biosRevisionText).size() > 4) abort();
  (void)CheckCpldBios(module.biosRevisionText, module.modelCode);
  (void)FormatModulePage(ParseModulePage(text));
  const ConfigListing listing = ParseConfigListing(text);
  if (listing.address.size() > 10) abort();
  (void)FormatConfigListing(listing);
  if (BannerLine(text).size() > text.size()) abort();
  return 0;
}
