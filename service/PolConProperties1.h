// CPolConProperties1 "Stabilizer Settings": the page that a DSP polarization
// controller with a stabilizer adds to its property sheet. The user sets the
// stabilizer's feedback signal, direction, speed, analog input range,
// start-up behaviour, boot wavelength and (with "Override Default Settings")
// the loop's steps and thresholds, starts and stops it, watches the feedback
// level every 50 ms, writes the configuration to flash and logs the DOP to
// a file. Every value lives in the controller; the rules are in
// StabilizerPageLogic.h, this is the window over them.
//
// The page fills itself when it is first shown (or InitPage()), so the
// device is set before; OK and Apply write the settings unless the
// stabilizer runs. GUI thread only.
#pragma once

#include <memory>

#include "StabilizerPageLogic.h"
#include "VelkPropertyPage.h"

class CDevicePolControllerDSP;
class CEditFormat;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class CPolConProperties1 : public CVelkPropertyPage {
  Q_OBJECT
  DECLARE_DYNCREATE(CPolConProperties1)

 public:
  static constexpr int kDialogId = 235;
  // Control ids.
  static constexpr int kIdFeedback = 1217;
  static constexpr int kIdOperation = 1218;
  static constexpr int kIdStartup = 1219;
  static constexpr int kIdSpeed = 1220;
  static constexpr int kIdRange = 1221;
  static constexpr int kIdBootWavelength = 1222;
  static constexpr int kIdControlStep = 1226;
  static constexpr int kIdOverride = 1145;
  static constexpr int kIdLevelBar = 1258;
  static constexpr int kIdLevelValue = 1259;
  static constexpr int kIdLevelCaption = 1260;
  static constexpr int kIdStart = 1032;
  static constexpr int kIdStop = 1033;
  static constexpr int kIdLog = 1162;
  static constexpr int kIdLogRunning = 1292;
  static constexpr int kIdWriteFlash = 1115;

  CPolConProperties1();
  ~CPolConProperties1() override;

  // The device the page works on (not owned; null: the page does nothing).
  void SetDevice(CDevicePolControllerDSP* device);
  // Binds the page to another controller instead (not owned), for callers
  // that drive it without a device.
  void SetController(travo::stabilizer::IStabilizerController* controller);

  // The page's initialisation, once.
  void InitPage();
  bool OnSetActive() override;
  void OnOK() override;

  // ---- For tests: the controls and the model.
  travo::stabilizer::StabilizerPageModel& Model() { return *m_model; }
  QComboBox* Combo(int id) const;
  CEditFormat* Edit(int field) const { return m_edits[field]; }
  QCheckBox* OverrideBox() const { return m_override; }
  QPushButton* Button(int id) const;
  QProgressBar* LevelBar() const { return m_levelBar; }
  QLineEdit* LevelValue() const { return m_levelValue; }
  QLabel* LevelCaption() const { return m_caption; }
  QLabel* LoggingLabel() const { return m_logging; }
  QTimer* LevelTimer() const { return m_timer; }
  // One tick of the level timer.
  void OnTimer();

 private:
  void BuildControls();
  // Widgets to the model, and back.
  void Pull();
  void Push();
  void PushLevel();
  void Run(void (travo::stabilizer::StabilizerPageModel::*command)());

  std::unique_ptr<travo::stabilizer::IStabilizerController> m_ownController;
  std::unique_ptr<travo::stabilizer::StabilizerPageModel> m_model;
  bool m_initialised = false;
  QComboBox* m_combos[5] = {};
  CEditFormat* m_edits[travo::stabilizer::kFieldCount] = {};
  QCheckBox* m_override = nullptr;
  QProgressBar* m_levelBar = nullptr;
  QLineEdit* m_levelValue = nullptr;
  QLabel* m_caption = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_stop = nullptr;
  QPushButton* m_log = nullptr;
  QLabel* m_logging = nullptr;
  QPushButton* m_flash = nullptr;
  QTimer* m_timer = nullptr;
};
