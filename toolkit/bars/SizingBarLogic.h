// What a sizing control bar decides, without a widget: its three sizes and
// their minima, where they are kept in the profile, which of its edges can
// be dragged, how the bars of one dock row share the row's length and how
// far a dragged edge may go.
//
// A row is described by the sizing bars (and other bars) it holds, in row
// order; lengths run along the row (widths in a top or bottom dock, heights
// in a left or right dock) and thicknesses across it. The Qt bar builds the
// row from its dock widgets, runs these functions and hands the lengths to
// QMainWindow::resizeDocks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace travo {

class ProfileStore;

// --- Where a bar is

// The control ids of the dock bars that hold a bar; the profile and the
// frame's saved states name the places by them.
inline constexpr int kDockBarTop = 59419;
inline constexpr int kDockBarLeft = 59420;
inline constexpr int kDockBarRight = 59421;
inline constexpr int kDockBarBottom = 59422;
inline constexpr int kDockBarFloat = 59423;

// Docked horizontally: top or bottom; vertically: left or right; floating:
// neither (the floating frame or not docked at all).
bool IsHorzDockBar(int dockBarId);
bool IsVertDockBar(int dockBarId);

// --- Sizes

struct BarSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const BarSize&) const = default;
};

struct SizingBarSizes {
  BarSize horz{200, 200};
  BarSize vert{200, 200};
  BarSize floating{200, 200};
  BarSize minHorz{33, 32};
  BarSize minVert{33, 32};
  BarSize minFloat{37, 32};
};

// Every size raised to its minimum, dimension by dimension.
void RaiseSizesToMinimum(SizingBarSizes& sizes);

// "%s-SCBar-%d" with the profile name and the bar's control id.
std::string SizingBarProfileSection(const std::string& profileName, int barId);

// Reads "sizeHorzCX", "sizeHorzCY", "sizeVertCX", "sizeVertCY",
// "sizeFloatCX" and "sizeFloatCY" with the current values as defaults and
// raises each to its minimum, so a hand-edited or stale profile never makes
// a bar smaller than it can be.
void ReadSizingBarSizes(ProfileStore& profile, const std::string& section, SizingBarSizes& sizes);
// Writes the same six values in the same order. False when a write failed.
bool WriteSizingBarSizes(ProfileStore& profile, const std::string& section, const SizingBarSizes& sizes);

// --- Edges

// Hit-test codes of the edges and of the rest of a bar.
inline constexpr int kHitNowhere = 0;
inline constexpr int kHitClient = 1;
inline constexpr int kHitLeft = 10;
inline constexpr int kHitRight = 11;
inline constexpr int kHitTop = 12;
inline constexpr int kHitBottom = 15;
inline constexpr int kHitClose = 20;

// Sizing-style bits: the draggable edges, and the bar's own options.
inline constexpr unsigned kEdgeLeft = 0x1;
inline constexpr unsigned kEdgeRight = 0x2;
inline constexpr unsigned kEdgeTop = 0x4;
inline constexpr unsigned kEdgeBottom = 0x8;
inline constexpr unsigned kEdgeMask = 0xF;
inline constexpr unsigned kSizingStyle3dEdges = 0x10;
inline constexpr unsigned kSizingStyleFillChild = 0x20;

// The edge bit of a hit code (0 for other codes).
unsigned EdgeBitForHit(int hit);

// The edges a bar can drag from its place: the edge facing the frame's
// middle always; along the row the edge toward a neighbour (left/right in a
// horizontal dock, top/bottom in a vertical one). Nothing when floating.
unsigned SizingEdgesForPlace(int dockBarId, std::size_t indexInRow, std::size_t barsInRow);

// --- Rows

struct RowBar {
  bool sizing = true;  // false: a bar of fixed length sharing the row
  int length = 0;      // along the row
  int thickness = 0;   // across the row
  int minLength = 0;
  int minThickness = 0;
  bool keepSize = false;  // just shown docked: keeps its length while it can
};

// The length a row of a dock `extent` pixels long has to share: +2 in a
// horizontal dock, -2 in a vertical one.
int AvailableRowLength(int extent, bool horizontal);

struct RowNegotiation {
  // False when a bar before `self` overflowed: the row was broken and must
  // be laid out again.
  bool done = true;
  // Index of the first bar that belongs in a new row, or -1.
  int newRowFrom = -1;
};

// Re-splits the row so that its bars fill `total` exactly (each bar
// overlapping its neighbour by 2 pixels); `self` is the bar that asks. Bars
// that do not fit at their minimum go to a new row. The difference is handed
// out one pixel at a time in row order, bars keeping their size sitting out
// until a pass places nothing. A row whose bars are all at their minimum
// when it must still shrink stops there instead of looping.
RowNegotiation NegotiateRowLength(std::vector<RowBar>& row, std::size_t self, int total);

// --- Dragging an edge

// How far (in pixels, negative toward the row's start or the dock's outer
// side) the edge `hit` of bar `self` may move. `freeExtent` is the extent
// of the frame's free client area across the dock (height for a horizontal
// dock, width for a vertical one).
struct DragLimits {
  int min = 0;
  int max = 0;
};
// True when the edge runs along the row (it moves length between bars);
// false when it faces the frame's middle (it changes the row's thickness).
bool EdgeRunsAlongRow(int hit, bool horizontalDock);
DragLimits ResizeDragLimits(const std::vector<RowBar>& row, std::size_t self, int hit, bool horizontalDock,
                            int freeExtent);

// Applies a drag of `distance` pixels (clamped to the limits) to the row:
// across it every sizing bar gets the new thickness; along it the bar on
// the growing side takes what the bars on the other side give up, nearest
// to the edge first, none below its minimum.
void ApplyRowDrag(std::vector<RowBar>& row, std::size_t self, int hit, bool horizontalDock, int freeExtent,
                  int distance);

}  // namespace travo
