#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Object.h"
#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLocale.h"
#include "services/AppLog.h"
#include "services/AppProfile.h"
#include "services/AppResultDisplay.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"
#include "testing/TestSupport.h"

using namespace travo;

namespace {
// A prompt host that notes the open message-box count while its box is up.
class CountProbeHost : public DefaultPromptHost {
 public:
  int MessageBox(const std::string&, const std::string&, unsigned) override {
    countWhileUp = AppCounters().GetMessageBoxCount();
    return IDRETRY;
  }
  int countWhileUp = -1;
};

// Where each service points now, in one order.
std::vector<const void*> Installed() {
  return {&AppLog(),     &AppStatus(),      &AppResultDisplay(), &AppLocale(),    &AppCounters(), &AppSettings(),
          &AppProfile(), &AppEnvironment(), &AppDeviceEvents(),  &AppDocuments(), &AppDevices()};
}
}  // namespace

TEST(AppServices, EachServiceIsInstalledInItsOwnSlotAndRestored) {
  const std::vector<const void*> quiet = Installed();
  RecordingAppLog log;
  RecordingAppStatus status;
  RecordingAppResultDisplay display;
  RecordingAppLocale locale;
  RecordingAppCounters counters;
  RecordingAppSettings settings;
  RecordingAppProfile profile;
  RecordingAppEnvironment environment;
  RecordingAppDeviceEvents events;
  RecordingAppDocuments documents;
  RecordingAppDevices devices;
  {
    ScopedAppLog a(log);
    ScopedAppStatus b(status);
    ScopedAppResultDisplay c(display);
    ScopedAppLocale d(locale);
    ScopedAppCounters e(counters);
    ScopedAppSettings f(settings);
    ScopedAppProfile g(profile);
    ScopedAppEnvironment h(environment);
    ScopedAppDeviceEvents i(events);
    ScopedAppDocuments j(documents);
    ScopedAppDevices k(devices);
    const std::vector<const void*> expected = {&log,     &status,      &display, &locale,    &counters, &settings,
                                               &profile, &environment, &events,  &documents, &devices};
    EXPECT_EQ(Installed(), expected);
  }
  EXPECT_EQ(Installed(), quiet);

  // A test that fakes one service leaves the others quiet.
  ScopedAppSettings only(settings);
  AppSettings().WriteSettingInt("Options", "Key", 7);
  AppProfile().WriteProfileInt("Options", "Key", 8);
  EXPECT_EQ(settings.GetSettingInt("Options", "Key", 0), 7);
  EXPECT_EQ(AppProfile().GetProfileInt("Options", "Key", 0), 0);
  SetAppSettings(nullptr);
  EXPECT_EQ(&AppSettings(), quiet[5]);
}

TEST(AppServices, QuietDefaultGivesDefaultsAndKeepsNothing) {
  SetAppLocale(nullptr);
  SetAppSettings(nullptr);
  SetAppProfile(nullptr);
  SetAppEnvironment(nullptr);
  SetAppStatus(nullptr);
  SetAppCounters(nullptr);
  EXPECT_EQ(AppLocale().GetDecimalSeparator(), '.');
  EXPECT_EQ(AppLocale().GetListSeparator(), ',');
  IAppSettings& settings = AppSettings();
  settings.WriteSettingString("Options", "Key", "value");
  EXPECT_EQ(settings.GetSettingString("Options", "Key", "dflt"), "dflt");
  EXPECT_EQ(settings.GetSettingInt("Options", "EmulationMode", 3), 3);
  EXPECT_EQ(settings.GetSettingDouble("Options", "Rate", 2.5), 2.5);
  IAppProfile& profile = AppProfile();
  profile.WriteProfileInt("RecentOpen", "N", 4);
  EXPECT_EQ(profile.GetProfileInt("RecentOpen", "N", 9), 9);
  EXPECT_EQ(profile.GetProfileString("RecentOpen", "FilePathBin", ""), "");
  EXPECT_TRUE(AppEnvironment().GetQuickSaveName().empty());
  EXPECT_FALSE(AppStatus().IsEscapePressed());
  // Without a GUI the box is closed unanswered.
  EXPECT_EQ(AppCounters().AppMessageBox("Delete?", MB_YESNO), IDNO);
}

TEST(AppServices, CountersCountAndNeverGoBelowZero) {
  QuietAppCounters app;
  struct Counter {
    void (IAppCounters::*raise)();
    void (IAppCounters::*lower)();
    int (IAppCounters::*get)();
  };
  const Counter counters[] = {
      {&IAppCounters::RaiseMessageBoxCount, &IAppCounters::LowerMessageBoxCount, &IAppCounters::GetMessageBoxCount},
      {&IAppCounters::RaiseBusyCount, &IAppCounters::LowerBusyCount, &IAppCounters::GetBusyCount},
      {&IAppCounters::RaiseSaveInProgress, &IAppCounters::LowerSaveInProgress, &IAppCounters::GetSaveInProgress},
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
  RecordingAppCounters app;
  ScopedAppCounters appScope(app);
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

TEST(RecordingAppSettings, SettingsRoundTripAsTheStoreDoes) {
  RecordingAppSettings app;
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
}

TEST(RecordingAppProfile, ProfileRoundTripsApartFromTheSettings) {
  RecordingAppProfile app;
  RecordingAppSettings settings;
  app.WriteProfileString("RecentOpen", "FilePathBin", "/data/x.bin");
  app.WriteProfileInt("RecentOpen", "Count", -2);
  EXPECT_EQ(app.GetProfileString("RecentOpen", "FilePathBin", ""), "/data/x.bin");
  EXPECT_EQ(app.GetProfileInt("RecentOpen", "Count", 0), -2);
  EXPECT_EQ(app.GetProfileInt("RecentOpen", "FilePathBin", 8), 8);
  EXPECT_EQ(settings.GetSettingString("RecentOpen", "FilePathBin", ""), "") << "profile and settings are separate";
}

TEST(RecordingAppSettings, SettingNamesListOneSectionOnly) {
  RecordingAppSettings app;
  app.WriteSettingInt("DontAskAgain", "SaveKey", 6);
  app.WriteSettingInt("DontAskAgain", "SaveFlag", 1);
  app.WriteSettingInt("DontAskAgainX", "Other", 1);
  app.WriteSettingInt("Dont", "Short", 1);
  app.WriteSettingInt("A", "Before", 1);
  EXPECT_EQ(app.GetSettingNames("DontAskAgain"), (std::vector<std::string>{"SaveFlag", "SaveKey"}));
  EXPECT_TRUE(app.GetSettingNames("Missing").empty());
  EXPECT_TRUE(QuietAppSettings().GetSettingNames("DontAskAgain").empty());
}

TEST(RecordingAppServices, RecordWhatLowerLayersReport) {
  RecordingAppLog log;
  log.LogWarning("NaN during evaluation", "Eval.cpp", 12);
  log.LogInfo("Resolution set to 0.100 nm", "Eval.cpp", 13);
  log.LogInfoCustomer("Saved as a.tvb", "Doc.cpp", 14);
  log.LogGeneric("generic");
  log.LogStatusMessage("Ready");
  log.LogCategory("PDF", "page 1", "Report.cpp", 15);
  log.LogApplication("SCRIPT: execute OnLoad", "GPIBCommandHandling", 16);
  log.LogScripting("SCRIPT: set type= target=a content=1\n");
  RecordingAppStatus status;
  status.SetStatusMessage("Evaluating", 0, -1);
  status.SetStatusProgress(42.5);
  status.PlayAppSound(3);
  status.ProcessPaintMessages();
  RecordingAppDeviceEvents events;
  events.SetDeviceStateChanged();
  events.BroadcastDeviceEvent(nullptr, 8, 0);

  using K = RecordingAppLog::LogKind;
  auto lines = log.LogLines();
  ASSERT_EQ(lines.size(), 8u);
  const K kinds[] = {K::Warning,       K::Info,     K::InfoCustomer, K::Generic,
                     K::StatusMessage, K::Category, K::Application,  K::Scripting};
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].kind, kinds[i]) << i;
  EXPECT_EQ(lines[0].text, "NaN during evaluation");
  EXPECT_EQ(lines[0].sourceFile, "Eval.cpp");
  EXPECT_EQ(lines[0].line, 12);
  EXPECT_EQ(lines[5].category, "PDF");
  EXPECT_EQ(lines[6].sourceFile, "GPIBCommandHandling");
  EXPECT_EQ(lines[7].text, "SCRIPT: set type= target=a content=1\n");

  ASSERT_EQ(status.StatusTexts().size(), 1u);
  EXPECT_EQ(status.StatusTexts()[0].text, "Evaluating");
  EXPECT_EQ(status.StatusProgress(), std::vector<double>{42.5});
  EXPECT_EQ(status.Sounds(), std::vector<int>{3});
  EXPECT_EQ(status.PaintCount(), 1);
  RecordingAppEnvironment environment;
  environment.ShowOnScreenKeyboard();
  environment.ShowContextHelp(196708);
  EXPECT_EQ(environment.OnScreenKeyboardCount(), 1);
  EXPECT_EQ(environment.HelpRequests(), std::vector<int>{196708});
  EXPECT_EQ(events.DeviceStateChangedCount(), 1);
  ASSERT_EQ(events.DeviceEvents().size(), 1u);
  EXPECT_EQ(events.DeviceEvents()[0].mask, 8u);

  // Answers that tests set.
  RecordingAppLocale locale;
  EXPECT_EQ(locale.GetListSeparator(), ',');
  locale.SetDecimalSeparator(',');
  EXPECT_EQ(locale.GetListSeparator(), ';');
  status.SetEscapePressed(true);
  EXPECT_TRUE(status.IsEscapePressed());
  environment.SetQuickSaveName("/q/Quick_000001.tvb");
  EXPECT_EQ(environment.GetQuickSaveName(), "/q/Quick_000001.tvb");
}

namespace {
// Stand-ins for devices: named objects of two classes.
class NamedThing : public CObject {
  DECLARE_DYNAMIC(NamedThing)
 public:
  explicit NamedThing(std::string name) : target(std::move(name)) {}
  std::string target;
};
IMPLEMENT_DYNAMIC(NamedThing, CObject)
class OtherThing : public NamedThing {
  DECLARE_DYNAMIC(OtherThing)
 public:
  using NamedThing::NamedThing;
};
IMPLEMENT_DYNAMIC(OtherThing, NamedThing)
}  // namespace

TEST(RecordingAppDevices, KeepsAListFoundByTargetAndIndexedByClass) {
  RecordingAppDevices app;
  NamedThing pol("Polarimeter00000"), laser("TLS00000"), global("Global");
  OtherThing pol2("Polarimeter00001");
  EXPECT_EQ(app.FindDeviceByTarget("TLS00000", nullptr), nullptr) << "no name reader yet";
  app.SetTargetNameReader([](CObject* device) { return static_cast<NamedThing*>(device)->target; });
  app.SetGlobalRemoteDevice(&global);
  for (NamedThing* device : {&pol, &laser, static_cast<NamedThing*>(&pol2)}) app.AddDevice(device);

  struct Case {
    const char* name;
    const CRuntimeClass* runtimeClass;
    CObject* found;
  } cases[] = {
      {"Global", nullptr, &global},
      {"TLS00000", nullptr, &laser},
      {"Polarimeter*", nullptr, &pol},
      {"Polarimeter*", RUNTIME_CLASS(OtherThing), &pol2},
      {"*", nullptr, &pol},
      {"Polarimeter", nullptr, nullptr},
      {"tls00000", nullptr, nullptr},
      {"TLS00000*x", nullptr, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(app.FindDeviceByTarget(c.name, c.runtimeClass), c.found) << c.name;

  EXPECT_EQ(app.GetDeviceCount(), 3);
  EXPECT_EQ(app.GetDevice(3), nullptr);
  EXPECT_EQ(app.GetDevice(-1), nullptr);
  EXPECT_EQ(app.GetDeviceIndex(&pol2, nullptr), 2);
  EXPECT_EQ(app.GetDeviceIndex(&pol2, RUNTIME_CLASS(OtherThing)), 0);
  EXPECT_EQ(app.GetDeviceIndex(&laser, RUNTIME_CLASS(OtherThing)), 0) << "not of the class: none before it";
  EXPECT_EQ(app.GetDeviceIndex(&global, nullptr), -1);

  // Removing runs the hook first and only for listed devices.
  std::vector<CObject*> removed;
  app.SetRemoveHook([&](CObject* device) {
    removed.push_back(device);
    EXPECT_EQ(app.GetDeviceIndex(device, nullptr), 0) << "still listed while the hook runs";
  });
  app.SetCurrentDevice(&pol);
  EXPECT_EQ(app.RemoveDevice(&pol), 0);
  EXPECT_EQ(app.RemoveDevice(&pol), -1);
  EXPECT_EQ(removed, std::vector<CObject*>{&pol});
  EXPECT_EQ(app.GetCurrentDevice(), nullptr);
  EXPECT_EQ(app.GetDeviceIndex(&laser, nullptr), 0);
  EXPECT_EQ(app.AppCalls(), (std::vector<std::string>{"AddDevice", "AddDevice", "AddDevice", "RemoveDevice"}));
}

TEST(RecordingAppDevices, DispatchesRemoteCommandsAndNumbersFreeNames) {
  RecordingAppDevices app;
  std::string reply = "stale";
  EXPECT_EQ(app.ExecuteRemoteCommand("Device00000", "Get Busy", reply), 17) << "no dispatcher";
  EXPECT_EQ(reply, "");
  EXPECT_EQ(QuietAppDevices().ExecuteRemoteCommandBin("Global", "SetPropertiesBin", "x", reply), 17);

  app.SetDispatcher(
      [](const std::string& target, const std::string& command, const std::string& data, std::string& out) {
        out = target + "|" + command + "|" + data;
        return 5;
      });
  EXPECT_EQ(app.ExecuteRemoteCommandBin("Dev", "Cmd", std::string("a\0b", 3), reply), 5);
  EXPECT_EQ(reply, std::string("Dev|Cmd|a\0b", 11));
  EXPECT_EQ(app.ExecuteRemoteCommand("Dev", "Cmd", reply), 5);
  EXPECT_EQ(reply, "Dev|Cmd|");

  // Numbered names skip what exists, files and folders alike.
  test::TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  app.SetDocumentFolder(folder);
  EXPECT_EQ(app.MakeNumberedFileName("Log", "tvb", false), folder + "Log_000000.tvb");
  test::WriteText(folder + "Log_000000.tvb", "x");
  std::filesystem::create_directory(folder + "Log_000000");
  std::filesystem::create_directory(folder + "Log_000001");
  EXPECT_EQ(app.MakeNumberedFileName("Log", "tvb", false), folder + "Log_000001.tvb");
  EXPECT_EQ(app.MakeNumberedFileName("Log", "tvb", true), folder + "Log_000002");
}

TEST(ManualGuiDispatcher, RunsPostedWorkInOrderOnTheRunningThread) {
  ManualGuiDispatcher gui;
  ScopedGuiDispatcher scope(gui);
  std::vector<int> order;
  GuiDispatcher().Post([&] {
    order.push_back(1);
    // Work posted by work runs in the same pass, after what was queued.
    GuiDispatcher().Post([&] { order.push_back(3); });
  });
  GuiDispatcher().Post([&] { order.push_back(2); });
  EXPECT_EQ(gui.PendingCount(), 2u);
  EXPECT_EQ(gui.RunPending(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(gui.WaitAndRun(std::chrono::milliseconds(0)));

  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  std::thread worker([&] { GuiDispatcher().Post([&] { ranOn = std::this_thread::get_id(); }); });
  EXPECT_TRUE(gui.WaitAndRun(std::chrono::seconds(10)));
  worker.join();
  EXPECT_EQ(ranOn, caller);

  // Without an installed dispatcher nothing runs the work.
  SetGuiDispatcher(nullptr);
  bool ran = false;
  GuiDispatcher().Post([&] { ran = true; });
  EXPECT_FALSE(ran);
  SetGuiDispatcher(&gui);
}
