#include "dialogs/DirDialogLogic.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace travo {

// --- The machine's file system

IFolderSystem::Kind PosixFolderSystem::KindOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return Kind::Missing;
  return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

int PosixFolderSystem::MakeFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  // Each prefix ending before a "/" is a parent; the path itself comes last.
  size_t pos = 0;
  while (true) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (!part.empty() && part.back() != '/') {
      if (::mkdir(part.c_str(), 0777) != 0) {
        const int error = errno;
        struct stat st {};
        if (error != EEXIST || ::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
          return error == EEXIST ? ENOTDIR : error;
      }
    }
    if (pos == std::string::npos) return 0;
  }
}

std::vector<FolderEntry> PosixFolderSystem::List(const std::string& folder) {
  std::vector<FolderEntry> entries;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      const std::string full = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name;
      isFolder = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({name, isFolder});
  }
  ::closedir(dir);
  return entries;
}

IFolderSystem& DefaultFolderSystem() {
  static PosixFolderSystem fs;
  return fs;
}

// --- Paths

std::string ResolveTypedFolder(const std::string& typed, const std::string& base) {
  if (typed.empty() || typed.front() == '/' || base.empty()) return typed;
  return WithTrailingSlash(base) + typed;
}

std::string WithTrailingSlash(const std::string& folder) {
  if (folder.empty()) return folder;
  size_t end = folder.size();
  while (end > 1 && folder[end - 1] == '/') --end;
  std::string result = folder.substr(0, end);
  if (result != "/") result += '/';
  return result;
}

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// --- Checks

FolderCheck CheckTypedFolder(const std::string& typed, const std::string& base, IFolderSystem& fs) {
  FolderCheck check;
  if (typed.empty() || typed == "/") {
    check.verdict = FolderVerdict::Accept;
    check.folder = typed;
    return check;
  }
  const std::string shown = WithoutTrailingSlashes(typed);
  check.folder = WithoutTrailingSlashes(ResolveTypedFolder(typed, base));
  switch (fs.KindOf(check.folder)) {
    case IFolderSystem::Kind::Folder: check.verdict = FolderVerdict::Accept; break;
    case IFolderSystem::Kind::Other:
      check.verdict = FolderVerdict::Refuse;
      check.message = shown + kDirIsAFile;
      break;
    case IFolderSystem::Kind::Missing:
      check.verdict = FolderVerdict::AskCreate;
      check.message = shown + kDirDoesNotExist;
      break;
  }
  return check;
}

std::string FolderCreationFailure(int error, FolderRequest request) {
  if (error == EROFS) return kDirWriteProtected;
  if (error == EACCES || error == EPERM) return kDirNoPermission;
  return request == FolderRequest::Open ? kDirNoPermission : kDirCannotCreate;
}

bool TypedTextNavigates(const std::string& typed, const std::string& base, IFolderSystem& fs) {
  if (typed == "/") return true;
  if (typed.empty() || typed.back() != '/') return false;
  return fs.KindOf(WithoutTrailingSlashes(ResolveTypedFolder(typed, base))) == IFolderSystem::Kind::Folder;
}

std::string CompleteFolderName(const std::string& typed, const std::string& base, IFolderSystem& fs) {
  if (typed.empty()) return {};
  const std::string path = ResolveTypedFolder(typed, base);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string found;
  int matches = 0;
  for (const FolderEntry& entry : fs.List(folder)) {
    if (!entry.folder || entry.name.compare(0, prefix.size(), prefix) != 0) continue;
    if (++matches > 1) return {};
    found = entry.name;
  }
  return matches == 1 ? found.substr(prefix.size()) : std::string();
}

}  // namespace travo
