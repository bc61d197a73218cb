// Entry point of the Travo program: the Qt application, the prompt host,
// the program-wide objects, the windowed start-up, the event loop and the
// exit. SIGTERM, SIGINT and SIGHUP end the run without questions (ShellApp::
// ShutDownOnSignal).
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AboutWindows.h"
#include "AppCommands.h"
#include "ApplicationXMLBar.h"
#include "Applications.h"
#include "CrashReport.h"
#include "DialogDSPInitTerminal.h"
#include "DialogSetModuleString.h"
#include "DisplayCheck.h"
#include "GpibDialogs.h"
#include "ImportCommands.h"
#include "LogSendCommands.h"
#include "MainFrame.h"
#include "PanelBars.h"
#include "PanelDialogs.h"
#include "ProgramObjects.h"
#include "QtPromptHost.h"
#include "ReportSettings.h"
#include "ScanAndUpdate.h"
#include "ServiceInstrumentDialogs.h"
#include "ShellApp.h"
#include "SignalCloser.h"
#include "UnattendedPromptHost.h"
#include "applications/ApplicationBars.h"
#include "buttons/QtThemeProvider.h"
#include "devices/DeviceBars.h"
#include "documents/ReportCommands.h"
#include "documents/ShellDocuments.h"
#include "documents/TestProbe.h"
#include "wizards/Wizards.h"

namespace {

// While the Qt application is made, what Qt says is held back: a fatal
// message there means no platform could be started (the display went away,
// or refused Qt's connection), and the program ends with the one line of
// `g_unreachable` and status 1 instead of Qt's abort and a crash report.
// Once the application is made, the held messages go out as usual.
struct HeldQtMessage {
  QtMsgType type;
  std::string file, function, category;
  int line;
  QString text;
};
std::mutex g_heldMutex;
std::vector<HeldQtMessage> g_held;
std::string g_unreachable;

void HoldWhileMade(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", g_unreachable.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::lock_guard lock(g_heldMutex);
  g_held.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                    context.category ? context.category : "", context.line, text});
}

void ReleaseHeld(QtMessageHandler previous) {
  qInstallMessageHandler(previous);
  std::vector<HeldQtMessage> held;
  {
    std::lock_guard lock(g_heldMutex);
    held.swap(g_held);
  }
  for (const HeldQtMessage& message : held) {
    const QMessageLogContext context(message.file.c_str(), message.line, message.function.c_str(),
                                     message.category.c_str());
    qt_message_output(message.type, context, message.text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  // Without a display, or with one that is gone, Qt would abort in its
  // constructor: say what is missing and end with a plain failure instead
  // of a crash report. The check's connection stays open until Qt has its
  // own, so that the check's leaving does not reset a server it was the only
  // client of just as Qt connects.
  travo::XDisplayConnection checked;
  const std::string missingDisplay =
      travo::MissingDisplayMessage(arguments, variable, [&checked](const std::string& name) {
        checked = travo::XDisplayConnection::Open(name);
        return checked.IsOpen();
      });
  if (!missingDisplay.empty()) {
    std::fprintf(stderr, "%s\n", missingDisplay.c_str());
    return 1;
  }
  // First of all, so that a crash anywhere in start-up leaves its report.
  travo::InstallCrashHandler();
  g_unreachable = travo::UnreachableDisplayMessage(arguments, variable);
  const QtMessageHandler previousHandler = qInstallMessageHandler(HoldWhileMade);
  QApplication application(argc, argv);
  ReleaseHeld(previousHandler);
  checked.Close();
  QApplication::setApplicationName(QStringLiteral("Travo"));
  // The main frame's close ends the program, whatever else is open.
  QApplication::setQuitOnLastWindowClosed(false);

  // Where no one can answer a dialog, boxes go to standard error.
  std::unique_ptr<travo::IPromptHost> prompts;
  if (travo::IsUnattendedPlatform())
    prompts = std::make_unique<travo::UnattendedPromptHost>();
  else
    prompts = std::make_unique<QtPromptHost>();
  travo::ScopedPromptHost scopedPrompts(*prompts);
  // The devices' service dialogs (firmware update) where a person can answer
  // them; unattended runs keep the dialogs that answer as closed at once.
  travo::ServiceInstrumentDialogs instrumentDialogs;
  std::optional<travo::ScopedInstrumentDialogs> scopedInstrumentDialogs;
  if (!travo::IsUnattendedPlatform()) scopedInstrumentDialogs.emplace(instrumentDialogs);
  // Themed buttons and bars draw through Qt's style.
  travo::SetThemeProvider(std::make_shared<travo::QtThemeProvider>());

  travo::ProgramObjects objects;
  travo::ShellApp shell(objects.App(), travo::Desktop::Real());
  // File dialogs without a folder of their own open in the user's measurement
  // files ("My Trevanor Files"), not wherever the program was started from.
  if (auto* qtPrompts = dynamic_cast<QtPromptHost*>(prompts.get()))
    qtPrompts->SetDefaultFolder([&objects] { return objects.App().m_Folders.DocPath(); });
  // The configuration wizard (first start, command) and the windows devices
  // open, so far the data-logging wizard.
  travo::InstallWizards(shell);
  travo::WizardDeviceUi deviceUi;
  travo::ScopedDeviceUi scopedDeviceUi(deviceUi);
  // The document templates, plot windows, File Open and the document
  // commands; devices reach their plot windows through it.
  travo::ShellDocuments documents(shell);
  // The Report Generator command over the active view's device.
  travo::InstallReportCommands(shell, documents);
  // The control bars that devices create by class name, docked into the
  // main frame once it exists.
  travo::SetBarFrameLocator([&shell]() -> QMainWindow* { return shell.GetMainFrame(); });
  travo::RegisterPanelBars();
  travo::RegisterDeviceBars();
  // The measurement applications, created by class name from the catalogue
  // and the device profile.
  travo::RegisterApplications();
  travo::RegisterApplicationBars();
  // The module-string dialog, made by name from the flash page.
  travo::RegisterModuleStringDialog();
  // The DSP boot terminal of "New Init Tools" and page 6's file settings.
  travo::RegisterDspServiceDialogs();
  // A stop signal ends the run without questions, unsaved documents kept
  // in recovery copies.
  travo::SignalCloser signalCloser([&shell](int signal) { shell.ShutDownOnSignal(signal); });
  travo::InstallScanAndUpdate(shell);
  // The splash window, the about box and the keypad diagnostics.
  travo::InstallAboutWindows(shell);
  // The control panels' dialogs: Troubleshooting, and the scan's choice of
  // interface (made by name).
  travo::InstallPanelDialogs(shell);
  // Mailing and uploading the log (309, 32876) with their windows.
  travo::LogSendCommands logSend(shell);
  // Series import, recalculation of stored files and the service tool sheets.
  travo::InstallImportCommands(shell);
  // The start-up's wait for the remote-GPIB master instrument, where a
  // person can skip it.
  if (!travo::IsUnattendedPlatform()) {
    shell.Hooks().isGpibInterfacePresent = travo::IsRemoteGpibInstrumentPresent;
    shell.Hooks().waitForGpibInterface = travo::WaitForRemoteGpibInstrument;
  }
  // The application's own rows: activation, bar focus, message history,
  // the selected entry, log and debug entries, manual, web site, gallery.
  travo::InstallAppCommands(shell);
  // The XML application bars 1 and 2 (and the post-processing bar 0).
  travo::InstallApplicationXmlBars(shell);

  // The report settings ("ReportSettings.cfg") load and save with the
  // application's settings.
  RegisterReportSettingsHook();

  // The end-to-end tests' window onto the views (TestProbe.h); never in a
  // user's run.
  std::optional<travo::TestProbe> probe;
  if (travo::TestProbe::Wanted())
    probe.emplace(
        objects.App().RemoteDispatcher(),
        [&shell]() -> QMdiArea* { return shell.GetMainFrame() ? shell.GetMainFrame()->MdiArea() : nullptr; },
        dynamic_cast<travo::UnattendedPromptHost*>(prompts.get()));
  // The end-to-end tests' stop signal at a step of the start
  // (TRAVO_TEST_STOP_AT names it), as a desktop session's stop may come.
  if (const std::string step = variable("TRAVO_TEST_STOP_AT"); probe && !step.empty())
    shell.Hooks().startStep = [step](const char* reached) {
      if (step == reached) ::kill(::getpid(), SIGTERM);
    };
  if (probe)
    probe->SetCommandPoster([&shell](unsigned id) {
      if (CMainFrame* frame = shell.GetMainFrame()) frame->PostCommand(id);
    });

  if (!shell.InitInstance(arguments)) return 1;
  // A stop signal during the start wound it up: no event loop to run.
  const int result = shell.StoppedDuringStart() ? 0 : application.exec();
  // Settings lost at the exit end the program with a status of its own.
  const int exitStatus = shell.ExitInstance();
  return result != 0 ? result : exitStatus;
}
