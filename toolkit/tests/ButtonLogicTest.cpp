// The visual-styles layers over a scripted provider, and the rules of the
// owner-drawn buttons, without widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "buttons/ButtonLogic.h"
#include "buttons/VisualStyles.h"

using namespace travo;

namespace {

// A provider that lacks the entry points it is told to lack and counts the
// calls that reach it.
class ScriptedProvider : public IThemeProvider {
 public:
  explicit ScriptedProvider(std::set<std::string> missing = {}) : m_missing(std::move(missing)) {}

  bool HasEntryPoint(std::string_view name) const override {
    ++lookups[std::string(name)];
    return !m_missing.count(std::string(name));
  }
  HTHEME OpenThemeData(QWidget*, const QString& classList) override {
    ++calls["OpenThemeData"];
    lastClass = classList;
    return &m_handle;
  }
  ThemeResult CloseThemeData(HTHEME) override {
    ++calls["CloseThemeData"];
    return kThemeOk;
  }
  ThemeResult DrawThemeBackground(HTHEME, QPainter*, int, int state, const QRect&, const QRect*) override {
    ++calls["DrawThemeBackground"];
    lastState = state;
    return kThemeOk;
  }
  ThemeResult DrawThemeText(HTHEME, QPainter*, int, int, const QString& text, unsigned, unsigned,
                            const QRect&) override {
    ++calls["DrawThemeText"];
    lastText = text;
    return textResult;
  }
  ThemeResult GetThemeBackgroundContentRect(HTHEME, QPainter*, int, int, const QRect& bounds, QRect* content) override {
    ++calls["GetThemeBackgroundContentRect"];
    *content = bounds.adjusted(2, 2, -2, -2);
    return kThemeOk;
  }
  bool IsThemeActive() override {
    ++calls["IsThemeActive"];
    return true;
  }
  bool IsAppThemed() override {
    ++calls["IsAppThemed"];
    return true;
  }

  mutable std::map<std::string, int> lookups;
  std::map<std::string, int> calls;
  QString lastClass;
  QString lastText;
  int lastState = 0;
  ThemeResult textResult = kThemeOk;

 private:
  std::set<std::string> m_missing;
  int m_handle = 0;
};

// Installs a provider for one test and takes it away again.
class ProviderScope {
 public:
  explicit ProviderScope(std::shared_ptr<IThemeProvider> provider) { SetThemeProvider(std::move(provider)); }
  ~ProviderScope() { SetThemeProvider(nullptr); }
};

}  // namespace

TEST(VisualStyles, WithoutAProviderEveryOperationFallsBack) {
  ProviderScope none(nullptr);
  CVisualStylesLoader loader;
  CXThemeHelper helper;
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_FALSE(CXThemeHelper::IsLoaded());

  EXPECT_FALSE(loader.IsAppThemed());
  EXPECT_FALSE(loader.IsThemeActive());
  EXPECT_EQ(loader.OpenThemeData(nullptr, "Button"), nullptr);
  int fake = 0;
  EXPECT_EQ(loader.CloseThemeData(&fake), static_cast<ThemeResult>(0x80004005u));
  EXPECT_EQ(loader.DrawThemeBackground(&fake, nullptr, 1, 1, QRect(0, 0, 10, 10), nullptr), kThemeFail);
  QRect content;
  EXPECT_EQ(loader.GetThemeBackgroundContentRect(&fake, nullptr, 9, 1, QRect(0, 0, 10, 10), &content), kThemeFail);

  EXPECT_FALSE(helper.IsAppThemed());
  EXPECT_EQ(helper.OpenThemeData(nullptr, "Button"), nullptr);
  EXPECT_FALSE(helper.CloseThemeData(&fake));
  EXPECT_FALSE(helper.DrawThemeBackground(&fake, nullptr, 1, 1, QRect(0, 0, 10, 10)));
  EXPECT_FALSE(helper.DrawThemeText(&fake, nullptr, 1, 1, "OK", 0, 0, QRect(0, 0, 10, 10)));
}

TEST(VisualStyles, AProviderLackingOneOfTheSevenLeavesTheHelperUnloaded) {
  for (std::string_view lacking : kThemeEntryPoints) {
    SCOPED_TRACE(std::string(lacking));
    auto provider = std::make_shared<ScriptedProvider>(std::set<std::string>{std::string(lacking)});
    ProviderScope scope(provider);
    CXThemeHelper helper;
    EXPECT_FALSE(CXThemeHelper::IsLoaded());
    EXPECT_FALSE(helper.IsAppThemed());
    EXPECT_EQ(helper.OpenThemeData(nullptr, "Button"), nullptr);
    int fake = 0;
    EXPECT_FALSE(helper.DrawThemeBackground(&fake, nullptr, 1, 1, QRect(0, 0, 10, 10)));
    EXPECT_EQ(provider->calls.size(), 0u) << "an unloaded helper calls nothing";
    EXPECT_EQ(provider.use_count(), 2) << "the helper let go of the provider (the scope's copy stays)";

    // The loader still offers every entry point the provider has.
    CVisualStylesLoader loader;
    EXPECT_TRUE(loader.IsLoaded());
    EXPECT_EQ(loader.OpenThemeData(nullptr, "Button") != nullptr, lacking != "OpenThemeData");
    EXPECT_EQ(loader.IsAppThemed(), lacking != "IsAppThemed");
    EXPECT_EQ(loader.IsThemeActive(), lacking != "IsThemeActive");
    EXPECT_EQ(loader.CloseThemeData(&fake), lacking == "CloseThemeData" ? kThemeFail : kThemeOk);
    EXPECT_EQ(loader.DrawThemeBackground(&fake, nullptr, 1, 1, QRect(), nullptr),
              lacking == "DrawThemeBackground" ? kThemeFail : kThemeOk);
    QRect content;
    EXPECT_EQ(loader.GetThemeBackgroundContentRect(&fake, nullptr, 9, 1, QRect(0, 0, 10, 10), &content),
              lacking == "GetThemeBackgroundContentRect" ? kThemeFail : kThemeOk);
  }
}

TEST(VisualStyles, TheLoaderLooksEachEntryPointUpOnce) {
  auto provider = std::make_shared<ScriptedProvider>(std::set<std::string>{"IsThemeActive"});
  ProviderScope scope(provider);
  CVisualStylesLoader loader;
  EXPECT_TRUE(provider->lookups.empty()) << "nothing is looked up before its first use";
  for (int i = 0; i < 3; ++i) {
    loader.IsAppThemed();
    loader.IsThemeActive();
  }
  EXPECT_EQ(provider->lookups["IsAppThemed"], 1);
  EXPECT_EQ(provider->lookups["IsThemeActive"], 1) << "a missing entry point is remembered as missing";
  EXPECT_EQ(provider->calls["IsAppThemed"], 3);
  EXPECT_EQ(provider->calls.count("IsThemeActive"), 0u);
}

TEST(VisualStyles, TheHelperForwardsOnlyWithAHandle) {
  auto provider = std::make_shared<ScriptedProvider>();
  ProviderScope scope(provider);
  CXThemeHelper helper;
  ASSERT_TRUE(CXThemeHelper::IsLoaded());
  EXPECT_FALSE(helper.CloseThemeData(nullptr));
  EXPECT_FALSE(helper.DrawThemeBackground(nullptr, nullptr, 1, 1, QRect()));
  EXPECT_FALSE(helper.DrawThemeText(nullptr, nullptr, 1, 1, "x", 0, 0, QRect()));
  EXPECT_TRUE(provider->calls.empty()) << "a null handle never reaches the provider";

  HTHEME theme = helper.OpenThemeData(nullptr, "Toolbar");
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(provider->lastClass, "Toolbar");
  EXPECT_TRUE(helper.IsAppThemed());
  EXPECT_TRUE(helper.DrawThemeBackground(theme, nullptr, 1, 5, QRect()));
  EXPECT_EQ(provider->lastState, 5);
  EXPECT_TRUE(helper.DrawThemeText(theme, nullptr, 1, 1, QString::fromUtf8("Grüße"), 0, 0, QRect()));
  EXPECT_EQ(provider->lastText, QString::fromUtf8("Grüße"));
  provider->textResult = kThemeFail;
  EXPECT_FALSE(helper.DrawThemeText(theme, nullptr, 1, 1, "x", 0, 0, QRect())) << "a failure code is false";
  EXPECT_TRUE(helper.CloseThemeData(theme));
}

TEST(VisualStyles, TheHelperLoadsForItsFirstUserAndUnloadsAfterTheLast) {
  auto first = std::make_shared<ScriptedProvider>();
  auto second = std::make_shared<ScriptedProvider>();
  SetThemeProvider(first);
  {
    auto a = std::make_unique<CXThemeHelper>();
    EXPECT_EQ(CXThemeHelper::UserCount(), 1);
    SetThemeProvider(second);
    auto b = std::make_unique<CXThemeHelper>();
    EXPECT_EQ(CXThemeHelper::UserCount(), 2);
    b->IsAppThemed();
    EXPECT_EQ(first->calls["IsAppThemed"], 1) << "loaded once, by the first user";
    EXPECT_EQ(second->calls.count("IsAppThemed"), 0u);
    a.reset();
    EXPECT_TRUE(CXThemeHelper::IsLoaded()) << "one user is left";
    b.reset();
    EXPECT_FALSE(CXThemeHelper::IsLoaded());
    EXPECT_EQ(first.use_count(), 1) << "the last user let go of the provider";
  }
  CXThemeHelper c;
  c.IsAppThemed();
  EXPECT_EQ(second->calls["IsAppThemed"], 1) << "the next first user loads the provider installed now";
  SetThemeProvider(nullptr);
}

TEST(OddButton, DialogCodesFollowTheTypeItWasCreatedWith) {
  struct Case {
    unsigned style;
    unsigned initialType;
    bool canBeDefault;
    bool isDefault;
    unsigned code;  // with the default answer kDlgcWantAllKeys
  };
  const Case cases[] = {
      {kBsPushButton, kBsPushButton, true, false, kDlgcWantAllKeys | kDlgcUndefPushButton},
      {kBsDefPushButton | kBsLeft, kBsPushButton, true, true, kDlgcWantAllKeys | kDlgcDefPushButton},
      {kBsCheckBox, kBsCheckBox, false, false, kDlgcWantAllKeys},
      {kBsRadioButton, kBsRadioButton, false, false, kDlgcWantAllKeys | kDlgcRadioButton},
      {kBsAutoRadioButton, kBsAutoRadioButton, false, false, kDlgcWantAllKeys | kDlgcRadioButton},
      {kBsGroupBox, kBsGroupBox, false, false, kDlgcStatic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const OddButtonType type = OddButtonTypeFromStyle(c.style);
    EXPECT_EQ(type.initialType, c.initialType);
    EXPECT_EQ(type.canBeDefault, c.canBeDefault);
    EXPECT_EQ(type.isDefault, c.isDefault);
    EXPECT_EQ(OddButtonDlgCode(kDlgcWantAllKeys, type.initialType, type.canBeDefault, type.isDefault), c.code);
  }
  // A push button made the default one later answers the default bit; Tab
  // (default answer 0) keeps only the button bits.
  EXPECT_EQ(OddButtonDlgCode(0, kBsPushButton, true, true), kDlgcDefPushButton);
  EXPECT_EQ(OddButtonDlgCode(0, kBsGroupBox, false, true), kDlgcStatic | kDlgcDefPushButton);
}

TEST(ButtonPress, SpacePushesAndItsReleaseLeavesTheClickToTheStandardButton) {
  ButtonPressLogic press;
  EXPECT_EQ(press.OnChar(ButtonKey::Space), (ButtonReaction{false, 1, false, true}));
  EXPECT_TRUE(press.pressedByKey);
  EXPECT_EQ(press.OnKeyUp(ButtonKey::Space), (ButtonReaction{false, -1, false, true}));
  EXPECT_FALSE(press.pressedByKey) << "nothing is left for a later mouse release";
  press.OnLButtonDown();
  EXPECT_EQ(press.OnLButtonUp(true), (ButtonReaction{false, -1, false, true})) << "the standard button clicks";
}

TEST(ButtonPress, EnterClicksAtOnceAndComesUpOnRelease) {
  ButtonPressLogic press;
  EXPECT_EQ(press.OnChar(ButtonKey::Enter), (ButtonReaction{false, 1, true, false}));
  EXPECT_EQ(press.OnKeyUp(ButtonKey::Enter), (ButtonReaction{false, 0, false, false}));
  EXPECT_EQ(press.OnLButtonUp(true).click, false) << "the Enter was clicked already";

  press.toggleMode = true;
  EXPECT_EQ(press.OnChar(ButtonKey::Enter), (ButtonReaction{true, -1, true, false}));
  EXPECT_TRUE(press.toggleState);
  EXPECT_EQ(press.OnChar(ButtonKey::Space), (ButtonReaction{true, -1, false, true}));
  EXPECT_FALSE(press.toggleState) << "Space flips as well and clicks through the standard button";
  EXPECT_EQ(press.OnChar(ButtonKey::Other), ButtonReaction{});
}

TEST(ButtonPress, InToggleModeAPressFlipsAndAReleaseOutsideFlipsBack) {
  ButtonPressLogic press;
  press.toggleMode = true;
  press.OnLButtonDown();
  EXPECT_TRUE(press.toggleState) << "flipped on the press";
  EXPECT_TRUE(press.ShowsPressed(false, true));
  press.OnLButtonUp(true);
  EXPECT_TRUE(press.toggleState) << "a press and release inside flip once";
  EXPECT_TRUE(press.ShowsPressed(false, true));

  press.OnLButtonDown();
  EXPECT_FALSE(press.toggleState);
  EXPECT_TRUE(press.ShowsPressed(false, false)) << "held outside, the old state shows";
  EXPECT_FALSE(press.ShowsPressed(true, true)) << "held inside, the new one";
  EXPECT_TRUE(press.OnLButtonUp(false).invalidate);
  EXPECT_TRUE(press.toggleState) << "released outside: unchanged";
  EXPECT_TRUE(press.ShowsPressed(false, false));
  press.toggleState = false;
  EXPECT_FALSE(press.ShowsPressed(true, true)) << "toggle mode ignores the pushed state";
}

TEST(ButtonPress, TheSecondClickOfADoubleClickPushesAndClicksOnRelease) {
  ButtonPressLogic press;
  EXPECT_EQ(press.OnLButtonDblClk(), (ButtonReaction{false, 1, false, false}));
  EXPECT_EQ(press.OnLButtonUp(true), (ButtonReaction{false, 0, true, true}));
  press.OnLButtonDblClk();
  EXPECT_EQ(press.OnLButtonUp(false), (ButtonReaction{false, 0, false, true})) << "dragged off: no click";

  press.toggleMode = true;
  press.OnLButtonDown();
  press.OnLButtonUp(true);
  EXPECT_EQ(press.OnLButtonDblClk(), (ButtonReaction{false, -1, false, false}));
  press.OnLButtonUp(true);
  EXPECT_TRUE(press.toggleState) << "a double click flips once";
  EXPECT_TRUE(press.ShowsPressed(false, true));
}

TEST(ButtonHover, TheHighlightGoesAtTheFirstTimerTickAfterTheCursorLeft) {
  HoverLogic hover;
  auto r = hover.OnMouseMove(true);
  EXPECT_TRUE(hover.hot);
  EXPECT_TRUE(r.startTimer && r.invalidate);
  r = hover.OnMouseMove(true);
  EXPECT_FALSE(r.startTimer || r.invalidate) << "no change, nothing to do";
  r = hover.OnTimer(true);
  EXPECT_TRUE(hover.hot);
  EXPECT_FALSE(r.stopTimer || r.invalidate) << "still over the button";
  r = hover.OnTimer(false);
  EXPECT_FALSE(hover.hot);
  EXPECT_TRUE(r.stopTimer && r.invalidate);
  EXPECT_FALSE(hover.timerRunning);

  // Moving out with a last move event: cold at once, the timer stops next.
  hover.OnMouseMove(true);
  r = hover.OnMouseMove(false);
  EXPECT_FALSE(hover.hot);
  EXPECT_TRUE(r.invalidate);
  r = hover.OnTimer(false);
  EXPECT_TRUE(r.stopTimer);
  EXPECT_FALSE(r.invalidate);
  EXPECT_EQ(HoverLogic::kPeriodMs, 500);
}

TEST(ButtonTheme, StateOfTheBackground) {
  EXPECT_EQ(ThemedButtonState(false, false, false), kStateNormal);
  EXPECT_EQ(ThemedButtonState(false, true, false), kStateDefaulted);
  EXPECT_EQ(ThemedButtonState(false, true, true), kStateHot);
  EXPECT_EQ(ThemedButtonState(false, false, true), kStateHot);
  EXPECT_EQ(ThemedButtonState(true, true, true), kStatePressed);
}

TEST(ButtonFace, IconAndCaptionPlacement) {
  const auto measure = [](const LayoutRect&, unsigned) { return LayoutSize{40, 14}; };
  ButtonFaceInput in;
  in.item = {0, 0, 100, 40};
  in.hasIcon = true;
  in.icon = {16, 16};

  // No caption: centred both ways.
  ButtonFaceLayout out = LayoutButtonFace(in, measure);
  EXPECT_EQ(out.icon, (LayoutPoint{42, 12}));
  EXPECT_EQ(out.textFormat, kCaptionFormatDefault) << "beside an icon the caption is not centred";

  in.hasCaption = true;
  out = LayoutButtonFace(in, measure);
  EXPECT_EQ(out.icon, (LayoutPoint{8, 12})) << "left: half an icon in";
  EXPECT_EQ(out.caption, (LayoutRect{32, 13, 92, 27})) << "from two icons in, centred on its height";

  in.alignment = kIconRight;
  out = LayoutButtonFace(in, measure);
  EXPECT_EQ(out.icon, (LayoutPoint{76, 12}));
  EXPECT_EQ(out.caption, (LayoutRect{8, 13, 76, 27}));

  in.pressedClassic = true;
  out = LayoutButtonFace(in, measure);
  EXPECT_EQ(out.icon, (LayoutPoint{77, 13}));
  EXPECT_EQ(out.caption, (LayoutRect{9, 14, 77, 28}));
  in.pressedClassic = false;

  in.alignment = kIconAbove;
  in.captionFormat = kCaptionFormatIconAbove;
  in.item = {0, 0, 100, 64};
  bool measured = false;
  out = LayoutButtonFace(in, [&](const LayoutRect&, unsigned) {
    measured = true;
    return LayoutSize{40, 14};
  });
  EXPECT_EQ(out.icon, (LayoutPoint{42, 8})) << "8 pixels below the top";
  EXPECT_EQ(out.caption, (LayoutRect{0, -8, 100, 56})) << "moved up by 8 and drawn at its bottom";
  EXPECT_FALSE(measured);
  EXPECT_EQ(out.textFormat, kCaptionFormatIconAbove);

  ButtonFaceInput plain;
  plain.item = {0, 0, 80, 24};
  plain.hasCaption = true;
  out = LayoutButtonFace(plain, measure);
  EXPECT_EQ(out.caption, plain.item);
  EXPECT_EQ(out.textFormat, kCaptionFormatDefault | kDtCenter) << "without an icon the caption is centred";
}

TEST(ClockButton, SectorColour) {
  struct Case {
    double percent;
    Rgb colour;
  };
  const Case cases[] = {
      {0, {100, 100, 100}}, {50, {177, 50, 50}},   {99, {252, 1, 1}},     {99.9, {252, 1, 1}},    {100, {22, 224, 89}},
      {250, {22, 224, 89}}, {25.5, {138, 75, 75}}, {-10, {85, 110, 110}}, {NAN, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    const Rgb got = ClockSectorColour(c.percent);
    EXPECT_EQ(got, c.colour) << int(got.r) << "," << int(got.g) << "," << int(got.b);
  }
}

TEST(ClockButton, SectorRunsClockwiseFromTwelve) {
  const LayoutRect item{0, 0, 76, 76};
  ClockSector s = ComputeClockSector(item, 25);
  ASSERT_TRUE(s.visible);
  EXPECT_EQ(s.box, (LayoutRect{19, 18, 59, 58})) << "18 pixels in, one to the right";
  EXPECT_EQ(s.start, (LayoutPoint{59, 38})) << "three o'clock";
  EXPECT_EQ(s.end, (LayoutPoint{39, 0}));
  EXPECT_NEAR(s.startDegrees, 0, 1e-9);
  EXPECT_NEAR(s.spanDegrees, 90, 1e-9);

  s = ComputeClockSector(item, 50);
  EXPECT_EQ(s.start, (LayoutPoint{39, 58}));
  EXPECT_NEAR(s.spanDegrees, 180, 1e-9) << "the right half";
  s = ComputeClockSector(item, 75);
  EXPECT_NEAR(s.spanDegrees, 270, 1e-9);
  // The cosine at 100 % is a hair below 0; truncating that would put the
  // start one pixel left of twelve o'clock and leave a gap in the circle.
  EXPECT_EQ(ComputeClockSector(item, 100).start, (LayoutPoint{39, 18}));
  EXPECT_NEAR(ComputeClockSector(item, 100).spanDegrees, 360, 1e-9) << "full";
  EXPECT_EQ(ComputeClockSector(item, 99.9).start, (LayoutPoint{38, 18})) << "other points are truncated";
  EXPECT_NEAR(ComputeClockSector(item, 0).spanDegrees, 360, 1e-9) << "start and end coincide: the whole circle";
  EXPECT_FALSE(ComputeClockSector({0, 0, 30, 30}, 50).visible) << "no room inside the margins";
}

TEST(ImageButton, PicturePlacement) {
  ImageButtonInput in;
  in.item = {30, 24};
  in.bitmap = {20, 16};
  ImageButtonLayout out = LayoutImageButton(in);
  EXPECT_EQ(out.face, (LayoutRect{2, 2, 28, 22}));
  EXPECT_EQ(out.target, (LayoutRect{5, 4, 25, 20})) << "centred in the face";
  EXPECT_EQ(out.source, (LayoutPoint{0, 0}));
  EXPECT_FALSE(out.highlightFill);

  in.style = kBsLeft | kBsTop;
  EXPECT_EQ(LayoutImageButton(in).target, (LayoutRect{3, 3, 23, 19}));
  in.style = kBsRight | kBsBottom;
  EXPECT_EQ(LayoutImageButton(in).target, (LayoutRect{7, 5, 27, 21}));
  in.sunken = true;
  EXPECT_EQ(LayoutImageButton(in).target, (LayoutRect{8, 6, 28, 22})) << "pressed: one border further";

  // Wider than the face: starts at the left and is cut.
  in = {};
  in.item = {30, 24};
  in.bitmap = {40, 16};
  out = LayoutImageButton(in);
  EXPECT_EQ(out.target, (LayoutRect{3, 4, 29, 20}));
  EXPECT_EQ(out.source, (LayoutPoint{7, 0})) << "centred: cut by half the difference";
  in.style = kBsRight;
  EXPECT_EQ(LayoutImageButton(in).source, (LayoutPoint{14, 0}));
  in.style = kBsLeft;
  EXPECT_EQ(LayoutImageButton(in).source, (LayoutPoint{0, 0}));

  in = {};
  in.item = {30, 24};
  in.bitmap = {20, 16};
  in.stretch = true;
  out = LayoutImageButton(in);
  EXPECT_TRUE(out.stretched);
  EXPECT_EQ(out.target, (LayoutRect{3, 3, 29, 23}));

  in.stretch = false;
  in.sunken = in.toggledInToggleMode = true;
  out = LayoutImageButton(in);
  EXPECT_TRUE(out.highlightFill);
  EXPECT_EQ(out.highlight, (LayoutRect{3, 3, 28, 22})) << "the face less the press offset";

  EXPECT_TRUE(IsDitheredPixel(0, 0));
  EXPECT_FALSE(IsDitheredPixel(1, 0));
  EXPECT_TRUE(IsDitheredPixel(1, 1));
}
