#include "ReportCommands.h"

#include <cstdio>

#include "CommandTable.h"
#include "DeviceGeneric.h"
#include "Format.h"
#include "MainFrame.h"
#include "Paths.h"
#include "PromptHost.h"
#include "ReportGenerator.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "dialogs/DirDialog.h"
#include "documents/ShellDocuments.h"
#include "services/AppCounters.h"
#include "wizards/Wizards.h"

namespace travo {

namespace {

void NoteNotShown(const char* what) {
  std::fprintf(stderr, "%s: not shown, no one can answer it here\n", what);
  std::fflush(stderr);
}

}  // namespace

ReportOutcomeEngine::ReportOutcomeEngine(IReportEngine& engine) : m_engine(engine) {}

int ReportOutcomeEngine::ListTemplates(CDeviceGeneric* device, std::vector<std::string>& fileNames,
                                       std::vector<std::string>& longNames) {
  return m_engine.ListTemplates(device, fileNames, longNames);
}
int ReportOutcomeEngine::ReadTemplateInfo(const std::string& templatePath, CPropertyList& info) {
  return m_engine.ReadTemplateInfo(templatePath, info);
}
int ReportOutcomeEngine::GeneratePdf(const std::string& templateName, CDeviceGeneric* device,
                                     const std::string& target) {
  const int result = m_engine.GeneratePdf(templateName, device, target);
  m_singles.push_back({target, result});
  return result;
}
int ReportOutcomeEngine::GeneratePdfFromFile(const std::string& templateName, const std::string& documentPath,
                                             const std::string& target) {
  const int result = m_engine.GeneratePdfFromFile(templateName, documentPath, target);
  m_singles.push_back({target, result});
  return result;
}
int ReportOutcomeEngine::BeginDocument(const std::string& target) {
  m_document = target;
  m_documentResult = m_engine.BeginDocument(target);
  return m_documentResult;
}
int ReportOutcomeEngine::RenderTemplate(const std::string& templateName, CDeviceGeneric* device) {
  return m_engine.RenderTemplate(templateName, device);
}
int ReportOutcomeEngine::RenderStoredDocument(const std::string& templateName, const std::string& documentPath) {
  return m_engine.RenderStoredDocument(templateName, documentPath);
}
int ReportOutcomeEngine::EndDocument() {
  const int result = m_engine.EndDocument();
  if (m_documentResult == 0) m_documentResult = result;
  return result;
}
void ReportOutcomeEngine::DiscardDocument() {
  m_engine.DiscardDocument();
  // Nothing was written, and the batch's summary says why.
  m_document.clear();
}
void ReportOutcomeEngine::SetPlotSeriesIndex(int index) { m_engine.SetPlotSeriesIndex(index); }
std::string ReportOutcomeEngine::LastFailure() { return m_engine.LastFailure(); }
std::string ReportOutcomeEngine::LastDamage() { return m_engine.LastDamage(); }

std::string ReportOutcomeEngine::OutcomeText() const {
  // One PDF that holds the run: where it went, or that it could not be written.
  std::string target;
  int result = 0;
  if (!m_document.empty()) {
    target = m_document;
    result = m_documentResult;
  } else if (m_singles.size() == 1) {
    target = m_singles.front().first;
    result = m_singles.front().second;
  } else {
    // A report per document: the batch's summary counts them.
    return std::string();
  }
  if (result != 0) return StrFormat("The report could not be written to\n%s", target.c_str());
  return StrFormat("The report has been written to\n%s", target.c_str());
}

ReportBatchHost ProgramReportBatchHost(ShellApp& shell, ReportBatchHost host) {
  CTrevanorApp& app = shell.App();
  if (!host.tickLock)
    host.tickLock = [&app](int delta) {
      if (delta > 0)
        app.RaiseTickLock();
      else
        app.LowerTickLock();
    };
  if (!host.processMessages) host.processMessages = [&app] { app.ProcessMessages(); };
  // Before any folder was opened or chosen the choosers start in the
  // user's document folder, never where the program happens to run.
  if (!host.getLastDocumentFolder)
    host.getLastDocumentFolder = [&app] {
      if (!app.m_strLastOpenFolder.empty()) return app.m_strLastOpenFolder;
      const std::string saved = app.GetDocumentFolder();
      return saved.empty() ? WithSlash(app.m_Folders.DocPath()) : saved;
    };
  if (!host.setLastDocumentFolder)
    host.setLastDocumentFolder = [&app](const std::string& folder) {
      app.m_strLastOpenFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    };
  if (!host.chooseFolder)
    host.chooseFolder = [&shell](std::string& folder, const std::string& filter) {
      if (NoOneToAnswer()) {
        NoteNotShown("Report Generator folder");
        return false;
      }
      CDirDialog dialog(folder, filter, shell.GetMainFrame());
      if (dialog.exec() != 1) return false;
      folder = dialog.GetPath();
      return true;
    };
  if (!host.runWizard)
    host.runWizard = [](CWizardReport& wizard) {
      if (NoOneToAnswer()) {
        NoteNotShown("Report Generator");
        return 2;
      }
      return wizard.exec() == QDialog::Accepted ? 1 : 2;
    };
  return host;
}

void InstallReportCommands(ShellApp& shell, ShellDocuments& documents, ReportBatchHost given) {
  const ReportBatchHost host = ProgramReportBatchHost(shell, std::move(given));
  CommandTable& commands = shell.Commands();
  commands.SetText(travo::cmd::kReportGenerator, "&Report Generator\tF9");
  commands.Register(travo::cmd::kReportGenerator, [&documents, host] {
    int plot = -1;
    CDeviceGeneric* device = documents.Manager().GetActivePlotDevice(plot);
    CReportGenerator generator(device, plot);
    GeneratorReportEngine engine(generator);
    ReportOutcomeEngine outcome(engine);
    CReportBatch batch(outcome, host);
    batch.Run(device);
    // A report that could not be written says so; a single PDF says where it is.
    const std::string text = outcome.OutcomeText();
    if (!text.empty())
      AppCounters().AppMessageBox(
          text, text.find("could not") != std::string::npos ? MB_OK | MB_ICONERROR : MB_OK | MB_ICONINFORMATION);
  });
}

}  // namespace travo
