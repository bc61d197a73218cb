// The command table: rows, states for the windows, texts.
#include <gtest/gtest.h>

#include "CommandIds.h"
#include "CommandTable.h"

namespace {

using travo::CommandState;
using travo::CommandTable;

TEST(CommandTableTest, RowsRunAndSayTheirState) {
  CommandTable table;
  int runs = 0;
  bool checked = false;
  EXPECT_FALSE(table.Execute(100));
  EXPECT_FALSE(table.Query(100).enabled);
  table.Register(100, [&] { ++runs; });
  EXPECT_TRUE(table.Has(100));
  EXPECT_TRUE(table.Query(100).enabled);
  EXPECT_FALSE(table.Query(100).checked);
  table.Register(
      100, [&] { runs += 10; },
      [&](CommandState& state) {
        state.enabled = false;
        state.checked = checked;
      });
  checked = true;
  EXPECT_FALSE(table.Query(100).enabled);
  EXPECT_TRUE(table.Query(100).checked);
  // A posted command runs whatever its update handler says.
  EXPECT_TRUE(table.Execute(100));
  EXPECT_EQ(runs, 10);
  table.Unregister(100);
  EXPECT_FALSE(table.Has(100));
  EXPECT_FALSE(table.Execute(100));
}

TEST(CommandTableTest, AHandlerMayReplaceItsOwnRow) {
  CommandTable table;
  int changes = 0;
  table.SetChangedCallback([&] { ++changes; });
  std::string seen;
  table.Register(7, [&] {
    seen += "a";
    table.Register(7, [&] { seen += "b"; });
  });
  EXPECT_TRUE(table.Execute(7));
  EXPECT_TRUE(table.Execute(7));
  EXPECT_EQ(seen, "ab");
  EXPECT_EQ(changes, 2);
}

TEST(CommandTableTest, TextsKeepTheirAccelerator) {
  CommandTable table;
  table.SetText(travo::cmd::kFileOpen, "&Open...\tCtrl+O");
  EXPECT_EQ(CommandTable::MenuLabel(table.GetText(travo::cmd::kFileOpen)), "&Open...");
  EXPECT_EQ(CommandTable::Accelerator(table.GetText(travo::cmd::kFileOpen)), "Ctrl+O");
  EXPECT_EQ(CommandTable::Accelerator("&Tool Bar"), "");
  EXPECT_EQ(table.GetText(1), "");
  // Registering keeps the text; unregistering too.
  table.Register(travo::cmd::kFileOpen, [] {});
  table.Unregister(travo::cmd::kFileOpen);
  EXPECT_EQ(table.GetText(travo::cmd::kFileOpen), "&Open...\tCtrl+O");
}

}  // namespace
