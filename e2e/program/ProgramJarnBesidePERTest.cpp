// The Jarn PMD acquisition beside PER/PMF crosstalk in the shipped program,
// in emulation, driven over the command server as a script drives it. PER/PMF
// takes the PER analyzer and the laser; Jarn PMD the polarimeter. Each
// result a script is told of ("Updated") must be a measurement of the sweep
// it started, and no sweep may take the place of a good result with an
// empty one.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "MeasurementPMD.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

constexpr double kStart = 1530.0, kStop = 1540.0;

class ProgramJarnBesidePER : public ::testing::Test {
 protected:
  // The instruments of a PER/PMF user's emulation profile and both
  // applications, each on the instrument its settings name.
  void SetUp() override {
    SettingsFile settings;
    settings.Int("Options", "EmulationMode", 1).Int("Options", "ModeRemoteActivated", 1);
    settings.Device("CDevicePolarimeter", "1");
    settings.Device("CDeviceTLS", "1").Int(settings.LastDevice(), "Type", 0);
    settings.Device("CDevicePERAnalyzer", "1");
    settings.Device("CAlgorithmPoincarePER", "1").Text(settings.LastDevice(), "DeviceIDPolarimeter", "PERAnalyzer1");
    settings.Device("CAlgorithmPMDJarn", "1");
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, travo::e2e::FreshFolder("jarn-beside-per"), settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  Answer Jarn(const std::string& command) const { return m_Program->Send("JarnPMD1", command); }

  // The rows of the record plot 0 shows, all inside the sweep, rising; 0
  // when there is no record or it holds none.
  int RowsInSweep() const {
    const Answer answer = Jarn("MeasurementGet 0");
    CMeasurementPMD record;
    if (answer.status != 0 || !travo::e2e::ReadRecord(record, CMeasurementPMD::kTypeFull, answer.reply)) return 0;
    const int rows = record.GetRowCount();
    for (int row = 0; row < rows; ++row) {
      const float nm = record.GetRowFloat(row, 0);
      if (nm < kStart - 0.01 || nm > kStop + 0.01 || (row > 0 && nm <= record.GetRowFloat(row - 1, 0))) return 0;
    }
    return rows;
  }

  // `count` new results in a row, each one a record of the sweep: every
  // look at the record meanwhile finds it whole (the good one before it
  // until the next arrives). False at the first look that finds it empty,
  // or when they do not come.
  bool ResultsOfTheSweep(int count) {
    for (int result = 0; result < count; ++result) {
      if (Jarn("Set Updated,0").status != 0) return false;
      bool empty = false;
      const bool arrived = travo::e2e::Eventually(
          [&] {
            const std::string updated = m_Program->Get("JarnPMD1", "Updated");
            empty = RowsInSweep() == 0;
            return empty || updated == "1";
          },
          std::chrono::seconds(30));
      EXPECT_TRUE(arrived) << "no sweep arrived\n" << m_Program->Output();
      EXPECT_FALSE(empty) << "result " << result << ": the record was emptied\n" << m_Program->Output();
      if (!arrived || empty) return false;
    }
    return true;
  }

  std::unique_ptr<RunningProgram> m_Program;
};

TEST_F(ProgramJarnBesidePER, EverySweepBesidePERIsAResultOfItsRangeAndNoneEmptiesTheLast) {
  // A good result first, PER/PMF not yet active.
  ASSERT_EQ(Jarn("Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Jarn("StartAcquisition 1530,1540,40").status, 0);
  ASSERT_TRUE(travo::e2e::Eventually([&] { return RowsInSweep() > 0; }, std::chrono::seconds(60)))
      << m_Program->Output();
  ASSERT_EQ(Jarn("StopAcquisition").status, 0);
  const int good = RowsInSweep();
  ASSERT_GT(good, 90) << "0.1 nm steps over 10 nm";

  // Then as scripts beside PER/PMF do it: PER/PMF acquires on its own
  // analyzer and laser, activated before the acquisition starts and while
  // it runs, in its modes; each activation sets its laser up anew, which
  // every instrument that follows the laser hears.
  ASSERT_EQ(m_Program->Send("PERTest1", "Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Jarn("Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(RowsInSweep(), good) << "activated again, the last result is still shown";
  ASSERT_EQ(Jarn("StartAcquisition 1530,1540,40").status, 0);
  const struct {
    const char* target;
    const char* command;
  } beside[] = {
      {"PERTest1", "Live"},           {"PERTest1", "DeActivate"}, {"PERTest1", "Activate"},
      {"PERTest1", "WavelengthScan"}, {"PERTest1", "Manual"},     {"PERTest1", "DeActivate"},
  };
  for (const auto& b : beside) {
    SCOPED_TRACE(std::string(b.target) + "|" + b.command);
    EXPECT_EQ(m_Program->Send(b.target, b.command).status, 0);
    if (!ResultsOfTheSweep(2)) break;
  }
  EXPECT_EQ(Jarn("StopAcquisition").status, 0);
  EXPECT_GT(RowsInSweep(), 90);
}

}  // namespace
