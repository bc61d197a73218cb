// CAlgorithmPMDAdvanced: the swept PMD/PDL/loss application ("Swept Component Test (legacy)",
// key word "CompTstLegacy") and the base of the PMD family.
//
// A laser source sweeps continuously while a polarimeter samples the state
// of polarization behind the device under test and a polarization
// controller switches input states. This class holds the family's model:
// its named properties and commands, the settings keys with their defaults,
// the data-set list (the reference records), and the small operations
// behind them. Activation, device binding, the clock-skew measurement and
// the two control bars live in AlgorithmPMDAdvancedActivate.cpp. The
// measurement run (state machine, sweep set-up checks, reference files) is
// declared here with idle bodies until it is built; docs/applications.md
// lists which operations are idle.
//
// The family's operations are virtual, declared in their fixed order after
// those of CDeviceGeneric; subclasses override them. Everything runs on the
// GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "LambdaLog.h"
#include "LaserStart.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "SettingDeclarations.h"
#include "WorkerThread.h"

class CDevicePolarimeter;
class CDevicePolControllerGeneric;
class CDeviceTLS;
class CDriverTLSGeneric;
class CVelkDriverPolarimeter;

namespace travo {
class IBarHolder;
}

class CAlgorithmPMDAdvanced : public CAlgorithmBase {
  DECLARE_DYNCREATE(CAlgorithmPMDAdvanced)

 public:
  // The stored settings: per line its key, the default a missing key gives
  // and the member it is kept in, in the order the save writes them
  // (SettingDeclarations.h: LoadAll, SaveAll).
  static std::span<const travo::setting::Member<CAlgorithmPMDAdvanced>> StoredMembers();
  static constexpr const char* kCatalogueName = "Swept Component Test (legacy)";
  // Listed under its catalogue name: the current application derived from
  // it is "PMD/PDL/Loss", and two entries of one name cannot be told apart.
  static constexpr const char* kDisplayName = kCatalogueName;
  static constexpr const char* kKeyWord = "CompTstLegacy";
  static constexpr int kHelpId = 131238;
  // Bar classes made through the bar factory (devices/DeviceUi.h).
  static constexpr const char* kMainBarClass = "CAlgorithmPMDAdvancedBar";
  static constexpr const char* kSerialBarClass = "CAlgorithmSerialMeasurementBar";

  // Results beside the device base's codes.
  enum : int {
    kNoPolarimeter = 74,
    kNoPolController = 75,
    kNoLaserSource = 76,
    kBusy = 85,
  };

  // The dynamic-range levels (dB) behind the words "Low", "Med", "High".
  static constexpr double kDynamicLow = 10.0;
  static constexpr double kDynamicMed = 36.0;
  static constexpr double kDynamicHigh = 50.0;

  // Polarimeter model classes (m_nPolarimeterType): the numbering that the
  // records carry as "PolarimeterType".
  enum : int {
    kPolarimeterKX1 = 3,
    kPolarimeterOther = 4,
    kPolarimeterKX9 = 5,
  };
  // Polarization-controller model classes (m_nPolControllerType).
  enum : int {
    kPolControllerKX3 = 0,
    kPolControllerOther = 1,
    kPolControllerNone = 2,
  };

  // The clock-skew measurement gives up when the controller's counter has
  // not advanced twice within kSkewTimeoutMs; it reads the counter every
  // kSkewPollMs.
  static constexpr int kSkewTimeoutMs = 10000;
  static constexpr int kSkewPollMs = 10;

  // The model class of a polarimeter by its driver's display name (3 "KX-1",
  // 5 "KX-9", which wins when both are there, else 4) and of a controller by
  // its name (0 "KX-3", else 1); models are matched as whole names, so
  // "KX-10" is none of them.
  static int PolarimeterTypeOf(const std::string& displayName);
  static int PolControllerTypeOf(const std::string& name);

  // One entry of the data-set list: either a series record (series mode)
  // or a single SOP record. The list owns its entries.
  struct DataSet {
    std::unique_ptr<CMeasurementSeries> series;
    std::unique_ptr<CMeasurementSOP> sop;
    CPropertyList* Properties();
  };

  CAlgorithmPMDAdvanced();
  ~CAlgorithmPMDAdvanced() override;

  // The catalogue creator: constructs one and adds it to the application's
  // device list, which owns it from then on.
  static CDeviceGeneric* Create();

  // ---- Overrides of CDeviceGeneric, in the device's slot order.
  // Bars (AlgorithmPMDAdvancedActivate.cpp).
  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  int CreateBars(void* parentFrame) override;
  travo::IDeviceBar* GetBar(int bar) override;
  // Both bars, also in the embedded mode where the bar list is empty.
  void AddressBars() override;
  int ShowBar(int bar, int show) override;
  // Measurement run (AlgorithmPMDAdvancedRun.cpp; the current record is the
  // sweep record).
  void NotifyBars(int what, int hint, int value) override;
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  int GetProperty(const std::string& name, std::string& reply) override;
  int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args) override;
  std::string GetDriverIcon() override;
  std::string GetDriverDescription() override;
  // Activation (AlgorithmPMDAdvancedActivate.cpp).
  int Activate() override;
  int Deactivate() override;
  // True: the application has a properties dialog.
  bool HasPropertiesDialog() override;
  int ShowPropertiesDialog() override;
  int LoadSettings() override;
  int SaveSettings() override;
  void PeriodicUpdate() override;
  int UpdateState() override;
  int StartLogging(int skipWizard) override;
  int StopLogging() override;
  // The run's phase (m_nRunState), which the periodic operation drives, and
  // the sequence in progress (m_nRunPlan). The numbers are what remote
  // clients read and the log shows: they are never renumbered (9 is no
  // phase).
  enum RunState : int {
    kStateIdle = 0,
    kStateMeasure = 1,  // the sweep through the device under test
    kStatePrepareMeasurement = 2,
    kStateStartPreview = 3,          // a preview through the external input, to be started
    kStateStartInternalPreview = 4,  // a preview through the internal path, to be started
    kStatePreview = 5,               // the preview running, external
    kStateInternalPreview = 6,       // the preview running, internal
    kStateReference = 7,             // the reference sweep
    kStatePrepareReference = 8,
    kStateInternalReference = 10,  // the sweep through the internal reference path
    // The laser settles after its power set-up; the sweep of the state
    // asked for starts once it has.
    kStateLaserSettle = 11,
  };
  enum RunPlan : int {
    kPlanNone = 0,
    kPlanPreview = 1,  // a single preview
    kPlanReference = 2,
    kPlanMeasurement = 3,
  };
  // True while the run is in a phase or a plan (RunState or RunPlan set).
  bool IsBusy() override;
  // The run reads its set-up as it goes: while it goes a change is refused
  // with 85 (RefusesChangeWhileBusy).
  int RefusesChangeNow(const std::string& name) override { return RefusesChangeWhileBusy(name); }
  // A run going on ends as Stop ends it.
  int StopRun() override;
  // Stop: the run ends (MeasurementStop(1)) and its status text goes.
  void StopByUser();
  // "Validate", as the bar sends it whenever a setting changes: the range is
  // corrected at once (CheckQuietly), what was changed is told only by the
  // next run's start, where the run then goes on.
  int ValidateQuietly();
  // The range check of a run's start: ValidateWavelengthRange, then what an
  // earlier quiet check changed, in boxes.
  int ValidateForRun();
  // The checks that would refuse a start from the run's first tick, run
  // before the start answers, so that a start answered 0 is one that runs:
  // 74 without a polarimeter; 17 (told as the run would tell it) for a power
  // the laser cannot give at a fixed wavelength. A start that sets its
  // sweep up at once checks there and answers 0 here.
  virtual int CheckBeforeStart();
  // RefuseInactiveInstrument, ValidateForRun, then CheckBeforeStart; a
  // refusal is noted (NoteRefusedStart) and answered.
  int CheckStart();
  // The instrument the application holds that is no longer active, checked
  // in this order: the polarimeter (74), the controller (75), the laser
  // (76); 0 and null when every one held is active. A controller or laser
  // the application holds is one its runs need: the controller sets the
  // states measured, the stepped kinds step the laser, the others sweep or
  // tune it.
  int InactiveInstrument(CDeviceGeneric*& instrument);
  // A start with an instrument that is no longer active: its code, told
  // naming the instrument (TellInstrumentNotActive); 0 when all are active.
  int RefuseInactiveInstrument();
  // Called on every tick while a run goes: an instrument the run holds that
  // was deactivated under it never answers again, so the run ends as a Stop
  // ends it, with the instrument's code noted (NoteRefusedStart) and the
  // status naming it. A slow or busy instrument is still active and polled
  // on. True when the run ended.
  bool EndRunWithoutInstrument();
  // The sweep rate (nm/s) the next run takes: 0 is a fixed wavelength, below
  // 0 a timed acquisition without the laser.
  virtual double StartSweepRate() { return m_SweepRate; }
  // Registers the settings whose write does more than keep a member
  // (resolution, sweep rate, power, gain, reference ...), by their
  // accessors.
  void AddRunSettings();
  // What the next run does with a power above the laser's maximum, by the
  // run StartSweepRate gives: the end of the note "SetTLSPowerValue" tells.
  const char* PowerAboveMaximumOutcome();
  // A start refused with `code` (0 < code) before anything ran, a run that
  // ended at its start, or one that lost an instrument: the previous record
  // stays; an application with "LastEvalError" keeps the code there for a
  // script.
  virtual void NoteRefusedStart(int code) { (void)code; }
  // 17 after "Please reduce/increase TLS power. ..." when `milliwatts` lies
  // outside the laser's power range, else 0: a fixed-wavelength run's
  // power, which the run does not correct.
  int RefuseFixedWavelengthPower(CDriverTLSGeneric& driver, double milliwatts);

  // ---- The family's operations, in their fixed order.
  // A box or, without prompts, the customer log (CAlgorithmBase).
  using CAlgorithmBase::ReportMessage;
  // The driver-library text of the error code, through ReportMessage.
  virtual void ReportDriverError(int error);
  virtual int OnButtonMeasurementStart();
  virtual int OnButtonMeasurementRepeat();
  virtual int OnButtonMeasurementSerial();
  virtual int OnButtonMeasurementReference();
  virtual int OnButtonMeasurementPreview();
  virtual int StartPreview();
  virtual int StartInternalPreview();
  virtual int StartReferenceMeasurement();
  virtual int CheckPatchcordForReference();
  virtual int CheckInternalReference();
  virtual int MeasurementStart();
  virtual int MeasurementStartSub(int state, int argument);
  // The laser's power set-up before a sweep, waiting for the laser on the
  // calling thread. A run's tick does it in steps instead: BeginTLSPower,
  // then one look at the wait (m_LaserSettle.wait) on each tick until it is
  // no longer pending, then FinishTLSPower with its outcome.
  virtual int SetTLSPower();
  virtual int StartLivePreview();
  // 0, or 17 when the controller, its driver-library driver or the
  // polarimeter driver is missing (AlgorithmPMDAdvancedActivate.cpp).
  virtual int EstimateClockSkew();
  virtual double GetLastLambdaLogValue();
  virtual int MeasureInternalSOP();
  virtual int IsInternalReferenceValid(CMeasurementGeneric* measurement, CMeasurementGeneric* reference);
  virtual int MeasurementStop(int clearPlan);
  // A run the user or a script stopped before its end: the status bar and
  // the log say so, since the result shown is still the previous run's.
  virtual void OnRunStopped();
  virtual int ValidateWavelengthRange();
  // The lead-in before the desired start: 0.15 times the sweep rate (nm).
  virtual double GetStartLeadIn();
  virtual int GetPolConSequence(CPropertyList& list);
  virtual int SetPolConSequence(CPropertyList& list);
  virtual int CheckTLSPowerRange(int flag);
  // Sends the gain to the polarimeter driver (its result) or answers 74
  // without one; the member takes the gain either way.
  virtual int SetGain(int gain);
  virtual int SetAutoGain(int on);
  // 17 without a laser source, 85 while busy (nothing stored); else stores
  // the power (mW), stops a running sweep and sets the laser's output; 0.
  virtual int SetTLSPowerValue(double milliwatts);
  // Whether `rate` (nm/s) is one of the bound laser's sweep speeds; true
  // without a laser, without a list, and for 0 (a timed acquisition).
  bool IsSweepSpeed(double rate);
  // `file` null: no name given.
  virtual void SaveRawData(const std::string* file);
  virtual void LoadRawData();
  virtual void OnResolutionChanged();
  virtual void OnReferenceChanged();
  virtual int ResetPolController();
  virtual int CheckSweepPreconditions();
  virtual int PrepareReference();
  virtual int PollReferenceAcquisition();
  virtual int PrepareMeasurement();
  virtual int PollAcquisition();
  virtual int StartSweep();
  virtual int RunPreviewMeasurement();
  virtual void UpdateLivePower();
  virtual int ApplyPreviewResult();
  virtual int OnStateEvent(int oldState, int error);
  virtual int SaveReference(CMeasurementSeries* record, const std::string& file);
  virtual int SaveReferenceSeries(CMeasurementSOP* record, const std::string& file);
  virtual int LoadReferenceSeries(CMeasurementSeries* record, const std::string& file);
  virtual int LoadReference(CMeasurementSOP* record, const std::string& file);
  virtual int SaveAllReferences();
  virtual int LoadAllReferences();
  // "Title" of the data set at `index` (empty when none); 0.
  virtual int GetMeasurementTitle(std::string& text, int index);
  // Sets "Title" of the current data set; 0, or 17 without one.
  virtual int SetMeasurementTitle(const std::string& text);
  // The property list of the data set at `index`; null when none.
  virtual CPropertyList* GetMeasurementProperties(int index);
  virtual void OnButtonDebug();
  virtual int SwitchToInternalPath();
  virtual int SwitchToExternalPath();
  virtual int InternalReferenceNeedsUpdate();
  // 1 when a laser source is bound, wavelength logging is allowed and the
  // laser reports a wavelength-log or trigger-log capability; else 0.
  virtual int CanLambdaLog();
  // True when the sweep in progress has a wavelength log to wait for: the
  // laser sweeps (a timed acquisition, rate <= 0, never triggers it, so no
  // log of its own ever comes) and logging is on.
  bool SweepLogsWavelengths() const { return m_bUseLambdaLog != 0 && m_RunSweepRate > 0.0; }
  virtual void SetWavelengthStartDesired(double nm);
  virtual void SetWavelengthStopDesired(double nm);
  virtual double GetWavelengthStartDesired();
  virtual double GetWavelengthStopDesired();
  virtual int ClearReference();
  // Appends a series initialised from `record` and makes it current
  // (series mode on); 0.
  virtual int NewSeriesDataSet(const CMeasurementSeries& record);
  // Appends a SOP record initialised from `record` and makes it current
  // (series mode off); 0.
  virtual int NewSOPDataSet(const CMeasurementGeneric& record);
  // 1 when the current data set exists and the use-reference flag is set.
  virtual int IsReferenceInUse();

  // ---- Data-set list.
  int GetDataSetCount() const { return static_cast<int>(m_DataSets.size()); }
  // A negative index is the current data set; null outside the list.
  DataSet* GetDataSet(int index);
  // Deletes the entry; the current index moves to the last one when it is
  // then past the end.
  void RemoveDataSet(int index);
  void RemoveAllDataSets();

  // Samples per second of the polarimeter for the run (see the .cpp).
  int GetSampleRate();

  // ---- Serial measurement (edited by the serial bar).
  const std::string& GetDUTName() const { return m_strDUTName; }
  const std::string& GetProductNumber() const { return m_strProductNumber; }
  const std::string& GetSerialNumber() const { return m_strSerialNumber; }
  // The folder set by the bar; the document folder until one is set.
  std::string GetFileFolder() const;
  void SetDUTName(const std::string& text) { m_strDUTName = text; }
  void SetProductNumber(const std::string& text) { m_strProductNumber = text; }
  void SetSerialNumber(const std::string& text) { m_strSerialNumber = text; }
  void SetFileFolder(const std::string& text) { m_strFileFolder = text; }
  // 0, 1 or 2 (the bar's three-state box).
  int GetReGain() const { return m_nReGain; }
  void SetReGain(int state) { m_nReGain = state; }
  int GetDUTConfirmed() const { return m_bDUTConfirmed; }
  void SetDUTConfirmed(int confirmed) { m_bDUTConfirmed = confirmed; }
  // What the serial bar shows: the report choice ("None" without a bar),
  // the open-reports box (unchecked without a bar), and a request to select
  // the serial-number field (nothing without a bar).
  std::string GetSerialReportChoice();
  bool GetSerialOpenReports();
  void SelectSerialNumberField();

  // ---- Read access for the bars and tests.
  double GetSweepStart() const { return m_SweepStart; }
  double GetSweepStop() const { return m_SweepStop; }
  double GetSweepRate() const { return m_SweepRate; }
  double GetPowerMain() const { return m_PowerMain; }
  double GetDynamicRange() const { return m_PowerDynamic; }
  int GetCurrentGain() const { return m_nCurrentGain; }
  int GetPolarimeterType() const { return m_nPolarimeterType; }
  int GetPolControllerType() const { return m_nPolControllerType; }
  int IsRemotePolController() const { return m_bRemotePolController; }
  double GetClockSkew() const { return m_ClockSkew; }
  // The bound devices while they are still in the device list: one the user
  // removed meanwhile is forgotten (the polarimeter with its driver), never
  // touched. Every use of a bound device goes through these.
  CDevicePolarimeter* GetPolarimeter();
  CVelkDriverPolarimeter* GetPolarimeterDriver();
  CDevicePolControllerGeneric* GetPolController();
  CDeviceTLS* GetTLS();

 protected:
  // Device events of the runs.
  static constexpr uint32_t kEventNewData = 2;
  static constexpr uint32_t kEventState = 4;

  // Polarimeter status codes the runs answer.
  static constexpr int kStatusWavelengthOutOfRange = 1538;  // 0x602
  static constexpr int kStatusInProgress = 1540;            // 0x604
  static constexpr int kStatusNotArmed = 1541;              // 0x605
  static constexpr int kStatusOverrange = 1545;             // 0x609
  static constexpr int kStatusUnderrange = 1546;            // 0x60A

  // The bound laser's driver; null without a laser source.
  CDriverTLSGeneric* TLSDriver();
  // Gives back every bound device (the polarimeter's driver reset,
  // disconnected and unlocked; controller and laser deactivated and
  // unlocked) and forgets them.
  void ReleaseDevices();

  // ---- Members, in their fixed order.
  std::unique_ptr<travo::IBarHolder> m_pMainBar;    // "Settings"
  std::unique_ptr<travo::IBarHolder> m_pSerialBar;  // "SerialNo"
  CLambdaLog m_LambdaLog;
  CMeasurementPMD m_MeasurementPMD;
  CMeasurementPMD m_MeasurementPMDRef;
  CMeasurementSOP m_MeasurementSOP;

  double m_WavelengthStartDesired = 0.0;
  double m_WavelengthStopDesired = 0.0;
  double m_SweepStart = 0.0;
  double m_SweepStop = 0.0;
  double m_WavelengthStep = 0.0;
  double m_SweepRate = 0.0;
  double m_PowerMain = 1.0;
  double m_Resolution = 0.0;
  int m_bAutoResolution = 1;
  double m_PowerResolution = 0.0;
  double m_PowerDynamic = 10.0;
  int m_bUseLambdaLog = 1;
  double m_SamplingPeriod = 0.0;
  double m_SamplingTime = 0.0;
  double m_SamplingTimeRef = 0.0;
  int m_bUseExternalTrigger = 0;
  int m_bRecordTriggerEvents = 0;
  // The hidden settings as the load read them (the user edits them in the
  // property list, which the save takes them from).
  int m_nUseInternalRef = 1;
  int m_nKeepRawData = 1;
  double m_InternalRefValidMinutes = 0.0;
  int m_bUseReference = 1;
  int m_nCurrentGain = 0;
  int m_bAutoGain = 1;
  int m_nExtHoldOff = 70;
  int m_nSamples = 0;
  int m_nProgress = 0;
  int m_nUpdated = 0;
  int m_bRemotePolController = 0;
  int m_bUseDynSOP = 1;
  int m_nCurrentDataSet = -1;
  // UI-enable flags.
  int m_bCanAdjustWavelengthStart = 1;
  int m_bCanAdjustWavelengthStop = 1;
  int m_bCanAdjustSweepRate = 1;
  int m_bCanAdjustDynamicRange = 1;
  int m_bCanAdjustReference = 1;
  int m_bCanAdjustResolution = 1;
  int m_bCanAdjustSamples = 1;
  int m_bCanAdjustCurrentGain = 1;
  int m_bCanAdjustClearReference = 1;
  // "UseDynSOP" is read only (the kind's): no bar can adjust it.
  int m_bCanAdjustUseDynSOP = 0;
  int m_bCanAdjustTLSPower = 1;
  int m_bCanReference = 1;
  // What the application needs of its instruments.
  int m_bContinuousSweepRequired = 1;
  int m_bLambdaLogAllowed = 1;
  int m_nPolControllerNeeded = 2;  // above 0: needed
  int m_bTLSNeeded = 1;
  int m_bTriggerCheckWanted = 1;
  // Model classes, set by activation.
  int m_nPolarimeterType = kPolarimeterOther;
  int m_nPolControllerType = kPolControllerNone;
  float m_SamplingRate1 = 5.0f;  // kHz
  float m_SamplingRate2 = 5.0f;  // kHz
  int m_nChannelMask = 0x3FFF;
  // GetSampleRate's rate, channel-count and averaging members.
  int m_nRate = 0;
  int m_nChannelCount = 5;
  int m_nAveraging = 4;
  double m_ClockSkew = 0.0;
  int m_nSavedControllerConfig = 0;
  int m_bSavedControllerConfig = 0;  // 1: the word above was read and is written back
  double m_TLSMinWavelength = 1300.0;
  double m_TLSMaxWavelength = 1700.0;
  // Serial measurement.
  std::string m_strDUTName = "DUT0001";
  std::string m_strProductNumber = "Kestrelon Works";
  std::string m_strSerialNumber;
  std::string m_strFileFolder;  // the document folder until the bar sets one
  int m_nReGain = 0;
  int m_bDUTConfirmed = 0;
  std::vector<DataSet> m_DataSets;
  int m_bSeriesMode = 0;
  // Bound devices.
  CDevicePolarimeter* m_pPolarimeter = nullptr;
  CVelkDriverPolarimeter* m_pPolarimeterDriver = nullptr;
  CDevicePolControllerGeneric* m_pPolController = nullptr;
  CDeviceTLS* m_pTLS = nullptr;
  // The run's phase and plan; the application is busy while either is set.
  int m_nRunState = 0;
  int m_nRunPlan = 0;

  // ---- The run's working members (AlgorithmPMDAdvancedRun.cpp).
  int m_nRunArgument = 5;          // handed to every MeasurementStartSub
  double m_RunSweepRate = 0.0;     // nm/s of the sweep in progress; <= 0: timed acquisition
  double m_PowerScale = 1.0;       // factor on the main power
  double m_RunPower = 0.0;         // mW of the sweep in progress
  double m_SavedPowerMain = 0.0;   // main power when the button was pressed
  int m_nStitchCount = 0;          // gain stitches of the current sweep
  float m_SamplingRateKHz = 5.0f;  // as accepted by the driver
  float m_SamplingRateDefault = 5.0f;
  int m_bInternalRefActive = 0;    // the run uses the internal reference path
  int m_bOpticalPathInternal = 0;  // last optical-switch position chosen
  int m_nSweepSyncMode = 2;        // polarimeter variable 3.3
  int m_bAdjustmentPending = 1;    // power / controller still to be adjusted
  int m_bRepeatMode = 0;
  int m_bSerialMode = 0;
  int m_nOverrangeCount = 0;
  int m_nOverrangeCount2 = 0;
  int m_nReferenceStoredCount = 0;
  int m_bSweepRunning = 0;
  int m_bLacksReference = 0;        // the record is not yet power-normalised
  int m_nControllerRunMode = 2;     // controller mode of the run
  int m_nRunOption = 0;             // polarimeter variable 3.58
  int m_bClockInput = 0;            // bit 0x200 of system variable 0.5
  float m_PreviewPeakPower = 0.0f;  // variable 3.47 of the last preview
  int m_nPreviewResult = 0;         // variable 3.46 of the last preview
  int64_t m_LastUpdateTick = 0;     // ms, travo::Clock()
  // Status-bar progress of sweeps and previews, shared by every instance.
  static int s_nSweepProgress;
  static int s_nPreviewProgress;

  // ---- The set-up checks' members (AlgorithmPMDAdvancedChecks.cpp).
  double m_LaserMinWavelength = 300.0;  // the laser's limits for the sweep rate
  double m_LaserMaxWavelength = 1700.0;
  int m_nStateGain = 0;  // polarimeter gain in use, 0..13
  // Gains found for (measurement, external), (measurement, internal),
  // (reference, external), (reference, internal).
  int m_nStoredGains[4] = {0, 0, 0, 0};
  int m_bGainSettled = 0;
  int m_nGainPredictionCount = 0;
  int m_nAcquisitionMemory = 0;         // configured acquisition memory; 0: none
  CMeasurementSOP m_PreviewRecord;      // copy of the last preview
  CMeasurementSOP m_InternalSOPRecord;  // result of MeasureInternalSOP

  // Shared between the run, the checks and the family's applications.
  // Clock-skew stand-in when none was measured.
  static constexpr float kNoSkew = 1e-14f;
  // The driver's time-out while a whole measurement is read.
  static constexpr int kReadTimeoutMs = 32000;
  // Sends a device event to every listener, from no particular source.
  static void Broadcast(uint32_t mask, std::intptr_t argument = 0);
  // The polarimeter's gain (variable 3.17) into the current gain, when
  // there is a polarimeter and it answers.
  void ReadCurrentGainFromPolarimeter();
  // Copies the polarimeter's acquisition into `record` and, when its
  // largest finite S0 is positive but below 60 % of the preview's peak,
  // scales the main power so the next sweep reaches 73 % of that peak.
  // 0, or kNoPolarimeter without a polarimeter (nothing changes).
  int ScalePowerFromPreview(CMeasurementSOP& record);
  // Refreshes the state (UpdateState, then event 4) when more than
  // `intervalMs` passed since the last refresh (travo::Clock()).
  void RefreshStateEvery(int64_t intervalMs);
  // Writes a captured sweep's settings, "TLSPower" to "RemotePolController",
  // in their fixed order: the laser power given, the gain mask given, and the
  // controller's id always (empty without one) or only with a controller.
  void WriteSweepKeys(CPropertyList& p, double power, int gainMask, bool alwaysControllerId);
  // Where a sweep starts for a desired start, and back: the lead-in
  // (GetStartLeadIn) before it, so the laser runs at its rate from the
  // desired start on. Every sweep start of the family is worked out here.
  double SweepStartOf(double desiredStart) { return desiredStart - GetStartLeadIn(); }
  double DesiredStartOf(double sweepStart) { return sweepStart + GetStartLeadIn(); }
  // The sweep's limits from the desired range: SweepStartOf the desired
  // start, and the desired stop.
  void TakeDesiredSweepRange();
  // What the power set-up keeps between its steps.
  struct LaserSettle {
    double wavelength = 0.0;
    int rememberedPath = 0;  // the optical path before the set-up
    // The wait for the laser after the set-up (not begun: nothing to wait for).
    travo::LaserSettleWait wait;
    // The sweep that waits for the laser.
    int state = 0;
    int argument = 0;
  };
  LaserSettle m_LaserSettle;
  // Set while the run's tick starts a sweep: the laser may settle in its
  // own phase. Set while the start after that phase runs: the set-up is done.
  bool m_bMayDeferSweepStart = false;
  bool m_bLaserAdjusted = false;
  // The power set-up up to the wait for the laser; 0, or the error.
  virtual int BeginTLSPower();
  // The end of the wait for the laser as the power set-up takes it: 0 when
  // settled; a laser that stayed busy past the bound is told as a start that
  // could not begin and answers kUnknown.
  int LaserSettleOutcome(travo::LaserSettleWait::State state);
  // The power set-up after the wait; `result` is the wait's. With a result
  // the adjustment is given up and only the optical path and the
  // acquisition are put back.
  virtual int FinishTLSPower(int result);
  // The message of a failed power set-up.
  void ReportAdjustmentFailure(int result);
  // The tick of the laser-settle phase: the sweep asked for starts once the
  // laser has settled; 0, or the error that ends the run.
  int ContinueAfterLaserSettle();
  // True for the reference-path states (kStateReference, kStateInternalReference).
  static bool IsReferencePathState(int state) { return state == kStateReference || state == kStateInternalReference; }
  // A shared progress counter: climbs by `step`, wraps to 0 after passing
  // 100, and is shown.
  static void AdvanceProgress(int& counter, int step);
  // The progress parity: odd while a sweep is armed, even once complete.
  static void MakeOdd(int& progress) {
    if (progress % 2 == 0) ++progress;
  }
  static void MakeEven(int& progress) {
    if (progress % 2 != 0) ++progress;
  }
  // The measured clock skew, or the stand-in.
  float RunSkew() const { return m_ClockSkew != 0.0 ? static_cast<float>(m_ClockSkew) : kNoSkew; }
  // Writes the polarimeter's sweep block (3.3 sync mode, 3.1 start, 3.2
  // rate, 3.6 controller mode, 3.52 skew), then asks for `samplingKHz` and
  // again for what it accepted; answers the accepted rate.
  float WriteSweepBlock(CVelkDriverPolarimeter& polarimeter, int syncMode, double start, double rate,
                        int controllerMode, float samplingKHz);
  // Samples of the run's sweep at the accepted sampling rate; a timed
  // acquisition (no sweep rate) takes its length from the sampling period.
  // 0 when the count is no count.
  int SweepSamples() const;
  // The laser's sweep limits at `rate` into m_LaserMin/MaxWavelength.
  void FetchLaserLimits(CDriverTLSGeneric& driver, double rate);
  // Reads the whole measurement with the long time-out; the driver's own
  // time-out comes back afterwards. The read's status.
  int ReadWholeMeasurement(CVelkDriverPolarimeter& polarimeter);
  // Gain stitches a sweep of the state covers.
  int StitchRule(int state);
  // The automatic gain step of a preview answering 1572; 0 or 1545.
  int AutoGainStep();
  // Sets gain channel 0 to the stored gain of the run's path before a sweep.
  void SetGainForPath(int state);
  // The largest sample count a sweep may take.
  int RawSampleLimit();

  // ---- The run's helpers (AlgorithmPMDAdvancedRun.cpp).
  // Entries of the serial run; the serial button empties the list.
  std::vector<std::string> m_SerialMeasurements;
  // The driver's buffer the samples of the run's mode went to; null without
  // a polarimeter.
  const CMeasurementGeneric* SampleBuffer();
  // Scales the power of every row by the reference's laser power over the
  // run's, where a reference is applied and the rows carry a power.
  void NormalisePower(CMeasurementGeneric& record);
  // A sweep the polarimeter reported complete becomes the current record.
  void CompleteSweep();
  // The instrument's evaluated PMD records into the PMD result, from the
  // wanted start on, with the run's properties and results.
  void TakePmdResult(const CMeasurementGeneric& records);
  // Log and status line of a finished PMD result.
  void LogPmdResult();
  // The instrument stored reference data: a titled data set records it.
  void AppendReferenceDataSet();
  // Writes the history copy of a result (KeepResultBy): the write takes its
  // time, which the GUI thread does not wait for.
  travo::WorkerThread m_HistoryWriter;
  friend struct travo::CommandWordsRegistration<CAlgorithmPMDAdvanced>;
  static const travo::CommandWordTable<CAlgorithmPMDAdvanced>& Commands();

 private:
  // The sweep rate "Set" and the bar give (its table line): 17 (kept) for
  // one that is no sweep speed of the bound laser.
  int SetSweepRateValue(double rate);
};
