#include "layout/TextFitLogic.h"

namespace travo {

namespace {

// One axis of a rectangle, so one routine serves both.
struct Span {
  int* low;
  int* high;
};

Span Horizontal(LayoutRect& r) { return {&r.left, &r.right}; }
Span Vertical(LayoutRect& r) { return {&r.top, &r.bottom}; }

void FitAxis(std::vector<LayoutRect>& rects, const std::vector<FitItem>& items, int& window, Span (*axis)(LayoutRect&),
             int LayoutSize::*need) {
  // Each round makes one control whole; others only move or grow, so a
  // control once made whole stays whole and the rounds end.
  for (size_t round = 0; round <= rects.size(); ++round) {
    size_t shortest = rects.size();
    int shortBy = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
      const Span span = axis(rects[i]);
      const int missing = items[i].need.*need - (*span.high - *span.low);
      if (items[i].need.*need > 0 && missing > shortBy) {
        shortest = i;
        shortBy = missing;
      }
    }
    if (shortest == rects.size()) break;
    const int edge = *axis(rects[shortest]).high;
    for (LayoutRect& rect : rects) {
      const Span span = axis(rect);
      if (*span.low >= edge) {
        *span.low += shortBy;
        *span.high += shortBy;
      } else if (*span.high >= edge) {
        *span.high += shortBy;
      }
    }
    if (edge <= window) window += shortBy;
  }
}

}  // namespace

FitPlan PlanTextFit(const std::vector<FitItem>& items, LayoutSize window) {
  FitPlan plan;
  plan.window = window;
  plan.rects.reserve(items.size());
  for (const FitItem& item : items) plan.rects.push_back(item.rect);
  FitAxis(plan.rects, items, plan.window.cx, Horizontal, &LayoutSize::cx);
  FitAxis(plan.rects, items, plan.window.cy, Vertical, &LayoutSize::cy);
  return plan;
}

}  // namespace travo
