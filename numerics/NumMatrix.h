// Dense double-precision matrices and vectors for the evaluation code.
//
// The records are embedded by value in their owners and the operations are
// static functions on pointers, so that a failing call never throws: every
// routine that fails sets the process-wide NumErrorFlag to 1 and returns it.
// Nothing here clears the flag; a caller clears it before a chain of calls
// and tests it afterwards. Routines that succeed return the flag as it
// stands, so a stale 1 stays visible until the caller resets it.
//
// Small sizes (up to 6 x 6, vectors up to 6) live inside the record and never
// touch the heap; larger ones take one heap block. A resize that shrinks
// keeps the storage it has. Contents are not preserved by a resize that has
// to reallocate.
//
// Aliasing: a result record may only be the same as an input where a routine
// says so; Multiply, MultiplyVector and Transpose refuse it with the flag.
#pragma once

#include <cstdint>

// 1 once any toolkit routine failed on this thread since the caller last set
// it to 0 (each thread has its own: evaluations run on worker threads too).
extern thread_local int NumErrorFlag;

namespace travo {
class NumPermutation;
struct NumComplexMatrix;
struct NumComplexVector;
}  // namespace travo

class CNumVector {
 public:
  static constexpr uint32_t kInlineLength = 6;

  CNumVector() { Init(this); }
  ~CNumVector() { Free(this); }
  CNumVector(const CNumVector&) = delete;
  CNumVector& operator=(const CNumVector&) = delete;

  uint32_t GetLength() const { return m_length; }
  double* GetData() { return m_data; }
  const double* GetData() const { return m_data; }
  double& operator[](uint32_t i) { return m_data[i]; }
  double operator[](uint32_t i) const { return m_data[i]; }
  bool OwnsHeap() const { return m_ownsHeap != 0; }

  // Length 0 on the inline storage.
  static void Init(CNumVector* v);
  // Releases an owned block and returns to the empty inline state.
  static void Free(CNumVector* v);
  // Reallocates only when n exceeds the current length; on allocation
  // failure the vector keeps its storage and length.
  static int Resize(CNumVector* v, uint32_t n);
  static int Copy(CNumVector* dst, const CNumVector* src);
  static int SetZero(CNumVector* v);

 private:
  uint32_t m_length;
  double* m_data;
  int32_t m_ownsHeap;
  double m_inline[kInlineLength];
};

class CNumMatrix {
 public:
  static constexpr uint32_t kInlineSize = 6;

  CNumMatrix() { Init(this); }
  ~CNumMatrix() { Free(this); }
  CNumMatrix(const CNumMatrix&) = delete;
  CNumMatrix& operator=(const CNumMatrix&) = delete;

  uint32_t GetRows() const { return m_rows; }
  uint32_t GetCols() const { return m_cols; }
  // Row r, GetCols() doubles long: m[r][c].
  double* operator[](uint32_t r) { return m_rowTable[r]; }
  const double* operator[](uint32_t r) const { return m_rowTable[r]; }
  bool OwnsHeap() const { return m_ownsHeap != 0; }

  // --- lifecycle ---
  static void Init(CNumMatrix* m);
  // Releases an owned block and returns to the empty inline state, so a
  // freed matrix can be resized and used again.
  static void Free(CNumMatrix* m);
  // Storage changes only when rows or cols grow beyond the current sizes;
  // shrinking keeps the larger storage and only changes the sizes. On
  // allocation failure the matrix keeps its storage and sizes.
  static int Resize(CNumMatrix* m, uint32_t rows, uint32_t cols);

  // --- element-wise and copying ---
  static int Copy(CNumMatrix* dst, const CNumMatrix* src);
  static int SetZero(CNumMatrix* m);
  // Zero, then 1.0 on the diagonal up to min(rows, cols).
  static int SetIdentity(CNumMatrix* m);
  static int FillOnes(CNumMatrix* m);
  // dst = factor * src (dst may be src).
  static int Scale(double factor, const CNumMatrix* src, CNumMatrix* dst);
  // dst (cols x rows) = transpose of src; dst must not be src.
  static int Transpose(const CNumMatrix* src, CNumMatrix* dst);
  // v takes column col (grown to rows when shorter; longer vectors keep their
  // length and their elements from rows on).
  static int GetColumn(const CNumMatrix* m, uint32_t col, CNumVector* v);
  // Rows firstRow .. min(rows, length) - 1 of column col take v's elements of
  // the same index.
  static int SetColumn(CNumMatrix* m, uint32_t col, const CNumVector* v, uint32_t firstRow);
  // dst = src with every element below the diagonal set to 0.0.
  static int UpperTriangle(const CNumMatrix* src, CNumMatrix* dst);
  static int FlipColumns(CNumMatrix* m);
  static int FlipRows(CNumMatrix* m);
  // Row-major copies into / out of a matrix of the current sizes; the array
  // holds rows * cols values.
  static int FromArray(CNumMatrix* m, const double* values);
  static int ToArray(const CNumMatrix* m, double* values);
  static int FromFloatArray(CNumMatrix* m, const float* values, uint32_t rows, uint32_t cols);
  static int ToFloatArray(float* values, const CNumMatrix* m);

  // --- products ---
  // C = A B; C must be neither A nor B.
  static int Multiply(const CNumMatrix* A, const CNumMatrix* B, CNumMatrix* C);
  // y = A x; x must have A's column count and must not be y.
  static int MultiplyVector(const CNumMatrix* A, const CNumVector* x, CNumVector* y);

  // --- decompositions and solvers ---
  // In-place LU with scaled partial pivoting; perm must already have A's row
  // count. A column without a usable pivot leaves 0.0 on the diagonal and the
  // factorisation goes on (a later solve then yields non-finite values).
  static int LUDecompose(CNumMatrix* A, travo::NumPermutation* perm);
  // x with LU x = P b; b and x may be the same vector.
  static int LUSolve(const CNumMatrix* LU, const travo::NumPermutation* perm, const CNumVector* b, CNumVector* x);
  // Inverse through LU; Ainv may be A. A singular matrix gives non-finite
  // elements, not a failure.
  static int Invert(const CNumMatrix* A, CNumMatrix* Ainv);
  // Householder QR, A = Q R. Mode 1: Q is rows x k and R is k x cols with
  // k = min(rows, cols) (R square for a tall A); mode 0: Q is square and R
  // has A's sizes. Other modes fail.
  static int QRDecompose(const CNumMatrix* A, CNumMatrix* Q, CNumMatrix* R, int mode);
  // A (m x n) = Uᵀ diag(w) V: the rows of U (m x m) and of V (n x n) are the
  // left and right singular vectors; w holds min(m, n) values, non-negative
  // and decreasing. U and V may be null; when given they must already be
  // square of the right size. Outputs are written only on success.
  static int SVD(const CNumMatrix* A, CNumMatrix* U, CNumMatrix* V, CNumVector* w);
  // B (n x m) = Moore-Penrose pseudo-inverse of A (m x n). Singular values up
  // to max(m, n) * DBL_EPSILON * the largest one count as zero, so a singular
  // A gives its finite pseudo-inverse. B is written only on success.
  static int PseudoInverse(const CNumMatrix* A, CNumMatrix* B);
  // Eigenvalues of a general real square matrix into values (real and
  // imaginary parts) and the eigenvectors into the columns of vectors. A
  // complex pair stands in adjacent positions, positive imaginary part first;
  // column j holds the real part and column j + 1 the imaginary part of the
  // eigenvector of the first value (the second's is its conjugate). Every
  // eigenvector has unit length (a complex one over both columns) and its
  // largest element real and positive. The vectors come from inverse
  // iteration on random start vectors; the generator is private to each
  // call, so results are repeatable and the process-wide random sequence is
  // left alone. Outputs are written only on success.
  static int Eigen(const CNumMatrix* A, CNumMatrix* vectors, travo::NumComplexVector* values);
  // The eigenvalues alone, exactly those Eigen gives, without the inverse
  // iterations for the eigenvectors (most of Eigen's time on a 4 x 4).
  static int EigenValues(const CNumMatrix* A, travo::NumComplexVector* values);

 private:
  uint32_t m_rows;
  uint32_t m_cols;
  double** m_rowTable;
  int32_t m_ownsHeap;
  double* m_inlineRows[kInlineSize];
  double m_inlineData[kInlineSize * kInlineSize];
};

namespace travo {

// The row permutation of an LU factorisation: entry i names the original row
// that stands at position i.
class NumPermutation {
 public:
  static constexpr uint32_t kInlineCount = 6;

  NumPermutation() = default;
  ~NumPermutation();
  NumPermutation(const NumPermutation&) = delete;
  NumPermutation& operator=(const NumPermutation&) = delete;

  // Sets the count (reallocating only to grow); false when memory runs out.
  bool Resize(uint32_t count);
  uint32_t GetCount() const { return m_count; }
  uint32_t& operator[](uint32_t i) { return m_index[i]; }
  uint32_t operator[](uint32_t i) const { return m_index[i]; }

 private:
  uint32_t m_count = 0;
  uint32_t m_capacity = kInlineCount;
  uint32_t m_inline[kInlineCount] = {};
  uint32_t* m_index = m_inline;
};

// Complex matrices and vectors as a pair of real records, real part first.
struct NumComplexMatrix {
  CNumMatrix re;
  CNumMatrix im;
};
struct NumComplexVector {
  CNumVector re;
  CNumVector im;
};

}  // namespace travo

// --- free kernels on plain arrays ---

// dst (n x n): dst[r][c] = x_r to the power n - 1 - c (last column 1.0).
int Vandermonde(const CNumVector* x, CNumMatrix* dst);
// Sum of a_i b_i.
double DotProduct(const double* a, const double* b, int n);
// y_i += a x_i.
void AddScaled(double* y, const double* x, double a, int n);
// y_i = a x_i (y may be x).
void ScaleArray(const double* x, double a, double* y, int n);
double VectorNorm(const double* x, int n);
// Divides by the Euclidean norm; a zero vector becomes non-finite.
void NormalizeVector(double* x, int n);
float VectorNormF(const float* x, int n);
void NormalizeVectorF(float* x, int n);
// c = a x b for 3-vectors; c may be a or b.
void CrossProduct3(const double* a, const double* b, double* c);
// r = sqrt(a² + b²); c = a / r, s = b / r, or c = 1, s = 0 when r is 0.
void GivensRotation(double a, double b, double* c, double* s);

// --- complex matrices (Jones matrices) ---

// C = A - B / A + B element by element; C may be A or B.
int MatrixSubtract(const CNumMatrix* A, const CNumMatrix* B, CNumMatrix* C);
int MatrixAdd(const CNumMatrix* A, const CNumMatrix* B, CNumMatrix* C);
// C = A B for complex pairs; C may be A or B.
int ComplexMatrixMultiply(const travo::NumComplexMatrix* A, const travo::NumComplexMatrix* B,
                          travo::NumComplexMatrix* C);
// (a_re b_re - a_im b_im, a_re b_im + a_im b_re).
void ComplexMultiply(double aRe, double aIm, double bRe, double bIm, double* cRe, double* cIm);
// SetColumn on both parts.
int ComplexSetColumn(travo::NumComplexMatrix* m, uint32_t col, const travo::NumComplexVector* v, uint32_t firstRow);

// A complex scalar for the Jones conversions. Division by a zero value gives
// non-finite parts by the floating-point rules.
struct CNumComplex {
  double re = 0.0;
  double im = 0.0;

  CNumComplex() = default;
  CNumComplex(double real, double imag) : re(real), im(imag) {}
  void Set(double real, double imag) {
    re = real;
    im = imag;
  }
  // Element (r, c) of a complex matrix pair, read or written.
  static CNumComplex GetElement(const travo::NumComplexMatrix& m, uint32_t r, uint32_t c);
  static void SetElement(travo::NumComplexMatrix& m, uint32_t r, uint32_t c, CNumComplex value);

  CNumComplex operator-(CNumComplex b) const { return {re - b.re, im - b.im}; }
  CNumComplex operator*(CNumComplex b) const { return {re * b.re - im * b.im, re * b.im + im * b.re}; }
  CNumComplex operator/(double x) const { return {re / x, im / x}; }
  // a conj(b) / |b|².
  CNumComplex operator/(CNumComplex b) const {
    double d = b.SquaredMagnitude();
    return {(re * b.re + im * b.im) / d, (im * b.re - re * b.im) / d};
  }
  CNumComplex Conjugate() const { return {re, -im}; }
  double SquaredMagnitude() const { return re * re + im * im; }
  double Magnitude() const;
};
