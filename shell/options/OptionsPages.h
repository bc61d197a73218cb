// The pages of the options sheet. Each page fills its controls the first
// time it becomes active (a page never shown is never applied, so OK leaves
// the topics the user did not open alone), notes itself as the page to open
// next time, and on OK and on Apply (which runs OnOK) writes its values to
// the application object or the settings store.
//
// Controls carry their dialog ids as object names ("1047", "40021", ...).
// GUI thread only.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "options/OptionsContext.h"
#include "sheets/PropertySheet.h"

class CEditFormat;
class CFilenameEdit;
class CToolTipListCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace travo::options {

// The base of the options pages.
class OptionsPage : public CPropertyPage {
  Q_OBJECT

 public:
  OptionsPage(int dialogId, const QString& caption, OptionsContext& context, QWidget* parent = nullptr);

  // The first time: OnInitDialog. Then the page's class name goes to
  // OptionsDialog/"Sheet", then the sheet's own handling.
  bool OnSetActive() override;
  // Nothing on a page that was never shown; otherwise the page's own work
  // (ApplyPage). The sheet's Apply runs it too.
  void OnOK() override;
  bool IsInitialised() const { return m_initialised; }

 protected:
  virtual void OnInitDialog() {}
  // The page's work on OK and Apply.
  virtual void ApplyPage() {}
  CTrevanorApp& App() { return m_context.app; }
  OptionsContext& m_context;

 private:
  bool m_initialised = false;
};

}  // namespace travo::options

// The pages keep the class names the settings store ("OptionsDialog"/"Sheet")
// and the sheet's page table know them by.

// "General": the start-up, sound, device-choice and mode switches.
class COptionsDialogPage1 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  explicit COptionsDialogPage1(travo::options::OptionsContext& context, QWidget* parent = nullptr);

 protected:
  void OnInitDialog() override;
  // Copies every checkbox into the application.
  void ApplyPage() override;

 private:
  struct Box {
    int id;
    int CTrevanorApp::*member;
    const char* key;  // the stored option written on apply; null: none
    QCheckBox* check;
  };
  std::vector<Box> m_boxes;
};

// "General::Path Settings": document and history folders, history count.
class COptionsDialogPage10 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  static constexpr const char* kFolderFilter = "Trevanor Files (*.tvb)|*.tvb|All Files (*.*)|*.*|Show Folders Only|.||";
  explicit COptionsDialogPage10(travo::options::OptionsContext& context, QWidget* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // "..." beside edit 1298 (document) or 1300 (history).
  void ChooseFolder(CFilenameEdit* edit);
  // Edit 40021 lost the focus.
  void OnHistorySpaceKillFocus();

 protected:
  void OnInitDialog() override;
  void ApplyPage() override;

 private:
  CFilenameEdit* m_docPath;
  CFilenameEdit* m_historyPath;
  CEditFormat* m_historySpace;
};

// "Calibration": the multimeter's port and a reading.
class COptionsDialogPage3 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  explicit COptionsDialogPage3(travo::options::OptionsContext& context, QWidget* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // "Get": one reading into edit 1148.
  void OnGet();

 protected:
  void OnInitDialog() override;
  void ApplyPage() override;

 private:
  CEditFormat* m_port;
  CEditFormat* m_temperature;
};

// "Analysis": which rows of the evaluation catalogue the views show.
class COptionsDialogPage11 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  explicit COptionsDialogPage11(travo::options::OptionsContext& context, QWidget* parent = nullptr);
  // The buttons.
  void OnAdd();        // 1381 "<--"
  void OnRemove();     // 1116 "-->"
  void OnReset();      // 1117
  void OnAddAll();     // 1118
  void OnRemoveAll();  // 1119
  const std::vector<int>& List() const { return m_list; }

 protected:
  void OnInitDialog() override;
  void ApplyPage() override;

 private:
  // Refills both lists and selects the row at `position` of `acted`.
  void Refill(CToolTipListCtrl* acted, int position);
  static int SelectedRow(CToolTipListCtrl* list);
  static int SelectedCatalogueRow(CToolTipListCtrl* list);

  std::vector<int> m_list;
  CToolTipListCtrl* m_chosen;
  CToolTipListCtrl* m_available;
};

// "MATLAB": the commands run after SOP and PMD/PDL exports.
class COptionsDialogPage4 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  explicit COptionsDialogPage4(travo::options::OptionsContext& context, QWidget* parent = nullptr);

 protected:
  void OnInitDialog() override;
  void ApplyPage() override;

 private:
  QLineEdit* m_sop;
  QLineEdit* m_pmd;
};

// "Remote GPIB": the computer's own GPIB interface or a USB instrument's.
class COptionsDialogPage5 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  explicit COptionsDialogPage5(travo::options::OptionsContext& context, QWidget* parent = nullptr);

 protected:
  void OnInitDialog() override;
  void ApplyPage() override;

 private:
  QComboBox* m_list;
  std::vector<std::string> m_descriptors;
};

// "Save::Snapshot Info": the default snapshot texts.
class COptionsDialogPage6 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  explicit COptionsDialogPage6(travo::options::OptionsContext& context, QWidget* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void OnInitDialog() override;
  void ApplyPage() override;

 private:
  QLineEdit* m_title;
  QLineEdit* m_operator;
  QLineEdit* m_comment;
};

// "Save": the quick-save file-name template.
class COptionsDialogPage7 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  static constexpr const char* kDefaultTemplate = "%D_%C";
  explicit COptionsDialogPage7(travo::options::OptionsContext& context, QWidget* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // 1115 "Set to Default".
  void OnSetDefault();

 protected:
  void OnInitDialog() override;
  void ApplyPage() override;

 private:
  QLineEdit* m_template;
};

// "Remote Control::Server": the TCP command server switch and the address.
class COptionsDialogPage9 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  explicit COptionsDialogPage9(travo::options::OptionsContext& context, QWidget* parent = nullptr);

 protected:
  void OnInitDialog() override;
  void ApplyPage() override;

 private:
  QCheckBox* m_enable;
  QLabel* m_address;
};
