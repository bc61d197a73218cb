#include "LaserStart.h"

#include <string>

#include "Clock.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"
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

int ReportCouldNotStart(int error, StartFailureBox box, const char* prefix) {
  const std::string text = std::string(prefix ? prefix : "") + kCouldNotStartText;
  if (box == StartFailureBox::kWithInstrumentText && error != 0) {
    ScopedMessageBoxCount open;
    VelkErrorMessageBox(text.c_str(), error);
  } else {
    AppCounters().AppMessageBox(text, MB_OK | MB_ICONERROR);
  }
  return error;
}

int TriggerLaserSweep(CDeviceTLS& laser, StartFailureBox box, const char* prefix) {
  laser.ClearModeHops();
  CDriverTLSGeneric* driver = laser.GetTLSDriver();
  // A laser device without its driver has nothing to trigger: refused as
  // the driver would refuse it.
  const int error = driver ? driver->TriggerSweep() : 17;
  if (error != 0) ReportCouldNotStart(error, box, prefix);
  return error;
}

}  // namespace travo
