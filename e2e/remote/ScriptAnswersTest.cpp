// What a script reads from the shipped program on the profile that
// examples/prepare_emulation_profile.py writes with --poincare (the
// PMD/PDL/Loss, Polarimeter Calibration, Precision SOP/DOP and PER/PMF
// applications on emulated instruments): readings that are undefined until a
// session has them, every end of a run told as what it was, the status of
// commands that cannot do what they are asked, the reference's plot and
// target names, the small commands and line endings it promises, and the
// two clients a script author builds on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatedPmdProgram.h"
#include "LoopbackConnection.h"
#include "TravoClient.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPmd = travo::e2e::kPmdTarget;
constexpr const char* kPer = "PERTest1";
constexpr const char* kPrecise = "PrecisionSOP1";
constexpr const char* kCalibration = "PolCal1";

std::string ReadText(const fs::path& path) { return RunningProgram::ReadFile(path); }

const fs::path& Reference() {
  static const fs::path path = fs::path(TRAVO_EXAMPLES) / ".." / "docs" / "remote-reference.md";
  return path;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

// The lines of `text` split at "\n" only: a "\r" left at a line's end shows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines = Split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// What a process run by the shell printed (stdout and stderr) and its exit
// code; bounded by `timeout` seconds.
struct Outcome {
  int exitCode = -1;
  std::string output;
};
Outcome RunShell(const std::string& command, int timeout = 120) {
  Outcome outcome;
  FILE* pipe = ::popen(("timeout " + std::to_string(timeout) + " " + command + " 2>&1").c_str(), "r");
  if (!pipe) return outcome;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
  const int status = ::pclose(pipe);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class ScriptAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own client connection is given up before other clients
    // (a script, a raw connection) take their turn.
    m_Program = travo::e2e::StartPreparedProfile("script-answers", travo::e2e::FreeLoopbackPort(), {"--poincare"});
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }
  Answer Send(const std::string& target, const std::string& command) const { return m_Program->Send(target, command); }
  std::string Get(const std::string& target, const std::string& name) const { return m_Program->Get(target, name); }
  int Progress(const std::string& target) const { return std::atoi(Get(target, "Progress").c_str()); }
  bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) const {
    const bool reached = travo::e2e::Eventually(done, limit);
    EXPECT_TRUE(reached) << m_Program->Output();
    return reached;
  }
  // A slow sweep evaluated at the finest resolution: its rows lie closer
  // together (about 0.0006 nm) than 7 digits tell apart at 1530 nm.
  void RunFineSweep() {
    ASSERT_EQ(Send(kPmd, "Activate").status, 0) << m_Program->Output();
    for (const char* command : {"Set AutoResolution,0", "Set Resolution,0.001", "Set SweepRate,0.5",
                                "Set WavelengthStart,1530", "Set WavelengthStop,1531"})
      ASSERT_EQ(Send(kPmd, command).status, 0) << command;
    ASSERT_EQ(Send(kPmd, "SingleMeasurement").status, 0);
    ASSERT_TRUE(Eventually([&] { return Get(kPmd, "Busy") == "0"; }, 120s));
    ASSERT_EQ(Get(kPmd, "LastEvalError"), "0") << m_Program->Output();
  }

  std::unique_ptr<RunningProgram> m_Program;
};

// "PERCurrent" and "PERLive" read -1 while the application has no reading:
// before its first activation, after a deactivation, and from each
// activation on until that session has one; a session starts in "Manual"
// mode, without a live PER, whatever the last one ended in.
TEST_F(ScriptAnswers, PERReadingsAreUndefinedUntilTheSessionHasOne) {
  for (const char* name : {"PERCurrent", "PERLive"}) EXPECT_EQ(Get(kPer, name), "-1") << name;
  ASSERT_EQ(Send(kPer, "Activate").status, 0) << m_Program->Output();
  // Right after the activation: no reading yet, or already one of this
  // session; never a value that stands for none.
  for (const char* name : {"PERCurrent", "PERLive"}) {
    const double value = std::atof(Get(kPer, name).c_str());
    EXPECT_TRUE(value == -1.0 || (value > 0.0 && value < 60.0 && value != 123.456)) << name << " " << value;
  }
  ASSERT_TRUE(Eventually([&] { return Get(kPer, "PERCurrent") != "-1"; }));
  EXPECT_EQ(Get(kPer, "PERLive"), "-1");
  ASSERT_EQ(Send(kPer, "Live").status, 0);
  ASSERT_TRUE(Eventually([&] { return Get(kPer, "PERLive") != "-1"; }));

  ASSERT_EQ(Send(kPer, "DeActivate").status, 0);
  for (const char* name : {"PERCurrent", "PERLive"}) EXPECT_EQ(Get(kPer, name), "-1") << name;

  ASSERT_EQ(Send(kPer, "Activate").status, 0) << m_Program->Output();
  ASSERT_TRUE(Eventually([&] { return Get(kPer, "PERCurrent") != "-1"; }));
  const double current = std::atof(Get(kPer, "PERCurrent").c_str());
  EXPECT_TRUE(current > 0.0 && current < 60.0) << current;
  EXPECT_EQ(Get(kPer, "PERLive"), "-1") << "the last session's live mode";
}

// A run that a "DeActivate" ends is a stopped run, and says so as a
// "StopMeasurement" does.
TEST_F(ScriptAnswers, DeactivatingDuringARunStopsIt) {
  ASSERT_EQ(Send(kPmd, "Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send(kPmd, "Set WavelengthStart,1530").status, 0);
  ASSERT_EQ(Send(kPmd, "Set WavelengthStop,1560").status, 0);
  ASSERT_EQ(Send(kPmd, "SingleMeasurement").status, 0);
  ASSERT_EQ(Get(kPmd, "Busy"), "1");
  EXPECT_EQ(Send(kPmd, "DeActivate").status, 0);
  EXPECT_EQ(Get(kPmd, "Active"), "0");
  EXPECT_EQ(Get(kPmd, "Busy"), "0");
  EXPECT_EQ(Get(kPmd, "LastEvalError"), "87");
  const int progress = Progress(kPmd);
  EXPECT_TRUE(progress == 0 || progress % 2 == 1) << progress;
  EXPECT_EQ(Get("Global", "StatusMessage"), "Measurement stopped");
}

// The PER wavelength scan runs until it is stopped: its end is a stop.
TEST_F(ScriptAnswers, AStoppedWavelengthScanSaysStopped) {
  ASSERT_EQ(Send(kPer, "Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send(kPer, "WavelengthScan").status, 0);
  const int armed = Progress(kPer);
  ASSERT_TRUE(Eventually([&] { return Progress(kPer) > armed + 1; }, 90s));
  ASSERT_EQ(Send(kPer, "StopMeasurement").status, 0);
  EXPECT_EQ(Get("Global", "StatusMessage"), Get(kPer, "Name") + " stopped");
}

// Precision SOP/DOP acquires from its activation to its deactivation: it
// has no start or stop command; each acquisition adds 2 to "Progress" and
// leaves one precise state in its record.
TEST_F(ScriptAnswers, PrecisionSOPAcquiresFromActivationToDeactivation) {
  ASSERT_EQ(Send(kPrecise, "Activate").status, 0) << m_Program->Output();
  EXPECT_EQ(Get(kPrecise, "Busy"), "1");
  ASSERT_TRUE(Eventually([&] { return Progress(kPrecise) >= 2; }));
  for (const char* command : {"StartMeasurement", "StopMeasurement"}) {
    EXPECT_EQ(Send(kPrecise, command).status, 100) << command;
    EXPECT_EQ(Get(kPrecise, "Busy"), "1") << command;
  }
  const int seen = Progress(kPrecise);
  ASSERT_TRUE(Eventually([&] { return Progress(kPrecise) >= seen + 2; }));
  const Answer plot = Send(kPrecise, "GetPlot Default");
  ASSERT_EQ(plot.status, 0);
  const std::vector<std::string> rows = Lines(plot.reply);
  ASSERT_EQ(rows.size(), 1u) << plot.reply;
  const std::vector<std::string> values = Split(rows[0], ',');
  ASSERT_EQ(values.size(), 11u) << rows[0];
  const double dop = std::atof(values[2].c_str());
  EXPECT_TRUE(dop > 0.5 && dop < 1.05) << rows[0];

  // Its acquisition has no end to wait for: the setters are taken while it
  // goes. "Laser" is the polarimeter's to switch, and the emulated one has
  // no source to switch (64).
  const std::string laser = Get(kPrecise, "Laser");
  EXPECT_EQ(Send(kPrecise, "Set Laser,1").status, 64);
  EXPECT_EQ(Get(kPrecise, "Laser"), laser);
  ASSERT_EQ(Send(kPrecise, "Set AutoGain,0").status, 0);
  for (const char* gain : {"3", "5"}) {
    EXPECT_EQ(Send(kPrecise, std::string("Set CurrentGain,") + gain).status, 0) << gain;
    EXPECT_EQ(Get(kPrecise, "CurrentGain"), gain);
  }
  EXPECT_EQ(Get(kPrecise, "Busy"), "1");

  ASSERT_EQ(Send(kPrecise, "DeActivate").status, 0);
  EXPECT_EQ(Get(kPrecise, "Active"), "0");
  // The stop keeps the run's last set: Busy holds until its history copy is
  // on disk, which a loaded machine may take a moment to write.
  EXPECT_TRUE(Eventually([&] { return Get(kPrecise, "Busy") == "0"; })) << Get(kPrecise, "Busy");
}

// A command that cannot do what it is asked answers the code the reference
// gives, and changes nothing.
TEST_F(ScriptAnswers, CommandsThatCannotBeCarriedOutSaySo) {
  ASSERT_EQ(Send("PolCon1", "Activate").status, 0) << m_Program->Output();
  const std::string holdOff = Get("PolCon1", "HoldOff");
  const struct {
    const char* target;
    const char* command;
    int status;
  } cases[] = {
      {kPmd, "GetPlot Default", 0},         // nothing measured yet: a table of no lines
      {kPmd, "MeasurementGet 1", 17},       // the record is there, without rows
      {kPmd, "MeasurementGet 99", 13},      // no such plot
      {"Global", "MeasurementGet -1", 13},  // a target without plots has no measurement
      {"Global", "MeasurementGet 0", 13},
      {"PolCon1", "MeasurementGet 0", 13},
      {"PolCon1", "MeasurementGet -1", 13},
      {"PolCon1", "Set HoldOff,99999999999", 13},  // does not fit in microseconds, however large
      {"PolCon1", "Set HoldOff,3000000", 13},
      {"PolCon1", "Set HoldOff,2.5x", 17},  // not a number
      {"PolCon1", "Set HoldOff,-1", 17},    // whole milliseconds from 0
      {"PolCon1", "Set HoldOff,0.31", 17},
      {"PolCon1", "Set WPL,1", 57},  // one value per channel
      {"PolCon1", "Set WPL,1,2,3,4,5,6,7,8,9,10,11,12", 57},
      {"PolCon1", "Set Stabilize,1", 64},  // the emulated controller has no stabilizer to run
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + "|" + c.command);
    const Answer answer = Send(c.target, c.command);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.reply, "");
  }
  EXPECT_EQ(Get("PolCon1", "HoldOff"), holdOff);
  EXPECT_EQ(Get("PolCon1", "Stabilize"), "0");

  // A second start of a calibration run while it goes is refused; the run
  // goes on.
  ASSERT_EQ(Send(kCalibration, "Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send(kCalibration, "StartMeasurement").status, 0);
  ASSERT_EQ(Get(kCalibration, "Busy"), "1");
  EXPECT_EQ(Send(kCalibration, "StartMeasurement").status, 17);
  EXPECT_EQ(Get(kCalibration, "Busy"), "1");
  EXPECT_EQ(Send(kCalibration, "StopMeasurement").status, 0);
  EXPECT_EQ(Get(kCalibration, "Busy"), "0");
}

// The PlotInfo example of the reference is the program's: plot names, types,
// options and views, in order.
TEST_F(ScriptAnswers, PlotInfoIsAsTheReferenceShowsIt) {
  const std::string reference = ReadText(Reference());
  const std::regex example(R"(> CompTest1\|Get PlotInfo\n< 0: ([^\n]*)\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(reference, match, example)) << Reference();
  const auto plots = [](const std::string& info) {
    // Six fields a plot; the first four say which plot it is.
    std::vector<std::string> fields = Split(info, ';');
    std::vector<std::string> plots;
    for (size_t i = 0; i + 6 <= fields.size(); i += 6)
      plots.push_back(fields[i] + ";" + fields[i + 1] + ";" + fields[i + 2] + ";" + fields[i + 3]);
    EXPECT_EQ(fields.size() % 6, 0u) << info;
    return plots;
  };
  const Answer info = Send(kPmd, "Get PlotInfo");
  ASSERT_EQ(info.status, 0);
  EXPECT_EQ(plots(info.reply), plots(match[1].str()));
  EXPECT_EQ(Get(kPmd, "PlotNum"), std::to_string(plots(info.reply).size()));
}

// "Validate" says which minimum a step was raised to.
TEST_F(ScriptAnswers, AStepBelowTheMinimumIsReportedWithTheMinimum) {
  ASSERT_EQ(Send(kPmd, "Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Send(kPmd, "Set WavelengthStep,0.0002").status, 0);
  EXPECT_EQ(Send(kPmd, "Validate").status, 0);
  EXPECT_EQ(Get(kPmd, "WavelengthStep"), "0.001");
  const std::string output = m_Program->Output();
  EXPECT_NE(output.find("The wavelength step size has been changed to 0.001 nm."), std::string::npos) << output;
  EXPECT_NE(output.find("Reason: The minimum value is 0.001 nm"), std::string::npos) << output;
}

// An exported table of a fine sweep keeps its rows apart: the wavelength
// column rises from row to row, as the record's does.
TEST_F(ScriptAnswers, AnExportedFineSweepKeepsItsWavelengthsApart) {
  ASSERT_NO_FATAL_FAILURE(RunFineSweep());
  const fs::path file = m_Program->Root() / "tmp" / "fine.txt";
  ASSERT_EQ(Send(kPmd, "Export " + file.string()).status, 0);
  std::ifstream in(file);
  std::vector<double> wavelengths;
  for (std::string line; std::getline(in, line);) {
    std::istringstream values(line);
    std::vector<double> row;
    for (double value; values >> value;) row.push_back(value);
    ASSERT_EQ(row.size(), 16u) << line;
    ASSERT_EQ(line.back(), ' ') << "each value followed by a blank";
    wavelengths.push_back(row[0]);
  }
  ASSERT_GT(wavelengths.size(), 1000u);
  const double step = (wavelengths.back() - wavelengths.front()) / static_cast<double>(wavelengths.size() - 1);
  ASSERT_LT(step, 0.001) << "not a fine sweep";
  for (size_t i = 1; i < wavelengths.size(); ++i)
    ASSERT_GT(wavelengths[i], wavelengths[i - 1]) << "rows " << i - 1 << " and " << i;
}

// "Dir" without an argument, "TestData" with a count that is no number, the
// protocol's "PING", and the line endings of each reply.
TEST_F(ScriptAnswers, SmallCommandsAndLineEndingsAreAsTheReferenceSays) {
  const Answer all = Send("Global", "Dir");
  ASSERT_EQ(all.status, 0);
  const std::vector<std::string> lines = Lines(all.reply);
  ASSERT_GT(lines.size(), 4u) << all.reply;
  EXPECT_EQ(lines.front(), "Global\r");
  EXPECT_NE(lines.back().back(), '\r') << "no line break after the last";
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].back(), '\r') << lines[i];
  for (const char* target : {kPmd, kPer, kPrecise, kCalibration, "PERAnalyzer1"})
    EXPECT_NE(all.reply.find(std::string("\r\n") + target), std::string::npos) << target;

  const Answer none = Send("Global", "TestData abc");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.reply, "");
  EXPECT_EQ(Send("Global", "TestData 2").reply, "0,0.000,0.000\n1,0.100,0.001\n");

  // "PING" runs no command: "CONF", "PING", then the first 4 bytes of
  // whatever is sent next; then requests go on as usual.
  Travo_Disconnect();
  travo::e2e::LoopbackConnection raw(m_Program->Port());
  ASSERT_TRUE(raw.Connected());
  EXPECT_EQ(raw.Read(16), "#Server Ready.\r\n");
  raw.Send("PING");
  EXPECT_EQ(raw.Read(8), "CONFPING");
  raw.Send("abcdefgh");
  EXPECT_EQ(raw.Read(4), "abcd");
  const std::string request = "Global|Echo hi";
  raw.Send(std::to_string(request.size()) + "\n" + request);
  EXPECT_EQ(raw.Read(4), "CONF");
  EXPECT_EQ(raw.Read(4), "0,2\n");
  raw.Send("CONF");
  EXPECT_EQ(raw.Read(2), "hi");
}

// PyTravo lets its connection go on request: the server, which serves one
// client at a time, then serves another while the script goes on, and the
// script's next command opens a connection of its own.
TEST_F(ScriptAnswers, PyTravoLetsItsConnectionGo) {
#if !defined(TRAVO_PYTRAVO_DIR)
  GTEST_SKIP() << "PyTravo is not built";
#elif defined(TRAVO_PYTRAVO_UNLOADABLE)
  GTEST_SKIP() << TRAVO_PYTRAVO_UNLOADABLE;
#else
  Travo_Disconnect();
  const fs::path script = m_Program->Root() / "tmp" / "let_go.py";
  std::ofstream(script) << R"(import os, socket, PyTravo
def greeting():
    with socket.create_connection(("127.0.0.1", int(os.environ["TRAVO_SERVER_PORT"])), timeout=30) as s:
        return s.recv(512).decode().strip()
print("reply:", PyTravo.SendCommand("Global", "Echo kept"), PyTravo.LastError())
print("while kept:", greeting())
PyTravo.Disconnect()
print("let go:", greeting())
print("again:", PyTravo.SendCommand("Global", "Echo again"), PyTravo.LastError())
)";
  const Outcome run =
      RunShell("env PYTHONDONTWRITEBYTECODE=1 TRAVO_SERVER_PORT=" + std::to_string(m_Program->Port()) +
               " PYTHONPATH='" + TRAVO_PYTRAVO_DIR + "' '" + TRAVO_PYTHON + "' '" + script.string() + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output,
            "reply: kept 0\n"
            "while kept: #Busy.\n"
            "let go: #Server Ready.\n"
            "again: again 0\n");
#endif
}

// The C client's header lies beside its library in the build's output: a
// program is built from that one folder and talks to the program.
TEST_F(ScriptAnswers, ACProgramBuildsAgainstTheShippedHeaderAndLibrary) {
  const fs::path folder = fs::path(TRAVO_CLIENT_DIR);
  ASSERT_TRUE(fs::exists(folder / "TravoClient.h")) << folder;
  const fs::path source = m_Program->Root() / "tmp" / "client.c";
  const fs::path program = m_Program->Root() / "tmp" / "client";
  std::ofstream(source) << R"(#include <stdio.h>
#include "TravoClient.h"
int main(void) {
  char reply[64];
  int length = 0;
  int status = Travo_SendCommand("Global", "Echo from C", reply, sizeof reply, &length);
  Travo_Disconnect();
  printf("%d %d %s\n", status, length, reply);
  return status;
}
)";
  Travo_Disconnect();
  const std::string dir = "'" + folder.string() + "'";
  // In a sanitizer build the library needs its sanitizer's runtime first in
  // the program; a plain build compiles the program as a user does.
  const Outcome built = RunShell(std::string("'") + TRAVO_C_COMPILER + "' " + TRAVO_C_SANITIZER +
                                 " -std=c99 -Wall -Werror -I" + dir + " '" + source.string() + "' -o '" +
                                 program.string() + "' -L" + dir + " -lTravoClient -Wl,-rpath," + dir);
  ASSERT_EQ(built.exitCode, 0) << built.output;
  const Outcome ran =
      RunShell("env TRAVO_SERVER_PORT=" + std::to_string(m_Program->Port()) + " '" + program.string() + "'");
  EXPECT_EQ(ran.exitCode, 0) << ran.output;
  EXPECT_EQ(ran.output, "0 6 from C\n");
}

// Every application class answers under the target name the reference's
// table gives it: the prefix, then the digits of "DeviceIDString".
TEST(ScriptTargets, EveryApplicationAnswersUnderTheTargetTheReferenceLists) {
  const std::string reference = ReadText(Reference());
  const size_t table = reference.find("| application class | title | target |");
  ASSERT_NE(table, std::string::npos) << "no table of application targets in " << Reference();
  const std::regex row(R"re(^\| `(C\w+)` \| "([^"]+)" \| `([^`]+)1` \|)re");
  std::map<std::string, std::pair<std::string, std::string>> listed;  // class: title, prefix
  std::istringstream lines(reference.substr(table));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line) && line.starts_with("|")) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, row)) << line;
    listed[match[1]] = {match[2], match[3]};
  }
  ASSERT_GE(listed.size(), 14u);

  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1);
  for (const auto& [className, names] : listed) settings.Device(className, "1");
  const char* tmp = std::getenv("TMPDIR");
  RunningProgram program(TRAVO_PROGRAM, fs::path(tmp ? tmp : "/tmp") / "targets", settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  const Answer all = program.Send("Global", "Dir -a,*");
  ASSERT_EQ(all.status, 0);
  for (const auto& [className, names] : listed) {
    const std::string entry = "\r\n" + names.second + "1|" + names.first + "|";
    EXPECT_NE(all.reply.find(entry), std::string::npos) << className << ": " << entry << "\n" << all.reply;
    EXPECT_EQ(program.Send(names.second + "1", "Get Name").reply, names.first) << className;
  }
}

}  // namespace
