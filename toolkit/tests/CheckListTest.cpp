// The check list box on real widgets, offscreen: creation and its bitmap
// errors, the range checks of its item calls, clicks on boxes and texts,
// scrolling, and its 3-D frame. Bitmap 9002 (test resource) is 20 x 16, the
// check bitmaps 13 x 13.
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <memory>

#include "GraphicsHelpers.h"
#include "PromptHost.h"
#include "WidgetTestSupport.h"
#include "lists/CheckList.h"

using namespace travo;

namespace {

class CheckListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(300, 220);
    parent.show();
  }
  bool Make(int height = 100) {
    list = new CCheckList(&parent);
    return list->Create(QRect(0, 0, 200, height), &parent, 1064, CCheckList::kCheckBitmap, CCheckList::kUncheckBitmap,
                        CCheckList::kMiddleBitmap, Qt::white);
  }
  CCheckListItem* Add(const char* text, CCheckListItem* under = nullptr, int state = 0) {
    return list->AddItem(text, under, state, 0, Qt::black, Qt::white, Qt::darkBlue);
  }
  // Clicks row `row` (counted from the first visible one) on its box or its
  // text.
  void ClickRow(int row, int level, bool onBox) {
    const int ih = list->ItemHeight();
    const int boxX = CheckBoxLeft(level, list->IndentWidth(), list->Control()->HorizontalPosition());
    const QPoint at(onBox ? boxX + 3 : boxX + list->IndentWidth() + 4, kCheckRowTop + row * ih + ih / 2);
    QTest::mouseClick(list->Control()->viewport(), Qt::LeftButton, {}, at);
  }
  std::vector<int> States() const {
    std::vector<int> states;
    for (int i = 0; i < list->GetCount(); ++i) states.push_back(list->GetCheck(i));
    return states;
  }

  ScriptedPromptHost prompts;
  ScopedPromptHost scoped{prompts};
  QWidget parent;
  CCheckList* list = nullptr;
};

TEST_F(CheckListTest, BitmapProblemsRefuseCreationWithTheirMessage) {
  struct Case {
    int check, uncheck, middle;
    const char* message;
  } cases[] = {
      {205, 204, 9002, "Images must be the same size!"},
      {9999, 204, 206, "Unable to load CHECK bitmap."},
      {205, 9999, 206, "Unable to load UNCHECK bitmap."},
      {205, 204, 9999, "Unable to load MIDDLE Check bitmap."},
  };
  for (const Case& c : cases) {
    CCheckList bad(&parent);
    EXPECT_FALSE(bad.Create(QRect(0, 0, 100, 100), &parent, 7, c.check, c.uncheck, c.middle, Qt::white));
    EXPECT_FALSE(bad.isVisible());
    EXPECT_EQ(bad.Control(), nullptr);
    ASSERT_FALSE(prompts.Requests().empty());
    EXPECT_EQ(prompts.Requests().back().text, c.message);
  }
  ASSERT_TRUE(Make());
  EXPECT_EQ(list->IndentWidth(), 19);
  EXPECT_GE(list->ItemHeight(), 19);
  EXPECT_EQ(list->Control()->property("controlId").toInt(), 1065);
}

TEST_F(CheckListTest, ItemCallsCheckTheirRanges) {
  ASSERT_TRUE(Make());
  CCheckListItem* a = Add("a");
  Add("a1", a, kCheckChecked);
  Add("b", nullptr, kCheckMiddle);
  EXPECT_EQ(Add("bad", nullptr, 3), nullptr);
  EXPECT_EQ(Add("bad", nullptr, -1), nullptr);
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->GetCount(a), 1);
  EXPECT_EQ(a->children[0]->level, 2);
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list->GetCheck(-1), -1);
  EXPECT_EQ(list->GetCheck(3), -1);
  EXPECT_EQ(list->GetCheck(-2), -1);
  EXPECT_EQ(list->SetCheck(-1, 1), -1);  // passed on; no item has row -1
  EXPECT_EQ(list->SetCheck(3, 1), -1);
  EXPECT_EQ(list->SetCheck(0, 3), -1);
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2}));
  // Setting a child brings its parent along, not the other way round.
  EXPECT_EQ(list->SetCheck(1, 0), 0);
  EXPECT_EQ(States(), (std::vector<int>{0, 0, 2}));
  EXPECT_EQ(list->SetCheck(0, 1), 0);
  EXPECT_EQ(States(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(list->FindItem(list->Items(), 2)->text, "b");

  CCheckList unmade;
  EXPECT_EQ(unmade.GetCheck(0), -1);
  EXPECT_EQ(unmade.SetCheck(0, 1), -1);
}

TEST_F(CheckListTest, ClicksOnBoxesToggleAndClicksOnTextsSelect) {
  ASSERT_TRUE(Make(200));
  CCheckListItem* parentItem = Add("parent");
  for (const char* text : {"one", "two", "three"}) Add(text, parentItem);
  ClickRow(0, 1, true);
  EXPECT_EQ(States(), (std::vector<int>{1, 1, 1, 1}));
  ClickRow(2, 2, true);
  EXPECT_EQ(States(), (std::vector<int>{2, 1, 0, 1}));
  ClickRow(1, 2, true);
  ClickRow(3, 2, true);
  EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 0}));
  ClickRow(1, 2, true);
  ClickRow(0, 1, true);  // partly checked: the whole subtree goes
  EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(list->Control()->SelectedRow(), 0);

  ClickRow(2, 2, false);
  EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(list->Control()->SelectedRow(), 2);
  EXPECT_TRUE(list->Control()->SelectedItem()->selected);
  EXPECT_FALSE(parentItem->selected);
  ClickRow(1, 2, true);
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  SaveBitmapFile(list->grab().toImage(), std::string(TRAVO_TEST_ARTIFACTS) + "/check-list.png");
  EXPECT_EQ(list->Control()->SetSelection(9), -1);
  EXPECT_EQ(list->Control()->SetSelection(-1), 0);
  EXPECT_EQ(list->Control()->SelectedItem(), nullptr);
  EXPECT_FALSE(parentItem->children[0]->selected);
}

TEST_F(CheckListTest, ScrollingByRows) {
  ASSERT_TRUE(Make());
  CCheckControl* control = list->Control();
  for (int i = 0; i < 3; ++i) Add("few");
  EXPECT_GT(control->VisibleRows(), 3);
  EXPECT_FALSE(control->verticalScrollBar()->isVisible());
  for (int i = 0; i < 37; ++i) Add(("row " + std::to_string(i + 3)).c_str());
  EXPECT_TRUE(control->verticalScrollBar()->isVisible());
  const int visible = control->VisibleRows();
  ASSERT_GE(visible, 2);
  EXPECT_EQ(control->verticalScrollBar()->maximum(), 40 - visible);

  // A click on the row drawn only in part scrolls it into view.
  const int whole = WholeRowCount(control->viewport()->height(), list->ItemHeight());
  ClickRow(whole, 1, false);
  EXPECT_EQ(control->FirstVisibleRow(), 1);
  EXPECT_EQ(control->SelectedRow(), whole);

  control->verticalScrollBar()->setValue(0);
  control->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  control->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(control->FirstVisibleRow(), 2 * (visible - 1));
  ClickRow(0, 1, false);
  EXPECT_EQ(control->SelectedRow(), 2 * (visible - 1));
  control->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(control->FirstVisibleRow(), 40 - visible);
}

TEST_F(CheckListTest, FrameIsDrawnInThreeD) {
  ASSERT_TRUE(Make());
  const QImage image = list->grab().toImage();
  const int y = 50, w = list->width();
  EXPECT_EQ(image.pixelColor(0, y), QColor(128, 128, 128));
  EXPECT_EQ(image.pixelColor(1, y), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(w - 1, y), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(w - 2, y), QColor(192, 192, 192));
  EXPECT_EQ(list->Control()->geometry(), QRect(2, 2, w - 4, list->height() - 4));
}

}  // namespace
