// The application's own command rows: activation of the selected device,
// keyboard focus through the bars, the message history, the selected
// entry's application commands, the log and debug entries, the manual, the
// web site, the gallery's folder commands and the internal help.
//
// InstallAppCommands registers them in the shell's command table; main.cpp
// calls it before InitInstance. What they open on the desktop goes through
// AppCommandDesktop, which tests replace. GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommandIds.h"
#include "UserGuide.h"

class CMainFrame;
class QWidget;

namespace travo {

class ShellApp;
struct NetworkInterfaceRecord;

// The internal help file, in the program folder (the user guide: UserGuide.h).
inline constexpr const char* kConfidentialHelpFile = "TravoConfidentialHelp.pdf";
// The setting that holds the maker's web address (section "Options"); while
// it is empty the command says that none is configured.
inline constexpr const char* kWebSiteKey = "WebSiteAddress";

// What the commands open; an empty entry is the desktop's own.
struct AppCommandDesktop {
  // Opens a file or folder with the desktop's program for it, started in
  // `folder`; false when nothing could be started.
  std::function<bool(const std::string& path, const std::string& folder)> openPath;
  // Opens an address in the desktop's browser.
  std::function<bool(const std::string& address)> openAddress;
  // The modal text viewer (CGenericTextDialog) with a title.
  std::function<void(const std::string& title, const std::string& text)> showText;
};

void InstallAppCommands(ShellApp& shell, AppCommandDesktop desktop = {});

// Keyboard focus through two ordered lists of bars (the device bars, then
// the frame's own). `usable[l][i]` tells whether bar i of list l may take
// the focus. From the bar after (or before) `focused` it takes the next (or
// previous) usable bar; at the end (start) of that list the search goes on
// at the start (end) of the other list, over two lists at most. Without a
// focused bar the search starts at the start (end) of the device bars.
// The bar found, as (list, index); none when no usable bar was reached.
std::optional<std::pair<int, int>> FindFocusBar(const std::vector<std::vector<bool>>& usable,
                                                std::optional<std::pair<int, int>> focused, bool forward);

// The two lists of bars of the frame: the control bars of devices and
// applications, and the frame's own bars (rebar, graph tool bar, browse
// tree, application bar, application XML bars).
std::vector<std::vector<QWidget*>> FocusBarLists(CMainFrame& frame);

// Commands 32819 and 32820 on the frame: the keyboard focus goes to the
// next (previous) bar that is enabled and shown. False when none took it.
bool MoveBarFocus(CMainFrame& frame, bool forward);

// "Your IP-Address is: %s" with every IPv4 address of the adapters,
// separated by ", "; "0.0.0.0" when there is none.
std::string IpAddressMessage(const std::vector<NetworkInterfaceRecord>& adapters);

}  // namespace travo
