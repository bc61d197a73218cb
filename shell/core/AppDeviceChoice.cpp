// CTrevanorApp: the choice of an instrument for a measurement application,
// the registry's entries of one class and the gallery device of a document.
#include <algorithm>

#include "DeviceGallery.h"
#include "DeviceGeneric.h"
#include "DriverGeneric.h"
#include "PromptHost.h"
#include "StoredDoc.h"
#include "TrevanorApp.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"

namespace {

// The name an entry is offered under: its driver's display name, else the
// device's own.
std::string OfferedName(CDeviceGeneric& device) {
  CDriverGeneric* driver = device.GetDriver();
  std::string name = driver ? driver->GetDisplayName() : std::string();
  return name.empty() ? device.GetName() : name;
}

}  // namespace

namespace travo {

std::vector<std::string> OfferedDeviceNames(const std::vector<CDeviceGeneric*>& devices) {
  std::vector<std::string> names;
  for (CDeviceGeneric* device : devices) names.push_back(OfferedName(*device));
  // What tells two instruments of one name apart, in the order a user
  // knows them by: the serial number, the address, the target name (which
  // every device has of its own).
  using Detail = std::string (*)(CDeviceGeneric&);
  const Detail details[] = {
      [](CDeviceGeneric& device) {
        CVelkDriverGeneric* driver = device.GetVelkDriver();
        return driver && !driver->GetSerialNumber().empty() ? "SN " + driver->GetSerialNumber() : std::string();
      },
      [](CDeviceGeneric& device) {
        CVelkDriverGeneric* driver = device.GetVelkDriver();
        return driver ? driver->GetDescriptor() : std::string();
      },
      [](CDeviceGeneric& device) { return device.GetTargetName(); },
  };
  std::vector<std::string> offered = names;
  for (size_t i = 0; i < names.size(); ++i) {
    std::vector<size_t> alike;
    for (size_t j = 0; j < names.size(); ++j)
      if (names[j] == names[i]) alike.push_back(j);
    if (alike.size() < 2) continue;
    for (Detail detail : details) {
      std::vector<std::string> texts;
      for (size_t j : alike) texts.push_back(detail(*devices[j]));
      std::vector<std::string> sorted = texts;
      std::sort(sorted.begin(), sorted.end());
      const bool tellsApart = std::find(sorted.begin(), sorted.end(), std::string()) == sorted.end() &&
                              std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
      if (!tellsApart) continue;
      const auto at = std::find(alike.begin(), alike.end(), i) - alike.begin();
      offered[i] = names[i] + " (" + texts[static_cast<size_t>(at)] + ")";
      break;
    }
  }
  return offered;
}

}  // namespace travo

int CTrevanorApp::ChooseDevice(CObject*& device, const CRuntimeClass* runtimeClass, const std::string& identity,
                               std::string& rememberedName) {
  device = nullptr;
  const int kindCode = travo::DeviceChoiceCode(runtimeClass);
  if (!runtimeClass) return kindCode;

  // The connection checks may leave their own code here.
  int checkCode = kindCode;
  std::vector<CDeviceGeneric*> kept;
  // A pass: a device removed by a deactivation stays valid until it ends.
  BeginPass();
  for (CDeviceGeneric* entry : Snapshot()) {
    if (IsPendingDestruction(entry) || !entry->IsKindOf(runtimeClass)) continue;
    if (!identity.empty() && entry->GetDeviceIDString() != identity) continue;
    if (entry->IsLocked()) continue;
    if (entry->IsActive()) {
      // Taken over by the measurement application.
      entry->Deactivate();
    } else if (entry->Identify(&checkCode) == 0) {
      continue;
    }
    kept.push_back(entry);
  }
  EndPass();
  std::vector<CDeviceGeneric*> candidates;
  for (CDeviceGeneric* entry : kept)
    if (IsRegistered(entry)) candidates.push_back(entry);

  if (candidates.empty()) return checkCode != 70 && checkCode != 63 ? checkCode : kindCode;

  CDeviceGeneric* chosen = nullptr;
  if (candidates.size() > 1 && !rememberedName.empty()) {
    // The remembered device only while it is one that may be offered: a
    // locked or unreachable instrument stays out even when named.
    auto* remembered = DynamicDowncast<CDeviceGeneric>(FindDeviceByTarget(rememberedName, runtimeClass));
    if (std::find(candidates.begin(), candidates.end(), remembered) != candidates.end()) chosen = remembered;
  }
  if (!chosen && (candidates.size() == 1 || m_bAutoSelectDevice)) chosen = candidates.front();
  if (!chosen) {
    travo::ListChoiceRequest request;
    request.prompt = "Choose Instrument";
    request.singleSelection = true;
    request.items = travo::OfferedDeviceNames(candidates);
    int answer;
    {
      travo::ScopedMessageBoxCount modal(*this);
      answer = travo::PromptHost().ChooseFromList(request);
    }
    if (answer != travo::IDOK || request.selection < 0 || request.selection >= static_cast<int>(candidates.size()))
      return kindCode;
    chosen = candidates[static_cast<size_t>(request.selection)];
    // The dialog pumps messages: the device may have left meanwhile.
    if (!IsRegistered(chosen)) return kindCode;
    rememberedName = chosen->GetTargetName();
  }
  device = chosen;
  return 0;
}

void CTrevanorApp::GetDevicesOfClass(std::vector<CDeviceGeneric*>& devices, const CRuntimeClass* runtimeClass) {
  devices.clear();
  for (CDeviceGeneric* entry : Snapshot())
    if (!runtimeClass || entry->IsKindOf(runtimeClass)) devices.push_back(entry);
}

CDeviceGallery* CTrevanorApp::FindGalleryOfDocument(const CObject* document) {
  if (!document) return nullptr;
  for (CDeviceGeneric* entry : EntriesOfClass("CDeviceGallery", nullptr)) {
    auto* gallery = DynamicDowncast<CDeviceGallery>(entry);
    if (gallery && static_cast<const CObject*>(gallery->GetMeasurement()) == document) return gallery;
  }
  return nullptr;
}

CObject* CTrevanorApp::FindGalleryDevice(const CObject* document) { return FindGalleryOfDocument(document); }
