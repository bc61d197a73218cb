#include "VelkDriverPropertiesDialogPage1.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "GpibDialogs.h"
#include "PromptHost.h"
#include "QtText.h"
#include "VelkDriverGeneric.h"
#include "VelkSheetLogic.h"
#include "services/AppCounters.h"

IMPLEMENT_DYNCREATE(CVelkDriverPropertiesDialogPage1, CVelkPropertyPage)

namespace {

int Message(const char* text, unsigned flags) { return travo::AppCounters().AppMessageBox(text, flags); }

}  // namespace

CVelkDriverPropertiesDialogPage1::CVelkDriverPropertiesDialogPage1(QWidget* parent)
    : CVelkPropertyPage(kDialogId, QStringLiteral("Interface"), parent) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("VISA Descriptor:"), this), 0, 0);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(kIdDescriptor));
  grid->addWidget(m_edit, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Baudrate:"), this), 1, 0);
  m_combo = new QComboBox(this);
  m_combo->setObjectName(QString::number(kIdBaudRate));
  m_combo->setEditable(true);
  // A typed rate is not added to the list: the page offers only these.
  m_combo->setInsertPolicy(QComboBox::NoInsert);
  for (int rate : travo::sheet::kBaudRates) m_combo->addItem(QString::number(rate));
  grid->addWidget(m_combo, 1, 1);
  m_button = new QPushButton(QStringLiteral("Change GPIB Address\nat Instrument"), this);
  m_button->setObjectName(QString::number(kIdChangeGpib));
  grid->addWidget(m_button, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Examples:"), this), 3, 0, Qt::AlignTop);
  grid->addWidget(
      new QLabel(QStringLiteral("GPIB0::30::INSTR\nUSB::04400123\nCOM1\nTCP::192.168.0.10::USB::04400113"), this), 3,
      1);
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(1, 1);
  connect(m_button, &QPushButton::clicked, this, &CVelkDriverPropertiesDialogPage1::OnChangeGpibAddress);
  connect(m_edit, &QLineEdit::textChanged, this, &CVelkDriverPropertiesDialogPage1::OnDescriptorChanged);
}

CVelkDriverPropertiesDialogPage1::~CVelkDriverPropertiesDialogPage1() = default;

bool CVelkDriverPropertiesDialogPage1::OnSetActive() {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  return CVelkPropertyPage::OnSetActive();
}

void CVelkDriverPropertiesDialogPage1::OnInitDialog() {
  m_initialised = true;
  if (CVelkDriverGeneric* driver = GetDriver()) {
    m_strDescriptor = driver->GetDescriptor();
    m_nBaudIndex = travo::sheet::BaudIndexForRate(driver->GetBaudRate());
  }
  UpdateData(false);
  OnDescriptorChanged();
  SetModified(true);
}

void CVelkDriverPropertiesDialogPage1::UpdateData(bool save) {
  if (save) {
    m_strDescriptor = travo::FromQString(m_edit->text());
    // The edit field may hold a typed text: it counts as an item only when
    // an item reads exactly so.
    const int index = m_combo->currentIndex();
    m_nBaudIndex = index >= 0 && m_combo->itemText(index) == m_combo->currentText()
                       ? index
                       : m_combo->findText(m_combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    return;
  }
  const QSignalBlocker block(m_edit);
  m_edit->setText(travo::ToQString(m_strDescriptor));
  m_combo->setCurrentIndex(m_nBaudIndex >= 0 && m_nBaudIndex < m_combo->count() ? m_nBaudIndex : -1);
}

void CVelkDriverPropertiesDialogPage1::OnDescriptorChanged() {
  UpdateData(true);
  m_combo->setEnabled(travo::sheet::IsSerialDescriptor(m_strDescriptor));
}

int CVelkDriverPropertiesDialogPage1::ChosenRate() const {
  const CVelkDriverGeneric* driver = GetDriver();
  return travo::sheet::BaudRateForIndex(m_nBaudIndex, driver ? driver->GetBaudRate() : 0);
}

void CVelkDriverPropertiesDialogPage1::OnOK() {
  CVelkDriverGeneric* driver = GetDriver();
  if (m_initialised && driver) {
    UpdateData(true);
    const int rate = ChosenRate();
    if (m_strDescriptor != driver->GetDescriptor() || rate != driver->GetBaudRate()) {
      driver->Disconnect();
      driver->SetDescriptor(m_strDescriptor);
      driver->SetBaudRate(rate);
    }
  }
  CVelkPropertyPage::OnOK();
}

void CVelkDriverPropertiesDialogPage1::OnChangeGpibAddress() {
  UpdateData(true);
  const int current = travo::sheet::ParseGpibAddress(m_strDescriptor);
  if (current < 1) {
    Message(kNoAddressMessage, travo::MB_OK);
    return;
  }
  CGPIBChangeDialog dialog;
  dialog.SetAddress(current);
  if (dialog.DoModal() != travo::IDOK) return;
  const int address = dialog.GetAddress();
  CVelkDriverGeneric* driver = GetDriver();
  if (!driver) return;

  const bool wasOpen = driver->IsConnected() != 0;
  if (!wasOpen) {
    driver->SetBaudRate(ChosenRate());
    driver->SetDescriptor(m_strDescriptor);
    if (driver->Connect() != 0) {
      Message(kNoLinkMessage, travo::MB_ICONEXCLAMATION);
      return;
    }
  }
  if (driver->CommonVariableSet(0, 0, 0, 6, static_cast<uint32_t>(address)) != 0) {
    Message(kSetFailedMessage, travo::MB_ICONEXCLAMATION);
  } else {
    Message(kSetDoneMessage, travo::MB_ICONINFORMATION);
    driver->Disconnect();
    m_strDescriptor = travo::sheet::RewriteGpibAddress(m_strDescriptor, address);
    UpdateData(false);
    OnDescriptorChanged();
  }
  if (!wasOpen) driver->Disconnect();
}
