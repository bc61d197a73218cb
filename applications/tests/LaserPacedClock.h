// The fake clock as the emulated laser needs it, for tests that run an
// application against the emulated laser on the fake clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "Clock.h"
#include "DriverTLSGeneric.h"
#include "Waiting.h"

namespace travo::test {

// The fake clock as the emulated laser needs it. The laser's command queue
// pauses on the clock (its settling times) on its own thread, while the run
// waits for the queue in steps of the clock. A step the run takes while the
// queue is busy lasts until the queue has run; the test thread moves the
// clock through the queue's pauses meanwhile (Pump). So the run's steps cannot
// race past the laser's settling time on a clock that jumps at every step.
class LaserPacedClock : public IClock {
 public:
  explicit LaserPacedClock(FakeClock& clock) : m_clock(clock) {}
  void SetLaser(CDriverTLSGeneric* laser) { m_laser = laser; }
  // Moves the clock while the laser's queue waits on it.
  void Pump() {
    if (Busy() && m_clock.WaiterCount() > 0) m_clock.Advance(10);
  }

  uint32_t GetTickCount() override { return m_clock.GetTickCount(); }
  uint64_t GetTickCount64() override { return m_clock.GetTickCount64(); }
  void Sleep(uint32_t ms) override {
    if (Busy()) Eventually([&] { return !Busy(); }, std::chrono::seconds(20));
    m_clock.Advance(ms);
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
               const std::function<bool()>& ready) override {
    return m_clock.WaitFor(lock, cv, timeoutMs, ready);
  }

 private:
  bool Busy() { return m_laser && m_laser->HasPendingCommands(); }
  FakeClock& m_clock;
  CDriverTLSGeneric* m_laser = nullptr;
};

// Runs `call` on another thread while this one moves the clock whenever the
// laser's queue pauses on it (the call may wait for the queue without a
// time-out); the call's result.
template <class F>
auto RunPaced(LaserPacedClock& clock, F call) {
  auto done = std::async(std::launch::async, call);
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    clock.Pump();
    std::this_thread::yield();
  }
  return done.get();
}

}  // namespace travo::test
