#include "poincare/PoincareLogic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Format.h"

namespace travo::poincare {

namespace {

double Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The direction of v; nullopt when it has none (zero or not finite).
std::optional<Vec3> Direction(const Vec3& v) {
  double r = Length(v);
  if (!(r > 0.0) || !std::isfinite(r)) return std::nullopt;
  return Vec3{v.x / r, v.y / r, v.z / r};
}

double Distance(const Vec3& a, const Vec3& b) {
  double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

Matrix3 IdentityMatrix() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

Matrix3 RotationMatrix(double ax, double ay, double az) {
  double cx = std::cos(ax), sx = std::sin(ax);
  double cy = std::cos(ay), sy = std::sin(ay);
  double cz = std::cos(az), sz = std::sin(az);
  return {cy * cz,
          -cy * sz,
          sy,
          sz * cx + cz * sy * sx,
          cz * cx - sz * sy * sx,
          -sx * cy,
          sz * sx - cz * sy * cx,
          cz * sx + sz * sy * cx,
          cx * cy};
}

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += a[i * 3 + k] * b[k * 3 + j];
      r[i * 3 + j] = sum;
    }
  return r;
}

Matrix3 Rotated(const Matrix3& m, double ax, double ay, double az) { return Multiply(RotationMatrix(ax, ay, az), m); }

Matrix3 DragRotation(const Matrix3& start, double dxPixels, double dyPixels, double scale, int windowWidth,
                     int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0 || !(scale > 0.0)) return start;
  double dx = dxPixels / scale;
  double dy = dyPixels / scale;
  Matrix3 m = Rotated(start, 0.0, 0.0, -dx / windowWidth * kPi);
  return Rotated(m, -dy / windowHeight * kPi, 0.0, 0.0);
}

Projector::Projector(const ProjectionSetup& setup)
    : m_matrix(setup.matrix),
      m_centre(setup.sphere.Centre()),
      m_width(setup.sphere.Width()),
      m_height(setup.sphere.Height()),
      m_k(0.7 * setup.scale) {
  const auto& a = setup.fixedAngles;
  if (a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0) return;
  if (std::fabs(a[0] - kPi / 2) < 1e-5 && a[1] == 0.0 && a[2] == 0.0) {
    m_angles = Angles::kQuarterTurn;
    return;
  }
  m_angles = Angles::kGeneral;
  m_c0 = std::cos(a[0]);
  m_s0 = std::sin(a[0]);
  m_c1 = std::cos(a[1]);
  m_s1 = std::sin(a[1]);
  m_c2 = std::cos(a[2]);
  m_s2 = std::sin(a[2]);
}

Vec3 TurnVector(double s1, double s2, double s3, const ProjectionSetup& setup) {
  return Projector(setup).Turn(s1, s2, s3);
}

Projected ProjectPoint(double s1, double s2, double s3, const ProjectionSetup& setup) {
  return Projector(setup)(s1, s2, s3);
}

void ProjectTrace(const std::vector<TracePoint>& points, const ProjectionSetup& setup, std::vector<Projected>& out) {
  const Projector project(setup);
  out.resize(points.size());
  Projected* o = out.data();
  for (const TracePoint& t : points) project.Into(t.s1, t.s2, t.s3, *o++);
}

int DecimatedCount(int rows, bool on, int maximum) {
  if (rows <= 0) return 0;
  return on && maximum > 0 && rows > maximum ? maximum : rows;
}

Layout ComputeLayout(const LayoutInput& in) {
  Layout l;
  const int W = in.rect.Width();
  const int H = in.rect.Height();
  const int cw = in.cw;
  const int ch = in.ch;
  int barWidth = 2 * cw;
  if (in.powerBarShown) {
    l.powerBar.left = in.rect.left + 3 * cw / 4;
    l.powerBar.right = l.powerBar.left + barWidth;
    l.powerBar.top = H / 2 - H / 3;
    l.powerBar.bottom = H / 2 + H / 3;
  }
  l.dopBar.right = in.rect.right - 3 * cw / 4 - 11 * cw;
  l.dopBar.left = l.dopBar.right - barWidth;
  l.dopBar.top = H / 2 - H / 3;
  l.dopBar.bottom = H / 2 + H / 3;

  int r = W - 3 * barWidth - 3 * (in.powerBarShown ? barWidth : 0);
  int s = r < H ? r : H;
  if (in.polar && in.embedded) s = static_cast<int>(0.8 * s);
  s = std::max(s, 0);
  l.sphereSize = s;
  l.sphere.left = static_cast<int>(0.5 * W - 6 * cw - s / 2);
  l.sphere.right = static_cast<int>(0.5 * W - 6 * cw + s / 2);
  l.sphere.top = H / 2 - s / 2;
  l.sphere.bottom = H / 2 + s / 2;

  l.button1003 = {l.powerBar.left, l.powerBar.bottom};
  l.button1004 = {l.dopBar.left, l.dopBar.bottom};

  if (in.infoShown) {
    l.info.right = in.rect.right;
    l.info.left = l.info.right - 11 * cw;
    l.info.top = in.rect.top + 2;
    l.info.bottom = l.info.top + 8 * ch;
  }
  if (in.showEllipse) {
    int d = 30 * cw;
    l.ellipse.left = W - 7 * cw - d / 9;
    l.ellipse.right = W - 7 * cw + d / 9;
    l.ellipse.top = H - 2 * (d / 9);
    l.ellipse.bottom = H;
  }
  return l;
}

int HighlightIndex(int mode, const std::vector<TracePoint>& points) {
  const int n = static_cast<int>(points.size());
  if (n == 0) return -1;
  switch (mode) {
    case 0:
      return 0;
    case 1:
      return n - 1;
    case 2:
      return (n - 1) / 2;
    case 4: {
      int best = 0;
      for (int i = 1; i < n; ++i)
        if (points[i].power > points[best].power) best = i;
      return best;
    }
    default:
      return -1;
  }
}

double MeanPower(const std::vector<TracePoint>& points) {
  if (points.empty()) return 0.0;
  double sum = 0.0;
  for (const TracePoint& p : points) sum += p.power;
  return sum / static_cast<double>(points.size());
}

DopStatistics ComputeDopStatistics(const std::vector<TracePoint>& points) {
  DopStatistics st;
  if (points.empty()) return st;
  double sumDop = 0.0, sumPower = 0.0;
  Vec3 sum;
  bool first = true;
  for (const TracePoint& p : points) {
    double dop = std::sqrt(p.s1 * p.s1 + p.s2 * p.s2 + p.s3 * p.s3);
    if (first) {
      st.minimum = st.maximum = dop;
      first = false;
    }
    st.minimum = std::min(st.minimum, dop);
    st.maximum = std::max(st.maximum, dop);
    sumDop += dop;
    sumPower += p.power;
    sum.x += p.power * p.s1;
    sum.y += p.power * p.s2;
    sum.z += p.power * p.s3;
  }
  st.mean = sumDop / static_cast<double>(points.size());
  if (sumPower != 0.0) st.weighted = {sum.x / sumPower, sum.y / sumPower, sum.z / sumPower};
  st.geometric = Length(st.weighted);
  return st;
}

double NextFullScale(double previous, double power, bool measurementShown, double peakRange) {
  if (measurementShown && peakRange > 0.0) return power / peakRange;
  double f = previous;
  if (power > f || power < 0.1 * f) {
    f = 1e-12;
    // Bounded: a finite power is reached within about 1100 doublings; an
    // infinite one stops when the scale overflows.
    while (f < 1.5 * power && std::isfinite(f)) f *= 2.0;
  }
  return f;
}

double PowerBarFill(double power, double fullScale) {
  double f = power / fullScale;
  if (!(f > 0.0)) return 0.0;
  return std::min(f, 1.0);
}

bool PowerOverRange(double power, double fullScale) { return fullScale < power; }

std::string PowerText(int unit, double power, double fullScale, double reference) {
  switch (unit) {
    case 0:
      if (fullScale < 0.1) return StrFormat("P=%.3f %cW", 1000.0 * power, 'u');
      return StrFormat("P=%.3f %cW", power, 'm');
    case 1:
      if (power == 0.0) return "P=0";
      return StrFormat("P=%.2f dBm", 10.0 * std::log10(power));
    default:
      if (power == 0.0) return "P=0";
      return StrFormat("P=%.2f dB", 10.0 * std::log10(power / reference));
  }
}

std::string ReferenceText(double reference) { return StrFormat("Ref: %.2f dBm", 10.0 * std::log10(reference)); }

std::vector<IntPoint> EllipsePoints(double s1, double s2, double s3, IntPoint centre, int q,
                                    const std::vector<double>& cosTable, const std::vector<double>& sinTable) {
  std::vector<IntPoint> out;
  if (!std::isfinite(s1) || !std::isfinite(s2) || !std::isfinite(s3)) return out;
  double e = std::fabs(s3) < 1.0 ? std::fabs(s3) : 1.0;
  double b = q * e;
  if (s3 < 0) b = -b;
  double psi = std::atan2(s1, s2) / 2 - kPi / 4;
  double cp = std::cos(psi), sp = std::sin(psi);
  size_t n = std::min(cosTable.size(), sinTable.size());
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    int u = static_cast<int>(q * cosTable[k]);
    int v = static_cast<int>(b * sinTable[k]);
    out.push_back(
        {centre.x + Projector::TruncToScreen(u * cp + v * sp), centre.y + Projector::TruncToScreen(-u * sp + v * cp)});
  }
  return out;
}

double AngleBetweenDegrees(const Vec3& a, const Vec3& b) {
  auto da = Direction(a);
  auto db = Direction(b);
  if (!da || !db) return std::numeric_limits<double>::quiet_NaN();
  double dot = da->x * db->x + da->y * db->y + da->z * db->z;
  return std::acos(std::clamp(dot, -1.0, 1.0)) * 180.0 / kPi;
}

double PERFromCircleRadius(double radius) {
  double r = std::isnan(radius) ? radius : std::clamp(radius, 0.0, 1.0);
  double c = (std::sqrt(1.0 - r * r) + 1.0) / 2.0;
  return 10.0 * std::log10(c / (1.0 - c));
}

std::vector<Vec3> SphereCirclePoints(const Vec3& centre, double radius) {
  std::vector<Vec3> out;
  if (!IsFinite(centre) || !std::isfinite(radius)) return out;
  double q = std::clamp(radius, 0.0, 1.0);
  double e = std::asin(std::clamp(centre.z, -1.0, 1.0));
  double A = std::atan2(centre.y, centre.x);
  double ce = std::cos(e), se = std::sin(e), cA = std::cos(A), sA = std::sin(A);
  double x0 = std::sqrt(1.0 - q * q);
  out.reserve(30);
  for (int k = 0; k < 30; ++k) {
    double phi = 2.0 * kPi * k / 29.0;
    double x = x0, y = q * std::cos(phi), z = q * std::sin(phi);
    double x1 = ce * x - se * z;
    double z1 = se * x + ce * z;
    double x2 = cA * x1 - sA * y;
    double y2 = sA * x1 + cA * y;
    out.push_back({x2, y2, z1});
  }
  return out;
}

double PolarRadius(double perDb) {
  double g = (61.0 - perDb) / 61.0;
  if (std::isnan(g)) return g;
  return std::clamp(g, 0.0, 1.0);
}

std::vector<Vec3> ThinTrace(const std::vector<Vec3>& points, double minimumDistance) {
  std::vector<Vec3> kept;
  Vec3 last;
  for (const Vec3& p : points) {
    auto d = Direction(p);
    if (!d) continue;
    if (Distance(*d, last) > minimumDistance) {
      kept.push_back(p);
      last = *d;
    }
  }
  return kept;
}

PerCircle FarthestPairCircle(const std::vector<Vec3>& list) {
  PerCircle out;
  if (list.empty()) return out;
  // The distance is symmetric and the first ordered pair of a largest
  // distance has i <= j, so the pairs with j >= i find the same winner.
  double best = -1.0;
  size_t bi = 0, bj = 0;
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    const Vec3& a = list[i];
    for (size_t j = i; j < n; ++j) {
      double dx = a.x - list[j].x, dy = a.y - list[j].y, dz = a.z - list[j].z;
      double d2 = dx * dx + dy * dy + dz * dz;
      if (d2 > best) {
        best = d2;
        bi = i;
        bj = j;
      }
    }
  }
  Vec3 a = Direction(list[bi]).value_or(Vec3{});
  Vec3 b = Direction(list[bj]).value_or(Vec3{});
  out.radius = Distance(a, b) / 2.0;
  if (auto c = Direction(Vec3{a.x + b.x, a.y + b.y, a.z + b.z})) {
    out.centre = *c;
  } else {
    // Opposite directions: every great circle through both fits; take one
    // at right angles to them.
    Vec3 axis = std::fabs(a.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    Vec3 cross{a.y * axis.z - a.z * axis.y, a.z * axis.x - a.x * axis.z, a.x * axis.y - a.y * axis.x};
    out.centre = Direction(cross).value_or(Vec3{});
  }
  return out;
}

double WheelZoom(double scale, int delta) {
  double s = scale + (delta > 0 ? 0.2 : -0.2);
  if (std::isnan(s)) return kMinimumZoom;
  return std::clamp(s, kMinimumZoom, kMaximumZoom);
}

int ZoomSliderPosition(double scale) {
  double p = 100.0 - (scale - 1.0) / 9.0 * 100.0;
  if (std::isnan(p)) return 100;
  return static_cast<int>(std::clamp(p, 0.0, 100.0));
}

double ZoomFromSlider(int position) { return (100 - position) / 100.0 * 9.0 + 1.0; }

std::optional<int> RecordStep(int current, int code, int thumb) {
  switch (code) {
    case kLineLeft:
      return current - 1;
    case kLineRight:
      return current + 1;
    case kPageLeft:
      return current - 16;
    case kPageRight:
      return current + 16;
    case kThumbTrack:
      return thumb;
    case kEndScroll:
      return current;
    default:
      return std::nullopt;
  }
}

int ClampRecord(int record, int count) {
  if (record < 0) return 0;
  if (record >= count) return std::max(count - 1, 0);
  return record;
}

std::array<uint8_t, kRotationBlobBytes> EncodeRotation(const Matrix3& m) {
  std::array<uint8_t, kRotationBlobBytes> out{};
  for (int i = 0; i < 9; ++i) {
    uint64_t bits;
    std::memcpy(&bits, &m[i], 8);
    for (int b = 0; b < 8; ++b) out[i * 8 + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return out;
}

bool DecodeRotation(const uint8_t* bytes, int length, Matrix3& m) {
  if (!bytes || length < 8) return false;
  int count = std::min(length, kRotationBlobBytes) / 8;
  Matrix3 read = m;
  for (int i = 0; i < count; ++i) {
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits |= static_cast<uint64_t>(bytes[i * 8 + b]) << (8 * b);
    double v;
    std::memcpy(&v, &bits, 8);
    if (!std::isfinite(v)) return false;
    read[i] = v;
  }
  m = read;
  return true;
}

std::vector<std::string> FitInfoLines(const std::vector<std::string>& lines, int room,
                                      const std::function<int(const std::string&)>& width) {
  std::vector<std::string> fitted;
  for (std::string rest : lines) {
    while (width(rest) > room) {
      size_t cut = rest.find('=');
      if (cut == std::string::npos || cut + 1 >= rest.size() || width(rest.substr(0, cut + 1)) > room) {
        cut = std::string::npos;
        for (size_t space = rest.find(' '); space != std::string::npos; space = rest.find(' ', space + 1)) {
          if (space == 0 || width(rest.substr(0, space)) > room) break;
          cut = space;
        }
        if (cut == std::string::npos) break;
        fitted.push_back(rest.substr(0, cut));
        rest = rest.substr(cut + 1);
        continue;
      }
      fitted.push_back(rest.substr(0, cut + 1));
      rest = rest.substr(cut + 1);
      // The value starts its own line without the space after '='.
      const size_t first = rest.find_first_not_of(' ');
      rest = first == std::string::npos ? std::string() : rest.substr(first);
    }
    fitted.push_back(rest);
  }
  return fitted;
}

}  // namespace travo::poincare
