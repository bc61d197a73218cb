// What the application's periodic tick asks of a polarimeter driver while the
// polarimeter logs continuously or samples: the driver's logging state, the
// reader thread's result, one acquisition start, the status block and the
// measurement that a finished acquisition leaves.
//
// CVelkDriverPolarimeter implements it; the tick finds it on a polarimeter
// device's driver by a cross-cast, so tests can hand the tick a driver of
// their own. Every call comes from the GUI thread.
#pragma once

#include <memory>
#include <string>

class CMeasurementGeneric;
class CPropertyList;

namespace travo {

class IPolarimeterTickDriver {
 public:
  virtual ~IPolarimeterTickDriver() = default;

  // 1 continuous logging, 2 sampling, anything else none.
  virtual int GetLoggingMode() const = 0;
  // The acquisition kind; 4 records the wavelength log and temperatures.
  virtual int GetAcquisitionKind() const = 0;
  // The reader's state; 3 (armed, waiting for the trigger) holds back the
  // continuous step's heartbeat.
  virtual int GetAcquisitionState() const = 0;
  // The value StartMeasurement takes as its third argument.
  virtual int GetTriggerSetting() const = 0;
  // Non-zero while acquisitions follow a laser sweep.
  virtual float GetSynchronisation() const = 0;
  virtual int GetSampleCount() const = 0;
  // kHz.
  virtual float GetSampleRate() const = 0;
  // 0 to 1.
  virtual double GetProgressFraction() const = 0;
  virtual std::string GetStatusText() const = 0;

  // Without blocking: 0 a reading is ready, 1540 an acquisition runs, 1541
  // none runs in this mode; other values are errors.
  virtual int WaitForMeasurement() = 0;
  virtual int StartMeasurement(int mode, int count, int trigger) = 0;
  // Progress count, state (1 waiting for a trigger, 2 sampling) and code.
  virtual int ReadStatusBlock(int* progress, int* state, int* code) = 0;
  virtual int ReadLambdaLog() = 0;
  virtual void StampMeasurementHeader() = 0;
  virtual int StopAcquisition() = 0;
  virtual int CommonVariableGetFloat(int module, int variable, int index, float& value) = 0;
  virtual int CommonVariableSetFloat(int module, int variable, int index, float value) = 0;

  // The properties of the acquisition in progress (what the next
  // StampMeasurementHeader carries into the current measurement) and the
  // current measurement itself.
  virtual CPropertyList& GetMeasurementProperties() = 0;
  virtual CMeasurementGeneric* GetCurrentMeasurement() = 0;
  // A copy of the current measurement for a view to draw, taken under the
  // lock of the thread that fills it (the reader grows and shifts the record
  // in Trace mode); null when the measurement is only ever changed on the
  // GUI thread and may be read in place.
  virtual std::unique_ptr<CMeasurementGeneric> CopyCurrentMeasurement() { return nullptr; }
};

}  // namespace travo
