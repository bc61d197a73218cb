#include "PreciseSOPWizard.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Format.h"
#include "PanelBars.h"
#include "PropertyList.h"
#include "QtText.h"
#include "services/AppCounters.h"

namespace {

const char* const kTitles[CAlgorithmPreciseSOPWizard::kPageCount] = {"Referencing", "Power Too Low", "Move Patchcord",
                                                                     "Referencing result"};

QLabel* Text(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setWordWrap(true);
  return label;
}

QLabel* Heading(int page, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(kTitles[page]), parent);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  label->setFont(font);
  return label;
}

// A "name: value" row whose value label carries the element's name.
QLabel* ValueRow(QVBoxLayout* layout, const char* caption, const char* name, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QString::fromUtf8(caption), parent));
  auto* value = new QLabel(parent);
  value->setObjectName(QString::fromLatin1(name));
  row->addWidget(value);
  row->addStretch(1);
  layout->addLayout(row);
  return value;
}

}  // namespace

CAlgorithmPreciseSOPWizard::CAlgorithmPreciseSOPWizard(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CAlgorithmPreciseSOPWizard"));
  setModal(true);
  resize(480, 320);
  auto* outer = new QVBoxLayout(this);
  m_pages = new QStackedWidget(this);
  m_pages->setObjectName(QStringLiteral("Pages"));
  outer->addWidget(m_pages, 1);

  // Page 0: what to connect, and the other gains' data.
  {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading(0, page));
    layout->addWidget(
        Text("Connect the light source to the polarization controller and the controller to the "
             "polarimeter with a single-mode patchcord of 1 m to 2 m length. Lay the patchcord so "
             "that it can be moved freely.",
             page));
    layout->addWidget(
        Text("The referencing measures the present gain setting of the polarimeter. Should the "
             "calibration data of the other gain settings be cleared?",
             page));
    auto* box = new QGroupBox(page);
    box->setObjectName(QStringLiteral("RadioGroup"));
    auto* boxLayout = new QVBoxLayout(box);
    m_radioClear = new QRadioButton(QStringLiteral("Clear all calibration data"), box);
    m_radioClear->setObjectName(QStringLiteral("RadioClear"));
    m_radioKeep = new QRadioButton(QStringLiteral("Keep calibration data from previous calibrations"), box);
    m_radioKeep->setObjectName(QStringLiteral("RadioKeep"));
    boxLayout->addWidget(m_radioClear);
    boxLayout->addWidget(m_radioKeep);
    m_radioGroup = new QButtonGroup(this);
    m_radioGroup->setObjectName(QStringLiteral("RadioGroup"));
    m_radioGroup->addButton(m_radioClear, 0);
    m_radioGroup->addButton(m_radioKeep, 1);
    layout->addWidget(box);
    layout->addStretch(1);
    m_pages->addWidget(page);
  }
  // Page 1: the power is too low.
  {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading(1, page));
    layout->addWidget(
        Text("The optical power detected by the polarimeter is too low for referencing. Check the "
             "light source and the connections, then continue.",
             page));
    m_currentPower = ValueRow(layout, "Detected power:", "CurrentPower", page);
    m_minimumPower = ValueRow(layout, "Minimum power:", "MinimumPower", page);
    layout->addStretch(1);
    m_pages->addWidget(page);
  }
  // Page 2: move the patchcord.
  {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading(2, page));
    layout->addWidget(
        Text("After Next, move the patchcord slowly to generate different input polarization "
             "states. Continue until 4 of the 6 circles on the Poincare sphere have been hit.",
             page));
    layout->addStretch(1);
    m_pages->addWidget(page);
  }
  // Page 3: the result.
  {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading(3, page));
    layout->addWidget(
        Text("The referencing has been computed. Next stores it for the present gain setting; "
             "Previous starts the referencing over.",
             page));
    m_dopBefore = ValueRow(layout, "DOP error before referencing:", "DOPBefore", page);
    m_dopAfter = ValueRow(layout, "DOP error after referencing:", "DOPAfter", page);
    layout->addStretch(1);
    m_pages->addWidget(page);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_previous = new QPushButton(QStringLiteral("< Previous"), this);
  m_previous->setObjectName(QStringLiteral("ButtonPrevious"));
  m_next = new QPushButton(QStringLiteral("Next >"), this);
  m_next->setObjectName(QStringLiteral("ButtonNext"));
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_cancel->setObjectName(QStringLiteral("ButtonCancel"));
  for (QPushButton* button : {m_previous, m_next, m_cancel}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  outer->addLayout(buttons);

  connect(m_previous, &QPushButton::clicked, this, [this] { OnPrevious(); });
  connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

CAlgorithmPreciseSOPWizard::~CAlgorithmPreciseSOPWizard() = default;

int CAlgorithmPreciseSOPWizard::RunWizard(CPropertyList* properties) {
  m_pProperties = properties;
  OnInitDialog();
  travo::ScopedMessageBoxCount modal;
  return exec();
}

int CAlgorithmPreciseSOPWizard::ShownPage() const { return m_pages->currentIndex(); }

void CAlgorithmPreciseSOPWizard::OnInitDialog() {
  m_nLastPage = m_nPage;
  if (m_nPage < 0 || m_nPage >= kPageCount) m_nPage = travo::kWizardPageStart;
  if (m_nPage == travo::kWizardPageStart && m_pProperties)
    m_nKeepChoice = m_pProperties->GetInt(travo::kWizardKeepKey, 1);
  m_pages->setCurrentIndex(m_nPage);
  setWindowTitle(QString::fromUtf8(kTitles[m_nPage]));
  KeepChoiceToControls();
  OnDocumentComplete();
  m_next->setFocus(Qt::OtherFocusReason);
}

void CAlgorithmPreciseSOPWizard::OnDocumentComplete() {
  if (m_nPage == travo::kWizardPagePower) {
    m_currentPower->setText(travo::ToQString(travo::StrFormat("%.1f dBm", m_dCurrentPower)));
    m_minimumPower->setText(travo::ToQString(travo::StrFormat("%.1f dBm", m_dMinimumPower)));
  } else if (m_nPage == travo::kWizardPageResult) {
    m_dopBefore->setText(travo::ToQString(travo::StrFormat("%.2f%%", m_dDOPBefore)));
    m_dopAfter->setText(travo::ToQString(travo::StrFormat("%.2f%%", m_dDOPAfter)));
  }
}

void CAlgorithmPreciseSOPWizard::KeepChoiceToControls() {
  // A choice that names neither button ticks none, as the radio group shows
  // an index it does not have.
  m_radioGroup->setExclusive(false);
  m_radioClear->setChecked(m_nKeepChoice == 0);
  m_radioKeep->setChecked(m_nKeepChoice == 1);
  m_radioGroup->setExclusive(true);
}

void CAlgorithmPreciseSOPWizard::ControlsToKeepChoice() { m_nKeepChoice = m_radioGroup->checkedId(); }

void CAlgorithmPreciseSOPWizard::OnNext() {
  m_nLastPage = m_nPage;
  ControlsToKeepChoice();
  if (m_nPage == travo::kWizardPageStart && m_pProperties) m_pProperties->SetInt(travo::kWizardKeepKey, m_nKeepChoice);
  done(travo::kWizardNext);
}

void CAlgorithmPreciseSOPWizard::OnPrevious() {
  if (m_nPage >= travo::kWizardPagePower && m_nPage <= travo::kWizardPageResult) done(travo::kWizardPrevious);
}

void CAlgorithmPreciseSOPWizard::reject() { done(travo::kWizardCancel); }

void CAlgorithmPreciseSOPWizard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnNext();
    return;
  }
  QDialog::keyPressEvent(event);
}

namespace travo {
namespace {

class PanelsPreciseSOPWizard : public IPreciseSOPWizard {
 public:
  int RunWizard(CPropertyList* options, const PreciseSOPWizardRun& run) override {
    CAlgorithmPreciseSOPWizard wizard(BarFrame());
    wizard.m_nPage = run.page;
    wizard.m_dCurrentPower = run.currentPowerDbm;
    wizard.m_dMinimumPower = run.minimumPowerDbm;
    wizard.m_dDOPBefore = run.dopErrorBefore;
    wizard.m_dDOPAfter = run.dopErrorAfter;
    return wizard.RunWizard(options);
  }
};

}  // namespace

void InstallPreciseSOPWizard() {
  static PanelsPreciseSOPWizard wizard;
  SetPreciseSOPWizard(&wizard);
}

}  // namespace travo
