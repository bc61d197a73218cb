#include "PERCalculator.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFortyDegrees = 0.6981317007977318;
// Below this mean radius the points hardly move around the axis, and the
// sense of travel and the coverage mean nothing.
constexpr double kMinRadiusForTravel = 0.03;
// The fine search halves its step down to this (rad): on a short arc a
// small tilt of the axis changes the fitted radius, and with it the PER,
// noticeably.
constexpr double kFinestStep = 1e-6;
// ... unless the cost has stopped improving: this many halvings in a row
// found no better neighbour, so the cost no longer tells the angles apart.
constexpr int kStalledHalvings = 8;
// A guard only: every pass either lowers the cost or halves the step.
constexpr int kMaxFinePasses = 500;

}  // namespace

MF_PERCalculator::MF_PERCalculator() { Reset(); }

MF_PERCalculator::~MF_PERCalculator() = default;

void MF_PERCalculator::Reset() {
  m_PER = -1.0;
  m_spread = m_angle1 = m_angle2 = m_meanRadius = 0.0;
  m_direction = m_coverage = 0;
  m_meanProjection = 0.0;
  std::fill(std::begin(m_meanDirection), std::end(m_meanDirection), 0.0);
  std::fill(std::begin(m_axis), std::end(m_axis), 0.0);
  m_projectionSign = 0;
}

void MF_PERCalculator::RotationMatrixA(double a, double b) {
  CNumMatrix::Resize(&m_rotation, 3, 3);
  double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const double rows[3][3] = {{ca * cb, sa * cb, sb}, {-sa, ca, 0.0}, {-ca * sb, -sa * sb, cb}};
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t j = 0; j < 3; ++j) m_rotation[i][j] = rows[i][j];
}

void MF_PERCalculator::RotationMatrixB(double a, double b) {
  RotationMatrixA(a, b);
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t j = i + 1; j < 3; ++j) std::swap(m_rotation[i][j], m_rotation[j][i]);
}

void MF_PERCalculator::SetAxisFromAngles(double a, double b) {
  RotationMatrixB(a, b);
  for (uint32_t i = 0; i < 3; ++i) m_axis[i] = m_rotation[i][0];
}

void MF_PERCalculator::AxisToAngles(double* angle1, double* angle2) {
  *angle1 = std::atan2(m_axis[1], m_axis[0]);
  RotationMatrixA(*angle1, 0.0);
  double turned[3];
  for (uint32_t i = 0; i < 3; ++i) turned[i] = DotProduct(m_rotation[i], m_axis, 3);
  *angle2 = std::atan2(turned[2], turned[0]);
  RotationMatrixA(*angle1, *angle2);
  CNumMatrix::Resize(&m_vector, 3, 1);
  for (uint32_t i = 0; i < 3; ++i) m_vector[i][0] = m_axis[i];
  CNumMatrix::Multiply(&m_rotation, &m_vector, &m_rotatedVector);
}

double MF_PERCalculator::GetCost(const CNumMatrix& points, double a, double b, int mode) {
  if (points.GetRows() != 3 || points.GetCols() == 0) return 0.0;
  RotationMatrixA(a, b);
  CNumMatrix::Multiply(&m_rotation, &points, &m_rotated);
  const uint32_t n = points.GetCols();
  if (mode == 0) {
    double sum = 0.0, squares = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
      double x = m_rotated[0][i];
      sum += x;
      squares += x * x;
    }
    m_meanProjection = sum / n;
    m_projectionSign = m_meanProjection < 0.0 ? -1 : 1;
    return (squares - m_meanProjection * sum) / (n - 1.0);
  }
  if (mode == 1) {
    double sum = 0.0, squares = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
      double rho = std::hypot(m_rotated[1][i], m_rotated[2][i]);
      sum += rho;
      squares += rho * rho;
    }
    m_meanRadius = sum / n;
    m_direction = m_coverage = 0;
    if (m_meanRadius > kMinRadiusForTravel) UpdateDirectionAndCoverage();
    return (squares - m_meanRadius * sum) / (n - 1.0);
  }
  return 0.0;
}

void MF_PERCalculator::UpdateDirectionAndCoverage() {
  const uint32_t n = m_rotated.GetCols();
  auto distance = [&](uint32_t i, uint32_t j) {
    return std::hypot(m_rotated[1][i] - m_rotated[1][j], m_rotated[2][i] - m_rotated[2][j]);
  };
  // Sense of travel from the first point that has moved a 40° arc away.
  const double chord = m_meanRadius * std::hypot(std::sin(kFortyDegrees), std::cos(kFortyDegrees) - 1.0);
  for (uint32_t k = 1; k < n; ++k) {
    if (distance(k, 0) > chord) {
      double z = m_rotated[1][0] * m_rotated[2][k] - m_rotated[2][0] * m_rotated[1][k];
      m_direction = z > 0.0 ? 1 : (z < 0.0 ? -1 : 0);
      break;
    }
  }
  // Coverage: count steps of more than a quarter-turn chord from anchor to anchor.
  const double step = std::sqrt(2.0) * m_meanRadius;
  int quarters = 0;
  for (uint32_t k = 1, anchor = 0; k < n; ++k) {
    if (distance(k, anchor) > step) {
      ++quarters;
      anchor = k;
    }
  }
  m_coverage = quarters >= 4 ? 2 : 1;
}

double MF_PERCalculator::CalcMeanDirection(const CNumMatrix& points) {
  if (points.GetRows() != 3 || points.GetCols() == 0) return 0.0;
  const uint32_t n = points.GetCols();
  double sum[3] = {0.0, 0.0, 0.0};
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t k = 0; k < 3; ++k) sum[k] += points[k][i];
  if (VectorNorm(sum, 3) == 0.0) {
    // Points balanced about the centre (a whole great circle) have no mean
    // direction; any point on the sphere serves to measure their spread.
    for (uint32_t k = 0; k < 3; ++k) sum[k] = points[k][0];
  }
  NormalizeVector(sum, 3);
  std::copy(sum, sum + 3, m_meanDirection);
  double largest = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    double d = std::hypot(std::hypot(points[0][i] - sum[0], points[1][i] - sum[1]), points[2][i] - sum[2]);
    largest = std::max(largest, d);
  }
  return largest;
}

void MF_PERCalculator::CoarseSearch(const CNumMatrix& points) {
  double best = 100.0, bestA = m_angle1, bestB = m_angle2;
  // 33 steps of π/16 from -π to π in each angle.
  for (int i = 0; i <= 32; ++i) {
    double a = -kPi + i * kPi / 16.0;
    for (int j = 0; j <= 32; ++j) {
      double b = -kPi + j * kPi / 16.0;
      double cost = GetCost(points, m_angle1 + a, m_angle2 + b, 0);
      if (cost < best) {
        best = cost;
        bestA = m_angle1 + a;
        bestB = m_angle2 + b;
      }
    }
  }
  m_angle1 = bestA;
  m_angle2 = bestB;
}

void MF_PERCalculator::FineSearch(const CNumMatrix& points, int mode) {
  double step = m_spread / 2.0;
  int half = 3;
  int stalled = 0;  // halvings in a row that found nothing better
  for (int pass = 0; pass < kMaxFinePasses && step >= kFinestStep && stalled < kStalledHalvings; ++pass) {
    double best = GetCost(points, m_angle1, m_angle2, mode);
    int bestI = 0, bestJ = 0;
    for (int i = -half; i <= half; ++i)
      for (int j = -half; j <= half; ++j) {
        double cost = GetCost(points, m_angle1 + i * step, m_angle2 + j * step, mode);
        if (cost < best) {
          best = cost;
          bestI = i;
          bestJ = j;
        }
      }
    m_angle1 += bestI * step;
    m_angle2 += bestJ * step;
    if (bestI == 0 && bestJ == 0) {
      step /= 2.0;
      half = 1;
      ++stalled;
    } else {
      stalled = 0;
    }
  }
}

int MF_PERCalculator::CalculateFromPoints(const CNumMatrix& points, double angle1, double angle2) {
  if (points.GetRows() != 3 || points.GetCols() < 3) return 0;
  m_spread = CalcMeanDirection(points);
  m_angle1 = angle1;
  m_angle2 = angle2;
  if (m_spread > 0.1) {
    CoarseSearch(points);
    FineSearch(points, 0);
    // Whether the circle is small enough for the radial fit is a question
    // about this fit's axis, not about whatever an earlier fit left behind.
    GetCost(points, m_angle1, m_angle2, 1);
    if (m_meanRadius < 0.5) FineSearch(points, 1);
  } else {
    m_angle1 = std::atan2(m_meanDirection[1], m_meanDirection[0]);
    m_angle2 = 0.0;
    CNumMatrix::Resize(&m_vector, 3, 1);
    for (uint32_t k = 0; k < 3; ++k) m_vector[k][0] = m_meanDirection[k];
    GetCost(m_vector, m_angle1, 0.0, 0);
    CNumMatrix::Copy(&m_rotatedVector, &m_rotated);
    m_angle2 = std::atan2(m_rotatedVector[2][0], m_rotatedVector[0][0]);
    FineSearch(points, 1);
  }
  SetAxisFromAngles(m_angle1, m_angle2);
  AxisToAngles(&m_angle1, &m_angle2);
  GetCost(points, m_angle1, m_angle2, 0);
  GetCost(points, m_angle1, m_angle2, 1);
  m_PER = PERFromCircle(m_meanProjection, m_meanRadius);
  return 0;
}

double MF_PERCalculator::GetPER(const float* point) {
  // Normalised as a float Stokes reading is: squares in double, the length
  // rounded to float.
  double s[3] = {point[1], point[2], point[3]};
  float length = std::sqrt(static_cast<float>(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
  for (double& v : s) v = static_cast<float>(v / length);
  RotationMatrixA(m_angle1, m_angle2);
  double turned[3];
  for (uint32_t i = 0; i < 3; ++i) turned[i] = DotProduct(m_rotation[i], s, 3);
  m_lastPoint[0] = 1.0f;
  for (uint32_t i = 0; i < 3; ++i) m_lastPoint[i + 1] = static_cast<float>(turned[i]);
  return PERFromCircle(turned[0], std::hypot(turned[1], turned[2]));
}

void MF_PERCalculator::GetCentre(float* centre) const {
  centre[0] = 1.0f;
  for (int i = 0; i < 3; ++i) centre[i + 1] = static_cast<float>(m_axis[i]);
}

double PERFromRadius(double r) {
  r = std::min(std::fabs(r), 1.0);
  double p = (std::sqrt(1.0 - r * r) + 1.0) / 2.0;
  return 10.0 * std::log10(p / (1.0 - p));
}

double PERFromCentre(double d) {
  d = std::clamp(d, -1.0, 1.0);
  return PERFromRadius(std::sqrt(1.0 - d * d));
}

double PERFromCircle(double d, double r) { return std::fabs(d) < 0.5 ? PERFromCentre(d) : PERFromRadius(r); }

bool TurnToAxis(const double axis[3], float* rows, size_t count) {
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  const double a[3] = {axis[0] / length, axis[1] / length, axis[2] / length};
  // The rotation that takes a onto e1 = (1, 0, 0): about v = a x e1 by the
  // angle between them (Rodrigues). Opposite to e1 it is a half turn about S3.
  double r[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  const double c = a[0];
  if (c > -1.0 + 1e-12) {
    const double v[3] = {0.0, a[2], -a[1]};
    const double k = 1.0 / (1.0 + c);
    const double vx[3][3] = {{0, -v[2], v[1]}, {v[2], 0, -v[0]}, {-v[1], v[0], 0}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double square = 0.0;
        for (int m = 0; m < 3; ++m) square += vx[i][m] * vx[m][j];
        r[i][j] = (i == j ? 1.0 : 0.0) + vx[i][j] + k * square;
      }
  }
  for (size_t n = 0; n < count; ++n) {
    float* row = rows + 4 * n;
    const double s[3] = {row[1], row[2], row[3]};
    for (int i = 0; i < 3; ++i) row[i + 1] = static_cast<float>(r[i][0] * s[0] + r[i][1] * s[1] + r[i][2] * s[2]);
  }
  return true;
}
