#include "ModuleString.h"

#include <algorithm>
#include <cstdio>

namespace travo::modstring {
namespace {

std::string LastFour(const std::string& text) { return text.size() <= 4 ? text : text.substr(text.size() - 4); }

}  // namespace

ParseResult ParseModuleString(const std::string& text, FieldTexts& fields) {
  ParseResult result;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    const std::string token = text.substr(pos, end - pos);
    pos = end + 1;
    if (token.empty()) continue;

    // Key and value: the first two runs of characters other than "=".
    std::string parts[2];
    std::size_t at = 0;
    for (std::string& part : parts) {
      while (at < token.size() && token[at] == '=') ++at;
      const std::size_t stop = std::min(token.find('=', at), token.size());
      part = token.substr(at, stop - at);
      at = stop;
    }
    const std::string& key = parts[0];
    const std::string& value = parts[1];

    bool known = false;
    for (int i = 0; i < kFieldCount; ++i) {
      if (key == kKeys[static_cast<std::size_t>(i)]) {
        fields[static_cast<std::size_t>(i)] = value;
        known = true;
        break;
      }
    }
    if (known) continue;
    if (key == "SNC") {
      fields[SNA] = std::string(kSncPrefix) + value.substr(0, 4);
      fields[SNB] = std::string(kSncPrefix) + LastFour(value);
      result.snc = true;
      continue;
    }
    result.unknown += token + " ";
  }
  return result;
}

std::string TooLargeWarning(std::size_t length) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer,
                "WARNING: ModuleString.txt is too large!\r\rSize=%d (Max=%d)\r\rClick OK to continue anyway.",
                static_cast<int>(length), static_cast<int>(kRecommendedMaxLength));
  return buffer;
}

BuildResult BuildModuleString(const FieldTexts& fields, bool snc) {
  BuildResult result;
  for (int i = 0; i < kFieldCount; ++i) {
    const std::string& value = fields[static_cast<std::size_t>(i)];
    if (value.find_first_of(";=") != std::string::npos) {
      result.error = std::string("The value of ") + kKeys[static_cast<std::size_t>(i)] +
                     " must not hold \";\" or \"=\".\rNothing was written.";
      return result;
    }
  }
  std::string text;
  std::string snaPart;
  for (int i = 0; i < kFieldCount; ++i) {
    const std::string& value = fields[static_cast<std::size_t>(i)];
    if (value.empty()) continue;
    const std::string entry = std::string(kKeys[static_cast<std::size_t>(i)]) + "=" + value;
    if (snc && i == SNA) {
      snaPart = entry;
    } else if (snc && i == SNB) {
      text += "SNC=" + LastFour(snaPart.empty() ? std::string("SNA=") : snaPart) + LastFour(entry) + ";";
    } else {
      text += entry + ";";
    }
  }
  if (!text.empty()) text.pop_back();
  result.ok = true;
  result.text = std::move(text);
  return result;
}

}  // namespace travo::modstring
