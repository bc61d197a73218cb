// The script-driven laser driver on the command file tests/Devices/TestTLS.xml,
// without a bus, and its emulated laser.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "DriverTLSGeneric.h"
#include "LaserTestSupport.h"

namespace travo::test {
namespace {

std::string Block(std::initializer_list<double> values) {
  std::string data;
  for (double v : values) {
    char raw[8];
    std::memcpy(raw, &v, 8);
    data.append(raw, 8);
  }
  std::string length = std::to_string(data.size());
  return "#" + std::to_string(length.size()) + length + data;
}

class GenericLaserTest : public LaserFixture {
 protected:
  // A driver with TestTLS.xml loaded, activated as if "TLS-1" had answered.
  std::unique_ptr<CDriverTLSGeneric> Activated() {
    auto driver = std::make_unique<CDriverTLSGeneric>();
    driver->SetCommandFileName("TestTLS.xml");
    EXPECT_EQ(driver->LoadCommandList(), 0);
    driver->GetProperties().SetString("IDN", "TLS-1,SN42");
    EXPECT_EQ(driver->Activate(), 0);
    return driver;
  }
};

TEST_F(GenericLaserTest, ActivationReadsCapabilitiesLimitsAndPerSpeedTables) {
  uint32_t refreshes = CDriverTLSGeneric::GetRefreshCounter();
  auto driver = Activated();
  EXPECT_TRUE(driver->CanSweep());
  EXPECT_EQ(driver->GetSweepSpeeds().GetSize(), 3);
  EXPECT_EQ(driver->CanLambdaLog(), 1);
  EXPECT_EQ(driver->GetMinWavelength(), 1460.0);
  EXPECT_EQ(driver->GetMaxPower(), 0.02);
  EXPECT_EQ(driver->AreSettingsValid(), 1);
  EXPECT_EQ(CDriverTLSGeneric::GetRefreshCounter(), refreshes + 1);
  // The first listed speed not below the request picks the table entry.
  EXPECT_EQ(driver->GetSweepMinWavelength(15.0f), 1510.0);
  EXPECT_EQ(driver->GetSweepMaxWavelength(40.0f), 1570.0);
  EXPECT_EQ(driver->GetSweepMinWavelength(0.0f), 1460.0);    // no speed: overall limits
  EXPECT_EQ(driver->GetSweepMaxWavelength(100.0f), 1640.0);  // faster than every listed speed
  EXPECT_TRUE(driver->HasSteppedTrigOut());
  EXPECT_FALSE(driver->IsTriggerSlopeHigh());

  CDriverTLSGeneric other;
  other.SetCommandFileName("TestTLS.xml");
  ASSERT_EQ(other.LoadCommandList(), 0);
  other.GetProperties().SetString("IDN", "Acme,TL-9");
  EXPECT_EQ(other.Activate(), 70);
}

TEST_F(GenericLaserTest, WithoutCommandListActivatesAndAnswersDefaults) {
  CDriverTLSGeneric driver;
  EXPECT_EQ(driver.Activate(), 0);
  EXPECT_TRUE(driver.IsTriggerSlopeHigh());
  EXPECT_FALSE(driver.HasSteppedTrigOut());
  EXPECT_FALSE(driver.UseTriggerRecorder());
  EXPECT_FALSE(driver.CanSweep());
  int canLLog = 5, canTLog = 0;
  EXPECT_EQ(driver.GetLogCaps(canLLog, canTLog), 0);
  EXPECT_EQ(canLLog, 0);
}

TEST_F(GenericLaserTest, StepsUntilTheStopWithinAPicometre) {
  auto driver = Activated();
  ASSERT_EQ(driver->SetStepped(1550.0, 1551.0, 0.1), 0);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(driver->TriggerStep(), 0) << "step " << i;
  EXPECT_EQ(driver->TriggerStep(), 1);
  EXPECT_EQ(driver->GetProperties().GetInt("Steps"), 10);
  EXPECT_EQ(driver->GetProperties().GetDouble("LaserWavelength"), 1551.0);
}

TEST_F(GenericLaserTest, StepsBelowAPicometreAddUpWithoutRounding) {
  auto driver = Activated();
  ASSERT_EQ(driver->SetStepped(1550.0, 1550.002, 0.0004), 0);
  // 1550.0024 still rounds to the stop; 1550.0028 is past it.
  for (int i = 1; i <= 6; ++i) {
    ASSERT_EQ(driver->TriggerStep(), 0) << "step " << i;
    EXPECT_NEAR(driver->GetProperties().GetDouble("Wavelength"), 1550.0 + 0.0004 * i, 1e-9) << "step " << i;
  }
  EXPECT_EQ(driver->TriggerStep(), 1);
  EXPECT_EQ(driver->GetProperties().GetInt("Steps"), 6);
}

TEST_F(GenericLaserTest, PowerInWattsAndDbm) {
  auto driver = Activated();
  double value = 1.0;
  ASSERT_EQ(driver->GetPower(value, 1), 0);
  EXPECT_EQ(value, -100.0);  // 0 W has no dBm value
  ASSERT_EQ(driver->SetPower(-10.0, 1, 0), 0);
  EXPECT_NEAR(driver->GetProperties().GetDouble("LaserPower"), 1e-4, 1e-12);
  ASSERT_EQ(driver->GetPower(value, 1), 0);
  EXPECT_NEAR(value, -10.0, 1e-9);
  ASSERT_EQ(driver->SetPower(0.002, 0, 0), 0);
  ASSERT_EQ(driver->GetPower(value, 0), 0);
  EXPECT_NEAR(value, 0.002, 1e-12);
}

TEST_F(GenericLaserTest, FailingActivationScriptDisarmsAndInvalidates) {
  auto driver = Activated();
  ASSERT_EQ(driver->ActivateSweep(1, 0), 0);
  EXPECT_EQ(driver->IsSweepActive(), 1);
  EXPECT_EQ(driver->ActiveSweep().Valid, 1);
  EXPECT_EQ(driver->GetLogStep(), 0.02);

  driver->GetProperties().SetInt("FailActivate", 1);
  EXPECT_NE(driver->ActivateSweep(1, 0), 0);
  EXPECT_EQ(driver->IsSweepActive(), 0);
  EXPECT_EQ(driver->ActiveSweep().Valid, 0);
  EXPECT_EQ(driver->TriggerSweep(), 17);  // nothing armed
}

TEST_F(GenericLaserTest, ALoadedLogReplacesTheDriversOwn) {
  auto driver = Activated();
  ASSERT_EQ(driver->ActivateSweep(1, 0), 0);
  int busy = 1, flag = 0, loaded = 0;
  for (double first : {1.55e-6, 1.56e-6}) {
    driver->GetProperties().SetString("Block", Block({first, first + 2e-11}));
    ASSERT_EQ(driver->GetSweepState(1, busy, flag, loaded), 0);
    EXPECT_EQ(flag, 3);
    EXPECT_EQ(loaded, 1);
    ASSERT_EQ(driver->GetDriverLambdaLog().GetCount(), 2);
    EXPECT_EQ(driver->GetDriverLambdaLog().GetWavelengths()[0], first);
  }
  // A bad block keeps the log there is.
  driver->GetProperties().SetString("Block", "#Z");
  EXPECT_EQ(driver->GetSweepState(1, busy, flag, loaded), 13);
  EXPECT_EQ(driver->GetDriverLambdaLog().GetWavelengths()[0], 1.56e-6);
  EXPECT_TRUE(Warnings().empty());
  // Without one the sweep has no log: "LLog Error".
  auto fresh = Activated();
  ASSERT_EQ(fresh->ActivateSweep(1, 0), 0);
  fresh->GetProperties().SetString("Block", "#Z");
  EXPECT_EQ(fresh->GetSweepState(1, busy, flag, loaded), 13);
  EXPECT_EQ(Warnings(), std::vector<std::string>{"LLog Error"});
}

TEST_F(GenericLaserTest, WavelengthBlocksAreCheckedBeforeUse) {
  CDriverTLSGeneric driver;
  CLambdaLog log;
  EXPECT_EQ(driver.GetLambdaLogData(Block({1.55e-6}), log), 0);
  ASSERT_EQ(log.GetCount(), 1);
  EXPECT_EQ(log.GetWavelengths()[0], 1.55e-6);

  for (std::string bad : {std::string("#"), std::string("18") + std::string(8, '\0'), std::string("#0"),
                          std::string("#9123"), std::string("#Z8") + std::string(8, '\0')}) {
    EXPECT_EQ(driver.GetLambdaLogData(bad, log), 13) << bad;
    EXPECT_EQ(log.GetCount(), 1);  // unchanged
  }
  EXPECT_TRUE(Warnings().empty());

  EXPECT_EQ(driver.GetLambdaLogData(Block({1550.0}), log), 13);  // nm, not m
  EXPECT_EQ(driver.GetLambdaLogData("#10", log), 13);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"Invalid LLOG-Data : 1550", "LLog.GetRawData() returned NULL"}));
}

TEST_F(GenericLaserTest, TickConversionNeedsAGrid) {
  CDriverTLSGeneric driver;  // no sweep yet: log step and speed are 0
  CLambdaLog log;
  EXPECT_EQ(driver.ConvertLambdaLog({0, 0, 0, 0, 0x40, 0x1F, 0, 0}, log, 10.0), 13);
  EXPECT_FALSE(log.HasData());
}

// In emulation a measurement runs a whole sweep without an instrument.
TEST_F(GenericLaserTest, EmulatedLaserRunsASweepEndToEnd) {
  SetEmulation(1);
  CDriverTLSGeneric driver;
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.GetSweepSpeeds().GetSize(), 11);
  EXPECT_EQ(driver.GetSweepMinWavelength(40.0f), 300.0);
  EXPECT_EQ(driver.GetSweepMaxWavelength(40.0f), 1700.0);
  EXPECT_EQ(driver.GetMinSweepSpeed(), 0.1);
  EXPECT_EQ(driver.GetMaxSweepSpeed(), 100.0);
  EXPECT_EQ(driver.GetMinPower(), 1e-5);  // no presets: 0.01 to 10 mW
  EXPECT_EQ(driver.GetMaxPower(), 1e-2);
  EXPECT_EQ(driver.CanLambdaLog(), 1);

  driver.RequestedSweep().SweepStart = 1550.0;
  driver.RequestedSweep().SweepStop = 1560.0;
  driver.RequestedSweep().SweepSpeed = 40.0;
  driver.RequestedSweep().UseLLog = 1;
  ASSERT_EQ(driver.ActivateSweep(1, 0), 0);
  int busy = 0, flag = 0, loaded = 0;
  ASSERT_EQ(driver.GetSweepState(1, busy, flag, loaded), 0);
  EXPECT_EQ(flag, 1);  // armed: ready for the trigger
  ASSERT_EQ(driver.TriggerSweep(), 0);
  ASSERT_EQ(driver.GetSweepState(1, busy, flag, loaded), 0);
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(loaded, 0);
  m_clock.Advance(250);  // 10 nm at 40 nm/s
  ASSERT_EQ(driver.GetSweepState(1, busy, flag, loaded), 0);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(flag, 3);
  EXPECT_EQ(loaded, 1);
  const CLambdaLog& log = driver.GetDriverLambdaLog();
  ASSERT_EQ(log.GetCount(), 501);  // 0.02 nm steps at 40 nm/s
  EXPECT_DOUBLE_EQ(log.GetWavelengths()[500], 1560e-9);
  EXPECT_FALSE(log.HasModeHop(1.0));
  EXPECT_EQ(driver.DeactivateSweep(), 0);
  EXPECT_EQ(driver.IsSweepActive(), 0);
  EXPECT_TRUE(m_visa.Calls().empty());
}

TEST_F(GenericLaserTest, EmulatedPowerLimitsComeFromThePresets) {
  SetEmulation(1);
  CDriverTLSGeneric driver;
  driver.SetCommandFileName("TestTLS.xml");
  ASSERT_EQ(driver.LoadCommandList(), 0);
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.GetMinPower(), 0.0001);
  EXPECT_EQ(driver.GetMaxPower(), 0.02);
}

}  // namespace
}  // namespace travo::test
