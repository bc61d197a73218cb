// The device selection list without a window: which devices of the
// application's list are offered, in which rows, and which device a chosen
// row stands for.
//
// Plain C++ over the application's device list.
#pragma once

#include <string>
#include <vector>

struct CRuntimeClass;

namespace travo {

// One device of the application's list as the selection sees it.
struct DeviceSelectCandidate {
  std::string longName;    // shown
  std::string targetName;  // the result when chosen
  bool canLog = false;
  bool hasVelkDriver = false;
};

struct DeviceSelectList {
  // The rows shown, the extra first entry (when there is one) first.
  std::vector<std::string> items;
  // The target name of each row; empty for the extra first entry.
  std::vector<std::string> names;
};

// The devices of the application's list (of `deviceClass` or a class derived
// from it; every device when null), in list order.
std::vector<DeviceSelectCandidate> CollectDeviceSelectCandidates(const CRuntimeClass* deviceClass = nullptr);

// The rows for `candidates` (in their order): the extra first entry when it
// is not empty, then every candidate that can log (when `onlyLoggable`) and
// has a Velk driver (when `onlyVelk`).
DeviceSelectList BuildDeviceSelectList(const std::vector<DeviceSelectCandidate>& candidates,
                                       const std::string& extraFirstEntry, bool onlyLoggable, bool onlyVelk);

// The target name of row `row`: empty for the extra first entry and for a
// row that is not in the list.
std::string ChosenDeviceName(const DeviceSelectList& list, int row);

}  // namespace travo
