#include "Polarimetry.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "NumInternal.h"

using travo::NumComplexMatrix;
using travo::NumComplexVector;
using travo::num::Fail;
using travo::num::FailureScope;

namespace {

using Complex = std::complex<double>;

bool Is4x4(const CNumMatrix* m) { return m && m->GetRows() == 4 && m->GetCols() == 4; }

void SetRotations(CNumMatrix* R, double v1, double v2, double v3) {
  CNumMatrix r1, r2;
  double a = std::atan2(v2, v1);
  CNumMatrix::Resize(&r1, 4, 4);
  CNumMatrix::SetIdentity(&r1);
  r1[1][1] = std::cos(a);
  r1[1][2] = std::sin(a);
  r1[2][1] = -std::sin(a);
  r1[2][2] = std::cos(a);
  double w1 = r1[1][1] * v1 + r1[1][2] * v2;
  double w3 = v3;
  double b = std::atan2(w3, w1);
  CNumMatrix::Resize(&r2, 4, 4);
  CNumMatrix::SetIdentity(&r2);
  r2[1][1] = std::cos(b);
  r2[1][3] = std::sin(b);
  r2[3][1] = -std::sin(b);
  r2[3][3] = std::cos(b);
  CNumMatrix::Multiply(&r2, &r1, R);
}

// Jones matrix of a non-depolarising Mueller matrix through the coherency
// form J ⊗ conj(J) = A⁻¹ M A, A the map from (ExEx*, ExEy*, EyEx*, EyEy*) to
// the Stokes vector (A⁻¹ = Aᴴ / 2). Works for every such M, including those
// that map a basis state onto horizontal light.
void JonesFromCoherency(const CNumMatrix& M, Complex J[2][2]) {
  const Complex i(0.0, 1.0);
  const Complex A[4][4] = {{1, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 1, 0}, {0, -i, i, 0}};
  Complex MA[4][4], N[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      MA[r][c] = 0.0;
      for (int k = 0; k < 4; ++k) MA[r][c] += M[r][k] * A[k][c];
    }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      N[r][c] = 0.0;
      for (int k = 0; k < 4; ++k) N[r][c] += std::conj(A[k][r]) * MA[k][c];
      N[r][c] *= 0.5;
    }
  // N[2i+k][2j+l] = J_ij conj(J_kl); anchor on the largest |J_pq|.
  int p = 0, q = 0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      if (N[3 * a][3 * b].real() > N[3 * p][3 * q].real()) {
        p = a;
        q = b;
      }
  double anchor = std::sqrt(std::max(0.0, N[3 * p][3 * q].real()));
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) J[a][b] = N[2 * a + p][2 * b + q] / anchor;
}

}  // namespace

int MuellerDiattenuation(const CNumMatrix* M, double* pdl, double* axis) {
  if (!Is4x4(M) || !pdl || !axis) return Fail();
  const CNumMatrix& m = *M;
  double q = std::sqrt(m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[0][3] * m[0][3]);
  *pdl = 10.0 * std::log10((m[0][0] + q) / (m[0][0] - q));
  double in[4] = {1.0, m[0][1], m[0][2], m[0][3]};
  double out[3];
  for (int r = 1; r < 4; ++r) out[r - 1] = DotProduct(m[r], in, 4);
  double len = VectorNorm(out, 3);
  if (len == 0.0) {
    axis[0] = 1.0;
    axis[1] = axis[2] = 0.0;
  } else {
    for (int k = 0; k < 3; ++k) axis[k] = out[k] / len;
  }
  return NumErrorFlag;
}

int MuellerRotationToS1(CNumMatrix* R, const double* s) {
  if (!R || !s) return Fail();
  FailureScope scope;
  SetRotations(R, s[0], s[1], s[2]);
  return scope.Status();
}

int DiattenuatorMueller(CNumMatrix* D, double pdl, const double* axis) {
  if (!D || !axis) return Fail();
  double t = std::pow(10.0, -pdl / 10.0);
  CNumMatrix along, rotation, rotationT, tmp, result;
  FailureScope scope;
  CNumMatrix::Resize(&along, 4, 4);
  CNumMatrix::SetZero(&along);
  along[0][0] = along[1][1] = 0.5 * (1.0 + t);
  along[0][1] = along[1][0] = 0.5 * (1.0 - t);
  along[2][2] = along[3][3] = std::sqrt(t);
  MuellerRotationToS1(&rotation, axis);
  CNumMatrix::Transpose(&rotation, &rotationT);  // the inverse of a rotation
  CNumMatrix::Multiply(&along, &rotation, &tmp);
  CNumMatrix::Multiply(&rotationT, &tmp, &result);
  if (scope.Failed()) return Fail();
  CNumMatrix::Copy(D, &result);
  return scope.Status();
}

int RetarderCondition(CNumMatrix* T) {
  if (!Is4x4(T)) return Fail();
  CNumMatrix& m = *T;
  double t = m[0][0];
  double u1[3] = {m[1][1], m[1][2], m[1][3]};
  double u2[3] = {m[2][1], m[2][2], m[2][3]};
  double u3[3];
  NormalizeVector(u1, 3);
  NormalizeVector(u2, 3);
  CrossProduct3(u1, u2, u3);
  CrossProduct3(u3, u1, u2);
  NormalizeVector(u3, 3);
  NormalizeVector(u2, 3);
  CNumMatrix::SetZero(T);
  m[0][0] = t;
  for (int k = 0; k < 3; ++k) {
    m[1][k + 1] = t * u1[k];
    m[2][k + 1] = t * u2[k];
    m[3][k + 1] = t * u3[k];
  }
  return NumErrorFlag;
}

int MuellerToJones(const double* M, double* re, double* im) {
  if (!M || !re || !im) return Fail();
  CNumMatrix m, d, dInv, t, m2, r;
  NumComplexMatrix jd, jr, j;
  double pdl = 0.0, axis[3];
  {
    FailureScope scope;
    CNumMatrix::Resize(&m, 4, 4);
    CNumMatrix::FromArray(&m, M);
    // Condition M first: strip the diattenuation, make the rest a pure
    // retarder, and put the two back together.
    MuellerDiattenuation(&m, &pdl, axis);
    DiattenuatorMueller(&d, pdl, axis);
    CNumMatrix::Invert(&d, &dInv);
    CNumMatrix::Multiply(&dInv, &m, &t);
    RetarderCondition(&t);
    CNumMatrix::Multiply(&d, &t, &m2);
    // The polar decomposition M = D R of the conditioned matrix.
    MuellerDiattenuation(&m2, &pdl, axis);
    DiattenuatorMueller(&d, pdl, axis);
    CNumMatrix::Invert(&d, &dInv);
    CNumMatrix::Multiply(&dInv, &m2, &r);
    RetarderCondition(&r);
    DiattenuatorJones(&jd, axis, pdl);
    RetarderJones(&r, &jr);
    ComplexMatrixMultiply(&jd, &jr, &j);
    if (scope.Failed()) return Fail();
  }
  for (uint32_t k = 0; k < 4; ++k) {
    re[k] = j.re[k / 2][k % 2];
    im[k] = j.im[k / 2][k % 2];
  }
  return NumErrorFlag;
}

int StokesToJones(NumComplexVector* e, const double* s) {
  if (!e || !s) return Fail();
  double a = std::sqrt((1.0 + s[0]) / 2.0);
  double b = std::sqrt((1.0 - s[0]) / 2.0);
  double phi = std::atan2(s[2], s[1]) / 2.0;
  FailureScope scope;
  CNumVector::Resize(&e->re, 2);
  CNumVector::Resize(&e->im, 2);
  if (scope.Failed()) return Fail();
  e->re[0] = a * std::cos(phi);
  e->im[0] = a * std::sin(phi);
  e->re[1] = b * std::cos(phi);
  e->im[1] = -b * std::sin(phi);
  return scope.Status();
}

int DiattenuatorJones(NumComplexMatrix* J, const double* axis, double pdl) {
  if (!J || !axis) return Fail();
  double t = std::pow(10.0, -pdl / 10.0);
  double d = (1.0 - t) / (1.0 + t);
  NumComplexVector e;
  NumComplexMatrix u, uh, lambda, tmp, result;
  FailureScope scope;
  StokesToJones(&e, axis);
  for (NumComplexMatrix* m : {&u, &uh, &lambda}) {
    CNumMatrix::Resize(&m->re, 2, 2);
    CNumMatrix::Resize(&m->im, 2, 2);
  }
  if (scope.Failed()) return Fail();
  CNumComplex e1(e.re[0], e.im[0]), e2(e.re[1], e.im[1]);
  const CNumComplex i(0.0, 1.0);
  CNumComplex::SetElement(u, 0, 0, e1);
  CNumComplex::SetElement(u, 1, 0, e2);
  CNumComplex::SetElement(u, 0, 1, i * e2.Conjugate());
  CNumComplex::SetElement(u, 1, 1, CNumComplex(0.0, -1.0) * e1.Conjugate());
  CNumMatrix::Transpose(&u.re, &uh.re);
  CNumMatrix::Transpose(&u.im, &uh.im);
  CNumMatrix::Scale(-1.0, &uh.im, &uh.im);
  CNumMatrix::SetZero(&lambda.re);
  CNumMatrix::SetZero(&lambda.im);
  lambda.re[0][0] = 1.0;
  lambda.re[1][1] = std::sqrt((1.0 - d) / (1.0 + d));
  ComplexMatrixMultiply(&lambda, &uh, &tmp);
  ComplexMatrixMultiply(&u, &tmp, &result);
  if (scope.Failed()) return Fail();
  CNumMatrix::Copy(&J->re, &result.re);
  CNumMatrix::Copy(&J->im, &result.im);
  return scope.Status();
}

int RetarderJones(const CNumMatrix* R, NumComplexMatrix* J) {
  if (!Is4x4(R) || !J) return Fail();
  const CNumMatrix& m = *R;
  double r = m[0][0];
  // Outputs for the inputs H, V and +45°, as Jones vectors and their Ex/Ey
  // ratios.
  static const double kInputs[3][4] = {{1, 1, 0, 0}, {1, -1, 0, 0}, {1, 0, 1, 0}};
  CNumComplex c[3];
  {
    FailureScope scope;
    NumComplexVector e;
    for (int k = 0; k < 3; ++k) {
      double s[3];
      for (int row = 1; row < 4; ++row) s[row - 1] = DotProduct(m[row], kInputs[k], 4) / r;
      StokesToJones(&e, s);
      c[k] = CNumComplex(e.re[0], e.im[0]) / CNumComplex(e.re[1], e.im[1]);
    }
    if (scope.Failed()) return Fail();
  }
  CNumComplex x = (c[2] - c[1]) / (c[0] - c[2]);
  CNumComplex w[2][2] = {{c[0] * x, c[1]}, {x, CNumComplex(1.0, 0.0)}};
  double length = std::sqrt(std::pow(w[0][0].Magnitude(), 2.0) + std::pow(w[1][0].Magnitude(), 2.0));
  double factor = std::sqrt(r) / length;
  bool finite = true;
  for (auto& row : w)
    for (auto& z : row) {
      z = CNumComplex(z.re * factor, z.im * factor);
      finite = finite && std::isfinite(z.re) && std::isfinite(z.im);
    }
  if (!finite && std::isfinite(r)) {
    // The ratio form breaks down when an input state leaves as exactly
    // horizontal light (Ey = 0), e.g. for the identity or any retarder with
    // H as an eigenstate. Take the coherency form instead, with the same
    // phase convention.
    Complex jc[2][2];
    JonesFromCoherency(m, jc);
    Complex ref = std::abs(jc[1][1]) >= std::abs(jc[1][0]) ? jc[1][1] : jc[1][0];
    Complex phase = std::abs(ref) > 0.0 ? std::conj(ref) / std::abs(ref) : Complex(1.0);
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        Complex z = jc[a][b] * phase;
        w[a][b] = CNumComplex(z.real(), z.imag());
      }
  }
  FailureScope scope;
  CNumMatrix::Resize(&J->re, 2, 2);
  CNumMatrix::Resize(&J->im, 2, 2);
  if (scope.Failed()) return Fail();
  for (uint32_t a = 0; a < 2; ++a)
    for (uint32_t b = 0; b < 2; ++b) CNumComplex::SetElement(*J, a, b, w[a][b]);
  return scope.Status();
}

void BuildAlignmentRotation(CNumMatrix* R, const double* direction, double scale) {
  if (!R || !direction) {
    NumErrorFlag = 1;
    return;
  }
  SetRotations(R, scale * direction[0], scale * direction[1], scale * direction[2]);
}
