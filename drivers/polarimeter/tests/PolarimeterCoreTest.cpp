// The polarimeter driver's object: emulation, the connect set-up, the guard
// of its requests, the settings it clamps and the state dump.
#include <gtest/gtest.h>

#include <cmath>

#include "PolarimeterTestSupport.h"

using namespace travo;
using namespace travo::test;

namespace {

using PolarimeterCoreTest = PolarimeterTest;

TEST_F(PolarimeterCoreTest, AnEmulatedDriverMeasuresTheSpiralWithoutAnyDatagram) {
  SimPolarimeter();  // an instrument that would see any traffic
  CVelkDriverPolarimeter emulated(1);
  EXPECT_EQ(emulated.GetDisplayName(), "KX-3(Emulation)");
  // A PER analyzer's driver is listed by its own model.
  CVelkDriverPolarimeter analyzer(1);
  analyzer.SetModelCode("KX-2");
  EXPECT_EQ(analyzer.GetDisplayName(), "KX-2(Emulation)");
  ASSERT_EQ(emulated.Connect(), 0);
  emulated.SetMeasurementMode(1);
  ASSERT_EQ(emulated.StartMeasurement(1, 0, 1), 0);
  int r = CVelkDriverPolarimeter::kStillRunning;
  while ((r = emulated.WaitForMeasurement()) == CVelkDriverPolarimeter::kStillRunning) std::this_thread::yield();
  ASSERT_EQ(r, 0);
  CMeasurementSOP& rows = emulated.GetAcquisition();
  ASSERT_EQ(rows.GetRowCount(), 256);
  for (int k = 0; k < rows.GetRowCount(); ++k) {
    const CStokesVector s = rows.GetStokes(k);
    // Row k is step k of the spiral: power 1 +- 0.1, on the sphere.
    const double a = 2 * M_PI * k / 251.0;
    const double b = 2 * M_PI * k / 4999.0;
    ASSERT_NEAR(s.S0, 1 + 0.1 * std::cos(a), 1e-6) << k;
    ASSERT_GE(s.S0, 0.9f);
    ASSERT_LE(s.S0, 1.1f);
    ASSERT_NEAR(s.S3, s.S0 * std::sin(b), 1e-6) << k;
    ASSERT_NEAR(std::hypot(s.S1, s.S2, s.S3), s.S0, 1e-5) << k;
  }
  EXPECT_TRUE(Instrument().Requests().empty());
  EXPECT_TRUE(Instrument().Received().empty());
}

TEST_F(PolarimeterCoreTest, OperationsBeforeConnectAnswerNotConnected) {
  CVelkDriverPolarimeter& driver = SimPolarimeter();
  int done = 0, gain = 0;
  float rate = 0;
  EXPECT_EQ(driver.SetSamplingRate(10, &rate), 52);
  EXPECT_EQ(driver.SetGain(0, 3), 52);
  EXPECT_EQ(driver.GetGain(0, &gain), 52);
  EXPECT_EQ(gain, -1);
  EXPECT_EQ(driver.ReadMeasurement(&done, 0, 512), 52);
  EXPECT_EQ(driver.StartMeasurement(1, 0, 1), 52);
  EXPECT_EQ(driver.WaitForMeasurement(), 52);
  EXPECT_EQ(driver.StopAcquisition(), 52);
  EXPECT_TRUE(Instrument().Requests().empty());
}

TEST_F(PolarimeterCoreTest, ConnectSetsUpTheInstrumentAndReadsItsSettings) {
  CVelkDriverPolarimeter& driver = SimPolarimeter();
  Model().SetVariable(3, 51, 1, 5000);
  Model().SetVariable(3, 0, 0, 2);
  Model().SetVariable(0, 5, 0, 0x40);
  Model().SetVariableFloat(3, 7, 0, 25.0f);
  SimPol().SetBusyPolls(0);
  driver.SetMeasurementMode(1);
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.GetReadiness(), 0);
  EXPECT_EQ(driver.GetGainSteps(), 14);
  ASSERT_FALSE(Model().WritesOf(3, 6, 0).empty());
  EXPECT_EQ(Model().WritesOf(3, 6, 0).front().Int(), 1);
  EXPECT_EQ(driver.GetSampleLimit(0), 1200001);
  EXPECT_EQ(driver.GetSampleLimit(1), 5000);
  EXPECT_EQ(driver.GetSystemFlag40(), 1);
  EXPECT_EQ(driver.GetChannelCount(), 2);
  EXPECT_FLOAT_EQ(driver.GetSamplingRate(), 25.0f);
  EXPECT_EQ(driver.GetChannelGain(1), 0);
  EXPECT_TRUE(driver.IsSettingsRead());
  // Switched off first: a running acquisition of an earlier session ends.
  ASSERT_FALSE(SimPol().ActiveModes().empty());
  EXPECT_EQ(SimPol().ActiveModes().front(), 0);
}

TEST_F(PolarimeterCoreTest, FailedLimitReadsKeepTheDefaults) {
  CVelkDriverPolarimeter& driver = SimPolarimeter();
  for (int i = 0; i < 3; ++i) Model().FailRead(3, 51, i, 1530);
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.GetSampleLimit(0), 1200001);
  EXPECT_EQ(driver.GetSampleLimit(1), 230000);
  EXPECT_EQ(driver.GetSampleLimit(2), 900000);
  EXPECT_EQ(driver.GetMaxSamples(), 1200001);
}

TEST_F(PolarimeterCoreTest, AModelNotListedIsRefused) {
  CVelkDriverPolarimeter& driver = SimPolarimeter("KX-77");
  EXPECT_NE(driver.Connect(), 0);
  EXPECT_EQ(driver.IsConnected(), 0);
}

TEST_F(PolarimeterCoreTest, SamplingRatesAreClampedAndFastOnesSwitchOversamplingOnFirst) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter();
  float actual = 0;
  ASSERT_EQ(driver.SetSamplingRate(200.0f, &actual), 0);
  EXPECT_FLOAT_EQ(actual, 200.0f);
  EXPECT_EQ(driver.GetOversampling(), 1);
  // Oversampling goes out before the rate.
  auto requests = Requests();
  auto isRate = [](const sim::SimRequest& r) { return r.typeCode == 6 && r.command == 25; };
  auto rate = std::find_if(requests.begin(), requests.end(), isRate);
  ASSERT_NE(rate, requests.end());
  auto oversampling = std::find_if(requests.begin(), rate, [](const sim::SimRequest& r) {
    return r.typeCode == 0 && r.command == 15 && sim::ReadLE32(r.data, 0) == 3 && sim::ReadLE32(r.data, 4) == 6 &&
           sim::ReadLE32(r.data, 16) == 1;
  });
  EXPECT_NE(oversampling, rate);

  Model().ClearWrites();
  ASSERT_EQ(driver.SetSamplingRate(0.01f, &actual), 0);
  EXPECT_FLOAT_EQ(SimPol().SamplingRates().back(), 0.05f);
  EXPECT_FLOAT_EQ(driver.GetSamplingRate(), 0.05f);
  EXPECT_TRUE(Model().WritesOf(3, 6, 0).empty());
}

TEST_F(PolarimeterCoreTest, WavelengthsSamplesAndGainsAreClamped) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter();
  const struct {
    float wavelength, sweep;
    float sentWavelength, sentSweep;
  } cases[] = {
      {305.0f, 0.0f, 300.0f, 0.0f},
      {2000.0f, 0.0f, 1700.0f, 0.0f},
      {310.0f, -5.0f, 310.0f, 0.0f},
      {1550.0f, 500.0f, 1550.0f, 200.0f},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(driver.SetWavelengthAndSweepRate(c.wavelength, c.sweep), 0);
    EXPECT_FLOAT_EQ(SimPol().WavelengthSweeps().back().first, c.sentWavelength) << c.wavelength;
    EXPECT_FLOAT_EQ(SimPol().WavelengthSweeps().back().second, c.sentSweep) << c.sweep;
  }
  const struct {
    int (CVelkDriverPolarimeter::*set)(int);
    int value, kept, id;
  } counts[] = {
      {&CVelkDriverPolarimeter::SetPostTriggerSamples, 5000000, 1200000, 37},
      {&CVelkDriverPolarimeter::SetPostTriggerSamples, 1200001, 1200001, 37},
      {&CVelkDriverPolarimeter::SetPostTriggerSamples, -4, 0, 37},
      {&CVelkDriverPolarimeter::SetSamples, 1, 3, 16},
      {&CVelkDriverPolarimeter::SetSamples, 3000000, 2000000, 16},
      {&CVelkDriverPolarimeter::SetPreTriggerSamples, -1, 0, 36},
  };
  for (const auto& c : counts) {
    ASSERT_EQ((driver.*c.set)(c.value), 0);
    EXPECT_EQ(Model().WritesOf(3, c.id, 0).back().Int(), c.kept) << c.value;
  }
  EXPECT_EQ(driver.GetPostTriggerSamples(), 0);
  EXPECT_EQ(driver.GetSamples(), 2000000);
}

TEST_F(PolarimeterCoreTest, EmulatedSettingsAreKeptWithoutTraffic) {
  CVelkDriverPolarimeter driver(1);
  ASSERT_EQ(driver.Connect(), 0);
  float actual = 0;
  ASSERT_EQ(driver.SetSamplingRate(5000.0f, &actual), 0);
  EXPECT_FLOAT_EQ(actual, 1000.0f);
  ASSERT_EQ(driver.SetWavelengthAndSweepRate(2000.0f, 10.0f), 0);
  EXPECT_FLOAT_EQ(driver.GetWavelength(), 1700.0f);
  EXPECT_FLOAT_EQ(driver.GetSweepRate(), 10.0f);
  ASSERT_EQ(driver.SetGain(1, 12), 0);
  EXPECT_EQ(driver.GetChannelGain(1), 10);
  ASSERT_EQ(driver.SetTriggerSource(2), 0);
  EXPECT_EQ(driver.GetPlatformTrigger(), 1);
  ASSERT_EQ(driver.SetTriggerSource(0), 0);
  EXPECT_EQ(driver.GetPlatformTrigger(), 0);
  EXPECT_EQ(driver.SetAcquisitionActive(1), 0);
  // Switching on again restarts the acquisition, as on the instrument.
  EXPECT_EQ(driver.SetAcquisitionActive(1), 0);
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(driver.ReadStatusBlock(&a, &b, &c), 0);
  EXPECT_EQ(a, 256);
}

TEST_F(PolarimeterCoreTest, AnalogOutModeSetsItsBitsOfTheFlagWord) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter();
  Model().SetVariable(0, 5, 0, 0x180081);
  const struct {
    int mode;
    uint32_t word;
  } cases[] = {{0, 0x81}, {1, 0x80081}, {2, 0x100081}, {3, 0x180081}};
  for (const auto& c : cases) {
    ASSERT_EQ(driver.SetAnalogOutMode(c.mode), 0);
    EXPECT_EQ(static_cast<uint32_t>(Model().WritesOf(0, 5, 0).back().Int()), c.word) << c.mode;
  }
  Model().FailRead(0, 5, 0, 1530);
  Model().ClearWrites();
  EXPECT_EQ(driver.SetAnalogOutMode(1), 1530);
  EXPECT_TRUE(Model().WritesOf(0, 5, 0).empty());
}

TEST_F(PolarimeterCoreTest, DumpStateReadsEveryValueFromTheInstrument) {
  CVelkDriverPolarimeter& driver = ConnectedPolarimeter();
  Model().SetVariable(3, 46, 0, 0xAB);
  Model().SetVariableFloat(3, 1, 0, 1550.5f);
  Model().SetVariable(3, 58, 0, 0x5 | 0x100 | 0x400);
  Model().SetVariable(3, 57, 0, 0x1F);
  std::vector<std::string> lines;
  ASSERT_EQ(driver.DumpState(lines), 0);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[2], "WavelengthStart   : 1550.500 nm\r\n");
  EXPECT_EQ(lines[12], "StitchUsedGains   : 0xAB\r\n");
  EXPECT_EQ(lines[15], "OVSPhaseShift     : 5 Valid=1 Force=0 Lock=1\r\n");
  EXPECT_EQ(lines[16], "LastMeasCode      : 0x1F\r\n");
}

}  // namespace
