// CFloatArray: 32-bit floats kept as their raw bit patterns in a CUIntArray,
// with a big-endian stream form, and a few routines over float buffers.
//
// It declares no run-time class of its own: the framework sees a CUIntArray.
#pragma once

#include <cstdint>
#include <string>

#include "Archive.h"
#include "UIntArray.h"

class CFloatArray : public CUIntArray {
 public:
  CFloatArray() = default;
  CFloatArray(const CFloatArray&) = default;
  CFloatArray& operator=(const CFloatArray&) = default;
  ~CFloatArray() override = default;

  // The framework's own array serialization is never used for this class;
  // SerializeStream is its stream form.
  void Serialize(CArchive&) override {}

  // No bounds check: callers index below GetSize().
  float GetAt(int index) const;
  uint32_t GetBitsAt(int index) const { return CUIntArray::GetAt(index); }
  // Overwrites an existing element; never grows the array.
  void SetAt(int index, float value);
  // Appends; returns the new element's index.
  int Add(float value);
  // First index whose bit pattern equals `bits` exactly (so 0.0 and -0.0
  // differ); -1 when none.
  int FindBits(uint32_t bits) const;
  void Copy(const CFloatArray& other) { CUIntArray::Copy(other); }
  void RemoveAt(int index, int count) { CUIntArray::RemoveAt(index, count); }

  // Bytes that SerializeStream writes: 4 + 4 x element count.
  virtual uint32_t GetStreamSize() const;
  // Stream form: element count, then each element's bit pattern, all 32-bit
  // big-endian. Loading replaces the contents; a count that the remaining
  // bytes cannot hold raises end of file and leaves the array as it was.
  // Returns 0.
  virtual int SerializeStream(CArchive& ar);

  // Replaces the contents by the numbers of a text split at any of the
  // delimiter characters; a token that does not parse gives 0.0.
  void ParseList(const std::string& text, const std::string& delimiters);
};

// Sorts ascending, or descending when `descending` is non-zero. NaNs sort
// behind all numbers in both directions; equal values keep their order.
void SortFloats(CFloatArray& array, int descending);

// Index of the largest, smallest, largest-magnitude and smallest-magnitude
// value of count floats. Element 0 starts; a later one replaces the best only
// when strictly better, so ties keep the earliest index and a NaN never
// replaces the best. A count of 0 gives 0.
int FindMaxIndex(const float* values, int count);
int FindMinIndex(const float* values, int count);
int FindMaxAbsIndex(const float* values, int count);
int FindMinAbsIndex(const float* values, int count);
