// The small modal dialog with which the Scan For Instruments command asks
// which interface to search: USB, GPIB or one serial port. It only chooses;
// the instrument scan (shell/core/InstrumentScan.h) makes it by its class
// name "CScanForInstrumentsDialog" and runs with the scan choice it leaves:
// 0x1000 USB, 0x2000 GPIB, 0x4000 | port for COM<port>, 0 for Close.
//
// GPIB is offered when a VISA library reaches GPIB or a GPIB master port is
// configured (the application's GpibMasterDescriptor). The serial ports
// offered are COM1 to COM32 as far as they can be opened
// (CComPortBaseClass::PortExists); the chooser goes through the prompt host.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "InstrumentScan.h"
#include "Object.h"

class CXButtonXP;

class CScanForInstrumentsDialog : public QDialog, public CObject, public travo::IScanForInstrumentsDialog {
  Q_OBJECT
  DECLARE_DYNCREATE(CScanForInstrumentsDialog)

 public:
  // Control ids of the buttons.
  static constexpr int kIdUsb = 1115;
  static constexpr int kIdGpib = 1116;
  static constexpr int kIdCom = 1117;
  static constexpr int kIdClose = 2;
  // Ports looked at: COM1 to COM32, never more.
  static constexpr int kMaxComPort = 32;

  explicit CScanForInstrumentsDialog(QWidget* parent = nullptr);
  ~CScanForInstrumentsDialog() override;

  // Runs modally over the active window; QDialog::Accepted (IDOK) when an
  // interface was chosen.
  int DoModal() override;
  unsigned GetScanChoice() const override { return m_nScanChoice; }

  // The button handlers.
  void OnUsb();
  void OnGpib();
  void OnChooseComPort();

  // The serial ports that exist among COM1..COM32, in order: their names
  // "COM%d" and their numbers.
  static void ListComPorts(std::vector<std::string>& names, std::vector<int>& numbers);
  // Whether a GPIB scan can reach anything: VISA reaches GPIB (checked
  // quietly) or a GPIB master is configured.
  static bool IsGpibAvailable();

  CXButtonXP* GpibButton() const { return m_pGpib; }
  CXButtonXP* UsbButton() const { return m_pUsb; }
  CXButtonXP* ComButton() const { return m_pCom; }
  CXButtonXP* CloseButton() const { return m_pClose; }

 private:
  void OnInitDialog();

  unsigned m_nScanChoice = 0;
  CXButtonXP* m_pGpib = nullptr;
  CXButtonXP* m_pUsb = nullptr;
  CXButtonXP* m_pCom = nullptr;
  CXButtonXP* m_pClose = nullptr;
};

namespace travo {
// Keeps the dialog's library loaded by the program (its class registers by
// name when the library loads); called from the program's start-up.
void RegisterScanForInstrumentsDialog();
}  // namespace travo
