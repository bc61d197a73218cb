// Starting a run's laser: waiting for it to settle, triggering its sweep, and
// the one way a run says that it could not start.
//
// A laser works through its commands (a sweep's set-up, a power or
// wavelength change) on its own queue; while it does, its driver's abort
// event is set (IsAbortSignalled). Every application that must wait for that
// before a sweep or a step waits through LaserSettleWait, which is looked at
// once per tick (or waited for on the calling thread) and never waits without
// end: a laser still busy after the bound has failed, and the run reports it
// through CAlgorithmBase::ReportCouldNotStart as it does a refused trigger.
//
// Time is travo::Clock(), so tests drive it with a fake clock. GUI thread only.
#pragma once

#include <cstdint>

class CDeviceTLS;
class CDriverTLSGeneric;

namespace travo {

class LaserSettleWait {
 public:
  // How long a laser may stay busy before a start gives up (ms).
  static constexpr uint32_t kDefaultBoundMs = 16000;
  // How often Wait looks while the laser is busy (ms).
  static constexpr uint32_t kPollStepMs = 10;

  enum class State {
    kPending,   // the laser is busy or still settling
    kSettled,   // done; also when no wait was begun
    kTimedOut,  // the laser stayed busy past the bound; the wait is over
  };

  // Starts a wait now: settled once the laser has been free for `settleMs`,
  // counted from the last look that found it busy, or, when no look did,
  // from the first look (the laser may have been busy up to it). Without a
  // laser the settling counts from now.
  void Begin(uint32_t settleMs, uint32_t boundMs = kDefaultBoundMs);
  // Ends any wait; Poll then answers kSettled.
  void Clear() { m_waiting = false; }
  bool IsWaiting() const { return m_waiting; }

  // One look, without waiting. `laser` may be null (nothing to wait for but
  // the settling time). A time-out is logged as a warning.
  State Poll(CDriverTLSGeneric* laser);
  // Looks until the answer is no longer kPending, sleeping on travo::Clock()
  // in between (the rest of the settling time, or kPollStepMs while busy).
  State Wait(CDriverTLSGeneric* laser);

 private:
  bool m_waiting = false;
  uint64_t m_begun = 0;
  uint64_t m_settleFrom = 0;
  uint32_t m_settleMs = 0;
  uint32_t m_boundMs = kDefaultBoundMs;
  bool m_looked = false;   // a look at the laser since Begin
  bool m_sawBusy = false;  // the last look found the laser busy
};

// Clears the laser's mode hops and triggers its sweep; the trigger's result
// (17 for a laser device without its driver). Nothing is told here: a
// refusal is the application's to tell (CAlgorithmBase::ReportCouldNotStart),
// so that it never holds the start's answer.
int TriggerLaserSweep(CDeviceTLS& laser);

}  // namespace travo
