#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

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
// list shows what is held; the item shown before and the user's pick stay.
TEST(FormatCombo, KeepValueInsertsAValueBetweenTheStepsInOrder) {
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

  const struct {
    double value;
    int count;
  } kept[] = {{0.0, 5}, {0.005, 5}, {0.0050001, 5}, {0.5, 6}, {std::nan(""), 6}};
  for (const auto& entry : kept) {
    list.KeepValue(entry.value);
    EXPECT_EQ(list.count(), entry.count) << entry.value;
  }
  EXPECT_EQ(list.itemText(5), "0.500") << "a larger value goes last";

  list.setCurrentIndex(1);  // as the user picks
  list.KeepValue(0.003);
  EXPECT_EQ(list.itemText(2), "0.003");
  EXPECT_EQ(list.currentText(), "0.001");
  EXPECT_TRUE(list.IsPicked()) << "the user's pick is still told apart";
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
