#include "UIntArray.h"

#include <limits>
#include <stdexcept>

IMPLEMENT_DYNAMIC(CUIntArray, CObject)

void CUIntArray::SetSize(int newSize) {
  if (newSize < 0) throw std::out_of_range("CUIntArray::SetSize: negative size");
  m_data.resize(static_cast<size_t>(newSize), 0u);
}

int CUIntArray::Add(uint32_t value) {
  if (m_data.size() >= static_cast<size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("CUIntArray::Add: array full");
  m_data.push_back(value);
  return GetSize() - 1;
}

void CUIntArray::RemoveAt(int index, int count) {
  if (index < 0 || count < 0 || count > GetSize() - index) throw std::out_of_range("CUIntArray::RemoveAt: bad range");
  auto first = m_data.begin() + index;
  m_data.erase(first, first + count);
}

void CUIntArray::Copy(const CUIntArray& other) {
  if (this != &other) m_data = other.m_data;
}
