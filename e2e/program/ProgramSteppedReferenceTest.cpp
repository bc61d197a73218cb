// The stepped PMD/PDL/Loss application in the shipped program, in emulation,
// with a reference: taken in one session, used in the next one after a
// restart, as a user works. What is checked is what the user meets: the
// run with the stored reference gives a result, the status bar tells the step and the
// share of the plan done while it runs and nothing of a run once it is over,
// the stop lies on the run's grid, and the program answers while the
// reference and the run go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "MeasurementPMD.h"
#include "ProbedProgramTest.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "CompTestStepped1";
// The DGD plot of the stepped application (after "Live", "Poincare", "SOP",
// "PDL", "Power/Loss", "PDLPSP" and "TE/TM").
constexpr int kDgdPlot = 7;
// The stepped bar's Reference choice and range fields.
constexpr int kReferenceChoice = 1168;
constexpr int kStartField = 1029, kStopField = 1030, kStepField = 1032;
#ifndef TRAVO_SLOWDOWN
#define TRAVO_SLOWDOWN 1
#endif
// The longest the program may leave its events waiting while a run goes
// (its GUI thread's own work and waits; a loaded machine's share left out):
// half of one settling of the laser, which it once waited for there.
constexpr long long kStandStillMs = 250 * TRAVO_SLOWDOWN;

class ProgramSteppedReference : public travo::e2e::ProbedProgramTest {
 protected:
  // A session of the program on the user's folders under `m_Root`: the
  // second session finds what the first one kept there.
  void StartSession() {
    SettingsFile settings;
    travo::e2e::EmulatedInstruments(settings, "CAlgorithmPMDStepped", "1");
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, m_Root, settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    ASSERT_EQ(Get("Active"), "1");
  }

  Answer Send(const std::string& command) const { return m_Program->Send(kTarget, command); }
  std::string Get(const std::string& name) const { return m_Program->Get(kTarget, name); }

  // What a run shows while it goes, up to its end (at most `limit`): the
  // largest progress the status bar showed while it named a step, whether a
  // status named the wavelength the laser settles at, and the longest the
  // program left its events waiting (the test probe's latency timer; the
  // first call before the run's start).
  struct Watched {
    bool ended = false;
    int largestStepProgress = -1;
    bool namedSettling = false;
    long long longestWait = 0;
  };
  Watched WatchRun(std::chrono::seconds limit) {
    Watched watched;
    const Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
      watched.longestWait = std::max(watched.longestWait, std::atoll(Probe("Latency").c_str()));
      const StatusBar bar = ReadStatusBar();
      if (bar.text.rfind("Waiting for TLS (WL=", 0) == 0) watched.namedSettling = true;
      if (bar.shown && (bar.text.rfind("Waiting for TLS", 0) == 0 || bar.text.rfind("Measurement in Progress", 0) == 0))
        watched.largestStepProgress = std::max(watched.largestStepProgress, bar.progress);
      if (Get("Busy") == "0") {
        watched.ended = true;
        break;
      }
    }
    return watched;
  }

  const fs::path m_Root = [] {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp") / "stepped-reference";
  }();
};

TEST_F(ProgramSteppedReference, AStoredReferenceOfAnEarlierSessionGivesAResult) {
  // Nothing of an earlier run of this test.
  std::error_code error;
  fs::remove_all(m_Root, error);
  // Session one: the reference, then the program ends as a user closes it.
  StartSession();
  ASSERT_FALSE(HasFatalFailure());
  Probe("Latency");
  ASSERT_EQ(Send("TakeReference").status, 0);
  const Watched reference = WatchRun(std::chrono::seconds(180));
  ASSERT_TRUE(reference.ended) << m_Program->Output();
  // The laser's power set-up and settling before the reference's steps
  // waited on the GUI thread: the window stood still for seconds.
  EXPECT_LT(reference.longestWait, kStandStillMs) << "the program stood still during Take Reference";
  const std::string references = Get("References");
  ASSERT_FALSE(references.empty()) << m_Program->Output();
  EXPECT_EQ(references.find(';'), std::string::npos) << "one Take Reference, one reference: " << references;
  ASSERT_EQ(Send("Deactivate").status, 0);
  ASSERT_EQ(m_Program->Stop(), 0) << m_Program->Output();

  // Session two: the stored reference is the bar's choice as the program
  // starts; a run on the user's grid with it, nothing chosen again.
  StartSession();
  ASSERT_FALSE(HasFatalFailure());
  // Activated, nothing runs: no progress figure stands in the status bar
  // (reading the stored reference left "50 %" there until the next run).
  const StatusBar activated = ReadStatusBar();
  EXPECT_FALSE(activated.shown) << activated.progress << " % after the activation";
  ASSERT_FALSE(Get("References").empty()) << "the reference was not kept";
  EXPECT_EQ(Get("UseReference"), "1");
  EXPECT_EQ(Get("ReferenceIdx"), "0");
  EXPECT_EQ(Probe("FieldText " + std::to_string(kReferenceChoice)), references) << "what the bar shows";
  for (const std::string command : {"Set WavelengthStep,1", "Set WavelengthStart,1523", "Set WavelengthStop,1550"})
    ASSERT_EQ(Send(command).status, 0) << command;
  Probe("Latency");
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  const Watched run = WatchRun(std::chrono::seconds(180));
  ASSERT_TRUE(run.ended) << m_Program->Output();
  // Over, the run leaves the set-up fields to the user again: read first,
  // before any command of this test could make the bar read the
  // application again. The run's last event came while its sequence still
  // ran; only the bar's own idle pass can find it over.
  for (const int field : {kStartField, kStopField, kStepField, kReferenceChoice}) {
    SCOPED_TRACE(field);
    EXPECT_TRUE(travo::e2e::Eventually([&] { return Probe("Enabled " + std::to_string(field)) == "1"; },
                                       std::chrono::seconds(5)));
  }
  // The first run of an activation sets the laser's power up as well.
  EXPECT_LT(run.longestWait, kStandStillMs) << "the program stood still during the run";

  const std::string output = m_Program->Output();
  EXPECT_EQ(output.find("Please adjust polarization controller first."), std::string::npos) << output;
  EXPECT_EQ(output.find("Measurement initialization failed."), std::string::npos) << output;
  // While it ran the status bar told the step and how much of the plan was
  // done (it showed "Waiting for TLS" and 1 to 4 % throughout).
  EXPECT_TRUE(run.namedSettling);
  EXPECT_GE(run.largestStepProgress, 50);
  // Over, it tells of no step in progress.
  EXPECT_EQ(ReadStatusBar().text.rfind("Measurement in Progress", 0), std::string::npos);

  // The result the DGD plot shows.
  const Answer shown = Send("MeasurementGet " + std::to_string(kDgdPlot));
  ASSERT_EQ(shown.status, 0) << output;
  CMeasurementPMD result;
  bool read = false;
  for (int type : {CMeasurementPMD::kTypeFull, CMeasurementPMD::kTypeBasic})
    read = read || (travo::e2e::ReadRecord(result, type, shown.reply) && result.GetRowCount() > 0);
  ASSERT_TRUE(read);
  ASSERT_GT(result.GetRowCount(), 10) << output;
  for (int row = 0; row < result.GetRowCount(); ++row) {
    SCOPED_TRACE(row);
    const float nm = result.GetRowFloat(row, 0);
    EXPECT_GE(nm, 1521.0f);
    EXPECT_LE(nm, 1551.0f);
  }
  // A run's stop is on its grid: half a step beyond the last point, 1550.5.
  EXPECT_DOUBLE_EQ(std::strtod(Get("WavelengthStop").c_str(), nullptr), 1550.5);

  // The run used the reference the bar showed: the result says so, and the
  // bar still shows it chosen. The first run
  // of the session dropped it when it set the controller up: it measured
  // without a reference under a bar that showed one.
  EXPECT_EQ(result.GetProperties().GetInt("UseRefFlag", -1), 1);
  EXPECT_EQ(Get("UseReference"), "1");
  EXPECT_EQ(Probe("FieldText " + std::to_string(kReferenceChoice)), references);
}

}  // namespace
