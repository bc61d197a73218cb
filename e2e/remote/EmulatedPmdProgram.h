// The shipped program as a script author meets it: emulation on, the command
// server on, an emulated polarimeter, controller and laser, and the
// "PMD/PDL/Loss" application added first (target "CompTest1"); either with
// settings the test writes, or as examples/prepare_emulation_profile.py
// sets it up for a lab PC.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

// The program as examples/prepare_emulation_profile.py starts it: the script
// writes its settings into the program's folders (replacing those the
// harness wrote) and becomes the program. Its telnet console listens on
// `telnetPort`; `options` are more of the script's options ("--poincare").
inline std::unique_ptr<RunningProgram> StartPreparedProfile(const std::string& folder, int telnetPort,
                                                            const std::vector<std::string>& options = {}) {
  SettingsFile replaced;
  const char* tmp = std::getenv("TMPDIR");
  std::vector<std::string> arguments{std::string(TRAVO_EXAMPLES) + "/prepare_emulation_profile.py",
                                     "--force",
                                     "--program",
                                     TRAVO_PROGRAM,
                                     "--telnet-port",
                                     std::to_string(telnetPort)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return std::make_unique<RunningProgram>(TRAVO_PYTHON, fs::path(tmp ? tmp : "/tmp") / folder, replaced, arguments);
}

}  // namespace travo::e2e
