// Test programs run in parallel, and a transport lock is shared by every
// process of the user. Each test process therefore gets a runtime folder (the
// home of the lock files) of its own, so that only the processes a test starts
// itself contend for its locks.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateRuntimeFolder {
  PrivateRuntimeFolder() {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path root = base && base[0] == '/' ? base : std::filesystem::temp_directory_path();
    folder = root / ("link-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  ~PrivateRuntimeFolder() {
    if (::getpid() != owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  pid_t owner = ::getpid();
  std::filesystem::path folder;
};

PrivateRuntimeFolder g_runtimeFolder;

}  // namespace
