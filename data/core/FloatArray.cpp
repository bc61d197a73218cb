#include "FloatArray.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "StreamPrimitives.h"

float CFloatArray::GetAt(int index) const { return std::bit_cast<float>(CUIntArray::GetAt(index)); }

void CFloatArray::SetAt(int index, float value) { CUIntArray::SetAt(index, std::bit_cast<uint32_t>(value)); }

int CFloatArray::Add(float value) { return CUIntArray::Add(std::bit_cast<uint32_t>(value)); }

int CFloatArray::FindBits(uint32_t bits) const {
  const uint32_t* data = GetData();
  for (int i = 0; i < GetSize(); ++i)
    if (data[i] == bits) return i;
  return -1;
}

uint32_t CFloatArray::GetStreamSize() const { return 4 + 4 * static_cast<uint32_t>(GetSize()); }

int CFloatArray::SerializeStream(CArchive& ar) {
  if (ar.IsStoring()) {
    WriteUInt32BE(ar, static_cast<uint32_t>(GetSize()));
    WriteUInt32ArrayBE(ar, GetData(), static_cast<size_t>(GetSize()));
    return 0;
  }
  uint32_t n;
  ReadUInt32BE(ar, n);
  if (n > static_cast<uint32_t>(std::numeric_limits<int>::max()) || uint64_t{n} * 4 > ar.GetRemaining())
    ar.ThrowEndOfFile();
  RemoveAll();
  SetSize(static_cast<int>(n));
  ReadUInt32ArrayBE(ar, GetData(), n);
  return 0;
}

void CFloatArray::ParseList(const std::string& text, const std::string& delimiters) {
  RemoveAll();
  std::vector<std::string> tokens;
  SplitString(text, tokens, delimiters);
  // IEEE narrowing: values beyond the float range become infinities.
  static_assert(std::numeric_limits<float>::is_iec559);
  for (const std::string& token : tokens) Add(static_cast<float>(StringToDouble(token)));
}

void SortFloats(CFloatArray& array, int descending) {
  if (array.GetSize() == 0) return;
  auto* bits = array.GetData();
  auto* end = bits + array.GetSize();
  // A strict weak order that keeps NaNs out of the comparisons of numbers.
  auto less = [descending](uint32_t a, uint32_t b) {
    float x = std::bit_cast<float>(a), y = std::bit_cast<float>(b);
    if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    return descending ? x > y : x < y;
  };
  std::stable_sort(bits, end, less);
}

namespace {
template <class Better>
int FindIndex(const float* values, int count, Better better) {
  if (count <= 0 || !values) return 0;
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (better(values[i], values[best])) best = i;
  return best;
}
}  // namespace

int FindMaxIndex(const float* values, int count) {
  return FindIndex(values, count, [](float v, float best) { return v > best; });
}
int FindMinIndex(const float* values, int count) {
  return FindIndex(values, count, [](float v, float best) { return v < best; });
}
int FindMaxAbsIndex(const float* values, int count) {
  return FindIndex(values, count, [](float v, float best) { return std::fabs(v) > std::fabs(best); });
}
int FindMinAbsIndex(const float* values, int count) {
  return FindIndex(values, count, [](float v, float best) { return std::fabs(v) < std::fabs(best); });
}
