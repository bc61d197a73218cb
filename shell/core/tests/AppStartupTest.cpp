// Start-up pieces: construction defaults, switches, the minimise argument,
// the single instance, instrument activation and the update and first-start
// rules.
#include "AppTestSupport.h"
#include "SerialDrivers.h"

namespace apptest {
namespace {

using StartupTest = AppTest;

TEST_F(StartupTest, ConstructionFillsTheEvaluationCatalogue) {
  ASSERT_EQ(app->GetEvaluationNames().size(), 16u);
  EXPECT_EQ(app->GetEvaluationNames()[0], "Date");
  EXPECT_EQ(app->GetEvaluationNames()[14], "TE/TM");
  EXPECT_EQ(app->GetEvaluationIcons()[14], "EvalGraph.ico");
  EXPECT_EQ(app->GetEvaluationIcons()[11], "EvalEntry.ico");
  for (const std::string& description : app->GetEvaluationDescriptions()) EXPECT_EQ(description, "");
  EXPECT_EQ(app->GetDefaultEvaluations(),
            (std::vector<std::string>{"PMD", "SOPMD", "PCD", "Depol", "AvrgPDL", "Power", "Loss"}));
  EXPECT_TRUE(app->IsPropertyDisplayed(5));
  EXPECT_FALSE(app->IsPropertyDisplayed(8));
  EXPECT_EQ(app->m_bRemote, 1);
  EXPECT_EQ(app->m_nNextBarID.load(), 59424u);
  EXPECT_EQ(app->NextBarId(), 59424u);
  EXPECT_EQ(app->NextBarId(), 59425u);
}

struct SwitchCase {
  const char* name;
  const char* text;
  int width;
  int embedded, keyboard, debug, telnet;
  const char* stored;
};

class SwitchTest : public AppTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, FlagsFollowTheTextAndTheScreen) {
  const SwitchCase& c = GetParam();
  app->m_bRemote = 0;
  EXPECT_EQ(app->ParseSwitches(c.text, c.width), 1);
  EXPECT_EQ(app->m_bEmbedded, c.embedded);
  EXPECT_EQ(app->m_bKeyboard, c.keyboard);
  EXPECT_EQ(app->m_bDebug, c.debug);
  EXPECT_EQ(app->m_bTelnet, c.telnet);
  EXPECT_EQ(app->m_bRemote, 1);
  EXPECT_EQ(app->m_strSwitches, c.stored);
  EXPECT_EQ(app->IsEmbeddedMode(), c.embedded != 0);
}

INSTANTIATE_TEST_SUITE_P(Switches, SwitchTest,
                         ::testing::Values(SwitchCase{"SmallScreen", "", 640, 1, 1, 0, 0, "Embedded"},
                                           SwitchCase{"WideScreen", "", 641, 0, 0, 0, 0, ""},
                                           SwitchCase{"Noembedded", "Noembedded", 640, 0, 0, 0, 0, "Noembedded"},
                                           SwitchCase{"DebugTelnet", "Debug:Telnet", 1024, 0, 0, 1, 1, "Debug:Telnet"},
                                           SwitchCase{"Appended", "Debug", 320, 1, 1, 1, 0, "Debug:Embedded"},
                                           SwitchCase{"Kept", "Embedded", 1920, 1, 1, 0, 0, "Embedded"},
                                           SwitchCase{"Keyboard", "Keyboard", 1024, 0, 1, 0, 0, "Keyboard"},
                                           SwitchCase{"CaseMatters", "debug:telnet", 1024, 0, 0, 0, 0, "debug:telnet"}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, OnlyAPrefixedMinimizeCounts) {
  EXPECT_FALSE(app->HasMinimizeArgument({"-minimize"}));  // the program itself
  EXPECT_FALSE(app->HasMinimizeArgument({"travo", "minimize", "file.tvb", "-"}));
  EXPECT_TRUE(app->HasMinimizeArgument({"travo", "/MINIMIZE"}));
  CTrevanorApp other;
  EXPECT_TRUE(other.HasMinimizeArgument({"travo", "a.tvb", "-minimize"}));
}

TEST_F(StartupTest, UpdateCheckIsDueAfterTwoWholeDays) {
  const std::time_t last = 1'700'000'000;
  EXPECT_FALSE(CTrevanorApp::UpdateCheckDue(last, last + 86400 + 23 * 3600));
  EXPECT_TRUE(CTrevanorApp::UpdateCheckDue(last, last + 2 * 86400));
  app->NoteUpdateChecked(last);
  EXPECT_TRUE(app->IsUpdateCheckDue(last + 3 * 86400));
  app->m_bAutoCheckForUpdates = 0;
  EXPECT_FALSE(app->IsUpdateCheckDue(last + 3 * 86400));
  // The construction default is long ago.
  CTrevanorApp fresh;
  EXPECT_TRUE(fresh.IsUpdateCheckDue(std::time(nullptr)));
}

TEST_F(StartupTest, TheFirstStartWizardComesOnce) {
  CTrevanorApp viewer;
  viewer.m_bModeViewer = 1;
  EXPECT_FALSE(viewer.TakeFirstStart());
  app->m_bMinimizeArgument = 1;
  EXPECT_FALSE(app->TakeFirstStart());
  app->m_bMinimizeArgument = 0;
  EXPECT_TRUE(app->TakeFirstStart());
  EXPECT_EQ(app->GetSettingInt("DontAskAgain", "FirstStartScanFlag", 0), 1);
  EXPECT_FALSE(app->TakeFirstStart());
}

TEST_F(StartupTest, ASecondInstanceIsToldAndRefused) {
  ASSERT_TRUE(app->AcquireSingleInstance());
  CTrevanorApp second;
  EXPECT_FALSE(second.AcquireSingleInstance());
  auto requests = prompts.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, CTrevanorApp::kAnotherInstanceText);
  app->ExitInstance();
  EXPECT_TRUE(second.AcquireSingleInstance());
}

// Three stored instruments, the last of a class that does not exist here.
void StoreInstruments(CTrevanorApp& app) {
  app.WriteSettingInt("Instruments", "nInstruments", 3);
  app.WriteSettingString("Instruments\\Instruments0", "ClassName", "CDevicePolControllerGeneric");
  app.WriteSettingInt("Instruments\\Instruments0", "ActivateOnStartup", 1);
  app.WriteSettingString("Instruments\\Instruments1", "ClassName", "CDeviceNonKestrelon");
  app.WriteSettingInt("Instruments\\Instruments1", "ActivateOnStartup", 1);
  app.WriteSettingString("Instruments\\Instruments2", "ClassName", "CNoSuchDevice");
}

TEST_F(StartupTest, ActivationCreatesAndActivatesTheStoredInstruments) {
  StoreInstruments(*app);
  CDMM3850 meter;
  app->SetMultimeter(&meter);
  std::vector<int> flagDuringActivation;
  TestDevice::activateHook = [this, &flagDuringActivation](TestDevice&) {
    flagDuringActivation.push_back(app->GetSettingInt("Hardware", "ActivateDevices", -1));
  };
  app->ActivateDevices();
  ASSERT_EQ(app->GetDeviceCount(), 2);
  EXPECT_NE(DynamicDowncast<CDevicePolControllerGeneric>(app->GetDevice(0)), nullptr);
  EXPECT_NE(DynamicDowncast<CDeviceNonKestrelon>(app->GetDevice(1)), nullptr);
  EXPECT_EQ(flagDuringActivation, (std::vector<int>{0, 0}));
  EXPECT_EQ(app->GetSettingInt("Hardware", "ActivateDevices", -1), 1);
  // The multimeter read its port (none stored) and tried to connect.
  EXPECT_EQ(meter.m_PortNumber, -1);
  auto requests = prompts.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].kind, travo::PromptKind::Progress);
  EXPECT_TRUE(requests[0].progress->closed);
}

TEST_F(StartupTest, AnUnfinishedActivationCreatesButActivatesNothing) {
  StoreInstruments(*app);
  app->WriteSettingInt("Hardware", "ActivateDevices", 0);
  app->ActivateDevices();
  ASSERT_EQ(app->GetDeviceCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(app->GetDeviceAt(i)->IsActive());
  EXPECT_EQ(app->GetSettingInt("Hardware", "ActivateDevices", -1), 1);
}

TEST_F(StartupTest, CancelStopsOnlyTheActivations) {
  StoreInstruments(*app);
  prompts.PushProgressCancelAfter(1);
  app->ActivateDevices();
  ASSERT_EQ(app->GetDeviceCount(), 2);
  EXPECT_TRUE(app->GetDeviceAt(0)->IsActive());
  EXPECT_FALSE(app->GetDeviceAt(1)->IsActive());
  // Both read their settings all the same.
  EXPECT_TRUE(app->GetDeviceAt(1)->GetActivateOnStartup());
}

}  // namespace
}  // namespace apptest
