// travo::ShellApp: the windowed half of the application object. It runs
// the start-up (InitInstance, in its fixed order of steps) and the exit
// around CTrevanorApp, owns the main frame, the command table, the hook
// table and the desktop services, and gives the application its desktop
// (sounds, locale, Escape key, message pumps).
//
// GUI thread only; construct it after QApplication and the program-wide
// objects, destroy it before them.
#pragma once

#include <QFont>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppDesktop.h"
#include "AppEvaluationCatalogue.h"
#include "CommandIds.h"
#include "CommandTable.h"
#include "Desktop.h"
#include "PromptHost.h"
#include "ShellHooks.h"
#include "services/PostedNotices.h"

class CMainFrame;
class CKestrelonKeyboard;
class CLPTExpanderClass;
class CTrevanorApp;
class QMenuBar;

namespace travo {

class IKeypadSink;
class KeypadQtSink;
namespace options {
class OptionsHost;
}

class ShellApp : public QObject, public IAppDesktop {
  Q_OBJECT

 public:
  ShellApp(CTrevanorApp& app, Desktop desktop);
  ~ShellApp() override;
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // The parts of the program fill these before InitInstance.
  ShellHooks& Hooks() { return m_hooks; }
  CommandTable& Commands() { return m_commands; }
  Desktop& GetDesktop() { return m_desktop; }
  CTrevanorApp& App() { return m_app; }
  // The options sheet (the application's ShowOptionsDialog; commands 32851
  // and 362).
  options::OptionsHost& Options() { return *m_options; }

  // The start-up; `arguments` is the command line with the program first.
  // False: the program ends without an event loop (another instance runs,
  // the frame could not be made, a file argument could not be opened).
  bool InitInstance(const std::vector<std::string>& arguments);
  // The command-line arguments that name files to open (not the program, no
  // switch such as "-debug" or "/minimize").
  static std::vector<std::string> FileArguments(const std::vector<std::string>& arguments);
  // A shell command from the local socket ([open("<path>")]): the file is opened
  // as File Open opens it. 0 when opened; 79 when it could not be opened and
  // 69 when it opened damaged (shown as far as it goes), each with the texts
  // of the boxes the open showed in `reply` (those boxes come up after the
  // answer); kStatusCannot for another command.
  int RunShellCommand(const std::string& command, std::string& reply);
  // The exit of the application object (after the event loop).
  int ExitInstance();
  // A stop signal came while the start ran: InitInstance wound the start
  // up (settings saved) and the program goes to its exit without an event
  // loop.
  bool StoppedDuringStart() const { return m_stopSignal != 0 && m_stoppedInStart; }

  CMainFrame* GetMainFrame() const { return m_frame.get(); }
  // Closes the main window as a user would (a restart); without one
  // the event loop ends.
  void CloseMainWindow();
  // The shutdown on a stop signal (SIGTERM, SIGINT, SIGHUP) `signal`: nobody may be
  // there to answer, so no question is asked from here on (boxes go to
  // standard error); each modified document is first written to a recovery
  // copy, named in the log and on standard error; the settings are saved;
  // open modal dialogs are rejected and the main window closes without
  // asking. During the start only the dialogs are rejected: the start
  // winds itself up at its next step. The exit saves the settings again. A
  // second call does nothing.
  void ShutDownOnSignal(int signal);
  // Sets the restart request and closes the main window later.
  void RequestRestart();
  // In embedded mode shows XML bars 1 and 2; 0.
  int ShowEmbeddedBars(int flag);
  // Appends the debug entries to sub-menu `position` of `menu`.
  void AddDebugMenu(QMenuBar& menu, int position);
  // The wheel keyboard on the port of Options/"LPTPort" (hexadecimal,
  // default "378"); null, after "Could not activate wheel keyboard
  // driver.", when it cannot be started.
  CLPTExpanderClass* ActivateWheelKeyboard();
  using KeyboardFactory = std::function<std::unique_ptr<CKestrelonKeyboard>(uint16_t port, IKeypadSink& sink)>;
  void SetKeyboardFactory(KeyboardFactory factory) { m_keyboardFactory = std::move(factory); }
  CKestrelonKeyboard* GetWheelKeyboard() const { return m_keyboard.get(); }
  // The bold variant of the default GUI font.
  const QFont& GetBoldFont() const { return m_fontBold; }
  // Screen width for the switch rule (tests set it; else the primary
  // screen's).
  void SetScreenWidthForTesting(int width) { m_screenWidth = width; }

  // ---- IAppDesktop.
  void Beep(int frequencyHz, int durationMs) override;
  void PlayWave(int resourceNumber) override;
  char GetDecimalSeparator() override;
  bool IsEscapePressed() override;
  void ProcessMessages() override;
  // User input other than Escape is dropped meanwhile.
  void ProcessEscapeMessages() override;
  void ProcessRemoteCommandMessages() override;

 protected:
  // Ctrl+Tab key-down runs the next view and is consumed; Escape presses
  // in the main window and its bars are noted (one that closes a menu, a
  // drop-down, a box or a dialog is not).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int ScreenWidth() const;
  // The rest of a start that a stop signal cut: the log open, the stored
  // instruments created without activation, the start marked done and the
  // settings saved. True.
  bool EndStartOnStop();
  // The settings saved at a stop, said, and the time limit's report set.
  void SaveSettingsAtStop();
  // Hooks().startStep, when set.
  void StartStep(const char* step);
  // The start's steps (InitInstance walks kStartSteps in order): each part
  // goes on, fails the start, or finds a stop signal taken.
  enum class StartOutcome { kGoOn, kFailed, kStopped };
  using StartPart = StartOutcome (ShellApp::*)(const std::vector<std::string>& arguments);
  struct StartStepEntry {
    const char* name;   // as Hooks().startStep is told it
    StartPart toReach;  // runs before the step is reached (may be null)
    StartPart reached;  // runs once it is (may be null)
  };
  static const StartStepEntry kStartSteps[];
  StartOutcome Stopped() const;
  StartOutcome StartLoadSettings(const std::vector<std::string>& arguments);
  StartOutcome StartFrame(const std::vector<std::string>& arguments);
  StartOutcome StartLog(const std::vector<std::string>& arguments);
  StartOutcome StartBars(const std::vector<std::string>& arguments);
  StartOutcome StartSettleBars(const std::vector<std::string>& arguments);
  StartOutcome StartInstruments(const std::vector<std::string>& arguments);
  StartOutcome StartScan(const std::vector<std::string>& arguments);
  StartOutcome StartFirstStart(const std::vector<std::string>& arguments);
  StartOutcome StartFolders(const std::vector<std::string>& arguments);
  StartOutcome StartServers(const std::vector<std::string>& arguments);
  StartOutcome StartFiles(const std::vector<std::string>& arguments);
  StartOutcome StartDone(const std::vector<std::string>& arguments);
  // The start's one box of notices (SessionNotices::SetBox).
  void ShowStartNotices(const std::string& text);
  // The boxes of a shell command's open, shown once its answer has gone:
  // queued here and shown by a posted run, which waits while another open
  // runs (its read lets posted events run, and what it collects is its own
  // answer). A box that does not name its file gets the file before its
  // text.
  void PostOpenNotices(const std::string& path, const std::vector<std::pair<std::string, unsigned>>& boxes);

  CTrevanorApp& m_app;
  Desktop m_desktop;
  CommandTable m_commands;
  ShellHooks m_hooks;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<options::OptionsHost> m_options;
  // What the "Display Properties" pages list and store.
  AppEvaluationCatalogue m_evaluationCatalogue{m_app};
  ScopedEvaluationCatalogue m_scopedEvaluationCatalogue{m_evaluationCatalogue};
  std::unique_ptr<KeypadQtSink> m_keypadSink;
  std::unique_ptr<CKestrelonKeyboard> m_keyboard;
  KeyboardFactory m_keyboardFactory;
  QFont m_fontBold;
  int m_screenWidth = 0;
  bool m_escapePressed = false;
  bool m_exited = false;
  // InitInstance runs; a stop signal was taken (its number); the start was
  // wound up because of it; the stored instruments were created.
  bool m_starting = false;
  int m_stopSignal = 0;
  bool m_stoppedInStart = false;
  bool m_devicesCreated = false;
  // Shell-command opens running now (nested when one's read lets another
  // command run); the open notices waiting to be shown, in their order,
  // every one: they wait inside another open's read (that open posts them
  // again when it ends), and a box's own loop runs further opens, which
  // queue theirs behind it.
  int m_shellOpens = 0;
  travo::PostedNotices m_openNotices;
  // Installed by ShutDownOnSignal for the rest of the run.
  std::unique_ptr<IPromptHost> m_signalPrompts;
  std::unique_ptr<ScopedPromptHost> m_signalPromptScope;
};

}  // namespace travo
