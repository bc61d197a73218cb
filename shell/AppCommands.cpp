#include "AppCommands.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <fstream>

#include "FileUtils.h"
#include "Format.h"
#include "GenericDialogs.h"
#include "GlobalProtocol.h"
#include "KestrelonKeyboard.h"
#include "MainFrame.h"
#include "Network.h"
#include "Paths.h"
#include "PromptHost.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "UserGuide.h"
#include "bars/DynamicBar.h"

namespace travo {

namespace {

AppCommandDesktop WithDefaults(AppCommandDesktop desktop, ShellApp& shell) {
  if (!desktop.openPath)
    desktop.openPath = [](const std::string& path, const std::string& folder) {
      return ShellOpenFile(path, folder) > 32;
    };
  if (!desktop.openAddress)
    desktop.openAddress = [](const std::string& address) {
      return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
  if (!desktop.showText)
    desktop.showText = [&shell](const std::string& title, const std::string& text) {
      CGenericTextDialog dialog(shell.GetMainFrame());
      dialog.m_title = title;
      dialog.m_text = text;
      ScopedMessageBoxCount modal;
      dialog.exec();
    };
  return desktop;
}

// The focus target inside a bar: its first child that takes the focus by
// Tab, else the bar itself.
QWidget* FocusTarget(QWidget* bar) {
  for (QWidget* child : bar->findChildren<QWidget*>())
    if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && child->isVisibleTo(bar)) return child;
  return bar;
}

// The keypad's power line: only while the wheel keyboard is in use and its
// port open.
CKestrelonKeyboard* RunningKeyboard(ShellApp& shell) {
  CKestrelonKeyboard* keyboard = shell.GetWheelKeyboard();
  return shell.App().m_bKeyboard && keyboard && keyboard->IsOpen() ? keyboard : nullptr;
}

}  // namespace

std::optional<std::pair<int, int>> FindFocusBar(const std::vector<std::vector<bool>>& usable,
                                                std::optional<std::pair<int, int>> focused, bool forward) {
  const int lists = static_cast<int>(usable.size());
  if (lists == 0) return std::nullopt;
  auto size = [&usable](int list) { return static_cast<int>(usable[static_cast<size_t>(list)].size()); };
  int list = 0;
  int position = forward ? 0 : size(0) - 1;
  if (focused && focused->first >= 0 && focused->first < lists) {
    list = focused->first;
    position = focused->second + (forward ? 1 : -1);
  }
  for (int searched = 0; searched < 2; ++searched) {
    for (int i = position; i >= 0 && i < size(list); i += forward ? 1 : -1)
      if (usable[static_cast<size_t>(list)][static_cast<size_t>(i)]) return std::make_pair(list, i);
    list = (list + 1) % lists;
    position = forward ? 0 : size(list) - 1;
  }
  return std::nullopt;
}

std::vector<std::vector<QWidget*>> FocusBarLists(CMainFrame& frame) {
  std::vector<QWidget*> own;
  for (QWidget* bar :
       {static_cast<QWidget*>(frame.Rebar()), static_cast<QWidget*>(frame.GraphToolBar()),
        static_cast<QWidget*>(frame.BrowseTreeBar()), static_cast<QWidget*>(frame.ApplicationLaunchpad())})
    if (bar) own.push_back(bar);
  for (int i = 0; i < 3; ++i)
    if (QDockWidget* bar = frame.ApplicationXmlBar(i)) own.push_back(bar);
  std::vector<QWidget*> devices;
  for (cdxCDynamicBarTemplateLess* bar : frame.findChildren<cdxCDynamicBarTemplateLess*>())
    if (std::find(own.begin(), own.end(), bar) == own.end()) devices.push_back(bar);
  return {devices, own};
}

bool MoveBarFocus(CMainFrame& frame, bool forward) {
  const std::vector<std::vector<QWidget*>> lists = FocusBarLists(frame);
  // The focus of the active window, else the frame's own focus child.
  QWidget* focus = QApplication::focusWidget();
  if (!focus) focus = frame.focusWidget();
  std::optional<std::pair<int, int>> focused;
  std::vector<std::vector<bool>> usable(lists.size());
  for (size_t l = 0; l < lists.size(); ++l) {
    for (size_t i = 0; i < lists[l].size(); ++i) {
      QWidget* bar = lists[l][i];
      usable[l].push_back(bar->isEnabled() && bar->isVisible());
      if (!focused && focus && (bar == focus || bar->isAncestorOf(focus)))
        focused = std::make_pair(static_cast<int>(l), static_cast<int>(i));
    }
  }
  const std::optional<std::pair<int, int>> next = FindFocusBar(usable, focused, forward);
  if (!next) return false;
  FocusTarget(lists[static_cast<size_t>(next->first)][static_cast<size_t>(next->second)])
      ->setFocus(Qt::ShortcutFocusReason);
  return true;
}

std::string IpAddressMessage(const std::vector<NetworkInterfaceRecord>& adapters) {
  std::string addresses;
  for (const NetworkInterfaceRecord& adapter : adapters)
    for (const auto& address : adapter.addresses) {
      if (!addresses.empty()) addresses += ", ";
      addresses += address.first;
    }
  if (addresses.empty()) addresses = "0.0.0.0";
  return StrFormat("Your IP-Address is: %s", addresses.c_str());
}

namespace {

// The log copy of "Show Log File": the desktop's program for it, else (no
// desktop program for text files) the program's own text window with the
// end of the log.
class LogFileOpener final : public IFileOpener {
 public:
  void Set(AppCommandDesktop desktop) { m_desktop = std::move(desktop); }
  bool OpenFile(const std::string& file, const std::string& folder) override {
    if (m_desktop.openPath && m_desktop.openPath(file, folder)) return true;
    if (!m_desktop.showText) return false;
    m_desktop.showText("Log File", TailOfFile(file));
    return true;
  }

 private:
  // A long log is shown from its last megabyte on: the newest lines are the
  // ones looked for.
  static std::string TailOfFile(const std::string& file) {
    constexpr std::streamoff kMaxShown = 1 << 20;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::string();
    const std::streamoff size = in.tellg();
    const std::streamoff start = size > kMaxShown ? size - kMaxShown : 0;
    in.seekg(start);
    std::string text(static_cast<size_t>(size - start), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
  }

  AppCommandDesktop m_desktop;
};

LogFileOpener& TheLogFileOpener() {
  static LogFileOpener opener;
  return opener;
}

}  // namespace

void InstallAppCommands(ShellApp& shell, AppCommandDesktop given) {
  CommandTable& commands = shell.Commands();
  CTrevanorApp& app = shell.App();
  const AppCommandDesktop desktop = WithDefaults(std::move(given), shell);
  TheLogFileOpener().Set(desktop);
  app.m_Folders.SetFileOpener(&TheLogFileOpener());

  // ---- The selected device.
  commands.Register(
      travo::cmd::kDeviceActivate, [&app] { app.OnActivate(); },
      [&app](CommandState& state) { state.enabled = app.IsActivationCommandEnabled(travo::cmd::kDeviceActivate); });
  commands.Register(
      travo::cmd::kDeviceDeactivate, [&app] { app.OnDeactivate(); },
      [&app](CommandState& state) { state.enabled = app.IsActivationCommandEnabled(travo::cmd::kDeviceDeactivate); });
  commands.Register(travo::cmd::kAddApplication, [&app] { app.OnAddApplication(); });
  commands.Register(travo::cmd::kDeleteApplication, [&app] { app.OnDeleteApplication(); });
  commands.Register(travo::cmd::kRenameApplication, [&app] { app.OnRenameApplication(); });
  commands.Register(travo::cmd::kServerProperties, [&app] { app.OnDeviceServerProperties(); });

  // ---- Keyboard focus through the bars.
  commands.Register(travo::cmd::kBarNextFocus, [&shell] {
    if (CMainFrame* frame = shell.GetMainFrame()) MoveBarFocus(*frame, true);
  });
  commands.Register(travo::cmd::kBarPrevFocus, [&shell] {
    if (CMainFrame* frame = shell.GetMainFrame()) MoveBarFocus(*frame, false);
  });

  // ---- Windows and desktop.
  commands.Register(travo::cmd::kMessageHistory,
                    [&app, desktop] { desktop.showText("Message History", app.FormatMessageHistory()); });
  // A help entry that opens nothing says why: a missing guide, no address,
  // or a desktop program that could not be started.
  commands.Register(travo::cmd::kUserGuide, [&app, desktop] {
    const std::string why = OpenUserGuide(desktop.openPath);
    if (!why.empty()) app.AppMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
  });
  commands.Register(travo::cmd::kWebSite, [&app, desktop] {
    const std::string address = app.GetSettingString("Options", kWebSiteKey, "");
    if (address.empty()) {
      app.AppMessageBox("No web-site address is configured (setting \"" + std::string(kWebSiteKey) +
                            "\" in the section \"Options\").",
                        MB_OK | MB_ICONINFORMATION);
      return;
    }
    if (!desktop.openAddress(address))
      app.AppMessageBox("No web browser could be started for\n" + address, MB_OK | MB_ICONEXCLAMATION);
  });
  commands.Register(travo::cmd::kOnScreenKeyboard, [&app] { app.ShowOnScreenKeyboard(); });
  commands.Register(travo::cmd::kShowIpAddress, [&app] {
    size_t needed = 0;
    std::vector<NetworkInterfaceRecord> adapters;
    if (GetNetworkInterfaceList(nullptr, 0, needed) == kInsufficientBuffer && needed > 0) {
      adapters.resize(needed);
      if (GetNetworkInterfaceList(adapters.data(), adapters.size(), needed) != 0) adapters.clear();
      adapters.resize(std::min(adapters.size(), needed));
    }
    app.AppMessageBox(IpAddressMessage(adapters), MB_OK | MB_ICONINFORMATION);
  });

  // ---- Log and debug entries.
  commands.Register(travo::cmd::kShowLogFile, [&app] { app.m_Folders.OnShowLogFile(); });
  commands.Register(travo::cmd::kCopyLogFileToDesktop, [&app] { app.m_Folders.OnCopyLogFileToDesktop(); });
  commands.Register(
      travo::cmd::kLogScripting, [] { g_GlobalProtocol.SetScripting(!g_GlobalProtocol.GetScripting()); },
      [](CommandState& state) { state.checked = g_GlobalProtocol.GetScripting(); });
  commands.Register(
      travo::cmd::kGenerateDebugFiles, [&app] { app.ToggleGenerateDebugFiles(); },
      [&app](CommandState& state) { state.checked = app.GetGenerateDebugFiles(); });
  commands.Register(travo::cmd::kDumpDocViewState, [] {});
  commands.Register(travo::cmd::kDumpVariables, [] {});
  commands.Register(
      travo::cmd::kInstrumentPower,
      [&shell] {
        if (CKestrelonKeyboard* keyboard = RunningKeyboard(shell)) keyboard->SetStrobe(!keyboard->GetStrobe());
      },
      [&shell](CommandState& state) { state.enabled = RunningKeyboard(shell) != nullptr; });
  commands.Register(travo::cmd::kConfidentialHelp, [&app, desktop] {
    // Opened from the program folder only; nothing is fetched from
    // elsewhere first.
    const std::string folder = ProgramFolder();
    if (FileExists(folder + kConfidentialHelpFile))
      desktop.openPath(folder + kConfidentialHelpFile, folder);
    else
      app.AppMessageBox("Confidential helpfile not found.", MB_OK | MB_ICONWARNING);
  });

  // ---- The gallery's history and document entries.
  commands.Register(travo::cmd::kHistoryOpen, [&app] { app.OnOpenFromFolder(true); });
  commands.Register(travo::cmd::kDocumentOpen, [&app] { app.OnOpenFromFolder(false); });
  commands.Register(travo::cmd::kHistoryExplore, [&app, desktop] {
    app.SetDeviceStateChanged();
    desktop.openPath(WithSlash(app.m_Folders.HistoryPath()), std::string());
  });
  commands.Register(travo::cmd::kDocumentExplore, [&app, desktop] {
    app.SetDeviceStateChanged();
    desktop.openPath(WithSlash(app.m_Folders.DocPath()), std::string());
  });
  commands.Register(travo::cmd::kHistoryRemoveAll, [&app] { app.OnRemoveAllHistoryFiles(); });

  // Texts of the rows the frame's menus do not name.
  const struct {
    unsigned id;
    const char* text;
  } texts[] = {
      {travo::cmd::kDeviceActivate, "Activate"},
      {travo::cmd::kDeviceDeactivate, "Deactivate"},
      {travo::cmd::kBarNextFocus, "BarNextFocus"},
      {travo::cmd::kBarPrevFocus, "BarPrevFocus"},
      {travo::cmd::kUserGuide, "&User Guide (PDF)"},
      {travo::cmd::kMessageHistory, "&Message History"},
      {travo::cmd::kWebSite, "Kestrelon Works &WebSite"},
      {travo::cmd::kAddApplication, "Add Application"},
      {travo::cmd::kDeleteApplication, "Delete Application"},
      {travo::cmd::kRenameApplication, "Rename Application"},
      {travo::cmd::kServerProperties, "Device Server Properties"},
      {travo::cmd::kShowLogFile, "Show Log File"},
      {travo::cmd::kCopyLogFileToDesktop, "Copy Log File to Desktop"},
      {travo::cmd::kLogScripting, "Log Scripting"},
      {travo::cmd::kGenerateDebugFiles, "Generate PMD Debug Data"},
      {travo::cmd::kShowIpAddress, "Show IP Address"},
      {travo::cmd::kOnScreenKeyboard, "Show Onscreen Keyboard"},
      {travo::cmd::kHistoryOpen, "Open"},
      {travo::cmd::kDocumentOpen, "Open"},
      {travo::cmd::kHistoryExplore, "Explore"},
      {travo::cmd::kDocumentExplore, "Explore"},
      {travo::cmd::kHistoryRemoveAll, "Remove All"},
      {travo::cmd::kConfidentialHelp, "Confidential Help"},
      {travo::cmd::kDumpDocViewState, "Dump Doc/View State"},
      {travo::cmd::kDumpVariables, "Dump Variables"},
      {travo::cmd::kInstrumentPower, "Instrument Power On"},
  };
  for (const auto& row : texts)
    if (commands.GetText(row.id).empty()) commands.SetText(row.id, row.text);
}

}  // namespace travo
