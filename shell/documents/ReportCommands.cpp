#include "ReportCommands.h"

#include <cstdio>

#include "CommandTable.h"
#include "DeviceGeneric.h"
#include "MainFrame.h"
#include "ReportGenerator.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "dialogs/DirDialog.h"
#include "documents/ShellDocuments.h"
#include "wizards/Wizards.h"

namespace travo {

namespace {

void NoteNotShown(const char* what) {
  std::fprintf(stderr, "%s: not shown, no one can answer it here\n", what);
  std::fflush(stderr);
}

}  // namespace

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
  if (!host.getLastDocumentFolder) host.getLastDocumentFolder = [&app] { return app.m_strLastOpenFolder; };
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
  commands.SetText(kCmdReportGenerator, "&Report Generator\tF9");
  commands.Register(kCmdReportGenerator, [&documents, host] {
    int plot = -1;
    CDeviceGeneric* device = documents.Manager().GetActivePlotDevice(plot);
    CReportGenerator generator(device, plot);
    GeneratorReportEngine engine(generator);
    CReportBatch batch(engine, host);
    batch.Run(device);
  });
}

}  // namespace travo
