// A fake clock for tests in which the program's threads talk to simulated
// instruments that answer on threads of their own.
//
// Moving a FakeClock "whenever someone waits on it" turns real time into
// program time: a thread that waits on the clock in the background (a
// keep-alive) keeps the clock running while another thread writes to a
// socket or a simulator thread takes its time to answer, so what a simulator
// sees between two requests depends on how loaded the machine is.
//
// QuiescentClock forwards to a FakeClock and keeps track of the threads that
// take part: every thread from its first wait on the clock until it ends,
// every worker thread from its start (ThreadStarted), and the threads that
// say so (Participant). Pump moves the clock only when each
// of them waits on the clock and none of them could go on (its condition is
// false and no waiter's deadline has passed): then it moves it to the
// earliest deadline, and nothing else. So program time passes only by the
// program's own sleeps, by what the test moves, and by the waits the program
// is stuck in; never by how long a thread took.
//
// A thread that waits on something other than the clock (a socket, a plain
// mutex) counts as going on: Pump waits for it. The thread that pumps does
// not count.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Clock.h"

namespace travo::test {

class QuiescentClock : public IClock {
  struct State;

 public:
  explicit QuiescentClock(FakeClock& clock) : m_clock(clock), m_state(std::make_shared<State>()) {}
  ~QuiescentClock() override = default;
  QuiescentClock(const QuiescentClock&) = delete;
  QuiescentClock& operator=(const QuiescentClock&) = delete;

  uint32_t GetTickCount() override { return m_clock.GetTickCount(); }
  uint64_t GetTickCount64() override { return m_clock.GetTickCount64(); }
  void Sleep(uint32_t ms) override { m_clock.Sleep(ms); }
  // A worker thread takes part from its start: a thread that waits for it
  // on the clock is not stuck while it works.
  void ThreadStarted() override { Join(m_state); }

  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
               const std::function<bool()>& ready) override {
    // A wait may outlast this object (a worker still waiting when the test's
    // clock goes): it keeps what it needs.
    const std::shared_ptr<State> state = m_state;
    FakeClock& clock = m_clock;
    Join(state);
    // A look that does not wait leaves the thread going on.
    if (timeoutMs == 0) return clock.WaitFor(lock, cv, timeoutMs, ready);
    state->SetWaiting(lock.mutex(), &ready);
    const bool result = clock.WaitFor(lock, cv, timeoutMs, ready);
    // Still holding its mutex: Pump, which needs that mutex to look at the
    // condition, sees the thread either waiting or going on.
    state->SetWaiting(nullptr, nullptr);
    return result;
  }

  // The calling thread takes part for the life of the object (a thread that
  // starts working for the program before it first waits on the clock).
  class Participant {
   public:
    explicit Participant(QuiescentClock& clock) : m_state(clock.m_state) { Join(m_state); }
    ~Participant() { m_state->Leave(std::this_thread::get_id()); }
    Participant(const Participant&) = delete;
    Participant& operator=(const Participant&) = delete;

   private:
    std::shared_ptr<State> m_state;
  };

  // Moves the clock to the earliest deadline when every taking-part thread
  // (but the calling one) waits on the clock and none of them could go on;
  // true when it moved.
  bool Pump() {
    State& state = *m_state;
    {
      std::lock_guard lock(state.mutex);
      const std::thread::id self = std::this_thread::get_id();
      bool anyone = false;
      std::vector<std::unique_lock<std::mutex>> held;
      for (const auto& [id, thread] : state.threads) {
        if (id == self) continue;
        anyone = true;
        if (!thread.mutex) return false;
        // Whoever holds the waiter's mutex is at work (maybe the waiter
        // itself, woken). Held, it keeps the waiter where it is while the
        // rest is looked at. Two waits may share a mutex.
        const bool mine = std::any_of(held.begin(), held.end(),
                                      [&](const std::unique_lock<std::mutex>& h) { return h.mutex() == thread.mutex; });
        if (!mine) {
          std::unique_lock waiterLock(*thread.mutex, std::try_to_lock);
          if (!waiterLock.owns_lock()) return false;
          held.push_back(std::move(waiterLock));
        }
        if ((*thread.ready)()) return false;
      }
      if (!anyone) return false;
      const uint64_t next = m_clock.NextDeadline();
      // No deadline: only something else can end the waits. A deadline that
      // has passed: its waiter is on its way back.
      if (next == std::numeric_limits<uint64_t>::max() || next <= m_clock.GetTickCount64()) return false;
      m_target = next;
    }
    // The clock takes the waiters' mutexes to wake them: none is held here.
    const uint64_t now = m_clock.GetTickCount64();
    if (m_target > now) m_clock.Advance(m_target - now);
    return true;
  }

 private:
  struct Thread {
    std::mutex* mutex = nullptr;  // while it waits: the mutex of its wait
    const std::function<bool()>* ready = nullptr;
  };
  struct State {
    std::mutex mutex;
    std::map<std::thread::id, Thread> threads;
    void Leave(std::thread::id id) {
      std::lock_guard lock(mutex);
      threads.erase(id);
    }
    void SetWaiting(std::mutex* waitMutex, const std::function<bool()>* waitReady) {
      std::lock_guard lock(mutex);
      Thread& thread = threads[std::this_thread::get_id()];
      thread.mutex = waitMutex;
      thread.ready = waitReady;
    }
  };
  // Every clock state a thread took part in; the thread leaves them when it
  // ends.
  struct Memberships {
    std::vector<std::weak_ptr<State>> states;
    ~Memberships() {
      for (const auto& weak : states)
        if (auto state = weak.lock()) state->Leave(std::this_thread::get_id());
    }
  };
  static Memberships& ThisThread() {
    thread_local Memberships memberships;
    return memberships;
  }

  static void Join(const std::shared_ptr<State>& state) {
    {
      std::lock_guard lock(state->mutex);
      if (!state->threads.try_emplace(std::this_thread::get_id()).second) return;
    }
    auto& states = ThisThread().states;
    std::erase_if(states, [](const std::weak_ptr<State>& weak) { return weak.expired(); });
    states.push_back(state);
  }

  FakeClock& m_clock;
  std::shared_ptr<State> m_state;
  uint64_t m_target = 0;  // used by the pumping thread only
};

// Runs `call` on another thread, which takes part, while this one pumps the
// clock; the call's result.
template <class F>
auto RunQuiescent(QuiescentClock& clock, F call) {
  auto done = std::async(std::launch::async, [&clock, &call] {
    QuiescentClock::Participant taking(clock);
    return call();
  });
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    if (!clock.Pump()) std::this_thread::yield();
  return done.get();
}

}  // namespace travo::test
