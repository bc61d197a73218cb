#include "wizards/WizardDataLog.h"

#include <QButtonGroup>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "QtText.h"
#include "wizards/WizardButtons.h"

using travo::DataLogWizardLogic;
using travo::FromQString;
using travo::ToQString;

CWizardDataLog::CWizardDataLog(CPropertyList& settings, QWidget* parent) : QDialog(parent), m_logic(settings) {
  setObjectName(QStringLiteral("DataLogWizard"));
  setWindowTitle(QString::fromUtf8(DataLogWizardLogic::kTitle));
  setMinimumWidth(480);
  auto* layout = new QVBoxLayout(this);

  auto* title = new QLabel(QString::fromUtf8(DataLogWizardLogic::kTitle), this);
  title->setObjectName(QStringLiteral("Title"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  title->setFont(titleFont);
  layout->addWidget(title);

  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("Text"));
  m_text->setWordWrap(true);
  layout->addWidget(m_text);

  m_modePage = new QWidget(this);
  auto* modeLayout = new QVBoxLayout(m_modePage);
  modeLayout->setContentsMargins(12, 0, 0, 0);
  m_mode = new QButtonGroup(m_modePage);
  const char* modes[] = {"Logging into single document.", "Logging into multiple documents."};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(modes[i]), m_modePage);
    radio->setObjectName(QStringLiteral("RadioGroup%1").arg(i));
    m_mode->addButton(radio, i);
    modeLayout->addWidget(radio);
  }
  layout->addWidget(m_modePage);

  m_parametersPage = new QWidget(this);
  auto* form = new QFormLayout(m_parametersPage);
  auto field = [this, form](const char* name, const char* label) {
    auto* edit = new QLineEdit(m_parametersPage);
    edit->setObjectName(name);
    form->addRow(QString::fromUtf8(label), edit);
    return edit;
  };
  m_interval = field("LoggingInterval", "Logging Interval (sec):");
  m_maximum = field("LoggingMax", "Maximum Logs:");
  m_body = field("FilenameBody", "Filename Body:");
  layout->addWidget(m_parametersPage);
  layout->addStretch(1);

  const travo::WizardButtons buttons = travo::AddWizardButtons(this, layout);
  m_previous = buttons.previous;
  m_next = buttons.next;
  m_cancel = buttons.cancel;
  connect(m_previous, &QPushButton::clicked, this, &CWizardDataLog::OnButtonPrevious);
  connect(m_next, &QPushButton::clicked, this, &CWizardDataLog::OnButtonNext);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  m_logic.Start();
  ShowPage();
}

void CWizardDataLog::accept() { OnButtonNext(); }

void CWizardDataLog::OnButtonNext() {
  ReadPage();
  if (m_logic.Next())
    QDialog::done(QDialog::Accepted);
  else
    ShowPage();
}

void CWizardDataLog::OnButtonPrevious() {
  m_logic.Previous();
  ShowPage();
}

void CWizardDataLog::ReadPage() {
  travo::DataLogWizardPage& page = m_logic.Page();
  if (m_logic.State() == 0) {
    page.radioGroup = m_mode->checkedId() < 0 ? 1 : m_mode->checkedId();
  } else {
    page.interval = FromQString(m_interval->text());
    page.maximum = FromQString(m_maximum->text());
    page.filenameBody = FromQString(m_body->text());
  }
}

void CWizardDataLog::ShowPage() {
  const travo::DataLogWizardPage& page = m_logic.Page();
  const bool parameters = m_logic.State() == 1;
  m_modePage->setVisible(!parameters);
  m_parametersPage->setVisible(parameters);
  m_previous->setVisible(parameters);
  m_next->setText(parameters ? QStringLiteral("Finish") : QStringLiteral("Next >"));
  if (!parameters) {
    m_text->setText(
        tr("A single document keeps every measurement in memory: choose it for a few measurements. "
           "With multiple documents each measurement is written to a file of its own, so the number "
           "of measurements is limited only by the free disk space."));
    if (QAbstractButton* button = m_mode->button(page.radioGroup ? 1 : 0)) button->setChecked(true);
  } else {
    m_text->setText(
        tr("The files are saved into your own measurement-file folder; their names begin with the "
           "filename body. Maximum Logs 0 means no limit."));
    m_interval->setText(ToQString(page.interval));
    m_maximum->setText(ToQString(page.maximum));
    m_body->setText(ToQString(page.filenameBody));
  }
  // The page's elements take their room now, not after the next event.
  layout()->activate();
}
