// CWizardReport: the step-by-step dialog in which the user sets up a PDF
// report before the report batch runs: which documents (the current one,
// all gallery documents, all documents of a folder), which template, one
// PDF or one per document, where per-document PDFs go, and the values of
// the template's own user variables. Every choice is kept in the report
// settings list, so the next run starts with the last choices; the user
// variables (the device under test, the operator) only for the same
// document: a report of another document starts from their defaults.
//
// Pages (the number is the page's identity in the flow):
//   0  documents (radio group "RadioGroup": "RadioCurrent", "RadioGallery",
//      "RadioFolder"), template ("SelectTemplate"), "ButtonEdit",
//      "ButtonFolder";
//   1  single or multiple PDFs ("RadioGroup3": "RadioSingleDoc",
//      "RadioGallery");
//   2  target ("RadioGroup2": "RadioSameDir", "RadioAskForDir");
//   3  user variables ("UserInput": one line edit per variable, named after
//      it) and "ButtonReset";
//   10 finish.
// Buttons "ButtonPrevious", "ButtonNext" ("Finish >" on page 10),
// "ButtonCancel". Every element carries its id as its object name; each
// page is a child widget named "Page<number>".
//
// Next: 0 -> 3 (current document) or 1; 1 -> 3 (single PDF) or 2; 2 -> 3;
// 3 -> 10 (3 is skipped when the template has no user variables); 10 ends
// the dialog with OK. Previous goes back along the same way.
//
// The modal run goes through a runner that tests replace (SetRunner). The
// editor and the template folder are opened through an opener (default:
// the desktop's program, xdg-open). GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class CDeviceGeneric;
class CPropertyList;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;

class CWizardReport : public QDialog {
  Q_OBJECT

 public:
  enum : int { kPageDocuments = 0, kPageMultiple = 1, kPageTarget = 2, kPageUserInput = 3, kPageFinish = 10 };
  // The user variable that takes the operator named in Options when the
  // template gives it no default.
  static constexpr const char* kOperatorVariable = "Operator";

  // Runs the dialog; returns its result (1 OK, 2 cancelled).
  using Runner = std::function<int(CWizardReport&)>;
  // Opens a file or folder with the desktop's program, started in `folder`.
  using Opener = std::function<void(const std::string& path, const std::string& folder)>;

  explicit CWizardReport(QWidget* parent = nullptr);
  ~CWizardReport() override;

  // Stores the settings list and runs the dialog through the runner
  // (default: exec). 1 (OK) only after Finish.
  int RunWizard(CPropertyList* settings);

  void SetRunner(Runner runner) { m_runner = std::move(runner); }
  void SetOpener(Opener opener) { m_opener = std::move(opener); }
  // Edit opens the template with this (default: OpenInTextEditor, a text
  // editor whatever program the template's type is bound to).
  void SetEditor(Opener editor) { m_editor = std::move(editor); }

  // Filled by the batch before the run.
  std::vector<std::string> m_templateFileNames;
  std::vector<std::string> m_templateLongNames;
  // The listed template that suits the current document best (its Info says
  // "Preselect" yes); the choice when the remembered one is not listed.
  // Empty: the first listed.
  std::string m_preferredTemplate;
  // The device of the active view; null: no current document.
  CDeviceGeneric* m_pCurrentDocument = nullptr;

  // The choices, as exchanged with the pages.
  int GetCurrentPage() const { return m_currentPage; }
  int GetWhichDocuments() const { return m_whichDocuments; }
  const std::string& GetSelectedTemplate() const { return m_selectedTemplate; }

  // The buttons' work (also reached by clicking them).
  void OnButtonNext();
  void OnButtonPrevious();
  void OnButtonReset();
  void OnButtonEdit();
  void OnButtonFolder();

 protected:
  // Enter goes to the next page, as "Next" does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildPages();
  void ShowPage();
  // Rebuilds the template choice (page 0) or the table of user variables
  // (page 3) for the page just shown.
  void OnPageShown();
  // Members and pages: `save` true reads the pages into the members (and
  // the user variables into the settings), false shows the members.
  void DoDataExchange(bool save);

  CPropertyList* m_pSettings = nullptr;
  std::vector<std::string> m_varPrompts;
  std::vector<std::string> m_varNames;
  std::vector<std::string> m_varDefaults;
  int m_previousPage = 0;
  int m_currentPage = 0;
  int m_whichDocuments = 0;
  int m_whichTarget = 0;
  int m_multipleDocs = 0;
  std::string m_selectedTemplate;

  Runner m_runner;
  Opener m_opener;
  Opener m_editor;

  QStackedWidget* m_pages = nullptr;
  QButtonGroup* m_documentsGroup = nullptr;
  QButtonGroup* m_multipleGroup = nullptr;
  QButtonGroup* m_targetGroup = nullptr;
  QComboBox* m_templateSelect = nullptr;
  QWidget* m_userInput = nullptr;
  QPushButton* m_previousButton = nullptr;
  QPushButton* m_nextButton = nullptr;
};
