// CAlgorithmPMDSteppedIOLON: the stepped PMD/PDL/Loss application for a
// broadband source behind a tunable ASE filter ("PMD/PDL/Loss (ASE-Filter)",
// key word "CompTestSteppedIOLON").
//
// It is CAlgorithmPMDStepped with the filter on a serial port (a
// CDeviceGenericCOM whose driver is a CDriverIOLONFilter): the wavelength
// grid is snapped to the filter's channel grid, and at every new step the
// filter is tuned to the channel nearest the step's wavelength. The run then
// waits for the laser to take its last command and the filter to settle
// kTuningWaitMs of travo::Clock() after that; the wait is one of ticks
// (PollAcquisition does nothing else meanwhile), so the GUI thread never
// sleeps through it and a stop ends it at once; a laser that stays busy past
// the wait's bound (travo::LaserSettleWait) ends the run.
//
// The filter is bound before every other device; any failure of the
// activation after the filter was locked gives the filter back (deactivated
// and unlocked), so a failed activation never leaves it held.
//
// Everything runs on the GUI thread.
#pragma once

#include <string>

#include "AlgorithmPMDStepped.h"
#include "LaserStart.h"

class CDeviceGenericCOM;
class CDriverIOLONFilter;

class CAlgorithmPMDSteppedIOLON : public CAlgorithmPMDStepped {
  DECLARE_DYNCREATE(CAlgorithmPMDSteppedIOLON)

 public:
  static constexpr const char* kCatalogueName = "Stepped PMD/PDL/Loss Test (ASE-Filter)";
  static constexpr const char* kDisplayName = "PMD/PDL/Loss (ASE-Filter)";
  static constexpr const char* kKeyWord = "CompTestSteppedIOLON";
  // The chosen serial device's driver is not a filter driver.
  static constexpr int kWrongFilterDriver = 68;
  // The filter settles this long after each tuning (ms).
  static constexpr uint32_t kTuningWaitMs = 200;

  CAlgorithmPMDSteppedIOLON();
  // Gives the filter back when it is still held.
  ~CAlgorithmPMDSteppedIOLON() override;

  // The catalogue creator: constructs one and adds it to the application's
  // device list, which owns it from then on.
  static CDeviceGeneric* Create();

  // ---- Overrides, in slot order.
  std::string GetDriverIcon() override;
  std::string GetDriverDescription() override;
  // Chooses, locks and activates the filter, then the stepped activation;
  // the first failure ends it with its code (the chooser's, 67 when the
  // filter is held elsewhere, 68, the filter's, the stepped activation's)
  // and gives the filter back. An active application is deactivated first.
  int Activate() override;
  // Gives the filter back (deactivated, unlocked, forgotten), then the base.
  int Deactivate() override;
  int LoadSettings() override;
  int SaveSettings() override;
  // Snaps start and stop to the nearest filter channels and the step to the
  // channel spacing, puts the stop half a step past the last whole step,
  // then the stepped validation. Without a bound filter: the stepped
  // validation alone.
  int ValidateWavelengthRange() override;
  // The stepped progress text, then (with a bound filter) tunes the filter
  // to the current wavelength; the filter settles from here on.
  void GetProgressText() override;
  // While the filter settles: nothing (the tick waits). Then the stepped
  // tick.
  int PollAcquisition() override;

  // True until the laser has no command left and the filter has settled
  // kTuningWaitMs since; looked at without waiting. A laser still busy past
  // the wait's bound ends the run ("Could not start measurement.").
  bool IsFilterSettling();

  // ---- Read access for the bars and tests.
  CDeviceGenericCOM* GetFilterDevice() const { return m_pFilterDevice; }
  CDriverIOLONFilter* GetFilterDriver() const { return m_pFilterDriver; }
  // The remembered filter device, which the device choice offers first.
  const std::string& GetFilterDeviceID() const { return m_DeviceIDFilter; }
  void SetFilterDeviceID(const std::string& id) { m_DeviceIDFilter = id; }

 protected:
  // The bound filter's driver; both filter pointers are forgotten first when
  // the filter device is no longer in the device list.
  CDriverIOLONFilter* FilterDriver();
  // Deactivates and unlocks the bound filter device (when still listed) and
  // forgets it.
  void ReleaseFilter();

  // ---- Members, in their fixed order.
  CDeviceGenericCOM* m_pFilterDevice = nullptr;
  CDriverIOLONFilter* m_pFilterDriver = nullptr;
  std::string m_DeviceIDFilter;
  // One look at the settling after the last tuning; a time-out is told and
  // ends the run.
  travo::LaserSettleWait::State PollFilterSettle();

  // The settling after the last tuning, counted from the laser's end of its
  // commands.
  travo::LaserSettleWait m_FilterSettle;
};
