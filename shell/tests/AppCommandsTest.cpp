// The application's command rows in the shell: keyboard focus through the
// bars, the desktop commands, the log and debug entries, the menus that
// reach the rows, and the device server properties page and sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <set>

#include "AppCommands.h"
#include "CommandIds.h"
#include "DeviceGeneric.h"
#include "FormattedEdits.h"
#include "GlobalProtocol.h"
#include "KestrelonKeyboard.h"
#include "MainFrame.h"
#include "Network.h"
#include "ParallelPort.h"
#include "PromptHost.h"
#include "ServerPropertiesPage.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "bars/DynamicBar.h"
#include "testing/TestSupport.h"

namespace {

using Bar = std::optional<std::pair<int, int>>;

TEST(BarFocus, SearchGoesOnInTheOtherListAndSkipsUnusableBars) {
  // Device bars: 3 (the middle one disabled); frame bars: 2.
  const std::vector<std::vector<bool>> usable{{true, false, true}, {true, true}};
  const struct {
    Bar focused;
    bool forward;
    Bar expected;
  } cases[] = {
      {std::make_pair(0, 0), true, std::make_pair(0, 2)},  // skips the disabled one
      {std::make_pair(0, 2), true, std::make_pair(1, 0)},  // wraps to the frame's bars
      {std::make_pair(1, 1), true, std::make_pair(0, 0)},  // and back to the device bars
      {std::make_pair(0, 2), false, std::make_pair(0, 0)},
      {std::make_pair(0, 0), false, std::make_pair(1, 1)},  // backwards into the frame's last
      {std::make_pair(1, 0), false, std::make_pair(0, 2)},
      {std::nullopt, true, std::make_pair(0, 0)},
      {std::nullopt, false, std::make_pair(0, 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(travo::FindFocusBar(usable, c.focused, c.forward), c.expected);

  // Two lists at most: the bars before the focused one in its own list are
  // not reached again, and nothing usable gives none.
  EXPECT_EQ(travo::FindFocusBar({{true, true}, {false}}, std::make_pair(0, 1), true), std::nullopt);
  EXPECT_EQ(travo::FindFocusBar({{false}, {false, false}}, std::nullopt, false), std::nullopt);
  EXPECT_EQ(travo::FindFocusBar({{}, {}}, std::nullopt, true), std::nullopt);
}

TEST(IpAddress, EveryAddressOfEveryAdapter) {
  travo::NetworkInterfaceRecord eth;
  eth.addresses = {{"192.0.2.5", "255.255.255.0"}, {"198.51.100.7", "255.255.0.0"}};
  travo::NetworkInterfaceRecord wlan;
  wlan.addresses = {{"203.0.113.9", "255.255.255.0"}};
  EXPECT_EQ(travo::IpAddressMessage({eth, wlan}), "Your IP-Address is: 192.0.2.5, 198.51.100.7, 203.0.113.9");
  EXPECT_EQ(travo::IpAddressMessage({}), "Your IP-Address is: 0.0.0.0");
}

class AppCommandsShellTest : public ::testing::Test {
 protected:
  AppCommandsShellTest() : app(std::make_unique<CTrevanorApp>()) {
    // The program folder exists as it does for a running program: the
    // shipped files are found through it ("bin/../Manuals").
    std::filesystem::create_directories(dir.File("bin"));
    app->InstallServices();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
    shell->SetScreenWidthForTesting(1280);
    travo::AppCommandDesktop desktop;
    desktop.openPath = [this](const std::string& path, const std::string& folder) {
      opened.push_back(path + " in " + folder);
      return true;
    };
    desktop.openAddress = [this](const std::string& address) {
      opened.push_back(address);
      return true;
    };
    desktop.showText = [this](const std::string& title, const std::string& text) {
      shown.push_back(title + ": " + text);
    };
    travo::InstallAppCommands(*shell, desktop);
  }
  ~AppCommandsShellTest() override {
    shell.reset();
    app.reset();
    g_GlobalProtocol.Close();
  }
  bool Run(unsigned id) { return shell->Commands().Execute(id); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const travo::PromptRecord& r : prompts.Requests()) texts.push_back(r.text);
    return texts;
  }

  travo::test::TempDir dir;
  travo::test::ScopedEnv programFolder{"TRAVO_HOME", dir.File("bin")};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app;
  std::unique_ptr<travo::ShellApp> shell;
  std::vector<std::string> opened;
  std::vector<std::string> shown;
};

TEST_F(AppCommandsShellTest, DesktopCommandsOpenWhatTheyName) {
  const std::string bin = dir.File("bin") + "/";
  std::filesystem::create_directories(bin);
  app->m_Folders.HistoryPath() = "/data/history";
  app->m_Folders.DocPath() = "/data/docs/";
  app->SetStatusMessage("hello");

  // The user guide ships in "Manuals" beside the program folder.
  std::filesystem::create_directories(dir.File("Manuals"));
  std::ofstream(dir.File("Manuals/TravoUserGuide.pdf")) << "%PDF-1.3\n";
  EXPECT_TRUE(Run(travo::cmd::kUserGuide));
  EXPECT_TRUE(Run(travo::cmd::kHistoryExplore));
  EXPECT_TRUE(Run(travo::cmd::kDocumentExplore));
  app->WriteSettingString("Options", travo::kWebSiteKey, "https://www.example.org/");
  EXPECT_TRUE(Run(travo::cmd::kWebSite));
  EXPECT_EQ(opened, (std::vector<std::string>{bin + "../Manuals/TravoUserGuide.pdf in " + bin, "/data/history/ in ",
                                              "/data/docs/ in ", "https://www.example.org/"}));

  EXPECT_TRUE(Run(travo::cmd::kMessageHistory));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Message History: " + app->FormatMessageHistory());
  EXPECT_NE(shown[0].find("[000] "), std::string::npos);
  EXPECT_TRUE(prompts.Requests().empty());
}

// A help entry that cannot open anything says why instead of doing nothing.
TEST_F(AppCommandsShellTest, HelpEntriesThatOpenNothingSaySo) {
  struct Case {
    const char* name;
    const char* guide;  // the guide's content; null: not installed
    const char* address;
    bool desktopStarts;
    unsigned command;
    const char* message;  // the start of the box's text; null: no box
  };
  const Case cases[] = {
      {"guide missing", nullptr, "", true, travo::cmd::kUserGuide, "The user guide is not installed:\n"},
      {"guide empty", "", "", true, travo::cmd::kUserGuide, "The user guide is not installed:\n"},
      {"no PDF viewer", "%PDF", "", false, travo::cmd::kUserGuide, "No program to show PDF files"},
      {"guide opens", "%PDF", "", true, travo::cmd::kUserGuide, nullptr},
      {"no address", nullptr, "", true, travo::cmd::kWebSite, "No web-site address is configured"},
      {"no browser", nullptr, "https://www.example.org/", false, travo::cmd::kWebSite,
       "No web browser could be started"},
  };
  bool starts = true;
  travo::AppCommandDesktop desktop;
  desktop.openPath = [&](const std::string&, const std::string&) { return starts; };
  desktop.openAddress = [&](const std::string&) { return starts; };
  desktop.showText = [](const std::string&, const std::string&) {};
  travo::InstallAppCommands(*shell, desktop);
  const std::string guide = dir.File("Manuals/TravoUserGuide.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.File("Manuals"));
    if (c.guide) {
      std::filesystem::create_directories(dir.File("Manuals"));
      std::ofstream(guide) << c.guide;
    }
    app->WriteSettingString("Options", travo::kWebSiteKey, c.address);
    starts = c.desktopStarts;
    const size_t before = prompts.Requests().size();
    EXPECT_TRUE(Run(c.command));
    const std::vector<std::string> boxes = Boxes();
    if (!c.message) {
      EXPECT_EQ(boxes.size(), before);
      continue;
    }
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().rfind(c.message, 0), 0u) << boxes.back();
  }
  // The bars' Help buttons have no page of their own: the guide, or why not.
  std::filesystem::remove_all(dir.File("Manuals"));
  const size_t before = prompts.Requests().size();
  app->ShowContextHelp(-1);
  ASSERT_EQ(Boxes().size(), before + 1);
  EXPECT_EQ(Boxes().back().rfind("The user guide is not installed:\n", 0), 0u);
}

TEST_F(AppCommandsShellTest, ShowLogFileShowsTheLogItselfWithoutADesktopProgramForIt) {
  g_GlobalProtocol.Open();
  g_GlobalProtocol.LogGeneric("the line looked for");
  for (const bool desktopProgram : {true, false}) {
    SCOPED_TRACE(desktopProgram);
    opened.clear();
    shown.clear();
    travo::AppCommandDesktop desktop;
    desktop.openPath = [this, desktopProgram](const std::string& path, const std::string&) {
      opened.push_back(path);
      return desktopProgram;
    };
    desktop.showText = [this](const std::string& title, const std::string& text) {
      shown.push_back(title + ": " + text);
    };
    travo::InstallAppCommands(*shell, desktop);
    EXPECT_TRUE(Run(travo::cmd::kShowLogFile));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].ends_with("travo.log.txt")) << opened[0];
    if (desktopProgram) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_TRUE(shown[0].starts_with("Log File: ")) << shown[0];
      EXPECT_NE(shown[0].find("the line looked for"), std::string::npos) << shown[0];
    }
  }
}

TEST_F(AppCommandsShellTest, ConfidentialHelpOpensOnlyTheFileOfTheProgramFolder) {
  const std::string bin = dir.File("bin") + "/";
  std::filesystem::create_directories(bin);
  EXPECT_TRUE(Run(travo::cmd::kConfidentialHelp));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Confidential helpfile not found."}));
  EXPECT_TRUE(opened.empty());

  std::ofstream(bin + travo::kConfidentialHelpFile) << "help";
  EXPECT_TRUE(Run(travo::cmd::kConfidentialHelp));
  EXPECT_EQ(opened, (std::vector<std::string>{bin + travo::kConfidentialHelpFile + " in " + bin}));
  EXPECT_EQ(prompts.Requests().size(), 1u);
}

TEST_F(AppCommandsShellTest, LogAndDebugSwitchesShowTheirChecks) {
  travo::CommandTable& commands = shell->Commands();
  const bool scripting = g_GlobalProtocol.GetScripting();
  EXPECT_EQ(commands.Query(travo::cmd::kLogScripting).checked, scripting);
  Run(travo::cmd::kLogScripting);
  EXPECT_EQ(commands.Query(travo::cmd::kLogScripting).checked, !scripting);
  Run(travo::cmd::kLogScripting);
  EXPECT_EQ(g_GlobalProtocol.GetScripting(), scripting);

  EXPECT_FALSE(commands.Query(travo::cmd::kGenerateDebugFiles).checked);
  Run(travo::cmd::kGenerateDebugFiles);
  EXPECT_TRUE(commands.Query(travo::cmd::kGenerateDebugFiles).checked);

  // The dump entries are there and do nothing.
  EXPECT_TRUE(Run(travo::cmd::kDumpDocViewState));
  EXPECT_TRUE(Run(travo::cmd::kDumpVariables));
  EXPECT_TRUE(prompts.Requests().empty());
}

TEST_F(AppCommandsShellTest, InstrumentPowerOnlyWithARunningWheelKeyboard) {
  travo::CommandTable& commands = shell->Commands();
  EXPECT_FALSE(commands.Query(travo::cmd::kInstrumentPower).enabled);
  shell->SetKeyboardFactory([](uint16_t port, travo::IKeypadSink& sink) {
    return std::make_unique<CKestrelonKeyboard>(port, std::make_unique<travo::FakeParallelPort>(true), sink, false);
  });
  ASSERT_NE(shell->ActivateWheelKeyboard(), nullptr);
  // Started, but the Keyboard switch is off: not in use.
  EXPECT_FALSE(commands.Query(travo::cmd::kInstrumentPower).enabled);
  app->m_bKeyboard = 1;
  ASSERT_TRUE(commands.Query(travo::cmd::kInstrumentPower).enabled);
  CKestrelonKeyboard& keyboard = *shell->GetWheelKeyboard();
  const bool before = keyboard.GetStrobe();
  Run(travo::cmd::kInstrumentPower);
  EXPECT_EQ(keyboard.GetStrobe(), !before);
  Run(travo::cmd::kInstrumentPower);
  EXPECT_EQ(keyboard.GetStrobe(), before);
}

TEST_F(AppCommandsShellTest, TheRowsAreReachableFromTheMainFramesMenus) {
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  CMainFrame* frame = shell->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  std::set<unsigned> inMenus;
  for (QAction* top : frame->menuBar()->actions())
    if (top->menu())
      for (QAction* action : top->menu()->actions()) inMenus.insert(action->data().toUInt());
  for (unsigned id :
       {32815u, 32814u, 32862u, 32859u, 32858u, 32860u, 32868u, 32866u, 32877u, 32853u, 388u, 445u, 40016u, 32885u}) {
    EXPECT_TRUE(inMenus.count(id)) << id;
    EXPECT_TRUE(shell->Commands().Has(id)) << id;
  }
  // Without a selected device both activation commands are disabled.
  EXPECT_FALSE(shell->Commands().Query(travo::cmd::kDeviceActivate).enabled);
  EXPECT_FALSE(shell->Commands().Query(travo::cmd::kDeviceDeactivate).enabled);
  shell->ExitInstance();
}

TEST_F(AppCommandsShellTest, BarFocusMovesFromTheDeviceBarsToTheFramesBars) {
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  CMainFrame& frame = *shell->GetMainFrame();
  frame.show();
  // Two device bars, each with an edit; the second one disabled.
  QLineEdit* edits[2];
  cdxCDynamicBarTemplateLess* bars[2];
  for (int i = 0; i < 2; ++i) {
    bars[i] = new cdxCDynamicBarTemplateLess(nullptr, &frame);
    edits[i] = new QLineEdit(bars[i]);
    frame.addDockWidget(Qt::RightDockWidgetArea, bars[i]);
    bars[i]->show();
  }
  bars[1]->setEnabled(false);
  const std::vector<std::vector<QWidget*>> lists = travo::FocusBarLists(frame);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], (std::vector<QWidget*>{bars[0], bars[1]}));
  ASSERT_FALSE(lists[1].empty());
  EXPECT_EQ(lists[1][0], frame.Rebar());

  edits[0]->setFocus();
  ASSERT_EQ(frame.focusWidget(), edits[0]);
  Run(travo::cmd::kBarNextFocus);
  QWidget* focus = frame.focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(focus == frame.Rebar() || frame.Rebar()->isAncestorOf(focus));
  // Back again: the disabled bar is skipped.
  Run(travo::cmd::kBarPrevFocus);
  EXPECT_EQ(frame.focusWidget(), edits[0]);
  shell->ExitInstance();
}

// ---- The server properties page.

class NamedDevice : public CDeviceGeneric {};

TEST(ServerPropertiesPage, ShowsTheTargetNameOrNothing) {
  CServerPropertiesPage1 empty;
  EXPECT_EQ(empty.DialogId(), 245);
  EXPECT_EQ(empty.Caption(), QStringLiteral("Device Name"));
  EXPECT_TRUE(empty.OnSetActive());
  EXPECT_EQ(empty.Edit().text(), QString());
  EXPECT_EQ(empty.Edit().objectName(), QStringLiteral("1149"));

  NamedDevice device;
  device.SetTargetName("");
  ASSERT_FALSE(device.GetTargetName().empty());
  CServerPropertiesPage1 page;
  page.m_pDevice = &device;
  EXPECT_TRUE(page.OnSetActive());
  EXPECT_EQ(page.Edit().GetText(), device.GetTargetName());
}

TEST(ServerPropertiesPage, TheSheetAppliesTheNameAfterOkOnly) {
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts(prompts);
  NamedDevice device;
  device.SetTargetName("");
  const std::string before = device.GetTargetName();
  auto answer = [](const char* text, int button) {
    QTimer::singleShot(0, [text, button] {
      auto* sheet = qobject_cast<CPropertySheet*>(QApplication::activeModalWidget());
      ASSERT_NE(sheet, nullptr);
      EXPECT_EQ(sheet->windowTitle(), QString::fromUtf8(travo::kServerPropertiesCaption));
      auto* page = dynamic_cast<CServerPropertiesPage1*>(sheet->GetPage(0));
      ASSERT_NE(page, nullptr);
      page->Edit().Type(text);
      sheet->PressButton(button);
    });
  };

  answer("Device42", CPropertySheet::kIdCancel);
  EXPECT_EQ(travo::ShowServerPropertiesSheet(&device, nullptr), travo::IDCANCEL);
  EXPECT_EQ(device.GetTargetName(), before);

  answer("Device42", CPropertySheet::kIdOk);
  EXPECT_EQ(travo::ShowServerPropertiesSheet(&device, nullptr), travo::IDOK);
  EXPECT_EQ(device.GetTargetName(), "Device42");
  EXPECT_TRUE(prompts.Requests().empty());

  EXPECT_EQ(travo::ShowServerPropertiesSheet(nullptr, nullptr), travo::IDCANCEL);
}

}  // namespace
