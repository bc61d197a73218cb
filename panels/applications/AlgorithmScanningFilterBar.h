// CAlgorithmScanningFilterBar: the docking bar of "Scanning Filter SOP"
// (CAlgorithmScanningFilter): wavelength (the scan centre), auto gain and
// gain, centre index and bandwidth of the peak window, "Use Center" (the
// window flag), "Switch Inp. SOP" (the interleave flag) and the ramp limits,
// each bound to its setting (Bindings) and shown and written by the base's
// loop. Run starts the acquisition, Take Reference starts a new scan, Stop
// stops, MATLAB hands the cut trace to the numeric engine.
//
// A change of a control writes what the user changed into the active
// application, which corrects it; its values are shown again. A gain
// changed while the application scans goes to the polarimeter at once, the
// scan going on. With auto gain on the gain edit is greyed and its spin
// neither steps nor commits. GUI thread only.
#pragma once

#include "DeviceBarBase.h"
#include "PoincareBarFields.h"

class CAlgorithmScanningFilter;
class CEditFormat;
class CXButtonXP;
class QCheckBox;
class QLabel;

namespace travo {
class UpDownControl;
}

class CAlgorithmScanningFilterBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmScanningFilterBar)

 public:
  static constexpr unsigned kTemplateId = 296;
  enum : unsigned {
    kIdMatlab = 1115,
    kIdGain = 1135,
    kIdAutoGain = 1136,
    kIdGainSpin = 1137,
    kIdUseCenter = 1138,
    kIdSwitchInputSOP = 1139,
    kIdWavelength = 1218,
    kIdCenterIdx = 1219,
    kIdBandwidth = 1220,
    kIdRampMin = 1221,
    kIdRampMax = 1222,
    kIdWavelengthLabel = 1261,
    kIdGainLabel = 1263,
    kIdCenterIdxLabel = 1264,
    kIdBandwidthLabel = 1265,
    kIdRampMinLabel = 1266,
    kIdRampMaxLabel = 1267,
    kIdSetupBox = 1274,
    kIdRampBox = 1276,
  };
  using enum travo::PoincareRunButtons::RunIds;
  using enum travo::PoincareRunButtons::RunIcons;
  enum : int { kIconMatlab = 281 };

  explicit CAlgorithmScanningFilterBar(QWidget* parent = nullptr);
  ~CAlgorithmScanningFilterBar() override;

  // Icons, Auto Gain ticked, the values shown.
  bool OnInitDialog() override;
  // Hints 0 and 4 (4 only with an application): the application's values.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // Writes the controls into the active application.
  void OnDeviceAttached() override;
  void RefreshFromDevice() override;
  void OnUpdateNotBusy(CCmdUI* cmdUI) override;
  void OnUpdateBusy(CCmdUI* cmdUI) override;
  // Focus to Apply, the controls committed, the application's settings
  // saved, status 0, the values shown again.
  virtual void ApplySettings();

  // The handlers, also for tests.
  void OnRun();
  void OnStop();
  void OnTakeReference();
  void OnMatlab();
  void OnGainSpin(int delta);
  void OnSwitchInputSOP();
  // An edit lost the focus, or "Use Center" was clicked.
  void OnFieldChanged();

  CAlgorithmScanningFilter* Application() const;
  // The controls bound to the application's settings.
  static std::span<const travo::bar::Binding> Bindings();
  CEditFormat* WavelengthEdit() const { return m_fields.wavelength; }
  QCheckBox* AutoGainBox() const { return m_fields.autoGain; }
  CEditFormat* GainEdit() const { return m_fields.gain; }
  travo::UpDownControl* GainSpin() const { return m_fields.gainSpin; }
  CEditFormat* CenterIdxEdit() const { return m_centerIdx; }
  CEditFormat* BandwidthEdit() const { return m_bandwidth; }
  CEditFormat* RampMinEdit() const { return m_rampMin; }
  CEditFormat* RampMaxEdit() const { return m_rampMax; }
  QCheckBox* UseCenterBox() const { return m_useCenter; }
  QCheckBox* SwitchInputSOPBox() const { return m_switchInputSOP; }

 protected:
  bool WritesBound(const travo::bar::Binding& binding) override;

 private:
  QLabel* m_wavelengthLabel = nullptr;
  travo::PoincareAcquisitionFields m_fields;
  CEditFormat* m_centerIdx = nullptr;
  QCheckBox* m_useCenter = nullptr;
  CEditFormat* m_bandwidth = nullptr;
  travo::PoincareRunButtons m_buttons;
  CXButtonXP* m_matlab = nullptr;
  QCheckBox* m_switchInputSOP = nullptr;
  CEditFormat* m_rampMin = nullptr;
  CEditFormat* m_rampMax = nullptr;
};
