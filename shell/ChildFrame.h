// CChildFrame: the MDI child window that holds one view of a measurement
// document. Its caption is the view's business: the document's title is
// never written into it.
#pragma once

#include <QMdiSubWindow>

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT

 public:
  // Takes `view` as its widget; the frame is deleted when it closes.
  explicit CChildFrame(QWidget* view, QWidget* parent = nullptr);

  // The size a new frame opens at in an MDI area of size `area`.
  static constexpr int kMinimumWidth = 480;
  static constexpr int kMinimumHeight = 360;
  static QSize InitialSize(const QSize& area);
  // Where a new frame of `size` opens in an MDI area of size `area`: one
  // step right and down from the frame opened last (`last`, its top left;
  // none: the area's corner), back at the corner when it would reach past
  // the area, so a new window is always whole inside it.
  static QPoint CascadePosition(const QPoint* last, const QSize& size, const QSize& area, int step);
  // Where a frame at `frame` goes when its MDI area becomes `area` (a bar
  // opened beside it): moved up and left as far as it reaches past the
  // area, and made smaller where it is larger than the area, so that it is
  // whole inside it; a frame already inside stays as it is.
  static QRect KeptInside(const QRect& frame, const QSize& area);
};
