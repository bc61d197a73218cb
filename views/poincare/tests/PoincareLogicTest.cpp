#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "poincare/PoincareLogic.h"

using namespace travo::poincare;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ProjectionSetup Setup100() {
  ProjectionSetup s;
  s.sphere = {0, 0, 200, 200};  // centre (100, 100), radius 0.7 * 100 = 70
  return s;
}

Matrix3 Rx(double a) { return {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)}; }
Matrix3 Ry(double a) { return {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}; }
Matrix3 Rz(double a) { return {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1}; }

void ExpectMatrixNear(const Matrix3& a, const Matrix3& b, double tolerance = 1e-12) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "entry " << i;
}

double Det(const Matrix3& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

std::vector<TracePoint> Powers(std::initializer_list<double> powers) {
  std::vector<TracePoint> points;
  for (double p : powers) points.push_back({1.0, 0.0, 0.0, p});
  return points;
}

}  // namespace

TEST(PoincareProjection, LongVectorsLieOnTheRimShortOnesInside) {
  ProjectionSetup s = Setup100();
  EXPECT_EQ(ProjectPoint(1.2, 0, 0, s).point, (IntPoint{170, 100}));
  EXPECT_EQ(ProjectPoint(0.5, 0, 0, s).point, (IntPoint{135, 100}));
  EXPECT_EQ(ProjectPoint(0, 0, 1.2, s).point, (IntPoint{100, 30}));
}

TEST(PoincareProjection, IdentityShowsS1RightS3UpAndS2Behind) {
  ProjectionSetup s = Setup100();
  Projected right = ProjectPoint(1, 0, 0, s);
  Projected up = ProjectPoint(0, 0, 1, s);
  EXPECT_GT(right.point.x, 100);
  EXPECT_LT(up.point.y, 100);
  EXPECT_TRUE(ProjectPoint(0, 0.3, 0, s).back);
  EXPECT_FALSE(ProjectPoint(0, -0.3, 0, s).back);
  EXPECT_FALSE(ProjectPoint(0, 0, 0, s).back);
  // s2 is the depth axis: it moves the point neither across nor up.
  EXPECT_EQ(ProjectPoint(0, 0.9, 0, s).point, (IntPoint{100, 100}));
}

TEST(PoincareProjection, ZoomAndFixedQuarterTurn) {
  ProjectionSetup s = Setup100();
  s.scale = 2.0;
  EXPECT_EQ(ProjectPoint(1, 0, 0, s).point, (IntPoint{240, 100}));
  s.scale = 1.0;
  s.fixedAngles = {kPi / 2, 0, 0};
  // (Y, Z) becomes (-Z, Y): s3 turns to the back, -s2 to the top.
  EXPECT_TRUE(ProjectPoint(0, 0, 1, s).back);
  EXPECT_EQ(ProjectPoint(0, -1, 0, s).point, (IntPoint{100, 30}));
}

TEST(PoincareProjection, PointsWithoutValuesAreNotDrawn) {
  ProjectionSetup s = Setup100();
  EXPECT_FALSE(ProjectPoint(kNaN, 0, 0, s).valid);
  EXPECT_FALSE(ProjectPoint(0, std::numeric_limits<double>::infinity(), 0, s).valid);
  EXPECT_TRUE(ProjectPoint(0.1, 0.2, 0.3, s).valid);
}

// The projection as written out plainly, step by step, for comparison
// with the one-pass projection of a whole trace.
Projected PlainProjection(double s1, double s2, double s3, const ProjectionSetup& s) {
  double r = std::sqrt(s1 * s1 + s2 * s2 + s3 * s3);
  if (r > 1.0) {
    s1 /= r;
    s2 /= r;
    s3 /= r;
  }
  s2 = -s2;
  const Matrix3& m = s.matrix;
  double x = m[0] * s1 + m[1] * s2 + m[2] * s3;
  double y = m[3] * s1 + m[4] * s2 + m[5] * s3;
  double z = m[6] * s1 + m[7] * s2 + m[8] * s3;
  const auto& a = s.fixedAngles;
  if (a[0] != 0.0 || a[1] != 0.0 || a[2] != 0.0) {
    if (std::fabs(a[0] - kPi / 2) < 1e-5 && a[1] == 0.0 && a[2] == 0.0) {
      double ny = -z;
      z = y;
      y = ny;
    } else {
      double ny = std::cos(a[0]) * y - std::sin(a[0]) * z, nz = std::sin(a[0]) * y + std::cos(a[0]) * z;
      y = ny;
      z = nz;
      double nx = std::cos(a[1]) * x + std::sin(a[1]) * z;
      nz = -std::sin(a[1]) * x + std::cos(a[1]) * z;
      x = nx;
      z = nz;
      nx = std::cos(a[2]) * x - std::sin(a[2]) * y;
      ny = std::sin(a[2]) * x + std::cos(a[2]) * y;
      x = nx;
      y = ny;
    }
  }
  Projected out;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    out.valid = false;
    return out;
  }
  IntPoint c = s.sphere.Centre();
  out.point = {c.x + static_cast<int>(s.sphere.Width() * x / 2 * (0.7 * s.scale)),
               c.y - static_cast<int>(s.sphere.Height() * z / 2 * (0.7 * s.scale))};
  out.back = y < 0.0;
  return out;
}

TEST(PoincareProjection, AWholeTraceLandsWhereEachPointDoes) {
  // Points inside, on and beyond the sphere, lengths that round to 1 from
  // either side, and points without values, under set-ups with and without
  // fixed angles: every point of the one-pass projection, to the pixel and
  // side, where the plain projection puts it.
  std::vector<TracePoint> trace;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 400; ++i) {
    double v[3] = {unit(random), unit(random), unit(random)};
    double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double scale = (i % 3 == 0 ? 1.0 : i % 3 == 1 ? 0.5 : 1.2) / length;
    trace.push_back({v[0] * scale, v[1] * scale, v[2] * scale, 1.0});
  }
  for (double s1 : {1.0, 1.0 + 1e-16, 1.0 + 2.3e-16, 1.0 - 1e-16, 1.2, 0.0}) trace.push_back({s1, 1e-8, -1e-8, 1.0});
  trace.push_back({kNaN, 0.1, 0.1, 1.0});
  trace.push_back({0.1, std::numeric_limits<double>::infinity(), 0.1, 1.0});
  trace.push_back({-std::numeric_limits<double>::infinity(), 0.0, 0.0, 1.0});

  struct Case {
    const char* what;
    Matrix3 matrix;
    std::array<double, 3> angles;
    double scale;
  };
  const Case cases[] = {
      {"identity", IdentityMatrix(), {0, 0, 0}, 1.0},
      {"turned and zoomed", RotationMatrix(-0.35, 0.2, -0.5), {0, 0, 0}, 2.6},
      {"quarter turn", RotationMatrix(0.1, 0.0, 0.3), {kPi / 2, 0, 0}, 1.0},
      {"three fixed angles", RotationMatrix(0.4, -0.1, 1.1), {0.3, -0.7, 1.9}, 1.4},
  };
  for (const Case& c : cases) {
    ProjectionSetup s;
    s.sphere = {37, 12, 537, 489};
    s.matrix = c.matrix;
    s.fixedAngles = c.angles;
    s.scale = c.scale;
    std::vector<Projected> out;
    ProjectTrace(trace, s, out);
    ASSERT_EQ(out.size(), trace.size()) << c.what;
    for (size_t i = 0; i < trace.size(); ++i) {
      Projected want = PlainProjection(trace[i].s1, trace[i].s2, trace[i].s3, s);
      ASSERT_EQ(out[i].valid, want.valid) << c.what << ", point " << i;
      if (!want.valid) continue;
      EXPECT_EQ(out[i].point, want.point) << c.what << ", point " << i;
      EXPECT_EQ(out[i].back, want.back) << c.what << ", point " << i;
    }
  }
}

TEST(PoincareRotation, MatchesRxRyRzAndStaysARotation) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(-4, 4);
  for (int i = 0; i < 20; ++i) {
    double a = angle(rng), b = angle(rng), c = angle(rng);
    Matrix3 r = RotationMatrix(a, b, c);
    ExpectMatrixNear(r, Multiply(Multiply(Rx(a), Ry(b)), Rz(c)));
    Matrix3 rt{r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
    ExpectMatrixNear(Multiply(r, rt), IdentityMatrix());
    EXPECT_NEAR(Det(r), 1.0, 1e-12);
  }
  Matrix3 m = RotationMatrix(0.3, 0.2, 0.1);
  ExpectMatrixNear(Rotated(m, 0.5, -0.4, 1.1), Multiply(RotationMatrix(0.5, -0.4, 1.1), m));
}

TEST(PoincareRotation, DragIsRelativeToItsStart) {
  const Matrix3 start = RotationMatrix(0.4, -0.3, 0.2);
  const int w = 640, h = 480;
  Matrix3 m = start;
  // However many moves come before, the last one decides.
  for (double dx : {-13.0, -200.0, 50.0, -639.0, -640.0}) m = DragRotation(start, dx, 0.0, 1.0, w, h);
  ExpectMatrixNear(m, Multiply(Rz(kPi), start));
  // The drag distance is divided by the zoom; a vertical drag turns about
  // the first axis.
  ExpectMatrixNear(DragRotation(start, -640.0, 0.0, 2.0, w, h), Multiply(Rz(kPi / 2), start));
  ExpectMatrixNear(DragRotation(start, 0.0, 240.0, 1.0, w, h), Multiply(Rx(-kPi / 2), start));
  // A window without size turns nothing.
  ExpectMatrixNear(DragRotation(start, 100.0, 100.0, 1.0, 0, h), start);
}

TEST(PoincareDecimation, LongTracesAreSampledEvenly) {
  EXPECT_EQ(DecimatedCount(25000, true, 10000), 10000);
  EXPECT_EQ(DecimatedCount(25000, false, 10000), 25000);
  EXPECT_EQ(DecimatedCount(9999, true, 10000), 9999);
  EXPECT_EQ(DecimatedCount(0, true, 10000), 0);
  std::vector<int> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(DecimatedRow(i, 25000, true, 10000));
  EXPECT_EQ(rows, (std::vector<int>{0, 2, 5, 7, 10}));
  EXPECT_EQ(DecimatedRow(9999, 25000, true, 10000), 24997);
  // No overflow for the largest records.
  EXPECT_EQ(DecimatedRow(9999, 2000000000, true, 10000), 1999800000);
  EXPECT_EQ(DecimatedRow(17, 5000, true, 10000), 17);
}

TEST(PoincareLayout, PartsFollowTheFontCellAndTheRectangle) {
  LayoutInput in;
  in.rect = {0, 0, 800, 600};
  in.cw = 10;
  in.ch = 16;
  Layout l = ComputeLayout(in);
  EXPECT_EQ(l.powerBar, (IntRect{7, 100, 27, 500}));
  EXPECT_EQ(l.dopBar, (IntRect{663, 100, 683, 500}));
  // r = 800 - 60 - 60 = 680 >= 600: the sphere is as high as the window.
  EXPECT_EQ(l.sphereSize, 600);
  EXPECT_EQ(l.sphere, (IntRect{40, 0, 640, 600}));
  EXPECT_EQ(l.info, (IntRect{690, 2, 800, 130}));
  EXPECT_EQ(l.ellipse, (IntRect{697, 534, 763, 600}));
  EXPECT_EQ(l.button1003, (IntPoint{7, 500}));
  EXPECT_EQ(l.button1004, (IntPoint{663, 500}));

  in.rect = {0, 0, 400, 600};
  in.polar = true;
  in.embedded = true;
  l = ComputeLayout(in);
  EXPECT_EQ(l.sphereSize, 224);  // 0.8 of 400 - 120
  // A window narrower than the bars gives an empty sphere, not a negative one.
  in.rect = {0, 0, 50, 600};
  EXPECT_EQ(ComputeLayout(in).sphereSize, 0);
}

TEST(PoincareReadouts, HighlightedPointPerMode) {
  std::vector<TracePoint> pts = Powers({1, 3, 3, 2, 0.5});
  EXPECT_EQ(HighlightIndex(0, pts), 0);
  EXPECT_EQ(HighlightIndex(1, pts), 4);
  EXPECT_EQ(HighlightIndex(2, pts), 2);
  EXPECT_EQ(HighlightIndex(4, pts), 1);
  EXPECT_EQ(HighlightIndex(3, pts), -1);
  EXPECT_EQ(HighlightIndex(5, pts), -1);
  EXPECT_DOUBLE_EQ(MeanPower(pts), 1.9);
  EXPECT_EQ(HighlightIndex(1, {}), -1);
  EXPECT_EQ(MeanPower({}), 0.0);
}

TEST(PoincareReadouts, DopStatistics) {
  std::vector<TracePoint> pts{{0.5, 0, 0, 1.0}, {0, 1.0, 0, 3.0}};
  DopStatistics st = ComputeDopStatistics(pts);
  EXPECT_DOUBLE_EQ(st.minimum, 0.5);
  EXPECT_DOUBLE_EQ(st.maximum, 1.0);
  EXPECT_DOUBLE_EQ(st.mean, 0.75);
  EXPECT_DOUBLE_EQ(st.weighted.x, 0.125);
  EXPECT_DOUBLE_EQ(st.weighted.y, 0.75);
  EXPECT_NEAR(st.geometric, std::hypot(0.125, 0.75), 1e-15);
  DopStatistics none = ComputeDopStatistics({});
  EXPECT_EQ(none.mean, 0.0);
  EXPECT_EQ(none.geometric, 0.0);
  // No power at all: the weighted vector stays 0 instead of NaN.
  EXPECT_EQ(ComputeDopStatistics({{1, 0, 0, 0.0}}).geometric, 0.0);
}

TEST(PoincareReadouts, FullScaleRestartsAndDoubles) {
  double f = NextFullScale(1.0, 0.05, true, 0.0);
  EXPECT_DOUBLE_EQ(f, std::ldexp(1e-12, 37));
  EXPECT_NEAR(PowerBarFill(0.05, f), 0.364, 0.0005);
  EXPECT_FALSE(PowerOverRange(0.05, f));
  EXPECT_EQ(PowerText(0, 0.05, f, 1.0), "P=0.050 mW");
  // Kept while the power stays within a tenth of it.
  EXPECT_DOUBLE_EQ(NextFullScale(f, 0.02, true, 0.0), f);
  double small = NextFullScale(1.0, 0.00005, true, 0.0);
  EXPECT_NEAR(small, 0.000134, 0.0000005);
  EXPECT_EQ(PowerText(0, 0.00005, small, 1.0), "P=0.050 uW");
  // A measurement's peak range sets the scale; over range fills the bar.
  EXPECT_DOUBLE_EQ(NextFullScale(1.0, 2.0, true, 0.5), 4.0);
  EXPECT_DOUBLE_EQ(NextFullScale(1.0, 2.0, false, 0.5), std::ldexp(1e-12, 42));
  EXPECT_TRUE(PowerOverRange(2.0, 1.0));
  EXPECT_EQ(PowerBarFill(2.0, 1.0), 1.0);
  EXPECT_EQ(PowerBarFill(-1.0, 1.0), 0.0);
  // Ends for any power.
  EXPECT_TRUE(std::isinf(NextFullScale(1.0, std::numeric_limits<double>::infinity(), false, 0.0)));
  EXPECT_DOUBLE_EQ(NextFullScale(1.0, kNaN, false, 0.0), 1.0);
}

TEST(PoincareReadouts, PowerTexts) {
  struct Case {
    int unit;
    double power;
    double reference;
    const char* text;
  };
  const Case cases[] = {
      {1, 1.0, 1.0, "P=0.00 dBm"}, {1, 0.5, 1.0, "P=-3.01 dBm"}, {1, 0.0, 1.0, "P=0"},
      {2, 0.5, 1.0, "P=-3.01 dB"}, {2, 2.0, 0.5, "P=6.02 dB"},   {2, 0.0, 1.0, "P=0"},
      {0, 1.5, 1.0, "P=1.500 mW"},
  };
  for (const Case& c : cases) EXPECT_EQ(PowerText(c.unit, c.power, 2.0, c.reference), c.text) << c.text;
  EXPECT_EQ(ReferenceText(1.0), "Ref: 0.00 dBm");
  EXPECT_EQ(ReferenceText(0.5), "Ref: -3.01 dBm");
}

TEST(PoincareReadouts, AnglesAndPerCircle) {
  EXPECT_NEAR(AngleBetweenDegrees({1, 0, 0}, {0, 1, 0}), 90.0, 1e-12);
  EXPECT_NEAR(AngleBetweenDegrees({0, 0, 0.5}, {0, 0, -1}), 180.0, 1e-12);
  // Rounding past 1 never gives NaN.
  for (Vec3 v : {Vec3{0.1, 0.7, 0.7071}, Vec3{0.3, 0.3, 0.3}, Vec3{1e-3, 0.577, 0.816}}) {
    double angle = AngleBetweenDegrees(v, v);
    EXPECT_FALSE(std::isnan(angle));
    EXPECT_NEAR(angle, 0.0, 1e-5);
  }
  EXPECT_TRUE(std::isnan(AngleBetweenDegrees({0, 0, 0}, {1, 0, 0})));

  EXPECT_NEAR(PERFromCircleRadius(0.1), 26.00, 0.005);
  EXPECT_NEAR(PERFromCircleRadius(0.5), 11.44, 0.005);
  EXPECT_NEAR(PERFromCircleRadius(1.0), 0.0, 1e-12);
  // Radii beyond the sphere are the largest circle, not NaN.
  EXPECT_NEAR(PERFromCircleRadius(1.7), 0.0, 1e-12);
}

TEST(PoincareReadouts, SphereCircleAboutItsCentre) {
  for (Vec3 c : {Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{0.6, -0.48, 0.64}}) {
    std::vector<Vec3> pts = SphereCirclePoints(c, 0.3);
    ASSERT_EQ(pts.size(), 30u);
    for (const Vec3& p : pts) {
      EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0, 1e-12);
      double dot = p.x * c.x + p.y * c.y + p.z * c.z;
      EXPECT_NEAR(dot, std::sqrt(1 - 0.09), 1e-12);
    }
    EXPECT_NEAR(pts.front().x, pts.back().x, 1e-12);
  }
  // A radius above 1 is drawn as the great circle.
  for (const Vec3& p : SphereCirclePoints({1, 0, 0}, 3.0)) EXPECT_NEAR(p.x, 0.0, 1e-12);
  EXPECT_TRUE(SphereCirclePoints({kNaN, 0, 0}, 0.3).empty());
}

TEST(PoincareReadouts, EllipseOfCircularAndLinearStates) {
  std::vector<double> c, s;
  for (int k = 0; k <= 180; ++k) {
    c.push_back(std::cos(2.0 * k * kPi / 180));
    s.push_back(std::sin(2.0 * k * kPi / 180));
  }
  for (const IntPoint& p : EllipsePoints(0, 0, 1, {50, 50}, 30, c, s))
    EXPECT_NEAR(std::hypot(p.x - 50, p.y - 50), 30, 2.5);
  // Linear horizontal (s1 = 1): a line, every point on one axis through the centre.
  for (const IntPoint& p : EllipsePoints(1, 0, 0, {50, 50}, 30, c, s)) EXPECT_NEAR(std::abs(p.y - 50), 0, 1);
  EXPECT_TRUE(EllipsePoints(kNaN, 0, 0, {50, 50}, 30, c, s).empty());
}

TEST(PoincarePolar, RadiusMap) {
  EXPECT_DOUBLE_EQ(PolarRadius(0), 1.0);
  EXPECT_DOUBLE_EQ(PolarRadius(20), 41.0 / 61.0);
  EXPECT_DOUBLE_EQ(PolarRadius(61), 0.0);
  EXPECT_DOUBLE_EQ(PolarRadius(90), 0.0);
  EXPECT_DOUBLE_EQ(PolarRadius(-5), 1.0);
  EXPECT_TRUE(std::isnan(PolarRadius(kNaN)));
}

TEST(PoincarePer, ThinningKeepsOnlyPointsThatMove) {
  std::vector<Vec3> near{{1, 0, 0}, {1, 0.01, 0}, {0.999, -0.015, 0.005}, {2, 0.02, 0}};
  std::vector<Vec3> kept = ThinTrace(near);
  ASSERT_EQ(kept.size(), 1u);
  PerCircle circle = FarthestPairCircle(kept);
  EXPECT_EQ(circle.radius, 0.0);
  EXPECT_NEAR(circle.centre.x, 1.0, 1e-15);

  // The point as given is kept (not its normalised form).
  kept = ThinTrace({{0.5, 0, 0}, {0, 0.5, 0}, {kNaN, 0, 0}, {0, 0, 0}});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].y, 0.5);

  PerCircle empty = FarthestPairCircle({});
  EXPECT_EQ(empty.radius, 0.0);
  EXPECT_EQ(empty.centre.x, 0.0);
  EXPECT_EQ(empty.centre.y, 0.0);
  EXPECT_EQ(empty.centre.z, 0.0);

  // Opposite points: a great circle about a direction at right angles.
  PerCircle opposite = FarthestPairCircle({{0, 0, 1}, {0, 0, -1}});
  EXPECT_NEAR(opposite.radius, 1.0, 1e-15);
  EXPECT_NEAR(opposite.centre.z, 0.0, 1e-15);
  EXPECT_NEAR(std::hypot(opposite.centre.x, opposite.centre.y), 1.0, 1e-15);
}

TEST(PoincarePer, FarthestPairMatchesBruteForce) {
  std::mt19937 rng(11);
  std::normal_distribution<double> g(0, 1);
  for (int trial = 0; trial < 10; ++trial) {
    std::vector<Vec3> pts;
    for (int i = 0; i < 40; ++i) pts.push_back({g(rng), g(rng), g(rng)});
    // Every ordered pair, the first largest wins.
    double best = -1;
    size_t bi = 0, bj = 0;
    for (size_t i = 0; i < pts.size(); ++i)
      for (size_t j = 0; j < pts.size(); ++j) {
        double d = std::hypot(pts[i].x - pts[j].x, pts[i].y - pts[j].y, pts[i].z - pts[j].z);
        if (d > best) {
          best = d;
          bi = i;
          bj = j;
        }
      }
    auto unit = [](Vec3 v) {
      double r = std::hypot(v.x, v.y, v.z);
      return Vec3{v.x / r, v.y / r, v.z / r};
    };
    Vec3 a = unit(pts[bi]), b = unit(pts[bj]);
    Vec3 centre = unit({a.x + b.x, a.y + b.y, a.z + b.z});
    PerCircle circle = FarthestPairCircle(pts);
    EXPECT_NEAR(circle.radius, std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) / 2, 1e-12);
    EXPECT_NEAR(circle.centre.x, centre.x, 1e-12);
    EXPECT_NEAR(circle.centre.y, centre.y, 1e-12);
    EXPECT_NEAR(circle.centre.z, centre.z, 1e-12);
  }
}

TEST(PoincareZoom, WheelAndSlider) {
  double s = 9.0;
  for (int i = 0; i < 10; ++i) s = WheelZoom(s, 120);
  EXPECT_DOUBLE_EQ(s, 10.0);
  for (int i = 0; i < 100; ++i) s = WheelZoom(s, -120);
  EXPECT_DOUBLE_EQ(s, 1.0);
  EXPECT_EQ(ZoomSliderPosition(1.0), 100);
  EXPECT_EQ(ZoomSliderPosition(10.0), 0);
  EXPECT_EQ(ZoomSliderPosition(5.5), 50);
  EXPECT_DOUBLE_EQ(ZoomFromSlider(100), 1.0);
  EXPECT_DOUBLE_EQ(ZoomFromSlider(0), 10.0);
  EXPECT_DOUBLE_EQ(WheelZoom(kNaN, 1), 1.0);
}

TEST(PoincareRecords, ScrollCodesAndClamping) {
  struct Case {
    int code;
    int thumb;
    int asked;
    int shown;
  };
  const Case cases[] = {
      {kLineLeft, 0, 9, 9},    {kLineRight, 0, 11, 11},   {kPageLeft, 0, -6, 0},
      {kPageRight, 0, 26, 19}, {kThumbTrack, 17, 17, 17}, {kEndScroll, 0, 10, 10},
  };
  for (const Case& c : cases) {
    std::optional<int> asked = RecordStep(10, c.code, c.thumb);
    ASSERT_TRUE(asked.has_value()) << c.code;
    EXPECT_EQ(*asked, c.asked) << c.code;
    EXPECT_EQ(ClampRecord(*asked, 20), c.shown) << c.code;
  }
  EXPECT_FALSE(RecordStep(10, kLeft, 0).has_value());
  EXPECT_FALSE(RecordStep(10, kThumbPosition, 3).has_value());
  EXPECT_EQ(ClampRecord(5, 0), 0);
}

TEST(PoincareState, RotationBlobIsNineLittleEndianDoubles) {
  Matrix3 m = RotationMatrix(0.1, 0.2, 0.3);
  auto blob = EncodeRotation(m);
  for (int i = 0; i < 9; ++i) {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = bits << 8 | blob[i * 8 + b];
    double v;
    std::memcpy(&v, &bits, 8);
    EXPECT_EQ(v, m[i]);
  }
  Matrix3 read = IdentityMatrix();
  ASSERT_TRUE(DecodeRotation(blob.data(), 72, read));
  EXPECT_EQ(read, m);

  // A short blob fills the entries it holds whole.
  Matrix3 partial = IdentityMatrix();
  ASSERT_TRUE(DecodeRotation(blob.data(), 20, partial));
  EXPECT_EQ(partial[0], m[0]);
  EXPECT_EQ(partial[1], m[1]);
  EXPECT_EQ(partial[2], 0.0);
  EXPECT_EQ(partial[4], 1.0);

  // One value that is not finite: the whole blob is ignored.
  auto bad = blob;
  double nan = kNaN;
  std::memcpy(bad.data() + 32, &nan, 8);
  Matrix3 kept = IdentityMatrix();
  EXPECT_FALSE(DecodeRotation(bad.data(), 72, kept));
  EXPECT_EQ(kept, IdentityMatrix());
  EXPECT_FALSE(DecodeRotation(blob.data(), 7, kept));
  EXPECT_FALSE(DecodeRotation(nullptr, 72, kept));
}

// The information block's column is 10 characters wide here (one character
// one unit): every line must fit it, as the window's edge cuts what does not.
TEST(PoincareLogic, InfoLinesBreakToFitTheColumn) {
  auto chars = [](const std::string& text) { return static_cast<int>(text.size()); };
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> fitted;
  };
  const Case cases[] = {
      {{"DOP=1.000", "", "s1=0.980"}, {"DOP=1.000", "", "s1=0.980"}},
      {{"Live PER=20.00 dB"}, {"Live PER=", "20.00 dB"}},
      {{"Live PER= undef."}, {"Live PER=", "undef."}},
      // No '=' to break after: the last space that fits.
      {{"Trigger Detected now"}, {"Trigger", "Detected", "now"}},
      // A value still too wide after its name goes on at its spaces.
      {{"PER=20.00 dB (fitted circle)"}, {"PER=", "20.00 dB", "(fitted", "circle)"}},
      // Nothing to break at: the piece stays whole.
      {{"ABCDEFGHIJKLMNOP"}, {"ABCDEFGHIJKLMNOP"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> fitted = FitInfoLines(c.lines, 10, chars);
    EXPECT_EQ(fitted, c.fitted) << c.lines.front();
  }
}
