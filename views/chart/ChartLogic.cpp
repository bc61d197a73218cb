#include "chart/ChartLogic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Format.h"

namespace travo::chart {

namespace {

static_assert(std::endian::native == std::endian::little, "the scale blob is laid out little-endian");

bool Finite(double v) { return std::isfinite(v); }

double Clamp(double v) { return std::clamp(v, -kRangeLimit, kRangeLimit); }

}  // namespace

char PrefixLetter(int exponent) {
  switch (exponent) {
    case -15:
      return 'f';
    case -12:
      return 'p';
    case -9:
      return 'n';
    case -6:
      return 'u';
    case -3:
      return 'm';
    case 3:
      return 'k';
    case 6:
      return 'M';
    case 9:
      return 'G';
    case 12:
      return 'T';
    default:
      return 0;
  }
}

std::string ApplyUnitPrefix(const std::string& text, int exponent, bool usePrefix) {
  if (!usePrefix) return text;
  std::string prefix;
  if (char letter = PrefixLetter(exponent)) {
    prefix.assign(1, letter);
  } else if (exponent != 0) {
    prefix = "1e" + std::to_string(exponent) + " ";
  }
  std::string out;
  out.reserve(text.size() + prefix.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'c') {
      out += prefix;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<Range> DataExtent(const tagDataPoint* points, size_t count, bool yValues) {
  if (!points) return std::nullopt;
  double lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < count; ++i) {
    double v = yValues ? points[i].fYVal : points[i].fXVal;
    if (!Finite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (lo > hi) return std::nullopt;
  return Range{lo, hi};
}

void Extend(std::optional<Range>& into, const std::optional<Range>& extent) {
  if (!extent) return;
  if (!into) {
    into = extent;
    return;
  }
  into->min = std::min(into->min, extent->min);
  into->max = std::max(into->max, extent->max);
}

Range Sanitize(Range r, double minTickSize, Range fallback) {
  if (!Finite(minTickSize) || minTickSize < 0) minTickSize = 0;
  if (!Finite(fallback.min) || !Finite(fallback.max) || !(fallback.min < fallback.max)) fallback = Range{};
  if (!Finite(r.min) && !Finite(r.max)) return fallback;
  if (!Finite(r.min)) r.min = Finite(r.max) && r.max > fallback.min ? fallback.min : r.max;
  if (!Finite(r.max)) r.max = r.min < fallback.max ? fallback.max : r.min;
  r.min = Clamp(r.min);
  r.max = Clamp(r.max);
  if (r.min > r.max) std::swap(r.min, r.max);
  double width = r.max - r.min;
  double centre = r.min / 2 + r.max / 2;
  // An empty range, or one too narrow for the doubles to tell its ends'
  // pixels apart, is widened around its centre.
  if (!(width > std::fabs(centre) * 1e-12) || width == 0.0) {
    double half = std::max(std::fabs(centre) * 0.1, minTickSize);
    if (!(half > 0)) half = 1.0;
    half = std::min(half, kRangeLimit);
    r.min = Clamp(centre - half);
    r.max = Clamp(centre + half);
    if (!(r.min < r.max)) r = Range{-1.0, 1.0};
  }
  return r;
}

double NiceStep(double width, int intervals, double minTickSize) {
  if (!Finite(width) || width <= 0) return 0.0;
  if (intervals < 1) intervals = 1;
  double raw = width / intervals;
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double norm = raw / magnitude;
  double nice = norm < 1.5 ? 1.0 : norm < 3.0 ? 2.0 : norm < 7.0 ? 5.0 : 10.0;
  double step = nice * magnitude;
  if (Finite(minTickSize) && step < minTickSize) step = minTickSize;
  return Finite(step) && step > 0 ? step : 0.0;
}

std::vector<double> Ticks(Range r, int intervals, double minTickSize) {
  std::vector<double> ticks;
  double step = NiceStep(r.max - r.min, intervals, minTickSize);
  if (step <= 0) return ticks;
  double first = std::ceil(r.min / step);
  if (!Finite(first)) return ticks;
  const double slack = step * 1e-9;
  for (int i = 0; i < 1000; ++i) {
    double t = (first + i) * step;
    if (t > r.max + slack) break;
    if (std::fabs(t) < slack) t = 0.0;  // no "-0" or 1e-17 for a zero tick
    ticks.push_back(t);
  }
  return ticks;
}

std::vector<std::string> TickLabels(const std::string& format, const std::vector<double>& ticks) {
  auto labelled = [&ticks](const std::string& with) {
    std::vector<std::string> labels;
    labels.reserve(ticks.size());
    for (double t : ticks) labels.push_back(travo::FormatNumber(with, t));
    return labels;
  };
  auto distinct = [](const std::vector<std::string>& labels) {
    return std::adjacent_find(labels.begin(), labels.end()) == labels.end();
  };
  std::vector<std::string> labels = labelled(format.empty() ? std::string("%g") : format);
  if (ticks.size() < 2 || distinct(labels)) return labels;
  const double step = ticks[1] - ticks[0];
  if (!Finite(step) || step <= 0) return labels;
  constexpr int kMostDecimals = 15;
  for (int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, kMostDecimals);
       decimals <= kMostDecimals; ++decimals) {
    std::vector<std::string> finer = labelled("%." + std::to_string(decimals) + "f");
    if (distinct(finer)) return finer;
  }
  return labels;
}

std::optional<Range> PresetFrom(double lo, double hi) {
  if (!Finite(lo) || !Finite(hi) || hi < lo) return std::nullopt;
  return Range{lo, hi};
}

Range FitRange(const FitInput& in) {
  Range r;
  bool round = false;
  if (in.preset) {
    r = *in.preset;
  } else if (in.data) {
    r = *in.data;
    round = true;
  } else {
    r = in.current;
  }
  if (in.mode & kModeFitWithZero) {
    r.min = std::min(r.min, 0.0);
    r.max = std::max(r.max, 0.0);
  }
  r = Sanitize(r, in.minTickSize, in.current);
  double step = 0.0;
  if (round) {
    step = NiceStep(r.max - r.min, 5, in.minTickSize);
    if (step > 0) {
      Range rounded{std::floor(r.min / step) * step, std::ceil(r.max / step) * step};
      if (rounded.max <= rounded.min) rounded.max = rounded.min + step;
      if (Finite(rounded.min) && Finite(rounded.max)) r = Sanitize(rounded, in.minTickSize, r);
    }
  }
  if (in.margin && in.data) {
    const double width = r.max - r.min;
    const double room = round ? step : width / 20;
    const double touch = width * 1e-9;
    // The 0 that include-zero put there is the axis' origin, not a value
    // the data reach.
    const bool zeroEnd = (in.mode & kModeFitWithZero) != 0;
    Range wider = r;
    if (in.data->max >= r.max - touch && !(zeroEnd && r.max == 0.0)) wider.max = r.max + room;
    if (in.data->min <= r.min + touch && !(zeroEnd && r.min == 0.0)) wider.min = r.min - room;
    if (room > 0 && Finite(wider.min) && Finite(wider.max)) r = Sanitize(wider, in.minTickSize, r);
  }
  if (in.floor && Finite(*in.floor) && (!in.data || in.data->min >= *in.floor) && r.min < *in.floor) {
    const double width = r.max - r.min;
    r.min = *in.floor;
    // Data all at the floor: the range keeps its height above it.
    if (!(r.max > r.min)) r.max = r.min + width;
  }
  return r;
}

bool IsValidScaleInfo(const CXGraphScaleInfo& info) {
  if (info.nFormatId != kScaleInfoFormatId || info.nVersion != kScaleInfoVersion) return false;
  if (info.nScaleMode & ~kModeKnownBits) return false;
  if ((info.nScaleMode & kModeFit) && (info.nScaleMode & kModeFitWithZero)) return false;
  if (info.nFlags & ~kScaleInfoAutoScale) return false;
  if (!Finite(info.fMin) || !Finite(info.fMax) || !(info.fMin < info.fMax)) return false;
  if (std::fabs(info.fMin) > kRangeLimit || std::fabs(info.fMax) > kRangeLimit) return false;
  if (!Finite(info.fPresetLo) || !Finite(info.fPresetHi)) return false;
  if (!Finite(info.fMinTickSize) || info.fMinTickSize < 0) return false;
  return true;
}

CXGraphScaleInfo ScaleInfoFromBytes(const void* bytes) {
  CXGraphScaleInfo info;
  std::memcpy(&info, bytes, sizeof info);
  return info;
}

void ZoomStack::Push(std::vector<AxisState> states) {
  if (m_entries.size() >= kMaxDepth) m_entries.erase(m_entries.begin());
  m_entries.push_back(std::move(states));
}

std::optional<std::vector<AxisState>> ZoomStack::Pop() {
  if (m_entries.empty()) return std::nullopt;
  auto top = std::move(m_entries.back());
  m_entries.pop_back();
  return top;
}

AxisMap AxisMap::FromRange(Range r, double pixelFrom, double pixelTo) {
  AxisMap m;
  double width = r.max - r.min;
  if (!Finite(width) || width <= 0) width = 1.0;
  m.scale = (pixelTo - pixelFrom) / width;
  if (!Finite(m.scale) || m.scale == 0) m.scale = 1.0;
  m.offset = pixelFrom - m.scale * r.min;
  return m;
}

namespace {

// Collects one polyline at a time, merging the points of one pixel column.
class ColumnMerger {
 public:
  ColumnMerger(Polylines& out, double devicePixelRatio)
      : m_out(out), m_ratio(Finite(devicePixelRatio) && devicePixelRatio >= 1.0 ? devicePixelRatio : 1.0) {}

  void Begin() {
    Flush();
    m_open = true;
    m_out.starts.push_back(m_out.points.size());
  }
  void Add(PixelPoint p) {
    double column = std::floor(p.x * m_ratio);
    if (m_count && column == m_column) {
      if (p.y < m_low.y) m_low = p, m_lowIndex = m_count;
      if (p.y > m_high.y) m_high = p, m_highIndex = m_count;
      m_last = p;
      ++m_count;
      return;
    }
    Flush();
    m_column = column;
    m_first = m_low = m_high = m_last = p;
    m_lowIndex = m_highIndex = 0;
    m_count = 1;
  }
  void End() {
    Flush();
    if (m_open && m_out.PolylineSize(m_out.starts.size() - 1) == 0) m_out.starts.pop_back();
    m_open = false;
  }

 private:
  void Flush() {
    if (!m_count) return;
    Emit(m_first);
    if (m_count > 1) {
      // The column's extremes in the order they came, then its last point.
      bool lowFirst = m_lowIndex <= m_highIndex;
      const PixelPoint& a = lowFirst ? m_low : m_high;
      const PixelPoint& b = lowFirst ? m_high : m_low;
      size_t ia = lowFirst ? m_lowIndex : m_highIndex, ib = lowFirst ? m_highIndex : m_lowIndex;
      if (ia != 0) Emit(a);
      if (ib != 0 && ib != ia) Emit(b);
      if (m_count - 1 != ia && m_count - 1 != ib) Emit(m_last);
    }
    m_count = 0;
  }
  void Emit(const PixelPoint& p) { m_out.points.push_back(p); }

  Polylines& m_out;
  double m_ratio;
  bool m_open = false;
  double m_column = 0;
  size_t m_count = 0;
  PixelPoint m_first{}, m_low{}, m_high{}, m_last{};
  size_t m_lowIndex = 0, m_highIndex = 0;
};

bool Inside(const PixelPoint& p, const Box& b) {
  return p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom;
}

// Liang-Barsky: the part of segment a-b inside the box, as parameters
// t0 <= t1 in [0, 1]; false when none.
bool ClipSegment(const PixelPoint& a, const PixelPoint& b, const Box& box, double& t0, double& t1) {
  double dx = b.x - a.x, dy = b.y - a.y;
  t0 = 0.0;
  t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.left, box.right - a.x, a.y - box.top, box.bottom - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double t = q[i] / p[i];
    if (!Finite(t)) return false;
    if (p[i] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  return t0 <= t1;
}

PixelPoint Lerp(const PixelPoint& a, const PixelPoint& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

PixelPoint ClampToBox(PixelPoint p, const Box& box) {
  return {std::clamp(p.x, box.left, box.right), std::clamp(p.y, box.top, box.bottom)};
}

// Where the segment from `in` (inside the box) to `out` leaves the box. The
// parameter is measured from the inside point, so a far-away `out` (1e300
// pixels) costs no precision near the box.
PixelPoint ExitPoint(const PixelPoint& in, const PixelPoint& out, const Box& box) {
  double t = 1.0;
  double dx = out.x - in.x, dy = out.y - in.y;
  if (out.x < box.left) t = std::min(t, (box.left - in.x) / dx);
  if (out.x > box.right) t = std::min(t, (box.right - in.x) / dx);
  if (out.y < box.top) t = std::min(t, (box.top - in.y) / dy);
  if (out.y > box.bottom) t = std::min(t, (box.bottom - in.y) / dy);
  if (!Finite(t)) t = 0.0;
  PixelPoint p{in.x + dx * t, in.y + dy * t};
  if (!Finite(p.x) || !Finite(p.y)) p = in;
  return ClampToBox(p, box);
}

}  // namespace

void MapCurve(const tagDataPoint* points, size_t count, const AxisMap& xm, const AxisMap& ym, const Box& box,
              Polylines& out, double devicePixelRatio) {
  out.Clear();
  if (!points) return;
  ColumnMerger merger(out, devicePixelRatio);
  bool open = false;      // a polyline is being built
  bool havePrev = false;  // the previous point was finite
  PixelPoint prev{};
  for (size_t i = 0; i < count; ++i) {
    PixelPoint p{xm.ToPixel(points[i].fXVal), ym.ToPixel(points[i].fYVal)};
    if (!Finite(p.x) || !Finite(p.y)) {
      if (open) merger.End();
      open = havePrev = false;
      continue;
    }
    bool inside = Inside(p, box);
    if (!havePrev) {
      // A lone first point starts a polyline only when it is visible; a
      // segment into the box from outside starts one at its entry.
      if (inside) {
        merger.Begin();
        merger.Add(p);
        open = true;
      }
    } else if (open && inside) {
      merger.Add(p);
    } else if (open) {
      // Leaving the box.
      merger.Add(ExitPoint(prev, p, box));
      merger.End();
      open = false;
    } else if (inside) {
      // Entering it.
      merger.Begin();
      merger.Add(ExitPoint(p, prev, box));
      merger.Add(p);
      open = true;
    } else {
      // Both ends outside: the segment may still cross the box.
      double t0, t1;
      if (Finite(p.x - prev.x) && Finite(p.y - prev.y) && ClipSegment(prev, p, box, t0, t1)) {
        PixelPoint a = Lerp(prev, p, t0), b = Lerp(prev, p, t1);
        if (Finite(a.x) && Finite(a.y) && Finite(b.x) && Finite(b.y)) {
          merger.Begin();
          merger.Add(ClampToBox(a, box));
          merger.Add(ClampToBox(b, box));
          merger.End();
        }
      }
    }
    prev = p;
    havePrev = true;
  }
  if (open) merger.End();
}

bool IsAscending(const tagDataPoint* points, size_t count) {
  if (!points) return false;
  for (size_t i = 1; i < count; ++i)
    if (!(points[i].fXVal >= points[i - 1].fXVal)) return false;
  return count > 0;
}

std::optional<double> CurveValueAt(const tagDataPoint* points, size_t count, bool ascending, double x) {
  if (!points || count == 0 || !Finite(x)) return std::nullopt;
  if (ascending) {
    if (x < points[0].fXVal || x > points[count - 1].fXVal) return std::nullopt;
    const tagDataPoint* hi =
        std::lower_bound(points, points + count, x, [](const tagDataPoint& p, double v) { return p.fXVal < v; });
    if (hi == points + count) hi = points + count - 1;
    if (hi->fXVal == x || hi == points) {
      return Finite(hi->fYVal) ? std::optional<double>(hi->fYVal) : std::nullopt;
    }
    const tagDataPoint* lo = hi - 1;
    if (!Finite(lo->fYVal) || !Finite(hi->fYVal)) return std::nullopt;
    double t = (x - lo->fXVal) / (hi->fXVal - lo->fXVal);
    return lo->fYVal + (hi->fYVal - lo->fYVal) * t;
  }
  size_t best = count;
  double bestDistance = INFINITY;
  for (size_t i = 0; i < count; ++i) {
    double d = std::fabs(points[i].fXVal - x);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  if (best == count || !Finite(points[best].fYVal)) return std::nullopt;
  return points[best].fYVal;
}

int HitMarker(const std::vector<double>& markerXs, double pointerX, double tolerance) {
  int best = -1;
  double bestDistance = tolerance;
  for (size_t i = 0; i < markerXs.size(); ++i) {
    double d = std::fabs(markerXs[i] - pointerX);
    if (Finite(d) && d <= bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

double DragPixel(double pointerX, double grabOffset, double left, double right) {
  double x = pointerX - grabOffset;
  if (!Finite(x)) x = left;
  return std::clamp(x, std::min(left, right), std::max(left, right));
}

}  // namespace travo::chart
