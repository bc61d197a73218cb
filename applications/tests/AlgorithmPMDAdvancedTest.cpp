// The PMD application's model: settings with their defaults, the named
// properties and commands, the data-set list, the laser power and gain, the
// sample rate and the serial-measurement fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDAdvanced.h"
#include "Catalogue.h"
#include "DeviceUi.h"
#include "Format.h"
#include "InstrumentTestSupport.h"
#include "SerialMeasurementPanel.h"
#include "services/AppStatus.h"

namespace {

// The one-line form in which the log keeps a box's text.
struct OneLineOf : CAlgorithmBase {
  using CAlgorithmBase::OneLine;
};

using travo::RecordingAppLog;

// A laser whose power, sweep state and logging capabilities the test sets.
class PowerLaserDriver : public travo::test::ScriptedLaserDriver {
 public:
  int IsSweepRunning(int& running) override {
    running = sweepRunning;
    return 0;
  }
  int ActivateSweep(int activate, int markDirty) override {
    calls.push_back("ActivateSweep " + std::to_string(activate) + "," + std::to_string(markDirty));
    if (!activate) sweepRunning = 0;
    return 0;
  }
  int SetPower(double value, int inDbm, int switchOn) override {
    calls.push_back(travo::StrFormat("SetPower %g,%d,%d", value, inDbm, switchOn));
    return 0;
  }
  // No range (both 0) until a test gives the laser one, in W.
  int GetPowerMinMax(double& min, double& max) override {
    min = minW;
    max = maxW;
    return 0;
  }
  double minW = 0.0;
  double maxW = 0.0;
  void SetCaps(int lambdaLog, int triggerLog) {
    m_CanLLog = lambdaLog;
    m_CanTLog = triggerLog;
  }
  void SetSpeeds(const std::vector<float>& speeds) {
    m_SweepSpeeds.SetSize(0);
    for (float speed : speeds) m_SweepSpeeds.Add(speed);
  }
  int sweepRunning = 0;
  std::vector<std::string> calls;
};

class PowerLaser : public CDeviceTLS {
 public:
  PowerLaser() {
    auto driver = std::make_unique<PowerLaserDriver>();
    laser = driver.get();
    m_pDriver = std::move(driver);
  }
  PowerLaserDriver* laser;
};

// A serial-measurement bar as the application sees it.
class SerialBar : public travo::IDeviceBar, public travo::IBarHolder, public travo::ISerialMeasurementPanel {
 public:
  void SetCommandTarget(const std::string&) override {}
  std::string GetCommandTarget() const override { return {}; }
  void UpdateFromDevice(int, int, int) override {}
  void RefreshFromDevice() override {}
  std::string GetCaption() const override { return "Serial Measurement"; }
  std::string GetClassName() const override { return CAlgorithmPMDAdvanced::kSerialBarClass; }
  unsigned GetDockingSides() const override { return 0xC000; }
  unsigned GetDockBarId() const override { return 0xE81F; }
  unsigned GetDockingFlag() const override { return 1; }
  IDeviceBar& Bar() override { return *this; }
  void Show(bool) override {}
  bool IsShown() const override { return true; }
  std::string GetReportChoice() override { return "PDF"; }
  bool GetOpenReports() override { return true; }
  void SelectSerialNumberField() override { ++selections; }
  int selections = 0;
};

// The application with the hooks the tests need to bind devices and set the
// run's words without instruments.
class Pmd : public CAlgorithmPMDAdvanced {
 public:
  ~Pmd() override {
    // Nothing was locked by an activation: forget the bindings first.
    m_pTLS = nullptr;
    m_pPolarimeterDriver = nullptr;
    m_bActive = 0;
  }
  void SetActive(bool active) { m_bActive = active ? 1 : 0; }
  void BindTLS(CDeviceTLS* tls) { m_pTLS = tls; }
  void SetRun(int state, int plan) {
    m_nRunState = state;
    m_nRunPlan = plan;
  }
  void SetRateMembers(int rate, int channels, int averaging, int remote) {
    m_nRate = rate;
    m_nChannelCount = channels;
    m_nAveraging = averaging;
    m_bRemotePolController = remote;
  }
  void SetDynamic(double level) { m_PowerDynamic = level; }
  void AllowLambdaLog(bool allowed) { m_bLambdaLogAllowed = allowed ? 1 : 0; }
  void GiveSerialBar(std::unique_ptr<travo::IBarHolder> bar) { m_pSerialBar = std::move(bar); }
  void AddTitled(const std::string& title) {
    CMeasurementSOP record;
    record.GetProperties().SetString("Title", title);
    NewSOPDataSet(record);
  }
  int SeriesMode() const { return m_bSeriesMode; }
};

class PmdTest : public travo::test::InstrumentTest {
 protected:
  PmdTest() {
    pmd = Listed<Pmd>();
    pmd->SetActive(true);
  }
  int Run(const std::string& command, std::string* reply = nullptr) { return Command(*pmd, command, reply); }
  std::string Section() { return pmd->GetSettingsSection(); }
  std::vector<std::string> Lines(RecordingAppLog::LogKind kind) const {
    std::vector<std::string> texts;
    for (const auto& line : m_log.LogLines())
      if (line.kind == kind) texts.push_back(line.text);
    return texts;
  }
  Pmd* pmd = nullptr;
};

TEST_F(PmdTest, IdentityPlotsAndCatalogue) {
  EXPECT_EQ(pmd->GetName(), "Swept Component Test (legacy)");
  EXPECT_EQ(pmd->GetDeviceName(), "CompTstLegacy");
  EXPECT_EQ(pmd->GetType(), 0);
  EXPECT_EQ(pmd->GetDriverIcon(), "Kestrelon.ico");
  EXPECT_EQ(pmd->GetDriverDescription(), "This application is obsolete.");
  EXPECT_TRUE(pmd->HasPropertiesDialog());
  ASSERT_EQ(pmd->GetPlotCount(), 3);
  const char* names[] = {"DGD", "PDL", "Power/Loss"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pmd->GetPlotName(i), names[i]);
    EXPECT_EQ(pmd->GetPlotType(i), static_cast<unsigned>(3 + i));
    EXPECT_EQ(pmd->GetPlotOption(i), 1u);
  }
  CDeviceGeneric* made = CreateCatalogueApplication(0);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CAlgorithmPMDAdvanced)));
}

TEST_F(PmdTest, AnEmptySectionGivesTheDefaultsAndWritesTheHiddenKeys) {
  ASSERT_FALSE(Section().empty());
  ASSERT_EQ(pmd->LoadSettings(), 0);
  const struct {
    const char* name;
    const char* reply;
  } expected[] = {
      {"WavelengthStart", "1523"}, {"WavelengthStop", "1550"}, {"WavelengthStep", "0.05"}, {"SweepRate", "20.000"},
      {"TLSPower", "1"},           {"SamplingPeriod", "10"},   {"SamplingTime", "5"},      {"SamplingTimeRef", "0"},
      {"Resolution", "1.000"},     {"DynamicRange", "Low"},    {"UseLambdaLog", "1"},      {"UseExternalTrigger", "0"},
  };
  for (const auto& e : expected) EXPECT_EQ(Get(*pmd, e.name), e.reply) << e.name;
  EXPECT_DOUBLE_EQ(pmd->GetSweepStart(), 1523.0 - 0.15 * 20.0);
  EXPECT_DOUBLE_EQ(pmd->GetSweepStop(), 1550.0);

  // The three hidden keys are in the store and in the property list, kept
  // out of the generic editor.
  EXPECT_EQ(m_settings.GetSettingString(Section(), "KeepRawData", "missing"), "1");
  EXPECT_EQ(m_settings.GetSettingString(Section(), "UseInternalRef", "missing"), "1");
  EXPECT_EQ(m_settings.GetSettingDouble(Section(), "InternalRefValidMinutes", -1.0), 0.0);
  CPropertyList* settings = pmd->GetSettings();
  for (const char* key : {"KeepRawData", "UseInternalRef", "InternalRefValidMinutes"}) {
    CPropertyElement* element = settings->Find(key);
    ASSERT_NE(element, nullptr) << key;
    EXPECT_NE(element->m_Flags & CPropertyElement::flagNotListed, 0u) << key;
  }
  EXPECT_EQ(settings->Find("KeepRawData")->FormatValue(), "Yes");
  EXPECT_EQ(settings->Find("UseInternalRef")->FormatValue(), "Yes");
}

TEST_F(PmdTest, SettingsSurviveASaveAndLoad) {
  ASSERT_EQ(pmd->LoadSettings(), 0);
  for (const char* set : {"Set WavelengthStart,1530", "Set WavelengthStop,1560.5", "Set SweepRate,40",
                          "Set DynamicRange,High", "Set SamplingTime,7.5"})
    ASSERT_EQ(Run(set), 0) << set;
  EXPECT_EQ(Run("Set TLSPower,2"), 17);  // no laser: the power stays
  pmd->GetSettings()->SetChoice("KeepRawData", 0, "No|Yes");
  pmd->GetSettings()->SetDouble("InternalRefValidMinutes", 12.5);
  ASSERT_EQ(pmd->SaveSettings(), 0);

  auto* other = Listed<Pmd>();
  // Same section: the second application reads the first one's keys.
  EXPECT_EQ(m_settings.GetSettingDouble(Section(), "WavelengthStart", 0), 1530.0);
  m_app.RemoveDevice(pmd);
  delete pmd;
  pmd = nullptr;
  ASSERT_EQ(other->GetSettingsSection(), "Instruments\\Instruments0");
  ASSERT_EQ(other->LoadSettings(), 0);
  EXPECT_EQ(Get(*other, "WavelengthStart"), "1530");
  EXPECT_EQ(Get(*other, "WavelengthStop"), "1560.5");
  EXPECT_DOUBLE_EQ(other->GetSweepStart(), 1530.0 - 6.0);
  EXPECT_DOUBLE_EQ(other->GetDynamicRange(), 50.0);
  EXPECT_DOUBLE_EQ(other->GetPowerMain(), 1.0);
  EXPECT_EQ(other->GetSettings()->Find("KeepRawData")->FormatValue(), "No");
  EXPECT_EQ(other->GetSettings()->GetDouble("InternalRefValidMinutes"), 12.5);
}

// A stored value loads as it was stored, also one "Set" would refuse (edited
// by hand, or left by an older version): the run's own checks correct it and
// say so. Only a text that is no finite number keeps the default, and the
// customer log says so.
TEST_F(PmdTest, AStoredValueLoadsAsStoredAndOnlyNoNumberKeepsTheDefault) {
  const struct {
    const char* key;
    const char* stored;
    const char* name;
    const char* reads;
    const char* said;  // the default the log names; null: taken as stored
  } cases[] = {
      {"SamplingTime", "-5", "SamplingTime", "-5", nullptr},
      {"WavelengthStep", "0", "WavelengthStep", "0", nullptr},
      {"Resolution", "0", "NRResolution", "0", nullptr},
      {"SweepRateMain", "-20", "SweepRate", "-20.000", nullptr},
      {"PowerMain", "5000", "TLSPower", "5000", nullptr},
      {"WavelengthStart", "abc", "WavelengthStart", "1523", "1523"},
      {"WavelengthStop", "nan", "WavelengthStop", "1550", "1550"},
      {"PowerMain", "inf", "TLSPower", "1", "1"},
      {"SamplingTime", "7.5", "SamplingTime", "7.5", nullptr},
      {"WavelengthStop", "1560.5", "WavelengthStop", "1560.5", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    m_settings.WriteSettingString(Section(), c.key, c.stored);
    const size_t earlier = Lines(RecordingAppLog::LogKind::InfoCustomer).size();
    ASSERT_EQ(pmd->LoadSettings(), 0);
    EXPECT_EQ(Get(*pmd, c.name), c.reads);
    std::vector<std::string> told = Lines(RecordingAppLog::LogKind::InfoCustomer);
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(earlier));
    if (!c.said) {
      EXPECT_TRUE(told.empty());
    } else {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0], std::string(c.name) + " has been changed to " + c.said + ". Reason: the stored value " +
                             c.stored + " is not one it takes");
    }
    m_settings.WriteSettingString(Section(), c.key, "");
  }
}

TEST_F(PmdTest, DynamicRangeWordsAndLevels) {
  const struct {
    const char* word;
    int result;
    double stored;
    const char* reply;
  } sets[] = {
      {"med", 0, 36.0, "Med"},
      {"LOW", 0, 10.0, "Low"},
      {"High", 0, 50.0, "High"},
      {"Maximum", 17, 50.0, "High"},
  };
  for (const auto& s : sets) {
    EXPECT_EQ(Run(std::string("Set DynamicRange,") + s.word), s.result) << s.word;
    EXPECT_DOUBLE_EQ(pmd->GetDynamicRange(), s.stored) << s.word;
    EXPECT_EQ(Get(*pmd, "DynamicRange"), s.reply) << s.word;
  }
  const struct {
    double level;
    const char* reply;
  } levels[] = {{10.49, "Low"}, {36.49, "Med"}, {50.49, "High"}, {50.5, ""}, {60.0, ""}};
  for (const auto& l : levels) {
    pmd->SetDynamic(l.level);
    EXPECT_EQ(Get(*pmd, "DynamicRange"), l.reply) << l.level;
  }
}

TEST_F(PmdTest, UseReferenceSelectsTheLastDataSetOrNone) {
  // No reference to use: switching it on is refused, by either name.
  EXPECT_EQ(Run("Set UseReference,1"), 17);
  EXPECT_EQ(Run("Set NRUseReference,1"), 17);
  EXPECT_EQ(Get(*pmd, "ReferenceIdx"), "-1");
  EXPECT_EQ(Get(*pmd, "NRUseReference"), "0");
  EXPECT_EQ(Get(*pmd, "UseReference"), "0");

  for (const char* title : {"A", "", "C"}) pmd->AddTitled(title);
  EXPECT_EQ(Get(*pmd, "References"), "A; ;C");
  ASSERT_EQ(Run("Set ReferenceIdx,0"), 0);
  EXPECT_EQ(Run("Set UseReference,1"), 0);
  EXPECT_EQ(Get(*pmd, "ReferenceIdx"), "2");
  EXPECT_EQ(Get(*pmd, "UseReference"), "1");
  // An index outside the list is no reference in use, by either name.
  ASSERT_EQ(Run("Set ReferenceIdx,7"), 0);
  EXPECT_EQ(Get(*pmd, "UseReference"), "0");
  EXPECT_EQ(Get(*pmd, "NRUseReference"), "0");
  // The flag alone follows the reference the index chose.
  ASSERT_EQ(Run("Set ReferenceIdx,0"), 0);
  EXPECT_EQ(Run("Set NRUseReference,0"), 0);
  EXPECT_EQ(Get(*pmd, "UseReference"), "0");
  EXPECT_EQ(Run("Set NRUseReference,1"), 0);
  EXPECT_EQ(Get(*pmd, "UseReference"), "1");
  EXPECT_EQ(Get(*pmd, "ReferenceIdx"), "0");
  ASSERT_EQ(Run("Set ReferenceIdx,7"), 0);
  EXPECT_EQ(Run("Set UseReference,0"), 0);
  EXPECT_EQ(Get(*pmd, "ReferenceIdx"), "-1");
  EXPECT_EQ(Get(*pmd, "UseReference"), "0");
  EXPECT_EQ(Run("Set UseReference,yes"), 17);
}

TEST_F(PmdTest, DataSetListKeepsTheCurrentIndexInside) {
  for (const char* title : {"A", "B", "C"}) pmd->AddTitled(title);
  EXPECT_EQ(pmd->SeriesMode(), 0);
  std::string title;
  pmd->GetMeasurementTitle(title, 1);
  EXPECT_EQ(title, "B");
  ASSERT_NE(pmd->GetDataSet(-1), nullptr);
  EXPECT_EQ(pmd->GetDataSet(-1)->Properties()->GetStringEx("Title"), "C");
  EXPECT_EQ(pmd->GetDataSet(3), nullptr);

  EXPECT_EQ(pmd->SetMeasurementTitle("C2"), 0);
  pmd->RemoveDataSet(2);  // the current one: the current index follows the end
  EXPECT_EQ(Get(*pmd, "ReferenceIdx"), "1");
  EXPECT_EQ(Get(*pmd, "References"), "A;B");

  CMeasurementSeries series;
  series.GetProperties().SetString("Title", "S");
  EXPECT_EQ(pmd->NewSeriesDataSet(series), 0);
  EXPECT_EQ(pmd->SeriesMode(), 1);
  EXPECT_EQ(Get(*pmd, "References"), "A;B;S");
  EXPECT_EQ(Get(*pmd, "ReferenceIdx"), "2");

  pmd->RemoveAllDataSets();
  EXPECT_EQ(pmd->GetDataSetCount(), 0);
  EXPECT_EQ(Get(*pmd, "ReferenceIdx"), "-1");
  EXPECT_EQ(Get(*pmd, "References"), "");
  EXPECT_EQ(pmd->SetMeasurementTitle("none"), 17);
  EXPECT_EQ(pmd->GetMeasurementProperties(0), nullptr);
}

TEST_F(PmdTest, CommandsAnswerAsTheirTableSays) {
  const struct {
    const char* command;
    int result;
  } cases[] = {
      // Without a polarimeter a start runs nothing: it says so.
      {"SingleMeasurement", 74},
      {"repeatmeasurement", 74},
      {"SerialMeasurement", 74},
      {"PreviewMeasurement", 74},
      {"StopMeasurement", 0},
      {"TakeReference", 74},
      {"ClearReference", 0},
      {"SaveRaw", 0},
      {"SaveRaw a", 0},
      {"SaveRaw a,b", 57},
      {"LoadRaw", 0},
      {"Validate", 0},
      {"OnResolutionChanged", 0},
      {"OnReferenceChanged", 0},
      {"OnButtonDebug", 0},
      {"StopLogging", 0},
      {"IsBusy", 0},
      {"NoSuchCommand", 100},
      // A further argument is ignored, but a file name cut at a comma is not
      // saved in part.
      {"StopMeasurement now", 0},
      {"Validate 1,2", 0},
  };
  for (const auto& c : cases) {
    std::string reply = "stale";
    EXPECT_EQ(Run(c.command, &reply), c.result) << c.command;
    if (std::string(c.command) != "IsBusy") {
      EXPECT_EQ(reply, "") << c.command;
    }
  }

  // Inactive: everything the device base does not know answers 52.
  pmd->SetActive(false);
  for (const char* command :
       {"SingleMeasurement", "SaveRaw a,b", "NoSuchCommand", "Get SweepRate", "Set DynamicRange,Low", "Get References"})
    EXPECT_EQ(Run(command), 52) << command;
  // Plain variables stay readable through the device base.
  EXPECT_EQ(Get(*pmd, "ExtHoldOff"), "70");
}

TEST_F(PmdTest, ComputedPropertiesRefuseWhatDoesNotParse) {
  ASSERT_EQ(pmd->LoadSettings(), 0);
  for (const char* set : {"Set SweepRate,fast", "Set SweepRate,nan", "Set Resolution,inf", "Set CurrentGain,x",
                          "Set AutoResolution,on", "Set CanLambdaLog,1", "Set SweepSpeeds,1", "Set Progress,3"})
    EXPECT_EQ(Run(set), 17) << set;
  EXPECT_EQ(Get(*pmd, "SweepRate"), "20.000");
  EXPECT_EQ(Get(*pmd, "Resolution"), "1.000");
  EXPECT_EQ(Get(*pmd, "Progress"), "0");

  EXPECT_EQ(Run("Set AutoResolution,5"), 0);
  EXPECT_EQ(Get(*pmd, "AutoResolution"), "1");
  EXPECT_EQ(Get(*pmd, "NRAutoResolution"), "1");
  EXPECT_EQ(Run("Set AutoResolution,0"), 0);
  EXPECT_EQ(Get(*pmd, "NRAutoResolution"), "0");
  EXPECT_EQ(Run("Set Resolution,0.25"), 0);
  EXPECT_EQ(Get(*pmd, "NRResolution"), "0.25");
  EXPECT_EQ(Run("Set AutoGain,0"), 0);
  EXPECT_EQ(Get(*pmd, "AutoGain"), "0");
  EXPECT_EQ(Run("Set Updated,255"), 0);
  EXPECT_EQ(Get(*pmd, "Updated"), "255");
}

TEST_F(PmdTest, TheLeadInMovesTheSweepStart) {
  ASSERT_EQ(Run("Set SweepRate,20"), 0);
  pmd->SetWavelengthStartDesired(1530.0);
  pmd->SetWavelengthStopDesired(1550.0);
  EXPECT_DOUBLE_EQ(pmd->GetSweepStart(), 1527.0);
  EXPECT_DOUBLE_EQ(pmd->GetSweepStop(), 1550.0);
  EXPECT_DOUBLE_EQ(pmd->GetWavelengthStartDesired(), 1530.0);
  EXPECT_DOUBLE_EQ(pmd->GetStartLeadIn(), 3.0);
}

TEST_F(PmdTest, LaserPowerNeedsALaserAndAnIdleRun) {
  EXPECT_EQ(pmd->SetTLSPowerValue(2.0), 17);
  auto* tls = Listed<PowerLaser>();
  pmd->BindTLS(tls);
  pmd->SetRun(1, 3);
  EXPECT_EQ(pmd->SetTLSPowerValue(2.0), 85);
  EXPECT_DOUBLE_EQ(pmd->GetPowerMain(), 1.0);
  pmd->SetRun(0, 0);

  // A power the laser cannot take (none, or no finite number of dBm) is refused.
  for (double bad : {0.0, -1.0}) EXPECT_EQ(pmd->SetTLSPowerValue(bad), 17) << bad;
  EXPECT_TRUE(tls->laser->calls.empty());
  EXPECT_DOUBLE_EQ(pmd->GetPowerMain(), 1.0);

  tls->laser->sweepRunning = 1;
  EXPECT_EQ(Run("Set TLSPower,2"), 0);
  EXPECT_EQ(tls->laser->calls, (std::vector<std::string>{"ActivateSweep 0,0", "SetPower 0.002,0,0"}));
  EXPECT_EQ(Get(*pmd, "TLSPower"), "2");
  tls->laser->calls.clear();
  EXPECT_EQ(pmd->SetTLSPowerValue(0.5), 0);
  EXPECT_EQ(tls->laser->calls, (std::vector<std::string>{"SetPower 0.0005,0,0"}));
  const auto lines = Lines(RecordingAppLog::LogKind::Application);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Setting TLSPower=0.5");
}

// A power above the laser's maximum is stored as set; the laser gets its
// maximum, and the status bar and the customer log say why it gives less
// and what the next run does with it, by the run the sweep rate makes: a
// sweep takes what the laser gives, a fixed wavelength refuses to start, a
// timed acquisition checks no power but triggers the laser.
TEST_F(PmdTest, APowerAboveTheLasersMaximumIsStoredAndTheLaserGetsItsMaximum) {
  travo::RecordingAppStatus status;
  travo::ScopedAppStatus statusScope{status};
  auto* tls = Listed<PowerLaser>();
  pmd->BindTLS(tls);
  tls->laser->maxW = 0.01;
  const std::string above = "The TLS power of 5000 mW is above the laser's maximum power of 10.00 dBm (10 mW): ";
  const struct {
    const char* rate;
    const char* power;
    const char* sent;  // to the laser, in W
    std::string told;  // empty: nothing told
  } cases[] = {
      {"20", "5000", "SetPower 0.01,0,0",
       above + "the laser gives its maximum, and a measurement takes what the laser gives over its range."},
      {"20", "10", "SetPower 0.01,0,0", ""},
      {"20", "2.5", "SetPower 0.0025,0,0", ""},
      {"20", "10.5", "SetPower 0.01,0,0",
       "The TLS power of 10.5 mW is above the laser's maximum power of 10.00 dBm (10 mW): the laser gives its "
       "maximum, and a measurement takes what the laser gives over its range."},
      {"0", "5000", "SetPower 0.01,0,0",
       above + "the laser gives its maximum, and a measurement at a fixed wavelength does not start until the "
               "power is reduced."},
      {"-1", "5000", "SetPower 0.01,0,0",
       above + "the laser gives its maximum; a timed measurement (sweep rate below 0) checks no power, but triggers "
               "the laser at each step and does not start while the laser is not active."},
      // One number format for mW on both sides of the note.
      {"20", "5011.87233", "SetPower 0.01,0,0",
       "The TLS power of 5011.87 mW is above the laser's maximum power of 10.00 dBm (10 mW): the laser gives its "
       "maximum, and a measurement takes what the laser gives over its range."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " nm/s, " + c.power + " mW");
    ASSERT_EQ(Run(std::string("Set SweepRate,") + c.rate), 0);
    tls->laser->calls.clear();
    const size_t toldBefore = Lines(RecordingAppLog::LogKind::InfoCustomer).size();
    const size_t shownBefore = status.StatusTexts().size();
    EXPECT_EQ(Run(std::string("Set TLSPower,") + c.power), 0);
    EXPECT_EQ(Get(*pmd, "TLSPower"), c.power);
    EXPECT_EQ(tls->laser->calls, (std::vector<std::string>{c.sent}));
    const auto told = Lines(RecordingAppLog::LogKind::InfoCustomer);
    const auto shown = status.StatusTexts();
    if (c.told.empty()) {
      EXPECT_EQ(told.size(), toldBefore);
      EXPECT_EQ(shown.size(), shownBefore);
      continue;
    }
    ASSERT_EQ(told.size(), toldBefore + 1);
    EXPECT_EQ(told.back(), c.told);
    ASSERT_EQ(shown.size(), shownBefore + 1);
    EXPECT_EQ(shown.back().text, c.told);
  }
}

// "Set" stores a number the run corrects as given (the run's checks mend it
// and say so); only a text that is no finite number, or a value no run could
// read (a negative sampling time or resolution), is refused and changes
// nothing.
TEST_F(PmdTest, SetStoresWhatTheRunCorrectsAndRefusesNoNumber) {
  ASSERT_EQ(pmd->LoadSettings(), 0);
  const struct {
    const char* name;
    const char* value;
    int status;
    const char* reads;  // after the "Set"
  } cases[] = {
      {"WavelengthStep", "0", 0, "0"},
      {"WavelengthStep", "-0.5", 0, "-0.5"},
      {"WavelengthStep", "250", 0, "250"},
      {"WavelengthStart", "0", 0, "0"},
      {"WavelengthStart", "-5", 0, "-5"},
      {"WavelengthStop", "20000", 0, "20000"},
      {"SweepRate", "-1", 0, "-1.000"},
      {"SweepRate", "0", 0, "0.000"},
      {"SweepRate", "5000", 0, "5000.000"},
      {"Resolution", "250", 0, "250.000"},
      {"NRResolution", "0", 0, "0"},
      {"PowerResolution", "1000", 0, "1000"},
      {"SamplingPeriod", "100000", 0, "100000"},
      {"SamplingTime", "86400001", 0, "86400001"},
      {"SamplingTimeRef", "0", 0, "0"},
      // No finite number, or none a run could read: refused, kept.
      {"WavelengthStep", "nan", 17, "1e-05"},
      {"WavelengthStep", "abc", 17, "1e-05"},
      {"WavelengthStart", "inf", 17, "1530"},
      {"WavelengthStop", "1e400", 17, "1560"},
      {"SweepRate", "-inf", 17, "20.000"},
      {"Resolution", "-0.5", 17, "1.000"},
      {"SamplingPeriod", "-1", 17, "10"},
      {"SamplingPeriod", "100 ms", 17, "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "," + c.value);
    // Each case starts from the same values.
    for (const char* set : {"Set WavelengthStep,1e-5", "Set WavelengthStart,1530", "Set WavelengthStop,1560",
                            "Set SweepRate,20", "Set Resolution,1", "Set SamplingPeriod,10"})
      ASSERT_EQ(Run(set), 0) << set;
    EXPECT_EQ(Run(std::string("Set ") + c.name + "," + c.value), c.status);
    EXPECT_EQ(Get(*pmd, c.name), c.reads);
  }
}

TEST_F(PmdTest, GainChangesTheMemberEvenWithoutADriver) {
  EXPECT_EQ(Run("Set CurrentGain,3"), 74);
  EXPECT_EQ(pmd->GetCurrentGain(), 3);
  EXPECT_EQ(Get(*pmd, "CurrentGain"), "3");
  EXPECT_EQ(pmd->SetGain(5), 74);
  EXPECT_EQ(pmd->GetCurrentGain(), 5);
  const auto lines = Lines(RecordingAppLog::LogKind::Application);
  EXPECT_EQ(lines, (std::vector<std::string>{"Setting Gain=3", "Setting Gain=5"}));
}

TEST_F(PmdTest, LaserCapabilitiesAndSweepSpeeds) {
  EXPECT_EQ(Get(*pmd, "SweepSpeeds"), "");
  EXPECT_EQ(Get(*pmd, "CanLambdaLog"), "0");
  auto* tls = Listed<PowerLaser>();
  pmd->BindTLS(tls);
  tls->laser->SetSpeeds({0.5f, 20.0f});
  EXPECT_EQ(Get(*pmd, "SweepSpeeds"), "0.500000;20.000000");

  const struct {
    int lambdaLog, triggerLog;
    bool allowed;
    int expected;
  } cases[] = {{0, 0, true, 0}, {1, 0, true, 1}, {0, 1, true, 1}, {1, 1, false, 0}};
  for (const auto& c : cases) {
    tls->laser->SetCaps(c.lambdaLog, c.triggerLog);
    pmd->AllowLambdaLog(c.allowed);
    EXPECT_EQ(pmd->CanLambdaLog(), c.expected) << c.lambdaLog << c.triggerLog << c.allowed;
  }
}

TEST_F(PmdTest, SampleRateFollowsTheControllerKind) {
  const struct {
    int rate, channels, averaging, remote;
    int expected;
  } cases[] = {
      {0, 5, 4, 1, 180555},  // 13 MHz over 5 channel frames
      {0, 5, 4, 0, 203125},  // over 4 averaged frames
      {36000, 5, 4, 1, 5400},  {36000, 5, 4, 0, 9000},
      {36001, 5, 3, 0, 12000}, {36000, 0, 4, 1, 0},  // no channels: no rate, no division
      {36000, 5, 0, 0, 0},     {0, -4, 4, 1, 0},
  };
  for (const auto& c : cases) {
    pmd->SetRateMembers(c.rate, c.channels, c.averaging, c.remote);
    EXPECT_EQ(pmd->GetSampleRate(), c.expected) << c.rate << "/" << c.channels << "/" << c.averaging;
  }
}

// A notice goes to a box once the code that raised it has returned (each
// text once), to the log without prompts, nowhere while inactive; one kept
// when the application is deactivated is dropped.
TEST_F(PmdTest, ReportsGoToABoxAfterTheCodeReturnsOrToTheLog) {
  pmd->ReportMessage("Sweep done");
  pmd->ReportMessage("Sweep done");
  EXPECT_TRUE(m_counters.MessageBoxes().empty()) << "shown inside the code that raised it";
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Sweep done"}));
  // Its showing run from a loop the application's own code pumps: kept for
  // the next tick.
  {
    CDeviceGeneric::OwnCodeScope running(*pmd);
    pmd->ReportMessage("After the tick");
    EXPECT_EQ(MessageTexts().size(), 1u);
  }
  EXPECT_EQ(MessageTexts().size(), 1u);
  pmd->PeriodicUpdate();
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Sweep done", "After the tick"}));
  pmd->ReportMessage("Dropped");
  pmd->SetActive(false);
  EXPECT_EQ(MessageTexts().size(), 2u);
  pmd->SetActive(true);
  m_environment.SetInteractivePrompts(false);
  pmd->ReportMessage("Quiet sweep");
  pmd->SetActive(false);
  pmd->ReportMessage("Nobody hears this");
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Sweep done", "After the tick"}));
  EXPECT_EQ(Lines(RecordingAppLog::LogKind::InfoCustomer), (std::vector<std::string>{"Quiet sweep"}));
}

// A settings change ("Validate", which the bar sends) corrects the range
// without a box: a box there takes the click on a run button that came with
// it. The next run's start tells what was changed, once, and goes on.
TEST_F(PmdTest, ASettingsCheckTellsItsChangesAtTheNextRunsStart) {
  std::string reply;
  ASSERT_EQ(pmd->ExecuteCommand("Set WavelengthStep,0.0005", nullptr, 0, reply), 0);
  ASSERT_EQ(pmd->ExecuteCommand("Validate", nullptr, 0, reply), 0);
  EXPECT_TRUE(MessageTexts().empty());
  const std::vector<std::string> told = Lines(RecordingAppLog::LogKind::InfoCustomer);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front().rfind("The wavelength step size has been changed to 0.001 nm.", 0), 0u) << told.front();

  // Each change is logged once, on one line; the run's start shows the
  // same changes in its boxes.
  const auto shownOnOneLine = [this] {
    std::vector<std::string> lines;
    for (const std::string& text : MessageTexts()) lines.push_back(OneLineOf::OneLine(text));
    return lines;
  };
  EXPECT_EQ(pmd->ValidateForRun(), 0);
  EXPECT_EQ(shownOnOneLine(), told);
  EXPECT_EQ(pmd->ValidateForRun(), 0);
  EXPECT_EQ(shownOnOneLine(), told) << "told twice";
}

TEST_F(PmdTest, SerialFieldsWithAndWithoutTheBar) {
  EXPECT_EQ(pmd->GetSerialReportChoice(), "None");
  EXPECT_FALSE(pmd->GetSerialOpenReports());
  pmd->SelectSerialNumberField();  // nothing to select
  EXPECT_EQ(pmd->GetDUTName(), "DUT0001");
  m_documents.SetDocumentFolder(FolderFile(""));
  EXPECT_EQ(pmd->GetFileFolder(), FolderFile(""));
  pmd->SetFileFolder("/data/dut/");
  EXPECT_EQ(pmd->GetFileFolder(), "/data/dut/");
  EXPECT_EQ(pmd->GetReGain(), 0);
  EXPECT_EQ(pmd->GetDUTConfirmed(), 0);

  auto bar = std::make_unique<SerialBar>();
  SerialBar* panel = bar.get();
  pmd->GiveSerialBar(std::move(bar));
  EXPECT_EQ(pmd->GetSerialReportChoice(), "PDF");
  EXPECT_TRUE(pmd->GetSerialOpenReports());
  pmd->SelectSerialNumberField();
  EXPECT_EQ(panel->selections, 1);
}

}  // namespace
