// CAlgorithmPoincareBar: the docking bar of the Poincaré-family measurements
// ("Polarimeter Calibration" and every application that names
// CAlgorithmPoincareBase::kBarClass): wavelength, laser power (shown in dBm,
// kept in mW), gain and auto gain, sweep range, mode and the sphere's zoom;
// it runs, stops and accepts an acquisition.
//
// The settings fields are bound (Bindings()) and go through the
// application's accessors, as a script's "Get"/"Set" do; the mode, which no
// "Set" names, through its accessor too. A change of a
// control writes what the user changed into the active application
// (OnDeviceAttached), whose ApplyChangedSettings hook then corrects what it
// needs; the application's values are shown again. The attached device is
// cast to CAlgorithmPoincareBase; a device of another kind counts as none
// and every handler does nothing. Only the PER application has a mode
// choice ("Fixed Wavelength"/"Swept Wavelength"); for the others the combo
// holds "Default" and stays hidden. GUI thread only.
#pragma once

#include "DeviceBarBase.h"
#include "PoincareBarFields.h"

class CAlgorithmPoincareBase;
class CEditFormat;
class CFormatCombo;
class CXButtonXP;
class QCheckBox;
class QLabel;

namespace travo {
class UpDownControl;
}

class CAlgorithmPoincareBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmPoincareBar)

 public:
  static constexpr unsigned kTemplateId = 249;
  enum : unsigned {
    kIdWavelength = 1218,
    kIdTLSPower = 1031,
    kIdAutoGain = 1136,
    kIdGain = 1135,
    kIdGainSpin = 1137,
    kIdZoom = 1219,
    kIdZoomSpin = 1138,
    kIdTLSPowerLabel = 1221,
    kIdMode = 1225,
    kIdSweepRange = 1032,
    kIdSweepRangeLabel = 1222,
    kIdRun = 1170,
    kIdStop = 1173,
    kIdAccept = 1174,
    // Labels and group boxes without a role of their own.
    kIdWavelengthLabel = 1261,
    kIdGainLabel = 1262,
    kIdZoomLabel = 1263,
    kIdModeLabel = 1264,
    kIdSetupBox = 1274,
    kIdControlBox = 1275,
    kIdDisplayBox = 1276,
  };
  enum : int { kIconRun = 301, kIconStop = 300, kIconAccept = 371 };

  explicit CAlgorithmPoincareBar(QWidget* parent = nullptr);
  ~CAlgorithmPoincareBar() override;

  // Icons, Auto Gain ticked, the values shown.
  bool OnInitDialog() override;
  // AttachApplication: fits the controls to the application's kind, then
  // attaches as every bar does (values shown, then committed).
  void SetDevice(CDeviceGeneric* device) override;
  void AttachApplication(CDeviceGeneric* device) { SetDevice(device); }
  // Hints 0 and 4 only: the application's values and what may be changed.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // Writes every control into the application while it is active.
  void OnDeviceAttached() override;
  void RefreshFromDevice() override;
  // Enabled while the application is (not) busy, asked directly.
  void OnUpdateNotBusy(CCmdUI* cmdUI) override;
  void OnUpdateBusy(CCmdUI* cmdUI) override;
  // Saves the application's settings, commits the controls, shows status 0
  // and the values again.
  virtual void ApplySettings();

  // The handlers, also for tests.
  void OnRun();
  void OnStop();
  void OnAccept();
  // Steps the gain edit while auto gain is off; commits nothing.
  void OnGainSpin(int delta);
  // The zoom edit's value becomes the sphere's zoom; every view redraws.
  void OnZoomChanged();
  void OnZoomSpin(int delta);
  void OnModeChosen();

  // The attached application, null for none or another kind.
  CAlgorithmPoincareBase* Application() const;
  // The controls bound to the application's settings.
  static std::span<const travo::bar::Binding> Bindings();

  CEditFormat* WavelengthEdit() const { return m_fields.wavelength; }
  CEditFormat* TLSPowerEdit() const { return m_fields.tlsPower; }
  QLabel* TLSPowerLabel() const { return m_fields.tlsPowerLabel; }
  QCheckBox* AutoGainBox() const { return m_fields.autoGain; }
  CEditFormat* GainEdit() const { return m_fields.gain; }
  travo::UpDownControl* GainSpin() const { return m_fields.gainSpin; }
  CEditFormat* ZoomEdit() const { return m_zoom; }
  travo::UpDownControl* ZoomSpin() const { return m_zoomSpin; }
  CFormatCombo* ModeCombo() const { return m_mode; }
  CEditFormat* SweepRangeEdit() const { return m_fields.sweepRange; }
  QLabel* SweepRangeLabel() const { return m_fields.sweepRangeLabel; }
  CXButtonXP* RunButton() const { return m_run; }
  CXButtonXP* AcceptButton() const { return m_accept; }

 protected:
  // The gain is written only while Auto Gain is not ticked.
  bool WritesBound(const travo::bar::Binding& binding) override;

 private:
  CEditFormat* m_zoom = nullptr;
  travo::UpDownControl* m_zoomSpin = nullptr;
  CFormatCombo* m_mode = nullptr;
  QLabel* m_modeLabel = nullptr;
  travo::PoincareBarFields m_fields;
  CXButtonXP* m_run = nullptr;
  CXButtonXP* m_stop = nullptr;
  CXButtonXP* m_accept = nullptr;
};

namespace travo {

// Registers "CAlgorithmPoincareBar".
void RegisterPoincareBar();

}  // namespace travo
