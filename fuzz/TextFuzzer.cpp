// Text conversions and the profile's value escaping: any bytes convert to
// valid UTF-8, and every value survives its escaping unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Profile.h"
#include "TextEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!travo::IsValidUtf8(travo::Cp1252ToUtf8(text))) std::abort();
  if (!travo::IsValidUtf8(travo::TextToUtf8(text))) std::abort();

  std::string escaped = travo::ProfileStore::EscapeValue(text);
  if (!travo::IsValidUtf8(escaped)) std::abort();
  if (escaped.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) std::abort();
  if (!escaped.empty() &&
      (escaped.front() == ' ' || escaped.front() == '\t' || escaped.back() == ' ' || escaped.back() == '\t'))
    std::abort();
  if (travo::ProfileStore::UnescapeValue(escaped) != text) std::abort();
  return 0;
}
