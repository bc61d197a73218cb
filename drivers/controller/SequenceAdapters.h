// The drivers behind the controller-sequence search (numerics/
// SequenceFinder.h), which may not call drivers itself.
//
// The controller side maps the search's operations onto the controller
// interface: WriteVoltageBlock is WriteWaveplateBlock, WriteSettings(32/0)
// is SetScramblingMode(32/0) (play the sequence / stop), GetSequenceDelay is
// GetModeCode, and the sequence-mode call, which no controller driver has,
// answers 0 without traffic. The polarimeter side is the polarimeter driver
// plus the device's lock, which the device hands over as callbacks; its
// identification is the polarimeter's serial number, which is what a DSP
// controller's GetIdString gives when it is built into that polarimeter.
#pragma once

#include <functional>
#include <string>

#include "SequenceFinder.h"

class CDriverPolControllerGeneric;
class CVelkDriverPolarimeter;

class SequenceControllerAdapter final : public travo::ISequenceController {
 public:
  explicit SequenceControllerAdapter(CDriverPolControllerGeneric& driver) : m_driver(driver) {}

  int GetChannelCount() override;
  int SetRepetitionRate(float kHz) override;
  int SetTimeBase(int internal) override;
  int SetSynchronization(int mode) override;
  int SetPrescaler(int prescaler) override;
  int SetHoldOff(int microseconds) override;
  int WriteVoltageBlock(const float* orientations, const float* retardations, int channels, int rows) override;
  int WriteSettings(int flags) override;
  std::string GetIdString() override;
  int GetSequenceDelay(bool external) override;
  int SetSequenceMode(int mode) override;

 private:
  CDriverPolControllerGeneric& m_driver;
};

// The polarimeter device's lock, as the device gives it: isLocked answers
// whether someone else holds the device (the search then ends with 81 before
// any traffic), lock whether the search got it. Callbacks left empty mean a
// device nobody else uses (never locked, always lockable).
struct SequenceDeviceLock {
  std::function<bool()> isLocked;
  std::function<bool()> lock;
  std::function<void()> unlock;
};

class SequencePolarimeterAdapter final : public travo::ISequencePolarimeter {
 public:
  static constexpr int kNoData = 1540;
  static constexpr int kNoUsableData = 1551;
  static constexpr int kReadTries = 16;
  static constexpr unsigned kReadPauseMs = 10;

  explicit SequencePolarimeterAdapter(CVelkDriverPolarimeter& driver, SequenceDeviceLock lock = {})
      : m_driver(driver), m_lock(std::move(lock)) {}

  bool IsLocked() override;
  bool Lock() override;
  void Unlock() override;
  int StopAcquisition() override;
  int SetSamplingRate(float kHz) override;
  int SetAcquisitionActive(bool active) override;
  int MeasureReference(double value) override;
  int CommonVariableSetInt(int module, int variable, int index, int value) override;
  int CommonVariableGetInt(int module, int variable, int index, int* value) override;
  std::string GetIdString() override;
  // Reads the running acquisition into the driver's acquisition record:
  // while the driver answers 1540 (nothing yet) up to 16 tries 10 ms apart,
  // then 1551; after any other error the acquisition is started again and
  // the error returned.
  int ReadAcquiredSamples() override;
  int GetSampleCount() override;
  bool GetSample(int index, float* stokes) override;

 private:
  CVelkDriverPolarimeter& m_driver;
  SequenceDeviceLock m_lock;
};
