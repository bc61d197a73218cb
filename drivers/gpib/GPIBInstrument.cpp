#include "GPIBInstrument.h"

IMPLEMENT_DYNCREATE(CDriverGPIBInstrument, CDriverGeneric)

VisaResourceManager::~VisaResourceManager() = default;
travo::ViStatus VisaResourceManager::Open() { return travo::kViErrorSystem; }
travo::ViStatus VisaResourceManager::Get(travo::ViSession& handle) {
  handle = 0;
  return travo::kViErrorSystem;
}
travo::ViStatus VisaResourceManager::Close() { return travo::kViErrorClosingFailed; }
bool VisaResourceManager::IsOpen() const { return false; }
VisaResourceManager& TheVisaResourceManager() {
  static VisaResourceManager manager;
  return manager;
}

CDriverGPIBInstrument::CDriverGPIBInstrument() = default;
CDriverGPIBInstrument::~CDriverGPIBInstrument() = default;
void CDriverGPIBInstrument::Initialize() { CDriverGeneric::Initialize(); }
std::string CDriverGPIBInstrument::QuerySubIDN(int slot) { return CDriverGeneric::QuerySubIDN(slot); }
int CDriverGPIBInstrument::CheckConnection(int*) { return 0; }
int CDriverGPIBInstrument::Connect() { return -1; }
int CDriverGPIBInstrument::IsConnected() { return m_bConnected; }
int CDriverGPIBInstrument::Disconnect() { return 0; }
int CDriverGPIBInstrument::IsLocked() { return m_bInUse; }
int CDriverGPIBInstrument::Lock() { return 0; }
void CDriverGPIBInstrument::Unlock() {}
std::string CDriverGPIBInstrument::GetDisplayName() { return {}; }
void CDriverGPIBInstrument::SetModelCode(const std::string&) {}
int CDriverGPIBInstrument::ResetSettings() { return 0; }
int CDriverGPIBInstrument::HasVisaDescriptor(const std::string& d) { return d == m_VisaDescriptor; }
int CDriverGPIBInstrument::GetRxDelay() { return m_RxDelay; }
int CDriverGPIBInstrument::GetTxDelay() { return m_TxDelay; }
void CDriverGPIBInstrument::SetRxDelay(int ms) { m_RxDelay = ms; }
void CDriverGPIBInstrument::SetTxDelay(int ms) { m_TxDelay = ms; }
int CDriverGPIBInstrument::UseStatusByte() { return 0; }
int CDriverGPIBInstrument::UseMAV() { return 0; }
int CDriverGPIBInstrument::UseEOS() { return 0; }
int CDriverGPIBInstrument::PreventSDC() { return 1; }
int CDriverGPIBInstrument::Activate() { return 0; }
int CDriverGPIBInstrument::WaitForAccess() { return 0; }
int CDriverGPIBInstrument::OnQueryResult(int, const std::string&, const std::string&) { return 0; }
int CDriverGPIBInstrument::Send(const std::string&) { return -1; }
int CDriverGPIBInstrument::Query(const std::string&, std::string&) { return -1; }
int CDriverGPIBInstrument::QueueCommand(const std::string&, int) { return -1; }
bool CDriverGPIBInstrument::HasPendingCommands() { return false; }
int CDriverGPIBInstrument::GetErrorResult(int& value, int) {
  value = 0;
  return 0;
}
int CDriverGPIBInstrument::GetGPIBAddress(const std::string&) { return -1; }
std::string CDriverGPIBInstrument::ReplaceFirst(const std::string& text, const std::string&, const std::string&) {
  return text;
}
int CDriverGPIBInstrument::ScanBus(int, std::vector<std::string>&) { return kNotAvailable; }
void CDriverGPIBInstrument::SetVisaDescriptor(const std::string& d) { m_VisaDescriptor = d; }
int CDriverGPIBInstrument::Write(const std::string&) { return -1; }
int CDriverGPIBInstrument::Read(std::string&, int& count) {
  count = 0;
  return -1;
}
int CDriverGPIBInstrument::PollStatusByte(uint16_t& status) {
  status = 0xFFFF;
  return -1;
}
int CDriverGPIBInstrument::ReadWithTimeout(std::string&, int) { return -1; }
bool CDriverGPIBInstrument::EmulationMode() { return false; }
void CDriverGPIBInstrument::WaitSinceLastTransfer(int) {}
int CDriverGPIBInstrument::ScanVisa(int, std::vector<std::string>&, travo::IProgressWindow&) { return kNotAvailable; }
int CDriverGPIBInstrument::ScanAddress(int, int, std::vector<std::string>&) { return kNotAvailable; }
void CDriverGPIBInstrument::WorkerMain(travo::WorkerThread&) {}
void CDriverGPIBInstrument::RunEntry(const std::string&) {}
bool CDriverGPIBInstrument::WaitInterruptible(uint32_t) { return true; }
bool CDriverGPIBInstrument::WaitForStatus(int, int) { return true; }
bool CDriverGPIBInstrument::CheckVisaLibrary(bool) { return true; }
int CDriverGPIBInstrument::OpenVisaSession() { return kNotAvailable; }
void CDriverGPIBInstrument::CloseVisaSession() {}
