// The stepped run of CAlgorithmPMDStepped: beginning a run, the per-tick
// state machine, stepping the laser, per-path gains, capture, evaluation and
// the raw series files.
#include "AlgorithmPMDStepped.h"

// ---- Beginning a run.

int CAlgorithmPMDStepped::PrepareMeasurement() { return CAlgorithmPDL::PrepareMeasurement(); }

int CAlgorithmPMDStepped::PrepareReference() { return CAlgorithmPDL::PrepareReference(); }

int CAlgorithmPMDStepped::MeasurementStartSub(int state, int argument) {
  return CAlgorithmPDL::MeasurementStartSub(state, argument);
}

int CAlgorithmPMDStepped::OnStateEvent(int oldState, int error) { return CAlgorithmPDL::OnStateEvent(oldState, error); }

// ---- The tick.

int CAlgorithmPMDStepped::PollAcquisition() { return 0; }

// ---- Step plan.

bool CAlgorithmPMDStepped::IsStepSequenceDone() { return true; }

int CAlgorithmPMDStepped::AdvanceLaser() { return 0; }

void CAlgorithmPMDStepped::AdvanceWavelength() {}

void CAlgorithmPMDStepped::GetProgressText() {}

int CAlgorithmPMDStepped::ApplyStepSettings() { return 0; }

// ---- Detector gain per path.

int CAlgorithmPMDStepped::SwitchToInternalPath() { return CAlgorithmPDL::SwitchToInternalPath(); }

int CAlgorithmPMDStepped::SwitchToExternalPath() { return CAlgorithmPDL::SwitchToExternalPath(); }

// ---- Capture and evaluation.

void CAlgorithmPMDStepped::CaptureSweepData() {}

void CAlgorithmPMDStepped::BuildDecimatedSeries() {}

void CAlgorithmPMDStepped::PreprocessSweepData() {}

void CAlgorithmPMDStepped::PrepareResultDataSets() { CAlgorithmPDL::PrepareResultDataSets(); }

// ---- Raw series files.

void CAlgorithmPMDStepped::SaveRawData(const std::string*) {}

void CAlgorithmPMDStepped::LoadRawData() {}
