#include "DialogStepAuto.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "FormattedEdits.h"
#include "PanelsLogic.h"
#include "QtText.h"
#include "layout/ControlId.h"
#include "layout/TextFit.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"

CDialogStepAuto::CDialogStepAuto(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("Automatic Step Size Determination"));
  setFixedSize(300, 230);

  auto* countLabel = new QLabel(QStringLiteral("Number of Test Wavelengths:"), this);
  countLabel->setGeometry(10, 12, 170, 20);
  m_editCount = new CEditFormat("%d", this);
  travo::SetControlId(m_editCount, kIdCount);
  m_editCount->setGeometry(186, 10, 60, 22);

  m_radioAuto = new QRadioButton(QStringLiteral("Auto"), this);
  travo::SetControlId(m_radioAuto, kIdAuto);
  m_radioAuto->setGeometry(10, 40, 80, 20);
  m_radioManual = new QRadioButton(QStringLiteral("Manual"), this);
  travo::SetControlId(m_radioManual, kIdManual);
  m_radioManual->setGeometry(100, 40, 80, 20);
  auto* group = new QButtonGroup(this);
  group->addButton(m_radioAuto, 0);
  group->addButton(m_radioManual, 1);

  auto* listLabel = new QLabel(QStringLiteral("Selected Test Wavelengths:"), this);
  listLabel->setGeometry(10, 66, 200, 20);
  m_editList = new QPlainTextEdit(this);
  travo::SetControlId(m_editList, kIdList);
  m_editList->setGeometry(10, 88, 280, 100);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setGeometry(10, 196, 280, 28);
  travo::SetControlId(buttons->button(QDialogButtonBox::Ok), 1);
  travo::SetControlId(buttons->button(QDialogButtonBox::Cancel), 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDialogStepAuto::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CDialogStepAuto::reject);

  connect(m_radioAuto, &QRadioButton::clicked, this, [this] { UpdateModeControls(); });
  connect(m_radioManual, &QRadioButton::clicked, this, [this] { UpdateModeControls(); });
  connect(m_editCount, &QLineEdit::textChanged, this, [this] { OnCountChanged(); });
  // Placed for other fonts: room where a text needs it, and the title whole.
  travo::FitChildrenToTexts(*this);
  travo::FitWindowToTitle(*this);
}

CDialogStepAuto::~CDialogStepAuto() = default;

int CDialogStepAuto::DoModal() {
  travo::ScopedMessageBoxCount modal;
  return exec() == QDialog::Accepted ? 1 : 2;
}

void CDialogStepAuto::showEvent(QShowEvent* event) {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CDialogStepAuto::OnInitDialog() {
  m_editCount->SetMin(1);
  m_editCount->SetMax(m_nMaxCount);
  travo::IAppProfile& profile = travo::AppProfile();
  // The count goes in first: in Auto mode its change fills the list, in
  // Manual mode the stored list then replaces it.
  m_editCount->SetInt(profile.GetProfileInt(kSection, "NoWavelengths", 4));
  m_nMode = profile.GetProfileInt(kSection, "WavelengthAuto", 0);
  if (m_nMode == 0)
    FillList(m_editCount->GetInt());
  else
    SetListText(profile.GetProfileString(kSection, "Wavelengths", ""));
  MembersToControls();
  UpdateModeControls();
}

void CDialogStepAuto::MembersToControls() {
  m_radioAuto->setChecked(m_nMode == 0);
  m_radioManual->setChecked(m_nMode == 1);
}

void CDialogStepAuto::ControlsToMembers() {
  if (m_radioAuto->isChecked())
    m_nMode = 0;
  else if (m_radioManual->isChecked())
    m_nMode = 1;
}

void CDialogStepAuto::UpdateModeControls() {
  ControlsToMembers();
  m_editCount->setEnabled(m_nMode == 0);
  m_editList->setEnabled(m_nMode != 0);
  MembersToControls();
}

void CDialogStepAuto::OnCountChanged() {
  if (const std::optional<int> count = travo::ParseStepCount(m_editCount->GetText()); count && *count > 0)
    FillList(*count);
}

void CDialogStepAuto::FillList(int count) {
  SetListText(travo::FillStepWavelengths(count, m_dStartWavelength, m_dStopWavelength, m_nMaxCount));
}

void CDialogStepAuto::SetListText(const std::string& text) {
  // The edit shows line feeds; the profile and the parser see "\r\n".
  QString shown = travo::ToQString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  m_editList->setPlainText(shown);
}

std::string CDialogStepAuto::GetListText() const {
  QString text = m_editList->toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return travo::FromQString(text);
}

void CDialogStepAuto::accept() {
  ControlsToMembers();
  if (m_nMode == 0) OnCountChanged();
  const std::string list = GetListText();
  m_strResult = travo::FormatStepWavelengths(list);
  travo::IAppProfile& profile = travo::AppProfile();
  profile.WriteProfileInt(kSection, "NoWavelengths", m_editCount->GetInt());
  profile.WriteProfileInt(kSection, "WavelengthAuto", m_nMode);
  profile.WriteProfileString(kSection, "Wavelengths", list);
  QDialog::accept();
}
