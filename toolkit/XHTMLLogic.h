// The HTML-like static text without a widget: entity replacement, the tag
// parser, styled runs, word wrapping and link hot areas, drawn onto a small
// surface interface (QPainter in the control, a recording fake in tests).
//
// The mark-up knows B, I, U, STRIKE, BIG, SMALL, SUB, SUP, FONT (COLOR,
// BGCOLOR, FACE, SIZE), CODE, A HREF, HR (SIZE=n) and BR, compared without
// regard to case; any other tag is shown as text. Thirteen entities are
// replaced before the tags are read, so "&lt;B&gt;" shows "<B>".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "XNamedColors.h"

namespace travo {

// --- Entities

struct HtmlEntity {
  const char* entity;    // "&amp;" ...
  unsigned char cp1252;  // the character as a Windows-1252 byte
};
// The 13 entities in the order they are replaced ("&amp;" first).
const HtmlEntity* HtmlEntityTable();
std::size_t HtmlEntityCount();

// An entity in the text is replaced by this byte and the code 2 + its row,
// which the tag parser passes over as text.
inline constexpr char kHtmlEntityMarker = '\x01';

// Replaces every entity (case-sensitive, in table order) by its marker.
std::string ReplaceHtmlEntities(std::string_view text);
// The UTF-8 character of the entity with marker code `code`; a space when no
// entity has that code.
std::string HtmlEntityCharacter(unsigned char code);
// Replaces markers by their characters (for link targets).
std::string DecodeHtmlEntityMarkers(std::string_view text);

// --- Drawing

// A font description in the system's terms: a negative height is the
// character height in pixels, a positive one the cell height, 0 the default.
struct HtmlFont {
  int height = 0;
  int weight = 400;  // 700 bold
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::string face;
  bool operator==(const HtmlFont&) const = default;
};

// A rectangle in client coordinates; right and bottom are outside it.
struct HtmlRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const HtmlRect&) const = default;
};

struct HtmlExtent {
  int width = 0;
  int height = 0;
};

// What the layout measures and draws with. Texts are UTF-8.
class IHtmlSurface {
 public:
  virtual ~IHtmlSurface() = default;
  // Width and line height of `text` in `font` (the height also for "").
  virtual HtmlExtent TextExtent(const HtmlFont& font, std::string_view text) = 0;
  virtual int Ascent(const HtmlFont& font) = 0;
  virtual int Descent(const HtmlFont& font) = 0;
  // Draws `text` with its top left corner at (x, y), its character cells
  // filled with `back`.
  virtual void DrawText(const HtmlFont& font, int x, int y, std::string_view text, ColorRef fore, ColorRef back) = 0;
  virtual void FillRect(const HtmlRect& rect, ColorRef colour) = 0;
};

struct HtmlPaintStyle {
  HtmlRect client;
  int leftMargin = 10;
  int rightMargin = 10;
  HtmlFont font;           // the window's font
  ColorRef textColor = 0;  // the control's colours
  ColorRef backColor = MakeColorRef(255, 255, 255);
};

struct HtmlLink {
  HtmlRect area;
  std::string target;  // as written after "<A HREF=" (quotes kept), entities decoded
};

// Limits that keep hostile mark-up from asking for absurd fonts or rules;
// no real text comes near them.
inline constexpr int kHtmlMaxFontHeight = 32767;
inline constexpr int kHtmlMaxRuleThickness = 4096;
inline constexpr std::size_t kHtmlMaxFaceLength = 31;  // characters

// Fills the client rectangle with the background colour and draws the
// mark-up; returns the link hot areas, in the order the links were drawn.
// Nothing of one paint carries over to the next.
std::vector<HtmlLink> PaintHtml(std::string_view windowText, const HtmlPaintStyle& style, IHtmlSurface& surface);

// --- Links

// True when `target` is an application link: "APP:" or a double quote and
// "APP:" (any case) at its start; `command` gets the rest without a leading
// and a trailing double quote.
bool ParseAppLink(std::string_view target, std::string& command);
// The target without one pair of surrounding double quotes.
std::string UnquoteLinkTarget(std::string_view target);

}  // namespace travo
