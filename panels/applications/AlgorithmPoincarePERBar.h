// CAlgorithmPoincarePERBar: the docking bar of "PER/PMF Crosstalk"
// (CAlgorithmPoincarePER). Its settings fields (wavelength, laser power in
// dBm kept in mW, gain and auto gain, sweep range) are bound and go by the
// application's accessors, as a script's "Get"/"Set" do. It starts the PER measurements
// (manual, live, wavelength scan, heater cycle, splice angle), the splicer's
// motor alignment and switches the analyzer's internal light source, and
// shows the two fibre heaters' states.
//
// The buttons are enabled by the application's state, asked at every
// command-UI pass: heaters present, busy, a splicer request being served
// ("splicer-driven"), the laser's sweep capability. A change of a control
// writes what the user changed into the active application; a change of
// auto gain or of the gain by its spin restarts the acquisition. The gain
// acts on the analyzer at once, also while an acquisition goes. GUI thread
// only.
#pragma once

#include <QIcon>
#include <string>

#include "DeviceBarBase.h"
#include "PoincareBarFields.h"

class CAlgorithmPoincareBase;
class CAlgorithmPoincarePER;
class CEditFormat;
class CXButtonXP;
class QCheckBox;
class QLabel;

namespace travo {
class UpDownControl;
}

class CAlgorithmPoincarePERBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmPoincarePERBar)

 public:
  static constexpr unsigned kTemplateId = 331;
  enum : unsigned {
    kIdWavelength = 1218,
    kIdTLSPower = 1031,
    kIdAutoGain = 1136,
    kIdGain = 1135,
    kIdGainSpin = 1137,
    kIdTLSPowerLabel = 1221,
    kIdSweepRange = 1032,
    kIdSweepRangeLabel = 1222,
    kIdPERManual = 1175,
    kIdPERHeater = 1174,
    kIdSpliceAlign = 1176,
    kIdPERLive = 1177,
    kIdPERScan = 1178,
    kIdSplicer = 1377,
    kIdHeater1Text = 1320,
    kIdHeater2Text = 1321,
    kIdHeater1Icon = 1322,
    kIdHeater2Icon = 1323,
    kIdInternalLaser = 1145,
    // Labels and group boxes without a role of their own.
    kIdWavelengthLabel = 1261,
    kIdGainLabel = 1262,
    kIdHeater1Label = 1263,
    kIdHeater2Label = 1264,
    kIdSetupBox = 1274,
    kIdControlBox = 1275,
    kIdHeaterBox = 1276,
    // The application's two display lines: the PER and the live PER.
    kIdResultText = 1277,
  };
  // Button icons (32 x 32) and heater state icons (16 x 16: off, cooling,
  // heating, not connected).
  enum : int {
    kIconPERManual = 377,
    kIconPERLive = 376,
    kIconPERScan = 380,
    kIconPERHeater = 378,
    kIconSpliceAlign = 379,
    kIconHeaterOff = 371,
    kIconHeaterCooling = 372,
    kIconHeaterHeating = 373,
    kIconHeaterNotConnected = 374,
  };

  explicit CAlgorithmPoincarePERBar(QWidget* parent = nullptr);
  ~CAlgorithmPoincarePERBar() override;

  // Icons, the Splicer button hidden, Auto Gain ticked, the values shown.
  bool OnInitDialog() override;
  // AttachApplication: hides the laser power without a laser source, then
  // attaches as every bar does.
  void SetDevice(CDeviceGeneric* device) override;
  void AttachApplication(CDeviceGeneric* device) { SetDevice(device); }
  // Hints 0 and 4 only.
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

  // The handlers and command-UI rules, also for tests.
  void OnAutoGain();
  void OnGainSpin(int delta);
  void OnPERHeater();
  void OnSpliceAlign();
  void OnPERManual();
  void OnPERLive();
  void OnPERScan();
  void OnSplicer();
  void OnInternalLaser();
  void OnUpdatePERHeater(CCmdUI* cmdUI);
  void OnUpdateSpliceAlign(CCmdUI* cmdUI);
  void OnUpdatePERManual(CCmdUI* cmdUI);
  void OnUpdatePERScan(CCmdUI* cmdUI);
  void OnUpdateSplicer(CCmdUI* cmdUI);

  // The attached application (null for none or another kind) and the PER
  // application (null unless it is one).
  CAlgorithmPoincareBase* Application() const;
  CAlgorithmPoincarePER* PERApplication() const;

  // The text and icon number a heater state shows.
  struct HeaterView {
    const char* text;
    int icon;
  };
  static HeaterView HeaterStateView(int state);

  CEditFormat* WavelengthEdit() const { return m_fields.wavelength; }
  CEditFormat* TLSPowerEdit() const { return m_fields.tlsPower; }
  QLabel* TLSPowerLabel() const { return m_fields.tlsPowerLabel; }
  QCheckBox* AutoGainBox() const { return m_fields.autoGain; }
  CEditFormat* GainEdit() const { return m_fields.gain; }
  travo::UpDownControl* GainSpin() const { return m_fields.gainSpin; }
  CEditFormat* SweepRangeEdit() const { return m_fields.sweepRange; }
  QLabel* SweepRangeLabel() const { return m_fields.sweepRangeLabel; }
  CXButtonXP* SplicerButton() const { return m_splicer; }
  QLabel* HeaterText(int heater) const { return heater == 2 ? m_heater2Text : m_heater1Text; }
  QCheckBox* InternalLaserBox() const { return m_internalLaser; }
  // What the result text shows of the two display lines: the first
  // paragraph of line 1 (its hints to the user stay on the sphere) and line 2.
  static std::string ResultTextOf(const std::string& line1, const std::string& line2);

  // The controls bound to the application's settings.
  static std::span<const travo::bar::Binding> Bindings();

 protected:
  // The gain is written only while Auto Gain is not ticked.
  bool WritesBound(const travo::bar::Binding& binding) override;

 private:
  // Writes what the user changed into the active application; false when
  // there is none.
  bool Commit();
  // Commit, then the application restarts its acquisition.
  void CommitAndRestart();
  void ShowHeater(int index, QLabel* text, QLabel* icon);
  void ShowSplicerIcon(CAlgorithmPoincarePER& application);
  void ShowResult();

  travo::PoincareBarFields m_fields;
  CXButtonXP* m_perManual = nullptr;
  CXButtonXP* m_perHeater = nullptr;
  CXButtonXP* m_spliceAlign = nullptr;
  CXButtonXP* m_perLive = nullptr;
  CXButtonXP* m_perScan = nullptr;
  CXButtonXP* m_splicer = nullptr;
  QLabel* m_heater1Text = nullptr;
  QLabel* m_heater2Text = nullptr;
  QLabel* m_heater1Icon = nullptr;
  QLabel* m_heater2Icon = nullptr;
  QIcon m_splicerIcon;
  // The splicer's icon file the icon was loaded from (empty: no icon).
  std::string m_splicerIconName;
  QCheckBox* m_internalLaser = nullptr;
  QLabel* m_resultText = nullptr;
};

namespace travo {
// Registers "CAlgorithmPoincarePERBar".
void RegisterPoincarePERBar();
}  // namespace travo
