#include "SequenceAdapters.h"

#include "Clock.h"
#include "PolControllerGeneric.h"
#include "VelkDriverPolarimeter.h"

namespace {
// A whole acquisition in one read.
constexpr int kFirstOfAll = -1;
constexpr int kReadAll = 0x7FFFFFFF;
}  // namespace

// --- Controller ----------------------------------------------------------------

int SequenceControllerAdapter::GetChannelCount() { return m_driver.GetChannelCount(); }
int SequenceControllerAdapter::SetRepetitionRate(float kHz) { return m_driver.SetRepetitionRate(kHz); }
int SequenceControllerAdapter::SetTimeBase(int internal) { return m_driver.SetTimeBase(internal); }
int SequenceControllerAdapter::SetSynchronization(int mode) { return m_driver.SetSynchronization(mode); }
int SequenceControllerAdapter::SetPrescaler(int prescaler) { return m_driver.SetPrescaler(prescaler); }
int SequenceControllerAdapter::SetHoldOff(int microseconds) { return m_driver.SetHoldOff(microseconds); }

int SequenceControllerAdapter::WriteVoltageBlock(const float* orientations, const float* retardations, int channels,
                                                 int rows) {
  return m_driver.WriteWaveplateBlock(orientations, retardations, channels, rows);
}

int SequenceControllerAdapter::WriteSettings(int flags) { return m_driver.SetScramblingMode(flags); }
std::string SequenceControllerAdapter::GetIdString() { return m_driver.GetIdString(); }
int SequenceControllerAdapter::GetSequenceDelay(bool external) { return m_driver.GetModeCode(external ? 1 : 0); }
int SequenceControllerAdapter::SetSequenceMode(int) { return 0; }

// --- Polarimeter ---------------------------------------------------------------

bool SequencePolarimeterAdapter::IsLocked() { return m_lock.isLocked ? m_lock.isLocked() : false; }
bool SequencePolarimeterAdapter::Lock() { return m_lock.lock ? m_lock.lock() : true; }
void SequencePolarimeterAdapter::Unlock() {
  if (m_lock.unlock) m_lock.unlock();
}

int SequencePolarimeterAdapter::StopAcquisition() { return m_driver.StopAcquisition(); }

int SequencePolarimeterAdapter::SetSamplingRate(float kHz) {
  float actual = 0.0f;
  return m_driver.SetSamplingRate(kHz, &actual);
}

int SequencePolarimeterAdapter::SetAcquisitionActive(bool active) {
  return m_driver.SetAcquisitionActive(active ? 1 : 0);
}
int SequencePolarimeterAdapter::MeasureReference(double value) {
  return m_driver.MeasureReference(static_cast<float>(value));
}

int SequencePolarimeterAdapter::CommonVariableSetInt(int module, int variable, int index, int value) {
  return m_driver.CommonVariableSetInt(module, variable, index, value);
}

int SequencePolarimeterAdapter::CommonVariableGetInt(int module, int variable, int index, int* value) {
  return m_driver.CommonVariableGetInt(module, variable, index, *value);
}

std::string SequencePolarimeterAdapter::GetIdString() { return m_driver.GetSerialNumber(); }

int SequencePolarimeterAdapter::ReadAcquiredSamples() {
  for (int tries = 0;;) {
    int done = 0;
    const int status = m_driver.ReadMeasurement(&done, kFirstOfAll, kReadAll);
    if (status == kNoData) {
      if (++tries >= kReadTries) return kNoUsableData;
      travo::Clock().Sleep(kReadPauseMs);
      continue;
    }
    if (status != 0) m_driver.SetAcquisitionActive(1);
    return status;
  }
}

int SequencePolarimeterAdapter::GetSampleCount() { return m_driver.GetAcquisition().GetRowCount(); }

bool SequencePolarimeterAdapter::GetSample(int index, float* stokes) {
  CMeasurementSOP& acquisition = m_driver.GetAcquisition();
  if (index < 0 || index >= acquisition.GetRowCount()) return false;
  const CStokesVector s = acquisition.GetStokes(index);
  stokes[0] = s.S0;
  stokes[1] = s.S1;
  stokes[2] = s.S2;
  stokes[3] = s.S3;
  return true;
}
