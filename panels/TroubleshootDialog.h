// The modal "Troubleshooting" dialog of the application's Troubleshooting
// command: the three diagnostics on one instrument of the maker's family
// (link test, trigger loopback, analog output ports; TroubleshootLogic.h)
// and the application's log-file commands. The dialog stays open after each
// diagnostic for another try.
//
// CTroubleshootDialogAnalog is the analog-output panel: four sliders 0..100,
// one per output port, each move sending all four levels (-1..1) to the
// driver; a driver property page opens it as well.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "TroubleshootLogic.h"

class CVelkDriverGeneric;
class QPushButton;
class QSlider;

class CTroubleshootDialog : public QDialog {
  Q_OBJECT

 public:
  // Control ids of the buttons.
  static constexpr int kIdCommunication = 1115;
  static constexpr int kIdTriggerLoopback = 1116;
  static constexpr int kIdAnalogOutputs = 1118;
  static constexpr int kIdCopyLogFile = 1162;
  static constexpr int kIdViewLogFile = 1117;
  static constexpr int kIdMailLogFile = 1163;
  static constexpr int kIdSendLogFile = 1164;

  // The application's log-file commands; a button whose command is empty is
  // disabled.
  struct LogCommands {
    std::function<void()> copyToDesktop;
    std::function<void()> show;
    std::function<void()> mail;
    std::function<void()> send;
  };

  explicit CTroubleshootDialog(LogCommands commands, QWidget* parent = nullptr);
  ~CTroubleshootDialog() override;

  // The diagnostics' buttons; each returns what the diagnostic returned.
  int OnCommunicationTest();
  int OnTriggerLoopback();
  int OnAnalogOutputs();

  QPushButton* Button(int id) const;

 private:
  LogCommands m_commands;
  travo::TroubleshootDiagnostics m_diagnostics;
};

class CTroubleshootDialogAnalog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kIdFirstSlider = 1346;  // 1346..1349

  explicit CTroubleshootDialogAnalog(QWidget* parent = nullptr);
  ~CTroubleshootDialogAnalog() override;

  // The driver to drive, set before the dialog runs; not owned.
  CVelkDriverGeneric* m_pDriver = nullptr;

  // Sends the four slider levels to the driver (nothing without one); a
  // failing write is not reported.
  void SendOutputs();
  QSlider* Slider(int port) const { return m_sliders[static_cast<size_t>(port)]; }

 private:
  std::array<QSlider*, 4> m_sliders{};
};
