#include "sheets/PropPageFrame.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include "buttons/QtThemeProvider.h"
#include "buttons/VisualStyles.h"
#include "sheets/SheetLogic.h"

namespace {

travo::Rgb ToRgb(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

}  // namespace

// ---------------------------------------------------------------------------
// CPropPageFrame

void CPropPageFrame::Invalidate(const QRect& rect) const {
  if (QWidget* window = GetFrameWnd()) window->update(rect);
}

QRect CPropPageFrame::ClientRect() const {
  QWidget* window = GetFrameWnd();
  return window ? window->rect() : QRect();
}

void CPropPageFrame::EnableCaption(bool enable) {
  // Both states' caption area: switching it off shows the message there.
  const QRect before = GetCaptionRect();
  m_showCaption = enable;
  Invalidate(before.united(GetCaptionRect()));
  Invalidate(GetEmptyTextRect());
}

void CPropPageFrame::SetCaptionSize(int height) {
  const QRect before = GetCaptionRect();
  m_captionHeight = height;
  Invalidate(before.united(GetCaptionRect()));
  Invalidate(GetEmptyTextRect());
}

void CPropPageFrame::SetCaptionTextIcon(const QString& text, const QPixmap& icon) {
  m_captionText = text;
  m_captionIcon = icon;
  Invalidate(GetCaptionRect());
}

void CPropPageFrame::SetEmptyText(const QString& text) {
  m_emptyText = text;
  Invalidate(GetEmptyTextRect());
}

void CPropPageFrame::SetEmptyTextFlags(unsigned flags) {
  m_emptyTextFlags = flags;
  Invalidate(GetEmptyTextRect());
}

void CPropPageFrame::PaintFrame(QPainter& painter) {
  if (m_showCaption) PaintCaption(painter, GetCaptionRect(), m_captionText, m_captionIcon);
  PaintEmptyText(painter, GetEmptyTextRect(), m_emptyText, m_emptyTextFlags);
}

QRect CPropPageFrame::GetEmptyTextRect() const {
  QRect rect = ClientRect();
  if (m_showCaption) rect.setTop(rect.top() + m_captionHeight);
  return rect;
}

void CPropPageFrame::PaintEmptyText(QPainter& painter, const QRect& rect, const QString& text, unsigned flags) {
  painter.save();
  if (QWidget* window = GetFrameWnd()) {
    painter.setFont(window->font());
    painter.setPen(window->palette().color(QPalette::WindowText));
  }
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.drawText(rect, travo::QtTextFlags(flags), text);
  painter.restore();
}

QRect CPropPageFrame::GetCaptionRect() const {
  QRect rect = ClientRect();
  rect.setHeight(m_showCaption ? m_captionHeight : 0);
  return rect;
}

void CPropPageFrame::PaintCaption(QPainter&, const QRect&, const QString&, const QPixmap&) {}

// ---------------------------------------------------------------------------
// CPropPageFrameDefault

CPropPageFrameDefault::CPropPageFrameDefault(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Page Frame"));
}

CPropPageFrameDefault::~CPropPageFrameDefault() = default;

bool CPropPageFrameDefault::CreateFrame(QWidget* parent, const QRect& rect, int id) {
  if (parent) setParent(parent);
  setGeometry(rect);
  setProperty("controlId", id);
  setCursor(Qt::ArrowCursor);
  m_created = true;
  show();
  return true;
}

QWidget* CPropPageFrameDefault::GetFrameWnd() const { return const_cast<CPropPageFrameDefault*>(this); }

void CPropPageFrameDefault::SetCaptionTextIcon(const QString& text, const QPixmap& icon) {
  // The caller keeps its icon; the frame draws its own copy.
  m_icon = icon.isNull() ? QPixmap() : icon.copy();
  CPropPageFrame::SetCaptionTextIcon(text, icon);
}

bool CPropPageFrameDefault::ThemeActive() const {
  CVisualStylesLoader& styles = travo::VisualStylesLoader();
  return styles.IsLoaded() && styles.IsThemeActive();
}

QRect CPropPageFrameDefault::PaneContentRect() const {
  const QRect client = rect();
  if (!ThemeActive()) return client;
  CVisualStylesLoader& styles = travo::VisualStylesLoader();
  auto* self = const_cast<CPropPageFrameDefault*>(this);
  travo::HTHEME theme = styles.OpenThemeData(self, QStringLiteral("Tab"));
  if (!theme) return client;
  QRect content = client;
  if (!travo::ThemeSucceeded(styles.GetThemeBackgroundContentRect(theme, nullptr, travo::kTabPartPane,
                                                                  travo::kStateNormal, client, &content)))
    content = client;
  styles.CloseThemeData(theme);
  return content;
}

QRect CPropPageFrameDefault::ClientRect() const { return PaneContentRect(); }

QRect CPropPageFrameDefault::GetCaptionRect() const {
  QRect rect = PaneContentRect();
  rect.setHeight(GetShowCaption() ? GetCaptionSize() : 0);
  return rect;
}

QRect CPropPageFrameDefault::GetEmptyTextRect() const {
  QRect rect = PaneContentRect();
  if (GetShowCaption()) rect.setTop(rect.top() + GetCaptionSize() + (ThemeActive() ? 1 : 0));
  return rect;
}

void CPropPageFrameDefault::PaintCaption(QPainter& painter, const QRect& rect, const QString& text, const QPixmap&) {
  if (rect.isEmpty()) return;
  const QPalette& pal = palette();
  const travo::Rgb left = ToRgb(pal.color(QPalette::Active, QPalette::Highlight));
  travo::Rgb right = ToRgb(pal.color(QPalette::Button));
  if (ThemeActive() && m_paintBuffer && m_paintBuffer->rect().contains(QPoint(rect.right(), rect.top())))
    right = ToRgb(m_paintBuffer->pixelColor(rect.right(), rect.top()));
  m_lastLeft = left;
  m_lastRight = right;

  painter.save();
  // Column by column up to the right edge, where the colour arrives.
  const int width = rect.width();
  for (int x = rect.left(); x <= rect.left() + width; ++x) {
    const travo::Rgb c = travo::CaptionGradientColumn(left, right, x, rect.left(), width);
    painter.setPen(QColor(c.r, c.g, c.b));
    painter.drawLine(x, rect.top(), x, rect.bottom());
  }
  const bool hasIcon = !m_icon.isNull();
  if (hasIcon) {
    const int y = rect.top() + (rect.height() - m_icon.height()) / 2;
    painter.drawPixmap(rect.left() + travo::kCaptionIconX, y, m_icon);
  }
  QRect textRect = rect;
  textRect.setLeft(rect.left() + travo::CaptionTextX(hasIcon, m_icon.width()));
  painter.setPen(pal.color(QPalette::Active, QPalette::HighlightedText));
  painter.setFont(font());
  const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  painter.restore();
}

void CPropPageFrameDefault::paintEvent(QPaintEvent*) {
  // Drawn off screen, then copied in one step.
  QImage buffer(size(), QImage::Format_RGB32);
  {
    QPainter painter(&buffer);
    bool erased = false;
    if (ThemeActive()) {
      CVisualStylesLoader& styles = travo::VisualStylesLoader();
      if (travo::HTHEME theme = styles.OpenThemeData(this, QStringLiteral("Tab"))) {
        erased = travo::ThemeSucceeded(
            styles.DrawThemeBackground(theme, &painter, travo::kTabPartPane, travo::kStateNormal, rect(), nullptr));
        styles.CloseThemeData(theme);
      }
    }
    if (!erased) painter.fillRect(rect(), palette().color(QPalette::Button));
    m_paintBuffer = &buffer;
    PaintFrame(painter);
    m_paintBuffer = nullptr;
  }
  QPainter(this).drawImage(0, 0, buffer);
}

void CPropPageFrameDefault::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized();
}
