#include <gtest/gtest.h>

#include "AppServices.h"
#include "PromptHost.h"

using namespace travo;

namespace {
// A prompt host that notes the open message-box count while its box is up.
class CountProbeHost : public DefaultPromptHost {
 public:
  int MessageBox(const std::string&, const std::string&, unsigned) override {
    countWhileUp = AppServices().GetMessageBoxCount();
    return IDRETRY;
  }
  int countWhileUp = -1;
};
}  // namespace

TEST(AppServices, QuietDefaultGivesDefaultsAndKeepsNothing) {
  SetAppServices(nullptr);
  IAppServices& app = AppServices();
  EXPECT_EQ(app.GetDecimalSeparator(), '.');
  EXPECT_EQ(app.GetListSeparator(), ',');
  app.WriteSettingString("Options", "Key", "value");
  EXPECT_EQ(app.GetSettingString("Options", "Key", "dflt"), "dflt");
  EXPECT_EQ(app.GetSettingInt("Options", "EmulationMode", 3), 3);
  EXPECT_EQ(app.GetSettingDouble("Options", "Rate", 2.5), 2.5);
  app.WriteProfileInt("RecentOpen", "N", 4);
  EXPECT_EQ(app.GetProfileInt("RecentOpen", "N", 9), 9);
  EXPECT_EQ(app.GetProfileString("RecentOpen", "FilePathBin", ""), "");
  EXPECT_TRUE(app.GetQuickSaveName().empty());
  EXPECT_FALSE(app.IsEscapePressed());
  // Without a GUI the box is closed unanswered.
  EXPECT_EQ(app.AppMessageBox("Delete?", MB_YESNO), IDNO);
}

TEST(AppServices, CountersCountAndNeverGoBelowZero) {
  QuietAppServices app;
  struct Counter {
    void (IAppServices::*raise)();
    void (IAppServices::*lower)();
    int (IAppServices::*get)();
  };
  const Counter counters[] = {
      {&IAppServices::RaiseMessageBoxCount, &IAppServices::LowerMessageBoxCount, &IAppServices::GetMessageBoxCount},
      {&IAppServices::RaiseBusyCount, &IAppServices::LowerBusyCount, &IAppServices::GetBusyCount},
      {&IAppServices::RaiseSaveInProgress, &IAppServices::LowerSaveInProgress, &IAppServices::GetSaveInProgress},
  };
  for (const Counter& c : counters) {
    (app.*c.raise)();
    (app.*c.raise)();
    EXPECT_EQ((app.*c.get)(), 2);
    (app.*c.lower)();
    (app.*c.lower)();
    (app.*c.lower)();  // unbalanced
    EXPECT_EQ((app.*c.get)(), 0);
    (app.*c.raise)();
    EXPECT_EQ((app.*c.get)(), 1);
  }
  // The counters are separate.
  EXPECT_EQ(app.GetBusyCount(), 1);
}

TEST(AppServices, MessageBoxRaisesTheOpenCountWhileUp) {
  RecordingAppServices app;
  ScopedAppServices appScope(app);
  CountProbeHost host;
  ScopedPromptHost hostScope(host);
  app.RaiseMessageBoxCount();  // an export dialog already open
  EXPECT_EQ(app.AppMessageBox("Could not write file.", MB_RETRYCANCEL | MB_ICONWARNING), IDRETRY);
  EXPECT_EQ(host.countWhileUp, 2);
  EXPECT_EQ(app.GetMessageBoxCount(), 1);
  auto boxes = app.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not write file.");
  EXPECT_EQ(boxes[0].flags, MB_RETRYCANCEL | MB_ICONWARNING);
  EXPECT_EQ(boxes[0].result, IDRETRY);
}

TEST(RecordingAppServices, SettingsRoundTripAsTheStoreDoes) {
  RecordingAppServices app;
  app.WriteSettingDouble("Options", "Step", 0.1);
  EXPECT_EQ(app.GetSettingDouble("Options", "Step", 0), 0.1);
  app.WriteSettingDouble("Options", "Big", 1e300);
  EXPECT_EQ(app.GetSettingDouble("Options", "Big", 0), 1e300);

  struct Case {
    const char* stored;
    int asInt;
  };
  const Case cases[] = {{"3.9", 3}, {"-3.9", -3}, {"42", 42}, {"1e20", 2147483647}, {"abc", -7}, {"", -7}};
  for (const Case& c : cases) {
    app.WriteSettingString("S", "K", c.stored);
    EXPECT_EQ(app.GetSettingInt("S", "K", -7), c.asInt) << c.stored;
  }
  app.WriteSettingInt("S", "I", 5);
  EXPECT_EQ(app.GetSettingDouble("S", "I", 0), 5.0);
  EXPECT_EQ(app.GetSettingString("S", "I", ""), "5");
  EXPECT_EQ(app.GetSettingString("S", "Missing", "dflt"), "dflt");
  EXPECT_EQ(app.GetSettingString("s", "K", "dflt"), "dflt") << "sections are distinct by exact name";

  app.WriteProfileString("RecentOpen", "FilePathBin", "/data/x.bin");
  app.WriteProfileInt("RecentOpen", "Count", -2);
  EXPECT_EQ(app.GetProfileString("RecentOpen", "FilePathBin", ""), "/data/x.bin");
  EXPECT_EQ(app.GetProfileInt("RecentOpen", "Count", 0), -2);
  EXPECT_EQ(app.GetProfileInt("RecentOpen", "FilePathBin", 8), 8);
  EXPECT_EQ(app.GetSettingString("RecentOpen", "FilePathBin", ""), "") << "profile and settings are separate";
}

TEST(RecordingAppServices, SettingNamesListOneSectionOnly) {
  RecordingAppServices app;
  app.WriteSettingInt("DontAskAgain", "SaveKey", 6);
  app.WriteSettingInt("DontAskAgain", "SaveFlag", 1);
  app.WriteSettingInt("DontAskAgainX", "Other", 1);
  app.WriteSettingInt("Dont", "Short", 1);
  app.WriteSettingInt("A", "Before", 1);
  EXPECT_EQ(app.GetSettingNames("DontAskAgain"), (std::vector<std::string>{"SaveFlag", "SaveKey"}));
  EXPECT_TRUE(app.GetSettingNames("Missing").empty());
  EXPECT_TRUE(QuietAppServices().GetSettingNames("DontAskAgain").empty());
}

TEST(RecordingAppServices, RecordsWhatLowerLayersReport) {
  RecordingAppServices app;
  app.LogWarning("NaN during evaluation", "Eval.cpp", 12);
  app.LogInfo("Resolution set to 0.100 nm", "Eval.cpp", 13);
  app.LogInfoCustomer("Saved as a.tvb", "Doc.cpp", 14);
  app.LogGeneric("generic");
  app.LogStatusMessage("Ready");
  app.LogCategory("PDF", "page 1", "Report.cpp", 15);
  app.LogApplication("SCRIPT: execute OnLoad", "GPIBCommandHandling", 16);
  app.LogScripting("SCRIPT: set type= target=a content=1\n");
  app.SetStatusMessage("Evaluating", 0, -1);
  app.SetStatusProgress(42.5);
  app.PlayAppSound(3);
  app.ProcessPaintMessages();
  app.SetDeviceStateChanged();
  app.BroadcastDeviceEvent(nullptr, 8, 0);

  using K = RecordingAppServices::LogKind;
  auto log = app.LogLines();
  ASSERT_EQ(log.size(), 8u);
  const K kinds[] = {K::Warning, K::Info,     K::InfoCustomer, K::Generic,
                     K::StatusMessage, K::Category, K::Application, K::Scripting};
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].kind, kinds[i]) << i;
  EXPECT_EQ(log[0].text, "NaN during evaluation");
  EXPECT_EQ(log[0].sourceFile, "Eval.cpp");
  EXPECT_EQ(log[0].line, 12);
  EXPECT_EQ(log[5].category, "PDF");
  EXPECT_EQ(log[6].sourceFile, "GPIBCommandHandling");
  EXPECT_EQ(log[7].text, "SCRIPT: set type= target=a content=1\n");

  ASSERT_EQ(app.StatusTexts().size(), 1u);
  EXPECT_EQ(app.StatusTexts()[0].text, "Evaluating");
  EXPECT_EQ(app.StatusProgress(), std::vector<double>{42.5});
  EXPECT_EQ(app.Sounds(), std::vector<int>{3});
  EXPECT_EQ(app.PaintCount(), 1);
  app.ShowOnScreenKeyboard();
  app.ShowContextHelp(196708);
  EXPECT_EQ(app.OnScreenKeyboardCount(), 1);
  EXPECT_EQ(app.HelpRequests(), std::vector<int>{196708});
  EXPECT_EQ(app.DeviceStateChangedCount(), 1);
  ASSERT_EQ(app.DeviceEvents().size(), 1u);
  EXPECT_EQ(app.DeviceEvents()[0].mask, 8u);

  // Answers that tests set.
  EXPECT_EQ(app.GetListSeparator(), ',');
  app.SetDecimalSeparator(',');
  EXPECT_EQ(app.GetListSeparator(), ';');
  app.SetEscapePressed(true);
  EXPECT_TRUE(app.IsEscapePressed());
  app.SetQuickSaveName("/q/Quick_000001.tvb");
  EXPECT_EQ(app.GetQuickSaveName(), "/q/Quick_000001.tvb");
}
