// Notices on a display: the shipped program on an X server of the test's
// own, so that its boxes are real windows that stay up until clicked, as on
// a lab PC with its screen on. A start whose range the program mends answers
// at once, with the mended range in the status message, and runs that range
// while its notice is still up; a stop or a deactivation sent while a notice
// is up answers at once, and nothing runs after it; the polarimeter
// calibration's result and comment, shown after its tick, hold no other
// application's run; a question asked inside a command holds the commands of
// other clients until it is answered, and a stop held so stops what the
// answer started.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Calibration.h"
#include "MeasurementPMD.h"
#include "OwnXServer.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using namespace std::chrono_literals;
using travo::e2e::Answer;
using travo::e2e::Eventually;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
using SteadyClock = std::chrono::steady_clock;

// What a script may wait for an answer, whatever notice follows.
constexpr auto kAnswerBound = 2s;
constexpr auto kRunLimit = 120s;

// The program with every application these tests drive, in emulation.
void BenchSettings(SettingsFile& settings) {
  const std::filesystem::path meter =
      std::filesystem::path(TRAVO_PROGRAM).parent_path() / "Devices" / "ScpiPowerMeter.xml";
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDevicePolarimeter", "1");
  settings.Device("CDevicePolControllerDSP", "1");
  settings.Device("CDeviceTLS", "1").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CDeviceScalarMeter", "1").Text(settings.LastDevice(), "CommandFileName", meter.string());
  settings.Device("CAlgorithmPERContrast", "1");
  settings.Device("CAlgorithmPMDStepped", "1");
  settings.Device("CAlgorithmPoincareBase", "1");
}

class ProgramNotices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_display =
        std::make_unique<travo::test::OwnXServer>(std::vector<std::string>{"-noreset", "-screen", "0", "1280x1024x24"});
  }
  static void TearDownTestSuite() { s_display.reset(); }

  void SetUp() override {
    ASSERT_FALSE(s_display->Display().empty()) << "Xvfb did not start";
    SettingsFile settings;
    BenchSettings(settings);
    RunningProgram::Reach reach;
    reach.display = s_display->Display();
    const std::string folder =
        std::string("program-notices-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, travo::e2e::FreshFolder(folder), settings,
                                                 std::vector<std::string>{}, reach);
    ASSERT_TRUE(m_program->Started()) << m_program->Output();
  }
  void TearDown() override {
    // Boxes left up are clicked away, so that the program ends as a user's.
    if (m_program)
      for (int i = 0; i < 8 && !BoxesUp().empty(); ++i) {
        m_program->Send("TestProbe", "ClickInBox OK");
        Eventually([&] { return BoxesUp().size() < 8 - static_cast<size_t>(i); }, 1s);
      }
  }

  // The answer and how long it took.
  struct Timed {
    Answer answer;
    std::chrono::milliseconds took{};
  };
  Timed TimedSend(const std::string& target, const std::string& command) const {
    const auto began = SteadyClock::now();
    Timed timed;
    timed.answer = m_program->Send(target, command);
    timed.took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - began);
    return timed;
  }
  std::string Get(const std::string& target, const std::string& name) const {
    const Answer answer = m_program->Send(target, "Get " + name);
    return answer.status == 0 ? answer.reply : "(" + std::to_string(answer.status) + ")";
  }
  // The boxes and dialogs up now, as the user sees them.
  std::vector<std::string> BoxesUp() const {
    std::vector<std::string> up;
    Answer answer;
    // A script that gave up just before may still hold the server.
    Eventually([&] { return (answer = m_program->Send("TestProbe", "HoldMessageBoxes")).status == 0; }, 10s);
    std::stringstream lines(answer.reply);
    std::string line;
    while (std::getline(lines, line))
      if (!line.empty()) up.push_back(line);
    return up;
  }
  bool BoxUpStartingWith(const std::string& start) const {
    for (const std::string& text : BoxesUp())
      if (text.rfind(start, 0) == 0) return true;
    return false;
  }
  // Clicks `button` of the innermost box and waits until that box is gone.
  // A script that gave up just before may still hold the server ("#Busy."):
  // the click is sent again until the server takes it.
  void Click(const std::string& button) const {
    const std::vector<std::string> before = BoxesUp();
    ASSERT_TRUE(Eventually([&] { return m_program->Send("TestProbe", "ClickInBox " + button).status == 0; }, 10s))
        << ::testing::PrintToString(before);
    ASSERT_TRUE(Eventually([&] { return BoxesUp() != before; }, 10s)) << ::testing::PrintToString(before);
  }
  // True when the program's log holds a line with `text`.
  bool Logged(const std::string& text) const {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_program->Folder("state"), error))
      if (entry.path().filename() == "travo.log" &&
          RunningProgram::ReadFile(entry.path()).find(text) != std::string::npos)
        return true;
    return false;
  }

  static std::unique_ptr<travo::test::OwnXServer> s_display;
  std::unique_ptr<RunningProgram> m_program;
};

std::unique_ptr<travo::test::OwnXServer> ProgramNotices::s_display;

// A start whose range the program mends: the start answers within the bound
// with its notice still up, the mended range is set and told in the
// customer log (and the status message, until the run's own replaces it),
// the run goes and ends while the notice stands, and every row of its
// record lies in the mended range. The stepped run's mended span of four
// steps is too short to evaluate: it ends with 104, and its own notice
// comes after the first.
TEST_F(ProgramNotices, AMendedStartAnswersAtOnceAndRunsTheMendedRangeWhileItsNoticeIsUp) {
  struct Case {
    const char* target;
    std::vector<const char*> settings;
    const char* notice;  // how the notice and its log line begin
    const char* stop;    // the mended stop read back after the run (null: not read)
    int plot;            // the result's plot; -1: the run gives no result
    const char* error;   // "LastEvalError" after the run
    const char* next;    // how the run's own notice begins, after the first
    double start;        // nm: the mended range's start
  };
  const Case cases[] = {
      {"PER Contrast1",
       {"Set WavelengthStart,1550", "Set WavelengthStep,1", "Set WavelengthStop,1550"},
       "The stop wavelength has been changed to 1551.00 nm.",
       "1551",
       0,
       "0",
       nullptr,
       1550.0},
      {"CompTestStepped1",
       {"Set WavelengthStart,1550", "Set WavelengthStop,1551", "Set WavelengthStep,5", "Set TLSPower,1"},
       "The stop wavelength has been changed to 1570.00 nm.",
       nullptr,
       -1,
       "104",
       "The measurement could not be evaluated.",
       1550.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(m_program->Send(c.target, "Activate").status, 0) << m_program->Output();
    for (const char* setting : c.settings) ASSERT_EQ(m_program->Send(c.target, setting).status, 0) << setting;
    const Timed start = TimedSend(c.target, "SingleMeasurement");
    ASSERT_EQ(start.answer.status, 0) << m_program->Output();
    EXPECT_LT(start.took, kAnswerBound);
    // Told where a script reads, by the time the start answered.
    EXPECT_TRUE(Logged(std::string("INFOCUSTOMER    :     ") + c.notice)) << m_program->Output();
    ASSERT_TRUE(Eventually([&] { return BoxUpStartingWith(c.notice); }, 10s)) << ::testing::PrintToString(BoxesUp());
    // The run goes and ends behind the notice nobody clicked.
    ASSERT_TRUE(Eventually([&] { return Get(c.target, "Busy") == "0"; }, kRunLimit)) << m_program->Output();
    EXPECT_TRUE(BoxUpStartingWith(c.notice)) << "the notice went by itself";
    EXPECT_EQ(Get(c.target, "LastEvalError"), c.error);
    if (c.stop) {
      EXPECT_EQ(Get(c.target, "WavelengthStop"), c.stop);
    }
    if (c.plot >= 0) {
      const Answer record = m_program->Send(c.target, "MeasurementGet " + std::to_string(c.plot));
      ASSERT_EQ(record.status, 0) << "the run gave no result\n" << m_program->Output();
      CMeasurementPMD result;
      ASSERT_TRUE(travo::e2e::ReadRecord(result, CMeasurementPMD::kTypeFull, record.reply));
      ASSERT_GT(result.GetRowCount(), 1);
      const double stop = std::strtod(c.stop, nullptr);
      for (int row = 0; row < result.GetRowCount(); ++row) {
        EXPECT_GE(result.GetRowFloat(row, 0), c.start - 0.01) << "row " << row;
        EXPECT_LE(result.GetRowFloat(row, 0), stop + 0.01) << "row " << row;
      }
      EXPECT_NEAR(result.GetRowFloat(result.GetRowCount() - 1, 0), stop, 0.01);
    }
    ASSERT_NO_FATAL_FAILURE(Click("OK"));
    if (c.next) {
      ASSERT_TRUE(Eventually([&] { return BoxUpStartingWith(c.next); }, 10s)) << ::testing::PrintToString(BoxesUp());
      ASSERT_NO_FATAL_FAILURE(Click("OK"));
    }
    EXPECT_TRUE(BoxesUp().empty()) << ::testing::PrintToString(BoxesUp());
    EXPECT_EQ(Get(c.target, "Busy"), "0") << "the click started something";
    ASSERT_EQ(m_program->Send(c.target, "DeActivate").status, 0);
  }
}

// While a start's notice is up, a stop and a deactivation answer at once,
// and the click on the notice starts nothing.
TEST_F(ProgramNotices, StopAndDeactivationAnswerAtOnceWhileANoticeIsUpAndNothingRunsAfterThem) {
  const std::string target = "PER Contrast1";
  const std::string notice = "The stop wavelength has been changed to 1551.00 nm.";
  ASSERT_EQ(m_program->Send(target, "Activate").status, 0) << m_program->Output();
  for (const char* setting : {"Set WavelengthStart,1550", "Set WavelengthStep,1"})
    ASSERT_EQ(m_program->Send(target, setting).status, 0) << setting;
  for (const char* stop : {"StopMeasurement", "DeActivate"}) {
    SCOPED_TRACE(stop);
    ASSERT_EQ(m_program->Send(target, "Set WavelengthStop,1550").status, 0);
    const Timed start = TimedSend(target, "SingleMeasurement");
    ASSERT_EQ(start.answer.status, 0) << m_program->Output();
    EXPECT_LT(start.took, kAnswerBound);
    ASSERT_TRUE(Eventually([&] { return BoxUpStartingWith(notice); }, 10s)) << ::testing::PrintToString(BoxesUp());
    const Timed stopped = TimedSend(target, stop);
    EXPECT_EQ(stopped.answer.status, 0);
    EXPECT_LT(stopped.took, kAnswerBound);
    EXPECT_EQ(Get(target, "Busy"), "0");
    EXPECT_TRUE(BoxUpStartingWith(notice));
    ASSERT_NO_FATAL_FAILURE(Click("OK"));
    EXPECT_EQ(Get(target, "Busy"), "0") << "the click started the run that was stopped";
    // The stopped run's notice was the last: nothing else comes up.
    EXPECT_TRUE(BoxesUp().empty()) << ::testing::PrintToString(BoxesUp());
    if (std::string(stop) == "DeActivate") {
      EXPECT_EQ(Get(target, "Active"), "0");
    }
  }
}

// The polarimeter calibration's result and its comment come up after its
// tick: while they stand, a PER contrast run beside it goes to its end and
// the calibration's deactivation would answer at once; the comment then goes
// into the stored calibration.
TEST_F(ProgramNotices, TheCalibrationsBoxesHoldNoOtherApplicationsRun) {
  ASSERT_EQ(m_program->Send("PolCal1", "Activate").status, 0) << m_program->Output();
  ASSERT_EQ(m_program->Send("PolCal1", "StartMeasurement").status, 0) << m_program->Output();
  ASSERT_TRUE(Eventually([&] { return BoxUpStartingWith("DOP-Error optimized from "); }, 120s))
      << ::testing::PrintToString(BoxesUp()) << m_program->Output();

  const std::string contrast = "PER Contrast1";
  ASSERT_EQ(m_program->Send(contrast, "Activate").status, 0) << m_program->Output();
  for (const char* setting : {"Set WavelengthStart,1550", "Set WavelengthStep,1", "Set WavelengthStop,1551"})
    ASSERT_EQ(m_program->Send(contrast, setting).status, 0) << setting;
  const Timed start = TimedSend(contrast, "SingleMeasurement");
  ASSERT_EQ(start.answer.status, 0) << m_program->Output();
  EXPECT_LT(start.took, kAnswerBound);
  ASSERT_TRUE(Eventually([&] { return Get(contrast, "Busy") == "0"; }, kRunLimit)) << m_program->Output();
  EXPECT_EQ(Get(contrast, "LastEvalError"), "0");
  EXPECT_EQ(m_program->Send(contrast, "MeasurementGet 0").status, 0) << "the run gave no result";
  EXPECT_TRUE(BoxUpStartingWith("DOP-Error optimized from ")) << ::testing::PrintToString(BoxesUp());

  // The comment follows the result, and the run stops at once meanwhile.
  ASSERT_NO_FATAL_FAILURE(Click("OK"));
  ASSERT_TRUE(Eventually([&] { return BoxUpStartingWith("Comment"); }, 10s)) << ::testing::PrintToString(BoxesUp());
  const Timed stopped = TimedSend("PolCal1", "StopMeasurement");
  EXPECT_EQ(stopped.answer.status, 0);
  EXPECT_LT(stopped.took, kAnswerBound);
  ASSERT_NO_FATAL_FAILURE(Click("OK;bench 4"));
  const std::string status = Get("Global", "StatusMessage");
  const std::string saved = "Polarimeter calibration saved to ";
  ASSERT_EQ(status.rfind(saved, 0), 0u) << status;
  CCalibrationSet stored;
  ASSERT_EQ(stored.LoadFromFile(status.substr(saved.size())), 0) << status;
  EXPECT_EQ(stored.m_Description, "bench 4");
  EXPECT_EQ(stored.GetCount(), 1);
}

// A question asked inside a command (the patch cord before a reference)
// holds the commands of other clients until it is answered. The server
// serves one client at a time: the script that asked gives up waiting (as a
// script's time-out does), and the next one's stop, held, answers nothing
// while the question stands; once it is answered the stop runs after the
// start it belonged to and stops it.
TEST_F(ProgramNotices, AQuestionHoldsTheNextClientsCommandsUntilItIsAnswered) {
  const std::string target = "PER Contrast1";
  ASSERT_EQ(m_program->Send(target, "Activate").status, 0) << m_program->Output();
  for (const char* setting : {"Set WavelengthStart,1550", "Set WavelengthStep,1", "Set WavelengthStop,1551"})
    ASSERT_EQ(m_program->Send(target, setting).status, 0) << setting;
  const std::string question = "Please connect patchcord as DUT.";
  // The first script waits 1.5 s for its answer, then hangs up.
  EXPECT_NE(m_program->Send(target, "TakeReference", 1500).status, 0) << "answered before the question";
  ASSERT_TRUE(Eventually([&] { return BoxUpStartingWith(question); }, 10s)) << ::testing::PrintToString(BoxesUp());
  // The next script's stop is held: no answer while the question stands.
  const auto began = SteadyClock::now();
  const Answer stop = m_program->Send(target, "StopMeasurement", 2000);
  EXPECT_NE(stop.status, 0) << "answered inside the question's loop";
  EXPECT_GE(SteadyClock::now() - began, 2s);
  ASSERT_TRUE(Eventually([&] { return BoxUpStartingWith(question); }, 10s)) << "the question went by itself";
  ASSERT_NO_FATAL_FAILURE(Click("OK"));
  // The held stop ran after the start the answer let go, and stopped it.
  EXPECT_EQ(Get(target, "Busy"), "0");
  EXPECT_TRUE(Eventually([&] { return BoxesUp().empty(); }, 10s)) << ::testing::PrintToString(BoxesUp());
}

}  // namespace
