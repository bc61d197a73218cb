#include "buttons/ImageToggleButton.h"

#include <QtWidgets/qdrawutil.h>

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "buttons/ButtonLogic.h"
#include "toolbars/TrueColorToolBar.h"

namespace {

// The system's border width and height.
constexpr int kBorder = 1;

QPalette ClassicPalette(const QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setCurrentColorGroup(QPalette::Active);
  return palette;
}

QRect ToQRect(const travo::LayoutRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

CImageToggleButton::CImageToggleButton(QWidget* parent) : QPushButton(parent) {}

void CImageToggleButton::SetImages(unsigned normal, unsigned pressed, unsigned disabled) {
  m_normal = normal;
  m_pressed = pressed;
  m_disabled = disabled;
  update();
}

void CImageToggleButton::SetButtonStyle(unsigned style) {
  m_style = style;
  update();
}

QImage CImageToggleButton::StateImage() const {
  const bool pressed = isDown();
  const bool toggled = m_toggleMode && m_toggleState;
  unsigned id = m_normal;
  bool dither = false;
  if (pressed) {
    if (m_pressed) id = m_pressed;
  } else if (!isEnabled()) {
    if (m_disabled)
      id = m_disabled;
    else
      dither = true;
  }
  QImage image(BitmapResourcePath(id));
  if (image.isNull()) return image;
  image = image.convertToFormat(QImage::Format_RGB32);

  const QPalette palette = ClassicPalette(this);
  const QRgb face = palette.color(QPalette::Button).rgb();
  const QRgb light = palette.color(QPalette::Light).rgb();
  // The grey shades of a bitmap stand for the button colours.
  const QRgb shadow = palette.color(QPalette::Dark).rgb();
  const QRgb midlight = palette.color(QPalette::Midlight).rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      QRgb& p = line[x];
      switch (p & 0xFFFFFF) {
        case 0x808080:
          p = shadow;
          break;
        case 0xC0C0C0:
          p = face;
          break;
        case 0xDFDFDF:
          p = midlight;
          break;
        default:
          break;
      }
      if (toggled && !m_stretch && p == face) p = light;
      if (dither && travo::IsDitheredPixel(x, y)) p = toggled ? light : face;
    }
  }
  return image;
}

void CImageToggleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.save();
  const QPalette palette = ClassicPalette(this);
  const bool toggled = m_toggleMode && m_toggleState;
  const bool sunken = toggled || isDown();

  const QImage image = StateImage();
  travo::ImageButtonInput input;
  input.item = {width(), height()};
  input.border = {kBorder, kBorder};
  input.bitmap = {image.width(), image.height()};
  input.style = m_style;
  input.stretch = m_stretch;
  input.sunken = sunken;
  input.toggledInToggleMode = toggled;
  const travo::ImageButtonLayout layout = travo::LayoutImageButton(input);

  const QBrush fill(palette.color(QPalette::Button));
  qDrawWinPanel(&painter, rect(), palette, sunken, &fill);
  if (layout.highlightFill) painter.fillRect(ToQRect(layout.highlight), palette.color(QPalette::Light));

  const QRect face = ToQRect(layout.face);
  const QRect target = ToQRect(layout.target);
  if (!image.isNull()) {
    painter.setClipRect(face);
    if (layout.stretched)
      painter.drawImage(target, image);
    else
      painter.drawImage(target.topLeft(), image, QRect(QPoint(layout.source.x, layout.source.y), target.size()));
    painter.setClipping(false);
  }
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = target.intersected(face).adjusted(-1, -1, 1, 1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
  painter.restore();
}

void CImageToggleButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    m_toggleState = !m_toggleState;
    update();
  }
  QPushButton::mousePressEvent(e);
}

void CImageToggleButton::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press of a double click pushes the button without flipping.
  QPushButton::mousePressEvent(e);
}
