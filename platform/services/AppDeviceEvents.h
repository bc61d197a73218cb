// Device events through the application: the lower layers tell every device
// and measurement application of new data or a changed state.
//
// Without an application object the events go nowhere. Tests install a
// RecordingAppDeviceEvents (ScopedAppDeviceEvents).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "services/ScopedService.h"

class CObject;

namespace travo {

class IAppDeviceEvents {
 public:
  virtual ~IAppDeviceEvents() = default;

  // Makes the next periodic update refresh device-dependent menus and bars.
  virtual void SetDeviceStateChanged() = 0;
  // Hands an event to every device and measurement application. `source` is
  // a device or null; `argument` a pointer-sized value (for "new data" the
  // device that has it).
  virtual void BroadcastDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) = 0;
};

IAppDeviceEvents& AppDeviceEvents();
// Installs the device events; null restores the quiet default. The caller
// keeps the object alive while it is installed.
void SetAppDeviceEvents(IAppDeviceEvents* events);
using ScopedAppDeviceEvents = ScopedService<IAppDeviceEvents, AppDeviceEvents, SetAppDeviceEvents>;

class QuietAppDeviceEvents : public IAppDeviceEvents {
 public:
  void SetDeviceStateChanged() override {}
  void BroadcastDeviceEvent(CObject*, uint32_t, std::intptr_t) override {}
};

// For tests: records every event. Safe to use from several threads.
class RecordingAppDeviceEvents : public IAppDeviceEvents {
 public:
  struct DeviceEvent {
    CObject* source = nullptr;
    uint32_t mask = 0;
    std::intptr_t argument = 0;
  };

  void SetDeviceStateChanged() override;
  void BroadcastDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) override;

  std::vector<DeviceEvent> DeviceEvents() const;
  int DeviceStateChangedCount() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<DeviceEvent> m_events;
  int m_stateChanged = 0;
};

}  // namespace travo
