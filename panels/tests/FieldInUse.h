// The user in a bar's field while refreshes come (a run's live updates):
// the two walks the bar tables share. GUI thread, in a shown, active window.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <functional>
#include <string>

#include "FormattedEdits.h"
#include "QtText.h"
#include "SettingBinding.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"

namespace travo::test {

// The edit of `binding` in `bar` when a user can type in it now (shown,
// enabled, not only shown by the program); else null.
inline CEditFormat* TypableEdit(QWidget* bar, const bar::Binding& binding) {
  auto* edit = dynamic_cast<CEditFormat*>(FindControl(bar, static_cast<int>(binding.control)));
  if (!edit || binding.field == bar::Field::kShowOnly || !edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
    return nullptr;
  return edit;
}

// Shows `window` and makes it the active one, where the focus goes.
inline void ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Every field a user can type in, on every bar of a table (rows with a
// `name` and a `make()` giving a case with its `holder`, `bar` and
// `bindings`), shown in the active window: `walk(made, binding, edit,
// refresh)`, where `refresh` stands for a run's live update of the bar.
template <class Rows, class Walk>
void WalkTypableFields(const Rows& rows, Walk walk) {
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    auto made = row.make();
    ASSERT_NO_FATAL_FAILURE(ShowActive(*made->holder));
    const std::function<void()> refresh = [&] { made->bar->UpdateFromDevice(0, kDeviceEventUpdated, 0); };
    int walked = 0;
    for (const bar::Binding& binding : made->bindings) {
      CEditFormat* edit = TypableEdit(made->bar, binding);
      if (!edit) continue;
      SCOPED_TRACE(std::string(binding.label));
      walk(*made, binding, *edit, refresh);
      ++walked;
    }
    EXPECT_GE(walked, 1) << "no field of the bar takes typing";
  }
}

// The user clicks into `edit` and selects its text, a refresh comes, the
// user types `typed` over the selection, another refresh comes: the field
// holds what was typed. The focus stays in the field.
inline void TypeOverTheSelection(CEditFormat& edit, const std::string& typed, const std::function<void()>& refresh) {
  const std::string before = edit.GetText();
  edit.setFocus();
  ASSERT_TRUE(edit.hasFocus());
  edit.selectAll();
  refresh();
  EXPECT_EQ(FromQString(edit.selectedText()), before) << "a refresh of the same value dropped the selection";
  QTest::keyClicks(&edit, ToQString(typed));
  refresh();
  EXPECT_EQ(edit.GetText(), typed) << "a refresh changed the typing";
}

// The user is in `edit` with its text selected while `change` makes a
// command's change and refreshes the bar: the field keeps its text and
// selection; `leave` moves the focus away, and the field shows what
// `shown` then gives.
inline void ChangedWhileIn(CEditFormat& edit, const std::function<void()>& change, const std::function<void()>& leave,
                           const std::function<std::string()>& shown) {
  const std::string before = edit.GetText();
  edit.setFocus();
  edit.selectAll();
  change();
  EXPECT_EQ(edit.GetText(), before) << "a command's change was put in while the user is in the field";
  EXPECT_EQ(FromQString(edit.selectedText()), before);
  leave();
  EXPECT_EQ(edit.GetText(), shown()) << "the command's change is not shown once the field is left";
}

}  // namespace travo::test
