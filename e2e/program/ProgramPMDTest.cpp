// The PMD family in the shipped program: build/bin/travo in emulation with
// an emulated polarimeter, controller and laser and the applications as a
// user's saved settings hold them, driven over the command server from
// activation through one run to a saved file. What each plot index gives
// (PlotInfo, MeasurementGet, GetPlot) and what the saved file holds are read
// back with the project's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "Format.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::ParseRows;
using travo::e2e::ReadRecord;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

// The application's target: its key word and the number it was saved with.
constexpr const char* kTargetNumber = "1";

// One plot as PlotInfo describes it.
struct PlotEntry {
  std::string name;
  std::string identity;
  std::string className;
};

std::vector<PlotEntry> ParsePlotInfo(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream stream(text);
  std::string field;
  while (std::getline(stream, field, ';')) fields.push_back(field);
  std::vector<PlotEntry> plots;
  for (size_t i = 0; i + 6 <= fields.size(); i += 6) plots.push_back({fields[i], fields[i + 4], fields[i + 5]});
  return plots;
}

class ProgramPMD : public ::testing::Test {
 protected:
  // The instruments of a user who works in emulation, and `application` as
  // added with "Add Application"; commands arrive over the server.
  void Start(const std::string& applicationClass, const std::string& keyWord) {
    m_Target = keyWord + kTargetNumber;
    SettingsFile settings;
    travo::e2e::EmulatedInstruments(settings, applicationClass, kTargetNumber);
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, travo::e2e::FreshFolder("program"), settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  Answer Send(const std::string& command) const { return m_Program->Send(m_Target, command); }
  std::string Get(const std::string& name) const { return m_Program->Get(m_Target, name); }

  bool Activate() {
    const Answer activated = Send("Activate");
    EXPECT_EQ(activated.status, 0) << m_Program->Output();
    EXPECT_EQ(Get("Active"), "1");
    return activated.status == 0;
  }

  // One run ("Run Single"); true once plot `plot` gives a record of `type`
  // with rows and the application is idle again.
  bool RunOnce(int plot, int type) {
    EXPECT_EQ(Send("SingleMeasurement").status, 0);
    return RunEnds(plot, type);
  }
  bool RunEnds(int plot, int type) {
    const bool done = travo::e2e::Eventually(
        [&] {
          const Answer answer = Send("MeasurementGet " + std::to_string(plot));
          CMeasurementSOP sop;
          CMeasurementPMD pmd;
          CMeasurementGeneric& record = type == 1 ? static_cast<CMeasurementGeneric&>(sop) : pmd;
          return answer.status == 0 && ReadRecord(record, type, answer.reply) && record.GetRowCount() > 0 &&
                 Get("Busy") == "0";
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(done) << "no result within 90 s\n" << m_Program->Output();
    return done;
  }

  // Every plot index but the ones named in `sop` shows the one evaluated
  // PMD record, which MeasurementGet gives with rows; returns its rows.
  int ExpectPlotsShowTheResult(const std::vector<int>& sop) {
    const std::vector<PlotEntry> plots = ParsePlotInfo(Get("PlotInfo"));
    EXPECT_GE(plots.size(), 4u) << Get("PlotInfo");
    std::string resultIdentity;
    int rows = -1;
    for (size_t i = 0; i < plots.size(); ++i) {
      const bool isSop = std::find(sop.begin(), sop.end(), static_cast<int>(i)) != sop.end();
      SCOPED_TRACE(plots[i].name);
      if (isSop) {
        EXPECT_EQ(plots[i].className, "CMeasurementSOP");
        continue;
      }
      EXPECT_EQ(plots[i].className, "CMeasurementPMD");
      if (resultIdentity.empty()) resultIdentity = plots[i].identity;
      EXPECT_EQ(plots[i].identity, resultIdentity) << "one result record behind every result plot";
      const Answer answer = Send("MeasurementGet " + std::to_string(i));
      CMeasurementPMD record;
      EXPECT_EQ(answer.status, 0);
      EXPECT_TRUE(ReadRecord(record, CMeasurementPMD::kTypeFull, answer.reply));
      EXPECT_GT(record.GetRowCount(), 2);
      if (rows < 0) rows = record.GetRowCount();
      EXPECT_EQ(record.GetRowCount(), rows);
    }
    return rows;
  }

  // GetPlot of the default plot: the result's columns, wavelength first,
  // rising inside the measured range, then the DGD, a curve of numbers.
  void ExpectDefaultPlotValues(int rows, double start, double stop) {
    const Answer answer = Send("GetPlot Default");
    ASSERT_EQ(answer.status, 0);
    const auto values = ParseRows(answer.reply);
    ASSERT_EQ(static_cast<int>(values.size()), rows);
    ASSERT_GT(values.front().size(), 3u);
    const auto dgd = std::count_if(values.begin(), values.end(), [](const auto& row) { return std::isfinite(row[1]); });
    EXPECT_GT(dgd, rows / 2) << answer.reply.substr(0, 400);
    for (size_t r = 0; r < values.size(); ++r) {
      EXPECT_GE(values[r][0], start - 5.0) << "row " << r;
      EXPECT_LE(values[r][0], stop + 1.0) << "row " << r;
      if (r > 0) {
        EXPECT_GT(values[r][0], values[r - 1][0]) << "row " << r;
      }
    }
  }

  // Every row of the evaluated result that plot `plot` shows, as the user
  // reads it: wavelength, DOP, PDL, power and the two transmissions are
  // numbers, none negative; a DGD is a number >= 0 with its PSP, and its
  // SOPMD and depolarization (>= 0) where the row before has one too. A DGD
  // the evaluation cannot give (the pair of blocks around the row would
  // reach past the sweep) is marked NaN in the record with its PSP, only
  // within one resolution of the result's ends, and GetPlot writes it "NaN",
  // not as a number.
  void ExpectPhysicalRows(int plot) {
    const Answer answer = Send("MeasurementGet " + std::to_string(plot));
    CMeasurementPMD record;
    ASSERT_EQ(answer.status, 0);
    ASSERT_TRUE(ReadRecord(record, CMeasurementPMD::kTypeFull, answer.reply));
    const int rows = record.GetRowCount();
    const Answer plotted = Send("GetPlot Default");
    ASSERT_EQ(plotted.status, 0);
    const auto values = ParseRows(plotted.reply);
    ASSERT_EQ(static_cast<int>(values.size()), rows);
    ASSERT_GT(rows, 2);
    const double resolution = record.GetProperties().GetDouble("Resolution", 0.0);
    const double first = record.GetRowFloat(0, 0);
    const double last = record.GetRowFloat(rows - 1, 0);
    for (int r = 0; r < rows; ++r) {
      SCOPED_TRACE(testing::Message() << "row " << r << " at " << record.GetRowFloat(r, 0) << " nm");
      for (int k : {0, 2, 3, 4, 11, 12}) {
        EXPECT_TRUE(std::isfinite(record.GetRowFloat(r, k))) << "column " << k;
        EXPECT_GE(record.GetRowFloat(r, k), 0.0f) << "column " << k;
      }
      const float dgd = record.GetRowFloat(r, 1);
      if (!std::isfinite(dgd)) {
        const double nm = record.GetRowFloat(r, 0);
        EXPECT_TRUE(nm <= first + resolution || nm >= last - resolution) << "unknown DGD inside the result";
        for (int k : {8, 9, 10}) EXPECT_TRUE(std::isnan(record.GetRowFloat(r, k))) << "column " << k;
        EXPECT_TRUE(std::isnan(values[static_cast<size_t>(r)][1])) << plotted.reply.substr(0, 200);
        continue;
      }
      EXPECT_GE(dgd, 0.0f);
      EXPECT_TRUE(std::isfinite(values[static_cast<size_t>(r)][1]));
      for (int k : {8, 9, 10}) EXPECT_TRUE(std::isfinite(record.GetRowFloat(r, k))) << "column " << k;
      if (r > 0 && std::isfinite(record.GetRowFloat(r - 1, 1))) {
        for (int k : {13, 15}) {
          EXPECT_TRUE(std::isfinite(record.GetRowFloat(r, k))) << "column " << k;
          EXPECT_GE(record.GetRowFloat(r, k), 0.0f) << "column " << k;
        }
        EXPECT_TRUE(std::isfinite(record.GetRowFloat(r, 14)));
      }
    }
  }

  Answer Probe(const std::string& command) const { return m_Program->Send("TestProbe", command); }

  std::unique_ptr<CStoredDoc> SaveAndOpen(const std::string& name) {
    return travo::e2e::SaveAndOpen(*m_Program, m_Target, name);
  }

  std::unique_ptr<RunningProgram> m_Program;
  std::string m_Target;
};

TEST_F(ProgramPMD, SweptRunGivesItsResultToEveryPlotAndTheSavedFile) {
  Start("CAlgorithmPDL", "CompTest");
  ASSERT_TRUE(Activate());
  ASSERT_TRUE(RunOnce(1, CMeasurementPMD::kTypeFull));
  EXPECT_EQ(Get("LastEvalError"), "0");
  const int rows = ExpectPlotsShowTheResult({0});
  ExpectDefaultPlotValues(rows, 1523.0, 1550.0);
  ExpectPhysicalRows(1);
  const std::unique_ptr<CStoredDoc> saved = SaveAndOpen("swept.tvb");
  EXPECT_EQ(saved->GetKind(), 3);
  ASSERT_NE(saved->GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(saved->GetCurrentMeasurement()->GetRowCount(), rows);
  EXPECT_EQ(saved->GetCurrentMeasurement()->GetXAxisKind(), CMeasurementGeneric::axisWavelength);
}

// A slow sweep evaluated at a coarse resolution: the block pairs of the
// rows near the ends reach past the sweep, and those rows alone have no DGD.
TEST_F(ProgramPMD, SweptResultAtACoarseResolutionIsKnownBetweenItsEnds) {
  Start("CAlgorithmPDL", "CompTest");
  ASSERT_TRUE(Activate());
  ASSERT_EQ(Send("Set AutoResolution,0").status, 0);
  ASSERT_EQ(Send("Set Resolution,1").status, 0);
  ASSERT_EQ(Send("Set SweepRate,5").status, 0);
  ASSERT_TRUE(RunOnce(1, CMeasurementPMD::kTypeFull));
  EXPECT_EQ(Get("LastEvalError"), "0");
  ExpectPhysicalRows(1);
}

TEST_F(ProgramPMD, SteppedRunGivesItsResultToEveryPlotAndTheSavedFile) {
  Start("CAlgorithmPMDStepped", "CompTestStepped");
  // A short plan: 1550 to 1552 nm in steps of 0.1 nm.
  ASSERT_EQ(Send("Set WavelengthStart,1550").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1552").status, 0);
  ASSERT_EQ(Send("Set WavelengthStep,0.1").status, 0);
  ASSERT_TRUE(Activate());
  ASSERT_TRUE(RunOnce(3, CMeasurementPMD::kTypeFull));
  EXPECT_EQ(Get("LastEvalError"), "0");
  const int rows = ExpectPlotsShowTheResult({0, 1, 2});
  ExpectDefaultPlotValues(rows, 1550.0, 1552.0);
  ExpectPhysicalRows(3);
  const std::unique_ptr<CStoredDoc> saved = SaveAndOpen("stepped.tvb");
  EXPECT_EQ(saved->GetKind(), 3);
  ASSERT_NE(saved->GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(saved->GetCurrentMeasurement()->GetRowCount(), rows);
  EXPECT_EQ(saved->GetCurrentMeasurement()->GetXAxisKind(), CMeasurementGeneric::axisWavelength);
}

// Each run is dated by its own acquisition: two runs a second or more
// apart, each saved and read back, carry two times, each inside its own run
// (every run after a session's first kept the first one's time, and a
// stepped result had none, so that its export printed "Measured #Date#").
// And each run hands the set-up back as it ends: the fields it greyed are
// enabled again without Apply (they stayed greyed after Run Single and
// after a stepped run).
TEST_F(ProgramPMD, EachRunIsDatedByItsOwnAcquisitionAndHandsTheSetUpBack) {
  // The bar's start, stop and step fields and its reference choice.
  constexpr int kStartField = 1029, kStopField = 1030, kStepField = 1032, kReferenceChoice = 1168;
  const struct {
    const char* applicationClass;
    const char* keyWord;
    int plot;
    std::vector<std::string> setup;
    std::vector<int> fields;
  } applications[] = {
      {"CAlgorithmPDL", "CompTest", 1, {}, {kStartField, kStopField, kReferenceChoice}},
      {"CAlgorithmPMDStepped",
       "CompTestStepped",
       3,
       {"Set WavelengthStart,1550", "Set WavelengthStop,1552", "Set WavelengthStep,0.1"},
       {kStartField, kStopField, kStepField, kReferenceChoice}},
  };
  auto enabled = [&](int field) {
    return m_Program->Send("TestProbe", "Enabled " + std::to_string(field)).reply == "1";
  };
  auto localText = [](double seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&when, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text);
  };
  for (const auto& application : applications) {
    SCOPED_TRACE(application.keyWord);
    m_Program.reset();
    Start(application.applicationClass, application.keyWord);
    for (const std::string& command : application.setup) ASSERT_EQ(Send(command).status, 0) << command;
    ASSERT_TRUE(Activate());
    double previous = 0.0;
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      // Times are whole seconds: the second run begins in a later second
      // than the first one ended in.
      ASSERT_TRUE(travo::e2e::Eventually([&] { return static_cast<double>(std::time(nullptr)) > previous; },
                                         std::chrono::seconds(5)));
      const auto before = static_cast<double>(std::time(nullptr));
      ASSERT_EQ(Send("SingleMeasurement").status, 0);
      ASSERT_TRUE(travo::e2e::Eventually([&] { return Get("Busy") == "0"; }, std::chrono::seconds(90)))
          << m_Program->Output();
      const auto after = static_cast<double>(std::time(nullptr));
      for (const int field : application.fields) {
        SCOPED_TRACE(field);
        EXPECT_TRUE(travo::e2e::Eventually([&] { return enabled(field); }, std::chrono::seconds(5)));
      }
      ASSERT_TRUE(RunEnds(application.plot, CMeasurementPMD::kTypeFull));
      const std::unique_ptr<CStoredDoc> saved = SaveAndOpen("run" + std::to_string(run) + ".tvb");
      ASSERT_NE(saved->GetCurrentMeasurement(), nullptr);
      const CPropertyList& properties = saved->GetCurrentMeasurement()->GetProperties();
      const double taken = properties.GetDouble("TimeCount", 0.0);
      EXPECT_GE(taken, before);
      EXPECT_LE(taken, after);
      EXPECT_EQ(properties.GetStringEx("Date"), localText(taken));
      previous = after;
    }
  }
}

// A stepped run's stop is on its grid: 1530 to 1560 by 5 without the
// laser's trigger stops at 1562.5, half a step beyond the last point, and a
// next run on it measures the same grid.
// Eight steps: the six of 1530 to 1560 leave one row once the run drops its
// first two, which is too few wavelengths for a result (104).
TEST_F(ProgramPMD, SteppedRunSetsTheStopOnItsGrid) {
  Start("CAlgorithmPMDStepped", "CompTestStepped");
  ASSERT_TRUE(Activate());
  for (const char* command :
       {"Set UseExternalTrigger,0", "Set WavelengthStart,1530", "Set WavelengthStop,1570", "Set WavelengthStep,5"})
    ASSERT_EQ(Send(command).status, 0) << command;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(RunOnce(3, CMeasurementPMD::kTypeFull));
    EXPECT_EQ(Get("WavelengthStop"), "1572.5");
    EXPECT_EQ(Get("WavelengthStart"), "1530");
    EXPECT_EQ(Get("WavelengthStep"), "5");
  }
}

TEST_F(ProgramPMD, SopSweepRecordsTheSamplesAndSpanAskedFor) {
  Start("CAlgorithmSOPSweep", "SOPSweep");
  ASSERT_TRUE(Activate());
  ASSERT_EQ(Send("Set WavelengthStart,1523").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1550").status, 0);
  ASSERT_EQ(Send("Set SweepRate,20").status, 0);
  ASSERT_TRUE(RunOnce(0, 1));
  const int samples = std::atoi(Get("Samples").c_str());
  EXPECT_GT(samples, 256);

  // Every plot shows the one sweep record.
  const std::vector<PlotEntry> plots = ParsePlotInfo(Get("PlotInfo"));
  ASSERT_EQ(plots.size(), 4u) << Get("PlotInfo");
  for (const PlotEntry& plot : plots) {
    EXPECT_EQ(plot.className, "CMeasurementSOP") << plot.name;
    EXPECT_EQ(plot.identity, plots[0].identity) << plot.name;
  }
  const std::unique_ptr<CStoredDoc> saved = SaveAndOpen("sweep.tvb");
  EXPECT_EQ(saved->GetKind(), 1);
  auto* record = dynamic_cast<CMeasurementSOP*>(saved->GetCurrentMeasurement());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetRowCount(), samples);
  // The wavelengths of the programmed sweep, from its lead-in to its stop.
  const CLambdaLog& log = record->GetLambdaLog();
  ASSERT_TRUE(log.HasData());
  const double first = log.GetWavelengths()[0] / 1e-9;
  const double last = log.GetWavelengths()[log.GetCount() - 1] / 1e-9;
  EXPECT_NEAR(first, 1523.0 - 0.15 * 20.0, 0.5);
  EXPECT_NEAR(last, 1550.0, 1.0);
}

// A sweep rate of 0 is a timed acquisition: the laser is never triggered, so
// no wavelength log of this run ever comes. The run waited for one ("Waiting
// for Lambda-Log Data") for ever when it was the program's first, and took
// the log of an earlier sweep into its record when one had run before.
TEST_F(ProgramPMD, ATimedAcquisitionEndsWithoutAWavelengthLog) {
  const struct {
    const char* applicationClass;
    const char* keyWord;
  } kinds[] = {{"CAlgorithmPDL", "CompTest"}, {"CAlgorithmSOPSweep", "SOPSweep"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.keyWord);
    Start(kind.applicationClass, kind.keyWord);
    ASSERT_TRUE(Activate());
    ASSERT_EQ(Send("Set UseLambdaLog,1").status, 0);
    ASSERT_EQ(Send("Set SweepRate,0").status, 0);
    ASSERT_EQ(Send("Set SamplingPeriod,1000").status, 0);
    // The bar's rate list shows the rate that runs, not its nearest step.
    const auto rate = [&] { return Probe("FieldText 1167").reply; };
    EXPECT_TRUE(travo::e2e::Eventually([&] { return rate() == "0.0"; }, std::chrono::seconds(10))) << rate();
    ASSERT_EQ(Send("SingleMeasurement").status, 0);
    const bool ended = travo::e2e::Eventually([&] { return Get("Busy") == "0"; }, std::chrono::seconds(90));
    EXPECT_TRUE(ended) << m_Program->Get("Global", "StatusMessage") << "\n" << m_Program->Output();
    EXPECT_NE(m_Program->Get("Global", "StatusMessage"), "Waiting for Lambda-Log Data");
    if (!ended) {
      ASSERT_EQ(Send("StopMeasurement").status, 0);
    }
  }

  // The SOP sweep keeps every record: a timed one after a sweep carries no
  // wavelengths of that sweep.
  ASSERT_EQ(Send("Set SweepRate,20").status, 0);
  ASSERT_TRUE(RunOnce(0, 1));
  ASSERT_EQ(Send("Set SweepRate,0").status, 0);
  ASSERT_TRUE(RunOnce(0, 1));
  const std::unique_ptr<CStoredDoc> saved = SaveAndOpen("timed.tvb");
  auto* record = dynamic_cast<CMeasurementSOP*>(saved->GetCurrentMeasurement());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetRowCount(), std::atoi(Get("Samples").c_str()));
  EXPECT_FALSE(record->GetLambdaLog().HasData()) << record->GetLambdaLog().GetCount() << " wavelengths";
}

// At 0.5 nm/s a stop typed in the bar lies past what the polarimeter can
// sample, and the range check moves it. Its box came up while the Run Single
// button was pressed (the press takes the focus from the edit, which writes
// the field in) and took the click: no run started. The change is told at the
// run's start now, and the one click, its box answered, gives a result.
TEST_F(ProgramPMD, RunSingleWhoseStopIsMovedRunsOnceTheBoxIsAnswered) {
  // The controls of the family's bar.
  constexpr int kStartField = 1029, kStopField = 1030, kSweepRateList = 1167, kRunSingle = 1170;
  Start("CAlgorithmSOPSweep", "SOPSweep");
  ASSERT_TRUE(Activate());
  ASSERT_EQ(Probe("Choose " + std::to_string(kSweepRateList) + " 0.5").status, 0);
  ASSERT_EQ(Probe("TypeInto " + std::to_string(kStartField) + " 1526").status, 0);
  ASSERT_EQ(Probe("TypeInto " + std::to_string(kStopField) + " 1550").status, 0);
  ASSERT_EQ(Probe("AnswerMessageBox OK").status, 0);
  ASSERT_EQ(Probe("Click " + std::to_string(kRunSingle)).status, 0);
  ASSERT_TRUE(RunEnds(0, 1));
  EXPECT_DOUBLE_EQ(std::atof(Get("SweepRate").c_str()), 0.5);
  const double stop = std::atof(Get("WavelengthStop").c_str());
  EXPECT_LT(stop, 1550.0);
  // The box said where the stop went (an unattended box is written to the
  // program's output, ahead of its log).
  const std::string all = m_Program->Output();
  const std::string output = all.substr(0, all.find("--- travo.log"));
  const std::string told = "The stop wavelength has been changed to ";
  const size_t at = output.rfind(told);
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_NEAR(std::atof(output.c_str() + at + told.size()), stop, 0.006) << output.substr(at, 120);
}

// The bar shows what the application holds: after a script's "Set" that the
// application's check then corrects, and after a value typed outside the
// range, each field reads what the application took and the status bar
// says what was changed. Each field is read once, when the window has been
// back to its event loop since the command (the program's ticks show it) and
// so has taken the events the command raised; nothing else refreshes the bar
// meanwhile, so a correction that raises no event leaves the field showing
// the value before it.
TEST_F(ProgramPMD, TheBarShowsWhatTheApplicationHoldsAfterASetOrATypedValue) {
  constexpr int kStartField = 1029, kStopField = 1030, kApply = 1307;
  Start("CAlgorithmPDL", "CompTest");
  ASSERT_TRUE(Activate());
  // The laser refreshes the bars on the tick after it is activated or
  // switched on or off, and live power switches it and reads the polarimeter
  // (a gain change refreshes the bars as well): with live power off and the
  // laser's ticks passed, only the commands below refresh the bar.
  ASSERT_EQ(Send("Set UseLivePower,0").status, 0);
  ASSERT_TRUE(travo::e2e::Eventually([&] { return Get("TLSState") == "0"; }, std::chrono::seconds(10)));
  auto ticksPass = [&](unsigned long long count) {
    auto ticks = [&] { return std::strtoull(Probe("Ticks").reply.c_str(), nullptr, 10); };
    const unsigned long long until = ticks() + count;
    return travo::e2e::Eventually([&] { return ticks() >= until; }, std::chrono::seconds(10));
  };
  ASSERT_TRUE(ticksPass(3));

  auto fieldShows = [&](int field, const char* name) {
    const std::string held = travo::StrFormat("%.3f", std::atof(Get(name).c_str()));
    EXPECT_EQ(Probe("FieldText " + std::to_string(field)).reply, held) << name << " as the application holds it";
  };
  const std::string before = Probe("FieldText " + std::to_string(kStopField)).reply;
  ASSERT_EQ(Send("Set WavelengthStop,9999").status, 0);
  // The bar has shown the "Set" before the check corrects it.
  ASSERT_TRUE(travo::e2e::Eventually([&] { return Probe("FieldText " + std::to_string(kStopField)).reply != before; },
                                     std::chrono::seconds(10)));
  ASSERT_EQ(Send("Validate").status, 0);
  EXPECT_LT(std::atof(Get("WavelengthStop").c_str()), 9999.0);
  ASSERT_TRUE(ticksPass(2));
  fieldShows(kStopField, "WavelengthStop");
  EXPECT_NE(m_Program->Get("Global", "StatusMessage").find("The stop wavelength has been changed to"),
            std::string::npos);

  ASSERT_EQ(Probe("TypeInto " + std::to_string(kStartField) + " -5").status, 0);
  ASSERT_EQ(Probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_GT(std::atof(Get("WavelengthStart").c_str()), 0.0);
  ASSERT_TRUE(ticksPass(2));
  fieldShows(kStartField, "WavelengthStart");
  fieldShows(kStopField, "WavelengthStop");
  EXPECT_NE(m_Program->Get("Global", "StatusMessage").find("has been changed to"), std::string::npos)
      << m_Program->Get("Global", "StatusMessage");
}

// The bar and a script on one application: a script's "Set" replaces typing
// not yet applied and the status bar says so; text that is no number is
// refused and the field keeps its value; a power beyond the field's range
// is cut and told with the field's label and unit; what is finally applied
// is what the field shows, what "Get" answers and what the run records.
TEST_F(ProgramPMD, TheBarAndAScriptHoldOneValueInTheFieldGetAndTheRun) {
  constexpr int kStartField = 1029, kStopField = 1030, kPowerField = 1031, kApply = 1307;
  Start("CAlgorithmPDL", "CompTest");
  ASSERT_TRUE(Activate());
  ASSERT_EQ(Send("Set UseLivePower,0").status, 0);
  auto field = [&](int id) { return Probe("FieldText " + std::to_string(id)).reply; };
  auto status = [&] { return m_Program->Get("Global", "StatusMessage"); };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(20));
  };

  // Typed and not applied, then set by a script: the later action wins.
  // The field keeps the typing while the user is in it (the bar's refresh
  // of the Set leaves it) and shows the script's value once left: Apply
  // takes the focus.
  ASSERT_EQ(Probe("TypeInto " + std::to_string(kStartField) + " 1530").status, 0);
  ASSERT_EQ(Send("Set WavelengthStart,1528").status, 0);
  const int ticks = std::atoi(Probe("Ticks").reply.c_str());
  ASSERT_TRUE(eventually([&] { return std::atoi(Probe("Ticks").reply.c_str()) >= ticks + 2; }));
  EXPECT_EQ(field(kStartField), "1530") << "the field the user is in changed";
  ASSERT_EQ(Probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_EQ(field(kStartField), "1528.000");
  EXPECT_TRUE(eventually([&] { return status().rfind("Start Wavelength now shows 1528.000 nm", 0) == 0; })) << status();
  EXPECT_EQ(std::atof(Get("WavelengthStart").c_str()), 1528.0);

  // Text that is no number: refused, the value kept.
  const std::string stop = field(kStopField);
  ASSERT_EQ(Probe("TypeInto " + std::to_string(kStopField) + " 15x0").status, 0);
  ASSERT_EQ(Probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_TRUE(eventually([&] { return status().rfind("Stop Wavelength was not changed", 0) == 0; })) << status();
  EXPECT_EQ(field(kStopField), stop);
  EXPECT_NEAR(std::atof(Get("WavelengthStop").c_str()), std::atof(stop.c_str()), 1e-3);

  // A power beyond the field's range: cut to 40 dBm (10 W), which the
  // application stores and tells against the laser's maximum; the field
  // then shows what the application keeps.
  ASSERT_EQ(Probe("TypeInto " + std::to_string(kPowerField) + " 50").status, 0);
  ASSERT_EQ(Probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_TRUE(eventually([&] {
    const std::string said = status();
    return said.rfind("Laser Power", 0) == 0 ||
           (said.find("10000 mW") != std::string::npos && said.find("maximum power") != std::string::npos);
  })) << status();
  EXPECT_TRUE(eventually([&] {
    return field(kPowerField) == travo::StrFormat("%.2f", 10.0 * std::log10(std::atof(Get("TLSPower").c_str())));
  })) << field(kPowerField)
      << " against " << Get("TLSPower") << " mW";

  // Typed and applied: field, "Get" and the run's record hold one range.
  ASSERT_EQ(Probe("TypeInto " + std::to_string(kStopField) + " 1545").status, 0);
  ASSERT_EQ(Probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_TRUE(eventually([&] { return Get("WavelengthStop") == "1545"; })) << Get("WavelengthStop");
  EXPECT_EQ(field(kStopField), "1545.000");
  EXPECT_EQ(field(kStartField), "1528.000");
  ASSERT_TRUE(RunOnce(1, CMeasurementPMD::kTypeFull));
  const int rows = ExpectPlotsShowTheResult({0});
  ExpectDefaultPlotValues(rows, 1528.0, 1545.0);
  EXPECT_EQ(field(kStartField), "1528.000");
  EXPECT_EQ(field(kStopField), "1545.000");
}

// A resolution a script sets between the list's steps: the list shows it as
// held (not its nearest step), and the run's result is evaluated at it.
TEST_F(ProgramPMD, AResolutionBetweenTheListsStepsIsShownAsHeldAndRuns) {
  constexpr int kResolutionList = 1175;
  Start("CAlgorithmPDL", "CompTest");
  ASSERT_TRUE(Activate());
  ASSERT_EQ(Send("Set NRAutoResolution,0").status, 0);
  ASSERT_EQ(Send("Set NRResolution,0.7").status, 0);
  EXPECT_EQ(std::atof(Get("NRResolution").c_str()), 0.7);
  const auto list = [&] { return Probe("FieldText " + std::to_string(kResolutionList)).reply; };
  EXPECT_TRUE(travo::e2e::Eventually([&] { return list() == "0.700"; }, std::chrono::seconds(10))) << list();
  ASSERT_TRUE(RunOnce(1, CMeasurementPMD::kTypeFull));
  const Answer answer = Send("MeasurementGet 1");
  CMeasurementPMD record;
  ASSERT_TRUE(ReadRecord(record, CMeasurementPMD::kTypeFull, answer.reply));
  EXPECT_NEAR(record.GetProperties().GetDouble("Resolution", 0.0), 0.7, 1e-9);
  EXPECT_EQ(list(), "0.700");
  EXPECT_EQ(std::atof(Get("NRResolution").c_str()), 0.7);
}

// "Highest" (a resolution of 0, derived from the range) is one a script
// sets and the stepped bar chooses, and it stays chosen. The user chooses
// right after the script's Set, whether or not the bar has shown it yet
// (the list may still show "Highest" from before): the user's is the later
// action.
TEST_F(ProgramPMD, HighestResolutionIsSetAndChosenAsZero) {
  constexpr int kResolutionList = 1175, kApply = 1307;
  Start("CAlgorithmPMDStepped", "CompTestStepped");
  ASSERT_TRUE(Activate());
  EXPECT_EQ(Send("Set NRResolution,0").status, 0);
  EXPECT_EQ(std::atof(Get("NRResolution").c_str()), 0.0) << Get("NRResolution");
  auto listShows = [&](const char* text) {
    return travo::e2e::Eventually([&] { return Probe("FieldText " + std::to_string(kResolutionList)).reply == text; },
                                  std::chrono::seconds(10));
  };
  ASSERT_TRUE(listShows("Highest")) << Probe("FieldText " + std::to_string(kResolutionList)).reply;
  ASSERT_EQ(Send("Set NRResolution,1").status, 0);
  ASSERT_EQ(Probe("Choose " + std::to_string(kResolutionList) + " Highest").status, 0);
  ASSERT_EQ(Probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_EQ(std::atof(Get("NRResolution").c_str()), 0.0) << Get("NRResolution");
  EXPECT_TRUE(listShows("Highest")) << Probe("FieldText " + std::to_string(kResolutionList)).reply;
  EXPECT_EQ(std::atof(Get("NRResolution").c_str()), 0.0) << "a late refresh brought the script's value back";
}

}  // namespace
