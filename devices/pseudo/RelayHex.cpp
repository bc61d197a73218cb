/*
 * Converts relay bytes to hex text and back through a digit table and its inverse, without ever
 * reporting malformed input.
 */
#include "RelayHex.h"

namespace travo::relay {

namespace {

uint8_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

}  // namespace

std::string EncodeHex(const uint8_t* bytes, size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Null gives empty text whatever the length says.
  if (!bytes) return text;
  text.resize(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::vector<uint8_t> DecodeHex(std::string_view text) {
  std::vector<uint8_t> bytes(DecodedHexSize(text.size()), 0);
  // Stops before an unpaired last character: "abc" runs only for i = 0, leaving the second byte at
  // 0.
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes[i / 2] = static_cast<uint8_t>(DigitValue(text[i]) << 4 | DigitValue(text[i + 1]));
  return bytes;
}

}  // namespace travo::relay
