// The shipped program as a script author meets it: emulation on, the command
// server on, an emulated polarimeter, controller and laser, and the
// "PMD/PDL/Loss" application added first (target "CompTest1").
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "RunningProgram.h"

namespace travo::e2e {

inline constexpr const char* kPmdTarget = "CompTest1";

inline std::unique_ptr<RunningProgram> StartEmulatedPmdProgram(const std::string& folder) {
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1).Int("Options", "ModeRemoteActivated", 1);
  settings.Device("CDevicePolarimeter", "0");
  settings.Device("CDevicePolControllerDSP", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CAlgorithmPDL", "1");
  const char* tmp = std::getenv("TMPDIR");
  return std::make_unique<RunningProgram>(TRAVO_PROGRAM, fs::path(tmp ? tmp : "/tmp") / folder, settings);
}

}  // namespace travo::e2e
