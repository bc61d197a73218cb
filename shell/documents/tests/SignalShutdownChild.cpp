// Test-only program for the stop-signal tests: the windowed start-up with
// the real document windows (the steps that reach outside do nothing), one
// stored document opened from the command line and changed by one record,
// and the program's stop-signal handling. It writes "ready" to standard
// output once the change is made and runs its event loop until a signal
// ends it.
//
//   travo_signal_shutdown_child <file> <limit seconds> [stuck|teardown]
//
// "stuck": closing the documents never returns, as a shutdown that hangs.
// "teardown": after the exit the stop-signal handling is destroyed as at the
// end of main, "torn down" is written to standard output, and the program
// waits as a long teardown would, until a signal ends it.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "MeasurementSOP.h"
#include "ShellApp.h"
#include "SignalCloser.h"
#include "StoredDoc.h"
#include "TrevanorApp.h"
#include "UnattendedPromptHost.h"
#include "documents/ShellDocuments.h"
#include "documents/tests/SignalShutdownRecord.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <file> <limit seconds> [stuck]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const auto limit = static_cast<unsigned>(std::atoi(argv[2]));
  const bool stuck = argc > 3 && std::string(argv[3]) == "stuck";
  const bool teardown = argc > 3 && std::string(argv[3]) == "teardown";

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  travo::UnattendedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts(prompts);
  CTrevanorApp app;
  app.InstallServices();
  travo::ShellApp shell(app, travo::Desktop::Recording());
  travo::ShellDocuments documents(shell);
  travo::ShellHooks& hooks = shell.Hooks();
  hooks.checkForUpdates = [](bool) {};
  hooks.scanInstruments = [](unsigned) { return 0; };
  hooks.runConfigurationWizard = [] {};
  hooks.startRemoteServer = [] {};
  hooks.startTelnet = [] {};
  std::optional<travo::SignalCloser> signalCloser;
  signalCloser.emplace([&shell](int signal) { shell.ShutDownOnSignal(signal); }, limit);
  if (!shell.InitInstance({"travo"})) return 3;
  if (!hooks.openDocumentFile(file) || documents.Manager().GetStoredDocuments().size() != 1) return 4;
  CStoredDoc* document = documents.Manager().GetStoredDocuments().front();
  if (document->Add(*travo::test::SignalShutdownRecord()) != 0 || !document->IsModified()) return 5;
  if (stuck)
    hooks.closeAllDocuments = [] {
      for (;;) ::pause();
    };
  std::printf("ready\n");
  std::fflush(stdout);
  const int result = QApplication::exec();
  shell.ExitInstance();
  if (teardown) {
    signalCloser.reset();
    std::printf("torn down\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  return result;
}
