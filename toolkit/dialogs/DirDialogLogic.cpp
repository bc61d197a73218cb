#include "dialogs/DirDialogLogic.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace travo {

// --- The machine's file system

IFolderSystem::Kind PosixFolderSystem::KindOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return Kind::Missing;
  return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

namespace {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the block device (or, for a partition, the disk holding it) says
// it is removable.
bool IsRemovableDevice(dev_t device) {
  const std::string base =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/";
  for (const char* at : {"removable", "../removable"}) {
    const std::string flag = ReadWholeFile(base + at);
    if (!flag.empty()) return flag[0] == '1';
  }
  return false;
}

}  // namespace

FolderMedium PosixFolderSystem::MediumOf(const std::string& path) {
  // A folder still to be made lies on the medium of its nearest existing parent.
  std::filesystem::path at = path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
  struct stat st {};
  while (::stat(at.c_str(), &st) != 0) {
    std::filesystem::path parent = at.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == at) return FolderMedium::Other;
    at = parent;
  }
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  return MediumOfMount(MountTypeOfDevice(ReadWholeFile("/proc/self/mountinfo"), device), IsRemovableDevice(st.st_dev));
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
    case IFolderSystem::Kind::Folder:
      check.verdict = FolderVerdict::Accept;
      break;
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

FolderMedium MediumOfMount(const std::string& fsType, bool removable) {
  if (fsType == "iso9660" || fsType == "udf") return FolderMedium::Optical;
  static const char* const kNetworkTypes[] = {"nfs",  "nfs4",   "cifs",           "smb3",       "smbfs", "ncpfs",
                                              "afs",  "9p",     "ceph",           "glusterfs",  "davfs", "fuse.sshfs",
                                              "coda", "lustre", "fuse.glusterfs", "fuse.rclone"};
  for (const char* type : kNetworkTypes) {
    if (fsType == type) return FolderMedium::Network;
  }
  return removable ? FolderMedium::Removable : FolderMedium::Other;
}

std::string MountTypeOfDevice(const std::string& mountInfo, const std::string& device) {
  // Each line: id, parent id, major:minor, root, mount point, options,
  // optional fields up to a lone "-", then the file system type.
  std::istringstream lines(mountInfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, number;
    if (!(fields >> id >> parent >> number) || number != device) continue;
    std::string field;
    while (fields >> field && field != "-") {
    }
    std::string type;
    if (field == "-" && fields >> type) return type;
  }
  return {};
}

std::string FolderCreationFailure(FolderMedium medium, FolderRequest request) {
  switch (medium) {
    case FolderMedium::Removable:
      return kDirWriteProtected;
    case FolderMedium::Network:
      return kDirNetworkNoPermission;
    case FolderMedium::Optical:
      return kDirOpticalReadOnly;
    case FolderMedium::Other:
      break;
  }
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
