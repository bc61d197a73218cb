// CDevicePolarimeter: the device of a polarimeter instrument.
//
// It owns a CVelkDriverPolarimeter and offers the acquisition mode (Stop,
// Continuous, Oneshot, Trace), the acquisition settings as named properties
// and commands, five plots of the measured SOPs, up to three bars (settings,
// internal laser, debug), a data log that in Trace mode streams into a text
// file, the reference-SOP settings kept in the application's settings store,
// the internal (VCSEL) laser, and the coupling to the active laser source
// for sweeps and wavelength logs. The PER analyzer device derives from it.
//
// The application's tick drives the acquisitions through the driver's
// logging mode and travo::IPolarimeterTickDevice. GUI thread only, except
// that the driver's reader thread writes the Trace stream (the file is
// handed over through the driver, under its lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "TickDevices.h"

class CVelkDriverPolarimeter;
class CDeviceTLS;

namespace travo {
class IBarHolder;
}

class CDevicePolarimeter : public CDeviceGeneric, public travo::IPolarimeterTickDevice {
  DECLARE_DYNCREATE(CDevicePolarimeter)

 public:
  // Modes.
  enum : int { kModeStop = 0, kModeContinuous = 1, kModeOneshot = 2, kModeTrace = 3 };
  // Status codes beyond the base's.
  enum : int {
    kNoActiveTLS = 66,
    kFirmwareRefused = 89,
    kNoUsableReading = 1551,
  };
  // Trigger sources; 4, 7 and 8 use a pre-trigger.
  enum : int {
    kTriggerNone = 0,
    kTriggerTTLHigh = 2,
    kTriggerTTLLow = 3,
    kTriggerSOPChange = 4,
    kTriggerTTLHighPre = 7,
    kTriggerTTLLowPre = 8,
  };
  // Bars, in GetBar order after "Settings": "Laser" (with a laser), "Debug".
  static constexpr const char* kSettingsBarClass = "CPolarimeterSettingsBar";
  static constexpr const char* kLaserBarClass = "CPolarimeterVCSELBar";
  static constexpr const char* kDebugBarClass = "CPolarimeterDebugBar";
  // ReadSOPMeasurement: at most 16 reads after errors; while the instrument
  // is still acquiring, reads go on for the acquisition's own duration plus
  // this long (program clock), 10 ms apart.
  static constexpr int kReadErrorTries = 16;
  static constexpr uint32_t kReadPauseMs = 10;
  static constexpr uint32_t kBusyMarginMs = 5000;
  // The VCSEL drive: 0.5 x nominal current / this, at most 4095.
  static constexpr double kLaserCurrentPerStep = 0.0018404908;

  CDevicePolarimeter();
  ~CDevicePolarimeter() override;

  // Allocates a device, adds it to the application's list, ResetSettings.
  static CDevicePolarimeter* Create();
  // Trigger source names ("None", "TTLHigh", "TTLLow", "SOPChange",
  // "TTLHigh(Pre)", "TTLLow(Pre)"): the name of a code ("None" for others)
  // and the code of a name (without regard to case; -1 for a name not in
  // the list).
  static std::string TriggerSourceName(int code);
  static int TriggerSourceCode(const std::string& name);
  static bool IsPreTriggerSource(int code);
  static const char* ModeName(int mode);

  // ---- Overrides of CDeviceGeneric.
  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  int CreateBars(void* parentFrame) override;
  travo::IDeviceBar* GetBar(int bar) override;
  int ShowBar(int bar, int show) override;
  void NotifyBars(int what, int hint, int value) override;
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  CMeasurementGeneric* GetMeasurementForView(int plot, std::unique_ptr<CMeasurementGeneric>& copy) override;
  int GetDeviceCategory() override;
  // Commands (its table, 52 while inactive): the modes "Stop",
  // "Continuous", "Oneshot", "Trace"; "Trigger", "StartLogging",
  // "StopLogging", "StartEventTrigger", "StopEventTrigger".
  int GetProperty(const std::string& name, std::string& reply) override;
  int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args) override;
  bool UsesDriver() override;
  bool IsActive() override;
  int Activate() override;
  int Deactivate() override;
  bool MatchesDescriptor(const std::string& descriptor) override;
  bool CanResetToFactory() override;
  // `restartNeeded` reports a firmware update that did not complete.
  int UpdateFirmware(int mode, int* updateMade, int* restartNeeded, const char* file) override;
  int ResetToFactory() override;
  bool HasPropertiesDialog() override;
  int ShowPropertiesDialog() override;
  int LoadSettings() override;
  int SaveSettings() override;
  void OnDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) override;
  int StartLogging(int skipWizard) override;
  int StopLogging() override;
  bool OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu) override;
  // True when the driver accepts the model; never for "KX-2" (the PER
  // analyzer's).
  bool CheckModel(const std::string& model) override;
  bool IsBusy() override;
  // Only a data log: the live readings of an open polarimeter are no
  // measurement, and come back with its next activation.
  bool HasRunGoing() override;

  // ---- Operations this class adds, in their fixed order.
  // Programs the polarimeter for the active laser's sweep; 66 without one.
  virtual int ConfigureSweepFromTLS();
  // Moves the active laser's wavelength log into the polarimeter; 66
  // without an active laser.
  virtual int TransferLambdaLog(int argument);
  virtual bool HasLaser();
  virtual int GetLaser();
  // 64 without the laser switch or a driver. Safe from a worker thread while
  // the GUI reads GetLaser (the PER application's align worker switches the
  // light source).
  virtual int SetLaser(int on);

  // ---- travo::IPolarimeterTickDevice.
  // The mode: 2 (Oneshot) waits for the software trigger.
  int GetTriggerMode() override { return m_nMode; }
  int GetSoftTrigger() override { return m_bSoftTrigger; }
  int SetSoftTrigger(int flag) override;
  // The follow-TLS flag.
  int GetSynchronisation() override { return m_bFollowTLS; }
  // "DataLogInterval" (s).
  double GetSamplingInterval() override;

  // ---- Mode and reads.
  // Stores the mode, clears the software trigger; on a connected driver
  // stops the acquisition and programs the measurement mode (1 for
  // Continuous and Oneshot, 2 for Trace, 0 otherwise). 0.
  int SetMode(int mode);
  int GetMode() const { return m_nMode; }
  // One acquisition into `measurement` (may be null): 1540 is read again
  // 10 ms later until the bound, other errors switch the acquisition on and
  // read again, at most 16 times; then 1551.
  int ReadSOPMeasurement(CMeasurementGeneric* measurement);

  // ---- State for bars, applications and tests.
  CVelkDriverPolarimeter* GetPolarimeterDriver();
  int GetFollowTLS() const { return m_bFollowTLS; }
  void SetFollowTLS(int on) { m_bFollowTLS = on ? 1 : 0; }
  double GetTraceSensitivity() const { return m_dTraceSensitivity; }
  double GetLaserWavelength() const { return m_dLaserWavelength; }
  bool HasLaserSwitch() const { return m_bLaserSwitch != 0; }
  const std::string& GetStreamFilePath() const { return m_StreamFilePath; }
  // "RefSOPData" + serial number + ".pcal" in the common data folder.
  std::string GetRefSOPFileName();
  // Forgets the TLS sweep-running value seen by the last
  // ConfigureSweepFromTLS of any polarimeter (-1, as before the first).
  static void ResetLastSeenTLSSweepRunning();

 protected:
  friend struct travo::CommandWordsRegistration<CDevicePolarimeter>;
  static const travo::CommandWordTable<CDevicePolarimeter>& Commands();
  // A mode command: logging stops first (it says so), then the mode.
  int RunModeCommand(int mode);
  // The driver reads its settings when they are not valid.
  void EnsureSettingsRead();
  // Trigger source with the pre-trigger switch-over; the driver's result.
  int SwitchTriggerSource(int source);
  // Reads the VCSEL parts of the instrument's XML information.
  void ReadLaserParts();
  void CreateBar(std::unique_ptr<travo::IBarHolder>& holder, const char* barClass);
  // The bars that exist, in GetBar order.
  std::vector<travo::IBarHolder*> Bars();
  int StopStreaming();

  int m_nMode = kModeContinuous;
  int m_bSoftTrigger = 0;
  int m_bFollowTLS = 1;
  double m_dTraceSensitivity = 0.0;
  int m_bFirmwareWarningGiven = 0;
  int m_bHasLaser = 0;
  double m_dLaserWavelength = -1.0;
  double m_dLaserNominalCurrent = 10.0;
  int m_bLaserSwitch = 0;
  // Switched by the PER application's align worker, read by the GUI.
  std::atomic<int> m_bLaserOn{0};
  std::string m_StreamFilePath;
  // Settings the driver keeps no field for.
  int m_nUSBID = 0;
  std::string m_ExternalHeadSN;
  std::string m_PostCalDataFilename;
  std::unique_ptr<travo::IBarHolder> m_pSettingsBar;
  std::unique_ptr<travo::IBarHolder> m_pLaserBar;
  std::unique_ptr<travo::IBarHolder> m_pDebugBar;

 private:
  // The declared settings: "Get"/"Set" of their names and the bar's bound
  // fields reach them by their accessors alone (AddSetting), so their
  // setters are no one else's to call.
  // Clamped to 0..2, then the mode is applied again.
  void SetTraceSensitivity(double value);
  // The wavelength, sweep rate, automatic gain and gain the instrument
  // holds, registered by the constructor.
  void AddInstrumentSettings();
  // The instrument takes `asked` (the wavelength or the sweep rate): the
  // driver's answer; what it took instead is reported.
  int WriteWavelengthOrSweepRate(bool wavelength, double asked);
  int WriteAutoGain(int on);
  int WriteGain(int asked);
};
