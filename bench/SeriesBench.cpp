// A .tvb series opened as a document (CStoredDoc::ReadFile, the kinds tried
// in turn as File > Open does) against a raw read of the same bytes, in the
// same run:
// - 100,000 one-row PMD records, where every cost a record carries besides
//   its rows (objects, property lists, names) is multiplied;
// - 4 PMD records of 100,000 rows, where the rows are the cost.
// Each read reports "heap_per_file_byte": the heap the opened document holds
// divided by the file's bytes (the goal: at most 4). The program ends with
// the ratios of the medians and, below them, each shape's heap per file byte;
// run with --benchmark_repetitions=5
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
#include "MeasurementSeries.h"
#include "RatioReporter.h"
#include "StoredDoc.h"

namespace {

struct Shape {
  const char* name;
  int records;
  int rows;
};
constexpr Shape kSmall{"small", 100'000, 1};
constexpr Shape kLarge{"large", 4, 100'000};

// The series file of the shape, written once by the series' own writer.
const std::string& SeriesFile(const Shape& shape) {
  static std::string paths[2];
  std::string& path = paths[&shape == &kSmall ? 0 : 1];
  if (!path.empty()) return path;
  const char* dir = std::getenv("TMPDIR");
  path =
      std::string(dir ? dir : "/tmp") + "/travo-bench-" + std::to_string(::getpid()) + "-series-" + shape.name + ".tvb";
  CMeasurementSeries series;
  CMeasurementPMD record;
  record.SetMeasurementType(CMeasurementPMD::kTypeBasic);
  record.SetRowCount(shape.rows);
  for (int i = 0; i < shape.records; ++i) {
    for (int r = 0; r < shape.rows; ++r)
      for (int k = 0; k < CMeasurementPMD::kRowFloats; ++k)
        record.SetRowFloat(r, k, k == 0 ? 1500.0f + 0.001f * r : 0.01f * (i + k));
    series.Add(record);
  }
  if (series.SaveFile(path) != 0) path.clear();
  std::atexit([] {
    for (const std::string& p : paths)
      if (!p.empty()) ::unlink(p.c_str());
  });
  return path;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// The heap per file byte of the last read of each shape, printed at the end.
std::map<std::string, double>& HeldPerByte() {
  static std::map<std::string, double> held;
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
  double held = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto document = std::make_unique<CStoredDoc>();
    if (document->ReadFile(path) != 0 || !document->GetSeries() || document->GetSeries()->GetCount() != shape.records) {
      state.SkipWithError("the series did not read whole");
      break;
    }
    held = static_cast<double>(HeapInUse() - before);
    document.reset();
  }
  state.counters["heap_per_file_byte"] = held / bytes;
  if (held > 0) HeldPerByte()[shape.name] = held / bytes;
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

}  // namespace

int main(int argc, char** argv) {
  const int status = travo::bench::RunWithRatios(
      argc, argv,
      {{"BM_SeriesOfSmallRecords", "BM_RawReadSmallSeries", "100,000 one-row records opened vs raw read"},
       {"BM_SeriesOfLargeRecords", "BM_RawReadLargeSeries", "4 records of 100,000 rows opened vs raw read"}});
  if (!HeldPerByte().empty()) std::printf("\nHeap held by the opened document per file byte (goal: at most 4):\n");
  for (const auto& [name, ratio] : HeldPerByte())
    std::printf("  %-8s %6.3f  %s\n", name.c_str(), ratio,
                name == std::string(kSmall.name) ? "100,000 one-row records" : "4 records of 100,000 rows");
  return status;
}
