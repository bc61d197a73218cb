// A measurement going on in the shipped program is ended only where the
// user agreed: Jarn PMD acquires in emulation, sweep after sweep, while the
// user activates another application from the browse tree. That activation
// deactivates every other application; it ended the acquisition and took its
// bar away without a word. Now it asks first, naming Jarn PMD: No leaves the
// acquisition going, Yes activates the other application as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ProbedProgramTest.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::Eventually;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

constexpr const char* kJarn = "JarnPMD1";
constexpr const char* kPerContrast = "PER Contrast1";
constexpr const char* kQuestion = "Activating PER Contrast deactivates every other instrument and application.";
// The start button of Jarn PMD's bar.
constexpr int kStartButton = 1032;

class ProgramRunsGoOn : public travo::e2e::ProbedProgramTest {
 protected:
  // How often the program asked `text` (its unattended boxes go to its
  // output).
  int Asked(const std::string& text) const {
    const std::string output = RunningProgram::ReadFile(m_Program->Root() / "output.txt");
    int count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
  }

  // The history copy of the acquisition: each sweep replaces it.
  std::vector<fs::path> HistoryCopies() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_Program->Root(), error))
      if (entry.is_regular_file() && entry.path().parent_path().filename() == "My Trevanor History" &&
          entry.path().extension() == ".tvb")
        found.push_back(entry.path());
    return found;
  }

  // Once the history copy `copy` was replaced after `since`: a further sweep.
  bool AnotherSweep(const fs::path& copy, fs::file_time_type since) const {
    return Eventually(
        [&] {
          std::error_code error;
          const auto now = fs::last_write_time(copy, error);
          return !error && now != since;
        },
        std::chrono::seconds(90));
  }

  fs::file_time_type WrittenAt(const fs::path& copy) const {
    fs::file_time_type at;
    // A replacement may be under way as it is read.
    Eventually(
        [&] {
          std::error_code error;
          at = fs::last_write_time(copy, error);
          return !error;
        },
        std::chrono::seconds(10));
    return at;
  }
};

TEST_F(ProgramRunsGoOn, ActivatingAnotherApplicationAsksBeforeItEndsTheAcquisition) {
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmPMDJarn", "1");
  const fs::path meter = fs::path(TRAVO_PROGRAM).parent_path() / "Devices" / "ScpiPowerMeter.xml";
  ASSERT_TRUE(fs::exists(meter)) << meter;
  settings.Device("CDeviceScalarMeter", "0").Text(settings.LastDevice(), "CommandFileName", meter.string());
  settings.Device("CAlgorithmPERContrast", "1");
  m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, travo::e2e::FreshFolder("program-runs-go-on"), settings);
  ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  ASSERT_EQ(m_Program->Send(kJarn, "Activate").status, 0) << m_Program->Output();
  Probe("Click " + std::to_string(kStartButton));
  ASSERT_TRUE(Eventually([&] { return HistoryCopies().size() == 1; }, std::chrono::seconds(90))) << m_Program->Output();
  const fs::path copy = HistoryCopies()[0];

  // No: nothing changes, the acquisition goes on.
  Probe("AnswerMessageBox No");
  Probe(std::string("BrowseTreeDoubleClick ") + kPerContrast);
  ASSERT_TRUE(Eventually([&] { return Asked(kQuestion) == 1; }, std::chrono::seconds(20)))
      << "the acquisition was not named before it would end\n"
      << m_Program->Output();
  EXPECT_NE(RunningProgram::ReadFile(m_Program->Root() / "output.txt").find("PMD Measurement Jarn"), std::string::npos);
  EXPECT_EQ(m_Program->Get(kJarn, "Active"), "1");
  EXPECT_EQ(m_Program->Get(kPerContrast, "Active"), "0");
  EXPECT_TRUE(AnotherSweep(copy, WrittenAt(copy))) << "no sweep after No\n" << m_Program->Output();

  // Yes: the other application is activated, which ends the acquisition.
  Probe("AnswerMessageBox Yes");
  Probe(std::string("BrowseTreeDoubleClick ") + kPerContrast);
  EXPECT_TRUE(Eventually([&] { return m_Program->Get(kPerContrast, "Active") == "1"; }, std::chrono::seconds(60)))
      << m_Program->Output();
  EXPECT_EQ(Asked(kQuestion), 2);
  EXPECT_EQ(m_Program->Get(kJarn, "Active"), "0");
}

}  // namespace
