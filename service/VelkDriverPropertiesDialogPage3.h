// "DSP FSbrowser", the flash file-system page of a Velk driver's property
// sheet: a folder on the PC beside a volume of the instrument's flash file
// system. "<<" copies instrument files to the PC, ">>" PC files to the
// instrument (then compares them when "Enable Filecompare" is ticked), "=="
// compares, "Delete" and "Format" act on the instrument, "CRC" shows the
// instrument's checksum of a file, "Reboot" restarts the instrument, "edit"
// opens a PC file with the desktop's program and "Edit ModString" the
// module-string dialog. The transfers themselves are FlashTransfer.h.
//
// The PC folder is kept in the profile ("RecentOpen"/"Flash-PCworkingpath")
// when the sheet's changes are applied; without one the page starts in the
// home folder. Enter in the path edit reloads the folder and keeps the sheet
// open. GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FlashTransfer.h"
#include "VelkPropertyPage.h"

class CEditFormat;
class CProgress;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CVelkDriverPropertiesDialogPage3 : public CVelkPropertyPage, public travo::IFlashView {
  Q_OBJECT
  DECLARE_DYNCREATE(CVelkDriverPropertiesDialogPage3)

 public:
  static constexpr int kDialogId = 189;
  static constexpr int kIdPath = 1024;
  static constexpr int kIdPcList = 1075;
  static constexpr int kIdDownload = 1076;  // "<<"
  static constexpr int kIdUpload = 1077;    // ">>"
  static constexpr int kIdCompare = 1078;   // "=="
  static constexpr int kIdBrowse = 1079;
  static constexpr int kIdVolumeSize = 1082;
  static constexpr int kIdAvailable = 1083;
  static constexpr int kIdAvailableSbsram = 1084;
  static constexpr int kIdAvailableSdram = 1085;
  static constexpr int kIdCrc = 1086;
  static constexpr int kIdFileSize = 1087;
  static constexpr int kIdPcRefresh = 1088;
  static constexpr int kIdDelete = 1089;
  static constexpr int kIdFormat = 1091;
  static constexpr int kIdChecksum = 1092;
  static constexpr int kIdInstrumentRefresh = 1093;
  static constexpr int kIdInstrumentList = 1094;
  static constexpr int kIdVolume = 1095;
  static constexpr int kIdEdit = 1115;
  static constexpr int kIdCompareEnable = 1145;
  static constexpr int kIdModuleString = 1162;
  static constexpr int kIdReboot = 1163;

  static constexpr const char* kProfileSection = "RecentOpen";
  static constexpr const char* kProfileKey = "Flash-PCworkingpath";

  // Opens the module-string dialog modally for a driver; installed by whoever
  // links that dialog (none: the button says the dialog is missing).
  using ModuleStringEditor = std::function<void(QWidget* parent, CVelkDriverGeneric* driver)>;
  static void SetModuleStringEditor(ModuleStringEditor editor);
  // Opens a file with the desktop's program (file, folder) -> a result above
  // 32 on success; ShellOpenFile unless replaced (tests).
  using FileOpener = std::function<int(const std::string& file, const std::string& folder)>;
  static void SetFileOpener(FileOpener opener);

  CVelkDriverPropertiesDialogPage3();
  ~CVelkDriverPropertiesDialogPage3() override;

  void SetDriver(CVelkDriverGeneric* driver) override;
  // The first activation initialises the page (link, folder, volumes).
  bool OnSetActive() override;
  void InitPage();
  // Keeps the PC folder in the profile.
  void OnOK() override;

  // The buttons.
  void OnBrowse();
  void OnPcRefresh();
  void OnInstrumentRefresh();
  void OnDownload();
  void OnUpload();
  void OnCompare();
  void OnDelete();
  void OnFormat();
  void OnChecksum();
  void OnEdit();
  void OnEditModuleString();
  void OnReboot();

  // The path edit's text becomes the PC folder, which is read again.
  void TakePathEdit();
  // The PC list again from the folder.
  void ReadPcFolder();
  // The volume box from the instrument, then the first volume.
  void LoadVolumes();
  // The file list and numbers of the selected volume (only with an open link
  // and a volume).
  void LoadCurrentVolume();

  const std::string& PcFolder() const { return m_pc.Folder(); }
  std::vector<std::string> SelectedPcNames() const;
  std::vector<std::string> SelectedInstrumentNames() const;

  QLineEdit* PathEdit() const { return m_path; }
  QTreeWidget* PcList() const { return m_pcList; }
  QTreeWidget* InstrumentList() const { return m_instrumentList; }
  QComboBox* VolumeBox() const { return m_volume; }
  QCheckBox* CompareEnable() const { return m_compareEnable; }
  CEditFormat* CrcEdit() const { return m_crc; }
  // The buttons and number fields by control id.
  QPushButton* Button(int id) const;
  QLineEdit* NumberField(int id) const;

  // --- IFlashView
  int Confirm(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void Warning(const std::string& text) override;
  void Information(const std::string& text) override;
  void DriverError(const std::string& title, int code) override;
  void ProgressOpen() override;
  void ProgressText(const std::string& text) override;
  void ProgressPercent(int percent) override;
  void ProgressClose() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInstrumentClicked();
  void OnPcClicked();
  void OnVolumeChanged();
  QPushButton* AddButton(int id, const QString& text);
  QLineEdit* AddNumberField(int id);

  travo::VelkInstrumentFileSystem m_fs{nullptr};
  travo::LocalPcFolder m_pc;
  travo::FlashTransfer m_transfer{m_fs, m_pc, *this};
  std::vector<std::string> m_pcNames;
  int m_volumeResult = -1;
  std::vector<std::string> m_volumes;
  std::vector<std::string> m_instrumentNames;
  bool m_initialised = false;
  bool m_filling = false;

  QLineEdit* m_path = nullptr;
  QTreeWidget* m_pcList = nullptr;
  QTreeWidget* m_instrumentList = nullptr;
  QComboBox* m_volume = nullptr;
  QCheckBox* m_compareEnable = nullptr;
  CEditFormat* m_crc = nullptr;
  std::vector<std::pair<int, QPushButton*>> m_buttons;
  std::vector<std::pair<int, QLineEdit*>> m_numbers;
  std::unique_ptr<CProgress> m_progress;
};
