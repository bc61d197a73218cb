// The instrument scan and the update check in the running program: the
// start-up hooks (update check at step 25, USB scan at step 28 and on device
// arrivals) and the commands 32867 "Scan For Instruments" and 32869 "Check
// for Updates", over the application's Scanner() and Updates().
#pragma once

namespace travo {

class ShellApp;

// Fills the hooks scanInstruments and checkForUpdates, registers the two
// commands, and gives the update check the Ctrl key and the main window's
// close. Call before InitInstance; the shell outlives its event loop.
void InstallScanAndUpdate(ShellApp& shell);

}  // namespace travo
