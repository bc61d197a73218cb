// Making room for texts in a window whose controls are placed by hand.
//
// The bars and dialogs give each control a rectangle; the fonts of this
// desktop may need more than that rectangle holds. PlanTextFit keeps every
// control's place relative to the others (order, rows and columns) and only
// opens room where a text needs it. Plain C++: the Qt side (TextFit.h)
// measures the texts.
#pragma once

#include <vector>

#include "layout/DynamicLayoutLogic.h"

namespace travo {

// One control: its rectangle and the size its text needs (0 on an axis: no
// need on that axis, or no text).
struct FitItem {
  LayoutRect rect;
  LayoutSize need;
};

struct FitPlan {
  std::vector<LayoutRect> rects;  // in the order of the items
  LayoutSize window;              // the window's new size
};

// Where a control is short by d pixels on an axis, room of d is opened at
// its far edge: every control that starts at or after that edge moves on by
// d, every control that spans it (the control itself, the group box around
// it, a wide edit in another row) grows by d, and the window grows by d when
// the edge lies inside it.
FitPlan PlanTextFit(const std::vector<FitItem>& items, LayoutSize window);

}  // namespace travo
