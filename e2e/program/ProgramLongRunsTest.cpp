// Measurement runs that last seconds, in the shipped program: build/bin/travo
// in emulation, each application as a user's saved settings hold it, driven
// over the command server. While a run goes the program keeps answering: a
// remote request within 100 ms throughout, and the GUI thread never stays
// away from its events for as long (the test probe's latency: each run of
// its event loop from the wait for events to the next wait); and the run's
// Stop ends it within a second. Both leave out what a loaded machine adds:
// the time the threads on the way were ready but waited for a processor;
// the GUI thread's figure also leaves out its waits for events that came
// late, so that only its own work and blocking count.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProbedProgramTest.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"
#include "SimSerialFilter.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#ifndef TRAVO_SLOWDOWN
#define TRAVO_SLOWDOWN 1
#endif
// The longest a user or a remote client may wait for an answer.
constexpr long long kAnswerMs = 100 * TRAVO_SLOWDOWN;
// The longest a run may go on after its Stop.
constexpr long long kStopMs = 1000 * TRAVO_SLOWDOWN;

long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The time (ns) a thread has spent ready to run but waiting for a processor,
// from the scheduler's statistics file of the thread; 0 where there is none.
long long RunQueueWaitNs(const fs::path& schedstat) {
  std::ifstream in(schedstat);
  long long running = 0, waiting = 0;
  return in >> running >> waiting ? waiting : 0;
}

// The run-queue waits of every thread of process `pid`, by thread id.
std::map<std::string, long long> ThreadWaits(pid_t pid) {
  std::map<std::string, long long> waits;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error))
    waits[task.path().filename().string()] = RunQueueWaitNs(task.path() / "schedstat");
  return waits;
}

// How long a request to the program takes, less the time the threads on its
// way waited for a processor (a loaded machine's share): this thread's, the
// program's GUI thread's, and the longest of its other threads' (the server
// thread that takes the request is one of them).
class AnswerTimer {
 public:
  explicit AnswerTimer(pid_t pid)
      : m_pid(pid),
        m_start(Clock::now()),
        m_own(RunQueueWaitNs("/proc/thread-self/schedstat")),
        m_threads(ThreadWaits(pid)) {}
  long long Millis() const {
    const long long wall = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start).count();
    long long queued = RunQueueWaitNs("/proc/thread-self/schedstat") - m_own;
    long long longestOther = 0;
    for (const auto& [tid, wait] : ThreadWaits(m_pid)) {
      const auto before = m_threads.find(tid);
      const long long waited = wait - (before == m_threads.end() ? 0 : before->second);
      if (tid == std::to_string(m_pid))
        queued += waited;
      else
        longestOther = std::max(longestOther, waited);
    }
    return (wall - queued - longestOther) / 1000000;
  }

 private:
  pid_t m_pid;
  Clock::time_point m_start;
  long long m_own;
  std::map<std::string, long long> m_threads;
};

fs::path TestRoot(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp ? tmp : "/tmp") / name;
}

// A tunable ASE filter on serial port 1 of the program in `root`, answered
// by `line` (a pseudo-terminal), with a command file that names its driver.
void AddASEFilter(SettingsFile& settings, const fs::path& root, const std::string& line) {
  const fs::path config = root / "config" / "travo";
  fs::create_directories(config);
  // The user's profile says where a serial port is.
  std::ofstream(config / "profile.ini") << "[SerialPorts]\nCOM1=" << line << "\n";
  const fs::path file = root / "ASEFilter.xml";
  std::ofstream(file) << "<?xml version=\"1.0\"?>\n<GPIBInstrument><ShortName>ASE Filter</ShortName>"
                         "<DriverClass>CDriverIOLONFilter</DriverClass></GPIBInstrument>\n";
  // The program names command files from its own device folder.
  const fs::path devices = fs::path(TRAVO_PROGRAM).parent_path() / "Devices";
  settings.Device("CDeviceGenericCOM", "0")
      .Text(settings.LastDevice(), "CommandFileName", fs::relative(file, devices).string());
}

class ProgramLongRuns : public travo::e2e::ProbedProgramTest {
 protected:
  void Start(SettingsFile& settings, const std::string& name) {
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, TestRoot(name), settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }
  Answer Send(const std::string& command, int timeoutMs = 60000) const {
    return m_Program->Send(m_Target, command, timeoutMs);
  }
  std::string Get(const std::string& name) const { return m_Program->Get(m_Target, name); }
  // Watches the running program for `watchMs`: the slowest answer to a
  // remote request and the longest the GUI thread left its events waiting
  // (away from its event loop's wait, at its own work or blocked).
  // False when the run ended before.
  struct Watched {
    long long slowestAnswer = 0;
    long long longestWait = 0;
    bool ranThroughout = true;
  };
  Watched Watch(long long watchMs) {
    Watched watched;
    const Clock::time_point begin = Clock::now();
    while (MillisSince(begin) < watchMs) {
      const AnswerTimer asked(m_Program->Pid());
      EXPECT_EQ(Get("Active"), "1");
      watched.slowestAnswer = std::max(watched.slowestAnswer, asked.Millis());
      watched.longestWait = std::max(watched.longestWait, std::atoll(Probe("Latency").c_str()));
    }
    watched.ranThroughout = Get("Busy") == "1";
    return watched;
  }

  // Watches as Watch does until the run has ended (`going` false; none: the
  // application no longer busy), for `limitMs` at most.
  Watched WatchToEnd(long long limitMs, const std::function<bool()>& going = nullptr) {
    Watched watched;
    const Clock::time_point begin = Clock::now();
    while (watched.ranThroughout && MillisSince(begin) < limitMs) {
      const AnswerTimer asked(m_Program->Pid());
      EXPECT_EQ(Get("Active"), "1");
      watched.slowestAnswer = std::max(watched.slowestAnswer, asked.Millis());
      watched.longestWait = std::max(watched.longestWait, std::atoll(Probe("Latency").c_str()));
      watched.ranThroughout = going ? going() : Get("Busy") == "1";
    }
    // The wait that ended the run (its evaluation) is told by the next probe.
    watched.longestWait = std::max(watched.longestWait, std::atoll(Probe("Latency").c_str()));
    return watched;
  }

  // The files in the program's history folder.
  size_t HistoryFiles() const {
    size_t found = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_Program->Root(), error))
      if (entry.is_regular_file() && entry.path().parent_path().filename() == "My Trevanor History") ++found;
    return found;
  }

  // Sends `stop` and gives how long the run went on after it (ms); more
  // than kStopMs when it did not end within that.
  long long StopTakes(const std::string& stop) {
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Send(stop).status, 0) << stop;
    const bool ended = travo::e2e::Eventually([&] { return Get("Busy") == "0"; }, std::chrono::milliseconds(kStopMs));
    return ended ? MillisSince(start) : kStopMs + 1;
  }

  std::string m_Target;
};

// A PER contrast run lasts many seconds (two searches of 200 rounds at each
// wavelength). It answers its start at once, shows its progress on the
// status bar, leaves the program answering, and Stop and the program's end
// each end it within a second.
TEST_F(ProgramLongRuns, APERContrastRunLeavesTheProgramAnsweringAndEndsAtOnce) {
  m_Target = "PER Contrast1";
  SettingsFile settings;
  travo::e2e::PERContrastInstruments(settings, TRAVO_PROGRAM, "1549", "1550", "0.5");
  Start(settings, "long-run-per-contrast");
  ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
  Probe("Latency");

  Clock::time_point start = Clock::now();
  ASSERT_EQ(Send("SingleMeasurement", 2000).status, 0) << m_Program->Output();
  EXPECT_LT(MillisSince(start), kStopMs);
  ASSERT_EQ(Get("Busy"), "1");
  const StatusBar first = ReadStatusBar();
  EXPECT_EQ(first.text, "Measurement in Progress");
  EXPECT_TRUE(first.shown);

  // Four seconds: the speed probe, the laser's first settling and the first
  // searches.
  const Watched watched = Watch(4000);
  EXPECT_LT(watched.slowestAnswer, kAnswerMs);
  EXPECT_LT(watched.longestWait, kAnswerMs);
  ASSERT_TRUE(watched.ranThroughout) << "the run ended early";
  const StatusBar later = ReadStatusBar();
  EXPECT_TRUE(later.shown);
  EXPECT_GT(later.progress, first.progress) << "the progress bar does not move";
  EXPECT_LT(later.progress, 100);

  // Stop ends the run, puts the progress bar away and says the run was
  // stopped, as every application tells a stopped run.
  EXPECT_LE(StopTakes("StopMeasurement"), kStopMs);
  const StatusBar stopped = ReadStatusBar();
  EXPECT_FALSE(stopped.shown);
  EXPECT_EQ(stopped.text, "Measurement stopped");

  // The next start starts again; the program's end (a desktop session's
  // stop signal) ends the run and the program within a second.
  ASSERT_EQ(Send("SingleMeasurement", 2000).status, 0);
  ASSERT_EQ(Get("Busy"), "1");
  start = Clock::now();
  EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  EXPECT_LT(MillisSince(start), kStopMs);
}

// Other applications whose runs last more than a second, started as their
// bars' start buttons do: the program answers while the run goes, and a
// run's stop, where it has one, ends it within a second.
TEST_F(ProgramLongRuns, LongRunsOfOtherApplicationsLeaveTheProgramAnswering) {
  struct Case {
    const char* name;
    const char* applicationClass;
    const char* keyWord;
    // Null: the activation starts the run.
    const char* start;
    // Null: no stop is sent.
    const char* stop;
    // The instruments and the application for the program in the given
    // folder; null: the emulated polarimeter, controller and laser.
    std::function<void(SettingsFile&, const fs::path&)> instruments = nullptr;
    // Sent before the start (and its stop after it): a first run whose own
    // set-up is not what the row looks at.
    bool firstRunBefore = false;
    // How long the program is watched from the start on (ms).
    long long watchMs = 2500;
    // The run ends within the watch: its whole course is watched, from the
    // start's set-up to the evaluation of its result.
    bool endsWithinWatch = false;
    // The saved sweep's stop wavelength (nm); null: the application's own.
    const char* sweepStop = nullptr;
    // The application goes on acquiring after a result: the run watched to
    // its end is the one up to its first result, in the history folder.
    bool endsWithFirstResult = false;
  };
  travo::sim::SimSerialFilter filter;
  ASSERT_FALSE(filter.Path().empty()) << "no pseudo-terminal";
  const Case cases[] = {
      {"Jarn PMD", "CAlgorithmPMDJarn", "JarnPMD", "StartAcquisition 1523,1570,5", "StopAcquisition"},
      // The acquisition of the whole sweep and the evaluation of its result.
      {"Jarn PMD to its result", "CAlgorithmPMDJarn", "JarnPMD", "StartAcquisition 1523,1570,5", "StopAcquisition",
       nullptr, false, 30000, true, nullptr, true},
      {"polarimeter calibration", "CAlgorithmPoincareBase", "PolCal", "StartMeasurement", "StopMeasurement"},
      {"scanning filter", "CAlgorithmScanningFilter", "ScanningFilterSOP", nullptr, nullptr},
      {"PER WL Scan", "CAlgorithmPoincarePER", "PERTest", "WavelengthScan", "StopMeasurement",
       // The emulated PER analyzer and the laser it sweeps.
       [](SettingsFile& settings, const fs::path&) {
         settings.Int("Options", "EmulationMode", 1);
         settings.Device("CDevicePERAnalyzer", "0");
         settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
         settings.Device("CAlgorithmPoincarePER", "1");
       }},
      // Its run steps over the filter's channels, 0.4 nm apart.
      {"stepped PMD behind an ASE filter", "CAlgorithmPMDSteppedIOLON", "CompTestSteppedIOLON", "SingleMeasurement",
       "StopMeasurement",
       [&](SettingsFile& settings, const fs::path& root) {
         travo::e2e::EmulatedInstruments(settings, "CAlgorithmPMDSteppedIOLON", "1");
         AddASEFilter(settings, root, filter.Path());
       },
       // The first run adjusts the controller to the bench, once per
       // activation.
       true},
      // The laser's power set-up before the sweep, the sweep and the PMD
      // evaluation of what it captured, 1523 to 1600 nm.
      {"PMD/PDL/Loss", "CAlgorithmPDL", "CompTest", "SingleMeasurement", "StopMeasurement", nullptr, false, 20000, true,
       "1600"},
      {"swept PMD", "CAlgorithmPMDAdvanced", "CompTstLegacy", "SingleMeasurement", "StopMeasurement", nullptr, false,
       15000, true},
      // Stopped early: in its preview or while the laser settles at its
      // power for the sweep.
      {"PMD/PDL/Loss stopped early", "CAlgorithmPDL", "CompTest", "SingleMeasurement", "StopMeasurement", nullptr,
       false, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Target = std::string(c.keyWord) + "1";
    SettingsFile settings;
    const std::string folder = std::string("long-run-") + c.keyWord;
    if (c.instruments)
      c.instruments(settings, TestRoot(folder));
    else
      travo::e2e::EmulatedInstruments(settings, c.applicationClass, "1");
    if (c.sweepStop) settings.Text(settings.LastDevice(), "WavelengthStop", c.sweepStop);
    Start(settings, folder);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    if (c.firstRunBefore) {
      ASSERT_EQ(Send(c.start).status, 0);
      // Its set-up is over once it shows its progress.
      EXPECT_TRUE(travo::e2e::Eventually([&] { return ReadStatusBar().text.rfind("Measurement in Progress", 0) == 0; },
                                         std::chrono::seconds(30)));
      ASSERT_EQ(Send(c.stop).status, 0);
    }
    Probe("Latency");
    const size_t resultsBefore = HistoryFiles();
    if (c.start) {
      const Clock::time_point start = Clock::now();
      EXPECT_EQ(Send(c.start, 2000).status, 0) << m_Program->Output();
      EXPECT_LT(MillisSince(start), kStopMs);
    }
    const auto noResultYet = [&] { return HistoryFiles() == resultsBefore; };
    Watched watched = !c.endsWithinWatch      ? Watch(c.watchMs)
                      : c.endsWithFirstResult ? WatchToEnd(c.watchMs, noResultYet)
                                              : WatchToEnd(c.watchMs);
    if (c.endsWithFirstResult) {
      // The file may be written before the views show the result: a second
      // more watches that too.
      const Watched after = Watch(1000);
      watched.slowestAnswer = std::max(watched.slowestAnswer, after.slowestAnswer);
      watched.longestWait = std::max(watched.longestWait, after.longestWait);
    }
    // What a loaded machine's runs measured, to compare runs by.
    std::printf("[ latency  ] %s: slowest answer %lld ms, longest GUI wait %lld ms\n", c.name, watched.slowestAnswer,
                watched.longestWait);
    EXPECT_LT(watched.slowestAnswer, kAnswerMs);
    EXPECT_LT(watched.longestWait, kAnswerMs);
    if (c.endsWithinWatch) {
      EXPECT_FALSE(watched.ranThroughout) << "the run did not end within " << c.watchMs << " ms";
    }
    if (c.stop) {
      EXPECT_LE(StopTakes(c.stop), kStopMs);
    }
    EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
    m_Program.reset();
  }
}

}  // namespace
