// CAlgorithmPoincareBase: "Polarimeter Calibration", and the base of every
// application that shows a polarimeter's SOP on the Poincaré sphere.
//
// It binds one polarimeter (always), a polarization controller (when the
// subclass sets m_nUseController) and a tunable laser (by m_nLaserUse),
// programs the polarimeter for triggered acquisitions, optionally runs a
// laser sweep, and polls each acquisition in the periodic update
// (PollAcquisition). Every acquired set goes through TakeAcquiredData and
// EvaluateAcquisition, which subclasses replace.
//
// The base's own evaluation is the user calibration: a grid of 18 target
// SOPs is ticked off as the fitted SOP of each acquisition passes within
// 0.3 of a target; once all are met (or RequestStop was called) a
// correction matrix that makes the collected SOPs fully polarised is
// computed, saved as "UserCal%05d.pcal" in the common data folder after a
// "Comment" prompt, and loaded into the polarimeter.
//
// Everything runs on the GUI thread. The bound devices are borrowed from the
// device list and locked while the application is active.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "LaserStart.h"
#include "MeasurementSOP.h"
#include "PoincareSource.h"
#include "SettingDeclarations.h"
#include "StokesVector.h"
#include "StokesWndOptions.h"

class CCalibrationSet;

class CDevicePolarimeter;
class MF_OptimizeDOP;
class CDevicePolControllerGeneric;
class CDeviceTLS;
class CDriverTLSGeneric;
class CPropertyList;
class CVelkDriverPolarimeter;

namespace travo {
class IBarHolder;
class IProgressWindow;
}  // namespace travo

class CAlgorithmPoincareBase : public CAlgorithmBase, public travo::IPoincareSource {
  DECLARE_DYNCREATE(CAlgorithmPoincareBase)

 public:
  // The stored settings: per line its key, the default a missing key gives
  // and the member it is kept in, in the order the save writes them
  // (SettingDeclarations.h: LoadAll, SaveAll).
  static std::span<const travo::setting::Member<CAlgorithmPoincareBase>> StoredMembers();
  static constexpr const char* kCatalogueName = "Polarimeter Calibration";
  static constexpr const char* kBarClass = "CAlgorithmPoincareBar";
  static constexpr int kHelpId = 65854;

  // Status codes beside the driver's.
  static constexpr int kRefused = 17;
  static constexpr int kNoPolarimeter = 74;
  static constexpr int kNoPolController = 75;
  static constexpr int kNoLaser = 76;
  static constexpr int kNoWavelengthLog = 82;
  static constexpr int kNoTriggerCable = 98;

  // Laser use (m_nLaserUse).
  enum : int { kLaserNone = 0, kLaserOptional = 1, kLaserAsk = 2, kLaserRequired = 3 };

  // The calibration grid: 1, 4, 8, 4, 1 points at latitudes -90..90 degrees.
  static constexpr int kTargetCount = 18;
  static constexpr double kCaptureRadius = 0.3;
  static constexpr uint32_t kColorOpen = 0xFF;
  static constexpr uint32_t kColorMet = 0x8000;
  // The flag bit of a met marker: a met target is drawn with its rings.
  static constexpr int kMarkerMet = CStokesWndMarker::kRings;
  // Seconds between two gain refreshes while running.
  static constexpr double kGainRefreshSeconds = 4.0;

  CAlgorithmPoincareBase();
  ~CAlgorithmPoincareBase() override;

  // Constructs one and adds it to the application's device list, which owns
  // it from then on.
  static CAlgorithmPoincareBase* Create();

  // ---- Overrides of the device base.
  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  travo::IDeviceBar* GetBar(int bar) override;
  // In embedded mode the application XML bars 1 and 2 and the plot; else the
  // own bar, and on index -2 with show OnMainBarShown.
  int ShowBar(int bar, int show) override;
  // The plot opens, and the bar's help on its first show.
  void OnMainBarShown() override;
  // The current-acquisition data set.
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  // Commands (its table): "StartMeasurement", "StopMeasurement".
  // Properties: the table's; "CurrentGain" and "Laser" by their accessors.
  int Activate() override;
  int Deactivate() override;
  bool HasPropertiesDialog() override;
  int ShowPropertiesDialog() override;
  int LoadSettings() override;
  int SaveSettings() override;
  void PeriodicUpdate() override;
  int UpdateState() override;
  bool IsBusy() override;
  // A run going on ends as Stop ends it.
  int StopRun() override;

  // ---- The family's operations, in their fixed order.
  // 1. Chooses the polarimeter ("Polarimeter" identity only when
  // m_nAnyPolarimeter is 0); the code of the choice.
  virtual int ChooseDevices(travo::IProgressWindow* progress, CDevicePolarimeter*& polarimeter);
  // 2. Resets the targets and found SOPs, then CheckStartConditions(1).
  virtual int StartAcquisition();
  // 3. Stops laser and polarimeter, run state 0; -1 while inactive.
  virtual int StopAcquisition();
  // 4. Hook before a commanded start; 0.
  virtual int PrepareStart();
  // 5. Checks the devices, programs them and starts a run in `mode`.
  virtual int CheckStartConditions(int mode);
  // 6. The evaluation computes the calibration with what it has; 0.
  virtual int RequestStop();
  // 7. 98 asks "A trigger cable is not connected..."; any answer but Cancel
  // gives 0. Other statuses pass through.
  virtual int CheckTriggerCableForSweep(int status);
  // 8. Hands the controller a stored sequence from `list`; 1 when taken.
  virtual int GetPolConSequence(CPropertyList& list);
  // 9. Writes the controller's sequence into `list`.
  virtual int SetPolConSequence(CPropertyList& list);
  // 10. Programs the laser's power, wavelength or sweep; 17 outside its range.
  virtual int CheckTLSPowerRange(int triggerFlag);
  // 11. Sets up the controller for scrambling; 0.
  virtual int ConfigurePolController();
  // 12. Copies the driver's acquisition into the current set with its header.
  virtual int TakeAcquiredData();
  // 13. The evaluation of the set just taken (the user calibration here).
  virtual int EvaluateAcquisition();
  // 14. One step of the acquisition state machine.
  virtual int PollAcquisition();
  // 15. Called when the run state changed during a periodic update.
  virtual void OnRunStateChanged(int previousState);

  // ---- For the Poincaré bars.
  // Called after a bar wrote the settings below; 0 here.
  virtual int ApplyChangedSettings();

  // ---- What the bound devices are.
  struct DeviceKinds {
    int polarimeterType = 5;     // 3 "KX-1", 4 "KX-2", else 5 (whole model names)
    int controllerType = 2;      // 2 none, 0 "KX-3", else 1
    int remoteController = 1;    // 0 only for a "KX-3" with a type-5 polarimeter
    float samplingRate = 10.0f;  // kHz: 20 with a local controller
  };
  static DeviceKinds ClassifyDevices(const std::string& polarimeterName, bool hasController,
                                     const std::string& controllerName);

  // ---- The calibration grid and the evaluation's parts.
  // The 18 targets (S0 = 1, single precision, south pole first, north pole
  // last) and one open marker per target.
  static void BuildTargetGrid(CMeasurementSOP& targets, CStokesWndMarkerArray& markers);
  // Distance of `sample`'s direction (S0 taken as its polarised power) to
  // the marker's position.
  static double MarkerDistance(const CStokesWndMarker& marker, const CStokesVector& sample);
  // Degree-2 least-squares fit of each component over the row index,
  // evaluated at the last row. False (and `fitted` = the last row) when the
  // fit fails; false and a cleared vector without rows.
  static bool FitLastSOP(const CMeasurementSOP& data, CStokesVector& fitted);
  // "MinDOP=..." statistics text of one acquisition: the least, largest and
  // average DOP of its samples, each deviation that of the value before it.
  static std::string FormatDOPText(double minDOP, double maxDOP, double averageDOP, double meanDOP);
  // Every marker open again, found SOPs emptied.
  void ResetTargets();
  // Met markers.
  int CountMetTargets() const;
  // A marker open again (open colour, no flags, tag 0); met (met colour, the
  // met bit, tag 1); whether it is met.
  static void OpenMarker(CStokesWndMarker& marker);
  static void MarkMet(CStokesWndMarker& marker);
  static bool IsMet(const CStokesWndMarker& marker) { return (marker.Flags & kMarkerMet) != 0; }
  // The rms DOP error of measured rows as `optimizer` measures it, before
  // any correction (its m_InitialRMS is already after one correction step).
  // For a series the rows are its items' rows one after the other, as the
  // optimiser was given them.
  static double MeasuredDOPError(MF_OptimizeDOP& optimizer, const std::vector<CStokesVector>& rows);
  // Meets every open target within capture radius of `sop`, appends `sop`
  // to the found SOPs for each one and sounds; the met count afterwards.
  int MatchTargets(const CStokesVector& sop);
  // Computes the correction of the found SOPs and keeps it for
  // AskCalibrationComment, which the tick that computed it posts: the
  // calibration waits for its comment without holding the tick, and with it
  // every other application's run. 0; kRefused without a found SOP, else
  // the correction's error.
  int ComputeUserCalibration();
  // The kept calibration's result ("DOP-Error optimized from ..."), then its
  // comment; on OK the calibration file is written and loaded. Posted, it
  // runs once no code of the application runs (the next tick posts it again
  // otherwise). 0, 1 when cancelled, else an error; 0 without a kept one.
  int AskCalibrationComment();
  // Posts AskCalibrationComment for a kept calibration, once.
  void PostCalibrationComment();
  // True while a calibration waits for its comment.
  bool IsCalibrationWaiting() const { return m_pWaitingCalibration != nullptr; }
  // The path of the last calibration file written (empty before).
  const std::string& GetLastCalibrationFile() const { return m_LastCalibrationFile; }

  // ---- travo::IPoincareSource.
  CStokesWndOptions* GetSphereOptions() override { return &m_SphereOptions; }
  CMeasurementGeneric* GetSphereRecord(int which) override;
  void ClearSphereDisplayFlags() override {}

  // ---- Fields the Poincaré bars read and write.
  double GetWavelength() const { return m_dWavelength; }
  void SetWavelength(double nm) { m_dWavelength = nm; }
  double GetStopWavelength() const { return m_dStopWavelength; }
  void SetStopWavelength(double nm) { m_dStopWavelength = nm; }
  double GetSweepRate() const { return m_dSweepRate; }
  void SetSweepRate(double nmPerS) { m_dSweepRate = nmPerS; }
  double GetSweepRange() const { return m_dSweepRange; }
  void SetSweepRange(double nm) { m_dSweepRange = nm; }
  double GetTLSPower() const { return m_dTLSPower; }
  void SetTLSPower(double mW) { m_dTLSPower = mW; }
  int GetGain() const { return m_nGain; }
  void SetGain(int gain) { m_nGain = gain; }
  int GetAutoGain() const { return m_nAutoGain; }
  void SetAutoGain(int on) { m_nAutoGain = on ? 1 : 0; }
  // 0 fixed wavelength, 1 swept wavelength (the "MeasurementType" setting).
  int GetMode() const { return m_nMeasurementType; }
  void SetMode(int mode) { m_nMeasurementType = mode; }
  int m_bEnableWavelength = 1;
  int m_bEnableLaserPower = 1;
  int m_bEnableGain = 1;
  CDeviceTLS* GetLaserDevice() const { return m_pLaser; }
  CDevicePolarimeter* GetPolarimeter() const { return m_pPolarimeter; }
  CVelkDriverPolarimeter* GetPolarimeterDriver() const { return m_pPolarimeterDriver; }
  CDevicePolControllerGeneric* GetPolController() const { return m_pPolController; }

  // ---- State for bars and tests.
  int GetProgress() const { return m_nProgress; }
  int GetRunState() const { return m_nRunState; }
  int GetPolarimeterType() const { return m_nPolarimeterType; }
  int GetControllerType() const { return m_nControllerType; }
  int GetRemoteController() const { return m_nRemoteController; }
  float GetSamplingRate() const { return m_fSamplingRate; }
  int GetLaserHasWavelengthLog() const { return m_nLaserHasLambdaLog; }
  const std::string& GetLabel(int index) const { return m_Labels[index & 3]; }
  CMeasurementSOP& GetCurrentSet() { return m_Current; }
  CMeasurementSOP& GetTargets() { return m_Targets; }
  CMeasurementSOP& GetFoundSOPs() { return m_Found; }

 protected:
  // Every command first forgets the bound devices that left the list.
  void PrepareCommand() override;
  // The class name of the bar CreateBars makes.
  virtual const char* BarClass() const { return kBarClass; }
  std::string OwnBarClass() const override { return BarClass(); }
  // The automatic-gain word a start sends the polarimeter when "AutoGain"
  // is on.
  virtual int AutoGainWord() const { return 1; }
  // Deactivates and unlocks every bound device and forgets them.
  void ReleaseDevices();
  // While the application holds the polarimeter it programs the
  // polarimeter's wavelength, sweep and trigger for each run itself: the
  // device's following of the laser is off (a laser event would set them to
  // the laser's idle wavelength, or arm a trigger the run never sends).
  // HoldPolarimeterSettings switches it off and keeps the device's own
  // choice, which GivePolarimeterSettingsBack restores.
  void HoldPolarimeterSettings();
  void GivePolarimeterSettingsBack();
  // True when the application holds no polarimeter to acquire on: none
  // bound, or the bound one deactivated under it (its own "DeActivate").
  bool LostPolarimeter();
  // What a start would refuse the power `effectiveMw` (mW) with over the
  // run's wavelength or sweep (CheckTLSPowerRange's text: the laser's
  // maximum or minimum in dBm); empty when the bound laser gives it or no
  // laser is bound. Asks the laser its limits, sets nothing.
  std::string PowerRangeRefusal(double effectiveMw);
  // The stretch a sweep at the run's rate covers: the run's start and stop
  // (plus half a nanometre) within what the laser sweeps at that rate.
  void SweptRange(CDriverTLSGeneric& laser, double& start, double& stop) const;
  // Forgets the bound devices that have left the device list (destroyed):
  // called on entry of every periodic update, command, property access and
  // operation a bar calls, and after modal prompts, so that a device the
  // user deleted meanwhile is seen as null.
  void ForgetRemovedDevices();
  // Called first by ForgetRemovedDevices, while the bound pointers still
  // hold what they held: a subclass forgets its own devices that have left
  // the list, and stops whatever uses a device about to be forgotten.
  virtual void ForgetOwnRemovedDevices() {}
  // The record an acquisition lands in: the driver's result after a
  // triggered acquisition (mode 1), else its acquisition; null without a
  // driver.
  CMeasurementSOP* AcquiredRecord();
  // Events broadcast to bars and views.
  static constexpr uint32_t kEventData = 2;
  static constexpr uint32_t kEventState = 4;
  static void Broadcast(CDeviceGeneric* source, uint32_t mask);
  // The laser's sweep from the run's numbers (CDeviceTLS::ProgramSweep);
  // 0 without a laser.
  int ProgramLaserSweep(double start, double stop, double speed, double powerDbm, int triggerFlag, int resetFlag);
  // A run's laser sweep whose set-up the laser was still working through
  // at the start: true (the tick waits, "Waiting for TLS") until the laser
  // is done, then triggers the sweep; a trigger that fails, or a laser still
  // busy past the wait's bound, says "Could not start measurement." and
  // stops the run.
  bool SweepTriggerWaits();
  // The gain refresh stopwatch: seconds since the last read, restarting.
  double ReadGainWatch();
  // The calibration file's next free name in the common data folder.
  static std::string NextCalibrationFileName(const std::string& folder);

  // Bound devices (borrowed; null while inactive).
  CDevicePolarimeter* m_pPolarimeter = nullptr;
  CVelkDriverPolarimeter* m_pPolarimeterDriver = nullptr;
  CDevicePolControllerGeneric* m_pPolController = nullptr;
  CDeviceTLS* m_pLaser = nullptr;

  // Data sets.
  CMeasurementSOP m_Current;
  CMeasurementSOP m_Previous;
  CMeasurementSOP m_Targets;
  CMeasurementSOP m_Found;
  CStokesWndOptions m_SphereOptions;
  // Texts shown on the sphere: [1] targets found, [2] DOP statistics.
  std::string m_Labels[4];
  CStokesVector m_FittedSOP;
  uint32_t m_GainWatchStart = 0;
  std::string m_LastCalibrationFile;
  // The calibration computed by the tick, waiting for its comment, with the
  // text of its result; whether AskCalibrationComment is posted.
  std::shared_ptr<CCalibrationSet> m_pWaitingCalibration;
  std::string m_WaitingCalibrationText;
  bool m_bCalibrationCommentPosted = false;

  // Numbers.
  int m_nProgress = 0;
  double m_dWavelength = 1550.0;
  double m_dRunStartWavelength = 1550.0;
  double m_dStopWavelength = 1560.0;
  double m_dSweepRate = 0.0;
  double m_dSweepRange = 0.0;
  double m_dTLSPower = 1.0;
  double m_dPowerFactor = 1.0;
  double m_dEffectivePower = 1.0;
  double m_dLaserMinWavelength = 300.0;
  double m_dLaserMaxWavelength = 1700.0;
  int m_nGain = 0;
  int m_nAutoGain = 1;
  // The automatic-gain word the acquisition going on started with (what the
  // polarimeter was sent): a change of "AutoGain" meanwhile waits for the
  // next start.
  int m_nRunAutoGain = 1;
  int m_nSamples = 100;
  int m_nAcquisitionMode = 1;
  float m_fSamplingRate = 2.5f;
  double m_dTriggerLevel = 0.02;
  int m_nOversamplingLocal = 1;
  int m_nOversamplingRemote = 1;
  int m_nHoldOff = 90;
  int m_nMeasurementType = 0;
  int m_nUseController = 0;
  int m_nLaserUse = kLaserNone;
  int m_nCheckTriggerCable = 0;
  int m_nRequireLambdaLog = 0;
  int m_nScrambling = 1;
  // 0: the polarimeters alone are offered. The PER analyzer is an
  // instrument of its own, whose work the PER application does (it chooses
  // among every polarimeter-class device itself); offered here only while
  // it happened to be active, the choice changed with what was open.
  int m_nAnyPolarimeter = 0;
  int m_nPolarimeterType = 5;
  int m_nControllerType = 2;
  int m_nRemoteController = 0;
  int m_nLaserHasLambdaLog = 0;
  int m_nControllerNeedsAdjusting = 1;
  int m_nRunState = 0;
  int m_nAcquired = 0;
  int m_nStopRequested = 0;
  // The run waits for the laser before it triggers its sweep.
  travo::LaserSettleWait m_SweepTriggerWait;
  // Set when the run took a set; its end keeps the last one as the result.
  bool m_bRunTookData = false;
  // True while the status bar shows one of the acquisition cycle's own
  // texts, which a stop clears; an error text stays for the user to read.
  bool m_bCycleStatusShown = false;
  void ShowCycleStatus(const std::string& text);
  void ShowCycleCode(int code);
  float m_fLastGainMaxPower = 0.0f;
  int m_nAcquisitionOptions = 0;
  int m_nFactoryCalibrationOnly = 1;
  // The bound polarimeter device's follow-the-laser flag before the
  // application took it; -1 while none is held.
  int m_nPolarimeterFollowedTLS = -1;
  friend struct travo::CommandWordsRegistration<CAlgorithmPoincareBase>;
  static const travo::CommandWordTable<CAlgorithmPoincareBase>& Commands();

 private:
  // A script's "Set" and the bar's write (the table's line): kept as given,
  // the laser's limit told at once; 0.
  int TakeTLSPower(double milliwatts);
};
