// CVelkDriverPolarimeter: the driver of the maker's polarimeters (KX-1, KX-3,
// KX-8, KX-9, KX-10, KX-13; KX-10 by default), a Velk driver that adds the
// acquisition settings, a reader thread that runs one acquisition at a time,
// the buffers the samples go to, the wavelength log of a laser sweep, the user
// calibration and the instrument's gain calibration table.
//
// The operations are spread over four files: the object, connect set-up and
// state dump (VelkDriverPolarimeter.cpp), the acquisition with its reader
// thread (PolarimeterAcquisition.cpp), the calibration data
// (PolarimeterCalibration.cpp) and the service reads
// (PolarimeterService.cpp).
//
// Threads and locks. The GUI thread calls the setters, StartMeasurement,
// WaitForMeasurement and StopAcquisition; the reader thread (a
// travo::WorkerThread) runs the trigger wait and the read phase. The four
// events are the only hand-over between them. Locks are always taken in the
// order m_Lock, the base's datagram lock, the transport's lock. Every wait
// for m_IdleEvent, and the wait of ReadSettings and SendQuery while an
// acquisition is armed, is bounded by the channel's timeout plus one second
// and gives 17 when it runs out; Disconnect waits three such bounds for the
// reader to come back and otherwise gives 17 with the link still open (never
// closed under a datagram in flight), so that a later Disconnect can finish.
// The reader looks at stop and quit between datagrams only and is never
// terminated.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Calibration.h"
#include "EmulatedBench.h"
#include "Event.h"
#include "FloatArray.h"
#include "LambdaLog.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "PolarimeterTickDriver.h"
#include "StokesVector.h"
#include "VelkDriverGeneric.h"
#include "WorkerThread.h"

class CNumMatrix;

class CVelkDriverPolarimeter : public CVelkDriverGeneric, public travo::IPolarimeterTickDriver {
  DECLARE_DYNCREATE(CVelkDriverPolarimeter)

 public:
  // --- Result codes of this class (the base's and the instrument's pass
  // through).
  static constexpr int kBufferTooSmall = 13;
  static constexpr int kWaitFailed = 17;
  // How many waits for the reader a Disconnect makes before it gives up.
  static constexpr int kDisconnectWaits = 3;
  static constexpr int kNotReady = 73;
  static constexpr int kCalFileMalformed = 69;
  static constexpr int kCalFileOpen = 79;
  static constexpr int kLambdaLogPending = 82;
  static constexpr int kOutsideCalibration = 1538;
  static constexpr int kStillRunning = 1540;
  static constexpr int kNotStarted = 1541;
  // The emulated PER analyzer (model "KX-2") looks at a polarization-
  // maintaining fibre of this extinction ratio (dB) whose axis lies at the
  // linear state kEmulatedFibreAxis (S1, S2, S3): its SOPs run to and fro on
  // arcs of the circle about that axis, as a stretched fibre's do.
  // It is the emulated bench's fibre (EmulatedBench.h), which the emulated
  // power meter sees too.
  static constexpr double kEmulatedFibrePER = travo::emulated::kFibrePER;
  static constexpr double kEmulatedFibreAxis[3] = {travo::emulated::kFibreAxis[0], travo::emulated::kFibreAxis[1],
                                                   travo::emulated::kFibreAxis[2]};
  // The emulated state of sample k: the PER analyzer's arc, every other
  // model's spiral.
  static CStokesVector EmulatedSample(int k, bool perAnalyzer);
  static constexpr int kBufferEmpty = 1543;
  static constexpr int kStopped = 1558;

  // Reader states.
  static constexpr int kStateIdle = 0;
  static constexpr int kStateReading = 2;
  static constexpr int kStateArmed = 3;

  // The instrument's calibration header and its entries, as the reply to the
  // header request holds them (little-endian).
  static constexpr int kCalHeaderBytes = 1876;
  static constexpr int kCalEntryBytes = 140;
  struct CalDataEntry {
    int16_t offset[4] = {0, 0, 0, 0};  // one per raw word
    float matrix[4][4] = {};           // conversion at the entry's lower wavelength
    float slope[4][4] = {};            // change of each matrix value per nm
    float unused = 0;
  };
  static_assert(sizeof(CalDataEntry) == kCalEntryBytes);
  struct CalDataHeader {
    std::array<uint8_t, kCalHeaderBytes> bytes{};
    float Temperature() const;       // at 1852
    float CentreWavelength() const;  // at 1860, of the first entry
    float Span() const;              // at 1864, of one entry
    int32_t EntryCount() const;      // at 1868
  };

  // Created by name: not emulated.
  CVelkDriverPolarimeter();
  explicit CVelkDriverPolarimeter(int emulation);
  ~CVelkDriverPolarimeter() override;
  CVelkDriverPolarimeter(const CVelkDriverPolarimeter&) = delete;
  CVelkDriverPolarimeter& operator=(const CVelkDriverPolarimeter&) = delete;

  // --- Overrides.
  int Connect() override;
  // Stops a running acquisition first; 17, still connected, when the reader
  // did not come back within kDisconnectWaits bounds.
  int Disconnect() override;
  std::string GetDisplayName() override;
  int DumpState(std::vector<std::string>& lines) override;
  int ReadSettings() override;
  int SendQuery(std::string& text) override;

  // --- Core.
  int GetMaxSamples() const { return m_SampleLimit[0]; }
  int GetMaxGain() const { return 13; }
  bool IsModelKX9() const;
  int GetSystemFlag40() const { return m_SystemFlag40; }
  int GetMeasurementMode() const { return m_MeasurementMode; }
  // The highest gain step the emulated instrument takes.
  static constexpr int kEmulatedGainMax = 10;
  int GetChannelGain(int channel) const;
  int SetChannelGain(int channel, int gain);
  int SetAnalogOutMode(int mode);

  // --- Acquisition settings.
  int SetSamplingRate(float rateKHz, float* actual);
  int SetTriggerSource(int source);
  int SetSamples(int n);
  int SetPreTriggerSamples(int n);
  int SetPostTriggerSamples(int n);
  int SetWavelengthAndSweepRate(float wavelengthNm, float sweepNmPerS);
  int SetGain(int channel, int gain);
  int GetGain(int channel, int* gain);
  int SetTrigSense(double angleDeg, double timeS);
  // The fibre heaters of a PER analyzer (index 0 or 1): whether one is
  // built in (variable 3.64.index, nonzero when present) and its drive
  // (3.65.index: 2 heating, 1 cooling, 0 off). 17 for another index.
  static constexpr int kHeaterPresentId = 64;
  static constexpr int kHeaterDriveId = 65;
  int GetHeaterAvailable(int index, int& available);
  int SetHeater(int index, int state);
  int SetMeasurementMode(int mode);
  int SetAcquisitionActive(int mode);

  // --- Acquisition.
  int StartMeasurement(int ignored, int samples, int autoGain) override;
  int WaitForMeasurement() override;
  int StopAcquisition() override;
  int ReadMeasurement(int* done, int first, int count);
  int ReadStatusBlock(int* a, int* b, int* c) override;
  int ResetAcquisition();
  int ReadProcessedSOP(int p1, int p2, int p3, float* rows, int capacity);
  void WriteAcquisitionInfo(CMeasurementSOP& m);
  void StampMeasurementHeader() override;
  int MeasureReference(float wavelengthNm);
  int SendLambdaLog(const CLambdaLog& log, int toInstrument);
  int ReadLambdaLog() override;
  void ClearLambdaLog();
  // The instrument's raw receive buffer: the undecoded bytes that a
  // receiver test (or a reception that failed) left in it. Replaces the
  // driver's copy with them (request 6/51/0; an emulated instrument holds
  // none); on failure the copy is empty. GUI thread.
  int ReadRxRawData();
  const std::vector<uint8_t>& GetRxRawData() const { return m_RxRawData; }

  // --- Calibration data.
  void LoadUserCalibration(const char* fileName);
  void SetUserCalibration(const CCalibrationSet& set, int index);
  void ApplyCalibration(float* rows, int n);
  int LoadGainCalibration();
  double GetGainCalibrationValue(int gainIndex) const;
  int ReadGainVector(int channel, float out[4]);
  int ReadCalibrationMatrix(int channel, CNumMatrix& m);
  // `meanDopError`, when given, receives the mean over the acquired rows of
  // (DOP - 1)^2 after the correction.
  int CheckCalibration(int channel, float gains[4], double* meanDopError = nullptr);

  // --- Service.
  // Raise the int result code on failure.
  int LoadDebugMemory();
  int ReadCalDataHeader(CalDataHeader& header, std::vector<CalDataEntry>& entries);
  void ConvertDebugMemory(double wavelengthA, double wavelengthB);
  int GetCalEntry(float wavelength, CalDataEntry& out) const;
  void ConvertRawSample(uint16_t raw[4], const CalDataEntry& entry, CStokesVector& out) const;
  int ReadSystemValue14(float* value);
  int RunDarkOperation();

  // --- What the application's tick reads (travo::IPolarimeterTickDriver).
  // The logging mode, the synchronisation value and the status text are
  // set by the polarimeter device; the acquisition kind is the measurement
  // mode, the state the reader's, the trigger setting the auto-gain value
  // StartMeasurement passes on, the current measurement the result.
  int GetLoggingMode() const override { return m_LoggingMode; }
  void SetLoggingMode(int mode) { m_LoggingMode = mode; }
  int GetAcquisitionKind() const override { return m_MeasurementMode; }
  int GetAcquisitionState() const override { return m_State.load(); }
  int GetTriggerSetting() const override { return m_AutoGain; }
  float GetSynchronisation() const override { return m_Synchronisation; }
  void SetSynchronisation(float value) { m_Synchronisation = value; }
  int GetSampleCount() const override { return m_Samples; }
  float GetSampleRate() const override { return m_SamplingRate; }
  double GetProgressFraction() const override { return m_Progress; }
  std::string GetStatusText() const override { return m_StatusText; }
  void SetStatusText(const std::string& text) { m_StatusText = text; }
  // An emulated instrument answers the transmitter read-outs of group 1 as
  // a quiet instrument would: 25 degrees C on every temperature (1.21.i),
  // 0 dBm output power (1.23.0) and a status word without flags (1.28.0,
  // so no mode hop). It keeps every other variable written to it and
  // answers it back (0 for one never written: no error, no flags), and the
  // acquisition variables program the emulated acquisition as they program
  // the instrument's: 3.16.0 the samples, 3.1.0 the start wavelength, 3.2.0
  // the sweep rate. Outside emulation every call passes to the instrument.
  int CommonVariableGetFloat(int module, int variable, int index, float& value) override;
  int CommonVariableGetInt(int module, int variable, int index, int& value);
  int CommonVariableSetFloat(int module, int variable, int index, float value) override;
  int CommonVariableSetInt(int module, int variable, int index, int value);
  CPropertyList& GetMeasurementProperties() override { return m_Acquisition.GetProperties(); }
  CMeasurementGeneric* GetCurrentMeasurement() override { return &m_Result; }
  std::unique_ptr<CMeasurementGeneric> CopyCurrentMeasurement() override;

  // --- State for devices, applications and tests.
  int GetReadiness() const { return m_Readiness; }
  int GetState() const { return m_State.load(); }
  int GetLastResult() const { return m_LastResult.load(); }
  double GetProgress() const { return m_Progress; }
  double GetTransferRate() const { return m_TransferRate; }
  int GetTotalSamples() const { return m_TotalSamples; }
  int GetSamples() const { return m_Samples; }
  int GetPreTriggerSamples() const { return m_PreTriggerSamples; }
  int GetPostTriggerSamples() const { return m_PostTriggerSamples; }
  int GetSampleLimit(int i) const { return m_SampleLimit[i]; }
  int GetChannelCount() const { return m_ChannelCount; }
  int GetAutoGain() const { return m_AutoGain; }
  // The flag only: the next StartMeasurement passes it on.
  void SetAutoGain(int on) { m_AutoGain = on ? 1 : 0; }
  float GetSamplingRate() const { return m_SamplingRate; }
  int GetTriggerSource() const { return m_TriggerSource; }
  int GetProgrammedTrigger() const { return m_ProgrammedTrigger; }
  int GetPlatformTrigger() const { return m_PlatformTrigger; }
  float GetWavelength() const { return m_Wavelength; }
  float GetSweepRate() const { return m_SweepRate; }
  int GetOversampling() const { return m_Oversampling; }
  // The edge-lock (oversampling) value 3.6.0 as last written; the caller
  // writes the instrument's variable.
  void SetOversampling(int value) { m_Oversampling = value; }
  int GetGainSteps() const { return m_GainSteps; }
  int GetAnalogOutMode() const { return m_AnalogOutMode; }
  float GetSystemValue14() const { return m_SystemValue14; }
  void SetUseLambdaLog(int use) { m_UseLambdaLog = use; }
  int IsLambdaLogPending() const { return m_LambdaLogPending; }
  CMeasurementSOP& GetAcquisition() { return m_Acquisition; }
  CMeasurementSOP& GetResult() { return m_Result; }
  CMeasurementPMDMMME& GetPmdRecords() { return m_PmdRecords; }
  CLambdaLog& GetLambdaLog() { return m_LambdaLog; }
  // The sample dump file; the driver closes it on Disconnect and destruction.
  void SetSampleDump(std::FILE* file);
  int IsUserCalActive() const { return m_UserCalActive; }
  // Switches the loaded user calibration on or off for the next samples.
  void SetUserCalActive(int on) {
    std::lock_guard lock(m_Lock);
    m_UserCalActive = on ? 1 : 0;
  }
  CCalibrationSet& GetUserCal() { return m_UserCal; }
  const std::string& GetUserCalFile() const { return m_UserCalFile; }
  double* GetRefSOP1() { return m_RefSOP1; }
  double* GetRefSOP2() { return m_RefSOP2; }
  int& RefSOP1Type() { return m_RefSOP1Type; }
  int& RefSOP2Type() { return m_RefSOP2Type; }
  CCalibrationSet& GetRefSOPSet() { return m_RefSOPSet; }
  // The last result row and the reference in use, copied together under the
  // lock (the reader thread appends rows and applies the reference).
  struct ReferenceSnapshot {
    bool hasReading = false;
    CStokesVector lastReading;
    int mode = 0;
    bool hasMatrix = false;
    CCalibrationMatrix matrix;
  };
  ReferenceSnapshot GetReferenceSnapshot();
  // Replaces the reference matrix (when `matrix` is not null) and sets the
  // mode, under the lock.
  void SetReference(const CCalibrationMatrix* matrix, int mode);
  void SetRefSOPUse(int use) { m_RefSOPUse = use; }
  int GetRefSOPUse() const { return m_RefSOPUse; }
  const CFloatArray& GetGainCalibration() const { return m_GainCalibration; }
  // The preview table: one row per evaluated preview point, with its
  // selection flag, value (power) and wavelength (nm).
  struct PreviewRow {
    int select = 0;
    float value = 0.0f;
    float wavelength = 0.0f;
  };
  std::vector<PreviewRow>& GetPreviewTable() { return m_PreviewTable; }
  // Evaluates the samples of a completed preview acquisition (the sample
  // buffer) into the preview table: one row per sample with its power (S0)
  // and its wavelength on a sweep from `startNm` by `nmPerSample`; a row whose
  // power is not finite is not selected. Replaces the table; its row count.
  int EvaluatePreview(double startNm, double nmPerSample);
  std::vector<uint8_t>& GetDebugMemory() { return m_DebugMemory; }
  const std::vector<CalDataEntry>& GetCalDataEntries() const { return m_CalDataEntries; }
  CMeasurementSOP& GetDebugMeasurement() { return m_DebugMeasurement; }
  double GetTrigSenseAngle() const { return m_TrigSenseAngle; }
  double GetTrigSenseTime() const { return m_TrigSenseTime; }

 private:
  // Steps 1 to 3 of the common guard: 52, 73, or -1 to go on (the caller
  // takes its own emulation branch).
  int CheckReady();
  // The bound of every wait for m_IdleEvent: the channel timeout + 1 s, as
  // the channel had it at the connect (asking the library while the reader
  // is in an exchange would wait for the transport).
  uint32_t IdleWaitMs() const { return m_IdleWaitMs; }
  // Waits for m_IdleEvent within the bound; false when it ran out.
  bool WaitForIdle();
  // Asks a running acquisition to stop and waits for the reader (bounded);
  // a result not yet handed out is dropped. 0, or 17 when the reader did not
  // come back in time.
  int StopReader();
  // Waits, 1 ms at a time, while an acquisition is armed, at most as long as
  // a wait for the reader; false when it is still armed then.
  bool WaitWhileArmed();
  // One request of this class in the common guard (52, 73, emulation: 0
  // without traffic, OpenLink, m_Lock then the datagram lock).
  int PolRequest(int command, int module, const std::vector<uint8_t>& payload,
                 const std::function<void(const Reply&)>& readReply = {}, int fixedPart = 0);
  // Reader thread.
  void ReaderLoop(travo::WorkerThread& self);
  // Both return true when the quit event was seen.
  bool TriggerWait(bool& proceed);
  bool ReadPhase();
  // Ends the pass with result r: the state goes idle first, so a caller that
  // sees the result also sees the acquisition over.
  void EndPass(int r);
  // Emulation: the simulated spiral into m_Acquisition (and, in continuous
  // mode, the ring).
  int EmulateRead(int* done, int first, int count);
  // Continuous mode: appends `n` rows of the newest block to the ring of the
  // newest samples in m_Result (m_RingLength rows) and to the sample dump.
  // The instrument's reads and the emulated ones both come here; the block
  // itself stays in m_Acquisition. Both get the header of this read (see
  // WriteContinuousHeader). 13 when the ring cannot grow.
  int AppendToRing(const float* rows, int n);
  // The header of a continuous read: no time axis and no wavelength log, every
  // row at the wavelength set now (m_Wavelength, step 0). The block also gets
  // the acquisition settings of WriteAcquisitionInfo, so that nothing of an
  // earlier single acquisition stays with rows it did not read.
  void WriteContinuousHeader(CMeasurementSOP& m, bool settings);
  // Storing a sample reply by mode (m_Lock held).
  int StoreRows(int* done, int first, int count, const uint8_t* data, int length, int wordsPerSample);
  // Analog outputs of the last row of a finished acquisition.
  void UpdateAnalogOutputs();
  // Appends one row to the sample dump.
  void DumpRow(const float row[4]);
  // Whether the driver waits for the platform trigger on this instrument.
  bool UsesPlatformTrigger() const;

  // --- Members.
  int m_Readiness = 10;
  int m_UseLambdaLog = 0;
  CMeasurementSOP m_Acquisition;
  CMeasurementSOP m_Result;
  CMeasurementPMDMMME m_PmdRecords;
  std::FILE* m_SampleDump = nullptr;
  // The mode the emulated acquisition was switched on in (0 off); the reader
  // thread reads and clears it.
  std::atomic<int> m_EmulationArmed{0};
  // When the emulated acquisition was switched on (travo::Clock(), ms).
  std::atomic<uint64_t> m_EmulationArmedAtMs{0};
  int m_EmulationPhase = 0;
  // The emulated instrument's variables, by (module, variable, index); a
  // value is kept as written, with whether it was a float.
  struct EmulatedVariable {
    double value = 0.0;
    bool isFloat = false;
  };
  std::map<std::array<int, 3>, EmulatedVariable> m_EmulatedVariables;
  // Stores a write to the emulated instrument and applies the acquisition
  // variables; false for a call that goes to a real instrument.
  bool EmulatedVariableSet(int module, int variable, int index, double value, bool isFloat);
  bool EmulatedVariableGet(int module, int variable, int index, double& value);
  // Gives a finished emulated sweep acquisition the wavelength log of the
  // programmed sweep (start 3.1, rate 3.2, the sampling rate).
  void EmulatedSweepLog();
  int m_SampleLimit[3] = {0, 0, 0};
  int m_ChannelCount = 1;
  // Set on the GUI thread, read by the reader thread's acquisition.
  std::atomic<int> m_Samples{256};
  int m_PreTriggerSamples = 256;
  int m_PostTriggerSamples = 256;
  int m_AutoGain = 1;
  float m_SamplingRate = 10.0f;
  int m_TriggerSource = 0;
  float m_Wavelength = 1550.0f;
  float m_SweepRate = 0.0f;
  int m_Oversampling = 0;
  int m_RingLength = 5000;
  int m_ProgrammedTrigger = -1;
  int m_GainSteps = 0;
  int m_SystemFlag40 = 0;
  int m_UserCalActive = 0;
  CCalibrationSet m_UserCal;
  std::string m_UserCalFile;
  double m_RefSOP1[4] = {0, 0, 0, 0};
  double m_RefSOP2[4] = {0, 0, 0, 0};
  int m_RefSOP1Type = 0;
  int m_RefSOP2Type = 0;
  CCalibrationSet m_RefSOPSet;
  int m_RefSOPUse = 0;
  int m_AnalogOutMode = 0;
  // Written by the reader thread, read by the GUI thread at any time.
  std::atomic<double> m_Progress{0};
  std::atomic<int> m_TotalSamples{0};
  int m_LastReplyBytes = 0;
  std::atomic<double> m_TransferRate{0};
  float m_SystemValue14 = 0;
  double m_TrigSenseAngle = 3.0;
  double m_TrigSenseTime = 0.0;
  int m_PlatformTrigger = 0;
  int m_MeasurementMode = 0;
  CLambdaLog m_LambdaLog;
  int m_LambdaLogPending = 0;
  std::atomic<int> m_State{kStateIdle};
  travo::Event m_StartEvent{false, false};
  travo::Event m_IdleEvent{true, true};
  travo::Event m_StopEvent{false, false};
  travo::Event m_QuitEvent{true, false};
  travo::WorkerThread m_ReaderThread;
  std::recursive_mutex m_Lock;
  CFloatArray m_GainCalibration;
  std::vector<PreviewRow> m_PreviewTable;
  std::vector<uint8_t> m_DebugMemory;
  std::vector<uint8_t> m_RxRawData;
  CalDataHeader m_CalDataHeader;
  std::vector<CalDataEntry> m_CalDataEntries;
  CMeasurementSOP m_DebugMeasurement;
  std::atomic<int> m_LastResult{-2};
  int m_ChannelGain[4] = {-1, -1, -1, -1};
  uint32_t m_IdleWaitMs = 11000;
  // Set by the polarimeter device, read by the application's tick.
  int m_LoggingMode = 0;
  float m_Synchronisation = 0.0f;
  std::string m_StatusText;
};
