// The command-file devices: instruments of other makers that know nothing of
// their own and do everything through the driver their command file names.
//
// - CDeviceGenericEasy ("EASY"): the driver class is the command file's
//   property "DriverClass", created by name; the driver's property set is
//   kept in a binary file of its own beside the settings ("Prop.cfg"), and
//   the properties dialog edits it.
// - CDeviceGenericCOM ("COM"): the same for serial instruments.
//
// One bar, "Instrument", made by the bar factory registered under the bar's
// class name. No periodic work. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "DeviceNonKestrelon.h"

namespace travo {
class IBarHolder;
}

class CDeviceGenericEasy : public CDeviceNonKestrelon {
  DECLARE_DYNCREATE(CDeviceGenericEasy)

 public:
  // The bar's class name and title.
  static constexpr const char* kBarClass = "CDeviceGenericEasyBar";
  static constexpr const char* kBarTitle = "Instrument";
  // The caption of the properties dialog.
  static constexpr const char* kPropertiesCaption = "Properties";

  CDeviceGenericEasy();
  CDeviceGenericEasy(int type, const std::string& commandFile);
  ~CDeviceGenericEasy() override;

  // ---- Overrides, in slot order.
  // Sets a GPIB driver's VISA descriptor, stores the identification texts as
  // the driver's "IDN" and "SubIDN" and runs its "OnDevCaps". 0.
  int SetIdentity(const std::string& descriptor, const std::string& idn, const std::string& subIdn) override;
  int GetBarCount() override;
  // "Settings" for 0, "Error" otherwise.
  std::string GetBarNames(int bar) override;
  // -1 without a main frame or when the bar cannot be made; 0.
  int CreateBars(void* parentFrame) override;
  // The one bar, whatever the index (null before CreateBars).
  travo::IDeviceBar* GetBar(int bar) override;
  // -1 without a main frame; acts for 0, -1 and -2 (refreshing the bar when
  // shown), does nothing for other indexes; 0.
  int ShowBar(int bar, int show) override;
  void NotifyBars(int what, int hint, int value) override;
  // The driver of the command file's "DriverClass": 0, or -1 (and no driver)
  // without a command file, without a class, or for a class that is not a
  // driver registered for creation by name.
  int CreateDriver() override;
  // The driver's Connect, logged; -1 without a driver.
  int Activate() override;
  // Hides the bar; the driver's Disconnect, -1 without a driver.
  int Deactivate() override;
  bool MatchesDescriptor(const std::string& descriptor) override;
  bool HasPropertiesDialog() override;
  // Deactivates the device (it stays so) and shows the driver's property
  // set; the sheet's result (2 without a driver).
  int ShowPropertiesDialog() override;
  // The base load, then the driver anew from the command file with its
  // property set from the driver settings file.
  int LoadSettings() override;
  // The base save, then the driver's property set into its file.
  int SaveSettings() override;
  void PeriodicUpdate() override;

  // The driver settings file: the common data folder, the settings section
  // with every "\" made "_", and "Prop.cfg".
  std::string GetDriverSettingsFile();

 protected:
  // The bar class the device makes (a subclass with a bar of its own sets
  // it in its constructor).
  std::string m_BarClass = kBarClass;
  std::unique_ptr<travo::IBarHolder> m_pBar;
};

class CDeviceGenericCOM : public CDeviceGenericEasy {
  DECLARE_DYNCREATE(CDeviceGenericCOM)

 public:
  CDeviceGenericCOM();
  CDeviceGenericCOM(int type, const std::string& commandFile);
};
