#include "wizards/WizardConfiguration.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>

#include "DeviceGeneric.h"
#include "QtText.h"
#include "wizards/WizardButtons.h"

using travo::ConfigurationWizardLogic;
using travo::ToQString;

namespace {

// A box of radio buttons named `group`, one per text, numbered from 0.
QWidget* RadioBox(QWidget* parent, const char* group, std::initializer_list<const char*> texts,
                  QButtonGroup*& buttons) {
  auto* box = new QWidget(parent);
  box->setObjectName(group);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(12, 0, 0, 0);
  buttons = new QButtonGroup(box);
  int id = 0;
  for (const char* text : texts) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), box);
    radio->setObjectName(QStringLiteral("%1%2").arg(group).arg(id));
    buttons->addButton(radio, id++);
    layout->addWidget(radio);
  }
  return box;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* text) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(name);
  return box;
}

QPlainTextEdit* ResultList(QWidget* parent, const char* name) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::TypeWriter);
  edit->setFont(font);
  return edit;
}

void Check(QButtonGroup* group, int id) {
  if (QAbstractButton* button = group->button(id)) button->setChecked(true);
}

}  // namespace

CWizardConfiguration::CWizardConfiguration(CTrevanorApp& app, travo::ConfigurationWizardServices services,
                                           QWidget* parent)
    : QDialog(parent), m_logic(app, std::move(services)) {
  setObjectName(QStringLiteral("ConfigurationWizard"));
  setWindowTitle(QStringLiteral("Configuration Wizard"));
  setMinimumSize(560, 420);
  auto* layout = new QVBoxLayout(this);

  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("Title"));
  QFont titleFont = m_title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  m_title->setFont(titleFont);
  layout->addWidget(m_title);

  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("Text"));
  m_text->setWordWrap(true);
  m_text->setTextFormat(Qt::RichText);
  m_text->setTextInteractionFlags(Qt::TextBrowserInteraction);
  connect(m_text, &QLabel::linkActivated, this, [this](const QString& link) {
    if (link == QLatin1String("devmgr")) OnDeviceManagerLink();
  });
  layout->addWidget(m_text);

  m_updateBox = RadioBox(this, "RadioUpdateGroup", {"Yes, look for updates (recommended)", "No."}, m_update);
  m_interfaceBox =
      RadioBox(this, "RadioGroup", {"USB (recommended)", "GPIB (GPIB adapter needs to be installed in your computer)"},
               m_interface);
  m_tlsBox = RadioBox(this, "RadioTLS",
                      {"No, I don't.", "Yes, on the GPIB port of my Kestrelon instrument (RemoteGPIB).",
                       "Yes, on a separate GPIB adapter in my computer."},
                      m_tls);
  m_usbDevices = ResultList(this, "EditUSBDevices");
  m_gpibDevices = ResultList(this, "EditGPIBDevices");
  m_appPmdPdl = CheckBox(this, "AppPMDPDL", "PMD- and PDL-Measurements");
  m_appPer = CheckBox(this, "AppPER", "Polarization Extinction Ratio (PER) of PM-fibers");
  m_appScrambling = CheckBox(this, "AppScrambling", "Polarization Scrambling");
  m_addManually = CheckBox(this, "AddManually", "Add instruments manually");
  for (QWidget* element :
       std::initializer_list<QWidget*>{m_updateBox, m_interfaceBox, m_tlsBox, m_usbDevices, m_gpibDevices, m_appPmdPdl,
                                       m_appPer, m_appScrambling, m_addManually})
    layout->addWidget(element);
  layout->addStretch(1);

  const travo::WizardButtons buttons = travo::AddWizardButtons(this, layout);
  m_previous = buttons.previous;
  m_next = buttons.next;
  m_cancel = buttons.cancel;
  connect(m_previous, &QPushButton::clicked, this, &CWizardConfiguration::OnButtonPrevious);
  connect(m_next, &QPushButton::clicked, this, &CWizardConfiguration::OnButtonNext);
  connect(m_cancel, &QPushButton::clicked, this, &CWizardConfiguration::OnButtonCancel);

  m_logic.Start();
  ShowPage();
}

void CWizardConfiguration::accept() { OnButtonNext(); }

void CWizardConfiguration::reject() { OnButtonCancel(); }

void CWizardConfiguration::OnButtonNext() {
  if (m_ended) return;
  ReadPage();
  const ConfigurationWizardLogic::Outcome outcome = m_logic.Next();
  if (outcome == ConfigurationWizardLogic::Outcome::Shown)
    ShowPage();
  else
    Finish(outcome);
}

void CWizardConfiguration::OnButtonPrevious() {
  if (m_ended) return;
  m_logic.Previous();
  ShowPage();
}

void CWizardConfiguration::OnButtonCancel() {
  if (m_ended) return;
  Finish(m_logic.Cancel());
}

void CWizardConfiguration::OnDeviceManagerLink() {
  if (m_ended) return;
  ReadPage();
  m_logic.DeviceManagerLink();
  ShowPage();
}

void CWizardConfiguration::Finish(ConfigurationWizardLogic::Outcome outcome) {
  m_ended = true;
  QDialog::done(outcome == ConfigurationWizardLogic::Outcome::Finished ? QDialog::Accepted : QDialog::Rejected);
}

void CWizardConfiguration::ReadPage() {
  travo::ConfigurationWizardPage& page = m_logic.Page();
  page.radioUpdate = m_update->checkedId() < 0 ? 0 : m_update->checkedId();
  page.radioInterface = m_interface->checkedId() < 0 ? 0 : m_interface->checkedId();
  page.radioTLS = m_tls->checkedId() < 0 ? 0 : m_tls->checkedId();
  page.appPMDPDL = m_appPmdPdl->isChecked();
  page.appPER = m_appPer->isChecked();
  page.appScrambling = m_appScrambling->isChecked();
  page.addManually = m_addManually->isChecked();
}

void CWizardConfiguration::ShowPage() {
  const int state = m_logic.State();
  const travo::ConfigurationWizardPageInfo info = ConfigurationWizardLogic::PageOf(state);
  const travo::ConfigurationWizardPage& page = m_logic.Page();
  m_title->setText(QString::fromUtf8(info.title));
  m_text->setText(PageText(info.number));

  Check(m_update, page.radioUpdate);
  Check(m_interface, page.radioInterface);
  Check(m_tls, page.radioTLS);
  m_usbDevices->setPlainText(ToQString(page.editUSBDevices));
  m_gpibDevices->setPlainText(ToQString(page.editGPIBDevices));
  m_appPmdPdl->setChecked(page.appPMDPDL);
  m_appPer->setChecked(page.appPER);
  m_appScrambling->setChecked(page.appScrambling);
  m_addManually->setChecked(page.addManually);

  m_updateBox->setVisible(info.number == 133);
  m_interfaceBox->setVisible(info.number == 113);
  m_tlsBox->setVisible(info.number == 117);
  m_usbDevices->setVisible(info.number == 115);
  m_gpibDevices->setVisible(info.number == 120);
  for (QCheckBox* box : {m_appPmdPdl, m_appPer, m_appScrambling}) box->setVisible(info.number == 125);
  m_addManually->setVisible(state == 101 || state == 105);

  m_previous->setEnabled(state != -1);
  m_next->setText(state == 1000 ? QStringLiteral("OK") : QStringLiteral("Next >"));
  // The page's elements take their room now, not after the next event.
  layout()->activate();
}

QString CWizardConfiguration::PageText(int page) {
  switch (page) {
    case 133:
      return tr(
          "This wizard sets Travo up: it finds your instruments and creates the measurement "
          "applications you need.<br><br>Do you want Travo to look for a newer version on the internet "
          "first?");
    case 113:
      return tr("How are your Kestrelon instruments connected to this computer?");
    case 114:
      return tr(
          "Connect your instruments to this computer with their USB cables and switch them on.<br><br>"
          "Wait until the LEDs of all instruments are green, then press Next to detect them.");
    case 115:
      return tr("These instruments were found:");
    case 116:
      return tr(
          "No USB instruments were found.<br><br>Check that they are connected and switched on. An "
          "instrument that is connected but not found may need <a href=\"devmgr\">USB access for your "
          "user</a>.<br><br>Press Next to finish the wizard, or Previous to search again.");
    case 117:
      return tr("Do you use instruments of other makers, such as laser sources or power meters?");
    case 118:
      return tr("Travo is set up. Press OK to close the wizard and start measuring.");
    case 119:
      return tr(
          "Connect the instruments of other makers to the GPIB port of the Kestrelon instrument and "
          "switch them on.<br><br>Then press Next to detect them.");
    case 120:
      return tr("Result of the search for GPIB instruments:");
    case 121:
      return tr(
          "No instruments of other makers were found on the GPIB port of the Kestrelon instrument.<br><br>"
          "Check the cable and that the instruments are switched on, then press Previous to search "
          "again, or add them yourself.");
    case 122:
      return tr(
          "No VISA library was found. GPIB through an adapter in this computer needs the adapter "
          "maker's VISA library (libvisa.so, or the library named by the environment variable "
          "TRAVO_VISA_LIBRARY).<br><br>Press Next to finish the wizard.");
    case 123:
      return tr(
          "Connect your instruments to the GPIB bus of this computer and switch them on.<br><br>"
          "Then press Next to detect them.");
    case 124:
      return tr(
          "No GPIB instruments were found.<br><br>Check the cables and that the instruments are "
          "switched on, then press Previous to search again.");
    case 125:
      return tr("Which measurements do you want to make?");
    case 126: {
      CDeviceGeneric* device = m_logic.FirmwareDevice();
      const QString name = device ? ToQString(device->GetName()).toHtmlEscaped() : QString();
      return tr("The firmware of the instrument %1 needs to be updated.<br><br>Press Next to update it now.").arg(name);
    }
    case 127:
      return tr("Turn the instrument off and on again and wait until its LED is green.<br><br>Then press Next.");
    case 411:
      return tr("The instrument has been restarted with its new firmware.<br><br>Press Next to go on.");
    case 334:
      return tr(
          "Travo opens its USB instruments through libusb. An instrument that is plugged in but not "
          "found is usually one that your user may not open.<ol>"
          "<li>Check that the system sees it: <tt>lsusb</tt> lists it with the vendor id 04b4 (or the "
          "one set in Tamsel.ini).</li>"
          "<li>As root, create the file <tt>/etc/udev/rules.d/99-travo.rules</tt> with the line<br>"
          "<tt>SUBSYSTEM==\"usb\", ATTR{idVendor}==\"04b4\", MODE=\"0666\"</tt></li>"
          "<li>Load the rule: <tt>udevadm control --reload-rules</tt></li></ol>Then press Next.");
    case 335:
      return tr(
          "Unplug the USB cable of each instrument and plug it in again (or switch the instrument off and "
          "on), so that the new rule applies.<br><br>Press Next to search for the instruments again.");
  }
  return {};
}
