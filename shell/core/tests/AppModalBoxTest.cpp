// A device waiting on a modal box of its own: the box's event loop runs the
// remote commands that arrive meanwhile, and none of them may deactivate or
// destroy the device under the code that waits.
#include <memory>
#include <string>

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
  // Runs one remote command through the dispatcher's queue, as the box's
  // event loop would; its status.
  int Remote(const std::string& target, const std::string& command) {
    auto queued = app->RemoteDispatcher().QueueRemoteCommand(target + "|" + command, RemoteRoute::Queued);
    app->RemoteDispatcher().OnRemoteCommand();
    return queued->IsDone() ? queued->Status() : -1;
  }

  BoxWithEventLoop box;
  travo::ScopedPromptHost scopedBox{box};
};

TEST_F(ModalBoxTest, ADeviceWaitingOnItsBoxCannotBeDeactivatedRemotely) {
  auto* asking = Add<TestDevice>("asking");
  auto* other = Add<TestDevice>("other");
  asking->active = other->active = true;
  int whileOpen[2] = {-1, -1};
  bool stillActive = false;
  box.whileOpen = [&] {
    whileOpen[0] = Remote(asking->GetTargetName(), "DeActivate");
    stillActive = asking->active;
    // A device that waits on nothing goes as usual.
    whileOpen[1] = Remote(other->GetTargetName(), "deactivate");
  };
  bool asked = false;
  asking->onPeriodic = [&](TestDevice&) {
    if (asked) return;
    asked = true;
    app->AppMessageBox("Laser is off. Switch it on?", travo::MB_OK);
  };
  app->OnTimerTick();
  EXPECT_EQ(whileOpen[0], 85);
  EXPECT_TRUE(stillActive);
  EXPECT_EQ(whileOpen[1], 0);
  EXPECT_FALSE(other->active);
  // Once the box is closed and its code has returned, the same command works.
  EXPECT_EQ(Remote(asking->GetTargetName(), "DeActivate"), 0);
  EXPECT_FALSE(asking->active);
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
