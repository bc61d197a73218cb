#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/GuiDispatcher.h"
#include "services/PostedNotices.h"

namespace travo {
namespace {

using Gate = PostedNotices::Gate;

// An owner of notices: what its gate says, the boxes it showed ("text/flags"),
// and what a box's own loop does while the box is up.
struct Owner {
  ManualGuiDispatcher& gui;
  Gate gate = Gate::kShow;
  std::vector<std::string> shown;
  int up = 0;
  int mostUp = 0;
  std::function<void(const std::string&)> inBox;
  std::unique_ptr<PostedNotices> notices;

  Owner(ManualGuiDispatcher& dispatcher, PostedNotices::Rules rules) : gui(dispatcher) {
    notices = std::make_unique<PostedNotices>(
        [this](const std::string& text, unsigned flags) {
          shown.push_back(text + "/" + std::to_string(flags));
          mostUp = std::max(mostUp, ++up);
          if (inBox) inBox(text);
          --up;
        },
        [this] { return gate; }, rules);
  }
};

struct Case {
  const char* name;
  PostedNotices::Rules rules;
  // Raises notices and runs the event loop; returns the boxes shown once
  // the last posted work has run.
  std::function<void(Owner&)> script;
  std::vector<std::string> shown;
};

TEST(PostedNotices, ShowOnceTheRaisingCodeHasReturnedAndOnlyThen) {
  const Case cases[] = {
      {"posted, not shown inside the raising code",
       {},
       [](Owner& o) {
         o.notices->Add("Sweep done", 64);
         o.notices->Add("Second", 0);
         EXPECT_TRUE(o.shown.empty());
         EXPECT_EQ(o.gui.PendingCount(), 1u) << "one showing for both";
       },
       {"Sweep done/64", "Second/0"}},
      {"held while the gate holds, shown on the next post",
       {},
       [](Owner& o) {
         o.gate = Gate::kHold;
         o.notices->Add("Held", 0);
         o.gui.RunPending();
         EXPECT_TRUE(o.shown.empty());
         EXPECT_EQ(o.notices->Count(), 1u);
         o.gate = Gate::kShow;
         o.gui.RunPending();
         EXPECT_TRUE(o.shown.empty()) << "shown without a post";
         o.notices->Post();
       },
       {"Held/0"}},
      {"each text once while it waits, again once shown",
       {true, 0},
       [](Owner& o) {
         o.notices->Add("Underrange", 0);
         o.notices->Add("Underrange", 0);
         o.notices->Add("Other", 0);
         o.gui.RunPending();
         o.notices->Add("Underrange", 0);
       },
       {"Underrange/0", "Other/0", "Underrange/0"}},
      {"every text without the rule",
       {},
       [](Owner& o) {
         o.notices->Add("Damaged", 1);
         o.notices->Add("Damaged", 2);
       },
       {"Damaged/1", "Damaged/2"}},
      {"the bound keeps the newest",
       {false, 2},
       [](Owner& o) {
         for (const char* text : {"a", "b", "c"}) o.notices->Add(text, 0);
         EXPECT_EQ(o.notices->Count(), 2u);
       },
       {"b/0", "c/0"}},
      {"dropped by the owner",
       {},
       [](Owner& o) {
         o.notices->Add("Gone", 0);
         o.notices->Drop();
         o.gui.RunPending();
         o.notices->Add("Kept", 0);
       },
       {"Kept/0"}},
      {"dropped by the gate, also those after a box",
       {},
       [](Owner& o) {
         o.inBox = [&o](const std::string&) { o.gate = Gate::kDrop; };
         o.notices->Add("First", 0);
         o.notices->Add("Second", 0);
         o.gui.RunPending();
         EXPECT_EQ(o.notices->Count(), 0u);
         o.gate = Gate::kShow;
         o.notices->Post();
       },
       {"First/0"}},
      {"held after a box, the rest shown on the next post",
       {},
       [](Owner& o) {
         o.inBox = [&o](const std::string&) { o.gate = Gate::kHold; };
         o.notices->Add("First", 0);
         o.notices->Add("Second", 0);
         o.gui.RunPending();
         EXPECT_EQ(o.shown.size(), 1u);
         o.inBox = nullptr;
         o.gate = Gate::kShow;
         o.notices->Post();
       },
       {"First/0", "Second/0"}},
      {"a box's own loop runs another post: no box inside the box, it follows",
       {},
       [](Owner& o) {
         o.inBox = [&o](const std::string& text) {
           if (text != "First") return;
           o.notices->Add("Raised meanwhile", 0);
           o.notices->Post();
           o.gui.RunPending();
           EXPECT_EQ(o.shown.size(), 1u);
         };
         o.notices->Add("First", 0);
       },
       {"First/0", "Raised meanwhile/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualGuiDispatcher gui;
    ScopedGuiDispatcher scope(gui);
    Owner owner(gui, c.rules);
    c.script(owner);
    gui.RunPending();
    EXPECT_EQ(owner.shown, c.shown);
    EXPECT_LE(owner.mostUp, 1);
    EXPECT_EQ(gui.PendingCount(), 0u);
  }
}

// The owner may be gone before its posted showing runs, or while one of its
// boxes is up (the box's loop closed its window): nothing more is asked of it.
TEST(PostedNotices, AnOwnerGoneIsAskedNothingMore) {
  ManualGuiDispatcher gui;
  ScopedGuiDispatcher scope(gui);
  {
    auto owner = std::make_unique<Owner>(gui, PostedNotices::Rules{});
    owner->notices->Add("Never shown", 0);
    owner.reset();
    EXPECT_EQ(gui.RunPending(), 1);
  }
  std::vector<std::string> shown;
  int asked = 0;
  std::unique_ptr<PostedNotices> notices;
  notices = std::make_unique<PostedNotices>(
      [&](const std::string& text, unsigned) {
        shown.push_back(text);
        notices.reset();
      },
      [&] {
        ++asked;
        return Gate::kShow;
      });
  notices->Add("Last", 0);
  notices->Add("Not after its owner", 0);
  gui.RunPending();
  EXPECT_EQ(shown, (std::vector<std::string>{"Last"}));
  EXPECT_EQ(asked, 1);
}

// The owner's own poster takes the showing (the shell's Qt queue), not the
// GUI dispatcher.
TEST(PostedNotices, TheOwnersPosterQueuesTheShowing) {
  ManualGuiDispatcher gui;
  ScopedGuiDispatcher scope(gui);
  std::vector<std::function<void()>> queued;
  std::vector<std::string> shown;
  PostedNotices notices([&](const std::string& text, unsigned) { shown.push_back(text); }, [] { return Gate::kShow; },
                        {}, [&](std::function<void()> work) { queued.push_back(std::move(work)); });
  notices.Add("Opened", 0);
  EXPECT_EQ(gui.PendingCount(), 0u);
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();
  EXPECT_EQ(shown, (std::vector<std::string>{"Opened"}));
}

}  // namespace
}  // namespace travo
