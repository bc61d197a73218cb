// CDeviceGeneric: the settings profile, target names and the device factory.
#include <algorithm>
#include <atomic>

#include "DeviceChoiceRows.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "DriverGeneric.h"
#include "FileUtils.h"
#include "Format.h"
#include "GPIBCommandList.h"
#include "Paths.h"
#include "PromptHost.h"
#include "StringUtil.h"
#include "services/AppCounters.h"
#include "services/AppDevices.h"
#include "services/AppSettings.h"

namespace {

// Device classes that land with later work are made by name and skipped
// while they are not linked in.
CDeviceGeneric* MakeDeviceByName(const char* className) {
  const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(className);
  if (!runtimeClass || !runtimeClass->m_pfnCreateObject || !runtimeClass->IsDerivedFrom(RUNTIME_CLASS(CDeviceGeneric)))
    return nullptr;
  return static_cast<CDeviceGeneric*>(runtimeClass->CreateObject());
}

// The device class a description file's "DeviceClass" asks for (compared
// with case); null for an empty class, which skips the file.
const char* DescribedClass(const std::string& deviceClass) {
  static const struct {
    const char* value;
    const char* className;
  } kClasses[] = {
      {"TLS", "CDeviceTLS"},        {"SCALAR", "CDeviceScalarMeter"},       {"EASY", "CDeviceGenericEasy"},
      {"COM", "CDeviceGenericCOM"}, {"FUJIKURA", "CDeviceFujikuraSplicer"},
  };
  if (deviceClass.empty()) return nullptr;
  for (const auto& entry : kClasses)
    if (deviceClass == entry.value) return entry.className;
  return "CDeviceNonKestrelon";
}

// Laser-source kinds of the built-in types, in the order the chooser lists
// them, and the kind of a laser source driven by its description file.
constexpr int kBuiltInLaserKinds[] = {0, 2, 1};
constexpr int kCommandFileLaserKind = 3;

}  // namespace

// ---- Profile.

std::string CDeviceGeneric::GetSettingsSection() {
  // Gallery entries come and go with the open documents and keep no
  // settings: they take no section number, so the instruments and
  // applications keep theirs (and the count the start-up reads covers them)
  // whatever documents are open.
  const CRuntimeClass* gallery = CRuntimeClass::FromName("CDeviceGallery");
  const auto isGallery = [gallery](CObject* entry) { return gallery && entry && entry->IsKindOf(gallery); };
  if (isGallery(this)) return std::string();
  travo::IAppDevices& devices = travo::AppDevices();
  int index = 0;
  for (int i = 0, count = devices.GetDeviceCount(); i < count; ++i) {
    CObject* entry = devices.GetDevice(i);
    if (entry == this) return travo::StrFormat("Instruments\\Instruments%d", index);
    if (!isGallery(entry)) ++index;
  }
  return std::string();
}

int CDeviceGeneric::LoadSettings() {
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::IAppSettings& settings = travo::AppSettings();
  m_bActivateOnStartup = settings.GetSettingInt(section, "ActivateOnStartup", 0);
  m_nType = settings.GetSettingInt(section, "Type", 0);
  m_CommandFileName = settings.GetSettingString(section, "CommandFileName", "");
  // A stored name that another device holds now gives way to a fresh one.
  if (SetTargetName(settings.GetSettingString(section, "DeviceIDString", "")) != 0) SetTargetName(std::string());
  return 0;
}

int CDeviceGeneric::SaveSettings() {
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::IAppSettings& settings = travo::AppSettings();
  settings.WriteSettingInt(section, "ActivateOnStartup", m_bActivateOnStartup);
  settings.WriteSettingInt(section, "Type", GetType());
  // The key's name is historical: it holds the target name.
  settings.WriteSettingString(section, "DeviceIDString", GetTargetName());
  settings.WriteSettingString(section, "CommandFileName", m_CommandFileName);
  settings.WriteSettingString(section, "ClassName", GetRuntimeClass()->m_lpszClassName);
  return 0;
}

int CDeviceGeneric::DeleteSettings() {
  const std::string section = GetSettingsSection();
  if (!section.empty()) travo::AppDevices().DeleteSettingSection(section);
  return 0;
}

int CDeviceGeneric::ResetSettings() {
  const std::string section = GetSettingsSection();
  if (section.empty()) return 0;
  travo::AppDevices().DeleteSettingSection(section);
  LoadSettings();
  return 0;
}

// ---- Target names.

int CDeviceGeneric::SetTargetName(const std::string& text) {
  travo::IAppDevices& app = travo::AppDevices();
  if (!text.empty()) {
    std::string candidate = m_DeviceName;
    for (char c : text)
      if (c >= '0' && c <= '9') candidate += c;
    CObject* holder = app.FindDeviceByTarget(candidate, nullptr);
    if (holder && holder != this) return -1;
    m_TargetName = candidate;
  } else {
    bool found = false;
    for (int n = 0; n < 65535 && !found; ++n) {
      std::string candidate = travo::StrFormat("%s%05d", m_DeviceName.c_str(), n);
      if (!app.FindDeviceByTarget(candidate, nullptr)) {
        m_TargetName = std::move(candidate);
        found = true;
      }
    }
    if (!found) return -1;
  }
  AddressBars();
  return 0;
}

void CDeviceGeneric::AddressBars() {
  // Bars send their commands under the device's name.
  for (int i = 0; i < GetBarCount(); ++i)
    if (travo::IDeviceBar* bar = GetBar(i)) bar->SetCommandTarget(m_TargetName);
}

// ---- Factory and look-ups.

CDeviceGeneric* CDeviceGeneric::CreateDevice(const std::string& className, int resetSettings) {
  CDeviceGeneric* device = MakeDeviceByName(className.c_str());
  if (!device) return nullptr;
  device->CreateDriver();
  travo::AppDevices().AddDevice(device);
  if (resetSettings) device->ResetSettings();
  return device;
}

namespace {
std::atomic<CDeviceGeneric::PolControllerCreator> g_polControllerCreator{nullptr};
}  // namespace

void CDeviceGeneric::SetPolControllerCreator(PolControllerCreator creator) { g_polControllerCreator = creator; }

CDeviceGeneric* CDeviceGeneric::CreatePolController() {
  const PolControllerCreator creator = g_polControllerCreator.load();
  return creator ? creator() : nullptr;
}

CDeviceGeneric* CDeviceGeneric::FindDeviceByID(const std::string& id, const std::string& descriptor) {
  travo::IAppDevices& app = travo::AppDevices();
  for (int i = 0; i < app.GetDeviceCount(); ++i) {
    auto* device = DynamicDowncast<CDeviceGeneric>(app.GetDevice(i));
    if (device && device->GetDeviceIDString() == id && device->MatchesDescriptor(descriptor)) return device;
  }
  return nullptr;
}

int CDeviceGeneric::FindDevicesByID(const std::string& id, const std::string& descriptor,
                                    std::vector<CDeviceGeneric*>& devices) {
  devices.clear();
  travo::IAppDevices& app = travo::AppDevices();
  for (int i = 0; i < app.GetDeviceCount(); ++i) {
    auto* device = DynamicDowncast<CDeviceGeneric>(app.GetDevice(i));
    if (device && device->GetDeviceIDString() == id && device->MatchesDescriptor(descriptor)) devices.push_back(device);
  }
  return static_cast<int>(devices.size());
}

int CDeviceGeneric::IsModelOfKind(const std::string& kind, const std::string& model) {
  static const struct {
    const char* kind;
    const char* className;
  } kKinds[] = {
      {"Polarimeter", "CDevicePolarimeter"},
      {"PolController", "CDevicePolControllerDSP"},
      {"PERAnalyzer", "CDevicePERAnalyzer"},
  };
  for (const auto& entry : kKinds) {
    if (kind != entry.kind) continue;
    std::unique_ptr<CDeviceGeneric> probe(MakeDeviceByName(entry.className));
    return probe && probe->CheckModel(model) ? 1 : 0;
  }
  return 0;
}

void CDeviceGeneric::BuildDeviceTypeList(std::vector<std::unique_ptr<CDeviceGeneric>>& devices) {
  devices.clear();
  auto append = [&devices](const char* className, int type, const std::string& commandFile) {
    std::unique_ptr<CDeviceGeneric> device(MakeDeviceByName(className));
    if (!device) return;
    if (type >= 0) device->SetType(type);
    device->SetCommandFileName(commandFile);
    device->CreateDriver();
    devices.push_back(std::move(device));
  };
  for (int kind : kBuiltInLaserKinds) append("CDeviceTLS", kind, std::string());
  append("CDevicePERAnalyzer", -1, std::string());

  std::vector<std::string> files;
  if (::ListFiles(GetProgramFilePath("Devices/*.xml"), files, 1, 0) != 0) return;
  // Alphabetical without regard to case, whatever order the folder keeps.
  std::sort(files.begin(), files.end(),
            [](const std::string& a, const std::string& b) { return travo::ToLowerAscii(a) < travo::ToLowerAscii(b); });
  for (const std::string& file : files) {
    std::string deviceClass;
    {
      CDriverGeneric reader;
      reader.SetCommandFileName(file);
      reader.LoadCommandList();
      deviceClass = reader.GetProperties().GetStringEx("DeviceClass", "");
    }
    const char* className = DescribedClass(deviceClass);
    if (!className) continue;
    append(className, deviceClass == "TLS" ? kCommandFileLaserKind : -1, file);
  }
}

CDeviceGeneric* CDeviceGeneric::AddInstrument() {
  std::vector<std::unique_ptr<CDeviceGeneric>> types;
  BuildDeviceTypeList(types);
  travo::ListChoiceRequest request;
  request.prompt = "Choose Instrument Type";
  request.singleSelection = true;
  std::vector<CDeviceGeneric*> prototypes;
  for (const auto& type : types) prototypes.push_back(type.get());
  travo::AddDeviceRows(request, prototypes, -1);
  int result;
  {
    travo::ScopedMessageBoxCount modal;
    result = travo::PromptHost().ChooseFromList(request);
  }
  if (result != travo::IDOK || request.selection < 0 || request.selection >= static_cast<int>(types.size()))
    return nullptr;
  CDeviceGeneric& prototype = *types[request.selection];
  CDeviceGeneric* device = CreateDevice(prototype.GetRuntimeClass()->m_lpszClassName, 1);
  if (!device) return nullptr;
  // The driver follows the chosen type and command file.
  device->SetType(prototype.GetType());
  device->SetCommandFileName(prototype.GetCommandFileName());
  device->CreateDriver();
  return device;
}

namespace travo {

ChoiceDevice ChoiceDeviceOf(CDeviceGeneric& device) {
  // Command-file drivers often give only a short name: a row is never blank.
  std::string name = device.GetDriverLongName();
  if (name.empty()) name = device.GetName();
  return {name, device.GetDriverIcon(), device.GetDriverDescription(), device.UsesSlots()};
}

void AddDeviceRows(ListChoiceRequest& request, const std::vector<CDeviceGeneric*>& devices, int slot) {
  std::vector<ChoiceDevice> rows;
  for (CDeviceGeneric* device : devices)
    if (device) rows.push_back(ChoiceDeviceOf(*device));
  AddDeviceRows(request, rows, slot);
}

}  // namespace travo

std::string CDeviceGeneric::GetProgramFilePath(const std::string& name) { return travo::ProgramFolder() + name; }
