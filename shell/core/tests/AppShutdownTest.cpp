// Shutdown: the exit order, the save only after a full start, the reinstall
// and restart scripts, the destructor's order, and the detached launcher.
#include <filesystem>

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
  const std::vector<std::string> expected = {
      "ExitWheelKeyboard", "ExitDeviceNotification", "ExitCommandWindow", "Deactivate a",
      "SaveSettings a",    "ExitWarningPopups",      "Launch, lock held"};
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
  EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{runtime + "TravoReinstall.sh", folder, installer}));
  EXPECT_EQ(starts[0].workingFolder, runtime);
  EXPECT_EQ(travo::test::ReadText(runtime + "TravoReinstall.sh"), "#!/bin/sh\n");
}

TEST_F(ShutdownTest, ARestartRunsTheRestartScriptAlone) {
  app->SetRestartRequested(true);
  app->ExitInstance();
  const auto starts = launcher.Starts();
  ASSERT_EQ(starts.size(), 1u);
  const std::string program = travo::ProgramFolder();
  EXPECT_EQ(starts[0].arguments, std::vector<std::string>{program + "TravoRestart.sh"});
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
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Deactivate application", "Deactivate instrument",
                                                 "Deactivate other"}));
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
  ASSERT_TRUE(launcher.StartDetached("/bin/sh", {"-c", "printf '%s|%s' \"$1\" \"$PWD\" > out.tmp && mv out.tmp out.txt",
                                                 "sh", argument},
                                     dir.Path().string()));
  ASSERT_TRUE(travo::test::Eventually([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(travo::test::ReadText(out), argument + "|" + dir.Path().string());
}

}  // namespace
}  // namespace apptest
