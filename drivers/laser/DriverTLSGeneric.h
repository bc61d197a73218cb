// CDriverTLSGeneric: the driver of a tunable laser source on the GPIB bus.
//
// Each laser operation writes its arguments as named values into the
// driver's property set, runs a named script of the command list and reads
// its results back, so a laser model is described entirely by its command
// file ("OnWavelengthSet" with "Wavelength", "OnSweepActivate" with the sweep
// settings, "OnSweepState" answering "State_SweepFlag", "State_Busy",
// "LLogLoaded" and the raw block "LLog" ...). The SCPI drivers derived from
// it replace the scripts by fixed commands.
//
// A sweep: callers fill the requested settings, ActivateSweep(1, ...) arms
// it, TriggerSweep starts it, GetSweepState is polled until it reports the
// wavelength log loaded, ActivateSweep(0, ...) or DeactivateSweep disarms
// it. Stepped mode: SetStepped once, then TriggerStep until it gives 1.
//
// In the application's emulation mode no instrument is touched: the driver
// connects at once with fixed capabilities, and an emulated laser arms,
// triggers, raises its sweep flag and delivers an evenly spaced wavelength
// log at the end of each sweep (on the program clock), so measurement
// applications run a sweep end to end without an instrument.
//
// Wavelengths are nm, sweep speeds nm/s, powers W unless an operation says
// dBm. Results: 0 success, 1 last step done, 7 out of memory, 13 wavelength
// log missing or invalid, 17 failed or not possible now, 70 identification
// mismatch, 85 queued commands pending; other values come from the scripts
// (100 no such script).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "DriverTLSSweepSettings.h"
#include "FloatArray.h"
#include "GPIBInstrument.h"
#include "LambdaLog.h"

class CDriverTLSGeneric : public CDriverGPIBInstrument {
  DECLARE_DYNCREATE(CDriverTLSGeneric)

 public:
  // The sweep speeds and wavelength limits of an emulated laser.
  static const std::vector<double>& EmulatedSweepSpeeds();
  static constexpr double kEmulatedMinWavelength = 300.0;
  static constexpr double kEmulatedMaxWavelength = 1700.0;
  // Power limits of an emulated laser without presets "MinPower"/"MaxPower".
  static constexpr double kEmulatedMinPower = 1e-5;  // W (0.01 mW)
  static constexpr double kEmulatedMaxPower = 1e-2;  // W (10 mW)

  CDriverTLSGeneric();
  ~CDriverTLSGeneric() override;

  // --- Overrides.
  int Connect() override;
  int Disconnect() override;
  int Activate() override;

  // --- Operations this class adds, in slot order.
  virtual bool CanSweep();
  virtual int CanLambdaLog();
  virtual int CanTriggerLog();
  // 1 when the laser can log the wavelengths of a sweep, by either log; 0.
  int CanLogWavelengths();
  virtual bool WaitForOPC(int& result);
  virtual int RefreshSettings(int abortable);
  virtual int ActivateSweep(int activate, int markDirty);
  virtual int DeactivateSweep();
  virtual int TriggerSweep();
  virtual int GetSweepState(int getLogIfReady, int& busy, int& sweepFlag, int& logLoaded);
  virtual int ReservedOperation();
  virtual int VerifyWavelengthSettings();
  // Reads a definite-length block of little-endian doubles (m) into `log`
  // with the grid of the running sweep. 13 for a block that is not valid
  // (the log is then unchanged), for an empty log, or when the first value is
  // above 2e-6 m (logged "Invalid LLOG-Data : %g"); 17 when the log cannot be
  // sized.
  virtual int GetLambdaLogData(const std::string& rawBlock, CLambdaLog& log);
  // A trigger tick log (4-byte little-endian counters, `clock` in MHz) turned
  // into a wavelength log on the grid of the running sweep (see
  // travo::laser::ConvertTicksToLambdaLog).
  virtual int ConvertLambdaLog(const std::vector<uint8_t>& ticks, CLambdaLog& log, double clock);
  // The command formatted with the one value (C locale) and sent; 0 or -1.
  virtual int SendFormatted(const std::string& format, double value);
  // The command queried and its answer read as a number: 0; 1 when the
  // query fails (value unchanged).
  virtual int QueryFormatted(const std::string& command, double& value);
  virtual int SetSweepSpeed(double speed);
  virtual int GetSweepSpeed(double& speed);
  virtual int SetWavelength(double nm);
  virtual int GetWavelength(double& nm);
  virtual int GetState(int& on);
  virtual int SetState(int on);
  virtual int GetPower(double& value, int inDbm);
  virtual int SetPower(double value, int inDbm, int switchOn);
  virtual int GetPowerMinMax(double& min, double& max);
  virtual int GetSweepMaxPower(double& power, double start, double stop);
  virtual int IsSweepRunning(int& running);
  virtual int GetLambdaLog(CLambdaLog& log);
  virtual int GetLogCaps(int& canLLog, int& canTLog);
  virtual int GetWavelengthMinMax(double& min, double& max);
  virtual int GetSweepMinMax(double& min, double& max, double& minSpeed, double& maxSpeed);
  virtual int BuildSweepRangeTables(CFloatArray& minimums, CFloatArray& maximums);
  virtual double GetSweepMinWavelength(float speed);
  virtual double GetSweepMaxWavelength(float speed);
  virtual int SetStepped(double start, double stop, double step);
  virtual int TriggerStep();
  virtual bool HasSteppedTrigOut();
  virtual bool IsTriggerSlopeHigh();
  virtual bool UseTriggerRecorder();
  // Ends a running sweep and leaves it armed (a measurement that stops early
  // must not leave the laser sweeping): an emulated laser stops at once; a
  // command-file laser has nothing to send (0); models with a sweep-stop
  // command send it.
  virtual int EndSweep();

  // --- Members.
  // Counts successful RefreshSettings of every laser driver.
  static uint32_t GetRefreshCounter() { return s_RefreshCounter.load(); }
  CDriverTLSSweepSettings& RequestedSweep() { return m_RequestedSweep; }
  CDriverTLSSweepSettings& ActiveSweep() { return m_ActiveSweep; }
  CDriverTLSSweepSettings& SavedSweep() { return m_SavedSweep; }
  int IsSweepActive() const { return m_bSweepActive; }
  const CLambdaLog& GetDriverLambdaLog() const { return m_LambdaLog; }
  // The same log for a caller that fills it (a converted time log).
  CLambdaLog& DriverLambdaLog() { return m_LambdaLog; }
  const CFloatArray& GetSweepSpeeds() const { return m_SweepSpeeds; }
  double GetMinWavelength() const { return m_MinWavelength; }
  double GetMaxWavelength() const { return m_MaxWavelength; }
  double GetMinSweepSpeed() const { return m_MinSweepSpeed; }
  double GetMaxSweepSpeed() const { return m_MaxSweepSpeed; }
  double GetMinPower() const { return m_MinPower; }
  double GetMaxPower() const { return m_MaxPower; }
  int AreSettingsValid() const { return m_bSettingsValid; }
  // Marks the cached settings stale: they are read again (RefreshSettings on
  // the device's next tick) before anything shows them.
  void InvalidateSettings() { m_bSettingsValid = 0; }
  // Whether the table of sweep ranges (speeds with their wavelength ranges)
  // has entries; without one the laser cannot be swept.
  bool HasSweepTable() const { return m_SweepSpeeds.GetSize() > 0 && m_SweepMinWavelengths.GetSize() > 0; }
  double GetCurrentWavelength() const { return m_CurrentWavelength; }
  double GetCurrentPower() const { return m_CurrentPower; }
  int GetOutputState() const { return m_OutputState; }
  // Whether a sweep ran when the state was last read (IsSweepRunning).
  int GetSweepRunningState() const { return m_SweepRunning; }
  double GetLogStep() const { return m_LogStep; }
  // Set by the measurement applications when they take or give back the
  // laser (1) and cleared by those that keep it to themselves while they
  // hold it (0); 1 at construction.
  void SetReleaseFlag(int release) { m_bRelease = release ? 1 : 0; }
  int GetReleaseFlag() const { return m_bRelease; }

 protected:
  // The log grid of the running sweep or step sequence.
  void SetLogGrid(double start, double stop, double speed);
  // The sweep's minimum or maximum wavelength for a speed: below 0 the
  // instrument's sweep limits, above 0 the table entry of the first listed
  // speed not below it, otherwise the overall limit.
  double SweepLimit(float speed, bool maximum);
  // Empties a property (a raw block left from an earlier script).
  void ClearProperty(const std::string& name);

  // --- The emulated laser.
  // Connect in emulation: fixed speeds and wavelength limits, the power
  // limits of the presets (else 0.01 to 10 mW), wavelength logging.
  int EmulatedConnect();
  void EmulatedPowerLimits(double& min, double& max);
  // Takes the requested settings as the active ones and arms or disarms.
  int EmulatedActivateSweep(int activate);
  // Disarms without touching the settings.
  void EmulatedDisarm();
  // Starts the armed sweep now (17 without one).
  int EmulatedTriggerSweep();
  // Starts a sweep now, armed or not.
  void EmulatedStartSweep();
  int EmulatedSweepState(int getLogIfReady, int& busy, int& sweepFlag, int& logLoaded);
  // True while a triggered sweep has not reached its end.
  bool EmulatedSweepBusy();
  // The emulated laser's static mode: it keeps the wavelength, power and
  // output state it was given and reads them back as an instrument would
  // (no output reads as 0 W, -100 dBm).
  int EmulatedGetPower(double& value, int inDbm) const;
  void EmulatedSetPower(double value, int inDbm);
  // What the emulated laser refuses, as an instrument refuses what its own
  // limits exclude: a wavelength outside the limits it reports
  // (GetMinWavelength, GetMaxWavelength) and a power outside its power
  // limits. 17 (nothing kept), else 0.
  int EmulatedRefusesWavelength(double nm) const;
  int EmulatedRefusesPower(double value, int inDbm);
  // The limits the emulated laser answers its limit queries with: its
  // wavelength range, its sweep speeds and, over any sweep range, its
  // highest power. Nothing answers in emulation, so without these the
  // queries read 0 (a sweep power of 0 W, a range of 0 to 0 nm).
  void EmulatedWavelengthLimits(double& min, double& max) const;
  void EmulatedSweepLimits(double& min, double& max, double& minSpeed, double& maxSpeed) const;
  double EmulatedSweepMaxPower();

  int32_t m_bSweepActive = 0;
  CDriverTLSSweepSettings m_ActiveSweep;
  CDriverTLSSweepSettings m_RequestedSweep;
  CDriverTLSSweepSettings m_SavedSweep;
  int32_t m_SweepFlag = -1;
  CLambdaLog m_LambdaLog;
  double m_MinSweepSpeed = 0.0;
  double m_MaxSweepSpeed = 0.0;
  double m_MinWavelength = 0.0;
  double m_MaxWavelength = 0.0;
  double m_MinPower = 0.0;
  double m_MaxPower = 0.0;
  double m_LogFilterParam = 0.0;
  int32_t m_CanLLog = 0;
  int32_t m_CanTLog = 0;
  int32_t m_bSettingsValid = 0;
  CFloatArray m_SweepSpeeds;
  CFloatArray m_SweepMinWavelengths;
  CFloatArray m_SweepMaxWavelengths;
  int32_t m_OutputState = 0;
  int32_t m_SweepRunning = 0;
  double m_CurrentWavelength = 0.0;
  double m_CurrentPower = 0.0;
  double m_LogStart = 0.0;
  double m_LogStop = 0.0;
  double m_LogSpeed = 0.0;
  double m_LogStep = 0.0;
  double m_StepSize = 0.0;
  double m_SweepEndMargin = 8750.0;  // ms
  int32_t m_bRelease = 1;

  static std::atomic<uint32_t> s_RefreshCounter;

 private:
  // The emulated laser's sweep: 0 idle, 1 armed, 2 running since
  // m_EmulatedStartMs.
  int m_EmulatedSweep = 0;
  uint64_t m_EmulatedStartMs = 0;
  // The emulated laser's output power when on, W (1 mW until set).
  double m_EmulatedPowerW = 1e-3;
};
