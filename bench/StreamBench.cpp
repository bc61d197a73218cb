// Big-endian stream throughput: 10^7 doubles written to memory through a
// memory file and an archive and read back, against the same work done by
// hand: a loop that byte-swaps the values into a memory buffer and back.
// Both sides convert byte order and stay in memory; the archive's share is
// its buffering and bookkeeping.
//
//   build/bin/travo_bench_stream --benchmark_repetitions=5
// "Block" writes and reads the array with one call each, "PerValue" calls the
// stream function once per value. The program ends with each archive line's
// median time per iteration over the baseline's median.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "File.h"
#include "RatioReporter.h"
#include "StreamPrimitives.h"

namespace {

constexpr size_t kCount = 10'000'000;

const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    std::vector<double> v(kCount);
    for (size_t i = 0; i < kCount; ++i) v[i] = static_cast<double>(i) * 0.001 - 17.5;
    return v;
  }();
  return values;
}

double Sum(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCount * sizeof(double) * 2));
}

void BM_BaselineSwapInMemory(benchmark::State& state) {
  const std::vector<double>& values = Values();
  // Sized once, like the memory file below, so neither side measures the
  // first touch of fresh pages.
  std::vector<unsigned char> buffer(kCount * sizeof(double));
  std::vector<double> back(kCount);
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) {
      uint64_t be = __builtin_bswap64(std::bit_cast<uint64_t>(values[i]));
      std::memcpy(&buffer[i * sizeof be], &be, sizeof be);
    }
    for (size_t i = 0; i < kCount; ++i) {
      uint64_t be;
      std::memcpy(&be, &buffer[i * sizeof be], sizeof be);
      back[i] = std::bit_cast<double>(__builtin_bswap64(be));
    }
    sum += Sum(back);
  }
  benchmark::DoNotOptimize(sum);
  Report(state);
}
BENCHMARK(BM_BaselineSwapInMemory)->Unit(benchmark::kMillisecond);

void BM_ArchiveBlock(benchmark::State& state) {
  const std::vector<double>& values = Values();
  CMemFile file(1 << 20);
  file.SetLength(kCount * sizeof(double));
  std::vector<double> back(kCount);
  double sum = 0;
  for (auto _ : state) {
    file.SeekToBegin();
    {
      CArchive ar(&file, CArchive::store, 4096);
      WriteDoubleArrayBE(ar, values.data(), kCount);
      ar.Close();
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load, 4096);
    ReadDoubleArrayBE(ar, back.data(), kCount);
    sum += Sum(back);
  }
  benchmark::DoNotOptimize(sum);
  Report(state);
}
BENCHMARK(BM_ArchiveBlock)->Unit(benchmark::kMillisecond);

void BM_ArchivePerValue(benchmark::State& state) {
  const std::vector<double>& values = Values();
  CMemFile file(1 << 20);
  file.SetLength(kCount * sizeof(double));
  std::vector<double> back(kCount);
  double sum = 0;
  for (auto _ : state) {
    file.SeekToBegin();
    {
      CArchive ar(&file, CArchive::store, 4096);
      for (double v : values) WriteDoubleBE(ar, v);
      ar.Close();
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load, 4096);
    for (double& v : back) ReadDoubleBE(ar, v);
    sum += Sum(back);
  }
  benchmark::DoNotOptimize(sum);
  Report(state);
}
BENCHMARK(BM_ArchivePerValue)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return travo::bench::RunWithRatios(
      argc, argv,
      {{"BM_ArchiveBlock", "BM_BaselineSwapInMemory", "array calls vs hand-written swap"},
       {"BM_ArchivePerValue", "BM_BaselineSwapInMemory", "per-value calls vs hand-written swap"}});
}
