#include "XHTMLStatic.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <utility>

#include "QtText.h"

namespace travo {

QEvent::Type WindowMessageEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

namespace {

QColor ToQColor(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
ColorRef FromQColor(const QColor& c) { return MakeColorRef(c.red(), c.green(), c.blue()); }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The largest pixel size a run is drawn with: beyond it glyphs would cost
// memory for nothing a control can show.
constexpr int kMaxPixelSize = 1024;

HtmlFont FontDescription(const QFont& font) {
  HtmlFont description;
  description.face = FromQString(font.family());
  const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  description.height = -std::max(pixels, 1);
  description.weight = font.bold() ? 700 : 400;
  description.italic = font.italic();
  description.underline = font.underline();
  description.strikeOut = font.strikeOut();
  return description;
}

// QPainter and QFontMetrics behind the layout's surface, with the fonts of
// the last few runs kept.
class QtHtmlSurface final : public IHtmlSurface {
 public:
  QtHtmlSurface(QPainter& painter, const QFont& windowFont) : m_painter(painter), m_windowFont(windowFont) {}

  HtmlExtent TextExtent(const HtmlFont& font, std::string_view text) override {
    const Entry& e = Lookup(font);
    return {e.metrics.horizontalAdvance(ToQString(std::string(text))), e.metrics.height()};
  }
  int Ascent(const HtmlFont& font) override { return Lookup(font).metrics.ascent(); }
  int Descent(const HtmlFont& font) override { return Lookup(font).metrics.descent(); }

  void DrawText(const HtmlFont& font, int x, int y, std::string_view text, ColorRef fore, ColorRef back) override {
    const Entry& e = Lookup(font);
    const QString shown = ToQString(std::string(text));
    m_painter.fillRect(QRect(x, y, e.metrics.horizontalAdvance(shown), e.metrics.height()), ToQColor(back));
    m_painter.setFont(e.font);
    m_painter.setPen(ToQColor(fore));
    m_painter.drawText(QPoint(x, y + e.metrics.ascent()), shown);
  }

  void FillRect(const HtmlRect& rect, ColorRef colour) override {
    m_painter.fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), ToQColor(colour));
  }

 private:
  struct Entry {
    HtmlFont description;
    QFont font;
    QFontMetrics metrics;
  };

  QFont ToQFont(const HtmlFont& description) const {
    QFont font(m_windowFont);
    const QString face = ToQString(description.face);
    if (!face.isEmpty() && face != m_windowFont.family()) {
      if (EqualNoCase(description.face, "Courier New")) {
        // Where that face is not installed, the desktop's fixed-pitch font.
        font.setFamilies({face, QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
      } else {
        font.setFamilies({face});
      }
    }
    const int height = description.height < 0 ? -description.height : description.height;
    if (height > 0) font.setPixelSize(std::clamp(height, 1, kMaxPixelSize));
    font.setWeight(description.weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(description.italic);
    font.setUnderline(description.underline);
    font.setStrikeOut(description.strikeOut);
    return font;
  }

  const Entry& Lookup(const HtmlFont& description) {
    for (const Entry& e : m_fonts)
      if (e.description == description) return e;
    if (m_fonts.size() >= 8) m_fonts.erase(m_fonts.begin());
    QFont font = ToQFont(description);
    m_fonts.push_back({description, font, QFontMetrics(font, m_painter.device())});
    return m_fonts.back();
  }

  QPainter& m_painter;
  QFont m_windowFont;
  std::vector<Entry> m_fonts;
};

}  // namespace
}  // namespace travo

using travo::ColorRef;

CXHTMLStatic::CXHTMLStatic(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  Reset();
}

CXHTMLStatic::~CXHTMLStatic() { m_hoverTimer.stop(); }

void CXHTMLStatic::SystemColours() {
  m_backColor = travo::FromQColor(palette().color(QPalette::Base));
  m_textColor = travo::FromQColor(palette().color(QPalette::Text));
}

void CXHTMLStatic::Reset() {
  SystemColours();
  m_links.clear();
  m_hoverTimer.stop();
  m_cursorOverLink = false;
  if (m_handShown) {
    unsetCursor();
    m_handShown = false;
  }
}

void CXHTMLStatic::SetWindowText(const std::string& text) {
  Reset();
  m_text = text;
  repaint();
}

ColorRef CXHTMLStatic::SetBkColor(std::string_view colour) { return SetBkColor(CXNamedColors(colour).GetRGB()); }

ColorRef CXHTMLStatic::SetBkColor(ColorRef colour) { return std::exchange(m_backColor, colour); }

ColorRef CXHTMLStatic::SetTextColor(std::string_view colour) { return SetTextColor(CXNamedColors(colour).GetRGB()); }

ColorRef CXHTMLStatic::SetTextColor(ColorRef colour) { return std::exchange(m_textColor, colour); }

bool CXHTMLStatic::OpenTargetOnDesktop(const std::string& target) {
  const QString text = travo::ToQString(target);
  if (text.isEmpty()) return false;
  // A scheme of one letter is a drive letter, not a scheme.
  const QUrl url(text, QUrl::StrictMode);
  if (url.isValid() && url.scheme().size() > 1) return QDesktopServices::openUrl(url);
  const QFileInfo file(text);
  if (file.exists()) return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
  if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
    return QDesktopServices::openUrl(QUrl::fromUserInput(text));
  return false;
}

bool CXHTMLStatic::GotoURL(const std::string& target, int /*showCommand*/) {
  std::string command;
  if (travo::ParseAppLink(target, command)) {
    for (const XHTMLAppCommand& row : m_appCommands) {
      if (!travo::EqualNoCase(row.name, command) || !row.window) continue;
      // The receiver may change the table or delete this control: nothing of
      // either is touched once the message is on its way.
      QPointer<QObject> window = row.window;
      travo::WindowMessageEvent message(row.message, row.wParam, 0);
      QCoreApplication::sendEvent(window, &message);
      return true;
    }
    return false;
  }
  const std::string open = travo::UnquoteLinkTarget(target);
  if (open.empty()) return false;
  return m_opener ? m_opener(open) : OpenTargetOnDesktop(open);
}

const travo::HtmlLink* CXHTMLStatic::LinkAt(const QPoint& clientPos) const {
  for (const travo::HtmlLink& link : m_links)
    if (link.area.Contains(clientPos.x(), clientPos.y())) return &link;
  return nullptr;
}

void CXHTMLStatic::CheckHover(const QPoint& globalPos) {
  if (m_links.empty()) return;
  if (LinkAt(mapFromGlobal(globalPos))) {
    if (!m_handShown) {
      setCursor(Qt::PointingHandCursor);
      m_handShown = true;
    }
    m_cursorOverLink = true;
    return;
  }
  m_cursorOverLink = false;
  if (m_handShown) {
    unsetCursor();
    m_handShown = false;
    repaint();
  }
}

void CXHTMLStatic::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  travo::QtHtmlSurface surface(painter, font());
  travo::HtmlPaintStyle style;
  style.client = {0, 0, width(), height()};
  style.leftMargin = kMargin;
  style.rightMargin = kMargin;
  style.font = travo::FontDescription(font());
  style.textColor = m_textColor;
  style.backColor = m_backColor;
  m_links = travo::PaintHtml(m_text, style, surface);
  if (!m_links.empty() && !m_hoverTimer.isActive()) m_hoverTimer.start(kHoverPeriodMs, this);
}

void CXHTMLStatic::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_hoverTimer.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  CheckHover(QCursor::pos());
}

void CXHTMLStatic::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const travo::HtmlLink* link = LinkAt(event->position().toPoint());
  if (!link) return;
  // A copy: following the link may repaint, which replaces the link list.
  const std::string target = link->target;
  GotoURL(target, 5);
}
