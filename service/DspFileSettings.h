// The DSP file set: the six files the boot monitor uploads or writes (BIOS,
// CPLD image, DIAG program, main program, configuration file, boot log), kept
// in the profile section "RecentOpen", and the small text file that holds
// the six paths one per line in slot order (CR LF line ends, nothing else).
// Plain C++; the dialog over it is CDialogDSPSettings (DialogDSPSettings.h).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace travo::dspsettings {

inline constexpr int kSlotCount = 6;
inline constexpr int kBiosSlot = 0, kCpldSlot = 1, kDiagSlot = 2, kMainSlot = 3, kConfigSlot = 4, kLogSlot = 5;
inline constexpr const char* kSection = "RecentOpen";
inline constexpr const char* kCreateLogKey = "dsp-createlog";
// A settings file is read only this far; six paths need far less.
inline constexpr size_t kMaxFileSize = 1 << 20;

struct Slot {
  const char* label;      // on screen
  const char* key;        // profile key in kSection
  const char* extension;  // of the browse dialog
  int editId;
  int browseId;
};
// The slots in slot order (the order of the settings file).
const std::array<Slot, kSlotCount>& Slots();

using Paths = std::array<std::string, kSlotCount>;

// The lines a settings file sets, in slot order: at most six; reading stops
// after the first empty line, which is kept (so the end of the file, read
// as an empty line, empties the slot after the last line). Line ends ("\n",
// "\r\n") are removed; text that is not UTF-8 is read as Windows-1252.
std::vector<std::string> ParseSettingsText(std::string_view text);
// The file's text: each path followed by "\r\n", in slot order.
std::string BuildSettingsText(const Paths& paths);

// False when the file cannot be read; otherwise the lines it sets.
bool ReadSettingsFile(const std::string& path, std::vector<std::string>& lines);
// Replaces the file as a whole; false with the reason in `error` when it
// cannot be written (an existing file then stays as it was).
bool WriteSettingsFile(const std::string& path, const Paths& paths, std::string* error = nullptr);

// The profile's six paths and the create-log flag.
Paths ReadProfilePaths();
bool ReadProfileCreateLog();
// Writes the six paths (in the order BIOS, Config, CPLD, Diag, Logfile,
// Mainprog), then the flag as 0 or 1.
void WriteProfile(const Paths& paths, bool createLog);

}  // namespace travo::dspsettings
