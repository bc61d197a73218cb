// CAlgorithmPMDStepped: the stepped PMD/PDL/Loss application
// ("PMD/PDL/Loss (Stepped)", key word "CompTestStepped").
//
// It measures what CAlgorithmPDL measures, but sets the laser to one
// wavelength after another and takes one polarimeter acquisition (one step
// record, a whole polarization-controller sequence) at each. Two step plans
// exist: a regular grid (WavelengthStart .. WavelengthStop by WavelengthStep)
// and an explicit list of test wavelengths built by the remote command
// "StepPredict".
//
// The class is spread over two files:
//   AlgorithmPMDStepped.cpp     construction, properties, the "StepPredict"
//                               command, settings, range validation, the
//                               start buttons (plan choice), record
//                               navigation for the plots and activation;
//   AlgorithmPMDSteppedRun.cpp  the run: beginning a run, the per-tick state
//                               machine, stepping, per-path gains, capture,
//                               evaluation and raw files.
//
// Everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"

class CAlgorithmPMDStepped : public CAlgorithmPDL {
  DECLARE_DYNCREATE(CAlgorithmPMDStepped)

 public:
  // The stored settings: per line its key, the default a missing key gives
  // and the member it is kept in, in the order the save writes them
  // (SettingDeclarations.h: LoadAll, SaveAll).
  static std::span<const travo::setting::Member<CAlgorithmPMDStepped>> StoredMembers();
  static constexpr const char* kCatalogueName = "Stepped PMD/PDL/Loss Test";
  static constexpr const char* kDisplayName = "PMD/PDL/Loss (Stepped)";
  static constexpr const char* kKeyWord = "CompTestStepped";
  static constexpr const char* kMainBarLayout = "CAlgorithmStepPDL1.xml";
  static constexpr const char* kSubBarLayout = "CAlgorithmStepPDLSub1.xml";
  // The hidden setting with the step of the reference measurement (nm),
  // listed under its declared name (a literal's, so it ends in a null).
  static constexpr const char* kReferenceStepSizeKey = travo::setting::kReferenceStepSize.name.data();
  static constexpr double kDefaultReferenceStepSize = 5.0;
  // The step sizes (nm) offered by "SweepSteps".
  static constexpr const char* kSweepStepChoices = "0.01;0.05;0.1;0.2;0.5;1.0;2.0";
  // Smallest grid step (nm).
  static constexpr double kMinimumStep = 0.001;
  // Each "StepPredict" wavelength expands into a group of offsets below
  // this span (nm); a wavelength closer than this to the laser maximum is
  // moved down so that its whole group fits.
  static constexpr double kPredictSpan = 7.5;
  // Results of "StepPredict".
  enum : int {
    kNotActive = 52,
    kWrongArgumentCount = 57,
  };

  CAlgorithmPMDStepped();
  ~CAlgorithmPMDStepped() override;

  // The catalogue creator: constructs one and adds it to the application's
  // device list, which owns it from then on.
  static CDeviceGeneric* Create();

  // The test-wavelength list that "StepPredict" builds from its argument
  // ("1550;1560.5", each part parsed as a double, 0.0 when it does not
  // parse): seven entries "%.3f" per wavelength at the offsets 0, 0.01,
  // 0.02, 0.04, 0.14, 0.64 and 3.14 nm, a wavelength within kPredictSpan of
  // `laserMax` moved to laserMax - kPredictSpan first; the last entry is
  // repeated once at the end. `requested` takes the number of parts.
  static std::vector<std::string> BuildTestWavelengths(const std::string& argument, double laserMax, int& requested);

  // ---- Overrides of CDeviceGeneric (AlgorithmPMDStepped.cpp).
  // Plot index to record: with "CanLivePower" index 0 is the live record,
  // 1 ("Poincare") and 2 ("SOP") the device series, every other index the
  // PMD result record; without it the indices shift down by one.
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  int GetRecordCount(int plot) override;
  // The SOP plots' one-row stand-in, shown until the first device is
  // measured, is no measurement.
  bool ShowsMeasurement(int plot) override;
  int GetCurrentRecord(int plot) override;
  void SetCurrentRecord(int plot, int index) override;
  int GetProperty(const std::string& name, std::string& reply) override;
  std::string GetDriverIcon() override;
  std::string GetDriverDescription() override;
  int Activate() override;
  int LoadSettings() override;
  int SaveSettings() override;

  // ---- Overrides of the family's operations.
  int OnButtonMeasurementStart() override;                    // AlgorithmPMDStepped.cpp
  int OnButtonMeasurementRepeat() override;                   // AlgorithmPMDStepped.cpp
  int OnButtonMeasurementSerial() override;                   // AlgorithmPMDStepped.cpp
  int OnButtonMeasurementReference() override;                // AlgorithmPMDStepped.cpp
  int OnButtonMeasurementPreview() override;                  // AlgorithmPMDStepped.cpp
  int MeasurementStartSub(int state, int argument) override;  // AlgorithmPMDSteppedRun.cpp
  int ValidateWavelengthRange() override;                     // AlgorithmPMDStepped.cpp
  // One step: the laser starts one step below the start wavelength.
  double GetStartLeadIn() override;                    // AlgorithmPMDStepped.cpp
  void SaveRawData(const std::string* file) override;  // AlgorithmPMDSteppedRun.cpp
  void LoadRawData() override;                         // AlgorithmPMDSteppedRun.cpp
  int PrepareReference() override;                     // AlgorithmPMDSteppedRun.cpp
  int PrepareMeasurement() override;                   // AlgorithmPMDSteppedRun.cpp
  int PollAcquisition() override;                      // AlgorithmPMDSteppedRun.cpp
  int OnStateEvent(int oldState, int error) override;  // AlgorithmPMDSteppedRun.cpp
  // Every step is taken at a fixed wavelength, whatever rate was set.
  double StartSweepRate() override { return 0.0; }
  void NoteRefusedStart(int code) override { SetEvalError(code); }
  // The family's stop; a reference's own range gives way to the user's.
  int MeasurementStop(int clearPlan) override;  // AlgorithmPMDSteppedRun.cpp
  // The family's tick; when it ends the wait for the laser's power set-up,
  // the phase that started the run ends too, or the refused start is told.
  void PeriodicUpdate() override;       // AlgorithmPMDSteppedRun.cpp
  int SwitchToInternalPath() override;  // AlgorithmPMDSteppedRun.cpp
  int SwitchToExternalPath() override;  // AlgorithmPMDSteppedRun.cpp
  // True when "SamplingTimeRef" is positive (which also sets
  // "NRUseReference"), else the family's test.
  int IsReferenceInUse() override;        // AlgorithmPMDStepped.cpp
  void CaptureSweepData() override;       // AlgorithmPMDSteppedRun.cpp
  void PrepareResultDataSets() override;  // AlgorithmPMDSteppedRun.cpp
  void PreprocessSweepData() override;    // AlgorithmPMDSteppedRun.cpp

  // ---- The operations this class adds, in their fixed order.
  // Stores the polarimeter's last record as one step record (device series,
  // or the reference-path series on the internal path); 0.
  virtual int ApplyStepSettings();  // AlgorithmPMDSteppedRun.cpp
  // The decimated series: the device series with one sample per
  // controller-sequence period.
  virtual void BuildDecimatedSeries();  // AlgorithmPMDSteppedRun.cpp
  // Shows the progress of the current step (and, in list mode before the
  // first entry, moves the laser to it).
  virtual void GetProgressText();  // AlgorithmPMDSteppedRun.cpp
  // Sets bit 0x2000 of the polarimeter's system variable 0.5.0; 0, 74
  // without a polarimeter, or the driver's error.
  virtual int SetPolarimeterSystemBit();  // AlgorithmPMDStepped.cpp
  // Moves the laser to the next step of the plan; 0 or the driver's error.
  virtual int AdvanceLaser();  // AlgorithmPMDSteppedRun.cpp
  // The current wavelength follows the plan to its next step.
  virtual void AdvanceWavelength();  // AlgorithmPMDSteppedRun.cpp
  // True when the step just acquired is the last of the plan.
  virtual bool IsStepSequenceDone();  // AlgorithmPMDSteppedRun.cpp
  // Starts the list plan: list mode on, list index -1, external trigger
  // off, then the family's measurement start.
  virtual int ResetStepSequence();  // AlgorithmPMDStepped.cpp

  // ---- Read access for the bars and tests.
  double GetCurrentWavelength() const { return m_CurrentWavelength; }
  CMeasurementSOP& GetLiveSOP() { return m_LiveSOP; }
  CMeasurementSeries& GetDeviceSeries() { return m_DeviceSeries; }
  CMeasurementSeries& GetReferenceSeries() { return m_ReferenceSeries; }
  int IsAdvancePending() const { return m_bAdvancePending; }
  double GetMinSyncPower() const { return m_MinSyncPower; }
  int IsListMode() const { return m_bListMode; }
  int GetListIndex() const { return m_nListIndex; }
  const std::vector<std::string>& GetTestWavelengths() const { return m_TestWavelengths; }
  int GetRequestedTestWavelengthCount() const { return m_nRequestedTestWavelengths; }
  int GetReferencePathGain() const { return m_nReferencePathGain; }
  int GetDevicePathGain() const { return m_nDevicePathGain; }
  int IsExternalTriggerActive() const { return m_bExternalTriggerActive; }
  int IsTriggerSlopeHigh() const { return m_bTriggerSlopeHigh; }

 protected:
  // The plot index as the record navigation sees it: 1 for the device
  // series ("Poincare", "SOP"), 0 for the live record, -1 for the rest.
  int PlotKind(int plot) const;
  // Switches list mode off and takes "UseExternalTrigger" as the effective
  // external-trigger flag (the start buttons' common first step).
  void ChooseGridPlan();

  // ---- Members, in their fixed order.
  double m_CurrentWavelength = 0.0;                        // nm of the step being acquired
  CMeasurementSOP m_LiveSOP;                               // shown while the device series is empty
  CMeasurementSeries m_DeviceSeries;                       // step records of the device path
  CMeasurementSeries m_CapturedSeries;                     // the device series with the run's keys
  CMeasurementSeries m_ReferenceSeries;                    // step records of the internal-reference path
  CMeasurementSeries m_DecimatedSeries;                    // one sample per sequence period
  int m_bAdvancePending = 1;                               // the laser moves before the next acquisition
  double m_MinSyncPower = 0.0;                             // "State_MinSyncPower"
  uint32_t m_nDutSyncWord = 0;                             // polarimeter variable 3.58, device path
  uint32_t m_nRefSyncWord = 0;                             // the same, internal-reference path
  int m_bListMode = 0;                                     // 1: the test-wavelength list; 0: the grid
  int m_nListIndex = -1;                                   // current list entry; -1 before the first
  std::vector<std::string> m_TestWavelengths;              // "%.3f" nm
  int m_nRequestedTestWavelengths = 0;                     // wavelengths the last "StepPredict" named
  double m_ReferenceStepSize = kDefaultReferenceStepSize;  // nm
  // The reference step as the load read it (the user edits it in the
  // property list, which the save takes it from).
  double m_StoredReferenceStepSize = kDefaultReferenceStepSize;
  int m_nReferencePathGain = -1;  // -1: automatic gain
  int m_nDevicePathGain = -1;     // -1: automatic gain

  // The effective external-trigger flag of the run (copied from
  // "UseExternalTrigger" by the start buttons, off in list mode) and the
  // laser's trigger slope, kept at activation for the trigger word.
  int m_bExternalTriggerActive = 0;
  int m_bTriggerSlopeHigh = 0;

  // The measurement range the user typed, kept while a reference runs over
  // the laser's whole range at its own step: the reference's grid is not
  // the user's, and the next run measures what the user typed.
  struct TypedRange {
    double start = 0.0;
    double stop = 0.0;
    double step = 0.0;
  };
  std::optional<TypedRange> m_TypedRange;
  // The typed range back in place once no reference runs; the bars are told.
  void RestoreTypedRange();

  // ---- Stepped run (AlgorithmPMDSteppedRun.cpp)
 public:
  // Loads a raw series file (and "Ref.tvb" beside it) and evaluates it; 0,
  // or the load's error after "Could not load file." was shown.
  int LoadRawSeries(const std::string& path);
  // "LastEvalError" of the last evaluation: 0, or 17 when a step record was
  // too short.
  int GetLastEvalError() const { return m_nLastEvalError; }

 protected:
  // The tick's three cases: poll an acquisition (starting the next one when
  // none is armed), store the record just read, or finish the run.
  int PollStep(CVelkDriverPolarimeter& polarimeter);
  int StartStepAcquisition(CVelkDriverPolarimeter& polarimeter);
  void StoreStep(CVelkDriverPolarimeter& polarimeter);
  void FinishRun(CVelkDriverPolarimeter& polarimeter);
  // The summed S0 of the polarimeter's last record.
  double RecordPower();
  void SetEvalError(int code);
  int m_nLastEvalError = 0;
  // A step record too short for the SOP tables: "LastEvalError" 17, and the
  // user and a script are told which record, why and what to change (the
  // status message, the customer log, a box in the window). `source` names
  // the record's series; `stored` is true for a reference of an earlier run.
  void RefuseShortRecord(const char* source, bool stored, const CMeasurementSeries& series, int index, int samples,
                         int skip, int q);
  // The effective stop of a grid run: half a step beyond the last grid
  // point between the start and the stop; a run's start makes it the stop.
  double SteppedRunStop() const;
  // The share of the step plan done (per cent).
  double StepPlanPercent() const;
  // MeasurementStartSub from the run's tick. The laser's power set-up it
  // may begin is waited for in a phase of its own over later ticks.
  int StartFromTick(int state);
  // The phase (kStatePrepareMeasurement or kStatePrepareReference) whose start waits for the laser's power set-up.
  int m_nPhaseBeforeSettle = 0;
  // A start that failed: the plan ends, the progress is cleared and the
  // user is told as every refused start is (ReportRefused).
  void RefuseStart();
  void EndRefusedStart();

 private:
  // The family's settings as a stepped run has them: no sweep rate or
  // wavelength log to set, "Samples" the grid's steps.
  void AddSteppedSettings();
  // The start shared by a measurement and a reference: clears the run's
  // state and plan, then `check`; when that passes, the sweep range over the
  // step grid, the progress and the 10 kHz sampling rate. The check's
  // refusal, else 0.
  int BeginRun(int (CAlgorithmPMDStepped::*check)());
  friend struct travo::CommandWordsRegistration<CAlgorithmPMDStepped>;
  static const travo::CommandWordTable<CAlgorithmPMDStepped>& Commands();
};
