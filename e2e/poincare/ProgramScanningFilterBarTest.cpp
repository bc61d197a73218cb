// The scanning filter bar of the shipped program (build/bin/travo in
// emulation, Scanning Filter SOP with the emulated polarimeter and
// controller) and a script on the same application over the command server.
// The application scans from its activation on. The user types into the bar
// and clicks it through the program's test probe while the script sets
// other values: what was done last is what the field shows, what "Get"
// answers and what the next scans carry; a gain typed while it scans goes
// in and the scans go on with it; a value the bar does not take as typed is
// told with the field's label.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "BarStory.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

// The bar's controls.
constexpr int kWavelengthField = 1218, kGainField = 1135, kAutoGainBox = 1136, kCenterIdxField = 1219,
              kRampMaxField = 1222, kRun = 1170, kStop = 1173, kApply = 1307;

class ProgramScanningFilterBar : public travo::e2e::BarStory {
 protected:
  void SetUp() override {
    Launch("CAlgorithmScanningFilter", "scanning-filter-bar", "ScanningFilterSOP1");
    if (HasFatalFailure()) return;
    ASSERT_EQ(Send("Set Wavelength,1550").status, 0);
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  }

  std::string Enabled(int id) const { return m_Program->Send("TestProbe", "Enabled " + std::to_string(id)).reply; }
  bool Told(const std::string& text) const { return m_Program->Output().find(text) != std::string::npos; }
  // A scan around `centre` nm arrives: the scans go on, and go there.
  bool ScansAround(double centre) const {
    CMeasurementSOP record;
    return travo::e2e::Eventually(
        [&] {
          const Answer answer = Send("MeasurementGet 0");
          return answer.status == 0 && travo::e2e::ReadRecord(record, 1, answer.reply) && record.GetRowCount() > 0 &&
                 record.GetProperties().GetDouble("Wavelength0", 0.0) == centre;
        },
        std::chrono::seconds(90));
  }
};

TEST_F(ProgramScanningFilterBar, TheBarAndAScriptHoldOneValueInTheFieldGetAndTheScans) {
  ASSERT_TRUE(ScansAround(1550.0)) << m_Program->Output();
  // The centre is the user's while no scan goes: stopped, typed, run.
  EXPECT_EQ(Enabled(kWavelengthField), "0");
  Probe("Click " + std::to_string(kStop));
  ASSERT_TRUE(Eventually([&] { return Enabled(kWavelengthField) == "1"; }));
  Probe("TypeInto " + std::to_string(kWavelengthField) + " 1551.5");
  Probe("Click " + std::to_string(kRun));
  EXPECT_TRUE(Eventually([&] { return Get("Wavelength") == "1551.5"; })) << Get("Wavelength");
  EXPECT_EQ(Field(kWavelengthField), "1551.500");
  EXPECT_TRUE(ScansAround(1551.5)) << m_Program->Output();

  // A script's centre while it scans: shown at once, scanned around.
  ASSERT_EQ(Send("Set Wavelength,1549").status, 0);
  EXPECT_TRUE(Eventually([&] { return Field(kWavelengthField) == "1549.000"; })) << Field(kWavelengthField);
  EXPECT_TRUE(ScansAround(1549.0)) << m_Program->Output();

  // The gain while it scans: the user unticks Auto Gain; a script's "Set"
  // goes to the polarimeter at once (0) and shows in the field, a gain the
  // polarimeter has no step for is refused (17); a gain the user types goes
  // in the same way. The scans go on throughout.
  ASSERT_EQ(Get("AutoGain"), "1");
  Probe("Click " + std::to_string(kAutoGainBox));
  ASSERT_TRUE(Eventually([&] { return Get("AutoGain") == "0"; })) << Get("AutoGain");
  EXPECT_EQ(Send("Set CurrentGain,3").status, 0);
  EXPECT_EQ(Get("CurrentGain"), "3");
  EXPECT_TRUE(Eventually([&] { return Field(kGainField) == "3"; })) << Field(kGainField);
  EXPECT_EQ(Send("Set CurrentGain,14").status, 17);
  EXPECT_EQ(Get("CurrentGain"), "3");
  EXPECT_EQ(Get("Busy"), "1") << "the scans stopped";
  TypeAndApply(kGainField, "5");
  EXPECT_TRUE(Eventually([&] { return Get("CurrentGain") == "5"; })) << Get("CurrentGain");
  EXPECT_EQ(Field(kGainField), "5");
  EXPECT_EQ(Get("AutoGain"), "0");
  ASSERT_EQ(Send("Set Wavelength,1548").status, 0);
  EXPECT_TRUE(ScansAround(1548.0)) << m_Program->Output();
  EXPECT_EQ(Get("CurrentGain"), "5");

  // A script's auto gain over the user's click: the later action stands
  // through the user's next Apply.
  ASSERT_EQ(Send("Set AutoGain,1").status, 0);
  Probe("Click " + std::to_string(kApply));
  EXPECT_EQ(Get("AutoGain"), "1");

  // Beyond the field's range: cut, shown cut, told with the label (in the
  // log: the status line is the scans' own, the next one replaces it).
  TypeAndApply(kRampMaxField, "5000");
  EXPECT_TRUE(Eventually([&] { return Told("Ramp Max has been changed to 4095. Reason: the value typed, 5000"); }))
      << m_Program->Output();
  EXPECT_EQ(Field(kRampMaxField), "4095");
  // Text that is no number: refused, told, the value kept.
  const std::string centreIndex = Field(kCenterIdxField);
  TypeAndApply(kCenterIdxField, "wide");
  EXPECT_TRUE(Eventually([&] { return Told("Center Idx was not changed. Reason: \"wide\" is not a whole number"); }))
      << m_Program->Output();
  EXPECT_EQ(Field(kCenterIdxField), centreIndex);
}

}  // namespace
