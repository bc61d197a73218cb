// CWizardConfiguration: the configuration wizard's window, captioned
// "Configuration Wizard". One page per state of its state machine
// (travo::ConfigurationWizardLogic): a title, an explanation and the page's
// elements, named as the state machine names them ("RadioUpdateGroup",
// "RadioGroup", "RadioTLS", "EditUSBDevices", "EditGPIBDevices",
// "AppPMDPDL", "AppPER", "AppScrambling", "AddManually", the link
// "devmgr"), and the buttons "ButtonPrevious", "ButtonNext" and
// "ButtonCancel". Enter presses Next; Escape and the window's close button
// cancel.
//
// Constructing it opens the wizard (every device is deactivated); exec()
// runs it modally: Accepted after the finish, Rejected after a cancel.
#pragma once

#include <QDialog>
#include <array>

#include "wizards/ConfigurationWizardLogic.h"

class CTrevanorApp;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class CWizardConfiguration : public QDialog {
  Q_OBJECT

 public:
  CWizardConfiguration(CTrevanorApp& app, travo::ConfigurationWizardServices services, QWidget* parent = nullptr);

  travo::ConfigurationWizardLogic& Logic() { return m_logic; }

  // The buttons of the pages.
  void OnButtonNext();
  void OnButtonPrevious();
  void OnButtonCancel();
  void OnDeviceManagerLink();

  // Enter: Next.
  void accept() override;
  // Escape, the close button: Cancel.
  void reject() override;

 private:
  // The page of the logic's state into the widgets.
  void ShowPage();
  // The widgets into the logic's page data.
  void ReadPage();
  void Finish(travo::ConfigurationWizardLogic::Outcome outcome);
  QString PageText(int page);

  travo::ConfigurationWizardLogic m_logic;
  bool m_ended = false;
  QLabel* m_title = nullptr;
  QLabel* m_text = nullptr;
  QWidget* m_updateBox = nullptr;
  QWidget* m_interfaceBox = nullptr;
  QWidget* m_tlsBox = nullptr;
  QButtonGroup* m_update = nullptr;
  QButtonGroup* m_interface = nullptr;
  QButtonGroup* m_tls = nullptr;
  QPlainTextEdit* m_usbDevices = nullptr;
  QPlainTextEdit* m_gpibDevices = nullptr;
  QCheckBox* m_appPmdPdl = nullptr;
  QCheckBox* m_appPer = nullptr;
  QCheckBox* m_appScrambling = nullptr;
  QCheckBox* m_addManually = nullptr;
  QPushButton* m_previous = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_cancel = nullptr;
};
