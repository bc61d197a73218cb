#include "bars/SizingBarLogic.h"

#include <algorithm>

#include "Format.h"
#include "Profile.h"

namespace travo {

bool IsHorzDockBar(int dockBarId) { return dockBarId == kDockBarTop || dockBarId == kDockBarBottom; }

bool IsVertDockBar(int dockBarId) { return dockBarId == kDockBarLeft || dockBarId == kDockBarRight; }

namespace {

void Raise(BarSize& size, const BarSize& minimum) {
  size.cx = std::max(size.cx, minimum.cx);
  size.cy = std::max(size.cy, minimum.cy);
}

struct SizeKey {
  const char* name;
  int BarSize::*member;
  BarSize SizingBarSizes::*size;
  BarSize SizingBarSizes::*minimum;
};

constexpr SizeKey kSizeKeys[] = {
    {"sizeHorzCX", &BarSize::cx, &SizingBarSizes::horz, &SizingBarSizes::minHorz},
    {"sizeHorzCY", &BarSize::cy, &SizingBarSizes::horz, &SizingBarSizes::minHorz},
    {"sizeVertCX", &BarSize::cx, &SizingBarSizes::vert, &SizingBarSizes::minVert},
    {"sizeVertCY", &BarSize::cy, &SizingBarSizes::vert, &SizingBarSizes::minVert},
    {"sizeFloatCX", &BarSize::cx, &SizingBarSizes::floating, &SizingBarSizes::minFloat},
    {"sizeFloatCY", &BarSize::cy, &SizingBarSizes::floating, &SizingBarSizes::minFloat},
};

}  // namespace

void RaiseSizesToMinimum(SizingBarSizes& sizes) {
  Raise(sizes.horz, sizes.minHorz);
  Raise(sizes.vert, sizes.minVert);
  Raise(sizes.floating, sizes.minFloat);
}

std::string SizingBarProfileSection(const std::string& profileName, int barId) {
  return StrFormat("%s-SCBar-%d", profileName.c_str(), barId);
}

void ReadSizingBarSizes(ProfileStore& profile, const std::string& section, SizingBarSizes& sizes) {
  for (const SizeKey& key : kSizeKeys) {
    int& value = (sizes.*key.size).*key.member;
    value = std::max(profile.GetProfileInt(section, key.name, value), (sizes.*key.minimum).*key.member);
  }
}

bool WriteSizingBarSizes(ProfileStore& profile, const std::string& section, const SizingBarSizes& sizes) {
  bool written = true;
  for (const SizeKey& key : kSizeKeys)
    written = profile.WriteProfileInt(section, key.name, (sizes.*key.size).*key.member) && written;
  return written;
}

unsigned EdgeBitForHit(int hit) {
  switch (hit) {
    case kHitLeft:
      return kEdgeLeft;
    case kHitRight:
      return kEdgeRight;
    case kHitTop:
      return kEdgeTop;
    case kHitBottom:
      return kEdgeBottom;
    default:
      return 0;
  }
}

unsigned SizingEdgesForPlace(int dockBarId, std::size_t indexInRow, std::size_t barsInRow) {
  unsigned edges = 0;
  const bool horizontal = IsHorzDockBar(dockBarId);
  if (!horizontal && !IsVertDockBar(dockBarId)) return 0;
  if (indexInRow > 0) edges |= horizontal ? kEdgeLeft : kEdgeTop;
  if (indexInRow + 1 < barsInRow) edges |= horizontal ? kEdgeRight : kEdgeBottom;
  switch (dockBarId) {
    case kDockBarTop:
      edges |= kEdgeBottom;
      break;
    case kDockBarLeft:
      edges |= kEdgeRight;
      break;
    case kDockBarRight:
      edges |= kEdgeLeft;
      break;
    default:
      edges |= kEdgeTop;
      break;
  }
  return edges;
}

int AvailableRowLength(int extent, bool horizontal) { return horizontal ? extent + 2 : extent - 2; }

RowNegotiation NegotiateRowLength(std::vector<RowBar>& row, std::size_t self, int total) {
  RowNegotiation result;
  std::size_t end = row.size();
  int needed = 2;
  int remaining = total;
  int summed = 0;
  int thickest = 0;
  for (std::size_t i = 0; i < end; ++i) {
    RowBar& bar = row[i];
    needed += (bar.sizing ? bar.minLength : bar.length) - 2;
    if (needed > total) {
      if (i < self) {
        result.done = false;
        result.newRowFrom = static_cast<int>(i) + 1;
        return result;
      }
      if (i == self) {
        bar.length = bar.minLength;
        return result;
      }
      result.newRowFrom = static_cast<int>(i);
      end = i;
      break;
    }
    if (bar.sizing) {
      summed += bar.length - 2;
      thickest = std::max(thickest, bar.thickness);
    } else {
      remaining -= bar.length;
    }
  }

  std::vector<RowBar*> sizing;
  for (std::size_t i = 0; i < end; ++i)
    if (row[i].sizing) sizing.push_back(&row[i]);
  if (sizing.empty()) return result;

  int delta = remaining - summed;
  if (sizing.size() == 1) {
    if (delta != 0) {
      sizing[0]->keepSize = false;
      sizing[0]->length += delta;
    }
    return result;
  }

  for (RowBar* bar : sizing) bar->thickness = thickest;
  auto clearKeepSize = [&] {
    for (RowBar* bar : sizing) bar->keepSize = false;
  };
  while (delta != 0) {
    bool placed = false;
    bool anyKept = false;
    for (RowBar* bar : sizing) {
      if (delta == 0) break;
      if (bar->keepSize) {
        anyKept = true;
        continue;
      }
      if (delta < 0 && bar->length <= bar->minLength) continue;
      const int step = delta > 0 ? 1 : -1;
      bar->length += step;
      delta -= step;
      placed = true;
    }
    if (!placed && !anyKept) break;  // every bar is at its minimum: nothing more can give way
    if (!placed || delta == 0) clearKeepSize();
  }
  return result;
}

bool EdgeRunsAlongRow(int hit, bool horizontalDock) {
  return horizontalDock ? (hit == kHitLeft || hit == kHitRight) : (hit == kHitTop || hit == kHitBottom);
}

namespace {

// The edge lies between bars edgeIndex - 1 and edgeIndex.
std::size_t EdgeIndex(std::size_t self, int hit) { return (hit == kHitLeft || hit == kHitTop) ? self : self + 1; }

int Excess(const RowBar& bar) { return std::max(0, bar.length - bar.minLength); }

bool EdgeGrowsOutward(int hit) { return hit == kHitRight || hit == kHitBottom; }

}  // namespace

DragLimits ResizeDragLimits(const std::vector<RowBar>& row, std::size_t self, int hit, bool horizontalDock,
                            int freeExtent) {
  DragLimits limits;
  if (self >= row.size()) return limits;
  if (EdgeRunsAlongRow(hit, horizontalDock)) {
    // The outer ends of the row have no neighbour to trade length with.
    const std::size_t edge = EdgeIndex(self, hit);
    if (edge == 0 || edge >= row.size()) return limits;
    for (std::size_t i = 0; i < edge; ++i) limits.min -= Excess(row[i]);
    for (std::size_t i = edge; i < row.size(); ++i) limits.max += Excess(row[i]);
    return limits;
  }
  int largestMinimum = 0;
  for (const RowBar& bar : row) largestMinimum = std::max(largestMinimum, bar.minThickness);
  const int thinner = std::max(0, row[self].thickness - largestMinimum);
  const int thicker = std::max(0, freeExtent - 2);
  if (EdgeGrowsOutward(hit)) {
    limits.min = -thinner;
    limits.max = thicker;
  } else {
    limits.min = -thicker;
    limits.max = thinner;
  }
  return limits;
}

void ApplyRowDrag(std::vector<RowBar>& row, std::size_t self, int hit, bool horizontalDock, int freeExtent,
                  int distance) {
  if (self >= row.size()) return;
  const DragLimits limits = ResizeDragLimits(row, self, hit, horizontalDock, freeExtent);
  distance = std::clamp(distance, limits.min, limits.max);
  if (distance == 0) return;

  if (!EdgeRunsAlongRow(hit, horizontalDock)) {
    const int thickness = row[self].thickness + (EdgeGrowsOutward(hit) ? distance : -distance);
    for (RowBar& bar : row) bar.thickness = thickness;
    return;
  }

  const std::size_t edge = EdgeIndex(self, hit);
  int wanted = distance > 0 ? distance : -distance;
  int given = 0;
  auto give = [&](RowBar& bar) {
    const int take = std::min(wanted - given, Excess(bar));
    bar.length -= take;
    given += take;
  };
  if (distance > 0) {
    for (std::size_t i = edge; i < row.size() && given < wanted; ++i) give(row[i]);
    row[edge - 1].length += given;
  } else {
    for (std::size_t i = edge; i-- > 0 && given < wanted;) give(row[i]);
    row[edge].length += given;
  }
}

}  // namespace travo
