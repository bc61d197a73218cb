// The folder chooser's checks, creation messages and completion on a real
// temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "TestSupport.h"
#include "dialogs/DirDialogLogic.h"

using namespace travo;
using travo::test::TempDir;
using travo::test::WriteText;
namespace fs = std::filesystem;

namespace {

class FolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.Path() / "data" / "sub");
    fs::create_directories(dir.Path() / "alpha");
    fs::create_directories(dir.Path() / "beta1");
    fs::create_directories(dir.Path() / "beta2");
    fs::create_directories(dir.Path() / "Gamma");
    WriteText(dir.File("alphabet.txt"), "not a folder");
    WriteText(dir.File("notes.txt"), "x");
    fs::create_directory_symlink(dir.Path() / "data", dir.Path() / "linked");
  }
  std::string Base() const { return dir.Path().string(); }

  TempDir dir;
  PosixFolderSystem posix;
};

}  // namespace

TEST_F(FolderFixture, TypedTextsAreTakenRefusedOrOfferedForCreation) {
  struct Case {
    std::string typed;
    FolderVerdict verdict;
    std::string folder;  // relative to the base unless it starts with "/"
    std::string message;
  };
  const std::string ask = "\nThis folder does not exist.\n\nDo you want to create it?";
  const Case cases[] = {
      {"", FolderVerdict::Accept, "", ""},
      {"/", FolderVerdict::Accept, "/", ""},
      {"data", FolderVerdict::Accept, "data", ""},
      {"data/", FolderVerdict::Accept, "data", ""},
      {"data//", FolderVerdict::Accept, "data", ""},
      {"data/sub", FolderVerdict::Accept, "data/sub", ""},
      {"linked", FolderVerdict::Accept, "linked", ""},
      {"notes.txt", FolderVerdict::Refuse, "notes.txt", "notes.txt\nThis is a file not a directory."},
      {"notes.txt/", FolderVerdict::Refuse, "notes.txt", "notes.txt\nThis is a file not a directory."},
      {"new/deep", FolderVerdict::AskCreate, "new/deep", "new/deep" + ask},
      {"new/deep/", FolderVerdict::AskCreate, "new/deep", "new/deep" + ask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const FolderCheck check = CheckTypedFolder(c.typed, Base(), posix);
    EXPECT_EQ(check.verdict, c.verdict);
    const std::string folder = c.folder.empty() || c.folder.front() == '/' ? c.folder : Base() + "/" + c.folder;
    EXPECT_EQ(check.folder, folder);
    EXPECT_EQ(check.message, c.message);
  }
  const FolderCheck absolute = CheckTypedFolder(Base() + "/data/sub/", "/elsewhere", posix);
  EXPECT_EQ(absolute.verdict, FolderVerdict::Accept);
  EXPECT_EQ(absolute.folder, Base() + "/data/sub");
}

TEST_F(FolderFixture, FoldersAreMadeWithTheirMissingParents) {
  EXPECT_EQ(posix.MakeFolders(Base() + "/one/two/three"), 0);
  EXPECT_TRUE(fs::is_directory(dir.Path() / "one" / "two" / "three"));
  EXPECT_EQ(posix.MakeFolders(Base() + "/one/two"), 0) << "existing folders are fine";
  EXPECT_EQ(posix.MakeFolders(Base() + "/notes.txt/x"), ENOTDIR) << "a file in the way";
  EXPECT_EQ(posix.MakeFolders(Base() + "/notes.txt"), ENOTDIR);
}

TEST_F(FolderFixture, AReadOnlyParentRefusesTheFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder does not stop root";
  fs::create_directory(dir.Path() / "locked");
  ::chmod((dir.Path() / "locked").c_str(), 0555);
  EXPECT_EQ(posix.MakeFolders(Base() + "/locked/a/b"), EACCES);
  ::chmod((dir.Path() / "locked").c_str(), 0755);
}

TEST(FolderChooser, CreationFailureMessagesFollowTheMedium) {
  struct Case {
    FolderMedium medium;
    FolderRequest request;
    const char* message;
  };
  const Case cases[] = {
      {FolderMedium::Removable, FolderRequest::Open,
       "You cannot create this folder.\nThe medium may be write-protected."},
      {FolderMedium::Removable, FolderRequest::EnterInEdit,
       "You cannot create this folder.\nThe medium may be write-protected."},
      {FolderMedium::Network, FolderRequest::Open, "You do not have permission to create\nthis folder on the network."},
      {FolderMedium::Network, FolderRequest::EnterInEdit,
       "You do not have permission to create\nthis folder on the network."},
      {FolderMedium::Optical, FolderRequest::Open, "You cannot create this folder\nas the CD ROM medium is read-only."},
      {FolderMedium::Optical, FolderRequest::EnterInEdit,
       "You cannot create this folder\nas the CD ROM medium is read-only."},
      {FolderMedium::Other, FolderRequest::Open, "You do not have permission\nto create this folder."},
      {FolderMedium::Other, FolderRequest::EnterInEdit,
       "You do not have permission or\notherwise cannot create this folder."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderCreationFailure(c.medium, c.request), c.message)
        << static_cast<int>(c.medium) << "," << static_cast<int>(c.request);
  }
}

TEST(FolderChooser, TheMountTableTellsTheMedium) {
  const std::string table =
      "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
      "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 28 0:45 / /mnt/share rw shared:20 master:3 - cifs //server/share rw\n"
      "41 28 0:46 / /mnt/home rw - nfs4 server:/home rw\n"
      "42 28 11:0 / /media/cd ro shared:30 - iso9660 /dev/sr0 ro\n"
      "43 28 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
      "44 28 0:50 / /mnt/remote rw - fuse.sshfs host:/ rw\n";
  struct Case {
    const char* device;
    const char* type;
    bool removable;
    FolderMedium medium;
  };
  const Case cases[] = {
      {"8:1", "ext4", false, FolderMedium::Other},     {"0:45", "cifs", false, FolderMedium::Network},
      {"0:46", "nfs4", false, FolderMedium::Network},  {"11:0", "iso9660", true, FolderMedium::Optical},
      {"8:17", "vfat", true, FolderMedium::Removable}, {"0:50", "fuse.sshfs", false, FolderMedium::Network},
      {"9:9", "", false, FolderMedium::Other},  // not mounted: nothing known
  };
  for (const Case& c : cases) {
    const std::string type = MountTypeOfDevice(table, c.device);
    EXPECT_EQ(type, c.type) << c.device;
    EXPECT_EQ(MediumOfMount(type, c.removable), c.medium) << c.device;
  }
  EXPECT_EQ(MountTypeOfDevice("28 1 8:1 / / rw\n", "8:1"), "") << "a line without its separator";
}

TEST_F(FolderFixture, AFolderStillToBeMadeHasTheMediumOfItsParent) {
  // The test folder is on a local disk of the build machine.
  const FolderMedium here = posix.MediumOf(Base());
  EXPECT_EQ(posix.MediumOf(Base() + "/not/yet/there"), here);
  EXPECT_EQ(posix.MediumOf(""), posix.MediumOf("."));
}

TEST_F(FolderFixture, TypingAFolderWithItsSlashMovesThere) {
  EXPECT_TRUE(TypedTextNavigates("/", Base(), posix));
  EXPECT_TRUE(TypedTextNavigates("data/", Base(), posix));
  EXPECT_TRUE(TypedTextNavigates(Base() + "/data/sub/", "/", posix));
  EXPECT_FALSE(TypedTextNavigates("data", Base(), posix)) << "not before the slash";
  EXPECT_FALSE(TypedTextNavigates("missing/", Base(), posix));
  EXPECT_FALSE(TypedTextNavigates("notes.txt/", Base(), posix));
  EXPECT_FALSE(TypedTextNavigates("", Base(), posix));
}

TEST_F(FolderFixture, ANameWithOneMatchingFolderIsCompleted) {
  EXPECT_EQ(CompleteFolderName("al", Base(), posix), "pha") << "the file alphabet.txt does not count";
  EXPECT_EQ(CompleteFolderName(Base() + "/al", "/", posix), "pha");
  EXPECT_EQ(CompleteFolderName("be", Base(), posix), "") << "two folders match";
  EXPECT_EQ(CompleteFolderName("beta1", Base(), posix), "") << "nothing left to add";
  EXPECT_EQ(CompleteFolderName("G", Base(), posix), "amma");
  EXPECT_EQ(CompleteFolderName("g", Base(), posix), "") << "names are case-sensitive";
  EXPECT_EQ(CompleteFolderName("li", Base(), posix), "nked") << "a link to a folder is a folder";
  EXPECT_EQ(CompleteFolderName("data/s", Base(), posix), "ub");
  EXPECT_EQ(CompleteFolderName("x", Base(), posix), "");
  EXPECT_EQ(CompleteFolderName("missing/a", Base(), posix), "");
}

TEST(FolderChooser, TrailingSlashes) {
  EXPECT_EQ(WithTrailingSlash(""), "");
  EXPECT_EQ(WithTrailingSlash("/"), "/");
  EXPECT_EQ(WithTrailingSlash("/a"), "/a/");
  EXPECT_EQ(WithTrailingSlash("/a//"), "/a/");
  EXPECT_EQ(ResolveTypedFolder("x", "/base"), "/base/x");
  EXPECT_EQ(ResolveTypedFolder("x", "/"), "/x");
  EXPECT_EQ(ResolveTypedFolder("/y", "/base"), "/y");
}
