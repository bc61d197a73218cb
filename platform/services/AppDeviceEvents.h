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

// The device events every receiver understands (bit values of the mask).
// A sender may give a bit a narrower meaning of its own, named in its
// class; the other bits are the senders' own.
enum DeviceEvent : uint32_t {
  kDeviceEventRefresh = 0,            // no particular change: refresh
  kDeviceEventStateChanged = 1,       // the registry or a device's state changed
  kDeviceEventNewMeasurement = 2,     // a device has a new measurement
  kDeviceEventUpdated = 4,            // settings changed, or an acquisition heartbeat
  kDeviceEventDocumentsChanged = 8,   // a stored document or series opened or changed
  kDeviceEventStatusMessage = 16,     // a new status message
  kDeviceEventWindowActivated = 32,   // another window became current
  kDeviceEventForgetDevices = 512,    // lists of devices held by bars are emptied
  kDeviceEventSamplingRate = 1024,    // the polarimeter's sampling rate changed
  kDeviceEventViewActivated = 2048,   // a chart view became the active one
  kDeviceEventOptionsChanged = 4096,  // the program options changed
};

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
