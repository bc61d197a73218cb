// CAlgorithmContScramblingBar: the control bar of the continuous-scrambling
// application. It starts and stops the scrambler, chooses the scan rate (1 to
// 1000) and the unit of the estimated SOP speed, and shows the application's
// status text. The bar keeps no settings of its own: the rate and unit live
// in the application, and Start and Stop follow its scrambling flag, so
// exactly one of them is enabled.
//
// The two lists are bound to the application's settings (Bindings()): a
// list is written only when the user picked in it, the scan rate as "Set
// Scanrate" (which restarts a running scrambler), the unit, which has no
// property, through its accessor at the application, on the same road; a
// script's "Set Scanrate" shows at once, by the later-action rule of the
// base.
//
// GUI thread only.
#pragma once

#include "DeviceBarBase.h"

class CAlgorithmContScrambling;
class CFormatCombo;
class CXButtonXP;
class QPlainTextEdit;
class QFontMetrics;

class CAlgorithmContScramblingBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmContScramblingBar)

 public:
  enum : unsigned {
    kTemplateId = 411,
    kIdStart = 1170,
    kIdStop = 1173,
    kIdScanRate = 1360,
    kIdSpeedUnit = 1361,
    kIdStatus = 1362,
  };
  enum : int { kIconStart = 301, kIconStop = 300 };
  static constexpr int kScanRates = 1000;
  // The status text's tab stop, in dialog units.
  static constexpr int kTabStopDialogUnits = 80;
  // Where the status text's values start on `metrics`' font: the tab stop,
  // or past its longest caption where that font needs more.
  static int StatusTabStop(const QFontMetrics& metrics);
  // The status box's width that shows its longest line whole.
  static int StatusWidthNeeded(const QPlainTextEdit& status);

  // The lists bound to the application's settings.
  static std::span<const travo::bar::Binding> Bindings();

  explicit CAlgorithmContScramblingBar(QWidget* parent = nullptr);
  ~CAlgorithmContScramblingBar() override;

  // The attached device as the application; null when it is none.
  CAlgorithmContScrambling* GetAlgorithm() const;

  bool OnInitDialog() override;
  // Hint 0, or 4 with the application attached: the rate and unit shown
  // (a pick not yet written stays unless a script's Set came later), the
  // status text, the buttons' states.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // Writes what the user picked and has not been written yet; nothing here
  // is kept apart from the application.
  void OnDeviceAttached() override;
  // Fills the rate and unit lists, then UpdateFromDevice(0, 4, 0).
  void RefreshFromDevice() override;
  // Writes the members to the controls.
  virtual void ApplySettings();

  void OnStart();
  void OnStop();
  void OnScanRateChosen();
  void OnSpeedUnitChosen();
  void OnApply();

  CXButtonXP* m_pStart = nullptr;
  CXButtonXP* m_pStop = nullptr;
  CFormatCombo* m_pScanRate = nullptr;
  CFormatCombo* m_pSpeedUnit = nullptr;
  QPlainTextEdit* m_pStatus = nullptr;

 protected:
  // Only the bar sets the speed unit: no script's change weighs against a
  // pick.
  std::optional<uint64_t> LastSetOrder(const travo::bar::Binding& binding) override;

 private:
  void RefreshControlStates();
};
