// A private folder for one fuzz run: the program folder, the temporary folder
// and the runtime folder (named locks) of the code under test point into it,
// so a run never writes into the user's folders.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace travo::fuzz {

// Makes "<temp>/<prefix>-<pid>" and points TRAVO_HOME, TMPDIR and
// XDG_RUNTIME_DIR at it. libFuzzer ends without running destructors, so the
// folders of earlier runs whose process is gone are removed here.
inline std::filesystem::path MakeScratchFolder(const std::string& prefix) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  const std::string lead = prefix + "-";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(lead, 0) != 0) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + lead.size()));
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ignored);
  }
  const std::filesystem::path folder = temp / (lead + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ::setenv("TRAVO_HOME", folder.c_str(), 1);
  ::setenv("TMPDIR", folder.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  return folder;
}

}  // namespace travo::fuzz
