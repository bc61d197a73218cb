// The registry: class filters, typed shortcuts, removals, and the device
// events' routes.
#include <thread>

#include "AppTestSupport.h"

namespace apptest {
namespace {

using RegistryTest = AppTest;

TEST_F(RegistryTest, ClassFiltersAndTypedShortcuts) {
  auto* polarimeter = Add<CDevicePolarimeter>("pol");
  auto* per = Add<CDevicePERAnalyzer>("per");
  auto* tls = Add<CDeviceTLS>("tls");
  auto* controller = Add<CDevicePolControllerGeneric>("ctl");
  auto* application = Add<TestApplication>("app");
  auto* gallery = new TestGallery;
  app->AddDevice(gallery);

  // A PER analyzer is a polarimeter subclass but not a polarimeter.
  EXPECT_EQ(app->GetPolarimeterCount(), 1);
  EXPECT_EQ(app->GetPolarimeter(0), polarimeter);
  EXPECT_EQ(app->GetPolarimeter(1), nullptr);
  EXPECT_EQ(app->GetDeviceCountOfClass("CDevicePolarimeter"), 2);
  EXPECT_EQ(app->GetDeviceOfClass("CDevicePolarimeter", 1), per);
  EXPECT_EQ(app->GetDeviceCountOfClass("CDevicePolarimeter", "PERAnalyzer"), 1);
  EXPECT_EQ(app->GetTLS(0), tls);
  EXPECT_EQ(app->GetDeviceCountOfClass("CDeviceNonKestrelon"), 1);  // the TLS
  EXPECT_EQ(app->GetPolController(0), controller);
  EXPECT_EQ(app->GetApplication(0), application);
  EXPECT_EQ(app->GetGallery(0), gallery);
  EXPECT_EQ(app->GetGalleryCount(), 1);
  // An unregistered class matches nothing.
  EXPECT_EQ(app->GetDeviceCountOfClass("CDeviceUnknown"), 0);

  EXPECT_EQ(app->GetDeviceIndex(tls, nullptr), 2);
  EXPECT_EQ(app->GetDeviceIndex(per, CDevicePolarimeter::GetThisClass()), 1);
  EXPECT_EQ(app->GetDeviceIndex(tls, CDevicePolarimeter::GetThisClass()), 0);  // none of the class before it
  EXPECT_EQ(app->GetDevice(-1), nullptr);
  EXPECT_EQ(app->GetDevice(6), nullptr);

  EXPECT_EQ(app->GetActiveTLS(), nullptr);
  tls->active = true;
  EXPECT_EQ(app->GetActiveTLS(), tls);
}

TEST_F(RegistryTest, AddingCreatesBarsAndRefusesWhatIsNoDevice) {
  app->ClearDeviceStateChanged();
  auto* device = Add<TestDevice>();
  EXPECT_EQ(device->barsCreated, 1);
  EXPECT_TRUE(app->GetDeviceStateChanged());
  CPropertyList notADevice;
  app->AddDevice(&notADevice);
  EXPECT_EQ(app->GetDeviceCount(), 1);
}

TEST_F(RegistryTest, RemovalsByClassAndInstrumentSweep) {
  Add<CDevicePolarimeter>();
  Add<CDevicePERAnalyzer>();
  Add<CDeviceTLS>();
  Add<CDevicePolControllerGeneric>();
  Add<TestApplication>();
  app->AddDevice(new TestGallery);
  // Past the count: nothing removed, the entry count returned.
  EXPECT_EQ(app->RemoveDeviceOfClass("CDevicePolarimeter", 2), 6);
  EXPECT_EQ(app->RemoveDeviceOfClass("CDeviceUnknown", 0), 6);
  EXPECT_EQ(app->GetDeviceCount(), 6);
  EXPECT_EQ(app->RemoveDeviceOfClass("CDevicePolarimeter", 1), 0);
  EXPECT_EQ(app->GetDeviceCountOfClass("CDevicePolarimeter"), 1);
  app->RemoveAllInstruments();
  ASSERT_EQ(app->GetDeviceCount(), 2);
  EXPECT_NE(DynamicDowncast<CAlgorithmBase>(app->GetDevice(0)), nullptr);
  EXPECT_NE(DynamicDowncast<CDeviceGallery>(app->GetDevice(1)), nullptr);
}

TEST_F(RegistryTest, DeletingDeactivatesDropsTheSettingsAndDestroys) {
  auto* keep = Add<TestDevice>("keep");
  auto* device = Add<TestDevice>("gone");
  device->active = true;
  bool destroyed = false;
  device->destroyed = &destroyed;
  app->WriteSettingInt("Instruments\\Instruments1", "Type", 3);
  EXPECT_EQ(app->DeleteDevice(device), 0);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(app->GetSettingSection("Instruments\\Instruments1", false), nullptr);
  EXPECT_EQ(Journal(), std::vector<std::string>{"Deactivate gone"});
  EXPECT_EQ(app->GetDeviceCount(), 1);
  TestDevice stranger;
  EXPECT_EQ(app->DeleteDevice(&stranger), -1);
  EXPECT_EQ(app->GetDevice(0), keep);
}

TEST_F(RegistryTest, DeactivateActsOnTheCurrentListedDeviceOnly) {
  auto* other = Add<TestDevice>("other");
  auto* current = Add<TestDevice>("current");
  other->active = current->active = true;
  TestDevice stranger;
  stranger.active = true;
  for (CObject* chosen : {static_cast<CObject*>(nullptr), static_cast<CObject*>(&stranger)}) {
    app->SetCurrentDevice(chosen);
    app->OnDeactivate();
  }
  EXPECT_TRUE(Journal().empty());
  app->ClearDeviceStateChanged();
  app->SetCurrentDevice(current);
  app->OnDeactivate();
  EXPECT_EQ(Journal(), std::vector<std::string>{"Deactivate current"});
  EXPECT_TRUE(app->GetDeviceStateChanged());
  app->SetCurrentDevice(nullptr);
}

struct RouteCase {
  const char* name;
  uint32_t event;
  std::vector<std::string> frameCalls;  // after the dispatcher ran
  bool devicesSeeIt;
};

class RouteTest : public AppTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, EventsReachTheirSinks) {
  const RouteCase& c = GetParam();
  UseFrame();
  auto* device = Add<TestDevice>();
  app->BroadcastDeviceEvent(nullptr, c.event, 0);
  dispatcher.RunPending();
  EXPECT_EQ(frame.Calls(), c.frameCalls);
  EXPECT_EQ(device->events, c.devicesSeeIt ? std::vector<uint32_t>{c.event} : std::vector<uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTest,
    ::testing::Values(
        RouteCase{"PostProcess2048", 2048, {"BarEvent 0 2048", "BarEvent 1 2048", "BarEvent 2 2048"}, false},
        RouteCase{"StateChanged1", 1, {"Views 1", "BarEvent 1 1", "BarEvent 2 1", "FrameEvent 1"}, true},
        RouteCase{"LogSeries8", 8, {"Views 8", "BarEvent 0 8", "BarEvent 1 8", "BarEvent 2 8", "FrameEvent 8"}, true},
        RouteCase{"NewData2", 2, {"Views 2", "FrameEvent 2"}, true}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, MissingBarsAreSkippedAndNoFrameIsNoError) {
  auto* device = Add<TestDevice>();
  app->BroadcastDeviceEvent(nullptr, 1, 0);
  EXPECT_EQ(dispatcher.PendingCount(), 0u);
  EXPECT_EQ(device->events, std::vector<uint32_t>{1});
  UseFrame();
  frame.SetBarExists(1, false);
  app->BroadcastDeviceEvent(nullptr, 1, 0);
  dispatcher.RunPending();
  EXPECT_EQ(frame.Calls(), (std::vector<std::string>{"Views 1", "BarEvent 2 1", "FrameEvent 1"}));
}

// A script that sets one value after another faster than the GUI thread
// gets round to the frame: each "Set" broadcasts event 4, and the frame's
// notifications waiting stay one per event and argument rather than one per
// command. Devices and views still take every event at once; the frame
// takes the pending ones in order, and a notification that was dropped
// unrun does not keep the next one from being posted.
TEST_F(RegistryTest, RepeatedFrameNotificationsDoNotPileUp) {
  UseFrame();
  auto* device = Add<TestDevice>();
  for (int i = 0; i < 1000; ++i) app->BroadcastDeviceEvent(nullptr, 4, 0);
  app->BroadcastDeviceEvent(nullptr, 2, 0);
  app->BroadcastDeviceEvent(nullptr, 4, 7);
  app->BroadcastDeviceEvent(nullptr, 4, 0);
  EXPECT_EQ(dispatcher.PendingCount(), 3u);
  EXPECT_EQ(device->events.size(), 1003u);
  EXPECT_EQ(dispatcher.RunPending(), 3);
  std::vector<std::string> frameCalls;
  for (const std::string& call : frame.Calls())
    if (call.rfind("FrameEvent", 0) == 0) frameCalls.push_back(call);
  EXPECT_EQ(frameCalls, (std::vector<std::string>{"FrameEvent 4", "FrameEvent 2", "FrameEvent 4"}));
  app->BroadcastDeviceEvent(nullptr, 4, 0);
  EXPECT_EQ(dispatcher.PendingCount(), 1u) << "once run, the next one is posted";
  dispatcher.RunPending();
  {
    travo::QuietGuiDispatcher dropping;
    travo::ScopedGuiDispatcher installed(dropping);
    app->BroadcastDeviceEvent(nullptr, 4, 0);
  }
  app->BroadcastDeviceEvent(nullptr, 4, 0);
  EXPECT_EQ(dispatcher.PendingCount(), 1u);
}

TEST_F(RegistryTest, AnEventFromAWorkerReachesDevicesOnTheGuiThread) {
  auto* device = Add<TestDevice>();
  std::thread worker([this] { app->BroadcastDeviceEvent(nullptr, 4, 0); });
  worker.join();
  EXPECT_TRUE(device->events.empty());
  dispatcher.RunPending();
  EXPECT_EQ(device->events, std::vector<uint32_t>{4});
}

TEST_F(RegistryTest, ABroadcastWalksASnapshotAndDestroysRemovedDevicesAfterwards) {
  auto* first = Add<TestDevice>("first");
  auto* second = Add<TestDevice>("second");
  bool secondDestroyed = false;
  second->destroyed = &secondDestroyed;
  TestDevice* added = nullptr;
  first->onEvent = [&](TestDevice&, uint32_t) {
    app->RemoveDevice(1);
    EXPECT_FALSE(secondDestroyed);
    added = Add<TestDevice>("added");
  };
  app->BroadcastDeviceEvent(nullptr, 32, 0);
  EXPECT_TRUE(secondDestroyed);
  ASSERT_NE(added, nullptr);
  // Neither the removed nor the newly added device took this event.
  EXPECT_TRUE(added->events.empty());
  EXPECT_EQ(app->GetDeviceCount(), 2);
}

}  // namespace
}  // namespace apptest
