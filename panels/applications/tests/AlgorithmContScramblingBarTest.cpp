// The continuous-scrambling bar offscreen, on the application with a
// five-channel controller whose driver records the modes and uploads. A
// picture of the bar stays in build/test-artifacts for a reviewer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmContScrambling.h"
#include "AlgorithmContScramblingBar.h"
#include "ApplicationBars.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "PanelBars.h"
#include "QtText.h"
#include "SettingBinding.h"
#include "SettingDeclarations.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"

namespace travo::test {
namespace {

class FiveChannelDriver : public ScriptedControllerDriver {
 public:
  int Lock() override { return 1; }
  int GetChannelCount() override { return 5; }
  int WriteChannelBlock(const float*, int, int) override {
    ++uploads;
    return 0;
  }
  int SetScramblingMode(int mode) override {
    modes.push_back(mode);
    return 0;
  }
  std::vector<int> modes;
  int uploads = 0;
};

class FiveChannelController : public CDevicePolControllerGeneric {
 public:
  FiveChannelController() {
    auto owned = std::make_unique<FiveChannelDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  int StopScrambling() override { return driver->SetScramblingMode(0); }
  int ShowBar(int, int) override { return 0; }
  FiveChannelDriver* driver;
};

class ContScramblingBarTest : public InstrumentTest {
 protected:
  void SetUp() override {
    ConnectDevices(devices);
    devices.AddDevice(controller);
    devices.AddDevice(app.get());
    devices.offers = {controller};
    ASSERT_EQ(app->Activate(), 0);
    holder.resize(600, 200);
    bar = new CAlgorithmContScramblingBar();
    bar->SetDevice(app.get());
    bar->CreateInBar(&holder);
    holder.show();
    bar->RefreshFromDevice();
  }
  void TearDown() override {
    delete bar;
    app.reset();
    devices.SetRemoveHook({});
    devices.RemoveDevice(controller);
    delete controller;
  }
  bool Enabled(unsigned id) { return FindControl(bar, static_cast<int>(id))->isEnabled(); }
  void Choose(CFormatCombo* list, int index, unsigned id) {
    list->Pick(index);
    bar->OnCommand(id, CCmdTarget::kSelChange);
  }
  std::string Status() { return FromQString(bar->m_pStatus->toPlainText()); }
  // The application's value of a bound setting; a script's change of it
  // ("Set Scanrate" over the command road; the unit has no property).
  double Held(const bar::Binding& binding) {
    return binding.setting == &setting::kScanrate ? app->GetScanRate() : app->GetSpeedUnit();
  }
  void Script(const bar::Binding& binding, double value) {
    std::string reply;
    if (binding.setting == &setting::kScanrate) {
      ASSERT_EQ(app->ExecuteCommand(StrFormat("Set Scanrate,%g", value), nullptr, 0, reply), 0);
    } else {
      app->SetSpeedUnit(static_cast<int>(value));
    }
    bar->UpdateFromDevice(0, 4, 0);
  }

  OfferingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  FiveChannelController* controller = new FiveChannelController;
  std::unique_ptr<CAlgorithmContScrambling> app = std::make_unique<CAlgorithmContScrambling>();
  QWidget holder;
  CAlgorithmContScramblingBar* bar = nullptr;
};

TEST_F(ContScramblingBarTest, ListsHoldTheRatesAndUnitsAndFollowTheApplication) {
  CFormatCombo* rates = bar->m_pScanRate;
  ASSERT_EQ(rates->count(), 1000);
  EXPECT_EQ(FromQString(rates->itemText(0)), "1");
  EXPECT_EQ(FromQString(rates->itemText(999)), "1000");
  ASSERT_EQ(bar->m_pSpeedUnit->count(), 4);
  EXPECT_EQ(FromQString(bar->m_pSpeedUnit->itemText(3)), "rad/ms");

  app->SetScanRate(2.6);
  app->SetSpeedUnit(2);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(FromQString(rates->currentText()), "3");
  EXPECT_EQ(FromQString(bar->m_pSpeedUnit->currentText()), "rad/s");
  // Refresh again: the lists are rebuilt, not grown.
  bar->RefreshFromDevice();
  EXPECT_EQ(rates->count(), 1000);
}

TEST_F(ContScramblingBarTest, StartAndStopAreNeverBothEnabled) {
  EXPECT_TRUE(Enabled(CAlgorithmContScramblingBar::kIdStart));
  EXPECT_FALSE(Enabled(CAlgorithmContScramblingBar::kIdStop));
  EXPECT_EQ(Status(), "State\t: off\nEst. SOP-Speed (Max)\t: n/a");

  Choose(bar->m_pScanRate, 9, CAlgorithmContScramblingBar::kIdScanRate);  // "10": only stored while stopped
  EXPECT_EQ(app->GetScanRate(), 10.0);
  EXPECT_TRUE(controller->driver->modes.size() <= 1);  // the idle start of the activation

  bar->OnCommand(CAlgorithmContScramblingBar::kIdStart);
  EXPECT_TRUE(app->IsScrambling());
  EXPECT_FALSE(Enabled(CAlgorithmContScramblingBar::kIdStart));
  EXPECT_TRUE(Enabled(CAlgorithmContScramblingBar::kIdStop));
  EXPECT_FLOAT_EQ(app->GetSamplingRateKHz(), 0.5f);
  EXPECT_EQ(Status().rfind("State\t: Scrambling\nEst. SOP-Speed (Max)\t: ", 0), 0u) << Status();

  bar->OnCommand(CAlgorithmContScramblingBar::kIdStop);
  EXPECT_FALSE(app->IsScrambling());
  EXPECT_TRUE(Enabled(CAlgorithmContScramblingBar::kIdStart));
  EXPECT_FALSE(Enabled(CAlgorithmContScramblingBar::kIdStop));
}

TEST_F(ContScramblingBarTest, ARateChosenWhileScramblingRestartsAndTheUnitChangesTheText) {
  bar->OnCommand(CAlgorithmContScramblingBar::kIdStart);
  ASSERT_TRUE(app->IsScrambling());
  controller->driver->modes.clear();
  Choose(bar->m_pScanRate, 99, CAlgorithmContScramblingBar::kIdScanRate);  // "100"
  EXPECT_EQ(app->GetScanRate(), 100.0);
  EXPECT_FLOAT_EQ(app->GetSamplingRateKHz(), 5.0f);
  // Stopped, then played again; the trajectory was loaded once.
  EXPECT_EQ(controller->driver->modes, (std::vector<int>{0, 32}));
  EXPECT_EQ(controller->driver->uploads, 1);

  Choose(bar->m_pSpeedUnit, 0, CAlgorithmContScramblingBar::kIdSpeedUnit);
  const std::string degrees = Status();
  Choose(bar->m_pSpeedUnit, 3, CAlgorithmContScramblingBar::kIdSpeedUnit);
  EXPECT_EQ(app->GetSpeedUnit(), 3);
  const std::string radians = Status();
  EXPECT_NE(degrees, radians);
  EXPECT_NE(degrees.find(" deg/s"), std::string::npos) << degrees;
  EXPECT_NE(radians.find(" rad/ms"), std::string::npos) << radians;

  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  EXPECT_TRUE(holder.grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/ContScramblingBar.png")));
}

TEST_F(ContScramblingBarTest, TheStatusBoxShowsEveryLineWholeAtAnyRateAndUnit) {
  bar->OnCommand(CAlgorithmContScramblingBar::kIdStart);
  ASSERT_TRUE(app->IsScrambling());
  QPlainTextEdit* status = bar->m_pStatus;
  for (const int rate : {0, 999}) {
    Choose(bar->m_pScanRate, rate, CAlgorithmContScramblingBar::kIdScanRate);
    for (int unit = 0; unit < 4; ++unit) {
      Choose(bar->m_pSpeedUnit, unit, CAlgorithmContScramblingBar::kIdSpeedUnit);
      QCoreApplication::processEvents();
      // A line wider than the box would give the box something to scroll.
      EXPECT_EQ(status->horizontalScrollBar()->maximum(), 0) << Status();
      const QFontMetrics metrics = status->fontMetrics();
      for (const QString& line : status->toPlainText().split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        ASSERT_EQ(parts.size(), 2) << FromQString(line);
        EXPECT_LT(metrics.horizontalAdvance(parts[0]), status->tabStopDistance())
            << "the caption runs into its value: " << FromQString(line);
      }
    }
  }
}

// Each bound list: a pick goes to the application under its setting and is
// shown as kept; the application's value changed behind the bar shows at
// once, also over a pick not yet written, which Apply and Start then leave
// alone; a list nobody picked in is never written back.
TEST_F(ContScramblingBarTest, EachBoundListWritesOnlyAPickAndShowsTheApplicationsChange) {
  int walked = 0;
  for (const bar::Binding& binding : CAlgorithmContScramblingBar::Bindings()) {
    SCOPED_TRACE(std::string(binding.label));
    auto* list = dynamic_cast<CFormatCombo*>(FindControl(bar, static_cast<int>(binding.control)));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetValue(), Held(binding));
    // Picked: written, shown as kept.
    Choose(list, 2, binding.control);
    EXPECT_EQ(Held(binding), list->GetValue());
    EXPECT_EQ(list->currentIndex(), 2);
    // Changed behind the bar over a pick not written: the later change
    // shows, and neither Apply nor Start writes the pick after it.
    const double scripted = binding.setting == &setting::kScanrate ? 4.0 : 3.0;
    list->Pick(1);
    Script(binding, scripted);
    EXPECT_EQ(list->currentIndex(), 3) << "the application's change is not shown";
    bar->OnCommand(CDeviceBarBase::kIdApply);
    bar->OnCommand(CAlgorithmContScramblingBar::kIdStart);
    EXPECT_EQ(Held(binding), scripted);
    bar->OnCommand(CAlgorithmContScramblingBar::kIdStop);
    ++walked;
  }
  EXPECT_EQ(walked, 2);

  // A remote rate while scrambling restarts at it and shows at once.
  bar->OnCommand(CAlgorithmContScramblingBar::kIdStart);
  ASSERT_TRUE(app->IsScrambling());
  controller->driver->modes.clear();
  Script(CAlgorithmContScramblingBar::Bindings()[0], 250);
  EXPECT_EQ(FromQString(bar->m_pScanRate->currentText()), "250");
  EXPECT_EQ(controller->driver->modes, (std::vector<int>{0, 32}));
  EXPECT_FLOAT_EQ(app->GetSamplingRateKHz(), 12.5f);
}

// The application makes its bar when it is registered, before its settings
// give it its number; a second application then takes the name the first
// had. Each name the first is given, at load or by a rename, is the one its
// bar writes a pick to and reads a script's change from; the second is
// never touched.
TEST_F(ContScramblingBarTest, TheApplicationsOwnBarAddressesEachNameItIsGiven) {
  QMainWindow frame;
  SetBarFrameLocator([&frame] { return &frame; });
  RegisterApplicationBars();
  devices.SetHasMainFrame(true);
  ASSERT_EQ(app->CreateBars(nullptr), 0);
  ASSERT_EQ(app->ShowBar(-2, 1), 0);
  IDeviceBar* own = app->GetBar(0);
  ASSERT_NE(own, nullptr);
  auto* madeBar = dynamic_cast<CAlgorithmContScramblingBar*>(own->GetBarObject());
  ASSERT_NE(madeBar, nullptr);
  const std::string firstName = app->GetTargetName();
  ASSERT_EQ(own->GetCommandTarget(), firstName);

  ASSERT_EQ(app->SetTargetName("00004"), 0);
  CAlgorithmContScrambling second;
  devices.AddDevice(&second);
  ASSERT_EQ(second.GetTargetName(), firstName);
  const double secondRate = second.GetScanRate();

  const struct {
    const char* given;
    int pick;
    double scripted;
  } names[] = {{nullptr, 5, 40}, {"12", 7, 300}};
  for (const auto& step : names) {
    if (step.given) {
      ASSERT_EQ(app->SetTargetName(step.given), 0);
    }
    SCOPED_TRACE(app->GetTargetName());
    EXPECT_EQ(own->GetCommandTarget(), app->GetTargetName());
    madeBar->m_pScanRate->Pick(step.pick);
    madeBar->OnCommand(CAlgorithmContScramblingBar::kIdScanRate, CCmdTarget::kSelChange);
    EXPECT_EQ(app->GetScanRate(), madeBar->m_pScanRate->GetValue());
    EXPECT_EQ(second.GetScanRate(), secondRate);
    std::string reply;
    ASSERT_EQ(app->ExecuteCommand(StrFormat("Set Scanrate,%g", step.scripted), nullptr, 0, reply), 0);
    madeBar->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(madeBar->m_pScanRate->GetValue(), step.scripted);
  }

  devices.RemoveDevice(&second);
  app->ShowBar(-1, 0);
  SetBarFrameLocator({});
  devices.SetHasMainFrame(false);
}

}  // namespace
}  // namespace travo::test
