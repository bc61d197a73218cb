#include "DeviceSelectLogic.h"

namespace travo {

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
