// The main frame: its bars, the bar states, the tick, device events, remote
// commands, device arrivals, tray, standby and close.
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <thread>

#include "CommandIds.h"
#include "Format.h"
#include "MainDlgBar.h"
#include "RemoteDispatcher.h"
#include "ShellTestSupport.h"
#include "StatusBar.h"
#include "bars/SizingControlBarG.h"
#include "services/AppCounters.h"
#include "services/GuiDispatcher.h"

namespace shelltest {
namespace {

QStringList ButtonTexts(QToolBar* bar) {
  QStringList texts;
  for (QAction* action : bar->actions()) texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
  return texts;
}

using MainFrameTest = ShellTest;

TEST_F(MainFrameTest, OpensWithItsBarsAndServesTheApplication) {
  CMainFrame& f = MakeFrame();
  EXPECT_EQ(app->GetFrame(), &f);
  EXPECT_EQ(ButtonTexts(f.IconToolBar()),
            (QStringList{"Open", "Savequick", "Appl.", "Browser", "Options", "|", "Report", "Excel", "Matlab", "|",
                         "Updates", "Wizard", "Remote"}));
  ASSERT_NE(f.MainDlgBar(), nullptr);
  EXPECT_EQ(f.MainDlgBar()->StatusEdit()->objectName(), QStringLiteral("1013"));
  EXPECT_FALSE(f.MainDlgBar()->MakerButton()->icon().isNull());
  EXPECT_FALSE(f.IsBandShown(f.StandardToolBar()));
  EXPECT_FALSE(f.IsBandShown(f.SmallToolBar()));
  EXPECT_TRUE(f.IsBandShown(f.IconToolBar()));
  EXPECT_EQ(f.BrowseTreeBar()->windowTitle(), QStringLiteral("My Bar"));
  EXPECT_EQ(f.ApplicationLaunchpad()->windowTitle(), QStringLiteral("Application Launchpad"));
  EXPECT_TRUE(f.ApplicationLaunchpad()->isFloating());
  EXPECT_EQ(static_cast<CSizingControlBar*>(f.ApplicationLaunchpad())->GetDlgCtrlID(), 59424);
  EXPECT_EQ(static_cast<CSizingControlBar*>(f.BrowseTreeBar())->GetDlgCtrlID(), 59425);
  // Default bar states: browse tree hidden, the others shown.
  EXPECT_TRUE(f.BrowseTreeBar()->isHidden());
  EXPECT_FALSE(f.ApplicationLaunchpad()->isHidden());
  EXPECT_FALSE(f.Rebar()->isHidden());
  EXPECT_FALSE(f.GraphToolBar()->isHidden());
  EXPECT_EQ(f.GraphToolBar()->actions().size(), 13);

  // A status message from the application lands in the status bar and,
  // through the GUI dispatcher and event 16, in edit 1013.
  app->SetStatusMessage("Measuring");
  EXPECT_EQ(f.TravoStatusBar()->StatusText(), QStringLiteral("Measuring"));
  ASSERT_TRUE(WaitUntil([&] { return f.MainDlgBar()->StatusEdit()->text() == QStringLiteral("Measuring"); }));
  app->SetStatusMessage("Attention", 1);
  EXPECT_EQ(f.MainDlgBar()->StatusEdit()->text(), QStringLiteral("Attention"));

  f.resize(1100, 720);
  SaveScreenshot(f, "main-window");
}

// A message never widens the main window: a text longer than the status
// bar shows its beginning, elided, and the whole of it in the tooltip; the
// window keeps its width, within its screen.
TEST_F(MainFrameTest, ALongStatusTextLeavesTheWindowsWidth) {
  CMainFrame& f = MakeFrame();
  const int screenWidth = f.screen()->availableGeometry().width();
  f.resize(std::min(screenWidth, 1024), 700);
  QCoreApplication::processEvents();
  const int width = f.width();
  std::string text = "History copy /home/user/Documents/My Trevanor Files/History/";
  while (text.size() < 600) text += "a-long-folder-name/";
  text += "PMD_PDL_Loss.tvb not saved: cannot write it: the disk is full (No space left on device)";
  app->SetStatusMessage(text);
  ASSERT_TRUE(WaitUntil([&] { return f.MainDlgBar()->StatusEdit()->text() == QString::fromStdString(text); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.width(), width);
  EXPECT_LE(f.width(), screenWidth);
  EXPECT_LE(f.minimumSizeHint().width(), screenWidth);
  CTravoStatusBar* bar = f.TravoStatusBar();
  EXPECT_EQ(bar->StatusText(), QString::fromStdString(text));
  auto* pane = static_cast<QLabel*>(bar->Pane(0));
  EXPECT_TRUE(pane->text().startsWith(QStringLiteral("History copy"))) << pane->text().toStdString();
  EXPECT_LT(pane->fontMetrics().horizontalAdvance(pane->text()), pane->width() + 1);
  EXPECT_EQ(pane->toolTip(), QString::fromStdString(text));
  // A short text shows whole, without a tooltip.
  app->SetStatusMessage("Ready");
  EXPECT_EQ(pane->text(), QStringLiteral("Ready"));
  EXPECT_TRUE(pane->toolTip().isEmpty());
}

TEST_F(MainFrameTest, ViewerModeHasTheShortIconBarAndNoDialogBar) {
  app->m_bModeViewer = 1;
  CMainFrame& f = MakeFrame();
  EXPECT_EQ(ButtonTexts(f.IconToolBar()), (QStringList{"Open", "Browser", "|", "Report", "Excel", "|", "Updates"}));
  EXPECT_EQ(f.MainDlgBar(), nullptr);
  f.SetStatusText("Prominent", true);
  f.OnDeviceEvent(16, 0);
  EXPECT_EQ(f.TravoStatusBar()->StatusText(), QStringLiteral("Prominent"));
}

TEST_F(MainFrameTest, EmbeddedStartsWithAllFourBarsOff) {
  for (const char* key : {"BrowseToolbar", "AppToolbar", "BigToolbar", "GraphToolbar"})
    app->WriteSettingInt("BarState", key, 1);
  app->m_bEmbedded = 1;
  CMainFrame& f = MakeFrame();
  for (const char* key : {"BrowseToolbar", "AppToolbar", "BigToolbar", "GraphToolbar"})
    EXPECT_EQ(app->GetSettingInt("BarState", key, -1), 0) << key;
  EXPECT_TRUE(f.BrowseTreeBar()->isHidden());
  EXPECT_TRUE(f.ApplicationLaunchpad()->isHidden());
  EXPECT_TRUE(f.Rebar()->isHidden());
  EXPECT_TRUE(f.GraphToolBar()->isHidden());
}

TEST_F(MainFrameTest, ToolBarToggledTwiceIsBackWithItsKey) {
  CMainFrame& f = MakeFrame();
  for (auto [command, key, bar] :
       {std::tuple{32817u, "BigToolbar", f.Rebar()}, std::tuple{32818u, "GraphToolbar", f.GraphToolBar()}}) {
    ASSERT_FALSE(bar->isHidden());
    EXPECT_TRUE(commands.Query(command).checked);
    ASSERT_TRUE(commands.Execute(command));
    EXPECT_TRUE(bar->isHidden()) << key;
    EXPECT_EQ(app->GetSettingInt("BarState", key, -1), 0);
    EXPECT_FALSE(commands.Query(command).checked);
    ASSERT_TRUE(commands.Execute(command));
    EXPECT_FALSE(bar->isHidden()) << key;
    EXPECT_EQ(app->GetSettingInt("BarState", key, -1), 1);
  }
  // The dock toggles and their show and hide commands.
  commands.Execute(travo::cmd::kViewBrowserBar);
  EXPECT_FALSE(f.BrowseTreeBar()->isHidden());
  commands.Execute(travo::cmd::kHideBrowser);
  EXPECT_TRUE(f.BrowseTreeBar()->isHidden());
  commands.Execute(travo::cmd::kHideApplicationBar);
  EXPECT_TRUE(f.ApplicationLaunchpad()->isHidden());
  EXPECT_FALSE(commands.Query(travo::cmd::kViewApplicationBar).checked);
  commands.Execute(travo::cmd::kViewApplicationBar);
  EXPECT_FALSE(f.ApplicationLaunchpad()->isHidden());
}

// The Post Process bar follows the window in front while the user wants it;
// closed with its close button, it stays closed whichever window comes in
// front, until asked for again.
TEST_F(MainFrameTest, AClosedPostProcessBarStaysClosed) {
  CMainFrame& f = MakeFrame();
  // A bar that works on any document.
  auto* bar = new CSizingControlBarG;
  ASSERT_TRUE(bar->CreateBar("Post Process", &f, 0xE990));
  f.addDockWidget(Qt::RightDockWidgetArea, bar);
  f.SetApplicationBar(travo::IAppFrame::kPostProcessBar, bar, {});
  f.ShowApplicationBar(travo::IAppFrame::kPostProcessBar, true);
  ASSERT_TRUE(WaitUntil([&] { return bar->isVisible() && bar->titleBarWidget() == bar->TitleStrip(); }));
  // Another window in front: still shown.
  f.OnBarDeviceEvent(travo::IAppFrame::kPostProcessBar, 8, 0);
  EXPECT_TRUE(bar->isVisible());

  QWidget* strip = bar->TitleStrip();
  const travo::PixelRect button = bar->StripLayout().close;
  const QPoint close((button.left + button.right - 1) / 2, (button.top + button.bottom - 1) / 2);
  QTest::mouseClick(strip, Qt::LeftButton, {}, close);
  ASSERT_FALSE(bar->isVisible());
  for (uint32_t event : {8u, 2048u}) {
    f.OnBarDeviceEvent(travo::IAppFrame::kPostProcessBar, event, 0);
    EXPECT_FALSE(bar->isVisible()) << "event " << event;
  }
  f.ShowApplicationBar(travo::IAppFrame::kPostProcessBar, true);
  EXPECT_TRUE(bar->isVisible());
}

TEST_F(MainFrameTest, CloseWritesTheWindowStateAndEndsTheTimer) {
  CMainFrame& f = MakeFrame();
  bool closed = false;
  QObject::connect(&f, &CMainFrame::Closed, [&] { closed = true; });
  int galleries = 0;
  hooks.saveGalleryList = [&] { ++galleries; };
  commands.Execute(travo::cmd::kViewBrowserBar);  // browse tree shown
  f.SetFullScreen();
  EXPECT_TRUE(f.IsFullScreen());
  EXPECT_TRUE(commands.Query(travo::cmd::kFullScreen).checked);
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(closed);
  EXPECT_EQ(galleries, 1);
  EXPECT_EQ(app->GetSettingInt("MainFrame", "FullScreen", -1), 1);
  EXPECT_EQ(app->GetSettingInt("MainFrame", "Maximized", -1), 0);
  EXPECT_EQ(app->GetSettingInt("BarState", "BrowseToolbar", -1), 1);
  EXPECT_EQ(app->GetSettingInt("BarState", "AppToolbar", -1), 1);
  EXPECT_FALSE(f.IsFullScreen());
  EXPECT_FALSE(f.TickTimer().isActive());
}

TEST_F(MainFrameTest, TickRunsEveryTenMilliseconds) {
  RecordingDevice* device = AddDevice("a");
  CMainFrame& f = MakeFrame();
  EXPECT_EQ(f.TickTimer().interval(), 10);
  EXPECT_TRUE(f.TickTimer().isActive());
  EXPECT_TRUE(WaitUntil([&] { return device->periodic >= 3; }));
}

TEST_F(MainFrameTest, TickWaitsForTheLockOnlyNotForMessageBoxes) {
  RecordingDevice* device = AddDevice("a");
  CMainFrame& f = MakeFrame();
  f.TickTimer().stop();
  f.OnTick();
  EXPECT_EQ(device->periodic, 1);
  app->RaiseTickLock();
  f.OnTick();
  EXPECT_EQ(device->periodic, 1);
  app->LowerTickLock();
  // A box or file dialog opened outside a tick keeps the devices going.
  travo::AppCounters().RaiseMessageBoxCount();
  f.OnTick();
  EXPECT_EQ(device->periodic, 2);
  travo::AppCounters().LowerMessageBoxCount();
  f.OnTick();
  EXPECT_EQ(device->periodic, 3);
  EXPECT_EQ(app->GetTickLock(), 0);
}

TEST_F(MainFrameTest, ADevicePumpingEventsGetsNoNestedTick) {
  RecordingDevice* device = AddDevice("a");
  CMainFrame& f = MakeFrame();
  int depth = 0, deepest = 0;
  device->onPeriodic = [&] {
    ++depth;
    deepest = std::max(deepest, depth);
    // A timer message delivered inside the tick, and the loop pumped.
    f.OnTick();
    app->ProcessMessages();
    --depth;
  };
  f.TickTimer().stop();
  f.TickTimer().start(1);
  ASSERT_TRUE(WaitUntil([&] { return device->periodic >= 3; }));
  EXPECT_EQ(deepest, 1);
}

TEST_F(MainFrameTest, KioskModeShowsTheSplashAfterStillTicks) {
  CMainFrame& f = MakeFrame();
  f.TickTimer().stop();
  std::vector<int> splashes;
  int tick = 0;
  hooks.showSplash = [&](int fade, int hold) {
    EXPECT_EQ(fade, 0);
    EXPECT_EQ(hold, 3000);
    splashes.push_back(tick);
  };
  app->m_bKioskMode = 1;
  for (tick = 1; tick <= 3503; ++tick) f.OnTick();
  EXPECT_EQ(splashes, (std::vector<int>{2501, 3002, 3503}));
  // Held ticks do not count.
  app->RaiseTickLock();
  for (int i = 0; i < 600; ++i) f.OnTick();
  app->LowerTickLock();
  EXPECT_EQ(splashes.size(), 3u);
  // A mouse move over the frame starts the count again.
  EXPECT_GT(f.IdleTicks(), 0);
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.MdiArea()->viewport(), &move);
  EXPECT_EQ(f.IdleTicks(), 0);
  app->m_bKioskMode = 0;
  for (int i = 0; i < 3000; ++i) f.OnTick();
  EXPECT_EQ(f.IdleTicks(), 0);
}

TEST_F(MainFrameTest, DeviceEventsFanOutInOrder) {
  AddDevice("first");
  AddDevice("second");
  CMainFrame& f = MakeFrame();
  auto sink = [](const char* name) {
    return [name](CObject* source, uint32_t event, std::intptr_t argument) {
      Journal().push_back(travo::StrFormat("%s %d %u %d", name, source ? 1 : 0, event, static_cast<int>(argument)));
    };
  };
  f.SetBarEventSink(CMainFrame::FrameBar::BrowseTree, sink("tree"));
  f.SetBarEventSink(CMainFrame::FrameBar::ApplicationBar, sink("appbar"));
  EXPECT_FALSE(f.HasApplicationBar(1));
  f.SetApplicationBar(2, new QDockWidget(QStringLiteral("Bar 2")), sink("xml2"));
  f.SetApplicationBar(1, new QDockWidget(QStringLiteral("Bar 1")), sink("xml1"));
  EXPECT_TRUE(f.HasApplicationBar(1));
  f.SetStatusText("Ready", false);
  Journal().clear();
  f.OnFrameDeviceEvent(16, 7);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"tree 0 16 0", "appbar 0 16 0", "notify first 0 16 7",
                                                 "notify second 0 16 7", "xml1 0 16 7", "xml2 0 16 7"}));
  EXPECT_EQ(f.MainDlgBar()->StatusEdit()->text(), QStringLiteral("Ready"));
  // Another event leaves edit 1013 alone.
  f.SetStatusText("Later", false);
  f.OnDeviceEvent(2, 0);
  EXPECT_EQ(f.MainDlgBar()->StatusEdit()->text(), QStringLiteral("Ready"));
  // The application's bar messages reach the XML bars alone.
  Journal().clear();
  f.OnBarDeviceEvent(1, 8, 3);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"xml1 0 8 3"}));
  app->ShowApplicationXMLBar(2, false);
  EXPECT_TRUE(f.findChild<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly) != nullptr);
}

TEST_F(MainFrameTest, RemoteCommandsRunAlsoWhileABoxIsUp) {
  CMainFrame& f = MakeFrame();
  f.TickTimer().stop();
  int runs = 0;
  hooks.onRemoteCommand = [&] { ++runs; };
  f.PostRemoteCommandMessage();
  ASSERT_TRUE(WaitUntil([&] { return runs == 1; }));
  travo::AppCounters().RaiseMessageBoxCount();
  f.PostRemoteCommandMessage();
  EXPECT_TRUE(WaitUntil([&] { return runs == 2; }));
  f.RunRemoteCommands();
  EXPECT_EQ(runs, 3);
  travo::AppCounters().LowerMessageBoxCount();
}

TEST_F(MainFrameTest, QueuedRemoteCommandsRunThroughTheFrame) {
  CMainFrame& f = MakeFrame();
  f.TickTimer().stop();
  // A client waiting in a box's message loop (the remote client pointed at
  // this program) gets its answer while the box is up.
  travo::AppCounters().RaiseMessageBoxCount();
  std::shared_ptr<CRemoteCommand> command;
  std::thread server([&] { command = app->RemoteDispatcher().QueueRemoteCommand("Nobody|Hello"); });
  server.join();
  ASSERT_TRUE(WaitUntil([&] { return command->IsDone(); }));
  EXPECT_EQ(command->Status(), 100);
  EXPECT_EQ(app->RemoteDispatcher().GetRemoteCommandCount(), 0u);
  travo::AppCounters().LowerMessageBoxCount();
}

TEST_F(MainFrameTest, DeviceArrivalScansOnlyWhenNothingIsActive) {
  std::vector<unsigned> scans;
  hooks.scanInstruments = [&](unsigned flags) {
    scans.push_back(flags);
    return 0;
  };
  RecordingDevice* device = AddDevice("a");
  CMainFrame& f = MakeFrame();
  f.OnDeviceChange();
  EXPECT_TRUE(scans.empty());
  device->active = false;
  app->m_bServiceDialogOpen = 1;
  f.OnDeviceChange();
  EXPECT_TRUE(scans.empty());
  app->m_bServiceDialogOpen = 0;
  f.OnDeviceChange();
  EXPECT_EQ(scans, std::vector<unsigned>{0});
}

TEST_F(MainFrameTest, MinimizeToTrayAndBack) {
  CMainFrame& f = MakeFrame();
  commands.Execute(travo::cmd::kMinimizeToTray);
  ASSERT_TRUE(WaitUntil([&] { return Tray().shown; }));
  EXPECT_TRUE(f.isHidden());
  EXPECT_FALSE(f.IsTrayPending());
  Tray().Click();
  EXPECT_FALSE(f.isHidden());
  EXPECT_TRUE(f.isMaximized());
  EXPECT_FALSE(Tray().shown);
  EXPECT_EQ(Tray().operations.front(), travo::ITrayIcon::kAdd);
}

TEST_F(MainFrameTest, StandbyIsRefusedWhilePreventStandbyHolds) {
  app->m_bPreventStandby = 1;
  CMainFrame& f = MakeFrame();
  EXPECT_TRUE(Standby().held);
  app->m_bPreventStandby = 0;
  f.OnDeviceEvent(4096, 0);
  EXPECT_FALSE(Standby().held);
  app->m_bPreventStandby = 1;
  f.OnDeviceEvent(4096, 0);
  EXPECT_TRUE(Standby().held);
  frame.reset();
  EXPECT_FALSE(Standby().held);
}

}  // namespace
}  // namespace shelltest
