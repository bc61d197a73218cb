// What the command server answers a script while a run goes and for values
// it cannot take, read from the shipped program in emulation: a start while
// a run goes starts no second run, a value that does not parse is refused
// and changes nothing, a range that cannot be swept is mended and reported,
// a span too short to evaluate gives no result.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "EmulatedPmdProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using SteadyClock = std::chrono::steady_clock;

class RemoteAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Program = travo::e2e::StartEmulatedPmdProgram("answers");
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  Answer Send(const std::string& command) const { return m_Program->Send(travo::e2e::kPmdTarget, command); }
  std::string Get(const std::string& name) const { return m_Program->Get(travo::e2e::kPmdTarget, name); }

  bool WaitUntilIdle() const {
    const bool idle = travo::e2e::Eventually([&] { return Get("Busy") == "0"; }, std::chrono::seconds(90));
    EXPECT_TRUE(idle) << "still busy after 90 s\n" << m_Program->Output();
    return idle;
  }

  // The log of this test's program: from its start banner on, since the
  // folder, and with it the log, is the same for every test of the process.
  std::string Log() const {
    std::string log;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Program->Folder("state"), error))
      if (entry.path().filename() == "travo.log") log += RunningProgram::ReadFile(entry.path());
    const size_t start = log.rfind("Travo START");
    return start == std::string::npos ? log : log.substr(start);
  }

  // How often `text` stands in the program's log as the start of a message.
  int LogCount(const std::string& text) const {
    const std::string log = Log();
    const std::string needle = " " + text;
    int count = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
    return count;
  }

  std::unique_ptr<RunningProgram> m_Program;
};

TEST_F(RemoteAnswers, AValueThatDoesNotParseIsRefusedAndChangesNothing) {
  struct Case {
    const char* name;
    const char* value;
  };
  // Table variables (double, int, flag), computed properties and a settings
  // element of the application's property list.
  const Case cases[] = {
      {"WavelengthStart", "abc"}, {"WavelengthStep", "nan"},         {"ReferenceIdx", "last"},
      {"UseExternalTrigger", "on"}, {"SweepRate", "fast"},           {"TLSPower", "inf"},
      {"Resolution", "fine"},     {"DynamicRange", "Max"},           {"LiveWavelength", "C-band"},
      {"UseLivePower", "yes"},    {"InternalRefValidMinutes", "soon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "," + c.value);
    const std::string before = Get(c.name);
    const Answer answer = Send(std::string("Set ") + c.name + "," + c.value);
    EXPECT_NE(answer.status, 0);
    EXPECT_EQ(Get(c.name), before);
  }
  // Taken values still answer 0.
  EXPECT_EQ(Send("Set WavelengthStart,1531.5").status, 0);
  EXPECT_EQ(Get("WavelengthStart"), "1531.5");

  // The instruments' own computed properties, active, so that a value that
  // got through would reach the emulated instrument.
  const struct {
    const char* target;
    const char* name;
    const char* value;
  } instrumentCases[] = {
      {"Polarimeter*", "TrigSenseTime", "soon"}, {"Polarimeter*", "SamplingRate", "high"},
      {"Polarimeter*", "Gain", "max"},          {"PolCon*", "Wavelength", "C-band"},
      {"PolCon*", "SOPTableIndex", "first"},    {"PolCon*", "RepetitionRate", "fast"},
  };
  for (const char* target : {"Polarimeter*", "PolCon*"})
    ASSERT_EQ(m_Program->Send(target, "Activate").status, 0) << target << "\n" << m_Program->Output();
  for (const auto& c : instrumentCases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.name + "," + c.value);
    const std::string before = m_Program->Get(c.target, c.name);
    EXPECT_NE(m_Program->Send(c.target, std::string("Set ") + c.name + "," + c.value).status, 0);
    EXPECT_EQ(m_Program->Get(c.target, c.name), before);
  }
}

TEST_F(RemoteAnswers, AStartWhileARunGoesStartsNoSecondRun) {
  ASSERT_EQ(Send("Activate").status, 0);
  ASSERT_EQ(Send("Set WavelengthStart,1540").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1550").status, 0);
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  ASSERT_EQ(Get("Busy"), "1");
  // The command answers 0 as a button press does from a script; the press
  // while busy is logged and refused inside, and the run goes on.
  EXPECT_EQ(Send("SingleMeasurement").status, 0);
  EXPECT_EQ(Get("Busy"), "1");

  // Single calls while the run goes: each answered while the run's phases
  // keep the GUI thread; the slowest is printed for the record.
  auto slowest = SteadyClock::duration::zero();
  int calls = 0;
  while (Get("Busy") == "1" && calls < 2000) {
    const auto start = SteadyClock::now();
    Send("Get Progress");
    slowest = std::max(slowest, SteadyClock::now() - start);
    ++calls;
  }
  ASSERT_TRUE(WaitUntilIdle());
  std::printf("[ remote   ] %d calls during the run, slowest %lld ms\n", calls,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));

  EXPECT_EQ(LogCount("ButtonMeasurementStart ("), 2) << Log();
  EXPECT_EQ(LogCount("MeasurementStart ("), 1) << "one run only\n" << Log();
  EXPECT_EQ(Get("LastEvalError"), "0");
}

TEST_F(RemoteAnswers, ARangeThatCannotBeSweptIsMendedAndReported) {
  ASSERT_EQ(Send("Activate").status, 0);
  ASSERT_EQ(Send("Set SweepRate,20").status, 0);
  ASSERT_EQ(Send("Set WavelengthStart,1560").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1530").status, 0);
  // The check a start runs: the stop is moved to the least span above the
  // start (0.02 s x 20 nm/s), which is what a script reads back; the user
  // is told in a message box.
  EXPECT_EQ(Send("Validate").status, 0);
  EXPECT_EQ(Get("WavelengthStop"), "1560.4");
  EXPECT_EQ(Get("WavelengthStart"), "1560");
}

TEST_F(RemoteAnswers, ASpanTooShortToEvaluateGivesNoResult) {
  ASSERT_EQ(Send("Activate").status, 0);
  ASSERT_EQ(Send("Set WavelengthStart,1550").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1551").status, 0);
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  ASSERT_TRUE(WaitUntilIdle());
  // Too few wavelengths to evaluate: the evaluation's 104, and no curve of
  // zeros presented as a measurement.
  EXPECT_EQ(Get("LastEvalError"), "104") << m_Program->Output();
  const Answer plot = Send("GetPlot Default");
  EXPECT_EQ(plot.reply, "") << plot.reply;
}

}  // namespace
