// The power-meter driver with the test command file "PowerMeter.xml".
#include <gtest/gtest.h>

#include <functional>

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

// A query that answers nothing is no setting of 0: the getter says so
// (kNoAnswer) and the refresh keeps what the driver held, as it does for a
// script that fails; what answers is taken.
TEST_F(PowerMeter, ARefreshKeepsWhatAQueryDidNotAnswer) {
  ASSERT_EQ(m_meter.Connect(), 0);
  ASSERT_EQ(m_meter.RefreshSettings(0), 0);
  ASSERT_DOUBLE_EQ(m_meter.Averaging(), 0.5);
  ASSERT_DOUBLE_EQ(m_meter.Range(), 0.001);
  m_model.SetAnswer("SENS:POW:ATIM?", "");
  m_model.SetAnswer("SENS:POW:UNIT?", "");
  m_model.SetAnswer("SENS:POW:RANG?", "0.01");
  double averaging = 7;
  EXPECT_EQ(m_meter.GetAveraging(averaging), CDriverScalarGeneric::kNoAnswer);
  EXPECT_DOUBLE_EQ(averaging, 0.0);
  ASSERT_EQ(m_meter.RefreshSettings(0), 0);
  EXPECT_DOUBLE_EQ(m_meter.Averaging(), 0.5);
  EXPECT_EQ(m_meter.Unit(), 1);
  EXPECT_DOUBLE_EQ(m_meter.Range(), 0.01);
  EXPECT_EQ(m_meter.AreSettingsValid(), 1);
  // Answered again: taken again.
  m_model.SetAnswer("SENS:POW:ATIM?", "0.25");
  ASSERT_EQ(m_meter.RefreshSettings(0), 0);
  EXPECT_DOUBLE_EQ(m_meter.Averaging(), 0.25);
}

// In emulation no meter answers: the meter keeps what it was set to through
// every refresh (before, its averaging read 0 after the next one), and it
// refuses what its bar's fields do not take, keeping what it held.
TEST_F(PowerMeter, TheEmulatedMeterKeepsWhatItIsSetToAndRefusesWhatItCannotTake) {
  SetEmulation(true);
  ASSERT_EQ(m_meter.LoadCommandList(), 0);
  ASSERT_EQ(m_meter.Connect(), 0);
  ASSERT_EQ(m_meter.SetWavelength(1310.0), 0);
  ASSERT_EQ(m_meter.SetAveraging(250.0), 0);
  ASSERT_EQ(m_meter.SetRange(-20.0), 0);
  const struct {
    const char* what;
    std::function<int()> set;
  } refused[] = {
      {"5000 nm", [&] { return m_meter.SetWavelength(5000.0); }},
      {"below the lasers", [&] { return m_meter.SetWavelength(CDriverScalarGeneric::kMinWavelength - 1.0); }},
      {"above 10 s", [&] { return m_meter.SetAveraging(CDriverScalarGeneric::kMaxAveragingMs + 1.0); }},
      {"a negative time", [&] { return m_meter.SetAveraging(-1.0); }},
  };
  for (const auto& c : refused) EXPECT_EQ(c.set(), CDriverScalarGeneric::kRefused) << c.what;
  for (int refresh = 0; refresh < 2; ++refresh) {
    ASSERT_EQ(m_meter.RefreshSettings(0), 0);
    double wavelength = 0.0;
    ASSERT_EQ(m_meter.GetWavelength(wavelength), 0);
    EXPECT_DOUBLE_EQ(wavelength, 1310.0);
    EXPECT_DOUBLE_EQ(m_meter.Averaging(), 250.0);
    EXPECT_DOUBLE_EQ(m_meter.Range(), -20.0);
    EXPECT_EQ(m_meter.AutoRange(), 0);
  }
  // The limits themselves are taken.
  EXPECT_EQ(m_meter.SetAveraging(CDriverScalarGeneric::kMaxAveragingMs), 0);
  EXPECT_EQ(m_meter.SetWavelength(CDriverScalarGeneric::kMaxWavelength), 0);
  EXPECT_EQ(m_server.Connections(), 0);
}

// The shipped SCPI meter holds its averaging time in ms, as its bar shows
// it, and its instrument takes and answers seconds.
TEST_F(PowerMeter, TheShippedMeterSendsTheAveragingInSecondsAndReadsItInMs) {
  CDriverScalarGeneric shipped;
  shipped.SetCommandFileName(std::string(TRAVO_SHIPPED_DEVICES) + "/ScpiPowerMeter.xml");
  ASSERT_EQ(shipped.LoadCommandList(), 0);
  Prepare(shipped);
  ASSERT_EQ(shipped.Connect(), 0);
  EXPECT_EQ(shipped.SetAveraging(250.0), 0);
  EXPECT_TRUE(Got("SENS:POW:ATIM 0.25"));
  shipped.WaitForAccess();
  m_model.SetAnswer("SENS:POW:ATIM?", "0.5");
  ASSERT_EQ(shipped.RefreshSettings(0), 0);
  EXPECT_DOUBLE_EQ(shipped.Averaging(), 500.0);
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
