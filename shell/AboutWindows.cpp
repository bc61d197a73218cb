#include "AboutWindows.h"

#include <QPointer>
#include <algorithm>
#include <memory>

#include "CommandIds.h"
#include "MainFrame.h"
#include "ShellApp.h"
#include "SplashWindows.h"
#include "TrevanorApp.h"
#include "UpdateCheck.h"
#include "WheelKeyboardDialog.h"

namespace travo {

void InstallAboutWindows(ShellApp& shell) {
  auto shown = std::make_shared<QPointer<CAlphaSplashDlg>>();
  shell.Hooks().showSplash = [&shell, shown](int fadeMs, int holdMs) {
    delete shown->data();
    auto* splash = new CAlphaSplashDlg(shell.GetMainFrame());
    *shown = splash;
    splash->Start(static_cast<uint32_t>(std::max(fadeMs, 0)), static_cast<uint32_t>(std::max(holdMs, 0)));
    splash->show();
  };

  shell.Commands().Register(travo::cmd::kAppAbout, [&shell] {
    RunAboutBox(shell.GetMainFrame(), [&shell] {
      if (shell.Hooks().checkForUpdates)
        shell.Hooks().checkForUpdates(false);
      else
        shell.App().Updates().CheckForUpdates(false);
    });
  });
  shell.Commands().Register(travo::cmd::kWheelKeyboardDiagnostics, [&shell] { RunWheelKeyboardDialog(shell); });
}

}  // namespace travo
