// The Jarn PMD bar offscreen on the application bound to the simulated
// polarimeter ("USB::P9"), and to a polarimeter driver whose debug text the
// test scripts.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDJarn.h"
#include "AlgorithmPMDJarnBar.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "PolarimeterSettingsBar.h"
#include "QtText.h"
#include "buttons/ImageToggleButton.h"
#include "layout/ControlId.h"
#include "services/AppStatus.h"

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
    bar->m_checkAutoGain->setChecked(c.autoGain);
    bar->OnCommand(CAlgorithmPMDJarnBar::kIdAutoGain);
    EXPECT_EQ(app->GetAutoGainSetting(), c.autoGain ? 1 : 0);
    bar->m_editCurrentGain->setText("9");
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
  bar->m_checkAutoGain->setChecked(true);
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdAutoGain);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_TRUE(bar->m_editCurrentGain->isReadOnly());
  EXPECT_EQ(bar->m_editCurrentGain->GetInt(), SimPol().Gain(0));
}

TEST_F(JarnBarTest, StartTakesTheSettingsButNeverTheSweepEdits) {
  bar->m_editWavelengthStart->setText("1600");
  bar->m_editWavelengthStop->setText("1610");
  bar->m_editSweepRate->setText("5");
  bar->m_editResolution->setText("0.5");
  bar->m_editCurrentGain->setText("6");
  bar->m_checkAutoGain->setChecked(false);
  bar->m_checkStoreReference->setChecked(true);
  bar->m_checkAerialMode->setChecked(true);

  bar->OnCommand(CAlgorithmPMDJarnBar::kIdStart);
  ASSERT_EQ(app->IsAcquiring(), 1);
  EXPECT_EQ(app->GetTriggerFlagA(), 1);
  EXPECT_EQ(app->GetTriggerFlagB(), 0);
  EXPECT_EQ(app->GetExtraFlag(), 1);
  EXPECT_DOUBLE_EQ(app->GetResolution(), 0.5);
  EXPECT_EQ(GainWrites(), std::vector<int32_t>{6});
  // The instrument gets its fixed set-up, nothing of the three edits.
  for (const auto& w : m_model->Writes()) {
    if (w.type != travo::sim::SimVelkModel::kTypeFloat) continue;
    EXPECT_NE(w.Float(), 1600.0f);
    EXPECT_NE(w.Float(), 1610.0f);
    EXPECT_NE(w.Float(), 5.0f);
  }
  EXPECT_EQ(m_model->WritesOf(3, 1, 0).back().Float(), 1550.0f);
  EXPECT_EQ(m_model->WritesOf(3, 2, 0).back().Float(), 100.0f);
  for (unsigned id : {1029u, 1030u, 1031u, 1072u, 1073u}) EXPECT_FALSE(Enabled(id)) << id;

  bar->OnCommand(CAlgorithmPMDJarnBar::kIdStop);
  EXPECT_EQ(app->IsAcquiring(), 0);
  for (unsigned id : {1029u, 1030u, 1031u, 1032u, 1072u, 1073u}) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_EQ(FromQString(bar->m_editWavelengthStart->text()), "1600");

  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  EXPECT_TRUE(holder.grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/PMDJarnBar.png")));
}

TEST_F(JarnBarTest, TheReferenceChecksSetTheFlags) {
  bar->m_checkStoreReference->setChecked(true);
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdStoreReference);
  bar->m_checkUseReference->setChecked(true);
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdUseReference);
  EXPECT_EQ(app->GetTriggerFlagA(), 1);
  EXPECT_EQ(app->GetTriggerFlagB(), 1);
  ASSERT_FALSE(m_status.StatusTexts().empty());
  EXPECT_EQ(m_status.StatusTexts().back().text, VelkErrorConvertString(0, 0));
  bar->m_editResolution->setText("0.25");
  bar->OnCommand(CAlgorithmPMDJarnBar::kIdResolution, CCmdTarget::kEditKillFocus);
  EXPECT_DOUBLE_EQ(app->GetResolution(), 0.25);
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

}  // namespace
}  // namespace travo::test
