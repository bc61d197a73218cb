#include "bars/SizingControlBarG.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

#include "QtText.h"

// The title strip of a docked gripper or caption bar. Presses it does not
// take (anything but the close button) go on to the dock widget, which
// drags the bar away or floats it on a double click.
class SizingBarTitleStrip : public QWidget {
 public:
  explicit SizingBarTitleStrip(CSizingControlBarG* bar) : QWidget(bar), m_bar(bar) {
    setObjectName(QStringLiteral("titleStrip"));
    setMouseTracking(true);
  }

  QSize sizeHint() const override { return {travo::kCaptionStripThickness, travo::kCaptionStripThickness}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    m_bar->PaintNonClientDecor(painter, rect());
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && m_bar->StripPress(event->position().toPoint()))
      event->accept();
    else
      event->ignore();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (m_bar->OnCloseButton(event->position().toPoint()))
      event->accept();
    else
      event->ignore();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    m_bar->StripMove(event->position().toPoint(), event->buttons() & Qt::LeftButton);
    if (event->buttons() != Qt::NoButton && !m_bar->m_close.Armed()) event->ignore();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && m_bar->StripRelease(event->position().toPoint()))
      event->accept();
    else
      event->ignore();
  }
  void leaveEvent(QEvent*) override { m_bar->StripLeave(); }

 private:
  CSizingControlBarG* m_bar;
};

namespace {

void Draw3dRect(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight) {
  if (rect.isEmpty()) return;
  painter.fillRect(QRect(rect.left(), rect.top(), rect.width() - 1, 1), topLeft);
  painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height() - 1), topLeft);
  painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), bottomRight);
  painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), bottomRight);
}

QRect ToQRect(const travo::PixelRect& r) { return {r.left, r.top, r.Width(), r.Height()}; }

QColor ToQColor(travo::Rgb c) { return {c.r, c.g, c.b}; }
travo::Rgb ToRgb(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

bool g_gradientCaptions = true;

}  // namespace

// --- CSizingControlBarG

CSizingControlBarG::CSizingControlBarG(QWidget* parent) : CSizingControlBar(parent) {
  m_strip = new SizingBarTitleStrip(this);
  setTitleBarWidget(m_strip);
  connect(this, &QWidget::windowTitleChanged, m_strip, [this] { m_strip->update(); });
}

CSizingControlBarG::~CSizingControlBarG() { disconnect(this, nullptr, m_strip, nullptr); }

bool CSizingControlBarG::ShowsGripper() const { return !isFloating(); }

travo::CaptionGeometry CSizingControlBarG::StripLayout() const {
  return travo::CaptionLayout(m_strip->width(), m_strip->height(), IsHorzDocked());
}

QRect CSizingControlBarG::ReserveNonClientBorders(const QRect& rect, int dockBarId) const {
  if (travo::IsHorzDockBar(dockBarId)) return rect.adjusted(travo::kCaptionStripThickness, 0, 0, 0);
  if (travo::IsVertDockBar(dockBarId)) return rect.adjusted(0, travo::kCaptionStripThickness, 0, 0);
  return rect;
}

bool CSizingControlBarG::OnCloseButton(const QPoint& pos) const {
  return ShowsGripper() && StripLayout().close.Contains(pos.x(), pos.y());
}

int CSizingControlBarG::HitTest(const QPoint& globalPos) const {
  const int hit = CSizingControlBar::HitTest(globalPos);
  if (hit == travo::kHitClient && titleBarWidget() == m_strip && m_strip->isVisible() &&
      OnCloseButton(m_strip->mapFromGlobal(globalPos)))
    return travo::kHitClose;
  return hit;
}

void CSizingControlBarG::OnPlaceChanged() {
  CSizingControlBar::OnPlaceChanged();
  if (isFloating() && QGuiApplication::mouseButtons() & Qt::LeftButton) return;  // the base tries again
  const bool vertical = IsHorzDocked();
  if (vertical != ((features() & DockWidgetVerticalTitleBar) != 0))
    setFeatures(vertical ? features() | DockWidgetVerticalTitleBar : features() & ~DockWidgetVerticalTitleBar);
  QWidget* wanted = ShowsGripper() ? m_strip : nullptr;
  if (titleBarWidget() != wanted) setTitleBarWidget(wanted);
  m_close.Leave();
  m_strip->update();
}

bool CSizingControlBarG::StripPress(const QPoint& pos) {
  if (!OnCloseButton(pos)) return false;
  m_close.Press(true);
  m_strip->update();
  return true;
}

void CSizingControlBarG::StripMove(const QPoint& pos, bool leftDown) {
  const bool pushed = m_close.Pushed(), raised = m_close.Raised();
  m_close.Move(OnCloseButton(pos), leftDown);
  if (pushed != m_close.Pushed() || raised != m_close.Raised()) m_strip->update();
}

bool CSizingControlBarG::StripRelease(const QPoint& pos) {
  const bool tracked = m_close.Armed();
  const bool closes = m_close.Release(OnCloseButton(pos));
  m_strip->update();
  if (closes && m_closeEnabled) {
    hide();
    emit closedByUser();
  }
  return tracked;
}

void CSizingControlBarG::StripLeave() {
  if (m_close.Armed() || (!m_close.Pushed() && !m_close.Raised())) return;
  m_close.Leave();
  m_strip->update();
}

void CSizingControlBarG::PaintCloseButton(QPainter& painter, const travo::PixelRect& button) const {
  const QRect rect = ToQRect(button);
  const QPalette& pal = palette();
  if (m_close.Pushed())
    Draw3dRect(painter, rect, pal.color(QPalette::Dark), pal.color(QPalette::Light));
  else if (m_close.Raised())
    Draw3dRect(painter, rect, pal.color(QPalette::Light), pal.color(QPalette::Dark));
  // The cross, two pixels wide, inside the button's frame.
  const QColor glyph = pal.color(QPalette::ButtonText);
  const int x = button.left + 2, y = button.top + 2;
  for (int i = 0; i < 6; ++i) {
    painter.fillRect(QRect(x + i, y + i, 2, 1), glyph);
    painter.fillRect(QRect(x + 5 - i, y + i, 2, 1), glyph);
  }
}

void CSizingControlBarG::PaintNonClientDecor(QPainter& painter, const QRect& strip) {
  if (!ShowsGripper()) return;
  const bool vertical = IsHorzDocked();
  const travo::CaptionGeometry g = travo::CaptionLayout(strip.width(), strip.height(), vertical);
  const QPalette& pal = palette();
  QRect grip = ToQRect(g.grip);
  Draw3dRect(painter, grip, pal.color(QPalette::Light), pal.color(QPalette::Dark));
  grip.translate(vertical ? g.gripStep : 0, vertical ? 0 : g.gripStep);
  Draw3dRect(painter, grip, pal.color(QPalette::Light), pal.color(QPalette::Dark));
  PaintCloseButton(painter, g.close);
}

// --- CSizingControlBarCF

CSizingControlBarCF::CSizingControlBarCF(QWidget* parent) : CSizingControlBarG(parent) {
  std::vector<std::string> families;
  for (const QString& family : QFontDatabase::families()) families.push_back(travo::FromQString(family));
  m_faceName = travo::CaptionFontFace(families);
  connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActive(); });
}

CSizingControlBarCF::~CSizingControlBarCF() { disconnect(qApp, nullptr, this, nullptr); }

CSizingControlBarCF::CaptionColours CSizingControlBarCF::CaptionColoursFor(const QPalette& palette, bool active) {
  CaptionColours colours;
  if (active) {
    colours.left = palette.color(QPalette::Active, QPalette::Highlight);
    colours.right = colours.left.lighter(160);
    colours.text = palette.color(QPalette::Active, QPalette::HighlightedText);
  } else {
    colours.left = palette.color(QPalette::Active, QPalette::Dark);
    colours.right = palette.color(QPalette::Active, QPalette::Midlight);
    colours.text = palette.color(QPalette::Active, QPalette::Light);
  }
  return colours;
}

void CSizingControlBarCF::UpdateActive() {
  if (!ShowsGripper()) return;
  QWidget* focus = QApplication::focusWidget();
  const bool active = focus && focus != this && isAncestorOf(focus);
  if (active == m_active) return;
  m_active = active;
  TitleStrip()->update();
}

void CSizingControlBarCF::PaintNonClientDecor(QPainter& painter, const QRect& strip) {
  if (!ShowsGripper()) return;
  const bool vertical = IsHorzDocked();
  const travo::CaptionGeometry g = travo::CaptionLayout(strip.width(), strip.height(), vertical);
  const CaptionColours colours = CaptionColoursFor(palette(), m_active);
  for (const travo::CaptionBand& band :
       travo::CaptionBands(g.caption, ToRgb(colours.left), ToRgb(colours.right), vertical, g_gradientCaptions))
    painter.fillRect(ToQRect(band.rect), ToQColor(band.colour));

  QFont font(travo::ToQString(m_faceName));
  // 8.5 points at 96 dots per inch, whatever the screen's resolution.
  font.setPointSizeF(8.5 * 96.0 / std::max(1, logicalDpiY()));
  painter.save();
  painter.setFont(font);
  painter.setPen(colours.text);
  painter.setClipRect(ToQRect(g.caption));
  const QString text = windowTitle();
  const int lineHeight = QFontMetrics(font).height();
  if (vertical) {
    painter.translate(g.textX, g.textY);
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, g.caption.Height() + 4, lineHeight), Qt::AlignLeft | Qt::AlignTop, text);
  } else {
    painter.drawText(QRect(g.textX, g.textY, g.caption.Width() + 4, lineHeight), Qt::AlignLeft | Qt::AlignTop, text);
  }
  painter.restore();
  PaintCloseButton(painter, g.close);
}
