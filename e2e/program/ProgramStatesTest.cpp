// Generated sequences of what scripts and users do to the shipped program,
// driven over its command server: activations and deactivations of the
// applications and of the instruments they hold, settings with good, edge
// and bad values, every start road, stops, waits and reads of the records.
// A referee holds what docs/remote-reference.md promises and checks it after
// every step: a start answers what it did (0 and a run with the values set,
// mended where the run cannot use them; its code and nothing changed) within
// 2 s whatever notice follows, a stop or a deactivation answers within its
// bound while any box stands, "Busy" returns to 0 after every end, stop,
// deactivation or lost instrument without anyone clicking a box, the record
// every run leaves holds rows in the range it ran, a "Set" answered 0 reads
// back, and the program answers throughout.
//
// The program shows its windows on an X server of the test's own (Xvfb), as
// on a desktop: its message boxes wait there for a click that never comes,
// so a "Busy" that waits for a box is seen (offscreen, every box is answered
// at once). One program serves many sequences: each begins from a known
// state (every application and instrument deactivated, the settings a run
// reads set), else the program is started anew.
//
// RapidCheck shrinks a failing sequence to a shortest one and prints it
// with the seed. The budget: the sequences that fit in TRAVO_STATES_SECONDS
// (60 by default), or TRAVO_STATES_RUNS sequences when that is given, of up
// to TRAVO_STATES_STEPS + 1 steps, from seed TRAVO_STATES_SEED ("random" for
// a fresh one; by default derived from the commit the sources are at, so
// that each commit explores sequences of its own and a failure is replayed
// by its printed seed), shrinking for at most TRAVO_STATES_SHRINK_SECONDS
// once a failure was seen; TRAVO_STATES_APPS ("CompTest1,PERTest1") draws from those
// applications only, TRAVO_STATES_VERBOSE prints every step (and the time a
// start took to answer), TRAVO_STATES_DEBUG the program's output after each
// fixed case. RC_PARAMS, when
// set, gives RapidCheck's own parameters instead. The sequences it shrank
// faults to are kept below as fixed cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "OwnXServer.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"
#include "StokesVector.h"

#ifndef TRAVO_SLOWDOWN
#define TRAVO_SLOWDOWN 1
#endif

namespace {

using travo::e2e::Answer;
using travo::e2e::Eventually;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Generous for a loaded machine: a command's answer, "Busy" 0 after a stop
// or a lost instrument, a short run's end, the first trace of a scan.
constexpr Millis kAnswerBound = 20s * TRAVO_SLOWDOWN;
constexpr Millis kStopBound = 20s * TRAVO_SLOWDOWN;
constexpr Millis kRunBound = 60s * TRAVO_SLOWDOWN;
constexpr Millis kTraceBound = 40s * TRAVO_SLOWDOWN;
// How long the polarimeter calibration acquires before it evaluates.
constexpr Millis kCalibrationTime = 10s;
// A start answers at once, whatever notice or question follows it: a script
// with a time-out of a few seconds never meets its answer late.
constexpr Millis kStartBound = 2s * TRAVO_SLOWDOWN;
// "StopMeasurement" and "DeActivate" answer within this while any box stands
// (a run's evaluation at its end is the longest step they wait for).
constexpr Millis kStopAnswerBound = 10s * TRAVO_SLOWDOWN;

// ---------------------------------------------------------------------------
// The bench: the instruments and applications of a lab that has them all.

enum Instrument { kPolarimeter, kController, kLaser, kMeter, kAnalyzer, kInstrumentCount };
constexpr const char* kInstrumentTargets[kInstrumentCount] = {"Polarimeter1", "PolCon1", "TLS1", "SCALAR1",
                                                              "PERAnalyzer1"};

// How an application runs: the PMD family and PER contrast hold "Busy" 1
// from a start to the evaluated result; the Poincaré (PER/PMF, polarimeter
// calibration) and Jarn acquisitions go on without end with "Busy" 0. The
// Jarn SOP sweep (TxSweep) is of the PMD family, but its result is the
// sweep's SOP record, over the range as it is set, and it has no
// "LastEvalError".
enum class Kind { Swept, Stepped, Contrast, PER, Jarn, PolCal, TxSweep };

// The code a start answers when the instrument was deactivated under its
// application.
constexpr int kLostCodes[kInstrumentCount] = {74, 75, 76, 106, 74};

struct Setting {
  const char* name;
  std::vector<const char*> values;  // good, edge and bad
  bool computed;                    // the application's code computes it: 52 while inactive
};

struct App {
  const char* target;
  const char* className;
  Kind kind;
  std::vector<Instrument> holds;
  std::vector<const char*> starts;
  const char* stop;
  int plot;        // MeasurementGet's plot of the result
  int recordType;  // its record type
  bool hasEvalError;
  std::vector<Setting> settings;
};

const std::vector<App>& Apps() {
  static const std::vector<App> apps = {
      {"CompTest1",
       "CAlgorithmPDL",
       Kind::Swept,
       {kPolarimeter, kController, kLaser},
       {"SingleMeasurement", "RepeatMeasurement", "PreviewMeasurement", "TakeReference", "SerialMeasurement"},
       "StopMeasurement",
       1,
       CMeasurementPMD::kTypeFull,
       true,
       // Ranges a run mends: a stop at or below the start, a step below
       // what the laser can set (a sweep checks it, though it does not use it).
       {{"WavelengthStart", {"1530", "1534", "1545abc"}, false},
        {"WavelengthStop", {"1536", "1540", "1546 nm", "1530", "1520"}, false},
        {"WavelengthStep", {"1", "0.0001", "50"}, false},
        {"SweepRate", {"20", "0", "-1", "19.99"}, true},
        {"TLSPower", {"1", "5000", "0"}, true},
        {"SamplingPeriod", {"10", "2", "-5"}, false}}},
      {"CompTestStepped1",
       "CAlgorithmPMDStepped",
       Kind::Stepped,
       {kPolarimeter, kController, kLaser},
       {"SingleMeasurement", "RepeatMeasurement", "PreviewMeasurement", "TakeReference", "StepPredict 1535"},
       "StopMeasurement",
       7,
       CMeasurementPMD::kTypeFull,
       true,
       // The grid's edge cases: 10, 5 (too few rows) and 8 steps (the
       // fewest with a result), a stop at or below the start plus four
       // steps (moved up), a step wider than the range, one below what the
       // laser can set; 1550 to 1551 by 5.
       {{"WavelengthStart", {"1530", "1532", "x", "1550"}, false},
        {"WavelengthStop", {"1540", "1542", "1536", "1530", "1551"}, false},
        {"WavelengthStep", {"1", "2", "abc", "1.25", "5", "20", "0.0001"}, false},
        {"TLSPower", {"1", "5000", "-1"}, true},
        {"SamplingPeriod", {"10", "2", "-1"}, false}}},
      {"PER Contrast1",
       "CAlgorithmPERContrast",
       Kind::Contrast,
       {kController, kMeter, kLaser},
       // Its "TakeReference" first asks the user to connect the patch cord
       // and waits for OK: on a display no script can send it unattended.
       {"SingleMeasurement", "RepeatMeasurement"},
       "StopMeasurement",
       0,
       CMeasurementPMD::kTypeFull,
       true,
       // A stop at or below the start plus 1 nm (moved up), a step wider
       // than the range, one below what the laser can set.
       {{"WavelengthStart", {"1550", "1552", "y"}, false},
        {"WavelengthStop", {"1551", "1553", "1550", "1549"}, false},
        {"WavelengthStep", {"1", "5", "0.0001"}, false},
        {"TLSPower", {"1", "5000", "0"}, false}}},
      {"PERTest1",
       "CAlgorithmPoincarePER",
       Kind::PER,
       {kAnalyzer, kLaser},
       {"WavelengthScan", "Manual", "Live", "StartMeasurement"},
       "StopMeasurement",
       0,
       1,
       false,
       {{"Wavelength", {"1538", "1546", "1552", "0"}, false},
        {"SweepRange", {"4", "2", "0", "-1"}, false},
        {"TLSPower", {"1", "5000", "0"}, false}}},
      {"JarnPMD1",
       "CAlgorithmPMDJarn",
       Kind::Jarn,
       {kPolarimeter},
       {"StartAcquisition", "StartAcquisition 1530,1540,40", "StartAcquisition 1570,1523,40", "StartAcquisition 1530"},
       "StopAcquisition",
       0,
       CMeasurementPMD::kTypeFull,
       false,
       {}},
      // The polarimeter calibration: an acquisition that evaluates what it
      // found after some seconds (its notice and its question for a
      // comment), while the others go on.
      {"PolCal1",
       "CAlgorithmPoincareBase",
       Kind::PolCal,
       {kPolarimeter},
       {"StartMeasurement"},
       "StopMeasurement",
       0,
       1,
       false,
       {{"Wavelength", {"1550", "1530", "0"}, false}, {"TLSPower", {"1", "0"}, false}}},
      // The transmitter calibration's SOP sweep: its sweep, a receiver test
      // (whose samples leave the sweep record shown) and the family's other
      // roads. It mends no range: a stop at or below the start is run as set.
      {"JarnSweep1",
       "CAlgorithmJarnSOPSweep",
       Kind::TxSweep,
       {kPolarimeter, kController, kLaser},
       {"SingleMeasurement", "RepeatMeasurement", "RxTestStart", "PreviewMeasurement", "SerialMeasurement",
        "TakeReference"},
       "StopMeasurement",
       0,
       1,
       false,
       {{"WavelengthStart", {"1530", "1534", "x"}, false},
        {"WavelengthStop", {"1536", "1540", "1530", "1520"}, false},
        {"SweepRate", {"20", "0", "-1", "19.99"}, true},
        {"TLSPower", {"1", "5000", "0"}, true}}},
  };
  return apps;
}

int AppIndex(const std::string& target) {
  for (size_t i = 0; i < Apps().size(); ++i)
    if (target == Apps()[i].target) return static_cast<int>(i);
  return -1;
}
int InstrumentIndex(const std::string& target) {
  for (int i = 0; i < kInstrumentCount; ++i)
    if (target == kInstrumentTargets[i]) return i;
  return -1;
}

void BenchSettings(SettingsFile& settings, const std::string& program) {
  const std::filesystem::path meter = std::filesystem::path(program).parent_path() / "Devices" / "ScpiPowerMeter.xml";
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDevicePolarimeter", "1");
  settings.Device("CDevicePolControllerDSP", "1");
  settings.Device("CDeviceTLS", "1").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CDeviceScalarMeter", "1").Text(settings.LastDevice(), "CommandFileName", meter.string());
  settings.Device("CDevicePERAnalyzer", "1");
  for (const App& app : Apps()) {
    settings.Device(app.className, "1");
    // Each takes the instrument named, so no activation asks which.
    if (app.kind == Kind::PER) settings.Text(settings.LastDevice(), "DeviceIDPolarimeter", "PERAnalyzer1");
    if (app.kind == Kind::PolCal) settings.Text(settings.LastDevice(), "DeviceIDPolarimeter", "Polarimeter1");
  }
}

// ---------------------------------------------------------------------------
// An X server of the test's own, without resets between clients.
class OwnDisplay : public travo::test::OwnXServer {
 public:
  OwnDisplay() : OwnXServer({"-noreset", "-screen", "0", "1280x1024x24"}) {}
};

// ---------------------------------------------------------------------------
// Values as the reference reads them.

std::optional<double> Number(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  while (*end == ' ') ++end;
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Whether "Set <name>,<value>" is taken by the reference's limits (the
// answer 17 otherwise), for an application of `kind`.
bool Takes(Kind kind, const std::string& name, const std::string& value) {
  const std::optional<double> number = Number(value);
  if (!number) return false;
  if (name == "TLSPower") return *number > 0;
  if (name == "SamplingPeriod" || name == "SweepRange") return *number >= 0;
  if (name == "Wavelength") return *number > 0 && *number <= 10000;
  if (name == "SweepRate") {
    if (kind == Kind::Stepped) return false;
    // With a laser bound a positive rate is one of its sweep rates; the
    // values offered are the emulated laser's 20 and one beside it.
    return *number <= 0 || *number == 20;
  }
  return true;
}

std::string Value(const std::map<std::string, std::string>& values, const std::string& name) {
  const auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

// A read back equal to what was set, to the decimals the reply carries.
bool ReadsBack(const std::string& set, const std::string& read) {
  const std::optional<double> a = Number(set), b = Number(read);
  if (!a || !b) return set == read;
  return std::fabs(*a - *b) <= 1e-3 * std::max(1.0, std::fabs(*a));
}

// ---------------------------------------------------------------------------
// The program and the referee: what each application is known to be doing,
// checked against what the program answers.

class Bench;

// One step of a sequence, as a script line: "Target|Command", "wait <ms>"
// or "await <Target>" (wait for the target's run to give what it promised).
struct Step {
  enum class What { Send, Wait, Await };
  What what = What::Send;
  std::string target;
  std::string command;
  int ms = 0;

  std::string Text() const {
    switch (what) {
      case What::Wait:
        return "wait " + std::to_string(ms);
      case What::Await:
        return "await " + target;
      default:
        return target + "|" + command;
    }
  }
  static Step Parse(const std::string& line) {
    Step step;
    if (line.rfind("wait ", 0) == 0) {
      step.what = What::Wait;
      step.ms = std::atoi(line.c_str() + 5);
    } else if (line.rfind("await ", 0) == 0) {
      step.what = What::Await;
      step.target = line.substr(6);
    } else {
      const size_t bar = line.find('|');
      step.target = line.substr(0, bar);
      step.command = bar == std::string::npos ? std::string() : line.substr(bar + 1);
    }
    return step;
  }
};

// Thrown by a failed check; RapidCheck's own failure in a property.
struct Broken {
  std::string what;
};

class Bench {
 public:
  explicit Bench(std::string display) : m_display(std::move(display)), m_states(Apps().size()) {}

  // Brings the program to the known state every sequence begins from: a
  // program that answers, every application and instrument inactive, not
  // busy, and the settings a run reads set. Started anew when it cannot be
  // brought there (a crash, a hang, a run that does not stop).
  bool Begin(bool fresh = false) {
    if (fresh) m_spoiled = true;
    m_log.clear();
    if (m_verbose) std::cout << "sequence" << std::endl;
    if (!m_program || m_spoiled || !Answers() || !Reset()) {
      if (!Restart() || !Reset()) {
        m_broken = "the program could not be started and brought to the state a sequence begins from";
        return false;
      }
    }
    m_spoiled = false;
    m_checking = true;
    return true;
  }

  void Execute(const Step& step) {
    m_log.push_back(step.Text());
    if (m_verbose) std::cout << "  " << step.Text() << std::endl;
    switch (step.what) {
      case Step::What::Wait:
        std::this_thread::sleep_for(Millis(step.ms));
        break;
      case Step::What::Await:
        if (const int a = AppIndex(step.target); a >= 0) Await(a);
        break;
      case Step::What::Send:
        if (const int a = AppIndex(step.target); a >= 0)
          AppCommand(a, step.command);
        else if (const int i = InstrumentIndex(step.target); i >= 0)
          InstrumentCommand(i, step.command);
        break;
    }
    Observe();
    // The program answers throughout.
    const Answer echo = Send("Global", "Echo still here");
    Check(echo.status == 0 && echo.reply == "still here", "\"Echo\" answered " + std::to_string(echo.status) + " \"" +
                                                              echo.reply + "\" (bound " +
                                                              std::to_string(kAnswerBound.count()) + " ms)");
  }

  // The end of a sequence: what its runs still owe. A run with an end
  // gives its result; a run without one stops when told.
  void Finish() {
    m_log.push_back("(end of the sequence)");
    for (size_t a = 0; a < Apps().size(); ++a) {
      const App& app = Apps()[a];
      State& state = m_states[a];
      if (!state.run) continue;
      if (!state.run->endless || app.kind == Kind::PER || app.kind == Kind::Jarn) Await(static_cast<int>(a));
      if (!state.run) continue;
      const Answer answer = Send(app.target, app.stop, kStopAnswerBound);
      Check(answer.status == 0,
            std::string(app.target) + "|" + app.stop + " answered " + std::to_string(answer.status));
      if (HoldsBusy(app.kind)) {
        AwaitNotBusy(static_cast<int>(a), kStopBound, std::string("\"") + app.stop + "\"");
        RunStopped(static_cast<int>(a));
      }
      state.run.reset();
    }
    m_checking = false;
  }

  // How many starts were timed and the slowest of their answers.
  std::string StartTimes() const {
    return std::to_string(m_startsTimed) + " starts answered, the slowest in " +
           std::to_string(m_slowestStart.count()) + " ms (" + m_slowestStartCommand + ")";
  }

  // The program's output and the steps so far, for a failure's message.
  std::string Story() const {
    std::string text = "steps:\n";
    for (const std::string& line : m_log) text += "  " + line + "\n";
    return text;
  }
  std::string Output() const { return m_program ? m_program->Output() : std::string(); }
  // What the latest failed check said.
  const std::string& LastBroken() const { return m_broken; }

 private:
  struct Run {
    std::string road;
    std::map<std::string, std::string> values;  // the settings the run started with
    bool endless = false;                       // runs until stopped
    bool ranged = false;                        // its rows lie in its range
    std::optional<Answer> recordBefore;         // the record shown when it started
    bool whole = true;                          // started with every instrument it holds
    // The range it runs, as read back after its start (mended where the run
    // could not use the one set).
    std::optional<double> start, stop, step;
  };
  struct State {
    bool active = false;
    std::set<int> holds;       // instruments taken at its activation
    std::set<int> lost;        // of them, deactivated under it since
    bool unsure = false;       // a lost one activated again by itself
    bool ending = false;       // an acquisition that lost its instrument ends at its next step
    bool laserUnsure = false;  // whether it took the laser it holds is not known
    std::map<std::string, std::string> values;
    std::optional<Run> run;
    std::optional<Answer> record;  // the result's bytes while no run goes
    // PER/PMF: the values of each start since its acquisition last ended.
    std::vector<std::map<std::string, std::string>> acquired;
  };

  // One command from a client that waits `bound` for its answer and then
  // gives up (109), as a script with that time-out does. Within a sequence
  // an answer that did not come within its bound is a fault.
  Answer Send(const std::string& target, const std::string& command, Millis bound = kAnswerBound) const {
    const auto begin = std::chrono::steady_clock::now();
    const Answer answer = m_program->Send(target, command, static_cast<int>(bound.count()));
    if (m_checking && answer.status == 109) {
      const auto took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - begin).count();
      Check(false, "\"" + target + "|" + command + "\" answered nothing within " + std::to_string(bound.count()) +
                       " ms (gave up after " + std::to_string(took) + " ms; a script with that time-out reads 109)");
    }
    return answer;
  }
  Answer Timed(const std::string& target, const std::string& command, Millis bound) {
    const auto begin = std::chrono::steady_clock::now();
    const Answer answer = Send(target, command, bound);
    const Millis took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - begin);
    if (m_verbose) std::cout << "    answered " << answer.status << " in " << took.count() << " ms" << std::endl;
    ++m_startsTimed;
    if (took > m_slowestStart) {
      m_slowestStart = took;
      m_slowestStartCommand = target + "|" + command;
    }
    return answer;
  }
  std::string Get(const std::string& target, const std::string& name) const {
    const Answer answer = Send(target, "Get " + name);
    return answer.status == 0 ? answer.reply : "(" + std::to_string(answer.status) + ")";
  }
  bool Answers() const {
    const Answer echo = Send("Global", "Echo ready", 5s);
    return echo.status == 0 && echo.reply == "ready";
  }

  void Check(bool holds, const std::string& what) const {
    if (holds) return;
    m_spoiled = true;
    // The status message is read without the check: a program that no
    // longer answers must not fail this message's own read.
    m_checking = false;
    const Answer status = m_program->Send("Global", "Get StatusMessage", 5000);
    m_broken = "after \"" + (m_log.empty() ? std::string() : m_log.back()) + "\": " + what +
               "\nstatus message: " + (status.status == 0 ? status.reply : "(" + std::to_string(status.status) + ")") +
               "\n" + Story();
    throw Broken{m_broken};
  }

  bool Restart() {
    if (m_program) {
      // A program left behind by a fault may not end as it should; that is
      // told, the fault itself was reported already.
      const int status = m_program->Stop();
      if (status != 0) std::cout << "the program ended with status " << status << " when started anew" << std::endl;
      m_program.reset();
    }
    SettingsFile settings;
    BenchSettings(settings, TRAVO_PROGRAM);
    RunningProgram::Reach reach;
    // TRAVO_STATES_OFFSCREEN=1: offscreen, where every box is answered at
    // once, to tell what a display adds from the rest.
    if (!std::getenv("TRAVO_STATES_OFFSCREEN")) reach.display = m_display;
    m_program = std::make_unique<RunningProgram>(
        TRAVO_PROGRAM, travo::e2e::FreshFolder("program-states-" + std::to_string(++m_starts)), settings,
        std::vector<std::string>{}, reach);
    return m_program->Started();
  }

  bool Reset() {
    m_checking = false;
    for (const App& app : Apps())
      if (Send(app.target, "DeActivate", 15s).status != 0) return false;
    for (const char* instrument : kInstrumentTargets)
      if (Send(instrument, "DeActivate", 15s).status != 0) return false;
    for (const App& app : Apps())
      if (!Eventually([&] { return Get(app.target, "Busy") == "0"; }, 15s) || Get(app.target, "Active") != "0")
        return false;
    for (State& state : m_states) state = State{};
    // The settings a run reads, to values that run quickly. The computed
    // ones are reached only while the application is active.
    const std::map<std::string, std::vector<std::pair<const char*, const char*>>> values = {
        {"CompTest1", {{"WavelengthStart", "1530"}, {"WavelengthStop", "1536"}, {"SamplingPeriod", "10"}}},
        {"CompTestStepped1",
         {{"WavelengthStart", "1530"}, {"WavelengthStop", "1540"}, {"WavelengthStep", "1"}, {"SamplingPeriod", "10"}}},
        {"PER Contrast1",
         {{"WavelengthStart", "1550"}, {"WavelengthStop", "1551"}, {"WavelengthStep", "1"}, {"TLSPower", "1"}}},
        {"PERTest1", {{"Wavelength", "1546"}, {"SweepRange", "4"}, {"TLSPower", "1"}}},
        {"PolCal1", {{"Wavelength", "1550"}, {"TLSPower", "1"}}},
        {"JarnSweep1", {{"WavelengthStart", "1530"}, {"WavelengthStop", "1536"}}},
    };
    const std::map<std::string, std::vector<std::pair<const char*, const char*>>> computed = {
        {"CompTest1", {{"SweepRate", "20"}, {"TLSPower", "1"}}},
        {"CompTestStepped1", {{"TLSPower", "1"}}},
        {"JarnSweep1", {{"SweepRate", "20"}, {"TLSPower", "1"}}},
    };
    for (size_t a = 0; a < Apps().size(); ++a) {
      const App& app = Apps()[a];
      if (auto it = values.find(app.target); it != values.end())
        for (const auto& [name, value] : it->second)
          if (Send(app.target, std::string("Set ") + name + "," + value).status == 0) m_states[a].values[name] = value;
      if (auto it = computed.find(app.target); it != computed.end()) {
        // A reference an earlier sequence took would be applied to this
        // one's runs: it goes too.
        if (Send(app.target, "Activate").status != 0) return false;
        if (app.kind != Kind::TxSweep && Send(app.target, "ClearReference").status != 0) return false;
        for (const auto& [name, value] : it->second)
          if (Send(app.target, std::string("Set ") + name + "," + value).status == 0) m_states[a].values[name] = value;
        if (Send(app.target, "DeActivate").status != 0) return false;
      }
      if (HoldsBusy(Apps()[a].kind))
        m_states[a].record = Send(app.target, "MeasurementGet " + std::to_string(app.plot));
    }
    for (const char* instrument : kInstrumentTargets)
      if (Send(instrument, "DeActivate", 15s).status != 0) return false;
    return true;
  }

  static bool HoldsBusy(Kind kind) { return kind != Kind::PER && kind != Kind::Jarn && kind != Kind::PolCal; }
  static bool HasRange(Kind kind) { return kind == Kind::Swept || kind == Kind::Stepped || kind == Kind::Contrast; }

  // The instruments an activation of application `a` takes now: its own,
  // or, for Jarn PMD, the first polarimeter no other application holds.
  // `laserMaybe`: the laser is held by an application that may work
  // without it (PER contrast, whose activation keeps working without a
  // laser once it found none), so whether this one gets it is unsure.
  std::optional<std::set<int>> WouldTake(int a, bool& laserMaybe) const {
    const App& app = Apps()[a];
    laserMaybe = false;
    auto heldByOther = [&](int instrument) {
      for (size_t o = 0; o < Apps().size(); ++o) {
        const State& other = m_states[o];
        if (static_cast<int>(o) == a || !other.active || !other.holds.count(instrument)) continue;
        if (instrument == kLaser && other.laserUnsure) {
          laserMaybe = true;
          continue;
        }
        return true;
      }
      return false;
    };
    if (app.kind == Kind::Jarn) {
      for (int polarimeter : {kPolarimeter, kAnalyzer})
        if (!heldByOther(polarimeter)) return std::set<int>{polarimeter};
      return std::nullopt;
    }
    std::set<int> take;
    for (Instrument instrument : app.holds) {
      if (heldByOther(instrument)) {
        // PER/PMF and PER contrast do without a laser another holds.
        if (instrument == kLaser && (app.kind == Kind::PER || app.kind == Kind::Contrast)) continue;
        return std::nullopt;
      }
      take.insert(instrument);
    }
    return take;
  }

  void InstrumentCommand(int i, const std::string& command) {
    const Answer answer = Send(kInstrumentTargets[i], command);
    Check(answer.status == 0, command + " answered " + std::to_string(answer.status));
    for (size_t a = 0; a < Apps().size(); ++a) {
      State& state = m_states[a];
      if (!state.active || !state.holds.count(i)) continue;
      if (command == "DeActivate") {
        state.lost.insert(i);
        // An instrument that left will never answer: a run that holds it
        // ends (as a stop does), whatever it waited for.
        if (state.run && HoldsBusy(Apps()[a].kind)) {
          AwaitNotBusy(
              static_cast<int>(a), kStopBound,
              std::string("the run ") + state.run->road + " after its " + kInstrumentTargets[i] + " was deactivated");
          RunStopped(static_cast<int>(a));
        }
        // An acquisition without end ends as well, at its next step; it
        // has no "Busy" to tell when, so a start meanwhile may still find
        // it going (17).
        if (!HoldsBusy(Apps()[a].kind)) {
          if (state.run) state.ending = true;
          state.run.reset();
          state.acquired.clear();
        }
      } else if (state.lost.count(i)) {
        state.unsure = true;
      }
    }
  }

  void AwaitNotBusy(int a, Millis bound, const std::string& what) {
    const App& app = Apps()[a];
    const bool ended = Eventually([&] { return Get(app.target, "Busy") == "0"; }, bound);
    Check(ended, app.target + std::string(": \"Busy\" still 1 ") + std::to_string(bound.count() / 1000) + " s after " +
                     what + " (no box is clicked)");
  }

  // What a start of application `a` answers with instruments deactivated
  // under it: the code of one of them (which one first is the
  // application's order), 0 too when one came back by itself.
  std::set<int> LostCodes(int a, const std::string& verb) const {
    const App& app = Apps()[a];
    const State& state = m_states[a];
    std::set<int> codes;
    for (int i : state.lost) {
      // PER/PMF without its PER analyzer: 74, or 111 as its activation says.
      if (app.kind == Kind::PER && i == kAnalyzer) codes.insert(111);
      // Its fixed-wavelength modes do not need the laser.
      if (app.kind == Kind::PER && i == kLaser && verb != "WavelengthScan") codes.insert(0);
      codes.insert(kLostCodes[i]);
    }
    if (state.unsure) codes.insert(0);
    if (state.ending) codes.insert(17);
    return codes;
  }

  std::set<int> Expected(int a, const std::string& verb, const std::string& command, bool busyBefore) const {
    const App& app = Apps()[a];
    const State& state = m_states[a];
    if (!state.active) return {52};
    if (HoldsBusy(app.kind) && busyBefore) return {85, 0};
    if (app.kind == Kind::Jarn) {
      // While it acquires, every start answers 17 first; without its
      // polarimeter 74 before its arguments are read.
      if (state.run) return state.lost.empty() ? std::set<int>{17} : std::set<int>{17, 74};
      std::set<int> codes = state.lost.empty() ? std::set<int>{0} : LostCodes(a, verb);
      // With its polarimeter back, a start is read as any other.
      if (!codes.count(0)) return codes;
      codes.erase(0);
      if (command == "StartAcquisition 1530")
        codes.insert(57);
      else if (command == "StartAcquisition 1570,1523,40")
        codes.insert(17);
      else
        codes.insert(0);
      return codes;
    }
    if (app.kind == Kind::PolCal) {
      // It binds no laser: its power never refuses a start.
      if (state.run) return state.lost.empty() ? std::set<int>{17} : std::set<int>{17, 74};
      if (!state.lost.empty()) return LostCodes(a, verb);
      return {0};
    }
    if (!state.lost.empty()) return LostCodes(a, verb);
    // A power the laser cannot give at a fixed wavelength: 17.
    const auto power = state.values.find("TLSPower");
    const auto rate = state.values.find("SweepRate");
    const bool powerKnown = power != state.values.end();
    const bool highPower = powerKnown && Number(power->second).value_or(0) > 10;
    const bool laser = state.holds.count(kLaser) > 0 && !state.laserUnsure;
    const bool noLaser = state.holds.count(kLaser) == 0;
    bool fixed = true;
    if (app.kind == Kind::Swept || app.kind == Kind::TxSweep) {
      if (rate == state.values.end()) return {0, 17};
      const double r = Number(rate->second).value_or(0);
      fixed = r == 0;
      // A timed run does not check the laser's power; the receiver test
      // leaves it to the run's start, which holds it itself.
      if (r < 0) return verb == "RxTestStart" ? std::set<int>{0, 17} : std::set<int>{0};
    }
    if (app.kind == Kind::PER) {
      // 17 while an acquisition goes (it goes on); the acquisition an
      // activation starts in "Manual" is not the referee's to know.
      if (verb == "StartMeasurement")
        return state.run ? std::set<int>{17} : laser ? std::set<int>{0, 17} : std::set<int>{0, 17, 76};
      // A scan without a laser (another application holds it): 76.
      if (verb == "WavelengthScan" && noLaser) return {76};
      if (verb == "WavelengthScan" && !laser) return {0, 17, 76};
      if (!powerKnown) return {0, 17};
      // The modes' starts refuse a power outside the laser's range; a
      // fixed-wavelength mode may take it for the laser it does not sweep.
      if (highPower) return verb == "WavelengthScan" ? std::set<int>{17} : std::set<int>{0, 17};
      return {0};
    }
    if (!powerKnown) return {0, 17};
    if (app.kind == Kind::Contrast && !laser) return highPower ? std::set<int>{0, 17} : std::set<int>{0};
    return highPower && fixed ? std::set<int>{17} : std::set<int>{0};
  }

  void AppCommand(int a, const std::string& command) {
    const App& app = Apps()[a];
    State& state = m_states[a];
    const std::string verb = command.substr(0, command.find(' '));
    bool isStart = false;
    for (const char* start : app.starts)
      if (command == start) isStart = true;

    if (verb == "Activate") {
      const bool wasActive = state.active;
      bool laserMaybe = false;
      const std::optional<std::set<int>> take = WouldTake(a, laserMaybe);
      const Answer answer = Send(app.target, command);
      if (wasActive) {
        Check(answer.status == 0, "\"Activate\" of an active application answered " + std::to_string(answer.status));
        return;
      }
      if (take && laserMaybe && answer.status == 76 &&
          (app.kind == Kind::Swept || app.kind == Kind::Stepped || app.kind == Kind::TxSweep)) {
        Check(Get(app.target, "Active") == "0", "a refused \"Activate\" left the application active");
        return;
      }
      if (take) {
        state.laserUnsure = laserMaybe || app.kind == Kind::Contrast;
        // The record an activation shows is its own; from then on it
        // changes only by a run.
        state.record.reset();
        Check(answer.status == 0, "\"Activate\" with its instruments free answered " + std::to_string(answer.status));
        state.active = true;
        state.holds = *take;
        state.lost.clear();
        state.unsure = state.ending = false;
        // PER/PMF starts acquiring in "Manual" at its activation.
        state.acquired = {state.values};
        if (HoldsBusy(app.kind)) Check(Get(app.target, "Busy") == "0", "\"Busy\" 1 after \"Activate\"");
      } else {
        // 67: Jarn PMD could lock neither polarimeter.
        Check(answer.status == 74 || answer.status == 75 || answer.status == 76 || answer.status == 106 ||
                  answer.status == 111 || answer.status == 67,
              "\"Activate\" while another application holds an instrument it needs answered " +
                  std::to_string(answer.status));
        Check(Get(app.target, "Active") == "0", "a refused \"Activate\" left the application active");
      }
      return;
    }
    if (verb == "DeActivate") {
      const Answer answer = Send(app.target, command, kStopAnswerBound);
      Check(answer.status == 0, "\"DeActivate\" answered " + std::to_string(answer.status));
      if (HoldsBusy(app.kind))
        AwaitNotBusy(a, kStopBound, state.run ? "\"DeActivate\" of its run " + state.run->road : "\"DeActivate\"");
      Check(Get(app.target, "Active") == "0", "\"Active\" not 0 after \"DeActivate\"");
      state.active = false;
      state.holds.clear();
      state.lost.clear();
      state.unsure = state.ending = state.laserUnsure = false;
      state.run.reset();
      state.acquired.clear();
      state.record.reset();
      return;
    }
    if (verb == "Set") {
      SetCommand(a, command);
      return;
    }
    if (command == app.stop) {
      const Answer answer = Send(app.target, command, kStopAnswerBound);
      Check(answer.status == (state.active ? 0 : 52), command + " answered " + std::to_string(answer.status));
      if (HoldsBusy(app.kind)) {
        AwaitNotBusy(a, kStopBound, state.run ? "\"" + command + "\" of its run " + state.run->road : command);
        RunStopped(a);
      }
      state.run.reset();
      if (answer.status == 0) state.acquired.clear();
      return;
    }
    if (isStart) {
      StartCommand(a, command, verb);
      return;
    }
    if (verb == "MeasurementGet") {
      const Answer answer = Send(app.target, command);
      if (state.run || !HoldsBusy(app.kind) || Get(app.target, "Busy") != "0") return;
      if (!state.record)
        state.record = answer;  // the first read of this activation's record
      else
        Check(answer.status == state.record->status && answer.reply == state.record->reply,
              "the record changed while no run went");
      return;
    }
    Send(app.target, command);
  }

  void SetCommand(int a, const std::string& command) {
    const App& app = Apps()[a];
    State& state = m_states[a];
    const std::string rest = command.substr(4);
    const std::string name = rest.substr(0, rest.find(','));
    const std::string value = rest.find(',') == std::string::npos ? std::string() : rest.substr(rest.find(',') + 1);
    bool computed = false;
    for (const Setting& setting : app.settings)
      if (name == setting.name) computed = setting.computed;
    const bool busy = HoldsBusy(app.kind) && Get(app.target, "Busy") == "1";
    const Answer before = Send(app.target, "Get " + name);
    const Answer answer = Send(app.target, command);
    std::set<int> expected;
    if (computed && !state.active)
      expected = Takes(app.kind, name, value) ? std::set<int>{52} : std::set<int>{52, 17};
    else if (busy)
      expected = Takes(app.kind, name, value) ? std::set<int>{85} : std::set<int>{85, 17};
    else
      expected = {Takes(app.kind, name, value) ? 0 : 17};
    if (busy && !state.run) expected.insert(0);  // a run the referee did not start ended meanwhile
    Check(expected.count(answer.status) > 0, command + " answered " + std::to_string(answer.status));
    const Answer after = Send(app.target, "Get " + name);
    if (answer.status == 0) {
      Check(after.status == 0 && ReadsBack(value, after.reply),
            command + " answered 0 and reads back \"" + after.reply + "\" (" + std::to_string(after.status) + ")");
      state.values[name] = value;
    } else if (computed && !state.active) {
      // Nothing of it is there to read: "Get" answers 52 as "Set" did.
      Check(before.status == 52 && after.status == 52, "\"Get " + name + "\" of an inactive application answered " +
                                                           std::to_string(after.status) + " (the reference: 52)");
    } else {
      Check(before.status == 0 && after.status == 0 && after.reply == before.reply,
            command + " answered " + std::to_string(answer.status) + " and changed the value from \"" + before.reply +
                "\" (" + std::to_string(before.status) + ") to \"" + after.reply + "\" (" +
                std::to_string(after.status) + ")");
    }
  }

  Answer ReadResult(int a) const {
    const App& app = Apps()[a];
    return Send(app.target, "MeasurementGet " + std::to_string(app.plot));
  }

  // The steps n of a stepped run's grid, as its start put "WavelengthStop"
  // half a step beyond the grid's last point, start + n x step.
  static std::optional<int> GridSteps(const Run& run) {
    if (!run.start || !run.stop || !run.step || *run.step <= 0) return std::nullopt;
    return static_cast<int>(std::lround((*run.stop - *run.step / 2 - *run.start) / *run.step));
  }

  // After a start answered 0: the range the run goes over, read back
  // (mended where the run could not use the one set), and whether the
  // run is one a sequence does not wait out.
  void ReadRange(int a, Run& run) {
    const App& app = Apps()[a];
    State& state = m_states[a];
    for (const char* name : {"WavelengthStart", "WavelengthStop", "WavelengthStep"}) {
      const Answer read = Send(app.target, std::string("Get ") + name);
      if (read.status != 0) continue;
      state.values[name] = read.reply;
      run.values[name] = read.reply;
    }
    run.start = Number(Value(run.values, "WavelengthStart"));
    run.stop = Number(Value(run.values, "WavelengthStop"));
    run.step = Number(Value(run.values, "WavelengthStep"));
    // The stepped reference measures the laser's whole range; a prediction
    // measures at the wavelengths given; a timed run samples at one.
    run.ranged = true;
    if (app.kind == Kind::Stepped)
      run.ranged =
          run.road == "SingleMeasurement" || run.road == "RepeatMeasurement" || run.road == "PreviewMeasurement";
    if (app.kind == Kind::Swept && Number(Value(run.values, "SweepRate")).value_or(1) <= 0) run.ranged = false;
    if (!run.ranged) return;
    const std::string range = Value(run.values, "WavelengthStart") + " to " + Value(run.values, "WavelengthStop") +
                              " by " + Value(run.values, "WavelengthStep");
    Check(run.start && run.stop && run.step, run.road + " answered 0 and the range reads " + range);
    Check(*run.step >= 0.001 - 1e-9, run.road + " answered 0 and runs " + range + ": a step below 0.001 nm is mended");
    // A sweep mends its range as it starts sweeping, after the start's
    // answer (the first run of an activation sweeps a preview first): it
    // is read again at the run's end.
    if (app.kind == Kind::Contrast) {
      Check(*run.stop >= *run.start + 1 - 1e-6,
            run.road + " answered 0 and runs " + range + ": a stop below the start plus 1 nm is moved up");
      // About 10 s a point: more than 3 are not waited out.
      if (std::floor((*run.stop - *run.start) / *run.step + 1e-6) + 1 > 3) run.endless = true;
    }
    if (app.kind == Kind::Stepped) {
      const std::optional<int> n = GridSteps(run);
      // Held against the grid's own start, a step below the start.
      Check(n && *n >= 3, run.road + " answered 0 and runs " + range +
                              ": a stop below the step before the start plus four steps is moved up");
      if (*n > 12) run.endless = true;
    }
  }

  void StartCommand(int a, const std::string& command, const std::string& verb) {
    const App& app = Apps()[a];
    State& state = m_states[a];
    const bool busyBefore = HoldsBusy(app.kind) && Get(app.target, "Busy") == "1";
    const std::optional<Answer> recordBefore =
        HoldsBusy(app.kind) && !busyBefore ? std::optional<Answer>(ReadResult(a)) : std::nullopt;
    const std::set<int> expected = Expected(a, verb, command, busyBefore);
    const Answer answer = Timed(app.target, command, kStartBound);
    std::string codes;
    for (int code : expected) codes += (codes.empty() ? "" : " or ") + std::to_string(code);
    Check(expected.count(answer.status) > 0,
          command + " answered " + std::to_string(answer.status) + " where the reference gives " + codes);
    if (answer.status != 0) {
      // A PER/PMF mode refused for the laser's power: whether the
      // acquisition before it goes on is not the referee's to know.
      if (app.kind == Kind::PER && answer.status == 17 && verb != "StartMeasurement") state.run.reset();
      // Refused: nothing started, nothing changed.
      if (HoldsBusy(app.kind) && answer.status != 85) {
        Check(Get(app.target, "Busy") == "0", "a refused start left \"Busy\" 1");
        if (recordBefore) {
          const Answer after = ReadResult(a);
          Check(after.status == recordBefore->status && after.reply == recordBefore->reply,
                "a refused start changed the record shown");
        }
        if (app.hasEvalError && answer.status != 52) {
          const std::string error = Get(app.target, "LastEvalError");
          Check(error == std::to_string(answer.status),
                "a start refused with " + std::to_string(answer.status) + " left \"LastEvalError\" " + error);
        }
      }
      return;
    }
    if (app.kind == Kind::PER) state.acquired.push_back(state.values);
    if (state.run && state.run->road == command && !HoldsBusy(app.kind)) return;  // it goes on as it started
    Run run;
    run.road = command;
    run.values = state.values;
    run.recordBefore = recordBefore;
    // Runs until stopped: a repeat, a serial measurement (it waits for the
    // next device), and the stepped kinds' reference over the laser's
    // whole range, which a sequence does not wait out.
    run.endless = verb == "RepeatMeasurement" || verb == "SerialMeasurement" || !HoldsBusy(app.kind) ||
                  (verb == "TakeReference" && app.kind == Kind::Stepped);
    if (HoldsBusy(app.kind)) {
      Check(Get(app.target, "Busy") == "1", command + " answered 0 and \"Busy\" reads 0 at once");
      if ((app.kind == Kind::Swept || app.kind == Kind::TxSweep) && Number(state.values["TLSPower"]).value_or(0) > 10) {
        // A sweep takes 0.8 of the laser's maximum and keeps it.
        state.values.erase("TLSPower");
      }
    }
    if (HasRange(app.kind)) ReadRange(a, run);
    if (app.kind == Kind::TxSweep) ReadSweepRange(a, run);
    run.whole = state.lost.empty() && !state.unsure;
    state.run = run;
    state.record.reset();
  }

  // After a start of the Jarn SOP sweep answered 0: the range it runs is
  // the one set, unmended (the transmitter sweeps what it is told), and a
  // sweep's rows lie in it.
  void ReadSweepRange(int a, Run& run) {
    const App& app = Apps()[a];
    for (const char* name : {"WavelengthStart", "WavelengthStop"}) {
      const std::string read = Get(app.target, name);
      const std::string set = Value(run.values, name);
      if (Number(set))
        Check(ReadsBack(set, read), run.road + " answered 0 and " + name + " reads " + read + " where " + set +
                                        " was set (the Jarn sweep runs its range as set)");
      run.values[name] = read;
    }
    run.start = Number(Value(run.values, "WavelengthStart"));
    run.stop = Number(Value(run.values, "WavelengthStop"));
    const bool sweep =
        run.road == "SingleMeasurement" || run.road == "RepeatMeasurement" || run.road == "SerialMeasurement";
    run.ranged = sweep && Number(Value(run.values, "SweepRate")).value_or(0) > 0 && run.start && run.stop &&
                 *run.stop > *run.start;
  }

  // The sweep record a Jarn SOP sweep shows: it reads, has rows, every row
  // a physical state of polarization (S0 above 0, a DOP of at most 1), and
  // a ranged sweep's rows stand at wavelengths of the range it ran.
  void CheckSweepRows(int a, const Run& run, const Answer& record, const std::string& what) {
    const App& app = Apps()[a];
    CMeasurementSOP result;
    Check(travo::e2e::ReadRecord(result, app.recordType, record.reply), what + ": the record's bytes do not read");
    Check(result.GetRowCount() > 0, what + ": a new record without rows");
    for (int row = 0; row < result.GetRowCount(); ++row) {
      const CStokesVector s = result.GetStokes(row);
      const double polarized = std::sqrt(double(s.S1) * s.S1 + double(s.S2) * s.S2 + double(s.S3) * s.S3);
      Check(std::isfinite(s.S0) && std::isfinite(polarized) && s.S0 > 0 && polarized <= 1.05 * s.S0,
            what + ": row " + std::to_string(row) + " of " + std::to_string(result.GetRowCount()) + " holds S0 " +
                std::to_string(s.S0) + ", |S1..S3| " + std::to_string(polarized) + " (not a state of polarization)");
    }
    if (!run.ranged) return;
    const std::string range = Value(run.values, "WavelengthStart") + " to " + Value(run.values, "WavelengthStop");
    Check(result.SelectValidXAxis() == CMeasurementGeneric::axisWavelength,
          what + ": the sweep over " + range + " has no wavelength scale");
    // The laser's log point nearest a sample may lie a step beyond the stop.
    constexpr double kTolerance = 0.6;
    for (int row = 0; row < result.GetRowCount(); ++row) {
      const double wavelength = result.GetXValue(row);
      Check(std::isfinite(wavelength) && wavelength >= *run.start - kTolerance && wavelength <= *run.stop + kTolerance,
            what + ": row " + std::to_string(row) + " of " + std::to_string(result.GetRowCount()) + " lies at " +
                std::to_string(wavelength) + " nm, outside the range it ran, " + range);
    }
  }

  // What a Jarn SOP sweep's run left once it ended (`stopped`: by a stop,
  // a deactivation or a lost instrument). A receiver test's samples have a
  // tab of their own: the sweep record shown stays. A sweep started with its
  // instruments that ended by itself shows a new record.
  void SweepEnded(int a, const Run& run, bool stopped) {
    State& state = m_states[a];
    const Answer record = ReadResult(a);
    state.record = record;
    const std::string what = "the run " + run.road + (stopped ? " stopped" : " ended");
    const bool changed =
        !run.recordBefore || record.status != run.recordBefore->status || record.reply != run.recordBefore->reply;
    if (run.road == "RxTestStart") {
      Check(!changed, what +
                          " and changed the sweep record shown (the receiver test's samples have a tab of "
                          "their own; \"MeasurementGet\" answers the sweep)");
      return;
    }
    if (!stopped && run.whole && run.ranged && run.road == "SingleMeasurement")
      Check(record.status == 0 && changed,
            what + " and shows no new sweep record (" + std::to_string(record.status) + ")");
    if (changed && record.status == 0) CheckSweepRows(a, run, record, what);
  }

  // The rows of the record a run of application `a` left lie in the range
  // it ran; a stepped single run's rows are those its grid gives.
  void CheckRows(int a, const Run& run, const Answer& record, const std::string& what) {
    const App& app = Apps()[a];
    CMeasurementPMD result;
    Check(travo::e2e::ReadRecord(result, app.recordType, record.reply), what + ": the record's bytes do not read");
    if (!run.ranged || !run.start || !run.stop) return;
    const double tolerance = app.kind == Kind::Swept ? 0.2 : 1e-3;
    const std::string range = Value(run.values, "WavelengthStart") + " to " + Value(run.values, "WavelengthStop");
    for (int row = 0; row < result.GetRowCount(); ++row) {
      const double wavelength = result.GetRowFloat(row, 0);
      Check(wavelength >= *run.start - tolerance && wavelength <= *run.stop + tolerance,
            what + ": row " + std::to_string(row) + " of " + std::to_string(result.GetRowCount()) + " lies at " +
                std::to_string(wavelength) + " nm, outside the range it ran, " + range);
    }
    const std::optional<int> n = app.kind == Kind::Stepped ? GridSteps(run) : std::nullopt;
    if (!n || run.road != "SingleMeasurement") return;
    const double first = *run.start + 3 * *run.step, last = *run.start + (*n - 3) * *run.step;
    const std::string grid =
        "a grid of " + std::to_string(*n) + " steps (" + range + " by " + Value(run.values, "WavelengthStep") + ")";
    Check(*n >= 8, what + ": " + grid + " gave a result; the reference: 104, no rows");
    Check(result.GetRowCount() == *n - 5, what + ": " + grid + " gave " + std::to_string(result.GetRowCount()) +
                                              " rows; the reference: " + std::to_string(*n - 5));
    Check(std::fabs(result.GetRowFloat(0, 0) - first) < 1e-3 &&
              std::fabs(result.GetRowFloat(result.GetRowCount() - 1, 0) - last) < 1e-3,
          what + ": " + grid + " gave rows from " + std::to_string(result.GetRowFloat(0, 0)) + " to " +
              std::to_string(result.GetRowFloat(result.GetRowCount() - 1, 0)) +
              " nm; the reference: " + std::to_string(first) + " to " + std::to_string(last));
  }

  // What the run of application `a` gave once its "Busy" is 0 at its end.
  void RunEnded(int a) {
    const App& app = Apps()[a];
    State& state = m_states[a];
    Run run = *state.run;
    state.run.reset();
    if (app.kind == Kind::TxSweep) {
      SweepEnded(a, run, false);
      return;
    }
    if (app.kind == Kind::Swept && run.ranged) {
      run.start = Number(Get(app.target, "WavelengthStart"));
      run.stop = Number(Get(app.target, "WavelengthStop"));
      // The stop is held against the sweep's own start, the start less
      // the laser's lead-in of 0.15 s at the rate: a stop below that plus
      // the least span (0.02 s at the rate, at least 0.01 nm) is moved up.
      const double rate = Number(Value(run.values, "SweepRate")).value_or(0);
      Check(run.start && run.stop && *run.stop >= *run.start - 0.15 * rate + std::max(0.02 * rate, 0.01) - 1e-6,
            "the run " + run.road + " ended and the range reads " + Get(app.target, "WavelengthStart") + " to " +
                Get(app.target, "WavelengthStop") + " at " + Value(run.values, "SweepRate") +
                " nm/s: a stop below the sweep's start plus its least span is moved up");
      run.values["WavelengthStart"] = state.values["WavelengthStart"] = Get(app.target, "WavelengthStart");
      run.values["WavelengthStop"] = state.values["WavelengthStop"] = Get(app.target, "WavelengthStop");
    }
    const Answer record = ReadResult(a);
    state.record = record;
    const std::string error = app.hasEvalError ? Get(app.target, "LastEvalError") : "0";
    const std::string what = "the run " + run.road + " ended with \"LastEvalError\" " + error;
    const int n = app.kind == Kind::Stepped && run.ranged ? GridSteps(run).value_or(0) : 0;
    if (error == "74" || error == "75" || error == "76" || error == "106" || error == "87") {
      // Ended by a lost instrument at its next step (one that came back by
      // itself is still lost to the application) or stopped: the record
      // shown is the run's before.
      if (run.recordBefore && run.road != "RepeatMeasurement" && run.road != "SerialMeasurement" &&
          app.kind != Kind::Contrast)
        Check(record.status == run.recordBefore->status && record.reply == run.recordBefore->reply,
              what + " and changed the record shown (the reference: the previous run's stays)");
      return;
    }
    if (error != "0") {
      // No result: the record answers 17 (it has no rows).
      Check(record.status == 17, what + " and left a record (" + std::to_string(record.status) + ")");
      if (n >= 4 && n < 8 && run.road == "SingleMeasurement")
        Check(error == "104", what + " on a grid of " + std::to_string(n) + " steps; the reference: 104");
      return;
    }
    if (run.road == "SingleMeasurement")
      Check(record.status == 0, what + " and gave no record (" + std::to_string(record.status) + ")");
    if (record.status == 0) CheckRows(a, run, record, what);
  }

  // What a run of application `a` left once a stop, a deactivation or a
  // lost instrument ended it: the record of the rounds it finished, or of
  // the run before; a run that had ended already gave its result.
  void RunStopped(int a) {
    const App& app = Apps()[a];
    State& state = m_states[a];
    if (!state.run) return;
    const Run run = *state.run;
    if (app.kind == Kind::TxSweep) {
      // Without "LastEvalError" a run that ended before the stop cannot be
      // told from one the stop ended.
      state.run.reset();
      SweepEnded(a, run, true);
      return;
    }
    const std::string error = app.hasEvalError ? Get(app.target, "LastEvalError") : "0";
    if (error == "0" && !run.endless) {
      RunEnded(a);
      return;
    }
    state.run.reset();
    const Answer record = ReadResult(a);
    state.record = record;
    const std::string what = "the run " + run.road + " stopped with \"LastEvalError\" " + error;
    const bool rounds = run.road == "RepeatMeasurement" || run.road == "SerialMeasurement";
    if (rounds || app.kind == Kind::Contrast) {
      // The rounds (PER contrast: the points) measured in full.
      if (record.status == 0 && (!run.recordBefore || record.reply != run.recordBefore->reply))
        CheckRows(a, run, record, what);
    } else if (run.recordBefore && (error == "87" || error == "74" || error == "75" || error == "76")) {
      Check(record.status == run.recordBefore->status && record.reply == run.recordBefore->reply,
            what + " and changed the record shown (the reference: the previous run's stays)");
    }
  }

  // An acquisition of PER/PMF: the newest trace carries the values its
  // acquisition started with, in its properties and its rows. A mode
  // changed while an acquisition goes keeps the wavelength that one
  // started with (until a stop and a start), so each start since the
  // last stop, the activation's own included, is a candidate.
  void CheckTrace(int a) {
    const App& app = Apps()[a];
    State& state = m_states[a];
    const Run run = *state.run;
    if (run.road == "StartMeasurement") return;
    const bool scan = run.road == "WavelengthScan";
    std::vector<std::pair<double, double>> windows;
    std::string told;
    for (const auto& values : state.acquired.empty() ? std::vector{run.values} : state.acquired) {
      const std::optional<double> centre = Number(Value(values, "Wavelength"));
      const std::optional<double> range = Number(Value(values, "SweepRange"));
      if (!centre || !range) return;
      const double low = scan ? *centre - *range / 2 : *centre;
      const double high = scan ? *centre + *range / 2 : *centre;
      if (low < 1525 || high > 1565) return;  // the laser's part of it
      windows.emplace_back(low, high);
      told += (told.empty() ? "" : " or ") + std::to_string(low) + " to " + std::to_string(high) + " nm";
    }
    std::string seen, misplaced;
    const bool found = Eventually(
        [&] {
          const Answer answer = Send(app.target, "MeasurementGet 0");
          CMeasurementSOP trace;
          if (answer.status != 0 || !travo::e2e::ReadRecord(trace, 1, answer.reply) || trace.GetRowCount() == 0)
            return false;
          const double first = trace.GetProperties().GetDouble("WavelengthStart", 0.0);
          const auto window = std::find_if(windows.begin(), windows.end(),
                                           [&](const auto& w) { return std::fabs(first - w.first) <= 1e-6; });
          if (window == windows.end()) {
            seen = "WavelengthStart " + std::to_string(first);
            return false;
          }
          // The rows as a user reads them: an SOP record's bytes carry no
          // wavelength scale, "GetPlot Default" gives each row's wavelength.
          const Answer plot = Send(app.target, "GetPlot Default");
          const std::vector<std::vector<double>> table = travo::e2e::ParseRows(plot.reply);
          if (plot.status != 0 || table.empty()) return false;
          const int rows = static_cast<int>(table.size());
          for (int row = 0; row < rows; ++row) {
            const double wavelength = table[row][0];
            if (wavelength < window->first - 0.05 || wavelength > window->second + 0.05) {
              // A trace with this run's header carries this run's rows.
              misplaced = "row " + std::to_string(row) + " of " + std::to_string(rows) + " at " +
                          std::to_string(wavelength) + " nm, its WavelengthStart " + std::to_string(first);
              return true;
            }
          }
          return true;
        },
        kTraceBound);
    Check(misplaced.empty(), run.road + ": a trace with the header of " + told + " holds " + misplaced);
    Check(found, run.road + ": no trace within " + std::to_string(kTraceBound.count() / 1000) +
                     " s has the header of " + told + " (last seen: " + seen + ")");
  }

  // A Jarn PMD acquisition over a sweep given: every sweep "Updated" tells
  // of is a result with rows (a sweep without data is no update, and the
  // result before it stays), and the next result's rows lie in that sweep.
  void CheckSweep(int a) {
    const App& app = Apps()[a];
    const Run& run = *m_states[a].run;
    if (run.road != "StartAcquisition 1530,1540,40") return;
    Check(Send(app.target, "Set Updated,0").status == 0, "\"Set Updated,0\" refused");
    std::string seen, empty;
    const bool found = Eventually(
        [&] {
          if ((static_cast<long>(Number(Get(app.target, "Updated")).value_or(0)) & 1) == 0) return false;
          Check(Send(app.target, "Set Updated,0").status == 0, "\"Set Updated,0\" refused");
          const Answer answer = Send(app.target, "MeasurementGet 0");
          CMeasurementPMD result;
          const bool read = answer.status == 0 && travo::e2e::ReadRecord(result, app.recordType, answer.reply);
          if (!read || result.GetRowCount() == 0) {
            empty = "\"Updated\" told of a new result and \"MeasurementGet 0\" answered " +
                    std::to_string(answer.status) + (read ? " with no rows" : "");
            return true;
          }
          for (int row = 0; row < result.GetRowCount(); ++row)
            if (result.GetRowFloat(row, 0) < 1530 - 0.05 || result.GetRowFloat(row, 0) > 1540 + 0.05) {
              seen = "row " + std::to_string(row) + " at " + std::to_string(result.GetRowFloat(row, 0)) + " nm";
              return false;
            }
          return true;
        },
        kTraceBound);
    Check(empty.empty(), run.road + ": " + empty + " (a sweep without data is no new result)");
    Check(found, run.road + ": no sweep within " + std::to_string(kTraceBound.count() / 1000) +
                     " s lies in 1530 to 1540 nm (last seen: " + seen + ")");
  }

  void Await(int a) {
    const App& app = Apps()[a];
    State& state = m_states[a];
    if (!state.run) {
      if (HoldsBusy(app.kind)) Check(Get(app.target, "Busy") == "0", "\"Busy\" 1 without a run");
      return;
    }
    if (app.kind == Kind::PER) {
      CheckTrace(a);
      return;
    }
    if (app.kind == Kind::Jarn) {
      CheckSweep(a);
      return;
    }
    if (app.kind == Kind::PolCal) {
      // A user lets the calibration acquire until it evaluates what it
      // found (some seconds in emulation); it tells nothing a script
      // could wait for.
      std::this_thread::sleep_for(kCalibrationTime);
      return;
    }
    if (!HoldsBusy(app.kind) || state.run->endless) return;
    AwaitNotBusy(a, kRunBound, "the start of its run " + state.run->road);
    RunEnded(a);
  }

  // After every step: a run whose "Busy" went to 0 has ended; an
  // application without a run is not busy.
  void Observe() {
    for (size_t a = 0; a < Apps().size(); ++a) {
      const App& app = Apps()[a];
      State& state = m_states[a];
      if (!HoldsBusy(app.kind) || !state.active) continue;
      const std::string busy = Get(app.target, "Busy");
      if (state.run && busy == "0") {
        if (!state.run->endless) RunEnded(static_cast<int>(a));
        state.run.reset();
      } else if (!state.run) {
        Check(busy == "0", std::string(app.target) + ": \"Busy\" " + busy + " without a run");
      }
    }
  }

  std::string m_display;
  std::unique_ptr<RunningProgram> m_program;
  std::vector<State> m_states;
  std::vector<std::string> m_log;
  mutable std::string m_broken;
  mutable bool m_spoiled = false;
  // Within a sequence: every answer is held to its bound.
  mutable bool m_checking = false;
  int m_starts = 0;
  int m_startsTimed = 0;
  Millis m_slowestStart{0};
  std::string m_slowestStartCommand;
  // TRAVO_STATES_VERBOSE=1: every step printed as it is taken.
  bool m_verbose = std::getenv("TRAVO_STATES_VERBOSE") != nullptr;
};

// ---------------------------------------------------------------------------
// The generated sequences.

// What the generator knows: which applications a sequence activated and
// started (it cannot know when a run ends; an await ends it).
struct Model {
  std::vector<bool> active = std::vector<bool>(Apps().size());
  std::vector<bool> started = std::vector<bool>(Apps().size());
  bool AnyStarted() const {
    for (bool s : started)
      if (s) return true;
    return false;
  }
};

struct StepCommand : rc::state::Command<Model, Bench> {
  explicit StepCommand(Step s) : step(std::move(s)) {}
  Step step;

  void apply(Model& model) const override {
    const int a = AppIndex(step.target);
    if (a < 0 || step.what == Step::What::Wait) return;
    if (step.what == Step::What::Await) {
      model.started[a] = false;
      return;
    }
    const App& app = Apps()[a];
    if (step.command == "Activate") model.active[a] = true;
    if (step.command == "DeActivate") model.active[a] = model.started[a] = false;
    if (step.command == app.stop) model.started[a] = false;
    for (const char* start : app.starts)
      if (step.command == start && model.active[a]) model.started[a] = true;
  }
  void run(const Model&, Bench& bench) const override {
    try {
      bench.Execute(step);
    } catch (const Broken& broken) {
      RC_FAIL(broken.what);
    }
  }
  void show(std::ostream& os) const override { os << step.Text(); }
};

using StepPtr = std::shared_ptr<const rc::state::Command<Model, Bench>>;

rc::Gen<StepPtr> Make(rc::Gen<Step> steps) {
  return rc::gen::map(std::move(steps), [](Step step) -> StepPtr { return std::make_shared<StepCommand>(step); });
}

Step SendStep(const std::string& target, const std::string& command) {
  Step step;
  step.target = target;
  step.command = command;
  return step;
}

// Whether sequences use application `a`: all of them, or those named in
// TRAVO_STATES_APPS ("CompTest1,PERTest1"), to look at some more closely.
bool Drawn(int a) {
  const char* names = std::getenv("TRAVO_STATES_APPS");
  if (!names || !*names) return true;
  for (const std::string& name : travo::e2e::SplitFields(names, ','))
    if (name == Apps()[a].target) return true;
  return false;
}

// The kinds of step, on application `a`.
Step ActivateStep(int a) { return SendStep(Apps()[a].target, "Activate"); }
Step DeActivateStep(int a) { return SendStep(Apps()[a].target, "DeActivate"); }
Step StopStep(int a) { return SendStep(Apps()[a].target, Apps()[a].stop); }
Step ReadStep(int a) { return SendStep(Apps()[a].target, "MeasurementGet " + std::to_string(Apps()[a].plot)); }
Step AwaitStep(int a) {
  Step step;
  step.what = Step::What::Await;
  step.target = Apps()[a].target;
  return step;
}
Step WaitStep(int ms) {
  Step step;
  step.what = Step::What::Wait;
  step.ms = ms;
  return step;
}
rc::Gen<Step> SetStep(int a) {
  const App& app = Apps()[a];
  if (app.settings.empty()) return rc::gen::just(SendStep(app.target, "Get Busy"));
  return rc::gen::mapcat(rc::gen::elementOf(app.settings), [a](const Setting& setting) {
    const std::string name = setting.name;
    return rc::gen::map(rc::gen::elementOf(setting.values), [a, name](const char* value) {
      return SendStep(Apps()[a].target, "Set " + name + "," + value);
    });
  });
}
rc::Gen<Step> StartStep(int a) {
  return rc::gen::map(rc::gen::elementOf(Apps()[a].starts),
                      [a](const char* start) { return SendStep(Apps()[a].target, start); });
}
rc::Gen<Step> InstrumentStep() {
  return rc::gen::map(
      rc::gen::pair(rc::gen::inRange(0, static_cast<int>(kInstrumentCount)),
                    rc::gen::element(std::string("DeActivate"), std::string("Activate"))),
      [](const std::pair<int, std::string>& p) { return SendStep(kInstrumentTargets[p.first], p.second); });
}

rc::Gen<StepPtr> NextStep(const Model& model) {
  // The applications a sequence activated come up more often, so that
  // their runs, stops and settings meet.
  std::vector<int> favoured;
  for (size_t a = 0; a < Apps().size(); ++a)
    if (Drawn(static_cast<int>(a)))
      for (int i = 0; i < (model.active[a] ? 4 : 1); ++i) favoured.push_back(static_cast<int>(a));
  const rc::Gen<int> app = rc::gen::elementOf(favoured);
  const auto on = [&app](Step (*make)(int)) { return Make(rc::gen::map(app, make)); };
  const auto drawnOn = [&app](rc::Gen<Step> (*make)(int)) { return Make(rc::gen::mapcat(app, make)); };
  return rc::gen::weightedOneOf<StepPtr>({
      {4, on(ActivateStep)},
      {1, on(DeActivateStep)},
      // An instrument goes away more often while a run goes.
      {model.AnyStarted() ? 6u : 2u, Make(InstrumentStep())},
      {5, drawnOn(SetStep)},
      {5, drawnOn(StartStep)},
      {2, on(StopStep)},
      {1, on(ReadStep)},
      // The longest lets an acquisition come to its evaluation.
      {2, Make(rc::gen::map(rc::gen::element(0, 300, 1500, 4000, 10000), WaitStep))},
      {3, on(AwaitStep)},
  });
}

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

class ProgramStates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_display = std::make_unique<OwnDisplay>();
    s_bench = std::make_unique<Bench>(s_display->Display());
  }
  static void TearDownTestSuite() {
    s_bench.reset();
    s_display.reset();
  }
  void SetUp() override { ASSERT_FALSE(s_display->Display().empty()) << "Xvfb did not start"; }

  static std::unique_ptr<OwnDisplay> s_display;
  static std::unique_ptr<Bench> s_bench;
};
std::unique_ptr<OwnDisplay> ProgramStates::s_display;
std::unique_ptr<Bench> ProgramStates::s_bench;

// The commit the sources are at ("git rev-parse HEAD" in the source folder),
// empty where that cannot be read.
std::string SourceCommit() {
#ifdef TRAVO_SOURCE_DIR
  const std::string command = std::string("git -C '") + TRAVO_SOURCE_DIR + "' rev-parse HEAD 2>/dev/null";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string commit = read ? line : "";
    while (!commit.empty() && std::isspace(static_cast<unsigned char>(commit.back()))) commit.pop_back();
    if (commit.size() >= 15 && commit.find_first_not_of("0123456789abcdef") == std::string::npos) return commit;
  }
#endif
  return std::string();
}

TEST_F(ProgramStates, GeneratedSequencesKeepWhatTheReferencePromises) {
  rc::detail::TestParams params = rc::detail::configuration().testParams;
  const bool ownParameters = !std::getenv("RC_PARAMS");
  // A number of sequences when TRAVO_STATES_RUNS is given, else those that
  // fit in TRAVO_STATES_SECONDS.
  const int runs = EnvInt("TRAVO_STATES_RUNS", 0);
  const int steps = EnvInt("TRAVO_STATES_STEPS", 30);
  const auto seconds = std::chrono::seconds(EnvInt("TRAVO_STATES_SECONDS", runs > 0 ? 0 : 60));
  std::string origin = "TRAVO_STATES_SEED";
  if (ownParameters) {
    params.maxSuccess = runs > 0 ? runs : 100000;
    params.maxSize = steps;
    // By default a seed of the commit's own: each landing explores new
    // sequences, and a failure is replayed by the seed printed.
    const char* seed = std::getenv("TRAVO_STATES_SEED");
    if (seed && std::string(seed) == "random") {
      origin = "random";
    } else if (seed && *seed) {
      params.seed = std::strtoull(seed, nullptr, 10);
    } else if (const std::string commit = SourceCommit(); !commit.empty()) {
      params.seed = std::strtoull(commit.substr(0, 15).c_str(), nullptr, 16);
      origin = "commit " + commit;
    } else {
      params.seed = 131;
      origin = "fixed (no commit to read)";
    }
  }
  std::cout << "sequences: seed=" << params.seed << " (" << origin << ") steps=" << steps + 1
            << (seconds.count() > 0 ? " for " + std::to_string(seconds.count()) + " s"
                                    : " runs=" + std::to_string(params.maxSuccess))
            << "\nreplay: TRAVO_STATES_SEED=" << params.seed << " TRAVO_STATES_STEPS=" << steps
            << " TRAVO_STATES_RUNS=<sequences run>" << std::endl;
  Bench& bench = *s_bench;
  // Shrinking replays sequences whose waits run to their bounds: once a
  // failure was seen, TRAVO_STATES_SHRINK_SECONDS later every further
  // candidate counts as passing, and the shortest failing sequence found
  // so far is the one printed.
  const auto shrinkBudget = std::chrono::seconds(EnvInt("TRAVO_STATES_SHRINK_SECONDS", 150));
  const auto begin = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> firstFailure;
  bool budgetSpent = false;
  int sequences = 0;
  // Shrinking takes every failing candidate, so the latest failure is the
  // shortest sequence so far; RapidCheck's own account of it is lost when
  // the budget cut the shrinking short.
  std::string lastFailure;
  const auto property = [&] {
    if (firstFailure && std::chrono::steady_clock::now() - *firstFailure > shrinkBudget) {
      budgetSpent = true;
      return;
    }
    // Out of time: the sequences left count as passed without a step.
    if (!firstFailure && seconds.count() > 0 && std::chrono::steady_clock::now() - begin > seconds) return;
    // Every sequence may be as long as the budget lets it: RapidCheck's
    // own sizes would grow from none over the first sequences.
    const auto commands = *rc::gen::resize(steps, rc::state::gen::commands(Model{}, NextStep));
    if (!firstFailure) ++sequences;
    try {
      RC_ASSERT(bench.Begin());
      rc::state::runAll(commands, Model{}, bench);
      bench.Finish();
    } catch (const Broken& broken) {
      if (!firstFailure) firstFailure = std::chrono::steady_clock::now();
      lastFailure = broken.what;
      RC_FAIL(broken.what);
    } catch (...) {
      if (!firstFailure) firstFailure = std::chrono::steady_clock::now();
      lastFailure = bench.LastBroken();
      throw;
    }
  };
  rc::detail::TestMetadata metadata;
  metadata.id = "ProgramStates/GeneratedSequences";
  metadata.description = "generated sequences";
  // RC_PARAMS: RapidCheck's own parameters, its "reproduce" included.
  const rc::detail::TestResult result =
      ownParameters ? rc::detail::checkProperty(rc::detail::toProperty(property), metadata, params)
                    : rc::detail::checkProperty(rc::detail::toProperty(property), metadata);
  const double minutes =
      std::chrono::duration<double>((firstFailure ? *firstFailure : std::chrono::steady_clock::now()) - begin).count() /
      60.0;
  std::cout << "sequences: " << sequences << " in " << minutes * 60 << " s, "
            << (minutes > 0 ? sequences / minutes : 0.0) << " a minute; " << bench.StartTimes() << std::endl;
  if (!result.template is<rc::detail::SuccessResult>()) {
    std::ostringstream message;
    rc::detail::printResultMessage(result, message);
    ADD_FAILURE() << "seed=" << params.seed << " (" << origin << "), failed at sequence " << sequences
                  << (budgetSpent ? " (shrinking stopped after TRAVO_STATES_SHRINK_SECONDS)" : "") << "\n"
                  << message.str() << "\nthe shortest failing sequence found:\n"
                  << lastFailure << "\n"
                  << bench.Output();
  }
}

// The sequences the generated test shrank faults to, as it printed them,
// replayed from the same known state.
struct FixedCase {
  const char* what;
  std::vector<const char*> steps;
  // The mend a case found before it landed waits for: it fails until that
  // mend is in, and its failure says so.
  const char* awaits = nullptr;
};

// The mends the cases found before them wait for.
constexpr const char* kNoticesAfterTheAnswer = "a start's notices follow its answer";
constexpr const char* kNoBoxInATick = "the calibration's boxes come after its tick";
constexpr const char* kNoEmptyUpdate = "a Jarn sweep without data is no update";

const FixedCase kFixedCases[] = {
    // Right after "Activate", the rows of a trace in "Manual" and "Live"
    // ("GetPlot Default") lay at 0 nm, its header at the wavelength set.
    {"PER/PMF's Manual rows at its wavelength", {"PERTest1|Activate", "PERTest1|Manual"}},
    {"PER/PMF's Live rows at its wavelength", {"PERTest1|Activate", "PERTest1|Live"}},
    // A start after the polarimeter was deactivated under the application
    // answered 0 and stayed busy ("Instrument Not Activated").
    {"a single measurement without its polarimeter",
     {"CompTest1|Activate", "Polarimeter1|DeActivate", "CompTest1|SingleMeasurement"}},
    {"the stepped reference without its polarimeter",
     {"CompTestStepped1|Activate", "Polarimeter1|DeActivate", "CompTestStepped1|TakeReference"}},
    {"a preview without its polarimeter",
     {"CompTest1|Activate", "Polarimeter1|DeActivate", "CompTest1|PreviewMeasurement"}},
    {"a repeat without its polarimeter",
     {"CompTest1|Activate", "Polarimeter1|DeActivate", "CompTest1|RepeatMeasurement"}},
    {"a serial measurement without its polarimeter",
     {"CompTest1|Activate", "Polarimeter1|DeActivate", "CompTest1|SerialMeasurement"}},
    {"PER contrast without its controller",
     {"PER Contrast1|Activate", "PolCon1|DeActivate", "PER Contrast1|RepeatMeasurement"}},
    // A run whose instrument was deactivated under it went on waiting for
    // it, "Busy" 1.
    {"a serial measurement that lost its controller",
     {"CompTest1|Activate", "CompTest1|SerialMeasurement", "PolCon1|DeActivate"}},
    {"a repeat that lost its controller", {"CompTest1|Activate", "CompTest1|RepeatMeasurement", "PolCon1|DeActivate"}},
    // A run without a result held "Busy" 1 behind its box until a click.
    {"a stepped grid of too few steps",
     {"CompTestStepped1|Activate", "CompTestStepped1|Set WavelengthStep,2", "CompTestStepped1|SingleMeasurement"}},
    // On a display a start whose range the run mends showed its notice
    // inside the start and answered only once someone clicked OK.
    {"PER contrast's start whose stop is moved up",
     {"PER Contrast1|Activate", "PER Contrast1|Set WavelengthStart,1552", "PER Contrast1|SingleMeasurement"},
     kNoticesAfterTheAnswer},
    {"a sweep whose stop is moved up",
     {"CompTest1|Activate", "CompTest1|Set WavelengthStop,1520", "CompTest1|SingleMeasurement"},
     kNoticesAfterTheAnswer},
    {"the stepped preview whose step is mended",
     {"CompTestStepped1|Activate", "CompTestStepped1|Set WavelengthStep,0.0001", "CompTestStepped1|PreviewMeasurement"},
     kNoticesAfterTheAnswer},
    // The stepped application's own notice of a refused start stood inside
    // the start's command: "DeActivate" waited for its click.
    {"a refused stepped prediction's notice",
     {"CompTestStepped1|Activate", "CompTestStepped1|Set TLSPower,1", "CompTestStepped1|Set TLSPower,5000",
      "CompTestStepped1|StepPredict 1535", "CompTestStepped1|DeActivate"},
     kNoticesAfterTheAnswer},
    // The calibration showed its result and asked for a comment inside its
    // tick: every other application's run stalled behind the boxes.
    {"PER contrast beside a calibration that evaluated",
     {"PolCal1|Activate", "PolCal1|StartMeasurement", "wait 10000", "PER Contrast1|Activate",
      "PER Contrast1|SingleMeasurement"},
     kNoBoxInATick},
    {"a calibration that evaluated is deactivated",
     {"PolCal1|Activate", "await JarnPMD1", "PolCal1|StartMeasurement", "wait 1500", "PolCal1|Activate",
      "await PolCal1", "PolCal1|StopMeasurement", "PolCal1|Activate", "PolCal1|MeasurementGet 0", "PolCal1|DeActivate"},
     kNoBoxInATick},
    // Jarn PMD on the PER analyzer beside an application that holds the
    // polarimeter and the laser: "Updated" told of sweeps without rows.
    {"a Jarn sweep beside PMD/PDL/Loss",
     {"CompTest1|Activate", "JarnPMD1|Activate", "JarnPMD1|StartAcquisition 1530,1540,40", "await JarnPMD1"},
     kNoEmptyUpdate},
    // The Jarn SOP sweep's start ran its first polls inside the command,
    // each waiting for the polarimeter's whole acquisition: the start
    // answered after the acquisition (2 s in emulation).
    {"a Jarn SOP sweep's receiver test", {"JarnSweep1|Activate", "JarnSweep1|RxTestStart"}},
    {"a Jarn SOP sweep", {"JarnSweep1|Activate", "JarnSweep1|SingleMeasurement", "await JarnSweep1"}},
    // A timed acquisition's record could not be read.
    {"a timed Jarn SOP sweep",
     {"JarnSweep1|Activate", "JarnSweep1|Set SweepRate,-1", "JarnSweep1|SingleMeasurement", "await JarnSweep1"}},
};

// Each on a program of its own, so that one case's bounds do not add up
// with the others' against a test's time limit.
class FoundSequence : public ProgramStates, public ::testing::WithParamInterface<size_t> {};

TEST_P(FoundSequence, HoldsThePromises) {
  const FixedCase& fixed = kFixedCases[GetParam()];
  Bench& bench = *s_bench;
  // A program of its own: no box an earlier case left standing decides
  // what this one meets.
  ASSERT_TRUE(bench.Begin(true)) << bench.Output();
  try {
    for (const char* line : fixed.steps) bench.Execute(Step::Parse(line));
    bench.Finish();
    if (std::getenv("TRAVO_STATES_DEBUG")) std::cout << bench.Output() << std::endl;
  } catch (const Broken& broken) {
    ADD_FAILURE() << (fixed.awaits ? std::string("[found before its mend: fails until ") + fixed.awaits + "] " : "")
                  << fixed.what << "\n"
                  << broken.what;
  }
}

INSTANTIATE_TEST_SUITE_P(ProgramStates, FoundSequence,
                         ::testing::Range(size_t{0}, sizeof kFixedCases / sizeof kFixedCases[0]),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = kFixedCases[info.param].what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
