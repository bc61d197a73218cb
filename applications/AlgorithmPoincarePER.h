// CAlgorithmPoincarePER: "PER/PMF Crosstalk" (key word "PERTest").
//
// Measures the polarization extinction ratio (PER) of light in a
// polarization-maintaining fibre by fitting a circle to the SOP trace that a
// PER analyzer records while the fibre is stretched, heated or swept in
// wavelength, and the angle between the axes of two spliced fibres (the
// splice angle) with the analyzer's two heaters. With a fusion splicer bound
// it answers the splicer's requests for PER, power and remote axis alignment.
//
// Three independent state machines run on the GUI thread, driven by commands
// and by the periodic update: the measurement mode (fixed wavelength or
// wavelength scan), the trigger mode (external triggers of the analyzer) and
// the temperature step (heater cycle 1..3, splice-angle measurement 10..16).
//
// Sources: AlgorithmPoincarePER.cpp (construction, commands, activation,
// modes, triggers, temperature cycle, settings), AlgorithmPoincarePERBlock.cpp
// (block processing, PER evaluation, splice angle) and
// AlgorithmPoincarePERSplicer.cpp (splicer link and alignment worker).
//
// Threads: everything runs on the GUI thread except the alignment worker,
// which shares only the std::atomic words below with it. Every text to the
// splicer goes out under m_SplicerSendLock, so a worker's motor command and a
// GUI result never interleave on the line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "AlgorithmPoincareBase.h"
#include "MeasurementSOP.h"
#include "PERCalculator.h"
#include "StokesVector.h"
#include "WorkerThread.h"

class CDeviceFujikuraSplicer;

class CAlgorithmPoincarePER : public CAlgorithmPoincareBase {
  DECLARE_DYNCREATE(CAlgorithmPoincarePER)

 public:
  static constexpr const char* kCatalogueName = "PER/PMF Crosstalk";
  static constexpr const char* kKeyWord = "PERTest";
  static constexpr const char* kBarClass = "CAlgorithmPoincarePERBar";
  static constexpr int kSamples = 10000;
  // The width of the wavelength scan (nm) until one is set.
  static constexpr double kScanSpanNm = 10.0;
  static constexpr float kSamplingRate = 2.5f;  // kHz
  static constexpr int kTraceLimit = 1000;

  // Status codes beside the base's.
  static constexpr int kNoAnalyzerChosen = 111;  // the chooser's 74, as activation reports it
  static constexpr int kNoContinuousSweep = 64;  // also: no analyzer device for the light source
  static constexpr int kHeaterNotAvailable = 17;

  // Trigger timing (ms).
  static constexpr uint32_t kDoubleTriggerMs = 2000;
  static constexpr uint32_t kTriggerForgetMs = 10000;
  // Settling check period (ms) and the distance that ends settling.
  static constexpr uint32_t kSettleCheckMs = 500;
  static constexpr double kSettledDistance = 0.02;

  // Heater states (as commanded; -1 not determined).
  enum : int { kHeaterOff = 0, kHeaterCooling = 1, kHeaterHeating = 2 };
  // Trigger modes.
  enum : int { kTriggerNone = 0, kTriggerDetected = 1, kTriggerSynchronising = 2 };
  // Splicer states.
  enum : int { kSplicerIdle = 0, kSplicerAlign = 1, kSplicerPER = 2, kSplicerPower = 3 };
  // Temperature steps: 1..3 heater cycle, 10..16 splice-angle measurement.
  enum : int {
    kStepIdle = 0,
    kStepHeat = 1,
    kStepCool = 2,
    kStepSettle = 3,
    kStepHeatA = 10,
    kStepCoolA = 11,
    kStepSettleA = 12,
    kStepHeatB = 13,
    kStepCoolB = 14,
    kStepSettleB = 15,
  };

  CAlgorithmPoincarePER();
  ~CAlgorithmPoincarePER() override;

  // Constructs one and adds it to the application's device list.
  static CAlgorithmPoincarePER* Create();

  // ---- Overrides of the device and application bases.
  // Commands (its table, after the base's): "Manual", "Live",
  // "WavelengthScan", "Heater", "SpliceAngle", "TempHeat0", "TempCool0",
  // "TempHeat1", "TempCool1", "TempOff". The three modes answer their
  // start's code (0 when the acquisition runs in that mode; 74 without an
  // analyzer to acquire on, nothing changed); the others answer 0.
  // The base's properties, then "SpliceAngle" (shared with the worker).
  int GetProperty(const std::string& name, std::string& reply) override;
  int Activate() override;
  int Deactivate() override;
  bool HasPropertiesDialog() override;
  // Modal property sheet over the six named settings.
  int ShowPropertiesDialog() override;
  int LoadSettings() override;
  int SaveSettings() override;
  void PeriodicUpdate() override;
  // True while a temperature step runs.
  bool IsBusy() override;

  // ---- Overrides of the Poincaré family.
  // Chooses the PER analyzer; the chooser's 74 is answered as 111.
  int ChooseDevices(travo::IProgressWindow* progress, CDevicePolarimeter*& polarimeter) override;
  int StartAcquisition() override;
  // Heater 0 off, worker stopped, temperature step 0, then the base.
  int StopAcquisition() override;
  // Keeps the wavelength-scan window inside the laser's range; 0.
  int PrepareStart() override;
  // Records the trigger-cable state (98 gives 0, 0 gives 1, else -1); 0.
  int CheckTriggerCableForSweep(int status) override;
  // Block processing (texts, traces), then the base.
  int TakeAcquiredData() override;
  // PER fit and reference circle.
  int EvaluateAcquisition() override;
  // The scan centre follows the new wavelength; then PrepareStart.
  int ApplyChangedSettings() override;
  // 0 the trace; 1 the trace turned into the reference axis' frame, which
  // the polar PER display ("PER" plot) shows.
  CMeasurementGeneric* GetSphereRecord(int which) override;

  // ---- The operations this class adds, in their fixed order.
  virtual bool IsWavelengthScanMode();
  virtual int StartTemperatureCycle();
  virtual int StartSpliceAngleMeasurement();
  virtual int SetManualMode();
  virtual int SetLiveMode();
  virtual int SetWavelengthScanMode();
  // 0 no laser source, 1 laser cannot sweep continuously, 3 trigger cable
  // present, else 2.
  virtual int GetSweepCapability();
  // When the mode differs: stop acquisition, store it, start acquisition; 0.
  virtual int SetMeasurementMode(int mode);
  // Freezes the reference circle on the next tick; plays sound 4.
  virtual void ArmLiveReference();
  // Reference PER -1, tracking on, traces emptied, calculator reset.
  virtual void ResetReference();
  virtual void PollSplicer();
  virtual bool HasSplicer();
  virtual void ManualMotorAlign();
  // Forwards on/off to the analyzer device; 64 when none is bound.
  virtual int SetLightSource(int on);
  virtual bool HasLightSource();
  virtual int GetLightSourceState();

  // ---- Called by the bar.
  // StopAcquisition, then StartAcquisition; while an acquisition goes with
  // a laser power its start would refuse, nothing: the acquisition goes on,
  // the reason is told (status line, customer log) and 17 answered.
  int RestartAcquisition();
  // 17 when that heater is not available or no analyzer is bound; else the
  // state is stored and sent (2 heating, 1 cooling, 0 off), event 4 is
  // broadcast and the driver's code answered.
  int SetHeaterState(int index, int state);

  // ---- Splicer link (AlgorithmPoincarePERSplicer.cpp).
  // Each sets the splicer state to 0 first, then sends one text.
  void SendPERResult(double angle, double per);
  void SendPowerResult(double dBm);
  void SendMotorCommand(int motor, double angle);
  // Starts the alignment worker unless one runs.
  void StartAlignThread(int argument);
  // Requests the worker's stop and joins it; splicer state 0.
  void StopAlignThread();
  // Worker side: one splice-angle measurement through the GUI thread. 0 and
  // the angle in degrees, or 17 when stopped or the state is not as expected.
  int MeasureSpliceAngleForAlign(double* angle);
  // The worker's body: the alignment loop.
  void RunRemoteAlignment();

  // ---- State for the bars and tests.
  int GetMeasurementMode() const { return m_nMeasurementType; }
  double GetScanCentre() const { return m_dWavelength; }
  int GetTriggerCableState() const { return m_nTriggerCable; }
  int GetHeaterAvailable(int index) const { return m_nHeaterAvail[index & 1]; }
  int GetHeaterState(int index) const { return m_nHeaterState[index & 1]; }
  int GetActiveHeater() const { return m_nActiveHeater; }
  int GetTriggerMode() const { return m_nTriggerMode; }
  uint32_t GetLastTriggerTime() const { return m_LastTriggerTime; }
  uint32_t GetSyncTime() const { return m_SyncTime; }
  double GetReferencePER() const { return m_dReferencePER; }
  int GetReferenceTracking() const { return m_nReferenceTracking; }
  double GetPERCurrent() const { return m_dPERCurrent; }
  double GetPERLive() const { return m_dPERLive; }
  double GetPERA() const { return m_dPERA; }
  double GetPERB() const { return m_dPERB; }
  int GetSignA() const { return m_nSignA; }
  double GetSpliceAngle() const { return m_dSpliceAngle.load(); }
  bool IsSpliceResultValid() const { return m_nSpliceResultValid.load() != 0; }
  double GetSplicePER() const { return m_dSplicePER; }
  int GetTemperatureStep() const { return m_nTempStep.load(); }
  int GetStepDuration() const { return m_nStepDuration; }
  int GetMeasuredCooling() const { return m_nMeasuredCooling; }
  int GetMeasuredSettling() const { return m_nMeasuredSettling; }
  int GetLiveArmed() const { return m_nLiveArmed; }
  int GetSplicerState() const { return m_nSplicerState.load(); }
  // "Splicer-driven": a splicer request is being served.
  bool IsSplicerDriven() const { return m_nSplicerState.load() != kSplicerIdle; }
  CDeviceFujikuraSplicer* GetSplicer() const { return m_pSplicer; }
  double GetTargetAngle() const { return m_dTargetAngle.load(); }
  bool IsAlignWorkerRunning() const { return m_AlignWorker.IsRunning(); }
  const CStokesVector& GetCurrentSOP() const { return m_CurrentSOP; }
  double GetCurrentPower() const { return m_dCurrentPower; }
  CMeasurementSOP& GetSampleHistory() { return m_History; }
  MF_PERCalculator& GetCalculator() { return m_Calculator; }
  // The two display texts of the bar (line 1 and line 2).
  const std::string& GetDisplayLine(int line) const { return line == 2 ? m_Line2 : m_Line1; }
  CMeasurementSOP& GetPolarTrace() { return m_PolarTrace; }

 protected:
  const char* BarClass() const override { return kBarClass; }

  // ---- Temperature cycle (AlgorithmPoincarePER.cpp).
  void RunTemperatureCycle();
  void DetectTriggers();
  int DetectHeaters();
  void ClearSpliceResults();
  // Reads one named setting from the property list (its value, or `fallback`).
  double SettingValue(const char* name, double fallback);
  void DeclareSettings(double heating, double cooling, double settling, double accuracy, int lightOff, int heatingAuto);

  // Stops the alignment worker when the analyzer or the splicer has left the
  // device list, then forgets a splicer that has.
  void ForgetOwnRemovedDevices() override;
  // A mode command ("Manual", "Live", "WavelengthScan"): `setMode`, and the
  // acquisition started in that mode when it is stopped; the code of the
  // start in that mode.
  int RunModeCommand(int (CAlgorithmPoincarePER::*setMode)());
  // StartAcquisition's work; StartAcquisition notes its result.
  int StartInMode();

  // ---- Block processing (AlgorithmPoincarePERBlock.cpp)
  // The calculator's fitted axis (its centre), direction sign and PER.
  void TakeFittedAxis(CStokesVector& axis, int& sign, double& per);
  // The block's samples after the history's, the newest trace-limit kept.
  void AppendToHistory(const CMeasurementSOP& block);
  // The two display lines and "PERCurrent"/"PERLive" from the current state.
  void UpdateBlockTexts();
  // No reading, no fit and no reference: where every activation starts and
  // what an inactive application shows.
  void ForgetReadings();
  // Splice angle and splice PER from axes A and B; sent to a splicer that
  // asked for the PER; marks the result valid.
  void ComputeSpliceAngle();
  // The reference circle as the sphere's one marker.
  void ShowReferenceCircle();
  // The published PER values and the axis into the trace record, so that a
  // saved record carries its result.
  void StorePERResult();
  // The polar display's record from the trace and the current axis.
  void BuildPolarTrace();

  // ---- Splicer link (AlgorithmPoincarePERSplicer.cpp)
  // Sends one text under the send lock; nothing without a splicer.
  void SendSplicerText(const std::string& text);
  // Analyzer gain kept while the light source is switched off.
  void SaveGainAndLightOff();
  // The splicer's next text (empty when none); a test or fuzz stand-in may
  // supply the texts itself.
  virtual std::string TakeSplicerText();
  // Acts on one splicer text (the GUI thread's share of PollSplicer).
  void HandleSplicerText(const std::string& text, int lightOff);
  // The mean S0 of the sample history; 0 when it is empty.
  double MeanHistoryPower();
  // Worker side: a stop has been asked for; one 10 ms wait (true when
  // stopped).
  bool AlignStopped();
  bool WaitAlignStep();
  // The worker's settings, taken by StartAlignThread before it starts.
  int m_nAlignLightOff = 0;
  double m_dAlignTolerance = 0.1;

  // ---- Members.
  // Measurement mode is the base's m_nMeasurementType (0 fixed wavelength,
  // 1 wavelength scan); the scan centre is the base's m_dWavelength and the
  // scan span its m_dSweepRange (10 nm at construction).
  // The laser's sweep rate in wavelength-scan mode (the stored
  // "SweepRate"); the base's m_dSweepRate is 0 while the wavelength is fixed.
  double m_dScanRate = 20.0;
  int m_nTriggerCable = -1;
  int m_nHeaterAvail[2] = {0, 0};    // "HeaterAvail0", "HeaterAvail1"
  int m_nHeaterState[2] = {-1, -1};  // "HeaterState0", "HeaterState1"
  int m_nActiveHeater = 0;
  int m_nTriggerCounter = 0;
  uint32_t m_LastTriggerTime = 0;     // 0: none
  uint32_t m_SyncTime = 0;            // 1: already evaluated
  int m_nTriggerMode = kTriggerNone;  // "TriggerMode"
  double m_dReferencePER = -1.0;
  // The live-fit PER starts above 0, so that the first fit of a session
  // becomes the reference; it is no reading.
  static constexpr double kLiveFitStart = 123.456;
  double m_dLiveFitPER = kLiveFitStart;
  bool m_bLiveFitMade = false;  // a fit gave m_dLiveFitPER since the activation
  CStokesVector m_ReferenceAxis;
  int m_nReferenceTracking = 1;
  // "PERCurrent", "PERLive": -1 while there is no reading.
  double m_dPERCurrent = -1.0;
  double m_dPERLive = -1.0;
  // The PER of the last fit (the displayed PER).
  double m_dDisplayedPER = -1.0;
  CStokesVector m_AxisA;
  CStokesVector m_AxisB;
  double m_dPERA = -1.0;
  double m_dPERB = -1.0;
  int m_nSignA = 0;
  int m_nSignB = 0;
  std::atomic<double> m_dSpliceAngle{-1.0};  // "SpliceAngle" (answered by GetProperty)
  std::atomic<int> m_nSpliceResultValid{0};
  double m_dSplicePER = -1.0;  // "SplicePER"
  double m_dHeatingTime = 20.0;
  double m_dCoolingTime = 20.0;
  double m_dSettlingTime = 20.0;
  double m_dSpliceAngleAccuracy = 0.5;
  int m_nLightSourceAutoOff = 0;
  int m_nHeatingTimeAuto = 1;
  CStokesVector m_CurrentSOP;
  double m_dCurrentPower = 0.0;
  CMeasurementSOP m_History;
  std::atomic<int> m_nSpliceAngleRequest{0};
  std::atomic<int> m_nTempStep{kStepIdle};
  uint32_t m_StepStart = 0;
  int m_nStepDuration = 0;  // ms; 0: the heating time
  uint32_t m_SettleCheckTime = 0;
  bool m_bSettleReferenceTaken = false;
  CStokesVector m_SettleReference;
  int m_nMeasuredCooling = 0;   // ms
  int m_nMeasuredSettling = 0;  // ms
  int m_nLiveArmed = 0;
  // The result of the last StartAcquisition and how many were made.
  int m_nLastStartResult = 0;
  unsigned m_nStartCount = 0;
  CDeviceFujikuraSplicer* m_pSplicer = nullptr;
  std::string m_SplicerID;
  std::atomic<int> m_nSplicerState{kSplicerIdle};
  travo::WorkerThread m_AlignWorker;
  int m_nThreadArgument = 0;
  std::atomic<double> m_dTargetAngle{0.0};
  std::atomic<int> m_nSavedGain{0};
  std::mutex m_SplicerSendLock;
  MF_PERCalculator m_Calculator;
  std::string m_Line1;
  std::string m_Line2;
  CMeasurementSOP m_PolarTrace;
  friend struct travo::CommandWordsRegistration<CAlgorithmPoincarePER>;
  static const travo::CommandWordTable<CAlgorithmPoincarePER>& Commands();
};
