// The report language: the interpreter, the layout and drawing commands, and
// the register, document-data and control-flow commands.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "DeviceGeneric.h"
#include "FileUtils.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "MeasurementTable.h"
#include "MyXMLFile.h"
#include "Paths.h"
#include "PropertyList.h"
#include "ReportPdf.h"
#include "ReportSettings.h"
#include "ReportText.h"
#include "StoredDoc.h"
#include "StringUtil.h"
#include "TextEncoding.h"
#include "services/AppLog.h"

using namespace travo::report;

namespace {

// The command names in dispatch order.
constexpr std::array<const char*, 35> kCommands = {"p",
                                                   "t",
                                                   "Font",
                                                   "MoveTo",
                                                   "Box",
                                                   "DocParam",
                                                   "DocParamLoadReg",
                                                   "DocPlot",
                                                   "DocPlotLoadReg",
                                                   "TabSet",
                                                   "TabClear",
                                                   "TabNext",
                                                   "HLine",
                                                   "Image",
                                                   "Plot",
                                                   "PageBreak",
                                                   "PageNo",
                                                   "Space",
                                                   "Filename",
                                                   "PageTemplate",
                                                   "SetPageNo",
                                                   "IsEmpty",
                                                   "If",
                                                   "Else",
                                                   "Not",
                                                   "While",
                                                   "NextDocRow",
                                                   "ResetDocRow",
                                                   "IsLastRow",
                                                   "Compare",
                                                   "PushPos",
                                                   "PopPos",
                                                   "PrintReg",
                                                   "Calc",
                                                   "LoadReg"};

// Each value is the index of its name in kCommands, and RunCommands casts that index straight to a
// command. An entry added or moved in one list must be added or moved in the other: "Font" stands
// at index 2 and cmdFont is 2.
enum Command {
  cmdP,
  cmdT,
  cmdFont,
  cmdMoveTo,
  cmdBox,
  cmdDocParam,
  cmdDocParamLoadReg,
  cmdDocPlot,
  cmdDocPlotLoadReg,
  cmdTabSet,
  cmdTabClear,
  cmdTabNext,
  cmdHLine,
  cmdImage,
  cmdPlot,
  cmdPageBreak,
  cmdPageNo,
  cmdSpace,
  cmdFilename,
  cmdPageTemplate,
  cmdSetPageNo,
  cmdIsEmpty,
  cmdIf,
  cmdElse,
  cmdNot,
  cmdWhile,
  cmdNextDocRow,
  cmdResetDocRow,
  cmdIsLastRow,
  cmdCompare,
  cmdPushPos,
  cmdPopPos,
  cmdPrintReg,
  cmdCalc,
  cmdLoadReg
};

// Page sizes in points, portrait, by libharu's size code.
constexpr float kPaper[5][2] = {
    {612, 792}, {612, 1008}, {841.89f, 1190.551f}, {595.276f, 841.89f}, {419.528f, 595.276f}};

// A length or coordinate from a template, kept within reach of a page.
float Length(double value) {
  // The clamp works on the double, before the cast, because converting a value beyond the range of
  // float is undefined.
  return static_cast<float>(std::clamp(value, -CReportGenerator::kMaxLength, CReportGenerator::kMaxLength));
}

float ReadLength(const std::string& text) { return Length(ReadNumber(text)); }

// Only the name is lowered, so the ending must be passed in lower case. The size is tested first
// because size() - n would wrap round for a name shorter than the ending.
bool HasEnding(const std::string& name, const char* ending) {
  const std::string lower = travo::ToLowerAscii(name);
  const size_t n = std::char_traits<char>::length(ending);
  return lower.size() >= n && lower.compare(lower.size() - n, n, ending) == 0;
}

// True when the file starts with the PNG signature.
bool IsPngFile(const std::string& path) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  // A missing file, or one shorter than the eight bytes, counts as no PNG.
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  return std::equal(std::begin(head), std::end(head), std::begin(kSignature));
}

}  // namespace

// --- Interpreter -------------------------------------------------------------

void CReportGenerator::RunCommands(CMyXMLFile& xml) {
  if (xml.GetChildCount() != 0) return;
  for (;;) {
    // Each child that is entered is left again before the cursor moves on, so a nested call hands
    // the document back at the node it was given.
    if (xml.EnterCurrentChild() != 0) break;
    const std::string name = xml.GetNodeName();
    int command = -1;
    // The search ends at the first match and ignores case. An unknown name leaves -1: the node is
    // passed over, and its children are not run.
    for (size_t i = 0; i < kCommands.size() && command < 0; ++i)
      if (travo::EqualNoCase(name, kCommands[i])) command = static_cast<int>(i);
    if (command >= 0) {
      // The counter is a member, so commands in nested bodies and in every pass of a loop add to
      // the same total. This ends reports whose loops multiply.
      if (++m_commandsRun > m_commandLimit)
        Fail(0, travo::StrFormat("Report stopped after %ld commands", m_commandLimit));
      RunCommand(xml, command);
      // Checks after each command, which also covers those that draw without a check of their own,
      // such as HLine.
      CheckPdf();
    }
    xml.LeaveNode();
    xml.NextChild();
  }
}

// Before the first page the size comes from the paper table, where landscape swaps the two sides:
// paper 3 is 595.276 wide upright and 841.89 wide in landscape.
float CReportGenerator::PageWidth() const {
  if (m_page) return HPDF_Page_GetWidth(AsPage(m_page));
  return kPaper[m_layout.paperSize][m_layout.orientation ? 1 : 0];
}

float CReportGenerator::PageHeight() const {
  if (m_page) return HPDF_Page_GetHeight(AsPage(m_page));
  return kPaper[m_layout.paperSize][m_layout.orientation ? 0 : 1];
}

float CReportGenerator::CurrentFontSize() const {
  return m_page ? HPDF_Page_GetCurrentFontSize(AsPage(m_page)) : std::max(m_layout.fontSize, 1.0f);
}

void CReportGenerator::SetPageFont(float size) {
  // Without a page or a font there is nothing to set. CmdPageBreak calls this again for each new
  // page.
  if (!m_page || !m_font) return;
  // Sizes below 1 are drawn at 1; the layout keeps the size it was given.
  HPDF_Page_SetFontAndSize(AsPage(m_page), AsFont(m_font), std::max(size, 1.0f));
  CheckPdf();
}

namespace {

// A position along a page side: empty keeps `current`, "n%" is a share of
// the side, a negative length counts back from its end.
float ParsePosition(const std::string& text, float current, float extent) {
  if (text.empty()) return current;
  // Percentages return before the test for negative values, so "-10%" of 600 gives -60, while the
  // length "-60" gives 540.
  if (text.find('%') != std::string::npos) return Length(ReadNumber(text) / 100.0 * extent);
  float value = ReadLength(text);
  if (value < 0) value += extent;
  return value;
}

}  // namespace

float CReportGenerator::ParseX(const std::string& text) { return ParsePosition(text, m_layout.x, PageWidth()); }

// Gives the distance as the template writes it, measured from the top. The callers turn it into a
// PDF coordinate, where y grows upwards.
float CReportGenerator::ParseY(const std::string& text) { return ParsePosition(text, m_layout.y, PageHeight()); }

// Moves down by one line, so y gets smaller: size 12 at spacing 1 goes from 800 to 788. It starts
// no new page at the lower edge; the template has to ask for a page break. The next line begins at
// the margin plus the box's indent, with the first tab stop again.
void CReportGenerator::NewLine() {
  m_layout.y -= CurrentFontSize() * m_layout.lineSpacing;
  // Repeated line feeds in a loop would otherwise carry y on without a bound.
  m_layout.y = Length(m_layout.y);
  m_layout.x = m_layout.leftMargin + m_layout.indent;
  m_layout.tabIndex = 0;
}

// Needs a current page, which the callers check. The width is measured on the same converted bytes
// that are drawn, so x ends where the text does.
void CReportGenerator::DrawText(const std::string& text, bool centred) {
  HPDF_Page page = AsPage(m_page);
  const std::string bytes = travo::Utf8ToCp1252(text);
  const float width = HPDF_Page_TextWidth(page, bytes.c_str());
  // Centring moves only the drawn text: x advances from where it was.
  const float drawX = centred ? PageWidth() / 2 - width / 2 : m_layout.x;
  HPDF_Page_BeginText(page);
  // The layout's y marks the top of a line, while TextOut wants the baseline, so the text goes one
  // font size lower: y 800 at size 12 draws at 788.
  HPDF_Page_TextOut(page, drawX, m_layout.y - CurrentFontSize(), bytes.c_str());
  HPDF_Page_EndText(page);
  CheckPdf();
  m_layout.x = Length(m_layout.x + width);
}

void CReportGenerator::PrintText(const std::string& text) {
  // Nothing is drawn before the first page of a pass.
  if (!m_page || text.empty()) return;
  DrawText(text, false);
}

// Takes the stops in the order they were set, not by their position, so x can also move left. Past
// the last stop x stays where it is, until a new line or page starts again at the first.
void CReportGenerator::NextTab() {
  if (m_layout.tabIndex >= 0 && m_layout.tabIndex < static_cast<int>(m_layout.tabStops.size()))
    m_layout.x = m_layout.tabStops[static_cast<size_t>(m_layout.tabIndex++)];
}

// Looks up the handle only. The page goes on with its old font until SetPageFont is called, so the
// callers do both.
void CReportGenerator::SelectFont() {
  // The symbol font has its own encoding.
  const bool symbol = travo::EqualNoCase(m_layout.face, "symbol");
  m_font = HPDF_GetFont(AsDoc(m_pdf), m_layout.face.c_str(), symbol ? nullptr : m_layout.encoding.c_str());
  CheckPdf();
}

// Works on the node that RunCommands has entered. Tests, sums and loaded data leave their result
// in m_register, the one number that If, Else, While, Not and PrintReg read.
void CReportGenerator::RunCommand(CMyXMLFile& xml, int command) {
  switch (command) {
    case cmdP:
      CmdText(xml, true);
      break;
    case cmdT:
      CmdText(xml, false);
      break;
    case cmdFont:
      CmdFont(xml);
      break;
    case cmdMoveTo:
      CmdMoveTo(xml);
      break;
    case cmdBox:
      CmdBox(xml);
      break;
    case cmdDocParam:
      CmdDocParam(xml);
      break;
    case cmdDocParamLoadReg: {
      const std::string name = xml.GetAttribute("Name");
      // The value passes through its printed form, so the register holds what ReadNumber makes of
      // that text.
      m_register = ReadNumber(FormatDocParam(name, std::string()));
      break;
    }
    case cmdDocPlot:
      CmdDocPlot(xml, false);
      break;
    case cmdDocPlotLoadReg:
      CmdDocPlot(xml, true);
      break;
    case cmdTabSet:
      // A stop is set at the present x, so a template moves there first.
      m_layout.tabStops.push_back(m_layout.x);
      break;
    case cmdTabClear:
      // The tab index is left alone; it returns to 0 at the next new line or page.
      m_layout.tabStops.clear();
      break;
    case cmdTabNext:
      NextTab();
      break;
    case cmdHLine:
      if (m_page) {
        HPDF_Page page = AsPage(m_page);
        HPDF_Page_MoveTo(page, m_layout.leftMargin, m_layout.y);
        HPDF_Page_LineTo(page, m_layout.rightMargin, m_layout.y);
        HPDF_Page_Stroke(page);
      }
      break;
    case cmdImage:
      CmdImage(xml);
      break;
    case cmdPlot:
      CmdPlot(xml);
      break;
    case cmdPageBreak:
      CmdPageBreak(xml);
      break;
    case cmdPageNo:
      PrintText(travo::StrFormat("%d", m_layout.pageNumber));
      break;
    case cmdSpace:
      // The step is the width of an "X" in the current font, not that of a blank.
      if (m_page) m_layout.x = Length(m_layout.x + HPDF_Page_TextWidth(AsPage(m_page), "X"));
      break;
    case cmdFilename: {
      CObject* document = m_device ? m_device->GetPlotData() : nullptr;
      std::string name;
      // Without a device, with a document that is not a stored one, or with an empty path, the
      // name stays empty and "unnamed" is printed.
      if (auto* stored = dynamic_cast<CStoredDoc*>(document)) name = GetFileNameOfPath(stored->GetPathName());
      PrintText(name.empty() ? "unnamed" : name);
      break;
    }
    case cmdPageTemplate:
      // Only remembers the node. Its commands run later, when CmdPageBreak enters it for each new
      // page.
      xml.GetCurrentNode(m_pageTemplate);
      break;
    case cmdSetPageNo: {
      const double number = ReadNumber(xml.GetNodeText());
      // Bounded before the cast, since a double outside the range of int makes the conversion
      // undefined. Setting 0 makes the next page break act as the first page of a pass, which
      // resets the layout.
      m_layout.pageNumber = static_cast<int>(std::clamp(number, -1e9, 1e9));
      break;
    }
    case cmdIsEmpty: {
      const std::string name = xml.GetAttribute("Name");
      // Without a name the register keeps its value.
      if (!name.empty()) m_register = FormatDocParam(name, std::string()).empty() ? 1 : 0;
      break;
    }
    case cmdIf:
    case cmdElse:
      // True for an If on a non-zero register and for an Else on zero. With 0 the If compares
      // false with true and is skipped, while the Else compares false with false and runs. The
      // Else is not tied to an If; it tests the register as it stands.
      if ((m_register != 0) == (command == cmdIf)) {
        // The body cannot change what was tested, so an If and the Else
        // after it never both run.
        const double saved = m_register;
        RunCommands(xml);
        m_register = saved;
      }
      break;
    case cmdNot:
      // The fraction is cut off first, so 0.5 counts as 0 and becomes 1. If and While test the
      // value with its fraction.
      m_register = std::trunc(m_register) == 0 ? 1 : 0;
      break;
    case cmdWhile:
      CmdWhile(xml);
      break;
    case cmdNextDocRow:
      // The guard avoids signed overflow. The index may pass the last row; CmdDocPlot then prints
      // nothing.
      if (m_rowIndex < INT32_MAX) ++m_rowIndex;
      break;
    case cmdResetDocRow:
      m_rowIndex = 0;
      break;
    case cmdIsLastRow:
      // Turns 1 once the index has moved past the last row: with three rows, index 2 gives 0 and
      // index 3 gives 1. It is therefore meant to follow NextDocRow. Without a record the register
      // is kept.
      if (CMeasurementGeneric* record = GetMeasurement()) m_register = m_rowIndex >= record->GetRowCount() ? 1 : 0;
      break;
    case cmdCompare: {
      const std::string op = xml.GetAttribute("Operation");
      const double v = ReadNumber(xml.GetNodeText());
      // The register stands on the left: 5 with "gt" and 3 gives 1. An unknown operation leaves
      // the register as it was.
      const double r = m_register;
      if (travo::EqualNoCase(op, "gt"))
        m_register = r > v;
      else if (travo::EqualNoCase(op, "ge"))
        m_register = r >= v;
      else if (travo::EqualNoCase(op, "lt"))
        m_register = r < v;
      else if (travo::EqualNoCase(op, "le"))
        m_register = r <= v;
      else if (travo::EqualNoCase(op, "eq"))
        m_register = r == v;
      else if (travo::EqualNoCase(op, "ne"))
        m_register = r != v;
      break;
    }
    case cmdPushPos:
      // Saves the position alone; margins, indent and tab stops are not restored by PopPos. A
      // PopPos with nothing pushed is ignored.
      m_pushed.emplace_back(m_layout.x, m_layout.y);
      break;
    case cmdPopPos:
      if (!m_pushed.empty()) {
        std::tie(m_layout.x, m_layout.y) = m_pushed.back();
        m_pushed.pop_back();
      }
      break;
    case cmdPrintReg: {
      std::string format = xml.GetAttribute("Format");
      if (format.empty()) format = "%g";
      // The format decides whether the register is printed as a whole number or as a real one.
      PrintText(FormatValue(format, m_register, travo::ClassifyNumberFormat(format) == travo::NumberFormatKind::Int));
      break;
    }
    case cmdCalc: {
      const std::string op = xml.GetAttribute("Operation");
      // The node's number is the right-hand operand: a register of 10 with "sub" and 4 gives 6,
      // with "pow" and 2 gives 100. The two logarithms ignore it.
      const double v = ReadNumber(xml.GetNodeText());
      if (travo::EqualNoCase(op, "multiply"))
        m_register = v * m_register;
      else if (travo::EqualNoCase(op, "divide"))
        m_register = m_register / v;
      else if (travo::EqualNoCase(op, "add"))
        m_register = v + m_register;
      else if (travo::EqualNoCase(op, "sub"))
        m_register = m_register - v;
      else if (travo::EqualNoCase(op, "log"))
        m_register = std::log(m_register);
      else if (travo::EqualNoCase(op, "log10"))
        m_register = std::log10(m_register);
      else if (travo::EqualNoCase(op, "pow"))
        m_register = std::pow(m_register, v);
      break;
    }
    case cmdLoadReg:
      m_register = ReadNumber(xml.GetNodeText());
      break;
    default:
      break;
  }
}

// --- Layout commands -----------------------------------------------------------

void CReportGenerator::CmdText(CMyXMLFile& xml, bool feedByDefault) {
  const std::string text = xml.GetNodeText();
  const std::string align = xml.GetAttribute("Align");
  const std::string linefeed = xml.GetAttribute("Linefeed");
  // Before the first page no text is drawn, but the line feed below still moves the layout.
  if (m_page) DrawText(text, travo::EqualNoCase(align, "center"));
  // The command's default holds unless the Linefeed attribute says yes or no; any other value is
  // ignored.
  bool feed = feedByDefault;
  if (travo::EqualNoCase(linefeed, "no"))
    feed = false;
  else if (travo::EqualNoCase(linefeed, "yes"))
    feed = true;
  if (feed) NewLine();
}

// A font holds for its children only. The old settings sit in locals while the children run, so
// nested fonts unwind in the right order.
void CReportGenerator::CmdFont(CMyXMLFile& xml) {
  const float savedSize = m_layout.fontSize;
  const float savedSpacing = m_layout.lineSpacing;
  const std::string savedFace = m_layout.face;
  const std::string savedEncoding = m_layout.encoding;
  void* savedFont = m_font;

  const std::string size = xml.GetAttribute("Size");
  const std::string spacing = xml.GetAttribute("LineWidth");
  const std::string encoding = xml.GetAttribute("Encoding");
  const std::string face = xml.GetAttribute("Face");
  if (!size.empty()) m_layout.fontSize = ReadLength(size);
  if (!spacing.empty()) m_layout.lineSpacing = ReadLength(spacing);
  if (!encoding.empty()) m_layout.encoding = encoding;
  if (!face.empty()) m_layout.face = face;
  // A change of size or spacing needs no new font handle; SetPageFont below applies the size to
  // the present one.
  if (!face.empty() || !encoding.empty()) SelectFont();
  SetPageFont(m_layout.fontSize);

  RunCommands(xml);

  m_layout.fontSize = savedSize;
  m_layout.lineSpacing = savedSpacing;
  m_layout.face = savedFace;
  m_layout.encoding = savedEncoding;
  m_font = savedFont;
  // The children may have started a new page. The old font is set on whichever page is current
  // now, so the text that follows has it there too.
  SetPageFont(m_layout.fontSize);
}

// The order of the steps counts: the absolute position comes before the offset, so x 100 with dx
// 10 gives 110, and Margin takes the final x.
void CReportGenerator::CmdMoveTo(CMyXMLFile& xml) {
  const std::string x = xml.GetAttribute("x");
  const std::string dx = xml.GetAttribute("dx");
  const std::string y = xml.GetAttribute("y");
  const std::string dy = xml.GetAttribute("dy");
  const std::string margin = xml.GetAttribute("Margin");
  if (!x.empty()) {
    m_layout.x = ParseX(x);
    // ParseX has already counted negative lengths from the right edge. This catches negative
    // percentages: "-10%" on a width of 600 comes back as -60 and becomes 540.
    if (m_layout.x < 0) m_layout.x += PageWidth();
  }
  if (!dx.empty()) m_layout.x = Length(m_layout.x + ReadLength(dx));
  if (!y.empty()) {
    const float v = ParseY(y);
    // On a page 842 high, y 100 becomes 742. A value still negative here, such as a negative
    // percentage, is taken as the distance from the bottom edge.
    m_layout.y = v < 0 ? -v : PageHeight() - v;
  }
  if (!dy.empty()) m_layout.y = Length(m_layout.y - ReadLength(dy));
  if (travo::EqualNoCase(margin, "left"))
    m_layout.leftMargin = m_layout.x;
  else if (travo::EqualNoCase(margin, "right"))
    m_layout.rightMargin = m_layout.x;
}

void CReportGenerator::CmdBox(CMyXMLFile& xml) {
  const float savedX = m_layout.x;
  const float savedLeft = m_layout.leftMargin;
  const float savedRight = m_layout.rightMargin;
  const float savedIndent = m_layout.indent;
  // The indent of an enclosing box must not add to this one; without a border the children start
  // flush with the left edge.
  m_layout.indent = 0;

  const std::string xs = xml.GetAttribute("x");
  const std::string ys = xml.GetAttribute("y");
  if (!xs.empty()) m_layout.x = ParseX(xs);
  if (!ys.empty()) m_layout.y = PageHeight() - ParseY(ys);
  // The outer edge is kept before the border moves the position inwards, since the fill and the
  // lines are drawn along it.
  const float left = m_layout.x;
  const float top = m_layout.y;
  const float size = CurrentFontSize();

  const std::string style = travo::ToLowerAscii(xml.GetAttribute("Style"));
  const std::string color = travo::ToLowerAscii(xml.GetAttribute("Color"));
  std::string border = xml.GetAttribute("Border");
  const std::string widthText = xml.GetAttribute("Width");
  const std::string heightText = xml.GetAttribute("Height");
  const bool frame = style == "frame", overline = style == "overline", underline = style == "underline";
  if (frame && border.empty()) border = "0.5";

  int fill = -1;  // -1 none, 0 white, 1 grey
  // The shade outlives the box, so "toggle" gives alternating rows: after a grey box it gives
  // white, then grey again. A page break sets it to 0, which makes the first toggle on a page
  // grey.
  if (color == "gray" || color == "grey")
    fill = m_layout.shade = 1;
  else if (color == "white")
    fill = m_layout.shade = 0;
  else if (color == "toggle")
    fill = m_layout.shade = m_layout.shade ? 0 : 1;

  if (!border.empty()) {
    // Border is counted in font sizes: 0.5 at size 12 insets by 6 points. NewLine adds the indent
    // to the left margin, so later lines stay inset as well.
    m_layout.indent = Length(ReadNumber(border) * size);
    m_layout.x = Length(m_layout.x + m_layout.indent);
    m_layout.y = Length(m_layout.y - m_layout.indent);
  }
  float width = 0;
  // Without a Width the right side gets the same distance as the left: starting at 50 on a page
  // 595.276 wide, the box is 495.276 wide.
  if (widthText.empty())
    width = PageWidth() - 2 * left;
  else if (widthText.find('%') != std::string::npos)
    width = Length(ReadNumber(widthText) / 100.0 * PageWidth());
  else
    width = ReadLength(widthText);
  m_layout.leftMargin = left;
  m_layout.rightMargin = Length(left + width);

  // The fill goes down before the children, or it would cover their text. How far they will reach
  // is not known yet, so without a Height it covers a single line.
  if (fill >= 0 && m_page) {
    HPDF_Page page = AsPage(m_page);
    const float height = heightText.empty() ? m_layout.fontSize * m_layout.lineSpacing : ReadLength(heightText);
    // Text is painted in the fill colour too, so the old colour has to return before the children
    // draw.
    const HPDF_RGBColor saved = HPDF_Page_GetRGBFill(page);
    const float shade = fill ? 0.9f : 1.0f;
    HPDF_Page_SetRGBFill(page, shade, shade, shade);
    HPDF_Page_Rectangle(page, left, top - height, width, height);
    HPDF_Page_Fill(page);
    HPDF_Page_SetRGBFill(page, saved.r, saved.g, saved.b);
    CheckPdf();
  }

  RunCommands(xml);

  if ((frame || overline || underline) && m_page) {
    HPDF_Page page = AsPage(m_page);
    // The lines wait until the children have run, because the height follows from where they left
    // y. With top 700, indent 6 and y at 670 the height is 36, which leaves the same inset below
    // as above.
    const float height = heightText.empty() ? top - m_layout.y + m_layout.indent : ReadLength(heightText);
    const float right = left + width, bottom = top - height;
    if (frame) {
      HPDF_Page_MoveTo(page, left, top);
      HPDF_Page_LineTo(page, right, top);
      HPDF_Page_LineTo(page, right, bottom);
      HPDF_Page_LineTo(page, left, bottom);
      HPDF_Page_LineTo(page, left, top);
    } else if (overline) {
      HPDF_Page_MoveTo(page, left, top);
      HPDF_Page_LineTo(page, right, top);
    } else {
      HPDF_Page_MoveTo(page, left, bottom);
      HPDF_Page_LineTo(page, right, bottom);
    }
    HPDF_Page_Stroke(page);
    CheckPdf();
  }

  // y stays where the children left it.
  m_layout.x = savedX;
  m_layout.leftMargin = savedLeft;
  m_layout.rightMargin = savedRight;
  m_layout.indent = savedIndent;
}

CReportGenerator::ImageCommand CReportGenerator::ReadImageCommand(CMyXMLFile& xml) {
  ImageCommand command;
  command.name = Trim(xml.GetNodeText());
  command.xText = xml.GetAttribute("x");
  command.yText = xml.GetAttribute("y");
  command.scalingText = xml.GetAttribute("Scaling");
  command.widthText = xml.GetAttribute("Width");
  command.heightText = xml.GetAttribute("Height");
  return command;
}

// Gives the upper edge of the image, whereas libharu places an image by its lower left corner; the
// callers subtract the height. A missing position means the current one.
void CReportGenerator::PlaceImage(const ImageCommand& command, float& x, float& top, double& scaling) {
  x = command.xText.empty() ? m_layout.x : ParseX(command.xText);
  top = command.yText.empty() ? m_layout.y : PageHeight() - ParseY(command.yText);
  scaling = command.scalingText.empty() ? 1.0 : std::clamp(ReadNumber(command.scalingText), 0.0, kMaxScaling);
}

void CReportGenerator::CmdImage(CMyXMLFile& xml) {
  const ImageCommand command = ReadImageCommand(xml);
  const std::string& name = command.name;
  const std::string& widthText = command.widthText;
  const std::string& heightText = command.heightText;
  if (!m_page) return;
  const bool jpeg = HasEnding(name, ".jpg") || HasEnding(name, ".jpeg");
  const bool png = HasEnding(name, ".png");
  // Other kinds of file are passed over without a message.
  if (!jpeg && !png) return;

  float x = 0, top = 0;
  double scaling = 1.0;
  PlaceImage(command, x, top, scaling);
  const std::string path = TemplateFile(name);
  HPDF_Doc pdf = AsDoc(m_pdf);
  // A file that cannot be loaded ends the report through the error check.
  HPDF_Image image =
      jpeg ? HPDF_LoadJpegImageFromFile(pdf, path.c_str()) : HPDF_LoadPngImageFromFile(pdf, path.c_str());
  CheckPdf();
  if (!image) Fail(0, "Cannot load image " + path);
  // The natural size takes one pixel as one point, times the scaling. Width and Height each
  // replace one side by itself, so giving only one of them changes the proportions.
  float width = Length(HPDF_Image_GetWidth(image) * scaling);
  float height = Length(HPDF_Image_GetHeight(image) * scaling);
  if (travo::EqualNoCase(widthText, "paper"))
    width = PageWidth();
  else if (!widthText.empty())
    width = ReadLength(widthText);
  if (travo::EqualNoCase(heightText, "paper"))
    height = PageHeight();
  else if (!heightText.empty())
    height = ReadLength(heightText);
  // The layout position stays as it was; a plot, in contrast, moves x on by its width.
  HPDF_Page_DrawImage(AsPage(m_page), image, x, top - height, width, height);
  CheckPdf();
}

std::string CReportGenerator::PlotImagePath() {
  // A folder of the user's own, so no other user can put a file in its
  // place between the device writing it and the report reading it.
  const std::string runtime = travo::UserRuntimeFolder();
  if (runtime.empty()) return {};
  const std::string folder = runtime + "report";
  // The mode gives access to the owner alone. An empty result tells CmdPlot to leave the plot out.
  if (!travo::MakeFolders(folder, 0700)) return {};
  // The process id keeps reports in different processes apart. Within one process every plot uses
  // the same file, so each must be read before the next is made.
  return folder + "/" + travo::StrFormat("plot-%d.png", static_cast<int>(::getpid()));
}

void CReportGenerator::CmdPlot(CMyXMLFile& xml) {
  const ImageCommand command = ReadImageCommand(xml);
  const std::string& name = command.name;
  // While m_counting is set no image is requested, and x does not move on either.
  if (!m_device || m_counting || !m_page) return;

  // Sizes are bounded before the device is asked to make the image.
  auto pixels = [](const std::string& text, int fallback) {
    if (text.empty()) return fallback;
    return static_cast<int>(std::clamp(ReadNumber(text), 1.0, static_cast<double>(kMaxPlotPixels)));
  };
  const int w = pixels(command.widthText, 1024);
  const int h = pixels(command.heightText, 768);
  float x = 0, top = 0;
  double scaling = 1.0;
  PlaceImage(command, x, top, scaling);

  const std::string path = PlotImagePath();
  if (path.empty()) {
    travo::AppLog().LogWarning("No private folder for the plot image", __FILE__, __LINE__);
    return;
  }
  ::unlink(path.c_str());
  // Width goes into the low 16 bits and height above them: 1024 by 768 is passed as 50332672.
  // kMaxPlotPixels therefore has to stay at 32767 or less. The old file has just been removed, so
  // an image found afterwards comes from this call.
  const int result = m_device->OpenPlotByName(name, w | (h << 16), path, 3);
  // Deletes the image file on each way out below, an exception included. It refers to path, which
  // is declared earlier and so outlives it.
  struct Remove {
    const std::string& path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{path};
  if (result != 0) {
    // The plot is left out; the warning names it, so a report without a
    // picture can be traced to the template that asked for it.
    travo::AppLog().LogWarning("Report: the document has no plot \"" + name + "\"; the plot is left out", __FILE__,
                               __LINE__);
    return;
  }
  if (!IsPngFile(path)) {
    travo::AppLog().LogWarning("Plot \"" + name + "\" gave no PNG image", __FILE__, __LINE__);
    return;
  }
  HPDF_Doc pdf = AsDoc(m_pdf);
  HPDF_Image image = HPDF_LoadPngImageFromFile(pdf, path.c_str());
  if (!image || m_pdfError != 0) {
    // A damaged image is left out; the report goes on.
    HPDF_ResetError(pdf);
    m_pdfError = 0;
    m_pdfDetail = 0;
    travo::AppLog().LogWarning("Plot \"" + name + "\" image could not be read", __FILE__, __LINE__);
    return;
  }
  // Width and Height only set how many pixels the device was asked for. The size on the page comes
  // from the image it delivered.
  const float width = Length(HPDF_Image_GetWidth(image) * scaling);
  const float height = Length(HPDF_Image_GetHeight(image) * scaling);
  HPDF_Page_DrawImage(AsPage(m_page), image, x, top - height, width, height);
  CheckPdf();
  m_layout.x = Length(m_layout.x + width);
}

void CReportGenerator::CmdPageBreak(CMyXMLFile& xml) {
  // Counted before the page is added, so a runaway template fails without creating one page more
  // than allowed.
  if (++m_pagesAdded > kMaxPages) Fail(0, travo::StrFormat("Report stopped at more than %d pages", kMaxPages));
  HPDF_Page page = HPDF_AddPage(AsDoc(m_pdf));
  CheckPdf();
  if (!page) Fail(0, "Cannot add a page");
  m_page = page;
  // Page number 0 marks the first page of a pass. The defaults are set before the attributes are
  // read, so these can replace them; later pages keep the paper and orientation of the page
  // before.
  if (m_layout.pageNumber == 0) {
    m_layout.paperSize = 3;
    m_layout.orientation = 0;
  }
  const std::string orientation = xml.GetAttribute("Orientation");
  const std::string paper = xml.GetAttribute("Paper");
  if (travo::EqualNoCase(orientation, "landscape"))
    m_layout.orientation = 1;
  else if (travo::EqualNoCase(orientation, "portrait"))
    m_layout.orientation = 0;
  // The position of a name is used as index into kPaper and as libharu's size code, so the three
  // orders must agree. An unknown name keeps the present size.
  static constexpr const char* kPaperNames[5] = {"letter", "legal", "a3", "a4", "a5"};
  for (int i = 0; i < 5; ++i)
    if (travo::EqualNoCase(paper, kPaperNames[i])) m_layout.paperSize = i;
  HPDF_Page_SetSize(page, static_cast<HPDF_PageSizes>(m_layout.paperSize),
                    m_layout.orientation ? HPDF_PAGE_LANDSCAPE : HPDF_PAGE_PORTRAIT);
  CheckPdf();

  // Comes after the page has its size, because the right margin and y are taken from the new page.
  if (m_layout.pageNumber == 0) {
    // The first page of a pass starts the layout afresh.
    m_layout.fontSize = 12;
    m_layout.leftMargin = 0;
    m_layout.x = 0;
    m_layout.rightMargin = PageWidth();
    m_layout.y = PageHeight();
    m_layout.tabStops.clear();
    m_layout.tabIndex = 0;
    m_layout.indent = 0;
    m_layout.lineSpacing = 1;
    // Values loaded before the first page are lost here, so a template has to load them after its
    // page break.
    m_register = 0;
    m_rowIndex = 0;
  }
  // A new page starts without a font, so it must be given one before any text is measured or
  // drawn.
  SelectFont();
  SetPageFont(m_layout.fontSize);
  m_layout.y = PageHeight();
  m_layout.x = m_layout.leftMargin;
  m_layout.tabIndex = 0;
  m_layout.shade = 0;
  // Raised before the page template runs, so a PageNo in it prints this page's number: the first
  // page prints 1.
  if (m_layout.pageNumber < 1'000'000'000) ++m_layout.pageNumber;

  // Runs last, when font, margins and position are ready. The node is left only if it was entered.
  // A PageBreak inside the template leads back here, and the page limit ends that.
  if (m_pageTemplate && xml.PushNode(m_pageTemplate) == 0) {
    RunCommands(xml);
    xml.LeaveNode();
  }
}

// --- Register, document data and control flow ----------------------------------

void CReportGenerator::CmdWhile(CMyXMLFile& xml) {
  const std::string limitText = xml.GetAttribute("MaxIterations");
  // The default is 100 passes, and fractions are cut off. The bound of 2e9 fits even a 32-bit
  // long, and a negative limit gives no pass at all.
  const double limit = limitText.empty() ? 100.0 : std::trunc(ReadNumber(limitText));
  const long passes = static_cast<long>(std::clamp(limit, 0.0, 2e9));
  long pass = 0;
  // The body has to change the register to end the loop. Unlike If, nothing is restored after a
  // pass, so the next test sees what the body left.
  while (m_register != 0 && pass < passes) {
    RunCommands(xml);
    ++pass;
  }
  // A loop that ends by its own condition on its last allowed pass gives no warning, since the
  // register is then 0.
  if (m_register != 0 && pass == passes)
    travo::AppLog().LogWarning(travo::StrFormat("Report loop stopped at its limit of %ld passes", passes), __FILE__,
                               __LINE__);
}

void CReportGenerator::CmdDocParam(CMyXMLFile& xml) {
  const std::string name = xml.GetAttribute("Name");
  if (name.empty()) {
    PrintSummary();
    return;
  }
  const std::string text = FormatDocParam(name, xml.GetAttribute("Format"));
  const std::string stop = xml.GetAttribute("StopChar");
  if (stop.empty()) {
    PrintText(text);
    return;
  }
  // Each character of StopChar separates, and the first piece that is not empty is printed. For
  // "//abc/def" and "/" the start moves from 0 to 1 to 2, and "abc" is printed. Text made of
  // separators alone prints nothing, because start ends up past the size.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(stop, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      PrintText(text.substr(start, end - start));
      return;
    }
    start = end + 1;
  }
}

// Prints one line for each result that has a value, in the form label, tab, value. The template
// has to set a tab stop beforehand, or the value follows its label without a gap.
void CReportGenerator::PrintSummary() {
  CMeasurementGeneric* record = GetMeasurement();
  if (!record) return;
  std::vector<std::string> keys, titles;
  record->GetResultNames(keys, titles);
  std::vector<int> indexes(keys.size());
  // Starts as the plain order 0, 1, 2 over the result names.
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<int>(i);
  record->GetSummaryRows(indexes, keys, titles);
  for (size_t i = 0; i < keys.size(); ++i) {
    CPropertyElement* element = record->GetProperties().Find(keys[i]);
    if (!element) continue;
    const std::string value = Trim(element->FormatValue());
    if (value.empty()) continue;
    const std::string label = i < titles.size() ? titles[i] : std::string();
    // The title "plain" marks a value that is printed without a label; an empty title falls back
    // to the key.
    if (label != "plain") {
      PrintText(label.empty() ? keys[i] : label);
      NextTab();
    }
    PrintText(value);
    NewLine();
  }
  // A page of a damaged file says so beside its results.
  if (!record->GetDamage().empty()) {
    PrintText(CMeasurementGeneric::kDamagedLabel);
    NextTab();
    PrintText(CMeasurementGeneric::kDamagedText);
    NewLine();
  }
}

void CReportGenerator::CmdDocPlot(CMyXMLFile& xml, bool loadRegister) {
  CMeasurementGeneric* record = GetMeasurement();
  // A row outside the record prints nothing and leaves the register alone, so a loop that runs one
  // row too far does no harm to the page.
  if (!record || m_rowIndex < 0 || m_rowIndex >= record->GetRowCount()) return;
  auto* table = dynamic_cast<CMeasurementTable*>(record);
  if (!table) {
    CmdRecordColumn(xml, *record, loadRegister);
    return;
  }
  const std::string name = xml.GetAttribute("Name");
  const std::vector<std::string>& columns = table->GetColumnNames();
  auto find = [&](const std::string& wanted) {
    for (size_t i = 0; i < columns.size(); ++i)
      if (travo::EqualNoCase(columns[i], wanted)) return static_cast<int>(i);
    return -1;
  };
  int column = find(name);
  // Tables may carry a leading asterisk in a column name, so "DGD" also finds "*DGD", but only
  // after the plain name has failed.
  if (column < 0) column = find("*" + name);
  // The list of names is separate from the cell data, so the index is checked against the real
  // number of columns as well.
  if (column < 0 || column >= table->GetColumnCount()) {
    PrintText(loadRegister ? "[DocPlotLoadReg:Unknown Column Name]" : "[DocPlot:Unknown Column Name]");
    return;
  }
  const int type = table->GetCellType();
  const bool real = type == CMeasurementTable::cellFloat || type == CMeasurementTable::cellDouble;
  const bool whole = type == CMeasurementTable::cellInt32 || type == CMeasurementTable::cellShort;
  const double value = table->GetCellValue(m_rowIndex, column);
  if (loadRegister) {
    if (real || whole)
      m_register = value;
    else
      PrintText("[DocPlotLoadReg:Unknown data type]");
    return;
  }
  const std::string format = xml.GetAttribute("Format");
  // The format must suit the cell type: f or g for real cells, d or u for whole ones. The whole
  // text is searched, f and g first. A format with none of these letters, an empty one included,
  // prints nothing.
  if (format.find_first_of("fg") != std::string::npos) {
    if (real)
      PrintText(FormatValue(format, value, false));
    else
      PrintText("[Data not of type 'float']");
  } else if (format.find_first_of("du") != std::string::npos) {
    if (whole)
      PrintText(FormatValue(format, value, true));
    else
      PrintText("[Data not of type 'int']");
  }
}

namespace {

// The part of a column title before its unit: "DGD [ps]" -> "DGD".
std::string TitleStem(const std::string& title) {
  // A bracket without a blank before it does not start a unit, so "A[1]" stays whole.
  const size_t bracket = title.find(" [");
  return Trim(bracket == std::string::npos ? title : title.substr(0, bracket));
}

}  // namespace

// Tries the full title or its stem first, then the names of the x axis, then the halves of a
// combined title. Returns -1 if nothing fits. When linearToDb comes back true, the caller has to
// convert the value to dB.
int CReportGenerator::FindRecordColumn(const std::vector<std::string>& titles, const std::string& name,
                                       bool& linearToDb) {
  linearToDb = false;
  if (titles.empty() || name.empty()) return -1;
  for (size_t i = 0; i < titles.size(); ++i)
    if (travo::EqualNoCase(titles[i], name) || travo::EqualNoCase(TitleStem(titles[i]), name))
      return static_cast<int>(i);
  // The first column is the record's x axis, which tables call by its kind.
  if (travo::EqualNoCase(name, "Wavelength") || travo::EqualNoCase(name, "Lambda")) return 0;
  // A result keeps power and loss in one column ("Power/Loss [mW/Lin.]",
  // "Loss/Power [dB/dBm]"); tables name it "Loss" and give it in dB.
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string stem = TitleStem(titles[i]);
    const size_t slash = stem.find('/');
    if (slash == std::string::npos) continue;
    // "Loss" matches the second half of "Power/Loss [mW/Lin.]". The "Lin." in that title then
    // marks the values as linear.
    if (!travo::EqualNoCase(stem.substr(0, slash), name) && !travo::EqualNoCase(stem.substr(slash + 1), name)) continue;
    linearToDb = titles[i].find("Lin.") != std::string::npos;
    // A basic result has the same values in dB and linear: the dB one wins.
    if (linearToDb)
      for (size_t j = i + 1; j < titles.size(); ++j)
        if (TitleStem(titles[j]) == stem && titles[j].find("[dB") != std::string::npos) {
          // The later column has the same stem and is already in dB, so its values must not be
          // converted again.
          linearToDb = false;
          return static_cast<int>(j);
        }
    return static_cast<int>(i);
  }
  return -1;
}

void CReportGenerator::CmdRecordColumn(CMyXMLFile& xml, CMeasurementGeneric& record, bool loadRegister) {
  // A record that is no table gives its rows through its default data set,
  // the columns a user sees in its exports.
  int rows = 0, columns = 0;
  std::vector<double> values;
  std::vector<std::string> titles;
  // rows and columns are filled by the call on the left, which && evaluates first. The size test
  // works in size_t, so the product cannot overflow an int, and it guarantees that the index below
  // stays inside values.
  const bool haveSet = record.GetDataSetNames("Default", rows, columns, values, titles) == 0 && columns > 0 &&
                       values.size() >= static_cast<size_t>(rows) * static_cast<size_t>(columns);
  bool toDb = false;
  const int column = haveSet ? FindRecordColumn(titles, xml.GetAttribute("Name"), toDb) : -1;
  // CmdDocPlot compared the row with the record's own count; the data set reports its rows
  // separately, so the row is tested again.
  if (column < 0 || column >= columns || m_rowIndex >= rows) {
    PrintText(loadRegister ? "[DocPlotLoadReg:Unknown Column Name]" : "[DocPlot:Unknown Column Name]");
    return;
  }
  // Values are stored row by row: with four columns, row 2 and column 1 give index 9.
  double value = values[static_cast<size_t>(m_rowIndex) * static_cast<size_t>(columns) + static_cast<size_t>(column)];
  // A linear 0.5 becomes about -3.01 dB.
  if (toDb) value = 10.0 * std::log10(value);
  if (loadRegister) {
    m_register = value;
    return;
  }
  const std::string format = xml.GetAttribute("Format");
  // The data set holds doubles only, so a whole-number format gets the message and not a rounded
  // value.
  if (format.find_first_of("fg") != std::string::npos)
    PrintText(FormatValue(format, value, false));
  else if (format.find_first_of("du") != std::string::npos)
    PrintText("[Data not of type 'int']");
}
