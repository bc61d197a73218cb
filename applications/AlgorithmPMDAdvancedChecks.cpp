#include "AlgorithmPMDAdvanced.h"

// The sweep set-up checks, automatic gain and reference files. Idle until
// built: the operations do nothing and answer 0.

int CAlgorithmPMDAdvanced::ShowPropertiesDialog() { return 0; }
int CAlgorithmPMDAdvanced::UpdateState() { return 0; }
int CAlgorithmPMDAdvanced::StartLogging(int skipWizard) { return CAlgorithmBase::StartLogging(skipWizard); }
int CAlgorithmPMDAdvanced::StopLogging() { return CAlgorithmBase::StopLogging(); }
int CAlgorithmPMDAdvanced::CheckPatchcordForReference() { return 0; }
int CAlgorithmPMDAdvanced::CheckInternalReference() { return 0; }
int CAlgorithmPMDAdvanced::SetTLSPower() { return 0; }
int CAlgorithmPMDAdvanced::MeasureInternalSOP() { return 0; }
int CAlgorithmPMDAdvanced::IsInternalReferenceValid(CMeasurementGeneric* , CMeasurementGeneric* ) { return 0; }
int CAlgorithmPMDAdvanced::ValidateWavelengthRange() { return 0; }
int CAlgorithmPMDAdvanced::GetPolConSequence(CPropertyList& ) { return 0; }
int CAlgorithmPMDAdvanced::SetPolConSequence(CPropertyList& ) { return 0; }
int CAlgorithmPMDAdvanced::CheckTLSPowerRange(int ) { return 0; }
int CAlgorithmPMDAdvanced::CheckSweepPreconditions() { return 0; }
int CAlgorithmPMDAdvanced::ApplyPreviewResult() { return 0; }
int CAlgorithmPMDAdvanced::SaveReference(CMeasurementSeries* , const std::string& ) { return 0; }
int CAlgorithmPMDAdvanced::SaveReferenceSeries(CMeasurementSOP* , const std::string& ) { return 0; }
int CAlgorithmPMDAdvanced::LoadReferenceSeries(CMeasurementSeries* , const std::string& ) { return 0; }
int CAlgorithmPMDAdvanced::LoadReference(CMeasurementSOP* , const std::string& ) { return 0; }
int CAlgorithmPMDAdvanced::SaveAllReferences() { return 0; }
int CAlgorithmPMDAdvanced::LoadAllReferences() { return 0; }
int CAlgorithmPMDAdvanced::ClearReference() { return 0; }

int CAlgorithmPMDAdvanced::AutoGainStep() { return 0; }
void CAlgorithmPMDAdvanced::SetGainForPath(int) {}
int CAlgorithmPMDAdvanced::RawSampleLimit() { return 203125; }
