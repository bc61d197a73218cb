// What the scalar power-meter device asks of its settings bar beyond
// travo::IDeviceBar.
//
// The bar is a widget made by the panels library through the bar factory
// registered under kScalarSettingsBarClass (devices/DeviceUi.h); the device
// reaches this interface with a dynamic_cast of the holder's bar. A bar
// without it (or no bar: no factory registered) is skipped.
#pragma once

namespace travo {

inline constexpr const char* kScalarSettingsBarClass = "CScalarSettingsBar";

class IScalarSettingsBar {
 public:
  virtual ~IScalarSettingsBar() = default;
  // Reads the meter and shows the reading, when the bar's real-time switch
  // is on and no scalar bar has read within the last 100 ms.
  virtual void ShowReading() = 0;
};

}  // namespace travo
