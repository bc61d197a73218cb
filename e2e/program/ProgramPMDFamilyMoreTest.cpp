// The rest of the PMD family in the shipped program, in emulation: the
// legacy swept application and the instrument-evaluated PMD application.
// Each runs through the command server as a user's bar would run it; the
// record a plot gives, its wavelength axis, its values and summary, and the
// saved file read back with the project's readers are what is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FileUtils.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

// A PMD record from MeasurementGet's bytes; false for bytes that do not
// hold a whole record.
bool ReadPmd(CMeasurementPMD& record, const std::string& bytes) {
  // The stream follows the record's kind of results: full, else basic.
  for (int type : {CMeasurementPMD::kTypeFull, CMeasurementPMD::kTypeBasic}) {
    record.SetMeasurementType(type);
    try {
      SerializeFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), record);
      if (record.GetRowCount() > 0) return true;
    } catch (...) {
    }
  }
  return false;
}

class ProgramPMDFamily : public ::testing::Test {
 protected:
  // An emulated polarimeter, controller and laser, and the application.
  void Start(const std::string& applicationClass, const std::string& keyWord) {
    m_Target = keyWord + "1";
    SettingsFile settings;
    travo::e2e::EmulatedInstruments(settings, applicationClass, "1");
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, travo::e2e::FreshFolder("family"), settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    ASSERT_EQ(Get("Active"), "1");
  }

  Answer Send(const std::string& command) const { return m_Program->Send(m_Target, command); }
  std::string Get(const std::string& name) const { return m_Program->Get(m_Target, name); }

  // Waits until plot 0 gives a PMD record with rows.
  bool AwaitResult(CMeasurementPMD& record) {
    const bool done = travo::e2e::Eventually(
        [&] {
          const Answer answer = Send("MeasurementGet 0");
          return answer.status == 0 && ReadPmd(record, answer.reply) && record.GetRowCount() > 0;
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(done) << "no result within 90 s\n" << m_Program->Output();
    return done;
  }

  // What a user reads off the curves: wavelengths rising inside the sweep,
  // DGD and PDL finite and not negative, a power of about the emulated
  // 1 mW; and an average DGD that is a measurement, not 0.
  static void ExpectPhysicalResult(CMeasurementPMD& record, double start, double stop) {
    const int rows = record.GetRowCount();
    ASSERT_GT(rows, 10);
    EXPECT_NEAR(record.GetRowFloat(0, 0), start, 1.0);
    EXPECT_NEAR(record.GetRowFloat(rows - 1, 0), stop, 1.0);
    for (int row = 0; row < rows; ++row) {
      SCOPED_TRACE(row);
      const float nm = record.GetRowFloat(row, 0);
      EXPECT_GE(nm, start - 0.01);
      EXPECT_LE(nm, stop + 0.01);
      if (row > 0) {
        EXPECT_GT(nm, record.GetRowFloat(row - 1, 0));
      }
      const float dgd = record.GetRowFloat(row, 1), pdl = record.GetRowFloat(row, 3),
                  power = record.GetRowFloat(row, 4);
      ASSERT_TRUE(std::isfinite(dgd) && std::isfinite(pdl) && std::isfinite(power));
      EXPECT_GE(dgd, 0.0f);
      EXPECT_GE(pdl, 0.0f);
      EXPECT_NEAR(10.0 * std::log10(power), 0.0, 1.0) << "power in dBm";
    }
    record.EvaluateAllResults();
    const double pmd = record.GetProperties().GetDouble("PMD", 0.0);
    EXPECT_GT(pmd, 0.1);
    EXPECT_LT(pmd, 2.0);
  }

  // "Save" of the live document; the file holds the result's table and
  // reopens as a PMD document of as many rows.
  void ExpectSavedFile(int rows, const std::string& name) {
    const fs::path file = m_Program->Root() / name;
    ASSERT_EQ(Send("Save " + file.string()).status, 0);
    // A few header and property bytes beyond 16 floats a row: no sample
    // data ride along.
    EXPECT_LT(fs::file_size(file), static_cast<uintmax_t>(rows) * 16 * 4 + 64 * 1024);
    CStoredDoc document;
    ASSERT_TRUE(document.OnOpenDocument(file.string())) << file;
    EXPECT_TRUE(document.GetKind() == 2 || document.GetKind() == 3) << "a PMD document, not " << document.GetKind();
    ASSERT_NE(document.GetCurrentMeasurement(), nullptr);
    EXPECT_EQ(document.GetCurrentMeasurement()->GetRowCount(), rows);
    EXPECT_EQ(document.GetCurrentMeasurement()->GetXAxisKind(), CMeasurementGeneric::axisWavelength);
  }

  std::unique_ptr<RunningProgram> m_Program;
  std::string m_Target;
};

TEST_F(ProgramPMDFamily, LegacySweepShowsTheInstrumentsResultOverTheSweptRange) {
  Start("CAlgorithmPMDAdvanced", "CompTstLegacy");
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  CMeasurementPMD record;
  ASSERT_TRUE(AwaitResult(record));
  EXPECT_TRUE(travo::e2e::Eventually([&] { return Get("Busy") == "0"; }, std::chrono::seconds(30)));
  // Plot 0 and the others show the one result.
  for (int plot : {1, 2}) {
    CMeasurementPMD other;
    ASSERT_TRUE(ReadPmd(other, Send("MeasurementGet " + std::to_string(plot)).reply)) << plot;
    EXPECT_EQ(other.GetRowCount(), record.GetRowCount()) << plot;
  }
  ExpectPhysicalResult(record, 1523.0, 1550.0);
  ExpectSavedFile(record.GetRowCount(), "legacy.tvb");
}

// The customer lines (INFOCUSTOMER) of the program's log that hold `text`.
std::vector<std::string> CustomerLinesWith(const RunningProgram& program, const std::string& text) {
  std::string log;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(program.Folder("state"), error))
    if (entry.path().filename() == "travo.log") log += RunningProgram::ReadFile(entry.path());
  std::istringstream lines(log);
  std::vector<std::string> found;
  for (std::string line; std::getline(lines, line);)
    if (line.find("INFOCUSTOMER") != std::string::npos && line.find(text) != std::string::npos) found.push_back(line);
  return found;
}

int CustomerLines(const RunningProgram& program, const std::string& text) {
  return static_cast<int>(CustomerLinesWith(program, text).size());
}

// A script's values are stored as it sets them; the run mends what it cannot
// take and says so where the script reads (the status message, the customer
// log), and reads back what runs: a step of 0 becomes 0.001 nm, a start
// of 0 the laser's lowest, a sampling period in ms counts the samples of a
// timed acquisition, and a power above the laser's 10 mW is swept at 0.8 x
// the maximum.
TEST_F(ProgramPMDFamily, AScriptsValuesAreStoredAndTheRunSaysWhatItMends) {
  Start("CAlgorithmPDL", "CompTest");
  const std::string status = "StatusMessage";
  const struct {
    const char* name;
    const char* value;
    const char* reads;
  } sets[] = {
      {"WavelengthStep", "0", "0"},  {"SweepRate", "-1", "-1.000"},      {"SamplingPeriod", "100000", "100000"},
      {"WavelengthStart", "0", "0"}, {"WavelengthStop", "1540", "1540"}, {"TLSPower", "5000", "5000"},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(std::string(set.name) + "," + set.value);
    EXPECT_EQ(Send(std::string("Set ") + set.name + "," + set.value).status, 0);
    EXPECT_EQ(Get(set.name), set.reads);
  }
  // Said by the run the sweep rate of -1 makes: a timed acquisition.
  const std::string above =
      "The TLS power of 5000 mW is above the laser's maximum power of 10.00 dBm (10 mW): the laser gives its "
      "maximum; a timed measurement (sweep rate below 0) checks no power, but triggers the laser at each step and "
      "does not start while the laser is not active.";
  EXPECT_EQ(m_Program->Get("Global", status), above);
  EXPECT_EQ(CustomerLines(*m_Program, above), 1);

  // The checks of a start: the step and the start mended and told; 100 s of
  // a timed acquisition at the polarimeter's 5 kHz.
  ASSERT_EQ(Send("Validate").status, 0);
  EXPECT_EQ(Get("WavelengthStep"), "0.001");
  EXPECT_EQ(Get("Samples"), "500000");
  EXPECT_NE(Get("WavelengthStart"), "0");
  EXPECT_EQ(CustomerLines(*m_Program, "The wavelength step size has been changed to 0.001 nm."), 1);
  EXPECT_EQ(CustomerLines(*m_Program, "The start wavelength has been changed to "), 1);

  // A sweep runs at 0.8 x the laser's maximum: told at its start and read
  // back as the power it runs at. The note names the sweep it is for: the
  // preview that sets the gain runs first, at its own rate, over the range
  // asked for and the laser's lead-in below it (3 nm at 20 nm/s).
  ASSERT_EQ(Send("Set SweepRate,20").status, 0) << Get("SweepSpeeds");
  ASSERT_EQ(Send("Set WavelengthStart,1530").status, 0);
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  const std::string swept =
      "The TLS power has been changed to 8 mW for the preview sweep that sets the gain, and the measurement at 20 "
      "nm/s after it. Reason: The laser's maximum power over 1530.00 to 1540.00 nm (the laser sweeps 1527.00 to "
      "1540.50 nm with its lead-in) at 100 nm/s is 10.00 dBm (10 mW), its minimum 0.01 mW; a sweep above the "
      "maximum runs at 0.8 x the maximum.";
  EXPECT_TRUE(travo::e2e::Eventually([&] { return CustomerLines(*m_Program, swept) >= 1; }, std::chrono::seconds(60)))
      << ::testing::PrintToString(CustomerLinesWith(*m_Program, "The TLS power has been changed to"));
  EXPECT_EQ(Get("TLSPower"), "8");
  EXPECT_EQ(Send("StopMeasurement").status, 0);
}

// A stepped step far wider than the laser is stored as a script sets it; the
// range check mends it once, and checking the mended range again changes
// nothing and says nothing: start, stop and step read the same after every
// further "Validate".
// The bar shows what a script left the application holding: each list
// offers the one value held between its steps (a timed acquisition's rate,
// a resolution), not every one held before; the samples the checks counted
// show after a script's "Validate".
TEST_F(ProgramPMDFamily, TheBarShowsWhatAScriptLeftTheApplicationHolding) {
  Start("CAlgorithmPDL", "CompTest");
  auto probe = [&](const std::string& command) { return m_Program->Send("TestProbe", command).reply; };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(20));
  };
  constexpr int kSweepRate = 1167, kResolution = 1175, kSamples = 1134;
  const struct {
    int list;
    const char* name;
    const char* first;
    const char* second;
  } lists[] = {
      // A rate of 0 or less is a timed acquisition; the laser's speeds are
      // the steps.
      {kSweepRate, "SweepRate", "-1.0", "-2.0"},
      {kResolution, "Resolution", "0.007", "0.004"},
  };
  // The resolution the user or a script gives, not the automatic one.
  ASSERT_EQ(Send("Set AutoResolution,0").status, 0);
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    const std::string items = "ListItems " + std::to_string(list.list);
    const std::string steps = probe(items);
    ASSERT_FALSE(steps.empty());
    for (const char* value : {list.first, list.second})
      ASSERT_EQ(Send(std::string("Set ") + list.name + "," + value).status, 0) << value;
    EXPECT_TRUE(eventually([&] { return probe("FieldText " + std::to_string(list.list)) == list.second; }))
        << probe("FieldText " + std::to_string(list.list));
    const std::string offered = probe(items);
    EXPECT_EQ(offered.find(list.first), std::string::npos) << offered;
    EXPECT_NE(offered.find(list.second), std::string::npos) << offered;
    EXPECT_EQ(std::count(offered.begin(), offered.end(), ';'), std::count(steps.begin(), steps.end(), ';') + 1)
        << "one held value beside the steps: " << offered;
  }
  ASSERT_EQ(Send("Set SweepRate,20").status, 0);

  // A new range and a script's check: the samples it counted are shown.
  ASSERT_EQ(Send("Set WavelengthStart,1530").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1545").status, 0);
  ASSERT_EQ(Send("Validate").status, 0);
  const std::string samples = Get("Samples");
  EXPECT_NE(samples, "0");
  EXPECT_TRUE(eventually([&] { return probe("FieldText " + std::to_string(kSamples)) == samples; }))
      << probe("FieldText " + std::to_string(kSamples)) << " shown, " << samples << " held";
}

// The dynamic input SOP is the kind's and read only: the box shows it and is
// greyed, as the application tells its bars.
TEST_F(ProgramPMDFamily, TheDynamicInputSOPIsShownGreyed) {
  Start("CAlgorithmSOPSweep", "SOPSweep");
  constexpr int kUseDynSOP = 1073;
  EXPECT_EQ(Get("CanAdjust_UseDynSOP"), "0");
  EXPECT_EQ(Send("Set UseDynSOP,1").status, 17);
  EXPECT_TRUE(travo::e2e::Eventually(
      [&] { return m_Program->Send("TestProbe", "Enabled " + std::to_string(kUseDynSOP)).reply == "0"; },
      std::chrono::seconds(20)));
}

TEST_F(ProgramPMDFamily, SteppedRangeCheckSettlesOnAHugeStep) {
  Start("CAlgorithmPMDStepped", "CompTestStepped");
  ASSERT_EQ(Send("Set WavelengthStep,200").status, 0);
  EXPECT_EQ(Get("WavelengthStep"), "200");

  const std::string changed = "has been changed to";
  ASSERT_EQ(Send("Validate").status, 0);
  ASSERT_TRUE(
      travo::e2e::Eventually([&] { return CustomerLines(*m_Program, changed) >= 1; }, std::chrono::seconds(10)));
  const std::string start = Get("WavelengthStart"), stop = Get("WavelengthStop"), step = Get("WavelengthStep");
  // At least the minimum span of steps between the sweep's start one step
  // below the start and the stop.
  EXPECT_GE(std::atof(stop.c_str()) - std::atof(start.c_str()), 3.0 * std::atof(step.c_str()))
      << start << " to " << stop << " by " << step;
  const int told = CustomerLines(*m_Program, changed);

  for (int again = 1; again <= 2; ++again) {
    SCOPED_TRACE(again);
    ASSERT_EQ(Send("Validate").status, 0);
    EXPECT_EQ(Get("WavelengthStart"), start);
    EXPECT_EQ(Get("WavelengthStop"), stop);
    EXPECT_EQ(Get("WavelengthStep"), step);
    EXPECT_EQ(CustomerLines(*m_Program, changed), told);
  }
}

// A stepped run whose step records are too short for its SOP tables ends
// without a result and says why where a script reads it: "LastEvalError"
// 17, no result record, and the status message and customer log name the
// record, its samples against those needed, and the sampling period that
// gives them. A period long enough gives the grid's rows.
TEST_F(ProgramPMDFamily, SteppedRunTooShortForItsTablesSaysWhyAndALongerPeriodGivesRows) {
  Start("CAlgorithmPMDStepped", "CompTestStepped");
  for (const char* command :
       {"Set UseExternalTrigger,0", "Set WavelengthStart,1530", "Set WavelengthStop,1570", "Set WavelengthStep,5"})
    ASSERT_EQ(Send(command).status, 0) << command;
  const std::string why =
      "The measurement could not be evaluated. Step record 1 of 9 (device path, 1525.000 nm) holds ";
  const struct {
    const char* period;
    int error;
    const char* samples;  // what the status message says of the first record
  } cases[] = {
      {"2", 17, "20 samples"},
      {"5", 17, "50 samples"},
      {"10", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("SamplingPeriod ") + c.period);
    ASSERT_EQ(Send(std::string("Set SamplingPeriod,") + c.period).status, 0);
    // A value no run leaves: the run's own is read once it has ended.
    ASSERT_EQ(Send("Set LastEvalError,-1").status, 0);
    const int toldBefore = CustomerLines(*m_Program, why);
    ASSERT_EQ(Send("SingleMeasurement").status, 0);
    ASSERT_TRUE(travo::e2e::Eventually([&] { return Get("Busy") == "0" && Get("LastEvalError") != "-1"; },
                                       std::chrono::seconds(90)))
        << m_Program->Output();
    EXPECT_EQ(Get("LastEvalError"), std::to_string(c.error));
    const Answer result = Send("MeasurementGet 7");
    const std::string status = m_Program->Get("Global", "StatusMessage");
    if (c.error != 0) {
      EXPECT_EQ(result.status, 17) << "no result record";
      EXPECT_EQ(status.rfind(why + c.samples, 0), 0u) << status;
      EXPECT_NE(status.find("a sampling period of at least 6.60 ms (it is " + std::string(c.period) + " ms)"),
                std::string::npos)
          << status;
      EXPECT_EQ(CustomerLines(*m_Program, why), toldBefore + 1);
    } else {
      // 1530 to 1570 by 5: eight steps give the rows at 1545, 1550 and 1555.
      CMeasurementPMD record;
      ASSERT_EQ(result.status, 0);
      ASSERT_TRUE(ReadPmd(record, result.reply));
      ASSERT_EQ(record.GetRowCount(), 3);
      for (int row = 0; row < 3; ++row) EXPECT_NEAR(record.GetRowFloat(row, 0), 1545.0 + 5.0 * row, 0.01) << row;
      EXPECT_EQ(CustomerLines(*m_Program, why), toldBefore);
    }
  }
}

// A run whose evaluation gives no result ends first and tells why in a box
// after: a script that started it reads Busy 0 and the run's LastEvalError
// while the box is still up, nobody having clicked it (it held the run at
// Busy 1 until the click). The DGD chart is left empty, its summary box
// too: no date or mean of the run before stays on show as this one's.
TEST_F(ProgramPMDFamily, ARunWithoutAResultEndsBeforeItsBoxIsClicked) {
  const std::string why = "The measurement could not be evaluated.";
  const struct {
    const char* name;
    const char* applicationClass;
    const char* keyWord;
    std::vector<std::string> result;  // the set-up of a run with a result
    std::vector<std::string> none;    // then that of one without
    const char* error;                // its LastEvalError
    int dgdPlot;
  } cases[] = {
      // Step records of 20 samples, too short for the SOP tables.
      {"stepped, 2 ms",
       "CAlgorithmPMDStepped",
       "CompTestStepped",
       {"Set UseExternalTrigger,0", "Set WavelengthStart,1530", "Set WavelengthStop,1570", "Set WavelengthStep,5",
        "Set SamplingPeriod,10"},
       {"Set SamplingPeriod,2"},
       "17",
       7},
      // Six steps leave one row once the run drops its first two.
      {"stepped grid",
       "CAlgorithmPMDStepped",
       "CompTestStepped",
       {"Set UseExternalTrigger,0", "Set WavelengthStart,1530", "Set WavelengthStop,1570", "Set WavelengthStep,5",
        "Set SamplingPeriod,10"},
       {"Set WavelengthStop,1560"},
       "104",
       7},
      // A timed acquisition: no wavelengths to evaluate.
      {"timed", "CAlgorithmPDL", "CompTest", {}, {"Set SweepRate,0", "Set SamplingPeriod,1000"}, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.applicationClass, c.keyWord);
    ASSERT_FALSE(HasFatalFailure());
    const auto probe = [&](const std::string& command) { return m_Program->Send("TestProbe", command); };
    const auto run = [&] {
      // A value no run leaves: the run's own is read once it has ended.
      EXPECT_EQ(Send("Set LastEvalError,-1").status, 0);
      EXPECT_EQ(Send("SingleMeasurement").status, 0);
      return travo::e2e::Eventually([&] { return Get("Busy") == "0" && Get("LastEvalError") != "-1"; },
                                    std::chrono::seconds(90));
    };
    if (!c.result.empty()) {
      for (const std::string& command : c.result) ASSERT_EQ(Send(command).status, 0) << command;
      ASSERT_TRUE(run()) << m_Program->Output();
      ASSERT_EQ(Get("LastEvalError"), "0") << m_Program->Output();
    }
    ASSERT_EQ(Send("PlotOpen " + std::to_string(c.dgdPlot) + ",1").status, 0);
    const std::string before = probe("Comment").reply;
    if (!c.result.empty()) {
      ASSERT_FALSE(before.empty()) << "no summary of the first run";
    }

    ASSERT_EQ(probe("HoldMessageBoxes 1").status, 0);
    for (const std::string& command : c.none) ASSERT_EQ(Send(command).status, 0) << command;
    const bool ended = run();
    // The box follows the run's end: it is looked for once posted.
    std::string up;
    travo::e2e::Eventually(
        [&] {
          up = probe("HoldMessageBoxes").reply;
          return !up.empty();
        },
        std::chrono::seconds(20));
    const std::string error = Get("LastEvalError");
    const std::string status = m_Program->Get("Global", "StatusMessage");
    const Answer result = Send("MeasurementGet " + std::to_string(c.dgdPlot));
    const std::string comment = probe("Comment").reply;
    ASSERT_EQ(probe("HoldMessageBoxes 0").status, 0);

    EXPECT_TRUE(ended) << "Busy 1 behind the box: " << up << "\n" << m_Program->Output();
    if (c.error) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_NE(error, "0");
    }
    EXPECT_EQ(status.rfind(why, 0), 0u) << status;
    EXPECT_EQ(up.rfind(why, 0), 0u) << "the box that says why, still up: " << up;
    EXPECT_EQ(result.status, 17) << "no result record";
    EXPECT_EQ(comment, "") << "the summary of the run before";
    // Clicked, the box is gone and the program runs as before.
    EXPECT_TRUE(
        travo::e2e::Eventually([&] { return probe("HoldMessageBoxes").reply.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Get("Busy"), "0");
  }
}

TEST_F(ProgramPMDFamily, JarnPmdResultLiesOnTheSweepOfTheBar) {
  Start("CAlgorithmPMDJarn", "JarnPMD");
  // The bar's default sweep.
  ASSERT_EQ(Send("StartAcquisition 1523,1570,40").status, 0);
  CMeasurementPMD record;
  const bool arrived = AwaitResult(record);
  EXPECT_EQ(Send("StopAcquisition").status, 0);
  ASSERT_TRUE(arrived);
  ExpectPhysicalResult(record, 1523.0, 1570.0);
  EXPECT_EQ(Send("StartAcquisition 1523,x").status, 57) << "a sweep that is not three numbers";
  ExpectSavedFile(record.GetRowCount(), "jarn.tvb");
}

// The words beside the Jarn PMD bar's picture buttons are clicked as often
// as the pictures: a click on "Start" starts the acquisition and one on
// "Stop" stops it (the words did nothing, so that a first Start seemed
// ignored). The bar's sweep fields are display only: they show the sweep
// that runs, a remote start's while it runs and the instrument's fixed
// set-up after a start of the bar's, and the result lies on what they show.
TEST_F(ProgramPMDFamily, JarnPmdBarShowsTheSweepThatRunsAndStartsFromItsWords) {
  Start("CAlgorithmPMDJarn", "JarnPMD");
  auto field = [&](int id) { return m_Program->Send("TestProbe", "FieldText " + std::to_string(id)).reply; };
  auto fieldsShow = [&](const char* start, const char* stop, const char* rate) {
    return travo::e2e::Eventually(
        [&] { return field(1029) == start && (!stop || field(1030) == stop) && field(1031) == rate; },
        std::chrono::seconds(20));
  };
  ASSERT_EQ(Send("StartAcquisition 1523,1570,40").status, 0);
  EXPECT_TRUE(fieldsShow("1523.000", "1570.000", "40.000")) << field(1029) << " " << field(1030) << " " << field(1031);
  CMeasurementPMD record;
  bool arrived = AwaitResult(record);
  EXPECT_EQ(Send("StopAcquisition").status, 0);
  ASSERT_TRUE(arrived);
  ExpectPhysicalResult(record, 1523.0, 1570.0);

  ASSERT_EQ(m_Program->Send("TestProbe", "ClickText Start").status, 0) << "no word \"Start\" shown";
  // The fixed set-up: 1550 nm on at 100 nm/s up to the instrument's
  // highest wavelength (its largest acquisition would reach 2740 nm).
  EXPECT_TRUE(fieldsShow("1550.000", "1700.000", "100.000")) << field(1029) << " " << field(1030) << " " << field(1031);
  CMeasurementPMD fixed;
  arrived = travo::e2e::Eventually(
      [&] {
        const Answer answer = Send("MeasurementGet 0");
        return answer.status == 0 && ReadPmd(fixed, answer.reply) && fixed.GetRowCount() > 0 &&
               std::fabs(fixed.GetRowFloat(0, 0) - 1550.0f) < 1.0f;
      },
      std::chrono::seconds(90));
  ASSERT_TRUE(arrived) << m_Program->Output();
  const double stop = std::atof(field(1030).c_str());
  EXPECT_NEAR(fixed.GetRowFloat(fixed.GetRowCount() - 1, 0), stop, 0.5) << "the result does not end at the Stop shown";
  // A start while acquiring is refused; once "Stop" is clicked one is taken.
  EXPECT_NE(Send("StartAcquisition 1523,1570,40").status, 0) << "not acquiring after a click on \"Start\"";
  ASSERT_EQ(m_Program->Send("TestProbe", "ClickText Stop").status, 0);
  EXPECT_EQ(Send("StartAcquisition 1523,1570,40").status, 0) << "still acquiring after a click on \"Stop\"";
  EXPECT_EQ(Send("StopAcquisition").status, 0);
}

// A script's acquisition seen in the Jarn PMD bar: the set-up greys and the
// sweep fields show the script's sweep while its sweeps arrive; the bar's
// Start meanwhile is told in the status bar and changes nothing (it used to
// say nothing and put the fixed set-up in the fields while sweeps of the
// script's range went on arriving). After the script's stop the set-up opens
// and the fields still show the sweep of the result the chart shows.
TEST_F(ProgramPMDFamily, JarnPmdBarDuringAScriptsAcquisitionShowsItsSweepAndTellsAStart) {
  Start("CAlgorithmPMDJarn", "JarnPMD");
  auto probe = [&](const std::string& command) { return m_Program->Send("TestProbe", command); };
  auto field = [&](int id) { return probe("FieldText " + std::to_string(id)).reply; };
  auto enabled = [&](int id) { return probe("Enabled " + std::to_string(id)).reply; };
  auto shown = [&] { return field(1029) + " " + field(1030) + " " + field(1031); };
  const std::string scripts = "1523.000 1570.000 40.000";
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(20));
  };
  ASSERT_EQ(Send("StartAcquisition 1523,1570,40").status, 0);
  EXPECT_TRUE(eventually([&] { return shown() == scripts; })) << shown();
  EXPECT_TRUE(eventually([&] { return enabled(1029) == "0" && enabled(1073) == "0"; }))
      << enabled(1029) << enabled(1073);

  ASSERT_EQ(probe("ClickText Start").status, 0) << "no word \"Start\" shown";
  const std::string told =
      "PMD Measurement Jarn is acquiring already (1523.000 to 1570.000 nm at 40.000 nm/s). Press Stop, then Start.";
  EXPECT_TRUE(eventually([&] { return m_Program->Get("Global", "StatusMessage") == told; }))
      << m_Program->Get("Global", "StatusMessage");
  EXPECT_EQ(shown(), scripts);
  EXPECT_EQ(enabled(1029), "0");
  // The sweeps that arrive are still the script's.
  CMeasurementPMD record;
  ASSERT_TRUE(AwaitResult(record));
  ExpectPhysicalResult(record, 1523.0, 1570.0);
  EXPECT_EQ(shown(), scripts);

  ASSERT_EQ(Send("StopAcquisition").status, 0);
  EXPECT_TRUE(eventually([&] { return enabled(1029) == "1" && enabled(1073) == "1"; }))
      << enabled(1029) << enabled(1073);
  EXPECT_EQ(shown(), scripts) << "the fields left the sweep of the result shown";
}

// The transmitter calibration's receiver test: the record it shows is the
// raw data the receiver got (a row a sample, its power as S0), it is not
// wiped, and "Save Raw" right after it writes those bytes.
TEST_F(ProgramPMDFamily, JarnTxRxTestShowsWhatItReceivedAndSaveRawWritesIt) {
  Start("CAlgorithmJarnSOPSweep", "JarnSweep");
  ASSERT_EQ(Send("RxTestStart").status, 0);
  const bool received = travo::e2e::Eventually(
      [&] { return m_Program->Output().find("Rx Raw Data Loaded") != std::string::npos && Get("Busy") == "0"; },
      std::chrono::seconds(90));
  ASSERT_TRUE(received) << m_Program->Output();
  // The record the plots show (a receiver test's is larger than a reply
  // may be: read through the saved file).
  std::unique_ptr<CStoredDoc> document = travo::e2e::SaveAndOpen(*m_Program, m_Target, "rx.tvb");
  const auto* record = dynamic_cast<const CMeasurementSOP*>(document->GetCurrentMeasurement());
  ASSERT_NE(record, nullptr);
  const CMeasurementSOP& shown = *record;
  ASSERT_GT(shown.GetRowCount(), 0);
  // The emulated light is about 1 mW on every sample.
  const int rows = shown.GetRowCount();
  for (int row = 0; row < rows; row += std::max(1, rows / 50)) {
    const CStokesVector s = shown.GetStokes(row);
    EXPECT_GT(s.S0, 0.0f) << row;
    EXPECT_EQ(s.S1, 0.0f) << row;
  }

  const fs::path file = m_Program->Root() / "rx.bin";
  ASSERT_EQ(Send("SaveRaw " + file.string()).status, 0);
  EXPECT_EQ(m_Program->Output().find("run an Rx test first"), std::string::npos) << m_Program->Output();
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 8 bytes a sample, the power a signed 16-bit little-endian value at byte 4.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(rows) * 8);
  for (int row = 0; row < rows; row += std::max(1, rows / 50)) {
    const auto* sample = reinterpret_cast<const uint8_t*>(bytes.data()) + static_cast<size_t>(row) * 8 + 4;
    const auto power = static_cast<int16_t>(static_cast<uint16_t>(sample[0] | (sample[1] << 8)));
    EXPECT_EQ(static_cast<float>(power), shown.GetStokes(row).S0) << row;
  }
}

// One acquisition of Jarn PMD delivers a result per sweep: the history
// keeps one file for it, its latest result, and the next acquisition one of
// its own (it had a file per sweep, 15 in 18 s).
TEST_F(ProgramPMDFamily, JarnPmdKeepsOneHistoryFilePerAcquisition) {
  Start("CAlgorithmPMDJarn", "JarnPMD");
  const auto historyFiles = [&] {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_Program->Root(), error))
      // A write going on shows as a temporary file beside: not a result.
      if (entry.is_regular_file() && entry.path().parent_path().filename() == "My Trevanor History" &&
          entry.path().extension() == ".tvb")
        files.push_back(entry.path());
    return files;
  };
  for (int acquisition = 1; acquisition <= 2; ++acquisition) {
    SCOPED_TRACE(acquisition);
    const std::vector<fs::path> before = historyFiles();
    // Each sweep's result written to the history: a file, or a file written
    // again, seen by its name and time.
    std::set<std::pair<std::string, fs::file_time_type>> writes;
    const auto written = [&] {
      for (const fs::path& file : historyFiles()) {
        if (std::find(before.begin(), before.end(), file) != before.end()) continue;
        std::error_code error;
        const fs::file_time_type time = fs::last_write_time(file, error);
        if (!error) writes.insert({file.string(), time});
      }
      return writes.size();
    };
    ASSERT_EQ(Send("StartAcquisition 1523,1570,40").status, 0);
    const bool swept = travo::e2e::Eventually([&] { return written() >= 3; }, std::chrono::seconds(90));
    EXPECT_EQ(Send("StopAcquisition").status, 0);
    ASSERT_TRUE(swept) << m_Program->Output();
    EXPECT_EQ(historyFiles().size(), static_cast<size_t>(acquisition));
  }
  // Each file holds a whole result.
  for (const fs::path& file : historyFiles()) {
    CStoredDoc document;
    ASSERT_TRUE(document.OnOpenDocument(file.string())) << file;
    ASSERT_NE(document.GetCurrentMeasurement(), nullptr);
    EXPECT_GT(document.GetCurrentMeasurement()->GetRowCount(), 10) << file;
  }
}

// The transmitter calibration: an Rx test shows what the receiver got in a
// tab of its own and leaves the sweep where it was (the Stokes tab showed a
// flat zero line instead, and the sphere lost the sweep).
TEST_F(ProgramPMDFamily, JarnTxRxTestKeepsTheSweepShown) {
  Start("CAlgorithmJarnSOPSweep", "JarnSweep");
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  ASSERT_TRUE(travo::e2e::Eventually([&] { return Get("Busy") == "0" && Send("MeasurementGet 0").status == 0; },
                                     std::chrono::seconds(90)))
      << m_Program->Output();
  const std::string sweep = Send("MeasurementGet 0").reply;
  ASSERT_FALSE(sweep.empty());
  // Every plot index answers the SOP data set, the "Rx Data" plot's too.
  const int plots = std::atoi(Get("PlotNum").c_str());
  ASSERT_EQ(plots, 5) << Get("PlotInfo");
  for (int plot = 0; plot < plots; ++plot) {
    const Answer answer = Send("MeasurementGet " + std::to_string(plot));
    EXPECT_EQ(answer.status, 0) << plot;
    EXPECT_EQ(answer.reply, sweep) << plot;
  }

  ASSERT_EQ(Send("RxTestStart").status, 0);
  ASSERT_TRUE(travo::e2e::Eventually(
      [&] { return m_Program->Output().find("Rx Raw Data Loaded") != std::string::npos && Get("Busy") == "0"; },
      std::chrono::seconds(90)))
      << m_Program->Output();
  // Every plot index still answers the sweep.
  for (int plot = 0; plot < plots; ++plot)
    EXPECT_EQ(Send("MeasurementGet " + std::to_string(plot)).reply, sweep) << plot;
  // The Rx tab is in front, over the received power.
  const std::vector<travo::e2e::ShownView> views = travo::e2e::Views(*m_Program);
  const auto rx = std::find_if(views.begin(), views.end(), [&](const travo::e2e::ShownView& view) {
    return view.target == m_Target && view.CurrentLabel() == "Rx Data";
  });
  ASSERT_NE(rx, views.end()) << "no window of " << m_Target << " shows its Rx tab";
  // On screen the tab draws the test's record, not the sweep the commands
  // answer with.
  const std::string info = Get("PlotInfo");
  std::vector<std::string> fields;
  std::istringstream fieldStream(info);
  for (std::string field; std::getline(fieldStream, field, ';');) fields.push_back(field);
  ASSERT_GE(fields.size(), 6u) << info;
  EXPECT_NE(rx->identity, fields[4]) << info;
  EXPECT_EQ(rx->className, "CMeasurementSOP");
}

// "Save Raw" with nothing measured says so before it asks for a file name
// (the name was asked for first, and cancelling it said nothing at all).
TEST_F(ProgramPMDFamily, JarnTxSaveRawWithNothingToSaveSaysSoFirst) {
  Start("CAlgorithmJarnSOPSweep", "JarnSweep");
  ASSERT_EQ(Send("SaveRaw").status, 0);
  EXPECT_TRUE(travo::e2e::Eventually(
      [&] { return m_Program->Output().find("There is no measurement to save yet") != std::string::npos; },
      std::chrono::seconds(10)))
      << m_Program->Output();
  // Nor is a file name asked for that nothing would be written to.
  EXPECT_EQ(m_Program->Output().find("Save dialog"), std::string::npos) << m_Program->Output();
}

}  // namespace
