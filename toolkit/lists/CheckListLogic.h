// The check list's item tree and what its rows do, without a widget: rows
// numbered depth first, tri-state marks kept consistent between an item,
// its descendants and its parents, and the scroll ranges and steps of the
// rows (vertical, in rows) and the pixels (horizontal).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Rgb.h"

// Check states.
inline constexpr int kCheckUnchecked = 0;
inline constexpr int kCheckChecked = 1;
inline constexpr int kCheckMiddle = 2;  // partly checked

struct CCheckListItem {
  CCheckListItem* parent = nullptr;  // none for a top-level item
  int state = kCheckUnchecked;
  int rowWidth = 0;   // pixels: text width + 5 + level x indent width
  int textWidth = 0;  // pixels, in the list's font
  int level = 1;      // 1 for a top-level item, plus one per ancestor
  uint8_t selected = 0;
  uintptr_t data = 0;
  std::string text;
  travo::Rgb textColour;
  travo::Rgb selectedTextColour;
  travo::Rgb selectionColour;
  std::vector<std::unique_ptr<CCheckListItem>> children;
};

using CCheckItemList = std::vector<std::unique_ptr<CCheckListItem>>;

namespace travo {

// The item in `row`, counting depth first from 0 (an item, its children,
// then its next sibling); null when no item has that row.
CCheckListItem* ItemAtRow(const CCheckItemList& roots, int row);
// The row of `item`, or -1 when it is not in the tree.
int RowOfItem(const CCheckItemList& roots, const CCheckListItem* item);
int CountItems(const CCheckItemList& roots);

// What a click on an item's box makes of its state: 0 becomes 1, 1 and 2
// become 0.
int ToggledCheckState(int state);
// Gives every descendant of `item` the state `state`.
void SetDescendantsState(CCheckListItem& item, int state);
// After `item`'s state changed, each ancestor in turn: checked when at
// least one child is checked or partly checked and none is unchecked,
// unchecked when all are, partly checked otherwise. Returns the ancestors
// changed or not, nearest first (they are redrawn).
std::vector<CCheckListItem*> UpdateParents(CCheckListItem& item);

// Rows drawn start this far below the client's top.
inline constexpr int kCheckRowTop = 5;
// Whole rows in a client area of this height.
int VisibleRowCount(int clientHeight, int itemHeight);
// The row (counting from the first visible one) under `y`, or -1 above the
// first row.
int RowAtY(int y, int itemHeight);
// Rows (from the first visible one) that are drawn whole.
int WholeRowCount(int clientHeight, int itemHeight);

// A scroll bar: shown or not, its range 0..maximum and its steps.
struct ScrollBarSetting {
  bool shown = false;
  int maximum = 0;
  int lineStep = 1;
  int pageStep = 1;
};
// Rows: shown when there are more items than whole rows; a line is a row,
// a page (visible rows - 1) rows.
ScrollBarSetting VerticalScroll(int totalItems, int visibleRows);
// Pixels: shown when the widest row is wider than the client; a line is 10
// pixels, a page (client width - 1).
ScrollBarSetting HorizontalScroll(int widestRow, int clientWidth);
// A position moved by `delta`, kept within 0..maximum.
int ScrollTo(int position, int delta, const ScrollBarSetting& bar);

// Where an item's box lies in its row, horizontally: from
// 5 + (level - 1) x indent - the horizontal position, one indent wide.
int CheckBoxLeft(int level, int indentWidth, int horizontalPosition);

}  // namespace travo
