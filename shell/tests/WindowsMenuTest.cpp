// Where plot windows and the Post Process box open, and the Window menu's
// list of open windows.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include "ChildFrame.h"
#include "MainFrame.h"
#include "PromptHost.h"
#include "ShellTestSupport.h"

namespace shelltest {
namespace {

TEST(ChildFramePlacement, NewWindowsCascadeAndStayWholeInsideTheArea) {
  const QSize area(900, 600), size(600, 400);
  const QPoint corner(0, 0), second(24, 24), nearEdge(290, 190), outside(-50, 10);
  const struct {
    const char* name;
    const QPoint* last;
    QPoint expected;
  } cases[] = {
      {"the first window", nullptr, {0, 0}},
      {"after the first", &corner, {24, 24}},
      {"after the second", &second, {48, 48}},
      {"one more step would cross the edge", &nearEdge, {0, 0}},
      {"the last one was dragged off the area", &outside, {0, 0}},
  };
  for (const auto& c : cases) {
    const QPoint at = CChildFrame::CascadePosition(c.last, size, area, 24);
    EXPECT_EQ(at, c.expected) << c.name;
    EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(QRect(at, size))) << c.name;
  }
}

// A window the area no longer holds (a bar opened beside it) moves in, and
// shrinks where it is larger than the area; one inside stays.
TEST(ChildFramePlacement, WindowsStayWholeInsideAShrunkenArea) {
  const QSize area(700, 400);
  const struct {
    const char* name;
    QRect frame;
    QRect expected;
  } cases[] = {
      {"inside", {10, 20, 300, 200}, {10, 20, 300, 200}},
      {"past the bottom", {10, 300, 300, 200}, {10, 200, 300, 200}},
      {"past the right", {600, 20, 300, 200}, {400, 20, 300, 200}},
      {"taller than the area", {10, 50, 300, 450}, {10, 0, 300, 400}},
      {"larger both ways, off the corner", {-20, -10, 900, 500}, {0, 0, 700, 400}},
  };
  for (const auto& c : cases) {
    const QRect kept = CChildFrame::KeptInside(c.frame, area);
    EXPECT_EQ(kept, c.expected) << c.name;
    EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(kept)) << c.name;
  }
}

TEST(PostProcessPlacement, BesideTheDocumentAndInsideTheScreen) {
  const QRect screen(0, 0, 1600, 1000);
  const QSize box(340, 120);
  const struct {
    const char* name;
    QRect document;
    QPoint expected;
  } cases[] = {
      {"room on the right", {100, 150, 600, 400}, {708, 150}},
      {"no room on the right: on the left", {900, 150, 600, 400}, {552, 150}},
      {"no room on either side: at the right edge", {10, 150, 1580, 400}, {1260, 150}},
      {"a document low on the screen keeps the box on it", {100, 950, 600, 400}, {708, 880}},
      {"a document above the screen", {100, -300, 600, 400}, {708, 0}},
  };
  for (const auto& c : cases) {
    const QPoint at = CMainFrame::PlaceBesideWindow(c.document, box, screen);
    EXPECT_EQ(at, c.expected) << c.name;
    EXPECT_TRUE(screen.contains(QRect(at, box))) << c.name;
  }
}

class WindowsMenuTest : public ShellTest {
 protected:
  QMenu* WindowMenu() {
    for (QAction* action : frame->menuBar()->actions())
      if (action->menu() && action->menu()->objectName() == QStringLiteral("WindowMenu")) return action->menu();
    return nullptr;
  }
  QMdiSubWindow* Open(const QString& title) {
    auto* view = new QWidget;
    view->setWindowTitle(title);
    QMdiSubWindow* window = frame->MdiArea()->addSubWindow(view);
    window->show();
    return window;
  }
  // The menu's entries as a user sees them after opening it.
  QStringList Shown(QMenu& menu) {
    emit menu.aboutToShow();
    QStringList texts;
    for (QAction* action : menu.actions())
      texts << (action->isSeparator() ? QStringLiteral("-")
                                      : action->text() + (action->isChecked() ? QStringLiteral(" *") : QString()));
    return texts;
  }
};

TEST_F(WindowsMenuTest, ListsTheOpenWindowsWithTheActiveOneChecked) {
  MakeFrame();
  QMenu* menu = WindowMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Shown(*menu), (QStringList{"&Cascade", "&Tile"}));

  Open(QStringLiteral("PMD 1"));
  QMdiSubWindow* second = Open(QStringLiteral("Stokes & DOP"));
  Open(QStringLiteral("PMD 3"));
  frame->MdiArea()->setActiveSubWindow(second);
  EXPECT_EQ(Shown(*menu), (QStringList{"&Cascade", "&Tile", "-", "&1 PMD 1", "&2 Stokes && DOP *", "&3 PMD 3"}));

  // Choosing an entry activates its window; the list is built afresh.
  menu->actions()[5]->trigger();
  EXPECT_EQ(frame->MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("PMD 3"));
  EXPECT_EQ(Shown(*menu).size(), 6);
  second->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Shown(*menu), (QStringList{"&Cascade", "&Tile", "-", "&1 PMD 1", "&2 PMD 3 *"}));
}

TEST_F(WindowsMenuTest, PastNineTheRestAreChosenFromMoreWindows) {
  MakeFrame();
  QMenu* menu = WindowMenu();
  ASSERT_NE(menu, nullptr);
  for (int i = 1; i <= 11; ++i) Open(QStringLiteral("Chart %1").arg(i));
  const QStringList shown = Shown(*menu);
  ASSERT_EQ(shown.size(), 2 + 1 + 9 + 1);
  EXPECT_EQ(shown[11], QStringLiteral("&9 Chart 9"));
  EXPECT_EQ(shown.back(), QStringLiteral("&More Windows..."));

  prompts.PushListChoice({0});
  menu->actions().back()->trigger();
  ASSERT_FALSE(prompts.Requests().empty());
  EXPECT_EQ(prompts.Requests().back().list.items.size(), 11u);
  EXPECT_EQ(prompts.Requests().back().list.selection, 10) << "the active window is preselected";
  EXPECT_EQ(frame->MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("Chart 1"));
  // Cancel changes nothing.
  prompts.PushListCancel();
  menu->actions().back()->trigger();
  EXPECT_EQ(frame->MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("Chart 1"));
}

// A plot window squeezed by a bar that opened beside the area gets its place
// back when the bar closes again; one the user moved meanwhile stays where
// the user put it.
TEST_F(WindowsMenuTest, ASqueezedWindowGetsItsPlaceBackWhenTheAreaGrowsAgain) {
  CMainFrame& f = MakeFrame();
  QMdiArea* area = f.MdiArea();
  const QSize large = area->viewport()->size();
  ASSERT_GT(large.height(), 450);
  ASSERT_GT(large.width(), 650);
  QMdiSubWindow* kept = Open(QStringLiteral("DGD"));
  QMdiSubWindow* moved = Open(QStringLiteral("PER"));
  const QRect place(10, 20, 600, 400);
  kept->setGeometry(place);
  moved->setGeometry(place);
  // The main window made smaller as a second bar would leave the area: 150
  // pixels high.
  const QSize frameSize = f.size();
  const auto viewportTo = [&](QSize size) {
    f.resize(frameSize - large + size);
    QCoreApplication::sendPostedEvents();
  };
  viewportTo(QSize(large.width(), 150));
  ASSERT_EQ(area->viewport()->height(), 150);
  EXPECT_LE(kept->geometry().bottom(), 150);
  EXPECT_LE(moved->geometry().bottom(), 150);
  const QRect userPlace(30, 0, 300, 120);
  moved->setGeometry(userPlace);

  viewportTo(large);
  EXPECT_EQ(kept->geometry(), place);
  EXPECT_EQ(moved->geometry(), userPlace);
}

}  // namespace
}  // namespace shelltest
