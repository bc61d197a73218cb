// The status bar's panes and log menu.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <cmath>
#include <set>

#include "MainDlgBar.h"
#include "ShellTestSupport.h"
#include "StatusBar.h"

namespace shelltest {
namespace {

class StatusBarTest : public ShellTest {
 protected:
  StatusBarTest() {
    MakeFrame();
    bar = frame->TravoStatusBar();
    bar->SetMenuPresenter([this](QMenu& menu, const QPoint&) {
      QStringList entries;
      for (QAction* action : menu.actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : QString::number(action->data().toUInt()));
      menus.push_back(menu.objectName() + QLatin1Char(':') + entries.join(QLatin1Char(',')));
    });
    commands.Register(311, [this] { ++showLog; });
  }

  QPoint Centre(int pane) const { return bar->PaneRect(pane).center(); }

  CTravoStatusBar* bar = nullptr;
  QStringList menus;
  int showLog = 0;
};

TEST_F(StatusBarTest, SixPanesWithTheLogIcon) {
  ASSERT_TRUE(WaitUntil([&] { return bar->PaneRect(5).width() > 0; }));
  for (int i = 0; i < CTravoStatusBar::kPaneCount; ++i) EXPECT_EQ(bar->HitTestPane(Centre(i)), i);
  EXPECT_EQ(bar->HitTestPane(QPoint(-5, -5)), -1);
  auto* logPane = qobject_cast<QLabel*>(bar->Pane(5));
  ASSERT_NE(logPane, nullptr);
  EXPECT_FALSE(logPane->pixmap().isNull());
  EXPECT_EQ(logPane->pixmap().size(), QSize(16, 16));
  EXPECT_GT(bar->PaneRect(4).width(), bar->PaneRect(5).width());
}

TEST_F(StatusBarTest, ClickOnTheLogPaneOpensMenu308) {
  ASSERT_TRUE(WaitUntil([&] { return bar->PaneRect(5).width() > 0; }));
  for (int pane : {0, 1, 2, 3, 4}) QTest::mouseClick(bar, Qt::LeftButton, {}, Centre(pane));
  EXPECT_TRUE(menus.isEmpty());
  QTest::mouseClick(bar, Qt::LeftButton, {}, Centre(5));
  EXPECT_EQ(menus, QStringList{QStringLiteral("308:32876,444,311,-,310")});
}

TEST_F(StatusBarTest, DebugSwitchGivesMenu309WithDebugData) {
  ASSERT_TRUE(WaitUntil([&] { return bar->PaneRect(5).width() > 0; }));
  app->m_bDebug = 1;
  QTest::mouseClick(bar, Qt::LeftButton, {}, Centre(5));
  EXPECT_EQ(menus, QStringList{QStringLiteral("309:32876,444,311,-,310,312")});
}

TEST_F(StatusBarTest, LogMenuEntriesFollowTheCommandTable) {
  bool scripting = true;
  commands.Register(
      310, [] {}, [&](travo::CommandState& state) { state.checked = scripting; });
  std::unique_ptr<QMenu> menu = bar->BuildLogMenu();
  QAction* show = nullptr;
  QAction* log = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->data().toUInt() == 311) show = action;
    if (action->data().toUInt() == 310) log = action;
  }
  ASSERT_TRUE(show && log);
  EXPECT_EQ(show->text(), QStringLiteral("Show Log File"));
  EXPECT_TRUE(log->isChecked());
  // 444 has no handler yet: disabled.
  EXPECT_FALSE(menu->actions()[1]->isEnabled());
  show->trigger();
  EXPECT_EQ(showLog, 1);
}

TEST_F(StatusBarTest, DoubleClickOnTheLogPaneShowsTheLog) {
  ASSERT_TRUE(WaitUntil([&] { return bar->PaneRect(5).width() > 0; }));
  QTest::mouseDClick(bar, Qt::LeftButton, {}, Centre(0));
  EXPECT_EQ(showLog, 0);
  QTest::mouseDClick(bar, Qt::LeftButton, {}, Centre(5));
  EXPECT_EQ(showLog, 1);
}

TEST_F(StatusBarTest, LockPanesShowTheirIndicatorWhileTheLockIsOn) {
  using Key = CTravoStatusBar::LockKey;
  std::set<Key> on;
  bar->SetLockReader([&](Key key) { return on.count(key) != 0; });
  auto texts = [&] {
    QStringList shown;
    for (int pane : {1, 2, 3}) shown << qobject_cast<QLabel*>(bar->Pane(pane))->text();
    return shown.join(QLatin1Char('|'));
  };
  struct Case {
    std::set<Key> on;
    const char* shown;
  };
  const Case cases[] = {
      {{}, "||"},
      {{Key::Caps}, "CAP||"},
      {{Key::Num, Key::Scroll}, "|NUM|SCRL"},
      {{Key::Caps, Key::Num, Key::Scroll}, "CAP|NUM|SCRL"},
      {{}, "||"},
  };
  for (const Case& c : cases) {
    on = c.on;
    bar->UpdateLockPanes();
    EXPECT_EQ(texts().toStdString(), c.shown);
  }
}

TEST_F(StatusBarTest, ProgressTruncatesIntoPaneFour) {
  EXPECT_EQ(bar->Progress(), nullptr);
  frame->SetStatusProgress(42.9);
  ASSERT_NE(bar->Progress(), nullptr);
  EXPECT_EQ(bar->Progress()->value(), 42);
  EXPECT_EQ(bar->Progress()->parentWidget(), bar->Pane(4));
  frame->SetStatusProgress(100);
  EXPECT_EQ(bar->Progress()->value(), 100);
}

// The bar shows only while work runs, with its percentage; a run that ends
// (100) or one about to start (0) leaves the pane empty.
TEST_F(StatusBarTest, ProgressShowsOnlyWhileWorkRuns) {
  const struct {
    double percent;
    bool shown;
  } steps[] = {{0, false}, {0.5, true}, {37.2, true},          {99.9, true}, {100, false},
               {42, true}, {0, false},  {std::nan(""), false}, {-5, false},  {250, false}};
  for (const auto& step : steps) {
    frame->SetStatusProgress(step.percent);
    ASSERT_NE(bar->Progress(), nullptr);
    EXPECT_EQ(bar->Progress()->isVisibleTo(bar), step.shown) << step.percent;
    if (step.shown) {
      EXPECT_EQ(bar->Progress()->text(), QStringLiteral("%1 %").arg(static_cast<int>(step.percent)));
    }
  }
}

// The toolbar's status field is narrower than a finished run's text: it
// shows the text's beginning (what happened), as an edit holding only that
// beginning does, and the whole text in its tooltip.
TEST_F(StatusBarTest, ALongToolbarStatusShowsItsBeginningAndAllInItsTooltip) {
  const QString text = QStringLiteral(
      "Measurement done: 2701 wavelengths from 1523.00 to 1550.00 nm, average DGD 0.512 ps, "
      "the rest of a long line");
  auto pixels = [](CMainDlgBar& bar) {
    bar.resize(360, bar.sizeHint().height());
    bar.show();
    QLineEdit* edit = bar.StatusEdit();
    // The left part of the field, where the text starts.
    return edit->grab(QRect(0, 0, edit->width() / 3, edit->height())).toImage();
  };
  CMainDlgBar whole(commands);
  whole.SetStatusText(QStringLiteral("urement done"));  // a shorter text before it
  whole.SetStatusText(text);
  CMainDlgBar beginning(commands);
  beginning.SetStatusText(text.left(20));
  ASSERT_GT(whole.StatusEdit()->fontMetrics().horizontalAdvance(text), 360);
  EXPECT_EQ(pixels(whole), pixels(beginning));
  EXPECT_EQ(whole.StatusEdit()->text(), text);
  EXPECT_EQ(whole.StatusEdit()->toolTip(), text);
}

}  // namespace
}  // namespace shelltest
