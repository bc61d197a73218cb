// The scanning-filter bar offscreen on an active application over the
// simulated polarimeter, and the serial-measurement bar on a PMD
// application: write-back and read-back, the buttons, the gain controls,
// the serial number and the DUT confirmation.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "AlgorithmPMDAdvanced.h"
#include "AlgorithmScanningFilterBar.h"
#include "AlgorithmSerialMeasurementBar.h"
#include "DeviceTestSupport.h"
#include "FormattedEdits.h"
#include "PolarimeterSettingsBar.h"
#include "ScanningFilterTestSupport.h"
#include "buttons/XButtonXP.h"

namespace travo::test {
namespace {

class NotedCmdUI : public CCmdUI {
 public:
  void Enable(bool on) override { enabled = on; }
  bool enabled = false;
};

// ---- Scanning filter.

class ScanningFilterBarTest : public ScanningFilterAppTest {
 protected:
  void SetUp() override {
    ScanningFilterAppTest::SetUp();
    // The bar's "Get" and "Set" reach the application as the program's
    // command road hands them on.
    devices.SetDispatcher([this](const std::string&, const std::string& command, const std::string&,
                                 std::string& reply) { return app->ExecuteCommand(command, nullptr, 0, reply); });
    ASSERT_EQ(app->Activate(), 0);
    bar = std::make_unique<CAlgorithmScanningFilterBar>();
    bar->SetDevice(app.get());
    bar->show();  // initialises the bar
  }
  void TearDown() override {
    bar.reset();
    ScanningFilterAppTest::TearDown();
  }
  // Scans started since the recorder was last cleared: each start writes
  // the ramp table into the controller.
  int Starts() const {
    return static_cast<int>(
        std::count(controller->recorder->calls.begin(), controller->recorder->calls.end(), "Table"));
  }
  int Answer(const std::string& command) {
    std::string reply;
    return app->ExecuteCommand(command, nullptr, 0, reply);
  }
  int Get(const std::string& name) {
    std::string reply;
    EXPECT_EQ(app->ExecuteCommand("Get " + name, nullptr, 0, reply), 0);
    return std::atoi(reply.c_str());
  }
  int DriverGain() {
    int gain = -1;
    app->GetPolarimeterDriver()->GetGain(0, &gain);
    return gain;
  }
  void ClickAutoGain() { QTest::mouseClick(bar->AutoGainBox(), Qt::LeftButton, {}, QPoint(5, 10)); }
  bool Enabled(void (CAlgorithmScanningFilterBar::*update)(CCmdUI*)) {
    NotedCmdUI ui;
    (bar.get()->*update)(&ui);
    return ui.enabled;
  }

  std::unique_ptr<CAlgorithmScanningFilterBar> bar;
};

TEST_F(ScanningFilterBarTest, FieldsGoIntoTheApplicationAndComeBackCorrected) {
  bar->WavelengthEdit()->Type("1551.250");
  bar->CenterIdxEdit()->Type("1200");
  bar->BandwidthEdit()->Type("64");
  bar->RampMinEdit()->Type("-3");
  bar->RampMaxEdit()->Type("5000");
  bar->UseCenterBox()->setChecked(true);
  bar->SwitchInputSOPBox()->setChecked(true);
  bar->OnFieldChanged();
  EXPECT_EQ(app->GetWavelength(), 1551.25);
  EXPECT_EQ(app->GetCenterIndex(), 1200);
  EXPECT_EQ(app->GetBandwidth(), 64);
  EXPECT_EQ(app->GetRampMin(), 0);
  EXPECT_EQ(app->GetRampMax(), 4095);
  EXPECT_EQ(app->GetUseCenter(), 1);
  EXPECT_EQ(app->GetSwitchInputSOP(), 1);
  EXPECT_EQ(bar->RampMaxEdit()->GetInt(), 4095);

  // The application's values are shown.
  app->SetRampMin(17);
  app->SetUseCenter(0);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(bar->RampMinEdit()->GetInt(), 17);
  EXPECT_FALSE(bar->UseCenterBox()->isChecked());
}

TEST_F(ScanningFilterBarTest, ApplyStoresTheValuesJustTyped) {
  devices.AddDevice(app.get());  // gives the application its settings section
  const std::string section = app->GetSettingsSection();
  ASSERT_FALSE(section.empty());
  // Typed and not left.
  bar->CenterIdxEdit()->Type("1200");
  bar->BandwidthEdit()->Type("64");
  bar->ApplySettings();
  EXPECT_EQ(m_settings.GetSettingInt(section, "CenterIdx", -1), 1200);
  EXPECT_EQ(m_settings.GetSettingInt(section, "Bandwidth", -1), 64);
  devices.RemoveDevice(app.get());
}

TEST_F(ScanningFilterBarTest, SwitchInputSOPOnlyReachesAnActiveApplication) {
  QTest::mouseClick(bar->SwitchInputSOPBox(), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(app->GetSwitchInputSOP(), 1);
  app->Deactivate();
  QTest::mouseClick(bar->SwitchInputSOPBox(), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(app->GetSwitchInputSOP(), 1);
  EXPECT_TRUE(bar->SwitchInputSOPBox()->isChecked());  // shown from the application again
}

TEST_F(ScanningFilterBarTest, WithAutoGainTheSpinDoesNothingAndTheGainIsGreyed) {
  app->SetAutoGain(1);
  bar->UpdateFromDevice(0, 0, 0);
  ASSERT_EQ(app->GetRunState(), 1) << "it scans from its activation on";
  const int gain = app->GetGain();
  EXPECT_TRUE(bar->AutoGainBox()->isChecked());
  EXPECT_TRUE(bar->GainEdit()->isReadOnly());
  EXPECT_FALSE(bar->GainEdit()->isEnabled()) << "a gain typed under auto gain would be dropped unseen";
  EXPECT_TRUE(bar->GainSpin()->isHidden());
  controller->recorder->calls.clear();
  bar->OnGainSpin(-1);
  EXPECT_EQ(app->GetGain(), gain);
  EXPECT_EQ(Starts(), 0) << "a spin that did nothing restarted the scan";

  // Auto gain off: the spin steps the gain, which reaches the polarimeter
  // although the application scans; the scan goes on with it.
  ClickAutoGain();
  EXPECT_EQ(app->GetAutoGain(), 0);
  EXPECT_FALSE(bar->GainEdit()->isReadOnly());
  EXPECT_TRUE(bar->GainEdit()->isEnabled());
  EXPECT_FALSE(bar->GainSpin()->isHidden());
  controller->recorder->calls.clear();
  bar->OnGainSpin(-1);
  EXPECT_EQ(app->GetGain(), gain + 1);
  EXPECT_EQ(DriverGain(), gain + 1);
  EXPECT_EQ(Get("CurrentGain"), gain + 1);
  EXPECT_EQ(bar->GainEdit()->GetInt(), gain + 1);
  EXPECT_EQ(app->GetRunState(), 1);
  EXPECT_EQ(Starts(), 0) << "the scan was started again for the gain";
  bar->OnGainSpin(-1);
  EXPECT_EQ(app->GetGain(), gain + 2);

  // Auto gain on again: the gain is the polarimeter's, read-only.
  ClickAutoGain();
  EXPECT_EQ(app->GetAutoGain(), 1);
  EXPECT_TRUE(bar->GainEdit()->isReadOnly());
}

// Whether the application scans or not, nothing typed restarts the scan:
// the gain goes to the polarimeter at once, the window and the ramp apply to
// the scans that follow; text that is no number is refused.
TEST_F(ScanningFilterBarTest, NothingTypedRestartsTheScan) {
  app->SetAutoGain(0);
  bar->UpdateFromDevice(0, 0, 0);
  const struct {
    const char* what;
    bool scanning;
    std::function<void()> act;
    int starts;
  } cases[] = {
      {"centre index typed", true, [&] { bar->CenterIdxEdit()->Type("900"); }, 0},
      {"ramp maximum typed", true, [&] { bar->RampMaxEdit()->Type("3000"); }, 0},
      {"gain typed", true, [&] { bar->GainEdit()->Type("4"); }, 0},
      {"gain typed, stopped", false, [&] { bar->GainEdit()->Type("2"); }, 0},
      {"gain text that is no number", true, [&] { bar->GainEdit()->Type("high"); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.scanning) bar->OnStop();
    ASSERT_EQ(app->GetRunState() != 0, c.scanning);
    controller->recorder->calls.clear();
    c.act();
    bar->OnFieldChanged();
    EXPECT_EQ(Starts(), c.starts);
    EXPECT_EQ(app->GetRunState() != 0, c.scanning) << "the bar left the application otherwise than it found it";
    EXPECT_EQ(bar->GainEdit()->GetInt(), app->GetGain());
    EXPECT_EQ(DriverGain(), app->GetGain()) << "the gain did not reach the polarimeter";
    EXPECT_FALSE(bar->GainEdit()->IsEdited());
    if (!c.scanning) app->StartAcquisition();
  }
  EXPECT_EQ(app->GetCenterIndex(), 900);
  EXPECT_EQ(app->GetRampMax(), 3000);
  EXPECT_EQ(app->GetGain(), 2);
}

// A script's "Set" of a named setting, and a change of one no "Set" names
// through its accessor, each after the user's typing: the later action wins
// in both.
TEST_F(ScanningFilterBarTest, AScriptsChangeAfterTheTypingReplacesIt) {
  bar->OnStop();  // the wavelength is the user's while no scan goes
  bar->UpdateFromDevice(0, 4, 0);
  ASSERT_TRUE(bar->WavelengthEdit()->isEnabled());
  bar->WavelengthEdit()->Type("1551.000");
  bar->BandwidthEdit()->Type("80");
  ASSERT_EQ(Answer("Set Wavelength,1549.5"), 0);
  ASSERT_EQ(app->WriteDeclared(setting::kBandwidth, 120), 0);
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(bar->WavelengthEdit()->GetText(), "1549.500");
  EXPECT_EQ(bar->BandwidthEdit()->GetInt(), 120);
  bar->OnFieldChanged();
  EXPECT_EQ(app->GetWavelength(), 1549.5);
  EXPECT_EQ(app->GetBandwidth(), 120);

  // Typed after the script: what was typed goes in.
  ASSERT_EQ(Answer("Set Wavelength,1552"), 0);
  bar->UpdateFromDevice(0, 4, 0);
  bar->WavelengthEdit()->Type("1553.000");
  bar->UpdateFromDevice(0, 4, 0);
  bar->OnFieldChanged();
  EXPECT_EQ(app->GetWavelength(), 1553.0);
}

TEST_F(ScanningFilterBarTest, TakeReferenceRestartsTheScanAndButtonsFollowTheRun) {
  // Running after activation: only Stop.
  EXPECT_FALSE(Enabled(&CAlgorithmScanningFilterBar::OnUpdateNotBusy));
  EXPECT_TRUE(Enabled(&CAlgorithmScanningFilterBar::OnUpdateBusy));
  EXPECT_FALSE(bar->WavelengthEdit()->isEnabled());
  bar->OnStop();
  EXPECT_EQ(app->GetRunState(), 0);
  EXPECT_TRUE(Enabled(&CAlgorithmScanningFilterBar::OnUpdateNotBusy));
  EXPECT_TRUE(bar->WavelengthEdit()->isEnabled()) << "the centre is the user's while no scan goes";

  // Take Reference: a new scan with the bar's limits, laser power 0.
  app->SetTLSPower(2.0);
  bar->RampMinEdit()->Type("100");
  bar->RampMaxEdit()->Type("3000");
  controller->recorder->calls.clear();
  bar->OnTakeReference();
  EXPECT_EQ(app->GetRunState(), 1);
  EXPECT_FALSE(bar->WavelengthEdit()->isEnabled());
  EXPECT_EQ(app->GetTLSPower(), 0.0);
  EXPECT_EQ(controller->recorder->table, CAlgorithmScanningFilter::BuildRampTable(100, 3000, 6));
  EXPECT_EQ(StatusTexts().back(), VelkErrorConvertString(0, 0));
}

// ---- Serial measurement.

class SerialMeasurementBarTest : public DeviceTest {
 protected:
  void SetUp() override {
    bar = std::make_unique<CAlgorithmSerialMeasurementBar>();
    bar->SetDevice(&app);
    bar->show();
    bar->RefreshFromDevice();
  }
  void TearDown() override {
    bar.reset();
    CAlgorithmSerialMeasurementBar::SetFolderChooser({});
  }

  CAlgorithmPMDAdvanced app;
  std::unique_ptr<CAlgorithmSerialMeasurementBar> bar;
};

TEST_F(SerialMeasurementBarTest, StartsFloatingWithItsDefaults) {
  EXPECT_EQ(bar->m_bShowByDefault, 0);
  EXPECT_EQ(bar->m_nDockingSides, 0xC000u);
  EXPECT_EQ(bar->m_nInitialDockBar, 0xE81Fu);
  CAlgorithmSerialMeasurementBar fresh;
  fresh.show();
  EXPECT_EQ(fresh.SerialNumberEdit()->GetText(), "DUT0001");
  EXPECT_EQ(fresh.ReportCombo()->count(), 2);
  EXPECT_EQ(fresh.GetReportChoice(), "None");
  EXPECT_FALSE(fresh.GetOpenReports());
  EXPECT_TRUE(fresh.ReGainBox()->isHidden());
  EXPECT_TRUE(fresh.StatusEdit()->text().isEmpty());
}

TEST_F(SerialMeasurementBarTest, TextsGoIntoTheApplicationAndAClearedSerialKeepsTheOld) {
  const struct {
    CEditFormat* (CAlgorithmSerialMeasurementBar::*edit)() const;
    void (CAlgorithmSerialMeasurementBar::*lost)();
    const std::string& (CAlgorithmPMDAdvanced::*read)() const;
  } fields[] = {
      {&CAlgorithmSerialMeasurementBar::SerialNumberEdit, &CAlgorithmSerialMeasurementBar::OnSerialNumberChanged,
       &CAlgorithmPMDAdvanced::GetSerialNumber},
      {&CAlgorithmSerialMeasurementBar::ProductNumberEdit, &CAlgorithmSerialMeasurementBar::OnProductNumberChanged,
       &CAlgorithmPMDAdvanced::GetProductNumber},
      {&CAlgorithmSerialMeasurementBar::DUTEdit, &CAlgorithmSerialMeasurementBar::OnDUTChanged,
       &CAlgorithmPMDAdvanced::GetDUTName},
  };
  for (const auto& field : fields) {
    (bar.get()->*field.edit)()->SetText("SN-42");
    (bar.get()->*field.lost)();
    EXPECT_EQ((app.*field.read)(), "SN-42");
  }
  bar->SerialNumberEdit()->SetText("");
  bar->OnSerialNumberChanged();
  EXPECT_EQ(app.GetSerialNumber(), "SN-42");
  // Product and DUT take an empty text.
  bar->DUTEdit()->SetText("");
  bar->OnDUTChanged();
  EXPECT_EQ(app.GetDUTName(), "");

  bar->FilePathEdit()->SetText("/data/dut");
  bar->OnFilePathChanged();
  EXPECT_EQ(app.GetFileFolder(), "/data/dut");
  app.SetSerialNumber("SN-7");
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(bar->SerialNumberEdit()->GetText(), "SN-7");
}

TEST_F(SerialMeasurementBarTest, ApplyConfirmsWithTheSerialFieldFocusedNotTheDUTField) {
  const struct {
    const char* focus;
    int confirmed;
  } cases[] = {{"DUT", 0}, {"product", 0}, {"serial", 1}, {"Apply", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    app.SetDUTConfirmed(0);
    QWidget* focus = std::string(c.focus) == "DUT"       ? static_cast<QWidget*>(bar->DUTEdit())
                     : std::string(c.focus) == "product" ? static_cast<QWidget*>(bar->ProductNumberEdit())
                     : std::string(c.focus) == "serial"
                         ? static_cast<QWidget*>(bar->SerialNumberEdit())
                         : static_cast<QWidget*>(bar->GetButton(CDeviceBarBase::kIdApply));
    focus->setFocus();
    bar->OnApply();
    EXPECT_EQ(app.GetDUTConfirmed(), c.confirmed);
    // The focus ends on Apply.
    EXPECT_EQ(bar->focusWidget(), bar->GetButton(CDeviceBarBase::kIdApply));
  }
  // SelectSerialNumberField puts the focus where Apply confirms.
  app.SetDUTConfirmed(0);
  bar->SelectSerialNumberField();
  bar->OnApply();
  EXPECT_EQ(app.GetDUTConfirmed(), 1);
}

TEST_F(SerialMeasurementBarTest, ReGainAndTheFolderChooser) {
  const struct {
    Qt::CheckState state;
    int reGain;
  } states[] = {{Qt::Checked, 1}, {Qt::PartiallyChecked, 2}, {Qt::Unchecked, 0}};
  for (const auto& s : states) {
    bar->ReGainBox()->setCheckState(s.state);
    bar->OnReGain();
    EXPECT_EQ(app.GetReGain(), s.reGain);
  }

  app.SetFileFolder("/start");
  std::string offered;
  bool answer = false;
  CAlgorithmSerialMeasurementBar::SetFolderChooser([&](std::string& folder, QWidget*) {
    offered = folder;
    folder = "/chosen/";
    return answer;
  });
  bar->OnBrowse();  // cancelled
  EXPECT_EQ(offered, "/start");
  EXPECT_EQ(app.GetFileFolder(), "/start");
  EXPECT_EQ(bar->FilePathEdit()->GetText(), "/start");
  answer = true;
  bar->OnBrowse();
  EXPECT_EQ(app.GetFileFolder(), "/chosen/");
  EXPECT_EQ(bar->FilePathEdit()->GetText(), "/chosen/");
}

}  // namespace
}  // namespace travo::test
