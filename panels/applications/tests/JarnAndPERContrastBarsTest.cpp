// The Jarn PMD bar offscreen on the application bound to the simulated
// polarimeter ("USB::P9"), and to a polarimeter driver whose debug text the
// test scripts; the PER contrast bar on an application that records its
// runs and stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AlgorithmPERContrast.h"
#include "AlgorithmPERContrastBar.h"
#include "AlgorithmPMDJarn.h"
#include "AlgorithmPMDJarnBar.h"
#include "ApplicationBars.h"
#include "DeviceUi.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "PanelBars.h"
#include "PolarimeterSettingsBar.h"
#include "QtText.h"
#include "buttons/ImageToggleButton.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"

namespace travo::test {
namespace {

// A polarimeter driver, not connected, whose pending debug text the test
// sets.
class DebugTextDriver : public CVelkDriverPolarimeter {
 public:
  int SelfTest(std::string& text) override {
    text = next;
    next.clear();
    return 0;
  }
  std::string next;
};

// The application with a driver bound directly and acquiring.
using Bar = CAlgorithmPERContrastBar;

class BoundJarn : public CAlgorithmPMDJarn {
 public:
  void Bind(CVelkDriverPolarimeter* driver, int acquiring) {
    m_pPolarimeterDriver = driver;
    m_bActive = 1;
    m_bAcquiring = acquiring;
  }
  ~BoundJarn() override {
    m_pPolarimeterDriver = nullptr;
    m_bAcquiring = 0;
    m_bActive = 0;
  }
};

class JarnBarTest : public PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    ASSERT_EQ(app->Activate(), 0);
    holder.resize(700, 200);
    bar = new CAlgorithmPMDJarnBar();
    bar->SetDevice(app.get());
    bar->CreateInBar(&holder);
    holder.show();
    bar->RefreshFromDevice();
    m_model->ClearWrites();
  }
  void TearDown() override {
    delete bar;
    app.reset();
    PolarimeterDeviceTest::TearDown();
  }
  std::vector<int32_t> GainWrites() const {
    std::vector<int32_t> values;
    for (const auto& w : m_model->WritesOf(3, 17, 0)) values.push_back(w.Int());
    return values;
  }
  bool Enabled(unsigned id) { return FindControl(bar, static_cast<int>(id))->isEnabled(); }

  RecordingAppStatus m_status;
  ScopedAppStatus m_statusScope{m_status};
  std::unique_ptr<CAlgorithmPMDJarn> app = std::make_unique<CAlgorithmPMDJarn>();
  QWidget holder;
  CAlgorithmPMDJarnBar* bar = nullptr;
};

TEST_F(JarnBarTest, TheGainGoesToTheInstrumentOnlyWithoutAutoGain) {
  const struct {
    bool autoGain;
    std::vector<int32_t> sent;
  } cases[] = {{true, {}}, {false, {9}}};
  for (const auto& c : cases) {
    m_model->ClearWrites();
    TickAsUser(bar->m_checkAutoGain, c.autoGain);
    bar->OnCommand(CAlgorithmPMDJarnBar::kIdAutoGain);
    EXPECT_EQ(app->GetAutoGainSetting(), c.autoGain ? 1 : 0);
    bar->m_editCurrentGain->Type("9");
    bar->OnCommand(CAlgorithmPMDJarnBar::kIdCurrentGain, CCmdTarget::kEditKillFocus);
    EXPECT_EQ(GainWrites(), c.sent) << c.autoGain;
    // The spin neither steps nor sends while Auto is ticked.
    m_model->ClearWrites();
    bar->m_spinGain->Step(-1);
    EXPECT_EQ(GainWrites().size(), c.autoGain ? 0u : 1u) << c.autoGain;
    if (c.autoGain) {
      EXPECT_EQ(FromQString(bar->m_editCurrentGain->text()), "9");
    }
  }
  // A refresh shows the instrument's gain, read-only with Auto.
  TickAsUser(bar->m_checkAutoGain, true);
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdAutoGain);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_TRUE(bar->m_editCurrentGain->isReadOnly());
  EXPECT_EQ(bar->m_editCurrentGain->GetInt(), SimPol().Gain(0));
}

// Start takes what the user changed of the evaluation (a gain beyond its
// range cut to it and told); the sweep fields are display only: the bar's
// start runs the instrument's fixed set-up and the fields show it, and a
// remote start's sweep is shown while it runs.
TEST_F(JarnBarTest, StartTakesTheEvaluationAndTheSweepFieldsShowTheSweepThatRuns) {
  for (CEditFormat* shown : {bar->m_editWavelengthStart, bar->m_editWavelengthStop, bar->m_editSweepRate})
    EXPECT_TRUE(shown->isReadOnly());
  bar->m_editResolution->Type("0.5");
  TickAsUser(bar->m_checkAutoGain, false);
  bar->m_editCurrentGain->Type("99");
  TickAsUser(bar->m_checkStoreReference, true);
  TickAsUser(bar->m_checkAerialMode, true);

  bar->OnCommand(CAlgorithmPMDJarnBar::kIdStart);
  ASSERT_EQ(app->IsAcquiring(), 1);
  EXPECT_EQ(app->GetTriggerFlagA(), 1);
  EXPECT_EQ(app->GetTriggerFlagB(), 0);
  EXPECT_EQ(app->GetExtraFlag(), 1);
  EXPECT_DOUBLE_EQ(app->GetResolution(), 0.5);
  EXPECT_EQ(app->GetGainSetting(), 13);
  ASSERT_FALSE(GainWrites().empty());
  EXPECT_EQ(GainWrites().back(), 13);
  bool told = false;
  for (const auto& text : m_status.StatusTexts())
    told = told || text.text.rfind("Current Gain has been changed to 13", 0) == 0;
  EXPECT_TRUE(told) << "the cut gain is not told";
  // The fixed set-up: the instrument's wavelength and rate.
  EXPECT_EQ(m_model->WritesOf(3, 1, 0).back().Float(), CAlgorithmPMDJarn::kWavelengthNm);
  EXPECT_EQ(m_model->WritesOf(3, 2, 0).back().Float(), CAlgorithmPMDJarn::kSweepRate);
  EXPECT_EQ(FromQString(bar->m_editWavelengthStart->text()), "1550.000");
  EXPECT_EQ(FromQString(bar->m_editSweepRate->text()), "100.000");
  // The instrument's largest acquisition at its rate would reach 2740 nm;
  // its records end at its highest wavelength.
  const double sampled = 1550.0 + 100.0 * app->GetAcquisitionSamples() / (CAlgorithmPMDJarn::kSamplingRateKHz * 1000.0);
  ASSERT_GT(sampled, 1700.0);
  EXPECT_EQ(FromQString(bar->m_editWavelengthStop->text()), "1700.000");
  for (unsigned id : {1029u, 1030u, 1031u, 1072u, 1073u}) EXPECT_FALSE(Enabled(id)) << id;

  bar->OnCommand(CAlgorithmPMDJarnBar::kIdStop);
  EXPECT_EQ(app->IsAcquiring(), 0);
  for (unsigned id : {1029u, 1030u, 1031u, 1032u, 1072u, 1073u}) EXPECT_TRUE(Enabled(id)) << id;

  // A remote start's sweep shows at its next refresh.
  std::string reply;
  ASSERT_EQ(app->ExecuteCommand("StartAcquisition 1530,1560,20", nullptr, 0, reply), 0);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(FromQString(bar->m_editWavelengthStart->text()), "1530.000");
  EXPECT_EQ(FromQString(bar->m_editWavelengthStop->text()), "1560.000");
  EXPECT_EQ(FromQString(bar->m_editSweepRate->text()), "20.000");
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdStop);

  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  EXPECT_TRUE(holder.grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/PMDJarnBar.png")));
}

// The words beside the picture buttons: a user's click on "Start" starts,
// one on "Stop" stops, and a press that leaves the word before its release
// does nothing, as on a button.
TEST_F(JarnBarTest, TheWordsBesideThePictureButtonsClickThem) {
  auto word = [&](const char* text) -> QLabel* {
    for (QLabel* label : bar->findChildren<QLabel*>())
      if (label->text() == QString::fromUtf8(text)) return label;
    return nullptr;
  };
  auto click = [](QWidget* widget, QPointF releaseAt) {
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, releaseAt, widget->mapToGlobal(releaseAt), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
  };
  QLabel* start = word("Start");
  QLabel* stop = word("Stop");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(stop, nullptr);
  const QPointF inside = QRectF(start->rect()).center();

  click(start, QPointF(-20, -20));
  EXPECT_EQ(app->IsAcquiring(), 0) << "a press let go beside the word";
  click(start, inside);
  EXPECT_EQ(app->IsAcquiring(), 1);
  EXPECT_FALSE(Enabled(CAlgorithmPMDJarnBar::kIdWavelengthStart));
  click(stop, inside);
  EXPECT_EQ(app->IsAcquiring(), 0);
  EXPECT_TRUE(Enabled(CAlgorithmPMDJarnBar::kIdWavelengthStart));
}

// A Start the application cannot take is said, and the set-up stays open
// (the bar looked started while nothing acquired).
TEST_F(JarnBarTest, AStartTheApplicationRefusesIsToldAndLeavesTheSetUpOpen) {
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> restore;
    std::string told;
  } cases[] = {
      {"inactive", [&] { app->Deactivate(); }, [&] { ASSERT_EQ(app->Activate(), 0); },
       "PMD Measurement Jarn is not active. Activate it, then press Start."},
      {"polarimeter gone", [&] { m_app.RemoveDevice(device); },
       [&] {
         app->Deactivate();
         m_app.AddDevice(device);
         device->Unlock();
         ASSERT_EQ(app->Activate(), 0);
       },
       "PMD Measurement Jarn has lost its polarimeter. Activate it again, then press Start."},
  };
  m_app.SetRemoveHook({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAppCounters counters;
    ScopedAppCounters scoped{counters};
    c.prepare();
    bar->OnCommand(CAlgorithmPMDJarnBar::kIdStart);
    EXPECT_EQ(app->IsAcquiring(), 0);
    const auto boxes = counters.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.told);
    ASSERT_FALSE(m_status.StatusTexts().empty());
    EXPECT_EQ(m_status.StatusTexts().back().text, c.told);
    for (unsigned id : {1029u, 1030u, 1031u, 1032u, 1072u, 1073u}) EXPECT_TRUE(Enabled(id)) << id;
    c.restore();
  }
  // Active again, the next press starts and is not told about.
  RecordingAppCounters counters;
  ScopedAppCounters scoped{counters};
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdStart);
  EXPECT_EQ(app->IsAcquiring(), 1);
  EXPECT_TRUE(counters.MessageBoxes().empty());
}

// A script's acquisition greys the set-up as the bar's own does, and its
// fields show the script's sweep while it runs; a Start pressed meanwhile
// is told and changes nothing (it used to put the fixed set-up's sweep in
// the fields while the script's sweeps went on arriving). After the
// script's stop the fields still show the sweep the last result lies on.
TEST_F(JarnBarTest, DuringAScriptsAcquisitionTheBarShowsItsSweepAndAStartIsTold) {
  auto shown = [&] {
    return FromQString(bar->m_editWavelengthStart->text()) + " " + FromQString(bar->m_editWavelengthStop->text()) +
           " " + FromQString(bar->m_editSweepRate->text());
  };
  const std::string scripts = "1523.000 1570.000 40.000";
  std::string reply;
  const size_t events = m_events.DeviceEvents().size();
  ASSERT_EQ(app->ExecuteCommand("StartAcquisition 1523,1570,40", nullptr, 0, reply), 0);
  // Told at once, not at the poll's next refresh.
  EXPECT_GT(m_events.DeviceEvents().size(), events);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(shown(), scripts);
  for (unsigned id : {1029u, 1030u, 1031u, 1072u, 1073u}) EXPECT_FALSE(Enabled(id)) << id;

  RecordingAppCounters counters;
  ScopedAppCounters scoped{counters};
  bar->m_checkAerialMode->setChecked(true);
  m_model->ClearWrites();
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdStart);
  const std::string told =
      "PMD Measurement Jarn is acquiring already (1523.000 to 1570.000 nm at 40.000 nm/s). Press Stop, then Start.";
  ASSERT_EQ(counters.MessageBoxes().size(), 1u);
  EXPECT_EQ(counters.MessageBoxes()[0].text, told);
  ASSERT_FALSE(m_status.StatusTexts().empty());
  EXPECT_EQ(m_status.StatusTexts().back().text, told);
  EXPECT_TRUE(m_model->Writes().empty()) << "the refused start wrote to the polarimeter";
  EXPECT_EQ(app->GetExtraFlag(), 0);
  EXPECT_EQ(app->IsAcquiring(), 1);
  const CAlgorithmPMDJarn::RunSweep sweep = app->GetRunSweep();
  EXPECT_EQ(sweep.startNm, 1523.0);
  EXPECT_EQ(sweep.stopNm, 1570.0);
  EXPECT_EQ(sweep.rateNmPerS, 40.0);
  EXPECT_EQ(shown(), scripts);
  for (unsigned id : {1029u, 1030u, 1031u, 1072u, 1073u}) EXPECT_FALSE(Enabled(id)) << id;
  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  EXPECT_TRUE(holder.grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/PMDJarnBarScriptsAcquisition.png")));

  // The script's stop opens the set-up; the fields keep the last sweep.
  ASSERT_EQ(app->ExecuteCommand("StopAcquisition", nullptr, 0, reply), 0);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(shown(), scripts);
  for (unsigned id : {1029u, 1030u, 1031u, 1032u, 1072u, 1073u}) EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(JarnBarTest, TheReferenceChecksSetTheFlags) {
  TickAsUser(bar->m_checkStoreReference, true);
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdStoreReference);
  TickAsUser(bar->m_checkUseReference, true);
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdUseReference);
  EXPECT_EQ(app->GetTriggerFlagA(), 1);
  EXPECT_EQ(app->GetTriggerFlagB(), 1);
  ASSERT_FALSE(m_status.StatusTexts().empty());
  EXPECT_EQ(m_status.StatusTexts().back().text, VelkErrorConvertString(0, 0));
  bar->m_editResolution->Type("0.25");
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdResolution, CCmdTarget::kEditKillFocus);
  EXPECT_DOUBLE_EQ(app->GetResolution(), 0.25);
}

// Both applications make their bars by class name in a main frame; the PER
// contrast application gets its bar's commit interface.
TEST_F(JarnBarTest, TheApplicationsMakeAndShowTheirBars) {
  QMainWindow frame;
  SetBarFrameLocator([&frame] { return &frame; });
  RegisterApplicationBars();
  m_app.SetHasMainFrame(true);

  ASSERT_EQ(app->CreateBars(nullptr), 0);
  ASSERT_EQ(app->ShowBar(-2, 1), 0);
  IDeviceBar* own = app->GetBar(0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetClassName(), "CAlgorithmPMDJarnBar");
  EXPECT_EQ(own->GetCaption(), "PMD");
  auto* jarnBar = dynamic_cast<CAlgorithmPMDJarnBar*>(own->GetBarObject());
  ASSERT_NE(jarnBar, nullptr);
  EXPECT_EQ(jarnBar->GetAlgorithm(), app.get());

  CAlgorithmPERContrast per;
  ASSERT_EQ(per.CreateBars(nullptr), 0);
  IDeviceBar* perBar = per.GetBar(0);
  ASSERT_NE(perBar, nullptr);
  auto* panel = dynamic_cast<CAlgorithmPERContrastBar*>(perBar->GetBarObject());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetMeasuringDevice(), &per);
  EXPECT_NE(dynamic_cast<IPERContrastPanel*>(perBar->GetBarObject()), nullptr);

  app->ShowBar(-1, 0);
  SetBarFrameLocator({});
  m_app.SetHasMainFrame(false);
}

// The log edit, on an application whose driver's debug text is scripted.
class JarnBarLogTest : public InstrumentTest {
 protected:
  void SetUp() override {
    holder.resize(700, 200);
    bar = new CAlgorithmPMDJarnBar();
    bar->SetDevice(&app);
    bar->CreateInBar(&holder);
    holder.show();
  }
  void TearDown() override { delete bar; }
  std::string Shown() const { return FromQString(bar->m_editLog->toPlainText()); }

  DebugTextDriver driver;
  BoundJarn app;
  QWidget holder;
  CAlgorithmPMDJarnBar* bar = nullptr;
};

TEST_F(JarnBarLogTest, TheLogGrowsByTheDebugTextWhileAcquiring) {
  app.Bind(&driver, 1);
  const struct {
    int hint;
    const char* message;
    const char* log;
  } steps[] = {{4, "Test 0\r\n", "Test 0\r\n"},
               {4, "", "Test 0\r\n"},
               {0, "Test 1\r\n", "Test 0\r\nTest 1\r\n"},
               {2, "Test 2\r\n", "Test 0\r\nTest 1\r\n"}};
  for (const auto& step : steps) {
    driver.next = step.message;
    bar->UpdateFromDevice(0, step.hint, 0);
    EXPECT_EQ(bar->GetLogText(), step.log) << step.hint << " " << step.message;
  }
  EXPECT_EQ(Shown(), "Test 0\nTest 1\n");
  // Not acquiring: the text is not even asked for.
  app.Bind(&driver, 0);
  driver.next = "Test 3\r\n";
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(bar->GetLogText(), "Test 0\r\nTest 1\r\n");
  EXPECT_EQ(driver.next, "Test 3\r\n");
}

TEST_F(JarnBarLogTest, AnotherDeviceMakesEveryHandlerANoOp) {
  TestInstrument other;
  bar->SetDevice(&other);
  EXPECT_EQ(bar->GetAlgorithm(), nullptr);
  for (unsigned id : {1032u, 1033u, 1052u, 1053u, 1136u}) bar->OnCommand(id);
  for (unsigned id : {1034u, 1135u}) bar->OnCommand(id, CCmdTarget::kEditKillFocus);
  bar->m_spinGain->Step(1);
  bar->UpdateFromDevice(0, 0, 0);
  EXPECT_TRUE(m_events.DeviceEvents().empty());
  EXPECT_TRUE(bar->GetLogText().empty());
}

// --- PER contrast bar --------------------------------------------------------------

// The application active without devices; runs and stops are recorded, the
// busy state is the test's.
class RecordingPERContrast : public CAlgorithmPERContrast {
 public:
  RecordingPERContrast() { m_bActive = 1; }
  ~RecordingPERContrast() override { m_bActive = 0; }
  int RunControllerMeasurement() override {
    runs.push_back({m_bRepeat, m_WavelengthStep});
    return 0;
  }
  int MeasurementStop(int clearPending) override {
    stops.push_back(clearPending);
    return 0;
  }
  bool IsBusy() override { return busy; }
  int SaveSettings() override {
    savedSteps.push_back(m_WavelengthStep);
    return CAlgorithmPERContrast::SaveSettings();
  }
  struct Run {
    int repeat;
    double step;
  };
  std::vector<Run> runs;
  std::vector<int> stops;
  std::vector<double> savedSteps;
  bool busy = false;
};

class PERContrastBarTest : public InstrumentTest {
 protected:
  void SetUp() override {
    // Listed, so that the bar's "Get" and "Set" reach it as "PER Contrast1".
    app.SetTargetName("1");
    m_app.AddDevice(&app);
    holder.resize(920, 280);
    bar = new CAlgorithmPERContrastBar();
    bar->CreateInBar(&holder);
    holder.show();
    bar->SetMeasuringDevice(&app);
  }
  void TearDown() override {
    delete bar;
    m_app.SetRemoveHook({});
    m_app.RemoveDevice(&app);
  }
  bool Enabled(unsigned id) { return FindControl(bar, static_cast<int>(id))->isEnabled(); }
  bool Shown(unsigned id) { return !FindControl(bar, static_cast<int>(id))->isHidden(); }
  // Types into an edit and leaves it.
  void Enter(CEditFormat* edit, unsigned id, const char* text) {
    edit->Type(text);
    bar->OnCommand(id, CCmdTarget::kEditKillFocus);
  }
  std::string Text(CEditFormat* edit) { return FromQString(edit->text()); }

  RecordingAppStatus m_status;
  ScopedAppStatus m_statusScope{m_status};
  RecordingPERContrast app;
  QWidget holder;
  CAlgorithmPERContrastBar* bar = nullptr;
};

TEST_F(PERContrastBarTest, TheApplicationGetsItsOwnLayout) {
  using B = CAlgorithmPERContrastBar;
  for (unsigned id : {B::kIdStepSize, B::kIdExternalTrigger, B::kIdSamplingPeriod, B::kIdSamplingTime,
                      B::kIdSamplingRef, B::kIdAutoGain, B::kIdTakeReference, B::kIdRepeat, B::kIdResolution})
    EXPECT_TRUE(Shown(id)) << id;
  for (unsigned id : {B::kIdDynamicRange, B::kIdDynamicInputSOP, B::kIdRxTest, B::kIdMakeCalFile, B::kIdUseLLog,
                      B::kIdSweepRate, B::kIdPreview, B::kIdPowerResolution, B::kIdExtHoldOff})
    EXPECT_FALSE(Shown(id)) << id;
  ASSERT_EQ(bar->m_comboResolution->count(), 15);
  EXPECT_EQ(FromQString(bar->m_comboResolution->itemText(0)), "Highest");
  EXPECT_EQ(FromQString(bar->m_comboResolution->itemText(14)), "2.000");
  // Attaching wrote the shown values back; the hidden, empty lists wrote
  // nothing over the stored ones.
  EXPECT_DOUBLE_EQ(app.GetPowerDynamic(), CAlgorithmPERContrast::kDynamicLow);
  EXPECT_DOUBLE_EQ(app.GetSweepRate(), 20.0);
  EXPECT_DOUBLE_EQ(app.GetPowerResolution(), 1.0);
  EXPECT_DOUBLE_EQ(app.GetWavelengthStartDesired(), 1523.0);
}

TEST_F(PERContrastBarTest, EditsAreClampedConvertedAndWrittenBack) {
  const struct {
    CEditFormat* Bar::*edit;
    unsigned id;
    const char* typed;
    const char* shown;
  } cases[] = {
      {&Bar::m_editStepSize, Bar::kIdStepSize, "0.0004", "0.001"},
      {&Bar::m_editStepSize, Bar::kIdStepSize, "7", "5.000"},
      {&Bar::m_editWavelengthStart, Bar::kIdWavelengthStart, "1530.5", "1530.500"},
      {&Bar::m_editSamplingPeriod, Bar::kIdSamplingPeriod, "1", "2.00"},
  };
  for (const auto& c : cases) {
    Enter(bar->*(c.edit), c.id, c.typed);
    EXPECT_EQ(Text(bar->*(c.edit)), c.shown) << c.typed;
  }
  EXPECT_DOUBLE_EQ(app.GetWavelengthStep(), 5.0);
  EXPECT_DOUBLE_EQ(app.GetWavelengthStartDesired(), 1530.5);
  EXPECT_DOUBLE_EQ(app.GetSamplingPeriod(), 2.0);
  Enter(bar->m_editStepSize, Bar::kIdStepSize, "0.0004");
  EXPECT_DOUBLE_EQ(app.GetWavelengthStep(), 0.001);
}

TEST_F(PERContrastBarTest, LaserPowerIsShownInDbmAndKeptInMilliwatts) {
  bar->m_editLaserPower->Type("3.0");
  bar->OnCommand(Bar::kIdApply);
  EXPECT_NEAR(app.GetTLSPower(), 1.995, 0.0005);

  const struct {
    double milliwatts;
    const char* shown;
  } cases[] = {{1.0, "0.00"}, {10.0, "10.00"}, {0.0, "-100.00"}, {-1.0, "-100.00"}};
  for (const auto& c : cases) {
    app.SetTLSPower(c.milliwatts);
    bar->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(Text(bar->m_editLaserPower), c.shown) << c.milliwatts;
  }
}

TEST_F(PERContrastBarTest, WhileBusyOnlyStopIsEnabled) {
  using B = CAlgorithmPERContrastBar;
  const unsigned commands[] = {B::kIdApply,  B::kIdTakeReference, B::kIdClear,   B::kIdSingle,     B::kIdRepeat,
                               B::kIdRxTest, B::kIdSaveRaw,       B::kIdLoadRaw, B::kIdMakeCalFile};
  for (bool busy : {true, false}) {
    app.busy = busy;
    bar->UpdateFromDevice(0, 4, 0);
    for (unsigned id : commands) EXPECT_EQ(Enabled(id), !busy) << id;
    EXPECT_EQ(Enabled(B::kIdStop), busy);
    EXPECT_EQ(Enabled(B::kIdAutoGain), !busy);
    EXPECT_EQ(Enabled(B::kIdWavelengthStart), !busy);
  }
  // A group flag of the application switches its control off.
  app.SetEnable(CAlgorithmPERContrast::kEnableLaserPower, 0);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_FALSE(Enabled(B::kIdLaserPower));
  EXPECT_TRUE(Enabled(B::kIdWavelengthStop));

  bar->OnCommand(B::kIdStop);
  EXPECT_EQ(app.stops, std::vector<int>{1});
}

TEST_F(PERContrastBarTest, SingleAfterRepeatClearsTheRepeatFlagAndCommitsFirst) {
  Enter(bar->m_editStepSize, Bar::kIdStepSize, "0.2");
  bar->OnCommand(Bar::kIdRepeat);
  bar->m_editStepSize->Type("0.3");
  bar->OnCommand(Bar::kIdSingle);
  ASSERT_EQ(app.runs.size(), 2u);
  EXPECT_EQ(app.runs[0].repeat, 1);
  EXPECT_EQ(app.runs[1].repeat, 0);
  EXPECT_DOUBLE_EQ(app.runs[1].step, 0.3);
  EXPECT_EQ(app.GetRepeat(), 0);
  ASSERT_FALSE(m_status.StatusTexts().empty());
  EXPECT_EQ(m_status.StatusTexts().back().text, VelkErrorConvertString(0, 0));

  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  EXPECT_TRUE(holder.grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/PERContrastBar.png")));
}

TEST_F(PERContrastBarTest, EveryStartStoresTheValueJustTyped) {
  // Typed and not left: the settings saved by the start hold it.
  const struct {
    unsigned button;
    const char* typed;
    double stored;
  } cases[] = {{Bar::kIdSingle, "0.3", 0.3}, {Bar::kIdRepeat, "0.4", 0.4}, {Bar::kIdTakeReference, "0.6", 0.6}};
  for (const auto& c : cases) {
    bar->m_editStepSize->Type(c.typed);
    bar->OnCommand(c.button);
    ASSERT_FALSE(app.savedSteps.empty()) << c.typed;
    EXPECT_DOUBLE_EQ(app.savedSteps.back(), c.stored);
  }
}

// A range correction's message box takes the focus from the edit the user
// typed in, which then reports leaving it: one start asks once all the same.
// The box shows once the start has returned, from what the start posted.
TEST_F(PERContrastBarTest, ARangeCorrectionAsksOncePerStart) {
  travo::ManualGuiDispatcher gui;
  travo::ScopedGuiDispatcher guiScope{gui};
  class FocusTakingBoxes : public RecordingAppCounters {
   public:
    // The box opens with the focus in the edit: it leaves the edit once.
    int AppMessageBox(const std::string& text, unsigned flags) override {
      if (auto leave = std::exchange(onBox, nullptr)) leave();
      return RecordingAppCounters::AppMessageBox(text, flags);
    }
    std::function<void()> onBox;
  } boxes;
  ScopedAppCounters boxesScope{boxes};
  for (unsigned button : {unsigned(Bar::kIdSingle), unsigned(Bar::kIdRepeat)}) {
    SCOPED_TRACE(button);
    boxes.onBox = [this] { bar->OnCommand(Bar::kIdWavelengthStop, CCmdTarget::kEditKillFocus); };
    const size_t before = boxes.MessageBoxes().size();
    bar->m_editWavelengthStart->Type("1549");
    bar->m_editWavelengthStop->Type("1549.5");
    bar->OnCommand(button);
    EXPECT_EQ(boxes.MessageBoxes().size(), before);
    gui.RunPending();
    const auto asked = boxes.MessageBoxes();
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_NE(asked.back().text.find("The stop wavelength has been changed to 1550.00 nm"), std::string::npos)
        << asked.back().text;
    EXPECT_EQ(Text(bar->m_editWavelengthStop), "1550.000");
    EXPECT_DOUBLE_EQ(app.GetWavelengthStopDesired(), 1550.0);
  }
}

TEST_F(PERContrastBarTest, BeforeTheApplicationArrivesNothingIsWritten) {
  RecordingPERContrast other;
  QWidget host;
  auto* lone = new CAlgorithmPERContrastBar();  // the host owns it
  lone->CreateInBar(&host);
  lone->SetDevice(&other);  // attached, but not handed over
  lone->m_editStepSize->Type("3");
  for (unsigned id : {unsigned(Bar::kIdSingle), unsigned(Bar::kIdRepeat), unsigned(Bar::kIdStop),
                      unsigned(Bar::kIdApply), unsigned(Bar::kIdClear)})
    lone->OnCommand(id);
  EXPECT_TRUE(other.runs.empty());
  EXPECT_TRUE(other.stops.empty());
  EXPECT_DOUBLE_EQ(other.GetWavelengthStep(), 0.05);
}

}  // namespace
}  // namespace travo::test
