#include "GpibDialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "PromptHost.h"
#include "QtText.h"
#include "VelkGpibMaster.h"
#include "VelkSheetLogic.h"
#include "services/AppCounters.h"

namespace {

// Dialog texts use "\r" for line breaks.
QString DisplayText(const std::string& text) {
  QString shown = travo::ToDisplayText(text);
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

}  // namespace

// ---------------------------------------------------------------------------
// CGPIBChangeDialog

CGPIBChangeDialog::CGPIBChangeDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Change Device GPIB Address"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(DisplayText("This will change the GPIB address of the device.\r\rNote that the new "
                                           "GPIB address becomes valid after restart of the device!"),
                               this));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("New GPIB Address:"), this));
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(kIdAddress));
  row->addWidget(m_edit);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(m_ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(m_ok, &QPushButton::clicked, this, &CGPIBChangeDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &CGPIBChangeDialog::reject);
  SetAddress(0);
}

CGPIBChangeDialog::~CGPIBChangeDialog() = default;

void CGPIBChangeDialog::SetAddress(int address) {
  m_nAddress = address;
  m_edit->setText(QString::number(address));
}

int CGPIBChangeDialog::DoModal() { return exec() == QDialog::Accepted ? travo::IDOK : travo::IDCANCEL; }

void CGPIBChangeDialog::accept() {
  int address = 0;
  std::string message;
  if (!travo::sheet::ParseNewGpibAddress(travo::FromQString(m_edit->text()), address, message)) {
    travo::AppCounters().AppMessageBox(message, travo::MB_ICONEXCLAMATION);
    m_edit->setFocus();
    m_edit->selectAll();
    return;
  }
  m_nAddress = address;
  QDialog::accept();
}

// ---------------------------------------------------------------------------
// CDialogWaitForRemoteGPIB

CDialogWaitForRemoteGPIB::MasterSession CDialogWaitForRemoteGPIB::ProgramSession() {
  return {[](const std::string& serial) { return TheVelkGpibMaster().Open(serial); },
          [](int force) { return TheVelkGpibMaster().Close(force); }};
}

CDialogWaitForRemoteGPIB::CDialogWaitForRemoteGPIB(const std::string& serialNumber, QWidget* parent,
                                                   MasterSession session)
    : QDialog(parent), m_strSerialNumber(serialNumber), m_session(std::move(session)) {
  setWindowTitle(QStringLiteral("Waiting for Remote GPIB Instrument"));
  auto* layout = new QVBoxLayout(this);
  m_label = new QLabel(this);
  m_label->setObjectName(QString::number(kIdMessage));
  layout->addWidget(m_label);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QString::number(kIdProgress));
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  layout->addWidget(m_progress);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(m_cancel);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(m_cancel, &QPushButton::clicked, this, &CDialogWaitForRemoteGPIB::reject);
  m_timer = new QTimer(this);
  m_timer->setInterval(kTickMs);
  connect(m_timer, &QTimer::timeout, this, &CDialogWaitForRemoteGPIB::OnTimerTick);
}

CDialogWaitForRemoteGPIB::~CDialogWaitForRemoteGPIB() = default;

bool CDialogWaitForRemoteGPIB::IsInstrumentAvailable() {
  if (!m_session.open) return false;
  const std::string serial = m_strSerialNumber;
  if (m_session.open(serial) != 0) return false;
  if (m_session.close) m_session.close(0);
  return true;
}

int CDialogWaitForRemoteGPIB::DoModal() { return exec() == QDialog::Accepted ? travo::IDOK : travo::IDCANCEL; }

void CDialogWaitForRemoteGPIB::OnInitDialog() {
  m_timer->start();
  m_strMessage = "Waiting for the following instrument:\r\rS/N: " + m_strSerialNumber +
                 "\r\rPlease turn the instrument on or press CANCEL to skip.";
  m_label->setText(DisplayText(m_strMessage));
}

void CDialogWaitForRemoteGPIB::OnTimerTick() {
  m_nPosition = travo::sheet::NextWaitPosition(m_nPosition);
  m_progress->setValue(m_nPosition);
  if (IsInstrumentAvailable()) accept();
}

void CDialogWaitForRemoteGPIB::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_initialised) return;
  m_initialised = true;
  OnInitDialog();
}

void CDialogWaitForRemoteGPIB::done(int result) {
  m_timer->stop();
  QDialog::done(result);
}

namespace travo {

bool IsRemoteGpibInstrumentPresent(const std::string& serialNumber) {
  return CDialogWaitForRemoteGPIB(serialNumber).IsInstrumentAvailable();
}

void WaitForRemoteGpibInstrument(const std::string& serialNumber) {
  CDialogWaitForRemoteGPIB dialog(serialNumber, QApplication::activeWindow());
  dialog.DoModal();
}

}  // namespace travo
