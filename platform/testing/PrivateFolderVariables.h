// The per-user folders a test or fuzz process is given before anything else
// of it runs: HOME, the XDG folders (the runtime folder holds the named
// locks) and TMPDIR, each a folder of its own below one private root. Used
// by the tests' main and by the fuzz targets, so both cover the same
// variables. Header only: the fuzz targets link no test support.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace travo::test {

struct PrivateFolderVariable {
  const char* name;    // the environment variable
  const char* folder;  // its folder below the private root
};

inline constexpr PrivateFolderVariable kPrivateFolderVariables[] = {
    {"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"},
    {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},   {"XDG_RUNTIME_DIR", "run"},
    {"TMPDIR", "tmp"},
};

// Makes each folder below `root` (which must exist; a folder already there
// is taken as it is) and points its variable at it. Stops at the first
// folder that cannot be had and gives it back; an empty path when every
// variable is set.
inline std::filesystem::path PointVariablesInto(const std::filesystem::path& root) {
  for (const PrivateFolderVariable& v : kPrivateFolderVariables) {
    const std::filesystem::path folder = root / v.folder;
    // The runtime folder must be closed to others, like the real one.
    if (::mkdir(folder.c_str(), 0700) != 0) {
      std::error_code ec;
      if (errno != EEXIST || !std::filesystem::is_directory(folder, ec)) return folder;
    }
    ::setenv(v.name, folder.c_str(), 1);
  }
  return {};
}

}  // namespace travo::test
