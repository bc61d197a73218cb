// The program's own growable arrays, apart from the framework collections.
//
// CGenericArray<T> holds the storage: a block that starts with 1024 slots and
// grows by 1024 slots at a time, never shrinks, and keeps its capacity over
// RemoveAll. CSimpleArray<T> streams plain values, CObjectArray<T> streams
// through each element's own Serialize. Both stream forms use the archive's
// native little-endian operators: a 32-bit element count, then the elements.
//
// None of them registers a run-time class of its own: they answer as CObject.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "Archive.h"
#include "Object.h"

template <class T>
class CGenericArray : public CObject {
 public:
  CGenericArray() { Init(); }
  ~CGenericArray() override = default;
  // The arrays own their block; copies would have to be deep and nothing
  // needs them, so they are not offered.
  CGenericArray(const CGenericArray&) = delete;
  CGenericArray& operator=(const CGenericArray&) = delete;

  // Empty, with a fresh block of growStep (1024) slots.
  void Init() {
    m_growStep = 1024;
    m_shrink = 0;
    m_start = 0;
    m_count = 0;
    m_data = std::make_unique<T[]>(static_cast<size_t>(m_growStep));
    m_capacity = m_growStep;
  }

  // Copies the element into the next slot, growing the block first when full.
  void Add(const T& element) {
    if (m_count >= m_capacity) Grow();
    m_data[static_cast<size_t>(m_count)] = element;
    ++m_count;
  }

  // A block of capacity + growStep slots holding the elements of the old one.
  void Grow() {
    if (m_capacity > std::numeric_limits<int32_t>::max() - m_growStep) throw std::bad_alloc();
    int32_t capacity = m_capacity + m_growStep;
    auto block = std::make_unique<T[]>(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < m_count; ++i) block[static_cast<size_t>(i)] = std::move(m_data[static_cast<size_t>(i)]);
    m_data = std::move(block);
    m_capacity = capacity;
  }

  int GetSize() const { return m_count - m_start; }
  int GetCapacity() const { return m_capacity; }

  // No bounds check: callers index below GetSize().
  T& GetAt(int i) { return m_data[static_cast<size_t>(m_start + i)]; }
  const T& GetAt(int i) const { return m_data[static_cast<size_t>(m_start + i)]; }
  T GetCopyAt(int i) const { return GetAt(i); }

  // Empties the array; the block and its capacity stay.
  void RemoveAll() {
    m_count = 0;
    m_start = 0;
  }

  void Serialize(CArchive&) override {}

 protected:
  // The count at the head of a stored array. A count that the remaining bytes
  // cannot hold, at `minBytes` bytes per element, raises end of file before
  // anything is added.
  static int32_t ReadCount(CArchive& ar, uint64_t minBytes) {
    uint32_t n;
    ar >> n;
    if (n > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) || n * minBytes > ar.GetRemaining())
      ar.ThrowEndOfFile();
    return static_cast<int32_t>(n);
  }

 private:
  std::unique_ptr<T[]> m_data;
  int32_t m_capacity = 0;
  int32_t m_count = 0;
  int32_t m_growStep = 1024;
  uint32_t m_shrink = 0;  // kept for the layout's sake; nothing sets it
  int32_t m_start = 0;    // first element's slot; always 0 here
};

// Plain values, each written with the archive's native operator.
template <class T>
class CSimpleArray : public CGenericArray<T> {
 public:
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << static_cast<int32_t>(this->GetSize());
      for (int i = 0; i < this->GetSize(); ++i) ar << this->GetAt(i);
    } else {
      this->RemoveAll();
      int32_t n = this->ReadCount(ar, sizeof(T));
      for (int32_t i = 0; i < n; ++i) {
        T value;
        ar >> value;
        this->Add(value);
      }
    }
  }
};

// Elements that serialize themselves (T::Serialize(CArchive&)).
template <class T>
class CObjectArray : public CGenericArray<T> {
 public:
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << static_cast<int32_t>(this->GetSize());
      for (int i = 0; i < this->GetSize(); ++i) this->GetAt(i).Serialize(ar);
    } else {
      T scratch;
      this->RemoveAll();
      // Every stored element takes at least one byte.
      int32_t n = this->ReadCount(ar, 1);
      for (int32_t i = 0; i < n; ++i) {
        scratch.Serialize(ar);
        this->Add(scratch);
      }
    }
  }
};
