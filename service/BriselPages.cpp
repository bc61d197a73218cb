#include "BriselPages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "BriselLogic.h"
#include "DevicePolarimeter.h"
#include "PaintPump.h"
#include "PolControllerCypress.h"
#include "PromptHost.h"
#include "QtText.h"
#include "StreamPrimitives.h"
#include "VelkDriverGeneric.h"
#include "controller/DevicePolControllerCypress.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CVelkDriverPropertiesDialogPage4, CVelkPropertyPage)
IMPLEMENT_DYNCREATE(CInitBrisel, CObject)

using travo::AppCounters;
using travo::PromptHost;
using travo::ToQString;
namespace brisel = travo::brisel;

namespace {

// Only the repaints run during a transfer, under the wait cursor.
void PumpWithWaitCursor() { travo::PumpPaintMessages(true); }

QPushButton* AddButton(QGridLayout* grid, const char* text, int row, int column, int span = 1) {
  auto* button = new QPushButton(QString::fromLatin1(text));
  grid->addWidget(button, row, column, 1, span);
  return button;
}

// An open-file or save-file dialog through the prompt host; true with a path.
bool ChooseFile(bool open, const std::string& filter, const std::string& preset, const std::string& extension,
                std::string& path) {
  travo::FileDialogRequest request;
  request.open = open;
  request.filter = filter;
  const size_t slash = preset.find_last_of('/');
  if (slash != std::string::npos) {
    request.folder = preset.substr(0, slash);
    request.defaultName = preset.substr(slash + 1);
  } else {
    request.defaultName = preset;
  }
  request.defaultExtension = extension;
  if (!PromptHost().FileDialog(request) || request.paths.empty()) return false;
  path = open ? request.paths.front() : travo::WithDefaultExtension(request.paths.front(), extension);
  return true;
}

}  // namespace

// ---- Page 4 ---------------------------------------------------------------

namespace {

// The page's own block operations as the transfer engine's blocks.
class PageBlocks final : public travo::IEepromBlocks {
 public:
  explicit PageBlocks(CVelkDriverPropertiesDialogPage4& page) : m_page(page) {}
  int WriteEepromBlock(uint16_t address, const uint8_t* data, int count) override {
    return m_page.WriteEepromBlock(address, data, count);
  }
  bool ReadEepromBlock(uint16_t address, uint8_t* buffer, int count) override {
    return m_page.ReadEepromBlock(address, buffer, count);
  }

 private:
  CVelkDriverPropertiesDialogPage4& m_page;
};

}  // namespace

CVelkDriverPropertiesDialogPage4::CVelkDriverPropertiesDialogPage4()
    : CVelkInitOncePage(kDialogId, QStringLiteral("Zazarav Vantry")) {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  layout->addLayout(top);
  struct Row {
    const char* text;
    int id;
    void (CVelkDriverPropertiesDialogPage4::*handler)();
  };
  int row = 0;
  for (const Row& r :
       {Row{"Upload PMD Test Data", kIdUploadDemo, &CVelkDriverPropertiesDialogPage4::OnUploadDemoData},
        Row{"Upload BRISEL Firmware", kIdUploadImage, &CVelkDriverPropertiesDialogPage4::OnUploadImage},
        Row{"Download BRISEL EEPROM Content", kIdDownload, &CVelkDriverPropertiesDialogPage4::OnDownloadEeprom},
        Row{"Test BRISEL Connection", kIdTest, &CVelkDriverPropertiesDialogPage4::OnTestConnection}}) {
    QPushButton* button = AddButton(top, r.text, row++, 0);
    button->setProperty("controlId", r.id);
    connect(button, &QPushButton::clicked, this, r.handler);
  }
  auto* group = new QGroupBox(QStringLiteral("BRISEL EEPROM Handling"));
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QStringLiteral("Source Addr. (HEX):")), 0, 0);
  m_source = new QLineEdit(QStringLiteral("0000"));
  grid->addWidget(m_source, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Length (HEX):")), 1, 0);
  m_length = new QLineEdit(QStringLiteral("8000"));
  grid->addWidget(m_length, 1, 1);
  layout->addWidget(group);
  layout->addStretch(1);
}

std::string& CVelkDriverPropertiesDialogPage4::LastImageFile() {
  static std::string name = "image.b6";
  return name;
}

std::string& CVelkDriverPropertiesDialogPage4::LastDumpFile() {
  static std::string name = "dump.bin";
  return name;
}

QPushButton* CVelkDriverPropertiesDialogPage4::Button(int id) const {
  for (QPushButton* button : findChildren<QPushButton*>())
    if (button->property("controlId").toInt() == id) return button;
  return nullptr;
}

void CVelkDriverPropertiesDialogPage4::OnInitPage() {
  // An open link is kept: connecting again restarts the instrument's session.
  if (CVelkDriverGeneric* driver = GetDriver(); driver && !driver->IsConnected()) driver->Connect();
}

int CVelkDriverPropertiesDialogPage4::CheckUsbController() {
  const int number = GetDriver() ? brisel::UsbDeviceNumberOf(*GetDriver()) : -1;
  return travo::CheckUsbController(number, m_usbDeviceName);
}

int CVelkDriverPropertiesDialogPage4::WriteEepromBlock(uint16_t address, const uint8_t* data, int count) {
  return travo::UsbEepromBlocks(m_usbDeviceName).WriteEepromBlock(address, data, count);
}

bool CVelkDriverPropertiesDialogPage4::ReadEepromBlock(uint16_t address, uint8_t* buffer, int count) {
  return travo::UsbEepromBlocks(m_usbDeviceName).ReadEepromBlock(address, buffer, count);
}

void CVelkDriverPropertiesDialogPage4::OnUploadDemoData() {
  CVelkDriverGeneric* driver = GetDriver();
  if (!driver) return;
  std::string path =
      travo::AppSettings().GetSettingString(brisel::kDemoSection, brisel::kDemoKey, brisel::kDemoDefaultPath);
  if (!ChooseFile(true, ".asc-Files (*.asc)|*.asc", path, "asc", path)) return;
  travo::AppSettings().WriteSettingString(brisel::kDemoSection, brisel::kDemoKey, path);
  brisel::UploadDemoFile(*driver, path);
}

void CVelkDriverPropertiesDialogPage4::OnUploadImage() {
  if (CheckUsbController() != 0) return;
  std::string path;
  if (!ChooseFile(true, "Cypress EZUSB Files (*.b6)|*.b6|Binary Files (*.bin)|*.bin|All Files (*.*)|*.*||",
                  LastImageFile(), "b6", path))
    return;
  LastImageFile() = path;
  std::vector<uint8_t> image;
  if (ReadFileToBytes(image, path) != 0) {
    AppCounters().AppMessageBox(brisel::kCouldNotLoadFile, travo::MB_OK);
    return;
  }
  PageBlocks blocks(*this);
  brisel::UploadEepromImage(blocks, image, m_source->text().toStdString(), PumpWithWaitCursor);
}

void CVelkDriverPropertiesDialogPage4::OnDownloadEeprom() {
  if (CheckUsbController() != 0) return;
  const std::string source = m_source->text().toStdString();
  const std::string length = m_length->text().toStdString();
  std::string path;
  if (!ChooseFile(false, "Binary Files (*.bin)|*.bin|All Files (*.*)|*.*||", LastDumpFile(), "bin", path)) return;
  LastDumpFile() = path;
  PageBlocks blocks(*this);
  brisel::DownloadEeprom(blocks, source, length, path, PumpWithWaitCursor);
}

void CVelkDriverPropertiesDialogPage4::OnTestConnection() {
  if (CheckUsbController() != 0) return;
  PageBlocks blocks(*this);
  brisel::TestEepromConnection(blocks);
}

// ---- Init Brisel --------------------------------------------------------------

namespace {

// The controller driver's memory blocks as EEPROM blocks.
class CypressBlocks final : public travo::IEepromBlocks {
 public:
  explicit CypressBlocks(CDriverPolControllerCypress& driver) : m_driver(driver) {}
  int WriteEepromBlock(uint16_t address, const uint8_t* data, int count) override {
    return m_driver.WriteMemory(address, data, count) == 1 ? 0 : 1;
  }
  bool ReadEepromBlock(uint16_t address, uint8_t* buffer, int count) override {
    return m_driver.ReadMemory(address, buffer, count) == 0;
  }

 private:
  CDriverPolControllerCypress& m_driver;
};

// Field id, browse button id and default extension of each remembered value.
struct ValueRow {
  int field;
  int browse;
  const char* extension;
};
const ValueRow kValues[9] = {
    {CInitBrisel::kIdBootstrap, CInitBrisel::kIdBrowseBootstrap, "hex"},
    {CInitBrisel::kIdUsbMonitor, CInitBrisel::kIdBrowseUsbMonitor, "b6"},
    {CInitBrisel::kIdImage, CInitBrisel::kIdBrowseImage, "bin"},
    {CInitBrisel::kIdAppVersion, 0, nullptr},
    {CInitBrisel::kIdFwVersion, 0, nullptr},
    {CInitBrisel::kIdSerial, 0, nullptr},
    {CInitBrisel::kIdQuenby, CInitBrisel::kIdBrowseQuenby, "b6"},
    {CInitBrisel::kIdBooter, CInitBrisel::kIdBrowseBooter, "b6"},
    {CInitBrisel::kIdAppFile, CInitBrisel::kIdBrowseAppFile, "upd"},
};

}  // namespace

const char* const CInitBrisel::kProfileKeys[9] = {"brisel-bootspath",  "brisel-usbmonpath",       "brisel-fwpath",
                                                  "brisel-lastAPPVER", "brisel-lastFWVER",        "brisel-lastSN",
                                                  "brisel-quenbypath", "brisel-quenbybooterpath", "brisel-appfilepath"};

// Forwards to the link a test gave, else to the libusb link made on first use.
class CInitBrisel::LinkProxy final : public travo::IEzusbLink {
 public:
  explicit LinkProxy(CInitBrisel& page) : m_page(page) {}
  bool Open(const std::string& name) override { return Target().Open(name); }
  void Close() override { Target().Close(); }
  bool VendorOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, size_t length) override {
    return Target().VendorOut(request, value, index, data, length);
  }

 private:
  travo::IEzusbLink& Target() {
    if (m_page.m_link) return *m_page.m_link;
    if (!m_page.m_ownLink) m_page.m_ownLink = travo::MakeLibusbEzusbLink();
    return *m_page.m_ownLink;
  }
  CInitBrisel& m_page;
};

CInitBrisel::CInitBrisel()
    : CPropertyPage(kDialogId, QStringLiteral("Init Brisel")),
      m_proxy(std::make_unique<LinkProxy>(*this)),
      m_session(std::make_unique<brisel::BriselSession>(static_cast<IBriselHardware&>(*this), *m_proxy)) {
  auto* layout = new QVBoxLayout(this);
  auto field = [this](int id, QGridLayout* grid, int row, const char* label, int browse) {
    grid->addWidget(new QLabel(QString::fromLatin1(label)), row, 0);
    auto* edit = new QLineEdit;
    grid->addWidget(edit, row, 1);
    m_fields[id] = edit;
    if (browse) {
      QPushButton* button = AddButton(grid, "...", row, 2);
      m_buttons[browse] = button;
      connect(button, &QPushButton::clicked, this, [this, browse] { OnBrowse(browse); });
    }
    if (id != kIdFwVersion && id != kIdAppVersion && id != kIdDestination && id != kIdStatus)
      connect(edit, &QLineEdit::editingFinished, this, [this, id] { OnFieldEdited(id); });
    return edit;
  };
  auto group = [layout](const char* title) {
    auto* box = new QGroupBox(QString::fromLatin1(title));
    layout->addWidget(box);
    return new QGridLayout(box);
  };
  QGridLayout* ram = group("BRISEL-RAM");
  field(kIdBootstrap, ram, 0, "Bootstrap :", kIdBrowseBootstrap);
  field(kIdUsbMonitor, ram, 1, "USB-Monitor :", kIdBrowseUsbMonitor);
  QGridLayout* eeprom = group("EEPROM");
  field(kIdImage, eeprom, 0, "Image :", kIdBrowseImage);
  field(kIdFwVersion, eeprom, 1, "FW version :", 0)->setReadOnly(true);
  field(kIdSerial, eeprom, 2, "SN :", 0)->setMaxLength(brisel::kMaxSerialChars);
  field(kIdAppVersion, eeprom, 3, "App version :", 0)->setReadOnly(true);
  QLineEdit* destination = field(kIdDestination, eeprom, 4, "Destination Adress (HEX) :", 0);
  destination->setMaxLength(4);
  destination->setEnabled(false);
  QGridLayout* dsp = group("DSP");
  field(kIdQuenby, dsp, 0, "Quenby :", kIdBrowseQuenby);
  field(kIdBooter, dsp, 1, "~Booter :", kIdBrowseBooter);
  field(kIdAppFile, dsp, 2, "App file (upd) :", kIdBrowseAppFile);
  auto* buttons = new QGridLayout;
  layout->addLayout(buttons);
  struct Action {
    const char* text;
    int id;
    void (CInitBrisel::*handler)();
  };
  int column = 0;
  for (const Action& a : {Action{"Upload DSP-files", kIdUploadDsp, &CInitBrisel::OnUploadDsp},
                          Action{"Upload BRISEL-RAM files", kIdUploadRam, &CInitBrisel::OnUploadRam},
                          Action{"Upload EEPROM Image", kIdUploadEeprom, &CInitBrisel::OnUploadEeprom}}) {
    QPushButton* button = AddButton(buttons, a.text, 0, column++);
    m_buttons[a.id] = button;
    connect(button, &QPushButton::clicked, this, a.handler);
  }
  auto* doAll = new QCheckBox(QStringLiteral("Do All"));
  doAll->setEnabled(false);
  m_buttons[kIdDoAll] = doAll;
  connect(doAll, &QCheckBox::toggled, this, [this](bool on) { m_doAll = on; });
  buttons->addWidget(doAll, 0, column);
  auto* status = new QLineEdit;
  status->setReadOnly(true);
  m_fields[kIdStatus] = status;
  layout->addWidget(status);
}

CInitBrisel::~CInitBrisel() {
  // The session and the blocks refer to the devices and the link.
  m_controllerBlocks.reset();
  m_session.reset();
  m_module.reset();
  m_controller.reset();
}

void CInitBrisel::ShowStatus(const std::string& text) {
  if (QLineEdit* status = Field(kIdStatus)) status->setText(QString::fromStdString(text));
}

QLineEdit* CInitBrisel::Field(int id) const {
  auto it = m_fields.find(id);
  return it == m_fields.end() ? nullptr : it->second;
}

QWidget* CInitBrisel::Button(int id) const {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

std::string& CInitBrisel::ValueOf(int index) {
  brisel::BriselPaths& p = m_session->paths;
  switch (index) {
    case 0:
      return p.bootstrap;
    case 1:
      return p.usbMonitor;
    case 2:
      return p.image;
    case 3:
      return m_appVersion;
    case 4:
      return m_fwVersion;
    case 5:
      return p.serial;
    case 6:
      return p.quenby;
    case 7:
      return p.booter;
    default:
      return p.appFile;
  }
}

int CInitBrisel::FieldOf(int index) const { return kValues[index].field; }

void CInitBrisel::Save(int index) {
  travo::AppProfile().WriteProfileString(kProfileSection, kProfileKeys[index], ValueOf(index));
}

void CInitBrisel::Show(int index) {
  QLineEdit* edit = Field(FieldOf(index));
  edit->setText(ToQString(ValueOf(index)));
  edit->setCursorPosition(edit->text().size());
}

bool CInitBrisel::OnSetActive() {
  InitPage();
  return CPropertyPage::OnSetActive();
}

void CInitBrisel::InitPage() {
  if (m_initialised) return;
  m_initialised = true;
  for (int i = 0; i < 9; ++i) ValueOf(i) = travo::AppProfile().GetProfileString(kProfileSection, kProfileKeys[i], "");
  Field(kIdDestination)->setText(QStringLiteral("0000"));
  for (int i = 0; i < 9; ++i) Show(i);
  if (EnsureModule() == 0) {
    AppCounters().AppMessageBox("KX-9 created", travo::MB_ICONINFORMATION);
    Button(kIdUploadRam)->setEnabled(false);
    m_session->moduleFlag = true;
  } else {
    Button(kIdUploadEeprom)->setEnabled(false);
  }
}

void CInitBrisel::OnFieldEdited(int fieldId) {
  for (int i = 0; i < 9; ++i) {
    if (FieldOf(i) != fieldId) continue;
    std::string text = Field(fieldId)->text().toStdString();
    ValueOf(i) = text;
    Save(i);
  }
}

void CInitBrisel::OnBrowse(int buttonId) {
  int index = -1;
  for (int i = 0; i < 9; ++i)
    if (kValues[i].browse == buttonId) index = i;
  if (index < 0) return;
  const std::string extension = kValues[index].extension;
  travo::FileDialogRequest request;
  request.open = true;
  request.filter = "*." + extension + "|*." + extension + "|All Files (*.*)|*.*||";
  request.defaultName = "*." + extension;
  const std::string current = ValueOf(index);
  const size_t slash = current.find_last_of('/');
  if (slash != std::string::npos) request.folder = current.substr(0, slash);
  const bool chosen = PromptHost().FileDialog(request) && !request.paths.empty();
  if (chosen) ValueOf(index) = request.paths.front();
  Show(index);
  Save(index);
  if (!chosen) return;
  if (buttonId == kIdBrowseImage) {
    ReadImageInformation();
    LookForPartner(true);
  } else if (buttonId == kIdBrowseAppFile) {
    LookForPartner(false);
  }
}

void CInitBrisel::ReadImageInformation() {
  std::vector<uint8_t> image;
  if (ReadFileToBytes(image, m_session->paths.image) != 0) {
    AppCounters().AppMessageBox(brisel::kCouldNotLoadFile, travo::MB_ICONEXCLAMATION);
    return;
  }
  brisel::ImageInfo info;
  const brisel::ImageStatus status = brisel::ReadImageInfo(image, info);
  if (status != brisel::ImageStatus::kOk) {
    AppCounters().AppMessageBox(brisel::ImageStatusText(status), travo::MB_ICONEXCLAMATION);
    return;
  }
  m_fwVersion = info.firmwareVersion;
  m_appVersion = info.appVersion;
  m_session->paths.serial = info.serial;
  for (int index : {5, 3, 4}) {
    Show(index);
    Save(index);
  }
}

void CInitBrisel::LookForPartner(bool afterImage) {
  brisel::BriselPaths& p = m_session->paths;
  const std::string found = brisel::FindPartnerFile(afterImage ? p.image : p.appFile, afterImage ? "upd" : "bin");
  if (found.empty()) {
    AppCounters().AppMessageBox(brisel::kNoMatchingFile, travo::MB_ICONEXCLAMATION);
    return;
  }
  if (afterImage) {
    p.appFile = found;
    Show(8);
    Save(8);
  } else {
    p.image = found;
    Show(2);
    ReadImageInformation();
    Save(2);
  }
}

void CInitBrisel::OnUploadDsp() { m_session->DspSequence(); }

void CInitBrisel::OnUploadRam() {
  m_session->RamSequence();
  Button(kIdUploadEeprom)->setEnabled(true);
}

void CInitBrisel::OnUploadEeprom() {
  // The fields' values, as the sequence takes them.
  for (int i : {0, 1, 2, 5, 6, 7, 8}) ValueOf(i) = Field(FieldOf(i))->text().toStdString();
  m_session->paths.destination = Field(kIdDestination)->text().toStdString();
  m_session->EepromSequence();
}

int CInitBrisel::EnsureModule() {
  if (!m_module) {
    m_module = std::make_unique<CDevicePolarimeter>();
    if (CVelkDriverGeneric* driver = m_module->GetVelkDriver()) driver->SetDescriptor("USB::");
  }
  if (!m_module->IsActive() && m_module->Activate() != 0) {
    AppCounters().AppMessageBox("KX-9 dev: activation failed! ", travo::MB_ICONSTOP);
    return -1;
  }
  return 0;
}

CVelkDriverGeneric* CInitBrisel::ModuleDriver() { return m_module ? m_module->GetVelkDriver() : nullptr; }

int CInitBrisel::EnsureController() {
  if (!m_controller) m_controller = std::make_unique<CDevicePolControllerCypress>();
  if (!m_controller->IsActive() && m_controller->Activate() != 0) {
    AppCounters().AppMessageBox("Cypress dev :activation failed! Operation cancelled.", travo::MB_ICONSTOP);
    return -1;
  }
  return 0;
}

int CInitBrisel::BootstrapController(const std::string& file) {
  if (EnsureController() != 0) return -1;
  CDriverPolControllerCypress* driver = m_controller->GetCypressDriver();
  if (!driver || driver->GetState() != CDriverPolControllerCypress::kBootstrap) return 0;
  return driver->BootstrapFirmware(file);
}

travo::IEepromBlocks* CInitBrisel::ControllerBlocks() {
  CDriverPolControllerCypress* driver = m_controller ? m_controller->GetCypressDriver() : nullptr;
  if (!driver) return nullptr;
  m_controllerBlocks = std::make_unique<CypressBlocks>(*driver);
  return m_controllerBlocks.get();
}
