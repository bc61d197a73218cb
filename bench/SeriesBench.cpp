// A .tvb series opened as a document (CStoredDoc::ReadFile, the kinds tried
// in turn as File > Open does) against a raw read of the same bytes, in the
// same run:
// - 100,000 one-row PMD records, where every cost a record carries besides
//   its rows (objects, property lists, names) is multiplied;
// - 4 PMD records of 100,000 rows, where the rows are the cost;
// - 100,000 one-row SOP records, bare and with the "Date" and "TimeCount"
//   properties a logged series gives each of its records;
// - 10,000 one-row SOP records, where what a series costs once (beside its
//   records) shows against fewer bytes.
// Each read reports "heap_per_file_byte": the heap the opened document holds
// divided by the file's bytes (the goal: at most 4 for every kind), and
// where it goes: "records_per_file_byte", what the records hold (the heap
// that goes when they are taken out of the series), and "fixed_bytes", what
// stays: the document and its series beside the records; and what one
// record holds, split into its object ("object_bytes": the block malloc
// gives the record, with its 8-byte chunk header), its rows ("rows_bytes",
// the same for the row block) and the rest ("record_bytes" less both: what
// the record's own lists keep; the series' slot for it stays with the
// series, in "fixed_bytes"). The program
// in use adds nothing per record to these (travo_bench_program_memory,
// OpenSopSeries, docs/series.md). The program ends
// with the ratios of the medians and, below them, each shape's heap per
// file byte and its parts; run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true on a busy machine.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "RatioReporter.h"
#include "StoredDoc.h"

namespace {

enum class Kind { kPmd, kSop, kSopWithProperties };

struct Shape {
  const char* name;
  Kind kind;
  int records;
  int rows;
  const char* what;
};
constexpr Shape kShapes[] = {
    {"small", Kind::kPmd, 100'000, 1, "100,000 one-row PMD records"},
    {"large", Kind::kPmd, 4, 100'000, "4 PMD records of 100,000 rows"},
    {"sop", Kind::kSop, 100'000, 1, "100,000 one-row SOP records"},
    {"sop-prop", Kind::kSopWithProperties, 100'000, 1, "100,000 one-row SOP records with Date, TimeCount"},
    {"sop-10k", Kind::kSop, 10'000, 1, "10,000 one-row SOP records"},
};
const Shape& kSmall = kShapes[0];
const Shape& kLarge = kShapes[1];
const Shape& kSop = kShapes[2];
const Shape& kSopWithProperties = kShapes[3];
const Shape& kSop10k = kShapes[4];

void AddRecords(CMeasurementSeries& series, const Shape& shape) {
  if (shape.kind == Kind::kPmd) {
    CMeasurementPMD record;
    record.SetMeasurementType(CMeasurementPMD::kTypeBasic);
    record.SetRowCount(shape.rows);
    for (int i = 0; i < shape.records; ++i) {
      for (int r = 0; r < shape.rows; ++r)
        for (int k = 0; k < CMeasurementPMD::kRowFloats; ++k)
          record.SetRowFloat(r, k, k == 0 ? 1500.0f + 0.001f * r : 0.01f * (i + k));
      series.Add(record);
    }
    return;
  }
  CMeasurementSOP record;
  record.SetRowCount(shape.rows);
  for (int i = 0; i < shape.records; ++i) {
    CStokesVector* rows = record.GetStokesRows();
    for (int r = 0; r < shape.rows; ++r) rows[r] = CStokesVector(1.0f, 0.6f, 0.0f + 0.00001f * i, 0.8f);
    if (shape.kind == Kind::kSopWithProperties) {
      record.GetProperties().SetString("Date", "2026-12-16 01:45:00");
      record.GetProperties().SetInt("TimeCount", i);
    }
    series.Add(record);
  }
}

// The series file of the shape, written once by the series' own writer.
const std::string& SeriesFile(const Shape& shape) {
  static std::string paths[std::size(kShapes)];
  std::string& path = paths[&shape - kShapes];
  if (!path.empty()) return path;
  const char* dir = std::getenv("TMPDIR");
  path =
      std::string(dir ? dir : "/tmp") + "/travo-bench-" + std::to_string(::getpid()) + "-series-" + shape.name + ".tvb";
  CMeasurementSeries series;
  AddRecords(series, shape);
  if (series.SaveFile(path) != 0) path.clear();
  static const bool cleanUp = [] {
    std::atexit([] {
      for (const std::string& p : paths)
        if (!p.empty()) ::unlink(p.c_str());
    });
    return true;
  }();
  (void)cleanUp;
  return path;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// The heap of the last read of each shape, printed at the end: all of it
// per file byte, the records' part per file byte, and what stays beside the
// records.
struct Held {
  double perByte = 0;
  double recordsPerByte = 0;
  double fixedBytes = 0;
  double recordBytes = 0, objectBytes = 0, rowsBytes = 0, fileBytesPerRecord = 0;
};
std::map<std::string, Held>& HeldPerByte() {
  static std::map<std::string, Held> held;
  return held;
}

void ReadAsDocument(benchmark::State& state, const Shape& shape) {
  const std::string& path = SeriesFile(shape);
  if (path.empty()) {
    state.SkipWithError("the series file could not be written");
    return;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::fseek(file, 0, SEEK_END);
  const auto bytes = static_cast<double>(std::ftell(file));
  std::fclose(file);
  double held = 0, fixed = 0, object = 0, rows = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto document = std::make_unique<CStoredDoc>();
    if (document->ReadFile(path) != 0 || !document->GetSeries() || document->GetSeries()->GetCount() != shape.records) {
      state.SkipWithError("the series did not read whole");
      break;
    }
    held = static_cast<double>(HeapInUse() - before);
    // What malloc gives one record, its chunk header counted.
    const CMeasurementGeneric* record = document->GetSeries()->GetAt(0);
    object = static_cast<double>(malloc_usable_size(const_cast<void*>(dynamic_cast<const void*>(record))) + 8);
    rows = record->GetData() ? static_cast<double>(malloc_usable_size(const_cast<uint8_t*>(record->GetData())) + 8) : 0;
    // Not timed: the records taken out, what stays is the series' own.
    state.PauseTiming();
    document->GetSeries()->RemoveAll(true);
    fixed = static_cast<double>(HeapInUse() - before);
    state.ResumeTiming();
    document.reset();
  }
  state.counters["heap_per_file_byte"] = held / bytes;
  state.counters["records_per_file_byte"] = (held - fixed) / bytes;
  state.counters["fixed_bytes"] = fixed;
  state.counters["record_bytes"] = (held - fixed) / shape.records;
  state.counters["object_bytes"] = object;
  state.counters["rows_bytes"] = rows;
  if (held > 0) {
    Held& shown = HeldPerByte()[shape.name];
    shown.perByte = held / bytes;
    shown.recordsPerByte = (held - fixed) / bytes;
    shown.fixedBytes = fixed;
    shown.recordBytes = (held - fixed) / shape.records;
    shown.objectBytes = object;
    shown.rowsBytes = rows;
    shown.fileBytesPerRecord = bytes / shape.records;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void RawRead(benchmark::State& state, const Shape& shape) {
  const std::string& path = SeriesFile(shape);
  if (path.empty()) {
    state.SkipWithError("the series file could not be written");
    return;
  }
  size_t total = 0;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    total = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_SeriesOfSmallRecords(benchmark::State& state) { ReadAsDocument(state, kSmall); }
void BM_RawReadSmallSeries(benchmark::State& state) { RawRead(state, kSmall); }
void BM_SeriesOfLargeRecords(benchmark::State& state) { ReadAsDocument(state, kLarge); }
void BM_RawReadLargeSeries(benchmark::State& state) { RawRead(state, kLarge); }
BENCHMARK(BM_SeriesOfSmallRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadSmallSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesOfLargeRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadLargeSeries)->Unit(benchmark::kMillisecond);
void BM_SeriesOfSopRecords(benchmark::State& state) { ReadAsDocument(state, kSop); }
void BM_RawReadSopSeries(benchmark::State& state) { RawRead(state, kSop); }
void BM_SeriesOfSopRecordsWithProperties(benchmark::State& state) { ReadAsDocument(state, kSopWithProperties); }
void BM_RawReadSopSeriesWithProperties(benchmark::State& state) { RawRead(state, kSopWithProperties); }
BENCHMARK(BM_SeriesOfSopRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadSopSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesOfSopRecordsWithProperties)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadSopSeriesWithProperties)->Unit(benchmark::kMillisecond);
void BM_SeriesOf10kSopRecords(benchmark::State& state) { ReadAsDocument(state, kSop10k); }
void BM_RawRead10kSopSeries(benchmark::State& state) { RawRead(state, kSop10k); }
BENCHMARK(BM_SeriesOf10kSopRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead10kSopSeries)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int status = travo::bench::RunWithRatios(
      argc, argv,
      {{"BM_SeriesOfSmallRecords", "BM_RawReadSmallSeries", "100,000 one-row PMD records opened vs raw read"},
       {"BM_SeriesOfLargeRecords", "BM_RawReadLargeSeries", "4 PMD records of 100,000 rows opened vs raw read"},
       {"BM_SeriesOfSopRecords", "BM_RawReadSopSeries", "100,000 one-row SOP records opened vs raw read"},
       {"BM_SeriesOfSopRecordsWithProperties", "BM_RawReadSopSeriesWithProperties",
        "100,000 one-row SOP records with properties opened vs raw read"},
       {"BM_SeriesOf10kSopRecords", "BM_RawRead10kSopSeries", "10,000 one-row SOP records opened vs raw read"}});
  if (!HeldPerByte().empty())
    std::printf(
        "\nHeap held by the opened document per file byte (goal: at most 4): all, the records' part, and the "
        "bytes beside the records; then a record's bytes in the file and in the heap: all, its object, its rows\n");
  for (const Shape& shape : kShapes) {
    const auto held = HeldPerByte().find(shape.name);
    if (held != HeldPerByte().end())
      std::printf("  %-8s %6.3f  %6.3f  %10.0f  %8.1f  %8.1f %6.0f %6.0f  %s\n", shape.name, held->second.perByte,
                  held->second.recordsPerByte, held->second.fixedBytes, held->second.fileBytesPerRecord,
                  held->second.recordBytes, held->second.objectBytes, held->second.rowsBytes, shape.what);
  }
  return status;
}
