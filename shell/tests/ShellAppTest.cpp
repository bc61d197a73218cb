// The windowed start-up and the application services that need the
// desktop: the order of the start-up steps, Ctrl+Tab, sounds, separators,
// the wheel keyboard.
#include <signal.h>

#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLocale>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "Format.h"
#include "GlobalProtocol.h"
#include "KestrelonKeyboard.h"
#include "ParallelPort.h"
#include "Paths.h"
#include "ProgressDialogs.h"
#include "PropertyList.h"
#include "ShellApp.h"
#include "ShellTestSupport.h"

namespace shelltest {
namespace {

class ShellAppTest : public ::testing::Test {
 protected:
  ShellAppTest() : app(std::make_unique<CTrevanorApp>()) {
    app->InstallServices();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
    shell->SetScreenWidthForTesting(1280);
  }
  ~ShellAppTest() override {
    shell.reset();
    app.reset();
    g_GlobalProtocol.Close();
  }

  // Every hook appends its step to the journal.
  void RecordAllHooks() {
    travo::ShellHooks& h = shell->Hooks();
    auto note = [](std::string step) { Journal().push_back(std::move(step)); };
    h.createDocTemplates = [=] { note("templates"); };
    h.createFrameBars = [=](CMainFrame&) { note("frame bars"); };
    h.showSplash = [=](int fade, int hold) { note(travo::StrFormat("splash %d %d", fade, hold)); };
    h.createCommandWindow = [=] { note("command window"); };
    h.createApplicationXmlBars = [=](CMainFrame&) {
      note("xml bars");
      return 0;
    };
    h.cleanUpFiles = [=] { note("clean up"); };
    h.checkForUpdates = [=](bool automatic) { note(travo::StrFormat("updates %d", automatic ? 1 : 0)); };
    h.isGpibInterfacePresent = [=](const std::string& serial) {
      note("gpib present " + serial);
      return false;
    };
    h.waitForGpibInterface = [=](const std::string& serial) { note("gpib wait " + serial); };
    h.scanInstruments = [=](unsigned flags) {
      note(travo::StrFormat("scan %u", flags));
      return 0;
    };
    h.runConfigurationWizard = [=] { note("wizard"); };
    h.createDocumentFolders = [=] { note("folders"); };
    h.startRemoteServer = [=] { note("tcp server"); };
    h.startTelnet = [=] { note("telnet"); };
    h.openDocumentFile = [=](const std::string& path) {
      note("open " + path);
      return path != "missing.tvb";
    };
  }

  // Settings on disk as a previous run left them.
  void StoreSettings(const std::string& switches) {
    CTrevanorApp previous;
    previous.m_strSwitches = switches;
    previous.m_bModeRemoteActivated = 1;
    previous.m_strUsbGpibSerial = "GP77";
    ASSERT_EQ(previous.SaveAllSettings(), 0);
  }

  std::unique_ptr<CTrevanorApp> app;
  std::unique_ptr<travo::ShellApp> shell;
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
};

TEST_F(ShellAppTest, StartUpRunsItsStepsInOrder) {
  StoreSettings("Telnet");
  RecordAllHooks();
  Journal().clear();
  ASSERT_TRUE(shell->InitInstance({"travo", "run1.tvb"}));
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{"templates", "frame bars", "splash 0 5000", "command window", "xml bars",
                                      "clean up", "updates 1", "gpib present GP77", "gpib wait GP77", "scan 0",
                                      "wizard", "folders", "tcp server", "telnet", "open run1.tvb"}));
  CMainFrame* frame = shell->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(app->GetFrame(), frame);
  EXPECT_TRUE(frame->isMaximized());
  EXPECT_TRUE(app->IsInitialised());
  EXPECT_TRUE(g_GlobalProtocol.IsOpen());
  EXPECT_EQ(app->GetSettingInt("DontAskAgain", "FirstStartScanFlag", 0), 1);
  EXPECT_EQ(shell->GetBoldFont().weight(), QFont::Bold);
  // The debug entries sit in the third menu.
  const QList<QAction*> tools = frame->menuBar()->actions()[2]->menu()->actions();
  EXPECT_EQ(tools.last()->text(), QStringLiteral("Confidential Help"));
  // Device arrivals reach the frame's scan.
  auto& arrival = static_cast<travo::RecordingDeviceArrival&>(*shell->GetDesktop().arrival);
  EXPECT_EQ(arrival.registrations, 1);
  Journal().clear();
  arrival.Arrive();
  EXPECT_EQ(Journal(), std::vector<std::string>{"scan 0"});

  EXPECT_EQ(shell->ExitInstance(), 0);
  EXPECT_FALSE(app->HoldsSingleInstance());
  EXPECT_TRUE(std::filesystem::exists(app->GetCommonDataFolder() + CTrevanorApp::kSettingsFile));
}

// A stop signal taken inside a step of the start (a step that lets events
// through: a dialog, a scan, a file's read) winds the start up at its next
// step: nothing after that step runs, the window closes, the settings are
// saved and the program goes to its exit without an event loop. Before, the
// stop's quit went nowhere (no event loop ran yet) and the program hung
// until the stop's time limit, its settings unsaved.
TEST_F(ShellAppTest, AStopSignalInsideTheStartWindsItUpWithTheSettingsSaved) {
  const struct {
    const char* step;   // the hook the stop comes in
    const char* after;  // a step that must not run after it
  } cases[] = {
      {"xml bars", "clean up"}, {"gpib wait GP77", "scan 0"},       {"scan 0", "wizard"},
      {"wizard", "tcp server"}, {"open run1.tvb", "open run2.tvb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    shell.reset();
    app.reset();
    std::filesystem::remove_all(travo::GetCommonAppDataFolder() + "Trevanor/");
    StoreSettings("");
    app = std::make_unique<CTrevanorApp>();
    app->InstallServices();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
    shell->SetScreenWidthForTesting(1280);
    RecordAllHooks();
    travo::ShellHooks& hooks = shell->Hooks();
    const std::string step = c.step;
    auto stopIn = [this, step](const std::string& reached) {
      if (reached == step) shell->ShutDownOnSignal(SIGTERM);
    };
    hooks.createApplicationXmlBars = [stopIn](CMainFrame&) {
      Journal().push_back("xml bars");
      stopIn("xml bars");
      return 0;
    };
    hooks.waitForGpibInterface = [stopIn](const std::string& serial) {
      Journal().push_back("gpib wait " + serial);
      stopIn("gpib wait " + serial);
    };
    hooks.scanInstruments = [stopIn](unsigned flags) {
      Journal().push_back(travo::StrFormat("scan %u", flags));
      stopIn(travo::StrFormat("scan %u", flags));
      return 0;
    };
    hooks.runConfigurationWizard = [stopIn] {
      Journal().push_back("wizard");
      stopIn("wizard");
    };
    hooks.openDocumentFile = [stopIn](const std::string& path) {
      Journal().push_back("open " + path);
      stopIn("open " + path);
      return true;
    };
    Journal().clear();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(shell->InitInstance({"travo", "run1.tvb", "run2.tvb"}));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shell->StoppedDuringStart());
    EXPECT_NE(std::find(Journal().begin(), Journal().end(), c.step), Journal().end());
    EXPECT_EQ(std::find(Journal().begin(), Journal().end(), c.after), Journal().end());
    EXPECT_TRUE(app->IsInitialised());
    EXPECT_TRUE(shell->GetMainFrame()->isHidden());
    EXPECT_NE(said.find("Travo: Settings saved in " + app->GetCommonDataFolder()), std::string::npos) << said;
    CPropertyList saved;
    ASSERT_EQ(saved.LoadBinary(app->GetCommonDataFolder() + CTrevanorApp::kSettingsFile), 0);
    EXPECT_NE(saved.GetStringEx("Version", ""), "");
    EXPECT_EQ(shell->ExitInstance(), 0);
  }
}

TEST_F(ShellAppTest, ExitClosesTheOpenWarningPopUps) {
  RecordAllHooks();
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  for (const char* text : {"first", "second"})
    ASSERT_TRUE((new CDialogWarning(shell->GetMainFrame()))->Create(shell->GetMainFrame(), text));
  ASSERT_EQ(CDialogWarning::OpenWarnings().size(), 2u);
  EXPECT_EQ(shell->ExitInstance(), 0);
  EXPECT_TRUE(CDialogWarning::OpenWarnings().empty());
}

TEST_F(ShellAppTest, MinimizedStartSkipsSplashAndWizardAndEndsMinimized) {
  StoreSettings("");
  RecordAllHooks();
  Journal().clear();
  ASSERT_TRUE(shell->InitInstance({"travo", "/MINIMIZE"}));
  for (const std::string& step : Journal()) {
    EXPECT_EQ(step.find("splash"), std::string::npos);
    EXPECT_NE(step, "wizard");
    EXPECT_NE(step, "telnet");
  }
  EXPECT_TRUE(shell->GetMainFrame()->GetMinimizedMark());
  EXPECT_TRUE(shell->GetMainFrame()->isMinimized());
}

// Without hooks the start-up gives the document folders their defaults and
// clears the runtime folder's leftovers: with the folder settings left empty,
// quick and history saves were written into the working folder.
TEST_F(ShellAppTest, StartWithoutFolderHooksSetsUpTheApplicationsFolders) {
  StoreSettings("");
  const std::string leftover = travo::UserRuntimeFolder() + "travo.log.txt";
  {
    std::FILE* file = std::fopen(leftover.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  ASSERT_TRUE(shell->InitInstance({"travo", "/MINIMIZE"}));
  const std::string docs = app->m_Folders.DocPath();
  const std::string history = app->m_Folders.HistoryPath();
  ASSERT_FALSE(docs.empty());
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(docs.front(), '/');
  EXPECT_NE(docs.find("My Trevanor Files"), std::string::npos);
  EXPECT_NE(history.find("My Trevanor History"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(docs));
  EXPECT_TRUE(std::filesystem::is_directory(history));
  EXPECT_EQ(app->GetHistorySaveName().rfind(history, 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  for (const travo::PromptRecord& request : prompts.Requests())
    EXPECT_EQ(request.text.find("Could not create"), std::string::npos) << request.text;
}

TEST_F(ShellAppTest, AbsoluteFilePathsOpenWhileSlashSwitchesDoNot) {
  RecordAllHooks();
  Journal().clear();
  ASSERT_TRUE(shell->InitInstance({"travo", "/minimize", "/data/runs/run1.tvb", "-x"}));
  const auto opened = std::count_if(Journal().begin(), Journal().end(),
                                    [](const std::string& step) { return step.rfind("open ", 0) == 0; });
  EXPECT_EQ(opened, 1);
  EXPECT_NE(std::find(Journal().begin(), Journal().end(), "open /data/runs/run1.tvb"), Journal().end());
}

TEST_F(ShellAppTest, FileThatCannotBeOpenedEndsTheStart) {
  RecordAllHooks();
  EXPECT_FALSE(shell->InitInstance({"travo", "missing.tvb"}));
  EXPECT_FALSE(app->IsInitialised());
}

TEST_F(ShellAppTest, EmbeddedStartsInFullScreenWithItsApplicationBars) {
  StoreSettings("Embedded");
  std::vector<QDockWidget*> bars;
  shell->Hooks().createApplicationXmlBars = [&](CMainFrame& frame) {
    for (int i = 0; i < 3; ++i) {
      bars.push_back(new QDockWidget(QString::number(i)));
      bars.back()->hide();
      frame.SetApplicationBar(i, bars.back(), {});
    }
    return 0;
  };
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  CMainFrame* frame = shell->GetMainFrame();
  EXPECT_TRUE(frame->IsFullScreen());
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_TRUE(bars[0]->isHidden());
  EXPECT_FALSE(bars[1]->isHidden());
  EXPECT_FALSE(bars[2]->isHidden());
  // The processing of the remote commands goes to the frame.
  int runs = 0;
  shell->Hooks().onRemoteCommand = [&] { ++runs; };
  app->ProcessRemoteCommandMessages();
  EXPECT_EQ(runs, 1);
}

TEST_F(ShellAppTest, CtrlTabKeyDownRunsTheNextViewAndKeyUpPasses) {
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  int nextView = 0;
  shell->Commands().Register(travo::cmd::kNextView, [&] { ++nextView; });
  QWidget* target = shell->GetMainFrame()->MdiArea();
  struct Seen : QObject {
    std::vector<int> types;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) types.push_back(event->type());
      return false;
    }
  } seen;
  target->installEventFilter(&seen);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
  QCoreApplication::sendEvent(target, &press);
  EXPECT_EQ(nextView, 1);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::ControlModifier);
  QCoreApplication::sendEvent(target, &release);
  EXPECT_EQ(nextView, 1);
  EXPECT_EQ(seen.types, std::vector<int>{QEvent::KeyRelease});
  // A plain Tab is not the shortcut; Escape is noted.
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &tab);
  EXPECT_EQ(nextView, 1);
  EXPECT_FALSE(app->IsEscapePressed());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &escape);
  EXPECT_TRUE(app->IsEscapePressed());
  EXPECT_FALSE(app->IsEscapePressed());
  target->removeEventFilter(&seen);
}

// Escape that closes a menu, a box or a dialog is theirs: only a press in
// the main window is noted for the operation that runs.
TEST_F(ShellAppTest, EscapeIsNotedOnlyWhenNothingElseTakesIt) {
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  QWidget* area = shell->GetMainFrame()->MdiArea();
  QMenuBar* menuBar = shell->GetMainFrame()->menuBar();
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> open;  // what is open meanwhile
    std::function<QWidget*(QWidget* open)> receiver;
    bool noted;
  };
  const Case cases[] = {
      {"the main window", [] { return nullptr; }, [&](QWidget*) { return area; }, true},
      {"an open menu",
       [&] {
         auto menu = std::make_unique<QMenu>(area);
         menu->addAction("Exit");
         menu->popup(area->mapToGlobal(QPoint(5, 5)));
         return std::unique_ptr<QWidget>(std::move(menu));
       },
       [](QWidget* open) { return open; }, false},
      {"the menu bar", [] { return nullptr; }, [&](QWidget*) { return static_cast<QWidget*>(menuBar); }, false},
      {"a dialog",
       [&] {
         auto dialog = std::make_unique<QDialog>(area);
         dialog->show();
         return std::unique_ptr<QWidget>(std::move(dialog));
       },
       [](QWidget* open) { return open; }, false},
      {"the main window under a modal box",
       [&] {
         auto box = std::make_unique<QDialog>(area);
         box->setWindowModality(Qt::ApplicationModal);
         box->show();
         return std::unique_ptr<QWidget>(std::move(box));
       },
       [&](QWidget*) { return area; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->ClearEscapePressed();
    std::unique_ptr<QWidget> open = c.open();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(c.receiver(open.get()), &escape);
    EXPECT_EQ(app->IsEscapePressed(), c.noted);
    if (open) open->close();
  }
}

TEST_F(ShellAppTest, TheEscapePumpDropsOtherInputAndNotesEscape) {
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  QWidget* target = shell->GetMainFrame()->MdiArea();
  QPushButton button(target);
  button.show();
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  const QPointF at(2, 2);
  auto postClick = [&] {
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at, button.mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, at, button.mapToGlobal(at),
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  };
  auto postKey = [&](int key) {
    QCoreApplication::postEvent(&button, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, " "));
    QCoreApplication::postEvent(&button, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, " "));
  };
  // A stale press is forgotten at the start of an operation.
  QKeyEvent stale(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &stale);
  app->ClearEscapePressed();
  EXPECT_FALSE(app->IsEscapePressed());
  // Inside the operation: neither a click nor the space key reaches the
  // button; Escape is noted.
  postClick();
  postKey(Qt::Key_Space);
  app->ProcessEscapeMessages();
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(app->IsEscapePressed());
  postKey(Qt::Key_Escape);
  app->ProcessEscapeMessages();
  EXPECT_TRUE(app->IsEscapePressed());
  // The full pump afterwards delivers input again.
  postClick();
  app->ProcessMessages();
  EXPECT_EQ(clicks, 1);
}

TEST_F(ShellAppTest, SoundsReachTheDesktop) {
  auto& sound = static_cast<travo::RecordingSoundOutput&>(*shell->GetDesktop().sound);
  app->m_bEmbedded = 1;
  app->PlayAppSound(2);
  app->m_bEmbedded = 0;
  app->m_bPlaySounds = 1;
  app->PlayAppSound(5);
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"Beep 600 200", "Wave 250"}));
}

TEST_F(ShellAppTest, SeparatorsComeFromTheLocale) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(app->GetDecimalSeparator(), ',');
  EXPECT_EQ(app->GetListSeparator(), ';');
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(app->GetDecimalSeparator(), '.');
  EXPECT_EQ(app->GetListSeparator(), ',');
  QLocale::setDefault(before);
}

TEST_F(ShellAppTest, WheelKeyboardStartsOnTheStoredPortOrSaysWhy) {
  std::vector<uint16_t> ports;
  bool available = false;
  shell->SetKeyboardFactory([&](uint16_t port, travo::IKeypadSink& sink) {
    ports.push_back(port);
    return std::make_unique<CKestrelonKeyboard>(port, std::make_unique<travo::FakeParallelPort>(available), sink,
                                                false);
  });
  app->WriteSettingString("Options", "LPTPort", "278");
  EXPECT_EQ(shell->ActivateWheelKeyboard(), nullptr);
  ASSERT_EQ(prompts.Requests().size(), 1u);
  EXPECT_EQ(prompts.Requests()[0].text, "Could not activate wheel keyboard driver.");
  available = true;
  EXPECT_NE(shell->ActivateWheelKeyboard(), nullptr);
  EXPECT_EQ(ports, (std::vector<uint16_t>{0x278, 0x278}));
}

}  // namespace
}  // namespace shelltest
