// What the command server answers a script while a run goes and for values
// it cannot take, read from the shipped program in emulation: a start while
// a run goes starts no second run, a value that does not parse or lies
// outside its limits is refused and changes nothing, a value the instrument
// keeps within its limits is reported, a range that cannot be swept is
// mended and reported where a script reads, a span too short to evaluate
// gives no result, a stopped run can be told from a finished one, and a
// record that is not there is not answered with 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "EmulatedPmdProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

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

  // The answer to "Set name,value" on `target`; what "Get name" reads is
  // the same before and after.
  int SetKeepingValue(const std::string& target, const std::string& name, const std::string& value) const {
    const std::string before = m_Program->Get(target, name);
    const int status = m_Program->Send(target, "Set " + name + "," + value).status;
    EXPECT_EQ(m_Program->Get(target, name), before);
    return status;
  }

  // The customer line of the log (INFOCUSTOMER) that holds `text`, or "".
  std::string CustomerLine(const std::string& text) const {
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);)
      if (line.find("INFOCUSTOMER") != std::string::npos && line.find(text) != std::string::npos) return line;
    return {};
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
    EXPECT_NE(SetKeepingValue(travo::e2e::kPmdTarget, c.name, c.value), 0);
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
    EXPECT_NE(SetKeepingValue(c.target, c.name, c.value), 0);
  }
}

TEST_F(RemoteAnswers, AValueOutsideItsLimitsIsRefusedAndChangesNothing) {
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  const std::string speeds = Get("SweepSpeeds");
  ASSERT_FALSE(speeds.empty()) << "the emulated laser offers no sweep speeds";
  ASSERT_EQ(speeds.find("7.77"), std::string::npos) << speeds;
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"WavelengthStart", "1545abc"}, {"WavelengthStart", "1546 nm"}, {"WavelengthStart", "0x5F0"},
      {"WavelengthStart", "-5"},      {"SweepRate", "7.77"},          {"SweepRate", "-20"},
      {"TLSPower", "1e9"},            {"Resolution", "-1"},           {"WavelengthStep", "-1"},
      {"CurrentGain", "999"},         {"ReferenceIdx", "-7"},         {"LiveWavelength", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "," + c.value);
    EXPECT_EQ(SetKeepingValue(travo::e2e::kPmdTarget, c.name, c.value), 17);
  }
  // Blanks around a number are no part of it.
  EXPECT_EQ(Send("Set WavelengthStart, 1545 ").status, 0);
  EXPECT_EQ(Get("WavelengthStart"), "1545");

  // A gain the polarimeter keeps within its steps is taken as its highest,
  // and the log and the status bar say so.
  ASSERT_EQ(m_Program->Send("Polarimeter*", "Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(m_Program->Send("Polarimeter*", "Set Gain,99").status, 0);
  const std::string gain = m_Program->Get("Polarimeter*", "Gain");
  EXPECT_NE(gain, "99");
  EXPECT_NE(CustomerLine("Gain has been changed to " + gain + "."), "") << Log();
  const std::string status = m_Program->Get("Global", "StatusMessage");
  EXPECT_EQ(status.rfind("Gain has been changed to " + gain + ".", 0), 0u) << status;
}

// The status of "MeasurementGet" and "Save" says whether there was a record.
TEST_F(RemoteAnswers, NoRecordIsNoSuccess) {
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  struct Case {
    const char* target;
    const char* command;
    int status;
  };
  const Case cases[] = {
      {travo::e2e::kPmdTarget, "MeasurementGet 99", 13},  // no such plot
      {travo::e2e::kPmdTarget, "MeasurementGet abc", 17},
      {travo::e2e::kPmdTarget, "MeasurementGet 1", 17},  // no run yet
      {"PolCon*", "MeasurementGet 0", 13},               // a controller has no measurement
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.command);
    const Answer answer = m_Program->Send(c.target, c.command);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.reply, "");
  }
  const fs::path file = m_Program->Folder("run") / "nothing.tvb";
  EXPECT_EQ(m_Program->Send("PolCon*", "Save " + file.string()).status, 17);
  EXPECT_EQ(Send("Save " + file.string()).status, 17);
  EXPECT_FALSE(fs::exists(file));
}

// A run stopped before its end leaves "LastEvalError" 87 (cancelled), the
// run counter "Progress" odd or 0 and the status message saying so; a run
// that ends leaves "Progress" even and above 0.
TEST_F(RemoteAnswers, AStoppedRunCanBeToldFromAFinishedOne) {
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send("Set WavelengthStart,1530").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1560").status, 0);
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  ASSERT_TRUE(WaitUntilIdle());
  ASSERT_EQ(Get("LastEvalError"), "0") << m_Program->Output();
  const int finished = std::stoi(Get("Progress"));
  EXPECT_GT(finished, 0);
  EXPECT_EQ(finished % 2, 0);

  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  ASSERT_EQ(Get("Busy"), "1");
  ASSERT_EQ(Send("StopMeasurement").status, 0);
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Get("LastEvalError"), "87");
  const int stopped = std::stoi(Get("Progress"));
  EXPECT_TRUE(stopped == 0 || stopped % 2 == 1) << stopped;
  EXPECT_EQ(m_Program->Get("Global", "StatusMessage"), "Measurement stopped");
}

// The range a run will use is read back after "Validate", and every change
// is in the log and the status message, with its reason.
TEST_F(RemoteAnswers, EveryMendingOfTheRangeIsLoggedWithItsReason) {
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send("Set SweepRate,20").status, 0);
  ASSERT_EQ(Send("Set WavelengthStart,1").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1550").status, 0);
  EXPECT_EQ(Send("Validate").status, 0);
  const std::string start = Get("WavelengthStart");
  const std::string stop = Get("WavelengthStop");
  EXPECT_NE(start, "1");
  EXPECT_NE(stop, "1550");
  EXPECT_NE(CustomerLine("The start wavelength has been changed to " + start.substr(0, 3)), "") << Log();
  EXPECT_NE(CustomerLine("Reason: The minimum allowed wavelength of the TLS is"), "") << Log();
  EXPECT_NE(CustomerLine("Reason: The maximum number of sampled raw data points has been exceeded."), "") << Log();
  const std::string status = m_Program->Get("Global", "StatusMessage");
  EXPECT_EQ(status.rfind("The stop wavelength has been changed to ", 0), 0u) << status;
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
