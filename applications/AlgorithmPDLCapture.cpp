// CAlgorithmPDL's capture of a finished record, its evaluation, the
// measurement files with their companions and the internal reference's age.
#include "AlgorithmPDL.h"

void CAlgorithmPDL::CaptureSweepData() {}

int CAlgorithmPDL::CheckInternalReferenceAge() { return 0; }

int CAlgorithmPDL::LoadMeasurementFile(const std::string&, int) { return 0; }

void CAlgorithmPDL::PrepareResultDataSets() {}

void CAlgorithmPDL::PreprocessSweepData() {}

int CAlgorithmPDL::ValidateWavelengthRange() { return CAlgorithmPMDAdvanced::ValidateWavelengthRange(); }

void CAlgorithmPDL::SaveRawData(const std::string* file) { CAlgorithmPMDAdvanced::SaveRawData(file); }

void CAlgorithmPDL::LoadRawData() { CAlgorithmPMDAdvanced::LoadRawData(); }

void CAlgorithmPDL::OnResolutionChanged() { CAlgorithmPMDAdvanced::OnResolutionChanged(); }

void CAlgorithmPDL::OnReferenceChanged() { OnResolutionChanged(); }

void CAlgorithmPDL::OnButtonDebug() { CAlgorithmPMDAdvanced::OnButtonDebug(); }

int CAlgorithmPDL::InternalReferenceNeedsUpdate() { return CAlgorithmPMDAdvanced::InternalReferenceNeedsUpdate(); }
