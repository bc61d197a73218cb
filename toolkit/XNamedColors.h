// Colours written as text, as mark-up and callers give them: a decimal
// triplet "r,g,b", a hexadecimal "#RRGGBB", or one of 140 colour names
// (compared without regard to case). Anything else is black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace travo {

// An RGB value laid out as the system stores colours: red in the low byte,
// then green, then blue; the high byte is 0.
using ColorRef = std::uint32_t;

constexpr ColorRef MakeColorRef(int r, int g, int b) {
  return static_cast<ColorRef>(r & 0xFF) | (static_cast<ColorRef>(g & 0xFF) << 8) |
         (static_cast<ColorRef>(b & 0xFF) << 16);
}
constexpr int RedOf(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }

struct NamedColor {
  ColorRef value;
  const char* name;
};

// The colour-name table, sorted by name without regard to case.
const NamedColor* NamedColorTable();
std::size_t NamedColorCount();

// The value of a colour text (see the header comment); black when unknown.
ColorRef ParseColorText(std::string_view text);

}  // namespace travo

class CXNamedColors {
 public:
  explicit CXNamedColors(std::string_view text) : m_rgb(travo::ParseColorText(text)) {}
  virtual ~CXNamedColors() = default;

  travo::ColorRef GetRGB() const { return m_rgb; }

 private:
  travo::ColorRef m_rgb = 0;
};
