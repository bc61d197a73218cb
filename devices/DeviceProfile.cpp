// CDeviceGeneric: the settings profile, target names and the device factory.
// Stub bodies; the profile code replaces them.
#include "DeviceGeneric.h"

#include "Format.h"

std::string CDeviceGeneric::GetSettingsSection() { return {}; }
int CDeviceGeneric::LoadSettings() { return 0; }
int CDeviceGeneric::SaveSettings() { return 0; }
int CDeviceGeneric::DeleteSettings() { return 0; }
int CDeviceGeneric::ResetSettings() { return 0; }

int CDeviceGeneric::SetTargetName(const std::string& text) {
  if (text.empty()) {
    m_TargetName = travo::StrFormat("%s%05d", m_DeviceName.c_str(), 0);
    return 0;
  }
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  m_TargetName = m_DeviceName + digits;
  return 0;
}

CDeviceGeneric* CDeviceGeneric::CreateDevice(const std::string&, int) { return nullptr; }
CDeviceGeneric* CDeviceGeneric::FindDeviceByID(const std::string&, const std::string&) { return nullptr; }
int CDeviceGeneric::FindDevicesByID(const std::string&, const std::string&, std::vector<CDeviceGeneric*>& devices) {
  devices.clear();
  return 0;
}
int CDeviceGeneric::IsModelOfKind(const std::string&, const std::string&) { return 0; }
void CDeviceGeneric::BuildDeviceTypeList(std::vector<std::unique_ptr<CDeviceGeneric>>& devices) { devices.clear(); }
CDeviceGeneric* CDeviceGeneric::AddInstrument() { return nullptr; }
std::string CDeviceGeneric::GetProgramFilePath(const std::string& name) { return name; }
