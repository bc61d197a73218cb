// CUIntArray: a growable array of unsigned 32-bit integers,
// with the operations its users need. Indices are ints; GetAt and SetAt do
// not check them (callers stay below GetSize()), the operations that change
// the size refuse a bad range with std::out_of_range.
#pragma once

#include <cstdint>
#include <vector>

#include "Object.h"

class CUIntArray : public CObject {
  DECLARE_DYNAMIC(CUIntArray)

 public:
  CUIntArray() = default;
  CUIntArray(const CUIntArray&) = default;
  CUIntArray& operator=(const CUIntArray&) = default;
  ~CUIntArray() override = default;

  int GetSize() const { return static_cast<int>(m_data.size()); }
  // New elements are 0; a smaller size drops the elements behind it.
  void SetSize(int newSize);

  uint32_t GetAt(int index) const { return m_data[static_cast<size_t>(index)]; }
  void SetAt(int index, uint32_t value) { m_data[static_cast<size_t>(index)] = value; }

  // Appends and returns the new element's index.
  int Add(uint32_t value);
  // Removes `count` elements from `index` on.
  void RemoveAt(int index, int count = 1);
  void RemoveAll() { m_data.clear(); }
  // Makes this array an element-for-element copy of `other`.
  void Copy(const CUIntArray& other);

  uint32_t* GetData() { return m_data.data(); }
  const uint32_t* GetData() const { return m_data.data(); }

 private:
  std::vector<uint32_t> m_data;
};
