// The version block that a Travo program carries in its ELF section
// ".travo.version", and a compile-time builder for it.
//
// The block is small and self-describing; every number is little-endian:
//
//   offset  size  field
//   0       4     magic "TRVB"
//   4       2     format (1)
//   6       2     header size (28 for format 1; the texts start here)
//   8       4     block size: header and texts, in bytes
//   12      8     file version, four 16-bit numbers, most significant first
//   20      8     product version, likewise
//   28      ...   14 texts, each a 16-bit byte count and that many bytes (no
//                 terminator): the twelve version texts in the order of
//                 VersionTextKeys, then the build date and the build time
//
// A reader accepts format 1 only, checks every count against the block size
// and the block size against the bytes really there, and ignores bytes
// between the last text and the block's end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace travo::version_block {

inline constexpr char kSectionName[] = ".travo.version";
inline constexpr uint8_t kMagic[4] = {'T', 'R', 'V', 'B'};
inline constexpr uint16_t kFormat = 1;
inline constexpr size_t kHeaderSize = 28;
inline constexpr size_t kVersionTextCount = 12;
// The twelve version texts, the build date and the build time.
inline constexpr size_t kTextCount = kVersionTextCount + 2;
// A block is never larger: a section beyond this is not ours.
inline constexpr size_t kMaxBlockSize = 1u << 20;

// The keys of the twelve version texts, in block order.
inline constexpr const char* kVersionTextKeys[kVersionTextCount] = {
    "FileVersion",      "ProductVersion", "CompanyName", "FileDescription", "InternalName", "LegalCopyright",
    "OriginalFilename", "ProductName",    "Comments",    "LegalTrademarks", "PrivateBuild", "SpecialBuild"};

namespace detail {

constexpr void Put16(uint8_t* out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

constexpr void Put32(uint8_t* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

}  // namespace detail

// The block for the two versions and the fourteen texts (string literals;
// their terminators are not stored). Usable at compile time, so a program
// can place the result in its section:
//
//   __attribute__((section(".travo.version"), used))
//   constexpr auto kBlock = travo::version_block::Make({1, 2, 0, 7}, {1, 2, 0, 7}, "1.2.0.7", ...);
template <size_t... N>
constexpr auto Make(const std::array<uint16_t, 4>& fileVersion, const std::array<uint16_t, 4>& productVersion,
                    const char (&... texts)[N]) {
  static_assert(sizeof...(N) == kTextCount, "the twelve version texts, the build date and the build time");
  static_assert(((N - 1 <= 0xFFFF) && ...), "a text holds at most 65535 bytes");
  constexpr size_t size = kHeaderSize + ((2 + (N - 1)) + ...);
  static_assert(size <= kMaxBlockSize, "version block too large");
  std::array<uint8_t, size> block{};
  for (size_t i = 0; i < 4; ++i) block[i] = kMagic[i];
  detail::Put16(block.data(), 4, kFormat);
  detail::Put16(block.data(), 6, static_cast<uint16_t>(kHeaderSize));
  detail::Put32(block.data(), 8, static_cast<uint32_t>(size));
  for (size_t i = 0; i < 4; ++i) {
    detail::Put16(block.data(), 12 + 2 * i, fileVersion[i]);
    detail::Put16(block.data(), 20 + 2 * i, productVersion[i]);
  }
  size_t at = kHeaderSize;
  auto put = [&](const char* text, size_t length) {
    detail::Put16(block.data(), at, static_cast<uint16_t>(length));
    at += 2;
    for (size_t i = 0; i < length; ++i) block[at++] = static_cast<uint8_t>(text[i]);
  };
  (put(texts, N - 1), ...);
  return block;
}

}  // namespace travo::version_block
