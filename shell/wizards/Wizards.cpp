#include "wizards/Wizards.h"

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AppDesktop.h"
#include "CommandIds.h"
#include "DialogLogging.h"
#include "GPIBInstrument.h"
#include "MainFrame.h"
#include "PromptHost.h"
#include "ServerPropertiesPage.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "UnattendedPromptHost.h"
#include "UpdateCheck.h"
#include "Visa.h"
#include "services/AppCounters.h"
#include "wizards/WizardConfiguration.h"
#include "wizards/WizardDataLog.h"

namespace travo {

namespace {

void NoteNotShown(const char* wizard) {
  std::fprintf(stderr, "%s: not shown, no one can answer it here\n", wizard);
  std::fflush(stderr);
}

}  // namespace

bool NoOneToAnswer() { return dynamic_cast<UnattendedPromptHost*>(&PromptHost()) != nullptr; }

ConfigurationWizardServices ProgramWizardServices(ShellApp& shell) {
  ConfigurationWizardServices services;
  services.scanInstruments = [&shell](unsigned flags) {
    const auto& scan = shell.Hooks().scanInstruments;
    return scan ? scan(flags) : 0;
  };
  services.checkVisaLibrary = [] { return LoadVendorVisa(VisaLibraryName()) != nullptr; };
  services.closeGpibSession = [] {
    IGpibMasterLink& link = VelkGpibMasterLink();
    if (link.IsOpen()) link.Close(1);
  };
  services.scanGpibMasterPort = [](std::vector<std::string>& lines) {
    CDriverGPIBInstrument driver;
    return driver.ScanBus(0, lines);
  };
  // The update steps are the program's update check. The installer's
  // checksum from the version file goes with the download that follows.
  auto offer = std::make_shared<UpdateInfo>();
  services.readUpdateInfo = [&shell, offer](bool automatic, std::string& status, std::string& message,
                                            std::string& address, std::string& file) {
    *offer = UpdateInfo();
    const int offered = shell.App().Updates().ReadUpdateInfo(automatic, *offer);
    status = offer->status;
    message = offer->message;
    address = offer->address;
    file = offer->fileName;
    return offered;
  };
  services.downloadUpdate = [&shell, offer](const std::string& address, const std::string& file, std::string& status) {
    const std::string sha256 = address == offer->address ? offer->sha256 : std::string();
    return shell.App().Updates().DownloadUpdate(address, file, status, sha256);
  };
  services.scheduleInstallOnExit = [&shell](const std::string& file) {
    UpdateCheck& updates = shell.App().Updates();
    updates.ScheduleInstallOnExit(updates.GetHost().desktopFolder(), file);
  };
  services.updateServerName = [] { return UpdateCheck::ServerHost(); };
  services.postCommand = [&shell](unsigned id) {
    if (CMainFrame* frame = shell.GetMainFrame()) frame->PostCommand(id);
  };
  return services;
}

int RunConfigurationWizard(ShellApp& shell) {
  static bool running = false;
  if (running) return IDCANCEL;
  if (NoOneToAnswer()) {
    NoteNotShown("Configuration Wizard");
    return IDCANCEL;
  }
  running = true;
  int result;
  {
    ScopedMessageBoxCount modal(shell.App());
    CWizardConfiguration wizard(shell.App(), ProgramWizardServices(shell), shell.GetMainFrame());
    result = wizard.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  }
  running = false;
  return result;
}

void InstallWizards(ShellApp& shell) {
  // A first start that no one sees stays a first start: without the hook the
  // start-up does not take the first-start flag.
  if (!NoOneToAnswer()) shell.Hooks().runConfigurationWizard = [&shell] { RunConfigurationWizard(shell); };
  shell.Commands().Register(travo::cmd::kConfigurationWizard, [&shell] { RunConfigurationWizard(shell); });
}

int WizardDeviceUi::RunDataLogWizard(CPropertyList& settings) {
  if (NoOneToAnswer()) {
    NoteNotShown("Data Logging");
    return IDCANCEL;
  }
  CWizardDataLog wizard(settings, QApplication::activeWindow());
  return wizard.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

std::unique_ptr<ILoggingWindow> WizardDeviceUi::CreateLoggingWindow(const std::string& text, CObject* device) {
  return travo::CreateLoggingWindow(text, device);
}

int WizardDeviceUi::ShowServerPropertiesSheet(CObject* device) {
  if (NoOneToAnswer()) {
    NoteNotShown(kServerPropertiesCaption);
    return IDCANCEL;
  }
  return travo::ShowServerPropertiesSheet(device, QApplication::activeWindow());
}

}  // namespace travo
