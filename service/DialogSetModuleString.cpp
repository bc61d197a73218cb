#include "DialogSetModuleString.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "InstrumentDatabase.h"
#include "PromptHost.h"
#include "QtText.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "VelkDriverPropertiesDialogPage3.h"
#include "services/AppCounters.h"

IMPLEMENT_DYNCREATE(CDialogSetModuleString, CObject)

namespace {

namespace ms = travo::modstring;
namespace info = travo::instrumentinfo;

constexpr std::array<const char*, ms::kFieldCount> kLabels = {"Model Code (MDL)",
                                                              "Firmware Code (HWCLS)",
                                                              "HardwareRevision (HWREV)",
                                                              "HardwareSerialNumber (SNHW)",
                                                              "Internal HardwareSerialNumber (SNHW2)",
                                                              "DSP S/N (SNDSP)",
                                                              "ADC S/N (SNA)",
                                                              "SerialNumber Base-Board (SNB)",
                                                              "SerialNumber Interface Board (SND)",
                                                              "SerialNumber EOSPACE PolController (SNE)",
                                                              "Optic Module (SNPM1)",
                                                              "Calibration Due (DUE)",
                                                              "Optical Switch (SNOS)"};

// The check box beside each field (-1: none), as an index of the check list.
constexpr std::array<int, ms::kFieldCount> kFieldCheck = {-1,
                                                          -1,
                                                          -1,
                                                          -1,
                                                          -1,
                                                          info::CheckSNDSP,
                                                          info::CheckSNA,
                                                          info::CheckSNB,
                                                          info::CheckSND,
                                                          info::CheckSNE,
                                                          info::CheckSNPM1,
                                                          info::CheckDUE,
                                                          info::CheckSNOS};

// The order in which the rows are laid out (the module string's order puts
// DUE before SNOS; the window shows SNOS first).
constexpr std::array<int, ms::kFieldCount> kRowOrder = {ms::MDL,   ms::HWCLS, ms::HWREV, ms::SNHW, ms::SNHW2,
                                                        ms::SNDSP, ms::SNA,   ms::SNB,   ms::SND,  ms::SNE,
                                                        ms::SNPM1, ms::SNOS,  ms::DUE};

int Ask(const std::string& text, unsigned flags) { return travo::AppCounters().AppMessageBox(text, flags); }

QPushButton* MakeButton(const char* text, int id, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::number(id));
  // No button takes Enter: the dialog stays open on Enter in any field.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

}  // namespace

class CDialogSetModuleString::OperationLink {
 public:
  explicit OperationLink(CDialogSetModuleString& dialog) {
    const bool serial = dialog.m_strInterface == "RS232" || !dialog.m_pDriver;
    if (!serial) {
      m_link = dialog.m_pDriver;
      return;
    }
    if (!dialog.m_pSerialSource) return;
    m_temporary = dialog.m_linkFactory ? dialog.m_linkFactory() : std::make_unique<CVelkDriverGeneric>(0, 0);
    if (!m_temporary) return;
    if (dialog.ConfigureSerialLink(*m_temporary) != 0) {
      m_refused = true;
      m_temporary.reset();
      return;
    }
    if (const int error = m_temporary->ConnectSlot(0); error != 0)
      VelkErrorMessageBox("Could not activate device", error);
    m_link = m_temporary.get();
  }
  ~OperationLink() {
    if (m_temporary) m_temporary->Disconnect();
  }
  OperationLink(const OperationLink&) = delete;
  OperationLink& operator=(const OperationLink&) = delete;

  // The link when it is connected, else null.
  CVelkDriverGeneric* Connected() const { return m_link && m_link->IsConnected() ? m_link : nullptr; }
  bool Refused() const { return m_refused; }

 private:
  CVelkDriverGeneric* m_link = nullptr;
  std::unique_ptr<CVelkDriverGeneric> m_temporary;
  bool m_refused = false;
};

CDialogSetModuleString::CDialogSetModuleString(CVelkDriverGeneric* driver, QWidget* parent)
    : QDialog(parent), m_pDriver(driver) {
  setWindowTitle(QStringLiteral("Dialog"));
  auto* layout = new QHBoxLayout(this);

  auto* grid = new QGridLayout;
  int row = 0;
  for (int field : kRowOrder) {
    const auto index = static_cast<std::size_t>(field);
    grid->addWidget(new QLabel(QString::fromLatin1(kLabels[index]), this), row, 0);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(kFieldIds[index]));
    m_fields[index] = edit;
    grid->addWidget(edit, row, 1);
    if (kFieldCheck[index] >= 0) {
      auto* box = new QCheckBox(this);
      box->setObjectName(QString::number(kCheckIds[static_cast<std::size_t>(kFieldCheck[index])]));
      m_checks[static_cast<std::size_t>(kFieldCheck[index])] = box;
      grid->addWidget(box, row, 2);
    }
    if (field == ms::SNHW) {
      m_getFromDb = MakeButton("Get->DB", kIdGetFromDatabase, this);
      grid->addWidget(m_getFromDb, row, 2);
    }
    if (field == ms::SNA) {
      m_snc = new QCheckBox(QStringLiteral("SNC"), this);
      m_snc->setObjectName(QString::number(kIdSnc));
      grid->addWidget(m_snc, row, 3, 2, 1);
    }
    ++row;
  }
  m_checkAll = new QCheckBox(QStringLiteral("check all"), this);
  m_checkAll->setObjectName(QString::number(kIdCheckAll));
  grid->addWidget(m_checkAll, row, 2, 1, 2);
  layout->addLayout(grid, 1);

  auto* right = new QVBoxLayout;
  auto* group = new QGroupBox(QStringLiteral("Interface"), this);
  auto* groupLayout = new QVBoxLayout(group);
  m_interface = new QLabel(group);
  m_interface->setObjectName(QString::number(kIdInterface));
  groupLayout->addWidget(m_interface);
  right->addWidget(group);
  auto* xmlRow = new QHBoxLayout;
  xmlRow->addWidget(new QLabel(QStringLiteral("ModuleString.xml:"), this));
  auto* xmlCheck = new QCheckBox(this);
  xmlCheck->setObjectName(QString::number(kCheckIds[info::CheckXML]));
  m_checks[info::CheckXML] = xmlCheck;
  xmlRow->addWidget(xmlCheck);
  xmlRow->addStretch(1);
  right->addLayout(xmlRow);
  m_xml = new QPlainTextEdit(this);
  m_xml->setObjectName(QString::number(kIdXml));
  m_xml->setLineWrapMode(QPlainTextEdit::NoWrap);
  right->addWidget(m_xml, 1);
  auto* buttons = new QHBoxLayout;
  m_reload = MakeButton("Reload", kIdReload, this);
  m_upload = MakeButton("Upload !", kIdUpload, this);
  m_ok = MakeButton("OK", kIdOk, this);
  m_cancel = MakeButton("Cancel", kIdCancel, this);
  for (QPushButton* button : {m_reload, m_upload, m_ok, m_cancel}) buttons->addWidget(button);
  right->addLayout(buttons);
  layout->addLayout(right, 1);

  connect(m_ok, &QPushButton::clicked, this, [this] { QDialog::done(QDialog::Accepted); });
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_upload, &QPushButton::clicked, this, [this] { OnUpload(); });
  connect(m_reload, &QPushButton::clicked, this, [this] { OnReload(); });
  connect(m_checkAll, &QCheckBox::clicked, this, [this] { OnCheckAll(); });
  connect(m_getFromDb, &QPushButton::clicked, this, [this] { OnGetFromDatabase(); });
}

CDialogSetModuleString::CDialogSetModuleString(QWidget* parent, const std::string& interfaceName)
    : CDialogSetModuleString(nullptr, parent) {
  SetInterfaceName(interfaceName);
}

CDialogSetModuleString::~CDialogSetModuleString() = default;

void CDialogSetModuleString::SetInterfaceName(const std::string& name) {
  m_strInterface = name;
  m_interface->setText(travo::ToQString(name));
}

QCheckBox* CDialogSetModuleString::CheckBox(int id) const {
  if (id == kIdSnc) return m_snc;
  if (id == kIdCheckAll) return m_checkAll;
  for (std::size_t i = 0; i < kCheckIds.size(); ++i)
    if (kCheckIds[i] == id) return m_checks[i];
  return nullptr;
}

QPushButton* CDialogSetModuleString::Button(int id) const {
  switch (id) {
    case kIdReload:
      return m_reload;
    case kIdUpload:
      return m_upload;
    case kIdOk:
      return m_ok;
    case kIdCancel:
      return m_cancel;
    case kIdGetFromDatabase:
      return m_getFromDb;
    default:
      return nullptr;
  }
}

int CDialogSetModuleString::DoModal() {
  travo::ScopedMessageBoxCount modal;
  OnInitDialog();
  if (m_ending) return travo::IDCANCEL;
  return exec() == QDialog::Accepted ? travo::IDOK : travo::IDCANCEL;
}

void CDialogSetModuleString::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shown without DoModal: read the instrument once the window is up, so a
  // refusal can end the dialog from its event loop.
  if (!m_initialised)
    QMetaObject::invokeMethod(
        this, [this] { OnInitDialog(); }, Qt::QueuedConnection);
}

void CDialogSetModuleString::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CDialogSetModuleString::OnInitDialog() {
  if (m_initialised) return;
  m_initialised = true;
  m_interface->setText(travo::ToQString(m_strInterface));
  LoadFromInstrument();
}

int CDialogSetModuleString::ConfigureSerialLink(CVelkDriverGeneric& link) {
  char descriptor[32];
  std::snprintf(descriptor, sizeof descriptor, "COM%d", m_pSerialSource ? m_pSerialSource->GetComPort() : 0);
  link.SetDescriptor(descriptor);
  const int baud = m_pSerialSource ? m_pSerialSource->GetBaudRate() : 0;
  if (baud > 0) {
    link.SetBaudRate(baud);
    return 0;
  }
  if (Ask("No baudrate chosen. do you want to try with 115200?", travo::MB_YESNO | travo::MB_ICONQUESTION) ==
      travo::IDYES) {
    link.SetBaudRate(115200);
    return 0;
  }
  m_ending = true;
  QDialog::done(QDialog::Rejected);
  return 1;
}

void CDialogSetModuleString::LoadFromInstrument() {
  OperationLink link(*this);
  CVelkDriverGeneric* driver = link.Connected();
  if (!driver) return;
  std::string text;
  if (driver->ReadInstrumentFile(ms::kVolume, ms::kTextFile, text) == 0) {
    m_strModuleString = text;
    ParseModuleString(text);
  } else {
    Ask("\"ModuleString.txt\" not found!", travo::MB_OK | travo::MB_ICONEXCLAMATION);
  }
  std::string xml;
  if (driver->ReadInstrumentFile(ms::kVolume, ms::kXmlFile, xml) == 0) {
    m_strXml = xml;
    ShowXmlText(xml);
  }
}

void CDialogSetModuleString::ParseModuleString(const std::string& text) {
  ms::FieldTexts fields = ReadFields();
  const ms::ParseResult result = ms::ParseModuleString(text, fields);
  WriteFields(fields);
  if (result.snc) m_snc->setChecked(true);
  if (!result.unknown.empty())
    Ask("Unknown ModulString Entries:" + result.unknown, travo::MB_OK | travo::MB_ICONINFORMATION);
}

void CDialogSetModuleString::ShowXmlText(const std::string& text) { m_xml->setPlainText(travo::ToQString(text)); }

void CDialogSetModuleString::OnUpload() {
  const ms::BuildResult built = ms::BuildModuleString(ReadFields(), m_snc->isChecked());
  if (!built.ok) {
    Ask(built.error, travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return;
  }
  if (built.text.size() > ms::kRecommendedMaxLength &&
      Ask(ms::TooLargeWarning(built.text.size()), travo::MB_OKCANCEL | travo::MB_ICONWARNING) != travo::IDOK)
    return;
  OperationLink link(*this);
  CVelkDriverGeneric* driver = link.Connected();
  if (!driver) return;
  // A write counts as failed when the link fails or the instrument answers
  // with a nonzero status (its flash write failed).
  const auto write = [driver](const char* file, const std::string& bytes) {
    int status = 0;
    int error = driver->WriteInstrumentFile(ms::kVolume, file, reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<int>(bytes.size()), status);
    if (error == 0) error = status;
    if (error != 0) VelkErrorMessageBox("Flash write failed", error);
  };
  write(ms::kTextFile, built.text);
  write(ms::kXmlFile, XmlEditText());
}

void CDialogSetModuleString::OnReload() { LoadFromInstrument(); }

void CDialogSetModuleString::OnCheckAll() {
  const bool on = m_checkAll->isChecked();
  for (QCheckBox* box : m_checks) box->setChecked(on);
}

void CDialogSetModuleString::OnGetFromDatabase() {
  info::Form form;
  form.fields = ReadFields();
  for (std::size_t i = 0; i < m_checks.size(); ++i) form.checks[i] = m_checks[i]->isChecked();
  form.xml = XmlEditText();
  const std::string xmlBefore = form.xml;
  std::string failure;
  try {
    std::unique_ptr<info::IInstrumentDatabase> database =
        m_databaseFactory ? m_databaseFactory() : std::make_unique<travo::stockdb::OdbcInstrumentDatabase>();
    info::GetFromDatabase(form, *database, [&](const std::string& warning) {
      // Show what was filled so far before the box goes up.
      WriteFields(form.fields);
      Ask(warning, travo::MB_OK);
    });
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // What was filled before a failure stays.
  WriteFields(form.fields);
  if (form.xml != xmlBefore) ShowXmlText(form.xml);
  if (!failure.empty()) Ask("Database error:\r" + failure, travo::MB_OK | travo::MB_ICONEXCLAMATION);
}

std::string CDialogSetModuleString::XmlEditText() const {
  // The edit keeps line ends as "\n"; the file's lines end in CR LF.
  QString text = m_xml->toPlainText();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return travo::FromQString(text);
}

ms::FieldTexts CDialogSetModuleString::ReadFields() const {
  ms::FieldTexts fields;
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = travo::FromQString(m_fields[i]->text());
  return fields;
}

void CDialogSetModuleString::WriteFields(const ms::FieldTexts& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const QString text = travo::ToQString(fields[i]);
    if (m_fields[i]->text() != text) m_fields[i]->setText(text);
  }
}

namespace travo {
void RegisterModuleStringDialog() {
  (void)CDialogSetModuleString::GetThisClass();
  // The flash page's "Edit ModString" opens this dialog on the page's driver.
  CVelkDriverPropertiesDialogPage3::SetModuleStringEditor([](QWidget* parent, CVelkDriverGeneric* driver) {
    CDialogSetModuleString dialog(driver, parent);
    dialog.DoModal();
  });
}
}  // namespace travo
