// The two value types that carry a state of polarization (SOP).
//
// CStokesVector is the raw reading of a polarimeter and the row of a SOP
// record: four single-precision floats, not normalised. Its derived
// quantities are computed in single precision step by step (see the .cpp):
// stored files and displays carry these float values, so the steps must not
// change (and nothing may be built with -ffast-math).
//
// CSOPObject is the normalised form used in lists: three double components
// on (or inside) the unit sphere, the power, and one further value (aux)
// that its users give a meaning to; the class only carries it.
#pragma once

#include "Archive.h"
#include "Object.h"

class CStokesVector {
 public:
  float S0 = 0.0f;  // total power
  float S1 = 0.0f;
  float S2 = 0.0f;
  float S3 = 0.0f;

  CStokesVector() = default;
  CStokesVector(float s0, float s1, float s2, float s3) : S0(s0), S1(s1), S2(s2), S3(s3) {}

  // Sk / S0 in double. Nothing checks S0 = 0: the result is then infinite or
  // NaN by the floating-point rules (true of every operation here).
  double GetS1Norm() const;
  double GetS2Norm() const;
  double GetS3Norm() const;
  // Degree of polarization, a fraction (1 = fully polarized).
  float GetDOP() const;
  // Power of the polarized part: the length of (S1, S2, S3).
  float GetPolarizedPower() const;
  // Straight-line distance of the two normalised points: 0 for equal SOPs,
  // 2 for orthogonal fully polarized ones.
  float GetDistance(const CStokesVector& other) const;
  // S1..S3 only.
  static double Dot(const CStokesVector& a, const CStokesVector& b);

  // S1..S3 to unit length; S0 becomes 1 when setS0, else it stays.
  CStokesVector& Normalize(bool setS0);
  // The orthogonal SOP: S1..S3 change sign.
  CStokesVector& Negate();
  // S0 of a; S1..S3 of a minus (plus) those of b.
  static CStokesVector Difference(const CStokesVector& a, const CStokesVector& b);
  static CStokesVector Sum(const CStokesVector& a, const CStokesVector& b);
  // All four components times factor.
  static CStokesVector Scaled(float factor, const CStokesVector& v);
  // All four components.
  void AddInPlace(const CStokesVector& other);
  void DivideInPlace(float x);
  bool IsFinite() const;
  CStokesVector& Assign(const CStokesVector& other);
  void Clear();
};

class CSOPObject : public CObject {
  DECLARE_DYNCREATE(CSOPObject)

 public:
  CSOPObject() = default;
  CSOPObject(double s1, double s2, double s3) : m_s1(s1), m_s2(s2), m_s3(s3) {}
  // power = S0, sk = Sk / S0 in double.
  explicit CSOPObject(const CStokesVector& v);
  CSOPObject(const CSOPObject& other) = default;
  CSOPObject& operator=(const CSOPObject& other) = default;
  ~CSOPObject() override = default;

  CSOPObject& Assign(const CSOPObject& other);
  // s1..s3 and power from the vector; aux stays.
  void AssignFromStokes(const CStokesVector& v);
  // sqrt(s1² + s2² + s3²); the DOP for an object made from a reading.
  double GetLength() const;
  // s1..s3 to unit length (no zero check); power and aux stay.
  void Normalize();

  // A copy of a whose s1..s3 are a's plus (minus) b's; power and aux of a.
  static CSOPObject Add(const CSOPObject& a, const CSOPObject& b);
  static CSOPObject Subtract(const CSOPObject& a, const CSOPObject& b);
  CSOPObject AddAssign(const CSOPObject& b);
  CSOPObject SubtractAssign(const CSOPObject& b);
  // A copy of a whose s1..s3 are divided (multiplied) by x.
  static CSOPObject Divided(const CSOPObject& a, double x);
  static CSOPObject Scaled(const CSOPObject& a, double x);
  CSOPObject DivideAssign(double x);
  static double Dot(const CSOPObject& a, const CSOPObject& b);

  // Native little-endian doubles: s1, s2, s3, aux, power (40 bytes; aux
  // before power).
  void Serialize(CArchive& ar) override;

  double m_s1 = 0.0;
  double m_s2 = 0.0;
  double m_s3 = 0.0;
  double m_power = 0.0;
  double m_aux = 0.0;
};
