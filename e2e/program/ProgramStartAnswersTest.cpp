// A start answers what it did, in the shipped program in emulation driven
// over its command server: every start road of an application (each remote
// start command and the bar's Start) refused for the laser's power, while a
// run goes, or while the application is not active answers its code, starts
// nothing, leaves "Busy" 0 and the record shown as it was, and says why in
// the status message (and "LastEvalError" where the application has it). A
// start answered 0 runs what was set, also when it comes at once after
// "Activate". The same stories run in copies of the program side by side,
// beside loops that keep every processor busy, as on a loaded lab machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "RawClient.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::Eventually;
using travo::e2e::RawClient;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

constexpr auto kRunLimit = std::chrono::seconds(120);
constexpr const char* kPowerRefused = "Please reduce TLS power. The maximum power is 10.00 dBm.";
// The PMD bar's "Run Single" button.
constexpr int kRunSingleButton = 1170;

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// One program and the script that drives it over the raw protocol, a client
// of its own, so that copies of the program can be driven from threads.
class Bench {
 public:
  Bench(SettingsFile& settings, const std::string& folder)
      : m_program(std::make_unique<RunningProgram>(TRAVO_PROGRAM, travo::e2e::FreshFolder(folder), settings)) {}

  bool Started() const { return m_program->Started(); }
  std::string Output() const { return m_program->Output(); }
  // Once every program has started (the library's kept connection would
  // make the raw client busy): the script's own connection.
  bool Connect() {
    m_client = std::make_unique<RawClient>(m_program->Port());
    return m_client->Read(16, std::chrono::seconds(30)) == "#Server Ready.\r\n";
  }

  Answer Send(const std::string& target, const std::string& command) const {
    Answer answer;
    if (const auto reply = m_client->Request(target + "|" + command)) {
      answer.status = reply->first;
      answer.reply = reply->second;
    }
    return answer;
  }
  std::string Get(const std::string& target, const std::string& name) const {
    const Answer answer = Send(target, "Get " + name);
    return answer.status == 0 ? answer.reply : std::string("(" + std::to_string(answer.status) + ")");
  }
  std::string StatusMessage() const { return Get("Global", "StatusMessage"); }

 private:
  std::unique_ptr<RunningProgram> m_program;
  std::unique_ptr<RawClient> m_client;
};

// Threads that keep the processors busy while they live.
class BusyLoops {
 public:
  BusyLoops() {
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i)
      m_threads.emplace_back([this] {
        volatile unsigned long spin = 0;
        while (!m_stop.load(std::memory_order_relaxed)) spin = spin + 1;
      });
  }
  ~BusyLoops() {
    m_stop = true;
    for (std::thread& thread : m_threads) thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

// An application's start roads: its remote start commands, and the bar's
// Start where the test reaches it.
struct Road {
  const char* applicationClass;
  const char* target;
  std::vector<const char*> starts;
  int plot;                  // MeasurementGet's plot of the result
  int recordType;            // the result's record type
  bool setsRate;             // takes "Set SweepRate" (the stepped kinds step at a fixed wavelength anyway)
  bool hasEvalError;         // has "LastEvalError" (else "Get LastEvalError" answers 17)
  bool barStart;             // the PMD bar's Start is shown
  const char* refusedPower;  // mW the laser cannot give
  double start, stop;        // nm: the range of the run after "Activate"
};

const Road kPdl{"CAlgorithmPDL",
                "CompTest1",
                {"SingleMeasurement", "RepeatMeasurement", "SerialMeasurement", "PreviewMeasurement", "TakeReference"},
                1,
                CMeasurementPMD::kTypeFull,
                true,
                true,
                true,
                "5000",
                1530.0,
                1540.0};
const Road kLegacy{"CAlgorithmPMDAdvanced",
                   "CompTstLegacy1",
                   {"SingleMeasurement", "RepeatMeasurement", "TakeReference"},
                   0,
                   CMeasurementPMD::kTypeBasic,
                   true,
                   false,
                   true,
                   "5000",
                   1530.0,
                   1540.0};
const Road kStepped{
    "CAlgorithmPMDStepped",
    "CompTestStepped1",
    {"SingleMeasurement", "RepeatMeasurement", "PreviewMeasurement", "TakeReference", "StepPredict 1550"},
    7,
    CMeasurementPMD::kTypeFull,
    false,
    true,
    true,
    "5000",
    1530.0,
    1540.0};
const Road kPERContrast{"CAlgorithmPERContrast",
                        "PER Contrast1",
                        {"SingleMeasurement", "RepeatMeasurement"},
                        0,
                        CMeasurementPMD::kTypeFull,
                        false,
                        true,
                        false,
                        "50",
                        1550.0,
                        1551.0};

std::unique_ptr<Bench> Launch(const Road& road, const std::string& folder) {
  SettingsFile settings;
  if (std::string(road.applicationClass) == "CAlgorithmPERContrast")
    travo::e2e::PERContrastInstruments(settings, TRAVO_PROGRAM, "1550", "1551", "1");
  else
    travo::e2e::EmulatedInstruments(settings, road.applicationClass, "1");
  return std::make_unique<Bench>(settings, folder);
}

std::unique_ptr<Bench> LaunchPER(const std::string& folder) {
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDevicePERAnalyzer", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CAlgorithmPoincarePER", "1");
  return std::make_unique<Bench>(settings, folder);
}

// Every start road of `road` refused (inactive, busy, power), then the
// start that runs what was set, sent at once after "Activate".
void RefusedStartsChangeNothing(const Bench& bench, const Road& road) {
  SCOPED_TRACE(road.target);
  auto send = [&](const std::string& command) { return bench.Send(road.target, command).status; };
  auto get = [&](const std::string& name) { return bench.Get(road.target, name); };

  // Not active: 52, and nothing runs.
  for (const char* start : road.starts) {
    SCOPED_TRACE(start);
    EXPECT_EQ(send(start), 52);
    EXPECT_EQ(get("Busy"), "0");
  }

  // At once after "Activate", a start runs the range just set; a second
  // start while it runs answers 85 and leaves it alone.
  ASSERT_EQ(send("Activate"), 0) << bench.Output();
  ASSERT_EQ(send(Format("Set WavelengthStart,%g", road.start)), 0);
  ASSERT_EQ(send(Format("Set WavelengthStop,%g", road.stop)), 0);
  ASSERT_EQ(send("Set TLSPower,1"), 0);
  if (std::string(road.target) == kStepped.target) {
    ASSERT_EQ(send("Set WavelengthStep,1"), 0);
  }
  ASSERT_EQ(send("SingleMeasurement"), 0) << bench.Output();
  EXPECT_EQ(get("Busy"), "1") << "a start answered 0 runs";
  EXPECT_EQ(send("SingleMeasurement"), 85);
  EXPECT_EQ(get("Busy"), "1") << "the run goes on";
  ASSERT_TRUE(Eventually([&] { return get("Busy") == "0"; }, kRunLimit)) << bench.Output();
  const Answer before = bench.Send(road.target, "MeasurementGet " + std::to_string(road.plot));
  ASSERT_EQ(before.status, 0) << "the run gave no result\n" << bench.Output();
  CMeasurementPMD result;
  ASSERT_TRUE(travo::e2e::ReadRecord(result, road.recordType, before.reply));
  ASSERT_GT(result.GetRowCount(), 0);
  for (int row : {0, result.GetRowCount() - 1}) {
    EXPECT_GE(result.GetRowFloat(row, 0), road.start - 0.1) << "row " << row;
    EXPECT_LE(result.GetRowFloat(row, 0), road.stop + 0.1) << "row " << row;
  }

  // A power the laser cannot give at a fixed wavelength: 17 from every
  // road, told where the script and the user read; the result stays.
  if (road.setsRate) {
    ASSERT_EQ(send("Set SweepRate,0"), 0);
  }
  ASSERT_EQ(send(std::string("Set TLSPower,") + road.refusedPower), 0);
  auto expectNothingChanged = [&] {
    EXPECT_EQ(get("Busy"), "0");
    EXPECT_EQ(bench.StatusMessage(), kPowerRefused);
    if (road.hasEvalError)
      EXPECT_EQ(get("LastEvalError"), "17");
    else
      EXPECT_EQ(send("Get LastEvalError"), 17) << "no such property";
    const Answer after = bench.Send(road.target, "MeasurementGet " + std::to_string(road.plot));
    EXPECT_EQ(after.status, 0);
    EXPECT_TRUE(after.reply == before.reply) << "the record shown changed";
  };
  // The power set again before each start: the PMD family's status message
  // then tells the laser's maximum, which each refusal replaces with its own.
  const std::string setPower = std::string("Set TLSPower,") + road.refusedPower;
  for (const char* start : road.starts) {
    SCOPED_TRACE(start);
    ASSERT_EQ(send(setPower), 0);
    EXPECT_EQ(send(start), 17);
    expectNothingChanged();
  }
  if (road.barStart) {
    SCOPED_TRACE("the bar's Start");
    ASSERT_EQ(send(setPower), 0);
    EXPECT_EQ(bench.Send("TestProbe", "Click " + std::to_string(kRunSingleButton)).status, 0);
    expectNothingChanged();
    // The bar does not show a run that is not going.
    EXPECT_TRUE(
        Eventually([&] { return bench.Send("TestProbe", "Enabled " + std::to_string(kRunSingleButton)).reply == "1"; },
                   std::chrono::seconds(10)));
  }

  // A power the laser gives: the start runs again.
  ASSERT_EQ(send("Set TLSPower,1"), 0);
  EXPECT_EQ(send("SingleMeasurement"), 0);
  EXPECT_EQ(get("Busy"), "1");
  EXPECT_EQ(send("StopMeasurement"), 0);
  EXPECT_EQ(get("Busy"), "0");
}

// PER/PMF's mode commands sent at once after "Activate" run what they
// answered: the scan around the centre and span just set, then the fixed
// wavelength again.
void ModeCommandsRunWhatTheyAnswer(const Bench& bench) {
  const std::string target = "PERTest1";
  auto send = [&](const std::string& command) { return bench.Send(target, command).status; };
  // The newest trace's start wavelength and sweep rate, once it has rows.
  auto traceIs = [&](double start, bool scanning) {
    return Eventually(
        [&] {
          const Answer answer = bench.Send(target, "MeasurementGet 0");
          CMeasurementSOP trace;
          if (answer.status != 0 || !travo::e2e::ReadRecord(trace, 1, answer.reply) || trace.GetRowCount() == 0)
            return false;
          const CPropertyList& p = trace.GetProperties();
          return std::fabs(p.GetDouble("WavelengthStart", 0.0) - start) < 1e-6 &&
                 (p.GetDouble("SweepRate", 0.0) > 0.0) == scanning;
        },
        std::chrono::seconds(30));
  };
  // Each round scans around a centre of its own; the round before ended in
  // "Manual" at its centre, which the next activation starts at.
  for (const double centre : {1541.0, 1547.0, 1533.0}) {
    SCOPED_TRACE(centre);
    ASSERT_EQ(send("Activate"), 0) << bench.Output();
    ASSERT_EQ(send(Format("Set Wavelength,%g", centre)), 0);
    ASSERT_EQ(send("Set SweepRange,4"), 0);
    ASSERT_EQ(send("WavelengthScan"), 0) << bench.Output();
    EXPECT_TRUE(traceIs(centre - 2.0, true)) << bench.StatusMessage() << "\n" << bench.Output();
    // Again in the mode it is in: it goes on scanning.
    EXPECT_EQ(send("WavelengthScan"), 0);
    EXPECT_TRUE(traceIs(centre - 2.0, true));
    EXPECT_EQ(send("Manual"), 0);
    EXPECT_TRUE(traceIs(centre, false)) << bench.StatusMessage();
    ASSERT_EQ(send("DeActivate"), 0);
  }
}

TEST(ProgramStartAnswers, EveryRefusedStartAnswersItsCodeAndLeavesTheRecord) {
  for (const Road* road : {&kPdl, &kLegacy, &kStepped, &kPERContrast}) {
    std::unique_ptr<Bench> bench = Launch(*road, std::string("start-answers-") + road->applicationClass);
    ASSERT_TRUE(bench->Started()) << bench->Output();
    Travo_Disconnect();
    ASSERT_TRUE(bench->Connect());
    RefusedStartsChangeNothing(*bench, *road);
  }
}

TEST(ProgramStartAnswers, PERModeCommandsAtOnceAfterActivateRunWhatTheyAnswer) {
  std::unique_ptr<Bench> bench = LaunchPER("start-answers-per");
  ASSERT_TRUE(bench->Started()) << bench->Output();
  Travo_Disconnect();
  ASSERT_TRUE(bench->Connect());
  ModeCommandsRunWhatTheyAnswer(*bench);
}

// Copies of the stories at the same time, each on a program of its own,
// while every processor is kept busy.
TEST(ProgramStartAnswers, CopiesSideBySideOnALoadedMachineAnswerAlike) {
  struct Copy {
    std::unique_ptr<Bench> bench;
    const Road* road;  // null: PER/PMF's modes
  };
  std::vector<Copy> copies;
  copies.push_back({Launch(kPdl, "start-answers-copy-0"), &kPdl});
  copies.push_back({Launch(kPdl, "start-answers-copy-1"), &kPdl});
  copies.push_back({Launch(kPERContrast, "start-answers-copy-2"), &kPERContrast});
  copies.push_back({LaunchPER("start-answers-copy-3"), nullptr});
  for (const Copy& copy : copies) ASSERT_TRUE(copy.bench->Started()) << copy.bench->Output();
  Travo_Disconnect();
  for (Copy& copy : copies) ASSERT_TRUE(copy.bench->Connect());

  BusyLoops load;
  std::vector<std::thread> scripts;
  for (const Copy& copy : copies)
    scripts.emplace_back([&copy] {
      if (copy.road)
        RefusedStartsChangeNothing(*copy.bench, *copy.road);
      else
        ModeCommandsRunWhatTheyAnswer(*copy.bench);
    });
  for (std::thread& script : scripts) script.join();
}

// ---- Instruments that are not active.

// The most a run may take to end once an instrument it holds was
// deactivated: the run's next step, with a loaded machine's margin.
constexpr auto kEndLimit = std::chrono::seconds(30);

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The targets of the instruments EmulatedInstruments and
// PERContrastInstruments list ("DeviceIDString" "0").
constexpr const char* kPolarimeter = "Polarimeter0";
constexpr const char* kLaser = "TLS0";
constexpr const char* kMeter = "SCALAR0";

// Every start road of `road` while an instrument it holds was deactivated
// under it ("<instrument>|DeActivate"): each answers the instrument's code
// before anything runs, "Busy" stays 0, the record shown stays, the status
// message names the instrument, "LastEvalError" reads the code. The way
// back is the application's "DeActivate" and "Activate", after which a start
// runs again.
void StartsWithoutAnInstrumentAnswerItsCode(const Bench& bench, const Road& road,
                                            const std::vector<std::pair<const char*, int>>& instruments) {
  SCOPED_TRACE(road.target);
  auto send = [&](const std::string& command) { return bench.Send(road.target, command).status; };
  auto get = [&](const std::string& name) { return bench.Get(road.target, name); };
  ASSERT_EQ(send("Activate"), 0) << bench.Output();
  ASSERT_EQ(send("Set TLSPower,1"), 0);
  const Answer before = bench.Send(road.target, "MeasurementGet " + std::to_string(road.plot));
  const std::string progress = get("Progress");
  for (const auto& [instrument, code] : instruments) {
    SCOPED_TRACE(instrument);
    ASSERT_EQ(bench.Send(instrument, "DeActivate").status, 0);
    const std::string told = std::string(instrument) + " is not active.";
    auto expectNothingChanged = [&] {
      EXPECT_EQ(get("Busy"), "0");
      EXPECT_TRUE(StartsWith(bench.StatusMessage(), told)) << bench.StatusMessage();
      if (road.hasEvalError) {
        EXPECT_EQ(get("LastEvalError"), std::to_string(code));
      }
      EXPECT_EQ(get("Progress"), progress);
      const Answer after = bench.Send(road.target, "MeasurementGet " + std::to_string(road.plot));
      EXPECT_EQ(after.status, before.status);
      EXPECT_TRUE(after.reply == before.reply) << "the record shown changed";
    };
    for (const char* start : road.starts) {
      SCOPED_TRACE(start);
      EXPECT_EQ(send(start), code);
      expectNothingChanged();
    }
    if (road.barStart) {
      SCOPED_TRACE("the bar's Start");
      EXPECT_EQ(bench.Send("TestProbe", "Click " + std::to_string(kRunSingleButton)).status, 0);
      expectNothingChanged();
    }
    ASSERT_EQ(send("DeActivate"), 0);
    ASSERT_EQ(send("Activate"), 0) << bench.Output();
  }
  // Taken anew, the instruments run what is started.
  EXPECT_EQ(send(road.starts.front()), 0);
  EXPECT_EQ(get("Busy"), "1");
  EXPECT_EQ(send("StopMeasurement"), 0);
  EXPECT_EQ(get("Busy"), "0");
  ASSERT_EQ(send("DeActivate"), 0);
}

// A run whose instrument is deactivated under it ends within kEndLimit, as
// a Stop ends it and without a click: "Busy" 0, the instrument's code in
// "LastEvalError", the status message naming it, and what was measured
// before kept: the PMD family's record is one it had before the loss, PER
// contrast keeps its points measured in full.
void ARunLosingItsInstrumentEnds(const Bench& bench, const Road& road, const char* start, const char* instrument,
                                 int code) {
  SCOPED_TRACE(std::string(road.target) + " " + start + " " + instrument);
  auto send = [&](const std::string& command) { return bench.Send(road.target, command).status; };
  auto get = [&](const std::string& name) { return bench.Get(road.target, name); };
  auto record = [&] { return bench.Send(road.target, "MeasurementGet " + std::to_string(road.plot)); };
  ASSERT_EQ(send("Activate"), 0) << bench.Output();
  ASSERT_EQ(send(Format("Set WavelengthStart,%g", road.start)), 0);
  ASSERT_EQ(send(Format("Set WavelengthStop,%g", road.stop)), 0);
  ASSERT_EQ(send("Set TLSPower,1"), 0);
  const bool perContrast = std::string(road.target) == kPERContrast.target;
  if (perContrast || std::string(road.target) == kStepped.target) {
    ASSERT_EQ(send("Set WavelengthStep,1"), 0);
  }
  ASSERT_EQ(send(start), 0) << bench.Output();
  // Lost once the run has given something: a sweep (even "Progress"), or a
  // point of PER contrast's.
  auto rows = [&] {
    const Answer answer = record();
    CMeasurementPMD result;
    return answer.status == 0 && travo::e2e::ReadRecord(result, road.recordType, answer.reply) ? result.GetRowCount()
                                                                                               : 0;
  };
  if (perContrast) {
    ASSERT_TRUE(Eventually([&] { return rows() > 0; }, kRunLimit)) << bench.StatusMessage() << "\n" << bench.Output();
  } else if (std::string(start) == "RepeatMeasurement") {
    ASSERT_TRUE(Eventually(
        [&] {
          const std::string p = get("Progress");
          return !p.empty() && p[0] != '(' && std::stoi(p) >= 2 && std::stoi(p) % 2 == 0;
        },
        kRunLimit))
        << bench.Output();
  }
  ASSERT_EQ(get("Busy"), "1") << "the run goes";
  ASSERT_EQ(bench.Send(instrument, "DeActivate").status, 0);
  EXPECT_TRUE(Eventually([&] { return get("Busy") == "0"; }, kEndLimit)) << bench.StatusMessage();
  EXPECT_EQ(get("LastEvalError"), std::to_string(code));
  EXPECT_EQ(bench.StatusMessage(), std::string("Measurement stopped: ") + instrument + " is not active any more.");
  const Answer kept = record();
  EXPECT_EQ(get("Busy"), "0") << "the run starts again";
  EXPECT_TRUE(record().reply == kept.reply) << "the record changed after the run's end";
  if (perContrast) {
    const Answer answer = record();
    CMeasurementPMD result;
    ASSERT_TRUE(travo::e2e::ReadRecord(result, road.recordType, answer.reply));
    ASSERT_GT(result.GetRowCount(), 0) << "the points measured are kept";
    EXPECT_FLOAT_EQ(result.GetRowFloat(0, 0), static_cast<float>(road.start));
  } else if (kept.status == 0) {
    CMeasurementPMD result;
    ASSERT_TRUE(travo::e2e::ReadRecord(result, road.recordType, kept.reply));
    for (int row = 0; row < result.GetRowCount(); ++row) {
      EXPECT_GE(result.GetRowFloat(row, 0), road.start - 0.1) << "row " << row;
      EXPECT_LE(result.GetRowFloat(row, 0), road.stop + 0.1) << "row " << row;
    }
  }
  // The way back: the application takes the instrument anew.
  ASSERT_EQ(send("DeActivate"), 0);
}

TEST(ProgramStartAnswers, AStartWithAnInstrumentNotActiveAnswersItsCode) {
  // SOP Sweep's starts, which the power refusals above do not take.
  const Road sopSweep{"CAlgorithmSOPSweep",
                      "SOPSweep1",
                      {"SingleMeasurement", "RepeatMeasurement", "PreviewMeasurement", "TakeReference"},
                      0,
                      1,
                      true,
                      false,
                      false,
                      "5000",
                      1530.0,
                      1540.0};
  for (const Road* road : {&kPdl, &kLegacy, &kStepped, &sopSweep}) {
    std::unique_ptr<Bench> bench = Launch(*road, std::string("inactive-") + road->applicationClass);
    ASSERT_TRUE(bench->Started()) << bench->Output();
    Travo_Disconnect();
    ASSERT_TRUE(bench->Connect());
    StartsWithoutAnInstrumentAnswerItsCode(*bench, *road, {{kPolarimeter, 74}, {kLaser, 76}});
  }
  std::unique_ptr<Bench> bench = Launch(kPERContrast, "inactive-per-contrast");
  ASSERT_TRUE(bench->Started()) << bench->Output();
  Travo_Disconnect();
  ASSERT_TRUE(bench->Connect());
  StartsWithoutAnInstrumentAnswerItsCode(*bench, kPERContrast, {{kMeter, 106}, {kLaser, 76}});
}

TEST(ProgramStartAnswers, ARunWhoseInstrumentIsDeactivatedEndsWithItsCode) {
  struct Case {
    const Road* road;
    const char* start;
    const char* instrument;
    int code;
  };
  const Case cases[] = {
      {&kPdl, "RepeatMeasurement", kPolarimeter, 74},
      {&kPdl, "SingleMeasurement", kLaser, 76},
      {&kStepped, "RepeatMeasurement", kPolarimeter, 74},
      {&kPERContrast, "SingleMeasurement", kMeter, 106},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Bench> bench =
        Launch(*c.road, std::string("lost-") + c.road->applicationClass + "-" + c.instrument);
    ASSERT_TRUE(bench->Started()) << bench->Output();
    Travo_Disconnect();
    ASSERT_TRUE(bench->Connect());
    ARunLosingItsInstrumentEnds(*bench, *c.road, c.start, c.instrument, c.code);
  }
}

// The program folder with everything the program comes with, its search
// library replaced by a file that is no library: the program as installed
// without a working "Controller".
class ProgramFolderWithoutController {
 public:
  explicit ProgramFolderWithoutController(const std::string& name) : m_folder(travo::e2e::FreshFolder(name) / "bin") {
    namespace fs = std::filesystem;
    fs::create_directories(m_folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(TRAVO_PROGRAM).parent_path()))
      if (entry.path().filename() != "libController.so")
        fs::create_symlink(entry.path(), m_folder / entry.path().filename());
    std::ofstream(m_folder / "libController.so") << "not a library\n";
    ::setenv("TRAVO_HOME", m_folder.c_str(), 1);
  }
  ~ProgramFolderWithoutController() { ::unsetenv("TRAVO_HOME"); }

 private:
  std::filesystem::path m_folder;
};

TEST(ProgramStartAnswers, PERContrastWithoutItsSearchLibraryRefusesTheStart) {
  std::unique_ptr<Bench> bench;
  {
    ProgramFolderWithoutController folder("no-controller-home");
    bench = Launch(kPERContrast, "no-controller");
    ASSERT_TRUE(bench->Started()) << bench->Output();
  }
  Travo_Disconnect();
  ASSERT_TRUE(bench->Connect());
  const std::string target = kPERContrast.target;
  ASSERT_EQ(bench->Send(target, "Activate").status, 0) << bench->Output();
  const Answer before = bench->Send(target, "MeasurementGet 0");
  const std::string progress = bench->Get(target, "Progress");
  for (const char* start : {"SingleMeasurement", "RepeatMeasurement"}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(bench->Send(target, start).status, 79);
    EXPECT_EQ(bench->Get(target, "Busy"), "0");
    EXPECT_EQ(bench->Get(target, "LastEvalError"), "79");
    EXPECT_EQ(bench->Get(target, "Progress"), progress);
    EXPECT_EQ(bench->StatusMessage(), "Controller library not found.");
    const Answer after = bench->Send(target, "MeasurementGet 0");
    EXPECT_EQ(after.status, before.status);
    EXPECT_TRUE(after.reply == before.reply) << "the record shown changed";
  }
}

}  // namespace
