#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Paths.h"
#include "TestSupport.h"

using namespace travo;
using travo::test::ScopedEnv;
using travo::test::TempDir;

namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

}  // namespace

TEST(Paths, ProgramFolderIsTravoHomeOrTheExecutablesFolder) {
  {
    ScopedEnv home("TRAVO_HOME", "/opt/travo");
    EXPECT_EQ(ProgramFolder(), "/opt/travo/");
  }
  ScopedEnv home("TRAVO_HOME", std::nullopt);
  char exe[4096]{};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string expected(exe);
  expected.resize(expected.rfind('/') + 1);
  EXPECT_EQ(ProgramFolder(), expected);
}

TEST(Paths, UserFoldersFollowXdgAndAreCreatedPrivate) {
  TempDir dir;
  std::string base = dir.Path().string();
  ScopedEnv config("XDG_CONFIG_HOME", base + "/cfg");
  ScopedEnv state("XDG_STATE_HOME", base + "/st/deeper/");
  std::string folder = UserConfigFolder();
  EXPECT_EQ(folder, base + "/cfg/travo/");
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(UserStateFolder(), base + "/st/deeper/travo/");
  EXPECT_EQ(ModeOf(base + "/st/deeper/travo"), 0700u);
}

TEST(Paths, MissingOrRelativeXdgFallsBackUnderHome) {
  TempDir dir;
  std::string home = dir.Path().string();
  ScopedEnv h("HOME", home);
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv state("XDG_STATE_HOME", "relative/state");
  ScopedEnv data("XDG_DATA_HOME", "");
  EXPECT_EQ(UserConfigFolder(), home + "/.config/travo/");
  EXPECT_EQ(UserStateFolder(), home + "/.local/state/travo/");
  EXPECT_EQ(UserDataFolder(), home + "/.local/share/travo/");
  EXPECT_EQ(ModeOf(home + "/.local/share/travo"), 0700u);
}

TEST(Paths, CommonDataFolderIsTheOverrideOrTheUsersDataFolder) {
  TempDir dir;
  std::string base = dir.Path().string();
  ScopedEnv data("XDG_DATA_HOME", base + "/data");
  {
    ScopedEnv common("TRAVO_COMMON_DATA", base + "/shared");
    EXPECT_EQ(GetCommonAppDataFolder(), base + "/shared/");
    EXPECT_EQ(ModeOf(base + "/shared"), 0700u);
  }
  // A relative override is ignored like a relative XDG value.
  ScopedEnv common("TRAVO_COMMON_DATA", "relative");
  EXPECT_EQ(GetCommonAppDataFolder(), base + "/data/travo/");
}

TEST(Paths, RuntimeFolderIsPrivate) {
  TempDir dir;
  std::string base = dir.Path().string();
  ScopedEnv runtime("XDG_RUNTIME_DIR", base);
  EXPECT_EQ(UserRuntimeFolder(), base + "/travo/");
  EXPECT_EQ(ModeOf(base + "/travo"), 0700u);

  // A folder of ours left open to others is closed again.
  ::chmod((base + "/travo").c_str(), 0777);
  EXPECT_EQ(UserRuntimeFolder(), base + "/travo/");
  EXPECT_EQ(ModeOf(base + "/travo"), 0700u);
}

TEST(Paths, RuntimeFolderRefusesALinkOrSomeoneElsesFolder) {
  TempDir dir;
  std::string base = dir.Path().string();
  ScopedEnv runtime("XDG_RUNTIME_DIR", base);
  ASSERT_EQ(::mkdir((base + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((base + "/elsewhere").c_str(), (base + "/travo").c_str()), 0);
  EXPECT_EQ(UserRuntimeFolder(), "");

  if (::getuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  ::unlink((base + "/travo").c_str());
  ASSERT_EQ(::mkdir((base + "/travo").c_str(), 0700), 0);
  ASSERT_EQ(::chown((base + "/travo").c_str(), 12345, 12345), 0);
  EXPECT_EQ(UserRuntimeFolder(), "");
}

TEST(Paths, RuntimeFolderFallsBackToTmpPerUser) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  std::string expected = "/tmp/travo-" + std::to_string(::getuid()) + "/";
  EXPECT_EQ(UserRuntimeFolder(), expected);
  EXPECT_EQ(ModeOf(expected.substr(0, expected.size() - 1)), 0700u);
}
