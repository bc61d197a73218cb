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
};
