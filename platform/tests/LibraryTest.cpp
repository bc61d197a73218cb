#include <gtest/gtest.h>

#include <filesystem>

#include "Library.h"
#include "Paths.h"
#include "TestSupport.h"

using namespace travo;
using travo::test::ScopedEnv;
using travo::test::TempDir;

TEST(Library, FileNameMapping) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tamsel.dll", "libTamsel.so"},
      {"Norrit.DLL", "libNorrit.so"},
      {"Gantle.Dll", "libGantle.so"},
      {"Controller", "libController.so"},
      {"libfoo.so", "libfoo.so"},
      {"libm.so.6", "libm.so.6"},
      {"/opt/travo/Rookel.dll", "/opt/travo/libRookel.so"},
      {"my.dir/Plugin", "my.dir/libPlugin.so"},
      {"/opt/", "/opt/"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(LibraryFileName(name), file) << name;
}

TEST(Library, LoadsFromTheProgramFolderByWindowsName) {
  Library lib;
  ASSERT_TRUE(lib.Load("TestPlugin.DLL")) << lib.LastError();
  EXPECT_TRUE(lib.IsLoaded());
  EXPECT_EQ(lib.FileName(), ProgramFolder() + "libTestPlugin.so");
  auto answer = reinterpret_cast<int (*)()>(lib.GetProc("TestPlugin_Answer"));
  ASSERT_NE(answer, nullptr) << lib.LastError();
  EXPECT_EQ(answer(), 42);

  EXPECT_EQ(lib.GetProc("API_NotThere"), nullptr);
  EXPECT_NE(lib.LastError().find("API_NotThere"), std::string::npos) << lib.LastError();

  Library moved(std::move(lib));
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_TRUE(moved.IsLoaded());
  moved.Free();
  EXPECT_FALSE(moved.IsLoaded());
  EXPECT_EQ(moved.GetProc("TestPlugin_Answer"), nullptr);
}

TEST(Library, ProgramFolderComesBeforeTheLoaderSearch) {
  std::string built = ProgramFolder() + "libTestPlugin.so";
  TempDir dir;
  std::filesystem::copy_file(built, dir.File("libTestPlugin.so"));
  ScopedEnv home("TRAVO_HOME", dir.Path().string());
  Library lib;
  ASSERT_TRUE(lib.Load("TestPlugin.dll")) << lib.LastError();
  EXPECT_EQ(lib.FileName(), dir.File("libTestPlugin.so"));

  // Not in the program folder: the loader's own search finds system libraries.
  Library system;
  EXPECT_TRUE(system.Load("libm.so.6")) << system.LastError();
  EXPECT_NE(system.GetProc("cos"), nullptr);
}

TEST(Library, FailuresAreReported) {
  TempDir dir;
  travo::test::WriteText(dir.File("libBroken.so"), "not an ELF file");
  ScopedEnv home("TRAVO_HOME", dir.Path().string());
  Library lib;
  EXPECT_FALSE(lib.Load("NoSuchTransport.dll"));
  EXPECT_NE(lib.LastError().find("libNoSuchTransport.so"), std::string::npos) << lib.LastError();
  EXPECT_FALSE(lib.Load("Broken.dll"));  // found beside the program but unusable
  EXPECT_NE(lib.LastError().find(dir.File("libBroken.so")), std::string::npos) << lib.LastError();
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_FALSE(lib.Load(""));
  EXPECT_FALSE(lib.LastError().empty());
}
