#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>

#include "BarTestSupport.h"
#include "GraphicsHelpers.h"
#include "WidgetTestSupport.h"
#include "bars/SizingControlBarG.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

using namespace travo;
using namespace travo::test;

namespace {

QPoint Center(const PixelRect& r) { return {(r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2}; }

QColor PixelOf(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

void Picture(QWidget& widget, const std::string& name) {
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  const std::string path = std::string(TRAVO_TEST_ARTIFACTS) + "/" + name + ".png";
  EXPECT_EQ(SaveBitmapFile(widget.grab().toImage(), path), 0) << path;
}

void SendMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &move);
}

// A caption bar with an edit inside, docked in a frame.
struct CaptionFrame : BarFrame {
  CSizingControlBarCF bar;
  QLineEdit* edit = new QLineEdit;

  explicit CaptionFrame(Qt::DockWidgetArea area) : BarFrame({640, 420}) {
    auto* contents = new QWidget;
    auto* layout = new QVBoxLayout(contents);
    layout->addWidget(edit);
    layout->addStretch();
    bar.setWidget(contents);
    bar.CreateBar("Polarimeter", &frame, 59440, CSizingControlBar::kWsVisible);
    frame.addDockWidget(area, &bar);
  }
};

}  // namespace

TEST(CaptionBar, CloseButtonHidesOnlyOnAPressAndReleaseOnIt) {
  CaptionFrame f(Qt::LeftDockWidgetArea);
  ASSERT_TRUE(f.Show());
  Settle();
  QWidget* strip = f.bar.TitleStrip();
  ASSERT_EQ(f.bar.titleBarWidget(), strip);
  const QPoint close = Center(f.bar.StripLayout().close);
  EXPECT_EQ(f.bar.HitTest(strip->mapToGlobal(close)), kHitClose);
  EXPECT_EQ(f.bar.HitTest(strip->mapToGlobal(QPoint(20, 6))), kHitClient);

  SendMove(strip, close, Qt::NoButton);
  EXPECT_TRUE(f.bar.IsCloseRaised());
  QTest::mousePress(strip, Qt::LeftButton, {}, close);
  EXPECT_TRUE(f.bar.IsClosePushed());
  SendMove(strip, close - QPoint(60, 0), Qt::LeftButton);
  EXPECT_FALSE(f.bar.IsClosePushed());
  EXPECT_FALSE(f.bar.IsCloseRaised());
  QTest::mouseRelease(strip, Qt::LeftButton, {}, close - QPoint(60, 0));
  Settle();
  EXPECT_TRUE(f.bar.isVisible());

  QTest::mouseClick(strip, Qt::LeftButton, {}, close);
  EXPECT_FALSE(f.bar.isVisible());
}

TEST(CaptionBar, AFloatingBarHasNoCaptionAndNoCloseButton) {
  CaptionFrame f(Qt::LeftDockWidgetArea);
  ASSERT_TRUE(f.Show());
  Settle();
  f.bar.setFloating(true);
  ASSERT_TRUE(WaitUntil([&] { return f.bar.titleBarWidget() == nullptr; }));
  EXPECT_FALSE(f.bar.ShowsGripper());
  EXPECT_FALSE(f.bar.TitleStrip()->isVisible());
  // Where the close button was, relative to the bar, there is none.
  const QPoint close = Center(CaptionLayout(f.bar.width(), kCaptionStripThickness, false).close);
  EXPECT_NE(f.bar.HitTest(f.bar.mapToGlobal(close)), kHitClose);

  // Docked again, the caption is back.
  f.bar.setFloating(false);
  ASSERT_TRUE(WaitUntil([&] { return f.bar.titleBarWidget() == f.bar.TitleStrip(); }));
  EXPECT_TRUE(f.bar.ShowsGripper());
}

TEST(CaptionBar, FocusInsideTheBarShowsTheActiveCaption) {
  CaptionFrame f(Qt::LeftDockWidgetArea);
  f.frame.setWindowTitle("Docked caption");
  ASSERT_TRUE(f.Show());
  f.frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
  Settle();
  const auto active = CSizingControlBarCF::CaptionColoursFor(f.bar.palette(), true);
  const auto inactive = CSizingControlBarCF::CaptionColoursFor(f.bar.palette(), false);
  ASSERT_NE(active.left, inactive.left);
  QWidget* strip = f.bar.TitleStrip();

  f.central->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return f.central->hasFocus(); }));
  EXPECT_FALSE(f.bar.IsActive());
  EXPECT_EQ(PixelOf(strip, {0, 6}).rgb(), inactive.left.rgb());
  Picture(f.frame, "sizing-bar-caption-inactive");

  f.edit->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return f.edit->hasFocus(); }));
  EXPECT_TRUE(f.bar.IsActive());
  EXPECT_EQ(PixelOf(strip, {0, 6}).rgb(), active.left.rgb());
  Picture(f.frame, "sizing-bar-caption-active");

  f.central->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return !f.bar.IsActive(); }));
}

TEST(CaptionBar, DockedTopOrBottomTheCaptionRunsUpItsLeftSide) {
  CaptionFrame f(Qt::TopDockWidgetArea);
  CSizingControlBarG gripper;
  gripper.CreateBar("Gripper", &f.frame, 59441, CSizingControlBar::kWsVisible);
  f.frame.addDockWidget(Qt::RightDockWidgetArea, &gripper);
  ASSERT_TRUE(f.Show());
  Settle();
  EXPECT_TRUE(f.bar.features() & QDockWidget::DockWidgetVerticalTitleBar);
  QWidget* strip = f.bar.TitleStrip();
  EXPECT_EQ(strip->width(), kCaptionStripThickness);
  EXPECT_EQ(strip->height(), f.bar.height());
  // The strip is what the bar reserves around its contents.
  EXPECT_EQ(f.bar.ReserveNonClientBorders(f.bar.rect(), kDockBarTop), f.bar.widget()->geometry());
  EXPECT_EQ(gripper.ReserveNonClientBorders(QRect(0, 0, 200, 300), kDockBarRight), QRect(0, 14, 200, 286));
  // The gradient starts at the bottom; the close button sits at the top.
  const auto inactive = CSizingControlBarCF::CaptionColoursFor(f.bar.palette(), false);
  EXPECT_EQ(PixelOf(strip, {6, strip->height() - 1}).rgb(), inactive.left.rgb());
  EXPECT_EQ(f.bar.HitTest(strip->mapToGlobal(Center(f.bar.StripLayout().close))), kHitClose);
  EXPECT_LT(f.bar.StripLayout().close.bottom, 12);

  EXPECT_FALSE(gripper.features() & QDockWidget::DockWidgetVerticalTitleBar);
  EXPECT_EQ(gripper.TitleStrip()->height(), kCaptionStripThickness);
  Picture(f.frame, "sizing-bar-caption-top");
}
