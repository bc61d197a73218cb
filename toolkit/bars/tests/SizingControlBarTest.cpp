#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>

#include "BarTestSupport.h"
#include "Profile.h"
#include "bars/SizingControlBarG.h"

using namespace travo;
using namespace travo::test;

namespace {

// Drags the frame's separator at `from` by `by` with the mouse.
void DragSeparator(QMainWindow& frame, QPoint from, QPoint by) {
  QTest::mousePress(&frame, Qt::LeftButton, {}, from);
  QTest::mouseMove(&frame, from + by / 2);
  QTest::mouseMove(&frame, from + by);
  QTest::mouseRelease(&frame, Qt::LeftButton, {}, from + by);
  Settle();
}

// The middle of the separator along `bar`'s right / bottom side.
QPoint RightSeparator(CSizingControlBar& bar, int sep) {
  const QRect g = bar.geometry();
  return {g.right() + 1 + sep / 2, g.center().y()};
}
QPoint BottomSeparator(CSizingControlBar& bar, int sep) {
  const QRect g = bar.geometry();
  return {g.center().x(), g.bottom() + 1 + sep / 2};
}

}  // namespace

TEST(SizingControlBar, SizesSurviveANewFrameThroughTheProfile) {
  ASSERT_TRUE(Profile().WriteProfileInt("Tiny-SCBar-5", "sizeVertCX", 10));
  BarFrame tinyFrame;
  CSizingControlBarG tiny;
  ASSERT_TRUE(tiny.CreateBar("Tiny", &tinyFrame.frame, 5));
  tiny.ReadSizesFromProfile("Tiny");
  EXPECT_EQ(tiny.Sizes().vert.cx, 33);

  int width = 0;
  {
    BarFrame first;
    CSizingControlBarCF bar;
    ASSERT_TRUE(bar.CreateBar("Browser", &first.frame, 59430));
    EXPECT_EQ(bar.objectName(), "SCBar-59430");
    EXPECT_EQ(bar.windowTitle(), "Browser");
    EXPECT_FALSE(bar.isVisibleTo(&first.frame));  // created hidden
    first.frame.addDockWidget(Qt::LeftDockWidgetArea, &bar);
    bar.show();
    ASSERT_TRUE(first.Show());
    Settle();
    EXPECT_EQ(bar.DockBarId(), kDockBarLeft);
    EXPECT_EQ(bar.width(), 200);

    // The row's inner edge is dragged 40 pixels into the frame.
    DragSeparator(first.frame, RightSeparator(bar, first.Separator()), {40, 0});
    width = bar.width();
    EXPECT_EQ(width, 240);
    EXPECT_EQ(bar.Sizes().vert.cx, 240);
    ASSERT_TRUE(bar.WriteSizesToProfile("SizeTest"));
  }
  EXPECT_EQ(Profile().GetProfileInt("SizeTest-SCBar-59430", "sizeVertCX", 0), 240);

  BarFrame second;
  CSizingControlBarCF again;
  ASSERT_TRUE(again.CreateBar("Browser", &second.frame, 59430));
  again.ReadSizesFromProfile("SizeTest");
  second.frame.addDockWidget(Qt::LeftDockWidgetArea, &again);
  again.show();
  ASSERT_TRUE(second.Show());
  Settle();
  EXPECT_EQ(again.width(), width);
}

TEST(SizingControlBar, BarsOfARowShareItsLengthAndTakeGrowthOnePixelAtATime) {
  BarFrame f({600, 400});
  CSizingControlBarG a, b;
  ASSERT_TRUE(a.CreateBar("A", &f.frame, 101));
  ASSERT_TRUE(b.CreateBar("B", &f.frame, 102));
  f.frame.addDockWidget(Qt::TopDockWidgetArea, &a);
  f.frame.addDockWidget(Qt::TopDockWidgetArea, &b);
  a.show();
  b.show();
  ASSERT_TRUE(f.Show());
  Settle();

  ASSERT_EQ(CSizingControlBar::RowOf(&a), (std::vector<CSizingControlBar*>{&a, &b}));
  EXPECT_EQ(a.width() + f.Separator() + b.width(), f.frame.width());
  EXPECT_EQ(a.width(), a.Sizes().horz.cx);
  EXPECT_EQ(b.width(), b.Sizes().horz.cx);
  EXPECT_EQ(a.height(), 200);
  EXPECT_EQ(a.GetSizingStyle() & kEdgeMask, kSizingEdgeRight | kSizingEdgeBottom);
  EXPECT_EQ(b.GetSizingStyle() & kEdgeMask, kSizingEdgeLeft | kSizingEdgeBottom);

  const int wa = a.width(), wb = b.width();
  f.frame.resize(f.frame.width() + 7, f.frame.height());
  Settle();
  EXPECT_EQ(a.width(), wa + 4);
  EXPECT_EQ(b.width(), wb + 3);

  // A bar shown again keeps its length; the other absorbs the change.
  b.hide();
  Settle();
  EXPECT_EQ(a.width(), f.frame.width());
  f.frame.resize(f.frame.width() - 50, f.frame.height());
  b.show();
  Settle();
  EXPECT_EQ(b.width(), wb + 3);
  EXPECT_EQ(a.width() + f.Separator() + b.width(), f.frame.width());
}

TEST(SizingControlBar, ABarWhoseMinimumDoesNotFitStartsANewRow) {
  BarFrame f({400, 500});
  CSizingControlBarG a, b, c;
  int id = 110;
  for (CSizingControlBarG* bar : {&a, &b, &c}) {
    ASSERT_TRUE(bar->CreateBar("Bar", &f.frame, id++));
    bar->SetMinimumSizes({150, 32}, {33, 32}, {37, 32});
  }
  f.frame.addDockWidget(Qt::TopDockWidgetArea, &a);
  f.frame.addDockWidget(Qt::TopDockWidgetArea, &b);
  f.frame.addDockWidget(Qt::TopDockWidgetArea, &c);
  for (CSizingControlBarG* bar : {&a, &b, &c}) bar->show();
  ASSERT_TRUE(f.Show());
  Settle();

  EXPECT_EQ(f.frame.width(), 400);
  EXPECT_EQ(a.geometry().top(), b.geometry().top());
  EXPECT_GT(c.geometry().top(), a.geometry().top());
  EXPECT_EQ(CSizingControlBar::RowOf(&c), (std::vector<CSizingControlBar*>{&c}));
  for (CSizingControlBarG* bar : {&a, &b, &c}) EXPECT_GE(bar->width(), 150);
}

TEST(SizingControlBar, DraggingAnEdgeNeverTakesANeighbourBelowItsMinimum) {
  BarFrame f({600, 500});
  CSizingControlBarG a, b;
  ASSERT_TRUE(a.CreateBar("A", &f.frame, 121));
  ASSERT_TRUE(b.CreateBar("B", &f.frame, 122));
  a.SetMinimumSizes({100, 32}, {33, 32}, {37, 32});
  b.SetMinimumSizes({120, 80}, {33, 32}, {37, 32});
  f.frame.addDockWidget(Qt::TopDockWidgetArea, &a);
  f.frame.addDockWidget(Qt::TopDockWidgetArea, &b);
  a.show();
  b.show();
  ASSERT_TRUE(f.Show());
  Settle();
  const int total = a.width() + b.width();

  DragSeparator(f.frame, RightSeparator(a, f.Separator()), {500, 0});
  EXPECT_EQ(b.width(), 120);
  EXPECT_EQ(b.Sizes().horz.cx, 120);
  EXPECT_EQ(a.width(), total - 120);

  DragSeparator(f.frame, RightSeparator(a, f.Separator()), {-1000, 0});
  EXPECT_EQ(a.width(), 100);
  EXPECT_EQ(b.width(), total - 100);

  // The row's inner edge: never thinner than its thickest minimum.
  DragSeparator(f.frame, BottomSeparator(a, f.Separator()), {0, -190});
  EXPECT_EQ(a.height(), 80);
  EXPECT_EQ(b.height(), 80);
  EXPECT_EQ(a.Sizes().horz.cy, 80);
}

TEST(SizingControlBar, ACloseRequestDoesNotCloseTheBar) {
  BarFrame f;
  CSizingControlBarG bar;
  ASSERT_TRUE(bar.CreateBar("Bar", &f.frame, 130, CSizingControlBar::kWsVisible));
  f.frame.addDockWidget(Qt::RightDockWidgetArea, &bar);
  ASSERT_TRUE(f.Show());
  Settle();
  ASSERT_TRUE(bar.isVisible());
  EXPECT_FALSE(bar.close());
  EXPECT_TRUE(bar.isVisible());

  // Floating, its own window's close button hides it, as the dock frame's does.
  bar.setFloating(true);
  Settle();
  EXPECT_EQ(bar.DockBarId(), kDockBarFloat);
  EXPECT_EQ(bar.size(), QSize(200, 200));
  bar.close();
  EXPECT_FALSE(bar.isVisible());
  EXPECT_EQ(bar.parent(), &f.frame);
}
