#include "Event.h"

namespace travo {

void Event::Set() {
  std::lock_guard lock(m_mutex);
  m_signalled = true;
  // Every waiter re-checks under the mutex; for an auto-reset event the first
  // one to get the mutex takes the signal and the others wait on.
  m_cv.notify_all();
}

void Event::Reset() {
  std::lock_guard lock(m_mutex);
  m_signalled = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(m_mutex);
  bool signalled = Clock().WaitFor(lock, m_cv, timeoutMs, [this] { return m_signalled; });
  if (signalled && !m_manualReset) m_signalled = false;
  return signalled;
}

}  // namespace travo
