// A script that follows each application from the reference alone, on the
// profile that examples/prepare_emulation_profile.py writes with --all (every
// application the reference describes, on emulated instruments): the Jarn
// PMD acquisition followed sweep by sweep and its start's answers, the first
// read of every application, values that read back as they were set, the
// stepped grids that give a result, Polarimetry after "Continuous", and PER
// contrast on the power meter of the profile.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "EmulatedPmdProgram.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "TravoClient.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using namespace std::chrono_literals;

constexpr const char* kJarn = "JarnPMD1";

class ScriptFollows : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Program = travo::e2e::StartPreparedProfile("script-follows", travo::e2e::FreeLoopbackPort(), {"--all"});
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }
  Answer Send(const std::string& target, const std::string& command) const { return m_Program->Send(target, command); }
  std::string Get(const std::string& target, const std::string& name) const { return m_Program->Get(target, name); }
  bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 90s) const {
    const bool reached = travo::e2e::Eventually(done, limit);
    EXPECT_TRUE(reached) << m_Program->Output();
    return reached;
  }
  // The Jarn PMD record that plot 0 shows now; false without one.
  // Starts a run of `target` and waits for its end ("Busy" is 1 from the
  // start command until the result is evaluated, "Progress" even at the end).
  bool RunToEnd(const std::string& target) const {
    EXPECT_EQ(Send(target, "SingleMeasurement").status, 0);
    return Eventually([&] {
      const std::string progress = Get(target, "Progress");
      return Get(target, "Busy") == "0" && !progress.empty() && std::atoi(progress.c_str()) % 2 == 0;
    });
  }
  bool JarnRecord(CMeasurementPMD& record) const {
    const Answer answer = Send(kJarn, "MeasurementGet 0");
    return answer.status == 0 && travo::e2e::ReadRecord(record, CMeasurementPMD::kTypeFull, answer.reply) &&
           record.GetRowCount() > 0;
  }

  std::unique_ptr<RunningProgram> m_Program;
};

// "StartAcquisition" answers a code for every case it cannot start, and a
// refused start changes nothing: not the acquisition going on, not the sweep
// it runs on. A fourth number is ignored, as further arguments are.
TEST_F(ScriptFollows, JarnPmdStartAnswersEachCaseAndARefusalChangesNothing) {
  EXPECT_EQ(Send(kJarn, "StartAcquisition").status, 52);
  EXPECT_EQ(Send(kJarn, "StartAcquisition 1523,1570,40").status, 52);
  EXPECT_EQ(Send(kJarn, "StopAcquisition").status, 52);
  ASSERT_EQ(Send(kJarn, "Activate").status, 0) << m_Program->Output();
  struct Case {
    const char* arguments;
    int status;
  };
  const Case refused[] = {
      {"1570,1523,40", 17},                        // reversed
      {"1550,1550,40", 17},                        // no span
      {"-5,0,0", 17},        {"1523,1570,0", 17},  // no sweep
      {"1523,1570,-40", 17}, {"1523,1570,nan", 17}, {"1523,1570abc,40", 17}, {"1523,1570", 57}, {"1523", 57},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Send(kJarn, std::string("StartAcquisition ") + c.arguments).status, c.status);
  }
  // None of them started anything: the next start is taken, with its first
  // three numbers.
  ASSERT_EQ(Send(kJarn, "Set Updated,0").status, 0);
  ASSERT_EQ(Send(kJarn, "StartAcquisition 1530,1560,40,7").status, 0);
  // A second start while it acquires is refused and leaves its sweep.
  EXPECT_EQ(Send(kJarn, "StartAcquisition").status, 17);
  EXPECT_EQ(Send(kJarn, "StartAcquisition 1523,1570,40").status, 17);
  CMeasurementPMD record;
  ASSERT_TRUE(Eventually([&] { return Get(kJarn, "Updated") == "1" && JarnRecord(record); }));
  EXPECT_EQ(Send(kJarn, "StopAcquisition").status, 0);
  const int rows = record.GetRowCount();
  ASSERT_GT(rows, 10);
  EXPECT_NEAR(record.GetRowFloat(0, 0), 1530.0, 0.5);
  EXPECT_NEAR(record.GetRowFloat(rows - 1, 0), 1560.0, 0.5);
  EXPECT_EQ(Send(kJarn, "StopAcquisition").status, 0) << "stopped already: still done";
}

// The example waits for two sweeps by the word "Updated" and reads each:
// two results, each a whole record over the sweep it asked for.
TEST_F(ScriptFollows, JarnPmdExampleWaitsForTwoSweepsByUpdated) {
  EXPECT_EQ(Get(kJarn, "Updated"), "0") << "before any result";
  Travo_Disconnect();
  const std::string command = std::string("timeout 240 env PYTHONDONTWRITEBYTECODE=1 TRAVO_SERVER_PORT=") +
                              std::to_string(m_Program->Port()) + " '" + TRAVO_PYTHON + "' '" + TRAVO_EXAMPLES +
                              "/jarn_pmd_follow.py' " + kJarn + " 2 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << m_Program->Output();
  const std::regex line(
      R"(sweep (\d): rows: (\d+), ([\d.]+) to ([\d.]+) nm, mean DGD \[ps\]: ([\d.]+), taken: \S+ \S+)");
  int sweeps = 0;
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
    ++sweeps;
    EXPECT_EQ(std::stoi((*it)[1].str()), sweeps) << output;
    EXPECT_GT(std::stoi((*it)[2].str()), 10) << output;
    EXPECT_NEAR(std::stod((*it)[3].str()), 1523.0, 0.5) << output;
    EXPECT_NEAR(std::stod((*it)[4].str()), 1570.0, 0.5) << output;
    EXPECT_GT(std::stod((*it)[5].str()), 0.0) << output;
  }
  EXPECT_EQ(sweeps, 2) << output;
  // The example leaves the polarimeter free for the next script's
  // application, and the application starts again as it was.
  EXPECT_EQ(Get(kJarn, "Active"), "0") << "the example deactivates its application";
  ASSERT_EQ(Send(kJarn, "Activate").status, 0);
  EXPECT_EQ(Send(kJarn, "StartAcquisition").status, 0) << "the example stopped its acquisition";
  EXPECT_EQ(Send(kJarn, "StopAcquisition").status, 0);
}

// Before its first result no application sends a record: the stepped one's
// stand-in for its SOP plots (one row) is no more a measurement than the
// empty records of the others, active or not.
TEST_F(ScriptFollows, FirstReadOfEveryApplicationAnswersAlike) {
  struct Case {
    const char* target;
    std::vector<int> plots;  // showing a result, not live readings
  };
  const Case cases[] = {
      {"CompTest1", {1, 2, 3, 4}}, {"CompTestStepped1", {1, 2, 3}}, {"SOPSweep1", {0, 1}}, {"JarnPMD1", {0, 1}},
      {"JarnSweep1", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Inactive, every plot: the stepped one shows its stand-in at 0 and 1.
    for (int plot : {-1, 0, 1}) EXPECT_EQ(Send(c.target, "MeasurementGet " + std::to_string(plot)).status, 17) << plot;
    ASSERT_EQ(Send(c.target, "Activate").status, 0) << m_Program->Output();
    for (int plot : c.plots) EXPECT_EQ(Send(c.target, "MeasurementGet " + std::to_string(plot)).status, 17) << plot;
    EXPECT_EQ(Send(c.target, "MeasurementGet -1").status, 17);
    ASSERT_EQ(Send(c.target, "DeActivate").status, 0);
  }
}

// What "Set" answered 0 for reads back as set: the gain the polarimeter was
// given, with the automatic gain on or off; a sweep rate only as one of the
// laser's; the controller's channels.
TEST_F(ScriptFollows, ValuesReadBackAsTheyWereSet) {
  ASSERT_EQ(Send("CompTest1", "Activate").status, 0) << m_Program->Output();
  for (const char* autoGain : {"1", "0"}) {
    SCOPED_TRACE(autoGain);
    ASSERT_EQ(Send("CompTest1", std::string("Set AutoGain,") + autoGain).status, 0);
    for (const char* gain : {"7", "2"}) {
      ASSERT_EQ(Send("CompTest1", std::string("Set CurrentGain,") + gain).status, 0);
      EXPECT_EQ(Get("CompTest1", "CurrentGain"), gain);
      EXPECT_EQ(Get("Polarimeter1", "Gain"), gain) << "the instrument's gain";
    }
  }
  ASSERT_EQ(Send("CompTest1", "Set SweepRate,40").status, 0);
  struct Rate {
    const char* value;
    int status;
    const char* reads;
  };
  const Rate rates[] = {
      {"20.0001", 17, "40.000"},
      {"19.99", 17, "40.000"},
      {"20.000000", 0, "20.000"},
      {"0.100000", 0, "0.100"},
  };
  for (const Rate& r : rates) {
    EXPECT_EQ(Send("CompTest1", std::string("Set SweepRate,") + r.value).status, r.status) << r.value;
    EXPECT_EQ(Get("CompTest1", "SweepRate"), r.reads) << r.value;
  }
  ASSERT_EQ(Send("CompTest1", "DeActivate").status, 0);

  ASSERT_EQ(Send("PolCon1", "Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(Send("PolCon1", "Set WPL,0.5,1,1.5,2,2.5").status, 0);
  EXPECT_EQ(Get("PolCon1", "WPL"), "0.500000,1.000000,1.500000,2.000000,2.500000");
  EXPECT_EQ(Send("PolCon1", "Set WPL,1,2,3,4").status, 57);
  EXPECT_EQ(Send("PolCon1", "Set WPL,1,2,x,4,5").status, 17);
  EXPECT_EQ(Get("PolCon1", "WPL"), "0.500000,1.000000,1.500000,2.000000,2.500000") << "nothing sent";
}

// The stepped application's grids as the reference gives them: n =
// floor((stop - start) / step) steps leave n - 5 result rows, from the start
// plus three steps on; fewer than 3 rows are no result (104): 4 to 7 steps,
// among them the six-step grid whose one row read means of 0 ps as a
// success. The result is behind plot 7, "DGD", of the application's own 13
// plots.
TEST_F(ScriptFollows, SteppedGridsGiveTheRowsTheReferenceNames) {
  constexpr const char* kStepped = "CompTestStepped1";
  ASSERT_EQ(Send(kStepped, "Activate").status, 0) << m_Program->Output();
  // "PlotInfo": six fields a plot, its name first.
  const std::string info = Get(kStepped, "PlotInfo");
  const std::vector<std::string> fields = travo::e2e::SplitFields(info, ';');
  const std::vector<std::string> names = {"Live", "Poincare", "SOP",   "PDL", "Power/Loss", "PDLPSP", "TE/TM",
                                          "DGD",  "PSP",      "SOPMD", "PCD", "Depol",      "DOP"};
  ASSERT_EQ(fields.size(), 6 * names.size()) << info;
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(fields[6 * i], names[i]) << i;

  struct Grid {
    const char* start;
    const char* stop;
    const char* step;
    const char* error;
    std::vector<double> rows;  // the result's wavelengths
    const char* told;          // what the status message says of a grid too short
  };
  const Grid grids[] = {
      {"1540",
       "1550",
       "2",
       "104",
       {},
       "The grid of 5 steps measures 6 wavelengths; the evaluation makes 3 rows of them and drops the 1 at or "
       "below the start and the 2 after it, which leaves 0;"},
      {"1530",
       "1560",
       "5",
       "104",
       {},
       "The grid of 6 steps measures 7 wavelengths; the evaluation makes 4 rows of them and drops the 1 at or "
       "below the start and the first 2 after it, which leaves 1;"},
      {"1530",
       "1565",
       "5",
       "104",
       {},
       "The grid of 7 steps measures 8 wavelengths; the evaluation makes 5 rows of them and drops the 1 at or "
       "below the start and the first 2 after it, which leaves 2;"},
      {"1530", "1570", "5", "0", {1545, 1550, 1555}, nullptr},
      {"1530", "1540", "1", "0", {1533, 1534, 1535, 1536, 1537}, nullptr},
  };
  for (const Grid& g : grids) {
    SCOPED_TRACE(std::string(g.start) + " to " + g.stop + " by " + g.step);
    ASSERT_EQ(Send(kStepped, std::string("Set WavelengthStart,") + g.start).status, 0);
    ASSERT_EQ(Send(kStepped, std::string("Set WavelengthStop,") + g.stop).status, 0);
    ASSERT_EQ(Send(kStepped, std::string("Set WavelengthStep,") + g.step).status, 0);
    ASSERT_TRUE(RunToEnd(kStepped));
    EXPECT_EQ(Get(kStepped, "LastEvalError"), g.error);
    const Answer result = Send(kStepped, "MeasurementGet 7");
    if (g.rows.empty()) {
      EXPECT_EQ(result.status, 17) << "no rows, no record";
      // The user is told the grid's steps and the least a stepped run needs.
      const std::string told = Get("Global", "StatusMessage");
      EXPECT_NE(told.find(g.told), std::string::npos) << told;
      EXPECT_NE(told.find("needs at least 8 steps"), std::string::npos) << told;
      continue;
    }
    ASSERT_EQ(result.status, 0);
    CMeasurementPMD record;
    ASSERT_TRUE(travo::e2e::ReadRecord(record, CMeasurementPMD::kTypeFull, result.reply));
    ASSERT_EQ(record.GetRowCount(), static_cast<int>(g.rows.size()));
    for (int i = 0; i < record.GetRowCount(); ++i) EXPECT_NEAR(record.GetRowFloat(i, 0), g.rows[i], 0.01) << i;
    double meanDgd = std::nan("");
    record.GetProperties().GetDoubleEx("PMD", meanDgd, std::nan(""));
    EXPECT_GT(meanDgd, 0.0);
  }
  // The reference's example: the stop on the grid once the run started.
  EXPECT_EQ(Get(kStepped, "WavelengthStop"), "1540.5");
}

// Polarimetry reads the polarimeter only in its "Continuous" mode, which a
// user of the polarimeter before may have left as "Stop": no record then,
// and the live record once "Polarimeter1|Continuous" was sent.
TEST_F(ScriptFollows, PolarimetryGivesARecordAfterContinuous) {
  ASSERT_EQ(Send("Polarimeter1", "Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send("Polarimeter1", "Stop").status, 0);
  ASSERT_EQ(Send("Polarimeter1", "DeActivate").status, 0);
  ASSERT_EQ(Send("Polarimetry1", "Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(Get("Polarimeter1", "Mode"), "Stop");
  EXPECT_EQ(Send("Polarimetry1", "MeasurementGet 0").status, 17);
  ASSERT_EQ(Send("Polarimeter1", "Continuous").status, 0);
  Eventually([&] {
    const Answer answer = Send("Polarimetry1", "MeasurementGet 0");
    CMeasurementSOP record;
    return answer.status == 0 && travo::e2e::ReadRecord(record, 1, answer.reply) && record.GetRowCount() > 0;
  });
  const Answer table = Send("Polarimetry1", "GetPlot Default");
  ASSERT_EQ(table.status, 0);
  EXPECT_GT(travo::e2e::ParseRows(table.reply).size(), 1u);
  EXPECT_EQ(Send("Polarimetry1", "DeActivate").status, 0);
}

// PER contrast on the profile's power meter: it activates (106, "Power
// Meter Not Present", without one) and shows its record behind "PER" and
// "TE/TM". (A run over the emulated fibre, and its columns, are the
// shipped-program test's: e2e/program/ProgramPERTest.cpp.)
TEST_F(ScriptFollows, PerContrastActivatesWithThePowerMeterOfTheProfile) {
  constexpr const char* kContrast = "PER Contrast1";
  ASSERT_EQ(Send(kContrast, "Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(Get(kContrast, "Active"), "1");
  const std::vector<std::string> fields = travo::e2e::SplitFields(Get(kContrast, "PlotInfo"), ';');
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields[0], "PER");
  EXPECT_EQ(fields[6], "TE/TM");
  EXPECT_EQ(Send(kContrast, "DeActivate").status, 0);
}

}  // namespace
namespace {

// What "Activate" does to the other applications, as the reference says: a
// remote "Activate" ends none of them (the window's Activate deactivates
// every other instrument and application first), and an application whose
// controller another one holds answers 75 and changes nothing.
TEST_F(ScriptFollows, ActivateLeavesOtherApplicationsAndAnswers75ForAHeldController) {
  constexpr const char* kContrast = "PER Contrast1";
  ASSERT_EQ(Send("Polarimetry1", "Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send(kContrast, "Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(Get("Polarimetry1", "Active"), "1");
  EXPECT_EQ(Get(kContrast, "Active"), "1");
  ASSERT_EQ(Send(kContrast, "DeActivate").status, 0);
  ASSERT_EQ(Send("ContScrambling1", "Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(Send(kContrast, "Activate").status, 75) << "no polarization controller";
  EXPECT_EQ(Get(kContrast, "Active"), "0");
  EXPECT_EQ(Get("ContScrambling1", "Active"), "1");
  EXPECT_EQ(Get("Polarimetry1", "Active"), "1");
}

}  // namespace
