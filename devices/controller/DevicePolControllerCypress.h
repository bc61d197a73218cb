// CDevicePolControllerCypress: the device of the USB waveplate controller.
//
// A polarization-controller device that owns a CDriverPolControllerCypress,
// hosts three bars (settings, element sliders, debug; ControllerBars.h),
// loads a firmware image when the controller answers with its bootstrap
// firmware, and opens the controller's firmware dialog. Everything else
// (properties, activation, SOP table, sequence search) is the controller
// base's. StartScrambling and StopScrambling start and stop scrambling
// (driver modes 7 and 0).
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "DevicePolControllerGeneric.h"

class CDriverPolControllerCypress;

namespace travo {
class IBarHolder;
}

class CDevicePolControllerCypress : public CDevicePolControllerGeneric {
  DECLARE_DYNCREATE(CDevicePolControllerCypress)

 public:
  // Bars, by index.
  enum : int { kBarSettings = 0, kBarSlider = 1, kBarDebug = 2 };

  CDevicePolControllerCypress();
  ~CDevicePolControllerCypress() override;

  // Allocates a device and adds it to the application's device list.
  static CDevicePolControllerCypress* Create();

  // The driver as the USB controller driver; null for another class.
  CDriverPolControllerCypress* GetCypressDriver();

  // The file name the bootload dialog starts from when none is stored:
  // "*.b6" in the user's home folder.
  static std::string DefaultFirmwarePath();

  // ---- Overrides of CDeviceGeneric.
  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  int CreateBars(void* parentFrame) override;
  travo::IDeviceBar* GetBar(int bar) override;
  // With the controller in its bootstrap firmware any index runs the
  // bootload instead of showing a bar.
  int ShowBar(int bar, int show) override;
  bool CanResetToFactory() override;
  // "Please activate device!" and -1 while inactive; else the controller's
  // firmware dialog and its result. `restartNeeded` is set to 1.
  int UpdateFirmware(int mode, int* updateMade, int* restartNeeded, const char* file) override;
  int LoadSettings() override;
  int SaveSettings() override;

  // ---- Overrides of the controller base.
  int StartScrambling() override;
  int StopScrambling() override;
  int SetPrescaler(int value) override;

 private:
  void CreateBar(std::unique_ptr<travo::IBarHolder>& holder, const char* barClass);
  // Asks for an image file and loads it into the bootstrap firmware.
  void BootloadFirmware();

  std::unique_ptr<travo::IBarHolder> m_pSettingsBar;
  std::unique_ptr<travo::IBarHolder> m_pSliderBar;
  std::unique_ptr<travo::IBarHolder> m_pDebugBar;
};
