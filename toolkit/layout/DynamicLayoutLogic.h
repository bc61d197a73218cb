// What the dynamic layout decides, without a widget: the rule of each
// control, where a rule puts its control for a client size, the size limits
// of the window, and the window placement kept in the profile.
//
// Rectangles are kept as the layout has always kept them: left, top and an
// exclusive right and bottom (width = right - left).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace travo {

class ProfileStore;

struct LayoutSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const LayoutSize&) const = default;
};

struct LayoutPoint {
  int x = 0;
  int y = 0;
  bool operator==(const LayoutPoint&) const = default;
};

struct LayoutRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const LayoutRect&) const = default;
};

// Index of an edge in LayoutPosition::percent.
enum LayoutEdge { kEdgeLeft = 0, kEdgeTop = 1, kEdgeRight = 2, kEdgeBottom = 3 };

// The rule of one control: where it was when registered, how many percent
// of the width change (left, right) or height change (top, bottom) each
// edge follows, and the size below which it is put out of sight.
struct LayoutPosition {
  LayoutRect rect;
  int8_t percent[4] = {0, 0, 0, 0};  // left, top, right, bottom
  LayoutSize minimum;
};

// Resize modes of one axis: 1 stretch, 2 move with the far edge, 3 keep
// centred; 0 and every other value keep the control fixed.
void LayoutModeToPercent(int mode, int8_t& nearPercent, int8_t& farPercent);

// One repositioning pass: the window's client size against its reference,
// and its scroll position when the layout is scroll-aware.
struct LayoutSnapshot {
  LayoutSize current;
  LayoutSize reference;
  LayoutSize change;  // current - reference
  int controlCount = 0;
  LayoutPoint scroll;  // only read when scrollAware
  bool scrollAware = false;

  // Nothing to move: no size change and, if scroll-aware, no scrolling.
  bool IsNeutral() const;
};

LayoutSnapshot MakeLayoutSnapshot(LayoutSize current, LayoutSize reference, int controlCount, bool scrollAware,
                                  LayoutPoint scroll);

// Where `rule` puts its control in `snapshot`. Percent terms are divided
// toward zero (33 % of -10 is -3). Scroll-aware: the scroll position is
// subtracted, and an axis only follows a change that is not negative. A
// control narrower (lower) than its minimum is parked out of sight at
// right = -10, left = -10 - minimum (the same vertically).
LayoutRect ApplyLayoutRule(const LayoutPosition& rule, const LayoutSnapshot& snapshot);

// Layout table of a window: entries up to one of kind kLayoutTableEnd.
// Control id 0 stands for every child not yet registered.
enum LayoutTableKind : int32_t {
  kLayoutTableEnd = 0,
  kLayoutTablePercent = 1,  // data = percentages left, top, right, bottom
  kLayoutTableMode = 2,     // data[0] horizontal mode, data[1] vertical mode
};

struct LayoutTableEntry {
  int32_t kind = kLayoutTableEnd;
  int32_t id = 0;
  uint8_t data[4] = {0, 0, 0, 0};
};

// The percentages an entry gives; false for a kind that gives none.
bool LayoutTableEntryPercent(const LayoutTableEntry& entry, int8_t percent[4]);

// Resize freedom bits.
enum : unsigned { kLayoutFreeWidth = 1, kLayoutFreeHeight = 2 };

// Size limits of the window as a whole (client size plus `border`). A
// maximum of 0 leaves that axis unlimited; an axis without freedom is held
// at its minimum.
struct LayoutTrackLimits {
  LayoutSize minimum;
  LayoutSize maximum;
};
LayoutTrackLimits ComputeLayoutTrackLimits(LayoutSize minimumClient, LayoutSize maximumClient, LayoutSize border,
                                           unsigned freedom);

// --- Window placement in the profile

// "WindowPositions\<name>"; empty for an empty name (nothing is stored).
std::string LayoutPlacementSection(const std::string& profileName);
// The name of a window made from dialog template `templateId`: "ID=0x%08lx".
std::string LayoutProfileNameForTemplate(uint32_t templateId);

// Window states as stored under "State".
enum : int { kPlacementMinimised = 0, kPlacementMaximised = 1, kPlacementNormal = -1 };

struct StoredPlacement {
  LayoutRect normal;    // left <= right, top <= bottom
  int visibility = -1;  // 1 shown, 0 hidden, -1 not stored
  int state = kPlacementNormal;
};

// Writes "(valid)" 0, "Left", "Right", "Top", "Bottom", "Visibility",
// "State" and last "(valid)" 1, stopping at the first write that fails, so a
// half-written placement is never taken for a whole one. True when all were
// written.
bool WriteLayoutPlacement(ProfileStore& profile, const std::string& section, const LayoutRect& normal, bool visible,
                          int state);
// The placement stored in `section`, or none when "(valid)" is not 1. A
// missing edge keeps the one of `current`; reversed edges are swapped.
std::optional<StoredPlacement> ReadLayoutPlacement(ProfileStore& profile, const std::string& section,
                                                   const LayoutRect& current);

// By how much a window of `windowSize` grows for `percent` (per axis).
LayoutSize LayoutGrowByPercent(LayoutSize windowSize, int percent);
// `rect` grown by `grow` around its centre (left -= cx/2, right += (cx+1)/2,
// the same vertically); none when the result would be empty.
std::optional<LayoutRect> LayoutGrowRect(const LayoutRect& rect, LayoutSize grow);
// `rect` moved so that its centre is the centre of `owner`, then pushed
// inside `workArea` where it fits (a rectangle larger than the work area
// keeps its top-left corner in it).
LayoutRect LayoutCentreRect(const LayoutRect& rect, const LayoutRect& owner, const LayoutRect& workArea);

}  // namespace travo
