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
// Everything runs on the GUI thread.
#pragma once

#include <string>

#include "AlgorithmPMDAdvanced.h"
#include "EvaluationPMD.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"

class CAlgorithmPDL : public CAlgorithmPMDAdvanced {
  DECLARE_DYNCREATE(CAlgorithmPDL)

 public:
  static constexpr const char* kCatalogueName = "Swept PMD/PDL/Loss Test (\"PMD/PDL/Loss\")";
  static constexpr const char* kDisplayName = "PMD/PDL/Loss";
  static constexpr const char* kKeyWord = "CompTest";
  // Bar layout files of the two bars.
  static constexpr const char* kMainBarLayout = "CAlgorithmPDL1.xml";
  static constexpr const char* kSubBarLayout = "CAlgorithmPDLSub1.xml";
  // Live work runs on every kLiveTickDivider-th call of UpdateLivePower.
  static constexpr int kLiveTickDivider = 3;
  // The live polling loop gives up after this long (travo::Clock(), ms);
  // the next live tick tries again.
  static constexpr int kLivePollLimitMs = 2000;

  CAlgorithmPDL();
  ~CAlgorithmPDL() override;

  // The catalogue creator: constructs one and adds it to the application's
  // device list, which owns it from then on.
  static CDeviceGeneric* Create();

  // ---- Overrides of CDeviceGeneric (AlgorithmPDL.cpp).
  // While live monitoring is offered, index 0 is the live data set and
  // index i > 0 the base's measurement i - 1.
  CMeasurementGeneric* GetCurrentMeasurement(int index) override;
  // The base's measurement 0 (skips the live data set).
  CMeasurementGeneric* GetMeasurementObject() override;
  int GetProperty(const std::string& name, std::string& reply) override;
  int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args) override;
  int Activate() override;
  int LoadSettings() override;
  int SaveSettings() override;
  int UpdateState() override;

  // ---- Overrides of the family's operations.
  int ValidateWavelengthRange() override;                 // AlgorithmPDLCapture.cpp
  int CheckTLSPowerRange(int flag) override;              // AlgorithmPDL.cpp
  int SetAutoGain(int on) override;                       // AlgorithmPDL.cpp
  void SaveRawData(const std::string* file) override;     // AlgorithmPDLCapture.cpp
  void LoadRawData() override;                            // AlgorithmPDLCapture.cpp
  void OnResolutionChanged() override;                    // AlgorithmPDLCapture.cpp
  void OnReferenceChanged() override;                     // AlgorithmPDLCapture.cpp
  int ResetPolController() override;                      // AlgorithmPDL.cpp
  int PollAcquisition() override;                         // AlgorithmPDLStep.cpp
  void UpdateLivePower() override;                        // AlgorithmPDL.cpp
  void OnButtonDebug() override;                          // AlgorithmPDLCapture.cpp
  int InternalReferenceNeedsUpdate() override;            // AlgorithmPDLCapture.cpp
  int ClearReference() override;                          // AlgorithmPDL.cpp
  int NewSOPDataSet(const CMeasurementGeneric& record) override;  // AlgorithmPDL.cpp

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
  // Attaches the sub-data sets to the sweep data set and evaluates it into
  // the application's measurement.
  virtual void PrepareResultDataSets();
  // Runs after a sweep's data is in place, before PrepareResultDataSets;
  // empty here (subclasses fill it).
  virtual void PreprocessSweepData();

  // ---- Read access for the bars and tests.
  CEvaluationPMD& GetEvaluation() { return m_Evaluation; }
  CMeasurementSOP& GetSweepData() { return m_SweepData; }
  CMeasurementSOP& GetPreviousSweepData() { return m_PreviousSweepData; }
  CMeasurementSOP& GetSteppedReferenceData() { return m_SteppedReferenceData; }
  CMeasurementSOP& GetInternalReferenceData() { return m_InternalReferenceData; }
  CMeasurementSOP& GetRawDebugData() { return m_RawDebugData; }
  CMeasurementSOP& GetLiveData() { return m_LiveData; }
  // The evaluation's result record (the application's measurement).
  CMeasurementPMD& GetResultMeasurement() { return m_MeasurementPMD; }
  int GetSequenceLength() const { return m_nSequenceLength; }
  int GetUseLivePower() const { return m_bUseLivePower; }
  double GetLiveWavelength() const { return m_LiveWavelength; }
  int IsLiveConfigured() const { return m_bLiveConfigured; }
  int GetTLSState() const { return m_nTLSState; }

 protected:
  // Sets the polarimeter up for live acquisition; 17 without effect while
  // the application is inactive or an action is pending, else 0.
  int ConfigureLiveAcquisition();

  // ---- Members, in their fixed order.
  CEvaluationPMD m_Evaluation;
  int m_nSequenceLength = 6;          // "SeqLength"
  int m_bCanLivePower = 1;            // "CanLivePower"
  int m_bUseLivePower = 1;            // "UseLivePower"
  int m_nLiveTick = 0;                // calls of UpdateLivePower
  double m_LiveWavelength = 1540.0;   // nm, "LiveWavelength"
  int m_bLiveConfigured = 0;          // the polarimeter is set up for live acquisition
  CMeasurementSOP m_LiveData;         // one row: the last live Stokes sample
  int m_nTLSState = 0;                // last known on/off state of the laser, "TLSState"
  CMeasurementSOP m_SweepData;        // the Stokes record of the last sweep
  CMeasurementSOP m_PreviousSweepData;     // the sweep data before the last capture
  CMeasurementSOP m_SteppedReferenceData;  // reference source in series mode
  CMeasurementSOP m_InternalReferenceData; // the stored internal reference ("SOPInternal")
  CMeasurementSOP m_RawDebugData;          // raw record kept with "GenerateDebugFiles" ("SOPDebugRaw")

  // ---- Measurement step (AlgorithmPDLStep.cpp)

  // ---- Capture and files (AlgorithmPDLCapture.cpp)
};
