// CAlgorithmPERContrast: the polarization contrast (PER) of a device under
// test over a wavelength range ("PER Contrast", catalogue "Polarizer PER
// Test").
//
// Three borrowed devices: a polarization controller (required), a tunable
// laser source (optional) and a scalar power meter (required). At each
// wavelength of the controller measurement two searches over the
// controller's five channel values run, one maximising and one minimising
// the power reading; the searching itself lives in the "Controller" module
// library (applications/controller/), loaded by name for the length of one
// measurement. The two results (linear) and their ratio (the contrast) are
// the rows of the working record.
//
// The controller measurement runs on the GUI thread in steps that the
// registry tick drives (PeriodicUpdate): each step is one probe, one laser
// tuning, one settling check or one search round, so the windows, menus and
// remote commands are served between the steps and no step waits longer
// than a few milliseconds. Settling times are deadlines on travo::Clock(),
// the laser's tuning is awaited by polling its command queue. The status
// line and its progress bar follow the run. "StopMeasurement", the Stop
// button, Escape pressed after the start (IAppStatus::IsEscapePressed) and
// deactivation end it after the current step, keeping the points measured
// in full. The bar's Samples field counts those points. A run that measured
// points keeps them as every application keeps its result (KeepResult): a
// history copy, and a question at exit until they are saved. Everything
// runs on the GUI thread.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "LambdaLog.h"
#include "MeasurementPMD.h"
#include "SettingDeclarations.h"

class CDevicePolControllerGeneric;
class CDeviceScalarMeter;
class CDriverTLSGeneric;
class CDeviceTLS;

namespace travo {
class IBarHolder;
class Library;
}  // namespace travo

class CAlgorithmPERContrast : public CAlgorithmBase {
  DECLARE_DYNCREATE(CAlgorithmPERContrast)

 public:
  // The stored settings: per line its key, the default a missing key gives
  // and the member it is kept in, in the order the save writes them
  // (SettingDeclarations.h: LoadAll, SaveAll).
  static std::span<const travo::setting::Member<CAlgorithmPERContrast>> StoredMembers();
  static constexpr const char* kCatalogueName = "Polarizer PER Test";
  static constexpr const char* kDisplayName = "PER Contrast";
  static constexpr const char* kBarClass = "CAlgorithmPERContrastBar";
  static constexpr const char* kBarName = "Settings";
  // The search library, loaded by name for one controller measurement.
  static constexpr const char* kControllerLibrary = "Controller";
  // The mail library, loaded by name when a mail is sent.
  static constexpr const char* kMailLibrary = "MWSendMail";
  // The measurement log, in the common data folder.
  static constexpr const char* kLogFileName = "PERContrast.log";
  // The settings key of the mail recipient; no mail while it is empty.
  static constexpr const char* kMailRecipientKey = "MailRecipient";
  static constexpr const char* kMailSubject = "Fehler in Travo";
  static constexpr const char* kNoLibraryStatus = "Controller library not found.";

  // Results beside 0 and the device codes.
  enum : int {
    kNoPolController = 75,
    kNoLaserSource = 76,
    // The search library is missing: the measurement cannot run.
    kNoLibrary = 79,
    kNoScalarMeter = 106,
    // A start while the controller measurement runs.
    kBusy = 85,
  };
  // States.
  enum : int { kIdle = 0, kMeasuring = 1, kPreview = 2, kMeasuringOnce = 3 };
  // Pending actions.
  enum : int { kPendingNone = 0, kPendingReference = 2, kPendingMeasurement = 3 };
  // Device-use levels.
  enum : int { kUseNone = 0, kUseOptional = 1, kUseRequired = 2 };

  // The dynamic-range levels (dB) behind "Low", "Med", "High".
  static constexpr double kDynamicLow = 10.0;
  static constexpr double kDynamicMed = 36.0;
  static constexpr double kDynamicHigh = 50.0;

  static constexpr int kChannels = 5;
  // Rounds of one search at one wavelength.
  static constexpr int kSearchRounds = 200;
  // Single probes of the speed probe.
  static constexpr int kProbeCount = 50;
  // A point count at or above this skips the point loop.
  static constexpr int kMaxPoints = 40000;
  // Settling times (ms) before the first and every other point, after
  // applying the search's start values, and after each search round.
  static constexpr int kFirstPointSettleMs = 2000;
  static constexpr int kPointSettleMs = 100;
  static constexpr int kApplySettleMs = 1;
  static constexpr int kRoundSettleMs = 10;
  // The laser's wavelength may differ this much from the set point (nm).
  static constexpr double kWavelengthToleranceNm = 0.005;
  // The gain factor is recomputed when the largest contrast stays below
  // kGainThreshold times the controller's reference level.
  static constexpr double kGainThreshold = 0.6;
  static constexpr double kGainMargin = 0.73;
  // Columns of a row of the working record (CMeasurementPMD::kRowFloats a
  // row).
  static constexpr int kColWavelength = 0;
  static constexpr int kColContrast = 4;
  static constexpr int kColResult0 = 11;
  static constexpr int kColResult1 = 12;
  // Rows dropped from the front of a finished swept record.
  static constexpr int kDroppedRows = 40;
  // Preview refresh period (ms of travo::Clock()).
  static constexpr unsigned kRefreshPeriodMs = 500;

  // One search's parameters: a count and seven arrays of five values. The
  // first array holds the start values of the search.
  struct ParameterSet {
    int count = kChannels;
    std::array<std::array<double, kChannels>, 7> values{};
  };
  // The two sets (search 0 and 1), shared by every instance.
  static std::array<ParameterSet, 2>& ParameterSets();
  // Resets both sets to their defaults (1.5, 0.01, 0, 6.28, 0, 0.0001, 0.5).
  static void ResetParameterSets();

  CAlgorithmPERContrast();
  ~CAlgorithmPERContrast() override;

  // The catalogue creator: constructs one and adds it to the application's
  // device list, which owns it from then on.
  static CDeviceGeneric* Create();

  // ---- Overrides of CDeviceGeneric, in the device's slot order.
  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  int GetProperty(const std::string& name, std::string& reply) override;
  int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args) override;
  int Activate() override;
  int Deactivate() override;
  int LoadSettings() override;
  int SaveSettings() override;
  void PeriodicUpdate() override;
  int UpdateState() override;
  int StartLogging(int skipWizard) override;
  bool IsBusy() override;
  // The run reads its set-up as it goes: while it goes a change is refused
  // with 85 (RefusesChangeWhileBusy).
  int RefusesChangeNow(const std::string& name) override { return RefusesChangeWhileBusy(name); }
  // A run going on ends as Stop ends it.
  int StopRun() override;

  // ---- The operations this class adds, in their fixed order.
  // The preview (reference) sweep: 17 unless active and idle; else 0 or the
  // laser set-up's or sweep start's error.
  virtual int StartPreview();
  // Asks for the patch cord (with the interactive-prompts flag), then
  // pending reference and StartPreview. 17 when declined, kBusy while the
  // controller measurement runs, the code of an instrument no longer active
  // (InactiveInstrument) before anything is asked.
  virtual int TakeReference();
  // Starts the controller measurement, which the ticks then carry out; 0
  // once started, kBusy (nothing done) while one runs, kNotActive (said on
  // the status line) while inactive. A start that cannot run answers its
  // code before anything changes, said on the status line and kept in
  // "LastEvalError": an instrument no longer active (InactiveInstrument),
  // 17 for a power the laser cannot give, kNoLibrary without the search
  // library.
  virtual int RunControllerMeasurement();
  // Starts a swept measurement ending in state `newState`; 17 unless active
  // and idle.
  virtual int MeasurementStart(int newState);
  // Stops the sweep or the controller measurement (keeping its points
  // measured in full) and returns to idle; -1 when not active, else 0.
  virtual int MeasurementStop(int clearPending);
  // Copies the user range into the working range with corrections; 0.
  virtual int ValidateSweepRange();
  // Sets the laser up for a sweep (mode 1 with the wavelength log); 0, or
  // 17 after a power message.
  virtual int ConfigureTLS(int mode);
  virtual void OnTickRepeat();
  virtual void OnTickMeasurement();
  virtual void OnTickPreview();
  virtual void StoreReference();
  virtual void OnStateChanged(int oldState);
  virtual void SetWavelengthStartDesired(double nm);
  virtual void SetWavelengthStopDesired(double nm);
  virtual double GetWavelengthStartDesired();
  virtual double GetWavelengthStopDesired();
  // Broadcasts a refresh (device event 4).
  virtual void NotifyRefresh();
  // Hands one mail to the mail library ("DoSendMail"); its answer, or the
  // loader's error.
  virtual int DeliverMail(const std::string& recipient, const std::string& body);

  // ---- For the bar.
  // Takes the user range into the working range (ValidateSweepRange).
  void ApplyMeasurementSettings();
  // Empties the reference record and broadcasts a refresh.
  void ClearReference();

  double GetWavelengthStep() const { return m_WavelengthStep; }
  void SetWavelengthStep(double nm) { m_WavelengthStep = nm; }
  double GetSweepRate() const { return m_SweepRate; }
  void SetSweepRate(double rate) { m_SweepRate = rate; }
  double GetResolution() const { return m_Resolution; }
  void SetResolution(double value) { m_Resolution = value; }
  double GetPowerResolution() const { return m_PowerResolution; }
  void SetPowerResolution(double value) { m_PowerResolution = value; }
  double GetPowerDynamic() const { return m_PowerDynamic; }
  void SetPowerDynamic(double dB) { m_PowerDynamic = dB; }
  // The laser power in mW.
  double GetTLSPower() const { return m_TLSPower; }
  void SetTLSPower(double mW) { m_TLSPower = mW; }
  double GetSamplingPeriod() const { return m_SamplingPeriod; }
  void SetSamplingPeriod(double ms) { m_SamplingPeriod = ms; }
  double GetSamplingTime() const { return m_SamplingTime; }
  void SetSamplingTime(double ms) { m_SamplingTime = ms; }
  double GetSamplingTimeRef() const { return m_SamplingTimeRef; }
  void SetSamplingTimeRef(double ms) { m_SamplingTimeRef = ms; }
  // The points the last or running controller measurement measured (the
  // rows of a finished swept record).
  int GetSamples() const { return m_nSamples; }
  void SetSamples(int samples) { m_nSamples = samples; }
  int GetCurrentGain() const { return m_nCurrentGain; }
  int GetExtHoldOff() const { return m_nExtHoldOff; }
  int GetUseExternalTrigger() const { return m_bUseExternalTrigger; }
  int GetReferenceSelected() const { return m_bReferenceSelected; }
  int GetRepeat() const { return m_bRepeat; }
  void SetRepeat(int on) { m_bRepeat = on; }

  // One enable flag per control group of the bar (all 1 by default).
  enum EnableGroup : int {
    kEnableStart = 0,
    kEnableStop,
    kEnableSweepRate,
    kEnableUseLLog,
    kEnableDynamicRange,
    kEnableReference,
    kEnableResolution,
    kEnableSamples,
    kEnableGain,
    kEnableClear,
    kEnableDynamicInputSOP,
    kEnableLaserPower,
    kEnableGroupCount
  };
  int GetEnable(int group) const;
  void SetEnable(int group, int on);

  // ---- Read access for the bar and tests.
  int GetState() const { return m_nState; }
  int GetPendingAction() const { return m_nPendingAction; }
  int GetProgress() const { return m_nProgress; }
  int GetNewData() const { return m_bNewData; }
  void ClearNewData() { m_bNewData = 0; }
  double GetWorkingStart() const { return m_WorkingStart; }
  double GetWorkingStop() const { return m_WorkingStop; }
  double GetWorkingSweepRate() const { return m_WorkingSweepRate; }
  double GetGainFactor() const { return m_GainFactor; }
  double GetTLSMinWavelength() const { return m_TLSMinWavelength; }
  double GetTLSMaxWavelength() const { return m_TLSMaxWavelength; }
  float GetControllerReferenceLevel() const { return m_ControllerReferenceLevel; }
  int GetModelFlag() const { return m_nModelFlag; }
  // True while a controller measurement runs.
  bool IsControllerRunning() const { return m_pRun != nullptr; }
  // The status-line text while a controller measurement runs.
  static constexpr const char* kRunningStatus = "Measurement in Progress";
  CMeasurementPMD& GetWorkingRecord() { return m_WorkingRecord; }
  CMeasurementPMD& GetReferenceRecord() { return m_ReferenceRecord; }
  CLambdaLog& GetLambdaLog() { return m_LambdaLog; }
  // The bound devices (null when none or when removed from the list).
  CDevicePolControllerGeneric* Controller();
  CDeviceTLS* Laser();
  CDeviceScalarMeter* Meter();
  // The laser's device-use level.
  int GetLaserUse() const { return m_nUseTLS; }

  // The full path of the measurement log (common data folder).
  static std::string LogFilePath();
  // Sends a mail through the mail library when a recipient is configured;
  // 0 sent, -1 when no recipient is set, else the library's or the
  // loader's error.
  int SendMail(const std::string& body);

 protected:
  std::string OwnBarClass() const override { return kBarClass; }
  // The plot opens, and the bar's help on its first show.
  void OnMainBarShown() override;
  // The controller measurement's state between ticks (AlgorithmPERContrast.cpp).
  struct ControllerRun;
  // One step of the running controller measurement (a tick's share).
  void StepControllerRun();
  // Ends the controller measurement: the record keeps the points measured
  // in full, the plots are told, the search library is freed. A run ended
  // before its last point (`stopped`) is told as every application tells a
  // stopped run (TellRunStopped): "LastEvalError" 87 and "Progress" left
  // odd.
  // `code` is what "LastEvalError" reads after a stopped run: 87 for a Stop,
  // else the instrument's code of EndRunWithoutInstrument (which tells the
  // run's end itself).
  void EndControllerRun(bool stopped, int code = 87);
  // The instrument the application holds that is no longer active (its own
  // "DeActivate" under the application), in this order: the power meter
  // (106), the controller (75), the laser (76); 0 and null when every one
  // held is active.
  int InactiveInstrument(CDeviceGeneric*& instrument);
  // A start with an instrument no longer active: its code, told naming it
  // and kept in "LastEvalError"; 0 when all are active.
  int RefuseInactiveInstrument();
  // Ends the running controller measurement for an instrument that cannot
  // give what the run needs: `instrument` no longer active, or a failed
  // read of the power meter (`instrument` the meter, null when it left the
  // list; `code` the read's). The points measured in full stay;
  // "LastEvalError" reads `code` and the status line names the instrument.
  void EndRunWithoutInstrument(CDeviceGeneric* instrument, int code, bool inactive);
  // Starts search k (0 or 1) at the present wavelength: the library's
  // parameters and its first values applied.
  void BeginSearch(int k);
  // One round of the running search: 0, or the code of a failed power
  // reading (the round then does nothing more).
  int SearchRound();
  // Ends search k: its result, linear; its end values start the next one.
  double EndSearch(int k);
  // The run's share done, shown on the status line's progress bar.
  void ShowRunProgress();
  // The five values applied to the controller as floats.
  void ApplyChannels(const std::array<double, kChannels>& values);
  // One power reading of the meter into `value`: 0, kNoScalarMeter
  // without a meter, or the meter's error code (a failed read is no
  // reading: `value` is then 0 and the run ends with that code).
  int ReadPower(double& value);
  // Asks the laser for its sweep state; the answer is not used.
  void QuerySweepState();
  // Writes one log line while the log is open.
  void WriteLogLine(const std::array<double, kChannels>& values, double criterion);
  // Deactivates and unlocks every bound device and forgets it.
  void ReleaseDevices();
  // The application's message box (only while active and prompting).
  int Message(const std::string& text, unsigned style);
  // A start refused for its laser power: the box of Message, the customer
  // log and the status bar; answers 17.
  int Refuse(const std::string& text);
  // The working power against the laser's whole range (a run at fixed
  // wavelengths): 0, or 17 after "Please reduce/increase TLS power. ...".
  int CheckFixedPower(CDriverTLSGeneric& driver);
  // The power set against the laser's range: one beyond it is told in the
  // status bar and the customer log (it stays as set).
  void TellPowerBeyondLaser();
  // The accessors of the settings the bar edits that have no variable of
  // their own in the property table (see the constructor).
  void AddBarSettings();
  // Whether the bar is reading or writing a setting now: its reads and
  // writes (ReadDeclared, WriteDeclared) count as the application's own
  // command, a script's "Get" and "Set" do not.
  bool BarAsks() const { return GetOutgoingCommandDepth() != 0; }

  // ---- Members, in their fixed order.
  CDevicePolControllerGeneric* m_pPolController = nullptr;
  CDeviceTLS* m_pTLS = nullptr;
  CDeviceScalarMeter* m_pScalar = nullptr;
  int m_nUsePolController = kUseRequired;
  int m_nUseTLS = kUseOptional;
  int m_nUseScalar = kUseRequired;
  int m_nState = kIdle;
  int m_nPendingAction = kPendingNone;
  int m_bRepeat = 0;
  double m_WavelengthStart = 1523.0;
  double m_WavelengthStop = 1550.0;
  double m_WorkingStart = 1523.0;
  double m_WorkingStop = 1550.0;
  double m_WavelengthStep = 0.05;
  double m_SweepRate = 20.0;
  double m_WorkingSweepRate = 20.0;
  double m_TLSPower = 1.0;
  double m_WorkingTLSPower = 1.0;
  double m_GainFactor = 1.0;
  double m_Resolution = 1.0;
  double m_PowerResolution = 1.0;
  double m_PowerDynamic = kDynamicLow;
  double m_SamplingPeriod = 10.0;
  double m_SamplingTime = 5.0;
  double m_SamplingTimeRef = 0.0;
  int m_bUseExternalTrigger = 0;
  int m_bRecordTriggerEvents = 0;
  double m_TLSMinWavelength = 300.0;
  double m_TLSMaxWavelength = 1700.0;
  float m_ControllerReferenceLevel = 0.0f;
  int m_nExtHoldOff = 60;
  int m_nProgress = 0;
  // What "LastEvalError" answers: 0 after a run that ended, 87 after one
  // stopped before its end, the code of a start refused for its power.
  int m_nLastEvalError = 0;
  int m_bNewData = 0;
  unsigned m_LastRefreshTick = 0;
  CMeasurementPMD m_WorkingRecord;
  CMeasurementPMD m_ReferenceRecord;
  CLambdaLog m_LambdaLog;
  int m_nModelFlag = 2;

  // Bar values; the samples count the points measured.
  int m_nSamples = 0;
  int m_nCurrentGain = 0;
  int m_bReferenceSelected = 0;
  std::array<int, kEnableGroupCount> m_Enable{};

  // The measurement log while a controller measurement runs.
  std::FILE* m_pLog = nullptr;
  double m_ProbeRate = 0.0;
  // The name the search library is loaded by.
  std::string m_ControllerLibraryName = kControllerLibrary;
  // The running controller measurement; null while none runs.
  std::unique_ptr<ControllerRun> m_pRun;
  friend struct travo::CommandWordsRegistration<CAlgorithmPERContrast>;
  static const travo::CommandWordTable<CAlgorithmPERContrast>& Commands();

 private:
  // Members bound to their declarations (AddSetting): "Set" and the bar's
  // binding write them; no one else's to set.
  void SetExtHoldOff(int value) { m_nExtHoldOff = value; }
  void SetUseExternalTrigger(int on) { m_bUseExternalTrigger = on; }
  void SetReferenceSelected(int on) { m_bReferenceSelected = on; }
};
