#include "DialogDSPInitTerminal.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <iterator>
#include <vector>

#include "DeviceChoice.h"
#include "DevicePolarimeter.h"
#include "DialogDSPSettings.h"
#include "DialogSetModuleString.h"
#include "DspFileSettings.h"
#include "FileUtils.h"
#include "Format.h"
#include "IntelHexImage.h"
#include "PaintPump.h"
#include "PromptHost.h"
#include "QtText.h"
#include "VelkDriverGeneric.h"
#include "layout/TextFit.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"

IMPLEMENT_DYNCREATE(CDialogDSPInitTerminal, CObject)

using travo::AppCounters;
using travo::StrFormat;
namespace dspmon = travo::dspmon;
namespace dspsettings = travo::dspsettings;

namespace {

using Terminal = CDialogDSPInitTerminal;

constexpr int kUploadButtons[] = {Terminal::kIdAutoDetect, Terminal::kIdUploadConfig,  Terminal::kIdUploadDiag,
                                  Terminal::kIdUploadCpld, Terminal::kIdEditModString, Terminal::kIdFirmware};
// Handshake list rows to handshake codes.
constexpr int kHandshakeCodes[] = {dspmon::kHandshakeXonXoff, dspmon::kHandshakeRtsCts, dspmon::kHandshakeNone};

constexpr const char* kBootIntoBios = "Please boot into BIOS.\nUpload cancelled";
constexpr const char* kHandshakeWarning = "Warning : Handshake is not Xon/Xoff.\nDo you want to continue?";
constexpr const char* kCouldNotActivate = "Could not activate Device!";

// The monitor's bytes as the field shows them: one line break per "\r\n",
// any byte shown as itself.
QString DisplayOf(const std::string& text) {
  QString shown = QString::fromLatin1(text.data(), qsizetype(text.size()));
  shown.remove(QLatin1Char('\r'));
  return shown;
}

void AppendFlashProgress(void* context, const char* text) {
  static_cast<CDialogDSPInitTerminal*>(context)->Link().Terminal().Append(text ? text : "");
}

// Gives the buttons, the serial port and the receive timer back when an
// operation that took them ends, on every path.
class Restore {
 public:
  explicit Restore(std::function<void()> restore) : m_restore(std::move(restore)) {}
  ~Restore() {
    if (m_restore) m_restore();
  }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  std::function<void()> m_restore;
};

}  // namespace

CDialogDSPInitTerminal::CDialogDSPInitTerminal() : CPropertyPage(kDialogId, QStringLiteral("DSP Init Terminal")) {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  layout->addLayout(top);
  m_portList = new QComboBox(this);
  m_portList->setObjectName(QString::number(kIdPort));
  for (int i = 1; i <= 20; ++i) m_portList->addItem(QStringLiteral("Com %1").arg(i));
  m_portList->setCurrentIndex(-1);
  m_baudList = new QComboBox(this);
  m_baudList->setObjectName(QString::number(kIdBaud));
  m_handshakeList = new QComboBox(this);
  m_handshakeList->setObjectName(QString::number(kIdHandshake));
  top->addWidget(new QLabel(QStringLiteral("Comport"), this), 0, 0);
  top->addWidget(m_portList, 0, 1);
  top->addWidget(new QLabel(QStringLiteral("Baudrate"), this), 0, 2);
  top->addWidget(m_baudList, 0, 3);
  top->addWidget(new QLabel(QStringLiteral("Handshake"), this), 0, 4);
  top->addWidget(m_handshakeList, 0, 5);

  m_terminal = new QPlainTextEdit(this);
  m_terminal->setObjectName(QString::number(kIdTerminal));
  m_terminal->setReadOnly(true);
  QFont fixed(QStringLiteral("Courier"), 10);
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  m_terminal->setFont(fixed);
  m_terminal->installEventFilter(this);
  installEventFilter(this);
  layout->addWidget(m_terminal, 1);

  // Two rows of buttons: seven captions in one row are wider than the page.
  auto* buttons = new QGridLayout;
  layout->addLayout(buttons);
  constexpr int kButtonsPerRow = 4;
  int placed = 0;
  struct Row {
    const char* text;
    int id;
    void (CDialogDSPInitTerminal::*handler)();
  };
  const Row rows[] = {
      {"Auto-Detect", kIdAutoDetect, &Terminal::OnAutoDetect},
      {"Upload Config", kIdUploadConfig, &Terminal::OnUploadConfig},
      {"CLR", kIdClear, &Terminal::OnClear},
      {"Upload DIAG", kIdUploadDiag, &Terminal::OnUploadDiag},
      {"Edit ModString", kIdEditModString, &Terminal::OnEditModString},
      {"Upload CPLD", kIdUploadCpld, &Terminal::OnUploadCpld},
      {"Firmware DLG", kIdFirmware, &Terminal::OnFirmwareDlg},
  };
  for (const Row& r : rows) {
    auto* button = new QPushButton(QString::fromLatin1(r.text), this);
    button->setObjectName(QString::number(r.id));
    button->setAutoDefault(false);
    // The row never squeezes a button below its caption.
    button->setMinimumWidth(travo::TextNeed(*button).width());
    buttons->addWidget(button, placed / kButtonsPerRow, placed % kButtonsPerRow);
    ++placed;
    m_buttons[r.id] = button;
    connect(button, &QPushButton::clicked, this, r.handler);
  }
  m_status = new QLabel(QStringLiteral("IDLE"), this);
  m_status->setObjectName(QString::number(kIdStatus));
  layout->addWidget(m_status);

  m_timer = new QTimer(this);
  m_timer->setInterval(kReceivePeriodMs);
  connect(m_timer, &QTimer::timeout, this, &Terminal::OnTimer);
  connect(m_portList, qOverload<int>(&QComboBox::currentIndexChanged), this, &Terminal::OnPortChange);
  connect(m_baudList, qOverload<int>(&QComboBox::currentIndexChanged), this, &Terminal::OnBaudChange);
  connect(m_handshakeList, qOverload<int>(&QComboBox::currentIndexChanged), this, &Terminal::OnHandshakeChange);

  SetPort(nullptr);
  m_chooser = [this](CDevicePolarimeter*& device) { return travo::ChoosePolarimeter(device, m_deviceName); };
  m_cpldFactory = dspmon::MakeTemporaryDeviceCpldInstrument;
  m_moduleStringEditor = [](QWidget* parent, CVelkDriverGeneric* driver) {
    CDialogSetModuleString dialog(driver, parent);
    dialog.DoModal();
  };
}

CDialogDSPInitTerminal::~CDialogDSPInitTerminal() {
  if (m_initialised) {
    travo::AppProfile().WriteProfileInt(dspsettings::kSection, kLastPortKey, m_portNumber);
    travo::AppProfile().WriteProfileInt(dspsettings::kSection, kLastBaudKey, int(m_link->BaudRate()));
  }
  if (m_port) m_port->Close();
}

void CDialogDSPInitTerminal::SetPort(dspmon::IDspMonitorPort* port) {
  if (port) {
    m_ownPort.reset();
    m_port = port;
  } else {
    m_ownPort = dspmon::MakeComPortDspMonitorPort();
    m_port = m_ownPort.get();
  }
  m_link = std::make_unique<dspmon::DspMonitorLink>(*m_port);
  m_link->SetHandshake(dspmon::kHandshakeXonXoff);
  // A wait lets the receive step run when its 100 ms are due, and the
  // window paint, but takes no other input.
  m_link->SetPump([this] {
    if (m_link->ReceiveWhenDue()) ShowText();
    travo::PumpPaintMessages(false);
  });
  m_link->SetRateChosen([this](uint32_t rate) { SelectRate(rate); });
}

QPushButton* CDialogDSPInitTerminal::Button(int id) const {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

QString CDialogDSPInitTerminal::Status() const { return m_status->text(); }

bool CDialogDSPInitTerminal::OnSetActive() {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  return CPropertyPage::OnSetActive();
}

void CDialogDSPInitTerminal::OnInitDialog() {
  {
    const QSignalBlocker quietBaud(m_baudList);
    const QSignalBlocker quietHandshake(m_handshakeList);
    for (uint32_t rate : dspmon::kTerminalBaudRates) m_baudList->addItem(QString::number(rate));
    m_baudList->setCurrentIndex(-1);
    m_handshakeList->addItems({QStringLiteral("XON/XOFF"), QStringLiteral("RTS/CTS"), QStringLiteral("NONE")});
    m_handshakeList->setCurrentIndex(0);
  }
  m_link->SetHandshake(dspmon::kHandshakeXonXoff);
  m_timer->start();
  AppendText("Please select a Comport from the Combobox.\r\nAutomatic Baudrate-retrieval is attempted...\r\n", true);

  const int port = travo::AppProfile().GetProfileInt(dspsettings::kSection, kLastPortKey, 0);
  const int rate = travo::AppProfile().GetProfileInt(dspsettings::kSection, kLastBaudKey, 9600);
  {
    const QSignalBlocker quiet(m_portList);
    m_portList->setCurrentIndex(port >= 1 && port <= m_portList->count() ? port - 1 : -1);
    m_portNumber = m_portList->currentIndex() + 1;
    m_link->SetPortNumber(m_portNumber);
  }
  const int row = m_baudList->findText(QString::number(rate), Qt::MatchStartsWith);
  if (row >= 0) {
    {
      const QSignalBlocker quiet(m_baudList);
      m_baudList->setCurrentIndex(row);
    }
    OnBaudChange(row);
  }
  ShowText();
}

bool CDialogDSPInitTerminal::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QByteArray typed = key->text().toLatin1();
    if (typed.size() == 1 && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        (watched == m_terminal || watched == this)) {
      // Taken here: a carriage return must not reach the sheet's default
      // button, and the page must not see the terminal's key a second time.
      OnTypedChar(typed[0]);
      return true;
    }
  }
  return CPropertyPage::eventFilter(watched, event);
}

void CDialogDSPInitTerminal::OnTypedChar(char c) {
  m_link->SendTyped(c);
  m_terminal->setFocus();
}

void CDialogDSPInitTerminal::OnTimer() {
  m_link->ReceiveStep();
  ShowText();
}

void CDialogDSPInitTerminal::ShowText() {
  const dspmon::DspTerminalText& text = m_link->Terminal();
  if (text.Revision() == m_shownRevision) return;
  m_shownRevision = text.Revision();
  m_terminal->setPlainText(DisplayOf(text.Text()));
  m_terminal->verticalScrollBar()->setValue(m_terminal->verticalScrollBar()->maximum());
}

void CDialogDSPInitTerminal::AppendText(const std::string& text, bool moveMark) {
  m_link->Terminal().Append(text, moveMark);
  ShowText();
}

void CDialogDSPInitTerminal::MarkReceived() { m_link->Terminal().MarkEnd(); }

void CDialogDSPInitTerminal::SetStatus(const std::string& text) {
  m_status->setText(travo::ToQString(text));
  travo::PumpPaintMessages(false);
}

void CDialogDSPInitTerminal::EnableUploadButtons(bool on) {
  for (int id : kUploadButtons) m_buttons[id]->setEnabled(on);
}

int CDialogDSPInitTerminal::Box(const std::string& text, unsigned flags) {
  return AppCounters().AppMessageBox(text, flags);
}

void CDialogDSPInitTerminal::SelectRate(uint32_t rate) {
  const int row = m_baudList->findText(QString::number(rate), Qt::MatchStartsWith);
  const QSignalBlocker quiet(m_baudList);
  if (row >= 0) m_baudList->setCurrentIndex(row);
}

int CDialogDSPInitTerminal::OpenSerialPort(uint32_t baud) {
  const int r = m_link->OpenTerminalPort(baud);
  ShowText();
  return r;
}

void CDialogDSPInitTerminal::OpenAndReport(uint32_t baud) {
  if (OpenSerialPort(baud) == 0) SetStatus(StrFormat("COM%d at %d opened", m_portNumber, int(baud)));
}

void CDialogDSPInitTerminal::OnBaudChange(int index) {
  if (index < 0) return;
  m_link->SetBaudRate(m_baudList->itemText(index).toUInt());
  m_port->Close();
  if (m_portList->currentIndex() >= 0) OpenAndReport(m_link->BaudRate());
}

void CDialogDSPInitTerminal::OnPortChange(int index) {
  if (index < 0) return;
  m_portNumber = index + 1;
  m_link->SetPortNumber(m_portNumber);
  m_port->Close();
  if (m_baudList->currentIndex() >= 0)
    OpenAndReport(m_link->BaudRate());
  else
    OnAutoDetect();
}

void CDialogDSPInitTerminal::OnHandshakeChange(int index) {
  if (index < 0 || index >= int(std::size(kHandshakeCodes))) return;
  m_link->SetHandshake(kHandshakeCodes[index]);
  if (m_portList->currentIndex() >= 0 && m_baudList->currentIndex() >= 0) OpenAndReport(m_link->BaudRate());
}

void CDialogDSPInitTerminal::OnAutoDetect() {
  if (m_portList->currentIndex() < 0) {
    AppendText("!!! Please choose a Comport first\r\n", true);
    return;
  }
  travo::ScopedMessageBoxCount modal;
  SetStatus("Baudratedetection startet...");
  EnableUploadButtons(false);
  dspmon::MonitorState state = dspmon::MonitorState::kUnrecognised;
  m_link->AutoDetect(state);
  ShowText();
  SetStatus(StrFormat("DSPmode : %s detected", dspmon::MonitorStateName(state)));
  EnableUploadButtons(true);
}

void CDialogDSPInitTerminal::OnClear() {
  m_link->Terminal().Clear();
  ShowText();
}

std::string CDialogDSPInitTerminal::ChooseFile(const std::string& title, const std::string& extension) {
  travo::FileDialogRequest request;
  request.open = true;
  request.title = title;
  request.filter = extension + " Files (*." + extension + ")|*." + extension + "||";
  request.defaultName = "*." + extension;
  if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return {};
  return request.paths.front();
}

void CDialogDSPInitTerminal::OnUploadConfig() {
  travo::ScopedMessageBoxCount modal;
  const std::string path = ChooseFile("Please Choose Config File", "txt");
  if (path.empty()) return;
  std::string text;
  switch (dspmon::ReadConfigFile(path, text)) {
    case 0:
      break;
    case 2:
      Box(StrFormat("The config file is larger than %d bytes.\nUpload cancelled", int(dspmon::kMaxConfigBytes)),
          travo::MB_OK | travo::MB_ICONEXCLAMATION);
      return;
    default:
      Box("Could not read the config file\n" + path, travo::MB_OK | travo::MB_ICONEXCLAMATION);
      return;
  }
  if (m_link->Handshake() != dspmon::kHandshakeXonXoff &&
      Box(kHandshakeWarning, travo::MB_YESNO | travo::MB_ICONQUESTION) != travo::IDYES)
    return;
  MarkReceived();
  if (m_link->CheckBios() != 1) {
    ShowText();
    Box(kBootIntoBios, travo::MB_OK);
    MarkReceived();
    return;
  }
  EnableUploadButtons(false);
  SetStatus("Config Upload startet...");
  const dspmon::TerminalUpload result = m_link->TerminalUploadConfig(text);
  ShowText();
  switch (result) {
    case dspmon::TerminalUpload::kOk:
      break;
    case dspmon::TerminalUpload::kNotReady:
    case dspmon::TerminalUpload::kWriteFailed:
      Box("Timeout occured: Could not upload ConfigFile", travo::MB_OK);
      EnableUploadButtons(true);
      return;
    case dspmon::TerminalUpload::kTimeout:
    case dspmon::TerminalUpload::kTooLarge:
      Box("Timeout occured: Configfile upload failed", travo::MB_OK);
      EnableUploadButtons(true);
      return;
    case dspmon::TerminalUpload::kVerifyFailed:
      Box("Config Upload: Verification failed", travo::MB_OK);
      break;
  }
  EnableUploadButtons(true);
  SetStatus("Config Upload finished");
}

void CDialogDSPInitTerminal::OnUploadDiag() {
  travo::ScopedMessageBoxCount modal;
  const std::string path = ChooseFile("Please Choose DIAG File", "hex");
  if (path.empty()) return;
  const int answer = Box("Please Choose :\r\n\"yes\" for USB upload\r\n\"no\" for RS232 upload",
                         travo::MB_YESNOCANCEL | travo::MB_ICONQUESTION);
  if (answer == travo::IDYES)
    UploadDiagUsb(path);
  else if (answer == travo::IDNO)
    UploadDiagRs232(path);
}

void CDialogDSPInitTerminal::UploadDiagRs232(const std::string& path) {
  MarkReceived();
  if (m_link->CheckBios() != 1) {
    ShowText();
    Box(kBootIntoBios, travo::MB_OK);
    return;
  }
  if (m_link->Handshake() != dspmon::kHandshakeXonXoff &&
      Box(kHandshakeWarning, travo::MB_YESNO | travo::MB_ICONQUESTION) != travo::IDYES)
    return;
  std::string bytes;
  if (!dspmon::ReadUploadFile(path, bytes)) {
    Box("Could not read the DIAG file\n" + path, travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return;
  }
  EnableUploadButtons(false);
  // The buttons come back on every path, also after a time-out.
  Restore buttons([this] { EnableUploadButtons(true); });
  std::unique_ptr<travo::IProgressWindow> progress;
  const dspmon::TerminalUpload result = m_link->TerminalUploadIntelHex(bytes, [&](int percent) {
    if (!progress) progress = travo::PromptHost().OpenProgress("Sending DIAG-File");
    progress->SetPercent(percent);
  });
  if (progress) progress->Close();
  ShowText();
  if (result == dspmon::TerminalUpload::kNotReady || (result == dspmon::TerminalUpload::kWriteFailed && !progress)) {
    Box("Timeout : Could not upload DIAG-File.\nUpload cancelled!(Reset DSP, please)", travo::MB_OK);
    return;
  }
  if (result != dspmon::TerminalUpload::kOk) {
    Box("Timeout : Upload DIAG-File failed.\n!(No success message found)", travo::MB_OK);
    return;
  }
  m_link->StartDiag();
  ShowText();
}

void CDialogDSPInitTerminal::StopReceiving() {
  m_port->Close();
  m_timer->stop();
}

void CDialogDSPInitTerminal::ResumeReceiving() {
  OpenSerialPort(m_link->BaudRate());
  m_timer->start();
}

int CDialogDSPInitTerminal::SelectDevice(CDevicePolarimeter*& device) {
  device = nullptr;
  const int r = m_chooser ? m_chooser(device) : -1;
  if (r != 0 || !device) {
    Box(StrFormat("Could not select a device.\nErrorcode : 0x%X", unsigned(r)), travo::MB_OK | travo::MB_ICONERROR);
    return r != 0 ? r : -1;
  }
  return 0;
}

void CDialogDSPInitTerminal::UploadDiagUsb(const std::string& path) {
  MarkReceived();
  StopReceiving();
  SetStatus("DIAG Upload via USB startet");
  CDevicePolarimeter* device = nullptr;
  // The port, the timer and the buttons come back on every path.
  Restore restore([this, &device] {
    if (device) device->Deactivate();
    ResumeReceiving();
    EnableUploadButtons(true);
  });
  if (SelectDevice(device) != 0) return;
  CVelkDriverGeneric* driver = device->GetVelkDriver();
  if (!driver || driver->ConnectSlot(0) != 0) {
    Box(kCouldNotActivate, travo::MB_OK | travo::MB_ICONERROR);
    return;
  }
  CIntelHexImage image;
  uint32_t first = 0;
  if (image.Load(path, first) != 0 || image.GetSize() == 0) {
    Box("Could not load Hexfile.\nUpload cancelled", travo::MB_OK | travo::MB_ICONERROR);
    return;
  }
  if (Box(StrFormat("Writing\n%s\nto Device\n%s", path.c_str(), driver->GetDisplayName().c_str()),
          travo::MB_YESNO | travo::MB_ICONQUESTION) != travo::IDYES)
    return;
  EnableUploadButtons(false);
  AppendText("Writing Firmware...", false);
  SetStatus("Writing Firmware...");
  int r = driver->ProgramFlash(image.Bytes().data(), image.GetSize(), first, AppendFlashProgress, this);
  ShowText();
  if (r == 0) {
    AppendText("OK\r\nComparing Firmware...", false);
    SetStatus("Comparing Firmware...");
    r = driver->VerifyFlash(image.Bytes().data(), image.GetSize(), first, AppendFlashProgress, this);
    ShowText();
  }
  if (r != 0) {
    AppendText(StrFormat("Error occured! Errorcode 0x%X\r\n", unsigned(r)), false);
    SetStatus("");
    return;
  }
  AppendText("OK\r\n", false);
  AppendText("Please exit software now and restart instrument.\r\n", false);
  SetStatus("");
}

void CDialogDSPInitTerminal::OnUploadCpld() {
  travo::ScopedMessageBoxCount modal;
  const std::string path = ChooseFile("Please choose CPLD file", "svf");
  if (path.empty()) return;
  const std::string name = GetFileNameOfPath(path);
  if (name.size() > kMaxFlashFileName) {
    Box(StrFormat("warning : Filename \r\n\"%s\"\r\n is too long for FlashFileSystem!\r\nPlease rename File (max 32 "
                  "chars)",
                  name.c_str()),
        travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return;
  }
  MarkReceived();
  const int diag = m_link->CheckDiag();
  ShowText();
  if (diag != 3) {
    Box("InitDIAG needs to be loaded for updating the CPLD.\r\nClick on 'Upload DIAG' to do so.\r\nNote: The CPLD "
        "can only be updated via RS232.\r\nUpload Cancelled.",
        travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return;
  }
  if (Box("Did you remove the jumper J3 on DSP?", travo::MB_YESNO | travo::MB_ICONQUESTION) != travo::IDYES) return;
  const dspmon::CommandInterface handed = m_link->TerminalEnterCommandInterface();
  ShowText();
  if (handed == dspmon::CommandInterface::kNoHandshake) {
    SetStatus("ERROR : Could not set Handshakemode");
    return;
  }
  if (handed != dspmon::CommandInterface::kOk) {
    SetStatus("ERROR : Could not activate Velk");
    return;
  }
  SetStatus("Velk activated... Reset to return to DIAG");

  StopReceiving();
  EnableUploadButtons(false);
  std::unique_ptr<dspmon::IDspCpldInstrument> instrument;
  // The temporary device goes first (it holds the port), then the port,
  // the timer and the buttons come back, on every path.
  Restore restore([this, &instrument] {
    instrument.reset();
    ResumeReceiving();
    EnableUploadButtons(true);
  });
  instrument = m_cpldFactory ? m_cpldFactory(m_portNumber, m_link->BaudRate()) : nullptr;
  if (!instrument || instrument->Activate() != 0) {
    Box(kCouldNotActivate, travo::MB_OK | travo::MB_ICONERROR);
    return;
  }
  std::vector<std::string> volumes;
  if (instrument->GetVolumeNames(volumes) != 0 || volumes.empty()) {
    Box("Reading Volumenames failed! Operation cancelled ", travo::MB_OK | travo::MB_ICONERROR);
    return;
  }
  std::string svf;
  if (!dspmon::ReadUploadFile(path, svf)) {
    Box("Could not read the CPLD file\n" + path, travo::MB_OK | travo::MB_ICONERROR);
    return;
  }
  AppendText("Writing to flash. This will take a moment...\r\n", false);
  int r = instrument->WriteFile(volumes.front(), name, svf);
  if (r == 0) {
    AppendText("File written to flash...\r\n", false);
    if (Box("Do you want to start programming now?", travo::MB_YESNO | travo::MB_ICONQUESTION) != travo::IDYES) return;
    AppendText("Start programming CPLD...\r\n", false);
    r = instrument->ProgramCpld(volumes.front(), name, path);
  }
  if (r != 0) {
    Box(dspmon::CpldErrorText(r), travo::MB_OK | travo::MB_ICONERROR);
    return;
  }
  instrument->DeleteFile(volumes.front(), name);
  AppendText("SVF-file deleted.\r\n", false);
  AppendText("CPLD Programming successful.\r\n", false);
  AppendText("Please Reset DSP now.\r\n", false);
  SetStatus("CPLD Upload successful");
}

void CDialogDSPInitTerminal::OnEditModString() {
  travo::ScopedMessageBoxCount modal;
  m_port->Close();
  CDevicePolarimeter* device = nullptr;
  Restore reopen([this, &device] {
    if (device) device->Deactivate();
    OpenSerialPort(m_link->BaudRate());
  });
  if (SelectDevice(device) != 0) return;
  CVelkDriverGeneric* driver = device->GetVelkDriver();
  if (!driver || driver->ConnectSlot(0) != 0) {
    Box(kCouldNotActivate, travo::MB_OK | travo::MB_ICONERROR);
    return;
  }
  if (m_moduleStringEditor) m_moduleStringEditor(this, driver);
}

void CDialogDSPInitTerminal::OnFirmwareDlg() {
  travo::ScopedMessageBoxCount modal;
  CDevicePolarimeter* device = nullptr;
  if (SelectDevice(device) != 0) return;
  int updated = 0, restart = 0;
  device->UpdateFirmware(0, &updated, &restart, nullptr);
}

namespace travo {
void RegisterDspServiceDialogs() {
  (void)CDialogDSPInitTerminal::GetThisClass();
  (void)CDialogDSPSettings::GetThisClass();
}
}  // namespace travo
