#include "Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace travo {

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

namespace {

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  return value;
}

std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
  std::string base = AbsoluteEnv(variable);
  if (base.empty()) {
    std::string home = HomeFolder();
    if (home.empty()) home = "/tmp";
    base = WithSlash(home) + fallbackUnderHome;
  }
  std::string folder = WithSlash(base) + "travo/";
  MakeFolders(folder);
  return folder;
}

// The folder must be a real folder of ours, closed to everyone else.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0]) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    if (!partial.empty() && ::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    pos = next + 1;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderWriteProblem(const std::string& folder, unsigned mode) {
  if (folder.empty()) return "no folder is set";
  // Made part by part, so that the part that cannot be made gives its cause.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos < folder.size() && folder[pos] != '/') continue;
    const std::string part = folder.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return std::strerror(errno);
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  std::string probe = WithSlash(folder) + ".travo-write-check.XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::string();
}

std::string MissingFolderCause(const std::string& folder) {
  std::string above = folder;
  while (!above.empty() && above.back() == '/') above.pop_back();
  for (;;) {
    const size_t slash = above.rfind('/');
    if (slash == std::string::npos) return std::string();
    above.resize(slash == 0 ? 1 : slash);
    struct stat st {};
    if (::stat(above.c_str(), &st) != 0) {
      if (errno == ENOENT && above != "/") continue;
      return std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return above + ": " + std::strerror(ENOTDIR);
    if (::access(above.c_str(), W_OK | X_OK) != 0) return above + ": " + std::strerror(errno);
    return std::string();
  }
}

std::string ProgramFolder() {
  if (const char* home = std::getenv("TRAVO_HOME"); home && home[0]) return WithSlash(home);
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string exe(buffer.data(), static_cast<size_t>(n));
      size_t slash = exe.rfind('/');
      return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    }
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string UserStateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }
std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string GetCommonAppDataFolder() {
  std::string shared = AbsoluteEnv("TRAVO_COMMON_DATA");
  if (shared.empty()) return UserDataFolder();
  shared = WithSlash(shared);
  MakeFolders(shared);
  return shared;
}

std::string UserRuntimeFolder() {
  std::string folder;
  std::string base = AbsoluteEnv("XDG_RUNTIME_DIR");
  if (!base.empty()) {
    folder = WithSlash(base) + "travo";
    MakeFolders(WithSlash(base));
  } else {
    folder = "/tmp/travo-" + std::to_string(::getuid());
  }
  // mkdir never follows a symbolic link at the last component, so a link
  // planted under /tmp fails here and is refused by the check below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (!IsPrivateFolder(folder)) return {};
  return folder + '/';
}

}  // namespace travo
