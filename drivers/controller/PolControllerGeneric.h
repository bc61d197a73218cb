// CDriverPolControllerGeneric: the one interface through which devices,
// control bars, dialogs and measurement applications command a polarization
// controller, whatever the hardware.
//
// It carries no data and sits as a second base beside the driver base
// (CDriverPolControllerDSP : CVelkDriverGeneric, CDriverPolControllerGeneric;
// CDriverPolControllerCypress : CDriverPolControllerGeneric, CDriverGeneric).
// Code that holds a driver through CDriverGeneric reaches it only with
// dynamic_cast.
//
// Every operation has a default, so a driver overrides only what its
// hardware does. Results are status codes: 0 success, kNotSupported (64)
// when the controller cannot do it (callers treat 64 as a missing feature
// and go on), anything else a driver error. Channel values are in the
// controller's own unit (GetMaxRetardation gives its full scale: 2 pi
// radians, or 359 degrees). Mode codes are the small integers the control
// bars use (0 switches scrambling off); each driver maps them to its
// hardware.
//
// UploadRandomSequence is shared by every controller: a raw drive-value
// random walk when the controller takes raw values, else random channel
// values.
#pragma once

#include <string>

class CVelkDriverPolarimeter;

class CDriverPolControllerGeneric {
 public:
  static constexpr int kNotSupported = 64;
  // UploadRandomSequence: the sequence table could not be sized.
  static constexpr int kNoMemory = 7;

  CDriverPolControllerGeneric() = default;
  CDriverPolControllerGeneric(const CDriverPolControllerGeneric&) = delete;
  CDriverPolControllerGeneric& operator=(const CDriverPolControllerGeneric&) = delete;
  virtual ~CDriverPolControllerGeneric() = default;

  // Reads the controller's state into the driver's cache.
  virtual int ReadSettings() { return kNotSupported; }
  // Whether ReadSettings has filled the cache; a controller that keeps no
  // cache has nothing to read and answers true.
  virtual bool IsControllerSettingsRead() { return true; }

  // --- Scrambling mode: Set takes an interface code; Query asks the
  // hardware, Get gives the cached code.
  virtual int SetScramblingMode(int /*mode*/) { return 0; }
  virtual int QueryScramblingMode(int* mode) {
    *mode = -1;
    return kNotSupported;
  }
  virtual int GetScramblingMode(int* mode) {
    *mode = -1;
    return kNotSupported;
  }

  // --- Sequence timing and trigger settings.
  virtual int SetSeqLength(int /*length*/) { return kNotSupported; }
  virtual int GetSeqLength(int* length) {
    *length = 0;
    return kNotSupported;
  }
  virtual int SetRepetitionRate(float /*kHz*/) { return kNotSupported; }
  virtual int GetRepetitionRate(float* /*kHz*/) { return kNotSupported; }
  // 0..5: (mode % 2) 0 repeat / 1 one-shot, (mode / 2) start 0 automatic,
  // 1 external, 2 polarimeter.
  virtual int SetSynchronization(int /*mode*/) { return kNotSupported; }
  virtual int GetSynchronization(int* /*mode*/) { return kNotSupported; }
  virtual int SetTimeBase(int /*base*/) { return kNotSupported; }
  virtual int GetTimeBase(int* /*base*/) { return kNotSupported; }
  virtual int SetConfig(int /*flags*/) { return kNotSupported; }
  virtual int GetConfig(int* /*flags*/) { return kNotSupported; }
  virtual int SetPrescaler(int /*prescaler*/) { return kNotSupported; }
  virtual int GetPrescaler(int* /*prescaler*/) { return kNotSupported; }
  virtual int SetHoldOff(int /*microseconds*/) { return kNotSupported; }
  virtual int GetHoldOff(int* /*microseconds*/) { return kNotSupported; }
  virtual int SetTimerShift(int /*shift*/) { return kNotSupported; }
  virtual int GetTimerShift(int* /*shift*/) { return kNotSupported; }
  virtual int SetOversampling(int /*count*/, int /*automatic*/) { return kNotSupported; }
  virtual int GetOversampling(int* /*count*/) { return kNotSupported; }
  // The two synchronisation options apart: repeat (0) or one-shot (1), and
  // what starts the sequence (0 automatic, 1 external, 2 the polarimeter).
  // SetSynchronization sets both from one mode code.
  virtual int SetSyncParam(int /*synchronization*/, int /*startTrigger*/) { return kNotSupported; }

  // --- Channels (controller elements).
  virtual int GetChannelCount() { return 0; }
  // Full scale of one channel value.
  virtual float GetMaxRetardation() { return 0.0f; }
  virtual int SetChannelValue(int /*channel*/, float /*value*/) { return 0; }
  // Reads up to `count` current values from the hardware.
  virtual int GetChannelValues(float* /*values*/, int /*count*/) { return 0; }
  // Reads all current values from the hardware into the cache and `values`.
  virtual int ReadChannelValues(float* /*values*/) { return 0; }
  virtual int WriteLookupTable(int /*toMemory*/, int /*bank*/, double /*offset*/, double /*sinWeight*/,
                               double /*cosWeight*/, double /*amplitude*/) {
    return 0;
  }

  // --- Sequences. Arrays passed in stay the caller's, row-major.
  // Raw 16-bit drive values; a null array with 0 columns and rows probes
  // whether the controller takes them (0: it does).
  virtual int WriteSequenceBlock(const short* /*dacValues*/, int /*columns*/, int /*rows*/) { return kNotSupported; }
  virtual int SetChannelValues(const float* /*values*/) { return 0; }
  virtual int WriteChannelBlock(const float* /*values*/, int /*channels*/, int /*rows*/) { return kNotSupported; }
  // (orientation, retardation) pairs.
  virtual int WriteWaveplateBlock(const float* /*orientation*/, const float* /*retardation*/, int /*columns*/,
                                  int /*rows*/) {
    return kNotSupported;
  }
  // 1 when a stored sequence was loaded; the two arrays (rows x columns
  // each, new[]) are then the caller's to delete[]. 0: nothing stored.
  virtual int LoadSequence(int* /*rows*/, int* /*columns*/, float** /*orientation*/, float** /*retardation*/) {
    return 0;
  }
  virtual int SaveSequence(int /*rows*/, int /*columns*/, const float* /*orientation*/, const float* /*retardation*/) {
    return 0;
  }
  // A random sequence of `rows` rows: 7 when the table cannot be sized,
  // else the result of the upload it chose.
  virtual int UploadRandomSequence(int rows);

  // Re-randomises the controller until the polarimeter sees its output
  // cover the sphere.
  virtual int AdjustPolarization(CVelkDriverPolarimeter* /*polarimeter*/) { return kNotSupported; }

  virtual std::string GetIdString() { return std::string(); }
  virtual int GetModeCode(int /*flag*/) { return 0; }
};
