// The "Report Generator" command (32846, F9): the report batch for the
// device of the active chart or Poincaré view (none when no such view is
// active), with a generator made for that device and its plot index.
//
// InstallReportCommands registers the row in the shell's command table;
// main.cpp calls it after the document windows exist. What the batch needs
// of the application (tick lock, message pump, last document folder, folder
// chooser, opener, the wizard's modal run) is filled in here; tests replace
// entries through `host`. Where no one can answer a dialog the wizard and
// the folder chooser answer Cancel. GUI thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CommandIds.h"
#include "ReportBatch.h"

namespace travo {

class ShellApp;
class ShellDocuments;

// The engine of the Report Generator command: the batch's own engine, noting
// what each write gave, so that the command can tell the user afterwards.
class ReportOutcomeEngine : public IReportEngine {
 public:
  explicit ReportOutcomeEngine(IReportEngine& engine);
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

  // After a run that wrote one PDF (the current document, or many documents
  // into one): "The report has been written to\n<path>" or "The report could
  // not be written to\n<path>". Empty when nothing was written or one PDF per
  // document was made (the batch's summary counts those).
  std::string OutcomeText() const;

 private:
  IReportEngine& m_engine;
  std::vector<std::pair<std::string, int>> m_singles;  // target, result
  std::string m_document;                              // the one PDF of many documents
  int m_documentResult = 0;
};

// The batch host of the running program; entries set in `given` stay.
ReportBatchHost ProgramReportBatchHost(ShellApp& shell, ReportBatchHost given = {});

void InstallReportCommands(ShellApp& shell, ShellDocuments& documents, ReportBatchHost host = {});

}  // namespace travo
