#include "services/AppDevices.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>

#include "Format.h"
#include "Object.h"
#include "Paths.h"
#include "services/AppDocuments.h"
#include "services/DeviceChoiceCode.h"

namespace travo {

namespace {
QuietAppDevices g_quiet;
ServiceSlot<IAppDevices> g_slot{&g_quiet};

// The first "<folder><body>_%06d[.<extension>]" that names nothing on disk.
std::string NextFreeNumberedName(const std::string& folder, const std::string& body, const std::string& extension,
                                 bool asFolder) {
  std::error_code error;
  for (int n = 0;; ++n) {
    std::string name = StrFormat("%s%s_%06d", folder.c_str(), body.c_str(), n);
    if (!asFolder) name += "." + extension;
    if (!std::filesystem::exists(name, error) || n == 999999) return name;
  }
}
}  // namespace

IAppDevices& AppDevices() { return g_slot.Get(); }

int IAppDevices::ChooseDevice(CObject*& device, const CRuntimeClass* runtimeClass, const std::string&, std::string&) {
  device = nullptr;
  return DeviceChoiceCode(runtimeClass);
}

int OfferingAppDevices::ChooseDevice(CObject*& device, const CRuntimeClass* runtimeClass, const std::string&,
                                     std::string& rememberedName) {
  device = nullptr;
  for (CObject* offered : offers)
    if (offered && offered->IsKindOf(runtimeClass)) {
      device = offered;
      break;
    }
  if (!device) return DeviceChoiceCode(runtimeClass);
  if (!rememberAs.empty()) rememberedName = rememberAs;
  return 0;
}

namespace {

// Filled while statics are initialised, read afterwards.
std::map<std::string, int, std::less<>>& DeviceChoiceCodes() {
  static std::map<std::string, int, std::less<>> codes;
  return codes;
}

}  // namespace

DeviceChoiceCodeEntry::DeviceChoiceCodeEntry(const char* className, int code) { DeviceChoiceCodes()[className] = code; }

int DeviceChoiceCode(const CRuntimeClass* runtimeClass) {
  constexpr int kNoInstrument = 70;
  if (!runtimeClass || !runtimeClass->m_lpszClassName) return kNoInstrument;
  const auto& codes = DeviceChoiceCodes();
  const auto found = codes.find(std::string_view(runtimeClass->m_lpszClassName));
  return found == codes.end() ? kNoInstrument : found->second;
}
void SetAppDevices(IAppDevices* devices) { g_slot.Set(devices); }

int QuietAppDevices::ExecuteRemoteCommand(const std::string&, const std::string&, std::string& reply) {
  reply.clear();
  return 17;
}
int QuietAppDevices::ExecuteRemoteCommandBin(const std::string&, const std::string&, const std::string&,
                                             std::string& reply) {
  reply.clear();
  return 17;
}
std::string QuietAppDevices::GetCommonDataFolder() { return UserDataFolder(); }
std::string QuietAppDevices::MakeNumberedFileName(const std::string& body, const std::string& extension, bool folder) {
  return NextFreeNumberedName(AppDocuments().GetDocumentFolder(), body, extension, folder);
}
unsigned QuietAppDevices::NextBarId() {
  std::lock_guard lock(m_mutex);
  return m_nextBarId++;
}

int RecordingAppDevices::GetDeviceCount() {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_devices.size());
}
CObject* RecordingAppDevices::GetDevice(int index) {
  std::lock_guard lock(m_mutex);
  return index >= 0 && index < static_cast<int>(m_devices.size()) ? m_devices[index] : nullptr;
}
int RecordingAppDevices::GetDeviceIndex(const CObject* device, const CRuntimeClass* runtimeClass) {
  std::lock_guard lock(m_mutex);
  int index = 0;
  for (CObject* entry : m_devices) {
    if (runtimeClass && !entry->IsKindOf(runtimeClass)) continue;
    if (entry == device) return index;
    ++index;
  }
  return runtimeClass ? 0 : -1;
}
void RecordingAppDevices::AddDevice(CObject* device) {
  std::lock_guard lock(m_mutex);
  m_devices.push_back(device);
  m_appCalls.push_back("AddDevice");
}
int RecordingAppDevices::RemoveDevice(CObject* device) {
  RemoveHook hook;
  {
    std::lock_guard lock(m_mutex);
    if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end()) return -1;
    hook = m_removeHook;
  }
  if (hook) hook(device);
  std::lock_guard lock(m_mutex);
  std::erase(m_devices, device);
  if (m_currentDevice == device) m_currentDevice = nullptr;
  m_appCalls.push_back("RemoveDevice");
  return 0;
}
CObject* RecordingAppDevices::FindDeviceByTarget(const std::string& name, const CRuntimeClass* runtimeClass) {
  std::vector<CObject*> devices;
  TargetNameReader reader;
  {
    std::lock_guard lock(m_mutex);
    if (name == "Global") return m_globalDevice;
    devices = m_devices;
    reader = m_targetNameReader;
  }
  if (!reader) return nullptr;
  const bool prefix = !name.empty() && name.back() == '*';
  const std::string wanted = prefix ? name.substr(0, name.size() - 1) : name;
  for (CObject* device : devices) {
    if (runtimeClass && !device->IsKindOf(runtimeClass)) continue;
    const std::string target = reader(device);
    if (prefix ? target.compare(0, wanted.size(), wanted) == 0 : target == wanted) return device;
  }
  return nullptr;
}
CObject* RecordingAppDevices::GetGlobalRemoteDevice() {
  std::lock_guard lock(m_mutex);
  return m_globalDevice;
}
CObject* RecordingAppDevices::GetCurrentDevice() {
  std::lock_guard lock(m_mutex);
  return m_currentDevice;
}
void RecordingAppDevices::SetCurrentDevice(CObject* device) {
  std::lock_guard lock(m_mutex);
  m_currentDevice = device;
}
void RecordingAppDevices::OnActivate() {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("OnActivate");
}
void RecordingAppDevices::OnDeactivate() {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("OnDeactivate");
}
void RecordingAppDevices::OnAddApplication() {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("OnAddApplication");
}
void RecordingAppDevices::DeleteSettingSection(const std::string& section) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("DeleteSettingSection " + section);
}
void RecordingAppDevices::SaveSettings() {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("SaveSettings");
}
int RecordingAppDevices::ExecuteRemoteCommand(const std::string& target, const std::string& command,
                                              std::string& reply) {
  return ExecuteRemoteCommandBin(target, command, std::string(), reply);
}
int RecordingAppDevices::ExecuteRemoteCommandBin(const std::string& target, const std::string& command,
                                                 const std::string& data, std::string& reply) {
  Dispatcher dispatcher;
  {
    std::lock_guard lock(m_mutex);
    dispatcher = m_dispatcher;
  }
  reply.clear();
  return dispatcher ? dispatcher(target, command, data, reply) : 17;
}
// Until a test names one, the user's data folder, as the quiet list has it:
// a relative empty folder would put files in whatever folder the test runs in.
std::string RecordingAppDevices::GetCommonDataFolder() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_commonDataFolder.empty()) return m_commonDataFolder;
  }
  return UserDataFolder();
}
std::string RecordingAppDevices::MakeNumberedFileName(const std::string& body, const std::string& extension,
                                                      bool folder) {
  std::string documentFolder;
  {
    std::lock_guard lock(m_mutex);
    documentFolder = m_documentFolder;
  }
  return NextFreeNumberedName(documentFolder, body, extension, folder);
}
CObject* RecordingAppDevices::OpenDocumentFile(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("OpenDocumentFile " + path);
  return m_openedDocument;
}
CObject* RecordingAppDevices::OpenSeriesDocument(const std::vector<std::string>& paths) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back(StrFormat("OpenSeriesDocument %d", static_cast<int>(paths.size())));
  m_seriesPaths = paths;
  return m_openedDocument;
}
void RecordingAppDevices::SetDocumentTitle(CObject*, const std::string& title, const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("SetDocumentTitle " + title + " " + path);
}
bool RecordingAppDevices::HasMainFrame() {
  std::lock_guard lock(m_mutex);
  return m_hasMainFrame;
}
unsigned RecordingAppDevices::NextBarId() {
  std::lock_guard lock(m_mutex);
  return m_nextBarId++;
}

void RecordingAppDevices::SetTargetNameReader(TargetNameReader reader) {
  std::lock_guard lock(m_mutex);
  m_targetNameReader = std::move(reader);
}
void RecordingAppDevices::SetDispatcher(Dispatcher dispatcher) {
  std::lock_guard lock(m_mutex);
  m_dispatcher = std::move(dispatcher);
}
void RecordingAppDevices::SetRemoveHook(RemoveHook hook) {
  std::lock_guard lock(m_mutex);
  m_removeHook = std::move(hook);
}
void RecordingAppDevices::SetGlobalRemoteDevice(CObject* device) {
  std::lock_guard lock(m_mutex);
  m_globalDevice = device;
}
void RecordingAppDevices::SetDocumentFolder(const std::string& folder) {
  std::lock_guard lock(m_mutex);
  m_documentFolder = folder;
}
void RecordingAppDevices::SetCommonDataFolder(const std::string& folder) {
  std::lock_guard lock(m_mutex);
  m_commonDataFolder = folder;
}
void RecordingAppDevices::SetOpenedDocument(CObject* document) {
  std::lock_guard lock(m_mutex);
  m_openedDocument = document;
}
void RecordingAppDevices::SetHasMainFrame(bool exists) {
  std::lock_guard lock(m_mutex);
  m_hasMainFrame = exists;
}
std::vector<std::string> RecordingAppDevices::AppCalls() const {
  std::lock_guard lock(m_mutex);
  return m_appCalls;
}
std::vector<std::string> RecordingAppDevices::SeriesDocumentPaths() const {
  std::lock_guard lock(m_mutex);
  return m_seriesPaths;
}

}  // namespace travo
