// The power-meter driver with the test command file "PowerMeter.xml".
#include <gtest/gtest.h>

#include "DriverScalarGeneric.h"
#include "GPIBCommandList.h"
#include "GPIBTestSupport.h"

namespace travo::test {
namespace {

class PowerMeter : public GpibSocketFixture {
 protected:
  PowerMeter() {
    m_model.SetIdn("SIMCO,PM-200,SN0001,1.0");
    m_model.SetAnswer("SENS:POW:RANG:AUTO?", "0");
    m_model.SetAnswer("SENS:POW:UNIT?", "1");
    m_model.SetAnswer("SENS:POW:RANG?", "0.001");
    m_model.SetAnswer("SENS:POW:ATIM?", "0.5");
    m_meter.SetCommandFileName("PowerMeter.xml");
    Prepare(m_meter);
  }

  CDriverScalarGeneric m_meter;
};

TEST_F(PowerMeter, NewDriverReportsItsPresetSettings) {
  double wavelength = 0;
  EXPECT_EQ(m_meter.GetWavelength(wavelength), 0);
  EXPECT_DOUBLE_EQ(wavelength, 1550.0);
  EXPECT_DOUBLE_EQ(m_meter.Range(), 10.0);
  EXPECT_DOUBLE_EQ(m_meter.Averaging(), 0.1);
  EXPECT_EQ(m_meter.Unit(), 0);
  EXPECT_EQ(m_meter.AreSettingsValid(), 0);
}

TEST_F(PowerMeter, ScriptsQueryIntoTheProperties) {
  ASSERT_EQ(m_meter.Connect(), 0);
  m_model.SetAnswer("READ:POW?", "-12.5");
  double power = 0;
  EXPECT_EQ(m_meter.GetPower(power), 0);
  EXPECT_DOUBLE_EQ(power, -12.5);
  EXPECT_DOUBLE_EQ(m_meter.GetProperties().GetDouble("Value"), -12.5);

  m_model.ClearReceived();
  EXPECT_EQ(m_meter.RefreshSettings(1), 0);
  EXPECT_EQ(Received(),
            (std::vector<std::string>{"SENS:POW:RANG:AUTO?", "SENS:POW:UNIT?", "SENS:POW:RANG?", "SENS:POW:ATIM?"}));
  EXPECT_EQ(m_meter.AutoRange(), 0);
  EXPECT_EQ(m_meter.Unit(), 1);
  EXPECT_DOUBLE_EQ(m_meter.Range(), 0.001);
  EXPECT_DOUBLE_EQ(m_meter.Averaging(), 0.5);
  EXPECT_EQ(m_meter.AreSettingsValid(), 1);
  EXPECT_EQ(m_meter.GetRefreshCount(), 1);
}

TEST_F(PowerMeter, SettersClearTheValidFlagExceptUnitAndAutoRange) {
  ASSERT_EQ(m_meter.Connect(), 0);
  const struct {
    const char* name;
    std::function<int()> set;
    bool keepsValid;
    const char* sent;
  } cases[] = {
      {"unit", [&] { return m_meter.SetUnit(1); }, true, "SENS:POW:UNIT 1"},
      {"auto range", [&] { return m_meter.SetAutoRange(1); }, true, "SENS:POW:RANG:AUTO 1"},
      {"range", [&] { return m_meter.SetRange(0.01); }, false, "SENS:POW:RANG 0.01"},
      {"wavelength", [&] { return m_meter.SetWavelength(1310); }, false, "SENS:POW:WAV 1310NM"},
      {"averaging", [&] { return m_meter.SetAveraging(2); }, false, "SENS:POW:ATIM 2"},
  };
  for (const auto& c : cases) {
    // The previous setter's write may still wait on the worker's queue.
    m_meter.WaitForAccess();
    ASSERT_EQ(m_meter.RefreshSettings(1), 0) << c.name;
    ASSERT_EQ(m_meter.AreSettingsValid(), 1) << c.name;
    EXPECT_EQ(c.set(), 0) << c.name;
    EXPECT_EQ(m_meter.AreSettingsValid(), c.keepsValid ? 1 : 0) << c.name;
    EXPECT_TRUE(Got(c.sent)) << c.name;
  }
  double wavelength = 0;
  m_meter.GetWavelength(wavelength);
  EXPECT_DOUBLE_EQ(wavelength, 1310);
}

TEST_F(PowerMeter, FailingAutoRangeScriptGivesOne) {
  ASSERT_EQ(m_meter.Connect(), 0);
  m_meter.GetProperties().SetInt("AutoRange", 0);
  ASSERT_EQ(m_meter.GetCommandList()->RemoveCommand("OnAutoRangeGet") >= 0, true);
  int on = 0;
  EXPECT_EQ(m_meter.GetAutoRange(on), CGPIBCommandList::kNoSuchCommand);
  EXPECT_EQ(on, 1);
  double power = 5;
  m_meter.GetCommandList()->RemoveCommand("OnPowerGet");
  EXPECT_EQ(m_meter.GetPower(power), CGPIBCommandList::kNoSuchCommand);
  EXPECT_DOUBLE_EQ(power, 0.0);
}

TEST_F(PowerMeter, RefreshWithCommandsPendingGives85) {
  ASSERT_EQ(m_meter.Connect(), 0);
  ASSERT_EQ(m_meter.QueueCommand("100000", IGPIBBus::kQueueWait), 0);
  EXPECT_EQ(m_meter.RefreshSettings(1), CDriverGPIBInstrument::kBusy);
  EXPECT_EQ(m_meter.GetRefreshCount(), 0);
  EXPECT_EQ(m_meter.AreSettingsValid(), 0);
  m_meter.FlushCommands();
}

TEST_F(PowerMeter, ErrorResultIsResetOnlyWhenAskedAndSet) {
  ASSERT_EQ(m_meter.LoadCommandList(), 0);
  int value = -1;
  EXPECT_EQ(m_meter.GetErrorResult(value, 1), 0);
  EXPECT_EQ(value, 0);
  m_meter.GetProperties().SetInt("ErrorResult", 5);
  EXPECT_EQ(m_meter.GetErrorResult(value, 0), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(m_meter.GetProperties().GetInt("ErrorResult"), 5);
  EXPECT_EQ(m_meter.GetErrorResult(value, 1), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(m_meter.GetProperties().GetInt("ErrorResult"), 0);
}

TEST_F(PowerMeter, EmulationConnectsWithoutTheBus) {
  SetEmulation(true);
  ASSERT_EQ(m_meter.LoadCommandList(), 0);  // as its device does
  EXPECT_EQ(m_meter.Connect(), 0);
  EXPECT_TRUE(m_meter.IsConnected());
  double power = 3;
  EXPECT_EQ(m_meter.GetPower(power), 0);
  EXPECT_EQ(m_meter.Disconnect(), 0);
  EXPECT_FALSE(m_meter.IsConnected());
  EXPECT_EQ(m_server.Connections(), 0);
}

}  // namespace
}  // namespace travo::test
