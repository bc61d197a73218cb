// The PER contrast bar's own rules for its bound controls, against the PER
// contrast application listed so that the bar's "Get" and "Set" reach it:
// the gain, which the application keeps none of and the bar only shows; the
// samples, which it counts; a change while a run goes; the bar and a script
// on one accessor per setting, with the answers a script has always had;
// a script's later Set over a pick not written. What every bound control does (typed,
// set by a script, cut, refused) is walked with every bar's in the table of
// BoundControlsTest.cpp.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QWidget>
#include <functional>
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

// The bar and a script on one accessor per setting: what the user changes
// in the bar is what the application holds and what a script's "Get" reads
// where a script has one; a script's "Set" is what the bar shows after the
// next refresh. The answers a script gets stay the application's own:
// "Resolution" is stored and answered 17, the settings no script names are
// unknown to "Get" and "Set".
TEST_F(PERContrastBoundControlsTest, TheBarAndAScriptReachOneAccessor) {
  auto pick = [this](CFormatCombo* list, const char* text) {
    const int index = list->findText(QString::fromUtf8(text));
    ASSERT_GE(index, 0) << text;
    list->Pick(index);
    emit list->activated(index);
  };
  auto command = [this](const std::string& line, std::string* reply = nullptr) {
    std::string text;
    const int status = app.ExecuteCommand(line, nullptr, 0, text);
    if (reply) *reply = text;
    return status;
  };
  struct UserCase {
    const char* label;
    std::function<void()> act;
    std::function<double()> held;
    double kept;
    const char* getName;
    int getStatus;
    const char* getReply;
  };
  const UserCase byUser[] = {
      {"Resolution", [&] { pick(made->m_comboResolution, "0.200"); }, [&] { return app.GetResolution(); }, 0.2,
       "Resolution", 17, ""},
      {"Dynamic Range", [&] { pick(made->m_comboDynamicRange, "Med"); }, [&] { return app.GetPowerDynamic(); }, 36.0,
       "DynamicRange", 0, "Med"},
      {"Sampling Period", [&] { made->m_editSamplingPeriod->Type("30"); }, [&] { return app.GetSamplingPeriod(); },
       30.0, "SamplingPeriod", 17, ""},
      {"Sampling Ref", [&] { made->m_editSamplingRef->Type("2.5"); }, [&] { return app.GetSamplingTimeRef(); }, 2.5,
       "SamplingTimeRef", 17, ""},
      {"External Trigger",
       [&] {
         TickAsUser(made->m_checkExternalTrigger, true);
         emit made->m_checkExternalTrigger->clicked(true);
       },
       [&] { return double(app.GetUseExternalTrigger()); }, 1.0, "UseExternalTrigger", 17, ""},
      {"Start Wavelength", [&] { made->m_editWavelengthStart->Type("1540"); },
       [&] { return app.GetWavelengthStartDesired(); }, 1540.0, "WavelengthStart", 0, "1540"},
  };
  for (const UserCase& c : byUser) {
    SCOPED_TRACE(c.label);
    const size_t told = m_status.StatusTexts().size();
    c.act();
    Apply();
    EXPECT_DOUBLE_EQ(c.held(), c.kept);
    for (size_t i = told; i < m_status.StatusTexts().size(); ++i)
      EXPECT_EQ(m_status.StatusTexts()[i].text.find(c.label), std::string::npos) << m_status.StatusTexts()[i].text;
    std::string reply;
    EXPECT_EQ(command(std::string("Get ") + c.getName, &reply), c.getStatus);
    EXPECT_EQ(reply, c.getReply);
  }

  struct ScriptCase {
    const char* line;
    int status;
    QWidget* control;
    const char* shown;
  };
  const ScriptCase byScript[] = {
      {"Set Resolution,0.05", 17, made->m_comboResolution, "0.050"},
      {"Set DynamicRange,High", 0, made->m_comboDynamicRange, "High"},
      {"Set WavelengthStart,1545", 0, made->m_editWavelengthStart, "1545.000"},
      // No script names them: the bar keeps what it showed.
      {"Set SamplingPeriod,40", 17, made->m_editSamplingPeriod, "30.00"},
      {"Set UseExternalTrigger,0", 17, made->m_checkExternalTrigger, "on"},
  };
  for (const ScriptCase& c : byScript) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(command(c.line), c.status);
    made->UpdateFromDevice(0, 4, 0);
    std::string shown;
    if (auto* list = dynamic_cast<CFormatCombo*>(c.control))
      shown = FromQString(list->currentText());
    else if (auto* box = dynamic_cast<QCheckBox*>(c.control))
      shown = box->isChecked() ? "on" : "off";
    else
      shown = FromQString(static_cast<CEditFormat*>(c.control)->text());
    EXPECT_EQ(shown, c.shown);
  }
  EXPECT_DOUBLE_EQ(app.GetResolution(), 0.05);
}

// A list picked while the application is not active is not written
// (nothing is written into an inactive application); a script's "Set" after
// the application became active is the later action, also where "Set"
// answers 17 (the resolution) or names the setting otherwise (the power
// dynamic in words): the bar shows the script's value, says so, and the
// pick is not written after.
TEST_F(PERContrastBoundControlsTest, AScriptsLaterSetReplacesAPickNotWritten) {
  struct Case {
    const char* label;
    CFormatCombo* list;
    const char* picked;
    const char* set;
    int status;
    const char* shown;
    std::function<double()> held;
    double kept;
  };
  const Case cases[] = {
      {"Resolution", made->m_comboResolution, "0.010", "Set Resolution,2", 17, "2.000",
       [&] { return app.GetResolution(); }, 2.0},
      {"Dynamic Range", made->m_comboDynamicRange, "Med", "Set DynamicRange,High", 0, "High",
       [&] { return app.GetPowerDynamic(); }, CAlgorithmPERContrast::kDynamicHigh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const double before = c.held();
    app.SetActive(false);
    const int index = c.list->findText(QString::fromUtf8(c.picked));
    c.list->Pick(index);
    emit c.list->activated(index);
    ASSERT_DOUBLE_EQ(c.held(), before);
    app.SetActive(true);
    std::string reply;
    // Some other Set noted before: the application's Sets are ordered.
    ASSERT_EQ(app.ExecuteCommand("Set WavelengthStop,1560", nullptr, 0, reply), 0);
    EXPECT_EQ(app.ExecuteCommand(c.set, nullptr, 0, reply), c.status);
    made->UpdateFromDevice(0, 4, 0);
    EXPECT_EQ(FromQString(c.list->currentText()), c.shown);
    EXPECT_TRUE(Told(std::string(c.label) + " now shows " + c.shown)) << Said();
    Apply();
    EXPECT_DOUBLE_EQ(c.held(), c.kept);
  }
}

}  // namespace
}  // namespace travo::test
