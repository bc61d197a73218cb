// The identity text of an instrument: the reply to an empty datagram, pairs
// "key=value" each ended by ';' ("SNHW" holds the serial number, "MDL" the
// model). Used by the driver library's USB enumeration and by the USB
// transport's search by serial number.
#pragma once

#include <string>
#include <string_view>

namespace travo::link {

// The text behind the first "key=" (exact case) up to the next ';' or the end;
// `missing` when there is no "key=".
inline std::string IdentityValue(std::string_view text, std::string_view key, std::string_view missing = "XXXXXX") {
  std::string pattern = std::string(key) + "=";
  size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::string(missing);
  size_t start = at + pattern.size();
  size_t end = text.find(';', start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace travo::link
