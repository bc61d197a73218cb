// The owner-drawn, clock and image buttons on real widgets, offscreen. The
// themed look is drawn by the Qt theme provider behind a recorder that
// notes each background state; the classic look is checked pixel by pixel.
// Bitmap 9002 is 20 x 16: red (200, 40, 40) in a one-pixel frame of grey
// 192; icon 9003 is a green 24 x 24 square.
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QMouseEvent>
#include <QTest>
#include <QTimerEvent>
#include <filesystem>

#include "GraphicsHelpers.h"
#include "WidgetTestSupport.h"
#include "buttons/ImageToggleButton.h"
#include "buttons/QtThemeProvider.h"
#include "buttons/XButtonXP.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

using namespace travo;

namespace {

// The Qt provider, noting the states its backgrounds are drawn in.
class RecordingThemeProvider : public IThemeProvider {
 public:
  bool HasEntryPoint(std::string_view name) const override { return m_qt.HasEntryPoint(name); }
  HTHEME OpenThemeData(QWidget* window, const QString& classList) override {
    opened.push_back(classList);
    return m_qt.OpenThemeData(window, classList);
  }
  ThemeResult CloseThemeData(HTHEME theme) override { return m_qt.CloseThemeData(theme); }
  ThemeResult DrawThemeBackground(HTHEME theme, QPainter* painter, int part, int state, const QRect& rect,
                                  const QRect* clip) override {
    states.push_back(state);
    return m_qt.DrawThemeBackground(theme, painter, part, state, rect, clip);
  }
  ThemeResult DrawThemeText(HTHEME theme, QPainter* painter, int part, int state, const QString& text, unsigned flags,
                            unsigned flags2, const QRect& rect) override {
    return m_qt.DrawThemeText(theme, painter, part, state, text, flags, flags2, rect);
  }
  ThemeResult GetThemeBackgroundContentRect(HTHEME theme, QPainter* painter, int part, int state, const QRect& bounds,
                                            QRect* content) override {
    return m_qt.GetThemeBackgroundContentRect(theme, painter, part, state, bounds, content);
  }
  bool IsThemeActive() override { return m_qt.IsThemeActive(); }
  bool IsAppThemed() override { return m_qt.IsAppThemed(); }
  size_t OpenHandles() const { return m_qt.OpenHandleCount(); }

  std::vector<QString> opened;
  std::vector<int> states;

 private:
  QtThemeProvider m_qt;
};

class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CXThemeHelper::UserCount(), 0) << "a button of another test is still alive";
    SetThemeProvider(provider);
  }
  void TearDown() override { SetThemeProvider(nullptr); }

  // The state the last background was drawn in when `button` paints now.
  int DrawnState(QWidget& button) {
    provider->states.clear();
    button.grab();
    return provider->states.empty() ? 0 : provider->states.back();
  }

  std::shared_ptr<RecordingThemeProvider> provider = std::make_shared<RecordingThemeProvider>();
};

void SavePicture(QWidget& widget, const std::string& name) {
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  const std::string path = std::string(TRAVO_TEST_ARTIFACTS) + "/" + name + ".png";
  EXPECT_EQ(SaveBitmapFile(widget.grab().toImage(), path), 0) << path;
}

// A colour of the classic look, as an image pixel reads it.
QColor Classic(const QWidget& widget, QPalette::ColorRole role) {
  return QColor(widget.palette().color(QPalette::Active, role).rgb());
}

// The classic frame: light at the top-left corner when raised, dark when sunken.
bool LooksSunken(QWidget& button) {
  const QColor corner = button.grab().toImage().pixelColor(0, 0);
  EXPECT_TRUE(corner == Classic(button, QPalette::Dark) || corner == Classic(button, QPalette::Light))
      << corner.name().toStdString();
  return corner == Classic(button, QPalette::Dark);
}

void SendMouse(QWidget& widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(pos), QPointF(widget.mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

void DoubleClick(QWidget& widget, QPoint pos) {
  SendMouse(widget, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
  SendMouse(widget, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
  SendMouse(widget, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
  SendMouse(widget, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

// The bounding box of the pixels of one colour (or satisfying `match`).
QRect BoxOf(const QImage& image, const std::function<bool(QColor)>& match, QRect area = {}) {
  if (area.isNull()) area = image.rect();
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (match(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace

TEST_F(Buttons, ADefaultButtonAnswersTheDefaultBitAndDrawsDefaultedWhenFocused) {
  QDialog dialog;
  dialog.resize(240, 60);
  auto* ok = new CXButtonXP("OK", &dialog, kBsDefPushButton);
  ok->setGeometry(10, 10, 100, 30);
  auto* other = new CXButtonXP("Other", &dialog);
  other->setGeometry(120, 10, 100, 30);
  COddButton group("Group", nullptr, kBsGroupBox);

  EXPECT_TRUE(ok->IsDefault());
  EXPECT_EQ(ok->GetButtonStyle() & kBsTypeMask, kBsOwnerDraw);
  EXPECT_EQ(ok->GetDlgCode(), kDlgcWantAllKeys | kDlgcDefPushButton);
  EXPECT_EQ(other->GetDlgCode(), kDlgcWantAllKeys | kDlgcUndefPushButton);
  EXPECT_EQ(other->GetDlgCode(Qt::Key_Tab), kDlgcUndefPushButton) << "Tab moves the focus on";
  EXPECT_EQ(group.GetDlgCode(), kDlgcStatic);
  EXPECT_FALSE(group.CanBeDefault());

  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  ok->setFocus();
  ASSERT_TRUE(ok->hasFocus());
  EXPECT_TRUE(ok->DrawsThemed() || DrawnState(*ok) != 0);
  EXPECT_EQ(DrawnState(*ok), kStateDefaulted);
  EXPECT_EQ(DrawnState(*other), kStateNormal);
  EXPECT_EQ(provider->opened.front(), "Button");
  SavePicture(dialog, "xbutton-default-focused");

  // Focus on another push button makes it the dialog's default one.
  other->setFocus();
  EXPECT_EQ(other->GetDlgCode() & kDlgcDefPushButton, kDlgcDefPushButton);
  EXPECT_EQ(ok->GetDlgCode() & kDlgcUndefPushButton, kDlgcUndefPushButton);
  EXPECT_EQ(DrawnState(*other), kStateDefaulted);

  ok->SetButtonStyle(kBsDefPushButton);
  EXPECT_TRUE(ok->IsDefault());
  ok->SetButtonStyle(kBsPushButton);
  EXPECT_FALSE(ok->IsDefault());

  // A style change closes the theme data and opens it again at the next drawing.
  const size_t opened = provider->opened.size();
  QEvent styleChange(QEvent::StyleChange);
  QApplication::sendEvent(ok, &styleChange);
  ok->grab();
  EXPECT_EQ(provider->opened.size(), opened + 1);
  EXPECT_EQ(provider->OpenHandles(), 2u) << "one handle per button";
}

TEST_F(Buttons, SpacePushesAndClicksOnReleaseEnterClicksAtOnce) {
  QWidget window;
  window.resize(200, 60);
  auto* button = new CXButtonXP("Keys", &window);
  button->setGeometry(10, 10, 100, 30);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  window.show();
  button->setFocus();

  QTest::keyPress(button, Qt::Key_Space);
  EXPECT_TRUE(button->isDown());
  EXPECT_EQ(DrawnState(*button), kStatePressed);
  EXPECT_EQ(clicks, 0);
  QTest::keyPress(button, Qt::Key_Space, Qt::NoModifier);  // a second press while held
  QTest::keyRelease(button, Qt::Key_Space);
  EXPECT_FALSE(button->isDown());
  EXPECT_EQ(clicks, 1) << "the release clicks once";

  QTest::keyPress(button, Qt::Key_Return);
  EXPECT_EQ(clicks, 2) << "Enter clicks at once";
  EXPECT_TRUE(button->isDown()) << "and shows pushed while held";
  QTest::keyRelease(button, Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(button->isDown());

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 3) << "nothing of the keys is left over to click again";
  DoubleClick(*button, QPoint(10, 10));
  EXPECT_EQ(clicks, 5) << "a double click is two clicks";
  EXPECT_FALSE(button->isDown());
}

TEST_F(Buttons, InToggleModeAPressFlipsAndAReleaseOutsideKeepsTheState) {
  CXButtonXP button("Toggle");
  button.resize(100, 30);
  button.SetUseTheme(false);
  button.SetToggleMode(true);
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  const QPoint inside(10, 10);
  const QPoint outside(150, 10);

  EXPECT_FALSE(LooksSunken(button));
  QTest::mousePress(&button, Qt::LeftButton, {}, inside);
  EXPECT_TRUE(button.ToggleState()) << "flipped on the press";
  QTest::mouseRelease(&button, Qt::LeftButton, {}, inside);
  EXPECT_TRUE(button.ToggleState()) << "once";
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(LooksSunken(button));
  SavePicture(button, "xbutton-toggled");

  QTest::mousePress(&button, Qt::LeftButton, {}, inside);
  EXPECT_FALSE(button.ToggleState());
  EXPECT_FALSE(LooksSunken(button)) << "held inside: the new state";
  SendMouse(button, QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(LooksSunken(button)) << "held outside: the old state";
  // Released through QTest as it was pressed: the application's idea of the
  // held buttons must not keep the left one for the tests that follow.
  QTest::mouseRelease(&button, Qt::LeftButton, {}, outside);
  EXPECT_TRUE(button.ToggleState()) << "released outside: unchanged";
  EXPECT_EQ(clicks, 1) << "and no click";
  EXPECT_TRUE(LooksSunken(button));

  DoubleClick(button, inside);
  EXPECT_FALSE(button.ToggleState()) << "a double click flips once";
  EXPECT_EQ(clicks, 2);
}

TEST_F(Buttons, IconsAreCentredOrAboveTheCaption) {
  CXButtonXP button;
  button.resize(100, 40);
  button.SetUseTheme(false);
  QPixmap square(16, 16);
  const QColor blue(0, 120, 255);
  square.fill(blue);
  button.SetIconHandle(QIcon(square), kIconLeft);
  EXPECT_EQ(button.IconSize(), QSize(16, 16));
  const auto isBlue = [&](QColor c) { return c == blue; };
  EXPECT_EQ(BoxOf(button.grab().toImage(), isBlue), QRect(42, 12, 16, 16)) << "no caption: centred";

  button.setText("Caption");
  button.resize(100, 64);
  button.SetIconHandle(QIcon(square), kIconAbove);
  EXPECT_EQ(button.CaptionFormat(), kCaptionFormatIconAbove);
  const QImage image = button.grab().toImage();
  EXPECT_EQ(BoxOf(image, isBlue), QRect(42, 8, 16, 16)) << "8 pixels below the top";
  const QRect text = BoxOf(
      image, [](QColor c) { return c.lightness() < 110; }, QRect(3, 25, 94, 36));
  ASSERT_FALSE(text.isNull()) << "the caption is drawn";
  EXPECT_LE(text.bottom(), 56) << "at the bottom, 8 pixels up";
  EXPECT_GE(text.bottom(), 50);
  EXPECT_NEAR(text.center().x(), 50, 3) << "centred";
  SavePicture(button, "xbutton-icon-above");

  button.SetIcon(9003, kIconLeft);
  EXPECT_EQ(button.IconSize(), QSize(24, 24)) << "the icon's own size";
  button.SetIcon(9003, kIconRight, 16, 16);
  EXPECT_EQ(button.IconSize(), QSize(16, 16));
  EXPECT_EQ(button.IconAlignment(), kIconRight);
  SavePicture(button, "xbutton-icon-right");
  button.SetIcon(4711);
  EXPECT_TRUE(button.Icon().isNull()) << "no such icon: none";
}

// A bar sets its buttons' icons again at every device event, many times a
// second while an application is active. The same icon set again is the
// icon the button has: a new one each time (a new scaled pixmap, a new entry
// in the pixmap cache) grew an active program by megabytes in minutes.
TEST_F(Buttons, TheSameIconSetAgainAndAgainIsTheIconTheButtonHas) {
  CXButtonXP button;
  button.SetIcon(9003, kIconLeft, 16, 16);
  const qint64 icon = button.Icon().cacheKey();
  const qint64 pixmap = button.Icon().pixmap(QSize(16, 16)).cacheKey();
  for (int tick = 0; tick < 10000; ++tick) button.SetIcon(9003, kIconLeft, 16, 16);
  EXPECT_EQ(button.Icon().cacheKey(), icon);
  EXPECT_EQ(button.Icon().pixmap(QSize(16, 16)).cacheKey(), pixmap);
  // Another alignment keeps the icon too; another size or resource, or an
  // icon handed in, is a new one.
  button.SetIcon(9003, kIconRight, 16, 16);
  EXPECT_EQ(button.IconAlignment(), kIconRight);
  EXPECT_EQ(button.Icon().cacheKey(), icon);
  button.SetIcon(9003, kIconRight, 24, 24);
  EXPECT_EQ(button.IconSize(), QSize(24, 24));
  const qint64 larger = button.Icon().cacheKey();
  EXPECT_NE(larger, icon);
  button.SetIconHandle(QIcon(), kIconRight);
  EXPECT_TRUE(button.Icon().isNull());
  button.SetIcon(9003, kIconRight, 24, 24);
  EXPECT_FALSE(button.Icon().isNull()) << "set again after an icon was handed in";
}

TEST_F(Buttons, TheHotLookGoesWithinOneTimerPeriodAfterTheMouseLeft) {
  QWidget window;
  window.resize(200, 60);
  auto* button = new CXButtonXP("Hover", &window);
  button->setGeometry(10, 10, 100, 30);
  button->setFocusPolicy(Qt::NoFocus);  // no defaulted look in the way
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const QPoint inside(20, 15);
  SendMouse(*button, QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(button->IsHot());
  const int timer = button->HoverTimerId();
  ASSERT_NE(timer, 0) << "the check timer runs";
  EXPECT_EQ(DrawnState(*button), kStateHot);

  QCursor::setPos(button->mapToGlobal(inside));
  QTimerEvent stillThere(timer);
  QApplication::sendEvent(button, &stillThere);
  EXPECT_TRUE(button->IsHot());

  // The mouse leaves so fast that no move reaches the button.
  QCursor::setPos(button->mapToGlobal(QPoint(2000, 2000)));
  EXPECT_TRUE(button->IsHot()) << "until the timer looks";
  QTimerEvent tick(timer);
  QApplication::sendEvent(button, &tick);
  EXPECT_FALSE(button->IsHot());
  EXPECT_EQ(button->HoverTimerId(), 0) << "the timer stops";
  EXPECT_EQ(DrawnState(*button), kStateNormal);
}

TEST_F(Buttons, TheClockFillsFromTwelveOClockClockwise) {
  CXButtonXPClock clock;
  clock.resize(76, 76);
  clock.SetUseTheme(false);
  // The circle's centre is (39, 38); one probe in each quarter.
  const QPoint ne(46, 31), se(46, 45), sw(32, 45), nw(32, 31);
  const auto filled = [&](double percent, QColor colour) {
    clock.SetClock(percent);
    const QImage image = clock.grab().toImage();
    std::string quarters;
    for (QPoint p : {ne, se, sw, nw}) quarters += image.pixelColor(p) == colour ? '#' : '.';
    return quarters;
  };
  EXPECT_EQ(filled(25, QColor(138, 75, 75)), "#...") << "twelve to three o'clock";
  EXPECT_EQ(filled(50, QColor(177, 50, 50)), "##..") << "the right half";
  SavePicture(clock, "xbutton-clock-50");
  EXPECT_EQ(filled(75, QColor(215, 25, 25)), "###.");
  EXPECT_EQ(filled(100, QColor(22, 224, 89)), "####") << "green when done";
  const QImage done = clock.grab().toImage();
  for (int y = 19; y < 38; ++y) ASSERT_EQ(done.pixelColor(38, y), QColor(22, 224, 89)) << "no gap at twelve, y " << y;
  SavePicture(clock, "xbutton-clock-100");
  EXPECT_EQ(filled(0, QColor(100, 100, 100)), "####") << "at 0 the whole grey circle";
}

TEST_F(Buttons, ImageButtonShowsItsStateInItsFrameAndPicture) {
  CImageToggleButton button;
  button.resize(30, 24);
  button.SetImages(9002, 0, 0);
  const QColor red(200, 40, 40);
  const QColor face = Classic(button, QPalette::Button);
  const QColor light = Classic(button, QPalette::Light);

  QImage image = button.grab().toImage();
  EXPECT_FALSE(LooksSunken(button));
  EXPECT_EQ(image.pixelColor(10, 10), red) << "the picture, centred in the face";
  EXPECT_EQ(image.pixelColor(5, 4), face) << "grey 192 stands for the button face";
  SavePicture(button, "image-button-normal");

  button.setEnabled(false);
  image = button.grab().toImage();
  int wrong = 0;
  for (int y = 5; y < 19; ++y)
    for (int x = 6; x < 24; ++x) wrong += image.pixelColor(x, y) != (IsDitheredPixel(x - 5, y - 4) ? face : red);
  EXPECT_EQ(wrong, 0) << "disabled without its own image: the normal one dithered";
  SavePicture(button, "image-button-disabled");
  button.setEnabled(true);

  // Not in toggle mode: every press flips the state, the frame shows only
  // the press.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(button.m_toggleState);
  EXPECT_TRUE(LooksSunken(button));
  EXPECT_EQ(button.grab().toImage().pixelColor(6, 5), face) << "the picture moves one pixel on";
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(button.m_toggleState);
  EXPECT_FALSE(LooksSunken(button)) << "raised unless pressed";
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(button.m_toggleState);

  // In toggle mode the state shows: sunken, the face lightened.
  button.m_toggleMode = true;
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(button.m_toggleState);
  EXPECT_TRUE(LooksSunken(button));
  image = button.grab().toImage();
  EXPECT_EQ(image.pixelColor(6, 5), light) << "the picture's face colour turns light";
  EXPECT_EQ(image.pixelColor(11, 11), red);
  SavePicture(button, "image-button-toggled");
  DoubleClick(button, QPoint(5, 5));
  EXPECT_FALSE(button.m_toggleState) << "a double click flips once";
}
