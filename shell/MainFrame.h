// CMainFrame: Travo's main window. An MDI frame (QMainWindow around a
// QMdiArea) with the rebar "BigToolbar" (standard, icon and small tool bars
// and the main dialog bar), the graph tool bar, the browse tree bar, the
// application bar, the six-pane status bar, the tray icon and full screen.
//
// It is the application's window (travo::IAppFrame) and owns the GUI-thread
// dispatcher, both installed by Create(). Its 10 ms timer drives the
// application's tick, its device-event handler (kDeviceEventMessage) fans
// events out to the bars, and its remote-command handler runs the
// commands that server threads queued. Commands go through the command
// table; start-up steps and bars of other parts through the hook table.
//
// GUI thread only, except PostRemoteCommandMessage.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "AppFrame.h"
#include "CommandIds.h"

class CTrevanorApp;
class CTravoStatusBar;
class CMainDlgBar;
class QDockWidget;
class QMdiArea;
class QToolBar;

namespace travo {
class CommandTable;
class QtGuiDispatcher;
class IGuiDispatcher;
struct Desktop;
struct ShellHooks;
}  // namespace travo

class CMainFrame : public QMainWindow, public travo::IAppFrame {
  Q_OBJECT

 public:
  // A bar's handler of a device event: (source, event, argument).
  using DeviceEventSink = std::function<void(CObject* source, uint32_t event, std::intptr_t argument)>;
  enum class FrameBar { BrowseTree, ApplicationBar };

  // Where a floating box opens beside the document window `document`
  // (global coordinates) within `screen`: to its right, else to its left,
  // else at the screen's right edge, top-aligned with the document, always
  // whole inside the screen.
  static QPoint PlaceBesideWindow(const QRect& document, const QSize& box, const QRect& screen);
  // Open windows listed in the Window menu itself.
  static constexpr int kWindowListLength = 9;
  // The kiosk rule: the splash after this many still ticks, then again
  // every 501.
  static constexpr int kKioskIdleTicks = 2500;
  static constexpr int kKioskRestartTicks = 2000;

  CMainFrame(CTrevanorApp& app, travo::CommandTable& commands, travo::ShellHooks& hooks, travo::Desktop& desktop,
             QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Builds the bars, status bar and docks, installs the frame and the GUI
  // dispatcher on the application and starts the tick timer. False when a
  // bar could not be made.
  bool Create();

  // ---- travo::IAppFrame.
  void SetStatusText(const std::string& text, bool prominent) override;
  void SetStatusProgress(double percent) override;
  void ProcessPaintMessages() override;
  bool HasApplicationBar(int index) override;
  void ShowApplicationBar(int index, bool shown) override;
  bool IsApplicationBarVisible(int index) override;
  // The bar's dialog takes it when it is a travo::IDocumentBar.
  bool OfferDocumentToBar(int index, CObject* document) override;
  void OnBarDeviceEvent(int index, uint32_t event, std::intptr_t argument) override;
  void OnFrameDeviceEvent(uint32_t event, std::intptr_t argument) override;
  void UpdateAllViews(CObject* source, uint32_t event, std::intptr_t argument) override;

  // ---- Timer.
  // One tick (the timer calls it every 10 ms): skipped while the tick lock
  // is raised or a message box is up; with the kiosk mode, counts still
  // ticks toward the splash.
  void OnTick();
  QTimer& TickTimer() { return m_tickTimer; }
  int IdleTicks() const { return m_idleTicks; }

  // ---- Device events (kDeviceEventMessage): browse tree, application bar, every device's bars
  // in registry order, XML bars 1 and 2; event 16 copies the status text
  // into edit 1013.
  void OnDeviceEvent(uint32_t event, std::intptr_t argument);

  // ---- Remote commands. Any thread: asks the GUI thread to run them. GUI
  // thread: runs the queued commands, also while a box is up (a client
  // waiting in a box's message loop may be waiting for exactly these
  // answers).
  void PostRemoteCommandMessage();
  void OnRemoteCommandMessage();
  // Runs them now (ProcessRemoteCommandMessages).
  void RunRemoteCommands();

  // ---- Device arrival or removal: the USB scan, unless a service dialog
  // runs or a device is active.
  void OnDeviceChange();

  // ---- Full screen, tray, splash, standby.
  void SetFullScreen();
  void RestoreFromFullScreen();
  bool IsFullScreen() const { return m_fullScreen; }
  // 0 add, 1 modify, 2 delete; the tray's result.
  bool SetTrayIcon(int operation);
  // Minimises; the window then goes to the tray.
  void MinimizeToTray();
  bool IsTrayPending() const { return m_trayPending; }
  // The frame's own minimised mark (start-up with "minimize").
  void SetMinimizedMark(bool minimized) { m_minimizedMark = minimized; }
  // The close of a stop signal: as a user's close, but no document asks to
  // be saved (their recovery copies are written before) and nothing can
  // cancel it.
  void CloseWithoutQuestions();
  bool GetMinimizedMark() const { return m_minimizedMark; }
  void ShowSplash(int fadeMs, int holdMs);
  // Takes or releases the standby refusal as PreventStandby says.
  void UpdateStandbyRefusal();

  // ---- Commands.
  // Runs the command later, from the GUI thread's event loop.
  void PostCommand(unsigned id) override;
  // The action that runs command `id` in menus and accelerators (made on
  // first use; text and shortcut from the command table).
  QAction* CommandAction(unsigned id);
  // Brings the enabled and checked states of every command action and tool
  // button up to date.
  void UpdateCommandUi();

  // ---- Bars of other parts.
  void SetBarEventSink(FrameBar bar, DeviceEventSink sink);
  // Application bar 0 (post-process), 1 or 2 (XML bars): the dock, which the
  // frame then owns, and its event handler.
  void SetApplicationBar(int index, QDockWidget* bar, DeviceEventSink sink);

  // ---- Parts, for the application and tests.
  QDockWidget* BrowseTreeBar() const { return m_browseTree; }
  QDockWidget* ApplicationLaunchpad() const { return m_applicationBar; }
  // Application bar 0, 1 or 2 (SetApplicationBar); null when there is none.
  QDockWidget* ApplicationXmlBar(int index) const;
  QToolBar* Rebar() const { return m_rebar; }
  QToolBar* StandardToolBar() const { return m_standardToolBar; }
  QToolBar* IconToolBar() const { return m_iconToolBar; }
  QToolBar* SmallToolBar() const { return m_smallToolBar; }
  QToolBar* GraphToolBar() const { return m_graphToolBar; }
  CTravoStatusBar* TravoStatusBar() const { return m_statusBar; }
  CMainDlgBar* MainDlgBar() const { return m_mainDlgBar; }
  QMdiArea* MdiArea() const { return m_mdi; }
  const std::string& GetStatusText() const { return m_strStatusText; }
  bool IsBandShown(QToolBar* band) const;

 signals:
  // The frame's close was accepted and the frame destroyed: the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool CreateToolBars();
  void CreateMenus();
  // The Window menu's list of open plot windows, rebuilt whenever the menu
  // opens: "&1 <title>" ... "&9 <title>" in the order they were opened, the
  // active one checked, and "More Windows..." past nine.
  void FillWindowList(QMenu& menu);
  void ChooseFromMoreWindows();
  // Opens the floating Post Process box where it was left, else beside the
  // active document window.
  void PlacePostProcessBox(QDockWidget& dock);
  // Whether application bar `index` works on the active window's document
  // (a bar that takes no documents works on any).
  bool BarTakesActiveDocument(int index) const;
  void CreateDockBars();
  // The side the browse tree docks at owns its two corners, the top and
  // bottom docks the other side's.
  void GiveCornersToBrowseTreeSide();
  void ApplyBarStates();
  void RegisterFrameCommands();
  // A true-colour tool bar of `ids` (0 a separator) from bitmap strips.
  QToolBar* MakeStripToolBar(const QString& name, const std::vector<unsigned>& ids, unsigned normal, unsigned disabled,
                             int buttonSize);
  // Its buttons run their commands through the table.
  void WireToolBar(QToolBar* bar);
  void ToggleBand(QToolBar* band, const char* key);
  void SetBandShown(QToolBar* band, bool shown);
  void ToggleDock(QDockWidget* dock);
  void OnTrayClicked();
  void GoToTray();
  void Destroy();

  CTrevanorApp& m_app;
  travo::CommandTable& m_commands;
  travo::ShellHooks& m_hooks;
  travo::Desktop& m_desktop;
  std::unique_ptr<travo::QtGuiDispatcher> m_dispatcher;
  travo::IGuiDispatcher* m_previousDispatcher = nullptr;
  bool m_created = false;
  bool m_destroyed = false;
  bool m_closingWithoutQuestions = false;
  // Set while a close stops the runs and asks its questions: a second close
  // meanwhile (the stop lets events through) waits for the first.
  bool m_closing = false;

  // Bars.
  QDockWidget* m_browseTree = nullptr;
  QDockWidget* m_applicationBar = nullptr;
  CMainDlgBar* m_mainDlgBar = nullptr;
  QToolBar* m_rebar = nullptr;
  QToolBar* m_iconToolBar = nullptr;
  QToolBar* m_smallToolBar = nullptr;
  QToolBar* m_standardToolBar = nullptr;
  QToolBar* m_graphToolBar = nullptr;
  CTravoStatusBar* m_statusBar = nullptr;
  QMdiArea* m_mdi = nullptr;
  // The rebar's bands: hiding a tool bar inside it hides its action.
  std::map<QToolBar*, QAction*> m_bands;

  std::string m_strStatusText;
  QTimer m_tickTimer;
  QTimer m_uiTimer;
  int m_idleTicks = 0;
  bool m_trayPending = false;
  bool m_fullScreen = false;
  bool m_zoomedBeforeFullScreen = false;
  bool m_minimizedMark = false;
  QPointer<QWidget> m_lastForeground;
  QPointer<QWidget> m_lastFocus;

  DeviceEventSink m_browseTreeSink;
  DeviceEventSink m_applicationBarSink;
  struct ApplicationBar {
    QPointer<QDockWidget> dock;
    DeviceEventSink sink;
  };
  ApplicationBar m_xmlBars[3];
  // The user asked for the Post Process bar: it shows while the document in
  // front is one it works on.
  bool m_bPostProcessWanted = false;

  // Command actions: menus and accelerators, and the tool-bar buttons.
  std::map<unsigned, QAction*> m_commandActions;
  std::vector<QToolBar*> m_toolBars;
  // Posted work dies with this object.
  QObject m_postContext;
};
