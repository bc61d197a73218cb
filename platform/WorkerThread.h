// A worker thread that is stopped cooperatively.
//
// Threads are never terminated: the owner requests a stop, the body notices
// it (StopRequested, or WaitForStop in place of a sleep) and returns, and the
// owner joins. An owner that wants a body's outcome without stopping it
// waits with WaitUntilReturned. Every wait goes through Clock(), so tests drive the worker's
// pace with a FakeClock. One owner thread starts and stops the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace travo {

class WorkerThread {
 public:
  using Body = std::function<void(WorkerThread&)>;

  WorkerThread() = default;
  // Stops and joins a running worker.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs `body` on a new thread with a cleared stop flag. False (and nothing
  // started) while a previous body is still running or when `body` is empty.
  // An exception that escapes the body ends the thread and is logged as a
  // warning instead of ending the program.
  bool Start(Body body);
  // Sets the stop flag and wakes a WaitForStop in progress.
  void RequestStop();
  bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }
  // Sleeps until a stop is requested or `ms` has passed (kInfinite: until a
  // stop is requested); true when a stop is requested.
  bool WaitForStop(uint32_t ms);
  // Requests a stop and waits for the body to return. Harmless when the
  // worker never started or already stopped. Called from the body itself it
  // only requests the stop (a thread cannot join itself).
  void Stop();
  // True from Start until the body has returned.
  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  // Waits until the body has returned (by an exception too) or `ms` has
  // passed (kInfinite: no bound); true when it has returned or none was
  // started. It neither stops nor joins: a body that is waited for is one
  // that ends on its own. Not to be called from the body itself.
  bool WaitUntilReturned(uint32_t ms);

 private:
  void Run(Body body);

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_running{false};
  bool m_announced = false;  // the running body's thread has told the clock of itself
};

}  // namespace travo
