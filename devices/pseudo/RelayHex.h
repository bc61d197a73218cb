// The hexadecimal text in which the datagram relay carries bytes: two
// upper-case digits per byte, high digit first, no separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace travo::relay {

// The bytes as text: 0x0A 0x1B give "0A1B".
std::string EncodeHex(const uint8_t* bytes, size_t length);

// (text length + 1) / 2 bytes, all 0 at first; each complete pair of
// characters gives one byte, high digit first. Digits are "0"-"9", "A"-"F"
// and "a"-"f"; any other character counts as 0. An odd last character is
// ignored, so its byte stays 0 ("abc" gives 0xAB 0x00): the peers rely on
// the byte count.
std::vector<uint8_t> DecodeHex(std::string_view text);

// The byte count DecodeHex gives for a text of `length` characters.
constexpr size_t DecodedHexSize(size_t length) { return length / 2 + length % 2; }

}  // namespace travo::relay
