#include "VelkDriverPropertiesDialogPage6.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "Clock.h"
#include "DspFileSettings.h"
#include "DspMonitorParse.h"
#include "FileUtils.h"
#include "Format.h"
#include "PaintPump.h"
#include "PromptHost.h"
#include "QtText.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"
#include "services/AppProfile.h"

IMPLEMENT_DYNCREATE(CVelkDriverPropertiesDialogPage6, CVelkPropertyPage)

using travo::AppCounters;
using travo::Clock;
using travo::IDYES;
using travo::MB_ICONERROR;
using travo::MB_ICONEXCLAMATION;
using travo::MB_ICONINFORMATION;
using travo::MB_ICONQUESTION;
using travo::MB_OK;
using travo::MB_YESNO;
using travo::StrFormat;
namespace dspmon = travo::dspmon;
namespace dspsettings = travo::dspsettings;

namespace {

constexpr const char* kBaudNotInitiated = "error: Baudrate not initiated!\r\n";
constexpr int kUploadGroup[] = {
    CVelkDriverPropertiesDialogPage6::kIdUploadConfig, CVelkDriverPropertiesDialogPage6::kIdUploadCpld,
    CVelkDriverPropertiesDialogPage6::kIdUploadDiag,   CVelkDriverPropertiesDialogPage6::kIdUploadBios,
    CVelkDriverPropertiesDialogPage6::kIdUploadMain,   CVelkDriverPropertiesDialogPage6::kIdEditSettings,
    CVelkDriverPropertiesDialogPage6::kIdCheckStatus};

bool Contains(const std::string& text, std::string_view marker) { return text.find(marker) != std::string::npos; }

int Box(const std::string& text, unsigned flags) { return AppCounters().AppMessageBox(text, flags); }

}  // namespace

CVelkDriverPropertiesDialogPage6::CVelkDriverPropertiesDialogPage6()
    : CVelkInitOncePage(kDialogId, QStringLiteral("DSP Init")) {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  layout->addLayout(top);
  m_port = new QComboBox;
  for (int i = 1; i <= 20; ++i) m_port->addItem(QStringLiteral("Com %1").arg(i));
  m_port->setCurrentIndex(0);
  top->addWidget(new QLabel(QStringLiteral("Comport")), 0, 0);
  top->addWidget(m_port, 0, 1);
  top->addWidget(new QLabel(QStringLiteral("Baudrate")), 0, 2);
  m_baud = new QLineEdit(QStringLiteral("0"));
  m_baud->setEnabled(false);
  top->addWidget(m_baud, 0, 3);
  m_biosActivated = new QCheckBox(QStringLiteral("BIOS activated"));
  top->addWidget(m_biosActivated, 0, 4);
  m_monitor = new QCheckBox(QStringLiteral("Monitormode"));
  top->addWidget(m_monitor, 0, 5);

  m_terminal = new QPlainTextEdit;
  m_terminal->setReadOnly(true);
  QFont fixed(QStringLiteral("Courier"));
  fixed.setStyleHint(QFont::TypeWriter);
  m_terminal->setFont(fixed);
  m_terminal->setTabStopDistance(QFontMetricsF(fixed).horizontalAdvance(QLatin1Char(' ')) * 20);
  layout->addWidget(m_terminal, 1);

  auto* buttons = new QGridLayout;
  layout->addLayout(buttons);
  struct Row {
    const char* text;
    int id;
    void (CVelkDriverPropertiesDialogPage6::*handler)();
  };
  const Row rows[] = {
      {"check status", kIdCheckStatus, &CVelkDriverPropertiesDialogPage6::OnCheckStatus},
      {"Identify", kIdIdentify, &CVelkDriverPropertiesDialogPage6::OnIdentify},
      {"upload bios", kIdUploadBios, &CVelkDriverPropertiesDialogPage6::OnUploadBios},
      {"upload config", kIdUploadConfig, &CVelkDriverPropertiesDialogPage6::OnUploadConfig},
      {"upload diag", kIdUploadDiag, &CVelkDriverPropertiesDialogPage6::OnUploadDiag},
      {"upload main", kIdUploadMain, &CVelkDriverPropertiesDialogPage6::OnUploadMain},
      {"upload CPLD", kIdUploadCpld, &CVelkDriverPropertiesDialogPage6::OnUploadCpld},
      {"Edit Settings", kIdEditSettings, &CVelkDriverPropertiesDialogPage6::OnEditSettings},
      {"Edit ModString", kIdEditModString, &CVelkDriverPropertiesDialogPage6::OnEditModString},
  };
  int i = 0;
  for (const Row& r : rows) {
    auto* button = new QPushButton(QString::fromLatin1(r.text));
    button->setProperty("controlId", r.id);
    buttons->addWidget(button, i / 5, i % 5);
    ++i;
    connect(button, &QPushButton::clicked, this, r.handler);
  }

  m_monitorTimer = new QTimer(this);
  m_monitorTimer->setInterval(static_cast<int>(kMonitorPeriodMs));
  connect(m_monitorTimer, &QTimer::timeout, this, &CVelkDriverPropertiesDialogPage6::OnMonitorTick);
  connect(m_monitor, &QCheckBox::toggled, this, &CVelkDriverPropertiesDialogPage6::OnMonitorMode);
  connect(m_port, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
    if (index >= 0) m_Link->SetPortNumber(index + 1);
  });
  connect(m_baud, &QLineEdit::editingFinished, this, [this] {
    m_BaudRate = static_cast<uint32_t>(m_baud->text().toUInt());
    m_Link->SetBaudRate(m_BaudRate);
    m_ReopenRequested = true;
  });

  SetPort(nullptr);
  m_CpldFactory = dspmon::MakeTemporaryDeviceCpldInstrument;
  SetText("Please boot into bios.\r\n");
}

CVelkDriverPropertiesDialogPage6::~CVelkDriverPropertiesDialogPage6() {
  if (m_Port) m_Port->Close();
}

void CVelkDriverPropertiesDialogPage6::SetPort(dspmon::IDspMonitorPort* port) {
  if (port) {
    m_OwnPort.reset();
    m_Port = port;
  } else {
    m_OwnPort = dspmon::MakeComPortDspMonitorPort();
    m_Port = m_OwnPort.get();
  }
  // The port number chosen so far goes over to the new link.
  const int portNumber = m_Link ? m_Link->PortNumber() : 1;
  m_Link = std::make_unique<dspmon::DspMonitorLink>(*m_Port);
  m_Link->SetBaudRate(m_BaudRate);
  m_Link->SetPortNumber(portNumber);
  m_Link->SetPage6Output([this](const std::string& text) { AppendText(text); },
                         [this](const std::string& text) { SetText(text); });
}

QPushButton* CVelkDriverPropertiesDialogPage6::Button(int id) const {
  for (QPushButton* button : findChildren<QPushButton*>())
    if (button->property("controlId").toInt() == id) return button;
  return nullptr;
}

void CVelkDriverPropertiesDialogPage6::OnInitPage() {
  m_CreateLog = dspsettings::ReadProfileCreateLog();
  if (!m_CreateLog) return;
  m_LogPath = ProfilePath(dspsettings::kLogSlot);
  if (m_LogPath.empty()) {
    travo::FileDialogRequest request;
    request.open = true;
    request.defaultName = "*.txt";
    request.defaultExtension = "txt";
    request.filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
    if (travo::PromptHost().FileDialog(request) && !request.paths.empty()) m_LogPath = request.paths.front();
  }
  // A log that does not exist yet is created; an existing one keeps its lines.
  if (!m_LogPath.empty()) std::ofstream(m_LogPath, std::ios::binary | std::ios::app);
}

// ---- Terminal ---------------------------------------------------------------------

void CVelkDriverPropertiesDialogPage6::AppendText(const std::string& text) {
  m_Text.Append(text);
  std::string line = text;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
  size_t first = line.find_first_not_of("\r\n ");
  if (first != std::string::npos && line != ".") travo::AppLog().LogGeneric(line.substr(first));
  ShowText();
}

void CVelkDriverPropertiesDialogPage6::SetText(const std::string& text) {
  m_Text.Clear();
  m_Text.Append(text);
  ShowText();
}

void CVelkDriverPropertiesDialogPage6::ShowText() {
  QString shown = travo::ToQString(m_Text.Text());
  shown.remove(QLatin1Char('\r'));
  m_terminal->setPlainText(shown);
  m_terminal->verticalScrollBar()->setValue(m_terminal->verticalScrollBar()->maximum());
  m_terminal->repaint();
}

void CVelkDriverPropertiesDialogPage6::EnableUploadGroup(bool on) {
  for (int id : kUploadGroup)
    if (QPushButton* b = Button(id)) b->setEnabled(on);
}

void CVelkDriverPropertiesDialogPage6::Log(const std::string& text) {
  if (m_LogFile && *m_LogFile) {
    m_LogFile->write(text.data(), static_cast<std::streamsize>(text.size()));
    m_LogFile->flush();
  }
}

// ---- Port --------------------------------------------------------------------------------

int CVelkDriverPropertiesDialogPage6::OpenSerialPort(uint32_t baud) {
  int r = m_Link->OpenPage6Port(m_Link->PortNumber(), baud);
  if (r == 0) m_ReopenRequested = false;
  return r;
}

int CVelkDriverPropertiesDialogPage6::EnsurePortOpen() {
  if (m_BaudRate == 0) {
    AppendText(kBaudNotInitiated);
    return -1;
  }
  m_Link->SetBaudRate(m_BaudRate);
  if (m_Port->IsOpen() && !m_ReopenRequested) return 0;
  return OpenSerialPort(m_BaudRate);
}

std::string CVelkDriverPropertiesDialogPage6::ProfilePath(int slot) const {
  return travo::AppProfile().GetProfileString(dspsettings::kSection, dspsettings::Slots()[size_t(slot)].key, "");
}

// ---- check status and identification ------------------------------------------------------

void CVelkDriverPropertiesDialogPage6::OnCheckStatus() {
  travo::ScopedMessageBoxCount modal;
  // The log is open for the status check and the identification after it,
  // and closed on every way out.
  if (m_CreateLog && !m_LogPath.empty())
    m_LogFile = std::make_unique<std::ofstream>(m_LogPath, std::ios::binary | std::ios::app);
  struct CloseLog {
    std::unique_ptr<std::ofstream>& file;
    ~CloseLog() { file.reset(); }
  } closeLog{m_LogFile};
  m_biosActivated->setChecked(false);
  SetText("");
  if (m_monitorTimer->isActive()) m_monitor->setChecked(false);

  if (DetectAndShowBaudRate() != 0) {
    AppendText("error occured! could not identify baudrate\r\n");
    return;
  }

  m_BaudRate = static_cast<uint32_t>(m_baud->text().toUInt());
  m_Link->SetBaudRate(m_BaudRate);
  if (!m_Port->IsOpen()) OpenSerialPort(m_BaudRate);
  std::string reply;
  m_Link->Send(dspmon::kCmdHelp);
  m_Link->WaitForFirstReply(reply);
  Clock().Sleep(300);
  m_Port->Read(reply, 1000);
  Log(reply);

  if (Contains(reply, dspmon::kBiosPrompt)) {
    IdentifyModule();
  } else if (reply.empty()) {
    AppendText("no char received, please reboot nad try again.\r\n");
  } else if (Contains(reply, "Kestrelon")) {
    ShowBanner(reply);
  } else {
    AppendText("Bad character found!\r\n Please check BaudRate and reboot.\r\n");
    m_baud->setEnabled(true);
  }
}

int CVelkDriverPropertiesDialogPage6::DetectAndShowBaudRate() {
  const int detected = m_Link->DetectBaudRate();
  if (detected == 1)
    Box("You have to boot into BIOS to identify BaudRate. \nPlease reboot ", MB_OK | MB_ICONINFORMATION);
  if (detected == 0) {
    m_BaudRate = m_Link->BaudRate();
    m_biosActivated->setChecked(true);
    m_baud->setText(QString::number(m_BaudRate));
    if (QPushButton* b = Button(kIdEditModString)) b->setEnabled(false);
  } else if (detected == 2) {
    m_baud->setEnabled(true);
  }
  return detected;
}

void CVelkDriverPropertiesDialogPage6::OnIdentify() {
  travo::ScopedMessageBoxCount modal;
  DetectAndShowBaudRate();
}

void CVelkDriverPropertiesDialogPage6::ShowBanner(const std::string& reply) {
  EnableUploadGroup(false);
  if (QPushButton* b = Button(kIdCheckStatus)) b->setEnabled(true);
  if (QPushButton* b = Button(kIdEditModString)) b->setEnabled(true);
  std::string line = dspmon::BannerLine(reply);
  AppendText(line.empty() ? std::string("word \"Kestrelon\" not found") : line);
}

void CVelkDriverPropertiesDialogPage6::IdentifyModule() {
  m_biosActivated->setChecked(true);
  if (QPushButton* b = Button(kIdEditModString)) b->setEnabled(false);
  SetText("");

  std::string reply;
  m_Link->Send(dspmon::kCmdLoad);
  m_Link->Send(dspmon::kModuleAddress);
  Clock().Sleep(dspmon::DspMonitorLink::SettleTimeMs(m_BaudRate));
  Clock().Sleep(500);
  m_Port->Read(reply, 1000);
  Log(reply);

  dspmon::ModuleBlock module = dspmon::ParseModuleBlock(reply);
  if (!module.found) {
    AppendText("error! string \"D.Module \" wasn't found or bad character was read!\r\n");
    return;
  }
  EnableUploadGroup(true);
  m_ModelCode = module.modelCode;
  m_BiosRevisionText = module.biosRevisionText;
  AppendText(dspmon::FormatModuleBlock(module));

  if (Contains(reply, dspmon::kBiosPrompt)) {
    std::string page;
    m_Link->SendAndRead(dspmon::kCmdModulePage, 200, page);
    Log(page);
    AppendText(dspmon::FormatModulePage(dspmon::ParseModulePage(page)));
  }

  std::string drop;
  m_Link->SendAndRead(dspmon::kCmdDiagMenu, 400, drop);
  m_Link->SendAndRead(dspmon::kCmdConfigListing, 400, drop);
  std::string listing;
  m_Link->SendAndRead(dspmon::kCmdConfigListing, 400, listing);
  Log(listing);
  AppendText(dspmon::FormatConfigListing(dspmon::ParseConfigListing(listing)));
  m_Port->Read(drop, 200);
}

// ---- Uploads -----------------------------------------------------------------------------

bool CVelkDriverPropertiesDialogPage6::CheckUploadFile(const std::string& path, const std::string& extension) {
  if (path.empty()) {
    AppendText("No file chosen, please click settings-button and choose file.\r\n");
    return false;
  }
  if (!std::ifstream(path, std::ios::binary)) {
    AppendText("file cannot be opened, please click settings-button and check filepath.\r\n");
    return false;
  }
  if (!path.ends_with(extension)) {
    AppendText("file has wrong extension, please click settings-button and choose right file.\r\n");
    return false;
  }
  return true;
}

bool CVelkDriverPropertiesDialogPage6::ConfirmUpload(const std::string& path) {
  if (Box(StrFormat("Do you want to upload %s?", path.c_str()), MB_YESNO | MB_ICONQUESTION) == IDYES) return true;
  AppendText("Please select right file in settings-dialog\r\n");
  return false;
}

void CVelkDriverPropertiesDialogPage6::UploadHexFile(int slot, std::string_view first, std::string_view second,
                                                     const char* name) {
  travo::ScopedMessageBoxCount modal;
  if (EnsurePortOpen() != 0) return;
  const std::string path = ProfilePath(slot);
  const std::string what = name;
  if (what != "bios" && path.find(m_ModelCode) == std::string::npos) {
    const char* format =
        what == "diag"
            ? "Your DSP-modelcode is \"%s\". \r\nThe diag you want to upload is %s\r\n Diag does not fit to DSP!\r\n "
              "Upload cancelled!"
            : "Your DSP-modelcode is \"%s\". \r\nThe firmware you want to upload is %s\r\n Firmware does not fit to "
              "DSP!\r\n Upload cancelled!";
    Box(StrFormat(format, m_ModelCode.c_str(), path.c_str()), MB_OK | MB_ICONERROR);
    return;
  }
  if (!CheckUploadFile(path, ".hex")) return;
  std::string bytes;
  if (!dspmon::ReadUploadFile(path, bytes)) {
    AppendText("file cannot be opened, please click settings-button and check filepath.\r\n");
    return;
  }
  if (!ConfirmUpload(path)) return;

  EnableUploadGroup(false);
  m_UploadSuccess = false;
  AppendText("prepare for upload...\r\n");
  size_t progressAt = std::string::npos;
  auto progress = [&](int percent) {
    if (progressAt == std::string::npos) {
      m_Text.Append("\r\n");
      progressAt = m_Text.Text().size();
    }
    std::string text = m_Text.Text().substr(0, std::min(progressAt, m_Text.Text().size()));
    m_Text.Clear();
    m_Text.Append(text + StrFormat("%3d%%", percent));
    ShowText();
    travo::PumpPaintMessages(true);
  };
  std::string reply;
  dspmon::Page6Upload result = m_Link->Page6UploadIntelHex(first, second, bytes, progress, reply);
  // A failed upload leaves the group off but "check status" usable, so the
  // monitor can be found again without closing the sheet.
  if (result == dspmon::Page6Upload::kWriteError || result == dspmon::Page6Upload::kReadError) {
    Box(std::string(result == dspmon::Page6Upload::kWriteError ? "Write error occured. " : "Read error occured. ") +
            "Operation cancelled.",
        MB_OK | MB_ICONERROR);
    if (QPushButton* b = Button(kIdCheckStatus)) b->setEnabled(true);
    return;
  }
  if (result != dspmon::Page6Upload::kOk) {
    AppendText("\r\n No success-message found. Please refer to logfile.\r\n");
    if (QPushButton* b = Button(kIdCheckStatus)) b->setEnabled(true);
    return;
  }
  AppendText(StrFormat("\r\n%s successfully uploaded\r\n", name));
  EnableUploadGroup(true);
  m_UploadSuccess = true;
  if (what == "diag") {
    AppendText("loading diag\r\n");
    m_Link->Send(dspmon::kCmdLoad);
    m_Link->Send(dspmon::kDiagAddress);
    AppendText("Diag loaded.\r\nIf the LEDs are lit, you are able to upload CPLD.\r\n");
  }
}

void CVelkDriverPropertiesDialogPage6::OnUploadBios() {
  UploadHexFile(dspsettings::kBiosSlot, dspmon::kCmdNewBios, dspmon::kCmdYes, "bios");
}
void CVelkDriverPropertiesDialogPage6::OnUploadDiag() {
  UploadHexFile(dspsettings::kDiagSlot, dspmon::kCmdUpload, dspmon::kCmdIntelHexFile, "diag");
}
void CVelkDriverPropertiesDialogPage6::OnUploadMain() {
  UploadHexFile(dspsettings::kMainSlot, dspmon::kCmdUpload, dspmon::kCmdIntelHexFile, "main");
}

void CVelkDriverPropertiesDialogPage6::OnUploadConfig() {
  travo::ScopedMessageBoxCount modal;
  if (EnsurePortOpen() != 0) return;
  std::string reply;
  m_Link->SendAndRead(dspmon::kCmdHelp, 1000, reply);
  const std::string path = ProfilePath(dspsettings::kConfigSlot);
  if (!CheckUploadFile(path, ".txt")) return;
  std::string text;
  int read = dspmon::ReadConfigFile(path, text);
  if (read == 2) {
    Box(StrFormat("The configuration file is larger than %zu bytes.\r\nUpload cancelled.", dspmon::kMaxConfigBytes),
        MB_OK | MB_ICONERROR);
    return;
  }
  if (read != 0) {
    AppendText("file cannot be opened, please click settings-button and check filepath.\r\n");
    return;
  }
  if (!Contains(reply, dspmon::kBiosPrompt)) {
    AppendText("DSP not ready to receive data. Please boot into BIOS");
    return;
  }
  if (!ConfirmUpload(path)) return;
  AppendText("prepare for writing\r\n");
  EnableUploadGroup(false);
  dspmon::Page6ConfigResult result = m_Link->Page6UploadConfig(text);
  if (result.status == 1 || result.status == 4) {
    EnableUploadGroup(true);
    return;
  }
  if (result.status == 2) {
    AppendText("DSP not ready to receive data. Please boot into BIOS");
    EnableUploadGroup(true);
    return;
  }
  AppendText(StrFormat("config upload finished\r\n comparison : %s, upload : %s\r\n",
                       result.comparisonOk ? "OK" : "not OK", result.uploadOk ? "OK" : "not OK"));
  AppendText("please reboot DSP into bios now!");
  if (QPushButton* b = Button(kIdCheckStatus)) b->setEnabled(true);
}

void CVelkDriverPropertiesDialogPage6::OnUploadCpld() {
  travo::ScopedMessageBoxCount modal;
  if (EnsurePortOpen() != 0) return;
  const std::string path = ProfilePath(dspsettings::kCpldSlot);
  switch (dspmon::CheckCpldBios(m_BiosRevisionText, m_ModelCode)) {
    case dspmon::CpldBiosCheck::kOk:
      break;
    case dspmon::CpldBiosCheck::kTooOld:
      Box("Your BIOS-Revision is too old to upload CPLD. Upload Cancelled!", MB_OK | MB_ICONEXCLAMATION);
      return;
    case dspmon::CpldBiosCheck::kUnknown:
      Box("BIOS-Revision Check failed! Maybe you have to update Array of Valid revisions. Upload Cancelled!",
          MB_OK | MB_ICONEXCLAMATION);
      return;
  }
  if (Box("Did you remove jumper J3?\r\n DSP may be unusable if CPLD is uploaded and jumper is still mounted!\r\n "
          "Click \"No\" to Cancel upload.",
          MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  if (m_Link->Page6EnterCommandInterface() != dspmon::CommandInterface::kOk) {
    Box("Something is wrong...", MB_OK | MB_ICONERROR);
    return;
  }

  m_Port->Close();
  {
    std::unique_ptr<dspmon::IDspCpldInstrument> instrument =
        m_CpldFactory ? m_CpldFactory(m_Link->PortNumber(), m_BaudRate) : nullptr;
    [&] {
      if (!instrument || instrument->Activate() != 0) {
        Box("Activation failed! ", MB_OK | MB_ICONERROR);
        return;
      }
      if (!CheckUploadFile(path, ".svf")) return;
      std::vector<std::string> volumes;
      if (instrument->GetVolumeNames(volumes) != 0 || volumes.empty()) {
        Box("Reading Volumenames failed! Operation cancelled ", MB_OK | MB_ICONERROR);
        return;
      }
      const std::string name = GetFileNameOfPath(path);
      if (name.size() > 31) {
        Box("Filename is too long! Please rename file. Operation cancelled.", MB_OK | MB_ICONERROR);
        return;
      }
      std::string svf;
      if (!dspmon::ReadUploadFile(path, svf)) {
        AppendText("file cannot be opened, please click settings-button and check filepath.\r\n");
        return;
      }
      AppendText("Writing to flash. This will take a moment...\r\n");
      int r = instrument->WriteFile(volumes.front(), name, svf);
      AppendText("file written to flash.\r\n");
      if (r == 0) {
        AppendText("Start programming CPLD...\r\n");
        r = instrument->ProgramCpld(volumes.front(), name, path);
      }
      if (r != 0) {
        Box(dspmon::CpldErrorText(r), MB_OK | MB_ICONERROR);
        return;
      }
      instrument->DeleteFile(volumes.front(), name);
      AppendText("SVF-file deleted.\r\n");
      AppendText("CPLD Programming successful.\r\n");
    }();
  }  // the temporary device goes here, on every path
  OpenSerialPort(m_BaudRate);
}

// ---- Settings, module string, monitor mode -------------------------------------------------------

void CVelkDriverPropertiesDialogPage6::OnEditSettings() {
  travo::ScopedMessageBoxCount modal;
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CDialogDSPSettings"));
  auto* dialog = dynamic_cast<QDialog*>(object.get());
  if (!dialog) {
    Box("The DSP file settings dialog is not available.", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
  dialog->exec();
}

void CVelkDriverPropertiesDialogPage6::OnEditModString() {
  travo::ScopedMessageBoxCount modal;
  m_Port->Close();
  CDialogSetModuleString dialog(this, "RS232");
  dialog.SetSerialSettingsSource(this);
  dialog.DoModal();
}

void CVelkDriverPropertiesDialogPage6::OnMonitorMode(bool on) {
  if (on) {
    m_baud->setText(QString::number(m_BaudRate));
    m_baud->setEnabled(true);
    m_ReopenRequested = true;
    m_monitorTimer->start();
  } else {
    m_monitorTimer->stop();
  }
}

void CVelkDriverPropertiesDialogPage6::OnMonitorTick() {
  if (!m_monitorTimer->isActive()) return;
  if (m_ReopenRequested) OpenSerialPort(m_BaudRate);
  std::string block;
  m_Port->Read(block, 500);
  if (!block.empty()) AppendText(block);
}
