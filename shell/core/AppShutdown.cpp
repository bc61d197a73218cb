// CTrevanorApp: the exit sequence, the reinstall and restart scripts, and
// the destructor.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "AtomicFile.h"
#include "DeviceGeneric.h"
#include "GlobalProtocol.h"
#include "LocalCommandServer.h"
#include "Paths.h"
#include "ProcessLauncher.h"
#include "Profile.h"
#include "RemoteServer.h"
#include "Telnet.h"
#include "TrevanorApp.h"
#include "services/AppDeviceEvents.h"

int CTrevanorApp::DeactivateAllDevices() {
  // Applications first: an active one still drives the instruments it holds,
  // from worker threads too, so those stay up until it has let them go.
  const CRuntimeClass* applications = CRuntimeClass::FromName("CAlgorithmBase");
  BeginPass();
  const auto devices = Snapshot();
  for (const bool applicationPass : {true, false})
    for (CDeviceGeneric* device : devices) {
      const bool application = applications && device->IsKindOf(applications);
      if (application == applicationPass && !IsPendingDestruction(device)) device->Deactivate();
    }
  EndPass();
  SetDeviceStateChanged();
  BroadcastDeviceEvent(nullptr, travo::kDeviceEventRefresh, 0);
  return 0;
}

int CTrevanorApp::StopAllRuns() {
  BeginPass();
  for (CDeviceGeneric* device : Snapshot())
    if (!IsPendingDestruction(device)) device->StopRun();
  EndPass();
  SetDeviceStateChanged();
  return 0;
}

std::vector<CDeviceGeneric*> CTrevanorApp::DevicesWithUnsavedResults() {
  std::vector<CDeviceGeneric*> devices;
  for (CDeviceGeneric* device : Snapshot())
    if (!IsPendingDestruction(device) && device->GetUnsavedResult()) devices.push_back(device);
  return devices;
}

void CTrevanorApp::SetInstallOnExit(const std::string& folder, const std::string& installerFile) {
  m_strInstallFolder = folder;
  m_strInstallerFile = installerFile;
}

int CTrevanorApp::ExitInstance() {
  RunShutdownHooks(ShutdownHook::ExitWheelKeyboard);
  RunShutdownHooks(ShutdownHook::ExitDeviceNotification);
  RunShutdownHooks(ShutdownHook::ExitCommandWindow);
  // No other program reaches in once the frame has gone; the dispatcher
  // stays for the bars and devices until the end.
  if (m_pCommandWindow) m_pCommandWindow->Stop();
  DeactivateAllDevices();
  // A start that failed half-way never overwrites the settings files.
  if (m_bInitialised) {
    std::vector<std::string> lost;
    if (SaveAllSettings(&lost) != 0)
      m_Notices.KeepSettingsLosses(lost);
    else
      // What a stop could not save is saved now: nothing for the next start.
      m_Notices.ForgetSettingsLosses();
  }
  // What was stored for a later save (the name counters) is on disk too.
  travo::Profile().Flush();
  RunShutdownHooks(ShutdownHook::ExitWarningPopups);
  LaunchAfterExit();
  // Released last: until the settings are on disk no second instance may
  // start and read them.
  m_SingleInstance.Release();
  return m_Notices.SettingsLost() ? kSettingsLostStatus : 0;
}

bool CTrevanorApp::SaveSettingsAtStop(const std::function<void(bool)>& written) {
  if (!m_bInitialised) return true;
  std::vector<std::string> lost;
  if (SaveAllSettings(&lost, written) == 0) return true;
  m_Notices.KeepSettingsLosses(lost);
  return false;
}

void CTrevanorApp::LaunchAfterExit() {
  const bool reinstall = !m_strInstallFolder.empty();
  if (!reinstall && !m_bRestartRequested) return;
  // The reinstall script is copied out of the program folder, which the
  // installer replaces; the user's own runtime folder holds the copy, not a
  // shared temporary folder.
  const std::string programFolder = travo::ProgramFolder();
  const std::string runtimeFolder = travo::UserRuntimeFolder();
  const std::string copy = runtimeFolder + kReinstallScript;
  std::error_code error;
  if (runtimeFolder.empty() || !std::filesystem::copy_file(programFolder + kReinstallScript, copy,
                                                           std::filesystem::copy_options::overwrite_existing, error))
    g_GlobalProtocol.LogWarning(("Reinstall script not copied: " + error.message()).c_str(), __FILE__, __LINE__);
  // The scripts wait for this process to end before they install or start
  // the program again (the single-instance lock and the sockets are free by
  // then).
  const std::string pid = std::to_string(::getpid());
  bool started;
  if (reinstall)
    started = travo::ProcessLauncher().StartDetached("/bin/sh", {copy, m_strInstallFolder, m_strInstallerFile, pid},
                                                     runtimeFolder);
  else
    started = travo::ProcessLauncher().StartDetached("/bin/sh", {programFolder + kRestartScript, pid}, programFolder);
  if (!started) g_GlobalProtocol.LogWarning("Reinstall or restart script not started", __FILE__, __LINE__);
}

CTrevanorApp::~CTrevanorApp() {
  // Destroy every entry; a destructor that removes another entry is served
  // by the pass.
  while (GetDeviceCount() > 0) {
    BeginPass();
    for (;;) {
      CDeviceGeneric* device = nullptr;
      {
        std::lock_guard lock(m_registryMutex);
        if (m_Devices.empty()) break;
        device = m_Devices.front();
        m_Devices.erase(m_Devices.begin());
      }
      Destroy(device);
    }
    EndPass();
  }
  RunShutdownHooks(ShutdownHook::DestroyCommandWindow);
  m_pCommandWindow.reset();
  RunShutdownHooks(ShutdownHook::DestroyWheelKeyboard);
  RunShutdownHooks(ShutdownHook::DestroyTcpServer);
  m_pRemoteServer.reset();
  RunShutdownHooks(ShutdownHook::DestroyTelnet);
  m_pTelnet.reset();
  UninstallServices();
  m_aliveToken.reset();
}
