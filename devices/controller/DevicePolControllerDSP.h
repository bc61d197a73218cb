// CDevicePolControllerDSP: the device of the maker's DSP polarization
// controllers, Velk instruments reached through the driver library.
//
// On top of the controller base (SOP table, target and current SOP, the
// common properties and commands) it offers:
// - the sequence and scrambling settings as named properties ("Flags",
//   "SeqLength", "Synchronization", "TimeBase", "Prescaler", "HoldOff",
//   "RepetitionRate") and the uploads "Sequence", "VoltageSequence" and
//   "DriftComp", plus the command "Randomize";
// - the SOP and DOP stabilizer of the models that have one, reading the
//   current SOP from the controller's own detector or from the polarimeter
//   device of the same instrument, which the device borrows (locks and
//   activates) while the SOP-table bar is shown;
// - five bars: sequence settings, sliders, SOP table / stabilizer,
//   scrambling and debug (ControllerBars.h);
// - a firmware question on activation, the firmware dialog, the driver's
//   property sheet with the controller page, the sequence adjustment with the
//   borrowed polarimeter, and a text log of DOP values.
//
// What the controller base's slots mean here: StartScrambling and
// StopScrambling start and stop scrambling (driver modes 8 and 0);
// SetSequenceRate/GetSequenceRate set and read the repetition rate;
// HasCapabilityA..D, HasSOPReadout and HasSOPReadoutOption are the model's
// extended pages, internal source, power source, analog source, SOP
// stabilizer and DOP stabilizer; SetStabilize/GetStabilize start the
// stabilizer and tell whether it runs; UpdateAndLogSOP reads the SOP and logs
// its DOP; UpdateCurrentSOP reads the SOP into the trace;
// ControllerOperationF syncs the borrowed polarimeter's sampling rate to the
// controller; ShowControllerProperties opens the sheet at the controller page.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DevicePolControllerGeneric.h"
#include "SequenceFinder.h"
#include "StokesVector.h"

class CDriverPolControllerDSP;

namespace travo {
class IBarHolder;
}  // namespace travo

class CDevicePolControllerDSP : public CDevicePolControllerGeneric {
  DECLARE_DYNCREATE(CDevicePolControllerDSP)

 public:
  // Status codes beyond the base's.
  enum : int {
    kWrongShape = 13,         // a table of the wrong shape, a value out of range
    kNoPolarimeter = 66,      // no borrowed, active polarimeter
    kRestartInstrument = 89,  // the instrument must be restarted after a firmware update
  };
  // Bars, by index.
  enum : int { kBarSettings = 0, kBarSlider = 1, kBarScramble = 2, kBarSOPTable = 3, kBarDebug = 4 };
  // Status word 2.15.0 bits.
  static constexpr int kStatusInternalTrigger = 0x2;
  static constexpr int kStatusStabilizerRunning = 0x20;
  static constexpr int kStatusStabilizeInternal = 0x80;
  static constexpr int kStatusReadSOP = 0x100;
  static constexpr int kStatusTargetChanged = 0x200;
  static constexpr int kStatusTargetApply = 0x800;
  static constexpr int kStatusDOPMode = 0x4000;
  // Rows the trace keeps while the DOP is stabilized with the controller's
  // own detector.
  static constexpr int kDopTraceRows = 40;

  CDevicePolControllerDSP();
  ~CDevicePolControllerDSP() override;

  // Allocates a device and adds it to the application's device list.
  static CDevicePolControllerDSP* Create();

  // The driver as a DSP controller driver; null for another class.
  CDriverPolControllerDSP* GetDSPDriver();

  // ---- Overrides of CDeviceGeneric.
  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  int CreateBars(void* parentFrame) override;
  travo::IDeviceBar* GetBar(int bar) override;
  int ShowBar(int bar, int show) override;
  // The counted bars and the debug bar (kBarDebug), which the count leaves
  // out.
  bool NamesBar(int bar) override;
  void NotifyBars(int what, int hint, int value) override;
  // Commands (its table, after the controller base's): "Randomize".
  int GetProperty(const std::string& name, std::string& reply) override;
  int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args) override;
  int Activate() override;
  int Deactivate() override;
  bool MatchesDescriptor(const std::string& descriptor) override;
  bool CanResetToFactory() override;
  int UpdateFirmware(int mode, int* updateMade, int* restartNeeded, const char* file) override;
  bool HasPropertiesDialog() override;
  int ShowPropertiesDialog() override;
  int LoadSettings() override;
  int SaveSettings() override;
  void PeriodicUpdate() override;
  bool CheckModel(const std::string& model) override;
  int OnTimer(std::uintptr_t sender) override;

  // ---- Overrides of the controller base (see the header comment).
  int StartScrambling() override;
  int StopScrambling() override;
  int SetPrescaler(int value) override;
  int SetSequenceRate(double rateKHz, int timeBase) override;
  double GetSequenceRate() override;
  bool HasCapabilityA() override;
  bool HasCapabilityB() override;
  bool HasCapabilityC() override;
  bool HasCapabilityD() override;
  bool HasSOPReadout() override;
  bool HasSOPReadoutOption() override;
  int SetStabilize(int on) override;
  int GetStabilize(int query) override;
  int UpdateAndLogSOP() override;
  int UpdateCurrentSOP() override;
  int GoToSOPTableEntry(int row) override;
  int SetTargetSOP(float s0, float s1, float s2, float s3) override;
  int SetWavelength(double nm) override;
  int GetWavelength(double* nm) override;
  int AdjustSequence() override;
  int ControllerOperationF() override;
  int ShowControllerProperties() override;

  // ---- Operations this class adds, in their fixed order.
  // The visible settings and scramble bars send their fields.
  virtual int ApplyBarSettings();
  virtual int SetConfig(int flags);

  // ---- Model capabilities by name (what the slots above answer).
  bool HasExtendedPages();
  bool HasInternalSource();
  bool HasPowerSource();
  bool HasAnalogSource();
  bool HasSOPStabilizer();
  bool HasDOPStabilizer();

  // ---- Non-virtual operations.
  // Reads the SOP (UpdateCurrentSOP), gives the newest trace row and writes
  // its DOP to the DOP log when it is open. The read's status.
  using CDevicePolControllerGeneric::GetCurrentSOP;
  int GetCurrentSOP(CStokesVector* sop);
  // The trigger sources the model offers ("SOP" or "Internal", "Power (S0)"
  // or "Analog In", "DOP") and the current one: 1 internal trigger, 2 DOP
  // mode, else 0. The status-word read's status.
  int GetTriggerSources(int* mode, std::vector<std::string>& names);
  // Unlocks and deactivates the borrowed polarimeter when it is locked; the
  // device forgets it in every case.
  void ReleasePolarimeter();
  CDeviceGeneric* GetBorrowedPolarimeter() const { return m_pPolarimeter; }
  // The DOP log: the path (initially "*.log") is set before opening.
  const std::string& GetLogFilePath() const { return m_LogFilePath; }
  void SetLogFilePath(const std::string& path) { m_LogFilePath = path; }
  // 0, or 79 when the file cannot be opened.
  int OpenLogFile();
  void CloseLogFile();
  bool IsFileLogging() const { return m_pLogFile != nullptr; }
  // A target that the next tick sends (SetTargetSOP) instead of reading the
  // SOP.
  void SetPendingTargetSOP(const CStokesVector& target);
  bool IsTargetPending() const { return m_bTargetPending != 0; }
  // The stabilizer's external-polarimeter mode.
  int GetExternalPolarimeter() const { return m_bExternalPolarimeter; }
  void SetExternalPolarimeter(int on) { m_bExternalPolarimeter = on ? 1 : 0; }
  // Rows the trace keeps (0: only the newest sample).
  int GetTraceLimit() const { return m_nTraceLimit; }
  // The sequences the last successful adjustment stored; one series for the
  // whole process, kept between runs.
  static const travo::StoredSequence& GetAdjustedSequences();

 private:
  friend struct travo::CommandWordsRegistration<CDevicePolControllerDSP>;
  static const travo::CommandWordTable<CDevicePolControllerDSP>& Commands();
  // The stabilizer's name for the SOP-table bar.
  std::string StabilizerBarName();
  // Whether the model code begins with `family`.
  bool ModelIs(const char* family, bool exact);
  // The holder of a bar index (null when there is none).
  travo::IBarHolder* Holder(int bar);
  bool IsShown(const std::unique_ptr<travo::IBarHolder>& holder) const;
  void CreateBar(std::unique_ptr<travo::IBarHolder>& holder, const char* barClass, const char* title);
  // Shows or hides one bar; refreshes it when shown.
  void ShowOne(const std::unique_ptr<travo::IBarHolder>& holder, bool show);
  // Borrows the first polarimeter device of this instrument (SOP-table bar).
  void BorrowPolarimeter();
  // The borrowed polarimeter when it is active, else null.
  CDeviceGeneric* ActivePolarimeter();
  // Appends a sample to the trace within the trace limit.
  void AppendToTrace(const CStokesVector& sample);
  // Copies the polarimeter's current measurement into the trace without the
  // rows the controller runs ahead.
  void CopyPolarimeterTrace();
  // Reads and writes the status word 2.15.0.
  int ReadStatusWord(int& word);
  int WriteStatusWord(int word);
  // The own properties.
  int SetOwnProperty(const std::string& name, const std::string& value, bool& notify);
  int UploadSequence(const std::string& path, bool voltages);
  // The firmware question before the base activation; 0 to go on, 89.
  int AskForFirmware();
  int RunPropertySheet(bool startAtControllerPage);

  // Members, in their fixed order.
  std::unique_ptr<travo::IBarHolder> m_pSettingsBar;
  std::unique_ptr<travo::IBarHolder> m_pSliderBar;
  std::unique_ptr<travo::IBarHolder> m_pDebugBar;
  std::unique_ptr<travo::IBarHolder> m_pSOPTableBar;
  std::unique_ptr<travo::IBarHolder> m_pScrambleBar;
  CDeviceGeneric* m_pPolarimeter = nullptr;
  int m_bStabilizerRunning = 0;
  int m_bFirmwareDeclined = 0;
  std::FILE* m_pLogFile = nullptr;
  std::string m_LogFilePath = "*.log";
  uint32_t m_LogStartTick = 0;
  travo::CSequenceFinder* m_pRunningFinder = nullptr;
  // Kept here for the controller: the trace limit, the pending target, the
  // stabilizer's external-polarimeter mode and the USB id setting.
  int m_nTraceLimit = 0;
  CStokesVector m_PendingTarget;
  int m_bTargetPending = 0;
  int m_bExternalPolarimeter = 0;
  int m_nUSBID = 0;
};
