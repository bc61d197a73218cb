// CAlgorithmPoincarePER: the splicer link and the remote axis alignment.
#include "AlgorithmPoincarePER.h"

void CAlgorithmPoincarePER::PollSplicer() {}

void CAlgorithmPoincarePER::ManualMotorAlign() {}

void CAlgorithmPoincarePER::SendSplicerText(const std::string&) {}

void CAlgorithmPoincarePER::SaveGainAndLightOff() {}

void CAlgorithmPoincarePER::SendPERResult(double, double) { m_nSplicerState = kSplicerIdle; }

void CAlgorithmPoincarePER::SendPowerResult(double) { m_nSplicerState = kSplicerIdle; }

void CAlgorithmPoincarePER::SendMotorCommand(int, double) { m_nSplicerState = kSplicerIdle; }

void CAlgorithmPoincarePER::StartAlignThread(int argument) { m_nThreadArgument = argument; }

void CAlgorithmPoincarePER::StopAlignThread() {
  m_nStopAlign = 1;
  m_AlignWorker.Stop();
  m_nSplicerState = kSplicerIdle;
}

int CAlgorithmPoincarePER::MeasureSpliceAngleForAlign(double* angle) {
  if (angle) *angle = m_dSpliceAngle.load();
  return kRefused;
}

void CAlgorithmPoincarePER::RunRemoteAlignment() {}
