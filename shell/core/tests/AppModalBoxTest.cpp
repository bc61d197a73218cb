// A device waiting in its own code (on a modal box, in a loop that pumps
// messages): a box there holds the remote commands that arrive meanwhile, a
// loop that pumps runs them, and none of them may deactivate or destroy the
// device under the code that waits.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "AppTestSupport.h"
#include "PromptHost.h"
#include "RemoteDispatcher.h"

namespace apptest {
namespace {

// A message box whose event loop runs `whileOpen` before it is answered.
class BoxWithEventLoop : public travo::ScriptedPromptHost {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    if (whileOpen) whileOpen();
    return ScriptedPromptHost::MessageBox(text, caption, flags);
  }
  std::function<void()> whileOpen;
};

class ModalBoxTest : public AppTest {
 protected:
  BoxWithEventLoop box;
  travo::ScopedPromptHost scopedBox{box};
};

// A box asked inside a device's tick is a question: the commands that come
// while it is up, for it or for another device, wait until it is answered
// and its code has returned, then run in the order they came.
TEST_F(ModalBoxTest, ADeviceWaitingOnItsBoxIsDeactivatedRemotelyOnlyOnceItsCodeReturns) {
  auto* asking = Add<TestDevice>("asking");
  auto* other = Add<TestDevice>("other");
  asking->active = other->active = true;
  std::shared_ptr<CRemoteCommand> deactivation, otherDeactivation;
  bool doneWhileOpen = true;
  bool activeWhileOpen = false;
  bool otherActiveWhileOpen = false;
  box.whileOpen = [&] {
    deactivation = app->RemoteDispatcher().QueueRemoteCommand(asking->GetTargetName() + "|DeActivate");
    otherDeactivation = app->RemoteDispatcher().QueueRemoteCommand(other->GetTargetName() + "|deactivate");
    app->RemoteDispatcher().OnRemoteCommand();
    doneWhileOpen = deactivation->IsDone() || otherDeactivation->IsDone();
    activeWhileOpen = asking->active;
    otherActiveWhileOpen = other->active;
  };
  // The handler runs once; it stays in place while it runs (clearing it
  // there would destroy the closure under its own code).
  bool asked = false;
  asking->onPeriodic = [&](TestDevice&) {
    if (std::exchange(asked, true)) return;
    app->AppMessageBox("Laser is off. Switch it on?", travo::MB_OK);
  };
  app->OnTimerTick();
  EXPECT_FALSE(doneWhileOpen);
  EXPECT_TRUE(activeWhileOpen);
  EXPECT_TRUE(otherActiveWhileOpen);
  // Once the box is closed and its code has returned, what waited runs on
  // the wake-up posted, and answers as always.
  dispatcher.RunPending();
  ASSERT_TRUE(deactivation->IsDone() && otherDeactivation->IsDone());
  EXPECT_EQ(deactivation->Status(), 0);
  EXPECT_EQ(otherDeactivation->Status(), 0);
  EXPECT_FALSE(asking->active);
  EXPECT_FALSE(other->active);
}

// A client thread sends "DeActivate" while the device's code waits in a loop
// of its own that runs what is posted (as a run's wait does): the command
// is not run inside that loop, and the client's answer is the
// deactivation's own once the code is back.
TEST_F(ModalBoxTest, ADeactivationSentWhileTheDeviceCodePumpsMessagesAnswersOnceItReturns) {
  auto* running = Add<TestDevice>("running");
  running->active = true;
  const std::string text = running->GetTargetName() + "|DeActivate";
  std::mutex sentMutex;
  std::shared_ptr<CRemoteCommand> sent;
  std::atomic<int> answer{-1};
  std::thread client;
  bool doneWhileRunning = true;
  bool activeWhileRunning = false;
  auto before = [](std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() < deadline;
  };
  bool ran = false;
  running->onPeriodic = [&](TestDevice& self) {
    if (std::exchange(ran, true)) return;
    client = std::thread([&] {
      auto command = app->RemoteDispatcher().QueueRemoteCommand(text);
      {
        std::lock_guard lock(sentMutex);
        sent = command;
      }
      command->Wait();
      answer = command->Status();
    });
    auto taken = [&] {
      std::lock_guard lock(sentMutex);
      return sent && app->RemoteDispatcher().GetRemoteCommandCount() == 0 && dispatcher.PendingCount() == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!taken() && before(deadline)) dispatcher.WaitAndRun(std::chrono::milliseconds(10));
    std::lock_guard lock(sentMutex);
    doneWhileRunning = sent && sent->IsDone();
    activeWhileRunning = self.active;
  };
  app->OnTimerTick();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (answer.load() == -1 && before(deadline)) dispatcher.WaitAndRun(std::chrono::milliseconds(10));
  if (client.joinable()) client.join();
  EXPECT_FALSE(doneWhileRunning);
  EXPECT_TRUE(activeWhileRunning);
  EXPECT_EQ(answer.load(), 0);
  EXPECT_FALSE(running->active);
}

TEST_F(ModalBoxTest, ADeviceDeletedWhileItWaitsOnItsBoxGoesOnlyAfterItsCodeReturns) {
  auto* asking = Add<TestDevice>("asking");
  asking->active = true;
  bool destroyed = false;
  bool destroyedWhileWaiting = true;
  asking->destroyed = &destroyed;
  box.whileOpen = [&] { EXPECT_EQ(app->DeleteDevice(asking), 0); };
  asking->onPeriodic = [&](TestDevice&) {
    app->AppMessageBox("Keep the reference?", travo::MB_YESNO);
    destroyedWhileWaiting = destroyed;
  };
  app->OnTimerTick();
  EXPECT_FALSE(destroyedWhileWaiting);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(app->GetDeviceCount(), 0);
}

}  // namespace
}  // namespace apptest
