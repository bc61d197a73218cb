// The resident size of the shipped program under a script that runs for
// long: build/bin/travo started offscreen in emulation (as the end-to-end
// tests start it) and driven over its command server.
//
// RemoteSets: 100,000 "Set WavelengthStop,<value>" to the active PMD/PDL/Loss
// application, one after another as fast as the answers come; the resident
// size before and right after, the bytes it grew per command and the time a
// command took. Baseline, in the same run: RemoteGets, the same number of
// "Get WavelengthStop" to the same application.
//
// LoadSOPTableTwice: "LoadSOPTable" of a 1,000,000-row table (about 25 MB of
// text) on the active controller, twice; the resident size before, after
// the first and after the second load. Baseline: a 4-row table loaded twice.
//
// ActiveApplicationTicks: 10,000 ticks of the program's timer (counted by
// the program itself) with the polarimetry application "Polarimetry1"
// active and no command sent; the resident size before and after, and its
// growth per 10,000 ticks. Baseline: InactiveTicks, the same program with
// nothing active over as many ticks. TRAVO_BENCH_TICKS another number.
//
// OpenSopSeries: a .tvb series of 10,000 one-row SOP records (as a logged
// run leaves one) handed to the program over its local socket as another
// program opens a file, then a copy of it opened beside it; for each open
// the heap it leaves held (the document, its window, the gallery's entry
// and all they keep; the probe's "Heap") per file byte, and the resident
// set it adds split into anonymous memory, file pages (library code run for
// the first time) and shared memory. Baselines: OpenOneSopRecord, a series
// of one such record (what a series costs once: the figures of its opens),
// and OpenSopSeries100k, 100,000 records; the summary gives the bytes each
// record adds beyond the series of one. TRAVO_BENCH_SERIES_RECORDS another
// number for the first.
//
// The figures are counters of each benchmark (MB and bytes); the times are
// what the ratio line compares. TRAVO_BENCH_PROGRAM names another program
// to measure (an older build, for a figure before a change);
// TRAVO_BENCH_COMMANDS another number of commands.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "LocalProgram.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "RatioReporter.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

std::string Program() {
  const char* other = std::getenv("TRAVO_BENCH_PROGRAM");
  return other && *other ? other : TRAVO_PROGRAM;
}

int Commands() {
  const char* count = std::getenv("TRAVO_BENCH_COMMANDS");
  const int n = count ? std::atoi(count) : 0;
  return n > 0 ? n : 100000;
}

// The resident set of a process in bytes (VmRSS), -1 when unreadable.
double ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
  return -1.0;
}

constexpr double kMB = 1024.0 * 1024.0;

// The program in emulation with a polarimeter, the controller "PolCon0", a
// laser and the PMD/PDL/Loss application "CompTest1", in a folder of its own.
std::unique_ptr<RunningProgram> StartProgram(const std::string& name, bool polarimetry = false) {
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1).Int("Options", "ModeRemoteActivated", 1);
  settings.Device("CDevicePolarimeter", "0");
  settings.Device("CDevicePolControllerDSP", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CAlgorithmPDL", "1");
  if (polarimetry) settings.Device("CAlgorithmPolarimeter", "1");
  return std::make_unique<RunningProgram>(Program(), travo::e2e::FreshFolder("travo-bench-" + name), settings);
}

// The size once the program has settled: a few samples apart, the last.
double SettledResidentBytes(const RunningProgram& program) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return ResidentBytes(program.Pid());
}

void RemoteCommands(benchmark::State& state, const std::string& name, bool set) {
  auto program = StartProgram(name);
  if (!program->Started()) {
    state.SkipWithError(("the program did not start: " + program->Output()).c_str());
    return;
  }
  if (program->Send("CompTest1", "Activate").status != 0) {
    state.SkipWithError("CompTest1 did not activate");
    return;
  }
  const auto command = [set](int i) {
    return set ? "Set WavelengthStop," + std::to_string(1545 + i % 2) : std::string("Get WavelengthStop");
  };
  // Warmed up: the first commands build what every later one reuses.
  for (int i = 0; i < 1000; ++i) program->Send("CompTest1", command(i));
  const double before = SettledResidentBytes(*program);
  const int n = Commands();
  int failed = 0;
  double after = before;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i)
      if (program->Send("CompTest1", command(i)).status != 0) ++failed;
    after = ResidentBytes(program->Pid());
  }
  const double settled = SettledResidentBytes(*program);
  if (failed) state.SkipWithError((std::to_string(failed) + " commands failed").c_str());
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
  state.counters["commands"] = n;
  state.counters["rss_before_MB"] = before / kMB;
  state.counters["rss_after_MB"] = after / kMB;
  state.counters["rss_settled_MB"] = settled / kMB;
  state.counters["grown_B_per_command"] = (after - before) / n;
}

void RemoteSets(benchmark::State& state) { RemoteCommands(state, "sets", true); }
void RemoteGets(benchmark::State& state) { RemoteCommands(state, "gets", false); }

// A table file of `rows` normalised SOPs, as "Export" writes one.
void WriteTable(const fs::path& path, int rows) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  std::ofstream out(path);
  char line[96];
  for (int r = 0; r < rows; ++r) {
    const double a = angle(random), b = angle(random) / 2.0;
    std::snprintf(line, sizeof line, "%.5f\t%.5f\t%.5f\n", std::cos(a) * std::sin(b), std::sin(a) * std::sin(b),
                  std::cos(b));
    out << line;
  }
}

void LoadTableTwice(benchmark::State& state, const std::string& name, int rows) {
  auto program = StartProgram(name);
  if (!program->Started()) {
    state.SkipWithError(("the program did not start: " + program->Output()).c_str());
    return;
  }
  if (program->Send("PolCon0", "Activate").status != 0) {
    state.SkipWithError("PolCon0 did not activate");
    return;
  }
  const fs::path table = program->Folder("tmp") / "table.asc";
  WriteTable(table, rows);
  const double before = SettledResidentBytes(*program);
  double first = before, second = before;
  for (auto _ : state) {
    const bool loaded = program->Send("PolCon0", "LoadSOPTable " + table.string(), 600000).status == 0;
    first = SettledResidentBytes(*program);
    const bool again = program->Send("PolCon0", "LoadSOPTable " + table.string(), 600000).status == 0;
    second = SettledResidentBytes(*program);
    if (!loaded || !again) state.SkipWithError("LoadSOPTable failed");
  }
  if (program->Get("PolCon0", "SOPTableSize") != std::to_string(rows)) state.SkipWithError("the table was not taken");
  state.counters["rows"] = rows;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(table)) / kMB;
  state.counters["rss_before_MB"] = before / kMB;
  state.counters["rss_first_MB"] = first / kMB;
  state.counters["rss_second_MB"] = second / kMB;
  state.counters["second_load_grew_MB"] = (second - first) / kMB;
}

void LoadSOPTableTwice(benchmark::State& state) { LoadTableTwice(state, "table", 1000000); }
void LoadSmallSOPTableTwice(benchmark::State& state) { LoadTableTwice(state, "small-table", 4); }

int Ticks() {
  const char* count = std::getenv("TRAVO_BENCH_TICKS");
  const int n = count ? std::atoi(count) : 0;
  return n > 0 ? n : 10000;
}

// The registry ticks the program has run, -1 when it does not say.
long long TicksRun(const RunningProgram& program) {
  const travo::e2e::Answer answer = program.Send("TestProbe", "Ticks");
  return answer.status == 0 ? std::atoll(answer.reply.c_str()) : -1;
}

void IdleTicks(benchmark::State& state, const std::string& name, const char* active) {
  auto program = StartProgram(name, true);
  if (!program->Started()) {
    state.SkipWithError(("the program did not start: " + program->Output()).c_str());
    return;
  }
  if (active && program->Send(active, "Activate").status != 0) {
    state.SkipWithError("the application did not activate");
    return;
  }
  // Settled: the first ticks of an activation open its windows.
  const long long settle = TicksRun(*program) + 1000;
  while (TicksRun(*program) < settle) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int n = Ticks();
  const double before = ResidentBytes(program->Pid());
  double after = before;
  for (auto _ : state) {
    const long long end = TicksRun(*program) + n;
    long long now = 0;
    while ((now = TicksRun(*program)) >= 0 && now < end) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (now < 0) state.SkipWithError("the program does not count its ticks");
    after = ResidentBytes(program->Pid());
  }
  state.counters["ticks"] = n;
  state.counters["rss_before_MB"] = before / kMB;
  state.counters["rss_after_MB"] = after / kMB;
  state.counters["grown_MB_per_10000_ticks"] = (after - before) / kMB * 10000.0 / n;
}

void ActiveApplicationTicks(benchmark::State& state) { IdleTicks(state, "active-ticks", "Polarimetry1"); }
void InactiveTicks(benchmark::State& state) { IdleTicks(state, "inactive-ticks", nullptr); }

// The heap the program holds in use (its probe), -1 when it does not say.
double HeapInUse(const RunningProgram& program) {
  const travo::e2e::Answer answer = program.Send("TestProbe", "Heap");
  return answer.status == 0 ? std::atof(answer.reply.c_str()) : -1.0;
}

// The heap once the program has settled: the last of two readings apart
// that agree (a window's last frame may wait for the event loop to wake).
double SettledHeap(const RunningProgram& program) {
  double last = HeapInUse(program);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const double now = HeapInUse(program);
    if (now == last) break;
    last = now;
  }
  return last;
}

// A series of `records` one-row SOP records, each its own point, written by
// the series' own writer.
bool WriteSopSeries(const fs::path& path, int records) {
  CMeasurementSeries series;
  CMeasurementSOP record;
  record.SetRowCount(1);
  for (int i = 0; i < records; ++i) {
    record.GetStokesRows()[0] = CStokesVector(1.0f, 0.6f, 0.00001f * static_cast<float>(i), 0.8f);
    series.Add(record);
  }
  return series.SaveFile(path.string()) == 0;
}

// The parts of a process's resident set in bytes: anonymous (heap, stacks),
// file pages (the code and data of the libraries it has run) and shared
// memory; -1 when unreadable.
struct Resident {
  double anon = -1, file = -1, shmem = -1;
};
Resident ResidentParts(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Resident parts;
  std::string line;
  while (std::getline(status, line)) {
    const double kB = line.find(':') == std::string::npos ? 0 : std::atof(line.c_str() + line.find(':') + 1) * 1024.0;
    if (line.rfind("RssAnon:", 0) == 0) parts.anon = kB;
    if (line.rfind("RssFile:", 0) == 0) parts.file = kB;
    if (line.rfind("RssShmem:", 0) == 0) parts.shmem = kB;
  }
  return parts;
}

// What the opens of a series of `records` left, by shape, for the summary
// printed after the run: the first open, and a second file of the same
// records opened beside it (what each further series costs, with what the
// program made once on its first open already made).
struct SeriesOpen {
  double fileBytes = 0;
  double firstHeap = 0, secondHeap = 0;
  Resident firstResident, secondResident;
};
std::map<int, SeriesOpen>& SeriesOpens() {
  static std::map<int, SeriesOpen> opens;
  return opens;
}

int SeriesRecords() {
  const char* count = std::getenv("TRAVO_BENCH_SERIES_RECORDS");
  const int n = count ? std::atoi(count) : 0;
  return n > 0 ? n : 10000;
}

void OpenSeries(benchmark::State& state, const std::string& name, int records) {
  SettingsFile settings;
  // Opening a file brings no post-processing question, which would wait for
  // nobody.
  settings.Int("Options", "EmulationMode", 1).Int("Options", "ModeShowPostProcessAutomatically", 0);
  RunningProgram program(Program(), travo::e2e::FreshFolder("travo-bench-" + name), settings);
  if (!program.Started()) {
    state.SkipWithError(("the program did not start: " + program.Output()).c_str());
    return;
  }
  const fs::path files[] = {program.Folder("tmp") / "series.tvb", program.Folder("tmp") / "series-2.tvb"};
  if (!WriteSopSeries(files[0], records) || !fs::copy_file(files[0], files[1])) {
    state.SkipWithError("the series could not be written");
    return;
  }
  SeriesOpen open;
  open.fileBytes = static_cast<double>(fs::file_size(files[0]));
  // Each open: the heap and the resident parts it left, once settled (the
  // window has drawn what it shows).
  const auto opened = [&](const fs::path& file, double& heap, Resident& resident) {
    const double heapBefore = SettledHeap(program);
    const Resident before = ResidentParts(program.Pid());
    std::string said;
    if (travo::e2e::OpenLocal(program.Root(), file, said, 600000) != 0) {
      state.SkipWithError(("the series did not open: " + said).c_str());
      return false;
    }
    heap = SettledHeap(program) - heapBefore;
    const Resident after = ResidentParts(program.Pid());
    resident = {after.anon - before.anon, after.file - before.file, after.shmem - before.shmem};
    if (heapBefore < 0) state.SkipWithError("the program does not tell its heap");
    return heapBefore >= 0;
  };
  for (auto _ : state) {
    if (!opened(files[0], open.firstHeap, open.firstResident) ||
        !opened(files[1], open.secondHeap, open.secondResident))
      return;
  }
  SeriesOpens()[records] = open;
  state.counters["records"] = records;
  state.counters["file_MB"] = open.fileBytes / kMB;
  state.counters["heap_per_file_byte"] = open.firstHeap / open.fileBytes;
  state.counters["second_heap_per_file_byte"] = open.secondHeap / open.fileBytes;
  state.counters["rss_anon_MB"] = open.firstResident.anon / kMB;
  state.counters["rss_file_MB"] = open.firstResident.file / kMB;
  state.counters["second_rss_anon_MB"] = open.secondResident.anon / kMB;
}

void OpenSopSeries(benchmark::State& state) { OpenSeries(state, "series", SeriesRecords()); }
void OpenOneSopRecord(benchmark::State& state) { OpenSeries(state, "series-one", 1); }
void OpenSopSeries100k(benchmark::State& state) { OpenSeries(state, "series-100k", 100000); }

BENCHMARK(RemoteGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RemoteSets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadSmallSOPTableTwice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadSOPTableTwice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InactiveTicks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ActiveApplicationTicks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenOneSopRecord)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenSopSeries)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenSopSeries100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int status = travo::bench::RunWithRatios(
      argc, argv,
      {{"RemoteSets/iterations:1/real_time", "RemoteGets/iterations:1/real_time", "time of a Set against a Get"},
       {"LoadSOPTableTwice/iterations:1/real_time", "LoadSmallSOPTableTwice/iterations:1/real_time",
        "two large loads against two small"},
       {"ActiveApplicationTicks/iterations:1/real_time", "InactiveTicks/iterations:1/real_time",
        "ticks of an active application against ticks with none"},
       {"OpenSopSeries/iterations:1/real_time", "OpenOneSopRecord/iterations:1/real_time",
        "a series of one-row SOP records opened against a series of one"}});
  // Where an opened series' memory goes: what a series costs once (the
  // opens of one record) and what each record adds beyond it.
  const auto& opens = SeriesOpens();
  const auto one = opens.find(1);
  if (one != opens.end() && opens.size() > 1) {
    const SeriesOpen& o = one->second;
    std::printf(
        "\nMemory an opened series of one-row SOP records holds (goal: at most 4 per file byte), first open "
        "and a second series beside it\n");
    std::printf(
        "  once per series: heap %.0f and %.0f bytes; resident anonymous %.0f and %.0f, file pages %.0f "
        "and %.0f, shared %.0f and %.0f\n",
        o.firstHeap, o.secondHeap, o.firstResident.anon, o.secondResident.anon, o.firstResident.file,
        o.secondResident.file, o.firstResident.shmem, o.secondResident.shmem);
    for (const auto& [records, open] : opens)
      if (records > 1)
        std::printf(
            "  %7d records: heap %6.3f and %6.3f per file byte, %6.1f bytes per record beyond the series of "
            "one; resident (all parts) %6.3f and %6.3f per file byte\n",
            records, open.firstHeap / open.fileBytes, open.secondHeap / open.fileBytes,
            (open.firstHeap - o.firstHeap) / (records - 1),
            (open.firstResident.anon + open.firstResident.file + open.firstResident.shmem) / open.fileBytes,
            (open.secondResident.anon + open.secondResident.file + open.secondResident.shmem) / open.fileBytes);
  }
  return status;
}
