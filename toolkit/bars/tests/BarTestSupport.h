// A frame for the bar tests: a main window with a central widget, shown
// offscreen, and helpers that let queued layouts settle.
#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTest>

#include "bars/SizingControlBar.h"

namespace travo::test {

struct BarFrame {
  QMainWindow frame;
  QPlainTextEdit* central = new QPlainTextEdit;

  explicit BarFrame(QSize size = {600, 400}) {
    frame.setCentralWidget(central);
    frame.resize(size);
  }
  bool Show() {
    frame.show();
    return QTest::qWaitForWindowExposed(&frame);
  }
  int Separator() { return frame.style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, &frame); }
};

// Runs the queued layouts of the bars and Qt's own layout requests.
inline void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace travo::test
