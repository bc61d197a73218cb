// The stepped PMD/PDL/Loss application's model: construction, the
// "StepPredict" list plan, range validation, properties, the plan choice of
// the start buttons with the reference range, record navigation, settings
// and the activation differences, on the simulated polarimeter ("USB::P9"),
// a KX-3 controller and a scripted stepping laser (1500 .. 1600 nm).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDStepped.h"
#include "Catalogue.h"
#include "DevicePolControllerDSP.h"
#include "Format.h"
#include "GermanNumbers.h"
#include "InstrumentTestSupport.h"
#include "LaserPacedClock.h"
#include "PMDFamilyTestSupport.h"
#include "PolControllerDSP.h"

namespace travo::test {
namespace {

// The application with its members in reach, its messages collected and a
// scripted trigger check.
class TestStepped : public CAlgorithmPMDStepped {
 public:
  int CheckTriggerConnection(CDeviceGeneric*, CVelkDriverPolarimeter*, bool) override {
    ++triggerChecks;
    return 0;
  }
  void ReportMessage(const std::string& text) override { messages.push_back(text); }
  void SetRange(double start, double stop, double step) {
    m_WavelengthStartDesired = start;
    m_WavelengthStopDesired = stop;
    m_WavelengthStep = step;
  }
  void SetLaserLimits(double minimum, double maximum) {
    m_TLSMinWavelength = minimum;
    m_TLSMaxWavelength = maximum;
  }
  using CAlgorithmPMDStepped::m_bCanLivePower;
  using CAlgorithmPMDStepped::m_bUseExternalTrigger;
  using CAlgorithmPMDStepped::m_bUseReference;
  using CAlgorithmPMDStepped::m_nRunPlan;
  using CAlgorithmPMDStepped::m_nRunState;
  using CAlgorithmPMDStepped::m_SamplingTimeRef;
  using CAlgorithmPMDStepped::m_SweepRate;
  using CAlgorithmPMDStepped::m_SweepStart;
  using CAlgorithmPMDStepped::m_WavelengthStartDesired;
  using CAlgorithmPMDStepped::m_WavelengthStep;
  using CAlgorithmPMDStepped::m_WavelengthStopDesired;

  int triggerChecks = 0;
  std::vector<std::string> messages;
};

// A laser of 1500 .. 1600 nm and 0.01 .. 10 mW that may emit a pulse at
// each step; it notes for which speed its sweep limits are asked.
class SteppingLaserDriver : public ScriptedLaserDriver {
 public:
  SteppingLaserDriver() {
    m_MinWavelength = 1500.0;
    m_MaxWavelength = 1600.0;
  }
  int GetPowerMinMax(double& min, double& max) override {
    min = 1e-5;
    max = 1e-2;
    return 0;
  }
  bool HasSteppedTrigOut() override { return steppedTrigOut; }
  bool IsTriggerSlopeHigh() override { return slopeHigh; }
  int GetWavelengthMinMax(double& min, double& max) override {
    min = 1500.0;
    max = 1600.0;
    return 0;
  }
  double GetSweepMinWavelength(float speed) override {
    limitSpeeds.push_back(speed);
    return CDriverTLSGeneric::GetSweepMinWavelength(speed);
  }
  bool steppedTrigOut = false;
  bool slopeHigh = true;
  std::vector<float> limitSpeeds;
};

class SteppingLaser : public CDeviceTLS {
 public:
  SteppingLaser() {
    auto owned = std::make_unique<SteppingLaserDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  SteppingLaserDriver* driver;
};

class PMDSteppedTest : public PMDFamilyTest<SteppingLaser> {
 protected:
  void TearDown() override {
    if (m_chooser.GetDeviceIndex(app.get(), nullptr) >= 0) m_chooser.RemoveDevice(app.get());
    app.reset();
    PMDFamilyTest::TearDown();
  }
  void ActivateApp() {
    ASSERT_EQ(app->Activate(), 0) << m_log.LogLines().back().text;
    app->SetLaserLimits(1500.0, 1600.0);
  }
  int Run(const std::string& command) {
    std::string reply;
    return app->ExecuteCommand(command, nullptr, 0, reply);
  }
  std::string Prop(const std::string& name) {
    std::string reply;
    EXPECT_EQ(app->GetProperty(name, reply), 0) << name;
    return reply;
  }
  // Ends a started run so that the next button is not refused as busy.
  void Stop() {
    app->MeasurementStop(1);
    app->m_nRunPlan = 0;
    app->m_nRunState = 0;
  }

  std::unique_ptr<TestStepped> app = std::make_unique<TestStepped>();
};

TEST(PMDSteppedApplication, CatalogueCreatesItWithItsNamesPlotsAndHiddenSetting) {
  ASSERT_GE(FindCatalogueIndex(CAlgorithmPMDStepped::kCatalogueName), 0);
  const CRuntimeClass* runtimeClass = CRuntimeClass::FromName("CAlgorithmPMDStepped");
  ASSERT_NE(runtimeClass, nullptr);
  std::unique_ptr<CDeviceGeneric> created(DynamicDowncast<CDeviceGeneric>(runtimeClass->CreateObject()));
  auto* app = dynamic_cast<CAlgorithmPMDStepped*>(created.get());
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(app->IsKindOf(RUNTIME_CLASS(CAlgorithmPDL)));
  EXPECT_EQ(app->GetLongName(), "Application:PMD/PDL/Loss (Stepped)");
  EXPECT_EQ(app->GetDeviceName(), "CompTestStepped");
  EXPECT_EQ(app->GetDriverIcon(), "Kestrelon.ico");
  EXPECT_EQ(app->GetDriverDescription().rfind("Standard Application. Measures PMD/PDL/Loss using the stepped", 0), 0u);
  EXPECT_EQ(app->GetAppBarFile(1), "CAlgorithmStepPDL1.xml");
  EXPECT_EQ(app->GetAppBarFile(2), "CAlgorithmStepPDLSub1.xml");

  std::vector<std::string> plots;
  for (int i = 0; i < app->GetPlotCount(); ++i) plots.push_back(app->GetPlotName(i));
  EXPECT_EQ(plots, (std::vector<std::string>{"Live", "Poincare", "SOP", "PDL", "Power/Loss", "PDLPSP", "TE/TM", "DGD",
                                             "PSP", "SOPMD", "PCD", "Depol", "DOP"}));

  CPropertyList* settings = app->GetSettings();
  ASSERT_NE(settings, nullptr);
  CPropertyElement* step = settings->Find("ReferenceStepSize");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(settings->GetDouble("ReferenceStepSize", 0.0), 5.0);
  EXPECT_NE(step->m_Flags & CPropertyElement::flagNotListed, 0u);

  // The SOP plots show the live record (1, 1, 0, 0) until a step is stored.
  ASSERT_EQ(app->GetLiveSOP().GetRowCount(), 1);
  const CStokesVector live = app->GetLiveSOP().GetStokes(0);
  EXPECT_EQ(live.S0, 1.0f);
  EXPECT_EQ(live.S1, 1.0f);
  EXPECT_EQ(live.S2, 0.0f);
  EXPECT_EQ(live.S3, 0.0f);
  EXPECT_EQ(app->GetListIndex(), -1);
  EXPECT_EQ(app->IsAdvancePending(), 1);
  EXPECT_EQ(app->GetReferencePathGain(), -1);
  EXPECT_EQ(app->GetDevicePathGain(), -1);
}

TEST(PMDSteppedApplication, TestWavelengthListExpandsEachWavelength) {
  const struct {
    std::string argument;
    double laserMax;
    int requested;
    std::vector<std::string> list;
  } cases[] = {
      {"1550",
       1600.0,
       1,
       {"1550.000", "1550.010", "1550.020", "1550.040", "1550.140", "1550.640", "1553.140", "1553.140"}},
      // Within 7.5 nm of the maximum: the group moves below it.
      {"1595",
       1600.0,
       1,
       {"1592.500", "1592.510", "1592.520", "1592.540", "1592.640", "1593.140", "1595.640", "1595.640"}},
      // Text that is no number counts as 0 nm; blanks around a number are
      // ignored; an empty part names nothing.
      {"abc; 1530 ;",
       1600.0,
       2,
       {"0.000", "0.010", "0.020", "0.040", "0.140", "0.640", "3.140", "1530.000", "1530.010", "1530.020", "1530.040",
        "1530.140", "1530.640", "1533.140", "1533.140"}},
      {";;", 1600.0, 0, {}},
      // The decimal point is '.' in the argument and in the entries.
      {"1550.5",
       1600.0,
       1,
       {"1550.500", "1550.510", "1550.520", "1550.540", "1550.640", "1551.140", "1553.640", "1553.640"}},
  };
  auto check = [&](const char* locale) {
    for (const auto& c : cases) {
      int requested = -1;
      EXPECT_EQ(CAlgorithmPMDStepped::BuildTestWavelengths(c.argument, c.laserMax, requested), c.list)
          << c.argument << " " << locale;
      EXPECT_EQ(requested, c.requested) << c.argument << " " << locale;
    }
  };
  check("C");
  // The process locale (',' as decimal separator) changes nothing: remote
  // clients write '.' and the run reads its own entries back.
  GermanNumbers german;
  if (!german.Available()) GTEST_SKIP() << "no German locale";
  check("de_DE");
}

TEST_F(PMDSteppedTest, StepPredictStartsTheListPlanOrRefuses) {
  // Inactive: 52.
  EXPECT_EQ(Run("StepPredict 1550"), 52);
  EXPECT_TRUE(app->GetTestWavelengths().empty());

  ActivateApp();
  app->m_bUseExternalTrigger = 1;
  for (const char* wrong : {"StepPredict", "StepPredict 1550,1560", "StepPredict ;"}) {
    EXPECT_EQ(Run(wrong), 57) << wrong;
    EXPECT_TRUE(app->GetTestWavelengths().empty()) << wrong;
  }

  app->SetRange(1530.0, 1560.0, 1.0);
  ASSERT_EQ(Run("StepPredict 1550;1560"), 0);
  EXPECT_EQ(app->IsListMode(), 1);
  EXPECT_EQ(app->GetListIndex(), -1);
  EXPECT_EQ(app->IsExternalTriggerActive(), 0);
  EXPECT_EQ(app->GetRequestedTestWavelengthCount(), 2);
  ASSERT_EQ(app->GetTestWavelengths().size(), 15u);
  EXPECT_EQ(app->GetTestWavelengths()[7], "1560.000");
  EXPECT_EQ(app->m_nRunPlan, 3);  // the measurement start of the family

  // While that run goes on, a new list would pull the steps from under it.
  const std::vector<std::string> running = app->GetTestWavelengths();
  EXPECT_EQ(Run("StepPredict 1540"), CAlgorithmPMDAdvanced::kBusy);
  EXPECT_EQ(app->GetTestWavelengths(), running);
  EXPECT_EQ(app->GetRequestedTestWavelengthCount(), 2);

  // A start button goes back to the grid and takes "UseExternalTrigger".
  Stop();
  EXPECT_EQ(app->OnButtonMeasurementStart(), 0);
  EXPECT_EQ(app->IsListMode(), 0);
  EXPECT_EQ(app->IsExternalTriggerActive(), 1);
}

TEST_F(PMDSteppedTest, ValidationCorrectsAndReportsEachValue) {
  const std::string stepText =
      "The wavelength step size has been changed to 0.001 nm.\r\nReason: The minimum value is 0.001 nm";
  const struct {
    double start, stop, step, laserMin, laserMax;
    double newStart, newStop, newStep;
    std::vector<std::string> messages;
  } cases[] = {
      {1550.0, 1560.0, 2.0, 1500.0, 1600.0, 1550.0, 1560.0, 2.0, {}},
      {1550.0, 1560.0, 0.0005, 1500.0, 1600.0, 1550.0, 1560.0, 0.001, {stepText}},
      {1550.0,
       1551.0,
       1.0,
       1500.0,
       1600.0,
       1550.0,
       1554.0,
       1.0,
       {"The stop wavelength has been changed to 1554.00 nm.\r\nReason: The stop wavelength has to be greater by at "
        "least 4.00 nm than the start wavelength.\r\nYou can reduce the step size to measure smaller bandwidths."}},
      {1500.0,
       1550.0,
       1.0,
       1500.0,
       1600.0,
       1501.0,
       1550.0,
       1.0,
       {"The start wavelength has been changed to 1501.00 nm.\r\nReason: The minimum allowed wavelength of the TLS "
        "is 1500.00 nm"}},
      // Start near the maximum, stop above it: the excess comes off the stop,
      // and the start moves down to keep the minimum span below it.
      {1600.0,
       1650.0,
       1.0,
       1500.0,
       1600.0,
       1594.0,
       1598.0,
       1.0,
       {"The start wavelength has been changed to 1598.00 nm.\r\nReason: The maximum allowed wavelength of the TLS "
        "is 1600.00 nm",
        "The start/stop wavelength has been changed to 1594.00 nm/1598.00 nm.\r\nReason: The stop wavelength was "
        "greater than the maximum allowed TLS sweep range of 1598.00 nm."}},
      {1550.0,
       1620.0,
       2.0,
       1500.0,
       1600.0,
       1550.0,
       1596.0,
       2.0,
       {"The start/stop wavelength has been changed to 1550.00 nm/1596.00 nm.\r\nReason: The stop wavelength was "
        "greater than the maximum allowed TLS sweep range of 1596.00 nm."}},
      // A laser too narrow for the step: the step shrinks to one sixth of the
      // laser's range, and the range fits inside it.
      {1510.0,
       1520.0,
       2.0,
       1500.0,
       1503.0,
       1500.5,
       1502.0,
       0.5,
       {"The wavelength step size has been changed to 0.500 nm.\r\nReason: The largest step for the TLS "
        "wavelength range of 1500.00 to 1503.00 nm is 0.500 nm: the range must hold six steps (the minimum span of "
        "four steps from one step below the start, and two more below the laser's maximum)",
        "The start wavelength has been changed to 1501.00 nm.\r\nReason: The maximum allowed wavelength of the TLS "
        "is 1503.00 nm",
        "The start/stop wavelength has been changed to 1500.50 nm/1502.00 nm.\r\nReason: The stop wavelength was "
        "greater than the maximum allowed TLS sweep range of 1502.00 nm."}},
  };
  for (const auto& c : cases) {
    TestStepped stepped;
    stepped.SetLaserLimits(c.laserMin, c.laserMax);
    stepped.SetRange(c.start, c.stop, c.step);
    EXPECT_EQ(stepped.ValidateWavelengthRange(), 0);
    EXPECT_DOUBLE_EQ(stepped.m_WavelengthStartDesired, c.newStart) << c.start;
    EXPECT_DOUBLE_EQ(stepped.m_WavelengthStopDesired, c.newStop) << c.start;
    EXPECT_DOUBLE_EQ(stepped.m_WavelengthStep, c.newStep) << c.start;
    EXPECT_EQ(stepped.messages, c.messages) << c.start;
  }
}

// A range check must settle: whatever it corrects, checking the corrected
// range again changes nothing and reports nothing, and the range it settles
// on lies inside the laser with at least the minimum span of steps.
TEST_F(PMDSteppedTest, ValidationSettlesAfterOnePass) {
  const struct {
    const char* name;
    double start, stop, step, laserMin, laserMax;
  } cases[] = {
      {"step far larger than the laser", 1540.0, 1563.0, 200.0, 1460.0, 1700.0},
      {"step just above what fits", 1550.0, 1560.0, 40.001, 1460.0, 1700.0},
      {"step just below what fits", 1550.0, 1560.0, 39.999, 1460.0, 1700.0},
      {"step that fits exactly", 1550.0, 1560.0, 40.0, 1460.0, 1700.0},
      {"span raised above the laser", 1690.0, 1691.0, 5.0, 1460.0, 1700.0},
      {"start at the laser's top", 1700.0, 1710.0, 1.0, 1460.0, 1700.0},
      {"start above the laser", 1800.0, 1900.0, 2.0, 1460.0, 1700.0},
      {"start at the laser's bottom", 1460.0, 1461.0, 1.0, 1460.0, 1700.0},
      {"start raised past a close stop", 1400.0, 1462.0, 1.0, 1460.0, 1700.0},
      {"whole range below the laser", 1300.0, 1400.0, 10.0, 1460.0, 1700.0},
      {"stop below start", 1600.0, 1500.0, 2.0, 1460.0, 1700.0},
      {"tiny step over the laser", 1400.0, 1800.0, 0.0005, 1460.0, 1700.0},
      {"narrow laser", 1510.0, 1520.0, 2.0, 1500.0, 1503.0},
  };
  for (const auto& c : cases) {
    TestStepped stepped;
    stepped.SetLaserLimits(c.laserMin, c.laserMax);
    stepped.SetRange(c.start, c.stop, c.step);
    EXPECT_EQ(stepped.ValidateWavelengthRange(), 0) << c.name;
    const double start = stepped.m_WavelengthStartDesired;
    const double stop = stepped.m_WavelengthStopDesired;
    const double step = stepped.m_WavelengthStep;
    EXPECT_GE(start - step, c.laserMin) << c.name;
    EXPECT_LE(stop, c.laserMax - step) << c.name;
    EXPECT_GE(stop, start + 3.0 * step) << c.name;

    stepped.messages.clear();
    EXPECT_EQ(stepped.ValidateWavelengthRange(), 0) << c.name;
    EXPECT_EQ(stepped.m_WavelengthStartDesired, start) << c.name;
    EXPECT_EQ(stepped.m_WavelengthStopDesired, stop) << c.name;
    EXPECT_EQ(stepped.m_WavelengthStep, step) << c.name;
    EXPECT_TRUE(stepped.messages.empty()) << c.name << ": " << stepped.messages.front();
  }
}

TEST_F(PMDSteppedTest, SamplesSweepStepsAndRefusedSettings) {
  ActivateApp();
  const struct {
    double start, stop, step;
    const char* samples;
  } cases[] = {
      {1530.0, 1560.0, 5.0, "6"}, {1530.0, 1561.0, 2.0, "15"}, {1560.0, 1530.0, 5.0, "-6"},
      {1530.0, 1560.0, 0.0, "0"}, {1530.0, 1560.0, -1.0, "0"}, {1530.0, 1560.0, 1e-300, "2147483647"},
  };
  for (const auto& c : cases) {
    app->SetRange(c.start, c.stop, c.step);
    EXPECT_EQ(Prop("Samples"), c.samples) << c.step;
  }
  EXPECT_EQ(Prop("SweepSteps"), "0.01;0.05;0.1;0.2;0.5;1.0;2.0");

  app->m_SweepRate = 0.0;
  for (const char* value : {"5", "abc"}) {
    EXPECT_EQ(app->SetProperty("SweepRate", value, {}), 17) << value;
    EXPECT_EQ(app->SetProperty("UseLambdaLog", value, {}), 17) << value;
  }
  EXPECT_EQ(app->m_SweepRate, 0.0);
  EXPECT_EQ(Prop("UseLambdaLog"), "0");
}

TEST_F(PMDSteppedTest, ReferenceButtonMeasuresTheLaserRangeAtTheReferenceStep) {
  ActivateApp();
  const struct {
    double referenceStep;
    double start, stop, step;
  } cases[] = {
      {5.0, 1505.0, 1590.0, 5.0},
      {2.0, 1502.0, 1596.0, 2.0},
      // A step of 0 or less in the setting is no step: the default serves.
      {0.0, 1505.0, 1590.0, 5.0},
  };
  for (const auto& c : cases) {
    app->GetSettings()->SetDouble("ReferenceStepSize", c.referenceStep);
    app->SetRange(1530.0, 1560.0, 1.0);
    app->OnButtonMeasurementReference();
    EXPECT_DOUBLE_EQ(app->m_WavelengthStartDesired, c.start) << c.referenceStep;
    EXPECT_DOUBLE_EQ(app->m_WavelengthStopDesired, c.stop) << c.referenceStep;
    EXPECT_DOUBLE_EQ(app->m_WavelengthStep, c.step) << c.referenceStep;
    EXPECT_TRUE(app->messages.empty()) << app->messages.front();
    EXPECT_EQ(app->IsListMode(), 0);
    Stop();
    // Once the reference is over, the typed range is the application's
    // again: the next run measures it.
    EXPECT_DOUBLE_EQ(app->m_WavelengthStartDesired, 1530.0);
    EXPECT_DOUBLE_EQ(app->m_WavelengthStopDesired, 1560.0);
    EXPECT_DOUBLE_EQ(app->m_WavelengthStep, 1.0);
  }
}

// The settings saved while a reference runs on its own grid (its start
// saves them) keep the range the user typed: the next session starts from
// it, not from the laser's whole range.
TEST_F(PMDSteppedTest, SettingsSavedDuringAReferenceKeepTheTypedRange) {
  m_chooser.AddDevice(app.get());
  const std::string section = app->GetSettingsSection();
  ASSERT_FALSE(section.empty());
  ActivateApp();
  app->SetRange(1530.0, 1560.0, 0.5);
  app->OnButtonMeasurementReference();
  ASSERT_DOUBLE_EQ(app->m_WavelengthStep, 5.0) << "the reference's own grid runs";
  ASSERT_EQ(app->SaveSettings(), 0);
  EXPECT_DOUBLE_EQ(m_settings.GetSettingDouble(section, "WavelengthStart", 0.0), 1530.0);
  EXPECT_DOUBLE_EQ(m_settings.GetSettingDouble(section, "WavelengthStop", 0.0), 1560.0);
  EXPECT_DOUBLE_EQ(m_settings.GetSettingDouble(section, "WavelengthStep", 0.0), 0.5);
  EXPECT_DOUBLE_EQ(app->m_WavelengthStep, 5.0) << "and goes on";
  Stop();
  EXPECT_DOUBLE_EQ(app->m_WavelengthStep, 0.5);
}

TEST_F(PMDSteppedTest, ReferenceStepSizeSettingIsWrittenBackAndSaved) {
  m_chooser.AddDevice(app.get());
  const std::string section = app->GetSettingsSection();
  ASSERT_FALSE(section.empty());
  m_settings.WriteSettingDouble(section, "ReferenceStepSize", 2.5);
  ASSERT_EQ(app->LoadSettings(), 0);
  EXPECT_EQ(app->GetSettings()->GetDouble("ReferenceStepSize", 0.0), 2.5);
  EXPECT_NE(app->GetSettings()->Find("ReferenceStepSize")->m_Flags & CPropertyElement::flagNotListed, 0u);

  app->GetSettings()->SetDouble("ReferenceStepSize", 0.5);
  ASSERT_EQ(app->SaveSettings(), 0);
  EXPECT_EQ(m_settings.GetSettingDouble(section, "ReferenceStepSize", 0.0), 0.5);
}

TEST_F(PMDSteppedTest, SOPPlotsShowTheDeviceSeriesWithOrWithoutTheLivePlot) {
  CMeasurementSOP step;
  ASSERT_EQ(step.SetRowCount(2), 0);
  for (int live : {1, 0}) {
    app->m_bCanLivePower = live;
    CMeasurementSeries& series = app->GetDeviceSeries();
    series.RemoveAll();
    series.SetCurrentIndex(0);
    const int poincare = live ? 1 : 0;
    const int sop = poincare + 1;
    EXPECT_EQ(app->GetCurrentMeasurement(poincare), &app->GetLiveSOP());
    EXPECT_EQ(app->GetRecordCount(sop), 0);

    ASSERT_EQ(series.Add(step), 0);
    ASSERT_EQ(series.Add(step), 0);
    app->SetCurrentRecord(sop, 1);
    EXPECT_EQ(app->GetCurrentRecord(poincare), 1);
    EXPECT_EQ(app->GetRecordCount(poincare), 2);
    EXPECT_EQ(app->GetCurrentMeasurement(sop), series.GetAt(1));
    // Every further plot, and the default one, is a result plot: the
    // evaluated record.
    for (int plot : {sop + 1, sop + 2, app->GetPlotCount() - 1, -1})
      EXPECT_EQ(app->GetCurrentMeasurement(plot), &app->GetResultMeasurement()) << plot;
    EXPECT_EQ(app->GetRecordCount(sop + 1), 1);
  }
  app->m_bCanLivePower = 1;
  EXPECT_EQ(app->GetCurrentMeasurement(0), &app->GetLiveData());
}

TEST_F(PMDSteppedTest, ActivationTakesTheTriggerFromTheLasersStepPulse) {
  for (bool pulse : {false, true}) {
    laser->driver->steppedTrigOut = pulse;
    laser->driver->slopeHigh = !pulse;
    laser->driver->limitSpeeds.clear();
    app->triggerChecks = 0;
    app->m_SweepRate = 20.0;
    const int activations = laser->driver->activations;
    ASSERT_EQ(app->Activate(), 0);
    EXPECT_EQ(app->m_bUseExternalTrigger, pulse ? 1 : 0);
    EXPECT_EQ(app->IsExternalTriggerActive(), pulse ? 1 : 0);
    EXPECT_EQ(app->IsTriggerSlopeHigh(), pulse ? 0 : 1);
    EXPECT_EQ(app->triggerChecks, pulse ? 1 : 0);
    EXPECT_EQ(laser->driver->limitSpeeds, std::vector<float>{0.0f});
    // No sweep is programmed into the laser.
    EXPECT_EQ(app->m_SweepRate, 0.0);
    EXPECT_EQ(laser->driver->activations, activations);
    EXPECT_EQ(app->Deactivate(), 0);
  }
}

TEST_F(PMDSteppedTest, ReferenceInUseWithATimedReferenceAndTheSystemBit) {
  EXPECT_EQ(app->SetPolarimeterSystemBit(), CAlgorithmPMDAdvanced::kNoPolarimeter);
  ActivateApp();
  EXPECT_EQ(app->IsReferenceInUse(), 0);
  app->m_SamplingTimeRef = 2.0;
  app->m_bUseReference = 0;
  EXPECT_EQ(Prop("UseReference"), "1");
  EXPECT_EQ(app->m_bUseReference, 1);

  m_model->SetVariable(0, 5, 0, 0x11);
  m_model->ClearWrites();
  EXPECT_EQ(app->SetPolarimeterSystemBit(), 0);
  const auto writes = m_model->WritesOf(0, 5, 0);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Int(), 0x2011);
}

}  // namespace
}  // namespace travo::test

namespace travo::test {
namespace {

// The program's timer period (ms).
constexpr uint64_t kTickMs = 10;

// The application on the emulated polarimeter, controller and laser, as the
// program runs it without instruments.
class PMDSteppedEmulationTest : public InstrumentTest {
 protected:
  PMDSteppedEmulationTest() {
    m_settings.WriteSettingInt("Options", "EmulationMode", 1);
    polarimeter = std::make_unique<CDevicePolarimeter>();
    controller = std::make_unique<CDevicePolControllerDSP>();
    laser = std::make_unique<CDeviceTLS>();
    laser->CreateDriver();
    devices.SetCommonDataFolder(m_folder.Path().string() + "/");
    devices.offers = {polarimeter.get(), controller.get(), laser.get()};
    for (CObject* listed : {static_cast<CObject*>(polarimeter.get()), static_cast<CObject*>(controller.get()),
                            static_cast<CObject*>(laser.get()), static_cast<CObject*>(app.get())})
      devices.AddDevice(listed);
  }
  ~PMDSteppedEmulationTest() override {
    app->Deactivate();
    while (devices.GetDeviceCount() > 0) devices.RemoveDevice(devices.GetDevice(0));
    // The devices' threads wait through the paced clock, which goes before
    // them as a member declared later.
    app.reset();
    laser.reset();
    controller.reset();
    polarimeter.reset();
  }

  std::unique_ptr<CDevicePolarimeter> polarimeter;
  std::unique_ptr<CDevicePolControllerDSP> controller;
  std::unique_ptr<CDeviceTLS> laser;
  OfferingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  std::unique_ptr<CAlgorithmPMDStepped> app = std::make_unique<CAlgorithmPMDStepped>();
  LaserPacedClock m_paced{m_clock};
  ScopedClock m_pacedScope{m_paced};
};

TEST_F(PMDSteppedEmulationTest, AGridRunStepsTheLaserAndCompletes) {
  m_paced.SetLaser(laser->GetTLSDriver());
  app->LoadSettings();
  ASSERT_EQ(RunPaced(m_paced, [&] { return app->Activate(); }), 0);
  for (const char* set : {"Set WavelengthStep,5", "Set WavelengthStart,1530", "Set WavelengthStop,1560"})
    ASSERT_EQ(Command(*app, set), 0) << set;
  // The registry's ticks, while this thread paces the clock to the laser.
  const int ticks = RunPaced(m_paced, [&] {
    int n = 0;
    if (Command(*app, "SingleMeasurement") != 0) return -1;
    // While the laser's thread settles, the run only waits ("Waiting for
    // TLS"): the bound is generous real time, not a count of ticks. The
    // ticks come a timer period apart, which the emulated polarimeter's
    // reads take their time from. A tick while the laser's queue is busy
    // lasts until the queue has run, as on the real timer: moved on by the
    // bare clock, a laser thread that was not scheduled for a few
    // milliseconds let 1600 ticks pass the run's 16 s bound for the laser.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (; app->IsBusy() && std::chrono::steady_clock::now() < limit; ++n) {
      app->PeriodicUpdate();
      m_paced.Sleep(kTickMs);
    }
    return n;
  });
  ASSERT_GE(ticks, 0);
  EXPECT_FALSE(app->IsBusy()) << ticks << " ticks";
  // The set-up checks let the run through on the emulated controller.
  const std::vector<std::string> messages = MessageTexts();
  for (const char* refusal : {"Please adjust polarization controller first.", "Could not start measurement."})
    EXPECT_EQ(std::count(messages.begin(), messages.end(), refusal), 0) << refusal;
  std::vector<double> wavelengths;
  for (int i = 0; i < app->GetDeviceSeries().GetCount(); ++i)
    wavelengths.push_back(app->GetDeviceSeries().GetAt(i)->GetProperties().GetDouble("Wavelength", -1.0));
  EXPECT_EQ(wavelengths, (std::vector<double>{1525, 1530, 1535, 1540, 1545, 1550, 1555}));
  EXPECT_EQ(app->GetSweepData().GetRowCount(), 7 * 6);  // seven steps of six controller states
  // The evaluation took the run's range and step, and six steps leave one
  // row after the stepped run's first two are dropped: too few wavelengths
  // (104) and no result, not a row whose means read 0 ps; no error box.
  EXPECT_EQ(app->GetLastEvalError(), 0);  // every step record was whole
  EXPECT_EQ(Get(*app, "LastEvalError"), "104");
  EXPECT_EQ(app->GetResultMeasurement().GetRowCount(), 0);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Error code:", 0) == 0; }),
            0);
  EXPECT_EQ(app->GetDeviceSeries().GetProperties().GetDouble("WavelengthStep", 0.0), 5.0);
  EXPECT_EQ(Get(*app, "Progress"), "2");
}

TEST_F(PMDSteppedEmulationTest, ActivatesAndBuildsAListWithinTheEmulatedLaser) {
  app->LoadSettings();
  ASSERT_EQ(app->Activate(), 0) << (m_log.LogLines().empty() ? std::string() : m_log.LogLines().back().text);
  EXPECT_EQ(app->GetSweepRate(), 0.0);
  std::string reply;
  ASSERT_EQ(app->ExecuteCommand("StepPredict 1550", nullptr, 0, reply), 0);
  ASSERT_EQ(app->GetTestWavelengths().size(), 8u);
  EXPECT_EQ(app->IsListMode(), 1);
}

}  // namespace
}  // namespace travo::test
