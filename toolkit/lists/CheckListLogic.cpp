#include "lists/CheckListLogic.h"

#include <algorithm>

namespace travo {

namespace {

// Walks the tree depth first; `visit` answers true to stop.
template <class Visit>
bool Walk(const CCheckItemList& items, int& row, Visit& visit) {
  for (const auto& item : items) {
    if (visit(item.get(), row)) return true;
    ++row;
    if (Walk(item->children, row, visit)) return true;
  }
  return false;
}

}  // namespace

CCheckListItem* ItemAtRow(const CCheckItemList& roots, int row) {
  if (row < 0) return nullptr;
  CCheckListItem* found = nullptr;
  int at = 0;
  auto visit = [&](CCheckListItem* item, int r) {
    if (r != row) return false;
    found = item;
    return true;
  };
  Walk(roots, at, visit);
  return found;
}

int RowOfItem(const CCheckItemList& roots, const CCheckListItem* item) {
  int found = -1;
  int at = 0;
  auto visit = [&](CCheckListItem* candidate, int r) {
    if (candidate != item) return false;
    found = r;
    return true;
  };
  Walk(roots, at, visit);
  return found;
}

int CountItems(const CCheckItemList& roots) {
  int count = 0;
  auto visit = [](CCheckListItem*, int) { return false; };
  Walk(roots, count, visit);
  return count;
}

int ToggledCheckState(int state) { return state == kCheckUnchecked ? kCheckChecked : kCheckUnchecked; }

void SetDescendantsState(CCheckListItem& item, int state) {
  for (auto& child : item.children) {
    child->state = state;
    SetDescendantsState(*child, state);
  }
}

std::vector<CCheckListItem*> UpdateParents(CCheckListItem& item) {
  std::vector<CCheckListItem*> changed;
  for (CCheckListItem* parent = item.parent; parent; parent = parent->parent) {
    bool anyChecked = false, anyUnchecked = false;
    for (const auto& child : parent->children) {
      if (child->state == kCheckUnchecked)
        anyUnchecked = true;
      else
        anyChecked = true;  // partly checked counts as checked
    }
    if (anyChecked && !anyUnchecked)
      parent->state = kCheckChecked;
    else if (anyUnchecked && !anyChecked)
      parent->state = kCheckUnchecked;
    else
      parent->state = kCheckMiddle;
    changed.push_back(parent);
  }
  return changed;
}

int VisibleRowCount(int clientHeight, int itemHeight) {
  return itemHeight > 0 ? std::max(0, clientHeight) / itemHeight : 0;
}

int RowAtY(int y, int itemHeight) {
  if (itemHeight <= 0 || y < kCheckRowTop) return -1;
  return (y - kCheckRowTop) / itemHeight;
}

int WholeRowCount(int clientHeight, int itemHeight) {
  return itemHeight > 0 ? std::max(0, clientHeight - kCheckRowTop) / itemHeight : 0;
}

ScrollBarSetting VerticalScroll(int totalItems, int visibleRows) {
  ScrollBarSetting bar;
  bar.shown = totalItems > visibleRows;
  bar.maximum = bar.shown ? totalItems - visibleRows : 0;
  bar.lineStep = 1;
  bar.pageStep = std::max(1, visibleRows - 1);
  return bar;
}

ScrollBarSetting HorizontalScroll(int widestRow, int clientWidth) {
  ScrollBarSetting bar;
  bar.shown = widestRow > clientWidth;
  bar.maximum = bar.shown ? widestRow - clientWidth : 0;
  bar.lineStep = 10;
  bar.pageStep = std::max(1, clientWidth - 1);
  return bar;
}

int ScrollTo(int position, int delta, const ScrollBarSetting& bar) {
  const long long moved = static_cast<long long>(position) + delta;
  return static_cast<int>(std::clamp<long long>(moved, 0, bar.maximum));
}

int CheckBoxLeft(int level, int indentWidth, int horizontalPosition) {
  return 5 + (level - 1) * indentWidth - horizontalPosition;
}

}  // namespace travo
