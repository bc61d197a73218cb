// The Poincaré bar of the shipped program (build/bin/travo in emulation,
// Polarimeter Calibration with the emulated polarimeter) and a script on the
// same application over the command server: the user types into the bar
// and clicks it through the program's test probe while the script sets
// other values. Whatever was done last is what the field shows, what "Get"
// answers and what the run's record carries; a value the bar does not take
// as typed is told in the status bar with the field's label and unit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "BarStory.h"
#include "Format.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

// The bar's controls.
constexpr int kWavelengthField = 1218, kGainField = 1135, kAutoGainBox = 1136, kApply = 1307;

class ProgramPoincareBar : public travo::e2e::BarStory {
 protected:
  void SetUp() override {
    Launch("CAlgorithmPoincareBase", "poincare-bar", "PolCal1");
    if (HasFatalFailure()) return;
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  }

  std::string Said() const { return m_Program->Get("Global", "StatusMessage"); }
};

TEST_F(ProgramPoincareBar, TheBarAndAScriptHoldOneValueInTheFieldGetAndTheRun) {
  // Typed and applied.
  TypeAndApply(kWavelengthField, "1530");
  EXPECT_TRUE(Eventually([&] { return Get("Wavelength") == "1530"; })) << Get("Wavelength");
  EXPECT_EQ(Field(kWavelengthField), "1530.000");

  // Typed, not applied, then set by a script: the later action wins, and
  // the status bar says that the typing was replaced. The field keeps the
  // typing while the user is in it (the bar's refresh of the Set leaves it)
  // and shows the script's value once left: Apply takes the focus.
  Probe("TypeInto " + std::to_string(kWavelengthField) + " 1540");
  ASSERT_EQ(Send("Set Wavelength,1535").status, 0);
  const auto ticksNow = [&] { return std::atoi(m_Program->Send("TestProbe", "Ticks").reply.c_str()); };
  const int ticks = ticksNow();
  ASSERT_TRUE(Eventually([&] { return ticksNow() >= ticks + 2; }));
  EXPECT_EQ(Field(kWavelengthField), "1540") << "the field the user is in changed";
  Probe("Click " + std::to_string(kApply));
  EXPECT_EQ(Field(kWavelengthField), "1535.000");
  EXPECT_TRUE(Eventually([&] { return Said().rfind("Wavelength now shows 1535.000 nm", 0) == 0; })) << Said();
  EXPECT_EQ(Get("Wavelength"), "1535");

  // The user's click on Auto Gain goes in; a script's change of it and of
  // the gain afterwards stands through the user's next Apply.
  const std::string automatic = Get("AutoGain");
  Probe("Click " + std::to_string(kAutoGainBox));
  EXPECT_TRUE(Eventually([&] { return Get("AutoGain") != automatic; })) << Get("AutoGain");
  ASSERT_EQ(Send("Set AutoGain,0").status, 0);
  ASSERT_EQ(Send("Set CurrentGain,4").status, 0);
  EXPECT_TRUE(Eventually([&] { return Field(kGainField) == "4"; })) << Field(kGainField);
  Probe("Click " + std::to_string(kApply));
  EXPECT_EQ(Get("AutoGain"), "0");
  EXPECT_EQ(Get("CurrentGain"), "4");

  // The gain typed with auto gain off goes in.
  TypeAndApply(kGainField, "6");
  EXPECT_TRUE(Eventually([&] { return Get("CurrentGain") == "6"; })) << Get("CurrentGain");

  // Text that is no number: refused, said, the value kept.
  TypeAndApply(kWavelengthField, "15x0");
  EXPECT_TRUE(Eventually([&] { return Said().rfind("Wavelength was not changed", 0) == 0; })) << Said();
  EXPECT_EQ(Field(kWavelengthField), "1535.000");
  EXPECT_EQ(Get("Wavelength"), "1535");

  // Beyond the field's range: cut, said with label and unit.
  TypeAndApply(kWavelengthField, "2000");
  EXPECT_TRUE(Eventually([&] { return Said().rfind("Wavelength has been changed to 1700 nm", 0) == 0; })) << Said();
  EXPECT_EQ(Get("Wavelength"), "1700");
  EXPECT_EQ(Field(kWavelengthField), "1700.000");

  // What finally runs: field, "Get" and the run's record hold one value.
  TypeAndApply(kWavelengthField, "1532");
  EXPECT_TRUE(Eventually([&] { return Get("Wavelength") == "1532"; })) << Get("Wavelength");
  const int before = std::atoi(Get("Progress").c_str());
  ASSERT_EQ(Send("StartMeasurement").status, 0) << m_Program->Output();
  CMeasurementSOP record;
  ASSERT_TRUE(travo::e2e::Eventually(
      [&] {
        const int progress = std::atoi(Get("Progress").c_str());
        return progress > before + 1 && progress % 2 == 0 &&
               travo::e2e::ReadRecord(record, 1, Send("MeasurementGet 0").reply) && record.GetRowCount() > 0;
      },
      std::chrono::seconds(90)))
      << Get("Progress") << "\n"
      << m_Program->Output();
  EXPECT_NEAR(record.GetProperties().GetDouble("WavelengthStart", 0.0), 1532.0, 1e-3);
  EXPECT_EQ(Get("Wavelength"), "1532");
  EXPECT_EQ(Field(kWavelengthField), "1532.000");
  EXPECT_EQ(Send("StopMeasurement").status, 0);
}

// PER/PMF acquires while it is active and takes the gain meanwhile, from a
// script's "Set CurrentGain" (0, shown in the bar; 17 beyond the analyzer's
// steps) and from its bar alike; a power beyond the laser is told at Apply,
// and Auto Gain's restart then leaves the acquisition going and says why; a
// centre wavelength the laser's range moves is shown moved and told.
TEST(ProgramPERBar, AGainTypedWhileAcquiringGoesInAndACorrectedCentreIsTold) {
  constexpr const char* kPER = "PERTest1";
  constexpr int kAutoGainBox = 1136, kGainField = 1135, kWavelengthField = 1218, kApply = 1307;
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1).Int("Options", "ModeRemoteActivated", 1);
  settings.Device("CDevicePERAnalyzer", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CAlgorithmPoincarePER", "1");
  RunningProgram program(TRAVO_PROGRAM, travo::e2e::FreshFolder("poincare-per-bar"), settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_EQ(program.Send(kPER, "Activate").status, 0) << program.Output();
  auto probe = [&](const std::string& command) {
    EXPECT_EQ(program.Send("TestProbe", command, 10000).status, 0) << command;
  };
  auto field = [&](int id) { return program.Send("TestProbe", "FieldText " + std::to_string(id)).reply; };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(30));
  };

  // The user unticks Auto Gain (the bar restarts the acquisition with it)
  // and types a gain.
  ASSERT_EQ(program.Get(kPER, "AutoGain"), "1");
  probe("Click " + std::to_string(kAutoGainBox));
  ASSERT_TRUE(eventually([&] { return program.Get(kPER, "AutoGain") == "0"; })) << program.Get(kPER, "AutoGain");
  EXPECT_EQ(program.Send(kPER, "Set CurrentGain,3").status, 0);
  EXPECT_EQ(program.Get(kPER, "CurrentGain"), "3");
  EXPECT_TRUE(eventually([&] { return field(kGainField) == "3"; })) << field(kGainField);
  EXPECT_EQ(program.Send(kPER, "Set CurrentGain,14").status, 17);
  EXPECT_EQ(program.Get(kPER, "CurrentGain"), "3");
  probe("TypeInto " + std::to_string(kGainField) + " 5");
  probe("Click " + std::to_string(kApply));
  EXPECT_TRUE(eventually([&] { return program.Get(kPER, "CurrentGain") == "5"; })) << program.Get(kPER, "CurrentGain");
  EXPECT_EQ(field(kGainField), "5");
  EXPECT_EQ(program.Get(kPER, "AutoGain"), "0");
  EXPECT_EQ(program.Get(kPER, "CurrentGain"), "5");

  // A power above the laser's maximum: taken as typed and told at Apply
  // with the laser's maximum; a click on Auto Gain, which restarts the
  // acquisition, then leaves it going and says why, and no box waits.
  constexpr int kPowerField = 1031;
  probe("TypeInto " + std::to_string(kPowerField) + " 30");
  probe("Click " + std::to_string(kApply));
  EXPECT_TRUE(eventually([&] { return program.Get(kPER, "TLSPower") == "1000"; })) << program.Get(kPER, "TLSPower");
  EXPECT_TRUE(eventually([&] {
    return program.Output().find(
               "TLS Power 30.00 dBm is outside what the laser gives: Please reduce TLS power. The "
               "maximum power is") != std::string::npos;
  })) << program.Output();
  probe("Click " + std::to_string(kAutoGainBox));
  EXPECT_TRUE(eventually([&] { return program.Get(kPER, "AutoGain") == "1"; })) << program.Get(kPER, "AutoGain");
  EXPECT_TRUE(eventually([&] {
    return program.Output().find(
               "The acquisition goes on as it was started; it was not started again: Please "
               "reduce TLS power.") != std::string::npos;
  })) << program.Output();
  ASSERT_EQ(program.Send(kPER, "Set TLSPower,1").status, 0);

  // A centre the sweep range would take past the laser's end: moved, shown
  // moved and told (the status line, which the next acquisition clears, and
  // the log).
  ASSERT_EQ(program.Send(kPER, "Set SweepRange,10").status, 0);
  probe("TypeInto " + std::to_string(kWavelengthField) + " 1699");
  probe("Click " + std::to_string(kApply));
  double moved = 0.0;
  EXPECT_TRUE(eventually([&] {
    moved = std::atof(program.Get(kPER, "Wavelength").c_str());
    return moved > 1600.0 && moved < 1699.0;
  })) << program.Get(kPER, "Wavelength");
  EXPECT_EQ(field(kWavelengthField), travo::StrFormat("%.3f", moved));
  const std::string told = travo::StrFormat(
      "Wavelength has been changed to %.3f nm. Reason: the sweep range of 10 nm around 1699.000 nm must lie within "
      "the laser's wavelengths",
      moved);
  EXPECT_TRUE(eventually([&] { return program.Output().find(told) != std::string::npos; })) << program.Output();
}

}  // namespace
