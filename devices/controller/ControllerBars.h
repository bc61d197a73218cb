// What the polarization-controller devices ask of their control bars beyond
// travo::IDeviceBar.
//
// The bars themselves are widgets that the panels library makes through the
// bar factories registered by class name (devices/DeviceUi.h); a bar class
// that serves a controller also implements the matching interface below, and
// the device reaches it with a dynamic_cast of the holder's bar. A bar without
// the interface (or no bar at all: no factory registered) is simply skipped.
#pragma once

namespace travo {

// Bar class names the controller devices ask the factories for.
inline constexpr const char* kPolControllerSettingsBarClass = "CPolControllerSettingsBar";
inline constexpr const char* kPolControllerSliderBarClass = "CPolControllerSliderBar";
inline constexpr const char* kPolControllerDebugBarClass = "CPolControllerDebugBar";
inline constexpr const char* kPolControllerSOPTableBarClass = "CPolControllerSOPTableBar";
inline constexpr const char* kPolControllerScrambleBarClass = "CPolControllerScrambleBar";

// The sequence settings bar.
class IPolControllerSettingsBar {
 public:
  virtual ~IPolControllerSettingsBar() = default;
  // The controller's own request after a remote "Set" or an upload: the
  // sequence mode on and what the controller holds shown; nothing the user
  // typed is written (a script's newer value would lose to it).
  virtual void ApplySettings() = 0;
  // The same after a sequence upload.
  virtual void SendToController() = 0;
  // The sequence-length field shows `rows`.
  virtual void SetSequenceLength(int rows) = 0;
};

// The manual bar with one slider per controller element.
class IPolControllerSliderBar {
 public:
  virtual ~IPolControllerSliderBar() = default;
  // Moves the sliders to the controller's current element values.
  virtual void UpdateSliders() = 0;
};

// The scrambling bar.
class IPolControllerScrambleBar {
 public:
  virtual ~IPolControllerScrambleBar() = default;
  // Uploads a random sequence with as many rows as the bar's
  // sequence-length field shows.
  virtual void ApplyEditValue() = 0;
  // As the settings bar's: the sequence mode on and the controller's
  // values shown, nothing typed written.
  virtual void ApplySettings() = 0;
};

}  // namespace travo
