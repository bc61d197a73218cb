#include "AlgorithmPDL.h"

#include "services/AppDevices.h"
#include "services/AppResultDisplay.h"

IMPLEMENT_DYNCREATE(CAlgorithmPDL, CAlgorithmPMDAdvanced)

CAlgorithmPDL::CAlgorithmPDL() {
  CPropertyList& settings = m_Settings;
  settings.SetInt("KeepRawData", 1);
  if (CPropertyElement* element = settings.SetChoice("DetectModehops", 1, "No|Yes"))
    element->m_Flags |= CPropertyElement::flagBasic;
  settings.SetDescription("DetectModehops", "Enables modehop detection for certain laser sources.");

  m_Name = kDisplayName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);

  m_Evaluation.m_pSource = &m_SweepData;
  m_Evaluation.m_pResult = &m_MeasurementPMD;

  RemoveAllPlots();
  travo::IAppResultDisplay& display = travo::AppResultDisplay();
  if (m_bCanLivePower) AddPlot("Live", 1, 3, 2, 0, nullptr);
  AddPlot("DGD", 3, 1, 3, 0, nullptr);
  AddPlot("Power/Loss", 5, 1, 3, 0, nullptr);
  AddPlot("PDL", 4, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(13)) AddPlot("PDLPSP", 7, 3, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(14)) AddPlot("TE/TM", 8, 2, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(15)) AddPlot("PSP", 9, 3, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(2)) AddPlot("SOPMD", 10, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(3)) AddPlot("PCD", 11, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(4)) AddPlot("Depol", 12, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(12)) AddPlot("DOP", 6, 1, 3, 0, nullptr);
  if (display.IsPropertyDisplayed(8)) AddPlot("PDf", 15, 1, 1, 2, "PDf");
  if (display.IsPropertyDisplayed(9)) AddPlot("PDLambda", 15, 1, 1, 3, "PDf");

  AddProperty("LastEvalError", &m_Evaluation.m_nStatus, kPropInt | kPropRead | kPropWrite);
  AddProperty("LivePower", nullptr, kPropComputed | kPropRead);
  AddProperty("LiveDOP", nullptr, kPropComputed | kPropRead);
  AddProperty("LiveSOP", nullptr, kPropComputed | kPropRead);
  AddProperty("UseLivePower", nullptr, kPropComputed | kPropRead | kPropWrite);
  AddProperty("LiveWavelength", nullptr, kPropComputed | kPropRead | kPropWrite);
  AddProperty("CanLivePower", &m_bCanLivePower, kPropInt | kPropRead);
  AddProperty("TLSState", &m_nTLSState, kPropInt | kPropRead);
}

CAlgorithmPDL::~CAlgorithmPDL() = default;

CDeviceGeneric* CAlgorithmPDL::Create() {
  auto* application = new CAlgorithmPDL;
  travo::AppDevices().AddDevice(application);
  return application;
}

CMeasurementGeneric* CAlgorithmPDL::GetCurrentMeasurement(int index) {
  if (!m_bCanLivePower) return CAlgorithmPMDAdvanced::GetCurrentMeasurement(index);
  if (index == 0) return &m_LiveData;
  return CAlgorithmPMDAdvanced::GetCurrentMeasurement(index - 1);
}

CMeasurementGeneric* CAlgorithmPDL::GetMeasurementObject() { return CAlgorithmPMDAdvanced::GetCurrentMeasurement(0); }

int CAlgorithmPDL::GetProperty(const std::string& name, std::string& reply) {
  return CAlgorithmPMDAdvanced::GetProperty(name, reply);
}

int CAlgorithmPDL::SetProperty(const std::string& name, const std::string& value,
                               const std::vector<std::string>& args) {
  return CAlgorithmPMDAdvanced::SetProperty(name, value, args);
}

int CAlgorithmPDL::Activate() { return CAlgorithmPMDAdvanced::Activate(); }
int CAlgorithmPDL::LoadSettings() { return CAlgorithmPMDAdvanced::LoadSettings(); }
int CAlgorithmPDL::SaveSettings() { return CAlgorithmPMDAdvanced::SaveSettings(); }
int CAlgorithmPDL::UpdateState() { return 0; }
int CAlgorithmPDL::CheckTLSPowerRange(int flag) { return CAlgorithmPMDAdvanced::CheckTLSPowerRange(flag); }

int CAlgorithmPDL::SetAutoGain(int on) {
  const int result = CAlgorithmPMDAdvanced::SetAutoGain(on);
  m_bLiveConfigured = 0;
  return result;
}

int CAlgorithmPDL::ResetPolController() {
  const int result = CAlgorithmPMDAdvanced::ResetPolController();
  m_bLiveConfigured = 0;
  return result;
}

void CAlgorithmPDL::UpdateLivePower() {}

int CAlgorithmPDL::ConfigureLiveAcquisition() { return 17; }

int CAlgorithmPDL::ClearReference() { return CAlgorithmPMDAdvanced::ClearReference(); }

int CAlgorithmPDL::NewSOPDataSet(const CMeasurementGeneric& record) {
  return CAlgorithmPMDAdvanced::NewSOPDataSet(record);
}
