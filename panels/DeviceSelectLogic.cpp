#include "DeviceSelectLogic.h"

#include "DeviceGeneric.h"
#include "services/AppDevices.h"

namespace travo {

std::vector<DeviceSelectCandidate> CollectDeviceSelectCandidates(const CRuntimeClass* deviceClass) {
  std::vector<DeviceSelectCandidate> candidates;
  IAppDevices& app = AppDevices();
  const int count = app.GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    CObject* entry = app.GetDevice(i);
    if (deviceClass && (!entry || !entry->IsKindOf(deviceClass))) continue;
    auto* device = DynamicDowncast<CDeviceGeneric>(entry);
    if (!device) continue;
    candidates.push_back({device->GetLongName(), device->GetTargetName(), device->CanLog(), device->HasVelkDriver()});
  }
  return candidates;
}

DeviceSelectList BuildDeviceSelectList(const std::vector<DeviceSelectCandidate>& candidates,
                                       const std::string& extraFirstEntry, bool onlyLoggable, bool onlyVelk) {
  DeviceSelectList list;
  if (!extraFirstEntry.empty()) {
    list.items.push_back(extraFirstEntry);
    list.names.emplace_back();
  }
  for (const DeviceSelectCandidate& candidate : candidates) {
    if (onlyLoggable && !candidate.canLog) continue;
    if (onlyVelk && !candidate.hasVelkDriver) continue;
    list.items.push_back(candidate.longName);
    list.names.push_back(candidate.targetName);
  }
  return list;
}

std::string ChosenDeviceName(const DeviceSelectList& list, int row) {
  if (row < 0 || row >= static_cast<int>(list.names.size())) return std::string();
  return list.names[static_cast<size_t>(row)];
}

}  // namespace travo
