#include "AlgorithmPMDAdvanced.h"

// The measurement run: its phases, buttons and sweeps. Idle until built:
// the operations do nothing and answer 0.

void CAlgorithmPMDAdvanced::PeriodicUpdate() { CAlgorithmBase::PeriodicUpdate(); }
int CAlgorithmPMDAdvanced::OnButtonMeasurementStart() { return 0; }
int CAlgorithmPMDAdvanced::OnButtonMeasurementRepeat() { return 0; }
int CAlgorithmPMDAdvanced::OnButtonMeasurementSerial() { return 0; }
int CAlgorithmPMDAdvanced::OnButtonMeasurementReference() { return 0; }
int CAlgorithmPMDAdvanced::OnButtonMeasurementPreview() { return 0; }
int CAlgorithmPMDAdvanced::StartPreview() { return 0; }
int CAlgorithmPMDAdvanced::StartInternalPreview() { return 0; }
int CAlgorithmPMDAdvanced::StartReferenceMeasurement() { return 0; }
int CAlgorithmPMDAdvanced::MeasurementStart() { return 0; }
int CAlgorithmPMDAdvanced::MeasurementStartSub(int , int ) { return 0; }
int CAlgorithmPMDAdvanced::StartLivePreview() { return 0; }
double CAlgorithmPMDAdvanced::GetLastLambdaLogValue() { return 0.0; }
int CAlgorithmPMDAdvanced::MeasurementStop(int ) { return 0; }
int CAlgorithmPMDAdvanced::ResetPolController() { return 0; }
int CAlgorithmPMDAdvanced::PrepareReference() { return 0; }
int CAlgorithmPMDAdvanced::PollReferenceAcquisition() { return 0; }
int CAlgorithmPMDAdvanced::PrepareMeasurement() { return 0; }
int CAlgorithmPMDAdvanced::PollAcquisition() { return 0; }
int CAlgorithmPMDAdvanced::StartSweep() { return 0; }
int CAlgorithmPMDAdvanced::RunPreviewMeasurement() { return 0; }
void CAlgorithmPMDAdvanced::UpdateLivePower() {}
int CAlgorithmPMDAdvanced::OnStateEvent(int , int ) { return 0; }
int CAlgorithmPMDAdvanced::SwitchToInternalPath() { return 0; }
int CAlgorithmPMDAdvanced::SwitchToExternalPath() { return 0; }
int CAlgorithmPMDAdvanced::InternalReferenceNeedsUpdate() { return 0; }

int CAlgorithmPMDAdvanced::s_nSweepProgress = 0;
int CAlgorithmPMDAdvanced::s_nPreviewProgress = 0;

int CAlgorithmPMDAdvanced::StitchRule(int) { return 1; }
