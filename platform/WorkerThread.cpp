#include "WorkerThread.h"

#include <exception>
#include <string>

#include "Clock.h"
#include "services/AppLog.h"

namespace travo {

WorkerThread::~WorkerThread() {
  Stop();
  // Only reached with a joinable thread when the body destroys its own
  // worker; the body must not touch the object after that.
  if (m_thread.joinable()) m_thread.detach();
}

bool WorkerThread::Start(Body body) {
  if (!body || IsRunning()) return false;
  if (m_thread.joinable()) m_thread.join();  // the previous body has returned
  {
    std::lock_guard lock(m_mutex);
    m_stop.store(false, std::memory_order_release);
    m_announced = false;
  }
  m_running.store(true, std::memory_order_release);
  try {
    m_thread = std::thread(&WorkerThread::Run, this, std::move(body));
  } catch (const std::system_error&) {
    m_running.store(false, std::memory_order_release);
    return false;
  }
  // Back once the new thread has made itself known to the clock: a test
  // clock must count it as at work before anyone can wait for it. The
  // machine's clock learns nothing of threads, and on a busy machine the
  // new thread may wait long for a processor: the caller (often the GUI
  // thread) does not wait for it then.
  if (dynamic_cast<SystemClock*>(&Clock())) return true;
  std::unique_lock lock(m_mutex);
  m_cv.wait(lock, [this] { return m_announced; });
  return true;
}

void WorkerThread::Run(Body body) {
  Clock().ThreadStarted();
  {
    std::lock_guard lock(m_mutex);
    m_announced = true;
    m_cv.notify_all();
  }
  try {
    body(*this);
  } catch (const std::exception& e) {
    AppLog().LogWarning(std::string("Worker thread ended by an exception: ") + e.what(), __FILE__, __LINE__);
  } catch (...) {
    AppLog().LogWarning("Worker thread ended by an exception", __FILE__, __LINE__);
  }
  // Under the lock, so that a WaitUntilReturned between its test and its
  // sleep cannot miss the wake-up.
  std::lock_guard lock(m_mutex);
  m_running.store(false, std::memory_order_release);
  m_cv.notify_all();
}

void WorkerThread::RequestStop() {
  std::lock_guard lock(m_mutex);
  m_stop.store(true, std::memory_order_release);
  m_cv.notify_all();
}

bool WorkerThread::WaitForStop(uint32_t ms) {
  std::unique_lock lock(m_mutex);
  return Clock().WaitFor(lock, m_cv, ms, [this] { return StopRequested(); });
}

bool WorkerThread::WaitUntilReturned(uint32_t ms) {
  std::unique_lock lock(m_mutex);
  return Clock().WaitFor(lock, m_cv, ms, [this] { return !IsRunning(); });
}

void WorkerThread::Stop() {
  RequestStop();
  if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
  m_thread.join();
}

}  // namespace travo
