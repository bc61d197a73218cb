// Placing a bar's controls: every control is a direct child of the bar with
// its control id (none for 0) at its place in the bar's layout.
#pragma once

#include <QRect>
#include <QWidget>

#include "layout/ControlId.h"

namespace travo {

template <class W>
W* PlaceControl(W* widget, unsigned id, const QRect& geometry) {
  if (id) SetControlId(widget, static_cast<int>(id));
  widget->setGeometry(geometry);
  return widget;
}

template <class W>
W* PlaceControl(W* widget, unsigned id, int x, int y, int width, int height) {
  return PlaceControl(widget, id, QRect(x, y, width, height));
}

}  // namespace travo
