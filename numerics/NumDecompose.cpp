// Singular value decomposition, pseudo-inverse and the general eigen-solver.
//
// The kernels work on plain row-major arrays that stay on the stack up to
// 6 x 6, so the 4 x 6 blocks and 4 x 4 matrices of polarimetry never touch
// the heap; a record is read once on entry and written once on success.
// The sizes polarimetry uses most are compiled as constants (WithSize,
// WithShape), so the short loops of a 4 x 4 unroll; every other size runs
// the same code with its size taken at run time.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <type_traits>
#include <utility>

#include "NumInternal.h"
#include "NumMatrix.h"

// Loops over the rows or columns of a matrix are unrolled: at the sizes of
// polarimetry their counting and branching would cost more than their
// arithmetic.
#define TRAVO_SMALL_LOOP _Pragma("GCC unroll 6")

using travo::NumComplexVector;
using travo::num::Fail;
using travo::num::Pythag;
using travo::num::RootOfSquares;
using travo::num::SmallBuffer;

namespace {

constexpr long kMaxSvdSweeps = 500000;
constexpr std::size_t kSmall = CNumMatrix::kInlineSize;
constexpr std::size_t kSmallElements = kSmall * kSmall;

template <int k>
using Size = std::integral_constant<int, k>;

// f(Size<n>) for n = 3 and 4, f(Size<0>) (size at run time) otherwise.
template <class F>
int WithSize(uint32_t n, F&& f) {
  switch (n) {
    case 3:
      return f(Size<3>{});
    case 4:
      return f(Size<4>{});
    default:
      return f(Size<0>{});
  }
}

// The same for the tall m x n matrices of the SVD: 6 x 4 (the transposed
// 4 x 6 block of six states) and 4 x 4 as constants.
template <class F>
int WithShape(uint32_t m, uint32_t n, F&& f) {
  if (m == 6 && n == 4) return f(Size<6>{}, Size<4>{});
  if (m == 4 && n == 4) return f(Size<4>{}, Size<4>{});
  return f(Size<0>{}, Size<0>{});
}

bool AllFinite(const CNumMatrix& a) {
  for (uint32_t i = 0; i < a.GetRows(); ++i)
    for (uint32_t j = 0; j < a.GetCols(); ++j)
      if (!std::isfinite(a[i][j])) return false;
  return true;
}

// Frobenius norm of the count values at x.
[[gnu::always_inline]] inline double ArrayNorm(const double* x, int count) {
  double squares = 0.0;
  TRAVO_SMALL_LOOP
  for (int i = 0; i < count; ++i) squares += x[i] * x[i];
  return RootOfSquares(squares, [&] {
    double norm = 0.0;
    for (int i = 0; i < count; ++i) norm = std::hypot(norm, x[i]);
    return norm;
  });
}

// A Householder reflector H = I - tau u uᵀ with u[0] = 1 and H x = beta e1,
// for the len elements of x (kLen when not 0); u may be x. False when x is
// already a multiple of e1 and needs no reflection. tau lies in [1, 2].
template <int kLen = 0>
[[gnu::always_inline]] inline bool MakeReflector(const double* x, int runtimeLen, double* u, double* tau,
                                                 double* beta) {
  const int len = kLen > 0 ? kLen : runtimeLen;
  const double x0 = x[0];
  double squares = 0.0;
  TRAVO_SMALL_LOOP
  for (int i = 1; i < len; ++i) squares += x[i] * x[i];
  double norm;
  if (squares > 1e-290 && squares < 1e300 && std::fabs(x0) < 1e150) {
    norm = std::sqrt(x0 * x0 + squares);
  } else {
    // Squares that overflow or lose their value to underflow.
    double below = 0.0;
    for (int i = 1; i < len; ++i) below = std::hypot(below, x[i]);
    if (below == 0.0) return false;
    norm = std::hypot(x0, below);
  }
  const double b = x0 > 0.0 ? -norm : norm;
  const double v0 = x0 - b;  // |x0| + norm: nothing cancels
  *tau = -v0 / b;
  *beta = b;
  u[0] = 1.0;
  if (norm > 1e-290 && norm < 1e290) {
    const double scale = 1.0 / v0;
    TRAVO_SMALL_LOOP
    for (int i = 1; i < len; ++i) u[i] = x[i] * scale;
  } else {
    for (int i = 1; i < len; ++i) u[i] = x[i] / v0;
  }
  return true;
}

// Rows first .. first + len - 1 of the row-major a (stride values a row)
// become H times those rows, for H = I - tau u uᵀ; columns from .. to - 1
// only.
[[gnu::always_inline]] inline void ReflectRows(double* a, int stride, int first, const double* u, int len, double tau,
                                               int from, int to) {
  double* rows = a + first * stride;
  TRAVO_SMALL_LOOP
  for (int c = from; c < to; ++c) {
    double dot = 0.0;
    TRAVO_SMALL_LOOP
    for (int i = 0; i < len; ++i) dot += u[i] * rows[i * stride + c];
    dot *= tau;
    TRAVO_SMALL_LOOP
    for (int i = 0; i < len; ++i) rows[i * stride + c] -= dot * u[i];
  }
}

// Columns first .. first + len - 1 of the rows from .. to - 1 of a become
// those columns times H.
[[gnu::always_inline]] inline void ReflectColumns(double* a, int stride, int first, const double* u, int len,
                                                  double tau, int from, int to) {
  TRAVO_SMALL_LOOP
  for (int r = from; r < to; ++r) {
    double* row = a + r * stride + first;
    double dot = 0.0;
    TRAVO_SMALL_LOOP
    for (int i = 0; i < len; ++i) dot += row[i] * u[i];
    dot *= tau;
    TRAVO_SMALL_LOOP
    for (int i = 0; i < len; ++i) row[i] -= dot * u[i];
  }
}

// c = a / r, s = b / r for r = sqrt(a² + b²), or c = 1, s = 0 when r is 0;
// returns r.
[[gnu::always_inline]] inline double Givens(double a, double b, double* c, double* s) {
  const double r = Pythag(a, b);
  if (r != 0.0) {
    *c = a / r;
    *s = b / r;
  } else {
    *c = 1.0;
    *s = 0.0;
  }
  return r;
}

// Rows i and j of the row-major a (cols wide) become c row_i + s row_j and
// -s row_i + c row_j.
[[gnu::always_inline]] inline void RotateRows(double* a, int cols, int i, int j, double c, double s) {
  if (!a) return;
  double* x = a + i * cols;
  double* y = a + j * cols;
  TRAVO_SMALL_LOOP
  for (int k = 0; k < cols; ++k) {
    const double p = x[k], q = y[k];
    x[k] = c * p + s * q;
    y[k] = -s * p + c * q;
  }
}

void SetIdentity(double* a, int n) {
  std::fill_n(a, n * n, 0.0);
  TRAVO_SMALL_LOOP
  for (int i = 0; i < n; ++i) a[i * n + i] = 1.0;
}

// SVD of the tall work matrix W (m x n, m >= n, row-major; kM x kN when
// not 0) into d (n values); U (m x m) and V (n x n), when given, collect
// the rows of the left and right transformations, so that the input equals
// Uᵀ diag(d) V. W is destroyed. False when the sweeps do not converge.
template <int kM, int kN>
bool TallSvd(double* W, int runtimeM, int runtimeN, double* U, double* V, double* d) {
  const int m = kM > 0 ? kM : runtimeM;
  const int n = kN > 0 ? kN : runtimeN;
  if (n == 0) return true;
  SmallBuffer<double, kSmall> e(n), u(m);
  if (!e.Ok() || !u.Ok()) return false;
  if (U) SetIdentity(U, m);
  if (V) SetIdentity(V, n);
  e[n - 1] = 0.0;

  // Householder bidiagonalisation: W = (left reflections) B (right ones).
  // Only the loops inside a step are unrolled: a step is two whole
  // reflections, which no compiler copies six times.
  for (int k = 0; k < n; ++k) {
    const int rowsBelow = m - k;
    TRAVO_SMALL_LOOP
    for (int i = 0; i < rowsBelow; ++i) u[i] = W[(k + i) * n + k];
    double tau = 0.0, beta = 0.0;
    if (MakeReflector(u.Data(), rowsBelow, u.Data(), &tau, &beta)) {
      ReflectRows(W, n, k, u.Data(), rowsBelow, tau, k + 1, n);
      if (U) ReflectRows(U, m, k, u.Data(), rowsBelow, tau, 0, m);
      d[k] = beta;
    } else {
      d[k] = W[k * n + k];
    }
    if (k + 1 < n) {
      const int colsRight = n - k - 1;
      const double* row = W + k * n + k + 1;
      TRAVO_SMALL_LOOP
      for (int i = 0; i < colsRight; ++i) u[i] = row[i];
      if (MakeReflector(u.Data(), colsRight, u.Data(), &tau, &beta)) {
        ReflectColumns(W, n, k + 1, u.Data(), colsRight, tau, k + 1, m);
        if (V) ReflectRows(V, n, k + 1, u.Data(), colsRight, tau, 0, n);
        e[k] = beta;
      } else {
        e[k] = row[0];
      }
    }
  }

  double norm = 0.0;
  TRAVO_SMALL_LOOP
  for (int i = 0; i < n; ++i) norm = std::max(norm, std::fabs(d[i]) + std::fabs(e[i]));

  // Implicit-shift QR sweeps on the bidiagonal (d, e).
  for (long sweeps = 0;;) {
    TRAVO_SMALL_LOOP
    for (int i = 0; i + 1 < n; ++i)
      if (std::fabs(e[i]) < DBL_EPSILON * (std::fabs(d[i]) + std::fabs(d[i + 1]))) e[i] = 0.0;
    TRAVO_SMALL_LOOP
    for (int i = 0; i < n; ++i)
      if (std::fabs(d[i]) < DBL_EPSILON * norm) d[i] = 0.0;

    int hi = n - 1;
    while (hi > 0 && e[hi - 1] == 0.0) --hi;
    if (hi == 0) break;
    int lo = hi - 1;
    while (lo > 0 && e[lo - 1] != 0.0) --lo;
    if (++sweeps > kMaxSvdSweeps) return false;

    int zero = lo;
    while (zero < hi && d[zero] != 0.0) ++zero;
    double c, s;
    if (zero < hi) {
      // A zero diagonal inside the block: rotate its row's off-diagonal away
      // to the right with left rotations, which splits the block.
      double f = e[zero];
      e[zero] = 0.0;
      TRAVO_SMALL_LOOP
      for (int j = zero + 1; j <= hi; ++j) {
        d[j] = Givens(d[j], f, &c, &s);
        if (j < hi) {
          f = -s * e[j];
          e[j] = c * e[j];
        }
        RotateRows(U, m, j, zero, c, s);
      }
      continue;
    }
    if (d[hi] == 0.0) {
      // A zero last diagonal: chase its column upwards with right rotations.
      double f = e[hi - 1];
      e[hi - 1] = 0.0;
      for (int k = hi; k-- > lo;) {
        d[k] = Givens(d[k], f, &c, &s);
        if (k > lo) {
          f = -s * e[k - 1];
          e[k - 1] = c * e[k - 1];
        }
        RotateRows(V, n, k, hi, c, s);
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
    TRAVO_SMALL_LOOP
    for (int k = lo; k < hi; ++k) {
      // Right rotation of columns k, k+1.
      const double r = Givens(y, z, &c, &s);
      if (k > lo) e[k - 1] = r;
      double bkk = c * d[k] + s * e[k];
      double bk1 = -s * d[k] + c * e[k];
      double b1k = s * d[k + 1];
      double b11 = c * d[k + 1];
      RotateRows(V, n, k, k + 1, c, s);
      // Left rotation of rows k, k+1 removes the bulge below the diagonal.
      d[k] = Givens(bkk, b1k, &c, &s);
      e[k] = c * bk1 + s * b11;
      d[k + 1] = -s * bk1 + c * b11;
      double bulge = 0.0;
      if (k + 1 < hi) {
        bulge = s * e[k + 1];
        e[k + 1] = c * e[k + 1];
      }
      RotateRows(U, m, k, k + 1, c, s);
      y = e[k];
      z = bulge;
    }
  }

  TRAVO_SMALL_LOOP
  for (int i = 0; i < n; ++i) {
    if (d[i] < 0.0) {
      d[i] = -d[i];
      if (U) {
        TRAVO_SMALL_LOOP
        for (int c = 0; c < m; ++c) U[i * m + c] = -U[i * m + c];
      }
    }
  }
  // Decreasing order; the rows of U and V follow their values.
  TRAVO_SMALL_LOOP
  for (int i = 0; i + 1 < n; ++i) {
    int best = i;
    TRAVO_SMALL_LOOP
    for (int j = i + 1; j < n; ++j)
      if (d[j] > d[best]) best = j;
    if (best == i) continue;
    std::swap(d[i], d[best]);
    if (U) std::swap_ranges(U + i * m, U + (i + 1) * m, U + best * m);
    if (V) std::swap_ranges(V + i * n, V + (i + 1) * n, V + best * n);
  }
  return true;
}

// The SVD of the finite A: U (m x m) and V (n x n) into the row-major u and
// v when they are not null, the min(m, n) values into w. False on a failed
// allocation or when the sweeps do not converge.
bool ComputeSvd(const CNumMatrix& A, double* u, double* v, double* w) {
  const uint32_t m = A.GetRows(), n = A.GetCols();
  // The square factors obey the same size cap as a record.
  if (uint64_t{m} * m > travo::num::kMaxElements || uint64_t{n} * n > travo::num::kMaxElements) return false;
  // A wide A is decomposed as its transpose, with U and V changing roles.
  const bool tall = m >= n;
  const uint32_t rows = tall ? m : n, cols = tall ? n : m;
  SmallBuffer<double, kSmallElements> work(std::size_t{rows} * cols);
  if (!work.Ok()) return false;
  for (uint32_t i = 0; i < m; ++i)
    for (uint32_t j = 0; j < n; ++j) work[tall ? i * cols + j : j * cols + i] = A[i][j];
  double* left = tall ? u : v;
  double* right = tall ? v : u;
  return WithShape(rows, cols, [&](auto kM, auto kN) {
    return TallSvd<decltype(kM)::value, decltype(kN)::value>(work.Data(), static_cast<int>(rows),
                                                             static_cast<int>(cols), left, right, w);
  });
}

// Copies the row-major values into m, which already has their sizes.
void CopyOut(const double* values, CNumMatrix* m) {
  for (uint32_t i = 0; i < m->GetRows(); ++i)
    std::memcpy((*m)[i], values + std::size_t{i} * m->GetCols(), sizeof(double) * m->GetCols());
}

// Resizes m (or v) and tells whether that worked, leaving the caller's
// flag as it was.
bool Sized(CNumMatrix* m, uint32_t rows, uint32_t cols) {
  int before = NumErrorFlag;
  NumErrorFlag = 0;
  CNumMatrix::Resize(m, rows, cols);
  bool ok = NumErrorFlag == 0;
  NumErrorFlag = before;
  return ok;
}
bool Sized(CNumVector* v, uint32_t n) {
  int before = NumErrorFlag;
  NumErrorFlag = 0;
  CNumVector::Resize(v, n);
  bool ok = NumErrorFlag == 0;
  NumErrorFlag = before;
  return ok;
}

}  // namespace

int CNumMatrix::SVD(const CNumMatrix* A, CNumMatrix* U, CNumMatrix* V, CNumVector* w) {
  if (!A || !w) return Fail();
  uint32_t m = A->m_rows, n = A->m_cols, k = std::min(m, n);
  if (U && (U->m_rows != m || U->m_cols != m)) return Fail();
  if (V && (V->m_rows != n || V->m_cols != n)) return Fail();
  if (!AllFinite(*A)) return Fail();  // could never converge
  SmallBuffer<double, kSmallElements> u(U ? std::size_t{m} * m : 0), v(V ? std::size_t{n} * n : 0);
  SmallBuffer<double, kSmall> values(k);
  if (!u.Ok() || !v.Ok() || !values.Ok()) return Fail();
  if (!ComputeSvd(*A, U ? u.Data() : nullptr, V ? v.Data() : nullptr, values.Data())) return Fail();
  if (!Sized(w, k)) return Fail();
  std::copy_n(values.Data(), k, w->GetData());
  if (U) CopyOut(u.Data(), U);
  if (V) CopyOut(v.Data(), V);
  return NumErrorFlag;
}

int CNumMatrix::PseudoInverse(const CNumMatrix* A, CNumMatrix* B) {
  if (!A || !B || !AllFinite(*A)) return Fail();
  uint32_t m = A->m_rows, n = A->m_cols, k = std::min(m, n);
  SmallBuffer<double, kSmallElements> u(std::size_t{m} * m), v(std::size_t{n} * n), result(std::size_t{n} * m);
  SmallBuffer<double, kSmall> w(k);
  if (!u.Ok() || !v.Ok() || !result.Ok() || !w.Ok()) return Fail();
  if (!ComputeSvd(*A, u.Data(), v.Data(), w.Data())) return Fail();
  // Without a cut-off a rank-deficient A would give huge or non-finite
  // entries in place of its pseudo-inverse.
  double tolerance = k ? std::max(m, n) * DBL_EPSILON * w[0] : 0.0;
  std::fill_n(result.Data(), std::size_t{n} * m, 0.0);
  for (uint32_t l = 0; l < k; ++l) {
    if (!(w[l] > tolerance)) continue;
    const double inv = 1.0 / w[l];
    const double* ul = u.Data() + std::size_t{l} * m;
    const double* vl = v.Data() + std::size_t{l} * n;
    for (uint32_t i = 0; i < n; ++i) {
      const double f = vl[i] * inv;
      double* row = result.Data() + std::size_t{i} * m;
      for (uint32_t j = 0; j < m; ++j) row[j] += f * ul[j];
    }
  }
  if (!Sized(B, n, m)) return Fail();
  CopyOut(result.Data(), B);
  return NumErrorFlag;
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

// Reduces the row-major n x n h to upper Hessenberg form by Householder
// reflections (a similarity, so the eigenvalues stay); false when memory
// runs out.
template <int kN>
bool ReduceToHessenberg(double* h, int runtimeN) {
  const int n = kN > 0 ? kN : runtimeN;
  SmallBuffer<double, kSmall> x(n);
  if (!x.Ok()) return false;
  TRAVO_SMALL_LOOP
  for (int k = 0; k + 2 < n; ++k) {
    const int len = n - k - 1;
    TRAVO_SMALL_LOOP
    for (int i = 0; i < len; ++i) x[i] = h[(k + 1 + i) * n + k];
    double tau = 0.0, beta = 0.0;
    if (!MakeReflector(x.Data(), len, x.Data(), &tau, &beta)) continue;
    ReflectRows(h, n, k + 1, x.Data(), len, tau, k + 1, n);
    h[(k + 1) * n + k] = beta;
    TRAVO_SMALL_LOOP
    for (int i = k + 2; i < n; ++i) h[i * n + k] = 0.0;
    ReflectColumns(h, n, k + 1, x.Data(), len, tau, 0, n);
  }
  return true;
}

// Eigenvalues of the row-major upper Hessenberg n x n h (destroyed) into
// re/im by Francis double-shift QR steps on the active block, which
// deflate a 1 x 1 or 2 x 2 block at its lower end as soon as its
// subdiagonal is negligible. False when the iteration does not converge.
template <int kN>
bool HessenbergEigenvalues(double* h, int runtimeN, double* re, double* im) {
  const int n = kN > 0 ? kN : runtimeN;
  auto H = [&](int r, int c) -> double& { return h[r * n + c]; };
  const double norm = ArrayNorm(h, n * n);
  const int maxIterations = 30 * std::max(10, n);
  int iterations = 0, sinceDeflation = 0;
  int hi = n - 1;
  while (hi >= 0) {
    int lo = hi;
    for (; lo > 0; --lo) {
      double s = std::fabs(H(lo - 1, lo - 1)) + std::fabs(H(lo, lo));
      if (s == 0.0) s = norm;
      if (std::fabs(H(lo, lo - 1)) <= DBL_EPSILON * s) {
        H(lo, lo - 1) = 0.0;
        break;
      }
    }
    if (lo == hi) {
      re[hi] = H(hi, hi);
      im[hi] = 0.0;
      --hi;
      sinceDeflation = 0;
      continue;
    }
    if (lo == hi - 1) {
      double a = H(hi - 1, hi - 1), b = H(hi - 1, hi), c = H(hi, hi - 1), d = H(hi, hi);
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
      double w = std::fabs(H(hi, hi - 1)) + std::fabs(H(hi - 1, hi - 2));
      double h11 = 0.75 * w + H(hi, hi);
      s = 2.0 * h11;
      t = h11 * h11 + 0.4375 * w * w;
    } else {
      s = H(hi - 1, hi - 1) + H(hi, hi);
      t = H(hi - 1, hi - 1) * H(hi, hi) - H(hi - 1, hi) * H(hi, hi - 1);
    }
    double x = H(lo, lo) * H(lo, lo) + H(lo, lo + 1) * H(lo + 1, lo) - s * H(lo, lo) + t;
    double y = H(lo + 1, lo) * (H(lo, lo) + H(lo + 1, lo + 1) - s);
    double z = H(lo + 1, lo) * H(lo + 2, lo + 1);
    TRAVO_SMALL_LOOP
    for (int k = lo; k < hi; ++k) {
      double u[3] = {x, y, z}, tau = 0.0, beta = 0.0;
      if (k + 1 < hi) {
        // A reflection of rows k .. k + 2 from the left and of the same
        // columns from the right chases the bulge one row down.
        if (MakeReflector<3>(u, 3, u, &tau, &beta)) {
          if (k > lo) {
            H(k, k - 1) = beta;
            H(k + 1, k - 1) = H(k + 2, k - 1) = 0.0;
          }
          const double u1 = u[1], u2 = u[2];
          TRAVO_SMALL_LOOP
          for (int j = k; j <= hi; ++j) {
            const double q = (H(k, j) + u1 * H(k + 1, j) + u2 * H(k + 2, j)) * tau;
            H(k, j) -= q;
            H(k + 1, j) -= q * u1;
            H(k + 2, j) -= q * u2;
          }
          const int last = std::min(k + 3, hi);
          TRAVO_SMALL_LOOP
          for (int i = lo; i <= last; ++i) {
            const double q = (H(i, k) + H(i, k + 1) * u1 + H(i, k + 2) * u2) * tau;
            H(i, k) -= q;
            H(i, k + 1) -= q * u1;
            H(i, k + 2) -= q * u2;
          }
        }
      } else if (MakeReflector<2>(u, 2, u, &tau, &beta)) {
        // The last step: rows and columns hi - 1 and hi.
        if (k > lo) {
          H(k, k - 1) = beta;
          H(k + 1, k - 1) = 0.0;
        }
        const double u1 = u[1];
        TRAVO_SMALL_LOOP
        for (int j = k; j <= hi; ++j) {
          const double q = (H(k, j) + u1 * H(k + 1, j)) * tau;
          H(k, j) -= q;
          H(k + 1, j) -= q * u1;
        }
        TRAVO_SMALL_LOOP
        for (int i = lo; i <= hi; ++i) {
          const double q = (H(i, k) + H(i, k + 1) * u1) * tau;
          H(i, k) -= q;
          H(i, k + 1) -= q * u1;
        }
      }
      x = H(k + 1, k);
      if (k + 2 <= hi) y = H(k + 2, k);
      if (k + 3 <= hi) z = H(k + 3, k);
    }
  }
  return true;
}

// The square A (n x n; kN when not 0) into the row-major a.
template <int kN>
void CopyIn(const CNumMatrix& A, double* a) {
  const int n = kN > 0 ? kN : static_cast<int>(A.GetRows());
  for (int i = 0; i < n; ++i) {
    const double* row = A[static_cast<uint32_t>(i)];
    TRAVO_SMALL_LOOP
    for (int j = 0; j < n; ++j) a[i * n + j] = row[j];
  }
}

// The eigenvalues of the finite square A into re/im: a copy reduced to
// upper Hessenberg form, then the QR iteration. Eigen and EigenValues share
// it and so give the same values. False on a failed allocation or when the
// iteration does not converge.
template <int kN>
bool EigenvaluesOf(const CNumMatrix& A, double* re, double* im) {
  const int n = kN > 0 ? kN : static_cast<int>(A.GetRows());
  SmallBuffer<double, kSmallElements> h(std::size_t(n) * n);
  if (!h.Ok()) return false;
  CopyIn<kN>(A, h.Data());
  return ReduceToHessenberg<kN>(h.Data(), n) && HessenbergEigenvalues<kN>(h.Data(), n, re, im);
}

using Complex = std::complex<double>;

// Complex products written out: the library's operators also sort out
// infinities, at the price of a call per operation in these loops.
[[gnu::always_inline]] inline Complex Mul(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
[[gnu::always_inline]] inline Complex Reciprocal(Complex z) {
  double d = std::norm(z);
  return {z.real() / d, -z.imag() / d};
}

// Eigenvector x of the row-major n x n a for the eigenvalue lambda by
// inverse iteration, unit length, its largest element made real and
// positive. T is double for a real eigenvalue (the complex form with every
// imaginary part zero, at a quarter of the work) and Complex otherwise.
template <int kN, class T>
bool InverseIteration(const double* a, int runtimeN, T lambda, double normA, StartVectorGenerator& rng, T* x) {
  const int n = kN > 0 ? kN : runtimeN;
  SmallBuffer<T, kSmallElements> lu(std::size_t(n) * n);
  SmallBuffer<int, kSmall> pivot(n);
  if (!lu.Ok() || !pivot.Ok()) return false;
  auto at = [&](int r, int c) -> T& { return lu[std::size_t(r * n + c)]; };
  auto magnitude2 = [](T v) { return std::norm(v); };
  auto times = [](T p, T q) {
    if constexpr (std::is_same_v<T, double>)
      return p * q;
    else
      return Mul(p, q);
  };
  TRAVO_SMALL_LOOP
  for (int i = 0; i < n * n; ++i) lu[std::size_t(i)] = T(a[i]);
  TRAVO_SMALL_LOOP
  for (int i = 0; i < n; ++i) at(i, i) -= lambda;

  // Gaussian elimination with partial pivoting; an exactly zero pivot (the
  // computed eigenvalue may be exact) is replaced by a tiny one, which keeps
  // the solve finite and points the result along the eigenvector. The
  // diagonal keeps the reciprocals of the pivots.
  const double tiny = DBL_EPSILON * (normA > 0.0 ? normA : 1.0);
  TRAVO_SMALL_LOOP
  for (int k = 0; k < n; ++k) {
    int p = k;
    TRAVO_SMALL_LOOP
    for (int r = k + 1; r < n; ++r)
      if (magnitude2(at(r, k)) > magnitude2(at(p, k))) p = r;
    pivot[k] = p;
    if (p != k) {
      TRAVO_SMALL_LOOP
      for (int c = 0; c < n; ++c) std::swap(at(k, c), at(p, c));
    }
    if (magnitude2(at(k, k)) < tiny * tiny) at(k, k) = tiny;
    if constexpr (std::is_same_v<T, double>)
      at(k, k) = 1.0 / at(k, k);
    else
      at(k, k) = Reciprocal(at(k, k));
    TRAVO_SMALL_LOOP
    for (int r = k + 1; r < n; ++r) {
      const T f = times(at(r, k), at(k, k));
      at(r, k) = f;
      TRAVO_SMALL_LOOP
      for (int c = k + 1; c < n; ++c) at(r, c) -= times(f, at(k, c));
    }
  }

  TRAVO_SMALL_LOOP
  for (int i = 0; i < n; ++i) x[i] = rng.Next();
  for (int pass = 0; pass < 3; ++pass) {
    TRAVO_SMALL_LOOP
    for (int k = 0; k < n; ++k) std::swap(x[k], x[pivot[k]]);
    TRAVO_SMALL_LOOP
    for (int i = 1; i < n; ++i) {
      TRAVO_SMALL_LOOP
      for (int c = 0; c < i; ++c) x[i] -= times(at(i, c), x[c]);
    }
    for (int i = n; i-- > 0;) {
      TRAVO_SMALL_LOOP
      for (int c = i + 1; c < n; ++c) x[i] -= times(at(i, c), x[c]);
      x[i] = times(x[i], at(i, i));
    }
    double squares = 0.0;
    TRAVO_SMALL_LOOP
    for (int i = 0; i < n; ++i) squares += magnitude2(x[i]);
    double len = RootOfSquares(squares, [&] {
      double l = 0.0;
      for (int i = 0; i < n; ++i) l = std::hypot(l, std::abs(x[i]));
      return l;
    });
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    TRAVO_SMALL_LOOP
    for (int i = 0; i < n; ++i) x[i] /= len;
  }
  int big = 0;
  TRAVO_SMALL_LOOP
  for (int i = 1; i < n; ++i)
    if (magnitude2(x[i]) > magnitude2(x[big])) big = i;
  if constexpr (std::is_same_v<T, double>) {
    if (x[big] < 0.0) {
      TRAVO_SMALL_LOOP
      for (int i = 0; i < n; ++i) x[i] = -x[i];
    }
  } else {
    double size = std::abs(x[big]);
    Complex phase(x[big].real() / size, -x[big].imag() / size);
    TRAVO_SMALL_LOOP
    for (int i = 0; i < n; ++i) x[i] = Mul(x[i], phase);
    x[big] = size;
  }
  return true;
}

// Writes the n values into both parts of values; false (values as they
// were) when they cannot be sized.
bool StoreValues(const double* re, const double* im, uint32_t n, NumComplexVector* values) {
  if (!Sized(&values->re, n) || !Sized(&values->im, n)) return false;
  std::copy_n(re, n, values->re.GetData());
  std::copy_n(im, n, values->im.GetData());
  return true;
}

template <int kN>
int EigenValuesKernel(const CNumMatrix& A, NumComplexVector* values) {
  const int n = kN > 0 ? kN : static_cast<int>(A.GetRows());
  SmallBuffer<double, kSmall> re(n), im(n);
  if (!re.Ok() || !im.Ok()) return Fail();
  if (!EigenvaluesOf<kN>(A, re.Data(), im.Data())) return Fail();
  if (!StoreValues(re.Data(), im.Data(), n, values)) return Fail();
  return NumErrorFlag;
}

template <int kN>
int EigenKernel(const CNumMatrix& A, CNumMatrix* vectors, NumComplexVector* values) {
  const int n = kN > 0 ? kN : static_cast<int>(A.GetRows());
  SmallBuffer<double, kSmallElements> a(std::size_t(n) * n), vecs(std::size_t(n) * n);
  SmallBuffer<double, kSmall> re(n), im(n), real(n);
  SmallBuffer<Complex, kSmall> complex(n);
  if (!a.Ok() || !vecs.Ok() || !re.Ok() || !im.Ok() || !real.Ok() || !complex.Ok()) return Fail();
  CopyIn<kN>(A, a.Data());
  if (!EigenvaluesOf<kN>(A, re.Data(), im.Data())) return Fail();

  const double normA = ArrayNorm(a.Data(), n * n);
  StartVectorGenerator rng;
  for (int j = 0; j < n; ++j) {
    if (im[j] == 0.0) {
      if (!InverseIteration<kN>(a.Data(), n, re[j], normA, rng, real.Data())) return Fail();
      TRAVO_SMALL_LOOP
      for (int i = 0; i < n; ++i) vecs[i * n + j] = real[i];
      continue;
    }
    if (!InverseIteration<kN>(a.Data(), n, Complex(re[j], im[j]), normA, rng, complex.Data())) return Fail();
    TRAVO_SMALL_LOOP
    for (int i = 0; i < n; ++i) vecs[i * n + j] = complex[i].real();
    if (j + 1 < n) {
      TRAVO_SMALL_LOOP
      for (int i = 0; i < n; ++i) vecs[i * n + j + 1] = complex[i].imag();
      ++j;  // the conjugate partner shares the two columns
    }
  }

  if (!Sized(vectors, n, n) || !StoreValues(re.Data(), im.Data(), n, values)) return Fail();
  CopyOut(vecs.Data(), vectors);
  return NumErrorFlag;
}

}  // namespace

int CNumMatrix::EigenValues(const CNumMatrix* A, NumComplexVector* values) {
  if (!A || !values || A->m_rows != A->m_cols || !AllFinite(*A)) return Fail();
  return WithSize(A->m_rows, [&](auto n) { return EigenValuesKernel<decltype(n)::value>(*A, values); });
}

int CNumMatrix::Eigen(const CNumMatrix* A, CNumMatrix* vectors, NumComplexVector* values) {
  if (!A || !vectors || !values || A->m_rows != A->m_cols || !AllFinite(*A)) return Fail();
  return WithSize(A->m_rows, [&](auto n) { return EigenKernel<decltype(n)::value>(*A, vectors, values); });
}
