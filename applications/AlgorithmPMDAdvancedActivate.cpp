// Activation, device binding, clock skew and the control bars of the PMD
// application.
#include "AlgorithmPMDAdvanced.h"

#include "DeviceUi.h"

int CAlgorithmPMDAdvanced::Activate() {
  CAlgorithmBase::Activate();
  return 0;
}

int CAlgorithmPMDAdvanced::Deactivate() {
  if (!IsActive()) return 0;
  CAlgorithmBase::Deactivate();
  return 0;
}

int CAlgorithmPMDAdvanced::EstimateClockSkew() { return kUnknown; }

int CAlgorithmPMDAdvanced::GetBarCount() { return 0; }
std::string CAlgorithmPMDAdvanced::GetBarNames(int) { return "Settings"; }
int CAlgorithmPMDAdvanced::CreateBars(void*) { return -1; }
travo::IDeviceBar* CAlgorithmPMDAdvanced::GetBar(int) { return nullptr; }
int CAlgorithmPMDAdvanced::ShowBar(int, int) { return -1; }
