#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "FormattedEdits.h"
#include "QtText.h"
#include "WidgetTestSupport.h"
#include "services/AppEnvironment.h"

using namespace travo;
using namespace travo::test;

namespace {

// A window with the edit under test and a second control to move the focus to.
struct EditWindow {
  QWidget window;
  CEditFormat* edit;
  QLineEdit* other;

  explicit EditWindow(const std::string& format) {
    auto* layout = new QVBoxLayout(&window);
    edit = new CEditFormat(format, &window);
    other = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
  }
};

void SendShift(QWidget* target, QEvent::Type type, quint32 nativeSymbol) {
  QKeyEvent event(type, Qt::Key_Shift, Qt::ShiftModifier, 0, nativeSymbol, 0);
  QApplication::sendEvent(target, &event);
}

}  // namespace

TEST(EditFormat, TypedTextStaysUntilTheFocusLeavesThenShowsTheClampedValue) {
  EditWindow w("%.2f");
  w.edit->SetMin(0);
  w.edit->SetMax(10);
  w.edit->SetDouble(4);
  EXPECT_EQ(w.edit->text(), "4.00");

  QTest::mouseClick(w.edit, Qt::LeftButton);
  ASSERT_TRUE(w.edit->hasFocus());
  w.edit->selectAll();
  QTest::keyClicks(w.edit, "12.345");
  w.edit->SetDouble(1);
  EXPECT_EQ(w.edit->text(), "12.345") << "a value set while typing waits";
  EXPECT_EQ(w.edit->GetDouble(), 10.0);
  EXPECT_EQ(w.edit->text(), "12.345");

  w.other->setFocus();
  EXPECT_EQ(w.edit->GetDouble(), 10.0);
  EXPECT_EQ(w.edit->text(), "10.00");
  EXPECT_EQ(w.edit->GetText(), "10.00");
}

// A refresh that shows the value the edit shows already (a live update
// while the user is in the field) leaves the selection and the cursor: the
// user selects "70" and types 80, and the field holds 80, not 7080. Reading
// the value (GetInt, GetDouble) is no re-show either.
TEST(EditFormat, TheSameValueShownAgainKeepsTheSelection) {
  struct Case {
    const char* format;
    std::function<void(CEditFormat*)> show;
    const char* shows;
    const char* typed;
  } cases[] = {
      {"%d", [](CEditFormat* e) { e->SetInt(70); }, "70", "80"},
      {"%.3f", [](CEditFormat* e) { e->SetDouble(0.0); }, "0.000", "0.5"},
      {"%s", [](CEditFormat* e) { e->SetText("abc"); }, "abc", "xyz"},
      {"%d", [](CEditFormat* e) { e->GetInt(); }, "70", "80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EditWindow w(c.format);
    w.edit->SetText(c.shows);
    QTest::mouseClick(w.edit, Qt::LeftButton);
    ASSERT_TRUE(w.edit->hasFocus());
    w.edit->selectAll();
    c.show(w.edit);
    EXPECT_EQ(w.edit->selectedText().toStdString(), c.shows);
    QTest::keyClicks(w.edit, c.typed);
    c.show(w.edit);
    EXPECT_EQ(w.edit->text().toStdString(), c.typed);
    EXPECT_TRUE(w.edit->IsEdited());
  }
}

// Qt's setText on the edit would read as the program showing a value while it
// acts as typing; the edit offers SetText (shown) and Type (typed) only.
template <class Edit>
concept TakesQtSetText = requires(Edit& edit) {
  edit.setText(QString());
};
static_assert(!TakesQtSetText<CEditFormat>);

TEST(EditFormat, TypedTextIsTheUsersUntilTheProgramShowsAValue) {
  EditWindow w("%.1f");
  w.edit->SetDouble(2);
  EXPECT_FALSE(w.edit->IsEdited());
  w.edit->Type("7.5");
  EXPECT_TRUE(w.edit->IsEdited());
  EXPECT_EQ(w.edit->ShownText(), "2.0") << "typing is not a value shown";
  w.edit->SetText("3.0");
  EXPECT_FALSE(w.edit->IsEdited());
  EXPECT_EQ(w.edit->text(), "3.0");
}

TEST(EditFormat, SpinStepsWithTheHeldModifierKeys) {
  EditWindow w("%d");
  w.edit->SetStepInt(2);
  w.edit->SetInt(0);
  QWindow* handle = w.window.windowHandle();
  ASSERT_NE(handle, nullptr);

  w.edit->OnSpinDeltaPos(-1);
  EXPECT_EQ(w.edit->text(), "2");

  // Key events as the window system delivers them, with the modifier state
  // after each key.
  auto key = [handle](bool press, Qt::Key k, Qt::KeyboardModifiers state) {
    QTest::simulateEvent(handle, press, k, state, QString(), false);
  };
  key(true, Qt::Key_Control, Qt::ControlModifier);
  key(true, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
  w.edit->OnSpinDeltaPos(-1);
  EXPECT_EQ(w.edit->text(), "2002") << "Ctrl and the left Shift: x1000";
  key(false, Qt::Key_Control, Qt::ShiftModifier);
  w.edit->OnSpinDeltaPos(1);
  EXPECT_EQ(w.edit->text(), "1982") << "the left Shift: x10";

  // The right Shift goes down and the left one comes up: only the right one
  // is held now.
  SendShift(w.edit, QEvent::KeyPress, 0xffe2);
  SendShift(w.edit, QEvent::KeyRelease, 0xffe1);
  w.edit->OnSpinDeltaPos(1);
  EXPECT_EQ(w.edit->text(), "1980") << "the right Shift does not multiply";
  key(false, Qt::Key_Shift, Qt::NoModifier);
  w.edit->OnSpinDeltaPos(1);
  EXPECT_EQ(w.edit->text(), "1978");
}

TEST(EditFormat, ALeftClickStartsTheOnScreenKeyboardInEmbeddedModeOnly) {
  RecordingAppEnvironment app;
  ScopedAppEnvironment scope(app);
  EditWindow w("%d");
  QTest::mouseClick(w.edit, Qt::LeftButton);
  EXPECT_EQ(app.OnScreenKeyboardCount(), 0);
  app.SetEmbeddedMode(true);
  QTest::mouseClick(w.edit, Qt::RightButton);
  QTest::mouseClick(w.edit, Qt::LeftButton);
  EXPECT_EQ(app.OnScreenKeyboardCount(), 1);
  EXPECT_TRUE(w.edit->hasFocus()) << "the click is still handled";
}

TEST(FormatCombo, ItemsShowValuesOrTextsAndSelectionFindsTheNearest) {
  CFormatCombo combo;  // "%d"
  combo.AddValue(2.7);
  combo.AddValue(-2.5);
  EXPECT_EQ(combo.itemText(0), "3") << "a double is rounded for an integer format";
  EXPECT_EQ(combo.itemText(1), "-3");

  CFormatCombo rates("%.1f");
  rates.AddValueText(10, "Fast");
  rates.AddValue(4);
  rates.AddValueText(2, "Slow");
  EXPECT_EQ(rates.itemText(0), "Fast");
  EXPECT_EQ(rates.itemText(1), "4.0");
  rates.setCurrentIndex(0);
  EXPECT_EQ(rates.GetValue(), 10.0);
  rates.SelectNearest(3);  // 4 and 2 are equally near
  EXPECT_EQ(rates.currentIndex(), 1);
  EXPECT_EQ(rates.GetValue(), 4.0);
  rates.SelectNearest(100);
  EXPECT_EQ(rates.currentText(), "Fast");
  EXPECT_EQ(rates.GetValue(), 10.0);

  rates.setCurrentIndex(-1);
  EXPECT_EQ(rates.GetValue(), 10.0) << "without a selection the last value stays";
  rates.ResetItems();
  EXPECT_EQ(rates.count(), 0);
  rates.SelectNearest(1);
  EXPECT_EQ(rates.currentIndex(), -1);
}

// A value between the list's steps gets an item of its own in order, so the
// list shows what is held; the list keeps at most one such value beside its
// steps, and the item shown before and the user's pick stay.
TEST(FormatCombo, KeepValueHoldsOneValueBetweenTheStepsInOrder) {
  CFormatCombo list("%.3f");
  list.AddValueText(0, "Highest");
  for (double step : {0.001, 0.005, 0.01}) list.AddValue(step);
  list.SelectNearest(0.01);
  list.KeepValue(0.007);
  ASSERT_EQ(list.count(), 5);
  EXPECT_EQ(list.itemText(3), "0.007");
  EXPECT_EQ(list.currentText(), "0.010") << "the selection is not moved";
  EXPECT_FALSE(list.IsPicked()) << "an insertion is no pick of the user's";
  list.SelectNearest(0.007);
  EXPECT_EQ(list.currentText(), "0.007");
  EXPECT_DOUBLE_EQ(list.GetValue(), 0.007);

  auto items = [&list] {
    std::string all;
    for (int i = 0; i < list.count(); ++i) all += (i ? " " : "") + list.itemText(i).toStdString();
    return all;
  };
  const struct {
    double value;
    const char* items;
  } kept[] = {
      {0.007, "Highest 0.001 0.005 0.007 0.010"},  // kept again: nothing changes
      {0.0, "Highest 0.001 0.005 0.010"},          // a step: the value held before goes
      {0.0050001, "Highest 0.001 0.005 0.010"},    // a step at the list's format
      {0.5, "Highest 0.001 0.005 0.010 0.500"},    // a larger value goes last
      {0.7, "Highest 0.001 0.005 0.010 0.700"},    // replaces the one held before
      {0.003, "Highest 0.001 0.003 0.005 0.010"}, {std::nan(""), "Highest 0.001 0.003 0.005 0.010"},
  };
  for (const auto& entry : kept) {
    list.KeepValue(entry.value);
    EXPECT_EQ(items(), entry.items) << entry.value;
  }
  EXPECT_FALSE(list.IsPicked()) << "removing the selected item is no pick";

  // The user's pick of the held value waits to be taken: it stays beside
  // the next one, and goes once the program has shown a value.
  list.Pick(2);
  list.KeepValue(0.002);
  EXPECT_EQ(items(), "Highest 0.001 0.002 0.003 0.005 0.010");
  EXPECT_EQ(list.currentText(), "0.003");
  EXPECT_TRUE(list.IsPicked()) << "the user's pick is still told apart";
  list.SelectNearest(0.002);
  list.KeepValue(0.002);
  EXPECT_EQ(items(), "Highest 0.001 0.002 0.005 0.010");
  EXPECT_EQ(list.currentText(), "0.002");
}

// As an edit tells the program's text from the user's typing, a list tells
// the program's selection from the user's pick: filling it, selecting by the
// program or showing a value is no pick; an item the user activates is,
// until the program shows a value again.
TEST(FormatCombo, OnlyTheUsersChoiceIsAPick) {
  CFormatCombo list("%.1f");
  for (double rate : {5.0, 10.0, 20.0}) list.AddValue(rate);
  EXPECT_EQ(list.currentIndex(), 0);
  EXPECT_FALSE(list.IsPicked()) << "filled, nothing shown yet";
  list.setCurrentIndex(2);
  EXPECT_FALSE(list.IsPicked()) << "selected by the program";
  list.SelectNearest(10.0);
  list.setCurrentIndex(2);
  emit list.activated(2);  // the user's choice in the list itself
  EXPECT_TRUE(list.IsPicked());
  list.SelectNearest(10.0);
  list.Pick(2);
  EXPECT_TRUE(list.IsPicked());
  list.Pick(1);
  EXPECT_FALSE(list.IsPicked()) << "the user chose what is shown";
  list.Pick(0);
  list.setCurrentIndex(2);
  EXPECT_FALSE(list.IsPicked()) << "the program moved the selection off the pick";
  list.Pick(0);
  list.SelectNearest(20.0);
  EXPECT_FALSE(list.IsPicked()) << "the program showed a value";
  list.Pick(0);
  list.ResetItems();
  for (double rate : {5.0, 10.0}) list.AddValue(rate);
  EXPECT_FALSE(list.IsPicked()) << "filled anew";
}

// A check box's state is the user's only after a click (or TickAsUser,
// which stands for one); the program's setChecked is not, and forgetting
// the mark (the program showed a state) ends it.
TEST(UserCheck, OnlyAClickMakesTheStateTheUsers) {
  QCheckBox box;
  box.setChecked(true);
  EXPECT_FALSE(travo::IsUserClicked(&box));
  travo::TickAsUser(&box, false);
  EXPECT_TRUE(travo::IsUserClicked(&box));
  EXPECT_FALSE(box.isChecked());
  travo::ForgetUserClick(&box);
  EXPECT_FALSE(travo::IsUserClicked(&box));
}

TEST(FilenameEdit, ShowsTheShortenedPathAndKeepsTheWholeOne) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* edit = new CFilenameEdit(&window);
  layout->addWidget(edit);
  window.resize(200, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const std::string path = "/home/operator/measurements/2024/fibre-spool-17/polarization/run-0042.tvb";
  edit->SetFilename(path);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->GetFilename(), path);
  EXPECT_EQ(edit->toolTip(), ToQString(path));
  QString shown = edit->text();
  EXPECT_TRUE(shown.contains("...")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("/run-0042.tvb")) << shown.toStdString();
  EXPECT_LT(edit->fontMetrics().horizontalAdvance(shown), edit->width());

  window.resize(2000, 40);
  ASSERT_TRUE(WaitUntil([&] { return edit->text() == ToQString(path); }));
}
