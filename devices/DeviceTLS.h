// CDeviceTLS: the device of a tunable laser source.
//
// It creates one of four laser-source drivers by its type (the device's
// Type: 0 the 816xx module, 1 the transmitter emulator, 2 the 8168, 3 the
// script driver of its command file) and adds the sweep that measurement
// applications program and start through it (with a repeat count), a slow
// wavelength stepping, the wavelength log ("LLog") of the last sweep with its
// mode-hop check, and the device events by which the polarimeter follows the
// laser: 64 and 4 when sweep settings change, 128 when a log was evaluated,
// 256 at each step.
//
// Applications reach the laser itself through GetTLSDriver. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DeviceNonKestrelon.h"
#include "FloatArray.h"
#include "LambdaLog.h"
#include "LaserSweepDevice.h"
#include "TickDevices.h"

class CDriverTLSGeneric;

namespace travo {
class IBarHolder;
}

class CDeviceTLS : public CDeviceNonKestrelon, public travo::ILaserTickDevice, public travo::ILaserSweepDevice {
  DECLARE_DYNCREATE(CDeviceTLS)

 public:
  // Device events.
  enum : uint32_t {
    kEventSettings = 4,
    kEventSweepSettings = 64,
    kEventLogEvaluated = 128,
    kEventStep = 256,
  };
  static constexpr uint32_t kDefaultStepIntervalMs = 3000;
  static constexpr double kDefaultStepSize = 0.05;  // nm
  // The bar's class name and title.
  static constexpr const char* kBarClass = "CTLSSettingsBar";
  static constexpr const char* kBarTitle = "TLS";
  // The output ports of the properties dialog.
  static constexpr const char* kOutputPorts =
      "High Power|Low SSE|High Power (Slave: Low SSE)|Low SSE (Slave: High Power)";

  CDeviceTLS();
  CDeviceTLS(int type, const std::string& commandFile);
  ~CDeviceTLS() override;

  // The first active laser-source device of the application's list, or null.
  static CDeviceTLS* GetActiveTLS();

  // ---- Overrides.
  int SetIdentity(const std::string& descriptor, const std::string& idn, const std::string& subIdn) override;
  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  int CreateBars(void* parentFrame) override;
  // The one bar, whatever the index (null before CreateBars).
  travo::IDeviceBar* GetBar(int bar) override;
  // Acts for 0, -1 and -2; refreshes the bar when shown. -1 without a bar.
  int ShowBar(int bar, int show) override;
  void NotifyBars(int what, int hint, int value) override;
  int CreateDriver() override;
  bool UsesDriver() override;
  int Identify(int* error) override;
  int Activate() override;
  int Deactivate() override;
  bool MatchesDescriptor(const std::string& descriptor) override;
  bool HasPropertiesDialog() override;
  int ShowPropertiesDialog() override;
  int LoadSettings() override;
  int SaveSettings() override;
  void PeriodicUpdate() override;

  // ---- Operations this class adds, in their fixed order.
  // Stores the sweep; sweeps done 0, log not loaded. 0.
  virtual int SetSweep(double startNm, double stopNm, double rateNmPerS, int count);
  // Programs the driver with the stored sweep and starts it: 0; the driver's
  // error when arming or triggering fails (the sweep then does not count as
  // running and no event is sent).
  virtual int StartSweep();
  int StopSweep() override;  // travo::ILaserSweepDevice
  virtual int EvaluateLambdaLog();

  // travo::ILaserTickDevice: a sweep runs and the driver's sweep is armed.
  bool HoldsSynchronisedAcquisition() override;

  // ---- For the bar, the polarimeter and the applications.
  CDriverTLSGeneric* GetTLSDriver();
  // One sweep as the laser is to run it.
  struct SweepPlan {
    double start = 0.0;     // nm
    double stop = 0.0;      // nm
    double speed = 0.0;     // nm/s
    double powerDbm = 0.0;  // not finite (a power of 0 mW or less): the laser keeps its own
    int useLambdaLog = 0;
  };
  // Every sweep a device or an application starts is programmed here: the
  // laser's active sweep with the plan written over it becomes its
  // requested sweep, with the output port the user chose kept and the
  // output on, and is applied (ActivateSweep(1, markDirty)). 0, -1 without a
  // driver, or the driver's error. Nothing waits for the laser here.
  int ProgramSweep(const SweepPlan& plan, int markDirty = 0);
  // Stepping on or off: 0 when it changed (the bar is told 64 and 4), 17
  // when it already was so.
  int SetStepping(int on);
  int GetStepping() const { return m_bStepping; }
  uint32_t GetStepInterval() const { return m_StepIntervalMs; }
  void SetStepInterval(uint32_t ms) { m_StepIntervalMs = ms; }
  void SetStepSize(double nm) { m_dStepSize = nm; }
  int IsSweepRunning() const { return m_bSweepRunning; }
  // travo::ILaserSweepDevice.
  int GetUseLambdaLog() const override { return m_bUseLambdaLog; }
  void SetUseLambdaLog(int on) override { m_bUseLambdaLog = on ? 1 : 0; }
  double GetWavelengthOffset() const { return m_dWavelengthOffset; }
  const CLambdaLog& GetLambdaLog() const { return m_LambdaLog; }
  int IsLambdaLogLoaded() const { return m_bLogLoaded; }
  // A fetched log (the laser's own, the polarimeter's trigger times, a log
  // fetched during an application's poll) becomes the device's log, counts
  // as loaded and is evaluated at once; the evaluation's result.
  int TakeLambdaLog(const CLambdaLog& log) {
    m_LambdaLog = log;
    m_bLogLoaded = 1;
    return EvaluateLambdaLog();
  }
  // Forgets that a log was loaded (a new sweep starts); the log is kept.
  void ClearLambdaLogLoaded() { m_bLogLoaded = 0; }
  const CFloatArray& GetModeHops() const { return m_ModeHops; }
  void ClearModeHops();
  double GetSweepStart() const { return m_dSweepStart; }
  double GetSweepStop() const { return m_dSweepStop; }
  double GetSweepRate() const { return m_dSweepRate; }
  int GetSweepCount() const { return m_nSweepCount; }
  int GetSweepsDone() const { return m_nSweepsDone; }
  // The optical output port (0 to 3), kept in the driver's sweep request.
  int GetOutputPort();
  void SetOutputPort(int port);
  // The driver's property file: common data folder + settings section with
  // every "\" made "_" + "Prop.cfg".
  std::string GetDriverSettingsFile();
  // Kept for the bar and the applications: a flag, a double and an integer.
  int m_bContinuousLogging = 0;
  double m_dSpareValue = 0.01;
  int m_nSpareCount = 7900;

 protected:
  // Tells the bar of events 64 and 4.
  void NotifySweepChange();
  void Broadcast(uint32_t mask);

  int64_t m_LastSettingsGeneration = -1;
  int m_bStepping = 0;
  uint32_t m_StepIntervalMs = kDefaultStepIntervalMs;
  double m_dStepSize = kDefaultStepSize;
  uint32_t m_LastStepTick = 0;
  int m_bSweepRunning = 0;
  int m_bUseLambdaLog = 1;
  double m_dWavelengthOffset = 0.0;
  CLambdaLog m_LambdaLog;
  int m_bLogLoaded = 0;
  CFloatArray m_ModeHops;
  double m_dSweepStart = 0.0;
  double m_dSweepStop = 0.0;
  double m_dSweepRate = 0.0;
  int m_nSweepCount = 0;
  int m_nSweepsDone = 0;
  std::unique_ptr<travo::IBarHolder> m_pBar;
};
