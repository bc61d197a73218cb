// What the demo-data and USB-controller EEPROM page (page 4) and the
// "Init Brisel" page decide without a window:
// - the demo-data text: one sample per line, four decimal numbers separated
//   by blanks or tabs, sent as 32-bit floats, 16 bytes a line;
// - the EEPROM image layout: firmware version, serial number and application
//   version at fixed offsets of the image file;
// - the partner file of an image (".bin") or an app file (".upd") in the
//   same folder;
// - the hexadecimal address and length fields of the EEPROM transfers.
//
// No Qt here: the pages (BriselPages.h) are thin windows over these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EepromTransfer.h"

namespace travo::brisel {

// ---- Demo data -------------------------------------------------------------

inline constexpr const char* kDemoVolume = "DSPFLASH";
inline constexpr const char* kDemoFile = "PMDDemo.bin";
inline constexpr const char* kDemoSection = "DemoData";
inline constexpr const char* kDemoKey = "DemoDataPath";
inline constexpr const char* kDemoDefaultPath = "c:\\*.asc";
inline constexpr int kDemoBytesPerLine = 16;

// The text's lines: split at '\n', a '\r' before it dropped; text after the
// last '\n' is a line of its own when it is not empty.
std::vector<std::string> SplitDemoLines(const std::string& text);

// True when the text is a demo file: at least one line, the first line with
// exactly three word gaps (leading blanks do not count, a trailing blank
// does), and every line holding four numbers. `out` then holds 16 bytes a
// line (four floats in host order, line order); on false it is empty.
bool ParseDemoData(const std::string& text, std::vector<uint8_t>& out);

// ---- EEPROM image layout ---------------------------------------------------

inline constexpr uint32_t kFirmwareVersionOffset = 0x06E2;
inline constexpr uint32_t kSerialLengthOffset = 0x737D;
inline constexpr uint32_t kSerialTextOffset = 0x737E;
inline constexpr uint32_t kAppVersionOffset = 0x73DB;
// The shortest image that holds every field of the layout.
inline constexpr uint32_t kImageLayoutEnd = kAppVersionOffset + 2;
// The controller's 16-bit address space.
inline constexpr uint32_t kMaxImageSize = 0x10000;
// A serial number text and its terminating zero fit 20 bytes.
inline constexpr int kMaxSerialLengthByte = 20;
inline constexpr int kMaxSerialChars = kMaxSerialLengthByte - 1;

enum class ImageStatus { kOk, kTooLarge, kTooShort, kBadSerialLength };

struct ImageInfo {
  std::string firmwareVersion;  // "%x.%x%x.%x" of the two bytes at 0x06E2
  std::string serial;           // up to its zero byte
  std::string appVersion;       // the same of the two bytes at 0x73DB
};

// "%x.%x%x.%x" of the four nibbles, high nibble first (0x12 0x34 -> "1.23.4").
std::string FormatVersion(uint8_t first, uint8_t second);

// Reads the fields of an image file's bytes. Refused: an image above 64 KiB,
// one shorter than its layout, a serial length byte above 20. `info` is only
// changed on kOk.
ImageStatus ReadImageInfo(const std::vector<uint8_t>& image, ImageInfo& info);

// The text shown for a refused image or serial number.
const char* ImageStatusText(ImageStatus status);
inline constexpr const char* kSerialTooLongText = "The serial number is longer than 19 characters.";

// Puts the serial number into the image: the length byte (text + 1) at 0x737D,
// the text and a zero from 0x737E. False (image unchanged) for a text above 19
// characters or an image shorter than its layout.
bool PutSerialNumber(std::vector<uint8_t>& image, const std::string& serial);

// ---- Partner files ---------------------------------------------------------

// The first regular file (in name order) in the folder of `path` whose
// extension is `extension` (without its dot, compared without regard to
// case); empty when there is none or the folder cannot be read.
std::string FindPartnerFile(const std::string& path, const std::string& extension);

// ---- EEPROM transfer fields --------------------------------------------------

// ParseHexField: EepromTransfer.h.
using travo::ParseHexField;

// Whether a transfer of `length` bytes from `start` stays inside the 64 KiB
// address space (no 16-bit wrap).
inline bool FitsAddressSpace(uint32_t start, uint32_t length) {
  return start <= kMaxImageSize && length <= kMaxImageSize - start;
}

}  // namespace travo::brisel
