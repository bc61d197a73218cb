// Any bytes as the text of an HTML static text, laid out over fake metrics
// in a client whose size comes from the first two bytes: the parse ends, no
// font or rule grows past its bound, no line is drawn below the client, and
// every link target reads as an application link or a target to open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "XHTMLLogic.h"

using namespace travo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class FakeSurface final : public IHtmlSurface {
 public:
  explicit FakeSurface(HtmlRect client) : m_client(client) {}

  static int Height(const HtmlFont& font) { return std::abs(font.height); }
  static void CheckFont(const HtmlFont& font) {
    Check(font.height >= -kHtmlMaxFontHeight && font.height <= kHtmlMaxFontHeight);
    size_t characters = 0;
    for (char c : font.face) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    Check(characters <= kHtmlMaxFaceLength);
  }

  HtmlExtent TextExtent(const HtmlFont& font, std::string_view text) override {
    CheckFont(font);
    return {static_cast<int>(text.size()) * (font.weight >= 700 ? 7 : 6), Height(font)};
  }
  int Ascent(const HtmlFont& font) override { return Height(font) * 8 / 10; }
  int Descent(const HtmlFont& font) override { return Height(font) - Ascent(font); }
  void DrawText(const HtmlFont& font, int, int y, std::string_view text, ColorRef fore, ColorRef back) override {
    CheckFont(font);
    Check(!text.empty());
    Check(y + Height(font) <= m_client.bottom);
    Check((fore >> 24) == 0 && (back >> 24) == 0);
  }
  void FillRect(const HtmlRect& rect, ColorRef) override {
    Check(rect.left == m_client.left && rect.right == m_client.right);
    Check(rect.bottom - rect.top <= kHtmlMaxRuleThickness || rect == m_client);
  }

 private:
  HtmlRect m_client;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  HtmlPaintStyle style;
  style.client = {0, 0, 1 + data[0] * 3, 1 + data[1] * 2};
  style.font.height = -13;
  style.font.face = "Sans";
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  FakeSurface surface(style.client);
  for (const HtmlLink& link : PaintHtml(text, style, surface)) {
    Check(link.area.left <= link.area.right && link.area.top <= link.area.bottom);
    std::string command;
    if (!ParseAppLink(link.target, command)) (void)UnquoteLinkTarget(link.target);
  }
  return 0;
}
