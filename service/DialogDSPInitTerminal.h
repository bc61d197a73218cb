// CDialogDSPInitTerminal "DSP Init Terminal": a service terminal for the DSP
// boot monitor. It shows everything the monitor sends (a 100 ms receive
// timer), passes typed characters to it (carriage return as "\r\n"), finds
// the rate and the monitor's state, and runs the service uploads: the
// configuration file, the DIAG program by RS232 or by USB (flash program and
// verify through a chosen polarimeter), and the CPLD image (the monitor hands
// its port to the instrument protocol; a temporary polarimeter device on
// "COM%d" stores the SVF file and programs the CPLD). It also opens the
// module-string editor and the firmware dialog of a chosen instrument.
//
// The conversation is travo::dspmon::DspMonitorLink (terminal style) over the
// serial port, or the port a test gives; the link's text buffer with its
// search mark is the terminal's text. A failed USB DIAG or CPLD step gives
// back the buttons, the port and the receive timer, and the temporary device
// is deleted on every path. Made by class name, alone in the "New Init
// Tools" sheet; every button runs with the open-message-box count raised.
// GUI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "DspCpldInstrument.h"
#include "DspMonitorLink.h"
#include "Object.h"
#include "sheets/PropertySheet.h"

class CDevicePolarimeter;
class CVelkDriverGeneric;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class CDialogDSPInitTerminal : public CPropertyPage, public CObject {
  Q_OBJECT
  DECLARE_DYNCREATE(CDialogDSPInitTerminal)

 public:
  static constexpr int kDialogId = 386;
  static constexpr int kIdPort = 1326;
  static constexpr int kIdBaud = 1327;
  static constexpr int kIdTerminal = 1328;
  static constexpr int kIdHandshake = 1329;
  static constexpr int kIdAutoDetect = 1330;
  static constexpr int kIdUploadConfig = 1161;
  static constexpr int kIdClear = 1331;
  static constexpr int kIdUploadDiag = 1332;
  static constexpr int kIdStatus = 1334;
  static constexpr int kIdEditModString = 1338;
  static constexpr int kIdUploadCpld = 1339;
  static constexpr int kIdFirmware = 1340;
  static constexpr int kReceivePeriodMs = 100;
  // Keys in the DSP file settings' profile section.
  static constexpr const char* kLastPortKey = "DSPINIT_LastPort";
  static constexpr const char* kLastBaudKey = "DSPINIT_LastBaudRate";
  // The flash file system keeps names up to this length.
  static constexpr size_t kMaxFlashFileName = 31;

  CDialogDSPInitTerminal();
  // Writes the port number and the rate to the profile when the page was
  // opened.
  ~CDialogDSPInitTerminal() override;

  // For tests, before the first showing: the port (not owned), the choice of
  // an instrument (0 and the device, or an error code), the CPLD update's
  // instrument and the module-string editor.
  void SetPort(travo::dspmon::IDspMonitorPort* port);
  using DeviceChooser = std::function<int(CDevicePolarimeter*& device)>;
  void SetDeviceChooser(DeviceChooser chooser) { m_chooser = std::move(chooser); }
  using CpldInstrumentFactory = std::function<std::unique_ptr<travo::dspmon::IDspCpldInstrument>(int, uint32_t)>;
  void SetCpldInstrumentFactory(CpldInstrumentFactory factory) { m_cpldFactory = std::move(factory); }
  using ModuleStringEditor = std::function<void(QWidget* parent, CVelkDriverGeneric* driver)>;
  void SetModuleStringEditor(ModuleStringEditor editor) { m_moduleStringEditor = std::move(editor); }

  bool OnSetActive() override;

  // The receive step of the timer: what arrived is appended and shown.
  void OnTimer();
  // A typed character goes to the monitor.
  void OnTypedChar(char c);
  void OnPortChange(int index);
  void OnBaudChange(int index);
  void OnHandshakeChange(int index);
  void OnAutoDetect();
  void OnClear();
  void OnUploadConfig();
  void OnUploadDiag();
  void OnUploadCpld();
  void OnEditModString();
  void OnFirmwareDlg();

  QComboBox* PortList() const { return m_portList; }
  QComboBox* BaudList() const { return m_baudList; }
  QComboBox* HandshakeList() const { return m_handshakeList; }
  QPlainTextEdit* TerminalField() const { return m_terminal; }
  QPushButton* Button(int id) const;
  QString Status() const;
  QTimer* ReceiveTimer() const { return m_timer; }
  // The terminal text as received (line ends "\r\n").
  const std::string& TerminalText() const { return m_link->Terminal().Text(); }
  travo::dspmon::DspMonitorLink& Link() { return *m_link; }
  int PortNumber() const { return m_portNumber; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInitDialog();
  void EnableUploadButtons(bool on);
  void SetStatus(const std::string& text);
  void AppendText(const std::string& text, bool moveMark);
  void MarkReceived();
  void ShowText();
  int OpenSerialPort(uint32_t baud);
  void OpenAndReport(uint32_t baud);
  void SelectRate(uint32_t rate);
  std::string ChooseFile(const std::string& title, const std::string& extension);
  int SelectDevice(CDevicePolarimeter*& device);
  void UploadDiagRs232(const std::string& path);
  void UploadDiagUsb(const std::string& path);
  void StopReceiving();
  void ResumeReceiving();
  int Box(const std::string& text, unsigned flags);

  std::unique_ptr<travo::dspmon::IDspMonitorPort> m_ownPort;
  travo::dspmon::IDspMonitorPort* m_port = nullptr;
  std::unique_ptr<travo::dspmon::DspMonitorLink> m_link;
  DeviceChooser m_chooser;
  CpldInstrumentFactory m_cpldFactory;
  ModuleStringEditor m_moduleStringEditor;
  std::string m_deviceName;
  int m_portNumber = 0;  // 1-based; 0 while no port is chosen
  bool m_initialised = false;
  uint64_t m_shownRevision = ~uint64_t(0);

  QComboBox* m_portList = nullptr;
  QComboBox* m_baudList = nullptr;
  QComboBox* m_handshakeList = nullptr;
  QPlainTextEdit* m_terminal = nullptr;
  QLabel* m_status = nullptr;
  QTimer* m_timer = nullptr;
  std::map<int, QPushButton*> m_buttons;
};

namespace travo {
// Keeps the DSP service windows made by class name ("CDialogDSPInitTerminal",
// "CDialogDSPSettings") in the program.
void RegisterDspServiceDialogs();
}  // namespace travo
