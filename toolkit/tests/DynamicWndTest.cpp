// The dynamic layout on real widgets, offscreen.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include "GraphicsHelpers.h"
#include "Profile.h"
#include "QtText.h"
#include "WidgetTestSupport.h"
#include "layout/ControlId.h"
#include "layout/DynamicWnd.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

using namespace travo;
using travo::test::WaitUntil;

namespace {

// A window that adopts the layout as a window class of the program does.
class LayoutWindow : public QWidget, public cdxCDynamicWndEx {
 public:
  explicit LayoutWindow(unsigned freedom = FreeBoth, unsigned options = 0, const std::string& profileName = {},
                        QWidget* parent = nullptr)
      : QWidget(parent), cdxCDynamicWndEx(freedom, options) {
    resize(300, 200);
    stretch = Make<QLineEdit>(10, 10, 100, 20, 1001);
    centred = Make<QPushButton>(100, 50, 80, 24, 1002);
    far = Make<QPushButton>(210, 160, 80, 24, 1003);
    fixed = Make<QLabel>(10, 160, 80, 24, 1004);
    SetProfileName(profileName);
  }
  void Init() {
    InitLayout(this);
    AddControlByMode(stretch, ModeStretch, ModeFixed);
    AddControlByMode(centred, ModeCentre, ModeCentre);
    AddControlByMode(far, ModeMoveFar, ModeMoveFar);
  }
  template <class T>
  T* Make(int x, int y, int w, int h, int id) {
    auto* child = new T(this);
    child->setGeometry(x, y, w, h);
    SetControlId(child, id);
    return child;
  }

  QLineEdit* stretch;
  QPushButton* centred;
  QPushButton* far;
  QLabel* fixed;
};

void Picture(QWidget& widget, const std::string& name) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget)) << name;
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  const std::string path = std::string(TRAVO_TEST_ARTIFACTS) + "/" + name + ".png";
  EXPECT_EQ(SaveBitmapFile(widget.grab().toImage(), path), 0) << path;
}

}  // namespace

TEST(DynamicWnd, ControlsFollowTheSizeChangeByTheirModes) {
  LayoutWindow w;
  w.Init();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.GetControlCount(), 3);
  Picture(w, "dynamic-layout-reference");

  w.resize(350, 260);
  EXPECT_EQ(w.stretch->geometry(), QRect(10, 10, 150, 20)) << "mode 1: 50 px wider";
  EXPECT_EQ(w.centred->geometry(), QRect(125, 80, 80, 24)) << "mode 3: moved by half";
  EXPECT_EQ(w.far->geometry(), QRect(260, 220, 80, 24)) << "mode 2: moved by all";
  EXPECT_EQ(w.fixed->geometry(), QRect(10, 160, 80, 24)) << "no rule: left alone";
  Picture(w, "dynamic-layout-grown");

  w.resize(300, 200);
  EXPECT_EQ(w.stretch->geometry(), QRect(10, 10, 100, 20)) << "back at the reference size";
  EXPECT_EQ(w.far->geometry(), QRect(210, 160, 80, 24));
}

TEST(DynamicWnd, ASqueezedControlIsParkedAndComesBack) {
  LayoutWindow w;
  w.Init();
  // The right edge runs against the window: wider window, narrower edit.
  ASSERT_TRUE(w.AddControlByPercent(w.stretch, 0, 0, -100, 0));
  w.show();
  w.resize(400, 200);
  EXPECT_EQ(w.stretch->geometry().x(), -10) << "width 0 or less: out of sight";
  EXPECT_EQ(w.stretch->geometry().width(), 0);
  w.resize(350, 200);
  EXPECT_EQ(w.stretch->geometry(), QRect(10, 10, 50, 20));
}

TEST(DynamicWnd, AWindowKeepsItsReferenceAsMinimumAndAFixedAxis) {
  LayoutWindow both;
  both.Init();
  both.show();
  both.resize(200, 100);
  EXPECT_EQ(both.size(), QSize(300, 200)) << "never below the reference";
  EXPECT_EQ(both.minimumSize(), QSize(300, 200));
  both.resize(500, 400);
  EXPECT_EQ(both.size(), QSize(500, 400)) << "no maximum";

  LayoutWindow heightOnly(cdxCDynamicWnd::FreeHeight);
  heightOnly.Init();
  heightOnly.show();
  heightOnly.resize(500, 400);
  EXPECT_EQ(heightOnly.size(), QSize(300, 400)) << "no horizontal freedom: the width stays";
  EXPECT_EQ(heightOnly.stretch->width(), 100);
}

TEST(DynamicWnd, AMinimisedWindowRepositionsNothingUntilItReturns) {
  LayoutWindow w;
  w.Init();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(w.isMinimized());
  EXPECT_FALSE(w.IsUp());
  w.resize(400, 300);
  EXPECT_EQ(w.far->geometry(), QRect(210, 160, 80, 24));
  EXPECT_FALSE(w.AddControlByMode(w.fixed, cdxCDynamicWnd::ModeMoveFar, 0)) << "the layout is not up";

  w.setWindowState(Qt::WindowNoState);
  EXPECT_EQ(w.far->geometry(), QRect(w.width() - 90, w.height() - 40, 80, 24));
}

TEST(DynamicWnd, AScrollAwareChildSmallerThanItsReferenceShiftsByTheScrollPosition) {
  class Scrolled : public LayoutWindow {
   public:
    using LayoutWindow::LayoutWindow;
    QPoint scroll{0, 0};

   protected:
    QPoint GetScrollPosition() const override { return scroll; }
  };
  QWidget host;
  host.resize(400, 300);
  Scrolled child(cdxCDynamicWnd::FreeBoth, 0, {}, &host);
  child.SetScrollAware(true);
  child.Init();
  host.show();

  child.scroll = QPoint(30, 20);
  child.resize(200, 150);
  EXPECT_EQ(child.size(), QSize(200, 150)) << "a child has no minimum of the layout's";
  EXPECT_EQ(child.stretch->geometry(), QRect(-20, -10, 100, 20)) << "reference size, shifted";
  EXPECT_EQ(child.far->geometry(), QRect(180, 140, 80, 24));

  child.resize(250, 250);
  EXPECT_EQ(child.far->geometry(), QRect(180, 190, 80, 24)) << "only the grown axis follows";
}

TEST(DynamicWnd, LayoutTableRegistersByIdAndTheRestWithIdZero) {
  class Tabled : public LayoutWindow {
   public:
    Tabled() : LayoutWindow(FreeBoth, OptSizeGrip) { InitLayout(this); }

   protected:
    const LayoutTableEntry* GetLayoutTable() const override {
      static const LayoutTableEntry table[] = {
          {kLayoutTableMode, 1001, {ModeStretch, ModeFixed, 0, 0}},   {kLayoutTablePercent, 1002, {0, 0, 50, 0}},
          {kLayoutTableMode, 4711, {ModeStretch, ModeStretch, 0, 0}},  // no such control
          {kLayoutTableMode, 0, {ModeMoveFar, ModeFixed, 0, 0}},      {kLayoutTableEnd, 0, {}},
      };
      return table;
    }
  };
  Tabled w;
  EXPECT_EQ(w.GetControlCount(), 5) << "four children and the size grip";
  cdxCSizeIconCtrl* grip = w.GetSizeGrip();
  ASSERT_NE(grip, nullptr);
  EXPECT_EQ(ControlId(grip), 59936);
  EXPECT_EQ(grip->geometry().bottomRight(), QPoint(299, 199));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  Picture(w, "dynamic-layout-size-grip");

  w.resize(340, 220);
  EXPECT_EQ(w.stretch->geometry(), QRect(10, 10, 140, 20));
  EXPECT_EQ(w.centred->geometry(), QRect(100, 50, 100, 24)) << "right edge 50 %";
  EXPECT_EQ(w.far->geometry(), QRect(250, 160, 80, 24)) << "id 0 took the rest";
  EXPECT_EQ(w.fixed->geometry(), QRect(50, 160, 80, 24));
  EXPECT_EQ(grip->geometry().bottomRight(), QPoint(339, 219)) << "the grip rides the corner";

  delete w.fixed;
  EXPECT_EQ(w.GetControlCount(), 4) << "a deleted child loses its rule";
  EXPECT_FALSE(w.HasControl(w.fixed));
}

TEST(DynamicWndPlacement, AHalfWrittenPlacementIsIgnoredAndTheWindowCentredAndGrown) {
  const std::string name = "ID=0x00000101";
  const std::string section = "WindowPositions\\" + name;
  Profile().WriteProfileInt(section, "Left", 5);
  Profile().WriteProfileInt(section, "Right", 105);
  Profile().WriteProfileInt(section, "Top", 5);
  Profile().WriteProfileInt(section, "Bottom", 105);
  Profile().WriteProfileInt(section, "(valid)", 0);

  LayoutWindow w(cdxCDynamicWnd::FreeBoth, 0, name);
  w.resize(405, 301);
  const QSize frame = w.frameGeometry().size();
  w.Init();
  // Grown by 10 % of the window: 40 x 30, 20 of it to the left, 15 up.
  EXPECT_EQ(w.size(), QSize(405 + frame.width() / 10, 301 + frame.height() / 10));
  const QRect screen = w.screen()->availableGeometry();
  const QRect centred((screen.width() - 405) / 2 + screen.x(), (screen.height() - 301) / 2 + screen.y(), 405, 301);
  const int growX = frame.width() / 10, growY = frame.height() / 10;
  EXPECT_EQ(w.geometry(), centred.adjusted(-growX / 2, -growY / 2, (growX + 1) / 2, (growY + 1) / 2));
  EXPECT_EQ(w.GetReferenceSize(), QSize(405, 301));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.stretch->width(), 100 + w.width() - 405) << "the controls follow the grown size once shown";
}

TEST(DynamicWndPlacement, AMaximisedWindowComesBackMaximisedWithItsNormalRectangle) {
  const std::string name = LayoutProfileNameForTemplate(130);
  const std::string section = "WindowPositions\\ID=0x00000082";
  {
    LayoutWindow w(cdxCDynamicWnd::FreeBoth, 0, name);
    w.Init();
    w.setGeometry(120, 90, 320, 220);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return w.isMaximized(); }));
    EXPECT_EQ(w.GetPlacementSection(), section);
  }  // saved on destruction
  EXPECT_EQ(Profile().GetProfileInt(section, "(valid)", 0), 1);
  EXPECT_EQ(Profile().GetProfileInt(section, "State", 0), 1);
  EXPECT_EQ(Profile().GetProfileInt(section, "Left", 0), 120);
  EXPECT_EQ(Profile().GetProfileInt(section, "Top", 0), 90);
  EXPECT_EQ(Profile().GetProfileInt(section, "Right", 0), 440);
  EXPECT_EQ(Profile().GetProfileInt(section, "Bottom", 0), 310);
  EXPECT_EQ(Profile().GetProfileInt(section, "Visibility", -1), 1);

  LayoutWindow again(cdxCDynamicWnd::FreeBoth, 0, name);
  again.Init();
  EXPECT_TRUE(again.isMaximized());
  EXPECT_EQ(again.normalGeometry(), QRect(120, 90, 320, 220));
  ASSERT_TRUE(WaitUntil([&] { return again.isVisible(); })) << "it was visible when saved";

  again.showNormal();
  ASSERT_TRUE(WaitUntil([&] { return again.geometry() == QRect(120, 90, 320, 220); }));
  EXPECT_EQ(again.far->geometry(), QRect(230, 180, 80, 24)) << "laid out for the restored size";
}

TEST(DynamicWndPlacement, NoProfileNameStoresNothingAndMovesNothing) {
  {
    LayoutWindow w(cdxCDynamicWnd::FreeBoth, 0, "");
    w.setGeometry(10, 20, 300, 200);
    w.Init();
    EXPECT_EQ(w.geometry(), QRect(10, 20, 300, 200)) << "neither restored nor centred";
    EXPECT_EQ(w.GetPlacementSection(), "");
    w.HandleDestroy();
    EXPECT_FALSE(w.IsWindow());
    EXPECT_TRUE(w.IsDisabled());
    EXPECT_EQ(w.GetControlCount(), 0);
    w.resize(400, 300);
    EXPECT_EQ(w.stretch->width(), 100) << "a torn-down layout moves nothing";
  }
  EXPECT_EQ(Profile().GetProfileString("WindowPositions\\", "(valid)", "none"), "none");
}
