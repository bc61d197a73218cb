// The file side of a firmware update: choosing and loading the image that
// fits an instrument from a package (a zip archive with an "Info.ini") or a
// single Intel-hex file, the identification block inside an image, and the
// CRC-secured image file (.dsc).
//
// A package entry is read into memory and loaded from there; nothing is
// extracted to disk, so an entry name cannot reach outside the package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// LoadFirmwareFile and ReadFirmwareFileInfo statuses.
inline constexpr int kFirmwareFileNotFound = 69;  // bad extension, package or entry missing or unreadable
inline constexpr int kFirmwareNoEntry = 86;       // "Info.ini" names nothing for this instrument
// CheckDscImage results.
inline constexpr int kDscWrongMagic = 17;
inline constexpr int kDscBadCrc = 77;
inline constexpr uint32_t kDscMagic = 0x00836451;

// Longest "Info.ini" read, and largest hex entry read from a package.
inline constexpr size_t kMaxInfoIniBytes = 65535;
inline constexpr size_t kMaxPackageEntryBytes = 64u << 20;

// The entry that "Info.ini" names for an instrument: the lines (runs of CR and
// LF cut them, empty lines do not count) form groups of three: models
// separated by ':' ("X" for any), hardware class, entry name. The first group
// whose class equals `hwClass` and that names `model` or "X" wins (all without
// regard to case); an incomplete last group is ignored. Empty when none.
std::string ChooseFirmwareEntry(std::string_view infoIni, const std::string& hwClass, const std::string& model);

// Loads the image for an instrument of `hwClass`/`model` from `path`: a
// ".zip" package or a ".hex" file (extensions without regard to case).
// `chosen` gets the entry name (package) or the path (hex file), `first` the
// image's first flash address. 0 = loaded; 69 = neither extension, the
// package is damaged or cannot be opened, or "Info.ini" or the chosen entry
// is missing or unreadable; 86 = no entry for this instrument; otherwise the
// hex loader's result (1 = not readable or malformed).
int LoadFirmwareFile(const std::string& hwClass, const std::string& model, std::vector<uint8_t>& image,
                     const std::string& path, std::string& chosen, uint32_t& first);

// What an image's identification block says.
struct FirmwareFileInfo {
  std::string swcls = "Default";
  std::string swrev = "0.000";
  std::string build = "1.1.1900";
  // "File Version : <SWREV> <SWCLS> <BUILD>[ (<allowed,names>)]\r\n"
  std::string versionText;
  // Instrument names the image is restricted to; empty: every instrument.
  std::vector<std::string> allow;
};

// Finds the block (the first "Kestrelon Works XXXXX", else the first
// "Kestrelon Works KXxxx") and reads SWCLS, SWREV, BUILD from its
// zero-terminated text, and the "ALLOW=" text that may follow the zero.
// Nothing is read past the image. 0 = found, 69 = no block.
int ReadFirmwareFileInfo(const uint8_t* image, size_t size, FirmwareFileInfo& info);

// The CRC-secured image: 12-byte header (magic, length, CRC of the image
// part, CRC of header bytes 0..9; little-endian, CRC-16/XMODEM) and the image,
// which gets one 0xFF byte when length + 12 is a multiple of 256.
std::vector<uint8_t> BuildDscImage(std::vector<uint8_t> image);
// 0 = valid, 17 = wrong magic (or too short for a header), 77 = a CRC does
// not match or the length runs past the data.
int CheckDscImage(const std::vector<uint8_t>& data);
