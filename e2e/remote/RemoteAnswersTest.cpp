// What the command server answers a script while a run goes and for values
// it cannot take, read from the shipped program in emulation: a start while
// a run goes starts no second run, a value that does not parse or lies
// outside its limits is refused and changes nothing, a value the instrument
// keeps within its limits is reported, a range that cannot be swept is
// mended and reported where a script reads, a span too short to evaluate
// gives no result, a stopped run can be told from a finished one, a record
// that is not there is not answered with 0, and a file that cannot be
// written is named with its cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

  // The wavelengths (column 0) of the current record's rows.
  std::vector<double> RecordWavelengths() const {
    std::vector<double> lambdas;
    std::istringstream rows(Send("GetPlot Default").reply);
    for (std::string row; std::getline(rows, row);)
      if (!row.empty()) lambdas.push_back(std::atof(row.c_str()));
    return lambdas;
  }

  // One run over `start`..`stop` nm, done.
  void RunOver(const char* start, const char* stop) {
    ASSERT_EQ(Send(std::string("Set WavelengthStart,") + start).status, 0);
    ASSERT_EQ(Send(std::string("Set WavelengthStop,") + stop).status, 0);
    ASSERT_EQ(Send("SingleMeasurement").status, 0);
    ASSERT_TRUE(WaitUntilIdle());
    ASSERT_EQ(Get("LastEvalError"), "0") << m_Program->Output();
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
      {"WavelengthStart", "abc"},
      {"WavelengthStep", "nan"},
      {"ReferenceIdx", "last"},
      {"UseExternalTrigger", "on"},
      {"SweepRate", "fast"},
      {"TLSPower", "inf"},
      {"Resolution", "fine"},
      {"DynamicRange", "Max"},
      {"LiveWavelength", "C-band"},
      {"UseLivePower", "yes"},
      {"InternalRefValidMinutes", "soon"},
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
      {"Polarimeter*", "Gain", "max"},           {"PolCon*", "Wavelength", "C-band"},
      {"PolCon*", "SOPTableIndex", "first"},     {"PolCon*", "RepetitionRate", "fast"},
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
      {"WavelengthStart", "1545abc"},
      {"WavelengthStart", "1546 nm"},
      {"WavelengthStart", "0x5F0"},
      {"WavelengthStart", "inf"},
      {"SweepRate", "7.77"},
      {"TLSPower", "0"},
      {"TLSPower", "-1"},
      {"Resolution", "-1"},
      {"SamplingPeriod", "-1"},
      {"CurrentGain", "999"},
      {"ReferenceIdx", "-7"},
      {"LiveWavelength", "0"},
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

// A file that cannot be written is named with its cause in the reply, the
// status message and the log, as the window's box names it; a path under a
// regular file fails for every user, root too.
TEST_F(RemoteAnswers, AFailedSaveOrExportNamesTheFileAndItsCause) {
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  ASSERT_NO_FATAL_FAILURE(RunOver("1540", "1542"));
  const fs::path blocker = m_Program->Folder("run") / "plain-file";
  std::ofstream(blocker) << "kept";
  // The same file for both: the Export after the Save is told in words of
  // its own, and so has a log line of its own.
  const std::string path = (blocker / "result.tvb").string();
  for (const char* command : {"Save", "Export"}) {
    SCOPED_TRACE(command);
    const Answer answer = Send(std::string(command) + " " + path);
    EXPECT_EQ(answer.status, 79);
    const std::string told = std::string(command[0] == 'S' ? "Failed to save document " : "Failed to export ") + path +
                             ": cannot create a file beside " + path + ": Not a directory.";
    EXPECT_EQ(answer.reply, told);
    EXPECT_EQ(m_Program->Get("Global", "StatusMessage"), told);
    EXPECT_TRUE(travo::e2e::Eventually([&] { return Log().find(told) != std::string::npos; }, std::chrono::seconds(10)))
        << Log();
  }
  EXPECT_EQ(RunningProgram::ReadFile(blocker), "kept");
  // A save that works says nothing of the kind.
  const fs::path saved = m_Program->Folder("run") / "fine.tvb";
  const Answer fine = Send("Save " + saved.string());
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.reply, "");
  EXPECT_TRUE(fs::exists(saved));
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
  // The press while busy is logged and refused with 85, and the run goes on.
  EXPECT_EQ(Send("SingleMeasurement").status, 85);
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

// A run keeps the set-up it started with: every setter of its set-up answers
// 85 while it goes and changes nothing, and the record covers the range the
// run was started over; a word the run does not read is still taken.
TEST_F(RemoteAnswers, ARunKeepsTheSetUpItStartedWith) {
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  const double rate = std::atof(Get("SweepRate").c_str());
  std::string otherRate;
  std::istringstream speeds(Get("SweepSpeeds"));
  for (std::string speed; std::getline(speeds, speed, ';');)
    if (std::fabs(std::atof(speed.c_str()) - rate) > 1e-3) otherRate = speed;
  ASSERT_FALSE(otherRate.empty()) << Get("SweepSpeeds");
  ASSERT_EQ(Send("Set WavelengthStart,1530").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1540").status, 0);
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  ASSERT_EQ(Get("Busy"), "1");
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"WavelengthStart", "1535"}, {"WavelengthStop", "1538"}, {"WavelengthStep", "0.1"}, {"SweepRate", otherRate},
      {"Resolution", "2"},         {"AutoGain", "0"},          {"NRUseReference", "0"},   {"DynamicRange", "High"},
      {"LiveWavelength", "1550"},  {"UseLivePower", "0"},      {"TLSPower", "0.5"},       {"KeepRawData", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "," + c.value);
    EXPECT_EQ(SetKeepingValue(travo::e2e::kPmdTarget, c.name, c.value), 85);
  }
  // The word a client sets and polls is no part of the run.
  EXPECT_EQ(Send("Set Updated,7").status, 0);
  EXPECT_EQ(Get("Updated"), "7");
  // All of it was sent while the run went.
  ASSERT_EQ(Get("Busy"), "1") << "the run ended before the setters were tried";
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Get("LastEvalError"), "0") << m_Program->Output();
  const std::vector<double> lambdas = RecordWavelengths();
  ASSERT_GT(lambdas.size(), 100u);
  EXPECT_LT(lambdas.front(), 1530.5);
  EXPECT_GT(lambdas.back(), 1539.5);
  EXPECT_EQ(Get("WavelengthStart"), "1530");

  // Between runs the same setters take their values for the next run.
  EXPECT_EQ(Send("Set WavelengthStart,1535").status, 0);
  EXPECT_EQ(Get("WavelengthStart"), "1535");
}

// A command reads the arguments it takes and ignores any further one; 57
// is for a missing argument, and for a file name the comma split would cut,
// which writes no file under the name before the comma.
TEST_F(RemoteAnswers, AFurtherArgumentIsIgnoredAndACutFileNameIsRefused) {
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  ASSERT_NO_FATAL_FAILURE(RunOver("1540", "1542"));
  const fs::path folder = m_Program->Folder("run");

  const Answer echoed = Send("Echo a,b");
  EXPECT_EQ(echoed.status, 0);
  EXPECT_EQ(echoed.reply, "a");
  const Answer lines = Send("TestData 3,9");
  EXPECT_EQ(lines.status, 0);
  EXPECT_EQ(lines.reply, "0,0.000,0.000\n1,0.100,0.001\n2,0.200,0.002\n");
  // A long line whose text holds commas, in several segments: the first
  // argument comes back.
  const std::string first(1200, 'x');
  const Answer longEcho = Send("Echo " + first + "," + std::string(792, 'y') + ",z");
  EXPECT_EQ(longEcho.status, 0);
  EXPECT_EQ(longEcho.reply, first);
  // The same answer as without the further argument.
  const struct {
    const char* extra;
    const char* plain;
  } readers[] = {{"Get Busy,1", "Get Busy"},
                 {"MeasurementGet 1,2", "MeasurementGet 1"},
                 {"GetPlot Default,x", "GetPlot Default"},
                 {"Get WavelengthStop,x", "Get WavelengthStop"}};
  for (const auto& r : readers) {
    SCOPED_TRACE(r.extra);
    const Answer extra = Send(r.extra), plain = Send(r.plain);
    EXPECT_EQ(extra.status, 0);
    EXPECT_EQ(extra.status, plain.status);
    EXPECT_EQ(extra.reply, plain.reply);
  }
  // "Set name,value,extra" sets the value.
  const struct {
    const char* set;
    const char* name;
    const char* read;
  } setters[] = {{"Set WavelengthStart,1531,1532", "WavelengthStart", "1531"},
                 {"Set AutoGain,0,1", "AutoGain", "0"},
                 {"Set DynamicRange,Low,High", "DynamicRange", "Low"},
                 {"Set LoggingFilenameBody,first,second", "LoggingFilenameBody", "first"}};
  for (const auto& c : setters) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(Send(c.set).status, 0);
    EXPECT_EQ(Get(c.name), c.read);
  }
  // "Delay 5" still waits its 2 s.
  const auto before = SteadyClock::now();
  EXPECT_EQ(Send("Delay 5").status, 0);
  EXPECT_GE(SteadyClock::now() - before, std::chrono::milliseconds(2000));

  // A file name cut at its comma: nothing written, under neither name.
  for (const char* command : {"Save", "Export", "SaveRaw"}) {
    SCOPED_TRACE(command);
    const fs::path asked = folder / (std::string(command) + "two,args.tvb");
    EXPECT_EQ(Send(std::string(command) + " " + asked.string()).status, 57);
    EXPECT_FALSE(fs::exists(asked));
    EXPECT_FALSE(fs::exists(folder / (std::string(command) + "two"))) << "written under the name before the comma";
  }
  // A missing argument is still 57.
  for (const char* command : {"Echo", "TestData", "Set AutoGain", "Get", "MeasurementGet"})
    EXPECT_EQ(Send(command).status, 57) << command;
  const fs::path saved = folder / "one.tvb";
  EXPECT_EQ(Send("Save " + saved.string()).status, 0);
  EXPECT_TRUE(fs::exists(saved));

  // An application's own command reads no argument: a further one starts the
  // run all the same.
  ASSERT_EQ(Send("Set WavelengthStart,1540").status, 0);
  EXPECT_EQ(Send("SingleMeasurement now").status, 0);
  EXPECT_EQ(Get("Busy"), "1") << "no run started";
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Get("LastEvalError"), "0") << m_Program->Output();
}

// A switch stores 0 or 1 and its two names read alike; a list value outside
// its list is refused and changes nothing.
TEST_F(RemoteAnswers, SwitchesAndListsTakeOnlyWhatTheyDefine) {
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  for (const char* name :
       {"AutoGain", "UseLivePower", "AutoResolution", "NRAutoResolution", "UseLambdaLog", "UseExternalTrigger"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Send(std::string("Set ") + name + ",5").status, 0);
    EXPECT_EQ(Get(name), "1");
    EXPECT_EQ(Send(std::string("Set ") + name + ",0").status, 0);
    EXPECT_EQ(Get(name), "0");
  }
  // No reference measured yet: neither name of the flag can be switched on,
  // and both read the same.
  for (const char* name : {"UseReference", "NRUseReference"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SetKeepingValue(travo::e2e::kPmdTarget, name, "5"), 17);
    EXPECT_EQ(Get("UseReference"), Get("NRUseReference"));
  }

  ASSERT_EQ(m_Program->Send("Polarimeter*", "Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(m_Program->Send("Polarimeter*", "Set TriggerSource,TTLHigh").status, 0);
  ASSERT_EQ(m_Program->Get("Polarimeter*", "TriggerSource"), "TTLHigh");
  for (const char* value : {"Bogus", "7", "0", ""})
    EXPECT_EQ(SetKeepingValue("Polarimeter*", "TriggerSource", value), std::string(value).empty() ? 57 : 17) << value;
  EXPECT_EQ(m_Program->Get("Polarimeter*", "TriggerSource"), "TTLHigh");
}

// What "Set" takes reads back as written, in the unit the reference gives.
TEST_F(RemoteAnswers, ValuesReadBackInTheUnitTheyWereWrittenIn) {
  ASSERT_EQ(m_Program->Send("PolCon*", "Activate").status, 0) << m_Program->Output();
  // The controller's hold-off is written in ms and read in the µs the
  // controller counts.
  const struct {
    const char* written;
    const char* read;
  } holdOffs[] = {{"5", "5000"}, {"100", "100000"}, {"0", "0"}};
  for (const auto& h : holdOffs) {
    SCOPED_TRACE(h.written);
    ASSERT_EQ(m_Program->Send("PolCon*", std::string("Set HoldOff,") + h.written).status, 0);
    EXPECT_EQ(m_Program->Get("PolCon*", "HoldOff"), h.read);
  }

  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  std::istringstream speeds(Get("SweepSpeeds"));
  std::string speed;
  ASSERT_TRUE(std::getline(speeds, speed, ';'));
  const struct {
    const char* name;
    std::string value;
  } cases[] = {
      {"WavelengthStart", "1531.25"}, {"WavelengthStop", "1547.5"}, {"WavelengthStep", "0.02"},
      {"Resolution", "2.5"},          {"NRResolution", "1.5"},      {"PowerResolution", "0.7"},
      {"SweepRate", speed},           {"TLSPower", "0.5"},          {"ExtHoldOff", "70"},
      {"SamplingTime", "4.5"},        {"LiveWavelength", "1551.5"}, {"ReferenceIdx", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "," + c.value);
    ASSERT_EQ(Send("Set " + std::string(c.name) + "," + c.value).status, 0);
    EXPECT_NEAR(std::atof(Get(c.name).c_str()), std::atof(c.value.c_str()), 5e-4) << Get(c.name);
  }
}

}  // namespace
