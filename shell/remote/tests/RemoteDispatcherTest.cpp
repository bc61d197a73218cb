// The dispatch path: target look-up, splitting, binary data, the queue with
// its own reply slot per command, and the wake-up posted to the GUI thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RemoteDispatcher.h"
#include "RemoteTestSupport.h"

namespace travo::test {
namespace {

using namespace std::string_literals;

class DispatcherTest : public ::testing::Test {
 protected:
  ManualGuiDispatcher gui;
  ScopedGuiDispatcher scopedGui{gui};
  TestRegistry registry;
  ScriptedDevice global{"Global"};
};

TEST_F(DispatcherTest, FindDeviceByTargetFollowsThePrefixRule) {
  ScriptedDevice& first = registry.Add("Polarimeter1");
  ScriptedDevice& second = registry.Add<OtherScriptedDevice>("Polarimeter2");
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  struct Case {
    const char* name;
    const CRuntimeClass* runtimeClass;
    CDeviceGeneric* found;
  };
  const Case cases[] = {
      {"Polarimeter", nullptr, &first},
      {"polarimeter*", nullptr, &first},
      {"POL*X", nullptr, &first},
      {"Polarimeter2", nullptr, &second},
      {"polarimeter2", nullptr, &second},
      {"Polarimeter3", nullptr, nullptr},
      {"Polarimeter12", nullptr, nullptr},  // longer than every target
      {"*", nullptr, &first},
      {"", nullptr, nullptr},
      {"Global", nullptr, &global},
      {"global", nullptr, nullptr},                           // only the exact name is the global device
      {"Pol", OtherScriptedDevice::GetThisClass(), nullptr},  // first match of another class: no walking on
      {"Polarimeter2", OtherScriptedDevice::GetThisClass(), &second},
      {"Pol", ScriptedDevice::GetThisClass(), &first},
  };
  for (const Case& c : cases) EXPECT_EQ(dispatcher.FindDeviceByTarget(c.name, c.runtimeClass), c.found) << c.name;
}

TEST_F(DispatcherTest, TargetNamesIgnoreTheCaseOfEveryLetter) {
  ScriptedDevice& german = registry.Add("\u00C4rger1");                            // Ärger1
  ScriptedDevice& greek = registry.Add("\u03A3\u0389\u039C\u0391");                // ΣΉΜΑ
  ScriptedDevice& russian = registry.Add("\u041F\u0440\u0438\u0431\u043E\u0440");  // Прибор
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  struct Case {
    const char* name;
    CDeviceGeneric* found;
  };
  const Case cases[] = {
      {"\u00E4rger", &german},                             // ärger
      {"\u00C4RGER1*", &german},                           // ÄRGER1*
      {"\u00E4rgez", nullptr},                             // another letter
      {"\u03C3\u03AE\u03BC\u03B1", &greek},                // σήμα
      {"\u03C2\u03AE", &greek},                            // final sigma
      {"\u043F\u0420\u0418\u0411\u041E\u0420", &russian},  // пРИБОР
      {"\xC3", nullptr},                                   // the first byte of Ä alone is no letter of it
      {"\xC3\xA4rger\xFF", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(dispatcher.FindDeviceByTarget(c.name, nullptr), c.found) << c.name;
}

TEST_F(DispatcherTest, GlobalAnswersWithAnEmptyRegistry) {
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  std::string reply;
  EXPECT_EQ(dispatcher.ExecuteRemoteCommand("Global", "Name", reply), 0);
  EXPECT_EQ(reply, "Global");
  ASSERT_EQ(global.Calls().size(), 1u);
  EXPECT_EQ(global.Calls()[0].command, "Name");

  CRemoteDispatcher withoutGlobal(registry.Registry(), nullptr);
  EXPECT_EQ(withoutGlobal.ExecuteRemoteCommand("Global", "Name", reply), 100);
}

// Texts that do not make a target and a command, and the three-piece text,
// through the queue (TCP, telnet) and directly (local socket).
TEST_F(DispatcherTest, MalformedTextsAnswerNotHandled) {
  ScriptedDevice& t = registry.Add("t");
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  struct Case {
    std::string text;
    int queued;
    int direct;
  };
  const Case cases[] = {
      {"|c", 100, 100}, {"t|", 100, 100},     {"tc", 100, 100},        {"", 100, 100},
      {"|", 100, 100},  {"t|Name|x", 100, 0}, {"\0t|Name"s, 100, 100},
  };
  for (const Case& c : cases) {
    auto queued = dispatcher.QueueRemoteCommand(c.text, RemoteRoute::Queued);
    auto direct = dispatcher.QueueRemoteCommand(c.text, RemoteRoute::Direct);
    dispatcher.OnRemoteCommand();
    ASSERT_TRUE(queued->IsDone() && direct->IsDone());
    EXPECT_EQ(queued->Status(), c.queued) << c.text;
    EXPECT_EQ(queued->TakeReply(), "") << c.text;
    EXPECT_EQ(direct->Status(), c.direct) << c.text;
    EXPECT_EQ(direct->TakeReply(), c.direct == 0 ? "t" : "") << c.text;
  }
  // Only the direct three-piece text reached the device, with its command.
  ASSERT_EQ(t.Calls().size(), 1u);
  EXPECT_EQ(t.Calls()[0].command, "Name");
}

TEST_F(DispatcherTest, BinaryDataReachesTheDeviceExactly) {
  ScriptedDevice& t = registry.Add("t");
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  const std::string binary = "\x01\0\x02\xff\0\0abc\n"s;  // 10 bytes with NULs
  ASSERT_EQ(binary.size(), 10u);

  struct Case {
    std::string text;
    std::string data;
  };
  const Case cases[] = {
      {"t|Data\0"s + binary, binary},
      {"t|Data"s, ""},
      {"t|Data\0"s, ""},
      // A leading separator does not shift where the data starts.
      {"|t|Data\0XY"s, "XY"},
      {"|t|Data"s, ""},
  };
  for (const Case& c : cases) {
    for (RemoteRoute route : {RemoteRoute::Queued, RemoteRoute::Direct}) {
      auto command = dispatcher.QueueRemoteCommand(c.text, route);
      dispatcher.OnRemoteCommand();
      EXPECT_EQ(command->Status(), 0);
      EXPECT_EQ(command->TakeReply(), c.data);
      ASSERT_FALSE(t.Calls().empty());
      EXPECT_EQ(t.Calls().back().command, "Data");
      EXPECT_EQ(t.Calls().back().data, c.data);
    }
  }
  std::string reply;
  EXPECT_EQ(dispatcher.ExecuteRemoteCommandBin("t", "Data", binary, reply), 0);
  EXPECT_EQ(reply, binary);
  std::string direct;
  const std::string text = "t|Data\0"s + binary;
  EXPECT_EQ(dispatcher.DispatchCommand(text.data(), text.size(), direct), 0);
  EXPECT_EQ(direct, binary);
}

TEST_F(DispatcherTest, StatusAndReplyBytesComeBackUnchanged) {
  registry.Add("t", [](const std::string& command, const std::string&, std::string& reply) {
    reply = "a\0b"s;
    return command == "Minus" ? -7 : 52;
  });
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  std::string reply;
  EXPECT_EQ(dispatcher.ExecuteRemoteCommand("t", "Minus", reply), -7);
  EXPECT_EQ(reply, "a\0b"s);
  EXPECT_EQ(dispatcher.ExecuteRemoteCommand("t", "Other", reply), 52);
  EXPECT_EQ(dispatcher.ExecuteRemoteCommand("nobody", "Other", reply), 100);
  EXPECT_EQ(reply, "");
}

// Commands of several sources pending at once: run in queue order, each
// answered in its own slot.
TEST_F(DispatcherTest, EveryCommandGetsItsOwnReply) {
  std::vector<std::string> order;
  registry.Add("t", [&](const std::string& command, const std::string&, std::string& reply) {
    order.push_back(command);
    reply = "reply to " + command;
    return static_cast<int>(command.size());
  });
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  int done = 0;
  auto a = dispatcher.QueueRemoteCommand("t|A", RemoteRoute::Queued, [&] { ++done; });
  auto b = dispatcher.QueueRemoteCommand("t|BB", RemoteRoute::Direct, [&] { ++done; });
  auto c = dispatcher.QueueRemoteCommand("t|CCC", RemoteRoute::Queued, [&] { ++done; });
  EXPECT_EQ(dispatcher.GetRemoteCommandCount(), 3u);
  EXPECT_EQ(gui.PendingCount(), 1u) << "one wake-up runs every command queued while it waits";
  gui.RunPending();
  EXPECT_EQ(done, 3);
  EXPECT_EQ(dispatcher.GetRemoteCommandCount(), 0u);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "BB", "CCC"}));
  EXPECT_EQ(c->Status(), 3);
  EXPECT_EQ(c->TakeReply(), "reply to CCC");
  EXPECT_EQ(a->Status(), 1);
  EXPECT_EQ(a->TakeReply(), "reply to A");
  EXPECT_EQ(b->Status(), 2);
  EXPECT_EQ(b->TakeReply(), "reply to BB");
}

// Commands that come while the GUI thread lags behind (busy with what the
// commands before set off): the wake-ups waiting stay one, however many
// commands come, and that one runs and answers them all. A wake-up dropped
// unrun (no dispatcher to take it) does not keep the next command from
// posting its own, and neither does one posted through a way that was
// replaced since.
TEST_F(DispatcherTest, WakeUpsDoNotPileUpBehindAFastClient) {
  int runs = 0;
  registry.Add("t", [&](const std::string&, const std::string&, std::string&) {
    ++runs;
    return 0;
  });
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  std::vector<std::shared_ptr<CRemoteCommand>> commands;
  for (int i = 0; i < 1000; ++i) commands.push_back(dispatcher.QueueRemoteCommand("t|Set x," + std::to_string(i)));
  EXPECT_EQ(gui.PendingCount(), 1u);
  // The one that runs them all, and one for the commands behind the first
  // (see CommandsBehindOneThatWaitsInAnEventLoopRunFromThatLoop).
  EXPECT_EQ(gui.RunPending(), 2);
  for (const auto& command : commands) EXPECT_TRUE(command->IsDone());
  EXPECT_EQ(runs, 1000);
  auto next = dispatcher.QueueRemoteCommand("t|Set x,1");
  EXPECT_EQ(gui.RunPending(), 1) << "once run, the next command posts its own";
  EXPECT_TRUE(next->IsDone());

  {
    QuietGuiDispatcher dropping;
    ScopedGuiDispatcher installed(dropping);
    dispatcher.QueueRemoteCommand("t|Set x,2");
  }
  auto afterDrop = dispatcher.QueueRemoteCommand("t|Set x,3");
  EXPECT_EQ(gui.PendingCount(), 1u);
  gui.RunPending();
  EXPECT_TRUE(afterDrop->IsDone());

  int hookPosts = 0;
  dispatcher.SetWakeUp([&] { ++hookPosts; });
  dispatcher.QueueRemoteCommand("t|Set x,4");
  dispatcher.QueueRemoteCommand("t|Set x,5");
  EXPECT_EQ(hookPosts, 1);
  dispatcher.SetWakeUp(nullptr);
  auto afterHook = dispatcher.QueueRemoteCommand("t|Set x,6");
  EXPECT_EQ(gui.PendingCount(), 1u);
  gui.RunPending();
  EXPECT_TRUE(afterHook->IsDone());
  EXPECT_EQ(runs, 1006);
}

// A command that waits in an event loop of its own (an open reads its file
// aside, a box waits for its answer), and commands queued together with it
// (a client asks how the open goes): those behind it run from its loop. They
// had no wake-up of their own, as the one they shared was running the
// waiting command, so they waited until it ended: a held read and the query
// for it waited for each other until the client timed out.
TEST_F(DispatcherTest, CommandsBehindOneThatWaitsInAnEventLoopRunFromThatLoop) {
  registry.Add("t", [&](const std::string&, const std::string&, std::string& reply) {
    reply = "answered";
    return 0;
  });
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  std::shared_ptr<CRemoteCommand> query;
  std::vector<bool> doneInTheLoop;
  dispatcher.SetShellCommandHandler([&](const std::string&, std::string&) {
    gui.RunPending();  // the event loop the open waits in
    doneInTheLoop.push_back(query->IsDone());
    return 0;
  });
  auto open = dispatcher.QueueRemoteCommand("[open(\"/big.tvb\")]", RemoteRoute::Shell);
  query = dispatcher.QueueRemoteCommand("t|Get Held");
  auto another = dispatcher.QueueRemoteCommand("t|Get Busy", RemoteRoute::Direct);
  EXPECT_EQ(gui.PendingCount(), 1u) << "the three share one wake-up";
  gui.RunPending();
  EXPECT_EQ(doneInTheLoop, std::vector<bool>{true});
  ASSERT_TRUE(open->IsDone() && query->IsDone() && another->IsDone());
  EXPECT_EQ(query->TakeReply(), "answered");
  EXPECT_EQ(another->TakeReply(), "answered");
}

TEST_F(DispatcherTest, ShellCommandsGoToTheirHandler) {
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  auto unhandled = dispatcher.QueueRemoteCommand("[open(\"/x.tvb\")]", RemoteRoute::Shell);
  dispatcher.OnRemoteCommand();
  EXPECT_EQ(unhandled->Status(), 17);

  std::vector<std::string> seen;
  dispatcher.SetShellCommandHandler([&](const std::string& text, std::string&) {
    seen.push_back(text);
    return 0;
  });
  auto handled = dispatcher.QueueRemoteCommand("[open(\"/x.tvb\")]", RemoteRoute::Shell);
  dispatcher.OnRemoteCommand();
  EXPECT_EQ(handled->Status(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"[open(\"/x.tvb\")]"}));
}

// Commands that come while the program still sets itself up wait, also
// through wake-ups and nested pumps, and run in order on the release; a
// target that appeared meanwhile is found.
TEST_F(DispatcherTest, HeldCommandsWaitAndRunInOrderOnTheRelease) {
  std::vector<std::string> order;
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  dispatcher.HoldQueuedCommands(true);
  auto early = dispatcher.QueueRemoteCommand("late|A", RemoteRoute::Direct);
  auto global2 = dispatcher.QueueRemoteCommand("Global|Name", RemoteRoute::Queued);
  gui.RunPending();
  dispatcher.OnRemoteCommand();
  EXPECT_FALSE(early->IsDone());
  EXPECT_FALSE(global2->IsDone());
  EXPECT_EQ(dispatcher.GetRemoteCommandCount(), 2u);

  registry.Add("late", [&](const std::string& command, const std::string&, std::string&) {
    order.push_back(command);
    return 0;
  });
  dispatcher.HoldQueuedCommands(false);
  EXPECT_EQ(gui.PendingCount(), 1u) << "the release wakes the GUI thread once";
  gui.RunPending();
  ASSERT_TRUE(early->IsDone() && global2->IsDone());
  EXPECT_EQ(early->Status(), 0);
  EXPECT_EQ(global2->Status(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"A"}));
  // Released with nothing waiting: no wake-up.
  dispatcher.HoldQueuedCommands(true);
  dispatcher.HoldQueuedCommands(false);
  EXPECT_EQ(gui.PendingCount(), 0u);
}

// A question asked inside a device's command (a box up while its own code
// runs) holds the commands that come meanwhile, but not the test probe's;
// they run once it is answered, in order, after the command that asked. A
// notice shown with no device code below holds nothing.
TEST_F(DispatcherTest, AQuestionInsideACommandHoldsTheCommandsThatComeMeanwhile) {
  std::vector<std::string> order;
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  dispatcher.SetTestProbe([&](const std::string& command, std::string&) {
    order.push_back("probe " + command);
    return 0;
  });
  std::shared_ptr<CRemoteCommand> stop, probe, later;
  registry.Add("app", [&](const std::string& command, const std::string&, std::string&) {
    if (command == "Ask") {
      dispatcher.NoteBoxShown();
      EXPECT_TRUE(dispatcher.IsHeldByQuestion());
      // Another client's stop, and the probe, come while the question is up.
      stop = dispatcher.QueueRemoteCommand("app|Stop");
      probe = dispatcher.QueueRemoteCommand("TestProbe|Boxes");
      gui.RunPending();  // the question's event loop
      EXPECT_FALSE(stop->IsDone()) << "run inside the question's loop";
      EXPECT_TRUE(probe->IsDone());
      dispatcher.NoteBoxGone();
      order.push_back("answered");
    }
    order.push_back(command);
    return 0;
  });
  auto ask = dispatcher.QueueRemoteCommand("app|Ask");
  gui.RunPending();
  ASSERT_TRUE(ask->IsDone() && stop && stop->IsDone());
  EXPECT_EQ(order, (std::vector<std::string>{"probe Boxes", "answered", "Ask", "Stop"}));
  EXPECT_FALSE(dispatcher.IsHeldByQuestion());

  // A box with no device code below it: what comes runs from its loop.
  order.clear();
  dispatcher.NoteBoxShown();
  EXPECT_FALSE(dispatcher.IsHeldByQuestion());
  later = dispatcher.QueueRemoteCommand("app|Stop");
  gui.RunPending();
  EXPECT_TRUE(later->IsDone());
  dispatcher.NoteBoxGone();
  EXPECT_EQ(order, (std::vector<std::string>{"Stop"}));
  // An unbalanced close changes nothing.
  dispatcher.NoteBoxGone();
  EXPECT_FALSE(dispatcher.IsHeldByQuestion());
}

// A question inside a tick (device code the registry runs, no command
// around it) holds as well; its close wakes the queue once.
TEST_F(DispatcherTest, AQuestionInsideATickHoldsUntilItIsGoneAndItsCloseWakesTheQueue) {
  ScriptedDevice& app = registry.Add("app");
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  std::shared_ptr<CRemoteCommand> command;
  {
    CDeviceGeneric::OwnCodeScope tick(app);
    dispatcher.NoteBoxShown();
    command = dispatcher.QueueRemoteCommand("app|Name");
    gui.RunPending();
    EXPECT_FALSE(command->IsDone());
    dispatcher.NoteBoxGone();
  }
  EXPECT_EQ(gui.PendingCount(), 1u) << "the close wakes the queue";
  gui.RunPending();
  EXPECT_TRUE(command->IsDone());
}

// A dispatcher that goes away releases whoever still waits, and a wake-up
// posted before it went does nothing afterwards.
TEST_F(DispatcherTest, DestructionReleasesPendingCommands) {
  registry.Add("t");
  std::shared_ptr<CRemoteCommand> command;
  {
    CRemoteDispatcher dispatcher(registry.Registry(), &global);
    command = dispatcher.QueueRemoteCommand("t|Name");
  }
  ASSERT_TRUE(command->IsDone());
  EXPECT_EQ(command->Status(), 17);
  EXPECT_EQ(gui.RunPending(), 1);
}

// The local-command hook runs before each command of the local socket, and
// for no other route.
TEST_F(DispatcherTest, LocalCommandHookSeesOnlyLocalSocketCommands) {
  std::vector<std::string> seen;
  registry.Add("t", [&](const std::string& command, const std::string&, std::string&) {
    seen.push_back("run " + command);
    return 0;
  });
  CRemoteDispatcher dispatcher(registry.Registry(), &global);
  dispatcher.SetOnLocalCommand([&] { seen.push_back("hook"); });
  dispatcher.QueueRemoteCommand("t|A", RemoteRoute::Queued);
  dispatcher.QueueRemoteCommand("t|B", RemoteRoute::Direct);
  dispatcher.QueueRemoteCommand("[open(\"/x.tvb\")]", RemoteRoute::Shell);
  std::string reply;
  dispatcher.ExecuteRemoteCommand("t", "C", reply);
  dispatcher.OnRemoteCommand();
  EXPECT_EQ(seen, (std::vector<std::string>{"run C", "run A", "hook", "run B"}));
}

}  // namespace
}  // namespace travo::test
