// The precision SOP/DOP bar offscreen on an active application over the
// simulated polarimeter: the calibration switch, the hidden wavelength, the
// gain controls with and without auto gain, the reference state and the
// buttons' enabling.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "FormattedEdits.h"
#include "PolarimeterSettingsBar.h"
#include "PreciseSOPBar.h"
#include "PreciseSOPTestSupport.h"
#include "layout/ControlId.h"

namespace travo::test {
namespace {

// Notes what the command-UI pass decides.
class NotedCmdUI : public CCmdUI {
 public:
  void Enable(bool on) override { enabled = on; }
  bool enabled = false;
};

class PreciseSOPBarTest : public PreciseSOPTest {
 protected:
  void SetUp() override {
    PreciseSOPTest::SetUp();
    // The bar's "Get" and "Set" reach the application as the program's
    // command road hands them on.
    devices.SetDispatcher([this](const std::string&, const std::string& command, const std::string&,
                                 std::string& reply) { return app->ExecuteCommand(command, nullptr, 0, reply); });
    ASSERT_EQ(app->Activate(), 0);
    bar = std::make_unique<CAlgorithmPreciseSOPBar>();
    bar->SetDevice(app.get());
    bar->show();  // initialises the bar
  }
  void TearDown() override {
    bar.reset();
    PreciseSOPTest::TearDown();
  }
  bool Enabled(void (CAlgorithmPreciseSOPBar::*update)(CCmdUI*)) {
    NotedCmdUI ui;
    (bar.get()->*update)(&ui);
    return ui.enabled;
  }
  void ClickAutoGain() { QTest::mouseClick(bar->AutoGainBox(), Qt::LeftButton, {}, QPoint(5, 10)); }

  std::unique_ptr<CAlgorithmPreciseSOPBar> bar;
};

TEST_F(PreciseSOPBarTest, CalibrationSwitchTogglesByTheIntegerPart) {
  app->SetAutoGain(0);
  app->SetGain(5);
  CCalibrationMatrix& entry = app->GetCalibrationSet().GetEntry(5);
  entry.m_Matrix[0][0] = 2.0;
  const struct {
    double before, after;
    int userCal;
  } cases[] = {{0.4, 1.0, 1}, {1.0, 0.0, 0}, {0.0, 1.0, 1}, {-0.7, 1.0, 1}, {2.5, 0.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    entry.m_Value = c.before;
    QTest::mouseClick(bar->CalibrationSwitch(), Qt::LeftButton);
    EXPECT_EQ(entry.m_Value, c.after);
    EXPECT_EQ(driver->IsUserCalActive(), c.userCal);
    EXPECT_EQ(bar->ReferenceState()->text().toStdString(), c.userCal ? "Referenced" : "Default");
  }
}

TEST_F(PreciseSOPBarTest, WavelengthStaysHidden) {
  for (const int hint : {0, 4}) {
    bar->UpdateFromDevice(0, hint, 0);
    EXPECT_TRUE(bar->WavelengthEdit()->isHidden());
    EXPECT_TRUE(bar->WavelengthLabel()->isHidden());
  }
}

TEST_F(PreciseSOPBarTest, WithAutoGainTheSpinNeitherStepsNorCommits) {
  app->SetAutoGain(1);
  bar->UpdateFromDevice(0, 0, 0);  // the application reads the instrument's gain
  const int gain = app->GetGain();
  EXPECT_TRUE(bar->AutoGainBox()->isChecked());
  EXPECT_TRUE(bar->GainEdit()->isReadOnly());
  EXPECT_TRUE(bar->GainSpin()->isHidden());
  bar->OnGainSpin(-1);
  EXPECT_EQ(bar->GainEdit()->GetInt(), gain);
  EXPECT_EQ(app->GetGain(), gain);

  // Auto gain off: the spin steps the edit and writes the gain.
  ClickAutoGain();
  EXPECT_EQ(app->GetAutoGain(), 0);
  EXPECT_FALSE(bar->GainEdit()->isReadOnly());
  EXPECT_FALSE(bar->GainSpin()->isHidden());
  bar->OnGainSpin(-1);
  EXPECT_EQ(app->GetGain(), bar->GainEdit()->GetInt());
  EXPECT_EQ(std::abs(app->GetGain() - gain), 1);
}

// Under auto gain the polarimeter sets the gain: the edit is greyed, and a
// gain typed before Auto Gain was ticked is told as not taken, the edit
// showing the gain again (it kept the typing, taken by nobody).
TEST_F(PreciseSOPBarTest, UnderAutoGainTheGainIsGreyedAndAGainTypedIsToldAsNotTaken) {
  ClickAutoGain();
  ASSERT_EQ(app->GetAutoGain(), 0);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_TRUE(bar->GainEdit()->isEnabled());
  const int gain = app->GetGain();
  const std::string shown = bar->GainEdit()->GetText();
  const std::string typed = std::to_string(gain == 7 ? 8 : 7);

  bar->GainEdit()->Type(typed);
  ClickAutoGain();
  EXPECT_EQ(app->GetAutoGain(), 1);
  EXPECT_EQ(app->GetGain(), gain) << "the gain typed was written under auto gain";
  EXPECT_FALSE(bar->GainEdit()->isEnabled());
  EXPECT_EQ(bar->GainEdit()->GetText(), shown);
  ASSERT_FALSE(status.StatusTexts().empty());
  bool told = false;
  for (const auto& text : status.StatusTexts())
    told = told || text.text == "Current Gain was not changed to " + typed +
                                    ". Reason: Auto Gain is ticked, the polarimeter sets its gain itself; it keeps " +
                                    shown;
  EXPECT_TRUE(told) << status.StatusTexts().back().text;
  // Greyed at every refresh while auto gain is on.
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_FALSE(bar->GainEdit()->isEnabled());
  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  EXPECT_TRUE(bar->grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/PreciseSOPBarAutoGain.png")));
}

// The gain edit takes the gains the application's "Set CurrentGain" takes.
TEST_F(PreciseSOPBarTest, TheGainEditKeepsToTheGainsItsApplicationTakes) {
  ClickAutoGain();
  ASSERT_EQ(app->GetAutoGain(), 0);
  const struct {
    const char* typed;
    int gain;
  } cases[] = {{"40", 13}, {"-3", 0}, {"12", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    bar->GainEdit()->Type(c.typed);
    bar->OnDeviceAttached();
    EXPECT_EQ(app->GetGain(), c.gain);
  }
  app->SetGain(13);
  bar->UpdateFromDevice(0, 0, 0);
  bar->OnGainSpin(-1);  // up
  EXPECT_EQ(app->GetGain(), 13);
}

TEST_F(PreciseSOPBarTest, ScrambleWaitsForTheRunAndCommitsOnlyToAnActiveApplication) {
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_FALSE(bar->ScrambleBox()->isEnabled());  // the display runs
  bar->OnStop();
  bar->UpdateFromDevice(0, 4, 0);
  QTest::mouseClick(bar->ScrambleBox(), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(app->GetScrambling(), 1);
  app->Deactivate();
  QTest::mouseClick(bar->ScrambleBox(), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(app->GetScrambling(), 1);
}

TEST_F(PreciseSOPBarTest, ReferencingShowsItsStateAndLocksTheSwitch) {
  // The display runs from the activation on: Run and Take Reference wait.
  EXPECT_FALSE(Enabled(&CAlgorithmPreciseSOPBar::OnUpdateNotBusy));
  EXPECT_TRUE(Enabled(&CAlgorithmPreciseSOPBar::OnUpdateBusy));
  EXPECT_TRUE(Enabled(&CAlgorithmPreciseSOPBar::OnUpdateCalibrationSwitch));
  bar->OnStop();
  EXPECT_TRUE(Enabled(&CAlgorithmPreciseSOPBar::OnUpdateNotBusy));
  EXPECT_EQ(bar->ReferenceState()->text().toStdString(), "Default");

  bar->OnTakeReference();
  EXPECT_EQ(wizard.Pages(), std::vector<int>{kWizardPageStart});
  EXPECT_EQ(app->GetReferencingState(), CAlgorithmPreciseSOP::kCheckingPower);
  EXPECT_EQ(bar->ReferenceState()->text().toStdString(), "Referencing");
  EXPECT_FALSE(Enabled(&CAlgorithmPreciseSOPBar::OnUpdateCalibrationSwitch));

  // Cancel on the power page ends the run and frees the switch.
  wizard.answers = {kWizardCancel};
  SteadyAcquisition(CStokesVector(1, 1, 0, 0), 1e-5);
  app->EvaluateAcquisition();
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(bar->ReferenceState()->text().toStdString(), "Default");
  EXPECT_TRUE(Enabled(&CAlgorithmPreciseSOPBar::OnUpdateCalibrationSwitch));
}

}  // namespace
}  // namespace travo::test
