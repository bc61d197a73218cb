#include "DspFileSettings.h"

#include <filesystem>
#include <fstream>

#include "AtomicFile.h"
#include "TextEncoding.h"
#include "services/AppProfile.h"

namespace travo::dspsettings {

const std::array<Slot, kSlotCount>& Slots() {
  static const std::array<Slot, kSlotCount> slots{{
      {"BIOS-file :", "dsp-biospath", "hex", 1149, 1160},
      {"CPLD-file :", "dsp-cpldpath", "svf", 1156, 1162},
      {"Diag-file :", "dsp-diagpath", "hex", 1157, 1163},
      {"Mainprog :", "dsp-mainprogpath", "hex", 1158, 1164},
      {"Config-file :", "dsp-configpath", "txt", 1155, 1161},
      {"Logfile :", "dsp-logfilepath", "txt", 1165, 1166},
  }};
  return slots;
}

std::vector<std::string> ParseSettingsText(std::string_view text) {
  const std::string utf8 = TextToUtf8(text);
  std::vector<std::string> lines;
  size_t position = 0;
  // Each read takes the next line, or an empty one at the end of the text;
  // an empty line ends the reading and is kept.
  while (lines.size() < size_t(kSlotCount)) {
    std::string line;
    if (position < utf8.size()) {
      size_t end = utf8.find('\n', position);
      if (end == std::string::npos) end = utf8.size();
      line = utf8.substr(position, end - position);
      position = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    lines.push_back(line);
    if (line.empty()) break;
  }
  return lines;
}

std::string BuildSettingsText(const Paths& paths) {
  std::string text;
  for (const std::string& path : paths) text += path + "\r\n";
  return text;
}

bool ReadSettingsFile(const std::string& path, std::vector<std::string>& lines) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string text(kMaxFileSize, '\0');
  file.read(text.data(), std::streamsize(text.size()));
  if (file.bad()) return false;
  text.resize(size_t(file.gcount()));
  lines = ParseSettingsText(text);
  return true;
}

bool WriteSettingsFile(const std::string& path, const Paths& paths, std::string* error) {
  return WriteFileAtomically(path, BuildSettingsText(paths), error);
}

Paths ReadProfilePaths() {
  Paths paths;
  for (int slot = 0; slot < kSlotCount; ++slot)
    paths[size_t(slot)] = AppProfile().GetProfileString(kSection, Slots()[size_t(slot)].key, "");
  return paths;
}

bool ReadProfileCreateLog() { return AppProfile().GetProfileInt(kSection, kCreateLogKey, 0) != 0; }

void WriteProfile(const Paths& paths, bool createLog) {
  for (int slot : {kBiosSlot, kConfigSlot, kCpldSlot, kDiagSlot, kLogSlot, kMainSlot})
    AppProfile().WriteProfileString(kSection, Slots()[size_t(slot)].key, paths[size_t(slot)]);
  AppProfile().WriteProfileInt(kSection, kCreateLogKey, createLog ? 1 : 0);
}

}  // namespace travo::dspsettings
