// CVelkDriverPropertiesDialogPage6 "DSP Init": brings up a DSP instrument
// through its serial boot monitor. It finds the rate, identifies the module
// (model code, hardware and BIOS revision, JTAG and user settings, the
// configuration listing) and uploads the BIOS, configuration, DIAG, main
// program and CPLD image chosen in the DSP file settings dialog ("RecentOpen"
// "dsp-*path"). The replies of "check status" and the identification can go
// to a log file, which is appended to, never overwritten.
//
// The conversation is travo::dspmon::DspMonitorLink (page-6 style) over the
// serial port, or the port a test gives. Made by class name for the "Init
// Tools" sheet. Every button runs with the open-message-box count raised.
// GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "DialogSetModuleString.h"
#include "DspCpldInstrument.h"
#include "DspMonitorLink.h"
#include "VelkDriverPages.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class CVelkDriverPropertiesDialogPage6 : public CVelkInitOncePage, public ISerialSettingsSource {
  Q_OBJECT
  DECLARE_DYNCREATE(CVelkDriverPropertiesDialogPage6)

 public:
  static constexpr int kDialogId = 109;
  static constexpr int kIdTerminal = 1149;
  static constexpr int kIdBaud = 1177;
  static constexpr int kIdBiosActivated = 1145;
  static constexpr int kIdPort = 1197;
  static constexpr int kIdCheckStatus = 1115;
  static constexpr int kIdIdentify = 1162;
  static constexpr int kIdUploadBios = 1185;
  static constexpr int kIdUploadConfig = 1161;
  static constexpr int kIdUploadDiag = 1184;
  static constexpr int kIdUploadMain = 1186;
  static constexpr int kIdUploadCpld = 1150;
  static constexpr int kIdEditSettings = 1154;
  static constexpr int kIdEditModString = 1196;
  static constexpr int kIdMonitorMode = 1209;
  static constexpr uint32_t kMonitorPeriodMs = 500;

  CVelkDriverPropertiesDialogPage6();
  ~CVelkDriverPropertiesDialogPage6() override;

  // For tests, before the first showing: the port (not owned) and the
  // maker of the CPLD update's instrument.
  void SetPort(travo::dspmon::IDspMonitorPort* port);
  using CpldInstrumentFactory = std::function<std::unique_ptr<travo::dspmon::IDspCpldInstrument>(int, uint32_t)>;
  void SetCpldInstrumentFactory(CpldInstrumentFactory factory) { m_CpldFactory = std::move(factory); }

  // The buttons and the monitor-mode tick.
  void OnCheckStatus();
  void OnIdentify();
  void OnUploadBios();
  void OnUploadConfig();
  void OnUploadDiag();
  void OnUploadMain();
  void OnUploadCpld();
  void OnEditSettings();
  void OnEditModString();
  void OnMonitorMode(bool on);
  void OnMonitorTick();

  // ISerialSettingsSource: the module-string dialog's RS232 link.
  int GetComPort() const override { return m_Link->PortNumber(); }
  int GetBaudRate() const override { return static_cast<int>(m_BaudRate); }

  QPushButton* Button(int id) const;
  QLineEdit* BaudField() const { return m_baud; }
  QCheckBox* BiosActivated() const { return m_biosActivated; }
  QComboBox* PortList() const { return m_port; }
  QTimer* MonitorTimer() const { return m_monitorTimer; }
  // The terminal text with its "\r\n" line ends.
  const std::string& TerminalText() const { return m_Text.Text(); }
  const std::string& ModelCode() const { return m_ModelCode; }
  const std::string& BiosRevisionText() const { return m_BiosRevisionText; }
  const std::string& LogPath() const { return m_LogPath; }
  bool UploadSucceeded() const { return m_UploadSuccess; }
  travo::dspmon::DspMonitorLink& Link() { return *m_Link; }

 protected:
  void OnInitPage() override;

 private:
  // Searches the monitor's rate and shows the outcome: the "boot into BIOS"
  // box, or the found rate with the BIOS box checked, or the baud field
  // opened for typing. The link's result (0 found).
  int DetectAndShowBaudRate();
  void AppendText(const std::string& text);
  void SetText(const std::string& text);
  void ShowText();
  void EnableUploadGroup(bool on);
  int EnsurePortOpen();
  int OpenSerialPort(uint32_t baud);
  void Log(const std::string& text);
  // The identification after a status check that found the BIOS prompt;
  // writes to the log the check opened.
  void IdentifyModule();
  void ShowBanner(const std::string& reply);
  // `slot` is the file's slot in the DSP file settings (dspsettings::kBiosSlot...).
  void UploadHexFile(int slot, std::string_view first, std::string_view second, const char* name);
  bool CheckUploadFile(const std::string& path, const std::string& extension);
  bool ConfirmUpload(const std::string& path);
  // The path the DSP file settings keep for `slot`.
  std::string ProfilePath(int slot) const;

  std::unique_ptr<travo::dspmon::IDspMonitorPort> m_OwnPort;
  travo::dspmon::IDspMonitorPort* m_Port = nullptr;
  std::unique_ptr<travo::dspmon::DspMonitorLink> m_Link;
  CpldInstrumentFactory m_CpldFactory;
  travo::dspmon::DspTerminalText m_Text;
  uint32_t m_BaudRate = 0;
  bool m_CreateLog = false;
  std::string m_LogPath;
  std::string m_ModelCode;
  std::string m_BiosRevisionText;
  bool m_ReopenRequested = false;
  bool m_UploadSuccess = false;
  // The log while an operation writes it (appended to).
  std::unique_ptr<std::ofstream> m_LogFile;

  QPlainTextEdit* m_terminal = nullptr;
  QLineEdit* m_baud = nullptr;
  QCheckBox* m_biosActivated = nullptr;
  QComboBox* m_port = nullptr;
  QCheckBox* m_monitor = nullptr;
  // Runs exactly while monitor mode is on.
  QTimer* m_monitorTimer = nullptr;
};
