// CIntelHexImage: an Intel-hex text turned into one contiguous byte image
// and the address of its first byte.
//
// Data records (type 00) are placed at (extended linear address + record
// address) - first address; the image grows as records need it and gaps are
// 0. Type 04 records set the upper 16 address bits, an end-of-file record
// (type 01) is accepted and reading goes on after it. Any other type, a line
// that is not a record (a blank line too) or a checksum error fails the load.
//
// Untrusted input: a record below the first address fails the load, and the
// image never grows past kMaxImageSize bytes (offset plus count), whatever
// the extended address says. A file larger than kMaxTextSize is not read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CIntelHexImage {
 public:
  // Largest image a load may build (the instrument flash is smaller).
  static constexpr size_t kMaxImageSize = 16u << 20;
  // Largest hex text a load reads: the text of a full image with room for
  // its record framing.
  static constexpr size_t kMaxTextSize = 64u << 20;

  // ParseLine results.
  static constexpr int kRecord = 0;
  static constexpr int kNotRecord = 1;
  static constexpr int kChecksumError = 2;

  struct Record {
    uint8_t count = 0;
    uint16_t address = 0;
    uint8_t type = 0;
    std::array<uint8_t, 255> data{};
  };

  // 0 = a valid record; 1 = not a record line (shorter than 9 characters, no
  // leading ':', a character that is not a hexadecimal digit, an odd digit
  // count, or a byte count that disagrees with the bytes on the line); 2 = the
  // 8-bit sum of all bytes is not 0. Line ends must be removed already.
  static int ParseLine(std::string_view line, Record& record);

  // Reads the file; 0 = loaded, 1 = failed. `requestedFirst` < 0 means "the
  // address of the first data record". `first` gets the first address used
  // in every case (the requested one, or 0 before any data record). A file
  // that cannot be opened leaves the image as it was; any other failure
  // keeps the records taken so far.
  int Load(const std::string& path, uint32_t& first, int64_t requestedFirst = -1);
  // The same over a text already in memory (a package entry).
  int LoadText(std::string_view text, uint32_t& first, int64_t requestedFirst = -1);

  void Clear() { m_bytes.clear(); }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  std::vector<uint8_t> TakeBytes() { return std::move(m_bytes); }
  size_t GetSize() const { return m_bytes.size(); }

 private:
  std::vector<uint8_t> m_bytes;
};
