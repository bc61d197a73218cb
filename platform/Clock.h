// The one clock of the program.
//
// Every tick count, delay and time-out goes through Clock(), so that state
// machines which advance per tick, retry loops and timed waits can be tested
// with FakeClock instead of sleeping. Tick counts are milliseconds; the 32-bit
// count wraps at 2^32 like the system tick it replaces, so elapsed times must
// be taken as unsigned differences.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace travo {

// A time-out that never ends.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary start, wrapping at 2^32.
  virtual uint32_t GetTickCount() = 0;
  // The same count without the wrap.
  virtual uint64_t GetTickCount64() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // Waits on `cv` (with `lock` held on entry and on return) until `ready()`
  // is true or `timeoutMs` has passed; kInfinite waits without end. Returns
  // ready() as evaluated at the end. `ready` is always called with the lock
  // held. The lock may be released and re-taken inside, as with any
  // condition-variable wait.
  virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
                       const std::function<bool()>& ready) = 0;
  // Called first on a thread that starts to work for the program (a worker
  // thread). A test clock that moves only while every thread of the program
  // waits on it learns here of a thread that works without waiting; the
  // machine's clock has nothing to do.
  virtual void ThreadStarted() {}
};

// The monotonic clock of the machine.
class SystemClock final : public IClock {
 public:
  uint32_t GetTickCount() override;
  uint64_t GetTickCount64() override;
  void Sleep(uint32_t ms) override;
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
               const std::function<bool()>& ready) override;
};

// A clock for tests: time stands still until Advance, Set or Sleep moves it.
// Sleep advances the clock at once and returns. A WaitFor on another thread
// returns when its condition is notified and true, or when the clock is moved
// to or past its deadline.
//
// Do not move the clock while holding a mutex that a WaitFor on this clock
// uses: moving it takes each due waiter's mutex to wake it.
class FakeClock final : public IClock {
 public:
  explicit FakeClock(uint64_t startMs = 0) : m_now(startMs) {}
  ~FakeClock() override = default;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  uint32_t GetTickCount() override;
  uint64_t GetTickCount64() override;
  void Sleep(uint32_t ms) override { Advance(ms); }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
               const std::function<bool()>& ready) override;

  // Moves the time forward and wakes every waiter whose deadline it reaches.
  void Advance(uint64_t ms);
  // Puts the clock at `ms` (forward or back) and wakes the waiters now due.
  void Set(uint64_t ms);
  // Number of timed waits in progress (tests use it to know that a waiter on
  // another thread has taken its deadline before they move the clock).
  size_t WaiterCount() const;
  // The earliest deadline of the timed waits in progress; UINT64_MAX when
  // there are none. A deadline at or before now belongs to a waiter that has
  // been woken and has not yet returned.
  uint64_t NextDeadline() const;

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
    uint64_t deadline;
    int pins = 0;  // wake-ups in flight that still use mutex and cv
  };
  void WakeDue(std::unique_lock<std::mutex>& clockLock);

  mutable std::mutex m_mutex;  // guards m_now and m_waiters
  std::condition_variable m_unpinned;
  uint64_t m_now;
  std::vector<Waiter*> m_waiters;
};

// The clock in use: the system clock unless a test installed another.
IClock& Clock();
// Installs a clock; null restores the system clock. The caller keeps the
// clock alive while it is installed.
void SetClock(IClock* clock);

// Installs a clock for the life of the object and then restores the previous.
class ScopedClock {
 public:
  explicit ScopedClock(IClock& clock) : m_previous(&Clock()) { SetClock(&clock); }
  ~ScopedClock() { SetClock(m_previous); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  IClock* m_previous;
};

}  // namespace travo
