// CTrevanorApp: the application commands that decide something (activation
// of the selected device and its update handler, the selected entry's
// delete, rename and server properties, the message history text, removing
// the history files, the start folder of File Open, the debug-files switch,
// the on-screen keyboard, the bars' help). The window library wires them to
// its commands.
#include <cstdio>

#include "ActivationOutcome.h"
#include "AppFrame.h"
#include "Catalogue.h"
#include "CommandIds.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "FileUtils.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "Paths.h"
#include "ProcessLauncher.h"
#include "PromptHost.h"
#include "TrevanorApp.h"
#include "UserGuide.h"
#include "VelkDriverDll.h"

namespace {

// A one-entry menu the device's update handler sets.
class ProbeMenu : public travo::IMenuBuilder {
 public:
  void AddItem(unsigned, const std::string&) override {}
  void Enable(unsigned, bool enabled) override { m_enabled = enabled; }
  void Check(unsigned, bool) override {}
  unsigned GetDefaultItem() const override { return m_default; }
  void SetDefaultItem(unsigned id) override { m_default = id; }
  bool Enabled() const { return m_enabled; }

 private:
  bool m_enabled = true;
  unsigned m_default = 0;
};

}  // namespace

CDeviceGeneric* CTrevanorApp::GetSelectedDevice() {
  auto* device = DynamicDowncast<CDeviceGeneric>(GetCurrentDevice());
  return device && IsRegistered(device) && !IsPendingDestruction(device) ? device : nullptr;
}

void CTrevanorApp::OnActivate() {
  CDeviceGeneric* device = GetSelectedDevice();
  if (!device || !device->CanActivate()) return;
  if (device->IsActive()) {
    device->ShowBar(-2, 1);
    return;
  }
  if (device->GetCapability3()) {
    if (!MayEndRunsFor(*device)) return;
    DeactivateAllDevices();
    // A deactivation may have removed the device.
    if (GetSelectedDevice() != device) return;
  }
  const int result = device->ActivateAuto();
  if (result == travo::kActivationFailureTold) {
    // The device said why in its own box: a second one would only name a code.
  } else if (result != 0) {
    // The box raises the open message-box count while it is up.
    VelkErrorMessageBox("Instrument not opened.", result);
  } else if (GetSelectedDevice() == device) {
    device->ShowBar(-2, 1);
    if (travo::IAppFrame* frame = GetFrame()) frame->PostCommand(travo::cmd::kHideApplicationBar);
  }
  SetDeviceStateChanged();
}

bool CTrevanorApp::MayEndRunsFor(CDeviceGeneric& activating) {
  std::string measuring;
  for (CDeviceGeneric* other : Snapshot())
    if (other != &activating && !IsPendingDestruction(other) && other->HasRunGoing())
      measuring += "\r\n" + other->GetName();
  if (measuring.empty()) return true;
  const std::string name = activating.GetName();
  return AppMessageBox(travo::StrFormat("Activating %s deactivates every other instrument and application. This "
                                        "ends the measurements going on now:%s\r\n\r\nActivate %s anyway?",
                                        name.c_str(), measuring.c_str(), name.c_str()),
                       travo::MB_YESNO | travo::MB_ICONQUESTION) == travo::IDYES;
}

bool CTrevanorApp::IsActivationCommandEnabled(unsigned commandId) {
  CDeviceGeneric* device = GetSelectedDevice();
  if (!GetFrame() || !device) return false;
  ProbeMenu menu;
  menu.AddItem(commandId, commandId == travo::cmd::kDeviceActivate ? "Activate" : "DeActivate");
  // The device answers for its own node of the browse tree.
  device->OnUpdateMenuCommand(commandId, CDeviceGeneric::kNodeDevice << 16, menu);
  return menu.Enabled();
}

void CTrevanorApp::OnAddApplication() { ChooseApplication(); }

void CTrevanorApp::OnDeleteApplication() {
  if (CDeviceGeneric* device = GetSelectedDevice()) device->DeleteDevice();
}

void CTrevanorApp::OnRenameApplication() {
  CDeviceGeneric* device = GetSelectedDevice();
  const CRuntimeClass* applications = CRuntimeClass::FromName("CAlgorithmBase");
  if (device && applications && device->IsKindOf(applications)) device->Rename(nullptr);
}

void CTrevanorApp::OnDeviceServerProperties() {
  CDeviceGeneric* device = GetSelectedDevice();
  if (!device) return;
  device->ShowServerPropertiesDialog();
  SaveAllSettings();
}

std::string CTrevanorApp::FormatMessageHistory() const {
  std::string text;
  int index = 0;
  for (const std::string& line : GetMessageHistory()) text += travo::StrFormat("[%03d] %s\r\n", index++, line.c_str());
  return text;
}

int CTrevanorApp::OnRemoveAllHistoryFiles() {
  if (AppMessageBox("Do you really want to delete all history files ?",
                    travo::MB_YESNOCANCEL | travo::MB_ICONQUESTION) != travo::IDYES)
    return -1;
  int deleted = 0;
  // The history folder is the program's own: every file in it goes, the
  // folders in it stay.
  const std::string folder = travo::WithSlash(m_Folders.HistoryPath());
  if (!folder.empty()) {
    std::vector<std::string> names;
    ListFiles(folder + "*.*", names, 1, 0);
    for (const std::string& name : names)
      if (std::remove((folder + name).c_str()) == 0) ++deleted;
  }
  SetDeviceStateChanged();
  return deleted;
}

void CTrevanorApp::OnOpenFromFolder(bool history) {
  SetDeviceStateChanged();
  m_strLastOpenFolder = travo::WithSlash(history ? m_Folders.HistoryPath() : m_Folders.DocPath());
  if (travo::IAppFrame* frame = GetFrame()) frame->PostCommand(travo::cmd::kFileOpen);
}

void CTrevanorApp::ToggleGenerateDebugFiles() {
  WriteSettingInt("", "GenerateDebugFiles", GetGenerateDebugFiles() ? 0 : 1);
}

bool CTrevanorApp::GetGenerateDebugFiles() { return GetSettingInt("", "GenerateDebugFiles", 0) != 0; }

void CTrevanorApp::ShowContextHelp(int) {
  const std::string why = travo::OpenUserGuide([](const std::string& path, const std::string& folder) {
    return ShellOpenFile(path, folder) == kShellOpenStarted;
  });
  if (!why.empty()) AppMessageBox(why, travo::MB_OK | travo::MB_ICONEXCLAMATION);
}

void CTrevanorApp::ShowOnScreenKeyboard() {
  if (!travo::ProcessLauncher().StartDetached(kOnScreenKeyboardProgram, {}, std::string()))
    g_GlobalProtocol.LogWarning(
        travo::StrFormat("The on-screen keyboard \"%s\" could not be started", kOnScreenKeyboardProgram).c_str(),
        __FILE__, __LINE__);
}
