#include "PaintPump.h"

#include <QApplication>
#include <QEvent>

namespace travo {

void PumpPaintMessages(bool waitCursor) {
  if (waitCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  if (waitCursor) QApplication::restoreOverrideCursor();
}

}  // namespace travo
