// The remote client application against a real command server on a loopback
// port in this process, which serves a fake application with two plots and
// two bars; and against a scripted peer for the replies a real server never
// gives. The test thread plays the GUI thread: the client's wait pumps the
// GUI queue, which runs the server's commands.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgorithmRemote.h"
#include "Clock.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "FileUtils.h"
#include "Format.h"
#include "InstrumentDialogs.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "PromptHost.h"
#include "RemoteDispatcher.h"
#include "RemoteServer.h"
#include "SimRemotePeer.h"
#include "TravoRemoteClient.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"

namespace {

using namespace std::chrono_literals;
using travo::sim::SimRemotePeer;

constexpr const char* kBarA = "CRemoteTestBarA";
constexpr const char* kBarB = "CRemoteTestBarB";

// The application the server serves: plots "Trace" and "Sphere" (one record
// for both unless told otherwise), bars "Main" and "Extra", the property
// "Updated", and a settings entry for the remote properties sheet.
class ServerApp : public CDeviceGeneric {
 public:
  ServerApp() {
    m_TargetName = "CompTest1";
    AddProperty("Updated", &updated, kPropInt | kPropRead | kPropWrite);
    AddPlot("Trace", 1, 2, 300, 0, nullptr);
    AddPlot("Sphere", 4, 5, 301, 0, nullptr);
    record.SetRowCount(3);
    record.GetProperties().SetString("Sample", "A1");
    other.SetRowCount(5);
    m_Settings.SetString("Wavelength", "1550");
  }
  bool UsesDriver() override { return false; }
  bool IsActive() override { return active != 0; }
  int Activate() override {
    active = 1;
    return 0;
  }
  int ExecuteCommand(const std::string& command, const uint8_t* data, size_t length, std::string& reply) override {
    commands.push_back(command);
    return CDeviceGeneric::ExecuteCommand(command, data, length, reply);
  }
  int GetBarCount() override { return 2; }
  std::string GetBarNames(int bar) override { return bar == 0 ? "Main" : "Extra"; }
  travo::IDeviceBar* GetBar(int bar) override { return bar == 0 ? &barA : bar == 1 ? &barB : nullptr; }
  int ShowBar(int bar, int show) override {
    calls.push_back(travo::StrFormat("ShowBar %d %d", bar, show));
    return 0;
  }
  int ClosePlot(int plot) override {
    calls.push_back(travo::StrFormat("ClosePlot %d", plot));
    return 0;
  }
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override {
    if (plot < 0) plot = 0;
    return plot == 0 || sharedRecord ? &record : plot == 1 ? &other : nullptr;
  }
  int Count(const std::string& command) const {
    int n = 0;
    for (const std::string& c : commands) n += c == command;
    return n;
  }

  int active = 1;
  int updated = 0;
  bool sharedRecord = true;
  CMeasurementSOP record;
  CMeasurementSOP other;
  travo::RecordingDeviceBar barA{"Main bar", kBarA};
  travo::RecordingDeviceBar barB{"Extra bar", kBarB};
  std::vector<std::string> commands;
  std::vector<std::string> calls;
};

// "Global": the version, the status text and the progress.
class GlobalDevice : public CDeviceGeneric {
 public:
  GlobalDevice() {
    m_Settings.SetString("Version", "7.1 (test)");
    m_Settings.SetString("StatusMessage", "Measuring");
    m_Settings.SetDouble("StatusProgress", 42);
  }
};

// A bar holder of the tests' own, made by the bar factories.
class TestHolder : public travo::IBarHolder {
 public:
  TestHolder(const std::string& title, const std::string& barClass, CObject* device)
      : bar(title, barClass), owner(device) {}
  travo::IDeviceBar& Bar() override { return bar; }
  void Show(bool shown) override { this->shown = shown; }
  bool IsShown() const override { return shown; }
  travo::RecordingDeviceBar bar;
  CObject* owner;
  bool shown = true;
};

// Pumps the GUI queue when asked, after an optional hook.
class PumpingStatus : public travo::RecordingAppStatus {
 public:
  explicit PumpingStatus(travo::ManualGuiDispatcher& gui) : m_gui(gui) {}
  void ProcessMessages() override {
    ++pumps;
    if (hook) hook();
    m_gui.WaitAndRun(1ms);
  }
  std::function<void()> hook;
  int pumps = 0;

 private:
  travo::ManualGuiDispatcher& m_gui;
};

class AlgorithmRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices.SetHasMainFrame(true);
    for (const char* barClass : {kBarA, kBarB})
      travo::RegisterBarFactory(barClass, [barClass](CObject* device, const std::string& title, unsigned) {
        return std::make_unique<TestHolder>(title, barClass, device);
      });
    dispatcher = std::make_unique<CRemoteDispatcher>(
        CRemoteDispatcher::Registry{
            [] { return 1; }, [this](int i) -> CDeviceGeneric* { return i == 0 ? &serverApp : nullptr; }, {}, {}},
        &global);
    server = std::make_unique<CRemoteServer>(*dispatcher, 0, 5000);
    ASSERT_EQ(server->Start(), 0) << server->LastError();
    UsePort(server->BoundPort());
  }
  void TearDown() override {
    for (const char* barClass : {kBarA, kBarB}) travo::RegisterBarFactory(barClass, {});
    server->Stop();
    unsetenv(travo::remote::kPortVariable);
  }
  static void UsePort(unsigned port) { setenv(travo::remote::kPortVariable, std::to_string(port).c_str(), 1); }

  // A client application aimed at `server`, the fake application's target
  // by prefix.
  std::unique_ptr<CAlgorithmRemote> MakeClient(const std::string& host = "127.1.0.1", int timeoutMs = 5000) {
    auto app = std::make_unique<CAlgorithmRemote>(timeoutMs);
    app->GetSettings()->SetString("Server", host);
    app->GetSettings()->SetString("Target", "CompTest*");
    return app;
  }
  void Poll(CAlgorithmRemote& app) {
    clock.Advance(CAlgorithmRemote::kPollIntervalMs + 1);
    app.PeriodicUpdate();
  }

  travo::FakeClock clock{100000};
  travo::ScopedClock scopedClock{clock};
  travo::ManualGuiDispatcher gui;
  travo::ScopedGuiDispatcher scopedGui{gui};
  PumpingStatus status{gui};
  travo::ScopedAppStatus scopedStatus{status};
  travo::RecordingAppDevices devices;
  travo::ScopedAppDevices scopedDevices{devices};
  travo::RecordingAppCounters counters;
  travo::ScopedAppCounters scopedCounters{counters};
  travo::RecordingAppLog log;
  travo::ScopedAppLog scopedLog{log};
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents scopedEvents{events};
  travo::RecordingAppSettings settings;
  travo::ScopedAppSettings scopedSettings{settings};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  travo::RecordingDeviceUi deviceUi;
  travo::ScopedDeviceUi scopedDeviceUi{deviceUi};
  travo::RecordingInstrumentDialogs dialogs;
  travo::ScopedInstrumentDialogs scopedDialogs{dialogs};

  ServerApp serverApp;
  GlobalDevice global;
  std::unique_ptr<CRemoteDispatcher> dispatcher;
  std::unique_ptr<CRemoteServer> server;
};

TEST_F(AlgorithmRemoteTest, ActivationMirrorsPlotsAndBarsAndHidesThoseOfALocalServer) {
  struct Case {
    const char* host;
    bool local;
  } cases[] = {{"LOCALHOST", true}, {"127.0.0.5", true}, {"127.1.0.1", false}};
  for (const Case& c : cases) {
    serverApp.calls.clear();
    serverApp.updated = 0;
    auto app = MakeClient(c.host);
    ASSERT_EQ(app->Activate(), 0) << c.host;
    EXPECT_TRUE(app->IsActive());
    EXPECT_EQ(app->GetName(), std::string("Remote Client (") + c.host + ")");
    const bool hidden = serverApp.calls == std::vector<std::string>{"ShowBar -1 0", "ClosePlot -1"};
    EXPECT_EQ(hidden, c.local) << c.host;
    EXPECT_EQ(serverApp.calls.empty(), !c.local) << c.host;

    // Two plots of one record key share one record.
    ASSERT_EQ(app->GetPlotCount(), 2);
    EXPECT_EQ(app->GetPlotName(1), "Sphere");
    EXPECT_EQ(app->GetPlotType(1), 4u);
    EXPECT_EQ(app->GetPlotOption(1), 5u);
    EXPECT_EQ(app->GetMirroredRecordCount(), 1);
    ASSERT_NE(app->GetCurrentMeasurement(0), nullptr);
    EXPECT_EQ(app->GetCurrentMeasurement(0), app->GetCurrentMeasurement(1));
    EXPECT_EQ(app->GetCurrentMeasurement(-1), app->GetCurrentMeasurement(0));
    EXPECT_TRUE(app->GetCurrentMeasurement(0)->IsKindOf(CMeasurementSOP::GetThisClass()));

    // The bars are bound to the application and address the server's.
    ASSERT_EQ(app->GetBarCount(), 2);
    EXPECT_EQ(app->GetBarNames(1), "Extra");
    EXPECT_EQ(app->GetBarEntry(0)->second, "Main bar");
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(app->GetBar(i), nullptr);
      EXPECT_EQ(app->GetBar(i)->GetCommandTarget(), "CompTest*");
      EXPECT_EQ(app->GetBar(i)->GetClassName(), i == 0 ? kBarA : kBarB);
    }
    EXPECT_EQ(serverApp.updated, 255);

    EXPECT_EQ(app->Deactivate(), 0);
    EXPECT_FALSE(app->IsActive());
  }
  bool connectedLine = false;
  for (const auto& line : log.LogLines())
    connectedLine |= line.kind == travo::RecordingAppLog::LogKind::InfoCustomer &&
                     line.text == "Connected to Trevanor 7.1 (test)" && line.sourceFile == "AlgorithmRemote" &&
                     line.line == 181;
  EXPECT_TRUE(connectedLine);
  EXPECT_GT(status.pumps, 0);
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
}

TEST_F(AlgorithmRemoteTest, PollFetchesTheFlaggedPlotsAndTakesTheStatus) {
  serverApp.sharedRecord = false;
  auto app = MakeClient();
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_EQ(app->GetMirroredRecordCount(), 2);

  // Not yet due: nothing is asked.
  const size_t before = serverApp.commands.size();
  app->PeriodicUpdate();
  EXPECT_EQ(serverApp.commands.size(), before);

  Poll(*app);
  EXPECT_EQ(serverApp.Count("MeasurementGet 0"), 1);
  EXPECT_EQ(serverApp.Count("MeasurementGet 1"), 1);
  EXPECT_EQ(serverApp.updated, 0);
  CMeasurementGeneric* first = app->GetCurrentMeasurement(0);
  CMeasurementGeneric* second = app->GetCurrentMeasurement(1);
  EXPECT_EQ(first->GetRowCount(), 3);
  EXPECT_EQ(first->GetProperties().GetStringEx("Sample"), "A1");
  EXPECT_EQ(second->GetRowCount(), 5);
  // (The server, in this process, broadcasts its own "Set" events too.)
  auto masks = events.DeviceEvents();
  ASSERT_GE(masks.size(), 2u);
  EXPECT_EQ(masks[masks.size() - 2].mask, 2u);
  EXPECT_EQ(masks[masks.size() - 2].argument, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(app.get())));
  EXPECT_EQ(masks.back().mask, 4u);
  EXPECT_EQ(masks.back().argument, 0);
  ASSERT_FALSE(status.StatusTexts().empty());
  EXPECT_EQ(status.StatusTexts().back().text, "Measuring");
  ASSERT_FALSE(status.StatusProgress().empty());
  EXPECT_DOUBLE_EQ(status.StatusProgress().back(), 42.0);

  // Mask 0: nothing fetched, nothing broadcast, the status still taken.
  Poll(*app);
  EXPECT_EQ(serverApp.Count("MeasurementGet 0"), 1);
  EXPECT_EQ(serverApp.Count("Set Updated,0"), 1);
  EXPECT_EQ(events.DeviceEvents().size(), masks.size());
  EXPECT_EQ(status.StatusTexts().size(), 2u);
  EXPECT_EQ(status.StatusProgress().size(), 2u);

  // Only plot 1 flagged.
  serverApp.updated = 2;
  Poll(*app);
  EXPECT_EQ(serverApp.Count("MeasurementGet 0"), 1);
  EXPECT_EQ(serverApp.Count("MeasurementGet 1"), 2);

  // Nothing is written beside the program.
  EXPECT_FALSE(std::filesystem::exists("testtt.tvb"));
}

TEST_F(AlgorithmRemoteTest, InactiveServerApplicationIsActivatedOnlyWhenTheUserSaysYes) {
  serverApp.active = 0;
  prompts.PushMessageBoxResult(travo::IDNO);
  auto app = MakeClient();
  EXPECT_EQ(app->Activate(), 87);
  EXPECT_FALSE(app->IsActive());
  EXPECT_EQ(serverApp.active, 0);
  ASSERT_EQ(counters.MessageBoxes().size(), 1u);
  EXPECT_EQ(counters.MessageBoxes()[0].text, "Application not active on server machine.\r\nActivate now ?");
  // The client let go of the server, which serves the next one.
  CTravoRemoteClient next(true, 2000);
  EXPECT_EQ(next.Connect("127.0.0.1"), 0);
  next.Disconnect();

  prompts.PushMessageBoxResult(travo::IDYES);
  EXPECT_EQ(app->Activate(), 0);
  EXPECT_EQ(serverApp.active, 1);
  // What the client activated it deactivates when it leaves, once; an
  // application that was active before it came stays as it was.
  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_EQ(serverApp.Count("DeActivate"), 1);
  EXPECT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_EQ(serverApp.Count("DeActivate"), 1);
}

TEST_F(AlgorithmRemoteTest, ATargetThatMatchesNothingOnTheServerIsSaidInWords) {
  auto app = MakeClient();
  app->GetSettings()->SetString("Target", "Nothing*");
  EXPECT_NE(app->Activate(), 0);
  EXPECT_FALSE(app->IsActive());
  ASSERT_EQ(counters.MessageBoxes().size(), 1u);
  EXPECT_EQ(counters.MessageBoxes()[0].text,
            "No application on the server 127.1.0.1 matches the target \"Nothing*\".\r\nSet the \"Target\" of the "
            "remote client's properties to one of the server's applications.");
}

TEST_F(AlgorithmRemoteTest, BarsShowAndOpenTheDefaultPlot) {
  settings.WriteSettingInt("Options", "ShowHelp", 1);
  auto app = MakeClient();
  ASSERT_EQ(app->Activate(), 0);
  ASSERT_NE(app->GetBar(0), nullptr);
  app->ShowBar(-1, 0);
  app->ShowBar(-2, 1);
  auto calls = deviceUi.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "OpenPlotWindow 0 1"), calls.end());
  EXPECT_EQ(static_cast<travo::RecordingDeviceBar*>(app->GetBar(0))->RefreshCount(), 1);

  // Bars that are shown hear the application's events; hidden ones do not.
  app->ShowBar(1, 0);
  app->NotifyBars(0, 4, 0);
  EXPECT_EQ(static_cast<travo::RecordingDeviceBar*>(app->GetBar(0))->Updates().size(), 1u);
  EXPECT_TRUE(static_cast<travo::RecordingDeviceBar*>(app->GetBar(1))->Updates().empty());
}

TEST_F(AlgorithmRemoteTest, RemotePropertiesAreEditedHereAndSentBack) {
  auto app = MakeClient();
  ASSERT_EQ(app->Activate(), 0);
  dialogs.SetListSheetHook([](CPropertyList& list) {
    EXPECT_EQ(list.GetStringEx("Wavelength"), "1550");
    list.SetString("Wavelength", "1310");
  });
  EXPECT_EQ(app->SendDeviceCommand("CompTest*", "PropertiesDialog"), 0);
  EXPECT_EQ(serverApp.GetSettings()->GetStringEx("Wavelength"), "1310");

  // Cancelled: nothing sent back.
  dialogs.SetListSheetHook({});
  dialogs.SetListSheetResult(2);
  EXPECT_EQ(app->SendDeviceCommand("CompTest*", "PropertiesDialog"), 0);
  EXPECT_EQ(serverApp.Count("SetPropertiesBin"), 1);
}

TEST_F(AlgorithmRemoteTest, SettingsLiveInTheirOwnFile) {
  auto loose = MakeClient();
  EXPECT_EQ(loose->LoadSettings(), -1);  // not in the device list: no section

  const std::string folder = std::string(std::getenv("TMPDIR")) + "/remote-settings/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  devices.SetCommonDataFolder(folder);
  EXPECT_EQ(loose->SaveSettings(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  auto app = MakeClient("lab-pc");
  devices.AddDevice(app.get());
  EXPECT_EQ(app->SaveSettings(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder + "Instruments_Instruments0Remote.cfg"));

  auto reread = std::make_unique<CAlgorithmRemote>();
  devices.RemoveDevice(app.get());
  devices.AddDevice(reread.get());
  EXPECT_EQ(reread->GetServer(), "127.0.0.1");
  EXPECT_EQ(reread->LoadSettings(), 0);
  EXPECT_EQ(reread->GetServer(), "lab-pc");
  EXPECT_EQ(reread->GetTarget(), "CompTest*");
  devices.RemoveDevice(reread.get());
}

TEST_F(AlgorithmRemoteTest, ARequestFromInsideTheWaitIsRefused) {
  auto app = MakeClient();
  ASSERT_EQ(app->Activate(), 0);
  int nested = -1;
  status.hook = [&] {
    std::string text;
    if (nested == -1) nested = app->SendDeviceCommandGetString("CompTest*", "Get Active", text);
  };
  std::string name;
  EXPECT_EQ(app->SendDeviceCommandGetString("Global", "Get Version", name), 0);
  EXPECT_EQ(name, "7.1 (test)");
  EXPECT_EQ(nested, 17);
  EXPECT_FALSE(app->IsRequestInFlight());
}

TEST_F(AlgorithmRemoteTest, BarsSeeACommandGoingOutWhileAnyRequestWaits) {
  // A bar refreshed from inside a wait (a poll's fetch pumps the GUI queue)
  // must see the command going out: its reads would be refused and show
  // the defaults (300 nm, -100 dBm) in place of the server's values.
  auto app = MakeClient();
  ASSERT_EQ(app->Activate(), 0);
  int depthSeen = 0;
  status.hook = [&] { depthSeen = std::max(depthSeen, app->GetOutgoingCommandDepth()); };
  const std::function<int()> requests[] = {
      [&] {
        std::string reply;
        return app->SendDeviceCommandRaw("CompTest*", "MeasurementGet 0", reply);
      },
      [&] {
        std::string text;
        return app->SendDeviceCommandGetString("Global", "Get Version", text);
      },
      [&] {
        std::string reply;
        return app->SendDeviceCommandBin("CompTest*", "Echo bytes", "\x01\x02", reply);
      },
      [&] { return app->SendDeviceCommand("CompTest*", "Set Updated,0"); },
  };
  for (size_t i = 0; i < std::size(requests); ++i) {
    depthSeen = 0;
    const int pumpsBefore = status.pumps;
    EXPECT_EQ(requests[i](), 0) << i;
    ASSERT_GT(status.pumps, pumpsBefore) << i;
    EXPECT_GT(depthSeen, 0) << "request " << i;
    EXPECT_EQ(app->GetOutgoingCommandDepth(), 0) << i;
  }
  // Also on the way out of a refused or failed request.
  server->Stop();
  std::string text;
  EXPECT_NE(app->SendDeviceCommandGetString("Global", "Get Version", text), 0);
  EXPECT_EQ(app->GetOutgoingCommandDepth(), 0);
}

TEST_F(AlgorithmRemoteTest, AKilledServerEndsTheRequestsCleanly) {
  auto app = MakeClient("127.0.0.1", 2000);
  ASSERT_EQ(app->Activate(), 0);
  server->Stop();
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  EXPECT_NE(app->SendDeviceCommandGetString("Global", "Get Version", text), 0);
  Poll(*app);  // ends at its first request
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
  EXPECT_FALSE(app->IsRequestInFlight());
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
  EXPECT_EQ(app->Deactivate(), 0);
}

TEST_F(AlgorithmRemoteTest, AHostThatNeverGreetsKeepsTheGuiAliveWhileConnecting) {
  // A listener that never accepts: the connection is made by the kernel, the
  // greeting never comes.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  UsePort(ntohs(address.sin_port));

  // The GUI queue is served between slices of the program's clock, which
  // moves here only while someone waits on it and only to wake a waiter:
  // each pump follows a move. After a few pumps the listener goes, which
  // ends the client's wait for the greeting (its own time-out, far off, is
  // not waited for).
  constexpr int kPumpsBeforeReset = 3;
  std::atomic<int> pumped{0};
  status.hook = [&] { ++pumped; };
  std::atomic<bool> connected{false};
  std::atomic<int> moves{0};
  std::atomic<bool> reset{false};
  std::thread advancer([&] {
    while (!connected) {
      if (pumped >= kPumpsBeforeReset && !reset.exchange(true)) ::close(listener);
      const uint64_t deadline = clock.NextDeadline();
      if (deadline == UINT64_MAX || deadline <= clock.GetTickCount64()) {
        std::this_thread::yield();
        continue;
      }
      clock.Advance(1000);
      ++moves;
    }
  });
  auto app = MakeClient("127.0.0.1", 10000);
  EXPECT_EQ(app->Activate(), 109);
  connected = true;
  advancer.join();
  status.hook = {};
  EXPECT_GE(status.pumps, kPumpsBeforeReset);
  EXPECT_LE(status.pumps, moves.load()) << "the GUI was pumped on the machine's time, not the program's";
  EXPECT_FALSE(app->IsActive());
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
  if (!reset) ::close(listener);
}

// ---- Against a scripted peer.

class AlgorithmRemotePeerTest : public AlgorithmRemoteTest {
 protected:
  // Answers the activation's questions; `plotInfo` and `plotNum` as given.
  void Serve(const std::string& plotNum, const std::string& plotInfo, const std::string& barInfo = "") {
    peer.SetHandler([=](const std::string& command) -> SimRemotePeer::Reply {
      if (command.ends_with("|Get PlotNum")) return {0, plotNum};
      if (command.ends_with("|Get PlotInfo")) return {0, plotInfo};
      if (command.ends_with("|Get DialogBarInfo")) return {0, barInfo};
      if (command.ends_with("|Get Active")) return {0, "1"};
      if (command.ends_with("|Get Updated")) return {0, "1"};
      if (command.ends_with("|MeasurementGet 0")) return {0, std::string(7, '\x7f')};
      return {0, ""};
    });
    UsePort(peer.Port());
  }
  SimRemotePeer peer;
};

TEST_F(AlgorithmRemotePeerTest, ClassesThatAreNoRecordsOrBarsCreateNothing) {
  Serve("2", "P;0;0;1;K1;CDeviceGeneric;Q;0;0;1;K2;CNoSuchClass",
        "B;x;CDeviceGeneric;0;0;1;C;x;" + std::string(kBarA) + ";0;0;1");
  auto app = MakeClient("127.0.0.1");
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetPlotCount(), 2);
  EXPECT_EQ(app->GetMirroredRecordCount(), 0);
  EXPECT_EQ(app->GetCurrentMeasurement(0), nullptr);
  ASSERT_EQ(app->GetBarCount(), 1);
  EXPECT_EQ(app->GetBarNames(0), "C");
  // A plot without a record fetches nothing.
  Poll(*app);
  for (const std::string& command : peer.Commands()) EXPECT_EQ(command.find("MeasurementGet"), std::string::npos);
}

TEST_F(AlgorithmRemotePeerTest, ShortListsAndBrokenRecordsAddNothing) {
  Serve("5", "P;0;0;1;K1;CMeasurementSOP;Q;0;0");
  auto app = MakeClient("127.0.0.1");
  ASSERT_EQ(app->Activate(), 0);
  EXPECT_EQ(app->GetPlotCount(), 1);
  ASSERT_NE(app->GetCurrentMeasurement(0), nullptr);
  bool logged = false;
  for (const auto& line : log.LogLines()) logged |= line.kind == travo::RecordingAppLog::LogKind::Warning;
  EXPECT_TRUE(logged);

  // Seven bytes that are no record leave the record as it was.
  app->GetCurrentMeasurement(0)->SetRowCount(2);
  Poll(*app);
  EXPECT_EQ(app->GetCurrentMeasurement(0)->GetRowCount(), 2);
}

// A PMD result of either kind reaches the client's PMD plots, wherever the
// plot stands: the full one of the PMD/PDL/Loss applications and the basic
// one of Jarn's. Bytes of another kind of record leave the plot as it was,
// and the log says why.
TEST_F(AlgorithmRemotePeerTest, PmdResultsOfBothKindsAreShownAndAnotherKindIsSaidInWords) {
  const auto pmdBytes = [](int type) {
    CMeasurementPMD record;
    record.SetMeasurementType(type);
    record.SetRowCount(4);
    for (int row = 0; row < 4; ++row) {
      record.SetRowFloat(row, 0, 1540.0f + row);
      record.SetRowFloat(row, 1, 0.5f + 0.1f * row);
      record.SetRowFloat(row, 3, 0.2f);
    }
    std::vector<uint8_t> bytes;
    SerializeToBytes(record, bytes);
    return std::string(bytes.begin(), bytes.end());
  };
  CMeasurementSOP sop;
  sop.SetRowCount(3);
  std::vector<uint8_t> sopBytes;
  SerializeToBytes(sop, sopBytes);

  const struct Case {
    const char* what;
    int plot;
    std::string reply;
    int type;  // the type the plot's record takes; 0: not read
  } cases[] = {
      {"basic result, plot 0", 0, pmdBytes(CMeasurementPMD::kTypeBasic), CMeasurementPMD::kTypeBasic},
      {"basic result, plot 1", 1, pmdBytes(CMeasurementPMD::kTypeBasic), CMeasurementPMD::kTypeBasic},
      {"full result, plot 0", 0, pmdBytes(CMeasurementPMD::kTypeFull), CMeasurementPMD::kTypeFull},
      {"full result, plot 1", 1, pmdBytes(CMeasurementPMD::kTypeFull), CMeasurementPMD::kTypeFull},
      {"a SOP record", 1, std::string(sopBytes.begin(), sopBytes.end()), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t linesBefore = log.LogLines().size();
    const auto saidCannotRead = [&](const std::string& said) {
      const auto lines = log.LogLines();
      for (size_t i = linesBefore; i < lines.size(); ++i)
        if (lines[i].kind == travo::RecordingAppLog::LogKind::Warning && lines[i].text.find(said) != std::string::npos)
          return true;
      return false;
    };
    const std::string get = "|MeasurementGet " + std::to_string(c.plot);
    peer.SetHandler([&](const std::string& command) -> SimRemotePeer::Reply {
      if (command.ends_with("|Get PlotNum")) return {0, "2"};
      if (command.ends_with("|Get PlotInfo")) return {0, "A;0;0;1;K1;CMeasurementPMD;B;0;0;1;K2;CMeasurementPMD"};
      if (command.ends_with("|Get Active")) return {0, "1"};
      if (command.ends_with("|Get Updated")) return {0, std::to_string(1 << c.plot)};
      if (command.ends_with(get)) return {0, c.reply};
      return {0, ""};
    });
    UsePort(peer.Port());
    auto app = MakeClient("127.0.0.1");
    ASSERT_EQ(app->Activate(), 0);
    auto* shown = dynamic_cast<CMeasurementPMD*>(app->GetCurrentMeasurement(c.plot));
    ASSERT_NE(shown, nullptr);
    Poll(*app);
    if (c.type != 0) {
      EXPECT_EQ(shown->GetMeasurementType(), c.type);
      ASSERT_EQ(shown->GetRowCount(), 4);
      EXPECT_FLOAT_EQ(shown->GetRowFloat(3, 0), 1543.0f);
      EXPECT_FLOAT_EQ(shown->GetRowFloat(3, 1), 0.8f);
      EXPECT_FALSE(saidCannotRead("could not be read"));
    } else {
      EXPECT_EQ(shown->GetRowCount(), 0);
      const std::string said = "Measurement 1 from the server could not be read: it is another kind of measurement";
      EXPECT_TRUE(saidCannotRead(said));
    }
    EXPECT_EQ(app->Deactivate(), 0);
  }
}

// A server whose plots show another kind of record than they did when the
// client mirrored them (a sweep record first, a PMD result after the first
// run, and back): the client makes its records anew in the server's kind
// and shows the bytes, fetches a record its plots share once a poll, and
// keeps the record it gave up alive, to take it again when its kind comes
// back.
TEST_F(AlgorithmRemotePeerTest, ARecordOfAnotherKindOnTheServerIsMirroredAgain) {
  const auto bytesOf = [](CMeasurementGeneric& record) {
    std::vector<uint8_t> bytes;
    SerializeToBytes(record, bytes);
    return std::string(bytes.begin(), bytes.end());
  };
  CMeasurementPMD result;
  result.SetMeasurementType(CMeasurementPMD::kTypeBasic);
  result.SetRowCount(5);
  for (int row = 0; row < 5; ++row) result.SetRowFloat(row, 0, 1530.0f + row);
  CMeasurementSOP sweep;
  sweep.SetRowCount(3);
  const std::string sopInfo = "A;3;1;3;K1;CMeasurementSOP;B;4;1;3;K1;CMeasurementSOP";
  const std::string pmdInfo = "A;3;1;3;K2;CMeasurementPMD;B;4;1;3;K2;CMeasurementPMD";
  std::string plotInfo = sopInfo;
  std::string record = bytesOf(sweep);
  int fetches = 0;
  peer.SetHandler([&](const std::string& command) -> SimRemotePeer::Reply {
    if (command.ends_with("|Get PlotNum")) return {0, "2"};
    if (command.ends_with("|Get PlotInfo")) return {0, plotInfo};
    if (command.ends_with("|Get Active")) return {0, "1"};
    if (command.ends_with("|Get Updated")) return {0, "3"};
    if (command.find("|MeasurementGet ") != std::string::npos) {
      ++fetches;
      return {0, record};
    }
    return {0, ""};
  });
  UsePort(peer.Port());
  auto app = MakeClient("127.0.0.1");
  ASSERT_EQ(app->Activate(), 0);
  CMeasurementGeneric* sopShown = app->GetCurrentMeasurement(0);
  ASSERT_NE(dynamic_cast<CMeasurementSOP*>(sopShown), nullptr);
  Poll(*app);
  EXPECT_EQ(fetches, 1) << "two plots, one record";
  EXPECT_EQ(sopShown->GetRowCount(), 3);

  plotInfo = pmdInfo;
  record = bytesOf(result);
  Poll(*app);
  auto* pmdShown = dynamic_cast<CMeasurementPMD*>(app->GetCurrentMeasurement(0));
  ASSERT_NE(pmdShown, nullptr);
  EXPECT_EQ(app->GetCurrentMeasurement(1), pmdShown);
  EXPECT_EQ(app->GetMirroredRecordCount(), 1);
  EXPECT_EQ(pmdShown->GetMeasurementType(), CMeasurementPMD::kTypeBasic);
  ASSERT_EQ(pmdShown->GetRowCount(), 5);
  EXPECT_FLOAT_EQ(pmdShown->GetRowFloat(4, 0), 1534.0f);
  EXPECT_EQ(sopShown->GetRowCount(), 3) << "the record given up lives on for a view that still holds it";
  for (const auto& line : log.LogLines()) EXPECT_EQ(line.text.find("could not be read"), std::string::npos);

  plotInfo = sopInfo;
  record = bytesOf(sweep);
  Poll(*app);
  EXPECT_EQ(app->GetCurrentMeasurement(0), sopShown) << "the kind that came back takes its record again";
  EXPECT_EQ(app->GetCurrentMeasurement(1), sopShown);
  EXPECT_EQ(app->Deactivate(), 0);
}

TEST_F(AlgorithmRemotePeerTest, ACutOffPropertyListOpensNoSheet) {
  CPropertyList list;
  list.SetString("Wavelength", "1550");
  std::vector<uint8_t> bytes;
  SerializeToBytes(list, bytes);
  bytes.resize(bytes.size() - 3);
  Serve("0", "");
  auto app = MakeClient("127.0.0.1");
  ASSERT_EQ(app->Activate(), 0);
  peer.SetHandler([&](const std::string& command) -> SimRemotePeer::Reply {
    if (command.ends_with("|GetPropertiesBin")) return {0, std::string(bytes.begin(), bytes.end())};
    return {0, ""};
  });
  bool shown = false;
  dialogs.SetListSheetHook([&](CPropertyList&) { shown = true; });
  EXPECT_NE(app->SendDeviceCommand("CompTest*", "PropertiesDialog"), 0);
  EXPECT_FALSE(shown);
  for (const std::string& command : peer.Commands()) EXPECT_EQ(command.find("SetPropertiesBin"), std::string::npos);
}

TEST_F(AlgorithmRemotePeerTest, ASilentServerEndsTheWaitAtTheTimeOut) {
  Serve("0", "");
  auto app = MakeClient("127.0.0.1");
  ASSERT_EQ(app->Activate(), 0);
  peer.SetMode(SimRemotePeer::Mode::Silent);
  // The client's own time-out is 5 s of real time; the wait gives up when
  // the application's clock says the time-out has passed.
  status.hook = [&] { clock.Advance(1000); };
  std::string text;
  EXPECT_EQ(app->SendDeviceCommandGetString("Global", "Get Version", text), 109);
  EXPECT_GE(status.pumps, 5);
  EXPECT_FALSE(app->IsRequestInFlight());
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
  // The link was given up: later requests fail at once.
  status.hook = {};
  EXPECT_NE(app->SendDeviceCommandGetString("Global", "Get Version", text), 0);
}

}  // namespace
