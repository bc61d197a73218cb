#include "NumMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "NumInternal.h"

thread_local int NumErrorFlag = 0;

using travo::NumComplexMatrix;
using travo::NumComplexVector;
using travo::NumPermutation;
using travo::num::Fail;
using travo::num::SmallBuffer;

using travo::num::kMaxElements;

// ---------------------------------------------------------------- CNumVector

void CNumVector::Init(CNumVector* v) {
  v->m_length = 0;
  v->m_data = v->m_inline;
  v->m_ownsHeap = 0;
}

void CNumVector::Free(CNumVector* v) {
  if (v->m_ownsHeap) std::free(v->m_data);
  Init(v);
}

int CNumVector::Resize(CNumVector* v, uint32_t n) {
  if (!v) return Fail();
  if (n > v->m_length) {
    if (n > kInlineLength) {
      if (n > kMaxElements) return Fail();
      auto* block = static_cast<double*>(std::malloc(sizeof(double) * n));
      if (!block) return Fail();
      if (v->m_ownsHeap) std::free(v->m_data);
      v->m_data = block;
      v->m_ownsHeap = 1;
    } else {
      if (v->m_ownsHeap) std::free(v->m_data);
      v->m_data = v->m_inline;
      v->m_ownsHeap = 0;
    }
  }
  v->m_length = n;
  return NumErrorFlag;
}

int CNumVector::Copy(CNumVector* dst, const CNumVector* src) {
  if (!dst || !src) return Fail();
  if (dst == src) return NumErrorFlag;
  if (Resize(dst, src->m_length) && dst->m_length != src->m_length) return 1;
  std::memcpy(dst->m_data, src->m_data, sizeof(double) * src->m_length);
  return NumErrorFlag;
}

int CNumVector::SetZero(CNumVector* v) {
  if (!v) return Fail();
  std::fill(v->m_data, v->m_data + v->m_length, 0.0);
  return NumErrorFlag;
}

// ---------------------------------------------------------------- CNumMatrix

void CNumMatrix::Init(CNumMatrix* m) {
  m->m_rows = 0;
  m->m_cols = 0;
  m->m_ownsHeap = 0;
  for (uint32_t i = 0; i < kInlineSize; ++i) m->m_inlineRows[i] = m->m_inlineData + i * kInlineSize;
  m->m_rowTable = m->m_inlineRows;
}

void CNumMatrix::Free(CNumMatrix* m) {
  if (m->m_ownsHeap) std::free(m->m_rowTable);
  Init(m);
}

int CNumMatrix::Resize(CNumMatrix* m, uint32_t rows, uint32_t cols) {
  if (!m) return Fail();
  if (rows > m->m_rows || cols > m->m_cols) {
    if (rows > kInlineSize || cols > kInlineSize) {
      uint64_t elements = uint64_t{rows} * cols;
      if (elements > kMaxElements || rows > kMaxElements) return Fail();
      std::size_t bytes = sizeof(double*) * rows + sizeof(double) * elements;
      auto* block = static_cast<double**>(std::malloc(bytes ? bytes : 1));
      if (!block) return Fail();
      if (m->m_ownsHeap) std::free(m->m_rowTable);
      auto* data = reinterpret_cast<double*>(block + rows);
      for (uint32_t i = 0; i < rows; ++i) block[i] = data + std::size_t{i} * cols;
      m->m_rowTable = block;
      m->m_ownsHeap = 1;
    } else {
      if (m->m_ownsHeap) std::free(m->m_rowTable);
      m->m_rowTable = m->m_inlineRows;
      m->m_ownsHeap = 0;
    }
  }
  m->m_rows = rows;
  m->m_cols = cols;
  return NumErrorFlag;
}

int CNumMatrix::Copy(CNumMatrix* dst, const CNumMatrix* src) {
  if (!dst || !src) return Fail();
  if (dst == src) return NumErrorFlag;
  uint32_t rows = src->m_rows, cols = src->m_cols;
  Resize(dst, rows, cols);
  if (dst->m_rows != rows || dst->m_cols != cols) return 1;
  for (uint32_t i = 0; i < rows; ++i) std::memcpy(dst->m_rowTable[i], src->m_rowTable[i], sizeof(double) * cols);
  return NumErrorFlag;
}

int CNumMatrix::SetZero(CNumMatrix* m) {
  if (!m) return Fail();
  for (uint32_t i = 0; i < m->m_rows; ++i) std::fill_n(m->m_rowTable[i], m->m_cols, 0.0);
  return NumErrorFlag;
}

int CNumMatrix::SetIdentity(CNumMatrix* m) {
  if (!m) return Fail();
  SetZero(m);
  uint32_t n = std::min(m->m_rows, m->m_cols);
  for (uint32_t i = 0; i < n; ++i) m->m_rowTable[i][i] = 1.0;
  return NumErrorFlag;
}

int CNumMatrix::FillOnes(CNumMatrix* m) {
  if (!m) return Fail();
  for (uint32_t i = 0; i < m->m_rows; ++i) std::fill_n(m->m_rowTable[i], m->m_cols, 1.0);
  return NumErrorFlag;
}

int CNumMatrix::Scale(double factor, const CNumMatrix* src, CNumMatrix* dst) {
  if (!src || !dst) return Fail();
  uint32_t rows = src->m_rows, cols = src->m_cols;
  if (dst != src) {
    Resize(dst, rows, cols);
    if (dst->m_rows != rows || dst->m_cols != cols) return 1;
  }
  for (uint32_t i = 0; i < rows; ++i) ScaleArray(src->m_rowTable[i], factor, dst->m_rowTable[i], cols);
  return NumErrorFlag;
}

int CNumMatrix::Transpose(const CNumMatrix* src, CNumMatrix* dst) {
  if (!src || !dst || src == dst) return Fail();
  uint32_t rows = src->m_rows, cols = src->m_cols;
  Resize(dst, cols, rows);
  if (dst->m_rows != cols || dst->m_cols != rows) return 1;
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) dst->m_rowTable[j][i] = src->m_rowTable[i][j];
  return NumErrorFlag;
}

int CNumMatrix::GetColumn(const CNumMatrix* m, uint32_t col, CNumVector* v) {
  if (!m || !v || col >= m->m_cols) return Fail();
  if (v->GetLength() < m->m_rows) {
    CNumVector::Resize(v, m->m_rows);
    if (v->GetLength() < m->m_rows) return 1;
  }
  for (uint32_t i = 0; i < m->m_rows; ++i) (*v)[i] = m->m_rowTable[i][col];
  return NumErrorFlag;
}

int CNumMatrix::SetColumn(CNumMatrix* m, uint32_t col, const CNumVector* v, uint32_t firstRow) {
  if (!m || !v || col >= m->m_cols) return Fail();
  uint32_t end = std::min(m->m_rows, v->GetLength());
  for (uint32_t i = firstRow; i < end; ++i) m->m_rowTable[i][col] = (*v)[i];
  return NumErrorFlag;
}

int CNumMatrix::UpperTriangle(const CNumMatrix* src, CNumMatrix* dst) {
  if (!src || !dst) return Fail();
  if (Copy(dst, src) && (dst->m_rows != src->m_rows || dst->m_cols != src->m_cols)) return 1;
  for (uint32_t i = 1; i < dst->m_rows; ++i) std::fill_n(dst->m_rowTable[i], std::min(i, dst->m_cols), 0.0);
  return NumErrorFlag;
}

int CNumMatrix::FlipColumns(CNumMatrix* m) {
  if (!m) return Fail();
  for (uint32_t i = 0; i < m->m_rows; ++i) std::reverse(m->m_rowTable[i], m->m_rowTable[i] + m->m_cols);
  return NumErrorFlag;
}

int CNumMatrix::FlipRows(CNumMatrix* m) {
  if (!m) return Fail();
  for (uint32_t i = 0, j = m->m_rows; i + 1 < j; ++i, --j)
    std::swap_ranges(m->m_rowTable[i], m->m_rowTable[i] + m->m_cols, m->m_rowTable[j - 1]);
  return NumErrorFlag;
}

int CNumMatrix::FromArray(CNumMatrix* m, const double* values) {
  if (!m || !values) return Fail();
  for (uint32_t i = 0; i < m->m_rows; ++i)
    std::memcpy(m->m_rowTable[i], values + std::size_t{i} * m->m_cols, sizeof(double) * m->m_cols);
  return NumErrorFlag;
}

int CNumMatrix::ToArray(const CNumMatrix* m, double* values) {
  if (!m || !values) return Fail();
  for (uint32_t i = 0; i < m->m_rows; ++i)
    std::memcpy(values + std::size_t{i} * m->m_cols, m->m_rowTable[i], sizeof(double) * m->m_cols);
  return NumErrorFlag;
}

int CNumMatrix::FromFloatArray(CNumMatrix* m, const float* values, uint32_t rows, uint32_t cols) {
  if (!m || !values) return Fail();
  Resize(m, rows, cols);
  if (m->m_rows != rows || m->m_cols != cols) return 1;
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) m->m_rowTable[i][j] = values[std::size_t{i} * cols + j];
  return NumErrorFlag;
}

int CNumMatrix::ToFloatArray(float* values, const CNumMatrix* m) {
  if (!m || !values) return Fail();
  for (uint32_t i = 0; i < m->m_rows; ++i)
    for (uint32_t j = 0; j < m->m_cols; ++j)
      values[std::size_t{i} * m->m_cols + j] = static_cast<float>(m->m_rowTable[i][j]);
  return NumErrorFlag;
}

int CNumMatrix::Multiply(const CNumMatrix* A, const CNumMatrix* B, CNumMatrix* C) {
  if (!A || !B || !C || C == A || C == B || A->m_cols != B->m_rows) return Fail();
  uint32_t rows = A->m_rows, cols = B->m_cols;
  Resize(C, rows, cols);
  if (C->m_rows != rows || C->m_cols != cols) return 1;
  // c_ij sums a_ik b_kj over k ascending, skipping the zeros of A (so that
  // a zero times an infinite element adds nothing). Four columns at a time
  // keep their sums in registers; the order of the additions is that of one
  // element at a time.
  const uint32_t inner = A->m_cols;
  const double* const* b = B->m_rowTable;
  for (uint32_t i = 0; i < rows; ++i) {
    const double* a = A->m_rowTable[i];
    double* c = C->m_rowTable[i];
    uint32_t j = 0;
    for (; j + 4 <= cols; j += 4) {
      double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
      for (uint32_t k = 0; k < inner; ++k) {
        if (a[k] == 0.0) continue;
        const double f = a[k];
        const double* row = b[k] + j;
        s0 += f * row[0];
        s1 += f * row[1];
        s2 += f * row[2];
        s3 += f * row[3];
      }
      c[j] = s0;
      c[j + 1] = s1;
      c[j + 2] = s2;
      c[j + 3] = s3;
    }
    for (; j < cols; ++j) {
      double sum = 0.0;
      for (uint32_t k = 0; k < inner; ++k)
        if (a[k] != 0.0) sum += a[k] * b[k][j];
      c[j] = sum;
    }
  }
  return NumErrorFlag;
}

int CNumMatrix::MultiplyVector(const CNumMatrix* A, const CNumVector* x, CNumVector* y) {
  if (!A || !x || !y || x == y || x->GetLength() != A->m_cols) return Fail();
  CNumVector::Resize(y, A->m_rows);
  if (y->GetLength() != A->m_rows) return 1;
  for (uint32_t i = 0; i < A->m_rows; ++i)
    (*y)[i] = DotProduct(A->m_rowTable[i], x->GetData(), static_cast<int>(A->m_cols));
  return NumErrorFlag;
}

// ---------------------------------------------------------------- LU, inverse

int CNumMatrix::LUDecompose(CNumMatrix* A, NumPermutation* perm) {
  if (!A || !perm || perm->GetCount() != A->m_rows) return Fail();
  uint32_t rows = A->m_rows, cols = A->m_cols;
  SmallBuffer<double, kInlineSize> scale(rows);
  if (!scale.Ok()) return Fail();
  for (uint32_t i = 0; i < rows; ++i) {
    (*perm)[i] = i;
    double s = 0.0;
    for (uint32_t j = 0; j < cols; ++j) s = std::max(s, std::fabs(A->m_rowTable[i][j]));
    scale[i] = s;
  }
  uint32_t steps = std::min(rows, cols);
  for (uint32_t k = 0; k + 1 < steps; ++k) {
    // Scaled partial pivoting: the scale belongs to the original row, so it
    // travels with the row through the permutation. The first of equal
    // candidates wins.
    double best = 0.0;
    uint32_t pivot = rows;
    for (uint32_t r = k; r < rows; ++r) {
      double s = scale[(*perm)[r]];
      if (s == 0.0) continue;
      double ratio = std::fabs(A->m_rowTable[r][k]) / s;
      if (ratio > best) {
        best = ratio;
        pivot = r;
      }
    }
    if (pivot == rows) {
      A->m_rowTable[k][k] = 0.0;
      continue;
    }
    if (pivot != k) {
      std::swap((*perm)[k], (*perm)[pivot]);
      std::swap_ranges(A->m_rowTable[k], A->m_rowTable[k] + cols, A->m_rowTable[pivot]);
    }
    const double* pivotRow = A->m_rowTable[k];
    for (uint32_t r = k + 1; r < rows; ++r) {
      double* row = A->m_rowTable[r];
      row[k] /= pivotRow[k];
      AddScaled(row + k + 1, pivotRow + k + 1, -row[k], static_cast<int>(cols - k - 1));
    }
  }
  return NumErrorFlag;
}

bool travo::num::IsPermutation(const NumPermutation& perm, uint32_t n) {
  if (perm.GetCount() != n) return false;
  SmallBuffer<bool, 64> seen(n);
  if (!seen.Ok()) return false;
  std::fill_n(seen.Data(), n, false);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t p = perm[i];
    if (p >= n || seen[p]) return false;
    seen[p] = true;
  }
  return true;
}

int CNumMatrix::LUSolve(const CNumMatrix* LU, const NumPermutation* perm, const CNumVector* b, CNumVector* x) {
  if (!LU || !perm || !b || !x) return Fail();
  uint32_t n = LU->m_rows;
  if (LU->m_cols != n || b->GetLength() != n || !travo::num::IsPermutation(*perm, n)) return Fail();
  if (x == b) {
    SmallBuffer<double, kInlineSize> copy(n);
    if (!copy.Ok()) return Fail();
    std::memcpy(copy.Data(), b->GetData(), sizeof(double) * n);
    for (uint32_t i = 0; i < n; ++i) (*x)[i] = copy[(*perm)[i]];
  } else {
    CNumVector::Resize(x, n);
    if (x->GetLength() != n) return 1;
    for (uint32_t i = 0; i < n; ++i) (*x)[i] = (*b)[(*perm)[i]];
  }
  double* v = x->GetData();
  for (uint32_t i = 1; i < n; ++i) v[i] -= DotProduct(LU->m_rowTable[i], v, static_cast<int>(i));
  for (uint32_t i = n; i-- > 0;) {
    const double* row = LU->m_rowTable[i];
    v[i] = (v[i] - DotProduct(row + i + 1, v + i + 1, static_cast<int>(n - i - 1))) / row[i];
  }
  return NumErrorFlag;
}

int CNumMatrix::Invert(const CNumMatrix* A, CNumMatrix* Ainv) {
  if (!A || !Ainv || A->m_rows != A->m_cols) return Fail();
  uint32_t n = A->m_rows;
  CNumMatrix work;
  NumPermutation perm;
  CNumVector column;
  if (Copy(&work, A) && work.m_rows != n) return 1;
  if (!perm.Resize(n)) return Fail();
  CNumVector::Resize(&column, n);
  if (column.GetLength() != n) return 1;
  LUDecompose(&work, &perm);
  Resize(Ainv, n, n);
  if (Ainv->m_rows != n || Ainv->m_cols != n) return 1;
  for (uint32_t j = 0; j < n; ++j) {
    CNumVector::SetZero(&column);
    column[j] = 1.0;
    LUSolve(&work, &perm, &column, &column);
    SetColumn(Ainv, j, &column, 0);
  }
  return NumErrorFlag;
}

// ---------------------------------------------------------------- QR

int CNumMatrix::QRDecompose(const CNumMatrix* A, CNumMatrix* Q, CNumMatrix* R, int mode) {
  if (!A || !Q || !R || Q == R || (mode != 0 && mode != 1)) return Fail();
  uint32_t m = A->m_rows, n = A->m_cols, k = std::min(m, n);
  uint32_t qCols = mode == 1 ? k : m;
  uint32_t rRows = mode == 1 ? k : m;

  CNumMatrix work, reflectors, q;
  if (Copy(&work, A) && work.m_rows != m) return 1;
  // Row j of `reflectors` holds the unit Householder vector of step j in its
  // elements j .. m-1, or zeros when step j needed no reflection.
  Resize(&reflectors, k, m);
  Resize(&q, m, qCols);
  if (reflectors.m_rows != k || q.m_rows != m || q.m_cols != qCols) return 1;
  SetZero(&reflectors);

  for (uint32_t j = 0; j < k; ++j) {
    double below = 0.0;
    for (uint32_t i = j + 1; i < m; ++i) below = std::hypot(below, work[i][j]);
    if (below == 0.0) continue;  // already upper triangular in this column
    double x0 = work[j][j];
    double norm = std::hypot(x0, below);
    double alpha = x0 > 0.0 ? -norm : norm;
    double* v = reflectors[j];
    v[j] = x0 - alpha;
    for (uint32_t i = j + 1; i < m; ++i) v[i] = work[i][j];
    double vNorm = std::hypot(v[j], below);
    for (uint32_t i = j; i < m; ++i) v[i] /= vNorm;
    // work = (I - 2 v vᵀ) work, on rows j.. and columns j..
    for (uint32_t c = j; c < n; ++c) {
      double dot = 0.0;
      for (uint32_t i = j; i < m; ++i) dot += v[i] * work[i][c];
      for (uint32_t i = j; i < m; ++i) work[i][c] -= 2.0 * dot * v[i];
    }
    work[j][j] = alpha;
    for (uint32_t i = j + 1; i < m; ++i) work[i][j] = 0.0;
  }

  // Q = H_0 H_1 ... H_{k-1} applied to the first qCols columns of the identity.
  SetIdentity(&q);
  for (uint32_t j = k; j-- > 0;) {
    const double* v = reflectors[j];
    if (v[j] == 0.0) continue;
    for (uint32_t c = 0; c < qCols; ++c) {
      double dot = 0.0;
      for (uint32_t i = j; i < m; ++i) dot += v[i] * q[i][c];
      for (uint32_t i = j; i < m; ++i) q[i][c] -= 2.0 * dot * v[i];
    }
  }

  Resize(R, rRows, n);
  if (R->m_rows != rRows || R->m_cols != n) return 1;
  for (uint32_t i = 0; i < rRows; ++i)
    for (uint32_t c = 0; c < n; ++c) (*R)[i][c] = (c >= i && i < m) ? work[i][c] : 0.0;
  if (Copy(Q, &q) && Q->m_rows != m) return 1;
  return NumErrorFlag;
}

// ---------------------------------------------------------------- kernels

int Vandermonde(const CNumVector* x, CNumMatrix* dst) {
  if (!x || !dst) return Fail();
  uint32_t n = x->GetLength();
  CNumMatrix::Resize(dst, n, n);
  if (dst->GetRows() != n || dst->GetCols() != n) return 1;
  if (n == 0) return NumErrorFlag;
  for (uint32_t r = 0; r < n; ++r) {
    double* row = (*dst)[r];
    row[n - 1] = 1.0;
    for (uint32_t c = n - 1; c-- > 0;) row[c] = (*x)[r] * row[c + 1];
  }
  return NumErrorFlag;
}

double DotProduct(const double* a, const double* b, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

void AddScaled(double* y, const double* x, double a, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    y[i] += a * x[i];
    y[i + 1] += a * x[i + 1];
    y[i + 2] += a * x[i + 2];
    y[i + 3] += a * x[i + 3];
  }
  for (; i < n; ++i) y[i] += a * x[i];
}

void ScaleArray(const double* x, double a, double* y, int n) {
  for (int i = 0; i < n; ++i) y[i] = a * x[i];
}

double VectorNorm(const double* x, int n) { return std::sqrt(DotProduct(x, x, n)); }

void NormalizeVector(double* x, int n) {
  double norm = VectorNorm(x, n);
  for (int i = 0; i < n; ++i) x[i] /= norm;
}

float VectorNormF(const float* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += double{x[i]} * x[i];
  return static_cast<float>(std::sqrt(sum));
}

void NormalizeVectorF(float* x, int n) {
  float norm = VectorNormF(x, n);
  for (int i = 0; i < n; ++i) x[i] /= norm;
}

void CrossProduct3(const double* a, const double* b, double* c) {
  double c0 = a[1] * b[2] - a[2] * b[1];
  double c1 = a[2] * b[0] - a[0] * b[2];
  double c2 = a[0] * b[1] - a[1] * b[0];
  c[0] = c0;
  c[1] = c1;
  c[2] = c2;
}

void GivensRotation(double a, double b, double* c, double* s) {
  double r = travo::num::Pythag(a, b);
  if (r != 0.0) {
    *c = a / r;
    *s = b / r;
  } else {
    *c = 1.0;
    *s = 0.0;
  }
}

// ---------------------------------------------------------------- permutation

travo::NumPermutation::~NumPermutation() {
  if (m_index != m_inline) delete[] m_index;
}

bool travo::NumPermutation::Resize(uint32_t count) {
  if (count > m_capacity) {
    if (count > kMaxElements) return false;
    auto* block = new (std::nothrow) uint32_t[count];
    if (!block) return false;
    if (m_index != m_inline) delete[] m_index;
    m_index = block;
    m_capacity = count;
  }
  m_count = count;
  return true;
}

// ---------------------------------------------------------------- complex

namespace {

int Combine(const CNumMatrix* A, const CNumMatrix* B, CNumMatrix* C, double sign) {
  if (!A || !B || !C || A->GetRows() != B->GetRows() || A->GetCols() != B->GetCols()) return Fail();
  uint32_t rows = A->GetRows(), cols = A->GetCols();
  if (C != A && C != B) {
    CNumMatrix::Resize(C, rows, cols);
    if (C->GetRows() != rows || C->GetCols() != cols) return 1;
  }
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) (*C)[i][j] = (*A)[i][j] + sign * (*B)[i][j];
  return NumErrorFlag;
}

}  // namespace

int MatrixSubtract(const CNumMatrix* A, const CNumMatrix* B, CNumMatrix* C) { return Combine(A, B, C, -1.0); }

int MatrixAdd(const CNumMatrix* A, const CNumMatrix* B, CNumMatrix* C) { return Combine(A, B, C, 1.0); }

int ComplexMatrixMultiply(const NumComplexMatrix* A, const NumComplexMatrix* B, NumComplexMatrix* C) {
  if (!A || !B || !C) return Fail();
  // All four products first, so that C may be one of the inputs.
  CNumMatrix rr, ii, ri, ir;
  int before = NumErrorFlag;
  NumErrorFlag = 0;
  CNumMatrix::Multiply(&A->re, &B->re, &rr);
  CNumMatrix::Multiply(&A->im, &B->im, &ii);
  CNumMatrix::Multiply(&A->re, &B->im, &ri);
  CNumMatrix::Multiply(&A->im, &B->re, &ir);
  bool failed = NumErrorFlag != 0;
  NumErrorFlag = before;
  if (failed) return Fail();
  MatrixSubtract(&rr, &ii, &C->re);
  MatrixAdd(&ri, &ir, &C->im);
  return NumErrorFlag;
}

void ComplexMultiply(double aRe, double aIm, double bRe, double bIm, double* cRe, double* cIm) {
  double re = aRe * bRe - aIm * bIm;
  double im = aRe * bIm + aIm * bRe;
  *cRe = re;
  *cIm = im;
}

int ComplexSetColumn(NumComplexMatrix* m, uint32_t col, const NumComplexVector* v, uint32_t firstRow) {
  if (!m || !v) return Fail();
  CNumMatrix::SetColumn(&m->re, col, &v->re, firstRow);
  return CNumMatrix::SetColumn(&m->im, col, &v->im, firstRow);
}

CNumComplex CNumComplex::GetElement(const NumComplexMatrix& m, uint32_t r, uint32_t c) {
  return {m.re[r][c], m.im[r][c]};
}

void CNumComplex::SetElement(NumComplexMatrix& m, uint32_t r, uint32_t c, CNumComplex value) {
  m.re[r][c] = value.re;
  m.im[r][c] = value.im;
}

double CNumComplex::Magnitude() const { return std::sqrt(SquaredMagnitude()); }
