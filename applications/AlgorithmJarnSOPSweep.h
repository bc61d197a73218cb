// CAlgorithmJarnSOPSweep: the transmitter-calibration SOP sweep ("Jarn
// Vantry Tx Cal/SOP Sweep", key word "JarnSweep").
//
// The polarimeter is the receiver of a transmitter module under test: the
// module's own laser sweeps, and the polarimeter records the Stokes trace or,
// for a receiver test, the raw receive data. After a sweep the application
// reads the transmitter's serial number, output power, temperatures and
// mode-hop flag from the instrument, checks the wavelength log for mode hops,
// and on request turns the record into a calibration file through the numeric
// engine (MakeCalFile, scripts in the program's "Matlab" folder).
//
// It stands on the swept machinery of CAlgorithmPMDAdvanced (buttons,
// sequencing, sweep set-up) and replaces the start, the poll, the capture and
// the power rescaling after a preview. The sweep's files and the poll live in
// AlgorithmJarnSOPSweep.cpp, the calibration in AlgorithmJarnSOPSweepCal.cpp.
//
// Everything runs on the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "AlgorithmPMDAdvanced.h"
#include "MeasurementSOP.h"
#include "PoincareSource.h"

class CAlgorithmJarnSOPSweep : public CAlgorithmPMDAdvanced, public travo::IPoincareSource {
  DECLARE_DYNCREATE(CAlgorithmJarnSOPSweep)

 public:
  static constexpr const char* kCatalogueName = "Jarn-SOP Measurement (Tx Calibration)";
  static constexpr const char* kDisplayName = "Jarn Vantry Tx Cal/SOP Sweep";
  static constexpr const char* kKeyWord = "JarnSweep";

  // Polarimeter acquisition word 1.8.0: a receiver test, and the Ravine
  // sweep (the application-wide option "Options"/"UseRavineSweep").
  static constexpr int kAcquisitionRxTest = 0x2000;
  static constexpr int kAcquisitionRavine = 0x4000;
  // One sample of the raw receive buffer: 8 bytes, its power a signed
  // little-endian 16-bit value at byte 4.
  static constexpr size_t kRawSampleBytes = 8;
  static constexpr size_t kRawPowerOffset = 4;
  // The polarimeter's time-out while the poll waits for the record (ms).
  static constexpr int kWaitTimeoutMs = 32000;
  // Least time between two state refreshes of the poll (travo::Clock(), ms).
  static constexpr int kUpdateIntervalMs = 500;
  // Sampling rate of the run (kHz).
  static constexpr float kSamplingRateKHz = 100.8f;
  // Bit of instrument variable 1.28.0: the transmitter saw a mode hop.
  static constexpr int kModeHopBit = 0x20000;
  // The reference DGD of the calibration (settings "Vantry"/"RefDGD2").
  static constexpr double kDefaultRefDGD = 0.00015;

  CAlgorithmJarnSOPSweep();
  ~CAlgorithmJarnSOPSweep() override;

  // The catalogue creator: constructs one and adds it to the application's
  // device list, which owns it from then on.
  static CDeviceGeneric* Create();

  // The raw receive buffer as a record: one row per whole sample, S0 the
  // sample's power, S1 to S3 zero; a trailing part sample is dropped. The
  // record's rows are replaced; 0, or 13 when the rows cannot be had.
  static int RawRxToRecord(const uint8_t* bytes, size_t length, CMeasurementSOP& record);

  // The tab of what the last Rx test received.
  static constexpr const char* kRxPlotName = "Rx Data";

  // ---- Overrides of CDeviceGeneric.
  // The sweep record for every plot index; after an Rx test, -1 is the
  // test's record.
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  // What a view draws: the Rx test's record in its tab, else as above.
  CMeasurementGeneric* GetMeasurementForView(int plot, std::unique_ptr<CMeasurementGeneric>& copy) override;
  // ---- travo::IPoincareSource: the sphere shows the sweep record (the one
  // every plot shows); without it the Poincare tab stayed empty at P=0.
  CStokesWndOptions* GetSphereOptions() override { return nullptr; }
  CMeasurementGeneric* GetSphereRecord(int which) override { return which == 0 ? &m_SOPData : nullptr; }
  void ClearSphereDisplayFlags() override {}
  // Commands (its table, after the family's): "RxTestStart" and
  // "MakeCalFile" answer 0.
  std::string GetDriverIcon() override;
  std::string GetDriverDescription() override;
  // The family's activation; with a polarimeter bound the largest sample
  // count is read from its driver, which re-reads its settings. The run's
  // sampling rate is 100.8 kHz with the polarimeter's own controller.
  int Activate() override;
  // With a polarimeter driver bound, takes its detector gain (3.17) as the
  // current gain; 0.
  int UpdateState() override;

  // ---- Overrides of the family's operations.
  // A normal sweep: the receiver test ends, the gain mask follows the
  // current gain, 1.8.0 is 0 or the Ravine word. The start's result; 85
  // while a sweep is under way (nothing changes).
  int MeasurementStart() override;
  // Trims the log, sets the gain mask when the gain is fixed, runs the
  // family's start and then asks the polarimeter for the largest sample
  // count. The family's result.
  int MeasurementStartSub(int state, int argument) override;
  // Drops a complete record the poll has not taken yet; the family's stop.
  int MeasurementStop(int clearPlan) override;
  // No clipping: the sweep runs from the desired start to the desired stop
  // with the largest sample count and the wavelength log on; 0.
  int ValidateWavelengthRange() override;
  // No lead-in before the start.
  double GetStartLeadIn() override;
  // Saves the sweep record as a tvb file, or in a receiver test the raw
  // receive buffer unchanged; asks for the name when none is given.
  void SaveRawData(const std::string* file) override;
  // Loads a tvb file into the sweep record; the receiver test ends.
  void LoadRawData() override;
  // One poll: starts the measurement when the polarimeter waits, follows
  // it, handles a receive failure, and takes a complete record. 0, or the
  // error the polarimeter's start raised (also shown as the status).
  int PollAcquisition() override;
  // After a preview: the sweep record takes the polarimeter's last record,
  // and a largest S0 below 0.6 times "LastGainMaxPower" scales the next
  // sweep's power to 0.73 of it. A record without a positive S0 leaves the
  // scale. 0, or 74 without a polarimeter.
  int ApplyPreviewResult() override;

  // ---- The operations this class adds, in their fixed order.
  // A receiver test: 1.8.0 is the Rx-test word (with the Ravine word), and
  // the records are raw receive data until a normal start. The start's
  // result; 85 while a sweep is under way (nothing changes).
  virtual int StartRxTest();
  // The calibration through the numeric engine (AlgorithmJarnSOPSweepCal.cpp).
  // 0; 17 when the site's calibration script is not installed (the user is
  // told, and the record stays in the calibration folder); else the save's
  // error.
  virtual int MakeCalFile();
  // The sweep record takes the polarimeter's record and the sweep's keys.
  virtual void CaptureSweepData();
  // The sweep's limits and rate from the record's wavelength log, and the
  // mode-hop warnings.
  virtual void CheckSweepResult();

  // ---- Read access for the bars and tests.
  CMeasurementSOP& GetSweepRecord() { return m_SOPData; }
  // What the last Rx test received: one row per sample, S0 its power.
  CMeasurementSOP& GetRxRecord() { return m_RxRecord; }
  // The index of the Rx tab; -1 without it.
  int RxPlotIndex();
  int IsRxTest() const { return m_bRxTest; }
  int IsRecordComplete() const { return m_bRecordComplete; }
  int GetGainMask() const { return m_nGainMask; }
  int GetMaxSampleCount() const { return m_nMaxSamples; }
  // The private folder MakeCalFile works in (ends in "/"); empty when the
  // user's runtime folder cannot be had.
  static std::string CalibrationFolder();

 protected:
  // 1.8.0 for a start: the receiver-test word when asked, the Ravine word
  // when the option is on.
  void WriteAcquisitionWord(bool rxTest);
  // The start shared by MeasurementStart and StartRxTest.
  int StartAction(bool rxTest);
  // The poll of a record not yet complete.
  int PollUntilComplete();
  // A receive failure: raw data on request, else the run stops.
  void OnReceiveFailure(int code);
  // Fetches the receiver's raw data for a receiver test's record; the
  // record is complete.
  void LoadRxRawData();
  // A complete record as raw receive data (none received keeps the record
  // shown and says so), or as a Stokes sweep.
  void TakeRawRecord();
  void TakeSweepRecord();
  // Without a log of the instrument's own, the laser that swept hands its
  // log to the polarimeter's record. False while the laser still sweeps
  // (its log is not there yet): the record waits for the next poll.
  bool TakeLaserLambdaLog(CVelkDriverPolarimeter& polarimeter);
  // Says when the record ends well before the sweep's stop.
  void ReportShortRecord();
  // The transmitter's values from the instrument into the record.
  void ReadTransmitterValues();

  // ---- Members, in their fixed order.
  int m_nSequenceLength = 6;
  int m_bRxTest = 0;
  double m_ModeHopTolerance = 4.0;
  CMeasurementSOP m_SOPData;  // the sweep's record, the application's only measurement
  int m_nMaxSamples = 0;      // the polarimeter's largest sample count, read at activation
  int m_nGainMask = 0;
  int m_bRecordComplete = 0;
  CMeasurementSOP m_RxRecord;  // the last Rx test's samples, shown apart from the sweep
  friend struct travo::CommandWordsRegistration<CAlgorithmJarnSOPSweep>;
  static const travo::CommandWordTable<CAlgorithmJarnSOPSweep>& Commands();
};
