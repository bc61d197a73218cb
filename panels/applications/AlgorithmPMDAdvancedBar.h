// CAlgorithmPMDAdvancedBar: the control bar of the swept-wavelength
// measurement applications (the PMD/PDL/loss sweep, its PDL and stepped
// variants, the SOP sweep and the Jarn SOP sweep). One class serves them
// all; the controls it shows follow the name the bar addresses ("CompTest
// Stepped...", "CompTest...", "SOPSweep...", "JarnSweep...", "CompTstLegacy
// ...").
//
// The bar keeps no settings of its own and holds no measurement logic: it
// talks to its application only through named properties and commands
// ("Get"/"Set", "Validate", "SingleMeasurement" ...), the road a remote
// client takes. A change of any control writes every control into the
// active application, sends "Validate" and shows what the application
// answers (ApplySettings). A control with the keyboard focus is not
// overwritten by a refresh.
//
// Busy, CanLog and IsLogging are read at most once per 700 ms from the idle
// command-UI pass. The layout and the state reads use the name the bar
// addresses (GetTargetName), so a bar that was attached by SetDevice only
// follows its application as well as one given a command target.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "DeviceBarBase.h"

class CEditFormat;
class CFormatCombo;
class CXButtonXP;
class QCheckBox;
class QLabel;
class QPushButton;

namespace travo {
class UpDownControl;
}

class CAlgorithmPMDAdvancedBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmPMDAdvancedBar)

 public:
  static constexpr unsigned kTemplateId = 166;
  enum : unsigned {
    kIdWavelengthStart = 1029,
    kIdWavelengthStop = 1030,
    kIdTLSPower = 1031,
    kIdWavelengthStep = 1032,
    kIdSamplingTime = 1033,
    kIdSamplingPeriod = 1034,
    kIdSamplingTimeRef = 1035,
    kIdLiveWavelength = 1036,
    kIdUseLambdaLog = 1072,
    kIdUseDynSOP = 1073,
    kIdExternalTrigger = 1074,
    kIdTakeReference = 1115,
    kIdClearReference = 1116,
    kIdDebug = 1117,
    kIdSamples = 1134,
    kIdCurrentGain = 1135,
    kIdAutoGain = 1136,
    kIdGainSpin = 1137,
    kIdLivePowerEnable = 1138,
    kIdAutoResolution = 1145,
    kIdSamplingTimeSpin = 1146,
    kIdSamplingTimeRefSpin = 1147,
    kIdSweepRate = 1167,
    kIdReference = 1168,
    kIdRunPreview = 1169,
    kIdRunSingle = 1170,
    kIdDynamicRange = 1171,
    kIdResolutionLabel = 1172,
    kIdStopMeasurement = 1173,
    kIdRunRepeat = 1174,
    kIdResolution = 1175,
    kIdReferenceLabel = 1176,
    kIdRxTest = 1177,
    kIdSamplingTimeLabel = 1178,
    kIdSamplingPeriodLabel = 1179,
    kIdSaveRaw = 1180,
    kIdMakeCalFile = 1181,
    kIdSamplingTimeRefLabel = 1182,
    kIdPowerResolutionLabel = 1183,
    kIdLoadRaw = 1184,
    kIdPowerResolution = 1185,
    kIdRunSerial = 1188,
    kIdSweepRateLabel = 1214,
    kIdWavelengthStepLabel = 1215,
    kIdExtHoldOff = 1239,
    kIdDynamicRangeLabel = 1256,
    kIdExtHoldOffLabel = 1257,
    kIdLiveSet = 1357,
    kIdLivePowerFrame = 1358,
    kIdLiveWavelengthLabel = 1359,
    kIdStepAuto = 1376,
  };
  // Icons of the XP buttons (":/icons/<n>").
  enum : int {
    kIconDebug = 306,
    kIconLoadRaw = 298,
    kIconSaveRaw = 299,
    kIconRunPreview = 303,
    kIconTakeReference = 302,
    kIconRunSingle = 301,
    kIconRunRepeat = 304,
    kIconRunSerial = 304,
    kIconStop = 300,
  };
  // The state flags are read at most this often from the idle pass.
  static constexpr uint64_t kStateReadIntervalMs = 700;

  explicit CAlgorithmPMDAdvancedBar(QWidget* parent = nullptr);
  ~CAlgorithmPMDAdvancedBar() override;

  // Icons, the Debug button only with the program's Debug switch, "None" in
  // the reference list, Auto Gain ticked, the hold-off edit disabled.
  bool OnInitDialog() override;
  // Hints 0 and 4, unless the target is dispatching a command of its own:
  // "UpdateState", then everything read and the command-UI pass.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // The idle pass; a refresh that came while the application's own command
  // went out is made up for here (see m_bRefreshPending), and so is the one
  // a run's end owes the fields it greyed.
  void UpdateControlsFromTarget(CCmdTarget* target, bool disableIfNoHandler) override;
  // The apply operation (ApplySettings).
  void OnDeviceAttached() override;
  // Rebuilds the lists and the layout of the application's kind, then
  // UpdateFromDevice(0, 4, 0).
  void RefreshFromDevice() override;
  // False without a name to address, while the target dispatches a command
  // of its own, without a device or with an inactive one; true without
  // reading within 700 ms of the last read.
  bool UpdateDeviceState() override;

  // The controls bound to the application's settings.
  static std::span<const travo::bar::Binding> Bindings();

  // Controls into the active application, "Validate", then read back.
  void ApplySettings();
  void WriteAllToApplication();
  void ReadAllFromApplication();

  // Handlers, also for tests.
  void OnApply();
  // Busy := 1 (unless `setBusy` is false), Commit, then `command`.
  void RunCommand(const char* command, bool setBusy);
  void ResolutionChanged();
  void OnGainSpin(int delta);
  void OnSamplingSpin(CEditFormat* edit, int delta);
  void OnLiveSet();
  // The wavelength-list dialog over the start-to-stop range; on OK
  // "StepPredict <list>".
  void StepAuto();

  CEditFormat* m_editWavelengthStart = nullptr;
  CEditFormat* m_editWavelengthStop = nullptr;
  CEditFormat* m_editWavelengthStep = nullptr;
  CEditFormat* m_editSamples = nullptr;
  CEditFormat* m_editCurrentGain = nullptr;
  CEditFormat* m_editTLSPower = nullptr;
  CEditFormat* m_editSamplingPeriod = nullptr;
  CEditFormat* m_editSamplingTime = nullptr;
  CEditFormat* m_editSamplingTimeRef = nullptr;
  CEditFormat* m_editExtHoldOff = nullptr;
  CEditFormat* m_editLiveWavelength = nullptr;
  CFormatCombo* m_comboSweepRate = nullptr;
  CFormatCombo* m_comboResolution = nullptr;
  CFormatCombo* m_comboPowerResolution = nullptr;
  CFormatCombo* m_comboDynamicRange = nullptr;
  CFormatCombo* m_comboReference = nullptr;
  QCheckBox* m_checkAutoResolution = nullptr;
  QCheckBox* m_checkAutoGain = nullptr;
  QCheckBox* m_checkUseLambdaLog = nullptr;
  QCheckBox* m_checkUseDynSOP = nullptr;
  QCheckBox* m_checkExternalTrigger = nullptr;
  QCheckBox* m_checkLivePower = nullptr;
  travo::UpDownControl* m_spinGain = nullptr;
  travo::UpDownControl* m_spinSamplingTime = nullptr;
  travo::UpDownControl* m_spinSamplingTimeRef = nullptr;

  // Application flags read at refresh.
  int m_bCanReference = 0;
  int m_bCanLivePower = 0;
  int m_bRemotePolController = 0;
  int m_bAutoGain = 0;

 protected:
  bool WritesBound(const travo::bar::Binding& binding) override;

 private:
  void BuildControls();
  void MapHandlers();
  // Focus to Apply, the status bar's message cleared, members to controls.
  void Commit();
  bool TargetDispatching() const;
  // A named command to the addressed application; its status (17 when
  // nothing was sent).
  int SendCommand(const std::string& command);

  bool m_stateRead = false;
  // A refresh came while the application's command was going out (a remote
  // client waiting for its server), when the bar cannot read: it reads at
  // the next idle pass instead, or the new values never showed.
  bool m_bRefreshPending = false;
  // The fields were last enabled for a busy application.
  bool m_fieldsBusy = false;
  uint64_t m_lastStateReadMs = 0;
};
