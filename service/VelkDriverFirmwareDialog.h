// CVelkDriverFirmwareDialog: the modal "Firmware Update" window of a Velk
// instrument. It only shows the path, the message log and the buttons; every
// step runs in travo::FirmwareUpdateEngine, which it drives on the GUI thread.
//
// The creator sets the auto-start flag, the driver and optionally a preset
// path, runs the dialog modally and then reads FirmwareWritten() and
// RestartRequired(). With auto-start the update runs once by itself 500 ms
// after the dialog opened; while an update runs every button, Close
// included, is disabled and the window cannot be closed.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "FirmwareUpdateEngine.h"

class CVelkDriverGeneric;
class CXButtonXP;
class QLineEdit;
class QPlainTextEdit;

class CVelkDriverFirmwareDialog : public QDialog, public travo::IFirmwareView {
  Q_OBJECT

 public:
  // Control ids of the buttons.
  static constexpr int kIdCreateDsp = 1046;
  static constexpr int kIdTestConnection = 1007;
  static constexpr int kIdCheckVersions = 1008;
  static constexpr int kIdCompare = 1045;
  static constexpr int kIdClose = 2;
  static constexpr int kIdBrowse = 1025;
  static constexpr int kIdUpdate = 1006;
  static constexpr int kAutoStartDelayMs = 500;

  explicit CVelkDriverFirmwareDialog(QWidget* parent = nullptr);
  ~CVelkDriverFirmwareDialog() override;

  void SetAutoStart(bool autoStart) { m_autoStart = autoStart; }
  void SetDriver(CVelkDriverGeneric* driver) { m_engine.SetDriver(driver); }
  void SetPresetPath(const std::string& path) { m_presetPath = path; }
  bool FirmwareWritten() const { return m_engine.FirmwareWritten(); }
  bool RestartRequired() const { return m_engine.RestartRequired(); }

  // Fills the path and starts the auto-start timer; runs once, when the
  // dialog is first shown.
  void InitDialog();

  // The commands of the buttons.
  void OnBrowse();
  void OnTestConnection();
  void OnCheckVersions();
  void OnUpdate();
  void OnCompare();
  void OnCreateDspFile();

  // For tests: the controls, the engine and the auto-start timer (0: none).
  CXButtonXP* Button(int id) const;
  QLineEdit* PathEdit() const { return m_path; }
  QPlainTextEdit* MessagesEdit() const { return m_messages; }
  travo::FirmwareUpdateEngine& Engine() { return m_engine; }
  int AutoStartTimerId() const { return m_timerId; }

  // travo::IFirmwareView.
  void ClearMessages() override;
  void AppendMessageText(const std::string& text) override;
  void EnableControls(bool enable) override;
  void PumpPaintMessages() override;
  void ProcessMessages() override;
  bool IsCtrlKeyDown() override;

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string Path() const;

  travo::FirmwareUpdateEngine m_engine{*this};
  bool m_autoStart = false;
  std::string m_presetPath;
  bool m_initialised = false;
  int m_timerId = 0;
  QLineEdit* m_path = nullptr;
  QPlainTextEdit* m_messages = nullptr;
  std::map<int, CXButtonXP*> m_buttons;
};
