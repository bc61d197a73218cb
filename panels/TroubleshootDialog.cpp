#include "TroubleshootDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "DeviceSelectDialog.h"
#include "VelkDriverGeneric.h"
#include "layout/ControlId.h"
#include "layout/TextFit.h"

namespace {

QPushButton* AddButton(QWidget* parent, QLayout* layout, const char* text, int id) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  travo::SetControlId(button, id);
  button->setObjectName(QString::number(id));
  layout->addWidget(button);
  return button;
}

// Runs one of the application's commands; a missing one leaves its button
// disabled.
void Bind(QPushButton* button, const std::function<void()>& command) {
  button->setEnabled(static_cast<bool>(command));
  if (command) QObject::connect(button, &QPushButton::clicked, button, [command] { command(); });
}

}  // namespace

CTroubleshootDialog::CTroubleshootDialog(LogCommands commands, QWidget* parent)
    : QDialog(parent),
      m_commands(std::move(commands)),
      m_diagnostics(travo::TroubleshootHost{m_commands.copyToDesktop,
                                            [this](CVelkDriverGeneric& driver) {
                                              CTroubleshootDialogAnalog analog(this);
                                              analog.m_pDriver = &driver;
                                              analog.exec();
                                            },
                                            [this](const std::string& current, std::string& chosen) {
                                              CDeviceSelectDialog select(this);
                                              select.m_bOnlyVelk = 1;
                                              select.m_PreselectName = current;
                                              const int result = select.DoModal();
                                              chosen = select.m_ChosenName;
                                              return result;
                                            }}) {
  setWindowTitle(QStringLiteral("Troubleshooting"));
  auto* layout = new QVBoxLayout(this);

  auto* diagnostics = new QGroupBox(QStringLiteral("Diagnostics"), this);
  auto* diagnosticsLayout = new QVBoxLayout(diagnostics);
  QPushButton* link =
      AddButton(diagnostics, diagnosticsLayout, "Communication with Kestrelon Instrument", kIdCommunication);
  QPushButton* loopback = AddButton(diagnostics, diagnosticsLayout, "Trigger Loopback", kIdTriggerLoopback);
  QPushButton* analog = AddButton(diagnostics, diagnosticsLayout, "Analog Output Ports", kIdAnalogOutputs);
  layout->addWidget(diagnostics);
  connect(link, &QPushButton::clicked, this, [this] { OnCommunicationTest(); });
  connect(loopback, &QPushButton::clicked, this, [this] { OnTriggerLoopback(); });
  connect(analog, &QPushButton::clicked, this, [this] { OnAnalogOutputs(); });

  auto* logFile = new QGroupBox(QStringLiteral("Log File"), this);
  auto* logLayout = new QVBoxLayout(logFile);
  Bind(AddButton(logFile, logLayout, "Copy Logfile to Desktop", kIdCopyLogFile), m_commands.copyToDesktop);
  Bind(AddButton(logFile, logLayout, "View Logfile", kIdViewLogFile), m_commands.show);
  Bind(AddButton(logFile, logLayout, "Send Logfile by eMail", kIdMailLogFile), m_commands.mail);
  Bind(AddButton(logFile, logLayout, "Send Logfile to Kestrelon", kIdSendLogFile), m_commands.send);
  layout->addWidget(logFile);

  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  travo::SetControlId(ok, 1);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  travo::SetControlId(cancel, 2);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CTroubleshootDialog::~CTroubleshootDialog() = default;

int CTroubleshootDialog::OnCommunicationTest() { return m_diagnostics.OnCommunicationTest(); }
int CTroubleshootDialog::OnTriggerLoopback() { return m_diagnostics.OnTriggerLoopback(); }
int CTroubleshootDialog::OnAnalogOutputs() { return m_diagnostics.OnAnalogOutputs(); }

QPushButton* CTroubleshootDialog::Button(int id) const {
  for (QPushButton* button : findChildren<QPushButton*>())
    if (travo::ControlId(button) == id) return button;
  return nullptr;
}

CTroubleshootDialogAnalog::CTroubleshootDialogAnalog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Diagnostics Analog Output Ports"));
  travo::FitWindowToTitle(*this);
  auto* layout = new QGridLayout(this);
  for (int port = 0; port < 4; ++port) {
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 100);
    travo::SetControlId(slider, kIdFirstSlider + port);
    slider->setObjectName(QString::number(kIdFirstSlider + port));
    layout->addWidget(new QLabel(QStringLiteral("0 Volt"), this), port, 0);
    layout->addWidget(slider, port, 1);
    layout->addWidget(new QLabel(QStringLiteral("5 Volt"), this), port, 2);
    m_sliders[static_cast<size_t>(port)] = slider;
    connect(slider, &QSlider::valueChanged, this, [this] { SendOutputs(); });
  }
  auto* close = new QPushButton(QStringLiteral("OK"), this);
  travo::SetControlId(close, 1);
  layout->addWidget(close, 4, 2);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

CTroubleshootDialogAnalog::~CTroubleshootDialogAnalog() = default;

void CTroubleshootDialogAnalog::SendOutputs() {
  int positions[4];
  for (int port = 0; port < 4; ++port) positions[port] = m_sliders[static_cast<size_t>(port)]->value();
  travo::TroubleshootDiagnostics::SendAnalogOutputs(m_pDriver, positions);
}
