// CAlgorithmPreciseSOPBar: the docking bar of "Precision SOP/DOP"
// (CAlgorithmPreciseSOP). Its settings (auto gain, gain, the scramble flag
// and the wavelength, whose edit stays hidden) are bound and go by the
// application's accessor of each, the road a script's "Get"/"Set" takes
// (the scramble flag has no remote name: only the bar reaches it). It
// shows the reference state ("Default", "Referencing", "Referenced"), runs
// and stops the acquisition, starts a referencing run
// (Take Reference, which opens the referencing wizard) and switches the
// present gain's calibration entry on or off.
//
// A change of a control writes what the user changed into the application
// (only while it is active); the application's values are shown again. With
// auto gain on the gain edit is greyed and read-only, its spin neither steps
// nor commits, and a gain typed before Auto Gain was ticked is told as not
// taken. A gain the polarimeter holds otherwise than typed (fewer steps on
// some models) is shown as held and told. The on/off switch is disabled while the application is busy with
// a referencing run. GUI thread only.
#pragma once

#include "DeviceBarBase.h"
#include "PoincareBarFields.h"

class CAlgorithmPreciseSOP;
class CEditFormat;
class CXButtonXP;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace travo {
class UpDownControl;
}

class CAlgorithmPreciseSOPBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmPreciseSOPBar)

 public:
  static constexpr unsigned kTemplateId = 266;
  using enum travo::PoincareRunButtons::RunIds;
  using enum travo::PoincareRunButtons::RunIcons;
  enum : unsigned {
    kIdWavelength = 1218,
    kIdWavelengthLabel = 1261,
    kIdReferenceState = 1219,
    kIdReferenceLabel = 1262,
    kIdAutoGain = 1136,
    kIdGain = 1135,
    kIdGainLabel = 1263,
    kIdGainSpin = 1137,
    kIdScramble = 1138,
    kIdCalibrationSwitch = 1115,
    kIdSetupBox = 1274,
  };

  explicit CAlgorithmPreciseSOPBar(QWidget* parent = nullptr);
  ~CAlgorithmPreciseSOPBar() override;

  // Icons, Auto Gain ticked, Scramble not, the wavelength edit and its
  // label hidden.
  bool OnInitDialog() override;
  // Hints 0 and 4 (4 only with an application): the application's values
  // and the reference state.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // Writes the controls into the active application.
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
  void OnTakeReference();
  void OnGainSpin(int delta);
  // The present gain's entry switched: integer part 0 becomes 1.0, any
  // other value 0.0; then the entry is applied and the bar refreshed.
  void OnCalibrationSwitch();
  void OnUpdateCalibrationSwitch(CCmdUI* cmdUI);

  CAlgorithmPreciseSOP* Application() const;
  // The controls bound to the application's settings.
  static std::span<const travo::bar::Binding> Bindings();
  CEditFormat* WavelengthEdit() const { return m_fields.wavelength; }
  QLabel* WavelengthLabel() const { return m_wavelengthLabel; }
  QLineEdit* ReferenceState() const { return m_referenceState; }
  QCheckBox* AutoGainBox() const { return m_fields.autoGain; }
  CEditFormat* GainEdit() const { return m_fields.gain; }
  travo::UpDownControl* GainSpin() const { return m_fields.gainSpin; }
  QCheckBox* ScrambleBox() const { return m_scramble; }
  QPushButton* CalibrationSwitch() const { return m_switch; }

 protected:
  // The gain is written only while Auto Gain is not ticked.
  bool WritesBound(const travo::bar::Binding& binding) override;
  // A gain the polarimeter holds otherwise names the polarimeter.
  std::string KeptReason(const travo::bar::Binding& binding, const std::string& kept, const std::string& sent) override;

 private:
  // The gain edit greyed while the application's auto gain is on.
  void GreyGainUnderAutoGain(bool automatic);
  // A gain typed and not applied when Auto Gain is ticked is told as not
  // taken and the edit shows the gain it showed again.
  void DropGainTypedUnderAutoGain();

  QLabel* m_wavelengthLabel = nullptr;
  QLineEdit* m_referenceState = nullptr;
  travo::PoincareAcquisitionFields m_fields;
  QCheckBox* m_scramble = nullptr;
  QPushButton* m_switch = nullptr;
  travo::PoincareRunButtons m_buttons;
};

namespace travo {
// Registers the bar's factory under "CAlgorithmPreciseSOPBar" and installs
// the referencing wizard for the application.
void RegisterPreciseSOPBar();
}  // namespace travo
