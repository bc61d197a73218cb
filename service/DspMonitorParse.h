// Reading the DSP boot monitor's identification and listings.
//
// Every slice is bounds-checked: a missing marker gives an empty value, a
// slice that runs past the text's end gives what is there. Plain C++, safe
// on any received bytes.
#pragma once

#include <string>
#include <string_view>

namespace travo::dspmon {

// `count` characters from the start of the first `marker`; fewer at the
// text's end; empty when the marker is missing.
std::string SliceAt(std::string_view text, std::string_view marker, size_t count);

// The model code: the four characters from the "6" of the first "C6" (a
// C6713 DSP gives "6713"); empty without "C6".
std::string ModelCodeOf(std::string_view text);

// The BIOS revision: the last four characters of the 13-character
// "BIOS-Rev" text, trimmed of blanks ("BIOS-Rev: I.3" gives "I.3").
std::string BiosRevisionOf(std::string_view biosRevisionText);

// A CPLD update needs one of these BIOS revisions, compared exactly.
inline constexpr std::string_view kCpldBiosRevisions[] = {"I.3", "1.2", "I.2"};
enum class CpldBiosCheck { kOk, kTooOld, kUnknown };
// kTooOld when the revision is not listed, reads as a number below 1.1 and
// the model code is "6713"; kUnknown for any other unlisted revision.
CpldBiosCheck CheckCpldBios(std::string_view biosRevisionText, std::string_view modelCode);

// The reply to "l", "8000\r".
struct ModuleBlock {
  bool found = false;            // "D.Module" present
  std::string block;             // from "D.Module" up to "Set" (or the end)
  std::string modelCode;         // ModelCodeOf the reply
  std::string hwRevision;        // 13 characters at "HW-Rev"
  std::string biosRevisionText;  // 13 characters at "BIOS-Rev"
};
ModuleBlock ParseModuleBlock(std::string_view reply);
// The block as the page shows it: the block, the HW-Rev and BIOS-Rev texts
// each followed by "\r\n", then "\r\n \r\n".
std::string FormatModuleBlock(const ModuleBlock& module);

// The value of `key` in a listing: after the key, blanks, tabs, ':' and '='
// are skipped and the value runs to the end of its line (trailing blanks
// dropped). `found` tells a missing key from an empty value.
std::string ListingValue(std::string_view text, std::string_view key, bool* found = nullptr);

// The reply to "i": the JTAG and User settings.
struct ModulePage {
  bool hasJtag = false, hasUser = false;
  std::string jtag, user;
};
ModulePage ParseModulePage(std::string_view reply);
// "JTAG\t= value\r\n" / "JTAG not found\r\n", the same for "User", then "\r\n".
std::string FormatModulePage(const ModulePage& page);

// The configuration listing (the reply to the last "c").
struct ConfigListing {
  bool hasDspClock = false, hasBaudRate = false, hasHandshake = false, hasAddress = false, hasLoad = false;
  std::string dspClock, baudRate, handshake;
  std::string address;  // ten characters after "address", trimmed of blanks
  std::string load;     // "load" after "[PROGRAM]"
};
ConfigListing ParseConfigListing(std::string_view reply);
// "dspclk\t= ...\r\n", "baudrate", "handshake", "address\t= GPIB-...", "load";
// "%s not found\r\n" for a missing key.
std::string FormatConfigListing(const ConfigListing& listing);

// The banner line: from "Kestrelon" to the end of its line; empty without it.
std::string BannerLine(std::string_view text);

}  // namespace travo::dspmon
