#include "MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "ApplicationBar.h"
#include "BrowseTreeBar.h"
#include "ChildFrame.h"
#include "CommandIds.h"
#include "CommandTable.h"
#include "Desktop.h"
#include "DeviceGeneric.h"
#include "DocumentBar.h"
#include "MainDlgBar.h"
#include "PromptHost.h"
#include "QtGuiDispatcher.h"
#include "RemoteDispatcher.h"
#include "ShellHooks.h"
#include "StatusBar.h"
#include "TrevanorApp.h"
#include "bars/DynamicBar.h"
#include "bars/SizingControlBarG.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "toolbars/IconToolbar.h"
#include "toolbars/TrueColorToolBar.h"

namespace cmd = travo::cmd;

namespace {

// A plot window's place before the area shrank around it, and the place it
// was given then (user-visible geometry is compared with it to tell a
// window the user moved since).
constexpr const char* kWantedProperty = "travoWantedGeometry";
constexpr const char* kShrunkToProperty = "travoShrunkGeometry";

// Menu texts of the commands in the frame's menus that have none yet.
struct MenuEntry {
  unsigned id;  // 0: separator
  const char* text;
};

const MenuEntry kFileMenu[] = {
    {cmd::kFileOpen, "&Open...\tCtrl+O"},
    {cmd::kFileSave, "&Save\tCtrl+S"},
    {cmd::kFileSaveAs, "Save &As..."},
    {cmd::kFileExport, "&Export\tCtrl+E"},
    {cmd::kFileSaveQuick, "Save &Quick"},
    {cmd::kClearMeasurement, "Clear &Measurement"},
    {cmd::kImportSeries, "&Import Series"},
    {0, nullptr},
    {cmd::kReportGenerator, "&Report Generator\tF9"},
    {0, nullptr},
    {cmd::kAppExit, "E&xit"},
};
const MenuEntry kViewMenu[] = {
    {cmd::kViewToolBar, "&Tool Bar"},
    {cmd::kViewGraphBar, "&Graph Bar"},
    {cmd::kViewBrowserBar, "&Browser Bar"},
    {cmd::kViewApplicationBar, "&Application Bar"},
    {0, nullptr},
    {cmd::kFullScreen, "Full Screen Mode\tALT+F10"},
    {cmd::kMinimizeToTray, "Minimize to Tray"},
    {0, nullptr},
    {cmd::kMessageHistory, "&Message History"},
};
const MenuEntry kToolsMenu[] = {
    {cmd::kOptions, "&Options"},
    {cmd::kScanForInstruments, "&Scan For Instruments"},
    {cmd::kConfigurationWizard, "Configuration &Wizard"},
    {cmd::kCheckForUpdates, "&Check for Updates"},
    {0, nullptr},
    {cmd::kDeviceActivate, "Activate"},
    {cmd::kDeviceDeactivate, "Deactivate"},
    {cmd::kServerProperties, "Device Server Properties"},
    {0, nullptr},
    {cmd::kAddApplication, "Add Application"},
    {cmd::kRenameApplication, "Rename Application"},
    {cmd::kDeleteApplication, "Delete Application"},
    {0, nullptr},
    {cmd::kRemoteConnection, "Establish Network Remote Connection"},
    {cmd::kShowIpAddress, "Show IP Address"},
    {cmd::kTroubleshooting, "&Troubleshooting"},
};
const MenuEntry kWindowMenu[] = {{cmd::kWindowCascade, "&Cascade"}, {cmd::kWindowTile, "&Tile"}};
const MenuEntry kHelpMenu[] = {{cmd::kUserGuide, "&User Guide (PDF)"},
                               {cmd::kWebSite, "Kestrelon Works &WebSite"},
                               {0, nullptr},
                               {cmd::kAppAbout, "&About Trevanor ..."}};

// Tool tips of the graph tool bar's commands.
const char* GraphTip(unsigned id) {
  switch (id) {
    case cmd::kGraphMoveToGallery:
      return "Move to Gallery";
    case cmd::kGraphCalculatePER:
      return "Calculate PER";
    case cmd::kGraphShowGallery:
      return "Show Gallery Data";
    case cmd::kGraphDotsOrLines:
      return "Dots or Lines";
    case cmd::kGraphShowMarker:
      return "Show Marker";
    case cmd::kGraphStoreMarker:
      return "Store Marker";
    case cmd::kGraphClearMarker:
      return "Clear Marker";
    case cmd::kGraphZoom:
      return "Zoom";
    case cmd::kExportExcel:
      return "Export to Excel";
    case cmd::kExportMatlab:
      return "Export to MATLAB";
  }
  return "";
}

QIcon ResourceIcon(int id) { return QIcon(QStringLiteral(":/icons/%1").arg(id)); }

}  // namespace

CMainFrame::CMainFrame(CTrevanorApp& app, travo::CommandTable& commands, travo::ShellHooks& hooks,
                       travo::Desktop& desktop, QWidget* parent)
    : QMainWindow(parent), m_app(app), m_commands(commands), m_hooks(hooks), m_desktop(desktop) {
  setObjectName(QStringLiteral("MainFrame"));
  setWindowTitle(QStringLiteral("Trevanor"));
  setWindowIcon(ResourceIcon(128));
  connect(&m_tickTimer, &QTimer::timeout, this, &CMainFrame::OnTick);
  connect(&m_uiTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUi);
}

CMainFrame::~CMainFrame() {
  Destroy();
  if (m_created) {
    m_app.RemoteDispatcher().SetWakeUp(nullptr);
    if (m_app.GetFrame() == this) m_app.SetFrame(nullptr);
    if (&travo::GuiDispatcher() == m_dispatcher.get()) travo::SetGuiDispatcher(m_previousDispatcher);
  }
  qApp->removeEventFilter(this);
  if (m_desktop.tray) m_desktop.tray->SetClickedCallback(nullptr);
  if (m_desktop.standby) m_desktop.standby->Release();
}

// ---- Creation.

bool CMainFrame::Create() {
  if (m_created) return true;
  m_mdi = new QMdiArea(this);
  m_mdi->setObjectName(QStringLiteral("MdiArea"));
  m_mdi->setViewMode(QMdiArea::SubWindowView);
  m_mdi->setBackground(QColor(128, 128, 128));
  setCentralWidget(m_mdi);
  // The area shrinks as bars open around it: its windows follow.
  m_mdi->viewport()->installEventFilter(this);

  RegisterFrameCommands();
  if (!CreateToolBars()) return false;
  CreateMenus();

  m_statusBar = new CTravoStatusBar(
      m_commands, [this] { return m_app.m_bDebug != 0; }, this);
  setStatusBar(m_statusBar);

  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
  CreateDockBars();
  if (m_hooks.createFrameBars) m_hooks.createFrameBars(*this);
  ApplyBarStates();

  // Every registered instrument and application makes its bars with the
  // frame, kind by kind.
  for (const char* kind : {"CDevicePolarimeter", "CDevicePolControllerGeneric", "CDeviceTLS", "CAlgorithmBase"}) {
    const int count =
        m_app.GetDeviceCountOfClass(kind, std::string_view(kind) == "CDevicePolarimeter" ? "Polarimeter" : nullptr);
    for (int i = 0; i < count; ++i)
      if (CDeviceGeneric* device =
              m_app.GetDeviceOfClass(kind, i, std::string_view(kind) == "CDevicePolarimeter" ? "Polarimeter" : nullptr))
        device->CreateBars(nullptr);
  }

  setAcceptDrops(true);
  qApp->installEventFilter(this);
  if (m_desktop.tray) m_desktop.tray->SetClickedCallback([this] { OnTrayClicked(); });
  UpdateStandbyRefusal();

  m_dispatcher = std::make_unique<travo::QtGuiDispatcher>();
  m_previousDispatcher = &travo::GuiDispatcher();
  travo::SetGuiDispatcher(m_dispatcher.get());
  m_app.SetFrame(this);
  // Commands the servers queue wake this frame, which holds them back while
  // a message box is up.
  m_app.RemoteDispatcher().SetWakeUp([this] { PostRemoteCommandMessage(); });
  m_created = true;

  m_tickTimer.setTimerType(Qt::PreciseTimer);
  m_tickTimer.start(static_cast<int>(m_app.GetTimerInterval()));
  m_uiTimer.start(250);
  UpdateCommandUi();
  return true;
}

void CMainFrame::WireToolBar(QToolBar* bar) {
  connect(bar, &QToolBar::actionTriggered, this, [this](QAction* action) {
    const unsigned id = action->data().toUInt();
    if (id == 0) return;
    m_commands.Execute(id);
    UpdateCommandUi();
  });
  m_toolBars.push_back(bar);
}

QToolBar* CMainFrame::MakeStripToolBar(const QString& name, const std::vector<unsigned>& ids, unsigned normal,
                                       unsigned disabled, int buttonSize) {
  auto* bar = new CTrueColorToolBar(this);
  bar->setObjectName(name);
  bar->setWindowTitle(name);
  bar->SetButtons(ids);
  if (!bar->LoadTrueColorToolBar(buttonSize, normal, disabled ? normal : 0, disabled)) {
    delete bar;
    return nullptr;
  }
  for (unsigned id : ids) {
    if (id == 0) continue;
    QAction* action = bar->CommandAction(id);
    if (!action) continue;
    std::string tip = GraphTip(id);
    if (tip.empty()) tip = travo::CommandTable::MenuLabel(m_commands.GetText(id));
    action->setText(QString::fromStdString(tip).remove(QLatin1Char('&')));
    action->setToolTip(action->text());
  }
  WireToolBar(bar);
  return bar;
}

bool CMainFrame::CreateToolBars() {
  // The standard and small tool bars are bands of the rebar, kept hidden.
  m_standardToolBar = MakeStripToolBar(QStringLiteral("StandardToolbar"),
                                       {cmd::kFileNew, cmd::kFileOpen, cmd::kFileSave, 0, cmd::kAppAbout}, 128, 0, 16);
  m_smallToolBar =
      MakeStripToolBar(QStringLiteral("SmallToolbar"),
                       {cmd::kFileOpen, cmd::kFileSaveQuick, cmd::kReportGenerator, cmd::kOptions}, 217, 219, 16);
  if (!m_standardToolBar || !m_smallToolBar) return false;

  auto* iconToolBar = new CIconToolbar(this);
  m_iconToolBar = iconToolBar;
  m_iconToolBar->setObjectName(QStringLiteral("IconToolbar"));
  m_iconToolBar->setWindowTitle(QStringLiteral("Icon Toolbar"));
  iconToolBar->SetIconSize(32, 32);
  const bool viewer = m_app.m_bModeViewer != 0;
  struct Button {
    const char* text;
    unsigned id;
    int icon;
    bool notInViewer;
  };
  const Button buttons[] = {
      {"Open", cmd::kFileOpen, 391, false},           {"Savequick", cmd::kFileSaveQuick, 294, true},
      {"Appl.", cmd::kViewApplicationBar, 288, true}, {"Browser", cmd::kViewBrowserBar, 280, false},
      {"Options", cmd::kOptions, 279, true},          {nullptr, 0, 0, false},
      {"Report", cmd::kReportGenerator, 393, false},  {"Excel", cmd::kExportExcel, 277, false},
      {"Matlab", cmd::kExportMatlab, 281, true},      {nullptr, 0, 0, false},
      {"Updates", cmd::kCheckForUpdates, 290, false}, {"Wizard", cmd::kConfigurationWizard, 286, true},
      {"Remote", cmd::kRemoteConnection, 427, true},
  };
  for (const Button& button : buttons) {
    if (!button.text)
      iconToolBar->AddSeparator();
    else if (!button.notInViewer || !viewer)
      iconToolBar->AddButton(button.text, button.id, static_cast<unsigned>(button.icon));
  }
  iconToolBar->RebuildImages();
  WireToolBar(m_iconToolBar);

  if (!viewer) m_mainDlgBar = new CMainDlgBar(m_commands, this);

  // The rebar: one band per tool bar and the dialog bar.
  m_rebar = new QToolBar(QStringLiteral("BigToolbar"), this);
  m_rebar->setObjectName(QStringLiteral("BigToolbar"));
  m_rebar->setMovable(false);
  m_rebar->setFloatable(false);
  m_rebar->setAllowedAreas(Qt::TopToolBarArea);
  for (QToolBar* band : {m_standardToolBar, m_iconToolBar, m_smallToolBar}) {
    band->setMovable(false);
    band->setFloatable(false);
    m_bands[band] = m_rebar->addWidget(band);
  }
  if (m_mainDlgBar) m_rebar->addWidget(m_mainDlgBar);
  addToolBar(Qt::TopToolBarArea, m_rebar);
  SetBandShown(m_standardToolBar, false);
  SetBandShown(m_smallToolBar, false);

  m_graphToolBar =
      MakeStripToolBar(QStringLiteral("GraphToolbar"),
                       {cmd::kGraphMoveToGallery, 0, cmd::kGraphCalculatePER, cmd::kGraphShowGallery,
                        cmd::kGraphDotsOrLines, cmd::kGraphShowMarker, cmd::kGraphStoreMarker, cmd::kGraphClearMarker,
                        0, cmd::kGraphZoom, 0, cmd::kExportExcel, cmd::kExportMatlab},
                       220, 221, 24);
  if (!m_graphToolBar) return false;
  m_graphToolBar->setOrientation(Qt::Vertical);
  addToolBar(Qt::LeftToolBarArea, m_graphToolBar);
  return true;
}

void CMainFrame::CreateMenus() {
  auto fill = [this](const QString& title, const MenuEntry* entries, size_t count) -> QMenu* {
    QMenu* menu = menuBar()->addMenu(title);
    for (size_t i = 0; i < count; ++i) {
      if (entries[i].id == 0) {
        menu->addSeparator();
        continue;
      }
      if (m_commands.GetText(entries[i].id).empty()) m_commands.SetText(entries[i].id, entries[i].text);
      menu->addAction(CommandAction(entries[i].id));
    }
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
    return menu;
  };
  fill(QStringLiteral("&File"), kFileMenu, std::size(kFileMenu));
  fill(QStringLiteral("&View"), kViewMenu, std::size(kViewMenu));
  fill(QStringLiteral("&Tools"), kToolsMenu, std::size(kToolsMenu));
  QMenu* windows = fill(QStringLiteral("&Window"), kWindowMenu, std::size(kWindowMenu));
  windows->setObjectName(QStringLiteral("WindowMenu"));
  connect(windows, &QMenu::aboutToShow, this, [this, windows] { FillWindowList(*windows); });
  fill(QStringLiteral("&Help"), kHelpMenu, std::size(kHelpMenu));
}

void CMainFrame::FillWindowList(QMenu& menu) {
  constexpr const char* kListEntry = "travoWindowListEntry";
  for (QAction* action : menu.actions())
    if (action->property(kListEntry).toBool()) {
      menu.removeAction(action);
      action->deleteLater();
    }
  const QList<QMdiSubWindow*> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
  if (windows.isEmpty()) return;
  auto add = [&](QAction* action) {
    action->setProperty(kListEntry, true);
    menu.addAction(action);
  };
  add(new QAction(&menu));
  menu.actions().back()->setSeparator(true);
  QMdiSubWindow* active = m_mdi->activeSubWindow();
  for (int i = 0; i < windows.size() && i < kWindowListLength; ++i) {
    QPointer<QMdiSubWindow> window = windows[i];
    QString title = window->windowTitle();
    // A title's own ampersands are shown, not taken as the entry's key.
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(title), &menu);
    action->setCheckable(true);
    action->setChecked(window == active);
    connect(action, &QAction::triggered, this, [this, window] {
      if (window) m_mdi->setActiveSubWindow(window);
    });
    add(action);
  }
  if (windows.size() > kWindowListLength) {
    auto* more = new QAction(QStringLiteral("&More Windows..."), &menu);
    connect(more, &QAction::triggered, this, &CMainFrame::ChooseFromMoreWindows);
    add(more);
  }
}

void CMainFrame::ChooseFromMoreWindows() {
  const QList<QMdiSubWindow*> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
  travo::ListChoiceRequest request;
  request.prompt = "Select Window";
  request.singleSelection = true;
  for (QMdiSubWindow* window : windows) {
    request.items.push_back(window->windowTitle().toStdString());
    if (window == m_mdi->activeSubWindow()) request.selection = static_cast<int>(request.items.size()) - 1;
  }
  // The list is a copy: windows may close while the chooser is open.
  const std::vector<QPointer<QMdiSubWindow>> kept(windows.begin(), windows.end());
  if (travo::PromptHost().ChooseFromList(request) != travo::IDOK) return;
  const int row = request.selection;
  if (row >= 0 && row < static_cast<int>(kept.size()) && kept[static_cast<size_t>(row)])
    m_mdi->setActiveSubWindow(kept[static_cast<size_t>(row)]);
}

void CMainFrame::CreateDockBars() {
  // The application bar floats centred on the screen and docks nowhere.
  auto* applicationBar = new CApplicationBar(m_app, m_commands, this);
  m_applicationBar = applicationBar;
  applicationBar->CreateBarWithSize("Application Launchpad", this, QSize(500, 200), static_cast<int>(m_app.NextBarId()),
                                    CSizingControlBar::kWsVisible);
  m_applicationBar->setAllowedAreas(Qt::NoDockWidgetArea);
  addDockWidget(Qt::TopDockWidgetArea, m_applicationBar);
  m_applicationBar->setFloating(true);
  m_applicationBar->resize(500, 200);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize size = screen->size();
    m_applicationBar->move(size.width() / 2 - 250, size.height() / 2 - 100);
  }

  // The browse tree docks at the left or right.
  auto* browseTree = new CBrowseTreeBar(m_app, this);
  m_browseTree = browseTree;
  browseTree->CreateBarWithSize("My Bar", this, QSize(200, 100), static_cast<int>(m_app.NextBarId()),
                                CSizingControlBar::kWsVisible);
  m_browseTree->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  m_browseTree->widget()->setMinimumSize(200, 100);
  addDockWidget(Qt::LeftDockWidgetArea, m_browseTree);
  GiveCornersToBrowseTreeSide();
  connect(m_browseTree, &QDockWidget::dockLocationChanged, this, [this] { GiveCornersToBrowseTreeSide(); });

  applicationBar->CreateContents();
  browseTree->CreateContents();
  // The bar opens wide enough for the group names on this font; longer
  // device names scroll rather than make the bar wider than this from the start.
  constexpr int kBrowseTreeWidthMax = 360;
  const int treeWidth = std::clamp(browseTree->LabelsWidth(), 200, kBrowseTreeWidthMax);
  m_browseTree->widget()->setMinimumWidth(treeWidth);
  SetBarEventSink(FrameBar::ApplicationBar, [applicationBar](CObject* source, uint32_t event, std::intptr_t argument) {
    applicationBar->OnDeviceEvent(source, event, argument);
  });
  SetBarEventSink(FrameBar::BrowseTree, [browseTree](CObject* source, uint32_t event, std::intptr_t argument) {
    browseTree->OnDeviceEvent(source, event, argument);
  });
}

void CMainFrame::GiveCornersToBrowseTreeSide() {
  // The browse tree's side runs the frame's full height: a bar opening at
  // the top or the bottom (each instrument's bar has a height of its own)
  // never moves the tree under the user's pointer between two clicks. The
  // other side's corners belong to the top and bottom: the bars there keep
  // that width when a bar docks at that side (the Post Process bar), so
  // their controls stay whole.
  const bool treeRight = m_browseTree && dockWidgetArea(m_browseTree) == Qt::RightDockWidgetArea;
  setCorner(Qt::TopLeftCorner, treeRight ? Qt::TopDockWidgetArea : Qt::LeftDockWidgetArea);
  setCorner(Qt::BottomLeftCorner, treeRight ? Qt::BottomDockWidgetArea : Qt::LeftDockWidgetArea);
  setCorner(Qt::TopRightCorner, treeRight ? Qt::RightDockWidgetArea : Qt::TopDockWidgetArea);
  setCorner(Qt::BottomRightCorner, treeRight ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea);
}

void CMainFrame::ApplyBarStates() {
  if (m_app.m_bEmbedded) {
    for (const char* key : {"BrowseToolbar", "AppToolbar", "BigToolbar", "GraphToolbar"})
      m_app.WriteSettingInt("BarState", key, 0);
  }
  m_browseTree->setVisible(m_app.GetSettingInt("BarState", "BrowseToolbar", 0) != 0);
  m_applicationBar->setVisible(m_app.GetSettingInt("BarState", "AppToolbar", 1) != 0);
  m_rebar->setVisible(m_app.GetSettingInt("BarState", "BigToolbar", 1) != 0);
  m_graphToolBar->setVisible(m_app.GetSettingInt("BarState", "GraphToolbar", 1) != 0);
}

// ---- Commands.

void CMainFrame::RegisterFrameCommands() {
  auto visible = [](QWidget* widget) { return widget && !widget->isHidden(); };
  m_commands.Register(
      travo::cmd::kViewBrowserBar, [this] { ToggleDock(m_browseTree); },
      [this, visible](travo::CommandState& s) { s.checked = visible(m_browseTree); });
  m_commands.Register(
      travo::cmd::kViewApplicationBar, [this] { ToggleDock(m_applicationBar); },
      [this, visible](travo::CommandState& s) { s.checked = visible(m_applicationBar); });
  m_commands.Register(travo::cmd::kShowBrowser, [this] { m_browseTree->show(); });
  m_commands.Register(travo::cmd::kHideBrowser, [this] { m_browseTree->hide(); });
  m_commands.Register(travo::cmd::kShowApplicationBar, [this] { m_applicationBar->show(); });
  m_commands.Register(travo::cmd::kHideApplicationBar, [this] { m_applicationBar->hide(); });
  m_commands.Register(
      travo::cmd::kViewToolBar, [this] { ToggleBand(m_rebar, "BigToolbar"); },
      [this, visible](travo::CommandState& s) { s.checked = visible(m_rebar); });
  m_commands.Register(
      travo::cmd::kViewGraphBar, [this] { ToggleBand(m_graphToolBar, "GraphToolbar"); },
      [this, visible](travo::CommandState& s) { s.checked = visible(m_graphToolBar); });
  m_commands.Register(travo::cmd::kMinimizeToTray, [this] {
    RestoreFromFullScreen();
    MinimizeToTray();
  });
  m_commands.Register(
      travo::cmd::kFullScreen,
      [this] {
        if (m_fullScreen)
          RestoreFromFullScreen();
        else
          SetFullScreen();
      },
      [this](travo::CommandState& s) { s.checked = m_fullScreen; });
  m_commands.Register(travo::cmd::kAppExit, [this] { close(); });
  m_commands.Register(travo::cmd::kWindowCascade, [this] { m_mdi->cascadeSubWindows(); });
  m_commands.Register(travo::cmd::kWindowTile, [this] { m_mdi->tileSubWindows(); });
}

void CMainFrame::ToggleBand(QToolBar* bar, const char* key) {
  // The stored state is written first; the bar follows it.
  m_app.WriteSettingInt("BarState", key, bar->isHidden() ? 1 : 0);
  bar->setVisible(m_app.GetSettingInt("BarState", key, 1) != 0);
}

void CMainFrame::ToggleDock(QDockWidget* dock) { dock->setVisible(dock->isHidden()); }

void CMainFrame::SetBandShown(QToolBar* band, bool shown) {
  auto it = m_bands.find(band);
  if (it != m_bands.end()) it->second->setVisible(shown);
}

bool CMainFrame::IsBandShown(QToolBar* band) const {
  auto it = m_bands.find(band);
  return it != m_bands.end() && it->second->isVisible();
}

QAction* CMainFrame::CommandAction(unsigned id) {
  auto it = m_commandActions.find(id);
  if (it != m_commandActions.end()) return it->second;
  const std::string text = m_commands.GetText(id);
  auto* action = new QAction(QString::fromStdString(travo::CommandTable::MenuLabel(text)), this);
  action->setData(id);
  action->setObjectName(QString::number(id));
  const std::string accelerator = travo::CommandTable::Accelerator(text);
  if (!accelerator.empty()) action->setShortcut(QKeySequence(QString::fromStdString(accelerator)));
  connect(action, &QAction::triggered, this, [this, id] {
    m_commands.Execute(id);
    UpdateCommandUi();
  });
  addAction(action);
  m_commandActions[id] = action;
  return action;
}

void CMainFrame::UpdateCommandUi() {
  auto apply = [this](QAction* action, unsigned id) {
    const travo::CommandState state = m_commands.Query(id);
    action->setEnabled(state.enabled);
    if (state.checked) action->setCheckable(true);
    if (action->isCheckable()) action->setChecked(state.checked);
  };
  for (auto& [id, action] : m_commandActions) apply(action, id);
  for (QToolBar* bar : m_toolBars)
    for (QAction* action : bar->actions())
      if (const unsigned id = action->data().toUInt(); id != 0) apply(action, id);
  // The device and application bars follow their objects' state through
  // their own command-UI handlers.
  cdxCDynamicBar::IdleUpdateBars(this, nullptr, false);
}

void CMainFrame::PostCommand(unsigned id) {
  QMetaObject::invokeMethod(
      &m_postContext, [this, id] { m_commands.Execute(id); }, Qt::QueuedConnection);
}

// ---- IAppFrame.

void CMainFrame::SetStatusText(const std::string& text, bool prominent) {
  m_strStatusText = text;
  if (prominent && m_mainDlgBar) m_mainDlgBar->SetStatusText(QString::fromStdString(text));
  if (m_statusBar) m_statusBar->SetStatusText(QString::fromStdString(text));
}

void CMainFrame::SetStatusProgress(double percent) {
  if (m_statusBar) m_statusBar->SetProgress(percent);
}

void CMainFrame::ProcessPaintMessages() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

bool CMainFrame::HasApplicationBar(int index) { return index >= 0 && index < 3 && !m_xmlBars[index].dock.isNull(); }

QPoint CMainFrame::PlaceBesideWindow(const QRect& document, const QSize& box, const QRect& screen) {
  constexpr int kGap = 8;
  int x = document.right() + 1 + kGap;
  if (x + box.width() > screen.right() + 1) {
    x = document.left() - kGap - box.width();
    if (x < screen.left()) x = screen.right() + 1 - box.width();
  }
  int y = document.top();
  x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - box.width()));
  y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - box.height()));
  return {x, y};
}

bool CMainFrame::BarTakesActiveDocument(int index) const {
  auto* host = qobject_cast<cdxCDynamicBar*>(m_xmlBars[index].dock.data());
  auto* bar = host ? dynamic_cast<travo::IDocumentBar*>(host->GetDialog()) : nullptr;
  return !bar || bar->TakesActiveDocument();
}

void CMainFrame::ShowApplicationBar(int index, bool shown) {
  if (!HasApplicationBar(index)) return;
  QDockWidget* dock = m_xmlBars[index].dock;
  if (index == travo::IAppFrame::kPostProcessBar) {
    // The settings of a swept PMD result say nothing about another
    // document: the bar waits until such a result is in front.
    m_bPostProcessWanted = shown;
    shown = shown && BarTakesActiveDocument(index);
  }
  if (index == travo::IAppFrame::kPostProcessBar && dock->isFloating()) {
    if (shown && !dock->isVisible()) PlacePostProcessBox(*dock);
    if (!shown && dock->isVisible()) {
      // Where the user left it is where it opens next time.
      m_app.WriteSettingInt("BarState", "PostProcessLeft", dock->x());
      m_app.WriteSettingInt("BarState", "PostProcessTop", dock->y());
    }
  }
  dock->setVisible(shown);
}

void CMainFrame::PlacePostProcessBox(QDockWidget& dock) {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QSize box = dock.size().expandedTo(dock.minimumSizeHint());
  const int left = m_app.GetSettingInt("BarState", "PostProcessLeft", INT_MIN);
  const int top = m_app.GetSettingInt("BarState", "PostProcessTop", INT_MIN);
  QPoint at;
  if (left != INT_MIN && top != INT_MIN) {
    // A remembered place, kept inside the screen (which may have changed).
    at = QPoint(std::clamp(left, available.left(), std::max(available.left(), available.right() + 1 - box.width())),
                std::clamp(top, available.top(), std::max(available.top(), available.bottom() + 1 - box.height())));
  } else {
    // Beside the document it belongs to (the active window), never over it.
    QRect document = frameGeometry();
    if (QMdiSubWindow* active = m_mdi ? m_mdi->activeSubWindow() : nullptr)
      document = QRect(active->mapToGlobal(QPoint(0, 0)), active->size());
    at = PlaceBesideWindow(document, box, available);
  }
  dock.move(at);
}

bool CMainFrame::IsApplicationBarVisible(int index) {
  return HasApplicationBar(index) && m_xmlBars[index].dock->isVisible();
}

bool CMainFrame::OfferDocumentToBar(int index, CObject* document) {
  if (!HasApplicationBar(index)) return false;
  auto* host = qobject_cast<cdxCDynamicBar*>(m_xmlBars[index].dock.data());
  auto* bar = host ? dynamic_cast<travo::IDocumentBar*>(host->GetDialog()) : nullptr;
  return bar && bar->SetDocument(document);
}

void CMainFrame::OnBarDeviceEvent(int index, uint32_t event, std::intptr_t argument) {
  if (!HasApplicationBar(index)) return;
  if (m_xmlBars[index].sink) m_xmlBars[index].sink(nullptr, event, argument);
  // Another window in front, or the documents changed: the Post Process bar
  // the user opened shows only over a document it works on.
  if (index == travo::IAppFrame::kPostProcessBar && m_bPostProcessWanted) {
    QDockWidget* dock = m_xmlBars[index].dock;
    const bool takes = BarTakesActiveDocument(index);
    if (takes != dock->isVisible()) {
      if (takes && dock->isFloating()) PlacePostProcessBox(*dock);
      dock->setVisible(takes);
    }
  }
}

void CMainFrame::OnFrameDeviceEvent(uint32_t event, std::intptr_t argument) {
  if (travo::FrameDeviceEventsHeld()) {
    QTimer::singleShot(5, this, [this, event, argument] { OnFrameDeviceEvent(event, argument); });
    return;
  }
  OnDeviceEvent(event, argument);
}

void CMainFrame::UpdateAllViews(CObject* source, uint32_t event, std::intptr_t argument) {
  if (m_hooks.updateAllViews) m_hooks.updateAllViews(source, event, argument);
}

void CMainFrame::SetBarEventSink(FrameBar bar, DeviceEventSink sink) {
  (bar == FrameBar::BrowseTree ? m_browseTreeSink : m_applicationBarSink) = std::move(sink);
}

QDockWidget* CMainFrame::ApplicationXmlBar(int index) const {
  return index >= 0 && index < 3 ? m_xmlBars[index].dock.data() : nullptr;
}

void CMainFrame::SetApplicationBar(int index, QDockWidget* bar, DeviceEventSink sink) {
  if (index < 0 || index >= 3) return;
  if (bar && bar->parent() != this) bar->setParent(this);
  // The user closed the Post Process bar: it stays closed, whichever
  // window comes in front, until asked for again.
  if (auto* sizing = qobject_cast<CSizingControlBar*>(bar); sizing && index == travo::IAppFrame::kPostProcessBar)
    connect(sizing, &CSizingControlBar::closedByUser, this, [this] { m_bPostProcessWanted = false; });
  m_xmlBars[index].dock = bar;
  m_xmlBars[index].sink = std::move(sink);
}

// ---- Device events.

void CMainFrame::OnDeviceEvent(uint32_t event, std::intptr_t argument) {
  if (m_browseTreeSink) m_browseTreeSink(nullptr, event, 0);
  if (m_applicationBarSink) m_applicationBarSink(nullptr, event, 0);
  for (int i = 0; i < m_app.GetDeviceCount(); ++i)
    if (CDeviceGeneric* device = m_app.GetDeviceAt(i))
      device->NotifyBars(0, static_cast<int>(event), static_cast<int>(argument));
  for (int index : {kXmlBar1, kXmlBar2})
    if (HasApplicationBar(index) && m_xmlBars[index].sink) m_xmlBars[index].sink(nullptr, event, argument);
  if (event == travo::kDeviceEventStatusMessage && m_mainDlgBar)
    m_mainDlgBar->SetStatusText(QString::fromStdString(m_strStatusText));
  // Changed options may have turned the standby refusal on or off.
  if (event == travo::kDeviceEventOptionsChanged) UpdateStandbyRefusal();
}

// ---- Timer.

void CMainFrame::OnTick() {
  m_lastForeground = QApplication::activeWindow();
  m_lastFocus = QApplication::focusWidget();
  // A tick further up the stack, or a measurement or service dialog holding
  // the lock: no tick now. A box opened outside a tick does not stop the
  // acquisition, the logging or the devices' periodic work.
  if (m_app.GetTickLock() != 0) return;
  m_app.RaiseTickLock();
  m_app.OnPeriodicUpdate(1);
  travo::CountPeriodicPass();
  if (m_app.m_bKioskMode) {
    if (++m_idleTicks > kKioskIdleTicks) {
      ShowSplash(0, 3000);
      m_idleTicks = kKioskRestartTicks;
    }
  }
  m_app.LowerTickLock();
}

// ---- Remote commands.

void CMainFrame::PostRemoteCommandMessage() {
  if (travo::QtGuiDispatcher* dispatcher = m_dispatcher.get()) dispatcher->Post([this] { OnRemoteCommandMessage(); });
}

void CMainFrame::OnRemoteCommandMessage() { RunRemoteCommands(); }

void CMainFrame::RunRemoteCommands() {
  if (m_hooks.onRemoteCommand)
    m_hooks.onRemoteCommand();
  else
    m_app.RemoteDispatcher().OnRemoteCommand();
}

// ---- Device change.

void CMainFrame::OnDeviceChange() {
  if (m_app.m_bServiceDialogOpen.load()) return;
  for (int i = 0; i < m_app.GetDeviceCount(); ++i)
    if (CDeviceGeneric* device = m_app.GetDeviceAt(i); device && device->IsActive()) return;
  if (m_hooks.scanInstruments) m_hooks.scanInstruments(0);
}

// ---- Full screen, tray, splash, standby.

void CMainFrame::SetFullScreen() {
  if (m_fullScreen) return;
  m_zoomedBeforeFullScreen = isMaximized();
  if (m_zoomedBeforeFullScreen) showNormal();
  showFullScreen();
  m_fullScreen = true;
}

void CMainFrame::RestoreFromFullScreen() {
  if (!m_fullScreen) return;
  showNormal();
  if (QScreen* screen = this->screen()) setGeometry(screen->availableGeometry());
  if (m_zoomedBeforeFullScreen) showMaximized();
  update();
  m_fullScreen = false;
}

bool CMainFrame::SetTrayIcon(int operation) { return m_desktop.tray && m_desktop.tray->Apply(operation); }

void CMainFrame::MinimizeToTray() {
  m_trayPending = true;
  showMinimized();
  // Not every platform reports the state change.
  if (m_trayPending && isMinimized()) QMetaObject::invokeMethod(this, &CMainFrame::GoToTray, Qt::QueuedConnection);
}

void CMainFrame::GoToTray() {
  if (!m_trayPending || !isMinimized()) return;
  SetTrayIcon(travo::ITrayIcon::kAdd);
  hide();
  m_trayPending = false;
}

void CMainFrame::OnTrayClicked() {
  showMaximized();
  raise();
  activateWindow();
  SetTrayIcon(travo::ITrayIcon::kDelete);
}

void CMainFrame::ShowSplash(int fadeMs, int holdMs) {
  if (m_hooks.showSplash) m_hooks.showSplash(fadeMs, holdMs);
}

void CMainFrame::UpdateStandbyRefusal() {
  if (!m_desktop.standby) return;
  if (m_app.m_bPreventStandby)
    m_desktop.standby->Inhibit();
  else
    m_desktop.standby->Release();
}

// ---- Window events.

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    // Hidden once the minimising has finished (it shows the window last).
    if (isMinimized() && m_trayPending) QMetaObject::invokeMethod(this, &CMainFrame::GoToTray, Qt::QueuedConnection);
  } else if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible() && !isMinimized()) {
    if (m_desktop.tray && m_desktop.tray->IsShown()) SetTrayIcon(travo::ITrayIcon::kDelete);
  }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && m_mdi && watched == m_mdi->viewport()) {
    // A plot window that no longer fits (a bar opened beside the area, the
    // main window made smaller) moves and shrinks to stay whole inside; it
    // keeps the place it had, and gets it back as far as the area grows
    // again (the bar closed), unless the user moved or sized it meanwhile.
    const QSize area = m_mdi->viewport()->size();
    for (QMdiSubWindow* window : m_mdi->subWindowList()) {
      if (window->isMaximized() || window->isMinimized() || window->isHidden()) continue;
      const QVariant shrunkTo = window->property(kShrunkToProperty);
      QRect wanted = window->geometry();
      if (shrunkTo.isValid() && shrunkTo.toRect() == window->geometry())
        wanted = window->property(kWantedProperty).toRect();
      const QRect kept = CChildFrame::KeptInside(wanted, area);
      if (kept == wanted) {
        window->setProperty(kWantedProperty, QVariant());
        window->setProperty(kShrunkToProperty, QVariant());
      } else {
        window->setProperty(kWantedProperty, wanted);
        window->setProperty(kShrunkToProperty, kept);
      }
      if (kept != window->geometry()) window->setGeometry(kept);
    }
  }
  if (event->type() == QEvent::MouseMove) {
    // Any movement over the frame or a window inside it ends the kiosk idle.
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && (widget == this || isAncestorOf(widget)))
      m_idleTicks = 0;
    else if (auto* window = qobject_cast<QWindow*>(watched); window && window == windowHandle())
      m_idleTicks = 0;
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && m_hooks.openDocumentFile) m_hooks.openDocumentFile(url.toLocalFile().toStdString());
  event->acceptProposedAction();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_destroyed) {
    event->accept();
    return;
  }
  if (m_closing) {
    event->ignore();
    return;
  }
  if (m_hooks.saveGalleryList) m_hooks.saveGalleryList();
  // What the next start restores.
  m_app.WriteSettingInt("MainFrame", "Maximized", isMaximized() ? 1 : 0);
  m_app.WriteSettingInt("BarState", "AppToolbar", m_applicationBar && !m_applicationBar->isHidden() ? 1 : 0);
  m_app.WriteSettingInt("BarState", "BrowseToolbar", m_browseTree && !m_browseTree->isHidden() ? 1 : 0);
  m_app.WriteSettingInt("MainFrame", "FullScreen", m_fullScreen ? 1 : 0);
  // Every modified document and result asks to be saved while the runs go
  // on; Cancel keeps the program running as it was (an acquisition still
  // acquiring) and the tray icon, the only way back to a window in the tray.
  m_closing = true;
  bool keepRunning = !m_closingWithoutQuestions && m_hooks.saveAllModified && !m_hooks.saveAllModified();
  if (!keepRunning) {
    // Then a run going on ends, as its Stop ends it: the instruments are
    // left idle, and what the run delivered in ending is asked about too.
    m_app.StopAllRuns();
    keepRunning = !m_closingWithoutQuestions && m_hooks.saveStoppedResults && !m_hooks.saveStoppedResults();
  }
  m_closing = false;
  if (keepRunning) {
    event->ignore();
    return;
  }
  // The documents go before the exit saves the settings: no gallery entry
  // is left in the registry then.
  if (m_hooks.closeAllDocuments) m_hooks.closeAllDocuments();
  SetTrayIcon(travo::ITrayIcon::kDelete);
  event->accept();
  Destroy();
  emit Closed();
}

void CMainFrame::CloseWithoutQuestions() {
  m_closingWithoutQuestions = true;
  close();
}

void CMainFrame::Destroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  m_tickTimer.stop();
  m_uiTimer.stop();
  SetTrayIcon(travo::ITrayIcon::kDelete);
  RestoreFromFullScreen();
  if (m_applicationBar) m_applicationBar->hide();
}
