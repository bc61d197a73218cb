#include "ChildFrame.h"

#include <QIcon>
#include <QRect>
#include <algorithm>

CChildFrame::CChildFrame(QWidget* view, QWidget* parent) : QMdiSubWindow(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The program's icon, as its main window shows it.
  setWindowIcon(QIcon(QStringLiteral(":/icons/128")));
  if (view) setWidget(view);
}

QSize CChildFrame::InitialSize(const QSize& area) {
  // Two thirds of the area, never less than a plot can be read in (nor more
  // than the area gives).
  const QSize wanted(std::max(area.width() * 2 / 3, kMinimumWidth), std::max(area.height() * 2 / 3, kMinimumHeight));
  return area.isEmpty() ? wanted : wanted.boundedTo(area);
}

QPoint CChildFrame::CascadePosition(const QPoint* last, const QSize& size, const QSize& area, int step) {
  if (!last) return {0, 0};
  const QPoint next = *last + QPoint(step, step);
  const bool fits = next.x() >= 0 && next.y() >= 0 && next.x() + size.width() <= area.width() &&
                    next.y() + size.height() <= area.height();
  return fits ? next : QPoint(0, 0);
}

QRect CChildFrame::KeptInside(const QRect& frame, const QSize& area) {
  if (area.isEmpty()) return frame;
  QRect kept(frame.topLeft(), frame.size().boundedTo(area));
  if (kept.right() > area.width() - 1) kept.moveRight(area.width() - 1);
  if (kept.bottom() > area.height() - 1) kept.moveBottom(area.height() - 1);
  if (kept.left() < 0) kept.moveLeft(0);
  if (kept.top() < 0) kept.moveTop(0);
  return kept;
}
