// Feeds arbitrary bytes to the stream readers (counted string, string list,
// float array stream, simple array load) and to the text utilities.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Containers.h"
#include "FloatArray.h"
#include "StreamPrimitives.h"

namespace {

template <class Read>
void ReadAll(const uint8_t* data, size_t size, Read read) {
  std::vector<uint8_t> copy(data, data + size);
  CMemFile file(copy.data(), static_cast<unsigned>(copy.size()));
  CArchive ar(&file, CArchive::load, 4096);
  try {
    // Read records until the stream ends, as the record readers do.
    for (int i = 0; i < 64; ++i) read(ar);
  } catch (const CArchiveException&) {
  }
}

// Sorting must give the numbers in order with every NaN behind them.
void CheckSorted(CFloatArray& a) {
  SortFloats(a, 0);
  int n = a.GetSize();
  int numbers = 0;
  while (numbers < n && !std::isnan(a.GetAt(numbers))) ++numbers;
  for (int i = numbers; i < n; ++i)
    if (!std::isnan(a.GetAt(i))) __builtin_trap();
  for (int i = 1; i < numbers; ++i)
    if (a.GetAt(i - 1) > a.GetAt(i)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAll(data, size, [](CArchive& ar) {
    std::string s;
    ReadCountedString(ar, s);
  });
  ReadAll(data, size, [](CArchive& ar) {
    std::vector<std::string> list;
    ReadStringList(ar, list);
  });
  ReadAll(data, size, [](CArchive& ar) {
    CFloatArray a;
    a.SerializeStream(ar);
    CheckSorted(a);
  });
  ReadAll(data, size, [](CArchive& ar) {
    CSimpleArray<int> a;
    a.Serialize(ar);
  });
  ReadAll(data, size, [](CArchive& ar) {
    uint16_t u16;
    uint32_t u32;
    double d;
    std::string s;
    ReadUInt16BE(ar, u16);
    ReadUInt32BE(ar, u32);
    ReadDoubleBE(ar, d);
    ReadStringBytes(ar, s, u16);
  });

  // The text utilities: the first bytes choose the markers, the rest is text.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string head = text.substr(0, 3);
  std::string body = text.size() > 3 ? text.substr(3) : std::string();
  auto part = [&head](size_t pos, size_t n) { return pos < head.size() ? head.substr(pos, n) : std::string(); };
  std::vector<std::string> tokens;
  SplitString(body, tokens, head);
  std::string out;
  int offset = size > 0 ? static_cast<int8_t>(data[0]) : 0;
  int skip = size > 1 ? static_cast<int8_t>(data[1]) : 0;
  FindKeyValue(part(0, 1), body, offset, skip, part(1, 2), out);
  CountWords(body, size > 2 ? data[2] : 0);
  ExtractBetween(body, part(0, 1), part(1, 1), out);
  StringToInt(body);
  StringToDouble(body);
  CFloatArray parsed;
  parsed.ParseList(body, head);
  CheckSorted(parsed);
  if (parsed.GetSize() > 0) {
    const float* values = reinterpret_cast<const float*>(parsed.GetData());
    FindMaxIndex(values, parsed.GetSize());
    FindMinIndex(values, parsed.GetSize());
    FindMaxAbsIndex(values, parsed.GetSize());
    FindMinAbsIndex(values, parsed.GetSize());
  }
  return 0;
}
