// CReportBatch: the application's "Report Generator" command. It lists the
// templates that suit the document of the active view (the one whose Info
// says "Preselect" yes chosen when the remembered one is not listed), lets
// the user choose
// template, documents and target in the report wizard, then makes one PDF
// for the current document, one PDF for many documents (the gallery or a
// folder, in the order of their file names) or one PDF per document, with a
// progress window and a closing summary ("%d documents successfully
// processed in %.1lg minutes.") that names each document left out and why.
//
// The drawing is the generator's (reached through IReportEngine, which tests
// replace); prompts, files dialogs and the progress window go through the
// prompt host, message boxes through the application's counters, the
// gallery through AppGallery(), time through travo::Clock(). What only the
// application has (its tick lock, message pump, last document folder, the
// folder chooser, the desktop's opener, the wizard's modal run) comes in
// through ReportBatchHost; an empty entry is the default noted there.
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "WizardReport.h"

class CDeviceGeneric;
class CPropertyList;
class CReportGenerator;

namespace travo {

class IProgressWindow;

// The generator's operations that the batch uses.
class IReportEngine {
 public:
  virtual ~IReportEngine() = default;
  virtual int ListTemplates(CDeviceGeneric* device, std::vector<std::string>& fileNames,
                            std::vector<std::string>& longNames) = 0;
  virtual int ReadTemplateInfo(const std::string& templatePath, CPropertyList& info) = 0;
  virtual int GeneratePdf(const std::string& templateName, CDeviceGeneric* device, const std::string& target) = 0;
  virtual int GeneratePdfFromFile(const std::string& templateName, const std::string& documentPath,
                                  const std::string& target) = 0;
  virtual int BeginDocument(const std::string& target) = 0;
  virtual int RenderTemplate(const std::string& templateName, CDeviceGeneric* device) = 0;
  virtual int RenderStoredDocument(const std::string& templateName, const std::string& documentPath) = 0;
  virtual int EndDocument() = 0;
  // Gives up the document begun by BeginDocument without writing it.
  virtual void DiscardDocument() = 0;
  virtual void SetPlotSeriesIndex(int index) = 0;
  // Why the last report, render or document failed (the text it logged);
  // empty when the engine cannot tell.
  virtual std::string LastFailure() { return {}; }
  // What was wrong with the damaged file the last stored-document render
  // showed as far as it could be read; empty when it was whole.
  virtual std::string LastDamage() { return {}; }
};

// The engine over a real generator.
class GeneratorReportEngine : public IReportEngine {
 public:
  explicit GeneratorReportEngine(CReportGenerator& generator) : m_generator(generator) {}
  int ListTemplates(CDeviceGeneric* device, std::vector<std::string>& fileNames,
                    std::vector<std::string>& longNames) override;
  int ReadTemplateInfo(const std::string& templatePath, CPropertyList& info) override;
  int GeneratePdf(const std::string& templateName, CDeviceGeneric* device, const std::string& target) override;
  int GeneratePdfFromFile(const std::string& templateName, const std::string& documentPath,
                          const std::string& target) override;
  int BeginDocument(const std::string& target) override;
  int RenderTemplate(const std::string& templateName, CDeviceGeneric* device) override;
  int RenderStoredDocument(const std::string& templateName, const std::string& documentPath) override;
  int EndDocument() override;
  void DiscardDocument() override;
  void SetPlotSeriesIndex(int index) override;
  std::string LastFailure() override;
  std::string LastDamage() override;

 private:
  CReportGenerator& m_generator;
};

struct ReportBatchHost {
  // Raises (+1) or lowers (-1) the main frame's tick re-entry counter, which
  // keeps the periodic device tick out while the batch draws its reports
  // (not while it waits for the user). Empty: nothing.
  std::function<void(int delta)> tickLock;
  // Dispatches pending window messages. Empty: QCoreApplication's.
  std::function<void()> processMessages;
  // The application's last document folder (ends in "/"), read and set by
  // the choosers. Empty: a folder kept for the run.
  std::function<std::string()> getLastDocumentFolder;
  std::function<void(const std::string& folder)> setLastDocumentFolder;
  // The folder chooser at `folder` with its filter; true with the chosen
  // folder in `folder`. Empty: as if cancelled (the shell's
  // report commands give the toolkit's folder chooser).
  std::function<bool(std::string& folder, const std::string& filter)> chooseFolder;
  // Opens a finished report or the template folder with the desktop's
  // program. Empty: xdg-open.
  std::function<void(const std::string& path, const std::string& folder)> openPath;
  // Opens the template in a text editor. Empty: OpenInTextEditor.
  std::function<void(const std::string& path, const std::string& folder)> editTemplate;
  // Runs the wizard modally; its result. Empty: the wizard's own run.
  CWizardReport::Runner runWizard;
};

class CReportBatch {
 public:
  CReportBatch(IReportEngine& engine, ReportBatchHost host = {});

  // The batch for the device of the active view (null: none). 0 when it ran
  // to its end; 1 when it was refused, cancelled or something was missing;
  // BeginDocument's code when the single PDF could not be started; for the
  // current document the result of GeneratePdf.
  int Run(CDeviceGeneric* device);

  // The save dialog of a single PDF, from the remembered last target and the
  // proposal in `target`; 1 (OK, `target` set) or 2.
  int AskTargetFile(std::string& target);
  // The folder choosers; 1 (OK, `folder` set) or 2.
  int AskSourceFolder(std::string& folder, const std::string& extension);
  int AskTargetFolder(std::string& folder);

  // The paths the choosers remember until the program ends.
  struct Remembered {
    std::string sourceFolder;
    std::string targetFolder;
    std::string targetFile;
  };
  static Remembered& RememberedPaths();

  // The summary line.
  static std::string SummaryText(int successes, uint64_t elapsedMs);
  // The summary line, then one line "<document>: <what>" per damaged
  // document shown as far as it could be read, then one line
  // "<document>: <why>" per document left out of the run.
  static std::string SummaryText(int successes, uint64_t elapsedMs, const std::vector<std::string>& leftOut,
                                 const std::vector<std::string>& damaged = {});

 private:
  int RunCurrent(CDeviceGeneric* device, const std::string& templateFile);
  int RunGallery(const std::string& templateFile);
  int RunFolder(const std::string& templateFile);
  // "MultipleDocs" and "WhichTarget": asks for the single target or the
  // target folder. 1 when the user cancelled.
  int AskTargets(bool& single, std::string& target, std::string& targetFolder);
  std::string LastDocumentFolder();
  void SetLastDocumentFolder(const std::string& folder);
  void ProcessMessages();
  // One document's turn: the progress shows `text` and document i of n; false
  // when the user cancelled, else the messages ran and the plot series is
  // reset for the next document.
  bool NextDocument(IProgressWindow& progress, const std::string& text, int i, int n);
  void Open(const std::string& path);
  // Ends the single PDF of a gallery or folder run and opens it; the
  // successes it holds (0 when it could not be written).
  int CloseSinglePdf(const std::string& target, int successes);
  // Notes a document the run left out, with the engine's reason.
  void LeaveOut(const std::string& document);
  // Notes a document that went in, when it was damaged.
  void TakeIn(const std::string& document);
  void Summary(int successes);

  IReportEngine& m_engine;
  ReportBatchHost m_host;
  uint64_t m_startMs = 0;
  std::vector<std::string> m_leftOut;
  std::vector<std::string> m_damaged;
};

// The current-document target: the document's path with its extension
// (from the last dot on) replaced by ".pdf", when the path holds a folder
// separator; otherwise empty.
std::string ReportTargetForDocument(const std::string& documentPath);

}  // namespace travo
