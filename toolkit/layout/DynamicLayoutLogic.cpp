#include "layout/DynamicLayoutLogic.h"

#include <algorithm>
#include <utility>

#include "Format.h"
#include "Profile.h"

namespace travo {

namespace {

// percent * change / 100, truncated toward zero, without overflow for any
// client size.
int PercentOf(int8_t percent, int change) { return static_cast<int>(static_cast<int64_t>(percent) * change / 100); }

// Where a control that no longer fits its minimum is put: out of sight.
constexpr int kParkedEdge = -10;

}  // namespace

void LayoutModeToPercent(int mode, int8_t& nearPercent, int8_t& farPercent) {
  switch (mode) {
    case 1:  // stretch
      nearPercent = 0;
      farPercent = 100;
      break;
    case 2:  // move with the far edge
      nearPercent = 100;
      farPercent = 100;
      break;
    case 3:  // keep centred
      nearPercent = 50;
      farPercent = 50;
      break;
    default:
      nearPercent = 0;
      farPercent = 0;
      break;
  }
}

bool LayoutSnapshot::IsNeutral() const {
  if (change.cx != 0 || change.cy != 0) return false;
  return !scrollAware || (scroll.x == 0 && scroll.y == 0);
}

LayoutSnapshot MakeLayoutSnapshot(LayoutSize current, LayoutSize reference, int controlCount, bool scrollAware,
                                  LayoutPoint scroll) {
  LayoutSnapshot s;
  s.current = current;
  s.reference = reference;
  s.change = {current.cx - reference.cx, current.cy - reference.cy};
  s.controlCount = controlCount;
  s.scrollAware = scrollAware;
  if (scrollAware) s.scroll = scroll;
  return s;
}

LayoutRect ApplyLayoutRule(const LayoutPosition& rule, const LayoutSnapshot& s) {
  LayoutRect r = rule.rect;
  const int dx = s.change.cx;
  const int dy = s.change.cy;
  bool horizontal = true;
  bool vertical = true;
  if (s.scrollAware) {
    r.left -= s.scroll.x;
    r.right -= s.scroll.x;
    r.top -= s.scroll.y;
    r.bottom -= s.scroll.y;
    // A window smaller than its reference scrolls instead of squeezing.
    horizontal = dx >= 0;
    vertical = dy >= 0;
  }
  if (horizontal) {
    r.left += PercentOf(rule.percent[kEdgeLeft], dx);
    r.right += PercentOf(rule.percent[kEdgeRight], dx);
  }
  if (vertical) {
    r.top += PercentOf(rule.percent[kEdgeTop], dy);
    r.bottom += PercentOf(rule.percent[kEdgeBottom], dy);
  }
  if (static_cast<int64_t>(r.right) <= static_cast<int64_t>(r.left) + rule.minimum.cx) {
    r.right = kParkedEdge;
    r.left = kParkedEdge - rule.minimum.cx;
  }
  if (static_cast<int64_t>(r.bottom) <= static_cast<int64_t>(r.top) + rule.minimum.cy) {
    r.bottom = kParkedEdge;
    r.top = kParkedEdge - rule.minimum.cy;
  }
  return r;
}

bool LayoutTableEntryPercent(const LayoutTableEntry& entry, int8_t percent[4]) {
  switch (entry.kind) {
    case kLayoutTablePercent:
      for (int i = 0; i < 4; ++i) percent[i] = static_cast<int8_t>(entry.data[i]);
      return true;
    case kLayoutTableMode:
      LayoutModeToPercent(static_cast<int8_t>(entry.data[0]), percent[kEdgeLeft], percent[kEdgeRight]);
      LayoutModeToPercent(static_cast<int8_t>(entry.data[1]), percent[kEdgeTop], percent[kEdgeBottom]);
      return true;
    default:
      return false;
  }
}

LayoutTrackLimits ComputeLayoutTrackLimits(LayoutSize minimumClient, LayoutSize maximumClient, LayoutSize border,
                                           unsigned freedom) {
  LayoutTrackLimits limits;
  limits.minimum = {minimumClient.cx + border.cx, minimumClient.cy + border.cy};
  if (!(freedom & kLayoutFreeWidth))
    limits.maximum.cx = limits.minimum.cx;
  else if (maximumClient.cx > 0)
    limits.maximum.cx = maximumClient.cx + border.cx;
  if (!(freedom & kLayoutFreeHeight))
    limits.maximum.cy = limits.minimum.cy;
  else if (maximumClient.cy > 0)
    limits.maximum.cy = maximumClient.cy + border.cy;
  return limits;
}

std::string LayoutPlacementSection(const std::string& profileName) {
  if (profileName.empty()) return {};
  std::string section = "WindowPositions";
  if (section.back() != '\\') section += '\\';
  return section + profileName;
}

std::string LayoutProfileNameForTemplate(uint32_t templateId) {
  return StrFormat("ID=0x%08lx", static_cast<unsigned long>(templateId));
}

bool WriteLayoutPlacement(ProfileStore& profile, const std::string& section, const LayoutRect& normal, bool visible,
                          int state) {
  const std::pair<const char*, int> values[] = {
      {"(valid)", 0},
      {"Left", normal.left},
      {"Right", normal.right},
      {"Top", normal.top},
      {"Bottom", normal.bottom},
      {"Visibility", visible ? 1 : 0},
      {"State", state},
      {"(valid)", 1},
  };
  for (const auto& [entry, value] : values)
    if (!profile.WriteProfileInt(section, entry, value)) return false;
  return true;
}

std::optional<StoredPlacement> ReadLayoutPlacement(ProfileStore& profile, const std::string& section,
                                                   const LayoutRect& current) {
  if (section.empty() || profile.GetProfileInt(section, "(valid)", 0) != 1) return std::nullopt;
  StoredPlacement p;
  p.state = profile.GetProfileInt(section, "State", kPlacementNormal);
  p.normal.left = profile.GetProfileInt(section, "Left", current.left);
  p.normal.right = profile.GetProfileInt(section, "Right", current.right);
  p.normal.top = profile.GetProfileInt(section, "Top", current.top);
  p.normal.bottom = profile.GetProfileInt(section, "Bottom", current.bottom);
  if (p.normal.left > p.normal.right) std::swap(p.normal.left, p.normal.right);
  if (p.normal.top > p.normal.bottom) std::swap(p.normal.top, p.normal.bottom);
  p.visibility = profile.GetProfileInt(section, "Visibility", -1);
  return p;
}

LayoutSize LayoutGrowByPercent(LayoutSize windowSize, int percent) {
  return {static_cast<int>(static_cast<int64_t>(windowSize.cx) * percent / 100),
          static_cast<int>(static_cast<int64_t>(windowSize.cy) * percent / 100)};
}

std::optional<LayoutRect> LayoutGrowRect(const LayoutRect& rect, LayoutSize grow) {
  LayoutRect r = rect;
  r.left -= grow.cx / 2;
  r.right += (grow.cx + 1) / 2;
  r.top -= grow.cy / 2;
  r.bottom += (grow.cy + 1) / 2;
  if (r.IsEmpty()) return std::nullopt;
  return r;
}

LayoutRect LayoutCentreRect(const LayoutRect& rect, const LayoutRect& owner, const LayoutRect& workArea) {
  const int w = rect.Width();
  const int h = rect.Height();
  int left = owner.left + (owner.Width() - w) / 2;
  int top = owner.top + (owner.Height() - h) / 2;
  if (!workArea.IsEmpty()) {
    left = std::max(std::min(left, workArea.right - w), workArea.left);
    top = std::max(std::min(top, workArea.bottom - h), workArea.top);
  }
  return {left, top, left + w, top + h};
}

}  // namespace travo
