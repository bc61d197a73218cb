// CDeviceFujikuraSplicer: identity, its bar class and the splicer keys.
#include "DeviceFujikuraSplicer.h"

#include "SerialDrivers.h"

IMPLEMENT_DYNCREATE(CDeviceFujikuraSplicer, CDeviceGenericEasy)

CDeviceFujikuraSplicer::CDeviceFujikuraSplicer() : CDeviceFujikuraSplicer(0, std::string()) {}

CDeviceFujikuraSplicer::CDeviceFujikuraSplicer(int type, const std::string& commandFile)
    : CDeviceGenericEasy(type, commandFile) {
  m_DeviceIDString = "FUJIKURA";
  m_DeviceName = "FUJIKURA";
  // Activating the splicer leaves the other devices active.
  m_bExclusiveActivation = 0;
  m_BarClass = kSplicerBarClass;
  SetTargetName(std::string());
}

CDriverCOMInstrument* CDeviceFujikuraSplicer::GetCOMDriver() {
  return DynamicDowncast<CDriverCOMInstrument>(m_pDriver.get());
}

void CDeviceFujikuraSplicer::SendKeyCommand(const std::string& text) {
  if (auto* splicer = DynamicDowncast<CDriverFujikuraSplicer>(m_pDriver.get())) splicer->SendCommand(text);
}

std::string CDeviceFujikuraSplicer::PopLine() {
  auto* splicer = DynamicDowncast<CDriverFujikuraSplicer>(m_pDriver.get());
  return splicer ? splicer->PopLine() : std::string();
}
