// Helpers shared by the toolkit's source files; not part of the interface.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "NumMatrix.h"

namespace travo::num {

// Largest element count of one record: far beyond any evaluation (a few
// thousand states at most), small enough that a corrupt size fails cleanly
// instead of exhausting memory.
constexpr uint64_t kMaxElements = uint64_t{1} << 27;

// Sets the toolkit flag and returns it, for `return Fail();`.
inline int Fail() {
  NumErrorFlag = 1;
  return 1;
}

// sqrt(x² + y²): the plain formula where the squares can neither overflow
// nor lose anything to underflow, std::hypot (much slower) otherwise.
inline double Pythag(double x, double y) {
  double s = x * x + y * y;
  if (s > 1e-290 && s < 1e300) return std::sqrt(s);
  return std::hypot(x, y);
}

// The square root of a sum of squares accumulated by the caller; `slow`
// recomputes it carefully when the plain sum left the safe range (also when
// it is zero, which tiny terms may reach by underflow).
template <class Slow>
double RootOfSquares(double sumOfSquares, Slow slow) {
  if (sumOfSquares > 1e-290 && sumOfSquares < 1e300) return std::sqrt(sumOfSquares);
  return slow();
}

// Runs a chain of toolkit calls and tells whether one of them failed. The
// caller's flag is put back when the scope ends (a failure keeps it at 1).
class FailureScope {
 public:
  FailureScope() : m_before(NumErrorFlag) { NumErrorFlag = 0; }
  ~FailureScope() { NumErrorFlag |= m_before; }
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;

  bool Failed() const { return NumErrorFlag != 0; }
  // What a routine returns at its end: the flag as the caller will see it.
  int Status() const { return NumErrorFlag | m_before; }

 private:
  int m_before;
};

// A scratch array that stays on the stack up to N elements, so the small
// sizes of polarimetry never allocate. Check Ok() after construction.
template <class T, std::size_t N>
class SmallBuffer {
 public:
  explicit SmallBuffer(std::size_t n) {
    if (n <= N) {
      m_data = m_inline;
    } else {
      m_heap.reset(new (std::nothrow) T[n]);
      m_data = m_heap.get();
    }
  }
  SmallBuffer(const SmallBuffer&) = delete;
  SmallBuffer& operator=(const SmallBuffer&) = delete;

  bool Ok() const { return m_data != nullptr; }
  T* Data() { return m_data; }
  T& operator[](std::size_t i) { return m_data[i]; }

 private:
  T m_inline[N];
  std::unique_ptr<T[]> m_heap;
  T* m_data = nullptr;
};

// True when every entry of perm is below n and no entry repeats.
bool IsPermutation(const NumPermutation& perm, uint32_t n);

}  // namespace travo::num
