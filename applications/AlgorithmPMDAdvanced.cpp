#include "AlgorithmPMDAdvanced.h"

#include "DeviceUi.h"
#include "services/AppDevices.h"

IMPLEMENT_DYNCREATE(CAlgorithmPMDAdvanced, CAlgorithmBase)

CPropertyList* CAlgorithmPMDAdvanced::DataSet::Properties() {
  if (series) return &series->GetProperties();
  if (sop) return &sop->GetProperties();
  return nullptr;
}

CAlgorithmPMDAdvanced::CAlgorithmPMDAdvanced() {
  m_Name = kDisplayName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_nHelpContextId = kHelpId;
}

CAlgorithmPMDAdvanced::~CAlgorithmPMDAdvanced() = default;

CDeviceGeneric* CAlgorithmPMDAdvanced::Create() {
  auto* application = new CAlgorithmPMDAdvanced;
  travo::AppDevices().AddDevice(application);
  return application;
}

void CAlgorithmPMDAdvanced::NotifyBars(int, int, int) {}
CMeasurementGeneric* CAlgorithmPMDAdvanced::GetCurrentMeasurement(int) { return nullptr; }
int CAlgorithmPMDAdvanced::ExecuteCommand(const std::string& command, const uint8_t* data, size_t length,
                                          std::string& reply) {
  return CAlgorithmBase::ExecuteCommand(command, data, length, reply);
}
int CAlgorithmPMDAdvanced::GetProperty(const std::string& name, std::string& reply) {
  return CAlgorithmBase::GetProperty(name, reply);
}
int CAlgorithmPMDAdvanced::SetProperty(const std::string& name, const std::string& value,
                                       const std::vector<std::string>& args) {
  return CAlgorithmBase::SetProperty(name, value, args);
}
std::string CAlgorithmPMDAdvanced::GetDriverIcon() { return CAlgorithmBase::GetDriverIcon(); }
std::string CAlgorithmPMDAdvanced::GetDriverDescription() { return CAlgorithmBase::GetDriverDescription(); }
bool CAlgorithmPMDAdvanced::HasPropertiesDialog() { return true; }
int CAlgorithmPMDAdvanced::ShowPropertiesDialog() { return 0; }
int CAlgorithmPMDAdvanced::LoadSettings() { return CAlgorithmBase::LoadSettings(); }
int CAlgorithmPMDAdvanced::SaveSettings() { return CAlgorithmBase::SaveSettings(); }
void CAlgorithmPMDAdvanced::PeriodicUpdate() { CAlgorithmBase::PeriodicUpdate(); }
int CAlgorithmPMDAdvanced::UpdateState() { return 0; }
int CAlgorithmPMDAdvanced::StartLogging(int skipWizard) { return CAlgorithmBase::StartLogging(skipWizard); }
int CAlgorithmPMDAdvanced::StopLogging() { return CAlgorithmBase::StopLogging(); }
bool CAlgorithmPMDAdvanced::IsBusy() { return m_nRunState != 0 || m_nRunPlan != 0; }

void CAlgorithmPMDAdvanced::ReportMessage(const std::string& ) {}
void CAlgorithmPMDAdvanced::ReportDriverError(int ) {}
int CAlgorithmPMDAdvanced::OnButtonMeasurementStart() { return 0; }
int CAlgorithmPMDAdvanced::OnButtonMeasurementRepeat() { return 0; }
int CAlgorithmPMDAdvanced::OnButtonMeasurementSerial() { return 0; }
int CAlgorithmPMDAdvanced::OnButtonMeasurementReference() { return 0; }
int CAlgorithmPMDAdvanced::OnButtonMeasurementPreview() { return 0; }
int CAlgorithmPMDAdvanced::StartPreview() { return 0; }
int CAlgorithmPMDAdvanced::StartInternalPreview() { return 0; }
int CAlgorithmPMDAdvanced::StartReferenceMeasurement() { return 0; }
int CAlgorithmPMDAdvanced::CheckPatchcordForReference() { return 0; }
int CAlgorithmPMDAdvanced::CheckInternalReference() { return 0; }
int CAlgorithmPMDAdvanced::MeasurementStart() { return 0; }
int CAlgorithmPMDAdvanced::MeasurementStartSub(int , int ) { return 0; }
int CAlgorithmPMDAdvanced::SetTLSPower() { return 0; }
int CAlgorithmPMDAdvanced::StartLivePreview() { return 0; }
double CAlgorithmPMDAdvanced::GetLastLambdaLogValue() { return 0.0; }
int CAlgorithmPMDAdvanced::MeasureInternalSOP() { return 0; }
int CAlgorithmPMDAdvanced::IsInternalReferenceValid(CMeasurementGeneric* , CMeasurementGeneric* ) { return 0; }
int CAlgorithmPMDAdvanced::MeasurementStop(int ) { return 0; }
int CAlgorithmPMDAdvanced::ValidateWavelengthRange() { return 0; }
double CAlgorithmPMDAdvanced::GetStartLeadIn() { return 0.0; }
int CAlgorithmPMDAdvanced::GetPolConSequence(CPropertyList& ) { return 0; }
int CAlgorithmPMDAdvanced::SetPolConSequence(CPropertyList& ) { return 0; }
int CAlgorithmPMDAdvanced::CheckTLSPowerRange(int ) { return 0; }
int CAlgorithmPMDAdvanced::SetGain(int ) { return 0; }
int CAlgorithmPMDAdvanced::SetAutoGain(int ) { return 0; }
int CAlgorithmPMDAdvanced::SetTLSPowerValue(double ) { return 0; }
void CAlgorithmPMDAdvanced::SaveRawData(const std::string* ) {}
void CAlgorithmPMDAdvanced::LoadRawData() {}
void CAlgorithmPMDAdvanced::OnResolutionChanged() {}
void CAlgorithmPMDAdvanced::OnReferenceChanged() {}
int CAlgorithmPMDAdvanced::ResetPolController() { return 0; }
int CAlgorithmPMDAdvanced::CheckSweepPreconditions() { return 0; }
int CAlgorithmPMDAdvanced::PrepareReference() { return 0; }
int CAlgorithmPMDAdvanced::PollReferenceAcquisition() { return 0; }
int CAlgorithmPMDAdvanced::PrepareMeasurement() { return 0; }
int CAlgorithmPMDAdvanced::PollAcquisition() { return 0; }
int CAlgorithmPMDAdvanced::StartSweep() { return 0; }
int CAlgorithmPMDAdvanced::RunPreviewMeasurement() { return 0; }
void CAlgorithmPMDAdvanced::UpdateLivePower() {}
int CAlgorithmPMDAdvanced::ApplyPreviewResult() { return 0; }
int CAlgorithmPMDAdvanced::OnStateEvent(int , int ) { return 0; }
int CAlgorithmPMDAdvanced::SaveReference(CMeasurementSeries* , const std::string& ) { return 0; }
int CAlgorithmPMDAdvanced::SaveReferenceSeries(CMeasurementSOP* , const std::string& ) { return 0; }
int CAlgorithmPMDAdvanced::LoadReferenceSeries(CMeasurementSeries* , const std::string& ) { return 0; }
int CAlgorithmPMDAdvanced::LoadReference(CMeasurementSOP* , const std::string& ) { return 0; }
int CAlgorithmPMDAdvanced::SaveAllReferences() { return 0; }
int CAlgorithmPMDAdvanced::LoadAllReferences() { return 0; }
int CAlgorithmPMDAdvanced::GetMeasurementTitle(std::string& , int ) { return 0; }
int CAlgorithmPMDAdvanced::SetMeasurementTitle(const std::string& ) { return 0; }
CPropertyList* CAlgorithmPMDAdvanced::GetMeasurementProperties(int ) { return nullptr; }
void CAlgorithmPMDAdvanced::OnButtonDebug() {}
int CAlgorithmPMDAdvanced::SwitchToInternalPath() { return 0; }
int CAlgorithmPMDAdvanced::SwitchToExternalPath() { return 0; }
int CAlgorithmPMDAdvanced::InternalReferenceNeedsUpdate() { return 0; }
int CAlgorithmPMDAdvanced::CanLambdaLog() { return 0; }
void CAlgorithmPMDAdvanced::SetWavelengthStartDesired(double ) {}
void CAlgorithmPMDAdvanced::SetWavelengthStopDesired(double ) {}
double CAlgorithmPMDAdvanced::GetWavelengthStartDesired() { return 0.0; }
double CAlgorithmPMDAdvanced::GetWavelengthStopDesired() { return 0.0; }
int CAlgorithmPMDAdvanced::ClearReference() { return 0; }
int CAlgorithmPMDAdvanced::NewSeriesDataSet(const CMeasurementSeries& ) { return 0; }
int CAlgorithmPMDAdvanced::NewSOPDataSet(const CMeasurementGeneric& ) { return 0; }
int CAlgorithmPMDAdvanced::IsReferenceInUse() { return 0; }
CAlgorithmPMDAdvanced::DataSet* CAlgorithmPMDAdvanced::GetDataSet(int) { return nullptr; }
void CAlgorithmPMDAdvanced::RemoveDataSet(int) {}
void CAlgorithmPMDAdvanced::RemoveAllDataSets() { m_DataSets.clear(); }
int CAlgorithmPMDAdvanced::GetSampleRate() { return 0; }
std::string CAlgorithmPMDAdvanced::GetSerialReportChoice() { return "None"; }
bool CAlgorithmPMDAdvanced::GetSerialOpenReports() { return false; }
void CAlgorithmPMDAdvanced::SelectSerialNumberField() {}
CDriverTLSGeneric* CAlgorithmPMDAdvanced::TLSDriver() const { return nullptr; }
