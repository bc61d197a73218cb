// The module-string dialog: reads, edits and writes an instrument's identity
// record ("ModuleString.txt") and its instrument information document
// ("ModuleString.xml") in the volume "DSPFLASH", and fills fields from the
// stock database ("Get->DB").
//
// Each operation that talks to the instrument (opening, Reload, Upload)
// chooses its link afresh: with the interface name "RS232" or without a
// driver, a temporary Velk driver on "COM<port>" of the serial settings
// source, connected for that one operation and then disconnected and
// destroyed; otherwise the given driver in whatever state it is. Without a
// driver and without a serial settings source there is no link and the
// operations do nothing.
//
// OK and Cancel write nothing; Enter does not close the dialog. Made by
// class name through the class registry ("CDialogSetModuleString").
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "InstrumentInfo.h"
#include "ModuleString.h"
#include "Object.h"

class CVelkDriverGeneric;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Where a serial link takes its port and baud rate (the DSP boot-monitor
// page).
class ISerialSettingsSource {
 public:
  virtual ~ISerialSettingsSource() = default;
  virtual int GetComPort() const = 0;
  // 0 or less: none chosen.
  virtual int GetBaudRate() const = 0;
};

class CDialogSetModuleString : public QDialog, public CObject {
  Q_OBJECT
  DECLARE_DYNCREATE(CDialogSetModuleString)

 public:
  static constexpr int kDialogId = 224;
  // Edits in key order (MDL .. SNOS), the XML edit and the check boxes.
  static constexpr std::array<int, travo::modstring::kFieldCount> kFieldIds = {1149, 1187, 1188, 1189, 1196, 1190, 1191,
                                                                               1192, 1193, 1194, 1195, 1197, 1199};
  static constexpr int kIdXml = 1363;
  static constexpr int kIdSnc = 1145;
  static constexpr int kIdCheckAll = 1207;
  // The check list in order: SNDSP, SNA, SNB, SND, SNE, SNPM1, DUE, SNOS, XML.
  static constexpr std::array<int, travo::instrumentinfo::kCheckCount> kCheckIds = {1208, 1203, 1204, 1202, 1201,
                                                                                    1200, 1206, 1209, 1210};
  static constexpr int kIdInterface = 1198;
  static constexpr int kIdReload = 1116;
  static constexpr int kIdUpload = 1115;
  static constexpr int kIdOk = 1162;
  static constexpr int kIdCancel = 2;
  static constexpr int kIdGetFromDatabase = 1205;

  explicit CDialogSetModuleString(CVelkDriverGeneric* driver = nullptr, QWidget* parent = nullptr);
  CDialogSetModuleString(QWidget* parent, const std::string& interfaceName);
  ~CDialogSetModuleString() override;

  // Before the dialog opens.
  void SetDriver(CVelkDriverGeneric* driver) { m_pDriver = driver; }
  void SetInterfaceName(const std::string& name);
  void SetSerialSettingsSource(const ISerialSettingsSource* source) { m_pSerialSource = source; }
  // The temporary serial link (default: a Velk driver with emulation off).
  using LinkFactory = std::function<std::unique_ptr<CVelkDriverGeneric>()>;
  void SetTemporaryLinkFactory(LinkFactory factory) { m_linkFactory = std::move(factory); }
  // The stock database (default: the ODBC record sets).
  using DatabaseFactory = std::function<std::unique_ptr<travo::instrumentinfo::IInstrumentDatabase>()>;
  void SetDatabaseFactory(DatabaseFactory factory) { m_databaseFactory = std::move(factory); }

  // Reads the instrument, then runs modally: IDOK (1) or IDCANCEL (2).
  int DoModal();

  // Fills the lists, shows the interface name and reads the instrument.
  // Runs once, from DoModal or the first showing.
  void OnInitDialog();
  void LoadFromInstrument();
  void ParseModuleString(const std::string& text);
  void ShowXmlText(const std::string& text);
  void OnUpload();
  void OnReload();
  void OnCheckAll();
  void OnGetFromDatabase();
  // Port and baud rate of a temporary link; 1 when the user refused and the
  // dialog is ending.
  int ConfigureSerialLink(CVelkDriverGeneric& link);

  // For callers and tests.
  QLineEdit* Field(int field) const { return m_fields[static_cast<std::size_t>(field)]; }
  QCheckBox* CheckBox(int id) const;
  QPlainTextEdit* XmlEdit() const { return m_xml; }
  // The XML edit's text with CR LF line ends (as it is written).
  std::string XmlEditText() const;
  QPushButton* Button(int id) const;
  QLabel* InterfaceLabel() const { return m_interface; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The link of one operation; a temporary link is disconnected and
  // destroyed with it.
  class OperationLink;

  travo::modstring::FieldTexts ReadFields() const;
  void WriteFields(const travo::modstring::FieldTexts& fields);

  std::array<QLineEdit*, travo::modstring::kFieldCount> m_fields{};
  std::array<QCheckBox*, travo::instrumentinfo::kCheckCount> m_checks{};
  QCheckBox* m_snc = nullptr;
  QCheckBox* m_checkAll = nullptr;
  QPlainTextEdit* m_xml = nullptr;
  QLabel* m_interface = nullptr;
  QPushButton* m_reload = nullptr;
  QPushButton* m_upload = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_getFromDb = nullptr;

  std::string m_strInterface;
  CVelkDriverGeneric* m_pDriver = nullptr;
  const ISerialSettingsSource* m_pSerialSource = nullptr;
  LinkFactory m_linkFactory;
  DatabaseFactory m_databaseFactory;
  std::string m_strModuleString;
  std::string m_strXml;
  bool m_initialised = false;
  bool m_ending = false;
};

namespace travo {
// Keeps the registration of the dialog's class in the program (call once at
// start-up; the class is then made by name) and lets the flash page's "Edit
// ModString" open it.
void RegisterModuleStringDialog();
}  // namespace travo
