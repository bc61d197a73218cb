#include "InstrumentSupport.h"

#include <vector>

#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "GPIBInstrument.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppSettings.h"

namespace travo {

int DeactivateAllDevices() {
  IAppDevices& app = AppDevices();
  // A copy: deactivation may change the list.
  std::vector<CObject*> devices;
  for (int i = 0; i < app.GetDeviceCount(); ++i) devices.push_back(app.GetDevice(i));
  for (CObject* object : devices)
    if (auto* device = DynamicDowncast<CDeviceGeneric>(object)) device->Deactivate();
  AppDeviceEvents().SetDeviceStateChanged();
  AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventRefresh, 0);
  return 0;
}

std::string CommonDataFile(const std::string& name) { return AppDevices().GetCommonDataFolder() + name; }

int ResetVelkInstrumentToFactory(CDeviceGeneric& device) {
  CVelkDriverGeneric* driver = device.GetVelkDriver();
  if (!driver) return CDeviceGeneric::kNotSupported;
  IAppCounters& counters = AppCounters();
  counters.RaiseBusyCount();
  DeactivateAllDevices();
  driver->Connect();
  driver->ResetToFactorySettings(0);
  driver->Disconnect();
  counters.LowerBusyCount();
  return 0;
}

void EnableResetToFactory(unsigned commandId, unsigned context, bool& handled, IMenuBuilder& menu) {
  if (((context >> 16) & 0xFF) == CDeviceGeneric::kNodeDevice && commandId == travo::cmd::kDeviceResetToFactory) {
    menu.Enable(commandId, true);
    handled = true;
  }
}

void LoadVelkIdentity(const std::string& section, CVelkDriverGeneric& driver, int& usbId,
                      const std::string& defaultModel) {
  IAppSettings& settings = AppSettings();
  driver.SetDescriptor(settings.GetSettingString(section, "VisaDescriptor", "GPIB0::30::INSTR"));
  driver.SetBaudRate(settings.GetSettingInt(section, "ComPortBaudRate", 115200));
  usbId = settings.GetSettingInt(section, "USBID", 0);
  driver.SetModelCode(settings.GetSettingString(section, "ModelCode", defaultModel));
  driver.SetSerialNumber(settings.GetSettingString(section, "SerialNo", ""));
}

void SaveVelkIdentity(const std::string& section, CVelkDriverGeneric& driver, int usbId) {
  IAppSettings& settings = AppSettings();
  settings.WriteSettingString(section, "VisaDescriptor", driver.GetDescriptor());
  settings.WriteSettingInt(section, "ComPortBaudRate", driver.GetBaudRate());
  settings.WriteSettingInt(section, "USBID", usbId);
  settings.WriteSettingString(section, "ModelCode", driver.GetModelCode());
  settings.WriteSettingString(section, "SerialNo", driver.GetSerialNumber());
}

int ActivateCommandFileDriver(CDriverGeneric* driver, int connected) {
  if (connected != 0) return connected;
  auto* gpib = DynamicDowncast<CDriverGPIBInstrument>(driver);
  if (!gpib) return 0;
  const int activated = gpib->Activate();
  // A device that is not the one its command file describes stays off.
  if (activated != 0) gpib->Disconnect();
  return activated;
}

}  // namespace travo
