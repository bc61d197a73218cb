// CAlgorithmScanningFilter: "Scanning Filter SOP", the SOP of light over
// optical frequency. The polarization controller's outputs drive a tunable
// filter with a falling and a rising ramp while the polarimeter samples at
// 100 kHz; each sample of a scan is one filter step of 212.5 MHz.
//
// On top of the Poincaré base it adds: the ramp table written into the
// controller at every start, a window of the trace cut around its power peak
// (window flag), six scans interleaved into one trace of six times the
// resolution (interleave flag), and a wavelength axis around the scan centre.
// The scan centre is the application's "Wavelength" (bar, "Set Wavelength",
// SetProperty all reach the same member, by its table line's accessor).
//
// The acquisition reads the newest block of the polarimeter once on each
// tick (and once more right after arming it): an acquisition in progress or
// no new block yet is asked again on the next tick, and only once that has
// gone on for kRetryLimitMs of travo::Clock() is it shown as the cycle's
// result. The flag-B pulse between interleaved scans is a deadline too: the
// next read waits on later ticks until the pulse has lasted kFlagPulseMs. So
// no tick holds the GUI thread for an instrument's time.
//
// GUI thread only; the periodic update drives everything.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AlgorithmPoincareBase.h"
#include "SettingDeclarations.h"

class CAlgorithmScanningFilter : public CAlgorithmPoincareBase {
  DECLARE_DYNCREATE(CAlgorithmScanningFilter)

 public:
  // The stored settings: per line its key, the default a missing key gives
  // and the member it is kept in, in the order the save writes them
  // (SettingDeclarations.h: LoadAll, SaveAll).
  static std::span<const travo::setting::Member<CAlgorithmScanningFilter>> StoredMembers();
  // The catalogue row's name; the application itself is named kName.
  static constexpr const char* kCatalogueName = "Scanning Filter Polarimeter";
  static constexpr const char* kName = "Scanning Filter SOP";
  static constexpr const char* kKeyWord = "ScanningFilterSOP";
  static constexpr const char* kBarClass = "CAlgorithmScanningFilterBar";

  // The waveform table: rows, and the largest drive value (also the fill).
  static constexpr int kTableRows = 16384;
  static constexpr int kDacMax = 4095;
  // Scans merged into one interleaved trace.
  static constexpr int kInterleaveScans = 6;
  // One scan: samples and sampling rate (kHz).
  static constexpr int kScanSamples = 3200;
  static constexpr float kScanRateKHz = 100.0f;
  // Optical frequency step of one sample (Hz), as the filter's drive has it.
  static constexpr float kFrequencyStepHz = 212500016.0f;
  // Re-reads and re-arms on successive ticks are shown as the cycle's
  // result after this long.
  static constexpr uint32_t kRetryLimitMs = 2000;
  // Length of the flag-B pulse that advances the filter between interleaved
  // scans.
  static constexpr uint32_t kFlagPulseMs = 100;
  // Setting defaults.
  static constexpr int kDefaultCenterIdx = 450;
  static constexpr int kDefaultBandwidth = 100;

  CAlgorithmScanningFilter();
  ~CAlgorithmScanningFilter() override;

  // Constructs one and adds it to the application's device list, which owns
  // it from then on.
  static CAlgorithmScanningFilter* Create();

  // ---- Overrides.
  // Commands: the application base's only ("IsBusy"); its scans follow one
  // another from the activation on, so the Poincaré base's start and stop
  // are withheld (100).
  // The base's activation; then the polarimeter's output trigger and
  // controller trigger sync off, scrambling on, and a first scan.
  int Activate() override;
  int LoadSettings() override;
  int SaveSettings() override;
  // CheckStartConditions(1).
  int StartAcquisition() override;
  // Prepares a scan, then the base's checks and start.
  int CheckStartConditions(int mode) override;
  // The polarimeter's rate; the controller's synchronisation and the ramp
  // table.
  int ConfigurePolController() override;
  // The base's, then the scan centre as "Wavelength0".
  int TakeAcquiredData() override;
  // The peak window (window flag) and the wavelength axis.
  int EvaluateAcquisition() override;
  int PollAcquisition() override;
  // Ends a flag-B pulse still going, then the base's stop.
  int StopAcquisition() override;

  // ---- Added operation: laser power 0, scrambling on, a new scan.
  virtual int RestartScan();
  // With the window flag set: the trace to the numeric engine, sound 3.
  void ResetDataSet();

  // ---- The parts of a scan, also for tests.
  // The ramp table: kTableRows rows of `columns` 16-bit cells (row-major),
  // every cell kDacMax, then from the top one falling ramp from RampMax
  // down to RampMin and one rising ramp back, each row one value in every
  // column. The limits are clamped to 0..kDacMax; limits given the wrong
  // way round are swapped (`swapped` tells). Never more than kTableRows
  // rows are written.
  static std::vector<int16_t> BuildRampTable(int rampMin, int rampMax, int columns, bool* swapped = nullptr);
  // Wavelength step of one sample (nm) at `centreNm`, in single precision.
  static float SampleStep(double centreNm);
  // Cuts `trace` to the window around its S0 peak searched within
  // `bandwidth` rows around `centre`; false (trace unchanged) when the
  // window would reach outside the trace or there is nothing to search.
  static bool CutPeakWindow(CMeasurementSOP& trace, int centre, int bandwidth);
  // Interleaves equal-length `scans` into `trace` (row i*k + j = row i of
  // scan j); false (trace unchanged) when they differ in length or there
  // are none.
  static bool InterleaveScans(const std::vector<std::unique_ptr<CMeasurementSOP>>& scans, CMeasurementSOP& trace);
  static int ClampDac(int value);

  // ---- Fields the bar reads and writes.
  int GetCenterIndex() const { return m_nCenterIdx; }
  void SetCenterIndex(int index) { m_nCenterIdx = index; }
  int GetBandwidth() const { return m_nBandwidth; }
  void SetBandwidth(int samples) { m_nBandwidth = samples; }
  int GetRampMin() const { return m_nRampMin; }
  void SetRampMin(int value) { m_nRampMin = ClampDac(value); }
  int GetRampMax() const { return m_nRampMax; }
  void SetRampMax(int value) { m_nRampMax = ClampDac(value); }
  // Window flag ("Use Center").
  int GetUseCenter() const { return m_nUseWindow; }
  void SetUseCenter(int on) { m_nUseWindow = on ? 1 : 0; }
  // Interleave flag ("Switch Inp. SOP").
  int GetSwitchInputSOP() const { return m_nInterleave; }
  void SetSwitchInputSOP(int on) { m_nInterleave = on ? 1 : 0; }

  // ---- State for bars and tests.
  int GetInterleaveCounter() const { return m_nInterleaveCounter; }
  int GetSeriesCount() const { return static_cast<int>(m_Series.size()); }

 protected:
  const char* BarClass() const override { return kBarClass; }

 private:
  // The polarimeter's newest block, read once (and once more after arming
  // it). The read's code, or a failed arm's. While it answers "in
  // progress" or "not started" for less than kRetryLimitMs since it first
  // did, `waiting` tells the caller to ask again on the next tick.
  int ReadNewestBlock(bool& armFailed, bool& waiting);
  // Lowers flag B once its pulse has lasted kFlagPulseMs; true while it
  // still goes on.
  bool FlagPulseGoesOn();
  // Lowers flag B at once when its pulse goes on.
  void EndFlagPulse();
  // One acquired scan taken, evaluated, interleaved and logged.
  void TakeScan();

  int m_nCenterIdx = 400;
  int m_nBandwidth = kDefaultBandwidth;
  int m_nUseWindow = 0;
  int m_nInterleave = 0;
  int m_nInterleaveCounter = 0;
  int m_nRampMin = 0;
  int m_nRampMax = kDacMax;
  double m_dSampleStep = 0.0;
  double m_dScanStart = 0.0;
  // Since when the polarimeter has answered "in progress" or "not started"
  // (travo::Clock() ms), and whether "Starting Measurement" was said since.
  bool m_bRetrying = false;
  uint32_t m_RetryStart = 0;
  bool m_bStartAnnounced = false;
  // A flag-B pulse going on and when it began.
  bool m_bFlagPulse = false;
  uint32_t m_FlagPulseStart = 0;
  // The scans of one interleaved trace (at most kInterleaveScans).
  std::vector<std::unique_ptr<CMeasurementSOP>> m_Series;
};
