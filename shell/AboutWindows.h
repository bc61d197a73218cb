// The splash window, the about box and the wheel-keyboard diagnostics in the
// running program: the hook ShellHooks::showSplash (start-up and the kiosk
// rule), the commands 57664 "About" and 40015 "Wheel Keyboard Diagnostics".
#pragma once

namespace travo {

class ShellApp;

// The splash window is a child window of the main frame, so the frame's
// end removes it; a new one replaces the one shown. About runs the about
// box modally and, on its "Check for Updates", the manual update check
// (ShellHooks::checkForUpdates(false), else the application's). Call before
// InitInstance; the shell outlives its event loop.
void InstallAboutWindows(ShellApp& shell);

}  // namespace travo
