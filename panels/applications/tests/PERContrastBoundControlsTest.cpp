// The PER contrast bar's own rules for its bound controls, against the PER
// contrast application listed so that the bar's "Get" and "Set" reach it:
// the gain, which the application keeps none of and the bar only shows; the
// samples, which it counts; a change while a run goes. What every bound control does (typed,
// set by a script, cut, refused) is walked with every bar's in the table of
// BoundControlsTest.cpp.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QWidget>
#include <string>
#include <vector>

#include "AlgorithmPERContrast.h"
#include "AlgorithmPERContrastBar.h"
#include "BoundControlsStandIns.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "QtText.h"
#include "StreamPrimitives.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using Bar = CAlgorithmPERContrastBar;
using App = ListedPERContrast;

class PERContrastBoundControlsTest : public InstrumentTest {
 protected:
  void SetUp() override {
    app.SetSamplingTimeRef(0.5);
    m_app.AddDevice(&app);
    // The bar's "Get"s and "Set"s, as they reach the application.
    m_app.SetDispatcher(
        [this](const std::string& target, const std::string& command, const std::string& data, std::string& reply) {
          auto* device = DynamicDowncast<CDeviceGeneric>(m_app.FindDeviceByTarget(target, nullptr));
          if (!device) return 17;
          return device->ExecuteCommand(command, reinterpret_cast<const uint8_t*>(data.data()), data.size(), reply);
        });
    holder.resize(920, 280);
    made = new Bar();
    made->CreateInBar(&holder);
    made->SetMeasuringDevice(&app);
    // The lists this application does not offer, filled as a laser's sweep
    // speeds and an application that offers them would fill them.
    for (double rate : {5.0, 10.0, 20.0, 40.0}) made->m_comboSweepRate->AddValue(rate);
    for (double resolution : {0.001, 0.005, 0.01, 1.0}) made->m_comboPowerResolution->AddValue(resolution);
    made->m_comboDynamicRange->AddValueText(CAlgorithmPERContrast::kDynamicLow, "Low");
    made->m_comboDynamicRange->AddValueText(CAlgorithmPERContrast::kDynamicMed, "Med");
    made->m_comboDynamicRange->AddValueText(CAlgorithmPERContrast::kDynamicHigh, "High");
    made->UpdateFromDevice(0, 4, 0);
  }
  void TearDown() override {
    delete made;
    m_app.SetRemoveHook({});
    m_app.RemoveDevice(&app);
  }

  void Apply() { made->OnCommand(Bar::kIdApply); }
  std::string Said() const { return m_status.StatusTexts().empty() ? "" : m_status.StatusTexts().back().text; }
  // Whether a status text begins with `start`.
  bool Told(const std::string& start) const {
    for (const auto& text : m_status.StatusTexts())
      if (text.text.rfind(start, 0) == 0) return true;
    return false;
  }

  RecordingAppStatus m_status;
  ScopedAppStatus m_statusScope{m_status};
  App app;
  QWidget holder;
  Bar* made = nullptr;
};

// The gain is shown as the application has it, which keeps none typed (its
// "Set CurrentGain" refuses every value): the field is greyed and takes no
// typing, with Auto Gain ticked or not, so that no gain typed is dropped and
// nothing is told that did not happen (a cut "changed to 13" and then "not
// changed to 13").
TEST_F(PERContrastBoundControlsTest, TheGainIsShownGreyedAndTakesNoTyping) {
  app.SetGain(4);
  for (bool automatic : {true, false, true}) {
    SCOPED_TRACE(automatic);
    made->m_checkAutoGain->setChecked(automatic);
    made->OnCommand(Bar::kIdAutoGain);
    made->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(FromQString(made->m_editCurrentGain->text()), "4");
    EXPECT_TRUE(made->m_editCurrentGain->isReadOnly());
    EXPECT_FALSE(made->m_editCurrentGain->isEnabled());
  }
  const size_t told = m_status.StatusTexts().size();
  made->m_editCurrentGain->Type("99");
  made->OnCommand(Bar::kIdCurrentGain, CCmdTarget::kEditKillFocus);
  Apply();
  for (size_t i = told; i < m_status.StatusTexts().size(); ++i)
    EXPECT_EQ(m_status.StatusTexts()[i].text.find("Current Gain"), std::string::npos) << m_status.StatusTexts()[i].text;
  // The application's gain as it changes.
  app.SetGain(7);
  made->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(FromQString(made->m_editCurrentGain->text()), "7");
  EXPECT_EQ(app.GetCurrentGain(), 7);
  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  EXPECT_TRUE(holder.grab().save(QStringLiteral(TRAVO_TEST_ARTIFACTS "/PERContrastBarGain.png")));
}

// The samples are the application's count of the points measured: the field
// shows it as it changes, and takes no typing that would show another.
TEST_F(PERContrastBoundControlsTest, TheSamplesFieldShowsTheApplicationsCount) {
  EXPECT_TRUE(made->m_editSamples->isReadOnly());
  app.SetSamples(3250);
  made->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(FromQString(made->m_editSamples->text()), "3250");
  made->m_editSamples->Type("999999");
  Apply();
  EXPECT_EQ(FromQString(made->m_editSamples->text()), "3250");
  EXPECT_EQ(app.GetSamples(), 3250);
}

// While a run goes, the application keeps the set-up it runs with: a field
// changed then is refused with the application's answer and shows what
// runs, on either road to the application.
TEST_F(PERContrastBoundControlsTest, WhileARunGoesAChangeIsRefusedAndTheFieldShowsWhatRuns) {
  const std::string start = FromQString(made->m_editWavelengthStart->text());
  const std::string period = FromQString(made->m_editSamplingPeriod->text());
  app.busy = true;
  made->m_editWavelengthStart->Type("1531");
  made->m_editSamplingPeriod->Type("30");
  Apply();
  EXPECT_TRUE(Told("Start Wavelength was not changed to 1531 nm. Reason: its application did not take it (answer 85)"))
      << Said();
  EXPECT_TRUE(Told("Sampling Period was not changed to 30 ms. Reason: its application did not take it (answer 85)"))
      << Said();
  EXPECT_EQ(FromQString(made->m_editWavelengthStart->text()), start);
  EXPECT_EQ(FromQString(made->m_editSamplingPeriod->text()), period);
  EXPECT_DOUBLE_EQ(app.GetWavelengthStartDesired(), ParseDisplayDouble(start));
  EXPECT_DOUBLE_EQ(app.GetSamplingPeriod(), ParseDisplayDouble(period));
}

}  // namespace
}  // namespace travo::test
