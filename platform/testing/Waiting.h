// Bounded real-time waiting for tests that coordinate with other threads.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace travo::test {

// Polls `done` until it is true or `limit` of real time has passed.
template <class Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Long enough for a thread that was wrongly released to have finished.
inline void LetOtherThreadsRun() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// Threads of a test that are released (by `release`) and joined when the
// test ends, also when an assertion fails half-way.
class TestThreads {
 public:
  explicit TestThreads(std::function<void()> release) : m_release(std::move(release)) {}
  ~TestThreads() { JoinAll(); }
  TestThreads(const TestThreads&) = delete;
  TestThreads& operator=(const TestThreads&) = delete;

  template <class F>
  void Run(F body) {
    m_threads.emplace_back(std::move(body));
  }
  void JoinAll() {
    for (auto& t : m_threads) {
      if (!t.joinable()) continue;
      m_release();
      t.join();
    }
  }

 private:
  std::function<void()> m_release;
  std::vector<std::thread> m_threads;
};

}  // namespace travo::test
