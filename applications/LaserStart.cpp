#include "LaserStart.h"

#include <string>

#include "Clock.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "services/AppLog.h"

namespace travo {

void LaserSettleWait::Begin(uint32_t settleMs, uint32_t boundMs) {
  m_waiting = true;
  m_begun = m_settleFrom = Clock().GetTickCount64();
  m_settleMs = settleMs;
  m_boundMs = boundMs;
  m_looked = m_sawBusy = false;
}

LaserSettleWait::State LaserSettleWait::Poll(CDriverTLSGeneric* laser) {
  if (!m_waiting) return State::kSettled;
  const uint64_t now = Clock().GetTickCount64();
  if (laser && laser->IsAbortSignalled() != 0) {
    if (now - m_begun >= m_boundMs) {
      m_waiting = false;
      AppLog().LogWarning("The laser source did not finish its operation", __FILE__, __LINE__);
      return State::kTimedOut;
    }
    // The settling counts from the laser's last command on.
    m_settleFrom = now;
    m_looked = m_sawBusy = true;
    return State::kPending;
  }
  // A laser not seen busy may have been busy up to this first look.
  if (laser && !m_looked) m_settleFrom = now;
  m_looked = true;
  m_sawBusy = false;
  if (now - m_settleFrom < m_settleMs) return State::kPending;
  m_waiting = false;
  return State::kSettled;
}

LaserSettleWait::State LaserSettleWait::Wait(CDriverTLSGeneric* laser) {
  IClock& clock = Clock();
  State state;
  while ((state = Poll(laser)) == State::kPending) {
    const uint64_t now = clock.GetTickCount64();
    const uint64_t settled = m_settleFrom + m_settleMs;
    clock.Sleep(!m_sawBusy && settled > now ? static_cast<uint32_t>(settled - now) : kPollStepMs);
  }
  return state;
}

int TriggerLaserSweep(CDeviceTLS& laser) {
  laser.ClearModeHops();
  CDriverTLSGeneric* driver = laser.GetTLSDriver();
  // A laser device without its driver has nothing to trigger: refused as
  // the driver would refuse it.
  return driver ? driver->TriggerSweep() : 17;
}

}  // namespace travo
