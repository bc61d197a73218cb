// CAlgorithmPreciseSOP: "Precision SOP/DOP" (key "PrecisionSOP").
//
// Shows a precise estimate of the polarimeter's present SOP and DOP (a
// degree-2 fit over each acquisition of 2000 samples), corrected by a
// calibration per polarimeter gain that the application makes itself. In a
// referencing run the polarization controller plays a repeated scrambling
// sequence while the user moves a patchcord; the application
//
//   1 checks the power (at least -30 dBm mean S0),
//   2 picks the sample rows of the sequence that lie near the 18 grid
//     targets (at least 12 are needed),
//   3 collects those rows whenever the first of them lies near one of the
//     six axis points, 10 sets per axis point until 4 axis points are done,
//   4 computes the correction that gives every sequence state a constant
//     power and DOP over the 40 sets (MF_OptimizeDOPConst),
//   5 stores it as the present gain's entry of a 32-entry calibration set,
//     saves the set as "CalData.tvb" and starts acquiring again (state 0).
//
// In state 0 every gain change loads that gain's entry into the polarimeter
// (user calibration off for an entry that was never computed). The user is
// guided by the referencing wizard (PreciseSOPWizardHost.h), which the
// control panels install; without it every referencing run is cancelled.
//
// A second, grid branch (evaluation mode 0, selected by no command) collects
// ten samples per grid target and computes one MF_OptimizeDOP correction.
//
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "AlgorithmPoincareBase.h"
#include "Calibration.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "PreciseSOPWizardHost.h"
#include "PropertyList.h"

class CAlgorithmPreciseSOP : public CAlgorithmPoincareBase {
  DECLARE_DYNCREATE(CAlgorithmPreciseSOP)

 public:
  static constexpr const char* kCatalogueName = "Precision SOP/DOP Measurement";
  static constexpr const char* kBarClass = "CAlgorithmPreciseSOPBar";
  static constexpr const char* kCalibrationFile = "CalData.tvb";
  static constexpr const char* kGridResultFile = "SOPCalResult.tvb";
  static constexpr int kGainEntries = 32;
  static constexpr int kSamples = 2000;
  static constexpr int kSamplesPerTarget = 10;
  // Rows tested against the targets: 10, 31, 52, ...
  static constexpr int kFirstTestedRow = 10;
  static constexpr int kTestedRowStep = 21;
  // Scrambled rows a referencing run needs; axis points it needs done.
  static constexpr int kMinScrambledRows = 12;
  static constexpr int kAxisPointsNeeded = 4;
  static constexpr double kAxisRadius = 0.6;
  static constexpr double kMinimumPowerDbm = -30.0;
  static constexpr int kDeclined = 87;
  static constexpr const char* kScrambledRefused =
      "Scrambled SOPs not accepted.\r\nIs the polarization controller connected?";

  // Referencing states.
  enum : int {
    kIdle = 0,
    kCheckingPower = 1,
    kCollectingScrambled = 2,
    kCollectingAxes = 3,
    kComputing = 4,
    kDone = 5,
  };

  CAlgorithmPreciseSOP();
  ~CAlgorithmPreciseSOP() override;

  // Constructs one and adds it to the application's device list.
  static CAlgorithmPreciseSOP* Create();

  // ---- Overrides.
  // The plot opens; the bar has no help of its own to open.
  void OnMainBarShown() override;
  // Commands: the application base's only; the acquisition runs by itself,
  // so the Poincaré base's start and stop are withheld (100).
  // Keeps the acquisition's automatic gain with the setting, then reads the state.
  int UpdateState() override;
  // The base's activation; "KeepPreviousCalData" = 1; on success acquiring
  // starts at once, without scrambling.
  int Activate() override;
  // User calibration off, then the base's.
  int Deactivate() override;
  // The base's; with a settings section the calibration file is the common
  // data folder + section + "CalData.tvb", loaded here. A loaded set that
  // does not hold the 32 entries is rebuilt (logged).
  int LoadSettings() override;
  // The base's; the calibration set is written only when it changed since
  // it was loaded, so a file the set could not take in full stays as it is.
  int SaveSettings() override;
  int StartAcquisition() override;
  int CheckStartConditions(int mode) override;
  int ConfigurePolController() override;
  int EvaluateAcquisition() override;

  // ---- The operations this class adds, in their fixed order.
  virtual int EvaluateCalibrationCycle();
  virtual int EvaluateReferencingCycle();
  virtual int UpdatePreciseSOP();
  virtual int CollectTargetSamples();
  virtual int ComputeCalibration();
  virtual int CollectAxisReferences();
  virtual int ComputeReferencing();
  virtual int CollectScrambledSOPs();
  virtual int CheckReferencingPower();
  virtual int BuildCalibrationTargets();
  // keep 0 always resets; keep != 0 only when the set does not hold exactly
  // 32 entries. A reset leaves 32 identity entries (value 0).
  virtual int InitCalibrationSet(int keep);
  // "Referencing" while referencing; else "Referenced" for a computed,
  // non-identity entry of the present gain, "Default" for others, "" for a
  // gain outside the set.
  virtual int GetCalibrationStateText(std::string& text);
  // In state 0: the present gain's entry into the polarimeter driver, or
  // user calibration off when the entry was never computed.
  virtual int ApplyGainCalibration();
  // Starts a referencing run: the wizard's start page, Cancel gives 87.
  virtual int StartCalibration();

  // ---- For the bar, the wizard and tests.
  CCalibrationSet& GetCalibrationSet() { return m_CalibrationSet; }
  // Whoever changed the set through GetCalibrationSet tells it here, so that
  // the next SaveSettings writes it.
  void NoteCalibrationSetChanged() { m_bCalibrationSetChanged = true; }
  bool IsCalibrationSetChanged() const { return m_bCalibrationSetChanged; }
  // The calibration lock: a referencing run is under way.
  bool IsCalibrationLocked() const { return m_nReferencingState != kIdle; }
  int GetScrambling() const { return m_nScrambling; }
  void SetScrambling(int on) { m_nScrambling = on ? 1 : 0; }
  int GetReferencingState() const { return m_nReferencingState; }
  void SetEvaluationMode(int mode) { m_nEvaluationMode = mode; }
  CPropertyList& GetWizardOptions() { return m_WizardOptions; }
  const std::vector<int>& GetScrambledIndices() const { return m_ScrambledIndices; }
  CMeasurementSOP& GetTargetSamples() { return m_TargetSamples; }
  int GetMetTargets() const { return m_nMetTargets; }
  const std::string& GetCalibrationFileName() const { return m_CalibrationFileName; }
  int GetSamples() const { return m_nSamples; }
  // The power shown on the sphere (mean S0 above the floor), mW.
  double GetPowerReference() const { return m_SphereOptions.PowerReference; }

 protected:
  const char* BarClass() const override { return kBarClass; }
  // The precision acquisition keeps its automatic gain in the mode that
  // reports each change of gain.
  int AutoGainWord() const override { return 2; }
  // Its cycles send the gain settings as they are now (it acquires from
  // activation on and takes the gain while it does), so the automatic gain
  // of the acquisition follows the setting.
  void FollowAutoGainSetting() { m_nRunAutoGain = m_nAutoGain != 0 ? AutoGainWord() : 0; }
  // The acquisition runs from the activation on and sends the gain, with the
  // calibration of that gain, at every cycle: "Laser" and "CurrentGain" are
  // taken while it runs (the gain from the next cycle), but refused with 85
  // while a referencing run goes.
  int RefusesChangeNow(const std::string& name) override;

 private:
  // The wizard on the options; the box count is raised by the wizard.
  int RunWizard(const travo::PreciseSOPWizardRun& run);
  // Pumps the GUI queue with the open message-box count raised, so the tick
  // and remote commands wait.
  static void PumpMessages();
  // Variable 3.14.0 = auto gain; without auto gain the gain is sent.
  void SendGainSettings();
  // In state 0 without scrambling the acquisition becomes one row, the
  // precise SOP.
  void ReduceToPreciseSOP();
  // Cancel or a refusal inside a referencing run: the acquisition stops, the
  // run is over (state 0) and the present gain's entry is applied again.
  void AbandonReferencing();
  // The gain index of the set entry to use; -1 outside the set.
  int GainEntryIndex() const;
  // True, logged and with the referencing abandoned, when the present gain
  // has no entry in the set (a gain outside 0..31): a computed correction
  // would have nowhere to go.
  bool AbandonWithoutGainEntry();
  // `entry`, marked computed, becomes the present gain's entry of the set
  // (rebuilt to 32 first when needed), with the run's wavelength.
  void StoreGainEntry(CCalibrationMatrix& entry);
  // Writes the set to its file (logged when that fails).
  void SaveCalibrationSet();

  CCalibrationSet m_CalibrationSet;
  // Set by LoadSettings; empty without a settings section.
  std::string m_CalibrationFileName;
  // The set differs from its file (or was never loaded from one).
  bool m_bCalibrationSetChanged = false;
  int m_nSamplesPerTarget = kSamplesPerTarget;
  CMeasurementSOP m_TargetSamples;
  int m_nMetTargets = 0;
  CStokesVector m_PreciseSOP;
  int m_nEvaluationMode = 1;
  double m_dPowerFloor = 0.0;
  int m_nLastAppliedGain = -1;
  int m_nReferencingState = kIdle;
  std::vector<int> m_ScrambledIndices;
  CMeasurementSOP m_WorkSet;
  CMeasurementSeries m_Series;
  CPropertyList m_WizardOptions;
};
