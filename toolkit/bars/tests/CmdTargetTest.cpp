// Command routing without widgets: the handler tables, the command-UI
// update of one control, and the string table the tool tips fall back on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StringResources.h"
#include "bars/CmdTarget.h"

namespace {

// A target whose table the test fills; it records what ran.
class Target : public CCmdTarget {
 public:
  using CCmdTarget::MapCommand;
  using CCmdTarget::MapNotification;
  using CCmdTarget::MapUpdateCommandUI;
  using CCmdTarget::UnmapCommand;

  void Command(unsigned id) {
    MapCommand(id, [this, id] { ran.push_back("command " + std::to_string(id)); });
  }
  void Update(unsigned id, bool enable) {
    MapUpdateCommandUI(id, [this, id, enable](CCmdUI* ui) {
      ran.push_back("update " + std::to_string(id));
      ui->Enable(enable);
    });
  }

  std::vector<std::string> ran;
};

}  // namespace

TEST(CmdTarget, HandlersAreFoundByIdAndCode) {
  Target t;
  t.Command(100);
  t.MapNotification(100, CCmdTarget::kSelChange, [&] { t.ran.push_back("selchange"); });
  t.Update(100, false);

  EXPECT_TRUE(t.OnCmdMsg(100, CCmdTarget::kCommand));
  EXPECT_TRUE(t.OnCmdMsg(100, CCmdTarget::kSelChange));
  EXPECT_FALSE(t.OnCmdMsg(100, CCmdTarget::kEditKillFocus));
  EXPECT_FALSE(t.OnCmdMsg(101, CCmdTarget::kCommand));
  CCmdUI ui(100);
  EXPECT_TRUE(t.OnCmdMsg(100, CCmdTarget::kUpdateCommandUI, &ui));
  EXPECT_FALSE(ui.m_enabled);
  EXPECT_EQ(t.ran, (std::vector<std::string>{"command 100", "selchange", "update 100"}));

  // A query answers without running anything.
  t.ran.clear();
  EXPECT_TRUE(t.OnCmdMsg(100, CCmdTarget::kCommand, nullptr, true));
  EXPECT_TRUE(t.OnCmdMsg(100, CCmdTarget::kUpdateCommandUI, nullptr, true));
  EXPECT_FALSE(t.OnCmdMsg(7, CCmdTarget::kCommand, nullptr, true));
  EXPECT_TRUE(t.ran.empty());

  t.UnmapCommand(100);
  EXPECT_FALSE(t.OnCmdMsg(100, CCmdTarget::kCommand));
  EXPECT_TRUE(t.OnCmdMsg(100, CCmdTarget::kSelChange));
  EXPECT_TRUE(t.IsKindOf(RUNTIME_CLASS(CCmdTarget)));
}

TEST(CmdTarget, AHandlerMayReplaceItsOwnEntry) {
  Target t;
  int runs = 0;
  t.MapCommand(5, [&] {
    ++runs;
    t.MapCommand(5, [&] { runs += 10; });
  });
  EXPECT_TRUE(t.OnCmdMsg(5, CCmdTarget::kCommand));
  EXPECT_TRUE(t.OnCmdMsg(5, CCmdTarget::kCommand));
  EXPECT_EQ(runs, 11);
}

TEST(CmdTarget, UpdateOfOneControlAsksTheDialogThenTheTarget) {
  struct Case {
    const char* what;
    bool dialogUpdates;  // the dialog has an update handler (disabling)
    bool targetUpdates;  // the target has an update handler (enabling)
    bool targetCommand;  // the target has a command handler
    bool disableIfNoHandler;
    bool autoDisable;  // a push button
    bool enabledAfter;
    bool touched;  // Enable was called at all
  };
  const Case cases[] = {
      {"dialog's own handler wins", true, true, true, true, true, false, true},
      {"target's update handler", false, true, false, true, true, true, true},
      {"target runs it: enabled", false, false, true, true, true, true, true},
      {"nobody: push button disabled", false, false, false, true, true, false, true},
      {"nobody, not asked to disable", false, false, false, false, true, true, false},
      {"nobody: check box left alone", false, false, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    Target dialog, target;
    if (c.dialogUpdates) dialog.Update(1200, false);
    if (c.targetUpdates) target.Update(1200, true);
    if (c.targetCommand) target.Command(1200);
    CCmdUI ui(1200);
    travo::UpdateDialogControl(dialog, ui, &target, c.disableIfNoHandler, c.autoDisable);
    EXPECT_EQ(ui.m_enabled, c.enabledAfter) << c.what;
    EXPECT_EQ(ui.m_bEnableChanged, c.touched) << c.what;
    EXPECT_TRUE(target.ran.empty() || !c.dialogUpdates) << c.what << ": the target was asked";
  }
}

TEST(CmdTarget, StaticIdsAndAMissingTargetAreSafe) {
  Target dialog;
  dialog.Update(0xFFFF, false);
  for (unsigned id : {0u, 0xFFFFu, 0xFFFFFFFFu}) {
    CCmdUI ui(id);
    travo::UpdateDialogControl(dialog, ui, nullptr, true, true);
    EXPECT_FALSE(ui.m_bEnableChanged) << id;
  }
  CCmdUI ui(300);
  travo::UpdateDialogControl(dialog, ui, nullptr, true, true);
  EXPECT_FALSE(ui.m_enabled) << "no target can run it";
}

TEST(StringResources, TextsByIdReplacedAndCleared) {
  travo::ClearStringResources();
  EXPECT_FALSE(travo::LoadStringResource(1305).has_value());
  travo::SetStringResources({{1305, "Exit"}, {1306, "Help"}});
  travo::SetStringResource(1305, "Leave the bar");
  travo::SetStringResource(7, "");
  EXPECT_EQ(travo::LoadStringResource(1305), "Leave the bar");
  EXPECT_EQ(travo::LoadStringResource(1306), "Help");
  EXPECT_EQ(travo::LoadStringResource(7), "");
  travo::ClearStringResources();
  EXPECT_FALSE(travo::LoadStringResource(1306).has_value());
}
