// The mark-up layout over fake metrics: every character is 6 pixels wide (7
// in bold), a line is as high as the font's pixel height (10 by default),
// the ascent is 8/10 of it. The client is 200 x 100, so the layout runs from
// x 10 to 190 and a line holds at most 29 normal characters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "XHTMLLogic.h"

using namespace travo;

namespace {

constexpr ColorRef kText = MakeColorRef(0, 0, 0);
constexpr ColorRef kBack = MakeColorRef(255, 255, 255);

class FakeSurface : public IHtmlSurface {
 public:
  static int Characters(std::string_view text) {
    int n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  }
  static int Height(const HtmlFont& font) { return std::abs(font.height); }

  HtmlExtent TextExtent(const HtmlFont& font, std::string_view text) override {
    return {Characters(text) * (font.weight >= 700 ? 7 : 6), Height(font)};
  }
  int Ascent(const HtmlFont& font) override { return Height(font) * 8 / 10; }
  int Descent(const HtmlFont& font) override { return Height(font) - Ascent(font); }
  void DrawText(const HtmlFont& font, int x, int y, std::string_view text, ColorRef fore, ColorRef back) override {
    std::ostringstream out;
    out << x << ',' << y << " \"" << text << '"';
    if (font.weight >= 700) out << " b";
    if (font.italic) out << " i";
    if (font.underline) out << " u";
    if (font.strikeOut) out << " s";
    if (font.height != -10) out << " h=" << font.height;
    if (font.face != "Sans") out << " face=" << font.face;
    if (fore != kText) out << " fg=" << RedOf(fore) << ',' << GreenOf(fore) << ',' << BlueOf(fore);
    if (back != kBack) out << " bg=" << RedOf(back) << ',' << GreenOf(back) << ',' << BlueOf(back);
    drawn.push_back(out.str());
  }
  void FillRect(const HtmlRect& rect, ColorRef colour) override {
    if (!filledBackground) {
      filledBackground = rect == HtmlRect{0, 0, 200, 100} && colour == kBack;
      return;
    }
    std::ostringstream out;
    out << "fill " << rect.left << ',' << rect.top << ' ' << rect.right - rect.left << 'x' << rect.bottom - rect.top;
    if (colour != kText) out << " fg=" << RedOf(colour) << ',' << GreenOf(colour) << ',' << BlueOf(colour);
    drawn.push_back(out.str());
  }

  bool filledBackground = false;
  std::vector<std::string> drawn;
};

HtmlPaintStyle Style() {
  HtmlPaintStyle style;
  style.client = {0, 0, 200, 100};
  style.font.height = -10;
  style.font.face = "Sans";
  style.textColor = kText;
  style.backColor = kBack;
  return style;
}

struct Painted {
  std::string drawn;  // the draws joined by " | "
  std::vector<HtmlLink> links;
};

Painted Paint(std::string_view markup) {
  FakeSurface surface;
  Painted result;
  result.links = PaintHtml(markup, Style(), surface);
  EXPECT_TRUE(surface.filledBackground) << "the client is filled with the background first";
  for (const std::string& d : surface.drawn) result.drawn += (result.drawn.empty() ? "" : " | ") + d;
  return result;
}

struct RunCase {
  const char* name;
  std::string markup;
  std::string expected;
};

TEST(HtmlLayout, RunTable) {
  const std::string x40(40, 'x');
  const std::string a25(25, 'a');
  const RunCase cases[] = {
      {"entities around a word", "&lt;word&gt;", R"(10,0 "<word>")"},
      {"&amp; is replaced first", "&amp;lt;", R"(10,0 "&lt;")"},
      {"entities are case-sensitive", "&LT;x", R"(10,0 "&LT;x")"},
      {"every entity", "&bull;&copy;&euro;&iquest;&nbsp;&para;&pound;&quot;&reg;&trade;",
       "10,0 \"\u2022\u00A9\u20AC\u00BF \u00B6\u00A3\"\u00AE\u2122\""},
      {"lower-case bold, the next run on the same line", "<b>bold</b> plain", R"(10,0 "bold" b | 38,0 " plain")"},
      {"nested bold", "<B><B>a</B>b</B>c", R"(10,0 "a" b | 17,0 "b" b | 24,0 "c")"},
      {"a close without an open", "</B></I>a", R"(10,0 "a")"},
      {"italic, underline, strike-out", "<i>i</i><u>u</u><Strike>s</Strike>",
       R"(10,0 "i" i | 16,0 "u" u | 22,0 "s" s)"},
      {"superscript is raised by half the ascent", "x<SUP>2</SUP>y", R"(10,0 "x" | 16,-4 "2" | 22,0 "y")"},
      {"subscript is lowered by half the ascent", "x<sub>2</sub>", R"(10,0 "x" | 16,4 "2")"},
      {"both stay on the line", "x<SUB><SUP>2</SUP></SUB>", R"(10,0 "x" | 16,0 "2")"},
      {"font colours, then the control's again", R"(<FONT COLOR="red" BGCOLOR="#00FF00">r</FONT>n)",
       R"(10,0 "r" fg=255,0,0 bg=0,255,0 | 16,0 "n")"},
      {"lower-case attributes and an unknown one", R"(<font align="x" color="0,0,255">b</font>)",
       R"(10,0 "b" fg=0,0,255)"},
      {"an unknown colour is black", R"(<FONT BGCOLOR="chartreuse2">k</FONT>)", R"(10,0 "k" bg=0,0,0)"},
      {"a missing quote ends the attributes", R"(<FONT COLOR=red BGCOLOR="blue">k)", R"(10,0 "k")"},
      {"size drops the line by the larger font's descent", R"(a<FONT SIZE="4">b</FONT>c)",
       R"(10,0 "a" | 16,0 "b" h=-14 | 22,3 "c")"},
      {"a negative size", R"(<FONT SIZE="-3">s</FONT>)", R"(10,0 "s" h=-7)"},
      {"code inside a face ends in the window's face", R"(<FONT FACE="Serif">a<CODE>b</CODE>c</FONT>)",
       R"(10,0 "a" face=Serif | 16,0 "b" face=Courier New | 22,0 "c")"},
      {"big and small by one unit", "<BIG>a</BIG>b<SMALL>c</SMALL>d<BIG><BIG>e",
       R"(10,0 "a" h=-11 | 16,0 "b" | 22,0 "c" h=-9 | 28,0 "d" | 34,0 "e" h=-12)"},
      {"font end undoes big", "<BIG>a</FONT>b", R"(10,0 "a" h=-11 | 16,0 "b")"},
      {"an unknown tag is shown with the text after it", "<P>text", R"(10,0 "<" | 16,0 "P>text")"},
      {"a link without '>' is text", "<A HREF=x", R"(10,0 "<" | 16,0 "A HREF=x")"},
      {"a font tag without '>' is text", "<FONT COLOR", R"(10,0 "<" | 16,0 "FONT COLOR")"},
      {"a lone '<'", "a < b", R"(10,0 "a " | 22,0 "<" | 28,0 " b")"},
      {"line break", "a<br>b", R"(10,0 "a" | 16,0 " " | 10,10 "b")"},
      {"a line break starts the next line without its spaces", "a<BR>  b", R"(10,0 "a" | 16,0 " " | 10,10 "b")"},
      {"a line feed in the text", "one\r\ntwo", R"(10,0 "one " | 10,10 "two")"},
      {"rule of 2 pixels across the client", "a<HR>b", R"(10,0 "a" | 16,0 " " | fill 0,10 200x2 | 10,12 "b")"},
      {"rule of SIZE=5", "<HR SIZE=5>b", R"(10,0 " " | fill 0,10 200x5 | 10,15 "b")"},
      {"a size after the rule's '>' is text", "<HR>SIZE=5", R"(10,0 " " | fill 0,10 200x2 | 10,12 "SIZE=5")"},
      {"the rule takes the text colour", R"(<FONT COLOR="#FF0000"><HR>)",
       R"(10,0 " " fg=255,0,0 | fill 0,10 200x2 fg=255,0,0)"},
      {"word wrap", "aaaaaaaaaa bbbbbbbbbb cccccccccc", R"(10,0 "aaaaaaaaaa bbbbbbbbbb " | 10,10 "cccccccccc")"},
      {"a word wider than the control gets its own line", "ab " + x40 + " cd",
       R"(10,0 "ab " | 10,10 ")" + x40 + R"( " | 10,20 "cd")"},
      {"a continued line wraps before a word that does not fit", a25 + " <b>bbbbbbbbbb</b>",
       "10,0 \"" + a25 + R"( " | 10,10 "bbbbbbbbbb" b)"},
      {"text below the control is not drawn", "1<BR>2<BR>3<BR>4<BR>5<BR>6<BR>7<BR>8<BR>9<BR>10<BR>11",
       R"(10,0 "1" | 16,0 " " | 10,10 "2" | 16,10 " " | 10,20 "3" | 16,20 " " | 10,30 "4" | 16,30 " " | )"
       R"(10,40 "5" | 16,40 " " | 10,50 "6" | 16,50 " " | 10,60 "7" | 16,60 " " | 10,70 "8" | 16,70 " " | )"
       R"(10,80 "9" | 16,80 " " | 10,90 "10" | 22,90 " ")"},
      // Mark-up from a file may be hostile: sizes far past anything real
      // neither overflow nor draw outside the control.
      {"a font too tall for the control draws nothing", R"(<FONT SIZE="-2147483648">a<FONT SIZE="99999999999">b)", ""},
      {"a huge rule is bounded", "<HR SIZE=99999999999>d", R"(10,0 " " | fill 0,10 200x4096)"},
      {"a rule size that is no number is ignored", "<HR SIZE=-5 SIZE=3>e", R"(10,0 " " | fill 0,10 200x3 | 10,13 "e")"},
  };
  for (const RunCase& c : cases) EXPECT_EQ(Paint(c.markup).drawn, c.expected) << c.name << ": " << c.markup;
}

TEST(HtmlLayout, FaceIsCutTo31Characters) {
  const std::string face = "\u00C4" + std::string(39, 'f');
  const Painted painted = Paint("<FONT FACE=\"" + face + "\">x");
  EXPECT_EQ(painted.drawn, "10,0 \"x\" face=\u00C4" + std::string(30, 'f'));
}

TEST(HtmlLayout, LinksGetTheAreaOfTheirRunWithTheTargetAsWritten) {
  const Painted painted = Paint(R"(see <A HREF="app:Cmd">here</A> or <a href=http://x?a=1&amp;b=2>there</a>)");
  ASSERT_EQ(painted.links.size(), 2u);
  EXPECT_EQ(painted.links[0].target, "\"app:Cmd\"");
  EXPECT_EQ(painted.links[0].area, (HtmlRect{34, 0, 58, 10}));
  EXPECT_EQ(painted.links[1].target, "http://x?a=1&b=2") << "entities in a target are its characters";
  EXPECT_EQ(painted.links[1].area, (HtmlRect{82, 0, 112, 10}));

  // A link run that wraps: the area ends where the run ended, one run wide.
  const Painted wrapped = Paint(std::string(20, 'a') + " <A HREF=t>bbbbb ccccc</A>");
  ASSERT_EQ(wrapped.links.size(), 1u);
  EXPECT_EQ(wrapped.links[0].area, (HtmlRect{40 - 66, 10, 40, 20}));

  EXPECT_TRUE(Paint("<A HREF=t><FONT SIZE=\"-200\">hidden").links.empty()) << "a link that is not drawn";
}

TEST(HtmlLayout, AppLinksAndQuotedTargets) {
  struct Case {
    const char* target;
    bool app;
    const char* command;
  } cases[] = {
      {"APP:Cmd", true, "Cmd"},       {"app:cmd", true, "cmd"}, {"\"app:cmd\"", true, "cmd"},
      {"\"APP:\"x\"\"", true, "x\""}, {"APP:", true, ""},       {"application", false, ""},
      {" APP:x", false, ""},          {"http://x", false, ""},
  };
  for (const Case& c : cases) {
    std::string command;
    EXPECT_EQ(ParseAppLink(c.target, command), c.app) << c.target;
    if (c.app) {
      EXPECT_EQ(command, c.command) << c.target;
    }
  }
  EXPECT_EQ(UnquoteLinkTarget("\"http://x\""), "http://x");
  EXPECT_EQ(UnquoteLinkTarget("\"half"), "\"half");
  EXPECT_EQ(UnquoteLinkTarget("\""), "\"");
}

TEST(HtmlLayout, EntityMarkers) {
  EXPECT_EQ(ReplaceHtmlEntities("&amp;amp;"), std::string("\x01\x02") + "amp;");
  EXPECT_EQ(HtmlEntityCharacter(1), " ") << "a code of no entity";
  EXPECT_EQ(HtmlEntityCharacter(15), " ");
  EXPECT_EQ(DecodeHtmlEntityMarkers(std::string("a\x01\x08\x01", 4)), "a<") << "a marker cut off at the end";
  EXPECT_EQ(Paint(std::string("a\x01", 2)).drawn, R"(10,0 "a")");
}

}  // namespace
