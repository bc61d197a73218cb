// The splash window (fade, hold, click), the about box and its command, the
// wheel-keyboard diagnostics dialog on a fake keypad and its command, and
// the splash hook at start-up.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "AboutWindows.h"
#include "Clock.h"
#include "CommandIds.h"
#include "GlobalProtocol.h"
#include "KestrelonKeyboard.h"
#include "ParallelPort.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "ShellApp.h"
#include "ShellTestSupport.h"
#include "SplashWindows.h"
#include "WheelKeyboardDialog.h"
#include "sheets/DialogPropertyPages.h"
#include "sheets/PropertySheet.h"

namespace shelltest {
namespace {

// ---- Splash window.

struct SplashStep {
  uint32_t atMs;  // after the first tick
  int alpha;
  bool visible;
  bool timer;
};

TEST(AlphaSplashTest, FadesHoldsAndHidesOnTheClock) {
  struct Case {
    const char* name;
    uint64_t startMs;
    uint32_t fade, hold;
    std::vector<SplashStep> steps;
  };
  const Case cases[] = {
      {"fade and hold",
       1000,
       2000,
       5000,
       {{0, 0, true, true},
        {1000, 127, true, true},
        {1999, 254, true, true},
        {2000, 255, true, true},
        {6999, 255, true, true},
        {7000, 255, false, false}}},
      // The start tick is taken across the 32-bit wrap of the tick count.
      {"across the wrap",
       0xFFFFFF00ull,
       2000,
       5000,
       {{0, 0, true, true}, {1000, 127, true, true}, {2000, 255, true, true}, {7000, 255, false, false}}},
      {"no fade", 1000, 0, 5000, {{0, 255, true, true}, {4999, 255, true, true}, {5000, 255, false, false}}},
      {"no hold", 1000, 0, 0, {{0, 255, true, false}}},
      {"fade, no hold", 1000, 300, 0, {{0, 0, true, true}, {150, 127, true, true}, {300, 255, true, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    travo::FakeClock clock(c.startMs);
    travo::ScopedClock scopedClock(clock);
    CAlphaSplashDlg splash(nullptr, "3.4 (12)");
    splash.Start(c.fade, c.hold);
    splash.show();
    uint32_t at = 0;
    for (const SplashStep& step : c.steps) {
      clock.Advance(step.atMs - at);
      at = step.atMs;
      splash.OnTimerTick();
      EXPECT_EQ(splash.GetAlpha(), step.alpha) << "at " << step.atMs;
      EXPECT_NEAR(splash.windowOpacity(), step.alpha / 255.0, 0.01) << "at " << step.atMs;
      EXPECT_EQ(splash.isVisible(), step.visible) << "at " << step.atMs;
      EXPECT_EQ(splash.IsMarkedVisible(), step.visible) << "at " << step.atMs;
      EXPECT_EQ(splash.IsTimerRunning(), step.timer) << "at " << step.atMs;
    }
  }
}

TEST(AlphaSplashTest, LeftClickDuringTheFadeHidesItAndStopsTheTicks) {
  travo::FakeClock clock(5000);
  travo::ScopedClock scopedClock(clock);
  CAlphaSplashDlg splash(nullptr, "3.4 (12)");
  splash.Start(2000, 5000);
  splash.show();
  splash.OnTimerTick();
  clock.Advance(500);
  splash.OnTimerTick();
  QTest::mouseClick(&splash, Qt::RightButton, {}, QPoint(100, 100));
  EXPECT_TRUE(splash.isVisible());
  // A click on the version text reaches the window too.
  QTest::mouseClick(splash.VersionLabel(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(splash.isVisible());
  EXPECT_FALSE(splash.IsMarkedVisible());
  EXPECT_FALSE(splash.IsTimerRunning());
  EXPECT_FALSE(splash.IsFadeFinished());
}

TEST(AlphaSplashTest, GivesWayToADialogThatWaitsForTheUser) {
  travo::FakeClock clock(5000);
  travo::ScopedClock scopedClock(clock);
  CAlphaSplashDlg splash(nullptr, "3.4 (12)");
  splash.Start(0, 5000);
  splash.show();
  splash.OnTimerTick();
  ASSERT_TRUE(splash.isVisible());
  QDialog wizard;
  wizard.setModal(true);
  wizard.show();
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  clock.Advance(100);  // long before its hold is over
  splash.OnTimerTick();
  EXPECT_FALSE(splash.isVisible());
  EXPECT_FALSE(splash.IsTimerRunning());
}

TEST(AlphaSplashTest, ShowsThePictureWithTheVersionText) {
  CAlphaSplashDlg splash(nullptr, "3.4 (12)");
  const QPixmap picture = travo::SplashPicture();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(splash.size(), picture.size());
  EXPECT_EQ(splash.VersionLabel()->geometry(), QRect(50, 320, 290, 30));
  EXPECT_EQ(splash.VersionLabel()->text(), QStringLiteral("3.4 (12)"));
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  splash.Start(0, 0);
  splash.show();
  SaveScreenshot(splash, "splash");
}

// ---- About box.

// Runs `act` on the modal box once its loop runs.
void OnModalBox(const std::function<void(CAboutBoxSplash&)>& act) {
  QTimer::singleShot(0, [act] {
    auto* box = qobject_cast<CAboutBoxSplash*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    act(*box);
  });
}

TEST(AboutBoxTest, ClickClosesWithOkAndOnlyTheButtonChecksForUpdates) {
  struct Case {
    const char* name;
    std::function<void(CAboutBoxSplash&)> act;
    int result;
    int checks;
  };
  const Case cases[] = {
      {"click on the picture",
       [](CAboutBoxSplash& box) { QTest::mouseClick(box.PictureLabel(), Qt::LeftButton, {}, QPoint(200, 100)); },
       travo::IDOK, 0},
      {"click on the version text",
       [](CAboutBoxSplash& box) { QTest::mouseClick(box.VersionLabel(), Qt::LeftButton, {}, QPoint(3, 3)); },
       travo::IDOK, 0},
      {"Check for Updates", [](CAboutBoxSplash& box) { box.UpdatesButton()->click(); },
       CAboutBoxSplash::kResultCheckForUpdates, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int checks = 0;
    OnModalBox([&c](CAboutBoxSplash& box) {
      EXPECT_EQ(box.VersionLabel()->text(), QStringLiteral("1.2 (3)"));
      EXPECT_EQ(box.VersionLabel()->geometry(), QRect(50, 320, 290, 30));
      EXPECT_EQ(box.UpdatesButton()->geometry(), QRect(50, 355, 290, 30));
      EXPECT_EQ(box.UpdatesButton()->text(), QStringLiteral("Check for Updates"));
      EXPECT_EQ(box.PictureLabel()->objectName(), QStringLiteral("Splash"));
      c.act(box);
    });
    EXPECT_EQ(travo::RunAboutBox(
                  nullptr, [&checks] { ++checks; }, "1.2 (3)"),
              c.result);
    EXPECT_EQ(checks, c.checks);
  }
}

// ---- Wheel-keyboard diagnostics on a fake keypad.

struct FakeKeypadState {
  uint8_t status = 0;
  uint8_t mux = 0;
  int encoder = 0;
  int counter = 0;
  uint32_t flags = 0;
  uint8_t data = 0;
  bool strobe = false;
  std::vector<bool> strobeWrites;
};

class FakeProbe : public travo::IWheelKeyboardProbe {
 public:
  explicit FakeProbe(FakeKeypadState& state) : m_state(state) {}
  uint8_t ReadStatus() override { return m_state.status; }
  uint8_t GetMuxByte() override { return m_state.mux; }
  int GetEncoder() override { return m_state.encoder; }
  int GetCounter() override { return m_state.counter; }
  uint32_t GetStateFlags() override { return m_state.flags; }
  uint8_t GetData() override { return m_state.data; }
  bool GetStrobe() override { return m_state.strobe; }
  void SetStrobe(bool on) override {
    m_state.strobe = on;
    m_state.strobeWrites.push_back(on);
  }

 private:
  FakeKeypadState& m_state;
};

class WheelKeyboardDialogTest : public ::testing::Test {
 protected:
  WheelKeyboardDialogTest() : app(std::make_unique<CTrevanorApp>()) { app->InstallServices(); }
  ~WheelKeyboardDialogTest() override {
    dialog.reset();
    app.reset();
  }
  CKestrelonKeyboardDialog& Open(bool withKeyboard = true) {
    dialog = std::make_unique<CKestrelonKeyboardDialog>(
        *app, [this, withKeyboard] { return withKeyboard ? std::make_unique<FakeProbe>(keypad) : nullptr; });
    return *dialog;
  }
  int WarningCount() const {
    int count = 0;
    for (const travo::PromptRecord& r : prompts.Requests()) count += r.text == CKestrelonKeyboardDialog::kNoKeyboard;
    return count;
  }

  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app;
  FakeKeypadState keypad;
  std::unique_ptr<CKestrelonKeyboardDialog> dialog;
};

TEST_F(WheelKeyboardDialogTest, TickShowsTheKeypadAsItIsNow) {
  struct Case {
    uint8_t status, mux;
    int encoder, counter;
    uint8_t data;
    uint32_t flags;
    const char* statusText;
    const char* muxText;
    const char* info;
    int track;
  };
  const Case cases[] = {
      {0xA5, 0x1F, 2, 0x1F5, 0x03, 0x12, "10100101", "00011111",
       "Encoder: 2\r\nCount=1f5\r\nData=00000011\r\nEnter\r\nRight\r\n", 1},
      {0x00, 0x80, 0, 0, 0xFF, 0, "00000000", "10000000", "Encoder: 0\r\nCount=0\r\nData=11111111\r\n", 0},
      // Every flag in bit order; bits above LED2 are not listed.
      {0xFF, 0x01, 3, 99, 0x80, 0xFF, "11111111", "00000001",
       "Encoder: 3\r\nCount=63\r\nData=10000000\r\nKnob\r\nEnter\r\nEscape\r\nLeft\r\nRight\r\nLED1\r\nLED2\r\n", 99},
      // A count below zero shows its 32-bit pattern; the bar stays at 0.
      {0x01, 0x00, 1, -3, 0x00, 0x01, "00000001", "00000000",
       "Encoder: 1\r\nCount=fffffffd\r\nData=00000000\r\nKnob\r\n", 0},
  };
  Open();
  ASSERT_TRUE(dialog->HasKeyboard());
  EXPECT_TRUE(dialog->IsTimerRunning());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    keypad = FakeKeypadState{c.status, c.mux, c.encoder, c.counter, c.flags, c.data, false, {}};
    dialog->OnTimerTick();
    EXPECT_EQ(dialog->StatusEdit()->text().toStdString(), c.statusText);
    EXPECT_EQ(dialog->MuxEdit()->text().toStdString(), c.muxText);
    EXPECT_EQ(dialog->InfoText(), c.info);
    EXPECT_EQ(dialog->InfoEdit()->toPlainText(), QString::fromUtf8(c.info).replace("\r\n", "\n"));
    EXPECT_EQ(dialog->TrackBar()->value(), c.track);
  }
  EXPECT_EQ(WarningCount(), 0);
}

TEST_F(WheelKeyboardDialogTest, PowerOnStartsAtTheStrobeAndSetsAndClearsIt) {
  keypad.strobe = true;
  Open();
  EXPECT_TRUE(dialog->PowerBox()->isChecked());
  QTest::mouseClick(dialog->PowerBox(), Qt::LeftButton);
  QTest::mouseClick(dialog->PowerBox(), Qt::LeftButton);
  EXPECT_EQ(keypad.strobeWrites, (std::vector<bool>{false, true}));
  EXPECT_TRUE(keypad.strobe);
}

TEST_F(WheelKeyboardDialogTest, WithoutAKeypadWarnsOnceAndShowsNothing) {
  keypad.status = 0xA5;
  Open(false);
  EXPECT_FALSE(dialog->HasKeyboard());
  dialog->OnTimerTick();
  dialog->OnTimerTick();
  QTest::mouseClick(dialog->PowerBox(), Qt::LeftButton);
  EXPECT_EQ(WarningCount(), 1);
  EXPECT_EQ(prompts.Requests().size(), 1u);
  EXPECT_TRUE(dialog->StatusEdit()->text().isEmpty());
  EXPECT_TRUE(dialog->MuxEdit()->text().isEmpty());
  EXPECT_TRUE(dialog->InfoEdit()->toPlainText().isEmpty());
  EXPECT_EQ(dialog->TrackBar()->value(), 0);
  EXPECT_TRUE(keypad.strobeWrites.empty());
}

TEST_F(WheelKeyboardDialogTest, OptionsShowsTheOptionsSectionWithTheTickHeld) {
  Open();
  int runs = 0;
  dialog->SetSheetRunner([&](CPropertySheet& sheet) {
    ++runs;
    EXPECT_EQ(app->GetTickLock(), 1);
    EXPECT_EQ(sheet.GetPageCount(), 1);
    auto* page = qobject_cast<CDialogPropertyPage*>(sheet.GetPage(0));
    EXPECT_NE(page, nullptr);
    if (page) {
      EXPECT_EQ(page->GetPropertyList(), app->GetSettingSection("Options", false));
    }
    return CPropertySheet::kIdOk;
  });
  app->DeleteSettingSection("Options");
  dialog->OptionsButton()->click();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(app->GetTickLock(), 0);

  app->WriteSettingString("Options", "LPTPort", "378");
  dialog->OptionsButton()->click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(app->GetTickLock(), 0);
}

// ---- The hook and the commands in the shell.

class AboutWindowsShellTest : public ::testing::Test {
 protected:
  AboutWindowsShellTest() : app(std::make_unique<CTrevanorApp>()) {
    app->InstallServices();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
    shell->SetScreenWidthForTesting(1280);
    travo::InstallAboutWindows(*shell);
    shell->Hooks().checkForUpdates = [this](bool automatic) { updateChecks.push_back(automatic); };
  }
  ~AboutWindowsShellTest() override {
    shell.reset();
    app.reset();
    g_GlobalProtocol.Close();
  }

  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app;
  std::unique_ptr<travo::ShellApp> shell;
  std::vector<bool> updateChecks;
};

TEST_F(AboutWindowsShellTest, StartUpShowsTheSplashOwnedByTheFrameAndANewOneReplacesIt) {
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  CMainFrame* frame = shell->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  QList<CAlphaSplashDlg*> splashes = frame->findChildren<CAlphaSplashDlg*>();
  ASSERT_EQ(splashes.size(), 1);
  QPointer<CAlphaSplashDlg> first = splashes[0];
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->IsTimerRunning());
  EXPECT_EQ(first->GetAlpha(), 255);
  frame->ShowSplash(0, 3000);
  EXPECT_TRUE(first.isNull());
  splashes = frame->findChildren<CAlphaSplashDlg*>();
  ASSERT_EQ(splashes.size(), 1);
  QPointer<CAlphaSplashDlg> second = splashes[0];
  EXPECT_TRUE(second->isVisible());
  shell->ExitInstance();
  shell.reset();
  EXPECT_TRUE(second.isNull());
}

TEST_F(AboutWindowsShellTest, AboutCommandChecksForUpdatesOnlyFromItsButton) {
  ASSERT_TRUE(shell->Commands().Has(travo::cmd::kAppAbout));
  OnModalBox([](CAboutBoxSplash& box) { QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(20, 20)); });
  EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kAppAbout));
  EXPECT_TRUE(updateChecks.empty());
  OnModalBox([](CAboutBoxSplash& box) { box.UpdatesButton()->click(); });
  EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kAppAbout));
  EXPECT_EQ(updateChecks, std::vector<bool>{false});
}

TEST_F(AboutWindowsShellTest, DiagnosticsCommandUsesTheRunningKeypadOrStartsOne) {
  int made = 0;
  bool available = true;
  shell->SetKeyboardFactory([&](uint16_t port, travo::IKeypadSink& sink) {
    ++made;
    return std::make_unique<CKestrelonKeyboard>(port, std::make_unique<travo::FakeParallelPort>(available), sink,
                                                false);
  });
  auto runAndClose = [this](bool expectKeyboard) {
    QTimer::singleShot(0, [expectKeyboard] {
      auto* dialog = qobject_cast<CKestrelonKeyboardDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->HasKeyboard(), expectKeyboard);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Wheel Keyboard Diagnostics"));
      dialog->reject();
    });
    EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kWheelKeyboardDiagnostics));
  };
  // Started now, then the running one again: it is not replaced.
  runAndClose(true);
  CKestrelonKeyboard* running = shell->GetWheelKeyboard();
  ASSERT_NE(running, nullptr);
  runAndClose(true);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(shell->GetWheelKeyboard(), running);
  EXPECT_TRUE(prompts.Requests().empty());
}

TEST_F(AboutWindowsShellTest, DiagnosticsCommandWithoutAPortSaysSoAndOpensEmpty) {
  shell->SetKeyboardFactory([](uint16_t port, travo::IKeypadSink& sink) {
    return std::make_unique<CKestrelonKeyboard>(port, std::make_unique<travo::FakeParallelPort>(false), sink, false);
  });
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CKestrelonKeyboardDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->HasKeyboard());
    dialog->reject();
  });
  EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kWheelKeyboardDiagnostics));
  std::vector<std::string> texts;
  for (const travo::PromptRecord& r : prompts.Requests()) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Could not activate wheel keyboard driver.",
                                             CKestrelonKeyboardDialog::kNoKeyboard}));
}

}  // namespace
}  // namespace shelltest
