#include "DriverGeneric.h"

#include "CommandScript.h"
#include "GPIBCommandList.h"

IMPLEMENT_DYNCREATE(CDriverGeneric, CObject)

CDriverGeneric::CDriverGeneric() { CDriverGeneric::Uninitialize(); }

// The command list goes first: its statements point at this driver.
CDriverGeneric::~CDriverGeneric() { m_pCommandList.reset(); }

void CDriverGeneric::Initialize() { m_bInitialized = 1; }

void CDriverGeneric::Uninitialize() { m_bInitialized = 0; }

int CDriverGeneric::RunScript(const std::string& name) {
  return m_pCommandList ? m_pCommandList->Execute(name) : CGPIBCommandList::kNoSuchCommand;
}

int CDriverGeneric::LoadCommandList() {
  if (m_CommandFileName.empty()) return 0;
  // A script of the present list may be waiting in a message box; deleting
  // the list under it would pull the statements from under the run.
  if (m_pCommandList && m_pCommandList->IsRunning()) return CGPIBCommandList::kBusy;
  Uninitialize();
  m_pCommandList = std::make_unique<CGPIBCommandList>();
  if (m_pCommandList->Load(travo::DevicesFilePath(m_CommandFileName), this) != 0) {
    m_pCommandList.reset();
    return kCommandFileError;
  }
  RunScript("OnLoad");
  RunScript("OnDevCaps");
  return 0;
}

int CDriverGeneric::MatchIDN(const std::string& idn) {
  if (!m_pCommandList) return 0;
  travo::SetKeepingFlags(m_Properties, "IDN", [&](CPropertyList& list) { list.SetString("IDN", idn); });
  travo::SetKeepingFlags(m_Properties, "Result", [](CPropertyList& list) { list.SetInt("Result", 0); });
  RunScript("OnIDNPatternMatch");
  if (m_Properties.GetInt("Result", 0) == 0) return 0;
  RunScript("OnDevCaps");
  return 1;
}

int CDriverGeneric::MatchSubIDN(const std::string& subIdn) {
  if (!m_pCommandList) return 0;
  travo::SetKeepingFlags(m_Properties, "SubIDN", [&](CPropertyList& list) { list.SetString("SubIDN", subIdn); });
  travo::SetKeepingFlags(m_Properties, "Result", [](CPropertyList& list) { list.SetInt("Result", 0); });
  RunScript("OnSubIDNPatternMatch");
  if (m_Properties.GetInt("Result", 0) == 0) return 0;
  RunScript("OnDevCaps");
  return 1;
}

int CDriverGeneric::UseSlots() {
  if (!m_pCommandList) return 0;
  RunScript("OnDevCaps");
  return m_Properties.GetInt("UseSlots", 0);
}

int CDriverGeneric::GetSlotCount() {
  if (UseSlots() == 0 || !m_pCommandList) return 1;
  travo::SetKeepingFlags(m_Properties, "nSlots", [](CPropertyList& list) { list.SetInt("nSlots", 1); });
  RunScript("OnDevCaps");
  return m_Properties.GetInt("nSlots", 1);
}

int CDriverGeneric::GetFirstSlot() {
  if (UseSlots() == 0 || !m_pCommandList) return 0;
  travo::SetKeepingFlags(m_Properties, "FirstSlot", [](CPropertyList& list) { list.SetInt("FirstSlot", 0); });
  RunScript("OnDevCaps");
  return m_Properties.GetInt("FirstSlot", 0);
}

std::string CDriverGeneric::QuerySubIDN(int slot) {
  if (!m_pCommandList) return {};
  travo::SetKeepingFlags(m_Properties, "Slot", [&](CPropertyList& list) { list.SetInt("Slot", slot); });
  travo::SetKeepingFlags(m_Properties, "SubIDN", [](CPropertyList& list) { list.SetString("SubIDN", ""); });
  RunScript("OnQuerySubIDN");
  return m_Properties.GetStringEx("SubIDN", "");
}

int CDriverGeneric::ConnectSlot(int slot) {
  m_Slot = slot;
  int result = Connect();
  m_Slot = 1;
  return result;
}

int CDriverGeneric::CheckConnection(int*) { return 0; }
int CDriverGeneric::Connect() { return -1; }
int CDriverGeneric::IsConnected() { return 0; }
int CDriverGeneric::Disconnect() { return -1; }
int CDriverGeneric::IsLocked() { return 0; }
int CDriverGeneric::Lock() { return 0; }
void CDriverGeneric::Unlock() {}

std::string CDriverGeneric::GetDisplayName() { return GetShortName(); }
std::string CDriverGeneric::GetShortName() { return m_Properties.GetStringEx("ShortName", ""); }
std::string CDriverGeneric::GetLongName() { return m_Properties.GetStringEx("LongName", ""); }
void CDriverGeneric::SetModelCode(const std::string&) {}
std::string CDriverGeneric::GetIconName() { return m_Properties.GetStringEx("Icon", ""); }
std::string CDriverGeneric::GetDescription() { return m_Properties.GetStringEx("Description", ""); }

int CDriverGeneric::ResetSettings() {
  Uninitialize();
  return -1;
}

int CDriverGeneric::DumpState(std::vector<std::string>&) { return 0; }
