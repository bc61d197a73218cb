#include "ScanAndUpdate.h"

#include <QGuiApplication>
#include <QMetaObject>

#include "CommandIds.h"
#include "InstrumentScan.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "UpdateCheck.h"

namespace travo {

void InstallScanAndUpdate(ShellApp& shell) {
  CTrevanorApp& app = shell.App();
  ShellHooks& hooks = shell.Hooks();
  // Start-up and device arrivals ignore the scan's error.
  hooks.scanInstruments = [&app](unsigned flags) {
    int count = 0;
    return app.Scanner().ScanInstruments(count, flags);
  };
  hooks.checkForUpdates = [&app](bool automatic) { app.Updates().CheckForUpdates(automatic); };

  UpdateCheck::Host& host = app.Updates().GetHost();
  host.isCtrlDown = [] { return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0; };
  // Posted, as a close message is: the check's box is gone by then.
  host.closeMainWindow = [&shell] {
    QMetaObject::invokeMethod(
        &shell, [&shell] { shell.CloseMainWindow(); }, Qt::QueuedConnection);
  };

  shell.Commands().Register(travo::cmd::kScanForInstruments, [&app] { app.Scanner().ScanForInstruments(); });
  shell.Commands().Register(travo::cmd::kCheckForUpdates, [&app] { app.Updates().CheckForUpdates(false); });
}

}  // namespace travo
