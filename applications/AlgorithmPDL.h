// CAlgorithmPDL: the swept PMD/PDL/Loss application ("PMD/PDL/Loss", key
// word "CompTest").
//
// It keeps the swept measurement of CAlgorithmPMDAdvanced (the laser sweeps,
// the polarimeter records the state of polarization behind the device, the
// PMD evaluation yields DGD, PDL, loss and related curves) and replaces the
// per-tick measurement step, the capture, evaluation and files of a sweep,
// and adds live monitoring of power, DOP and SOP at one fixed wavelength
// while no sweep runs.
//
// The class is spread over three files:
//   AlgorithmPDL.cpp         construction, properties, settings, live
//                            monitoring and the small overrides;
//   AlgorithmPDLStep.cpp     the measurement step (PollAcquisition);
//   AlgorithmPDLCapture.cpp  capture of a finished record, evaluation,
//                            measurement files and the internal reference.
//
// Everything runs on the GUI thread, but for a run's evaluation, which a
// worker thread does on copies of its own.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "AlgorithmPMDAdvanced.h"
#include "EvaluationPMD.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "SettingDeclarations.h"

class CAlgorithmPDL : public CAlgorithmPMDAdvanced {
  DECLARE_DYNCREATE(CAlgorithmPDL)

 public:
  // The stored settings: per line its key, the default a missing key gives
  // and the member it is kept in, in the order the save writes them
  // (SettingDeclarations.h: LoadAll, SaveAll).
  static std::span<const travo::setting::Member<CAlgorithmPDL>> StoredMembers();
  static constexpr const char* kCatalogueName = "Swept PMD/PDL/Loss Test (\"PMD/PDL/Loss\")";
  static constexpr const char* kDisplayName = "PMD/PDL/Loss";
  static constexpr const char* kKeyWord = "CompTest";
  // The files of application bars 1 and 2 while this application's plot is
  // the active one (in the program's "ApplicationBars" folder).
  static constexpr const char* kMainBarLayout = "CAlgorithmPDL1.xml";
  static constexpr const char* kSubBarLayout = "CAlgorithmPDLSub1.xml";
  // Live work runs on every kLiveTickDivider-th call of UpdateLivePower.
  static constexpr int kLiveTickDivider = 3;
  // Each live tick reads the acquisition once; one still in progress is
  // read again on every following call, for this long at most
  // (travo::Clock(), ms); the next live tick starts over.
  static constexpr int kLivePollLimitMs = 2000;

  CAlgorithmPDL();
  // A run's evaluation still going on the worker thread is cancelled and
  // waited for.
  ~CAlgorithmPDL() override;

  // The catalogue creator: constructs one and adds it to the application's
  // device list, which owns it from then on.
  static CDeviceGeneric* Create();

  // ---- Overrides of CDeviceGeneric (AlgorithmPDL.cpp).
  // While live monitoring is offered, index 0 is the live data set; every
  // other index (and -1, the default plot) is the evaluated result record.
  CMeasurementGeneric* GetCurrentMeasurement(int index) override;
  // The evaluated result record (skips the live data set).
  CMeasurementGeneric* GetMeasurementObject() override;
  int GetProperty(const std::string& name, std::string& reply) override;
  int Activate() override;
  int LoadSettings() override;
  int SaveSettings() override;
  int UpdateState() override;

  // ---- Overrides of the family's operations.
  int ValidateWavelengthRange() override;     // AlgorithmPDLCapture.cpp
  int CheckTLSPowerRange(int flag) override;  // AlgorithmPDL.cpp
  // Both forget a complete record the step has not processed yet: it
  // belongs to the acquisition that ends or is replaced (AlgorithmPDLStep.cpp).
  int MeasurementStartSub(int state, int argument) override;
  int MeasurementStop(int clearPlan) override;
  // "LastEvalError" becomes 87 (cancelled): the result a script reads next
  // is not this run's.
  void OnRunStopped() override;
  int SetAutoGain(int on) override;                               // AlgorithmPDL.cpp
  void SaveRawData(const std::string* file) override;             // AlgorithmPDLCapture.cpp
  void LoadRawData() override;                                    // AlgorithmPDLCapture.cpp
  void OnResolutionChanged() override;                            // AlgorithmPDLCapture.cpp
  void OnReferenceChanged() override;                             // AlgorithmPDLCapture.cpp
  int ResetPolController() override;                              // AlgorithmPDL.cpp
  int PollAcquisition() override;                                 // AlgorithmPDLStep.cpp
  void UpdateLivePower() override;                                // AlgorithmPDL.cpp
  void OnButtonDebug() override;                                  // AlgorithmPDLCapture.cpp
  int InternalReferenceNeedsUpdate() override;                    // AlgorithmPDLCapture.cpp
  int ClearReference() override;                                  // AlgorithmPDL.cpp
  int NewSOPDataSet(const CMeasurementGeneric& record) override;  // AlgorithmPDL.cpp
  // A refused start keeps the previous result and "LastEvalError" the code.
  void NoteRefusedStart(int code) override { m_Evaluation.m_nStatus = code; }

  // ---- The operations this class adds, in their fixed order
  // (AlgorithmPDLCapture.cpp).
  // Takes the polarimeter driver's finished record into the sweep data set
  // with the sweep's settings keys.
  virtual void CaptureSweepData();
  // 1 when the internal reference is older than "InternalRefValidMinutes",
  // else 0.
  virtual int CheckInternalReferenceAge();
  // Loads a measurement file (flags bit 0: also its companion files); 0 or
  // the load error of the main file.
  virtual int LoadMeasurementFile(const std::string& file, int flags);
  // Evaluates a PMD record held in memory (its "SOPOutput"/"SOPInput"
  // tables or its raw sweep "SOPRawData") as LoadMeasurementFile evaluates a
  // file of that kind; 0, or kBadFile when it holds no sweep to evaluate.
  virtual int EvaluateMeasurement(const CMeasurementPMD& measurement);
  // Attaches the sub-data sets to the sweep data set and evaluates it into
  // the application's measurement.
  virtual void PrepareResultDataSets();
  // Runs after a sweep's data is in place, before PrepareResultDataSets;
  // empty here (subclasses fill it).
  virtual void PreprocessSweepData();

  // ---- A run's evaluation on a worker thread (AlgorithmPDLCapture.cpp).
  // The run's sweep is evaluated there while the GUI thread goes on; the
  // run's tick shows its progress and, once it has finished, takes its
  // result into the application's measurement and ends or continues the
  // run. The worker has copies of its own: the records the views show are
  // never touched by it.
  bool IsEvaluating() const { return m_pBackground != nullptr; }
  // Whether a run's measurement is evaluated on the worker thread (true);
  // false: by PrepareResultDataSets on the GUI thread.
  virtual bool EvaluatesOnWorker() { return true; }
  // Waits (up to `limitMs` of the program's clock) until the worker has
  // finished; the next tick takes its result. True when no evaluation is
  // left running. For callers whose ticks come faster than the evaluation
  // (tests).
  bool WaitForEvaluation(uint32_t limitMs);

  // ---- Read access for the bars and tests.
  CEvaluationPMD& GetEvaluation() { return m_Evaluation; }
  // The caller may change the sweep: an evaluation that starts on the
  // worker has its copy by then.
  CMeasurementSOP& GetSweepData() {
    SettleSweepData();
    return m_SweepData;
  }
  CMeasurementSOP& GetInternalReferenceData() { return m_InternalReferenceData; }
  CMeasurementSOP& GetRawDebugData() { return m_RawDebugData; }
  CMeasurementSOP& GetLiveData() { return m_LiveData; }
  // The evaluation's result record (the application's measurement).
  CMeasurementPMD& GetResultMeasurement() { return m_MeasurementPMD; }
  int GetUseLivePower() const { return m_bUseLivePower; }
  double GetLiveWavelength() const { return m_LiveWavelength; }
  int IsLiveConfigured() const { return m_bLiveConfigured; }
  // Whether a live acquisition in progress is read again on the next call.
  bool IsLiveReadPending() const { return m_bLiveReadPending; }
  int GetTLSState() const { return m_nTLSState; }

 private:
  // Live power and its wavelength, as their table's lines write them.
  int SetUseLivePower(int on);
  int SetLiveWavelength(double nm);

 protected:
  // Sets the polarimeter up for live acquisition; 17 without effect while
  // the application is inactive or an action is pending, else 0.
  int ConfigureLiveAcquisition();
  // The sweep of a stored PMD record (tables or raw data) into the sweep
  // data set and references; kBadFile when it holds none.
  int TakeResultTables(CMeasurementPMD& work);
  // Takes the sweep data set's settings and evaluates it.
  void EvaluateTakenSweep();
  // PrepareResultDataSets in its parts: the sub-data sets onto the sweep
  // data set and the settings into `evaluation`; what the evaluation gave
  // (the resolution, and its failure said or the result kept, its history
  // copy written by the device's history writer).
  void PrepareEvaluation(CEvaluationPMD& evaluation);
  void TakeEvaluationOutcome();
  // Starts the evaluation of the sweep data set on the worker thread.
  void StartBackgroundEvaluation();
  // The run's tick while the worker evaluates: its progress shown, and its
  // result taken once it has finished; 0 or a raised error.
  int PollBackgroundEvaluation();
  // The worker's result into the application's measurement, then the rest
  // of the complete record's processing.
  int TakeBackgroundResult();
  // Cancels the worker's evaluation and waits for it; its result is dropped.
  void CancelBackgroundEvaluation();
  // Waits until an evaluation starting on the worker has its own copy of the
  // sweep data set (made there, as a sweep's copy takes long): whatever
  // changes m_SweepData calls this first.
  void SettleSweepData();
  class BackgroundEvaluation;
  std::shared_ptr<BackgroundEvaluation> m_pBackground;
  // Device event 2 with this application as its argument: the views that
  // show this application's live plot redraw.
  void BroadcastNewLiveData();

  // ---- Members, in their fixed order.
  CEvaluationPMD m_Evaluation;
  int m_nSequenceLength = 6;                // "SeqLength"
  int m_bCanLivePower = 1;                  // "CanLivePower"
  int m_bUseLivePower = 1;                  // "UseLivePower"
  int m_nLiveTick = 0;                      // calls of UpdateLivePower
  double m_LiveWavelength = 1540.0;         // nm, "LiveWavelength"
  int m_bLiveConfigured = 0;                // the polarimeter is set up for live acquisition
  CMeasurementSOP m_LiveData;               // one row: the last live Stokes sample
  bool m_bLiveReadPending = false;          // the live acquisition is still in progress
  uint64_t m_LiveReadSince = 0;             // travo::Clock() ms of its first read
  int m_nTLSState = 0;                      // last known on/off state of the laser, "TLSState"
  CMeasurementSOP m_SweepData;              // the Stokes record of the last sweep
  CMeasurementSOP m_PreviousSweepData;      // the sweep data before the last capture
  CMeasurementSOP m_SteppedReferenceData;   // reference source in series mode
  CMeasurementSOP m_InternalReferenceData;  // the stored internal reference ("SOPInternal")
  CMeasurementSOP m_RawDebugData;           // raw record kept with "GenerateDebugFiles" ("SOPDebugRaw")

  // ---- Measurement step (AlgorithmPDLStep.cpp)
 public:
  // Least time between two state updates, and between two steps in
  // serial-DUT mode (ms of travo::Clock()).
  static constexpr int kStepUpdateIntervalMs = 500;
  // A first logged wavelength farther than this from the sweep start is
  // reported as a trigger error (nm).
  static constexpr double kLambdaTriggerToleranceNm = 1.5;
  // Stitch-gain adjustments the step makes within one tick at most.
  static constexpr int kMaxStitchAdjustments = 16;
  // The report of a serial DUT: the serial bar's choice that asks for it and
  // the template it is drawn from.
  static constexpr const char* kSerialReportPdf = "PDF";
  static constexpr const char* kSerialReportTemplate = "Kestrelon TVB Files (PMD).xml";
  // The file name (without extension) of a serial DUT's files: "%s#%s" of
  // the product and serial number as one file-name component, every path
  // separator and control character made "_".
  static std::string SerialFileBase(const std::string& product, const std::string& serial);
  // Set when the polarimeter delivered the whole record; cleared when the
  // step has processed it.
  int IsRecordComplete() const { return m_bRecordComplete; }
  // What the polarimeter reported with the last record: its gain mask
  // (3.46.0).
  int GetGainMask() const { return m_nGainMask; }

 protected:
  // Polls the acquisition and reacts to its status; 0 or a raised error.
  int PollSweepAcquisition();
  // The acquisition's status (with "GenerateDebugFiles" through the status
  // block, keeping the raw record).
  int ReadAcquisitionStatus(CVelkDriverPolarimeter& polarimeter);
  // Starts an armed acquisition unless a serial DUT or the logging timer is
  // awaited; 0 or the start's error.
  int StartSweepAcquisition(CVelkDriverPolarimeter& polarimeter);
  // The gain adjustment a stitching polarimeter asks for (the family's
  // automatic gain step); 0 when the read may be repeated.
  virtual int AdjustStitchGain();
  // Ends the run after a failed stitch-gain adjustment.
  void EmergencyStop(int code);
  // Captures, stores or evaluates the complete record and decides what comes
  // next; 0, or 82 while the laser's wavelength log is still missing. A
  // measurement's evaluation goes to the worker thread; the record stays
  // complete until the tick has taken its result (FinishCompleteRecord).
  int ProcessCompleteRecord();
  // After the record of run phase `action` was stored or evaluated: the
  // serial DUT's files, the progress, the run's end or its next sweep.
  int FinishCompleteRecord(int action);
  // A reference (7) or internal reference (10) from the sweep data.
  void StoreReferenceRecord(int action);
  // Saves the serial DUT's measurement (and its report) in the file folder.
  void SaveSerialMeasurement();

  int m_bRecordComplete = 0;
  int m_nDeviceErrorCode = 0;
  int m_bStepRunning = 0;  // the step is running (no nested step)

  // ---- Capture and files (AlgorithmPDLCapture.cpp)
  // A .tvb file chosen in the file dialog (open, or save with the extension
  // added); empty when the user cancels.
  static std::string AskRawFileName(bool open);
  // The polarimeter's gain mask (variable 3.46.0), read by the measurement
  // step after each record and stored with the sweep as "GainMask".
  int m_nGainMask = 0;
  // The sweep settings a loaded file carries: laser power, dynamic range,
  // range (300 .. 1700 nm without one) and sweep rate ("SweepRate", then
  // "SweepRateMain", else 40 nm/s); the power correction returns to 1.
  void TakeFileSettings(const CPropertyList& properties);
  // A table of wavelength and S0..S3 columns as a SOP record: one row per
  // table row, the wavelength scale from the first and last wavelengths,
  // no wavelength log.
  static void ConvertTableToSOP(const CMeasurementTable& table, CMeasurementSOP& target);
  // The private folder of the numeric-engine debug files in the user's
  // runtime folder; empty when it cannot be had.
  static std::string DebugFolder();
};
