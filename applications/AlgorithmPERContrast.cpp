#include "AlgorithmPERContrast.h"

#include "DevicePolControllerGeneric.h"
#include "DeviceScalarMeter.h"
#include "DeviceTLS.h"
#include "DeviceUi.h"
#include "services/AppDevices.h"

IMPLEMENT_DYNCREATE(CAlgorithmPERContrast, CAlgorithmBase)

std::array<CAlgorithmPERContrast::ParameterSet, 2>& CAlgorithmPERContrast::ParameterSets() {
  static std::array<ParameterSet, 2> sets;
  return sets;
}

void CAlgorithmPERContrast::ResetParameterSets() {}

CAlgorithmPERContrast::CAlgorithmPERContrast() {
  m_Name = kDisplayName;
  m_DeviceName = kDisplayName;
  m_CatalogueName = kCatalogueName;
  m_Enable.fill(1);
}

CAlgorithmPERContrast::~CAlgorithmPERContrast() = default;

CDeviceGeneric* CAlgorithmPERContrast::Create() {
  auto* application = new CAlgorithmPERContrast;
  travo::AppDevices().AddDevice(application);
  return application;
}

int CAlgorithmPERContrast::GetBarCount() { return 1; }
std::string CAlgorithmPERContrast::GetBarNames(int) { return kBarName; }
int CAlgorithmPERContrast::CreateBars(void*) { return -1; }
travo::IDeviceBar* CAlgorithmPERContrast::GetBar(int) { return nullptr; }
int CAlgorithmPERContrast::ShowBar(int, int) { return -1; }
void CAlgorithmPERContrast::NotifyBars(int, int, int) {}
CMeasurementGeneric* CAlgorithmPERContrast::GetCurrentMeasurement(int) { return &m_WorkingRecord; }
int CAlgorithmPERContrast::ExecuteCommand(const std::string& command, const uint8_t* data, size_t length,
                                          std::string& reply) {
  return CAlgorithmBase::ExecuteCommand(command, data, length, reply);
}
int CAlgorithmPERContrast::GetProperty(const std::string& name, std::string& reply) {
  return CAlgorithmBase::GetProperty(name, reply);
}
int CAlgorithmPERContrast::SetProperty(const std::string& name, const std::string& value,
                                       const std::vector<std::string>& args) {
  return CAlgorithmBase::SetProperty(name, value, args);
}
int CAlgorithmPERContrast::Activate() { return CAlgorithmBase::Activate(); }
int CAlgorithmPERContrast::Deactivate() { return CAlgorithmBase::Deactivate(); }
int CAlgorithmPERContrast::LoadSettings() { return CAlgorithmBase::LoadSettings(); }
int CAlgorithmPERContrast::SaveSettings() { return CAlgorithmBase::SaveSettings(); }
void CAlgorithmPERContrast::PeriodicUpdate() {}
int CAlgorithmPERContrast::UpdateState() { return 0; }
int CAlgorithmPERContrast::StartLogging(int) { return 0; }
bool CAlgorithmPERContrast::IsBusy() { return m_nState != kIdle; }

int CAlgorithmPERContrast::StartPreview() { return kUnknown; }
int CAlgorithmPERContrast::TakeReference() { return kUnknown; }
int CAlgorithmPERContrast::RunControllerMeasurement() { return 0; }
int CAlgorithmPERContrast::MeasurementStart(int) { return kUnknown; }
int CAlgorithmPERContrast::MeasurementStop(int) { return -1; }
int CAlgorithmPERContrast::ValidateSweepRange() { return 0; }
int CAlgorithmPERContrast::ConfigureTLS(int) { return 0; }
void CAlgorithmPERContrast::OnTickRepeat() {}
void CAlgorithmPERContrast::OnTickMeasurement() {}
void CAlgorithmPERContrast::OnTickPreview() {}
void CAlgorithmPERContrast::StoreReference() {}
void CAlgorithmPERContrast::OnStateChanged(int) {}
void CAlgorithmPERContrast::SetWavelengthStartDesired(double nm) { m_WavelengthStart = nm; }
void CAlgorithmPERContrast::SetWavelengthStopDesired(double nm) { m_WavelengthStop = nm; }
double CAlgorithmPERContrast::GetWavelengthStartDesired() { return m_WavelengthStart; }
double CAlgorithmPERContrast::GetWavelengthStopDesired() { return m_WavelengthStop; }
void CAlgorithmPERContrast::NotifyRefresh() {}

void CAlgorithmPERContrast::ApplyMeasurementSettings() { ValidateSweepRange(); }
void CAlgorithmPERContrast::ClearReference() {}

int CAlgorithmPERContrast::GetEnable(int group) const {
  return group >= 0 && group < kEnableGroupCount ? m_Enable[static_cast<size_t>(group)] : 0;
}
void CAlgorithmPERContrast::SetEnable(int group, int on) {
  if (group >= 0 && group < kEnableGroupCount) m_Enable[static_cast<size_t>(group)] = on;
}

CDevicePolControllerGeneric* CAlgorithmPERContrast::Controller() { return m_pPolController; }
CDeviceTLS* CAlgorithmPERContrast::Laser() { return m_pTLS; }
CDeviceScalarMeter* CAlgorithmPERContrast::Meter() { return m_pScalar; }

std::string CAlgorithmPERContrast::LogFilePath() { return kLogFileName; }
int CAlgorithmPERContrast::SendMail(const std::string&) { return -1; }

double CAlgorithmPERContrast::RunSearch(int) { return 0.0; }
void CAlgorithmPERContrast::ApplyChannels(const std::array<double, kChannels>&) {}
double CAlgorithmPERContrast::ReadPower() { return 0.0; }
void CAlgorithmPERContrast::WriteLogLine(const std::array<double, kChannels>&, double) {}
void CAlgorithmPERContrast::RunSpeedProbe() {}
void CAlgorithmPERContrast::ReleaseDevices() {}
int CAlgorithmPERContrast::Message(const std::string&, unsigned) { return 0; }
