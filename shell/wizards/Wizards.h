// The two wizards in the running program: the configuration wizard on the
// first start (ShellHooks::runConfigurationWizard) and from the command
// 32871 "Configuration &Wizard", and the data-logging wizard that a device
// opens when it starts logging (travo::IDeviceUi::RunDataLogWizard).
//
// Where no one can answer a dialog (the prompt host is the unattended one:
// offscreen runs), neither wizard is shown: a line on standard error says
// so and the wizard answers Cancel without touching anything.
#pragma once

#include "DeviceUi.h"
#include "wizards/ConfigurationWizardLogic.h"

class QWidget;

namespace travo {

class ShellApp;

// The configuration wizard's services in the program: the scan through the
// hook ShellHooks::scanInstruments, the vendor VISA library, the program's
// GPIB master link, the main frame's posted commands. The update steps stay
// empty until the update check provides them.
ConfigurationWizardServices ProgramWizardServices(ShellApp& shell);

// Runs the configuration wizard modally over the main frame; IDOK after the
// finish, IDCANCEL otherwise (also when it is running already).
int RunConfigurationWizard(ShellApp& shell);

// Fills the command row 32871 and, unless no one can answer, the first-start
// hook (so an unattended run leaves the first-start flag untaken).
void InstallWizards(ShellApp& shell);

// The windows a device opens, as far as the shell has them: the data-logging
// wizard and the logging status window (panels/DialogLogging.h). Everything
// else answers like a dialog closed at once.
class WizardDeviceUi : public ClosedDeviceUi {
 public:
  // The wizard runs modally on `settings`; IDOK or IDCANCEL.
  int RunDataLogWizard(CPropertyList& settings) override;
  std::unique_ptr<ILoggingWindow> CreateLoggingWindow(const std::string& text, CObject* device) override;
  // The "Device Server Properties" sheet (ServerPropertiesPage.h); not shown
  // where no one can answer it (IDCANCEL).
  int ShowServerPropertiesSheet(CObject* device) override;
};

// True when the installed prompt host answers every dialog by itself.
bool NoOneToAnswer();

}  // namespace travo
