// The program's commands that open dialogs of the control panels (panels/):
// "&Troubleshooting" (32874), and the scan dialog that the instrument scan
// makes by its class name.
#pragma once

namespace travo {

class ShellApp;

// Registers the command rows and keeps the panels' dialogs reachable.
void InstallPanelDialogs(ShellApp& shell);

}  // namespace travo
