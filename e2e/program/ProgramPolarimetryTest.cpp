// The polarimeter calibration and the precision SOP/DOP application in the
// shipped program, in emulation: what their spheres say about the light's
// degree of polarization and what "MeasurementGet" gives a script must be
// physical, acquisition after acquisition: statistics whose average lies
// within their own least and largest value, and readings of fully polarized
// light that do not leave the sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

// "Name=value" lines of a sphere's text; a value ending in "%" keeps its number.
std::map<std::string, std::vector<double>> Values(const std::string& text) {
  std::map<std::string, std::vector<double>> values;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    values[line.substr(0, equals)].push_back(std::strtod(line.c_str() + equals + 1, nullptr));
  }
  return values;
}

class ProgramPolarimetry : public ::testing::Test {
 protected:
  void Start(const std::string& applicationClass, const std::string& target) {
    m_Target = target;
    SettingsFile settings;
    travo::e2e::EmulatedInstruments(settings, applicationClass, "1");
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, travo::e2e::FreshFolder("polarimetry"), settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    ASSERT_EQ(Send("PlotOpen 0,1").status, 0);
  }
  Answer Send(const std::string& command) const { return m_Program->Send(m_Target, command); }

  // The texts of `count` different acquisitions on the application's sphere.
  std::vector<std::string> SphereTexts(size_t count) {
    std::vector<std::string> texts;
    std::set<std::string> seen;
    travo::e2e::Eventually(
        [&] {
          const Answer answer = m_Program->Send("TestProbe", "SphereText " + m_Target);
          if (answer.status == 0 && seen.insert(answer.reply).second) texts.push_back(answer.reply);
          return texts.size() >= count;
        },
        std::chrono::seconds(90));
    EXPECT_GE(texts.size(), count) << m_Program->Send("TestProbe", "Views").reply << m_Program->Output();
    return texts;
  }

  std::unique_ptr<RunningProgram> m_Program;
  std::string m_Target;
};

TEST_F(ProgramPolarimetry, CalibrationStatisticsAreThoseOfTheSamples) {
  Start("CAlgorithmPoincareBase", "PolCal1");
  ASSERT_EQ(Send("StartMeasurement").status, 0);
  for (const std::string& text : SphereTexts(12)) {
    SCOPED_TRACE(text);
    auto values = Values(text);
    if (!values.count("MinDOP")) continue;  // the title before the first evaluation
    ASSERT_EQ(values["MaxDOP"].size(), 1u);
    ASSERT_EQ(values["AvrgDOP"].size(), 1u);
    ASSERT_EQ(values["DOPDev"].size(), 2u);
    const double least = values["MinDOP"][0], largest = values["MaxDOP"][0], average = values["AvrgDOP"][0];
    // Four decimals are shown: each bound holds to the last one.
    EXPECT_LE(least, average + 5e-5);
    EXPECT_LE(average, largest + 5e-5);
    EXPECT_NEAR(values["DOPDev"][0], std::fabs(average - 1.0) * 100.0, 0.006);
    // Fully polarized emulated light.
    EXPECT_LE(largest, 1.0 + 5e-5);
  }
}

TEST_F(ProgramPolarimetry, PrecisionSOPReadingsStayOnTheSphere) {
  Start("CAlgorithmPreciseSOP", "PrecisionSOP1");
  int readings = 0;
  std::set<float> states;
  travo::e2e::Eventually(
      [&] {
        CMeasurementSOP shown;
        if (!travo::e2e::ReadRecord(shown, 1, Send("MeasurementGet 0").reply) || shown.GetRowCount() != 1) return false;
        const CStokesVector s = shown.GetStokes(0);
        if (!states.insert(s.S3).second) return false;
        ++readings;
        const double polarized = std::sqrt(double{s.S1} * s.S1 + double{s.S2} * s.S2 + double{s.S3} * s.S3);
        EXPECT_GT(s.S0, 0.0f);
        EXPECT_LE(polarized / s.S0, 1.0 + 1e-5)
            << "S = (" << s.S0 << ", " << s.S1 << ", " << s.S2 << ", " << s.S3 << ")";
        return readings >= 25;
      },
      std::chrono::seconds(90));
  EXPECT_GE(readings, 25) << m_Program->Output();
  for (const std::string& text : SphereTexts(3)) {
    const auto values = Values(text);
    if (values.count("DOP")) {
      EXPECT_LE(values.at("DOP")[0], 100.0 + 1e-3) << text;
    }
  }
}

// The emulated polarimeter holds the gains 0 to 10: a gain of 13 set by a
// script or typed into the Precision SOP bar reads back, and shows, as the
// 10 it holds (it read 13 while the polarimeter held 10), and the bar says
// why its field changed.
TEST_F(ProgramPolarimetry, PrecisionSOPShowsAndReadsTheGainItsPolarimeterHolds) {
  Start("CAlgorithmPreciseSOP", "PrecisionSOP1");
  auto probe = [&](const std::string& command) { return m_Program->Send("TestProbe", command); };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(20));
  };
  ASSERT_EQ(Send("Set AutoGain,0").status, 0);
  ASSERT_EQ(Send("Set CurrentGain,13").status, 0);
  EXPECT_EQ(m_Program->Get(m_Target, "CurrentGain"), "10");
  ASSERT_EQ(Send("Set CurrentGain,4").status, 0);
  EXPECT_EQ(m_Program->Get(m_Target, "CurrentGain"), "4");

  // The bar's field: free to type without auto gain.
  ASSERT_TRUE(eventually([&] { return probe("Enabled 1135").reply == "1"; })) << probe("Enabled 1135").reply;
  ASSERT_EQ(probe("TypeInto 1135 12").status, 0);
  ASSERT_EQ(probe("Click 1307").status, 0);
  EXPECT_TRUE(eventually([&] { return probe("FieldText 1135").reply == "10"; })) << probe("FieldText 1135").reply;
  EXPECT_EQ(m_Program->Get(m_Target, "CurrentGain"), "10");
  // Told in the customer log (the running display writes its own status
  // over the status line at once).
  const std::string told = "Current Gain has been changed to 10. Reason: the polarimeter holds gain 10 for 12";
  EXPECT_TRUE(eventually([&] {
    std::string log;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Program->Folder("state"), error))
      if (entry.path().filename() == "travo.log") log += RunningProgram::ReadFile(entry.path());
    return log.find(told) != std::string::npos;
  })) << told;
  // With auto gain the field is greyed.
  ASSERT_EQ(Send("Set AutoGain,1").status, 0);
  EXPECT_TRUE(eventually([&] { return probe("Enabled 1135").reply == "0"; })) << probe("Enabled 1135").reply;
}

// The polarimeter's own bar writes its wavelength, sweep rate and gain by the
// road a script's "Set" takes: what is typed is what "Get" reads, and a
// wavelength beyond the instrument's is cut to it in the field; what a script
// set the bar shows.
TEST_F(ProgramPolarimetry, ThePolarimeterBarWritesWhatAScriptReads) {
  Start("CAlgorithmPreciseSOP", "Polarimeter0");
  auto probe = [&](const std::string& command) { return m_Program->Send("TestProbe", command); };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(20));
  };
  constexpr int kGain = 1014, kWavelength = 1018, kSweepRate = 1019, kApply = 1307;
  ASSERT_TRUE(eventually([&] { return probe("FieldText " + std::to_string(kWavelength)).status == 0; }))
      << probe("Views").reply;
  ASSERT_EQ(probe("TypeInto " + std::to_string(kSweepRate) + " 12.5").status, 0);
  ASSERT_EQ(probe("TypeInto " + std::to_string(kWavelength) + " 1310").status, 0);
  ASSERT_EQ(probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_TRUE(eventually([&] { return m_Program->Get(m_Target, "Wavelength") == "1310.000"; }))
      << m_Program->Get(m_Target, "Wavelength");
  EXPECT_EQ(m_Program->Get(m_Target, "SweepRate"), "12.500");

  ASSERT_EQ(probe("TypeInto " + std::to_string(kWavelength) + " 2000").status, 0);
  ASSERT_EQ(probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_TRUE(eventually([&] { return probe("FieldText " + std::to_string(kWavelength)).reply == "1700.000"; }))
      << probe("FieldText " + std::to_string(kWavelength)).reply;
  EXPECT_EQ(m_Program->Get(m_Target, "Wavelength"), "1700.000");

  ASSERT_EQ(Send("Set Gain,5").status, 0);
  EXPECT_TRUE(eventually([&] { return probe("FieldText " + std::to_string(kGain)).reply == "5"; }))
      << probe("FieldText " + std::to_string(kGain)).reply;
}

}  // namespace
