// What the folder chooser decides, without a widget: which typed folders it
// takes, refuses or offers to create, the message a failed creation shows,
// when typing moves the chooser into a folder, and how a folder name is
// completed. The file system is reached through IFolderSystem, so tests can
// make creation fail as they need.
#pragma once

#include <string>
#include <vector>

namespace travo {

// The chooser's messages.
inline constexpr const char* kDirIsAFile = "\nThis is a file not a directory.";
inline constexpr const char* kDirDoesNotExist = "\nThis folder does not exist.\n\nDo you want to create it?";
inline constexpr const char* kDirWriteProtected = "You cannot create this folder.\nThe medium may be write-protected.";
inline constexpr const char* kDirNoPermission = "You do not have permission\nto create this folder.";
inline constexpr const char* kDirCannotCreate = "You do not have permission or\notherwise cannot create this folder.";
inline constexpr const char* kDirNetworkNoPermission =
    "You do not have permission to create\nthis folder on the network.";
inline constexpr const char* kDirOpticalReadOnly = "You cannot create this folder\nas the CD ROM medium is read-only.";

struct FolderEntry {
  std::string name;
  bool folder = false;
};

// The kind of medium a path lies on.
enum class FolderMedium { Removable, Network, Optical, Other };

class IFolderSystem {
 public:
  virtual ~IFolderSystem() = default;
  enum class Kind { Missing, Folder, Other };
  // What `path` names (links followed); Missing when it cannot be read.
  virtual Kind KindOf(const std::string& path) = 0;
  // The medium `path` would lie on: that of its nearest existing folder.
  virtual FolderMedium MediumOf(const std::string& path) = 0;
  // Creates the folder `path` with every missing parent: 0, or the errno of
  // the failure.
  virtual int MakeFolders(const std::string& path) = 0;
  // The entries of `folder` as the file system names them, without "." and
  // ".."; empty when it cannot be read.
  virtual std::vector<FolderEntry> List(const std::string& folder) = 0;
};

// The machine's file system.
class PosixFolderSystem final : public IFolderSystem {
 public:
  Kind KindOf(const std::string& path) override;
  FolderMedium MediumOf(const std::string& path) override;
  int MakeFolders(const std::string& path) override;
  std::vector<FolderEntry> List(const std::string& folder) override;
};
IFolderSystem& DefaultFolderSystem();

// A typed path taken from `base` (the folder the chooser shows) when it is
// relative; empty text stays empty.
std::string ResolveTypedFolder(const std::string& typed, const std::string& base);

// The folder with exactly one "/" at its end; empty stays empty.
std::string WithTrailingSlash(const std::string& folder);

enum class FolderVerdict {
  Accept,     // go there (`folder`; empty: stay where the chooser is)
  Refuse,     // show `message`, keep the chooser open
  AskCreate,  // ask `message` with Yes and No; Yes creates `folder`
};

struct FolderCheck {
  FolderVerdict verdict = FolderVerdict::Refuse;
  std::string folder;  // resolved, without a trailing "/" (except "/")
  std::string message;
};

// The checks of the typed text, in order: empty text and "/" are taken as
// they are; otherwise trailing "/" are dropped and the path is looked up: a
// folder is taken, a file refused, a missing folder offered for creation.
FolderCheck CheckTypedFolder(const std::string& typed, const std::string& base, IFolderSystem& fs);

// The medium of a mounted file system of type `fsType` (as the mount table
// names it); `removable` tells whether its device is removable.
FolderMedium MediumOfMount(const std::string& fsType, bool removable);

// The file system type of the mount with device number `device`
// ("major:minor") in a mount table in the form of /proc/self/mountinfo;
// empty when none is listed.
std::string MountTypeOfDevice(const std::string& mountInfo, const std::string& device);

// The message after a failed creation, by the medium the folder would lie
// on (the wording for any other medium differs between "Open" and Enter in
// the folder edit).
enum class FolderRequest { Open, EnterInEdit };
std::string FolderCreationFailure(FolderMedium medium, FolderRequest request);

// Whether typing left text that the chooser moves into at once: exactly "/",
// or text ending in "/" that names a folder.
bool TypedTextNavigates(const std::string& typed, const std::string& base, IFolderSystem& fs);

// The rest of the one folder whose name begins with the last part of
// `typed`, as the file system names it (names are case-sensitive); empty
// when no folder or more than one folder matches.
std::string CompleteFolderName(const std::string& typed, const std::string& base, IFolderSystem& fs);

}  // namespace travo
