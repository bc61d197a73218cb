// The application's remote-command path: the command window gates the
// in-process path, targets resolve through the registry and "Global", and a
// TravoClient command over TCP runs on the GUI thread and comes back.
#include <atomic>
#include <chrono>
#include <thread>

#include "AppTestSupport.h"
#include "DeviceRemoteCatcherGlobal.h"
#include "RemoteServer.h"
#include "TestSupport.h"
#include "TravoClient.h"

namespace apptest {
namespace {

using RemoteTest = AppTest;

TEST_F(RemoteTest, TheCommandWindowOpensTheInProcessPath) {
  auto* first = Add<TestDevice>();
  auto* second = Add<TestDevice>();
  ASSERT_NE(first->GetTargetName(), second->GetTargetName());
  CDeviceRemoteCatcherGlobal global;
  app->SetGlobalRemote(&global);

  EXPECT_EQ(app->FindDeviceByTarget(second->GetTargetName(), nullptr), second);
  EXPECT_EQ(app->FindDeviceByTarget("*", nullptr), first);
  EXPECT_EQ(app->FindDeviceByTarget("Global", nullptr), &global);
  EXPECT_EQ(app->FindDeviceByTarget("", nullptr), nullptr);

  std::string reply = "stale";
  EXPECT_EQ(app->ExecuteRemoteCommand("Global", "Get StatusMessage", reply), 17);
  EXPECT_EQ(reply, "");
  ASSERT_EQ(app->CreateCommandWindow(), 0);
  app->SetStatusMessage("Sweeping");
  EXPECT_EQ(app->ExecuteRemoteCommand("Global", "Get StatusMessage", reply), 0);
  EXPECT_EQ(reply, "Sweeping");
  std::string direct;
  ASSERT_EQ(second->ExecuteCommand("Get Name", nullptr, 0, direct), 0);
  EXPECT_EQ(app->ExecuteRemoteCommand(second->GetTargetName(), "Get Name", reply), 0);
  EXPECT_EQ(reply, direct);
  EXPECT_EQ(app->ExecuteRemoteCommand("NoSuchTarget", "Get Name", reply), 100);
  app->SetGlobalRemote(nullptr);
}

// A command of the local socket ends the interactive prompts for the rest
// of the run; the other roads leave them on.
TEST_F(RemoteTest, ALocalSocketCommandEndsInteractivePrompts) {
  CDeviceRemoteCatcherGlobal global;
  app->SetGlobalRemote(&global);
  EXPECT_TRUE(app->InteractivePrompts());
  app->RemoteDispatcher().QueueRemoteCommand("Global|Get StatusMessage", RemoteRoute::Queued);
  app->RemoteDispatcher().OnRemoteCommand();
  EXPECT_TRUE(app->InteractivePrompts());
  app->RemoteDispatcher().QueueRemoteCommand("Global|Get StatusMessage", RemoteRoute::Direct);
  app->RemoteDispatcher().OnRemoteCommand();
  EXPECT_FALSE(app->InteractivePrompts());
  app->SetGlobalRemote(nullptr);
}

TEST_F(RemoteTest, ATravoClientCommandRunsOnTheGuiThreadAndComesBack) {
  CDeviceRemoteCatcherGlobal global;
  app->SetGlobalRemote(&global);
  app->SetStatusMessage("Ready for sweep");
  app->m_nRemotePort = 0;
  ASSERT_EQ(app->StartRemoteServer(), 0);
  travo::test::ScopedEnv port("TRAVO_SERVER_PORT", std::to_string(app->RemoteServer()->BoundPort()));

  std::atomic<bool> done{false};
  int result = -1;
  int length = -1;
  char reply[64] = {};
  std::thread client([&] {
    result = Travo_SendCommand("Global", "Get StatusMessage", reply, sizeof reply, &length);
    Travo_Disconnect();
    done = true;
  });
  // This thread is the GUI thread: it runs what the server posts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < deadline) dispatcher.WaitAndRun(std::chrono::milliseconds(10));
  client.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(reply), "Ready for sweep");
  EXPECT_EQ(length, 15);
  app->SetGlobalRemote(nullptr);
}

}  // namespace
}  // namespace apptest
