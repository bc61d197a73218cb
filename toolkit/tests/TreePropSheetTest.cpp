// The tree property sheet and its page frame on real widgets, offscreen:
// the tree built from page paths, page-less nodes and the empty-page text,
// pages that refuse to be left, Ctrl+Tab through the tree, and what the
// frame paints.
#include <QImage>
#include <QPainter>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "GraphicsHelpers.h"
#include "WidgetTestSupport.h"
#include "sheets/PropPageFrame.h"
#include "sheets/TreePropSheet.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

namespace {

class Page : public CPropertyPage {
 public:
  explicit Page(const QString& title) : CPropertyPage(1, title) { setMinimumSize(200, 120); }
  bool OnKillActive() override { return allowKill; }
  bool allowKill = true;
};

class TreePropSheetTest : public ::testing::Test {
 protected:
  // Pages in this order: Laser::Power, Laser::Sweep, A\::B, Group::Page, Group.
  void Make(bool caption = true) {
    sheet = std::make_unique<CTreePropSheet>("Options");
    sheet->SetTreeMode(true, caption);
    sheet->SetEmptyPageTextFormat("Choose a page under %s.");
    for (const char* title : {"Laser::Power", "Laser::Sweep", R"(A\::B)", "Group::Page", "Group"}) {
      pages.push_back(new Page(title));
      sheet->AddPage(pages.back());
    }
    sheet->Create();
    tree = sheet->GetPageTreeControl();
    ASSERT_NE(tree, nullptr);
  }
  // The node shown with this text, searched depth first.
  QTreeWidgetItem* Node(const QString& text) const {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  CPropPageFrameDefault* Frame() const { return static_cast<CPropPageFrameDefault*>(sheet->GetFrame()); }

  std::vector<Page*> pages;
  std::unique_ptr<CTreePropSheet> sheet;
  QTreeWidget* tree = nullptr;
};

TEST_F(TreePropSheetTest, PathsBuildTheTreeAndGroupsShowTheEmptyText) {
  Make();
  EXPECT_EQ(tree->objectName(), "PageTree");
  EXPECT_FALSE(sheet->TabWidget()->isVisible());
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  QTreeWidgetItem* laser = tree->topLevelItem(0);
  EXPECT_EQ(laser->text(0), "Laser");
  ASSERT_EQ(laser->childCount(), 2);
  EXPECT_EQ(laser->child(0)->text(0), "Power");
  EXPECT_EQ(laser->child(1)->text(0), "Sweep");
  EXPECT_EQ(tree->topLevelItem(1)->text(0), "A::B");
  QTreeWidgetItem* group = tree->topLevelItem(2);
  EXPECT_EQ(group->childCount(), 1);
  EXPECT_EQ(group->child(0)->text(0), "Page");
  EXPECT_TRUE(laser->isExpanded());

  // The first page is on show with its node selected.
  EXPECT_EQ(tree->currentItem(), laser->child(0));
  EXPECT_TRUE(pages[0]->isVisible());
  EXPECT_EQ(sheet->GetFrame()->GetCaptionText(), "Power");

  tree->setCurrentItem(laser);
  EXPECT_FALSE(pages[0]->isVisible());
  EXPECT_EQ(sheet->GetActivePage(), pages[0]);  // hidden, still the sheet's page
  EXPECT_EQ(sheet->GetFrame()->GetEmptyText(), "Choose a page under Laser.");
  EXPECT_EQ(sheet->GetFrame()->GetCaptionText(), "Laser");

  // "Group" is a group and a page at once.
  tree->setCurrentItem(group);
  EXPECT_EQ(sheet->GetActivePage(), pages[4]);
  EXPECT_TRUE(pages[4]->isVisible());
  tree->setCurrentItem(laser->child(1));
  EXPECT_TRUE(pages[1]->isVisible());
  EXPECT_FALSE(pages[4]->isVisible());

  // From code, the node follows the page.
  sheet->SetActivePage(pages[2]);
  EXPECT_EQ(tree->currentItem(), Node("A::B"));
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  SaveBitmapFile(sheet->grab().toImage(), std::string(TRAVO_TEST_ARTIFACTS) + "/tree-prop-sheet.png");
}

TEST_F(TreePropSheetTest, PageThatRefusesToBeLeftKeepsTheTreeSelection) {
  Make();
  pages[0]->allowKill = false;
  QTreeWidgetItem* power = tree->currentItem();
  tree->setCurrentItem(Node("Sweep"));  // a page node
  EXPECT_EQ(tree->currentItem(), power);
  tree->setCurrentItem(Node("Laser"));  // a page-less node
  EXPECT_EQ(tree->currentItem(), power);
  EXPECT_TRUE(pages[0]->isVisible());
  // A click on another node.
  const QRect sweep = tree->visualItemRect(Node("Sweep"));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, sweep.center());
  EXPECT_EQ(tree->currentItem(), power);
  EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{power});
  QTest::keyClick(tree, Qt::Key_Down);
  EXPECT_EQ(tree->currentItem(), power);
  EXPECT_EQ(sheet->GetActivePage(), pages[0]);

  pages[0]->allowKill = true;
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, sweep.center());
  EXPECT_EQ(tree->currentItem(), Node("Sweep"));
  EXPECT_EQ(sheet->GetActivePage(), pages[1]);
}

TEST_F(TreePropSheetTest, CtrlTabWalksTheTreeDepthFirstWithWrap) {
  Make();
  auto walk = [&](bool backward, int steps) {
    QStringList seen;
    for (int i = 0; i < steps; ++i) {
      QTest::keyClick(tree, backward ? Qt::Key_Backtab : Qt::Key_Tab,
                      backward ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
      seen << tree->currentItem()->text(0);
    }
    return seen;
  };
  tree->setCurrentItem(Node("Page"));  // the last node
  EXPECT_EQ(walk(false, 2), (QStringList{"Laser", "Power"}));
  tree->setCurrentItem(Node("Laser"));  // the first node
  EXPECT_EQ(walk(true, 3), (QStringList{"Page", "Group", "A::B"}));
  EXPECT_EQ(sheet->GetActivePage(), pages[2]);
}

TEST_F(TreePropSheetTest, TreeModeIsFixedOnceTheWindowExists) {
  Make();
  EXPECT_FALSE(sheet->SetTreeMode(false));
  EXPECT_FALSE(sheet->SetTreeWidth(300));
  EXPECT_TRUE(sheet->IsTreeMode());
  EXPECT_EQ(tree->width(), CTreePropSheet::kDefaultTreeWidth - 5);

  CTreePropSheet tabs("Tabs");
  EXPECT_TRUE(tabs.SetTreeMode(false, true, true));
  tabs.AddPage(new Page("Laser::Power"));
  tabs.AddPage(new Page("Other"));
  tabs.Create();
  EXPECT_EQ(tabs.GetPageTreeControl(), nullptr);
  EXPECT_TRUE(tabs.TabWidget()->isVisible());
  EXPECT_EQ(tabs.TabWidget()->tabText(0), "Laser::Power");
  tabs.ActivatePreviousPage();
  EXPECT_EQ(tabs.GetActiveIndex(), 1);
  tabs.ActivateNextPage();
  EXPECT_EQ(tabs.GetActiveIndex(), 0);
}

TEST_F(TreePropSheetTest, AddingAndRemovingPagesRefillsTheTree) {
  Make();
  sheet->AddPage(new Page("Laser::Extra"));
  EXPECT_EQ(Node("Laser")->childCount(), 3);
  EXPECT_EQ(tree->currentItem(), Node("Power"));
  sheet->RemovePage(0);
  EXPECT_EQ(Node("Power"), nullptr);
  EXPECT_EQ(sheet->GetActivePage(), pages[1]);
  EXPECT_EQ(tree->currentItem(), Node("Sweep"));
  pages[1]->SetCaption("Laser::Scan");
  EXPECT_EQ(tree->currentItem(), Node("Scan"));
}

TEST_F(TreePropSheetTest, TreeImagesAndTheirFallbacks) {
  auto square = [](Qt::GlobalColor colour) {
    QPixmap p(12, 12);
    p.fill(colour);
    return p;
  };
  CTreePropSheet images("Images");
  images.SetTreeMode(true, true, true);
  images.SetDefaultTreeImages({square(Qt::red), square(Qt::green), square(Qt::blue)});
  auto* own = new Page("Group::Own");
  own->SetIcon(QIcon(square(Qt::yellow)));
  auto* plain = new Page("Plain");
  auto* chosen = new Page("Chosen");
  images.AddPage(own);
  images.AddPage(plain);
  images.AddPage(chosen);
  images.SetPageImage(chosen, 1);  // the first default image follows the one page icon
  EXPECT_EQ(images.GetPageImage(chosen), 1);
  EXPECT_EQ(images.GetPageImage(plain), -1);
  images.Create();
  QTreeWidget* t = images.GetPageTreeControl();
  auto colourOf = [&](QTreeWidgetItem* item) { return item->icon(0).pixmap(12, 12).toImage().pixelColor(6, 6); };
  EXPECT_EQ(colourOf(t->topLevelItem(0)), QColor(Qt::green));             // a group: second to last
  EXPECT_EQ(colourOf(t->topLevelItem(0)->child(0)), QColor(Qt::yellow));  // its own icon
  EXPECT_EQ(colourOf(t->topLevelItem(1)), QColor(Qt::blue));              // nothing: the last
  EXPECT_EQ(colourOf(t->topLevelItem(2)), QColor(Qt::red));
  EXPECT_EQ(t->iconSize(), QSize(12, 12));
  EXPECT_EQ(images.GetFrame()->GetCaptionIcon().toImage().pixelColor(6, 6), QColor(Qt::yellow));
}

// ---------------------------------------------------------------------------
// The frame alone.

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame.CreateFrame(nullptr, QRect(0, 0, 300, 120), CTreePropSheet::kFrameId);
    frame.SetCaptionSize(24);
  }
  QImage Picture() { return frame.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // The box around the pixels that differ from `background` in `area`.
  static QRect Ink(const QImage& image, const QRect& area, const std::function<QColor(int x)>& background) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c = image.pixelColor(x, y), b = background(x);
        if (std::abs(c.red() - b.red()) + std::abs(c.green() - b.green()) + std::abs(c.blue() - b.blue()) > 60)
          box = box.united(QRect(x, y, 1, 1));
      }
    return box;
  }
  CPropPageFrameDefault frame;
};

TEST_F(FrameTest, MessageIsCentredBelowTheCaptionOrInTheWholeFrame) {
  frame.SetEmptyText("No page here");
  EXPECT_EQ(frame.GetEmptyTextFlags(), 0x825u);
  const QColor face = frame.palette().color(QPalette::Button);
  for (bool caption : {false, true}) {
    frame.EnableCaption(caption);
    const QRect area = frame.GetEmptyTextRect();
    EXPECT_EQ(area, caption ? QRect(0, 24, 300, 96) : frame.rect());
    const QRect ink = Ink(Picture(), area, [&](int) { return face; });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), area.center().x(), 3) << caption;
    EXPECT_NEAR(ink.center().y(), area.center().y(), 3) << caption;
  }
}

TEST_F(FrameTest, CaptionGradientRunsToTheFaceColourAndTheTextFollowsTheIcon) {
  frame.EnableCaption(true);
  EXPECT_EQ(frame.GetCaptionRect(), QRect(0, 0, 300, 24));
  frame.SetCaptionTextIcon("WWW", QPixmap());
  QImage image = Picture();
  const QColor left = frame.palette().color(QPalette::Active, QPalette::Highlight);
  const QColor face = frame.palette().color(QPalette::Button);
  EXPECT_EQ(image.pixelColor(0, 1), left);
  const QColor last = image.pixelColor(299, 1);
  EXPECT_NEAR(last.red(), face.red(), 2);
  EXPECT_NEAR(last.green(), face.green(), 2);
  EXPECT_NEAR(last.blue(), face.blue(), 2);
  EXPECT_EQ(frame.LastGradientRight(), (travo::Rgb{face.red(), face.green(), face.blue()}));
  auto gradient = [&](int x) {
    const travo::Rgb c = travo::CaptionGradientColumn(frame.LastGradientLeft(), frame.LastGradientRight(), x, 0, 300);
    return QColor(c.r, c.g, c.b);
  };
  const QRect text = Ink(image, frame.GetCaptionRect(), gradient);
  ASSERT_FALSE(text.isEmpty());
  EXPECT_GE(text.left(), 2);
  EXPECT_LE(text.left(), 4);

  QPixmap icon(16, 16);
  icon.fill(Qt::red);
  frame.SetCaptionTextIcon("WWW", icon);
  icon.fill(Qt::blue);  // the frame keeps its own copy
  image = Picture();
  EXPECT_EQ(image.pixelColor(3, 4), QColor(Qt::red));
  EXPECT_NE(image.pixelColor(2, 4), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(18, 4), QColor(Qt::red));
  const QRect after = Ink(image, QRect(19, 0, 281, 24), gradient);
  EXPECT_GE(after.left(), 21);
  EXPECT_LE(after.left(), 23);
}

}  // namespace
