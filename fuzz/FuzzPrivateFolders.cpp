// Linked into every fuzz target: before anything else runs, HOME, the XDG
// folders (the runtime folder holds the named locks) and TMPDIR point into a
// private folder of this process, as the tests' main gives each test
// process. So a run never writes into the user's folders nor leaves a lock
// in the shared temporary folder. libFuzzer ends without running
// destructors: the folders of earlier runs whose process is gone are removed
// at the start instead.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "PrivateFolderVariables.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLead = "travo-fuzz-run-";

__attribute__((constructor(101))) void MakePrivateFolders() {
  std::error_code ignored;
  const fs::path temp = fs::temp_directory_path(ignored);
  if (temp.empty()) return;
  for (const auto& entry : fs::directory_iterator(temp, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kLead, 0) != 0) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + std::char_traits<char>::length(kLead)));
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ignored);
  }
  const fs::path root = temp / (std::string(kLead) + std::to_string(::getpid()));
  fs::create_directories(root, ignored);
  travo::test::PointVariablesInto(root);
}

}  // namespace
