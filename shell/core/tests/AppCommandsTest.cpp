// The application commands that decide something: activation and its
// update handlers, the selected entry's commands, the message history, the
// history files' removal, the gallery's Open, the debug switch and the
// on-screen keyboard.
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "CommandIds.h"
#include "DeviceUi.h"
#include "ProcessLauncher.h"
#include "testing/TestSupport.h"

namespace apptest {
namespace {

class AppCommandsTest : public AppTest {
 protected:
  AppCommandsTest() { UseFrame(); }

  // A device the commands act on.
  template <class T>
  T* Select(const std::string& label) {
    T* device = Add<T>(label);
    app->SetCurrentDevice(device);
    return device;
  }
  std::vector<std::string> PostedCommands() const {
    std::vector<std::string> posted;
    for (const std::string& call : frame.Calls())
      if (call.rfind("PostCommand", 0) == 0) posted.push_back(call);
    return posted;
  }
};

TEST_F(AppCommandsTest, WithoutASelectedDeviceNothingHappensAndBothCommandsAreDisabled) {
  auto* device = Add<TestDevice>("dev");
  travo::RecordingDeviceUi ui;
  travo::ScopedDeviceUi scopedUi(ui);
  Journal().clear();

  app->OnActivate();
  app->OnDeactivate();
  app->OnDeleteApplication();
  app->OnRenameApplication();
  app->OnDeviceServerProperties();
  EXPECT_FALSE(app->IsActivationCommandEnabled(travo::cmd::kDeviceActivate));
  EXPECT_FALSE(app->IsActivationCommandEnabled(travo::cmd::kDeviceDeactivate));

  EXPECT_EQ(device->activations, 0);
  EXPECT_EQ(app->GetDeviceCount(), 1);
  EXPECT_TRUE(Journal().empty());
  EXPECT_TRUE(ui.Calls().empty());
  EXPECT_TRUE(prompts.Requests().empty());

  // A device that left the registry is no selection either.
  app->SetCurrentDevice(device);
  app->RemoveDevice(0);
  app->OnActivate();
  EXPECT_FALSE(app->IsActivationCommandEnabled(travo::cmd::kDeviceActivate));
}

TEST_F(AppCommandsTest, UpdateHandlersFollowTheDevicesOwnMenuUpdate) {
  const struct {
    bool canActivate;
    bool active;
    bool frame;
    bool activate;
    bool deactivate;
  } cases[] = {
      {true, false, true, true, false},
      {true, true, true, false, true},
      {false, false, true, false, false},
      {true, false, false, false, false},  // no main window
  };
  auto* device = Select<TestDevice>("dev");
  for (const auto& c : cases) {
    device->canActivate = c.canActivate;
    device->active = c.active;
    app->SetFrame(c.frame ? &frame : nullptr);
    EXPECT_EQ(app->IsActivationCommandEnabled(travo::cmd::kDeviceActivate), c.activate)
        << c.canActivate << c.active << c.frame;
    EXPECT_EQ(app->IsActivationCommandEnabled(travo::cmd::kDeviceDeactivate), c.deactivate)
        << c.canActivate << c.active << c.frame;
  }
}

TEST_F(AppCommandsTest, ActivatingAnActiveDeviceOnlyShowsItsBars) {
  auto* device = Select<TestDevice>("dev");
  device->active = true;
  Journal().clear();
  app->OnActivate();
  EXPECT_EQ(device->activations, 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"ShowBar dev -2 1"}));
  EXPECT_TRUE(PostedCommands().empty());
}

TEST_F(AppCommandsTest, AnExclusiveDeviceDeactivatesEveryOtherFirst) {
  auto* other = Add<TestDevice>("other");
  other->active = true;
  auto* device = Select<TestDevice>("dev");
  device->exclusive = true;
  Journal().clear();
  app->ClearDeviceStateChanged();

  app->OnActivate();
  EXPECT_FALSE(other->active);
  EXPECT_TRUE(device->active);
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{"Deactivate other", "Deactivate dev", "Activate dev", "ShowBar dev -2 1"}));
  EXPECT_EQ(PostedCommands(), (std::vector<std::string>{"PostCommand 32870"}));
  EXPECT_TRUE(app->GetDeviceStateChanged());

  // A device that shares: the others stay as they are.
  device->active = false;
  device->exclusive = false;
  other->active = true;
  app->OnActivate();
  EXPECT_TRUE(other->active);
  EXPECT_TRUE(device->active);
}

// An activation that deactivates the others asks first when one of them is
// measuring, naming each that is: No leaves every device as it was (the
// measurements go on), Yes goes on as before. It ended them without a word.
TEST_F(AppCommandsTest, AnExclusiveActivationAsksBeforeItEndsAMeasurement) {
  auto* acquiring = Add<TestDevice>("Jarn");
  acquiring->active = true;
  acquiring->measuring = true;
  auto* logging = Add<TestDevice>("Meter");
  logging->active = true;
  logging->measuring = true;
  auto* idle = Add<TestDevice>("Laser");
  idle->active = true;
  auto* device = Select<TestDevice>("PER");
  device->exclusive = true;
  Journal().clear();

  prompts.PushMessageBoxResult(travo::IDNO);
  app->OnActivate();
  const std::vector<travo::PromptRecord> asked = prompts.Requests();
  ASSERT_EQ(asked.size(), 1u);
  const travo::PromptRecord& box = asked[0];
  EXPECT_EQ(box.text,
            "Activating PER deactivates every other instrument and application. This ends the measurements going "
            "on now:\r\nJarn\r\nMeter\r\n\r\nActivate PER anyway?");
  EXPECT_EQ(box.flags, travo::MB_YESNO | travo::MB_ICONQUESTION);
  EXPECT_TRUE(acquiring->active);
  EXPECT_TRUE(logging->active);
  EXPECT_TRUE(idle->active);
  EXPECT_FALSE(device->active);
  EXPECT_TRUE(Journal().empty());
  EXPECT_TRUE(PostedCommands().empty());

  prompts.PushMessageBoxResult(travo::IDYES);
  app->OnActivate();
  EXPECT_EQ(prompts.Requests().size(), 2u);
  EXPECT_FALSE(acquiring->active);
  EXPECT_FALSE(logging->active);
  EXPECT_FALSE(idle->active);
  EXPECT_TRUE(device->active);

  // Nothing measuring: no question.
  device->active = false;
  acquiring->active = true;
  acquiring->measuring = false;
  logging->measuring = false;
  app->OnActivate();
  EXPECT_EQ(prompts.Requests().size(), 2u);
  EXPECT_TRUE(device->active);
}

TEST_F(AppCommandsTest, AFailedActivationIsShownWithTheBoxCountRaised) {
  struct CountingHost : travo::ScriptedPromptHost {
    CTrevanorApp* app = nullptr;
    int countSeen = -1;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
      countSeen = app->GetMessageBoxCount();
      return ScriptedPromptHost::MessageBox(text, caption, flags);
    }
  } host;
  host.app = app.get();
  travo::ScopedPromptHost scoped(host);
  auto* device = Select<TestDevice>("dev");
  device->activateResult = 12;
  Journal().clear();
  app->ClearDeviceStateChanged();

  app->OnActivate();
  ASSERT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(host.Requests()[0].text.rfind("Instrument not opened.\r", 0), 0u) << host.Requests()[0].text;
  EXPECT_EQ(host.countSeen, 1);
  EXPECT_EQ(app->GetMessageBoxCount(), 0);
  EXPECT_FALSE(device->active);
  EXPECT_TRUE(Journal().empty());  // no bars shown
  EXPECT_TRUE(PostedCommands().empty());
  EXPECT_TRUE(app->GetDeviceStateChanged());
}

TEST_F(AppCommandsTest, DeleteRenameAndServerPropertiesActOnTheSelectedEntry) {
  travo::RecordingDeviceUi ui;
  travo::ScopedDeviceUi scopedUi(ui);

  // Rename is for measurement applications only.
  auto* instrument = Select<TestDevice>("instrument");
  app->OnRenameApplication();
  EXPECT_TRUE(prompts.Requests().empty());
  const std::string settingsFile = app->GetCommonDataFolder() + CTrevanorApp::kSettingsFile;
  app->OnDeviceServerProperties();
  EXPECT_EQ(ui.Calls(), (std::vector<std::string>{"ShowServerPropertiesSheet"}));
  // Then the settings are saved; the files go, as the other tests of this
  // process expect none.
  EXPECT_TRUE(std::filesystem::exists(settingsFile));
  for (const char* name :
       {CTrevanorApp::kSettingsFile, CTrevanorApp::kPersistentFile, CTrevanorApp::kReportSettingsFile})
    std::filesystem::remove(app->GetCommonDataFolder() + name);

  auto* application = Select<TestApplication>("application");
  travo::InputFormAnswer answer;
  answer.fields[0] = "Renamed";
  prompts.PushFormAnswer(answer);
  app->OnRenameApplication();
  EXPECT_EQ(application->GetName(), "application");  // the label wins in GetName
  ASSERT_EQ(prompts.Requests().size(), 1u);
  EXPECT_EQ(prompts.Requests()[0].caption, "Rename");

  bool gone = false;
  application->destroyed = &gone;
  app->OnDeleteApplication();
  EXPECT_TRUE(gone);
  EXPECT_EQ(app->GetDeviceCount(), 1);
  EXPECT_EQ(app->GetDevice(0), instrument);
  EXPECT_EQ(app->GetSelectedDevice(), nullptr);
}

TEST_F(AppCommandsTest, MessageHistoryLinesAreNumberedInOrder) {
  EXPECT_EQ(app->FormatMessageHistory(), "");
  app->SetStatusMessage("first");
  app->SetStatusMessage("second");
  const std::vector<std::string> history = app->GetMessageHistory();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(app->FormatMessageHistory(), "[000] " + history[0] + "\r\n[001] " + history[1] + "\r\n");
  EXPECT_NE(history[0].find("first"), std::string::npos);
}

class RemoveAllTest : public AppCommandsTest {
 protected:
  RemoveAllTest() {
    std::filesystem::create_directories(dir.File("history/sub"));
    for (const char* name :
         {"history/a.tvb", "history/B.TVB", "history/notes.txt", "history/README", "history/sub/c.tvb"})
      std::ofstream(dir.File(name)) << "x";
    app->m_Folders.HistoryPath() = dir.File("history");  // without the slash
  }
  bool Exists(const char* name) const { return std::filesystem::exists(dir.File(name)); }
  travo::test::TempDir dir;
};

TEST_F(RemoveAllTest, OnlyYesDeletesEveryFileOfTheFolder) {
  for (int answer : {travo::IDNO, travo::IDCANCEL}) {
    prompts.PushMessageBoxResult(answer);
    app->ClearDeviceStateChanged();
    EXPECT_EQ(app->OnRemoveAllHistoryFiles(), -1);
    EXPECT_TRUE(Exists("history/a.tvb"));
    EXPECT_FALSE(app->GetDeviceStateChanged());
  }
  ASSERT_EQ(prompts.Requests().size(), 2u);
  EXPECT_EQ(prompts.Requests()[0].text, "Do you really want to delete all history files ?");
  EXPECT_EQ(prompts.Requests()[0].flags & travo::MB_TYPEMASK, travo::MB_YESNOCANCEL);

  prompts.PushMessageBoxResult(travo::IDYES);
  EXPECT_EQ(app->OnRemoveAllHistoryFiles(), 4);
  EXPECT_FALSE(Exists("history/a.tvb"));
  EXPECT_FALSE(Exists("history/B.TVB"));
  EXPECT_FALSE(Exists("history/notes.txt"));
  EXPECT_FALSE(Exists("history/README"));
  // Only files: a folder in it and what that holds stay.
  EXPECT_TRUE(Exists("history/sub/c.tvb"));
  EXPECT_TRUE(app->GetDeviceStateChanged());
}

TEST_F(RemoveAllTest, WithoutAHistoryFolderNothingIsDeleted) {
  app->m_Folders.HistoryPath().clear();
  prompts.PushMessageBoxResult(travo::IDYES);
  EXPECT_EQ(app->OnRemoveAllHistoryFiles(), 0);
  EXPECT_TRUE(Exists("history/a.tvb"));
}

TEST_F(AppCommandsTest, GalleryOpenStartsFileOpenInItsFolder) {
  app->m_Folders.HistoryPath() = "/data/history";
  app->m_Folders.DocPath() = "/data/docs/";
  app->ClearDeviceStateChanged();
  app->OnOpenFromFolder(true);
  EXPECT_EQ(app->m_strLastOpenFolder, "/data/history/");
  EXPECT_TRUE(app->GetDeviceStateChanged());
  app->OnOpenFromFolder(false);
  EXPECT_EQ(app->m_strLastOpenFolder, "/data/docs/");
  EXPECT_EQ(PostedCommands(), (std::vector<std::string>{"PostCommand 57601", "PostCommand 57601"}));
}

TEST_F(AppCommandsTest, DebugFilesSwitchAndOnScreenKeyboard) {
  EXPECT_FALSE(app->GetGenerateDebugFiles());
  app->ToggleGenerateDebugFiles();
  EXPECT_EQ(app->GetSettingInt("", "GenerateDebugFiles", -1), 1);
  app->ToggleGenerateDebugFiles();
  EXPECT_EQ(app->GetSettingInt("", "GenerateDebugFiles", -1), 0);

  travo::RecordingProcessLauncher launcher;
  travo::SetProcessLauncher(&launcher);
  travo::AppEnvironment().ShowOnScreenKeyboard();
  travo::SetProcessLauncher(nullptr);
  ASSERT_EQ(launcher.Starts().size(), 1u);
  EXPECT_EQ(launcher.Starts()[0].program, CTrevanorApp::kOnScreenKeyboardProgram);
}

}  // namespace
}  // namespace apptest
