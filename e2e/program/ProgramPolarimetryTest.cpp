// The polarimeter calibration and the precision SOP/DOP application in the
// shipped program, in emulation: what their spheres say about the light's
// degree of polarization and what "MeasurementGet" gives a script must be
// physical, acquisition after acquisition: statistics whose average lies
// within their own least and largest value, and readings of fully polarized
// light that do not leave the sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

}  // namespace
