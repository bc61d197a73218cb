// The arithmetic of the Poincaré-sphere window and its view, without pixels:
// projection and rotation of the sphere, the mouse drag, the decimation of
// long traces, the layout of the window's parts, the highlighted trace point
// and the DOP statistics, the power bar's full scale and texts, the
// polarization ellipse, the PER circle and the polar PER map, the thinning
// and farthest pair of the PER command, the zoom steps, the record scroller
// and the rotation blob that is stored with each data source.
//
// Plain C++ (no Qt): the window (StokesWnd.h) and the view (ViewPoincare.h)
// draw and act on what these functions return. All integer halvings and
// truncations are toward zero, as the window's layout has always used them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace travo::poincare {

constexpr double kPi = 3.14159265358979323846;

// The rotation matrix, row by row.
using Matrix3 = std::array<double, 9>;

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct IntPoint {
  int x = 0;
  int y = 0;
  bool operator==(const IntPoint&) const = default;
};

// Right and bottom exclusive, as the window's rectangles are.
struct IntRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  IntPoint Centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
  bool Contains(IntPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const IntRect&) const = default;
};

// ---- Rotation.
Matrix3 IdentityMatrix();
// Rx(ax) * Ry(ay) * Rz(az).
Matrix3 RotationMatrix(double ax, double ay, double az);
Matrix3 Multiply(const Matrix3& a, const Matrix3& b);
// What Rotate does to the window's matrix: R * m.
Matrix3 Rotated(const Matrix3& m, double ax, double ay, double az);
// The matrix during a drag: the matrix at the drag start turned by the
// distance (dx, dy) in pixels, divided by the zoom, half a turn per window
// width or height. The start matrix unchanged when the window has no size.
Matrix3 DragRotation(const Matrix3& start, double dxPixels, double dyPixels, double scale, int windowWidth,
                     int windowHeight);

// ---- Projection.
struct ProjectionSetup {
  Matrix3 matrix = IdentityMatrix();
  std::array<double, 3> fixedAngles{0.0, 0.0, 0.0};
  double scale = 1.0;  // the options' zoom
  IntRect sphere;      // the sphere area
};

struct Projected {
  IntPoint point;
  bool back = false;  // behind the sphere's centre plane
  bool valid = true;  // false for a point that is not finite (it is not drawn)
};

// The screen point of (s1, s2, s3): a vector longer than 1 is brought onto
// the sphere, shorter ones stay inside; s2 is negated, the matrix and the
// fixed angles applied; the sphere's radius is 0.7 * scale of half the area.
Projected ProjectPoint(double s1, double s2, double s3, const ProjectionSetup& setup);
// The turned vector (X, Y, Z) before it goes to the screen.
Vec3 TurnVector(double s1, double s2, double s3, const ProjectionSetup& setup);

// ProjectPoint for many points of one set-up: what depends on the set-up
// alone (the fixed angles' sines and cosines, the centre and the pixel
// scale) is worked out once, and the per-point work is inline, so a trace
// of ten thousand points costs little more than its arithmetic. Gives the
// same points, to the bit, as ProjectPoint.
class Projector {
 public:
  explicit Projector(const ProjectionSetup& setup);

  Vec3 Turn(double s1, double s2, double s3) const {
    // The root is taken only where it can exceed 1: a square sum of at
    // most 1 has a root of at most 1, and most states lie on or in the
    // sphere.
    const double q = s1 * s1 + s2 * s2 + s3 * s3;
    if (q > 1.0) {
      const double r = std::sqrt(q);
      if (r > 1.0) {
        s1 /= r;
        s2 /= r;
        s3 /= r;
      }
    }
    s2 = -s2;
    const Matrix3& m = m_matrix;
    double x = m[0] * s1 + m[1] * s2 + m[2] * s3;
    double y = m[3] * s1 + m[4] * s2 + m[5] * s3;
    double z = m[6] * s1 + m[7] * s2 + m[8] * s3;
    if (m_angles == Angles::kQuarterTurn) {
      const double ny = -z, nz = y;
      y = ny;
      z = nz;
    } else if (m_angles == Angles::kGeneral) {
      double ny = m_c0 * y - m_s0 * z, nz = m_s0 * y + m_c0 * z;
      y = ny;
      z = nz;
      double nx = m_c1 * x + m_s1 * z;
      nz = -m_s1 * x + m_c1 * z;
      x = nx;
      z = nz;
      nx = m_c2 * x - m_s2 * y;
      ny = m_s2 * x + m_c2 * y;
      x = nx;
      y = ny;
    }
    return {x, y, z};
  }

  Projected operator()(double s1, double s2, double s3) const {
    Projected out;
    Into(s1, s2, s3, out);
    return out;
  }

  // The same written field by field into `out`: a whole Projected put
  // together first and then copied costs a trace more than its arithmetic.
  void Into(double s1, double s2, double s3, Projected& out) const {
    const Vec3 v = Turn(s1, s2, s3);
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
      out.point.x = 0;
      out.point.y = 0;
      out.back = false;
      out.valid = false;
      return;
    }
    out.point.x = m_centre.x + TruncToScreen(m_width * v.x / 2 * m_k);
    out.point.y = m_centre.y - TruncToScreen(m_height * v.z / 2 * m_k);
    out.back = v.y < 0.0;
    out.valid = true;
  }

  // A truncation that stays defined for any finite value far off the
  // screen.
  static int TruncToScreen(double v) {
    constexpr double kLimit = 1.0e9;
    if (!(v > -kLimit)) return -static_cast<int>(kLimit);
    if (!(v < kLimit)) return static_cast<int>(kLimit);
    return static_cast<int>(v);
  }

 private:
  enum class Angles { kNone, kQuarterTurn, kGeneral };
  Matrix3 m_matrix;
  Angles m_angles = Angles::kNone;
  double m_c0 = 1.0, m_s0 = 0.0, m_c1 = 1.0, m_s1 = 0.0, m_c2 = 1.0, m_s2 = 0.0;
  IntPoint m_centre;
  int m_width = 0;
  int m_height = 0;
  double m_k = 0.7;
};

// ---- Decimation: at most `maximum` of `rows` rows are shown, evenly sampled.
int DecimatedCount(int rows, bool on, int maximum);
// The row shown as point i: i * rows / maximum when decimating a longer trace
// (computed in 64 bits), else i.
inline int DecimatedRow(int i, int rows, bool on, int maximum) {
  if (on && maximum > 0 && rows > maximum) return static_cast<int>(static_cast<int64_t>(i) * rows / maximum);
  return i;
}

// ---- Layout of one frame.
struct LayoutInput {
  IntRect rect;  // the drawing rectangle
  int cw = 1;    // width of "M" in the normal font
  int ch = 1;    // its height
  bool powerBarShown = true;
  bool infoShown = true;
  bool showEllipse = true;
  bool polar = false;     // polar PER display
  bool embedded = false;  // small-screen mode
};

struct Layout {
  IntRect powerBar;
  IntRect dopBar;
  IntRect sphere;
  IntRect info;
  IntRect ellipse;
  IntPoint button1003;  // bottom-left corner of the power bar
  IntPoint button1004;  // bottom-left corner of the DOP bar
  int sphereSize = 0;
};

Layout ComputeLayout(const LayoutInput& in);

// ---- Highlighted point and statistics.
struct TracePoint {
  double s1 = 0.0;  // normalised by S0 (length = DOP)
  double s2 = 0.0;
  double s3 = 0.0;
  double power = 0.0;  // mW
};

// The index of the highlighted point for MarkTraceMode over n points: 0 the
// first, 1 the last, 2 the middle, 4 the first of greatest power; -1 for the
// statistics modes 3 and 5 and for an empty trace.
int HighlightIndex(int mode, const std::vector<TracePoint>& points);
// The points of a trace as ProjectPoint places them, one entry per point,
// in one pass: the drawing of a long trace spends much of its time here.
void ProjectTrace(const std::vector<TracePoint>& points, const ProjectionSetup& setup, std::vector<Projected>& out);
// The mean power of the points; 0 without points.
double MeanPower(const std::vector<TracePoint>& points);

struct DopStatistics {
  double mean = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  double geometric = 0.0;  // length of the power-weighted mean vector
  Vec3 weighted;           // the power-weighted mean vector
};
// All zero without points. A total power of 0 leaves the weighted vector 0.
DopStatistics ComputeDopStatistics(const std::vector<TracePoint>& points);

// ---- Power read-out.
// The power bar's full scale for the displayed power P: P / peakRange when a
// measurement with a positive "PeakRange" is shown; otherwise the previous
// scale while P lies within [0.1 F, F], else 1e-12 doubled until it is at
// least 1.5 P.
double NextFullScale(double previous, double power, bool measurementShown, double peakRange);
// The filled fraction of the power bar, 0 to 1, and whether P is over range.
double PowerBarFill(double power, double fullScale);
bool PowerOverRange(double power, double fullScale);
// "P=%.3f mW" (or uW below a full scale of 0.1 mW), "P=%.2f dBm" or
// "P=%.2f dB" relative to the reference; "P=0" for P = 0 in the log units.
std::string PowerText(int unit, double power, double fullScale, double reference);
// "Ref: %.2f dBm" of unit 2.
std::string ReferenceText(double reference);

// ---- Polarization ellipse of the current point in a box.
// The 181 corners of the ellipse for (s1, s2, s3) in a box centred at
// `centre` with q = min(width, height) / 3.
std::vector<IntPoint> EllipsePoints(double s1, double s2, double s3, IntPoint centre, int q,
                                    const std::vector<double>& cosTable, const std::vector<double>& sinTable);

// ---- Angles and the PER circle.
// The angle in degrees between two SOPs (their normalised directions); the
// dot product is clamped to [-1, 1], so rounding never gives NaN. NaN when
// either vector has no direction.
double AngleBetweenDegrees(const Vec3& a, const Vec3& b);
// PER in dB of a circle of radius r (clamped to [0, 1]) on the sphere.
double PERFromCircleRadius(double radius);
// A circle on the sphere of 30 points (the last equals the first) about the
// direction `centre` with the radius in sphere units (clamped to [0, 1]).
std::vector<Vec3> SphereCirclePoints(const Vec3& centre, double radius);

// ---- Polar PER display.
// Where a PER in dB lies between the rim (0 dB, 1.0) and the centre (61 dB
// and more, 0.0). NaN stays NaN.
double PolarRadius(double perDb);

// ---- PER command.
// The points of a trace, thinned: a point is kept when its direction lies
// more than `minimumDistance` from the last kept one (the zero vector at the
// start). Points without a direction are dropped.
std::vector<Vec3> ThinTrace(const std::vector<Vec3>& points, double minimumDistance = 0.02);
struct PerCircle {
  Vec3 centre;
  double radius = 0.0;
};
// The circle through the farthest pair of the list (a pair of equal indices
// included): centre the normalised sum of the pair's directions, radius half
// their distance. Radius 0 about the zero vector for an empty list. Opposite
// directions (no sum) get a centre at right angles to them.
PerCircle FarthestPairCircle(const std::vector<Vec3>& list);

// ---- Zoom and record scroller.
constexpr double kMinimumZoom = 1.0;
constexpr double kMaximumZoom = 10.0;
// One wheel notch: +0.2 away from the user, -0.2 towards, kept in [1, 10].
double WheelZoom(double scale, int delta);
// The zoom pop-up's track bar: 100 at 1.0, 0 at 10.0.
int ZoomSliderPosition(double scale);
double ZoomFromSlider(int position);

// Scroll codes of the record scroll bar.
enum ScrollCode : int {
  kLineLeft = 0,
  kLineRight = 1,
  kPageLeft = 2,
  kPageRight = 3,
  kThumbPosition = 4,
  kThumbTrack = 5,
  kLeft = 6,
  kRight = 7,
  kEndScroll = 8,
};
// The record asked for by a scroll code (nullopt: the code does nothing);
// not yet clamped.
std::optional<int> RecordStep(int current, int code, int thumb);
// A record number within 0 .. count - 1 (0 without records).
int ClampRecord(int record, int count);

// ---- The information block beside the sphere.
// The block's lines as they fit a column `room` wide, `width` measuring a
// text: a longer line breaks after its first '=' (the value goes on the next
// line, "Live PER=" over "20.00 dB"), else after its last space that fits;
// a piece with no such break stays whole.
std::vector<std::string> FitInfoLines(const std::vector<std::string>& lines, int room,
                                      const std::function<int(const std::string&)>& width);

// ---- The stored rotation ("StatePoincare"): 9 little-endian doubles.
constexpr int kRotationBlobBytes = 72;
std::array<uint8_t, kRotationBlobBytes> EncodeRotation(const Matrix3& m);
// Fills the leading entries of `m` that the blob holds whole doubles for, when
// every one of them is finite; false (and `m` unchanged) otherwise.
bool DecodeRotation(const uint8_t* bytes, int length, Matrix3& m);

}  // namespace travo::poincare
