// The folder chooser: a file dialog (Qt's own, not the desktop's) whose file
// name field is replaced by a folder edit that completes folder names as the
// user types, and whose OK button by "Open", which checks the typed folder
// (offering to create a missing one) before the dialog closes.
//
// Callers construct it, run exec() (1 OK, 2 Cancel) and read GetPath().
// GUI thread only.
#pragma once

#include <QFileDialog>
#include <QLineEdit>
#include <string>

#include "dialogs/DirDialogLogic.h"

class CDirDialog;
class QPushButton;

// The folder edit: Tab and Enter come to it (Tab gives "Open" the focus,
// Enter enters the typed folder instead of closing the dialog); typing a
// folder ending in "/" moves the dialog there, and a name with exactly one
// matching folder is completed with the rest selected.
class CDirEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CDirEdit(CDirDialog* dialog);

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  CDirDialog* m_dialog;
};

class CDirDialog : public QFileDialog {
  Q_OBJECT

 public:
  static constexpr int kFolderEditId = 181;
  static constexpr int kOpenButtonId = 182;
  static constexpr const char* kDefaultFilter = "All Files (*.*)|*.*|Show Folders Only|.||";

  // `filter`: "description|patterns|...||"; empty for the default one.
  explicit CDirDialog(const std::string& initialFolder = {}, const std::string& filter = {}, QWidget* parent = nullptr);
  ~CDirDialog() override;

  // The folder the dialog showed last, with "/" at its end.
  std::string GetPath() const { return m_path; }
  // Moves the dialog into `path` (taken from the folder shown when it is
  // relative; nothing happens when it names no folder). The folder edit
  // keeps what was typed when that still names a folder (and does not begin
  // with "."), otherwise it shows the new folder with the caret at the end.
  void NavigateTo(const std::string& path);
  // "Open": checks the typed folder; a folder taken ends the dialog with 1.
  void OnOpen();
  // Cancel, Escape and the close button end the dialog with 2.
  void reject() override;
  void setVisible(bool visible) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

  CDirEdit* FolderEdit() const { return m_edit; }
  QPushButton* OpenButton() const { return m_open; }
  // The folder shown, without "/" at its end (except for "/").
  std::string CurrentFolder() const;

  // Where folders are looked up and made (null: the machine's file system).
  // Kept, not owned.
  void SetFolderSystem(travo::IFolderSystem* fs) { m_fs = fs; }

 private:
  friend class CDirEdit;
  travo::IFolderSystem& Fs() const { return m_fs ? *m_fs : travo::DefaultFolderSystem(); }
  void OnFolderChange(const QString& folder);
  // Enter in the folder edit.
  void OnEditEnter();
  // After a character or Delete in the folder edit.
  void OnEditTyped(bool mayComplete);
  // Asks to create a missing folder and creates it; false when the user
  // said No or the creation failed (its message was shown).
  bool CreateAfterAsking(const travo::FolderCheck& check, travo::FolderRequest request);
  void ShowMessage(const std::string& text);
  bool AskYesNo(const std::string& text);

  std::string m_initialFolder;
  std::string m_filter;
  CDirEdit* m_edit = nullptr;
  QPushButton* m_open = nullptr;
  QPushButton* m_hiddenOk = nullptr;  // the file dialog's own, kept hidden
  std::string m_path;
  travo::IFolderSystem* m_fs = nullptr;
};
