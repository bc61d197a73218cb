// CDeviceScalarMeter: an optical power meter ("SCALAR") on the command-file
// device base. Its driver is always the script power-meter driver
// (CDriverScalarGeneric) given the device's command file; its one bar
// ("SCALAR", class CScalarSettingsBar) sets the meter up and shows the
// reading, which the periodic update refreshes while the device is active.
//
// GUI thread only, like every device.
#pragma once

#include <string>
#include <vector>

#include "DeviceGenericEasy.h"

class CDriverScalarGeneric;

class CDeviceScalarMeter : public CDeviceGenericEasy {
  DECLARE_DYNCREATE(CDeviceScalarMeter)

 public:
  // The bar's title (the bar class is travo::kScalarSettingsBarClass).
  static constexpr const char* kScalarBarTitle = "SCALAR";

  CDeviceScalarMeter();
  CDeviceScalarMeter(int type, const std::string& commandFile);
  ~CDeviceScalarMeter() override;

  // ---- Overrides, in slot order.
  int SetIdentity(const std::string& descriptor, const std::string& idn, const std::string& subIdn) override;
  // The bar "SCALAR"; -1 without a main frame or when no bar can be made.
  int CreateBars(void* parentFrame) override;
  // Acts for 0, -1 and -2 (refreshing the bar when shown); -1 without a main
  // frame or before the bar exists.
  int ShowBar(int bar, int show) override;
  void NotifyBars(int what, int hint, int value) override;
  // A CDriverScalarGeneric on the command file with its command list loaded:
  // 0; -1 and no driver without a command file.
  int CreateDriver() override;
  // Reads the driver's settings when they are not valid, tells the bar
  // (hint 4) when the driver has read them anew since the last tick, then
  // lets the bar show the reading. Nothing without a driver.
  void PeriodicUpdate() override;

  // The driver as the power-meter driver, null when there is none.
  CDriverScalarGeneric* GetScalarDriver();

 private:
  // The driver's settings counter at the last periodic update.
  int m_LastRefreshCount = 0;
};
