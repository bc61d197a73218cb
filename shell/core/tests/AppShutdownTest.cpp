// Shutdown: the exit order, the save only after a full start, the reinstall
// and restart scripts, the destructor's order, and the detached launcher.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "AppTestSupport.h"
#include "Paths.h"
#include "ProcessLauncher.h"
#include "TestSupport.h"
#include "Waiting.h"

namespace apptest {
namespace {

// Records each start with whether the single-instance lock was still held.
class JournalLauncher : public travo::RecordingProcessLauncher {
 public:
  explicit JournalLauncher(CTrevanorApp*& app) : m_app(app) {}
  bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder) override {
    Journal().push_back(std::string("Launch, lock ") + (m_app->HoldsSingleInstance() ? "held" : "free"));
    return RecordingProcessLauncher::StartDetached(program, arguments, folder);
  }

 private:
  CTrevanorApp*& m_app;
};

class ShutdownTest : public AppTest {
 protected:
  ShutdownTest() : launcher(raw), scopedHome("TRAVO_HOME", home.Path().string()) {
    raw = app.get();
    travo::SetProcessLauncher(&launcher);
    travo::test::WriteText(home.File("TravoReinstall.sh"), "#!/bin/sh\n");
  }
  ~ShutdownTest() override { travo::SetProcessLauncher(nullptr); }

  void HookEverything() {
    using Hook = CTrevanorApp::ShutdownHook;
    const std::pair<Hook, const char*> hooks[] = {
        {Hook::ExitWheelKeyboard, "ExitWheelKeyboard"},       {Hook::ExitDeviceNotification, "ExitDeviceNotification"},
        {Hook::ExitCommandWindow, "ExitCommandWindow"},       {Hook::ExitWarningPopups, "ExitWarningPopups"},
        {Hook::DestroyCommandWindow, "DestroyCommandWindow"}, {Hook::DestroyWheelKeyboard, "DestroyWheelKeyboard"},
        {Hook::DestroyTcpServer, "DestroyTcpServer"},         {Hook::DestroyTelnet, "DestroyTelnet"}};
    for (const auto& [point, name] : hooks) {
      std::string text = name;
      app->AddShutdownHook(point, [text] { Journal().push_back(text); });
    }
  }

  CTrevanorApp* raw = nullptr;
  JournalLauncher launcher;
  travo::test::TempDir home;
  travo::test::ScopedEnv scopedHome;
};

TEST_F(ShutdownTest, ExitDeactivatesSavesLaunchesAndReleasesTheLockLast) {
  ASSERT_TRUE(app->AcquireSingleInstance());
  HookEverything();
  auto* device = Add<TestDevice>("a");
  device->active = true;
  app->SetRestartRequested(true);
  app->SetInitialised();
  app->ExitInstance();
  const std::vector<std::string> expected = {"ExitWheelKeyboard", "ExitDeviceNotification", "ExitCommandWindow",
                                             "Deactivate a",      "SaveSettings a",         "ExitWarningPopups",
                                             "Launch, lock held"};
  EXPECT_EQ(Journal(), expected);
  EXPECT_FALSE(app->HoldsSingleInstance());
  EXPECT_TRUE(std::filesystem::exists(app->GetCommonDataFolder() + "travo_settings.cfg"));
  // The devices stay registered, deactivated, until the destructor.
  EXPECT_EQ(app->GetDeviceCount(), 1);
  EXPECT_FALSE(device->active);
}

TEST_F(ShutdownTest, AStartThatNeverFinishedSavesNothing) {
  Add<TestDevice>("a");
  app->ExitInstance();
  EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "SaveSettings a"), 0);
  EXPECT_FALSE(std::filesystem::exists(app->GetCommonDataFolder() + "travo_settings.cfg"));
}

TEST_F(ShutdownTest, ReinstallBeatsRestartAndKeepsEachArgumentWhole) {
  const std::string folder = "/opt/new travo";
  const std::string installer = "setup \"v2\" final.run";
  app->SetInstallOnExit(folder, installer);
  app->SetRestartRequested(true);
  app->ExitInstance();
  const auto starts = launcher.Starts();
  ASSERT_EQ(starts.size(), 1u);
  const std::string runtime = travo::UserRuntimeFolder();
  EXPECT_EQ(starts[0].program, "/bin/sh");
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{runtime + "TravoReinstall.sh", folder, installer, pid}));
  EXPECT_EQ(starts[0].workingFolder, runtime);
  EXPECT_EQ(travo::test::ReadText(runtime + "TravoReinstall.sh"), "#!/bin/sh\n");
}

TEST_F(ShutdownTest, ARestartRunsTheRestartScriptAlone) {
  app->SetRestartRequested(true);
  app->ExitInstance();
  const auto starts = launcher.Starts();
  ASSERT_EQ(starts.size(), 1u);
  const std::string program = travo::ProgramFolder();
  EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{program + "TravoRestart.sh", std::to_string(::getpid())}));
  EXPECT_EQ(starts[0].workingFolder, program);

  CTrevanorApp quiet;
  quiet.ExitInstance();
  EXPECT_EQ(launcher.Starts().size(), 1u);
}

TEST_F(ShutdownTest, TheDestructorDestroysTheDevicesBeforeTheServers) {
  HookEverything();
  bool destroyed = false;
  Add<TestDevice>("a")->destroyed = &destroyed;
  app->AddShutdownHook(CTrevanorApp::ShutdownHook::DestroyCommandWindow,
                       [&destroyed] { Journal().push_back(destroyed ? "devices gone" : "devices left"); });
  Journal().clear();
  app.reset();
  const std::vector<std::string> expected = {"DestroyCommandWindow", "devices gone", "DestroyWheelKeyboard",
                                             "DestroyTcpServer", "DestroyTelnet"};
  EXPECT_EQ(Journal(), expected);
}

// An application that notes its deactivation beside the test devices'.
class JournalApplication : public TestApplication {
 public:
  int Deactivate() override {
    Journal().push_back("Deactivate " + label);
    return TestApplication::Deactivate();
  }
};

TEST_F(ShutdownTest, ApplicationsLetGoOfTheirInstrumentsBeforeTheInstrumentsGo) {
  Add<TestDevice>("instrument")->active = true;
  Add<JournalApplication>("application");
  Add<TestDevice>("other")->active = true;
  app->ExitInstance();
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{"Deactivate application", "Deactivate instrument", "Deactivate other"}));
}

TEST_F(ShutdownTest, DeactivatingAllTellsEveryone) {
  auto* a = Add<TestDevice>("a");
  auto* b = Add<TestDevice>("b");
  a->active = b->active = true;
  app->ClearDeviceStateChanged();
  EXPECT_EQ(app->DeactivateAllDevices(), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Deactivate a", "Deactivate b"}));
  EXPECT_TRUE(app->GetDeviceStateChanged());
  EXPECT_EQ(a->events, std::vector<uint32_t>{0});
}

TEST(ProcessLauncher, StartsADetachedProgramWithWholeArguments) {
  travo::test::TempDir dir;
  const std::string out = dir.File("out.txt");
  const std::string argument = "a \"quoted\" name";
  travo::PosixProcessLauncher launcher;
  ASSERT_TRUE(launcher.StartDetached(
      "/bin/sh", {"-c", "printf '%s|%s' \"$1\" \"$PWD\" > out.tmp && mv out.tmp out.txt", "sh", argument},
      dir.Path().string()));
  ASSERT_TRUE(travo::test::Eventually([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(travo::test::ReadText(out), argument + "|" + dir.Path().string());
}

// The shipped scripts, run as an exiting Travo runs them: they wait for the
// old process (a stand-in child here) to end, then bring the program back.
struct ScriptCase {
  const char* name;
  const char* script;
  // The arguments after the script, given the folder and the old process.
  std::vector<std::string> (*arguments)(const std::string& folder, const std::string& pid);
  const char* startedProgram;  // what the script starts, in the folder
};

class ShippedScript : public ::testing::TestWithParam<ScriptCase> {
 protected:
  // A child that lives until `EndOldProcess`.
  pid_t StartOldProcess() {
    int fds[2];
    // Close-on-exec: the script started later must not hold the write end.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      char byte;
      while (::read(fds[0], &byte, 1) < 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    m_release = fds[1];
    return pid;
  }
  void EndOldProcess(pid_t pid) {
    ::close(m_release);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  int m_release = -1;
};

TEST_P(ShippedScript, BringsTheProgramBackOnceTheOldProcessHasEnded) {
  const ScriptCase& c = GetParam();
  travo::test::TempDir dir;
  const std::string folder = dir.Path().string();
  std::filesystem::copy_file(std::string(TRAVO_PROGRAM_SCRIPTS) + "/" + c.script, dir.File(c.script));
  // The program brought back notes where it runs and what it was given.
  travo::test::WriteText(dir.File(c.startedProgram),
                         "#!/bin/sh\nprintf '%s|%s' \"$PWD\" \"$#\" > started.tmp && mv started.tmp started\n");
  std::filesystem::permissions(dir.File(c.startedProgram), std::filesystem::perms::owner_all);
  const pid_t old = StartOldProcess();
  std::vector<std::string> arguments = {dir.File(c.script)};
  for (const std::string& argument : c.arguments(folder, std::to_string(old))) arguments.push_back(argument);
  travo::PosixProcessLauncher launcher;
  ASSERT_TRUE(launcher.StartDetached("/bin/sh", arguments, folder));
  // Not while the old process lives, whatever the time.
  EXPECT_FALSE(std::filesystem::exists(dir.File("started")));
  EndOldProcess(old);
  ASSERT_TRUE(
      travo::test::Eventually([&] { return std::filesystem::exists(dir.File("started")); }, std::chrono::seconds(20)));
  EXPECT_EQ(travo::test::ReadText(dir.File("started")), folder + "|0");
}

INSTANTIATE_TEST_SUITE_P(Scripts, ShippedScript,
                         ::testing::Values(ScriptCase{"Restart", "TravoRestart.sh",
                                                      [](const std::string&, const std::string& pid) {
                                                        return std::vector<std::string>{pid};
                                                      },
                                                      "travo"},
                                           ScriptCase{"Reinstall", "TravoReinstall.sh",
                                                      [](const std::string& folder, const std::string& pid) {
                                                        return std::vector<std::string>{folder, "setup.run", pid};
                                                      },
                                                      "setup.run"}),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
