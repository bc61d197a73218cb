// A counter kept raised for the life of an object: a depth or a count that
// code running now (a command of the program's own, a script's nested run,
// a busy phase) holds up and lowers again however it leaves.
#pragma once

namespace travo {

class ScopedCount {
 public:
  explicit ScopedCount(int& count) : m_count(count) { ++m_count; }
  ~ScopedCount() { --m_count; }
  ScopedCount(const ScopedCount&) = delete;
  ScopedCount& operator=(const ScopedCount&) = delete;

 private:
  int& m_count;
};

}  // namespace travo
