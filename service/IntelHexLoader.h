// LoadIntelHex: the USB controller's loader format. An Intel-hex text is read
// into a 64 KiB image of the controller's 16-bit address space with a table
// of segments, each of at most 4096 bytes, which are then downloaded into
// the controller's RAM one by one (EzusbLink.h).
//
// This is not CIntelHexImage (instrument firmware): here the record checksum
// is not evaluated, only types 0 (data), 1 (end) and 2 (extended segment
// address, value x 16) count, every other type is skipped, and the fields
// sit at fixed character positions:
// - plain layout: length at 1, address at 3, type at 7, data at 9;
// - spaced layout (": 03 0000 00 020100 17"): length at 2, address at 5,
//   type at 10, data at 13. It is used from the start when asked for, and
//   otherwise from the first line whose second character is a blank on, for
//   the rest of the load.
// A data record that starts where the last segment ends grows that segment
// while it stays within 4096 bytes; otherwise it opens a new segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace travo {

struct HexSegment {
  uint32_t start = 0;   // address in controller memory; also the offset into the image
  uint32_t length = 0;  // bytes
};

struct EzusbHexImage {
  static constexpr size_t kImageBytes = 0x10000;
  static constexpr size_t kMaxSegments = 4096;
  static constexpr uint32_t kMaxSegmentBytes = 0x1000;

  std::vector<uint8_t> image = std::vector<uint8_t>(kImageBytes);  // byte of address A at offset A
  std::vector<HexSegment> segments;

  const uint8_t* Data(const HexSegment& segment) const { return image.data() + segment.start; }
};

inline constexpr const char* kHexAddressOutOfRange = "Error loading file: address out of range\n";
inline constexpr const char* kHexTooManySegments = "Error loading file: more than 4096 segments\n";

// Loads the file into `image` (its segment table is emptied first; image
// bytes outside the records keep their values). Results:
//   0   the file does not open (nothing changed);
//   -1  a line that does not start with ':' or holds no valid hexadecimal
//       field where one is needed, a file without end record, a record that
//       runs past address 0xFFFF (message kHexAddressOutOfRange), or a 4097th
//       segment (message kHexTooManySegments);
//   n   the data bytes read (n >= 0) at the end record, or, after a record
//       whose address is 0x10000 or more (message kHexAddressOutOfRange),
//       the bytes read before it.
// The segments read before a failure stay in the table; the caller decides
// whether to use them (only a result above 0 is meant to be sent). Messages
// go to the message box (stop icon) when `message` is null, else into it.
int LoadIntelHex(const std::string& path, EzusbHexImage& image, bool spacedLayout = false,
                 std::string* message = nullptr);
// The same over a text in memory (lines end with "\n" or "\r\n"; a line
// longer than 255 characters is cut to its first 255 and the rest dropped).
int LoadIntelHexText(std::string_view text, EzusbHexImage& image, bool spacedLayout = false,
                     std::string* message = nullptr);

}  // namespace travo
