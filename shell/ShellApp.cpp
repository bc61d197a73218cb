#include "ShellApp.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "CommandIds.h"
#include "DeviceGeneric.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "KestrelonKeyboard.h"
#include "KeypadQtSink.h"
#include "LocalCommandServer.h"
#include "MainFrame.h"
#include "ProgressDialogs.h"
#include "PromptHost.h"
#include "ReadError.h"
#include "SignalCloser.h"
#include "TrevanorApp.h"
#include "UnattendedPromptHost.h"
#include "UserInputEvents.h"
#include "options/OptionsHost.h"

namespace travo {

namespace {

// The status of a file that could not be opened ("Could Not Open File").
constexpr int kCouldNotOpenFile = 79;
// The status of a file that opened but could not be read whole.
constexpr int kDamagedFile = 69;
// What the end of a stop (its time limit, a second signal) cuts when it
// comes before the settings were saved.
constexpr const char* kSettingsCutText = "Settings not saved: the stop ended the program before they were saved";

// Takes the message boxes that only inform (a single OK button) instead of
// showing them; every other prompt goes to the host it wraps. Only the boxes
// of the code it was made for are taken: one raised from an event loop run
// inside that code (the loop of a read aside, which runs posted notices,
// another client's open, a File Open) belongs to someone else and goes on.
class CollectingPromptHost final : public IPromptHost {
 public:
  struct Box {
    std::string text;
    unsigned flags;
  };
  explicit CollectingPromptHost(IPromptHost& next) : m_next(next), m_loopLevel(QThread::currentThread()->loopLevel()) {}
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    if ((flags & MB_TYPEMASK) != MB_OK || QThread::currentThread()->loopLevel() > m_loopLevel)
      return m_next.MessageBox(text, caption, flags);
    m_boxes.push_back({text, flags});
    return IDOK;
  }
  int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) override {
    return m_next.NeverAgainMessageBox(key, text, flags, helpId);
  }
  int ChooseFromList(ListChoiceRequest& request) override { return m_next.ChooseFromList(request); }
  int InputForm(InputFormRequest& request) override { return m_next.InputForm(request); }
  bool FileDialog(FileDialogRequest& request) override { return m_next.FileDialog(request); }
  std::unique_ptr<IProgressWindow> OpenProgress(const std::string& text) override { return m_next.OpenProgress(text); }
  void ShowWarningPopup(const std::string& text) override { m_next.ShowWarningPopup(text); }
  std::vector<Box> Take() { return std::move(m_boxes); }

 private:
  IPromptHost& m_next;
  const int m_loopLevel;
  std::vector<Box> m_boxes;
};

// While a long operation pumps events: user input goes nowhere, as under a
// modal dialog, so that no button or menu can start a nested operation; an
// Escape press is noted through `onEscape`.
class EscapeOnlyInput : public QObject {
 public:
  explicit EscapeOnlyInput(std::function<void()> onEscape) : m_onEscape(std::move(onEscape)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) m_onEscape();
    // The window system's close button; a close the program asks for itself
    // still goes through.
    if (event->type() == QEvent::Close) return event->spontaneous();
    return IsUserInputEvent(event->type());
  }

 private:
  std::function<void()> m_onEscape;
};

// An Escape that closes a menu, a list's drop-down, a message box or a
// dialog, or that leaves the menu bar, is theirs; only one pressed in the
// main window or a bar of it is meant for the operation that runs.
// `receiver` is the object the key press is delivered to now: a press is
// first delivered to the window-system window and then to the widget that
// has the focus, and only that one counts.
bool EscapeMeantForTheRun(QObject* receiver) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) return false;
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
  if (qobject_cast<QMenuBar*>(widget)) return false;
  QWidget* window = widget->window();
  return !qobject_cast<QDialog*>(window) && window->windowType() != Qt::Popup;
}

struct DebugEntry {
  unsigned id;
  const char* text;
};
const DebugEntry kDebugEntries[] = {
    {cmd::kRecalculateTvbFiles, "Recalculate TVB-Files"},
    {cmd::kInitTools, "Init Tools"},
    {cmd::kNewInitTools, "New Init Tools"},
    {cmd::kDumpDocViewState, "Dump Doc/View State"},
    {cmd::kDumpVariables, "Dump Variables"},
    {cmd::kWheelKeyboardDiagnostics, "Wheel Keyboard Diagnostics"},
    {cmd::kInstrumentPower, "Instrument Power On"},
    {cmd::kConfidentialHelp, "Confidential Help"},
};

}  // namespace

ShellApp::ShellApp(CTrevanorApp& app, Desktop desktop)
    : m_app(app),
      m_desktop(std::move(desktop)),
      m_openNotices(
          [this](const std::string& text, unsigned flags) { m_app.AppMessageBox(text, flags); },
          [this] { return m_shellOpens > 0 ? travo::PostedNotices::Gate::kHold : travo::PostedNotices::Gate::kShow; },
          {},
          // Behind the events queued now, with or without a main window.
          [](std::function<void()> work) { QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection); }) {
  m_keyboardFactory = [](uint16_t port, IKeypadSink& sink) { return std::make_unique<CKestrelonKeyboard>(port, sink); };
  m_app.SetDesktop(this);
  qApp->installEventFilter(this);

  // The options sheet closes the main window when the user agrees to a
  // restart; the exit then runs the restart script.
  m_options = std::make_unique<options::OptionsHost>(m_app, [this] { RequestRestart(); });
  m_app.SetOptionsDialog([this](int page) {
    m_options->SetParentWindow(m_frame.get());
    return m_options->ShowOptionsDialog(page);
  });
  m_commands.Register(travo::cmd::kOptions, [this] { m_app.OnOptions(); });
  // "Establish Network Remote Connection": the sheet on its remote-server
  // page.
  m_commands.Register(travo::cmd::kRemoteConnection, [this] { m_app.ShowOptionsDialog(8); });
}

ShellApp::~ShellApp() {
  qApp->removeEventFilter(this);
  m_app.RemoteDispatcher().SetShellCommandHandler({});
  m_app.SetOptionsDialog({});
  m_keyboard.reset();
  if (m_frame) {
    m_app.SetFrame(nullptr);
    m_frame.reset();
  }
  if (m_desktop.arrival) m_desktop.arrival->Unregister();
  if (m_app.GetDesktop() == this) m_app.SetDesktop(nullptr);
}

int ShellApp::ScreenWidth() const {
  if (m_screenWidth > 0) return m_screenWidth;
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 1024;
}

std::vector<std::string> ShellApp::FileArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || argument[0] == '-') continue;
    // "/minimize" is a switch; an absolute path (a further '/', or a file
    // that exists) is a file to open.
    if (argument[0] == '/' && argument.find('/', 1) == std::string::npos && !std::filesystem::exists(argument))
      continue;
    files.push_back(argument);
  }
  return files;
}

int ShellApp::RunShellCommand(const std::string& command, std::string& reply) {
  static const std::string kOpen = "[open(\"";
  static const std::string kEnd = "\")]";
  if (command.size() <= kOpen.size() + kEnd.size() || command.compare(0, kOpen.size(), kOpen) != 0 ||
      command.compare(command.size() - kEnd.size(), kEnd.size(), kEnd) != 0 || !m_hooks.openDocumentFile)
    return remote::kStatusCannot;
  const std::string path = command.substr(kOpen.size(), command.size() - kOpen.size() - kEnd.size());
  // What the open tells the user is also the answer of the client that
  // asked: its boxes are taken here and shown once that answer has gone, so
  // the client never waits for someone to close a box. The notices of an
  // earlier open wait while this one runs: its read lets posted events run,
  // and what is collected meanwhile is this open's answer.
  CollectingPromptHost collecting(PromptHost());
  bool opened;
  {
    ScopedPromptHost scope(collecting);
    ++m_shellOpens;
    struct OpenEnds {
      int& opens;
      ~OpenEnds() { --opens; }
    } ends{m_shellOpens};
    try {
      opened = m_hooks.openDocumentFile(path);
    } catch (const std::exception& error) {
      // The last guard of this road: the client is answered and the
      // program goes on.
      opened = false;
      reply = ReadErrorText(path, std::string(error.what())) + ". It was not opened.";
    }
  }
  std::vector<std::pair<std::string, unsigned>> boxes;
  for (CollectingPromptHost::Box& box : collecting.Take()) boxes.emplace_back(std::move(box.text), box.flags);
  for (const auto& box : boxes) reply += (reply.empty() ? "" : "\n") + box.first;
  PostOpenNotices(path, boxes);
  if (!opened) {
    if (reply.empty()) reply = "could not be opened";
    return kCouldNotOpenFile;
  }
  // The user started the program to see this file: the window comes forward.
  if (m_frame) {
    if (m_frame->isMinimized()) m_frame->showNormal();
    m_frame->raise();
    m_frame->activateWindow();
  }
  // A damaged file shows as far as it goes, and the start that asked for it
  // learns that it is not all there.
  if (m_hooks.lastOpenDamage && !m_hooks.lastOpenDamage().empty()) return kDamagedFile;
  reply.clear();
  return 0;
}

void ShellApp::PostOpenNotices(const std::string& path, const std::vector<std::pair<std::string, unsigned>>& boxes) {
  for (const auto& [text, flags] : boxes)
    m_openNotices.Add(text.find(path) == std::string::npos ? path + ": " + text : text, flags);
  // An open that told nothing still lets the notices that waited for it go.
  m_openNotices.Post();
}

// The start's steps in their order, each with what runs before the step is
// reached (Hooks().startStep is told of it) and what runs after. A step that
// finds a stop signal taken ends the start there (EndStartOnStop); only the
// places that let events through, or that take long, look for one.
const ShellApp::StartStepEntry ShellApp::kStartSteps[] = {
    {"settings", &ShellApp::StartLoadSettings, nullptr},
    {"frame", &ShellApp::StartFrame, nullptr},
    {"log", &ShellApp::StartLog, nullptr},
    {"bars", &ShellApp::StartBars, &ShellApp::StartSettleBars},
    {"instruments", nullptr, &ShellApp::StartInstruments},
    {"scan", nullptr, &ShellApp::StartScan},
    {"first start", nullptr, &ShellApp::StartFirstStart},
    {"folders", nullptr, &ShellApp::StartFolders},
    {"servers", nullptr, &ShellApp::StartServers},
    {"files", nullptr, &ShellApp::StartFiles},
    {"done", &ShellApp::StartDone, nullptr},
};

bool ShellApp::InitInstance(const std::vector<std::string>& arguments) {
  // A stop signal taken while the start runs (inside a step that lets
  // events through) winds the start up at its next step: EndStartOnStop.
  m_starting = true;
  struct EndOfStart {
    bool& starting;
    ~EndOfStart() { starting = false; }
  } endOfStart{m_starting};
  // ---- Single instance. A second start, with files or without, says that
  // another instance runs and ends before it reads or writes any settings.
  if (!m_app.AcquireSingleInstance()) return false;
  m_app.RemoteDispatcher().SetShellCommandHandler(
      [this](const std::string& command, std::string& reply) { return RunShellCommand(command, reply); });
  // The local socket listens once the command window exists, the devices of
  // the settings once they are activated: commands that come meanwhile wait
  // until the set-up is through (or has failed), so that none finds its
  // target missing.
  m_app.RemoteDispatcher().HoldQueuedCommands(true);
  struct ReleaseHeldCommands {
    CRemoteDispatcher& dispatcher;
    ~ReleaseHeldCommands() { dispatcher.HoldQueuedCommands(false); }
  } releaseHeldCommands{m_app.RemoteDispatcher()};
  for (const StartStepEntry& step : kStartSteps) {
    StartOutcome outcome = step.toReach ? (this->*step.toReach)(arguments) : StartOutcome::kGoOn;
    if (outcome == StartOutcome::kGoOn) {
      StartStep(step.name);
      if (step.reached) outcome = (this->*step.reached)(arguments);
    }
    if (outcome == StartOutcome::kFailed) return false;
    if (outcome == StartOutcome::kStopped) return EndStartOnStop();
  }
  return true;
}

ShellApp::StartOutcome ShellApp::Stopped() const { return m_stopSignal ? StartOutcome::kStopped : StartOutcome::kGoOn; }

ShellApp::StartOutcome ShellApp::StartLoadSettings(const std::vector<std::string>&) {
  // ---- Settings. The profile is the per-user INI file.
  m_app.LoadSettings();
  return StartOutcome::kGoOn;
}

ShellApp::StartOutcome ShellApp::StartFrame(const std::vector<std::string>& arguments) {
  // ---- Switches.
  m_app.ParseSwitches(m_app.m_strSwitches, ScreenWidth());
  // ---- Document templates.
  if (m_hooks.createDocTemplates) m_hooks.createDocTemplates();
  // ---- Standby prevention as set.
  m_app.m_bPreventStandby = m_app.GetSettingInt("Options", "PreventStandby", 1);
  // ---- The main frame.
  m_frame = std::make_unique<CMainFrame>(m_app, m_commands, m_hooks, m_desktop);
  if (!m_frame->Create()) {
    m_app.SetFrame(nullptr);
    m_frame.reset();
    return StartOutcome::kFailed;
  }
  connect(m_frame.get(), &CMainFrame::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  // What the start has to tell of its own files goes into one box that
  // waits for no one, shown once the start is through.
  m_app.Notices().SetBox([this](const std::string& text) { ShowStartNotices(text); });
  // ---- The debug entries.
  AddDebugMenu(*m_frame->menuBar(), 2);
  // ---- The command line (dropped files are opened by the frame itself).
  m_app.HasMinimizeArgument(arguments);
  // ---- Splash.
  if (m_app.m_bShowSplash && !m_app.m_bMinimizeArgument && !m_app.m_bMinimizeOnStartup && !m_app.m_bModeViewer)
    m_frame->ShowSplash(0, 5000);
  // ---- Window placement.
  if (m_app.GetSettingInt("MainFrame", "Maximized", 1)) {
    // The screen's size also where nothing maximises the window (no window
    // manager): a frame of the toolkit's default size makes the bars scroll.
    if (QScreen* screen = m_frame->screen() ? m_frame->screen() : QGuiApplication::primaryScreen())
      m_frame->setGeometry(screen->availableGeometry());
    m_frame->showMaximized();
  } else {
    m_frame->resize(640, 480);
    m_frame->move(0, 0);
    m_frame->show();
  }
  // ---- Full screen as it was left.
  if (m_app.GetSettingInt("MainFrame", "FullScreen", m_app.m_bEmbedded)) {
    m_frame->SetFullScreen();
    m_frame->RestoreFromFullScreen();
    m_frame->SetFullScreen();
  }
  m_frame->update();
  return StartOutcome::kGoOn;
}

ShellApp::StartOutcome ShellApp::StartLog(const std::vector<std::string>&) {
  // The floating launchpad was shown before the frame: brought above it, or
  // the maximised frame would cover it.
  if (QDockWidget* launchpad = m_frame->ApplicationLaunchpad();
      launchpad && launchpad->isVisible() && launchpad->isFloating())
    launchpad->raise();
  // ---- The hidden command window.
  if (m_hooks.createCommandWindow)
    m_hooks.createCommandWindow();
  else
    m_app.CreateCommandWindow();
  // ---- The active document window maximised.
  if (QMdiSubWindow* child = m_frame->MdiArea()->activeSubWindow(); child && !child->isMaximized())
    child->showMaximized();
  // ---- Data folder and log.
  m_app.CreateCommonDataFolder();
  g_GlobalProtocol.Open();
  // What was said before the log was open goes in now.
  m_app.Notices().LogOpened();
  return StartOutcome::kGoOn;
}

ShellApp::StartOutcome ShellApp::StartBars(const std::vector<std::string>&) {
  // ---- Application bars.
  if (m_hooks.createApplicationXmlBars && m_hooks.createApplicationXmlBars(*m_frame) != 0)
    g_GlobalProtocol.LogWarning("Application bars not created", __FILE__, __LINE__);
  return StartOutcome::kGoOn;
}

ShellApp::StartOutcome ShellApp::StartSettleBars(const std::vector<std::string>&) {
  // What is pending.
  QCoreApplication::processEvents();
  if (m_stopSignal) return StartOutcome::kStopped;
  // ---- Wheel keyboard.
  if (m_app.m_bKeyboard)
    if (CLPTExpanderClass* expander = ActivateWheelKeyboard()) expander->SetStrobe(true);
  // ---- The bold font (GetBoldFont).
  m_fontBold = QApplication::font();
  m_fontBold.setWeight(QFont::Bold);
  return Stopped();
}

ShellApp::StartOutcome ShellApp::StartInstruments(const std::vector<std::string>&) {
  // ---- Instruments; the first polarimeter's bars. A stop meanwhile lets
  // the rest be created without being activated.
  m_app.ActivateDevices([this] { return m_stopSignal != 0; });
  m_devicesCreated = true;
  if (m_stopSignal) return StartOutcome::kStopped;
  if (m_app.GetPolarimeterCount() > 0)
    if (CDeviceGeneric* polarimeter = m_app.GetPolarimeter(0); polarimeter && polarimeter->IsActive())
      polarimeter->ShowBar(-2, 1);
  // ---- Runtime folder clean-up. Without a hook, the application's own
  // housekeeping of the runtime folder.
  if (m_hooks.cleanUpFiles)
    m_hooks.cleanUpFiles();
  else
    m_app.m_Folders.CleanUpFiles();
  // ---- Update check.
  const std::time_t now = std::time(nullptr);
  if (m_app.IsUpdateCheckDue(now) && m_hooks.checkForUpdates) {
    m_hooks.checkForUpdates(true);
    m_app.NoteUpdateChecked(now);
  }
  if (m_stopSignal) return StartOutcome::kStopped;
  // ---- The USB-GPIB interface.
  if (!m_app.m_bModeViewer && !m_app.m_strUsbGpibSerial.empty()) {
    const bool present = !m_hooks.isGpibInterfacePresent || m_hooks.isGpibInterfacePresent(m_app.m_strUsbGpibSerial);
    if (!present && m_hooks.waitForGpibInterface) m_hooks.waitForGpibInterface(m_app.m_strUsbGpibSerial);
  }
  if (m_stopSignal) return StartOutcome::kStopped;
  // ---- A mark in the log.
  m_app.LogSourceCodeMark(__FILE__, __LINE__);
  // ---- Device arrivals, before the USB scan.
  if (m_desktop.arrival) {
    CMainFrame* frame = m_frame.get();
    if (m_desktop.arrival->Register([frame] { frame->OnDeviceChange(); }))
      m_app.AddShutdownHook(CTrevanorApp::ShutdownHook::ExitDeviceNotification,
                            [this] { m_desktop.arrival->Unregister(); });
    else
      g_GlobalProtocol.LogWarning("Device arrival notification not available", __FILE__, __LINE__);
  }
  return StartOutcome::kGoOn;
}

ShellApp::StartOutcome ShellApp::StartScan(const std::vector<std::string>&) {
  if (m_hooks.scanInstruments) m_hooks.scanInstruments(0);
  return Stopped();
}

ShellApp::StartOutcome ShellApp::StartFirstStart(const std::vector<std::string>&) {
  if (m_hooks.runConfigurationWizard && m_app.TakeFirstStart()) m_hooks.runConfigurationWizard();
  if (m_stopSignal) return StartOutcome::kStopped;
  // ---- Embedded mode shows both application bars.
  if (m_app.m_bEmbedded) {
    m_app.ShowApplicationXMLBar(1, true);
    m_app.ShowApplicationXMLBar(2, true);
  }
  return StartOutcome::kGoOn;
}

ShellApp::StartOutcome ShellApp::StartFolders(const std::vector<std::string>&) {
  // Without a hook, the application's own folders: left empty, every quick
  // and history save would land in the program's working folder.
  std::vector<std::string> folderProblems;
  if (m_hooks.createDocumentFolders)
    m_hooks.createDocumentFolders();
  else
    m_app.m_Folders.CreateDocumentFolders(&folderProblems);
  // Which folders cannot be written, and why, is told now, not when the
  // work kept there is gone.
  m_app.TellFolderProblems(std::move(folderProblems));
  return StartOutcome::kGoOn;
}

ShellApp::StartOutcome ShellApp::StartServers(const std::vector<std::string>&) {
  if (m_app.m_bRemote && m_app.m_bModeRemoteActivated) {
    if (m_hooks.startRemoteServer)
      m_hooks.startRemoteServer();
    else
      m_app.StartRemoteServer();
  }
  if (m_app.m_bTelnet) {
    if (m_hooks.startTelnet)
      m_hooks.startTelnet();
    else
      m_app.StartTelnet();
  }
  return StartOutcome::kGoOn;
}

ShellApp::StartOutcome ShellApp::StartFiles(const std::vector<std::string>& arguments) {
  // ---- Files named on the command line.
  for (const std::string& argument : FileArguments(arguments)) {
    if (m_stopSignal) return StartOutcome::kStopped;
    if (!m_hooks.openDocumentFile) {
      g_GlobalProtocol.LogWarning(("File not opened (no documents): " + argument).c_str(), __FILE__, __LINE__);
      continue;
    }
    if (!m_hooks.openDocumentFile(argument)) return m_stopSignal ? StartOutcome::kStopped : StartOutcome::kFailed;
  }
  return Stopped();
}

ShellApp::StartOutcome ShellApp::StartDone(const std::vector<std::string>&) {
  // ---- Minimised start.
  if (m_app.m_bMinimizeOnStartup || m_app.m_bMinimizeArgument) {
    m_frame->SetMinimizedMark(true);
    m_frame->showMinimized();
  }
  // ---- Done: the program counts as initialised.
  m_app.SetInitialised();
  // A stop whose time limit ends the program before its settings are saved
  // says so, now and at the next start.
  SignalCloser::SetLimitReport(kSettingsCutText, m_app.Notices().SettingsLostNotePath());
  // The window and the servers are up: what the start found to tell comes
  // now, in one box that holds nothing up.
  m_app.Notices().TellStartNotices();
  return StartOutcome::kGoOn;
}

void ShellApp::StartStep(const char* step) {
  if (m_hooks.startStep) m_hooks.startStep(step);
}

bool ShellApp::EndStartOnStop() {
  m_stoppedInStart = true;
  // The log, for what the stop says, also when the stop came before its
  // step.
  if (!g_GlobalProtocol.IsOpen()) {
    m_app.CreateCommonDataFolder();
    g_GlobalProtocol.Open();
    m_app.Notices().LogOpened();
  }
  // The settings were read: the instruments they hold are created (not
  // activated), so that the exit writes the set-up back as it was read.
  if (!m_devicesCreated) {
    m_app.ActivateDevices([] { return true; });
    m_devicesCreated = true;
  }
  // The window closes as at any stop (its state and the documents first);
  // no event loop is left to end.
  if (m_frame && !m_frame->isHidden()) m_frame->CloseWithoutQuestions();
  // The start counts as done, so that the exit saves the settings.
  m_app.SetInitialised();
  SaveSettingsAtStop();
  return true;
}

void ShellApp::SaveSettingsAtStop() {
  // What a second signal or the limit says switches the moment the settings
  // files are on disk, from inside the save: a signal right behind the
  // first, landing after the files were written, must not say (and note for
  // the next start) that they were not. A loss is told by the save itself
  // (and noted for the next start).
  const auto report = [](bool settingsSaved) {
    SignalCloser::SetLimitReport(
        settingsSaved ? "the settings and the unsaved work were kept before it" : "the unsaved work was kept before it",
        std::string());
  };
  const bool settingsSaved = m_app.SaveSettingsAtStop(report);
  report(settingsSaved);
  if (settingsSaved && m_app.IsInitialised()) m_app.Notices().Say("Settings saved in " + m_app.GetCommonDataFolder());
}

void ShellApp::ShowStartNotices(const std::string& text) {
  // Where no one can answer, the prompt host writes it out and goes on.
  if (dynamic_cast<UnattendedPromptHost*>(&PromptHost()) || !m_frame) {
    PromptHost().MessageBox(text, std::string(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // Over the main window, without a loop of its own: the program, its
  // servers and a stop go on while it shows.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Travo: start-up notices"),
                              QString::fromStdString(text), QMessageBox::Ok, m_frame.get());
  box->setObjectName(QStringLiteral("StartNotices"));
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
  box->raise();
}

int ShellApp::ExitInstance() {
  if (m_exited) return 0;
  m_exited = true;
  m_app.AddShutdownHook(CTrevanorApp::ShutdownHook::ExitWheelKeyboard, [this] { m_keyboard.reset(); });
  // Warning pop-ups still up would outlive the main window.
  m_app.AddShutdownHook(CTrevanorApp::ShutdownHook::ExitWarningPopups, [] { CDialogWarning::CloseAll(); });
  return m_app.ExitInstance();
}

void ShellApp::CloseMainWindow() {
  if (m_frame && m_frame->isVisible())
    m_frame->close();
  else if (m_frame && !m_frame->isHidden())
    m_frame->close();
  else
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void ShellApp::ShutDownOnSignal(int signal) {
  if (m_signalPrompts) return;
  auto prompts = std::make_unique<UnattendedPromptHost>();
  // From now on a box is a notice on standard error like the stop's own.
  prompts->SetLead(SessionNotices::kLead);
  m_signalPrompts = std::move(prompts);
  m_signalPromptScope = std::make_unique<ScopedPromptHost>(*m_signalPrompts);
  m_stopSignal = signal;
  auto tell = [this](const std::string& line) { m_app.Notices().Say(line); };
  tell(StrFormat("Signal %d (%s): shutting down without questions", signal, ::strsignal(signal)));
  // A run going on ends first, so that what it delivered is kept too.
  m_app.StopAllRuns();
  if (m_hooks.writeRecoveryCopies) {
    std::vector<std::string> kept;
    for (const std::string& line : m_hooks.writeRecoveryCopies()) {
      tell(line);
      if (line.find(" could not be kept in ") == std::string::npos) kept.push_back(line);
    }
    // The next start tells where the work is.
    m_app.Notices().NoteRecoveryCopies(kept);
  }
  // A modal dialog runs an event loop of its own under this one: rejected,
  // it returns to the code that opened it, which then finds the program
  // closing.
  auto rejectDialogs = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->isModal())
        dialog->reject();
  };
  // During the start no event loop runs that a quit could end: the start
  // leaves out its remaining steps, saves the settings and returns
  // (EndStartOnStop), and the program goes to its exit.
  if (m_starting) {
    rejectDialogs();
    return;
  }
  // The settings are saved now, before anything that may outlast the
  // stop's time limit (a long operation that does not end at once); the
  // exit saves them again.
  SaveSettingsAtStop();
  rejectDialogs();
  if (m_frame && !m_frame->isHidden()) {
    m_frame->CloseWithoutQuestions();
    if (!m_frame->isHidden()) tell("The main window did not close; ending the event loop");
  }
  // The frame's close ends the event loop through its Closed signal; a
  // frame that is hidden (in the tray) or gone cannot close, and the loop
  // ends anyway.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void ShellApp::RequestRestart() {
  if (!m_frame) return;
  m_app.SetRestartRequested(true);
  QMetaObject::invokeMethod(
      m_frame.get(), [this] { CloseMainWindow(); }, Qt::QueuedConnection);
}

int ShellApp::ShowEmbeddedBars(int) {
  if (m_app.m_bEmbedded) {
    m_app.ShowApplicationXMLBar(1, true);
    m_app.ShowApplicationXMLBar(2, true);
  }
  return 0;
}

void ShellApp::AddDebugMenu(QMenuBar& menu, int position) {
  const QList<QAction*> menus = menu.actions();
  if (position < 0 || position >= menus.size() || !menus[position]->menu() || !m_frame) return;
  QMenu* submenu = menus[position]->menu();
  auto add = [this, submenu](unsigned id, const char* text) {
    if (m_commands.GetText(id).empty()) m_commands.SetText(id, text);
    submenu->addAction(m_frame->CommandAction(id));
  };
  if (m_app.m_bEmbedded) {
    submenu->addSeparator();
    add(cmd::kOnScreenKeyboard, "Show Onscreen Keyboard");
  }
  submenu->addSeparator();
  for (const DebugEntry& entry : kDebugEntries) add(entry.id, entry.text);
}

CLPTExpanderClass* ShellApp::ActivateWheelKeyboard() {
  const std::string text = m_app.GetSettingString("Options", "LPTPort", "378");
  const auto port = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
  if (!m_keypadSink) {
    m_keypadSink = std::make_unique<KeypadQtSink>();
    if (m_frame) {
      m_keypadSink->SetMainWindow(m_frame.get());
      for (unsigned id : {cmd::kBarNextFocus, cmd::kBarPrevFocus, cmd::kPlotNextTab, cmd::kPlotPrevTab})
        m_keypadSink->SetCommandAction(static_cast<int>(id), m_frame->CommandAction(id));
    }
  }
  m_keyboard.reset();
  m_keyboard = m_keyboardFactory(port, *m_keypadSink);
  if (!m_keyboard || !m_keyboard->IsOpen()) {
    m_keyboard.reset();
    m_app.AppMessageBox("Could not activate wheel keyboard driver.", MB_OK | MB_ICONERROR);
    g_GlobalProtocol.LogWarning(StrFormat("Wheel keyboard not started on port %X", port).c_str(), __FILE__, __LINE__);
    return nullptr;
  }
  return m_keyboard.get();
}

// ---- IAppDesktop.

void ShellApp::Beep(int frequencyHz, int durationMs) {
  if (m_desktop.sound) m_desktop.sound->Beep(frequencyHz, durationMs);
}

void ShellApp::PlayWave(int resourceNumber) {
  if (m_desktop.sound) m_desktop.sound->PlayWave(resourceNumber);
}

char ShellApp::GetDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  return point.isEmpty() || point[0].unicode() > 0x7F ? '.' : static_cast<char>(point[0].unicode());
}

bool ShellApp::IsEscapePressed() {
  const bool pressed = m_escapePressed;
  m_escapePressed = false;
  return pressed;
}

void ShellApp::ProcessMessages() { QCoreApplication::processEvents(); }

void ShellApp::ProcessEscapeMessages() {
  // Installed last, the filter sees every event before the other filters.
  EscapeOnlyInput filter([this] { m_escapePressed = true; });
  qApp->installEventFilter(&filter);
  QCoreApplication::processEvents();
  qApp->removeEventFilter(&filter);
}

void ShellApp::ProcessRemoteCommandMessages() {
  if (m_frame) m_frame->RunRemoteCommands();
}

bool ShellApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ControlModifier)) {
      m_commands.Execute(travo::cmd::kNextView);
      return true;
    }
    if (key->key() == Qt::Key_Escape && EscapeMeantForTheRun(watched)) m_escapePressed = true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace travo
