// A device bar's fields a user types in while refreshes come, as rows of a
// table the bar's own test fills (its device fakes differ from bar to bar).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EditFormatLogic.h"
#include "FormattedEdits.h"
#include "tests/FieldInUse.h"

namespace travo::test {

struct FieldRow {
  unsigned id;
  const char* typed;
  std::function<double()> held;  // what the device holds, as the field shows it
  // What sends the typed value: Apply, or for a field no leave writes, its
  // own command.
  std::function<void()> commit;
  // A change behind the bar to `changed`, shown as `shows`; none for a field
  // only the bar fills.
  std::function<void(double)> change;
  double changed = 0.0;
  const char* shows = "";
};

// For each row: the user types over the selected text with refreshes
// between (TypeOverTheSelection), and the device gets what was typed; a
// change behind the bar while the user is in the field waits until `leave`
// and is what the device then keeps, not the text left in the field.
template <class Rows>
void WalkFieldRows(const Rows& rows, const std::function<CEditFormat*(unsigned)>& edit,
                   const std::function<void()>& refresh, const std::function<void()>& leave) {
  for (const FieldRow& row : rows) {
    SCOPED_TRACE(row.typed);
    CEditFormat* field = edit(row.id);
    ASSERT_NE(field, nullptr);
    refresh();
    TypeOverTheSelection(*field, row.typed, refresh);
    row.commit();
    EXPECT_NEAR(row.held(), ParseDisplayDouble(row.typed), 1e-6) << "not what was typed";
    if (!row.change) continue;
    ChangedWhileIn(
        *field,
        [&] {
          row.change(row.changed);
          refresh();
        },
        leave, [&] { return std::string(row.shows); });
    EXPECT_NEAR(row.held(), row.changed, 1e-6) << "the text left in the field went over the change";
  }
}

}  // namespace travo::test
