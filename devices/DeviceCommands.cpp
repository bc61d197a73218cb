// CDeviceGeneric: the named-property table and the base command vocabulary.
#include "DeviceGeneric.h"

void CDeviceGeneric::RegisterBaseProperties() {}

int CDeviceGeneric::FindProperty(const std::string&) const { return -1; }

int CDeviceGeneric::AddProperty(const std::string& name, void* address, unsigned flags) {
  m_PropertyNames.push_back(name);
  m_PropertyAddresses.push_back(address);
  m_PropertyFlags.push_back(flags);
  return 0;
}

int CDeviceGeneric::SplitCommand(const std::string&, std::string& name, std::vector<std::string>& args) {
  name.clear();
  args.clear();
  return 0;
}

int CDeviceGeneric::ExecuteCommand(const std::string&, const uint8_t*, size_t, std::string& reply) {
  reply.clear();
  return kNotHandled;
}

int CDeviceGeneric::GetProperty(const std::string&, std::string& reply) {
  reply.clear();
  return kUnknown;
}

int CDeviceGeneric::SetProperty(const std::string&, const std::string&, const std::vector<std::string>&) {
  return kUnknown;
}

int CDeviceGeneric::FormatPlotValues(const std::string&, std::string& reply) {
  reply.clear();
  return kUnknown;
}

int CDeviceGeneric::GetPropertyFromTable(int, const std::string&, std::string&) { return kUnknown; }
int CDeviceGeneric::SetPropertyInTable(int, const std::string&, const std::string&, const std::vector<std::string>&) {
  return kUnknown;
}
int CDeviceGeneric::ExecuteDir(const std::vector<std::string>&, std::string&) { return kNoMatch; }
int CDeviceGeneric::ExecuteSetPropertiesBin(const uint8_t*, size_t) { return kUnknown; }
std::string CDeviceGeneric::FormatPlotInfo() { return {}; }
std::string CDeviceGeneric::FormatDialogBarInfo() { return {}; }
