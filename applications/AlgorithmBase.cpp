#include "AlgorithmBase.h"

IMPLEMENT_DYNCREATE(CAlgorithmBase, CDeviceGeneric)

CAlgorithmBase::CAlgorithmBase() {
  m_DeviceIDString = "Application";
  m_DeviceName = "App";
  m_nType = -1;
}

CAlgorithmBase::~CAlgorithmBase() = default;

int CAlgorithmBase::GetDeviceCategory() { return kCategoryApplication; }

int CAlgorithmBase::ExecuteCommand(const std::string& command, const uint8_t* data, size_t length,
                                   std::string& reply) {
  return CDeviceGeneric::ExecuteCommand(command, data, length, reply);
}

int CAlgorithmBase::GetProperty(const std::string& name, std::string& reply) {
  return CDeviceGeneric::GetProperty(name, reply);
}

int CAlgorithmBase::SetProperty(const std::string& name, const std::string& value,
                                const std::vector<std::string>& args) {
  return CDeviceGeneric::SetProperty(name, value, args);
}

std::string CAlgorithmBase::GetName() { return m_Name; }
void CAlgorithmBase::SetName(const std::string& name) { m_Name = name; }
std::string CAlgorithmBase::GetDriverIcon() { return "Kestrelon.ico"; }
std::string CAlgorithmBase::GetDriverDescription() { return "No description available."; }
bool CAlgorithmBase::UsesDriver() { return true; }
bool CAlgorithmBase::IsActive() { return m_bActive != 0; }

int CAlgorithmBase::Activate() {
  if (IsActive()) Deactivate();
  m_bActive = 1;
  return 1;
}

int CAlgorithmBase::Deactivate() {
  m_bActive = 0;
  return 0;
}

bool CAlgorithmBase::CanRename() { return true; }
int CAlgorithmBase::LoadSettings() { return CDeviceGeneric::LoadSettings(); }
int CAlgorithmBase::SaveSettings() { return CDeviceGeneric::SaveSettings(); }

int CAlgorithmBase::CheckTriggerConnection(CDeviceTLS*, CVelkDriverPolarimeter*, bool) { return 0; }

int CAlgorithmBase::FindCatalogueEntry(const std::string& name) { return FindCatalogueIndex(name); }

CDeviceGeneric* CAlgorithmBase::ChooseApplication(const std::array<CatalogueEntry, kCatalogueSize>& catalogue) {
  const std::vector<CDeviceGeneric*> made = ::ChooseApplication(catalogue);
  return made.empty() ? nullptr : made.back();
}

bool CAlgorithmBase::TakeFirstShowHelp() {
  const bool first = m_bFirstShow != 0;
  m_bFirstShow = 0;
  return first;
}
