// The keypad's Qt sink, offscreen: key presses reach the focus widget, the
// wheel moves the focus, commands trigger actions, and the window kinds that
// steer the keypad's mode are read from the widgets, also from another
// thread.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <thread>

#include "Clock.h"
#include "GenericDialogs.h"
#include "KestrelonKeyboard.h"
#include "KeypadQtSink.h"
#include "Keypads.h"
#include "WidgetTestSupport.h"

// A dialog derived from an entry dialog, which the sink knows by class name.
class CDialogLongTextEdit : public CDialogTextEdit {
  Q_OBJECT
};

namespace travo {
namespace {

using test::WaitUntil;

// A dialog with two buttons, shown and active, the first one focused.
struct TwoButtons {
  TwoButtons() {
    auto* layout = new QVBoxLayout(&dialog);
    first = new QPushButton("First", &dialog);
    second = new QPushButton("Second", &dialog);
    layout->addWidget(first);
    layout->addWidget(second);
    dialog.show();
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    first->setFocus();
    EXPECT_TRUE(WaitUntil([&] { return first->hasFocus(); }));
  }
  QDialog dialog;
  QPushButton* first;
  QPushButton* second;
};

TEST(KeypadQtSink, EnterReachesTheFocusedButtonAndTheWheelMovesTheFocusWithTab) {
  FakeClock clock(100000);
  ScopedClock clockScope(clock);
  TwoButtons window;
  QSignalSpy firstClicked(window.first, &QPushButton::clicked);
  KeypadQtSink sink;
  auto fake = std::make_unique<FakeParallelPort>();
  FakeParallelPort* port = fake.get();
  CKestrelonKeyboard keypad(0x378, std::move(fake), sink, false);
  auto steps = [&](int n) {
    for (int i = 0; i < n; ++i) keypad.PollStep();
  };

  port->SetLineLevels(0x1E);  // key 0x02 down (line 0 is active low)
  steps(8);
  port->SetLineLevels(0x1F);
  steps(8);
  EXPECT_EQ(firstClicked.count(), 1);
  EXPECT_EQ(keypad.GetMode(), 1);  // a dialog's Enter ends in mode 1

  for (int state : {2, 1, 3, 2, 1}) {  // four counts down
    port->SetWheelState(state);
    steps(1);
  }
  EXPECT_TRUE(window.second->hasFocus());
  EXPECT_EQ(keypad.GetMode(), 4);
  for (int state : {2, 3, 1, 2}) {  // four counts up
    port->SetWheelState(state);
    steps(1);
  }
  EXPECT_TRUE(window.first->hasFocus());
  EXPECT_EQ(firstClicked.count(), 1);
}

TEST(KeypadQtSink, CallsFromAnotherThreadAreQueuedAndAnswerFromTheNote) {
  QMainWindow mainWindow;
  QAction next(&mainWindow), prev(&mainWindow);
  QSignalSpy nextTriggered(&next, &QAction::triggered);
  QSignalSpy prevTriggered(&prev, &QAction::triggered);
  KeypadQtSink sink;
  sink.SetMainWindow(&mainWindow);
  sink.SetCommandAction(cmd::kBarNextFocus, &next);
  sink.SetCommandAction(cmd::kBarPrevFocus, &prev);

  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QListWidget(&dialog);
  auto* edit = new QLineEdit(&dialog);
  layout->addWidget(list);
  layout->addWidget(edit);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  list->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return list->hasFocus(); }));

  KeypadWindow foreground{};
  KeypadFocus focus{};
  bool hasMain = false;
  std::thread([&] {
    foreground = sink.ForegroundKind();
    focus = sink.FocusKind();
    hasMain = sink.HasMainWindow();
    sink.PostCommand(cmd::kBarNextFocus);
    sink.PressKey(vk::kTab, 0);
  }).join();
  EXPECT_EQ(foreground, KeypadWindow::Dialog);
  EXPECT_EQ(focus, KeypadFocus::ListView);
  EXPECT_TRUE(hasMain);
  EXPECT_EQ(nextTriggered.count(), 0);  // nothing ran on the keypad's thread
  EXPECT_TRUE(WaitUntil([&] { return nextTriggered.count() == 1 && edit->hasFocus(); }));
  EXPECT_EQ(prevTriggered.count(), 0);
}

TEST(KeypadQtSink, WindowAndControlKinds) {
  QDialog plain;
  QMessageBox box;
  CGenericListDialog list;
  CDialogNumEdit number;
  CDialogTextEdit text;
  CDialogLongTextEdit longText;
  QMainWindow mainWindow;
  EXPECT_EQ(KeypadQtSink::WindowKind(nullptr), KeypadWindow::None);
  EXPECT_EQ(KeypadQtSink::WindowKind(&plain), KeypadWindow::Dialog);
  EXPECT_EQ(KeypadQtSink::WindowKind(&box), KeypadWindow::Dialog);
  EXPECT_EQ(KeypadQtSink::WindowKind(&list), KeypadWindow::NumberOrListDialog);
  EXPECT_EQ(KeypadQtSink::WindowKind(&number), KeypadWindow::NumberOrListDialog);
  EXPECT_EQ(KeypadQtSink::WindowKind(&text), KeypadWindow::TextDialog);
  EXPECT_EQ(KeypadQtSink::WindowKind(&longText), KeypadWindow::TextDialog);
  EXPECT_EQ(KeypadQtSink::WindowKind(&mainWindow), KeypadWindow::Other);

  QPushButton button;
  QCheckBox check;
  QTabBar tabs;
  QListWidget listView;
  QTreeView tree;
  QLineEdit edit;
  EXPECT_EQ(KeypadQtSink::ControlKind(&button), KeypadFocus::Button);
  EXPECT_EQ(KeypadQtSink::ControlKind(&check), KeypadFocus::Button);
  EXPECT_EQ(KeypadQtSink::ControlKind(&tabs), KeypadFocus::TabControl);
  EXPECT_EQ(KeypadQtSink::ControlKind(&listView), KeypadFocus::ListView);
  EXPECT_EQ(KeypadQtSink::ControlKind(&tree), KeypadFocus::ListView);
  EXPECT_EQ(KeypadQtSink::ControlKind(&edit), KeypadFocus::Other);
  EXPECT_EQ(KeypadQtSink::ControlKind(nullptr), KeypadFocus::Other);
}

TEST(KeypadQtSink, ApplicationBarAndMainWindowAreNotedWhenSet) {
  KeypadQtSink sink;
  EXPECT_FALSE(sink.HasMainWindow());
  EXPECT_FALSE(sink.IsApplicationBarVisible());
  {
    QMainWindow mainWindow;
    QWidget* bar = new QWidget(&mainWindow);
    mainWindow.setCentralWidget(bar);
    sink.SetMainWindow(&mainWindow);
    sink.SetApplicationBar(bar);
    EXPECT_TRUE(sink.HasMainWindow());
    EXPECT_FALSE(sink.IsApplicationBarVisible());
    mainWindow.show();
    EXPECT_TRUE(sink.IsApplicationBarVisible());
    bar->hide();
    EXPECT_FALSE(sink.IsApplicationBarVisible());
  }
  EXPECT_FALSE(sink.HasMainWindow());  // the window is gone
}

}  // namespace
}  // namespace travo

#include "KeypadQtSinkTest.moc"
