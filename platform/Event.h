// A signalling event for threads.
//
// An auto-reset event releases exactly one waiter per Set and clears itself
// as it does; a manual-reset event stays set, releasing every waiter, until
// Reset. Waits go through Clock(), so a FakeClock decides when they time out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Clock.h"

namespace travo {

class Event {
 public:
  explicit Event(bool manualReset = false, bool initiallySet = false)
      : m_manualReset(manualReset), m_signalled(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within `timeoutMs` (kInfinite: no
  // limit; 0: only looks). An auto-reset event is cleared by the wait that
  // takes its signal.
  bool Wait(uint32_t timeoutMs = kInfinite);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  const bool m_manualReset;
  bool m_signalled;
};

}  // namespace travo
