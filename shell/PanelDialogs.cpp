#include "PanelDialogs.h"

#include <utility>

#include "CommandIds.h"
#include "CommandTable.h"
#include "MainFrame.h"
#include "ScanForInstrumentsDialog.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "TroubleshootDialog.h"

namespace travo {

void InstallPanelDialogs(ShellApp& shell) {
  shell.Commands().Register(travo::cmd::kTroubleshooting, [&shell] {
    CTrevanorApp& app = shell.App();
    CommandTable& commands = shell.Commands();
    CTroubleshootDialog::LogCommands log;
    log.copyToDesktop = [&app] { app.m_Folders.OnCopyLogFileToDesktop(); };
    log.show = [&app] { app.m_Folders.OnShowLogFile(); };
    // Mail and upload are the application's own commands; their buttons
    // wait until the command table has them.
    for (auto [id, command] :
         {std::pair{travo::cmd::kMailLogFile, &log.mail}, std::pair{travo::cmd::kSendLogFile, &log.send}})
      if (commands.Has(id)) *command = [&commands, id = id] { commands.Execute(id); };
    // Each diagnostic holds the periodic tick back while it runs.
    CTroubleshootDialog dialog(std::move(log), shell.GetMainFrame());
    dialog.exec();
  });
  RegisterScanForInstrumentsDialog();
}

}  // namespace travo
