#include "services/AppDeviceEvents.h"

namespace travo {

namespace {
QuietAppDeviceEvents g_quiet;
ServiceSlot<IAppDeviceEvents> g_slot{&g_quiet};
}  // namespace

IAppDeviceEvents& AppDeviceEvents() { return g_slot.Get(); }
void SetAppDeviceEvents(IAppDeviceEvents* events) { g_slot.Set(events); }

void RecordingAppDeviceEvents::SetDeviceStateChanged() {
  std::lock_guard lock(m_mutex);
  ++m_stateChanged;
}

void RecordingAppDeviceEvents::BroadcastDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) {
  std::lock_guard lock(m_mutex);
  m_events.push_back({source, mask, argument});
}

std::vector<RecordingAppDeviceEvents::DeviceEvent> RecordingAppDeviceEvents::DeviceEvents() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

int RecordingAppDeviceEvents::DeviceStateChangedCount() const {
  std::lock_guard lock(m_mutex);
  return m_stateChanged;
}

}  // namespace travo
