// Storage, failure flag, element operations, products and LU of the toolkit.
#include <gtest/gtest.h>

#include <cmath>

#include "NumMatrix.h"
#include "TestMatrices.h"

using numtest::Load;
using numtest::Near;

namespace {

class Matrix : public numtest::NumericsTest {};

TEST_F(Matrix, SmallSizesStayInlineAndShrinkingKeepsTheHeapBlock) {
  CNumMatrix m;
  ASSERT_EQ(CNumMatrix::Resize(&m, 6, 6), 0);
  EXPECT_FALSE(m.OwnsHeap());
  for (auto [rows, cols] : {std::pair{7u, 1u}, std::pair{1u, 7u}}) {
    CNumMatrix big;
    ASSERT_EQ(CNumMatrix::Resize(&big, rows, cols), 0);
    EXPECT_TRUE(big.OwnsHeap()) << rows << "x" << cols;
  }
  CNumMatrix::Resize(&m, 10, 10);
  EXPECT_TRUE(m.OwnsHeap());
  m[0][0] = 42.0;
  const double* block = m[0];
  CNumMatrix::Resize(&m, 3, 3);
  EXPECT_TRUE(m.OwnsHeap());
  EXPECT_EQ(m[0], block);
  EXPECT_EQ(m[0][0], 42.0);
  EXPECT_EQ(m.GetRows(), 3u);
  // Growing past the current sizes reallocates; back within 6 x 6 it is inline.
  CNumMatrix::Resize(&m, 5, 5);
  EXPECT_FALSE(m.OwnsHeap());

  CNumVector v;
  CNumVector::Resize(&v, 6);
  EXPECT_FALSE(v.OwnsHeap());
  CNumVector::Resize(&v, 7);
  EXPECT_TRUE(v.OwnsHeap());
}

TEST_F(Matrix, FreedRecordsCanBeUsedAgain) {
  CNumMatrix m;
  CNumMatrix::Resize(&m, 8, 8);
  CNumMatrix::Free(&m);
  EXPECT_EQ(m.GetRows(), 0u);
  EXPECT_FALSE(m.OwnsHeap());
  ASSERT_EQ(CNumMatrix::Resize(&m, 8, 8), 0);  // would reuse a freed block if the sizes had stayed
  CNumMatrix::FillOnes(&m);
  EXPECT_EQ(m[7][7], 1.0);
}

TEST_F(Matrix, AbsurdSizesFailCleanlyAndKeepTheRecord) {
  CNumMatrix m;
  Load(&m, 1, 2, {3, 4});
  EXPECT_EQ(CNumMatrix::Resize(&m, 1u << 20, 1u << 20), 1);
  EXPECT_EQ(m.GetRows(), 1u);
  EXPECT_EQ(m[0][1], 4.0);
  CNumVector v;
  EXPECT_EQ(CNumVector::Resize(&v, 0xFFFFFFFFu), 1);
  EXPECT_EQ(v.GetLength(), 0u);
}

TEST_F(Matrix, FailureFlagIsStickyUntilTheCallerClearsIt) {
  CNumMatrix a, b;
  Load(&a, 2, 2, {1, 2, 3, 4});
  Load(&b, 2, 2, {5, 6, 7, 8});
  // C = A is refused and A is left as it was.
  EXPECT_EQ(CNumMatrix::Multiply(&a, &b, &a), 1);
  const double unchanged[] = {1, 2, 3, 4};
  EXPECT_TRUE(Near(a, unchanged, 2, 2, 0.0));
  // A later good call still reports the earlier failure...
  CNumMatrix c;
  EXPECT_EQ(CNumMatrix::Multiply(&a, &b, &c), 1);
  const double product[] = {19, 22, 43, 50};
  EXPECT_TRUE(Near(c, product, 2, 2, 0.0));
  // ...until the flag is cleared.
  NumErrorFlag = 0;
  EXPECT_EQ(CNumMatrix::Multiply(&a, &b, &c), 0);
}

TEST_F(Matrix, RefusedArgumentsSetTheFlag) {
  CNumMatrix a, b, c;
  CNumVector v, w;
  Load(&a, 2, 3, {1, 2, 3, 4, 5, 6});
  Load(&b, 2, 2, {1, 0, 0, 1});
  CNumVector::Resize(&v, 2);
  struct Case {
    const char* what;
    int status;
  } cases[] = {
      {"inner sizes differ", CNumMatrix::Multiply(&a, &b, &c)},
      {"vector length differs", CNumMatrix::MultiplyVector(&a, &v, &w)},
      {"y = x", CNumMatrix::MultiplyVector(&b, &v, &v)},
      {"transpose onto itself", CNumMatrix::Transpose(&a, &a)},
      {"column out of range", CNumMatrix::GetColumn(&a, 3, &v)},
      {"null matrix", CNumMatrix::SetIdentity(nullptr)},
      {"sizes differ", MatrixAdd(&a, &b, &c)},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.status, 1) << k.what;
    NumErrorFlag = 0;
  }
}

TEST_F(Matrix, ElementOperations) {
  CNumMatrix a, t, u;
  Load(&a, 2, 3, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(CNumMatrix::Transpose(&a, &t), 0);
  const double transposed[] = {1, 4, 2, 5, 3, 6};
  EXPECT_TRUE(Near(t, transposed, 3, 2, 0.0));

  CNumMatrix::UpperTriangle(&t, &u);
  const double upper[] = {1, 4, 0, 5, 0, 0};
  EXPECT_TRUE(Near(u, upper, 3, 2, 0.0));

  CNumMatrix::FlipColumns(&a);
  const double flippedCols[] = {3, 2, 1, 6, 5, 4};
  EXPECT_TRUE(Near(a, flippedCols, 2, 3, 0.0));
  CNumMatrix::FlipRows(&a);
  const double flippedRows[] = {6, 5, 4, 3, 2, 1};
  EXPECT_TRUE(Near(a, flippedRows, 2, 3, 0.0));

  CNumVector column;
  ASSERT_EQ(CNumMatrix::GetColumn(&a, 1, &column), 0);
  ASSERT_EQ(column.GetLength(), 2u);
  EXPECT_EQ(column[0], 5.0);
  EXPECT_EQ(column[1], 2.0);
  // SetColumn writes from firstRow up to the shorter of rows and length.
  column[0] = -1.0;
  column[1] = -2.0;
  CNumMatrix::SetColumn(&a, 0, &column, 1);
  EXPECT_EQ(a[0][0], 6.0);
  EXPECT_EQ(a[1][0], -2.0);

  CNumMatrix::Scale(0.5, &a, &a);
  EXPECT_EQ(a[0][1], 2.5);

  float floats[6];
  CNumMatrix::ToFloatArray(floats, &a);
  EXPECT_EQ(floats[3], -1.0f);
  CNumMatrix back;
  CNumMatrix::FromFloatArray(&back, floats, 3, 2);
  EXPECT_EQ(back.GetRows(), 3u);
  EXPECT_EQ(back[1][1], -1.0);
}

TEST_F(Matrix, VandermondeHoldsDescendingPowers) {
  CNumVector x;
  CNumVector::Resize(&x, 3);
  x[0] = 2.0;
  x[1] = -1.0;
  x[2] = 3.0;
  CNumMatrix v;
  ASSERT_EQ(Vandermonde(&x, &v), 0);
  const double expected[] = {4, 2, 1, 1, -1, 1, 9, 3, 1};
  EXPECT_TRUE(Near(v, expected, 3, 3, 0.0));
}

TEST_F(Matrix, UnrolledKernelsCoverTheRemainder) {
  const double a[7] = {1, 2, 3, 4, 5, 6, 7};
  double b[7] = {7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(DotProduct(a, b, 7), 84.0);
  EXPECT_EQ(DotProduct(a, b, 3), 34.0);
  AddScaled(b, a, 2.0, 7);
  EXPECT_EQ(b[0], 9.0);
  EXPECT_EQ(b[6], 15.0);
  double c[3];
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  CrossProduct3(x, y, c);
  EXPECT_EQ(c[2], 1.0);
  double v[3] = {3, 0, 4};
  NormalizeVector(v, 3);
  EXPECT_DOUBLE_EQ(v[2], 0.8);
  float f[2] = {3, 4};
  EXPECT_FLOAT_EQ(VectorNormF(f, 2), 5.0f);
}

// Products of the shapes the evaluation multiplies and of B wider than a
// block of four columns, against sums taken one element at a time in the
// same order: equal to the last bit. A zero of A skips its row of B, so an
// infinite element there does not turn the product into NaN.
TEST_F(Matrix, ProductsSumInOrderAndSkipTheZerosOfA) {
  struct Shape {
    uint32_t rows, inner, cols;
  };
  for (Shape s : {Shape{4, 6, 4}, Shape{1, 6, 4}, Shape{3, 5, 7}, Shape{2, 7, 9}, Shape{5, 3, 2}}) {
    CNumMatrix a, b, c;
    CNumMatrix::Resize(&a, s.rows, s.inner);
    CNumMatrix::Resize(&b, s.inner, s.cols);
    for (uint32_t i = 0; i < s.rows; ++i)
      for (uint32_t k = 0; k < s.inner; ++k) a[i][k] = std::sin(1.0 + i * 7.0 + k);
    for (uint32_t k = 0; k < s.inner; ++k)
      for (uint32_t j = 0; j < s.cols; ++j) b[k][j] = std::cos(0.5 + k * 3.0 + j * 1.7);
    a[0][1] = 0.0;
    b[1][s.cols - 1] = INFINITY;
    ASSERT_EQ(CNumMatrix::Multiply(&a, &b, &c), 0);
    ASSERT_EQ(c.GetRows(), s.rows);
    ASSERT_EQ(c.GetCols(), s.cols);
    for (uint32_t i = 0; i < s.rows; ++i)
      for (uint32_t j = 0; j < s.cols; ++j) {
        double sum = 0.0;
        for (uint32_t k = 0; k < s.inner; ++k)
          if (a[i][k] != 0.0) sum += a[i][k] * b[k][j];
        EXPECT_EQ(c[i][j], sum) << s.rows << "x" << s.inner << "x" << s.cols << " at " << i << "," << j;
      }
    EXPECT_TRUE(std::isfinite(c[0][s.cols - 1]));
  }
}

TEST_F(Matrix, GivensRotation) {
  double c, s;
  GivensRotation(3.0, 4.0, &c, &s);
  EXPECT_DOUBLE_EQ(c, 0.6);
  EXPECT_DOUBLE_EQ(s, 0.8);
  GivensRotation(0.0, 0.0, &c, &s);
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(s, 0.0);
}

TEST_F(Matrix, LuSolvesWithPivotingAndInPlace) {
  CNumMatrix a;
  Load(&a, 3, 3, {0, 2, 1, 1, 1, 1, 2, 1, 3});  // a zero first pivot forces a row swap
  travo::NumPermutation perm;
  ASSERT_TRUE(perm.Resize(3));
  CNumMatrix lu;
  CNumMatrix::Copy(&lu, &a);
  ASSERT_EQ(CNumMatrix::LUDecompose(&lu, &perm), 0);
  CNumVector b, x;
  CNumVector::Resize(&b, 3);
  b[0] = 5;  // x = (1, 2, 1)
  b[1] = 4;
  b[2] = 7;
  ASSERT_EQ(CNumMatrix::LUSolve(&lu, &perm, &b, &x), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-15);
  EXPECT_NEAR(x[1], 2.0, 1e-15);
  EXPECT_NEAR(x[2], 1.0, 1e-15);
  ASSERT_EQ(CNumMatrix::LUSolve(&lu, &perm, &b, &b), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i], x[i]);
}

TEST_F(Matrix, LuRejectsABadPermutation) {
  CNumMatrix lu;
  Load(&lu, 2, 2, {1, 0, 0, 1});
  travo::NumPermutation perm;
  perm.Resize(2);
  perm[0] = 1;
  perm[1] = 1;  // not a permutation
  CNumVector b;
  CNumVector::Resize(&b, 2);
  b[0] = 1.0;
  b[1] = 2.0;
  EXPECT_EQ(CNumMatrix::LUSolve(&lu, &perm, &b, &b), 1);
  EXPECT_EQ(b[0], 1.0);
  NumErrorFlag = 0;
  perm[1] = 5;  // out of range
  EXPECT_EQ(CNumMatrix::LUSolve(&lu, &perm, &b, &b), 1);
  NumErrorFlag = 0;
  travo::NumPermutation shortPerm;
  shortPerm.Resize(1);
  EXPECT_EQ(CNumMatrix::LUDecompose(&lu, &shortPerm), 1);
}

TEST_F(Matrix, ZeroColumnLeavesAZeroPivotAndTheInverseIsNonFinite) {
  CNumMatrix a, inv;
  Load(&a, 3, 3, {0, 1, 2, 0, 3, 4, 0, 5, 7});
  travo::NumPermutation perm;
  perm.Resize(3);
  CNumMatrix lu;
  CNumMatrix::Copy(&lu, &a);
  ASSERT_EQ(CNumMatrix::LUDecompose(&lu, &perm), 0);
  EXPECT_EQ(lu[0][0], 0.0);
  ASSERT_EQ(CNumMatrix::Invert(&a, &inv), 0);
  bool anyNonFinite = false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) anyNonFinite = anyNonFinite || !std::isfinite(inv[i][j]);
  EXPECT_TRUE(anyNonFinite);
}

TEST_F(Matrix, InvertMayOverwriteItsInput) {
  CNumMatrix a;
  Load(&a, 2, 2, {4, 7, 2, 6});
  ASSERT_EQ(CNumMatrix::Invert(&a, &a), 0);
  const double inverse[] = {0.6, -0.7, -0.2, 0.4};
  EXPECT_TRUE(Near(a, inverse, 2, 2, 1e-15));
}

TEST_F(Matrix, ComplexProductsMayOverwriteAnInput) {
  // (1 + i) I times [[i, 2], [0, 1 - i]].
  travo::NumComplexMatrix a, b;
  Load(&a.re, 2, 2, {1, 0, 0, 1});
  Load(&a.im, 2, 2, {1, 0, 0, 1});
  Load(&b.re, 2, 2, {0, 2, 0, 1});
  Load(&b.im, 2, 2, {1, 0, 0, -1});
  ASSERT_EQ(ComplexMatrixMultiply(&a, &b, &a), 0);
  const double re[] = {-1, 2, 0, 2}, im[] = {1, 2, 0, 0};
  EXPECT_TRUE(Near(a.re, re, 2, 2, 0.0));
  EXPECT_TRUE(Near(a.im, im, 2, 2, 0.0));

  CNumComplex x(3, 4), y(1, -2);
  CNumComplex q = x / y;  // (3 + 4i) / (1 - 2i) = -1 + 2i
  EXPECT_DOUBLE_EQ(q.re, -1.0);
  EXPECT_DOUBLE_EQ(q.im, 2.0);
  EXPECT_DOUBLE_EQ(x.Magnitude(), 5.0);
  double cr, ci;
  ComplexMultiply(1, 2, 3, 4, &cr, &ci);
  EXPECT_EQ(cr, -5.0);
  EXPECT_EQ(ci, 10.0);
}

}  // namespace
