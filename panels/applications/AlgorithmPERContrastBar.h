// CAlgorithmPERContrastBar: the control bar of the PER contrast application.
//
// It runs the measurement steps (take reference, single and repeated
// measurement, stop, clear reference) and edits what the application stores:
// start, stop and step of the wavelength range, sweep rate, laser power
// (shown in dBm, kept in mW by the application), resolution, sampling times,
// external trigger and hold-off. Every field, list and box that shows a
// setting is bound (Bindings()) and goes through the base's one loop: what
// the user changed is cut to the field's range, written, read back and
// shown as the application keeps it, each cut or refusal told under the
// field's label; a script's "Set" shows at once and replaces typing not yet
// applied. A list that holds nothing (its items are not offered for this
// application) writes nothing, so the application's stored value stays.
// The gain is shown only, greyed: the application keeps none typed. A power
// beyond the laser's range is told by the application when it is set.
// Every setting is read and written through its accessor at the
// application (CDeviceGeneric::ReadDeclared/WriteDeclared), the one a
// script's "Get"/"Set" of its name takes where a script has one; the
// sampling times, external trigger, reference choice, power dynamic and
// samples have none.
//
// The application hands itself over with SetMeasuringDevice (the factory's
// attach hook); before that every handler that needs it does nothing. The
// application reaches the bar's commit (ApplySettings) through
// travo::IPERContrastPanel. GUI thread only.
#pragma once

#include <initializer_list>

#include "DeviceBarBase.h"
#include "PERContrastPanel.h"

class CAlgorithmPERContrast;
class CCmdUI;
class CEditFormat;
class CFormatCombo;
class QCheckBox;
class QPushButton;

namespace travo {
class UpDownControl;
}

class CAlgorithmPERContrastBar : public CDeviceBarBase, public travo::IPERContrastPanel {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmPERContrastBar)

 public:
  static constexpr unsigned kTemplateId = 267;
  enum : unsigned {
    kIdWavelengthStart = 1029,
    kIdWavelengthStop = 1030,
    kIdLaserPower = 1031,
    kIdStepSize = 1032,
    kIdSamplingTime = 1033,
    kIdSamplingPeriod = 1034,
    kIdSamplingRef = 1035,
    kIdUseLLog = 1072,
    kIdDynamicInputSOP = 1073,
    kIdExternalTrigger = 1074,
    kIdTakeReference = 1115,
    kIdClear = 1116,
    kIdSamples = 1134,
    kIdCurrentGain = 1135,
    kIdAutoGain = 1136,
    kIdGainSpin = 1137,
    kIdSamplingTimeSpin = 1146,
    kIdSamplingRefSpin = 1147,
    kIdSweepRate = 1167,
    kIdReference = 1168,
    kIdPreview = 1169,
    kIdSingle = 1170,
    kIdDynamicRange = 1171,
    kIdResolutionLabel = 1172,
    kIdStop = 1173,
    kIdRepeat = 1174,
    kIdResolution = 1175,
    kIdReferenceLabel = 1176,
    kIdRxTest = 1177,
    kIdSamplingTimeLabel = 1178,
    kIdSamplingPeriodLabel = 1179,
    kIdSaveRaw = 1180,
    kIdMakeCalFile = 1181,
    kIdSamplingRefLabel = 1182,
    kIdPowerResolutionLabel = 1183,
    kIdLoadRaw = 1184,
    kIdPowerResolution = 1185,
    kIdSweepRateLabel = 1214,
    kIdStepSizeLabel = 1215,
    kIdExtHoldOff = 1239,
    kIdDynamicRangeLabel = 1256,
    kIdExtHoldOffLabel = 1257,
  };

  explicit CAlgorithmPERContrastBar(QWidget* parent = nullptr);
  // The controls bound to the application's settings.
  static std::span<const travo::bar::Binding> Bindings();
  ~CAlgorithmPERContrastBar() override;

  // Takes `device` as the bar's application and arranges the controls for
  // it; then its settings are loaded, shown and written back.
  void SetMeasuringDevice(CDeviceGeneric* device);
  CDeviceGeneric* GetMeasuringDevice() const { return m_pApp; }
  // The application as the PER contrast application; null when it is none.
  CAlgorithmPERContrast* GetPERContrast() const;

  // travo::IPERContrastPanel: writes the controls into the application,
  // saves its settings, clears the status line and shows the members again.
  void ApplySettings() override;

  bool OnInitDialog() override;
  void OnHelp() override;
  // Hint 0, or 4 with an application: its values, the enabling by its group
  // flags and busy state, then the command-UI pass.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // The write-back into an active application (see the file comment).
  void OnDeviceAttached() override;
  void OnUpdateEnable(CCmdUI* cmdUI) override;
  void OnUpdateNotBusy(CCmdUI* cmdUI) override;
  void OnUpdateBusy(CCmdUI* cmdUI) override;
  void RefreshFromDevice() override {}

  // Controls.
  CEditFormat* m_editWavelengthStart = nullptr;
  CEditFormat* m_editWavelengthStop = nullptr;
  CEditFormat* m_editStepSize = nullptr;
  CFormatCombo* m_comboSweepRate = nullptr;
  CFormatCombo* m_comboDynamicRange = nullptr;
  CFormatCombo* m_comboResolution = nullptr;
  QCheckBox* m_checkUseLLog = nullptr;
  CEditFormat* m_editCurrentGain = nullptr;
  QCheckBox* m_checkAutoGain = nullptr;
  CEditFormat* m_editSamples = nullptr;
  CFormatCombo* m_comboReference = nullptr;
  QCheckBox* m_checkDynamicInputSOP = nullptr;
  CEditFormat* m_editLaserPower = nullptr;
  QCheckBox* m_checkExternalTrigger = nullptr;
  CEditFormat* m_editSamplingPeriod = nullptr;
  CEditFormat* m_editSamplingTime = nullptr;
  CEditFormat* m_editSamplingRef = nullptr;
  travo::UpDownControl* m_spinSamplingTime = nullptr;
  travo::UpDownControl* m_spinSamplingRef = nullptr;
  travo::UpDownControl* m_spinGain = nullptr;
  CFormatCombo* m_comboPowerResolution = nullptr;
  CEditFormat* m_editExtHoldOff = nullptr;

 private:
  void BuildControls();
  void MapHandlers();
  void OnApply();
  void OnSingle(int repeat);
  // An edit lost the focus: its value goes into the application.
  void OnEditLeft();
  // Every field the application's settings fill, as the application holds
  // them now (over typing not applied only when the application's value
  // changed since).
  void ShowApplicationValues(CAlgorithmPERContrast& app);

  CDeviceGeneric* m_pApp = nullptr;
  // True while OnDeviceAttached writes the controls into the application.
  bool m_bWritingBack = false;
};
