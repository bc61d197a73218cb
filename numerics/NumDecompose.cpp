// Singular value decomposition, pseudo-inverse and the general eigen-solver.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <utility>

#include "NumInternal.h"
#include "NumMatrix.h"

using travo::NumComplexVector;
using travo::num::Fail;
using travo::num::Pythag;
using travo::num::RootOfSquares;
using travo::num::SmallBuffer;

namespace {

constexpr long kMaxSvdSweeps = 500000;

bool AllFinite(const CNumMatrix& a) {
  for (uint32_t i = 0; i < a.GetRows(); ++i)
    for (uint32_t j = 0; j < a.GetCols(); ++j)
      if (!std::isfinite(a[i][j])) return false;
  return true;
}

// Frobenius norm.
double MatrixNorm(const CNumMatrix& a) {
  double squares = 0.0;
  for (uint32_t i = 0; i < a.GetRows(); ++i) squares += DotProduct(a[i], a[i], static_cast<int>(a.GetCols()));
  return RootOfSquares(squares, [&] {
    double norm = 0.0;
    for (uint32_t i = 0; i < a.GetRows(); ++i)
      for (uint32_t j = 0; j < a.GetCols(); ++j) norm = std::hypot(norm, a[i][j]);
    return norm;
  });
}

// Rows i and j of m become c row_i + s row_j and -s row_i + c row_j.
void RotateRows(CNumMatrix* m, uint32_t i, uint32_t j, double c, double s) {
  if (!m) return;
  double* a = (*m)[i];
  double* b = (*m)[j];
  for (uint32_t k = 0, n = m->GetCols(); k < n; ++k) {
    double x = a[k], y = b[k];
    a[k] = c * x + s * y;
    b[k] = -s * x + c * y;
  }
}

// m = (I - 2 v vᵀ) m on rows first .. first + len - 1, where v (unit length)
// is given for those rows. Rows are combined whole, which suits the
// row-major storage.
void ReflectRows(CNumMatrix* m, const double* v, uint32_t first, uint32_t len) {
  if (!m) return;
  uint32_t cols = m->GetCols();
  SmallBuffer<double, CNumMatrix::kInlineSize> t(cols);
  if (!t.Ok()) return;
  std::fill_n(t.Data(), cols, 0.0);
  for (uint32_t i = 0; i < len; ++i) AddScaled(t.Data(), (*m)[first + i], v[i], static_cast<int>(cols));
  for (uint32_t i = 0; i < len; ++i) AddScaled((*m)[first + i], t.Data(), -2.0 * v[i], static_cast<int>(cols));
}

// Unit Householder vector v (len elements) that maps x onto alpha e1; returns
// false when x is already a multiple of e1 and no reflection is needed.
bool Householder(const double* x, uint32_t len, double* v, double* alpha) {
  double squares = 0.0;
  for (uint32_t i = 1; i < len; ++i) squares += x[i] * x[i];
  double below = RootOfSquares(squares, [&] {
    double b = 0.0;
    for (uint32_t i = 1; i < len; ++i) b = std::hypot(b, x[i]);
    return b;
  });
  if (below == 0.0) return false;
  double norm = Pythag(x[0], below);
  *alpha = x[0] > 0.0 ? -norm : norm;
  v[0] = x[0] - *alpha;
  for (uint32_t i = 1; i < len; ++i) v[i] = x[i];
  double vNorm = Pythag(v[0], below);
  for (uint32_t i = 0; i < len; ++i) v[i] /= vNorm;
  return true;
}

// SVD of a tall work matrix W (m x n, m >= n) into d (n values); U (m x m)
// and V (n x n), when given, start as the identity and collect the rows of the
// left and right transformations, so that the input equals Uᵀ diag(d) V.
// False when the sweeps do not converge.
bool TallSvd(CNumMatrix& W, CNumMatrix* U, CNumMatrix* V, double* d) {
  uint32_t m = W.GetRows(), n = W.GetCols();
  if (n == 0) return true;
  SmallBuffer<double, CNumMatrix::kInlineSize> e(n), x(m), v(m);
  if (!e.Ok() || !x.Ok() || !v.Ok()) return false;
  e[n - 1] = 0.0;

  // Householder bidiagonalisation: W = (left reflections) B (right ones).
  for (uint32_t k = 0; k < n; ++k) {
    for (uint32_t i = k; i < m; ++i) x[i - k] = W[i][k];
    double alpha = 0.0;
    if (Householder(x.Data(), m - k, v.Data(), &alpha)) {
      for (uint32_t c = k; c < n; ++c) {
        double dot = 0.0;
        for (uint32_t i = k; i < m; ++i) dot += v[i - k] * W[i][c];
        for (uint32_t i = k; i < m; ++i) W[i][c] -= 2.0 * dot * v[i - k];
      }
      ReflectRows(U, v.Data(), k, m - k);
    }
    d[k] = W[k][k];
    if (k + 1 < n) {
      for (uint32_t c = k + 1; c < n; ++c) x[c - k - 1] = W[k][c];
      if (Householder(x.Data(), n - k - 1, v.Data(), &alpha)) {
        for (uint32_t r = k; r < m; ++r) {
          double dot = 0.0;
          for (uint32_t c = k + 1; c < n; ++c) dot += W[r][c] * v[c - k - 1];
          for (uint32_t c = k + 1; c < n; ++c) W[r][c] -= 2.0 * dot * v[c - k - 1];
        }
        ReflectRows(V, v.Data(), k + 1, n - k - 1);
      }
      e[k] = W[k][k + 1];
    }
  }

  double norm = 0.0;
  for (uint32_t i = 0; i < n; ++i) norm = std::max(norm, std::fabs(d[i]) + std::fabs(e[i]));

  // Implicit-shift QR sweeps on the bidiagonal (d, e).
  for (long sweeps = 0;;) {
    for (uint32_t i = 0; i + 1 < n; ++i)
      if (std::fabs(e[i]) < DBL_EPSILON * (std::fabs(d[i]) + std::fabs(d[i + 1]))) e[i] = 0.0;
    for (uint32_t i = 0; i < n; ++i)
      if (std::fabs(d[i]) < DBL_EPSILON * norm) d[i] = 0.0;

    uint32_t hi = n - 1;
    while (hi > 0 && e[hi - 1] == 0.0) --hi;
    if (hi == 0) break;
    uint32_t lo = hi - 1;
    while (lo > 0 && e[lo - 1] != 0.0) --lo;
    if (++sweeps > kMaxSvdSweeps) return false;

    uint32_t zero = lo;
    while (zero < hi && d[zero] != 0.0) ++zero;
    double c, s;
    if (zero < hi) {
      // A zero diagonal inside the block: rotate its row's off-diagonal away
      // to the right with left rotations, which splits the block.
      double f = e[zero];
      e[zero] = 0.0;
      for (uint32_t j = zero + 1; j <= hi; ++j) {
        GivensRotation(d[j], f, &c, &s);
        d[j] = Pythag(d[j], f);
        if (j < hi) {
          f = -s * e[j];
          e[j] = c * e[j];
        }
        RotateRows(U, j, zero, c, s);
      }
      continue;
    }
    if (d[hi] == 0.0) {
      // A zero last diagonal: chase its column upwards with right rotations.
      double f = e[hi - 1];
      e[hi - 1] = 0.0;
      for (uint32_t k = hi; k-- > lo;) {
        GivensRotation(d[k], f, &c, &s);
        d[k] = Pythag(d[k], f);
        if (k > lo) {
          f = -s * e[k - 1];
          e[k - 1] = c * e[k - 1];
        }
        RotateRows(V, k, hi, c, s);
      }
      continue;
    }

    // Wilkinson shift from the trailing 2 x 2 of BᵀB.
    double dm = d[hi - 1], dn = d[hi], em = e[hi - 1];
    double el = hi - 1 > lo ? e[hi - 2] : 0.0;
    double t11 = dm * dm + el * el, t12 = dm * em, t22 = dn * dn + em * em;
    double delta = 0.5 * (t11 - t22);
    double denom = delta + std::copysign(Pythag(delta, t12), delta);
    double mu = denom != 0.0 ? t22 - t12 * t12 / denom : t22;

    double y = d[lo] * d[lo] - mu;
    double z = d[lo] * e[lo];
    for (uint32_t k = lo; k < hi; ++k) {
      // Right rotation of columns k, k+1.
      GivensRotation(y, z, &c, &s);
      if (k > lo) e[k - 1] = Pythag(y, z);
      double bkk = c * d[k] + s * e[k];
      double bk1 = -s * d[k] + c * e[k];
      double b1k = s * d[k + 1];
      double b11 = c * d[k + 1];
      RotateRows(V, k, k + 1, c, s);
      // Left rotation of rows k, k+1 removes the bulge below the diagonal.
      GivensRotation(bkk, b1k, &c, &s);
      d[k] = Pythag(bkk, b1k);
      e[k] = c * bk1 + s * b11;
      d[k + 1] = -s * bk1 + c * b11;
      double bulge = 0.0;
      if (k + 1 < hi) {
        bulge = s * e[k + 1];
        e[k + 1] = c * e[k + 1];
      }
      RotateRows(U, k, k + 1, c, s);
      y = e[k];
      z = bulge;
    }
  }

  for (uint32_t i = 0; i < n; ++i) {
    if (d[i] < 0.0) {
      d[i] = -d[i];
      if (U) ScaleArray((*U)[i], -1.0, (*U)[i], static_cast<int>(U->GetCols()));
    }
  }
  // Decreasing order; the rows of U and V follow their values.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    uint32_t best = i;
    for (uint32_t j = i + 1; j < n; ++j)
      if (d[j] > d[best]) best = j;
    if (best == i) continue;
    std::swap(d[i], d[best]);
    if (U) std::swap_ranges((*U)[i], (*U)[i] + U->GetCols(), (*U)[best]);
    if (V) std::swap_ranges((*V)[i], (*V)[i] + V->GetCols(), (*V)[best]);
  }
  return true;
}

// Full SVD into work records; false on failure (nothing of the caller's
// touched).
bool ComputeSvd(const CNumMatrix& A, CNumMatrix* U, CNumMatrix* V, CNumVector* w) {
  uint32_t m = A.GetRows(), n = A.GetCols();
  uint32_t k = std::min(m, n);
  CNumMatrix work;
  int before = NumErrorFlag;
  NumErrorFlag = 0;
  bool tall = m >= n;
  if (tall) {
    CNumMatrix::Copy(&work, &A);
  } else {
    CNumMatrix::Transpose(&A, &work);
  }
  if (U) {
    CNumMatrix::Resize(U, m, m);
    CNumMatrix::SetIdentity(U);
  }
  if (V) {
    CNumMatrix::Resize(V, n, n);
    CNumMatrix::SetIdentity(V);
  }
  CNumVector::Resize(w, k);
  bool ok = NumErrorFlag == 0;
  NumErrorFlag = before;
  if (!ok) return false;
  return tall ? TallSvd(work, U, V, w->GetData()) : TallSvd(work, V, U, w->GetData());
}

}  // namespace

int CNumMatrix::SVD(const CNumMatrix* A, CNumMatrix* U, CNumMatrix* V, CNumVector* w) {
  if (!A || !w) return Fail();
  uint32_t m = A->m_rows, n = A->m_cols;
  if (U && (U->m_rows != m || U->m_cols != m)) return Fail();
  if (V && (V->m_rows != n || V->m_cols != n)) return Fail();
  if (!AllFinite(*A)) return Fail();  // could never converge
  CNumMatrix u, v;
  CNumVector values;
  if (!ComputeSvd(*A, U ? &u : nullptr, V ? &v : nullptr, &values)) return Fail();
  if (U) Copy(U, &u);
  if (V) Copy(V, &v);
  return CNumVector::Copy(w, &values);
}

int CNumMatrix::PseudoInverse(const CNumMatrix* A, CNumMatrix* B) {
  if (!A || !B || !AllFinite(*A)) return Fail();
  uint32_t m = A->m_rows, n = A->m_cols, k = std::min(m, n);
  CNumMatrix u, v, result;
  CNumVector w;
  if (!ComputeSvd(*A, &u, &v, &w)) return Fail();
  // Without a cut-off a rank-deficient A would give huge or non-finite
  // entries in place of its pseudo-inverse.
  double tolerance = k ? std::max(m, n) * DBL_EPSILON * w[0] : 0.0;
  Resize(&result, n, m);
  if (result.m_rows != n || result.m_cols != m) return 1;
  SetZero(&result);
  for (uint32_t l = 0; l < k; ++l) {
    if (!(w[l] > tolerance)) continue;
    double inv = 1.0 / w[l];
    for (uint32_t i = 0; i < n; ++i) AddScaled(result[i], u[l], v[l][i] * inv, static_cast<int>(m));
  }
  return Copy(B, &result);
}

// ---------------------------------------------------------------- eigen

namespace {

// The same 15-bit generator as the process-wide one, but private to each
// Eigen call: results do not depend on what ran before, and the caller's
// random sequence is not advanced.
class StartVectorGenerator {
 public:
  double Next() {
    m_state = m_state * 214013u + 2531011u;
    return static_cast<double>((m_state >> 16) & 0x7FFF) / 32767.0 - 0.5;
  }

 private:
  uint32_t m_state = 1;
};

// Eigenvalues of the upper Hessenberg matrix H (destroyed) into re/im;
// false when the QR iteration does not converge.
bool HessenbergEigenvalues(CNumMatrix& H, double* re, double* im) {
  const int n = static_cast<int>(H.GetRows());
  double norm = MatrixNorm(H);
  const int maxIterations = 30 * std::max(10, n);
  int iterations = 0, sinceDeflation = 0;
  int hi = n - 1;
  while (hi >= 0) {
    int lo = hi;
    for (; lo > 0; --lo) {
      double s = std::fabs(H[lo - 1][lo - 1]) + std::fabs(H[lo][lo]);
      if (s == 0.0) s = norm;
      if (std::fabs(H[lo][lo - 1]) <= DBL_EPSILON * s) {
        H[lo][lo - 1] = 0.0;
        break;
      }
    }
    if (lo == hi) {
      re[hi] = H[hi][hi];
      im[hi] = 0.0;
      --hi;
      sinceDeflation = 0;
      continue;
    }
    if (lo == hi - 1) {
      double a = H[hi - 1][hi - 1], b = H[hi - 1][hi], c = H[hi][hi - 1], d = H[hi][hi];
      double p = 0.5 * (a - d), bc = b * c;
      double disc = p * p + bc;
      if (disc >= 0.0) {
        double z = p + std::copysign(std::sqrt(disc), p);
        re[hi - 1] = d + z;
        re[hi] = z != 0.0 ? d - bc / z : d + z;
        im[hi - 1] = im[hi] = 0.0;
      } else {
        re[hi - 1] = re[hi] = d + p;
        im[hi - 1] = std::sqrt(-disc);
        im[hi] = -im[hi - 1];
      }
      hi -= 2;
      sinceDeflation = 0;
      continue;
    }
    if (++iterations > maxIterations) return false;
    ++sinceDeflation;

    // Francis double-shift step on the active block lo .. hi.
    double s, t;
    if (sinceDeflation % 10 == 0) {
      // An exceptional shift breaks the rare cycles of the standard one.
      double w = std::fabs(H[hi][hi - 1]) + std::fabs(H[hi - 1][hi - 2]);
      double h11 = 0.75 * w + H[hi][hi];
      s = 2.0 * h11;
      t = h11 * h11 + 0.4375 * w * w;
    } else {
      s = H[hi - 1][hi - 1] + H[hi][hi];
      t = H[hi - 1][hi - 1] * H[hi][hi] - H[hi - 1][hi] * H[hi][hi - 1];
    }
    double x = H[lo][lo] * H[lo][lo] + H[lo][lo + 1] * H[lo + 1][lo] - s * H[lo][lo] + t;
    double y = H[lo + 1][lo] * (H[lo][lo] + H[lo + 1][lo + 1] - s);
    double z = H[lo + 1][lo] * H[lo + 2][lo + 1];
    for (int k = lo; k <= hi - 1; ++k) {
      int len = k < hi - 1 ? 3 : 2;
      double vec[3] = {x, y, z}, v[3] = {0.0, 0.0, 0.0}, alpha = 0.0;
      if (Householder(vec, static_cast<uint32_t>(len), v, &alpha)) {
        int first = std::max(lo, k - 1);
        for (int j = first; j <= hi; ++j) {
          double dot = 0.0;
          for (int i = 0; i < len; ++i) dot += v[i] * H[k + i][j];
          for (int i = 0; i < len; ++i) H[k + i][j] -= 2.0 * dot * v[i];
        }
        int last = std::min(k + 3, hi);
        for (int i = lo; i <= last; ++i) {
          double dot = 0.0;
          for (int j = 0; j < len; ++j) dot += H[i][k + j] * v[j];
          for (int j = 0; j < len; ++j) H[i][k + j] -= 2.0 * dot * v[j];
        }
      }
      if (k > lo) {
        // The reflection has swept the bulge's column below the subdiagonal.
        for (int i = k + 1; i < k + len; ++i) H[i][k - 1] = 0.0;
      }
      x = H[k + 1][k];
      if (k + 2 <= hi) y = H[k + 2][k];
      if (k + 3 <= hi) z = H[k + 3][k];
    }
  }
  return true;
}

using Complex = std::complex<double>;

// Complex products written out: the library's operators also sort out
// infinities, at the price of a call per operation in these loops.
inline Complex Mul(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline Complex Reciprocal(Complex z) {
  double d = std::norm(z);
  return {z.real() / d, -z.imag() / d};
}

// Eigenvector of A for the eigenvalue lambda by inverse iteration, unit
// length, its largest element made real and positive.
bool InverseIteration(const CNumMatrix& A, Complex lambda, double normA, StartVectorGenerator& rng,
                      Complex* x) {
  const uint32_t n = A.GetRows();
  SmallBuffer<Complex, CNumMatrix::kInlineSize * CNumMatrix::kInlineSize> lu(std::size_t{n} * n);
  SmallBuffer<uint32_t, CNumMatrix::kInlineSize> pivot(n);
  if (!lu.Ok() || !pivot.Ok()) return false;
  auto at = [&](uint32_t r, uint32_t c) -> Complex& { return lu[std::size_t{r} * n + c]; };
  for (uint32_t r = 0; r < n; ++r)
    for (uint32_t c = 0; c < n; ++c) at(r, c) = Complex(A[r][c]) - (r == c ? lambda : Complex(0.0));

  // Gaussian elimination with partial pivoting; an exactly zero pivot (the
  // computed eigenvalue may be exact) is replaced by a tiny one, which keeps
  // the solve finite and points the result along the eigenvector. The
  // diagonal keeps the reciprocals of the pivots.
  const double tiny = DBL_EPSILON * (normA > 0.0 ? normA : 1.0);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t p = k;
    for (uint32_t r = k + 1; r < n; ++r)
      if (std::norm(at(r, k)) > std::norm(at(p, k))) p = r;
    pivot[k] = p;
    if (p != k)
      for (uint32_t c = 0; c < n; ++c) std::swap(at(k, c), at(p, c));
    if (std::norm(at(k, k)) < tiny * tiny) at(k, k) = tiny;
    at(k, k) = Reciprocal(at(k, k));
    for (uint32_t r = k + 1; r < n; ++r) {
      Complex f = Mul(at(r, k), at(k, k));
      at(r, k) = f;
      for (uint32_t c = k + 1; c < n; ++c) at(r, c) -= Mul(f, at(k, c));
    }
  }

  for (uint32_t i = 0; i < n; ++i) x[i] = rng.Next();
  for (int pass = 0; pass < 3; ++pass) {
    for (uint32_t k = 0; k < n; ++k) std::swap(x[k], x[pivot[k]]);
    for (uint32_t i = 1; i < n; ++i)
      for (uint32_t c = 0; c < i; ++c) x[i] -= Mul(at(i, c), x[c]);
    for (uint32_t i = n; i-- > 0;) {
      for (uint32_t c = i + 1; c < n; ++c) x[i] -= Mul(at(i, c), x[c]);
      x[i] = Mul(x[i], at(i, i));
    }
    double squares = 0.0;
    for (uint32_t i = 0; i < n; ++i) squares += std::norm(x[i]);
    double len = RootOfSquares(squares, [&] {
      double l = 0.0;
      for (uint32_t i = 0; i < n; ++i) l = std::hypot(l, std::abs(x[i]));
      return l;
    });
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    for (uint32_t i = 0; i < n; ++i) x[i] /= len;
  }
  uint32_t big = 0;
  for (uint32_t i = 1; i < n; ++i)
    if (std::norm(x[i]) > std::norm(x[big])) big = i;
  double size = std::abs(x[big]);
  Complex phase(x[big].real() / size, -x[big].imag() / size);
  for (uint32_t i = 0; i < n; ++i) x[i] = Mul(x[i], phase);
  x[big] = size;
  return true;
}

// The eigenvalues of the square, finite A into re/im: a copy reduced to
// upper Hessenberg form by Householder reflections (a similarity), then the
// QR iteration. Eigen and EigenValues share it and so give the same values.
// False on a failed allocation or when the iteration does not converge.
bool EigenvaluesOf(const CNumMatrix& A, CNumVector& re, CNumVector& im) {
  const uint32_t n = A.GetRows();
  CNumMatrix H;
  int before = NumErrorFlag;
  NumErrorFlag = 0;
  CNumMatrix::Copy(&H, &A);
  CNumVector::Resize(&re, n);
  CNumVector::Resize(&im, n);
  bool ok = NumErrorFlag == 0;
  NumErrorFlag = before;
  if (!ok) return false;

  SmallBuffer<double, CNumMatrix::kInlineSize> x(n), v(n);
  if (!x.Ok() || !v.Ok()) return false;
  for (uint32_t k = 0; k + 2 < n; ++k) {
    uint32_t len = n - k - 1;
    for (uint32_t i = 0; i < len; ++i) x[i] = H[k + 1 + i][k];
    double alpha = 0.0;
    if (!Householder(x.Data(), len, v.Data(), &alpha)) continue;
    for (uint32_t c = k; c < n; ++c) {
      double dot = 0.0;
      for (uint32_t i = 0; i < len; ++i) dot += v[i] * H[k + 1 + i][c];
      for (uint32_t i = 0; i < len; ++i) H[k + 1 + i][c] -= 2.0 * dot * v[i];
    }
    for (uint32_t r = 0; r < n; ++r) {
      double dot = 0.0;
      for (uint32_t i = 0; i < len; ++i) dot += H[r][k + 1 + i] * v[i];
      for (uint32_t i = 0; i < len; ++i) H[r][k + 1 + i] -= 2.0 * dot * v[i];
    }
    for (uint32_t i = k + 2; i < n; ++i) H[i][k] = 0.0;
  }
  return HessenbergEigenvalues(H, re.GetData(), im.GetData());
}

}  // namespace

int CNumMatrix::EigenValues(const CNumMatrix* A, NumComplexVector* values) {
  if (!A || !values || A->m_rows != A->m_cols || !AllFinite(*A)) return Fail();
  CNumVector re, im;
  if (!EigenvaluesOf(*A, re, im)) return Fail();
  CNumVector::Copy(&values->re, &re);
  return CNumVector::Copy(&values->im, &im);
}

int CNumMatrix::Eigen(const CNumMatrix* A, CNumMatrix* vectors, NumComplexVector* values) {
  if (!A || !vectors || !values || A->m_rows != A->m_cols || !AllFinite(*A)) return Fail();
  const uint32_t n = A->m_rows;
  CNumMatrix vecs;
  CNumVector re, im;
  if (!EigenvaluesOf(*A, re, im)) return Fail();
  int before = NumErrorFlag;
  NumErrorFlag = 0;
  Resize(&vecs, n, n);
  bool ok = NumErrorFlag == 0;
  NumErrorFlag = before;
  if (!ok) return Fail();

  double normA = MatrixNorm(*A);
  StartVectorGenerator rng;
  SmallBuffer<Complex, kInlineSize> vec(n);
  if (!vec.Ok()) return Fail();
  for (uint32_t j = 0; j < n; ++j) {
    if (!InverseIteration(*A, Complex(re[j], im[j]), normA, rng, vec.Data())) return Fail();
    if (im[j] != 0.0 && j + 1 < n) {
      for (uint32_t i = 0; i < n; ++i) {
        vecs[i][j] = vec[i].real();
        vecs[i][j + 1] = vec[i].imag();
      }
      ++j;  // the conjugate partner shares the two columns
    } else {
      for (uint32_t i = 0; i < n; ++i) vecs[i][j] = vec[i].real();
    }
  }

  Copy(vectors, &vecs);
  CNumVector::Copy(&values->re, &re);
  return CNumVector::Copy(&values->im, &im);
}
