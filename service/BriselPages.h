// Two service pages for the USB controller of the maker's USB instruments:
// - CVelkDriverPropertiesDialogPage4 "Zazarav Vantry" of the driver sheet
//   (KX-9 with the sheet's option flag): demo data into the module's DSP
//   flash, an image into the controller's EEPROM (write then verify), a
//   range of the EEPROM into a file, and the EEPROM connection test;
// - CInitBrisel "Init Brisel" of the "Init Tools" sheet: the bootstrap and
//   USB monitor into the controller's RAM, the DSP files into the module,
//   and the EEPROM image with the serial number typed in. It makes its own
//   module and controller devices, which the application does not list.
// The work is in BriselOperations.h; these are the windows over it. Both are
// made by class name. GUI thread only.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <string>

#include "BriselOperations.h"
#include "Object.h"
#include "PaintPump.h"
#include "VelkDriverPages.h"
#include "sheets/PropertySheet.h"

class CDevicePolControllerCypress;
class CDevicePolarimeter;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CVelkDriverPropertiesDialogPage4 : public CVelkInitOncePage {
  Q_OBJECT
  DECLARE_DYNCREATE(CVelkDriverPropertiesDialogPage4)

 public:
  static constexpr int kDialogId = 190;
  static constexpr int kIdUploadDemo = 1058;
  static constexpr int kIdUploadImage = 1059;
  static constexpr int kIdDownload = 1060;
  static constexpr int kIdTest = 1061;
  static constexpr int kIdSource = 1149;
  static constexpr int kIdLength = 1150;

  CVelkDriverPropertiesDialogPage4();

  void OnUploadDemoData();
  void OnUploadImage();
  void OnDownloadEeprom();
  void OnTestConnection();

  // The identity check of the instrument's controller: 0, or 63 (message
  // shown). Sets the device name the block operations use.
  int CheckUsbController();
  int WriteEepromBlock(uint16_t address, const uint8_t* data, int count);
  bool ReadEepromBlock(uint16_t address, uint8_t* buffer, int count);

  QPushButton* Button(int id) const;
  QLineEdit* SourceEdit() const { return m_source; }
  QLineEdit* LengthEdit() const { return m_length; }
  // Kept for the program run.
  static std::string& LastImageFile();
  static std::string& LastDumpFile();

 protected:
  void OnInitPage() override;

 private:
  std::string m_usbDeviceName;
  QLineEdit* m_source = nullptr;
  QLineEdit* m_length = nullptr;
};

class CInitBrisel : public CPropertyPage, public CObject, private travo::brisel::IBriselHardware {
  Q_OBJECT
  DECLARE_DYNCREATE(CInitBrisel)

 public:
  static constexpr int kDialogId = 261;
  // Fields.
  static constexpr int kIdBootstrap = 1232;
  static constexpr int kIdUsbMonitor = 1233;
  static constexpr int kIdImage = 1234;
  static constexpr int kIdFwVersion = 1235;
  static constexpr int kIdAppVersion = 1236;
  static constexpr int kIdSerial = 1237;
  static constexpr int kIdStatus = 1239;
  static constexpr int kIdDestination = 1240;
  static constexpr int kIdQuenby = 1244;
  static constexpr int kIdBooter = 1245;
  static constexpr int kIdAppFile = 1246;
  // Buttons.
  static constexpr int kIdBrowseBootstrap = 1115;
  static constexpr int kIdBrowseUsbMonitor = 1116;
  static constexpr int kIdBrowseImage = 1117;
  static constexpr int kIdBrowseQuenby = 1247;
  static constexpr int kIdBrowseBooter = 1249;
  static constexpr int kIdBrowseAppFile = 1250;
  static constexpr int kIdDoAll = 1145;
  static constexpr int kIdUploadDsp = 1162;
  static constexpr int kIdUploadRam = 1238;
  static constexpr int kIdUploadEeprom = 1185;
  static constexpr const char* kProfileSection = "RecentOpen";
  // The remembered values, by index.
  static const char* const kProfileKeys[9];

  CInitBrisel();
  ~CInitBrisel() override;

  // The link of the chip's loader requests; the libusb link unless a test
  // gives another (not owned) before the page runs.
  void SetEzusbLink(travo::IEzusbLink* link) { m_link = link; }

  // Opening: the remembered values, the module device ("KX-9 created" or the
  // EEPROM button disabled). Runs once, on first showing.
  void InitPage();
  bool OnSetActive() override;

  void OnBrowse(int buttonId);
  // After a new image: its version and serial fields.
  void ReadImageInformation();
  void OnUploadDsp();
  void OnUploadRam();
  void OnUploadEeprom();
  // An edit losing the focus: its text is the value and is saved.
  void OnFieldEdited(int fieldId);

  QLineEdit* Field(int id) const;
  QWidget* Button(int id) const;
  travo::brisel::BriselSession& Session() { return *m_session; }

 private:
  // IBriselHardware.
  int EnsureModule() override;
  CVelkDriverGeneric* ModuleDriver() override;
  int EnsureController() override;
  int BootstrapController(const std::string& file) override;
  travo::IEepromBlocks* ControllerBlocks() override;
  void PumpPaint() override { travo::PumpPaintMessages(true); }
  void ShowStatus(const std::string& text) override;

  std::string& ValueOf(int index);
  int FieldOf(int index) const;
  void Save(int index);
  void Show(int index);
  void LookForPartner(bool afterImage);

  class LinkProxy;
  std::unique_ptr<travo::IEzusbLink> m_ownLink;
  travo::IEzusbLink* m_link = nullptr;
  std::unique_ptr<travo::IEzusbLink> m_proxy;
  std::unique_ptr<travo::brisel::BriselSession> m_session;
  std::unique_ptr<CDevicePolControllerCypress> m_controller;
  std::unique_ptr<CDevicePolarimeter> m_module;
  std::unique_ptr<travo::IEepromBlocks> m_controllerBlocks;
  std::string m_fwVersion, m_appVersion;
  bool m_doAll = false;
  bool m_initialised = false;
  std::map<int, QLineEdit*> m_fields;
  std::map<int, QWidget*> m_buttons;
};
