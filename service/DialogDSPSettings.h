// CDialogDSPSettings "DSP Settings": the files of the DSP boot page (BIOS,
// CPLD image, DIAG program, main program, configuration file), the boot log
// and whether it is written. The values live in the profile section
// "RecentOpen" (DspFileSettings.h); the dialog writes them there only on OK.
// "Save Settings"/"Load Settings" write and read the six paths as a small
// text file. Made by class name (page 6 opens it so). Values flow from a field to its path when the field loses the
// focus (or Return is pressed), on browse and on Load Settings.
// GUI thread only.
#pragma once

#include <QDialog>
#include <map>

#include "DspFileSettings.h"
#include "Object.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class CDialogDSPSettings : public QDialog, public CObject {
  Q_OBJECT
  DECLARE_DYNCREATE(CDialogDSPSettings)

 public:
  static constexpr int kDialogId = 211;
  static constexpr int kIdCreateLog = 1145;
  static constexpr int kIdLoad = 1115;
  static constexpr int kIdSave = 1159;

  CDialogDSPSettings() : CDialogDSPSettings(nullptr) {}
  explicit CDialogDSPSettings(QWidget* parent);
  ~CDialogDSPSettings() override;

  // Modal run with the open message-box count raised: IDOK or IDCANCEL.
  int DoModal();

  // The commands (public for tests; the buttons call them).
  void OnBrowse(int slot);
  void OnLoadSettings();
  void OnSaveSettings();
  void OnFieldEdited(int slot);

  // For tests and callers.
  const travo::dspsettings::Paths& Paths() const { return m_paths; }
  bool CreateLog() const { return m_bCreateLog; }
  QLineEdit* Edit(int slot) const;
  // A button or the check box by control id (null for another id).
  QWidget* Control(int id) const;
  QCheckBox* CreateLogBox() const { return m_createLog; }

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void Show(int slot, const std::string& text);

  travo::dspsettings::Paths m_paths;
  bool m_bCreateLog = false;
  bool m_initialised = false;
  std::array<QLineEdit*, travo::dspsettings::kSlotCount> m_edits{};
  QCheckBox* m_createLog = nullptr;
  std::map<int, QWidget*> m_controls;
};
