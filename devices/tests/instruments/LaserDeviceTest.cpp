// The laser-source device: drivers by type, sweeps with a repeat count,
// stepping, the wavelength log and the settings file.
#include <algorithm>
#include <filesystem>

#include "DriverTLSZazarav816XX.h"
#include "InstrumentTestSupport.h"
#include "SettingDeclarations.h"

namespace travo::test {
namespace {

class LaserDeviceTest : public InstrumentTest {
 protected:
  TestLaser& ActiveLaser() {
    TestLaser* laser = Listed<TestLaser>();
    EXPECT_EQ(laser->Activate(), 0);
    return *laser;
  }
  // Ticks until the laser's sweep state has been polled `polls` times.
  static void Tick(TestLaser& laser, int polls) {
    for (int i = 0; i < polls; ++i) laser.PeriodicUpdate();
  }
  static CLambdaLog Log(std::vector<double> metres) {
    CLambdaLog log;
    log.SetSize(static_cast<int>(metres.size()));
    for (size_t i = 0; i < metres.size(); ++i) log.GetWavelengths()[i] = metres[i];
    return log;
  }
};

TEST_F(LaserDeviceTest, TheDriverFollowsTheType) {
  struct Case {
    int type;
    const char* commandFile;
    const char* driverClass;  // null: no driver
  };
  const Case cases[] = {
      {0, "", "CDriverTLSZazarav816XX"},       {1, "", "CDriverTLSZazaravTxEmulator"},
      {2, "", "CDriverTLSZazarav8168"},        {3, "", nullptr},
      {3, "Missing.xml", "CDriverTLSGeneric"}, {4, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CDeviceTLS laser(c.type, c.commandFile);
    EXPECT_EQ(laser.CreateDriver(), c.driverClass ? 0 : -1);
    if (c.driverClass) {
      ASSERT_NE(laser.GetDriver(), nullptr);
      EXPECT_STREQ(laser.GetDriver()->GetRuntimeClass()->m_lpszClassName, c.driverClass);
    } else {
      EXPECT_EQ(laser.GetDriver(), nullptr);
      EXPECT_EQ(laser.GetTLSDriver(), nullptr);
    }
  }
  CDeviceTLS plain;
  EXPECT_EQ(plain.GetDeviceIDString(), "TLS");
  EXPECT_TRUE(plain.UsesDriver());
  EXPECT_EQ(plain.GetBarCount(), 1);
  EXPECT_EQ(plain.GetBarNames(0), "TLS");
}

TEST_F(LaserDeviceTest, ASweepCountOfThreeTriggersThreeTimesThenStops) {
  TestLaser& laser = ActiveLaser();
  ASSERT_EQ(laser.SetSweep(1520, 1570, 40, 3), 0);
  ASSERT_EQ(laser.StartSweep(), 0);
  EXPECT_EQ(laser.IsSweepRunning(), 1);
  const CDriverTLSSweepSettings& sweep = laser.laser->ActiveSweep();
  EXPECT_EQ(sweep.SweepStart, 1520);
  EXPECT_EQ(sweep.SweepStop, 1570);
  EXPECT_EQ(sweep.SweepSpeed, 40);
  EXPECT_EQ(sweep.PowerdBm, -3.0);
  EXPECT_EQ(sweep.UseLLog, 1);
  EXPECT_EQ(sweep.OutputState, 1);
  Tick(laser, 20);
  EXPECT_EQ(laser.laser->triggers, 3);
  EXPECT_EQ(laser.IsSweepRunning(), 0);
  EXPECT_EQ(laser.laser->deactivations, 1);
  EXPECT_EQ(laser.GetSweepsDone(), 2);
}

TEST_F(LaserDeviceTest, ASweepCountOfZeroSweepsUntilStopped) {
  TestLaser& laser = ActiveLaser();
  laser.SetSweep(1520, 1570, 40, 0);
  ASSERT_EQ(laser.StartSweep(), 0);
  Tick(laser, 40);
  EXPECT_EQ(laser.laser->triggers, 21);
  EXPECT_EQ(laser.IsSweepRunning(), 1);
  laser.StopSweep();
  Tick(laser, 10);
  EXPECT_EQ(laser.laser->triggers, 21);
  EXPECT_EQ(laser.IsSweepRunning(), 0);
}

TEST_F(LaserDeviceTest, AFailingStartLeavesTheSweepStoppedAndSilent) {
  TestLaser& laser = ActiveLaser();
  laser.SetSweep(1520, 1570, 40, 1);
  for (bool failArming : {true, false}) {
    SCOPED_TRACE(failArming);
    laser.laser->activateResult = failArming ? 78 : 0;
    laser.laser->triggerResult = failArming ? 0 : 17;
    const size_t events = m_events.DeviceEvents().size();
    EXPECT_EQ(laser.StartSweep(), failArming ? 78 : 17);
    EXPECT_EQ(laser.IsSweepRunning(), 0);
    EXPECT_EQ(m_events.DeviceEvents().size(), events);
  }
  EXPECT_EQ(laser.laser->triggers, 1);
}

TEST_F(LaserDeviceTest, SteppingStopsBeforePassingTheStop) {
  TestLaser& laser = ActiveLaser();
  laser.laser->RequestedSweep().SweepStop = 1550.1;
  laser.laser->SetWavelength(1550.0);
  laser.laser->wavelengths.clear();
  EXPECT_EQ(laser.SetStepping(1), 0);
  EXPECT_EQ(laser.SetStepping(1), 17);
  for (int i = 0; i < 5; ++i) {
    m_clock.Advance(3001);
    laser.PeriodicUpdate();
  }
  ASSERT_EQ(laser.laser->wavelengths.size(), 2u);
  EXPECT_NEAR(laser.laser->wavelengths[0], 1550.05, 1e-9);
  EXPECT_NEAR(laser.laser->wavelengths[1], 1550.10, 1e-9);
  EXPECT_EQ(laser.GetStepping(), 0);
  // Every step is announced, the one that ends stepping too.
  int steps = 0;
  for (uint32_t mask : EventMasks()) steps += mask == 256 ? 1 : 0;
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(laser.SetStepping(0), 17);
}

TEST_F(LaserDeviceTest, NoStepWithinTheIntervalOrDuringASweep) {
  TestLaser& laser = ActiveLaser();
  laser.laser->RequestedSweep().SweepStop = 1600;
  laser.laser->SetWavelength(1550.0);
  laser.laser->wavelengths.clear();
  laser.SetStepping(1);
  m_clock.Advance(3001);
  laser.PeriodicUpdate();
  m_clock.Advance(3000);
  laser.PeriodicUpdate();
  EXPECT_EQ(laser.laser->wavelengths.size(), 1u);
  laser.SetSweep(1520, 1570, 40, 0);
  laser.StartSweep();
  m_clock.Advance(10000);
  laser.PeriodicUpdate();
  EXPECT_EQ(laser.laser->wavelengths.size(), 1u);
}

TEST_F(LaserDeviceTest, ALoggedSweepGivesTheOffsetAndModeHops) {
  TestLaser& laser = ActiveLaser();
  laser.SetSweep(1520, 1570, 40, 1);
  laser.laser->nextLog = Log({1520.02e-9, 1520.03e-9, 1520.04e-9, 1520.05e-9, 1520.06e-9, 1520.07e-9, 1520.08e-9,
                              1520.09e-9, 1520.10e-9, 1520.11e-9, 1520.50e-9, 1520.51e-9});
  ASSERT_EQ(laser.StartSweep(), 0);
  Tick(laser, 3);
  EXPECT_EQ(laser.IsLambdaLogLoaded(), 1);
  EXPECT_NEAR(laser.GetWavelengthOffset(), 0.02, 1e-6);
  EXPECT_EQ(laser.GetModeHops().GetSize(), 1);
  bool warned = false;
  for (const auto& line : m_log.LogLines())
    warned |= line.kind == RecordingAppLog::LogKind::Warning && line.text == "Modehops detected, 1 total";
  EXPECT_TRUE(warned);
  const std::vector<uint32_t> masks = EventMasks();
  EXPECT_NE(std::find(masks.begin(), masks.end(), 128u), masks.end());
  laser.ClearModeHops();
  EXPECT_EQ(laser.GetModeHops().GetSize(), 0);
}

TEST_F(LaserDeviceTest, AnEmptyLogStillAnnouncesTheEvaluation) {
  TestLaser& laser = ActiveLaser();
  EXPECT_EQ(laser.EvaluateLambdaLog(), 0);
  EXPECT_EQ(laser.GetWavelengthOffset(), 0.0);
  EXPECT_EQ(laser.GetModeHops().GetSize(), 0);
  EXPECT_EQ(EventMasks(), (std::vector<uint32_t>{128}));
}

TEST_F(LaserDeviceTest, SettingsChangesOfAnyLaserAreAnnouncedOnce) {
  TestLaser& laser = ActiveLaser();
  laser.PeriodicUpdate();  // the first tick reads the settings and announces them
  std::vector<uint32_t> masks = EventMasks();
  EXPECT_EQ(masks, (std::vector<uint32_t>{64, 4}));
  laser.PeriodicUpdate();
  EXPECT_EQ(EventMasks().size(), 2u);
  laser.laser->SetSettingsValid(0);
  laser.PeriodicUpdate();
  EXPECT_EQ(EventMasks(), (std::vector<uint32_t>{64, 4, 64, 4}));
}

TEST_F(LaserDeviceTest, SettingsKeepThePortAndTheDriversPropertiesInAFileOfTheirOwn) {
  auto* laser = Listed<CDeviceTLS>();
  laser->SetType(2);
  ASSERT_EQ(laser->CreateDriver(), 0);
  laser->SetOutputPort(3);
  laser->GetTLSDriver()->GetProperties().SetString("TLSType", "8168F");
  ASSERT_EQ(laser->SaveSettings(), 0);
  const std::string file = FolderFile("Instruments_Instruments0Prop.cfg");
  EXPECT_EQ(laser->GetDriverSettingsFile(), file);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(m_settings.GetSettingInt("Instruments\\Instruments0", "OutputPort", -1), 3);

  laser->SetOutputPort(0);
  laser->GetTLSDriver()->GetProperties().SetString("TLSType", "");
  ASSERT_EQ(laser->LoadSettings(), 0);
  ASSERT_NE(laser->GetTLSDriver(), nullptr);
  EXPECT_STREQ(laser->GetDriver()->GetRuntimeClass()->m_lpszClassName, "CDriverTLSZazarav8168");
  EXPECT_EQ(laser->GetOutputPort(), 3);
  EXPECT_EQ(laser->GetTLSDriver()->GetProperties().GetStringEx("TLSType", ""), "8168F");
}

TEST_F(LaserDeviceTest, ThePropertiesFormStoresItsAnswersInTheDriver) {
  auto* laser = Listed<CDeviceTLS>();
  ASSERT_EQ(laser->CreateDriver(), 0);
  InputFormAnswer answer;
  answer.fields[0] = "GPIB0::21::INSTR";
  answer.fields[1] = "81600B";
  answer.fields[2] = "2";
  answer.choices[0] = 1;
  m_prompts.PushFormAnswer(answer);
  EXPECT_EQ(laser->ShowPropertiesDialog(), 1);
  CDriverTLSGeneric* driver = laser->GetTLSDriver();
  EXPECT_EQ(driver->GetVisaDescriptor(), "GPIB0::21::INSTR");
  EXPECT_EQ(driver->GetProperties().GetStringEx("TLSType", ""), "81600B");
  EXPECT_EQ(driver->GetProperties().GetInt("Slot", 0), 2);
  EXPECT_EQ(laser->GetOutputPort(), 1);
  const auto requests = m_prompts.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].form.fields[0].label, "VISA Descriptor:");
  EXPECT_EQ(requests[0].form.choices[0].items, CDeviceTLS::kOutputPorts);
  EXPECT_EQ(m_counters.GetBusyCount(), 0);
}

// A command-file laser shows its driver's property list in the sheet the
// other command-file devices show, not the form of the built-in lasers.
TEST_F(LaserDeviceTest, ACommandFileLaserShowsItsDriversPropertyListSheet) {
  auto* laser = Listed<CDeviceTLS>();
  laser->SetType(3);
  laser->SetCommandFileName("Missing.xml");
  ASSERT_EQ(laser->CreateDriver(), 0);
  CPropertyList* shown = nullptr;
  int modalDuringSheet = -1;
  m_dialogs.SetListSheetHook([&](CPropertyList& properties) {
    shown = &properties;
    modalDuringSheet = m_counters.GetMessageBoxCount();
    properties.SetString("VisaDescriptor", "GPIB0::12::INSTR");
  });
  for (int result : {1, 2}) {
    SCOPED_TRACE(result);
    m_dialogs.SetListSheetResult(result);
    EXPECT_EQ(laser->ShowPropertiesDialog(), result);
  }
  EXPECT_EQ(m_dialogs.Calls(),
            (std::vector<std::string>{"ShowPropertyListSheet Properties", "ShowPropertyListSheet Properties"}));
  ASSERT_NE(laser->GetTLSDriver(), nullptr);
  EXPECT_EQ(shown, &laser->GetTLSDriver()->GetProperties());
  EXPECT_EQ(modalDuringSheet, 1);
  EXPECT_TRUE(m_prompts.Requests().empty());
  EXPECT_TRUE(m_ui.Calls().empty());
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
  EXPECT_EQ(m_counters.GetBusyCount(), 0);
}

// A script sets the laser's wavelength and nothing else: "Get Wavelength"
// and "Power" answer 17. The bar reaches both through their accessors
// (ReadDeclared, WriteDeclared), which go to the driver; a value the rule
// refuses reaches no driver, and without a driver every road answers 17.
TEST_F(LaserDeviceTest, AScriptSetsTheWavelengthAndTheBarBothSettings) {
  TestLaser& laser = ActiveLaser();
  EXPECT_EQ(Command(laser, "Set Wavelength,1551.5"), 0);
  EXPECT_EQ(laser.laser->wavelengths, (std::vector<double>{1551.5}));
  std::string reply;
  for (const char* unknown : {"Get Wavelength", "Set Power,2", "Get Power"})
    EXPECT_EQ(Command(laser, unknown, &reply), 17) << unknown;
  double read = 0.0;
  ASSERT_TRUE(laser.ReadDeclared(travo::setting::kWavelength, read));
  EXPECT_DOUBLE_EQ(read, 1551.5);
  // The scripted laser has no script for its power: the driver's answer
  // (100) comes back, and the power it was given reads back.
  EXPECT_EQ(laser.WriteDeclared(travo::setting::kLaserPower, 2.0), 100);
  ASSERT_TRUE(laser.ReadDeclared(travo::setting::kLaserPower, read));
  EXPECT_NEAR(read, 2.0, 1e-9);
  for (const char* refused : {"Set Wavelength,abc", "Set Wavelength,-3"}) {
    EXPECT_EQ(Command(laser, refused), 17) << refused;
  }
  EXPECT_EQ(laser.WriteDeclared(travo::setting::kLaserPower, 0.0), 17);
  EXPECT_EQ(laser.laser->wavelengths, (std::vector<double>{1551.5}));
  CDeviceTLS bare(4, "");
  for (const char* command : {"Set Wavelength,1551.5", "Get Wavelength", "Set Power,1", "Get Power"})
    EXPECT_EQ(Command(bare, command, &reply), 17) << command;
  EXPECT_EQ(bare.WriteDeclared(travo::setting::kLaserPower, 1.0), 17);
  EXPECT_FALSE(bare.ReadDeclared(travo::setting::kWavelength, read));
}

TEST_F(LaserDeviceTest, TheActiveLaserIsTheFirstActiveOne) {
  auto* idle = Listed<TestLaser>();
  EXPECT_EQ(CDeviceTLS::GetActiveTLS(), nullptr);
  TestLaser& active = ActiveLaser();
  EXPECT_EQ(CDeviceTLS::GetActiveTLS(), &active);
  EXPECT_NE(idle, &active);
}

}  // namespace
}  // namespace travo::test
