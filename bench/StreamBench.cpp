// Big-endian stream throughput: 10^7 doubles written to memory through a
// memory file and an archive and read back, against the same work done by
// hand: a loop that byte-swaps the values into a memory buffer and back.
// Both sides convert byte order and stay in memory; the archive's share is
// its buffering and bookkeeping.
//
//   build/bin/travo_bench_stream
// The archive lines report "ratio_to_baseline", their time per iteration over
// the baseline's of the same run: "Block" writes and reads the array with one
// call each, "PerValue" calls the stream function once per value.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "File.h"
#include "StreamPrimitives.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kCount = 10'000'000;

const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    std::vector<double> v(kCount);
    for (size_t i = 0; i < kCount; ++i) v[i] = static_cast<double>(i) * 0.001 - 17.5;
    return v;
  }();
  return values;
}

double g_baselineSeconds = 0.0;

double Sum(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum;
}

void Report(benchmark::State& state, double seconds) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCount * sizeof(double) * 2));
  double perIteration = seconds / static_cast<double>(state.iterations());
  if (g_baselineSeconds > 0) state.counters["ratio_to_baseline"] = perIteration / g_baselineSeconds;
}

void BM_BaselineSwapInMemory(benchmark::State& state) {
  const std::vector<double>& values = Values();
  // Sized once, like the memory file below, so neither side measures the
  // first touch of fresh pages.
  std::vector<unsigned char> buffer(kCount * sizeof(double));
  std::vector<double> back(kCount);
  double sum = 0, seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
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
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  benchmark::DoNotOptimize(sum);
  g_baselineSeconds = seconds / static_cast<double>(state.iterations());
  Report(state, seconds);
}
BENCHMARK(BM_BaselineSwapInMemory)->Unit(benchmark::kMillisecond);

void BM_ArchiveBlock(benchmark::State& state) {
  const std::vector<double>& values = Values();
  CMemFile file(1 << 20);
  file.SetLength(kCount * sizeof(double));
  std::vector<double> back(kCount);
  double sum = 0, seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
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
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  benchmark::DoNotOptimize(sum);
  Report(state, seconds);
}
BENCHMARK(BM_ArchiveBlock)->Unit(benchmark::kMillisecond);

void BM_ArchivePerValue(benchmark::State& state) {
  const std::vector<double>& values = Values();
  CMemFile file(1 << 20);
  file.SetLength(kCount * sizeof(double));
  std::vector<double> back(kCount);
  double sum = 0, seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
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
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  benchmark::DoNotOptimize(sum);
  Report(state, seconds);
}
BENCHMARK(BM_ArchivePerValue)->Unit(benchmark::kMillisecond);

}  // namespace
