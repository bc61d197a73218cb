#include "Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace travo {

namespace {
SystemClock g_systemClock;
std::atomic<IClock*> g_clock{&g_systemClock};
}  // namespace

IClock& Clock() { return *g_clock.load(std::memory_order_acquire); }

void SetClock(IClock* clock) { g_clock.store(clock ? clock : &g_systemClock, std::memory_order_release); }

// ---------------------------------------------------------------------------

uint64_t SystemClock::GetTickCount64() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

uint32_t SystemClock::GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

void SystemClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool SystemClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
                          const std::function<bool()>& ready) {
  if (timeoutMs == kInfinite) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

// ---------------------------------------------------------------------------
// Lock order: a waiter holds its own mutex and then briefly takes the clock's
// mutex (to read the time, register and unregister). Moving the clock takes
// the clock's mutex only to change the time and pick the due waiters, releases
// it, and only then takes each due waiter's mutex to notify it. Because the
// waiter reads the time under its own mutex and the notification is sent under
// that same mutex, a move of the clock either is seen by the waiter's check or
// reaches it inside cv.wait: no wake-up is lost.
//
// A waiter picked for notification is pinned, so that its mutex and condition
// variable (which belong to the caller) stay in use only while it is still
// registered: a pinned waiter lets go of its mutex and waits for the pin to
// be dropped before it unregisters and returns.

uint32_t FakeClock::GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

uint64_t FakeClock::GetTickCount64() {
  std::lock_guard lock(m_mutex);
  return m_now;
}

size_t FakeClock::WaiterCount() const {
  std::lock_guard lock(m_mutex);
  return m_waiters.size();
}

uint64_t FakeClock::NextDeadline() const {
  std::lock_guard lock(m_mutex);
  uint64_t next = std::numeric_limits<uint64_t>::max();
  for (const Waiter* w : m_waiters) next = std::min(next, w->deadline);
  return next;
}

void FakeClock::Advance(uint64_t ms) {
  std::unique_lock lock(m_mutex);
  m_now = ms > std::numeric_limits<uint64_t>::max() - m_now ? std::numeric_limits<uint64_t>::max() : m_now + ms;
  WakeDue(lock);
}

void FakeClock::Set(uint64_t ms) {
  std::unique_lock lock(m_mutex);
  m_now = ms;
  WakeDue(lock);
}

void FakeClock::WakeDue(std::unique_lock<std::mutex>& clockLock) {
  std::vector<Waiter*> due;
  for (Waiter* w : m_waiters) {
    if (w->deadline <= m_now) {
      ++w->pins;
      due.push_back(w);
    }
  }
  if (due.empty()) return;
  clockLock.unlock();
  for (Waiter* w : due) {
    std::lock_guard waiterLock(*w->mutex);
    w->cv->notify_all();
  }
  clockLock.lock();
  for (Waiter* w : due) --w->pins;
  m_unpinned.notify_all();
}

bool FakeClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
                        const std::function<bool()>& ready) {
  if (timeoutMs == kInfinite) {
    cv.wait(lock, ready);
    return true;
  }
  if (ready()) return true;
  if (timeoutMs == 0) return false;

  Waiter self{lock.mutex(), &cv, 0};
  {
    std::lock_guard clockLock(m_mutex);
    uint64_t max = std::numeric_limits<uint64_t>::max();
    self.deadline = m_now > max - timeoutMs ? max : m_now + timeoutMs;
    m_waiters.push_back(&self);
  }
  while (!ready()) {
    {
      std::lock_guard clockLock(m_mutex);
      if (m_now >= self.deadline) break;
    }
    cv.wait(lock);
  }

  std::unique_lock clockLock(m_mutex);
  while (self.pins > 0) {
    // A wake-up is on its way and needs our mutex: let it through first.
    clockLock.unlock();
    lock.unlock();
    clockLock.lock();
    m_unpinned.wait(clockLock, [&] { return self.pins == 0; });
    // The waiter leaves the list holding its own mutex again (the usual
    // order), so whoever can take that mutex finds it either still listed or
    // back with its caller; a move of the clock meanwhile may pin it anew.
    clockLock.unlock();
    lock.lock();
    clockLock.lock();
  }
  m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &self));
  clockLock.unlock();
  return ready();
}

}  // namespace travo
