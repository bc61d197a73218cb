#include "MessageBoxes.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DialogLogic.h"
#include "PromptHost.h"
#include "QtText.h"
#include "services/AppCounters.h"
#include "services/AppEnvironment.h"
#include "services/AppSettings.h"

using travo::ToDisplayText;
using travo::ToQString;

std::atomic<int> MessageBoxAnswerRemembered{0};

CMessageBoxNeverAgainYesNo::CMessageBoxNeverAgainYesNo(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  // Sized by its wrapped text, like any message box.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  m_textLabel = new QLabel(this);
  m_textLabel->setObjectName("text");
  m_textLabel->setWordWrap(true);
  m_textLabel->setMinimumWidth(320);
  layout->addWidget(m_textLabel);
  m_check = new QCheckBox("Don't ask me again", this);
  m_check->setObjectName("neverAgain");
  layout->addWidget(m_check);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (int i = 0; i < 3; ++i) {
    m_buttons[i] = new QPushButton(this);
    m_buttons[i]->setObjectName(QString("button%1").arg(i + 1));
    row->addWidget(m_buttons[i]);
  }
  layout->addLayout(row);
  connect(m_buttons[0], &QPushButton::clicked, this, [this] { OnButton1(); });
  connect(m_buttons[1], &QPushButton::clicked, this, [this] { OnButton2(); });
  connect(m_buttons[2], &QPushButton::clicked, this, [this] { OnButton3(); });
}

CMessageBoxNeverAgainYesNo::~CMessageBoxNeverAgainYesNo() {
  // Only a box that was run knows the state of its question; a box that
  // was never run must not clear a remembered answer.
  if (m_ran) travo::RememberNeverAgain(travo::AppSettings(), m_key, m_neverAgain);
}

int CMessageBoxNeverAgainYesNo::DoModal() {
  travo::IAppSettings& settings = travo::AppSettings();
  m_ran = true;
  m_neverAgain = travo::IsAnswerRemembered(settings, m_key) ? 1 : 0;
  MessageBoxAnswerRemembered = 0;
  if (!m_neverAgain) {
    travo::ScopedMessageBoxCount count;
    return exec();
  }
  MessageBoxAnswerRemembered = 1;
  int defaultId = m_defaultButton >= 0 && m_defaultButton < 3 ? m_buttonIds[m_defaultButton] : -1;
  return travo::RememberedAnswer(settings, m_key, defaultId);
}

void CMessageBoxNeverAgainYesNo::setVisible(bool visible) {
  // Before the box is sized, so hidden buttons take no room.
  if (visible && !isVisible()) InitDialog();
  QDialog::setVisible(visible);
}

void CMessageBoxNeverAgainYesNo::InitDialog() {
  m_textLabel->setText(ToDisplayText(m_text));
  setWindowTitle(ToQString(m_caption));
  for (int i = 0; i < 3; ++i) {
    m_buttons[i]->setText(ToQString(m_buttonTexts[i]));
    m_buttons[i]->setVisible(m_buttonIds[i] >= 0);
    bool isDefault = i == m_defaultButton;
    m_buttons[i]->setAutoDefault(isDefault);
    m_buttons[i]->setDefault(isDefault);
    if (isDefault) m_buttons[i]->setFocus();
  }
  m_neverAgain = travo::IsAnswerRemembered(travo::AppSettings(), m_key) ? 1 : 0;
  m_check->setChecked(m_neverAgain != 0);
  m_check->setVisible(!m_key.empty());
}

void CMessageBoxNeverAgainYesNo::OnButton(int index) {
  m_neverAgain = m_check->isChecked() ? 1 : 0;
  travo::RememberAnswer(travo::AppSettings(), m_key, m_buttonIds[index]);
  done(m_buttonIds[index]);
}

void CMessageBoxNeverAgainYesNo::OnButton1() { OnButton(0); }
void CMessageBoxNeverAgainYesNo::OnButton2() { OnButton(1); }

void CMessageBoxNeverAgainYesNo::OnButton3() {
  if (m_buttonIds[2] == travo::IDHELP) {
    travo::AppEnvironment().ShowContextHelp(m_helpId + travo::kHelpIdBase);
    return;
  }
  OnButton(2);
}

void CMessageBoxNeverAgainYesNo::reject() { done(travo::IDCANCEL); }

int ShowMessageBox(const std::string& key, const std::string& text, unsigned style, int helpId) {
  CMessageBoxNeverAgainYesNo box;
  box.m_key = key;
  box.m_text = text;
  box.m_style = style;
  travo::NeverAgainButtons buttons = travo::NeverAgainButtonsForStyle(style, helpId);
  box.m_buttonIds = buttons.ids;
  box.m_buttonTexts = buttons.texts;
  box.m_defaultButton = buttons.defaultButton;
  box.m_helpId = buttons.helpId;
  return box.DoModal();
}

void ResetDontAskAgainAnswers() {
  travo::IAppSettings& settings = travo::AppSettings();
  for (const std::string& name : settings.GetSettingNames(travo::kDontAskAgainSection))
    settings.WriteSettingInt(travo::kDontAskAgainSection, name, 0);
}

// ---------------------------------------------------------------------------

CMessageboxDialog::CMessageboxDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Choose Action");
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  m_textLabel = new QLabel(this);
  m_textLabel->setObjectName("text");
  m_textLabel->setWordWrap(true);
  m_textLabel->setMinimumWidth(320);
  layout->addWidget(m_textLabel);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  auto* yesAll = new QPushButton("Yes, All!", this);
  yesAll->setObjectName("yesAll");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancel");
  row->addWidget(ok);
  row->addWidget(yesAll);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  connect(yesAll, &QPushButton::clicked, this, [this] { OnYesAll(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CMessageboxDialog::setVisible(bool visible) {
  if (visible && !isVisible()) m_textLabel->setText(ToDisplayText(m_text));
  QDialog::setVisible(visible);
}

void CMessageboxDialog::accept() { done(travo::IDOK); }
void CMessageboxDialog::reject() { done(travo::IDCANCEL); }
void CMessageboxDialog::OnYesAll() { done(kYesAll); }
