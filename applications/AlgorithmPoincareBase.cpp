#include "AlgorithmPoincareBase.h"

#include "DeviceUi.h"

IMPLEMENT_DYNCREATE(CAlgorithmPoincareBase, CAlgorithmBase)

CAlgorithmPoincareBase::CAlgorithmPoincareBase() {
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_nHelpContextId = kHelpId;
}

CAlgorithmPoincareBase::~CAlgorithmPoincareBase() = default;

CAlgorithmPoincareBase* CAlgorithmPoincareBase::Create() { return nullptr; }
int CAlgorithmPoincareBase::GetBarCount() { return 1; }
std::string CAlgorithmPoincareBase::GetBarNames(int) { return "Settings"; }
int CAlgorithmPoincareBase::CreateBars(void*) { return -1; }
travo::IDeviceBar* CAlgorithmPoincareBase::GetBar(int) { return nullptr; }
int CAlgorithmPoincareBase::ShowBar(int, int) { return -1; }
void CAlgorithmPoincareBase::NotifyBars(int, int, int) {}
CMeasurementGeneric* CAlgorithmPoincareBase::GetCurrentMeasurement(int) { return &m_Current; }
int CAlgorithmPoincareBase::ExecuteCommand(const std::string& command, const uint8_t* data, size_t length,
                                           std::string& reply) {
  return CAlgorithmBase::ExecuteCommand(command, data, length, reply);
}
int CAlgorithmPoincareBase::GetProperty(const std::string& name, std::string& reply) {
  return CAlgorithmBase::GetProperty(name, reply);
}
int CAlgorithmPoincareBase::SetProperty(const std::string& name, const std::string& value,
                                        const std::vector<std::string>& args) {
  return CAlgorithmBase::SetProperty(name, value, args);
}
std::string CAlgorithmPoincareBase::GetDriverIcon() { return CAlgorithmBase::GetDriverIcon(); }
std::string CAlgorithmPoincareBase::GetDriverDescription() { return CAlgorithmBase::GetDriverDescription(); }
int CAlgorithmPoincareBase::Activate() { return kNoPolarimeter; }
int CAlgorithmPoincareBase::Deactivate() { return 0; }
bool CAlgorithmPoincareBase::HasPropertiesDialog() { return false; }
int CAlgorithmPoincareBase::ShowPropertiesDialog() { return -1; }
int CAlgorithmPoincareBase::LoadSettings() { return CAlgorithmBase::LoadSettings(); }
int CAlgorithmPoincareBase::SaveSettings() { return CAlgorithmBase::SaveSettings(); }
void CAlgorithmPoincareBase::PeriodicUpdate() { CAlgorithmBase::PeriodicUpdate(); }
int CAlgorithmPoincareBase::UpdateState() { return 0; }
bool CAlgorithmPoincareBase::IsBusy() { return m_nRunState != 0; }
int CAlgorithmPoincareBase::ChooseDevices(travo::IProgressWindow*, CDevicePolarimeter*& polarimeter) {
  polarimeter = nullptr;
  return kNoPolarimeter;
}
int CAlgorithmPoincareBase::StartAcquisition() { return CheckStartConditions(1); }
int CAlgorithmPoincareBase::StopAcquisition() { return -1; }
int CAlgorithmPoincareBase::PrepareStart() { return 0; }
int CAlgorithmPoincareBase::CheckStartConditions(int) { return kRefused; }
int CAlgorithmPoincareBase::RequestStop() {
  m_nStopRequested = 1;
  return 0;
}
int CAlgorithmPoincareBase::CheckTriggerCableForSweep(int status) { return status; }
int CAlgorithmPoincareBase::GetPolConSequence(CPropertyList&) { return 0; }
int CAlgorithmPoincareBase::SetPolConSequence(CPropertyList&) { return 0; }
int CAlgorithmPoincareBase::CheckTLSPowerRange(int) { return 0; }
int CAlgorithmPoincareBase::ConfigurePolController() { return 0; }
int CAlgorithmPoincareBase::TakeAcquiredData() { return 0; }
int CAlgorithmPoincareBase::EvaluateAcquisition() { return 0; }
int CAlgorithmPoincareBase::PollAcquisition() { return 0; }
void CAlgorithmPoincareBase::OnRunStateChanged(int) {}
int CAlgorithmPoincareBase::ApplyChangedSettings() { return 0; }
void CAlgorithmPoincareBase::BuildTargetGrid(CMeasurementSOP&, CStokesWndMarkerArray&) {}
double CAlgorithmPoincareBase::MarkerDistance(const CStokesWndMarker&, const CStokesVector&) { return 0.0; }
bool CAlgorithmPoincareBase::FitLastSOP(const CMeasurementSOP&, CStokesVector& fitted) {
  fitted.Clear();
  return false;
}
std::string CAlgorithmPoincareBase::FormatDOPText(double, double, double, double) { return std::string(); }
void CAlgorithmPoincareBase::ResetTargets() {}
int CAlgorithmPoincareBase::CountMetTargets() const { return 0; }
int CAlgorithmPoincareBase::MatchTargets(const CStokesVector&) { return 0; }
int CAlgorithmPoincareBase::ComputeUserCalibration() { return 1; }
CMeasurementGeneric* CAlgorithmPoincareBase::GetSphereRecord(int which) { return which == 0 ? &m_Current : nullptr; }
void CAlgorithmPoincareBase::ReleaseDevices() {}
int CAlgorithmPoincareBase::TakeDevice(CDeviceGeneric*) { return 0; }
int CAlgorithmPoincareBase::ProgramLaserSweep(double, double, double, double, int, int) { return 0; }
double CAlgorithmPoincareBase::ReadGainWatch() { return 0.0; }
std::string CAlgorithmPoincareBase::NextCalibrationFileName(const std::string&) { return std::string(); }
