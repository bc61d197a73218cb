// The main of every test program. Before anything else of the program runs,
// the process gets per-user folders of its own under the build tree (home,
// XDG config/state/data/cache/runtime, temporary files), so no test reads or
// writes the user's files, the shared temporary folder or another test
// process's files, and test processes can run in parallel. The folders are
// removed when the process ends normally.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "PrivateFolderVariables.h"
#include "TestSupport.h"

#ifndef TRAVO_TEST_HOME
#error "TRAVO_TEST_HOME must name the build tree's folder for test homes"
#endif

namespace travo::test {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "test support: %s\n", what.c_str());
  std::_Exit(70);
}

class PrivateFolders {
 public:
  PrivateFolders() {
    fs::path root = fs::path(TRAVO_TEST_HOME) / "private";
    std::error_code ec;
    fs::create_directories(root, ec);
    // A short name: the e2e tests put the started programs' local sockets
    // below it, and a socket's path holds at most 107 bytes.
    std::string pattern = (root / (std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) Fail("cannot create a private folder under " + root.string());
    m_folder = pattern;
    m_owner = ::getpid();
    const fs::path failed = PointVariablesInto(m_folder);
    if (!failed.empty()) Fail("cannot create " + failed.string());
  }

  ~PrivateFolders() {
    // A forked child that exits normally must not take its parent's folder.
    if (m_owner != ::getpid()) return;
    std::error_code ec;
    fs::remove_all(m_folder, ec);
  }

  const fs::path& Folder() const { return m_folder; }

 private:
  fs::path m_folder;
  pid_t m_owner = 0;
};

// Constructed before the program's other static objects (some read these
// variables when they are built) and destroyed after them.
PrivateFolders g_folders __attribute__((init_priority(101)));

}  // namespace

const std::filesystem::path& PrivateFolder() { return g_folders.Folder(); }

}  // namespace travo::test

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
