#include "XHTMLLogic.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include "TextEncoding.h"

namespace travo {
namespace {

constexpr HtmlEntity kEntities[] = {
    {"&amp;", 0x26},    {"&bull;", 0x95}, {"&copy;", 0xA9},  {"&euro;", 0x80}, {"&gt;", 0x3E},
    {"&iquest;", 0xBF}, {"&lt;", 0x3C},   {"&nbsp;", 0x20},  {"&para;", 0xB6}, {"&pound;", 0xA3},
    {"&quot;", 0x22},   {"&reg;", 0xAE},  {"&trade;", 0x99},
};
constexpr unsigned char kFirstMarkerCode = 2;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

int ClampInt(int64_t value, int64_t low, int64_t high) { return static_cast<int>(std::clamp(value, low, high)); }

// A signed decimal as a C conversion reads it; saturated instead of
// overflowing.
int64_t ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
  return negative ? -value : value;
}

// The first `count` UTF-8 characters of `text`.
std::string FirstCharacters(std::string_view text, size_t count) {
  size_t end = 0;
  size_t seen = 0;
  while (end < text.size()) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
    ++end;
  }
  return std::string(text.substr(0, end));
}

// One word of a run: every character up to and including the next space, or
// to the end; a carriage return is dropped; a line feed ends the word with a
// space and ends the line; entity markers become their characters.
struct Word {
  std::string text;
  bool lineFeed = false;
};

Word NextWord(std::string_view run, size_t& i) {
  Word word;
  while (i < run.size()) {
    char c = run[i++];
    if (c == '\r') continue;
    if (c == '\n') {
      word.text += ' ';
      word.lineFeed = true;
      break;
    }
    if (c == kHtmlEntityMarker) {
      if (i < run.size()) word.text += HtmlEntityCharacter(static_cast<unsigned char>(run[i++]));
      continue;
    }
    word.text += c;
    if (c == ' ') break;
  }
  return word;
}

// The text a run shows, for the size of its link area.
std::string VisibleText(std::string_view run) {
  std::string shown;
  size_t i = 0;
  while (i < run.size()) {
    Word word = NextWord(run, i);
    shown += word.text;
  }
  return shown;
}

class HtmlPainter {
 public:
  HtmlPainter(const HtmlPaintStyle& style, IHtmlSurface& surface)
      : m_style(style),
        m_surface(surface),
        m_layout{style.client.left + style.leftMargin, style.client.top, style.client.right - style.rightMargin,
                 style.client.bottom},
        m_y(style.client.top),
        m_x(m_layout.left),
        m_base(style.font),
        m_font(style.font),
        m_lastDrawn(style.font),
        m_fore(style.textColor),
        m_back(style.backColor) {}

  std::vector<HtmlLink> Paint(std::string_view windowText) {
    m_surface.FillRect(m_style.client, m_style.backColor);
    const std::string text = ReplaceHtmlEntities(windowText);
    m_lastClose = text.rfind('>');
    m_text = text.data();
    std::string_view rest(text);
    while (!rest.empty()) rest = Step(rest);
    return std::move(m_links);
  }

 private:
  // The next '>' in `rest`. Past the text's last '>' nothing is searched, so
  // a long text of unclosed tags is not scanned once per tag.
  size_t FindClose(std::string_view rest) const {
    if (m_lastClose == std::string::npos || static_cast<size_t>(rest.data() - m_text) > m_lastClose)
      return std::string_view::npos;
    return rest.find('>');
  }

  // Applies the first rule that matches the start of `rest`; returns what
  // remains after it.
  std::string_view Step(std::string_view rest) {
    struct Counter {
      const char* open;
      const char* close;
      unsigned HtmlPainter::*counter;
    };
    static constexpr Counter kCounters[] = {
        {"<B>", "</B>", &HtmlPainter::m_bold},          {"<I>", "</I>", &HtmlPainter::m_italic},
        {"<U>", "</U>", &HtmlPainter::m_underline},     {"<STRIKE>", "</STRIKE>", &HtmlPainter::m_strikeOut},
        {"<SUB>", "</SUB>", &HtmlPainter::m_subscript}, {"<SUP>", "</SUP>", &HtmlPainter::m_superscript},
    };
    if (rest.front() == '<') {
      for (const Counter& c : kCounters) {
        if (StartsWithNoCase(rest, c.open)) {
          ++(this->*c.counter);
          return rest.substr(std::string_view(c.open).size());
        }
        if (StartsWithNoCase(rest, c.close)) {
          if (this->*c.counter) --(this->*c.counter);
          return rest.substr(std::string_view(c.close).size());
        }
      }
      if (StartsWithNoCase(rest, "<BIG>")) return Resize(rest, 5, +1);
      if (StartsWithNoCase(rest, "</BIG>")) return Resize(rest, 6, -1);
      if (StartsWithNoCase(rest, "<SMALL>")) return Resize(rest, 7, -1);
      if (StartsWithNoCase(rest, "</SMALL>")) return Resize(rest, 8, +1);
      if (StartsWithNoCase(rest, "<FONT")) {
        size_t close = FindClose(rest);
        if (close != std::string_view::npos) {
          FontAttributes(rest.substr(5, close - 5));
          return rest.substr(close + 1);
        }
      }
      if (StartsWithNoCase(rest, "</FONT>")) {
        EndFont();
        return rest.substr(7);
      }
      if (StartsWithNoCase(rest, "<CODE>")) {
        m_font.face = "Courier New";
        return rest.substr(6);
      }
      if (StartsWithNoCase(rest, "</CODE>")) {
        m_font = m_base;
        return rest.substr(7);
      }
      if (StartsWithNoCase(rest, "<A HREF=")) {
        // Without a closing '>' the tag is shown as text.
        size_t close = FindClose(rest);
        if (close != std::string_view::npos) {
          m_linkTarget = DecodeHtmlEntityMarkers(rest.substr(8, close - 8));
          m_inLink = true;
          return rest.substr(close + 1);
        }
      }
      if (StartsWithNoCase(rest, "</A>")) {
        m_inLink = false;
        return rest.substr(4);
      }
      if (StartsWithNoCase(rest, "<HR")) {
        size_t close = FindClose(rest);
        if (close != std::string_view::npos) {
          RuleAttributes(rest.substr(3, close - 3));
          ++m_pendingRules;
          DrawRun("\r\n");
          return rest.substr(close + 1);
        }
      }
      if (StartsWithNoCase(rest, "<BR>")) {
        DrawRun("\r\n");
        return rest.substr(4);
      }
      // A tag of no rule: its '<' is shown as a character.
      DrawRun(rest.substr(0, 1));
      return rest.substr(1);
    }
    size_t next = rest.find('<');
    DrawRun(rest.substr(0, next));
    return next == std::string_view::npos ? std::string_view() : rest.substr(next);
  }

  // One height unit larger (+1) or smaller (-1) in magnitude.
  std::string_view Resize(std::string_view rest, size_t tagLength, int direction) {
    const int64_t h = m_font.height;
    const int64_t step = h < 1 ? -direction : direction;
    m_font.height = ClampInt(h + step, -kHtmlMaxFontHeight, kHtmlMaxFontHeight);
    return rest.substr(tagLength);
  }

  void FontAttributes(std::string_view attributes) {
    size_t i = 0;
    const size_t n = attributes.size();
    while (i < n) {
      while (i < n && attributes[i] == ' ') ++i;
      if (i >= n) break;
      std::string_view at = attributes.substr(i);
      enum { kColor, kBackColor, kFace, kSize, kOther } kind = kOther;
      size_t nameLength = 0;
      if (StartsWithNoCase(at, "COLOR"))
        kind = kColor, nameLength = 5;
      else if (StartsWithNoCase(at, "BGCOLOR"))
        kind = kBackColor, nameLength = 7;
      else if (StartsWithNoCase(at, "FACE"))
        kind = kFace, nameLength = 4;
      else if (StartsWithNoCase(at, "SIZE"))
        kind = kSize, nameLength = 4;
      if (kind == kOther) {
        size_t space = attributes.find(' ', i);
        i = space == std::string_view::npos ? n : space;
        continue;
      }
      i += nameLength;
      while (i < n && (attributes[i] == ' ' || attributes[i] == '=')) ++i;
      // Without its opening quote the attribute ends the scan.
      if (i >= n || attributes[i] != '"') break;
      size_t close = attributes.find('"', i + 1);
      std::string value = DecodeHtmlEntityMarkers(
          attributes.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
      i = close == std::string_view::npos ? n : close + 1;
      switch (kind) {
        case kColor:
          m_fore = ParseColorText(value);
          break;
        case kBackColor:
          m_back = ParseColorText(value);
          break;
        case kFace:
          m_font.face = FirstCharacters(value, kHtmlMaxFaceLength);
          break;
        case kSize:
          m_font.height =
              ClampInt(int64_t{m_font.height} - ReadDecimal(value), -kHtmlMaxFontHeight, kHtmlMaxFontHeight);
          m_sizeChanged = true;
          break;
        case kOther:
          break;
      }
    }
  }

  void EndFont() {
    m_fore = m_style.textColor;
    m_back = m_style.backColor;
    m_font = m_base;
    if (m_sizeChanged) {
      // The text after a larger size sits on the larger font's baseline.
      m_y += m_surface.Descent(m_lastDrawn);
      m_sizeChanged = false;
    }
  }

  void RuleAttributes(std::string_view attributes) {
    size_t i = 0;
    const size_t n = attributes.size();
    while (i < n) {
      while (i < n && attributes[i] == ' ') ++i;
      if (i >= n) break;
      if (StartsWithNoCase(attributes.substr(i), "SIZE=")) {
        i += 5;
        size_t digits = i;
        while (digits < n && attributes[digits] >= '0' && attributes[digits] <= '9') ++digits;
        if (digits > i)
          m_ruleThickness = ClampInt(ReadDecimal(attributes.substr(i, digits - i)), 0, kHtmlMaxRuleThickness);
        i = digits;
      }
      size_t space = attributes.find(' ', i);
      i = space == std::string_view::npos ? n : space;
    }
  }

  HtmlFont RunFont() const {
    HtmlFont font = m_font;
    font.weight = m_bold ? 700 : 400;
    font.italic = m_italic != 0;
    font.underline = m_underline != 0;
    font.strikeOut = m_strikeOut != 0;
    return font;
  }

  void DrawRun(std::string_view run) {
    const HtmlFont font = RunFont();
    int shift = 0;
    if (m_subscript || m_superscript) {
      const int half = m_surface.Ascent(font) / 2;
      if (m_subscript) shift += half;
      if (m_superscript) shift -= half;
    }
    m_y += shift;
    bool drew = false;
    const int endX = FormatRun(font, run, drew);
    m_x = m_atLineStart ? m_layout.left : endX;
    if (m_inLink && drew) {
      const HtmlExtent extent = m_surface.TextExtent(font, VisibleText(run));
      m_links.push_back({{endX - extent.width, m_y, endX, m_y + extent.height}, m_linkTarget});
    }
    m_y -= shift;
    m_lastDrawn = font;

    if (m_pendingRules) {
      // A rule spans the whole client width; the margins do not apply.
      m_surface.FillRect({m_style.client.left, m_y, m_style.client.right, m_y + std::max(m_ruleThickness, 1)}, m_fore);
      m_y += m_ruleThickness;
      m_x = m_layout.left;
      m_atLineStart = true;
      --m_pendingRules;
    }
  }

  // Word-wraps one run into the layout rectangle from the current position;
  // returns the x at the right end of the text drawn last.
  int FormatRun(const HtmlFont& font, std::string_view run, bool& drew) {
    if (m_full || m_y >= m_layout.bottom - 1) return m_layout.left;
    size_t i = 0;
    const auto skipSpaces = [&] {
      while (i < run.size() && run[i] == ' ') ++i;
    };
    if (m_atLineStart) skipSpaces();
    if (i >= run.size()) return m_x;
    int lineX = m_atLineStart ? m_layout.left : m_x;
    int endX = lineX;
    bool lineFeed = false;
    do {
      std::string line;
      lineFeed = false;
      bool wrapBeforeFirstWord = false;
      while (i < run.size()) {
        const size_t wordStart = i;
        Word word = NextWord(run, i);
        std::string candidate = line + word.text;
        const int width = m_surface.TextExtent(font, candidate).width;
        if (width >= m_layout.right - lineX - 2) {
          if (!line.empty()) {
            i = wordStart;
            break;
          }
          if (lineX > m_layout.left && word.text.find_first_not_of(' ') != std::string::npos) {
            // A run that continues a line, whose first word does not fit
            // there, goes on at the start of the next line.
            i = wordStart;
            wrapBeforeFirstWord = true;
            break;
          }
        }
        line = std::move(candidate);
        if (word.lineFeed) {
          lineFeed = true;
          break;
        }
      }
      const HtmlExtent extent = m_surface.TextExtent(font, line);
      if (m_y > m_layout.bottom - extent.height) {
        // Text below the control is not drawn, nor anything after it.
        m_full = true;
        m_y = m_layout.bottom;
        m_atLineStart = false;
        return endX;
      }
      if (!wrapBeforeFirstWord) {
        if (!line.empty()) m_surface.DrawText(font, lineX, m_y, line, m_fore, m_back);
        endX = lineX + extent.width;
        drew = true;
      }
      if (i < run.size() || lineFeed) m_y += extent.height;
      lineX = m_layout.left;
      if (wrapBeforeFirstWord) skipSpaces();
    } while (i < run.size());
    m_atLineStart = lineFeed;
    return endX;
  }

  const HtmlPaintStyle& m_style;
  IHtmlSurface& m_surface;
  const char* m_text = nullptr;
  size_t m_lastClose = std::string::npos;
  const HtmlRect m_layout;
  int m_y;
  int m_x;
  bool m_atLineStart = true;
  bool m_full = false;
  HtmlFont m_base;
  HtmlFont m_font;
  HtmlFont m_lastDrawn;
  ColorRef m_fore;
  ColorRef m_back;
  unsigned m_bold = 0;
  unsigned m_italic = 0;
  unsigned m_underline = 0;
  unsigned m_strikeOut = 0;
  unsigned m_subscript = 0;
  unsigned m_superscript = 0;
  int m_ruleThickness = 2;
  unsigned m_pendingRules = 0;
  bool m_sizeChanged = false;
  bool m_inLink = false;
  std::string m_linkTarget;
  std::vector<HtmlLink> m_links;
};

}  // namespace

const HtmlEntity* HtmlEntityTable() { return kEntities; }
std::size_t HtmlEntityCount() { return std::size(kEntities); }

std::string ReplaceHtmlEntities(std::string_view text) {
  std::string result(text);
  for (size_t row = 0; row < std::size(kEntities); ++row) {
    const std::string_view entity = kEntities[row].entity;
    const char marker[2] = {kHtmlEntityMarker, static_cast<char>(kFirstMarkerCode + row)};
    std::string replaced;
    size_t from = 0;
    for (size_t at = result.find(entity); at != std::string::npos; at = result.find(entity, from)) {
      replaced.append(result, from, at - from).append(marker, 2);
      from = at + entity.size();
    }
    if (from == 0) continue;
    replaced.append(result, from, std::string::npos);
    result = std::move(replaced);
  }
  return result;
}

std::string HtmlEntityCharacter(unsigned char code) {
  if (code < kFirstMarkerCode || code >= kFirstMarkerCode + std::size(kEntities)) return " ";
  const char byte = static_cast<char>(kEntities[code - kFirstMarkerCode].cp1252);
  return Cp1252ToUtf8(std::string_view(&byte, 1));
}

std::string DecodeHtmlEntityMarkers(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kHtmlEntityMarker) {
      decoded += text[i];
    } else if (i + 1 < text.size()) {
      decoded += HtmlEntityCharacter(static_cast<unsigned char>(text[++i]));
    }
  }
  return decoded;
}

std::vector<HtmlLink> PaintHtml(std::string_view windowText, const HtmlPaintStyle& style, IHtmlSurface& surface) {
  return HtmlPainter(style, surface).Paint(windowText);
}

bool ParseAppLink(std::string_view target, std::string& command) {
  size_t prefix = 0;
  if (StartsWithNoCase(target, "APP:"))
    prefix = 4;
  else if (StartsWithNoCase(target, "\"APP:"))
    prefix = 5;
  else
    return false;
  std::string_view rest = target.substr(prefix);
  if (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  command = std::string(rest);
  return true;
}

std::string UnquoteLinkTarget(std::string_view target) {
  if (target.size() >= 2 && target.front() == '"' && target.back() == '"') target = target.substr(1, target.size() - 2);
  return std::string(target);
}

}  // namespace travo
