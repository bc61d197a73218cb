#include "XNamedColors.h"

#include <algorithm>
#include <cctype>

namespace travo {
namespace {

// The CSS colour keywords with one spelling of each grey (LightGrey with an
// "e", the others with an "a"). BlanchedAlmond, Gray and YellowGreen keep the
// values the program has always drawn them with.
constexpr NamedColor kNamedColors[] = {
    {MakeColorRef(240, 248, 255), "AliceBlue"},
    {MakeColorRef(250, 235, 215), "AntiqueWhite"},
    {MakeColorRef(0, 255, 255), "Aqua"},
    {MakeColorRef(127, 255, 212), "Aquamarine"},
    {MakeColorRef(240, 255, 255), "Azure"},
    {MakeColorRef(245, 245, 220), "Beige"},
    {MakeColorRef(255, 228, 196), "Bisque"},
    {MakeColorRef(0, 0, 0), "Black"},
    {MakeColorRef(255, 255, 205), "BlanchedAlmond"},
    {MakeColorRef(0, 0, 255), "Blue"},
    {MakeColorRef(138, 43, 226), "BlueViolet"},
    {MakeColorRef(165, 42, 42), "Brown"},
    {MakeColorRef(222, 184, 135), "BurlyWood"},
    {MakeColorRef(95, 158, 160), "CadetBlue"},
    {MakeColorRef(127, 255, 0), "Chartreuse"},
    {MakeColorRef(210, 105, 30), "Chocolate"},
    {MakeColorRef(255, 127, 80), "Coral"},
    {MakeColorRef(100, 149, 237), "CornflowerBlue"},
    {MakeColorRef(255, 248, 220), "Cornsilk"},
    {MakeColorRef(220, 20, 60), "Crimson"},
    {MakeColorRef(0, 255, 255), "Cyan"},
    {MakeColorRef(0, 0, 139), "DarkBlue"},
    {MakeColorRef(0, 139, 139), "DarkCyan"},
    {MakeColorRef(184, 134, 11), "DarkGoldenrod"},
    {MakeColorRef(169, 169, 169), "DarkGray"},
    {MakeColorRef(0, 100, 0), "DarkGreen"},
    {MakeColorRef(189, 183, 107), "DarkKhaki"},
    {MakeColorRef(139, 0, 139), "DarkMagenta"},
    {MakeColorRef(85, 107, 47), "DarkOliveGreen"},
    {MakeColorRef(255, 140, 0), "DarkOrange"},
    {MakeColorRef(153, 50, 204), "DarkOrchid"},
    {MakeColorRef(139, 0, 0), "DarkRed"},
    {MakeColorRef(233, 150, 122), "DarkSalmon"},
    {MakeColorRef(143, 188, 143), "DarkSeaGreen"},
    {MakeColorRef(72, 61, 139), "DarkSlateBlue"},
    {MakeColorRef(47, 79, 79), "DarkSlateGray"},
    {MakeColorRef(0, 206, 209), "DarkTurquoise"},
    {MakeColorRef(148, 0, 211), "DarkViolet"},
    {MakeColorRef(255, 20, 147), "DeepPink"},
    {MakeColorRef(0, 191, 255), "DeepSkyBlue"},
    {MakeColorRef(105, 105, 105), "DimGray"},
    {MakeColorRef(30, 144, 255), "DodgerBlue"},
    {MakeColorRef(178, 34, 34), "FireBrick"},
    {MakeColorRef(255, 250, 240), "FloralWhite"},
    {MakeColorRef(34, 139, 34), "ForestGreen"},
    {MakeColorRef(255, 0, 255), "Fuchsia"},
    {MakeColorRef(220, 220, 220), "Gainsboro"},
    {MakeColorRef(248, 248, 255), "GhostWhite"},
    {MakeColorRef(255, 215, 0), "Gold"},
    {MakeColorRef(218, 165, 32), "Goldenrod"},
    {MakeColorRef(127, 127, 127), "Gray"},
    {MakeColorRef(0, 128, 0), "Green"},
    {MakeColorRef(173, 255, 47), "GreenYellow"},
    {MakeColorRef(240, 255, 240), "Honeydew"},
    {MakeColorRef(255, 105, 180), "HotPink"},
    {MakeColorRef(205, 92, 92), "IndianRed"},
    {MakeColorRef(75, 0, 130), "Indigo"},
    {MakeColorRef(255, 255, 240), "Ivory"},
    {MakeColorRef(240, 230, 140), "Khaki"},
    {MakeColorRef(230, 230, 250), "Lavender"},
    {MakeColorRef(255, 240, 245), "LavenderBlush"},
    {MakeColorRef(124, 252, 0), "LawnGreen"},
    {MakeColorRef(255, 250, 205), "LemonChiffon"},
    {MakeColorRef(173, 216, 230), "LightBlue"},
    {MakeColorRef(240, 128, 128), "LightCoral"},
    {MakeColorRef(224, 255, 255), "LightCyan"},
    {MakeColorRef(250, 250, 210), "LightGoldenrodYellow"},
    {MakeColorRef(144, 238, 144), "LightGreen"},
    {MakeColorRef(211, 211, 211), "LightGrey"},
    {MakeColorRef(255, 182, 193), "LightPink"},
    {MakeColorRef(255, 160, 122), "LightSalmon"},
    {MakeColorRef(32, 178, 170), "LightSeaGreen"},
    {MakeColorRef(135, 206, 250), "LightSkyBlue"},
    {MakeColorRef(119, 136, 153), "LightSlateGray"},
    {MakeColorRef(176, 196, 222), "LightSteelBlue"},
    {MakeColorRef(255, 255, 224), "LightYellow"},
    {MakeColorRef(0, 255, 0), "Lime"},
    {MakeColorRef(50, 205, 50), "LimeGreen"},
    {MakeColorRef(250, 240, 230), "Linen"},
    {MakeColorRef(255, 0, 255), "Magenta"},
    {MakeColorRef(128, 0, 0), "Maroon"},
    {MakeColorRef(102, 205, 170), "MediumAquamarine"},
    {MakeColorRef(0, 0, 205), "MediumBlue"},
    {MakeColorRef(186, 85, 211), "MediumOrchid"},
    {MakeColorRef(147, 112, 219), "MediumPurple"},
    {MakeColorRef(60, 179, 113), "MediumSeaGreen"},
    {MakeColorRef(123, 104, 238), "MediumSlateBlue"},
    {MakeColorRef(0, 250, 154), "MediumSpringGreen"},
    {MakeColorRef(72, 209, 204), "MediumTurquoise"},
    {MakeColorRef(199, 21, 133), "MediumVioletRed"},
    {MakeColorRef(25, 25, 112), "MidnightBlue"},
    {MakeColorRef(245, 255, 250), "MintCream"},
    {MakeColorRef(255, 228, 225), "MistyRose"},
    {MakeColorRef(255, 228, 181), "Moccasin"},
    {MakeColorRef(255, 222, 173), "NavajoWhite"},
    {MakeColorRef(0, 0, 128), "Navy"},
    {MakeColorRef(253, 245, 230), "OldLace"},
    {MakeColorRef(128, 128, 0), "Olive"},
    {MakeColorRef(107, 142, 35), "OliveDrab"},
    {MakeColorRef(255, 165, 0), "Orange"},
    {MakeColorRef(255, 69, 0), "OrangeRed"},
    {MakeColorRef(218, 112, 214), "Orchid"},
    {MakeColorRef(238, 232, 170), "PaleGoldenrod"},
    {MakeColorRef(152, 251, 152), "PaleGreen"},
    {MakeColorRef(175, 238, 238), "PaleTurquoise"},
    {MakeColorRef(219, 112, 147), "PaleVioletRed"},
    {MakeColorRef(255, 239, 213), "PapayaWhip"},
    {MakeColorRef(255, 218, 185), "PeachPuff"},
    {MakeColorRef(205, 133, 63), "Peru"},
    {MakeColorRef(255, 192, 203), "Pink"},
    {MakeColorRef(221, 160, 221), "Plum"},
    {MakeColorRef(176, 224, 230), "PowderBlue"},
    {MakeColorRef(128, 0, 128), "Purple"},
    {MakeColorRef(255, 0, 0), "Red"},
    {MakeColorRef(188, 143, 143), "RosyBrown"},
    {MakeColorRef(65, 105, 225), "RoyalBlue"},
    {MakeColorRef(139, 69, 19), "SaddleBrown"},
    {MakeColorRef(250, 128, 114), "Salmon"},
    {MakeColorRef(244, 164, 96), "SandyBrown"},
    {MakeColorRef(46, 139, 87), "SeaGreen"},
    {MakeColorRef(255, 245, 238), "Seashell"},
    {MakeColorRef(160, 82, 45), "Sienna"},
    {MakeColorRef(192, 192, 192), "Silver"},
    {MakeColorRef(135, 206, 235), "SkyBlue"},
    {MakeColorRef(106, 90, 205), "SlateBlue"},
    {MakeColorRef(112, 128, 144), "SlateGray"},
    {MakeColorRef(255, 250, 250), "Snow"},
    {MakeColorRef(0, 255, 127), "SpringGreen"},
    {MakeColorRef(70, 130, 180), "SteelBlue"},
    {MakeColorRef(210, 180, 140), "Tan"},
    {MakeColorRef(0, 128, 128), "Teal"},
    {MakeColorRef(216, 191, 216), "Thistle"},
    {MakeColorRef(255, 99, 71), "Tomato"},
    {MakeColorRef(64, 224, 208), "Turquoise"},
    {MakeColorRef(238, 130, 238), "Violet"},
    {MakeColorRef(245, 222, 179), "Wheat"},
    {MakeColorRef(255, 255, 255), "White"},
    {MakeColorRef(245, 245, 245), "WhiteSmoke"},
    {MakeColorRef(255, 255, 0), "Yellow"},
    {MakeColorRef(139, 205, 50), "YellowGreen"},
};

int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A decimal number as a C conversion reads it (leading white space, a sign,
// then digits up to the first other character), kept to its low 8 bits. The
// digits are summed modulo 256, so no length of number overflows.
int LowByteOfDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + (text[i] - '0')) & 0xFF;
  if (negative) value = (0x100 - value) & 0xFF;
  return static_cast<int>(value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const NamedColor* NamedColorTable() { return kNamedColors; }
std::size_t NamedColorCount() { return std::size(kNamedColors); }

ColorRef ParseColorText(std::string_view text) {
  if (size_t comma = text.find(','); comma != std::string_view::npos) {
    const int r = LowByteOfDecimal(text);
    std::string_view rest = text.substr(comma + 1);
    const int g = LowByteOfDecimal(rest);
    size_t second = rest.find(',');
    const int b = second == std::string_view::npos ? 0 : LowByteOfDecimal(rest.substr(second + 1));
    return MakeColorRef(r, g, b);
  }
  if (text.find('#') != std::string_view::npos) {
    if (text.size() != 7 || text[0] != '#') return 0;
    int digits[6];
    for (int i = 0; i < 6; ++i) {
      digits[i] = HexDigit(text[1 + i]);
      if (digits[i] < 0) return 0;
    }
    return MakeColorRef(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3], digits[4] * 16 + digits[5]);
  }
  const NamedColor* begin = std::begin(kNamedColors);
  const NamedColor* end = std::end(kNamedColors);
  const NamedColor* found = std::lower_bound(
      begin, end, text, [](const NamedColor& row, std::string_view key) { return CompareNoCase(row.name, key) < 0; });
  if (found != end && CompareNoCase(found->name, text) == 0) return found->value;
  return 0;
}

}  // namespace travo
