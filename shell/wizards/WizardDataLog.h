// CWizardDataLog: the data-logging wizard's window ("Data Logging"), on a
// device's settings list (travo::DataLogWizardLogic). Page 340: the radio
// group "RadioGroup" (single or multiple documents); page 339: the fields
// "LoggingInterval", "LoggingMax" and "FilenameBody". Buttons
// "ButtonPrevious", "ButtonNext" (reading "Finish" on the second page) and
// "ButtonCancel"; Enter presses Next, Escape cancels.
//
// exec(): Accepted when Finish wrote the values, Rejected on Cancel (a mode
// already written by the first Next stays in the list).
#pragma once

#include <QDialog>

#include "wizards/DataLogWizardLogic.h"

class CPropertyList;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class CWizardDataLog : public QDialog {
  Q_OBJECT

 public:
  explicit CWizardDataLog(CPropertyList& settings, QWidget* parent = nullptr);

  travo::DataLogWizardLogic& Logic() { return m_logic; }

  void OnButtonNext();
  void OnButtonPrevious();

  // Enter: Next.
  void accept() override;

 private:
  void ShowPage();
  void ReadPage();

  travo::DataLogWizardLogic m_logic;
  QLabel* m_text = nullptr;
  QWidget* m_modePage = nullptr;
  QWidget* m_parametersPage = nullptr;
  QButtonGroup* m_mode = nullptr;
  QLineEdit* m_interval = nullptr;
  QLineEdit* m_maximum = nullptr;
  QLineEdit* m_body = nullptr;
  QPushButton* m_previous = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_cancel = nullptr;
};
