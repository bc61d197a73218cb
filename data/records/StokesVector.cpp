#include "StokesVector.h"

#include <cmath>

#if defined(__FAST_MATH__)
#error "the Stokes quantities need exact IEEE float arithmetic; build without -ffast-math"
#endif

// ---------------------------------------------------------------------------
// CStokesVector. The single-precision steps are deliberate: every ratio,
// square, sum and root below is rounded to float where the comment says so,
// because stored files and displays carry exactly these float values.

double CStokesVector::GetS1Norm() const { return static_cast<double>(S1) / static_cast<double>(S0); }
double CStokesVector::GetS2Norm() const { return static_cast<double>(S2) / static_cast<double>(S0); }
double CStokesVector::GetS3Norm() const { return static_cast<double>(S3) / static_cast<double>(S0); }

float CStokesVector::GetDOP() const {
  // Ratios, squares (powf), sum and root, each in float.
  float r1 = S1 / S0;
  float r2 = S2 / S0;
  float r3 = S3 / S0;
  float sum = powf(r1, 2.0f) + powf(r2, 2.0f);
  sum = sum + powf(r3, 2.0f);
  return sqrtf(sum);
}

float CStokesVector::GetPolarizedPower() const {
  // The products of two floats are exact in double; their sum is rounded to
  // float once, before the float root.
  double sum = static_cast<double>(S1) * S1 + static_cast<double>(S2) * S2 + static_cast<double>(S3) * S3;
  return sqrtf(static_cast<float>(sum));
}

float CStokesVector::GetDistance(const CStokesVector& other) const {
  float d1 = S1 / S0 - other.S1 / other.S0;
  float d2 = S2 / S0 - other.S2 / other.S0;
  float d3 = S3 / S0 - other.S3 / other.S0;
  float sum = powf(d1, 2.0f) + powf(d2, 2.0f);
  sum = sum + powf(d3, 2.0f);
  return sqrtf(sum);
}

double CStokesVector::Dot(const CStokesVector& a, const CStokesVector& b) {
  return static_cast<double>(a.S1) * b.S1 + static_cast<double>(a.S2) * b.S2 + static_cast<double>(a.S3) * b.S3;
}

CStokesVector& CStokesVector::Normalize(bool setS0) {
  // Squares in double, the sum rounded to float for the float root, and each
  // component divided in double by that float length.
  double sum = static_cast<double>(S1) * S1 + static_cast<double>(S2) * S2 + static_cast<double>(S3) * S3;
  float length = sqrtf(static_cast<float>(sum));
  S1 = static_cast<float>(static_cast<double>(S1) / length);
  S2 = static_cast<float>(static_cast<double>(S2) / length);
  S3 = static_cast<float>(static_cast<double>(S3) / length);
  if (setS0) S0 = 1.0f;
  return *this;
}

CStokesVector& CStokesVector::Negate() {
  S1 = -S1;
  S2 = -S2;
  S3 = -S3;
  return *this;
}

CStokesVector CStokesVector::Difference(const CStokesVector& a, const CStokesVector& b) {
  return {a.S0, a.S1 - b.S1, a.S2 - b.S2, a.S3 - b.S3};
}

CStokesVector CStokesVector::Sum(const CStokesVector& a, const CStokesVector& b) {
  return {a.S0, a.S1 + b.S1, a.S2 + b.S2, a.S3 + b.S3};
}

CStokesVector CStokesVector::Scaled(float factor, const CStokesVector& v) {
  return {v.S0 * factor, v.S1 * factor, v.S2 * factor, v.S3 * factor};
}

void CStokesVector::AddInPlace(const CStokesVector& other) {
  S0 += other.S0;
  S1 += other.S1;
  S2 += other.S2;
  S3 += other.S3;
}

void CStokesVector::DivideInPlace(float x) {
  S0 /= x;
  S1 /= x;
  S2 /= x;
  S3 /= x;
}

bool CStokesVector::IsFinite() const {
  return std::isfinite(S0) && std::isfinite(S1) && std::isfinite(S2) && std::isfinite(S3);
}

CStokesVector& CStokesVector::Assign(const CStokesVector& other) {
  *this = other;
  return *this;
}

void CStokesVector::Clear() { S0 = S1 = S2 = S3 = 0.0f; }

// ---------------------------------------------------------------------------
// CSOPObject

IMPLEMENT_DYNCREATE(CSOPObject, CObject)

CSOPObject::CSOPObject(const CStokesVector& v)
    : m_s1(static_cast<double>(v.S1) / v.S0),
      m_s2(static_cast<double>(v.S2) / v.S0),
      m_s3(static_cast<double>(v.S3) / v.S0),
      m_power(v.S0) {}

CSOPObject& CSOPObject::Assign(const CSOPObject& other) {
  *this = other;
  return *this;
}

void CSOPObject::AssignFromStokes(const CStokesVector& v) {
  m_s1 = v.GetS1Norm();
  m_s2 = v.GetS2Norm();
  m_s3 = v.GetS3Norm();
  m_power = v.S0;
}

double CSOPObject::GetLength() const { return std::sqrt(m_s1 * m_s1 + m_s2 * m_s2 + m_s3 * m_s3); }

void CSOPObject::Normalize() {
  double length = GetLength();
  m_s1 /= length;
  m_s2 /= length;
  m_s3 /= length;
}

CSOPObject CSOPObject::Add(const CSOPObject& a, const CSOPObject& b) {
  CSOPObject r(a);
  r.m_s1 += b.m_s1;
  r.m_s2 += b.m_s2;
  r.m_s3 += b.m_s3;
  return r;
}

CSOPObject CSOPObject::Subtract(const CSOPObject& a, const CSOPObject& b) {
  CSOPObject r(a);
  r.m_s1 -= b.m_s1;
  r.m_s2 -= b.m_s2;
  r.m_s3 -= b.m_s3;
  return r;
}

CSOPObject CSOPObject::AddAssign(const CSOPObject& b) {
  *this = Add(*this, b);
  return *this;
}

CSOPObject CSOPObject::SubtractAssign(const CSOPObject& b) {
  *this = Subtract(*this, b);
  return *this;
}

CSOPObject CSOPObject::Divided(const CSOPObject& a, double x) {
  CSOPObject r(a);
  r.m_s1 /= x;
  r.m_s2 /= x;
  r.m_s3 /= x;
  return r;
}

CSOPObject CSOPObject::Scaled(const CSOPObject& a, double x) {
  CSOPObject r(a);
  r.m_s1 *= x;
  r.m_s2 *= x;
  r.m_s3 *= x;
  return r;
}

CSOPObject CSOPObject::DivideAssign(double x) {
  *this = Divided(*this, x);
  return *this;
}

double CSOPObject::Dot(const CSOPObject& a, const CSOPObject& b) {
  return a.m_s1 * b.m_s1 + a.m_s2 * b.m_s2 + a.m_s3 * b.m_s3;
}

void CSOPObject::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << m_s1 << m_s2 << m_s3 << m_aux << m_power;
  } else {
    ar >> m_s1 >> m_s2 >> m_s3 >> m_aux >> m_power;
  }
}
