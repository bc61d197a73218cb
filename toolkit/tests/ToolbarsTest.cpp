// Tool bars and the tool-tip list on real widgets, offscreen. Bitmap 9001
// is a 160 x 15 strip in the test program's resources: ten icons on a
// magenta ground, stored bottom-up, with a red top-left pixel.
#include <QAction>
#include <QHelpEvent>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <filesystem>

#include "GraphicsHelpers.h"
#include "QtText.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "toolbars/IconToolbar.h"
#include "toolbars/ToolTipListCtrl.h"
#include "toolbars/TrueColorToolBar.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

using travo::test::TempDir;
using travo::test::WaitUntil;

namespace {

constexpr unsigned kStrip = 9001;

void Picture(QWidget& widget, const std::string& name) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget)) << name;
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  const std::string path = std::string(TRAVO_TEST_ARTIFACTS) + "/" + name + ".png";
  EXPECT_EQ(SaveBitmapFile(widget.grab().toImage(), path), 0) << path;
}

std::vector<unsigned> TenButtonsWithSeparators() { return {101, 102, 0, 103, 104, 105, 0, 106, 107, 108, 109, 110}; }

}  // namespace

TEST(TrueColorToolBar, AStripIsCutIntoButtonImagesKeyedByItsFirstStoredPixel) {
  CTrueColorToolBar bar;
  bar.SetButtons(TenButtonsWithSeparators());
  ASSERT_TRUE(bar.SetTrueColorToolBar(CTrueColorToolBar::NormalImages, kStrip, 16));
  const auto& images = bar.Images(CTrueColorToolBar::NormalImages);
  ASSERT_EQ(images.size(), 10u);
  const QImage first = images[0].toImage();
  EXPECT_EQ(first.size(), QSize(16, 15));
  EXPECT_EQ(qAlpha(first.pixel(0, 14)), 0) << "the first stored pixel of a bottom-up bitmap is its bottom-left";
  EXPECT_EQ(qAlpha(first.pixel(15, 3)), 0) << "all of the ground";
  EXPECT_EQ(first.pixelColor(0, 0), QColor(255, 0, 0)) << "the top-left pixel is a colour of its own";
  EXPECT_EQ(images[3].toImage().pixelColor(5, 5), QColor(60, 100, 170)) << "image 3 is the strip's fourth icon";

  // Image i is the icon of the i-th button that is not a separator.
  QAction* fourth = bar.CommandAction(104);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->icon().pixmap(16, 15).toImage().pixelColor(5, 5), QColor(60, 100, 170));
  EXPECT_EQ(bar.CommandAction(0), nullptr);
}

TEST(TrueColorToolBar, HotAndDisabledListsAreOptional) {
  CTrueColorToolBar bar;
  bar.SetButtons(TenButtonsWithSeparators());
  EXPECT_TRUE(bar.LoadTrueColorToolBar(16, kStrip, 0, 0)) << "hot id 0";
  EXPECT_EQ(bar.Images(CTrueColorToolBar::NormalImages).size(), 10u);
  EXPECT_TRUE(bar.Images(CTrueColorToolBar::HotImages).empty());
  EXPECT_TRUE(bar.Images(CTrueColorToolBar::DisabledImages).empty());

  EXPECT_TRUE(bar.LoadTrueColorToolBar(16, kStrip, kStrip, kStrip));
  EXPECT_EQ(bar.Images(CTrueColorToolBar::DisabledImages).size(), 10u);

  CTrueColorToolBar failing;
  EXPECT_TRUE(failing.SetTrueColorToolBar(CTrueColorToolBar::NormalImages, kStrip, 16));
  EXPECT_FALSE(failing.LoadTrueColorToolBar(16, kStrip, 4711, kStrip)) << "no hot bitmap";
  EXPECT_EQ(failing.Images(CTrueColorToolBar::NormalImages).size(), 10u) << "what was set stays";
  EXPECT_TRUE(failing.Images(CTrueColorToolBar::DisabledImages).empty()) << "nothing after the failure";
  EXPECT_FALSE(failing.LoadTrueColorToolBar(16, 4711));
  EXPECT_FALSE(failing.SetTrueColorToolBar(CTrueColorToolBar::NormalImages, kStrip, 0));
  EXPECT_FALSE(failing.SetTrueColorToolBar(CTrueColorToolBar::NormalImages, kStrip, 161)) << "narrower than a button";
}

TEST(TrueColorToolBar, AStripStoredTopDownIsKeyedByItsTopLeftPixel) {
  TempDir dir;
  QImage strip(48, 16, QImage::Format_RGB32);
  strip.fill(QColor(192, 192, 192));
  strip.setPixelColor(0, 15, QColor(0, 0, 255));
  const std::string path = dir.File("strip.png");
  ASSERT_EQ(SaveBitmapFile(strip, path), 0);
  CTrueColorToolBar bar;
  ASSERT_TRUE(bar.SetTrueColorToolBarFromFile(CTrueColorToolBar::NormalImages, travo::ToQString(path), 16));
  const QImage first = bar.Images(CTrueColorToolBar::NormalImages)[0].toImage();
  EXPECT_EQ(qAlpha(first.pixel(5, 5)), 0);
  EXPECT_EQ(first.pixelColor(0, 15), QColor(0, 0, 255));
}

TEST(TrueColorToolBar, ADropDownButtonOpensItsMenuBelowTheButton) {
  QMainWindow frame;
  auto* bar = new CTrueColorToolBar(&frame);
  frame.addToolBar(bar);
  bar->SetButtons(TenButtonsWithSeparators());
  bar->LoadTrueColorToolBar(16, kStrip);
  unsigned askedMenu = 0;
  QWidget* askedOwner = nullptr;
  CTrueColorToolBar::SetMenuLoader([&](unsigned menuId, QWidget* owner) {
    askedMenu = menuId;
    askedOwner = owner;
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("Zoom In"));
    return menu;
  });
  bar->AddDropDownButton(&frame, 103, 222);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  Picture(frame, "true-colour-tool-bar");

  EXPECT_EQ(bar->OnDropDown(104), nullptr) << "no entry: nothing";
  auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(bar->CommandAction(103)));
  ASSERT_NE(button, nullptr);
  QTest::mousePress(button, Qt::LeftButton);
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_EQ(askedMenu, 222u) << "pressing the button asks for its menu";
  EXPECT_EQ(askedOwner, &frame);
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  QMenu* menu = bar->OnDropDown(103);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
  EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(0, button->height())));
  QPointer<QMenu> gone = menu;
  menu->close();
  ASSERT_TRUE(WaitUntil([&] { return gone.isNull(); })) << "deleted when closed";
  CTrueColorToolBar::SetMenuLoader({});
}

TEST(IconToolbar, EntriesAndASeparatorBecomeButtonsInOrder) {
  QMainWindow frame;
  auto* bar = new CIconToolbar(&frame);
  frame.addToolBar(bar);
  bar->SetIconSize(32, 32);
  EXPECT_EQ(bar->AddButton("Open", 57601, 391), 0);
  bar->AddButton("Browser", 32849, 280);
  bar->AddButton("Options", 32851, 279);
  bar->AddSeparator();
  bar->AddButton("Report", 32846, 393);
  bar->AddButton("Excel", 1018, 277);
  EXPECT_EQ(bar->Entries()[3].text, "X");
  EXPECT_EQ(bar->Entries()[3].iconId, 391u) << "a separator borrows the first entry's icon";
  bar->RebuildImages();
  bar->RebuildImages();  // twice: nothing doubles

  const QList<QAction*> actions = bar->actions();
  ASSERT_EQ(actions.size(), 6);
  const char* texts[] = {"Open", "Browser", "Options", "", "Report", "Excel"};
  const unsigned commands[] = {57601, 32849, 32851, 0, 32846, 1018};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(actions[i]->isSeparator(), i == 3) << i;
    if (i == 3) continue;
    EXPECT_EQ(actions[i]->text(), texts[i]);
    EXPECT_EQ(actions[i]->data().toUInt(), commands[i]);
  }
  EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(bar->iconSize(), QSize(32, 32));
  QWidget* open = bar->widgetForAction(actions[0]);
  ASSERT_NE(open, nullptr);
  // One fixed width for the row: the icon's 32 + 24 at the least, and wide
  // enough for the widest caption ("Browser", "Options") in this font.
  const int width = open->minimumWidth();
  EXPECT_GE(width, 56);
  for (QAction* action : actions) {
    if (action->isSeparator()) continue;
    QWidget* button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->minimumWidth(), width) << action->text().toStdString();
    EXPECT_EQ(button->maximumWidth(), width) << action->text().toStdString();
    EXPECT_GE(width, button->sizeHint().width()) << action->text().toStdString() << " is cut";
  }
  EXPECT_GE(open->minimumHeight(), 50);

  QAction* pressed = nullptr;
  QObject::connect(bar, &QToolBar::actionTriggered, [&](QAction* a) { pressed = a; });
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  QTest::mouseClick(bar->widgetForAction(actions[4]), Qt::LeftButton);
  ASSERT_NE(pressed, nullptr);
  EXPECT_EQ(pressed->data().toUInt(), 32846u);
  Picture(frame, "icon-tool-bar");

  CIconToolbar empty;
  empty.AddSeparator();
  EXPECT_EQ(empty.Entries()[0].iconId, 0u) << "a leading separator has no icon to borrow";
}

namespace {

// The tip the list shows for a hover over cell (row, column); empty when
// the list shows none there.
QString TipAt(CToolTipListCtrl& list, int row, int column) {
  const QRect cell = list.visualRect(list.model()->index(row, column));
  if (!cell.isValid()) return QStringLiteral("<no cell>");
  QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(list.viewport(), &help);
  return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
}

void Fill(CToolTipListCtrl& list, int rows) {
  for (int row = 0; row < rows; ++row) {
    auto* item = new QTreeWidgetItem(&list);
    item->setText(0, QStringLiteral("Row %1").arg(row));
    item->setText(1, QStringLiteral("%1 nm").arg(1550 + row));
    list.SetItemToolTipText(row, 0, "name of row " + std::to_string(row));
    list.SetItemToolTipText(row, 1, "value of row " + std::to_string(row));
  }
}

}  // namespace

TEST(ToolTipListCtrl, EachCellShowsItsOwnTipAndTipsStayWithTheirRows) {
  CToolTipListCtrl list;
  list.setColumnCount(2);
  list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  list.resize(320, 200);
  Fill(list, 3);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

  EXPECT_EQ(TipAt(list, 2, 1), "value of row 2");
  EXPECT_EQ(TipAt(list, 0, 0), "name of row 0");
  EXPECT_EQ(list.OnToolHitTest(list.visualRect(list.model()->index(2, 1)).center()), 201);
  EXPECT_EQ(list.OnToolHitTest(QPoint(5, list.viewport()->height() - 2)), -1) << "below the rows";
  Picture(list, "tool-tip-list");

  ASSERT_TRUE(list.DeleteItem(1));
  EXPECT_EQ(TipAt(list, 1, 1), "value of row 2") << "old row 2's tip shows on its row, now row 1";
  EXPECT_EQ(TipAt(list, 1, 0), "name of row 2");
  EXPECT_EQ(list.GetItemToolTipText(2, 0), "") << "nothing left below the last row";
  EXPECT_FALSE(list.DeleteItem(2));

  list.SetItemToolTipText(0, 1, std::string(600, 'x'));
  EXPECT_EQ(TipAt(list, 0, 1).size(), 511) << "long tips are cut";
  list.SetItemToolTipText(0, 1, "");
  EXPECT_EQ(TipAt(list, 0, 1), "") << "an empty text shows no tip";

  ASSERT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.topLevelItemCount(), 0);
  for (int row = 0; row < 2; ++row) (new QTreeWidgetItem(&list))->setText(0, QStringLiteral("new"));
  EXPECT_EQ(TipAt(list, 0, 0), "") << "after DeleteAllItems no cell shows a tip";
  EXPECT_EQ(TipAt(list, 1, 1), "");
}
