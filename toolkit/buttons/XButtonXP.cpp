#include "buttons/XButtonXP.h"

#include <QtWidgets/qdrawutil.h>

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimerEvent>
#include <cmath>

#include "buttons/QtThemeProvider.h"

using travo::ButtonKey;
using travo::LayoutRect;
using travo::LayoutSize;

namespace {

LayoutRect ToLayout(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
QRect ToQRect(const LayoutRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

ButtonKey KeyOf(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Space:
      return ButtonKey::Space;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ButtonKey::Enter;
    default:
      return ButtonKey::Other;
  }
}

// The colours of the classic look stay those of an active window.
QPalette ClassicPalette(const QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setCurrentColorGroup(QPalette::Active);
  return palette;
}

}  // namespace

// --- COddButton

COddButton::COddButton(QWidget* parent, unsigned style) : QPushButton(parent) { Attach(style); }

COddButton::COddButton(const QString& text, QWidget* parent, unsigned style) : QPushButton(text, parent) {
  Attach(style);
}

void COddButton::Attach(unsigned style) {
  const travo::OddButtonType type = travo::OddButtonTypeFromStyle(style);
  m_initialType = type.initialType;
  setAutoDefault(type.canBeDefault);
  setDefault(type.isDefault);
  m_style = (style & ~travo::kBsTypeMask) | travo::kBsOwnerDraw;
}

void COddButton::SetButtonStyle(unsigned style, bool redraw) {
  const unsigned type = style & travo::kBsTypeMask;
  if (type == travo::kBsDefPushButton)
    setDefault(true);
  else if (type == travo::kBsPushButton)
    setDefault(false);
  m_style = (style & ~travo::kBsTypeMask) | travo::kBsOwnerDraw;
  if (redraw) update();
}

unsigned COddButton::DefaultDlgCode(int) const { return travo::kDlgcButton; }

unsigned COddButton::GetDlgCode(int queryKey) const {
  return travo::OddButtonDlgCode(DefaultDlgCode(queryKey), m_initialType, CanBeDefault(), IsDefault());
}

// --- CXButtonXP

CXButtonXP::CXButtonXP(QWidget* parent, unsigned style) : COddButton(parent, style) { Init(); }

CXButtonXP::CXButtonXP(const QString& text, QWidget* parent, unsigned style) : COddButton(text, parent, style) {
  Init();
}

void CXButtonXP::Init() {
  // The hover highlight follows every mouse move, held button or not.
  setMouseTracking(true);
}

CXButtonXP::~CXButtonXP() {
  m_hoverTimer.stop();
  m_helper.CloseThemeData(m_theme);
  m_theme = nullptr;
}

void CXButtonXP::SetIcon(int resourceId, int alignment, int width, int height) {
  // A bar sets the icons of its buttons again at every device event, many
  // times a second while an application is active: the icon it has is kept.
  // Each new scaled pixmap would be a new entry in the pixmap cache, which
  // then grows by megabytes over minutes.
  const IconSource source{resourceId, width, height};
  if (m_iconSource == source) {
    if (alignment != m_iconAlignment) SetIconHandle(m_icon, alignment);
    return;
  }
  const QString path = QString(":/icons/%1").arg(resourceId);
  QPixmap pixmap(path);
  if (!pixmap.isNull() && width > 0 && height > 0 && pixmap.size() != QSize(width, height))
    pixmap = QIcon(path).pixmap(QSize(width, height));
  SetIconHandle(pixmap.isNull() ? QIcon() : QIcon(pixmap), alignment);
  m_iconSource = source;
}

void CXButtonXP::SetIconHandle(const QIcon& icon, int alignment) {
  m_iconSource.reset();
  m_icon = icon;
  m_iconAlignment = alignment;
  const QList<QSize> sizes = icon.availableSizes();
  m_iconSize = icon.isNull() ? QSize() : sizes.isEmpty() ? QSize(32, 32) : sizes.first();
  if (alignment == travo::kIconAbove) m_captionFormat = travo::kCaptionFormatIconAbove;
  repaint();
}

void CXButtonXP::SetToggleMode(bool on) {
  m_press.toggleMode = on;
  update();
}

void CXButtonXP::SetToggleState(bool on) {
  m_press.toggleState = on;
  update();
}

void CXButtonXP::SetUseTheme(bool on) {
  m_useTheme = on;
  update();
}

void CXButtonXP::SetCaptionFormat(unsigned format) {
  m_captionFormat = format;
  update();
}

bool CXButtonXP::DrawsThemed() const {
  return const_cast<CXThemeHelper&>(m_helper).IsAppThemed() && m_theme && m_useTheme;
}

unsigned CXButtonXP::DefaultDlgCode(int queryKey) const {
  // Tab moves the focus on; every other key comes to the button.
  return queryKey == Qt::Key_Tab ? 0 : travo::kDlgcWantAllKeys;
}

CXButtonXP::ItemState CXButtonXP::CurrentItemState() const {
  ItemState state;
  state.selected = isDown();
  state.focus = hasFocus();
  state.disabled = !isEnabled();
  state.noFocusRect = !window()->testAttribute(Qt::WA_KeyboardFocusChange);
  return state;
}

bool CXButtonXP::CursorOverButton(const QPoint& globalPos) const {
  return QRect(mapToGlobal(QPoint(0, 0)), size()).contains(globalPos);
}

// --- Drawing

void CXButtonXP::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawItem(painter, rect(), CurrentItemState());
}

void CXButtonXP::DrawClassicBackground(QPainter& painter, QRect rect, bool pushed, const ItemState& state) {
  const QPalette palette = ClassicPalette(this);
  const QColor face = palette.color(QPalette::Button);
  if (state.focus) {
    if (!(m_press.toggleMode && pushed)) {
      painter.setPen(Qt::black);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    rect.adjust(1, 1, -1, -1);
  }
  if (!m_press.toggleMode) {
    painter.fillRect(rect, face);
    if (!pushed) {
      const QBrush fill(m_hover.hot ? face.lighter(108) : face);
      qDrawWinButton(&painter, rect, palette, false, &fill);
    } else {
      painter.setPen(palette.color(QPalette::Dark));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
  } else {
    const QBrush fill(face);
    qDrawWinPanel(&painter, rect, palette, pushed, &fill);
  }
}

void CXButtonXP::DrawItem(QPainter& painter, const QRect& rect, const ItemState& state) {
  if (m_reopenTheme) {
    m_reopenTheme = false;
    if (CXThemeHelper::IsLoaded()) {
      m_helper.CloseThemeData(m_theme);
      m_theme = m_helper.OpenThemeData(this, m_toolbarLook ? QStringLiteral("Toolbar") : QStringLiteral("Button"));
    }
  }
  painter.save();
  if (QWidget* parent = parentWidget()) painter.setFont(parent->font());
  painter.setBackgroundMode(Qt::TransparentMode);

  const bool pushed = m_press.ShowsPressed(state.selected, m_mouseInside);
  const bool themed = DrawsThemed();
  if (themed) {
    m_helper.DrawThemeBackground(m_theme, &painter, travo::kButtonPartPushButton,
                                 travo::ThemedButtonState(pushed, state.focus, m_hover.hot), rect);
  } else {
    DrawClassicBackground(painter, rect, pushed, state);
  }

  const QString caption = text();
  travo::ButtonFaceInput face;
  face.item = ToLayout(rect);
  face.hasIcon = !m_icon.isNull();
  face.icon = {m_iconSize.width(), m_iconSize.height()};
  face.alignment = m_iconAlignment;
  face.hasCaption = !caption.isEmpty();
  face.captionFormat = m_captionFormat;
  face.pressedClassic = pushed && !themed;
  const QFontMetrics metrics = painter.fontMetrics();
  const travo::ButtonFaceLayout layout = travo::LayoutButtonFace(face, [&](const LayoutRect& r, unsigned format) {
    const QRect bounds = metrics.boundingRect(ToQRect(r), travo::QtTextFlags(format), caption);
    return LayoutSize{bounds.width(), bounds.height()};
  });

  if (face.hasIcon) {
    const QPixmap pixmap = m_icon.pixmap(m_iconSize, state.disabled ? QIcon::Disabled : QIcon::Normal);
    painter.drawPixmap(QRect(QPoint(layout.icon.x, layout.icon.y), m_iconSize), pixmap);
  }

  if (face.hasCaption) {
    const QRect captionRect = ToQRect(layout.caption);
    if (themed) {
      m_helper.DrawThemeText(m_theme, &painter, travo::kButtonPartPushButton,
                             state.disabled ? travo::kStateDisabled : travo::kStateNormal, caption, layout.textFormat,
                             0, captionRect);
    } else {
      const QPalette palette = ClassicPalette(this);
      const int flags = travo::QtTextFlags(layout.textFormat);
      if (!state.disabled) {
        painter.setPen(palette.color(QPalette::ButtonText));
        painter.drawText(captionRect, flags, caption);
      } else {
        painter.setPen(palette.color(QPalette::Light));
        painter.drawText(captionRect.translated(1, 1), flags, caption);
        painter.setPen(palette.color(QPalette::Dark));
        painter.drawText(captionRect, flags, caption);
      }
    }
  }

  if (state.focus && !state.noFocusRect) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect.adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
  painter.restore();

  DrawOverlay(painter, rect);
}

void CXButtonXP::DrawOverlay(QPainter&, const QRect&) {}

// --- Keys, mouse, timer

bool CXButtonXP::Apply(const travo::ButtonReaction& reaction) {
  if (reaction.click) {
    QPointer<CXButtonXP> guard(this);
    click();
    if (!guard) return false;
  }
  if (reaction.setPushed >= 0) setDown(reaction.setPushed == 1);
  if (reaction.invalidate) update();
  return true;
}

void CXButtonXP::ApplyHover(const travo::HoverLogic::Reaction& reaction) {
  if (reaction.startTimer) m_hoverTimer.start(travo::HoverLogic::kPeriodMs, this);
  if (reaction.stopTimer) m_hoverTimer.stop();
  if (reaction.invalidate) update();
}

void CXButtonXP::keyPressEvent(QKeyEvent* e) {
  const ButtonKey key = KeyOf(e);
  if (key == ButtonKey::Other || e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    COddButton::keyPressEvent(e);
    return;
  }
  // A held Space pushes once, as with any button.
  if (key == ButtonKey::Space && e->isAutoRepeat()) {
    e->accept();
    return;
  }
  const travo::ButtonReaction reaction = m_press.OnChar(key);
  if (!Apply(reaction)) return;
  if (reaction.passOn)
    COddButton::keyPressEvent(e);
  else
    e->accept();
}

void CXButtonXP::keyReleaseEvent(QKeyEvent* e) {
  const ButtonKey key = KeyOf(e);
  if (key == ButtonKey::Other || e->isAutoRepeat()) {
    COddButton::keyReleaseEvent(e);
    return;
  }
  const travo::ButtonReaction reaction = m_press.OnKeyUp(key);
  if (!Apply(reaction)) return;
  if (reaction.passOn)
    COddButton::keyReleaseEvent(e);
  else
    e->accept();
}

void CXButtonXP::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    COddButton::mousePressEvent(e);
    return;
  }
  m_mouseInside = true;
  if (!Apply(m_press.OnLButtonDown())) return;
  COddButton::mousePressEvent(e);
}

void CXButtonXP::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    COddButton::mouseReleaseEvent(e);
    return;
  }
  const bool inside = rect().contains(e->position().toPoint());
  m_mouseInside = true;
  if (!Apply(m_press.OnLButtonUp(inside))) return;
  COddButton::mouseReleaseEvent(e);
}

void CXButtonXP::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    COddButton::mouseDoubleClickEvent(e);
    return;
  }
  Apply(m_press.OnLButtonDblClk());
  e->accept();
}

void CXButtonXP::mouseMoveEvent(QMouseEvent* e) {
  ApplyHover(m_hover.OnMouseMove(CursorOverButton(e->globalPosition().toPoint())));
  if (m_press.leftDown) {
    const bool inside = rect().contains(e->position().toPoint());
    if (inside != m_mouseInside) {
      m_mouseInside = inside;
      if (m_press.toggleMode) update();
    }
  }
  COddButton::mouseMoveEvent(e);
}

void CXButtonXP::timerEvent(QTimerEvent* e) {
  if (e->timerId() != m_hoverTimer.timerId()) {
    COddButton::timerEvent(e);
    return;
  }
  ApplyHover(m_hover.OnTimer(CursorOverButton(QCursor::pos())));
}

bool CXButtonXP::event(QEvent* e) {
  if (e->type() == QEvent::StyleChange || e->type() == QEvent::ThemeChange) {
    if (DrawsThemed()) {
      m_helper.CloseThemeData(m_theme);
      m_theme = nullptr;
    }
    m_reopenTheme = true;
  }
  return COddButton::event(e);
}

// --- CXButtonXPClock

void CXButtonXPClock::SetClock(double percent) {
  m_clock = percent;
  update();
}

void CXButtonXPClock::DrawOverlay(QPainter& painter, const QRect& itemRect) {
  const travo::ClockSector sector = travo::ComputeClockSector(ToLayout(itemRect), m_clock);
  if (!sector.visible) return;
  const travo::Rgb colour = travo::ClockSectorColour(m_clock);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(colour.r, colour.g, colour.b));
  painter.drawPie(ToQRect(sector.box), static_cast<int>(std::lround(sector.startDegrees * 16)),
                  static_cast<int>(std::lround(sector.spanDegrees * 16)));
  painter.restore();
}
