// What the chart decides without pixels: unit prefixes, tick steps, fitted
// and preset ranges, the scale-state blob, the zoom stack, curve points
// mapped to the plot (gaps, clipping, one column's points merged) and the
// arithmetic of marker hits and drags. Plain C++: the widget paints what
// this computes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct tagDataPoint {
  double fXVal;
  double fYVal;
};

// An axis's scale state as callers store it: 80 raw bytes in a property
// list. Little-endian, laid out as below; a blob is applied only when
// travo::chart::IsValidScaleInfo accepts it.
struct CXGraphScaleInfo {
  uint32_t nFormatId = 0;  // kScaleInfoFormatId
  uint32_t nVersion = 0;   // kScaleInfoVersion
  int32_t nScaleMode = 0;  // the axis's scale mode (bits below)
  uint32_t nFlags = 0;     // kScaleInfoAutoScale
  double fMin = 0.0;       // shown range
  double fMax = 0.0;
  double fPresetLo = 0.0;   // preset of the last UpdateScale(min, max, lo, hi);
  double fPresetHi = -1.0;  //   none when hi < lo
  double fMinTickSize = 0.0;
  double fReserved[3] = {0.0, 0.0, 0.0};  // written as 0, ignored
};
static_assert(sizeof(CXGraphScaleInfo) == 80, "the scale blob is stored raw as 80 bytes");

namespace travo::chart {

constexpr uint32_t kScaleInfoFormatId = 0x49535654;  // "TVSI" in file order
constexpr uint32_t kScaleInfoVersion = 1;
constexpr uint32_t kScaleInfoAutoScale = 0x1;

// Scale-mode bits of an axis.
constexpr int kModeHeld = 0x1;         // range set by the user (zoom, a held blob); not refitted
constexpr int kModeFit = 0x2;          // follow the data
constexpr int kModeFitWithZero = 0x4;  // follow the data, 0 included
constexpr int kModeKnownBits = 0x7;

// Largest magnitude a range end may have: keeps max - min finite.
constexpr double kRangeLimit = 1e300;

struct Range {
  double min = 0.0;
  double max = 1.0;
};

// --- Labels and numbers.

// The SI prefix letter of 10^exponent: f p n u m (none) k M G T for -15, -12,
// ..., 12; 0 for exponent 0 and for any other exponent.
char PrefixLetter(int exponent);
// The label as shown: with usePrefix, every "%c" becomes the prefix of
// 10^exponent (removed for 0, "1e<exponent> " for an exponent without a
// letter); without it the text is shown as given.
std::string ApplyUnitPrefix(const std::string& text, int exponent, bool usePrefix);

// --- Ranges and ticks.

// Smallest and largest finite coordinate of the points (x or y); none when no
// point has a finite one.
std::optional<Range> DataExtent(const tagDataPoint* points, size_t count, bool yValues);
// Grows `into` by `extent`.
void Extend(std::optional<Range>& into, const std::optional<Range>& extent);

// A usable range: ends clamped to +-kRangeLimit, a non-finite end replaced
// by `fallback`'s, and an empty or reversed range widened around its centre
// (by 10 % of its magnitude, at least the minimum tick size, 1 around 0).
Range Sanitize(Range r, double minTickSize, Range fallback = Range{});

// A 1-2-5 step that splits `width` into about `intervals` parts, never
// smaller than minTickSize; 0 when width is not positive and finite.
double NiceStep(double width, int intervals, double minTickSize);

// Tick positions in [r.min, r.max] with the step above; at most 1000.
std::vector<double> Ticks(Range r, int intervals, double minTickSize);

// The labels of ascending `ticks` in the axis' display format ("%g" when
// empty). Where the format shows two neighbours alike (a step finer than
// its decimals), every label gets the decimals the step needs instead.
std::vector<std::string> TickLabels(const std::string& format, const std::vector<double>& ticks);

// The range an axis fits to: the preset when there is one, else the data
// extent rounded out to whole steps (about 5 intervals), else `current`;
// 0 included for kModeFitWithZero. With `margin`, an end that the data
// reach is moved out (by a step of a rounded range, by a twentieth of a
// preset's width), so that a curve there is not drawn on the plot's border.
// Always sane (see Sanitize).
struct FitInput {
  std::optional<Range> data;
  std::optional<Range> preset;
  int mode = kModeFit;
  double minTickSize = 0.0;
  Range current;
  bool margin = false;
  // The lowest value the quantity can take: with no data, or data at or
  // above it, the range (margin and rounding included) does not start
  // below it.
  std::optional<double> floor;
};
Range FitRange(const FitInput& in);

// (lo, hi) is a preset when both are finite and hi >= lo; (0, -1) and
// (1e10, -1e10) are the usual "none".
std::optional<Range> PresetFrom(double lo, double hi);

// --- Scale blob.

// True when the blob is ours (id, version), its mode holds known bits only
// and not both fit bits, its range is finite with min < max and within
// +-kRangeLimit, its preset finite, its minimum tick size finite and >= 0,
// and no unknown flag is set.
bool IsValidScaleInfo(const CXGraphScaleInfo& info);
// The blob read from 80 raw bytes (the host is little-endian, as the layout).
CXGraphScaleInfo ScaleInfoFromBytes(const void* bytes);

// --- Zoom stack.

struct AxisState {
  double min = 0.0;
  double max = 1.0;
  int mode = kModeFit;
};

// The ranges before each zoom, newest last; bounded, the oldest dropped.
class ZoomStack {
 public:
  static constexpr size_t kMaxDepth = 64;
  void Push(std::vector<AxisState> states);
  // The newest entry, removed; none when empty.
  std::optional<std::vector<AxisState>> Pop();
  void Clear() { m_entries.clear(); }
  size_t Depth() const { return m_entries.size(); }

 private:
  std::vector<std::vector<AxisState>> m_entries;
};

// --- Data to pixels.

// One axis's mapping, pixel = offset + scale * value. Built from a sane
// range and a pixel span; a reversed span (y grows downwards) is allowed.
struct AxisMap {
  double offset = 0.0;
  double scale = 1.0;
  static AxisMap FromRange(Range r, double pixelFrom, double pixelTo);
  double ToPixel(double v) const { return offset + scale * v; }
  double ToValue(double pixel) const { return (pixel - offset) / scale; }
};

struct PixelPoint {
  double x;
  double y;
};

// A curve mapped to the plot: polylines (NaN and infinite points are gaps,
// segments clipped to the box, so every coordinate is finite and near the
// plot), with the points that fall into one pixel column merged into the
// column's first, lowest, highest and last, in their order. The columns are
// the device's: `devicePixelRatio` device pixels to a logical one (2 on a
// HiDPI screen), so such a screen shows as much detail as its pixels hold.
struct Polylines {
  std::vector<PixelPoint> points;
  std::vector<size_t> starts;  // index of each polyline's first point
  size_t PolylineCount() const { return starts.size(); }
  size_t PolylineSize(size_t i) const { return (i + 1 < starts.size() ? starts[i + 1] : points.size()) - starts[i]; }
  void Clear() {
    points.clear();
    starts.clear();
  }
};
struct Box {
  double left, top, right, bottom;
};
void MapCurve(const tagDataPoint* points, size_t count, const AxisMap& x, const AxisMap& y, const Box& clip,
              Polylines& out, double devicePixelRatio = 1.0);

// --- Markers.

// The y of a curve at x: linear between the neighbours when the curve's x
// ascend, else the y of the point nearest in x; none outside the curve, at
// a gap, or for an empty curve.
std::optional<double> CurveValueAt(const tagDataPoint* points, size_t count, bool ascending, double x);
bool IsAscending(const tagDataPoint* points, size_t count);

// The marker nearest to `pointerX` among those within `tolerance` pixels;
// -1 when none. markerXs are the markers' pixel x (NaN for one not shown).
int HitMarker(const std::vector<double>& markerXs, double pointerX, double tolerance);

// Where a dragged marker lands, in pixels: the pointer less the grab offset,
// kept inside [left, right].
double DragPixel(double pointerX, double grabOffset, double left, double right);

}  // namespace travo::chart
