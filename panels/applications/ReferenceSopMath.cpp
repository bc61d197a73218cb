#include "ReferenceSopMath.h"

#include <cmath>

#include "NumMatrix.h"
#include "Polarimetry.h"

namespace travo::refsop {

namespace {

// Below this a cross product counts as zero: the two directions are
// parallel (or one is zero).
constexpr double kParallel = 1e-9;
constexpr int kRefused = 17;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

Vec3 Load(const double v[3]) { return {v[0], v[1], v[2]}; }
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Norm(const Vec3& a) { return std::sqrt(Dot(a, a)); }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Scaled(const Vec3& a, double f) { return {a.x * f, a.y * f, a.z * f}; }

// A unit vector, or false for a (nearly) zero or non-finite one.
bool Normalised(const Vec3& a, Vec3& out) {
  const double n = Norm(a);
  if (!std::isfinite(n) || n < kParallel) return false;
  out = Scaled(a, 1.0 / n);
  return true;
}

// The 3 x 3 block r (row-major) embedded below (1, 0, 0, 0).
Matrix4 Embed(const double r[9]) {
  Matrix4 m{};
  m[0] = 1.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[(i + 1) * 4 + (j + 1)] = r[i * 3 + j];
  return m;
}

Matrix4 Identity() {
  Matrix4 m{};
  for (int i = 0; i < 4; ++i) m[i * 4 + i] = 1.0;
  return m;
}

Matrix4 FromNum(const CNumMatrix& n) {
  Matrix4 m{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i * 4 + j] = n[i][j];
  return m;
}

void ToVector(const Vec3& v, CNumVector& out) {
  CNumVector::Resize(&out, 4);
  out[0] = 1.0;
  out[1] = v.x;
  out[2] = v.y;
  out[3] = v.z;
}

}  // namespace

const std::array<double, 4>& TargetVector(int index) {
  static const std::array<double, 4> kTargets[kTargetCount] = {{1, 1, 0, 0},  {1, -1, 0, 0}, {1, 0, 1, 0},
                                                               {1, 0, -1, 0}, {1, 0, 0, 1},  {1, 0, 0, -1}};
  return kTargets[index >= 0 && index < kTargetCount ? index : 0];
}

const char* TargetText(int index) {
  static const char* const kTexts[kTargetCount] = {"Horizontal (1 0 0)",      "Vertical (-1 0 0)",
                                                   "Lin +45\xC2\xB0 (0 1 0)", "Lin -45\xC2\xB0(0 -1 0)",
                                                   "Circ L(0 0 1)",           "Circ R(0 0 -1)"};
  return kTexts[index >= 0 && index < kTargetCount ? index : 0];
}

bool RotationOnto(const double aIn[3], const double tIn[3], Matrix4& matrix) {
  Vec3 a, t;
  if (!Normalised(Load(aIn), a) || !Normalised(Load(tIn), t)) return false;
  const Vec3 axis = Cross(a, t);
  Vec3 n;
  if (!Normalised(axis, n)) {
    if (Dot(a, t) > 0) {
      matrix = Identity();
      return true;
    }
    // Opposite directions: a half turn about any axis perpendicular to a,
    // here a x (the unit axis least aligned with a).
    const Vec3 e = std::fabs(a.x) <= std::fabs(a.y) && std::fabs(a.x) <= std::fabs(a.z) ? Vec3{1, 0, 0}
                   : std::fabs(a.y) <= std::fabs(a.z)                                   ? Vec3{0, 1, 0}
                                                                                        : Vec3{0, 0, 1};
    Vec3 p;
    Normalised(Cross(a, e), p);
    const double pv[3] = {p.x, p.y, p.z};
    double r[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i * 3 + j] = 2.0 * pv[i] * pv[j] - (i == j ? 1.0 : 0.0);
    matrix = Embed(r);
    return true;
  }
  // R turns the axis onto S1; about S1 the S2-S3 plane holds both images,
  // and Q turns the image of a by the angle between them onto that of t.
  const double direction[3] = {n.x, n.y, n.z};
  CNumMatrix R, Rinv, Q, QR, result;
  BuildAlignmentRotation(&R, direction, 1.0);
  CNumVector va, vt, ra, rt;
  ToVector(a, va);
  ToVector(t, vt);
  CNumMatrix::MultiplyVector(&R, &va, &ra);
  CNumMatrix::MultiplyVector(&R, &vt, &rt);
  const double d = std::atan2(ra[3], ra[2]) - std::atan2(rt[3], rt[2]);
  CNumMatrix::Resize(&Q, 4, 4);
  CNumMatrix::SetIdentity(&Q);
  Q[2][2] = std::cos(d);
  Q[2][3] = std::sin(d);
  Q[3][2] = -std::sin(d);
  Q[3][3] = std::cos(d);
  // A rotation's inverse is its transpose.
  CNumMatrix::Transpose(&R, &Rinv);
  CNumMatrix::Multiply(&Q, &R, &QR);
  CNumMatrix::Multiply(&Rinv, &QR, &result);
  matrix = FromNum(result);
  return true;
}

bool FrameRotation(const double aIn[3], const double bIn[3], const double taIn[3], const double tbIn[3],
                   Matrix4& matrix) {
  // The orthonormal frame (a, b', c) of a pair: c = a x b, b' = c x a.
  auto frame = [](const double* u, const double* v, Vec3 f[3]) {
    Vec3 a, b;
    if (!Normalised(Load(u), a) || !Normalised(Load(v), b)) return false;
    Vec3 c, bp;
    if (!Normalised(Cross(a, b), c) || !Normalised(Cross(c, a), bp)) return false;
    f[0] = a;
    f[1] = bp;
    f[2] = c;
    return true;
  };
  Vec3 measured[3], target[3];
  if (!frame(aIn, bIn, measured) || !frame(taIn, tbIn, target)) return false;
  // R = T M^T with the frames as columns: R a = ta, R b' = tb', R c = tc.
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) {
        const double tk[3] = {target[k].x, target[k].y, target[k].z};
        const double mk[3] = {measured[k].x, measured[k].y, measured[k].z};
        sum += tk[i] * mk[j];
      }
      r[i * 3 + j] = sum;
    }
  matrix = Embed(r);
  return true;
}

int ComputeReference(const double sop1[4], const double sop2[4], int target1, int target2, Reference& result,
                     std::string& error) {
  const bool set1 = sop1[0] != 0.0, set2 = sop2[0] != 0.0;
  if (!set1 && !set2) {
    result.mode = 0;
    result.hasMatrix = false;
    return 0;
  }
  for (int target : {set1 ? target1 : 0, set2 ? target2 : 0})
    if (target < 0 || target >= kTargetCount) {
      error = "Unknown target state.";
      return kRefused;
    }
  for (int i = 0; i < 2; ++i) {
    const double* sop = i == 0 ? sop1 : sop2;
    Vec3 unit;
    if ((i == 0 ? set1 : set2) && !Normalised(Load(sop + 1), unit)) {
      error = "Reference SOP " + std::to_string(i + 1) + " has no polarized part.";
      return kRefused;
    }
  }
  Matrix4 matrix{};
  if (set1 != set2) {
    const double* sop = set1 ? sop1 : sop2;
    const std::array<double, 4>& t = TargetVector(set1 ? target1 : target2);
    RotationOnto(sop + 1, t.data() + 1, matrix);
    result = {1, true, matrix};
    return 0;
  }
  const std::array<double, 4>& t1 = TargetVector(target1);
  const std::array<double, 4>& t2 = TargetVector(target2);
  Vec3 c;
  if (!Normalised(Cross(Load(t1.data() + 1), Load(t2.data() + 1)), c)) {
    error = "The two targets are the same or opposite states: they define no reference frame.";
    return kRefused;
  }
  if (!FrameRotation(sop1 + 1, sop2 + 1, t1.data() + 1, t2.data() + 1, matrix)) {
    error = "The two reference SOPs are parallel: they define no reference frame.";
    return kRefused;
  }
  result = {2, true, matrix};
  return 0;
}

std::array<double, 4> Apply(const Matrix4& matrix, const double sop[4]) {
  std::array<double, 4> out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i] += matrix[i * 4 + j] * sop[j];
  return out;
}

}  // namespace travo::refsop
